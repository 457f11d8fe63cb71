// Processor classification: which build level this processor may run.
#pragma once

#include <cstdint>

namespace tuvik {

struct CpuidRegs {
    uint32_t eax, ebx, ecx, edx;
};

// Where the classification reads the processor from; the host's is tiny and
// separate so that tests can feed any processor.
struct CpuidSource {
    int32_t (*hasCpuid)();
    void (*cpuid)(uint32_t leaf, CpuidRegs* out);
};
const CpuidSource& HostCpuid();

struct ProcessorFeatures {
    int32_t family;
    int32_t mmx;
    int32_t sse;
    int32_t sse2;
    int32_t multiThreading;
    int32_t sse3;
    int32_t extended64;
};

int32_t HasCpuid(const CpuidSource& source = HostCpuid());
int32_t IsMakerProcessor(const CpuidSource& source = HostCpuid());
void ReadProcessorFeatures(ProcessorFeatures* features, const CpuidSource& source = HostCpuid());
uint32_t ClassifyProcessor(const CpuidSource& source = HostCpuid());
int32_t LevelOfProcessor(const CpuidSource& source = HostCpuid());

}  // namespace tuvik
