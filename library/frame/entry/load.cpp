// Binding at load: the shared library's constructor stands in for the
// process-attach notification, so every slot is bound before dlopen returns.
#include "frame/binding.h"

namespace {

__attribute__((constructor)) void BindOnLoad() {
    constexpr uint32_t kProcessAttach = 1;
    tuvik::DllMain(nullptr, kProcessAttach, nullptr);
}

}  // namespace
