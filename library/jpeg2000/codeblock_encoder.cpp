#include "jpeg2000/codeblock_encoder.h"

#include "frame/memory.h"

namespace tuvik::shared {

// The identity word is not checked: a state is released whatever it holds.
Status zubiEncodeFree_JPEG2K(EncoderState* state) {
    if (!state) return StatusNullPointer;
    shared::zubsFree(state->flags);
    if (state->coder) {
        shared::zubsFree(state->coder->decisions);
        shared::zubsFree(state->coder->contexts);
        shared::zubsFree(state->coder);
    }
    shared::zubsFree(state);
    return StatusOk;
}

}  // namespace tuvik::shared
