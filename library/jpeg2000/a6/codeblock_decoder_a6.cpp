#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>

#include "frame/copy.h"
#include "jpeg2000/and_c.h"
#include "jpeg2000/codeblock_decoder.h"
#include "jpeg2000/codeblock_model.h"

namespace tuvik::a6 {

#include "jpeg2000/codeblock_decoder.inc"

}  // namespace tuvik::a6
