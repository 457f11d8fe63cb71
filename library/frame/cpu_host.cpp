#include <cpuid.h>

#include "frame/cpu.h"

namespace tuvik {
namespace {

int32_t HostHasCpuid() {
    // The identification flag (bit 21) can be toggled exactly when CPUID exists.
    uint64_t before = 0, after = 0;
    asm volatile(
        "add $-128, %%rsp\n\t"  // step over the red zone before pushing
        "pushfq\n\t"
        "pop %0\n\t"
        "mov %0, %1\n\t"
        "xor $0x200000, %1\n\t"
        "push %1\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "pop %1\n\t"
        "push %0\n\t"
        "popfq\n\t"
        "sub $-128, %%rsp"
        : "=&r"(before), "=&r"(after)
        :
        : "cc", "memory");
    return ((before ^ after) & 0x200000) != 0;
}

void HostCpuidLeaf(uint32_t leaf, CpuidRegs* r) { __cpuid(leaf, r->eax, r->ebx, r->ecx, r->edx); }

}  // namespace

const CpuidSource& HostCpuid() {
    static const CpuidSource source{&HostHasCpuid, &HostCpuidLeaf};
    return source;
}

}  // namespace tuvik
