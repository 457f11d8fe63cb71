/* tuvikDll: JPEG 2000 and image primitives, bound to the best processor
 * build when the library is loaded. */
#ifndef TUVIKDLL_H
#define TUVIKDLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every operation: 0 success, negative error, positive warning. */
typedef int32_t Status;

enum {
    StatusOk = 0,
    StatusBadSize = -6,
    StatusNullPointer = -8,
    StatusNoMemory = -9,
    StatusBadStep = -14,
    StatusBadContext = -17,
    StatusBadInterpolation = -22,
    StatusBadResizeFactor = -23,
    StatusDamagedCodeBlock = -112,
    StatusBadPassNumber = -113,
    StatusOriginOutsideImage = 29
};

typedef struct VersionRecord {
    int32_t versionMajor;
    int32_t versionMinor;
    int32_t buildSeries;
    int32_t buildNumber;
    char buildCode[4];
    const char* libraryName;
    const char* versionText;
    const char* buildDate;
} VersionRecord;

/* Which band position 0 of every line of a wavelet pass belongs to; any value
 * other than PhaseLowFirst behaves as PhaseHighFirst. */
typedef int32_t WaveletPhase;

enum {
    PhaseLowFirst = 0,
    PhaseHighFirst = 1
};

/* Interpolation of the resize operations. Supersampling (box average) serves
 * only requests whose two factors are both at most 1. */
typedef int32_t InterpolationMode;

enum {
    InterpolationNearest = 1,
    InterpolationLinear = 2,
    InterpolationCubic = 4,
    InterpolationSuper = 8,
    InterpolationLanczos = 16
};

/* Code-block coding options: bits of one word. The encoder reads the six
 * below and ignores the others. */
enum {
    OptionVerticallyCausal = 0x1,
    OptionSelectiveBypass = 0x2,
    OptionTerminateEveryPass = 0x4,
    OptionResetContexts = 0x8,
    OptionSegmentationSymbols = 0x10,
    OptionLosslessDistortion = 0x20
};

/* Subband kind of a code-block: selects the zero-coding contexts. Every value
 * other than these two selects the LL and LH contexts. */
enum {
    SubbandHL = 2,
    SubbandHH = 3
};

/* How the encoder ends an MQ codeword segment; any value other than 1 and 2
 * is TerminationFlush. */
enum {
    TerminationFlush = 0,
    TerminationNearOptimal = 1,
    TerminationPredictable = 2
};

/* The code-block encoder's state: opaque, created and released by the library. */
typedef struct EncoderState EncoderState;

/* The code-block decoder's own options, beside the coding options above. */
enum {
    OptionConcealErrors = 0x10000,
    OptionKeepDestination = 0x20000,
    OptionKeepLowBits = 0x40000,
    OptionKeepFlags = 0x80000,
    OptionCheckTermination = 0x100000
};

/* The code-block decoder's work memory: allocated and freed by the caller, of
 * at least the size zubiDecodeGetBufSize_JPEG2K gives. Its first word holds
 * -123456 once a decode call has used it. */
typedef struct DecoderWorkBuffer DecoderWorkBuffer;

#define TUVIK_EXPORT(row, ordinal, name, result, params, bytes, builds) result name params;
#include "tuvikDll_exports.def"
#undef TUVIK_EXPORT

#ifdef __cplusplus
}
#endif

#endif
