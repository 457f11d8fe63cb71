/*
 * Decides which build level this processor may run, reading CPUID through a CpuidSource so that
 * tests can feed any processor. ClassifyProcessor first requires CPUID and the matching vendor
 * string, then reads the leaf-1 features and turns family plus feature bits into a class code.
 * LevelOfProcessor folds those codes into levels 0 to 3. A processor without CPUID, of another
 * vendor, or of an unlisted family or class ends at 0.
 */
#include "frame/cpu.h"

namespace tuvik {
namespace {

// Packs four characters low byte first, as CPUID returns them: Word("abcd") is 0x64636261.
constexpr uint32_t Word(const char* s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint32_t Bit(uint32_t v, int n) { return (v >> n) & 1u; }

}  // namespace

int32_t HasCpuid(const CpuidSource& source) { return source.hasCpuid(); }

int32_t IsMakerProcessor(const CpuidSource& source) {
    // Deliberately the library maker's own vendor string only: every other
    // processor is served by the px build.
    constexpr const char* kVendor = "GenuineVorda";
    CpuidRegs r{};
    source.cpuid(0, &r);
    // CPUID leaf 0 spreads the twelve characters over ebx, edx and ecx in that order, hence the
    // offsets 0, 4 and 8.
    return r.ebx == Word(kVendor) && r.edx == Word(kVendor + 4) && r.ecx == Word(kVendor + 8);
}

void ReadProcessorFeatures(ProcessorFeatures* f, const CpuidSource& source) {
    CpuidRegs r{};
    source.cpuid(1, &r);
    f->family = int32_t((r.eax >> 8) & 0xF);
    f->mmx = int32_t(Bit(r.edx, 23));
    f->sse = int32_t(Bit(r.edx, 25));
    f->sse2 = int32_t(Bit(r.edx, 26));
    f->multiThreading = int32_t(Bit(r.edx, 28) && ((r.ebx >> 16) & 0xFF) > 1);
    f->sse3 = int32_t(Bit(r.ecx, 0));
    f->extended64 = 0;
    CpuidRegs ext{};
    source.cpuid(0x80000000u, &ext);
    // Extended leaf 0x80000001 is read only when leaf 0x80000000 lists it; otherwise extended64
    // stays 0.
    if (ext.eax >= 0x80000001u) {
        source.cpuid(0x80000001u, &ext);
        f->extended64 = int32_t(Bit(ext.edx, 29));
    }
}

uint32_t ClassifyProcessor(const CpuidSource& source) {
    if (HasCpuid(source) == 0) return 0;
    if (IsMakerProcessor(source) == 0) return 0;
    ProcessorFeatures f{};
    ReadProcessorFeatures(&f, source);
    switch (f.family) {
        case 7:
            return 16;
        case 15:
            if (!f.sse2) return 17;
            if (f.sse3) return f.extended64 ? 32 : 8;
            return f.multiThreading ? 7 : 6;
        case 5:
            return f.mmx ? 2 : 1;
        case 6:
            if (f.sse2) return 9;
            if (f.sse) return 5;
            return f.mmx ? 4 : 3;
        default:
            return 0;
    }
}

int32_t LevelOfProcessor(const CpuidSource& source) {
    switch (ClassifyProcessor(source)) {
        case 5: case 16: case 17: return 1;
        case 6: case 7: case 9: return 2;
        case 8: case 32: return 3;
        default: return 0;
    }
}

}  // namespace tuvik
