/* tuvikDll: JPEG 2000 wavelet passes, colour transforms and code-block
 * coding, resize and basic image operations, as 37 plain C functions.
 *
 * Every operation exists in four processor builds (px, a6, w7, t7). When the
 * library is loaded it classifies the processor and binds one build for every
 * export; the classification accepts only its maker's vendor string, so every
 * processor on the market gets the px build (zubiGetLibVersion()->buildCode
 * names the bound build). A guide with a full program is
 * docs/using-the-library.md; this header is the reference.
 *
 * Conventions of every function below:
 * - Regions: a pointer to the first element, a row step and a size, width
 *   then height. Row steps are in BYTES (at least 1; not compared with the
 *   width, need not be a multiple of 4); sizes are in elements. Element
 *   (r, c) lies at base + r * step + c * elementSize, computed in 64 bits,
 *   so a row or a region may pass 2 GiB: sizes are bounded only by their
 *   int32_t type, the address space and the limits a comment states. Only
 *   the width x height elements are read or written unless a comment says
 *   otherwise; the bytes between rows are never touched.
 * - Checks: arguments are tested before any data is touched, in the order
 *   the comment lists; the first failing test gives the Status and nothing is
 *   written. Overlapping source and destination regions are not allowed
 *   unless a comment says so (in-place "I" operations work on one region).
 * - Threads: the library keeps no state between calls and takes no lock;
 *   any function may run on any thread at the same time as any other, as
 *   long as two calls do not share an output region, an encoder state or a
 *   decoder work buffer.
 */
#ifndef TUVIKDLL_H
#define TUVIKDLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Types and constants
 */

/* Result of every operation: 0 success, negative error, positive warning. */
typedef int32_t Status;

enum {
    StatusOk = 0,
    /* A size, length or count below 1, or another value out of the range
     * the function's comment gives. */
    StatusBadSize = -6,
    /* A required pointer is NULL. */
    StatusNullPointer = -8,
    /* An allocation failed (encoder state, resize work memory); whatever the
     * call had allocated is released again. */
    StatusNoMemory = -9,
    /* A row step below 1. */
    StatusBadStep = -14,
    /* An EncoderState whose identity word is wrong: not made by
     * zubiEncodeInitAlloc_JPEG2K, already freed, or overwritten. */
    StatusBadContext = -17,
    /* A resize interpolation mode that the call does not accept. */
    StatusBadInterpolation = -22,
    /* A resize factor that is not above 0 (NaN included). */
    StatusBadResizeFactor = -23,
    /* The code-block decoder found its data damaged (wrong segmentation
     * symbols, termination or raw padding); see the decoder's options. */
    StatusDamagedCodeBlock = -112,
    /* A coding-pass index outside 0 .. passes - 1 of the loaded block. */
    StatusBadPassNumber = -113,
    /* Warning: the resize region starts at or beyond the image's right or
     * bottom edge; nothing is written. */
    StatusOriginOutsideImage = 29
};

/* A version record: constant, valid as long as the library is loaded; do not
 * change or free it. */
typedef struct VersionRecord {
    int32_t versionMajor; /* 4 */
    int32_t versionMinor; /* 1 */
    int32_t buildSeries;  /* 10 image, 8 JPEG, 11 signal functions */
    int32_t buildNumber;  /* 84 image, 64 JPEG, 88 signal functions */
    char buildCode[4];    /* the bound build, "px", "a6", "w7" or "t7", NUL-padded */
    const char* libraryName; /* "zub", domain letter, build code, "l.lib": "zubipxl.lib" */
    const char* versionText; /* "v4.1" */
    const char* buildDate;   /* e.g. "Jul 21 2004" */
} VersionRecord;

/* Wavelet passes: which band line position 0 belongs to. PhaseLowFirst:
 * low-band sample k is position 2k, high-band sample k position 2k + 1 (a
 * line whose first coordinate is even). PhaseHighFirst: the other way round
 * (first coordinate odd). Not validated: every value other than 0 acts as
 * PhaseHighFirst. */
typedef int32_t WaveletPhase;

enum {
    PhaseLowFirst = 0,
    PhaseHighFirst = 1
};

/* Resize interpolation. A source image (not region) too small for the mode
 * falls back: one narrower or lower than 2 pixels gives nearest whatever was
 * asked; than 6, Lanczos becomes cubic; than 4, cubic (asked or from
 * Lanczos) becomes linear. */
typedef int32_t InterpolationMode;

enum {
    /* Nearest neighbour: destination pixel centres map to source pixel
     * centres. */
    InterpolationNearest = 1,
    /* Bilinear, 2 x 2 source pixels; the first and last pixel centres of the
     * region map onto those of the scaled destination. */
    InterpolationLinear = 2,
    /* Bicubic, 4 x 4 source pixels, mapped as linear. */
    InterpolationCubic = 4,
    /* Box average of the source pixels under each destination pixel (partly
     * covered pixels count with the part covered). Only when both factors
     * are at most 1; otherwise StatusBadInterpolation. */
    InterpolationSuper = 8,
    /* Lanczos with three lobes, 6 x 6 source pixels, mapped as linear. */
    InterpolationLanczos = 16
};

/* Code-block coding options: bits of one word, given to the encoder's load
 * and, the first five, to the decoder, which must get the same five bits
 * the block was encoded with. Other bits are ignored (the decoder has its
 * own in higher bits). */
enum {
    /* Vertically causal contexts: no context looks into the next stripe of
     * four rows. */
    OptionVerticallyCausal = 0x1,
    /* Selective arithmetic-coding bypass: from the fifth coded bit-plane
     * down (the top coded plane is the first), significance and refinement
     * passes are raw (uncoded bits); clean-up passes stay MQ-coded. */
    OptionSelectiveBypass = 0x2,
    /* Every coding pass is terminated and forms a codeword segment of its
     * own. Without it a segment ends only at the last pass and where the
     * coding mode changes (MQ to raw or back). */
    OptionTerminateEveryPass = 0x4,
    /* The 19 contexts return to their initial states after every pass. */
    OptionResetContexts = 0x8,
    /* Every clean-up pass ends with the four symbols 1, 0, 1, 0, which the
     * decoder checks. */
    OptionSegmentationSymbols = 0x10,
    /* Encoder only: the distortions of the lowest coded plane's passes
     * assume exact reconstruction rather than mid-point (right for data
     * that is exact at that plane, such as integer coefficients coded with
     * magnitudeBits 31). */
    OptionLosslessDistortion = 0x20
};

/* Code-block subband kind: selects the zero-coding contexts, nothing else.
 * SubbandHL: the band high-pass along rows and low-pass down columns (a
 * codestream's HL band); SubbandHH: high-pass both ways; every other value
 * (0 for LL, 1 for LH) selects the contexts of LL and LH. */
enum {
    SubbandHL = 2,
    SubbandHH = 3
};

/* How the encoder ends an MQ codeword segment. */
enum {
    /* The standard's flush; also every value other than 1 and 2. */
    TerminationFlush = 0,
    /* As few bytes as decode the segment, given that a decoder reads 0xFF
     * past a segment's end; a segment may end up with no byte. */
    TerminationNearOptimal = 1,
    /* Bytes formed in a fixed way that the decoder can verify
     * (OptionCheckTermination). */
    TerminationPredictable = 2
};

/* The code-block encoder's state: opaque, made by zubiEncodeInitAlloc_JPEG2K
 * and released by zubiEncodeFree_JPEG2K. */
typedef struct EncoderState EncoderState;

/* The code-block decoder's own options, beside the coding options above. */
enum {
    /* When a segment is found damaged, every coefficient is cut to the
     * failing plane p: a magnitude below 2^p becomes +0, any other keeps its
     * bits above p and gets bit p set, lower bits cleared. */
    OptionConcealErrors = 0x10000,
    /* The destination is not cleared first: coefficients that never become
     * significant keep what they held (less the low bits, see
     * OptionKeepLowBits). */
    OptionKeepDestination = 0x20000,
    /* Keep the half-step bits: mid-point reconstruction (see the decoder).
     * Without it the call ends by clearing, in every coefficient, the
     * magnitude bits below the decoder's current plane. */
    OptionKeepLowBits = 0x40000,
    /* Start from the coding flags the previous call left in the same work
     * buffer (same address, same width) instead of clearing them. */
    OptionKeepFlags = 0x80000,
    /* Check that every MQ segment ends as TerminationPredictable leaves it
     * (so only for blocks so terminated) and that every raw segment ends
     * with its padding; a failure is StatusDamagedCodeBlock. */
    OptionCheckTermination = 0x100000
};

/* The code-block decoder's work memory: allocated and freed by the caller,
 * at least the size zubiDecodeGetBufSize_JPEG2K gives, at any alignment.
 * Every decode call sets it up anew; its first int32 holds -123456 once a
 * decode call has used it. */
typedef struct DecoderWorkBuffer DecoderWorkBuffer;

/* ------------------------------------------------------------------------
 * Library services
 */

/* zubsGetLibVersion, zubjGetLibVersion, zubiGetLibVersion: the version record
 * of the signal (zubs), JPEG (zubj) and image (zubi) functions of the bound
 * build. Never NULL; the same address on every call. Cannot fail.
 * Any thread, no shared state; uses at most 16 KiB of stack. */
const VersionRecord* zubsGetLibVersion(void);
const VersionRecord* zubjGetLibVersion(void);
const VersionRecord* zubiGetLibVersion(void);

/* A block of length bytes whose address is a multiple of 32, uninitialised,
 * or NULL when length is below 1 or memory runs out. Release it with
 * zubsFree only (never free(), and never give zubsFree other memory).
 * Any thread, as the C library's malloc; uses at most 16 KiB of stack. */
uint8_t* zubsMalloc_8u(int32_t length);

/* Releases a block from zubsMalloc_8u or zubiMalloc_8u_C1; NULL is ignored.
 * Any thread, as the C library's free; uses at most 16 KiB of stack. */
void zubsFree(void* block);

/* An 8-bit image of width x height whose rows start on 32-byte boundaries:
 * *step receives the row step in bytes, width rounded up to a multiple of
 * 32, before the allocation is tried. Returns NULL (nothing written) when
 * step is NULL; NULL with *step = 0 when width or height is below 1, or when
 * the rounded width exceeds 2^31 - 1 (width above 2^31 - 32); NULL when
 * memory runs out or the image does not fit 2^31 - 1 bytes. Release it
 * with zubiFree or zubsFree.
 * Any thread, as the C library's malloc; uses at most 16 KiB of stack. */
uint8_t* zubiMalloc_8u_C1(int32_t width, int32_t height, int32_t* step);

/* Releases an image from zubiMalloc_8u_C1, exactly as zubsFree does.
 * Any thread, as the C library's free; uses at most 16 KiB of stack. */
void zubiFree(void* image);

/* Copies length bytes from src to dst; the two ranges must not overlap.
 * Status: StatusNullPointer (src or dst NULL), StatusBadSize (length < 1).
 * Any thread, no shared state; uses at most 16 KiB of stack. */
Status zubsCopy_8u(const uint8_t* src, uint8_t* dst, int32_t length);

/* ------------------------------------------------------------------------
 * Basic image operations
 */

/* Sets every byte of the region to the low 8 bits of value.
 * Status: StatusNullPointer (dst), StatusBadSize (width or height < 1),
 * StatusBadStep (dstStep < 1).
 * Any thread, no shared state; uses at most 16 KiB of stack. */
Status zubiSet_8u_C1R(int32_t value, uint8_t* dst, int32_t dstStep, int32_t width, int32_t height);

/* Copies a region of 32-bit elements bit for bit (NaN payloads, -0 and
 * denormals unchanged). src == dst with equal steps is allowed; any other
 * overlap is not.
 * Status: StatusNullPointer (src or dst), StatusBadSize (width or height
 * < 1), StatusBadStep (srcStep or dstStep < 1).
 * Any thread, no shared state; uses at most 16 KiB of stack. */
Status zubiCopy_32f_C1R(const float* src, int32_t srcStep, float* dst, int32_t dstStep, int32_t width, int32_t height);

/* Multiplies every float of the region by value in place, each product
 * rounded once to float (IEEE 754).
 * Status: StatusNullPointer (srcDst), StatusBadSize (width or height < 1),
 * StatusBadStep (step < 1).
 * Any thread, no shared state; uses at most 16 KiB of stack. */
Status zubiMulC_32f_C1IR(float value, float* srcDst, int32_t step, int32_t width, int32_t height);

/* Converts every int32 of the region in place between two's complement and
 * sign-magnitude (bit 31 the sign, bits 0-30 the magnitude), the
 * code-block coder's format. Its own inverse, so one call converts either
 * way: x >= 0 stays; -m becomes 0x80000000 | m and back; 0x80000000 stays.
 * Status: StatusNullPointer (srcDst), StatusBadStep (step < 1),
 * StatusBadSize (width or height < 1).
 * Any thread, no shared state; uses at most 16 KiB of stack. */
Status zubiComplement_32s_C1IR(int32_t* srcDst, int32_t step, int32_t width, int32_t height);

/* Shifts every int32 of the region in place by value bits, value read as
 * unsigned: left (zubiLShiftC) modulo 2^32; right (zubiRShiftC)
 * arithmetically, which is floor(x / 2^value). A count of 0 leaves the data
 * unchanged; above 31 (negative values included) the left shift gives 0 and
 * the right shift -1 for negative elements and 0 for the others.
 * Status: StatusNullPointer (srcDst), StatusBadStep (step < 1),
 * StatusBadSize (width or height < 1).
 * Any thread, no shared state; uses at most 16 KiB of stack. */
Status zubiRShiftC_32s_C1IR(int32_t value, int32_t* srcDst, int32_t step, int32_t width, int32_t height);
Status zubiLShiftC_32s_C1IR(int32_t value, int32_t* srcDst, int32_t step, int32_t width, int32_t height);

/* Copies the srcWidth x srcHeight source into the dstWidth x dstHeight
 * destination at row top, column left, and fills the border around it with
 * the nearest edge value (corners with the nearest corner element). Writes
 * the whole destination region; the elements are copied as 32-bit words.
 * Status: StatusNullPointer (src or dst), StatusBadStep (srcStep or dstStep
 * < 1), StatusBadSize (a size < 1, top or left < 0, dstWidth < srcWidth +
 * left, or dstHeight < srcHeight + top).
 * Any thread, no shared state; uses at most 16 KiB of stack. */
Status zubiCopyReplicateBorder_32s_C1R(const int32_t* src, int32_t srcStep, int32_t srcWidth, int32_t srcHeight,
                                       int32_t* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                                       int32_t top, int32_t left);

/* ------------------------------------------------------------------------
 * Wavelet passes
 *
 * One level of the one-dimensional JPEG 2000 decomposition (forward) or
 * reconstruction (inverse) on every line of a region: along every row (Row
 * passes) or down every column (Col passes). B53: the reversible 5/3 filter
 * on int32, sums wrapping modulo 2^32, divisions rounding toward minus
 * infinity; the inverse restores the forward's input bit for bit. D97: the
 * irreversible 9/7 filter on float, low band scaled by 1/K and high band by
 * K. While the lifting stays finite, a constant line gives its value in the
 * low band and 0 in the high band, both to within the rounding of the value;
 * a line so large that a lifting step overflows (3.4e38, say) gives NaN,
 * with infinities where they do not meet, in both bands.
 *
 * Sizes: width and height are the size of ONE band, N = width (row pass) or
 * height (column pass) its length. A line is 2N samples: the plane of full
 * resolution is 2 * width wide (row pass) or 2 * height high (column pass).
 * A line of odd length is passed as 2N samples, one extension sample at its
 * end (forward: drop the extra band sample; inverse: give the missing band
 * sample from the extension and drop the extra position).
 *
 * Border samples. A pass never extends a line: it reads samples just outside
 * every line (forward) or band (inverse), which the caller lays out, and
 * never writes them. They lie in the same memory row before and after the
 * row's samples (row pass), or in the rows above and below, reached with
 * that plane's own step (column pass: row -1 of the low band is at
 * srcLow - lowStep). For the standard's result fill them by symmetric
 * extension about the line's real ends: with L its length (2N, or 2N - 1
 * for an odd line, whose extension sample at L is then x[L - 2]),
 * x[-i] = x[i] and x[L - 1 + i] = x[L - 1 - i]; inverse, interleave the
 * bands into a line of L, extend it the same way and take the border band
 * samples from there. Each line needs:
 *
 *   forward, line positions     PhaseLowFirst     PhaseHighFirst
 *     5/3                       -2 .. 2N          -1 .. 2N + 1
 *     9/7                       -4 .. 2N + 2      -3 .. 2N + 3
 *
 *   inverse, band samples       PhaseLowFirst     PhaseHighFirst
 *     5/3 low band              0 .. N            -1 .. N - 1
 *     5/3 high band             -1 .. N           -1 .. N
 *     9/7 low band              -1 .. N + 1       -2 .. N
 *     9/7 high band             -2 .. N + 1       -2 .. N + 1
 *
 * Forward passes write every sample of both bands, inverse passes every
 * position of every line, and nothing else. A pass reads back what it has
 * written, so no output plane may overlap an input plane or another output.
 *
 * Status, every pass: StatusNullPointer (any of the three plane pointers),
 * StatusBadStep (any of the three steps < 1), StatusBadSize (height, then
 * width, < 1). The border samples, the phase and the steps against the
 * widths are not checked.
 *
 * Any thread, no shared state; every pass uses at most 16 KiB of stack.
 */

/* Forward: src is position 0 of the first line (read only), srcStep its
 * plane's step; dstLow and dstHigh receive the bands. */
Status zubiWTFwdRow_B53_JPEG2K_32s_C1R(const int32_t* src, int32_t srcStep, int32_t* dstLow, int32_t lowStep,
                                       int32_t* dstHigh, int32_t highStep, int32_t width, int32_t height,
                                       WaveletPhase phase);
Status zubiWTFwdCol_B53_JPEG2K_32s_C1R(const int32_t* src, int32_t srcStep, int32_t* dstLow, int32_t lowStep,
                                       int32_t* dstHigh, int32_t highStep, int32_t width, int32_t height,
                                       WaveletPhase phase);
Status zubiWTFwdRow_D97_JPEG2K_32f_C1R(const float* src, int32_t srcStep, float* dstLow, int32_t lowStep,
                                       float* dstHigh, int32_t highStep, int32_t width, int32_t height,
                                       WaveletPhase phase);
Status zubiWTFwdCol_D97_JPEG2K_32f_C1R(const float* src, int32_t srcStep, float* dstLow, int32_t lowStep,
                                       float* dstHigh, int32_t highStep, int32_t width, int32_t height,
                                       WaveletPhase phase);

/* Inverse: srcLow and srcHigh are the first samples of the bands (read
 * only); dst receives position 0 of the first line onwards. */
Status zubiWTInvRow_B53_JPEG2K_32s_C1R(const int32_t* srcLow, int32_t lowStep, const int32_t* srcHigh,
                                       int32_t highStep, int32_t width, int32_t height, int32_t* dst,
                                       int32_t dstStep, WaveletPhase phase);
Status zubiWTInvCol_B53_JPEG2K_32s_C1R(const int32_t* srcLow, int32_t lowStep, const int32_t* srcHigh,
                                       int32_t highStep, int32_t width, int32_t height, int32_t* dst,
                                       int32_t dstStep, WaveletPhase phase);
Status zubiWTInvRow_D97_JPEG2K_32f_C1R(const float* srcLow, int32_t lowStep, const float* srcHigh, int32_t highStep,
                                       int32_t width, int32_t height, float* dst, int32_t dstStep,
                                       WaveletPhase phase);
Status zubiWTInvCol_D97_JPEG2K_32f_C1R(const float* srcLow, int32_t lowStep, const float* srcHigh, int32_t highStep,
                                       int32_t width, int32_t height, float* dst, int32_t dstStep,
                                       WaveletPhase phase);

/* ------------------------------------------------------------------------
 * Colour transforms
 *
 * In place on three planes: planes[0], planes[1], planes[2] with one common
 * step and size; the planes must not overlap. No DC level shift.
 *
 * Status, each: StatusNullPointer (planes, then planes[0], [1], [2]),
 * StatusBadStep (step < 1), StatusBadSize (width or height < 1).
 * Any thread, no shared state; each uses at most 16 KiB of stack.
 */

/* Reversible (RCT), int32 modulo 2^32: forward R, G, B become
 * (R + 2G + B) >> 2, B - G, R - G; the inverse restores every triple whose
 * forward did not overflow. */
Status zubiRCTFwd_JPEG2K_32s_P3IR(int32_t* const planes[3], int32_t step, int32_t width, int32_t height);
Status zubiRCTInv_JPEG2K_32s_P3IR(int32_t* const planes[3], int32_t step, int32_t width, int32_t height);

/* Irreversible (ICT), float: forward R, G, B become Y, Cb, Cr with the
 * coefficients 0.299, 0.587, 0.114 / -0.16875, -0.33126, 0.5 / 0.5,
 * -0.41869, -0.08131; the inverse R = Y + 1.402 Cr, G = Y - 0.34413 Cb -
 * 0.71414 Cr, B = Y + 1.772 Cb. */
Status zubiICTFwd_JPEG2K_32f_P3IR(float* const planes[3], int32_t step, int32_t width, int32_t height);
Status zubiICTInv_JPEG2K_32f_P3IR(float* const planes[3], int32_t step, int32_t width, int32_t height);

/* ------------------------------------------------------------------------
 * Code-block encoder
 *
 * Coefficients are SIGN-MAGNITUDE int32: bit 31 the sign, bits 0-30 the
 * magnitude. Convert two's-complement data with zubiComplement_32s_C1IR
 * first (and the decoder's output back with it). Two's complement is not
 * refused: every negative value is then coded as a huge magnitude, which
 * costs markedly more bytes and round-trips only when every plane is coded.
 *
 * Bit-planes: the lowest coded plane is t = 31 - magnitudeBits; bits below
 * it are not coded. magnitudeBits 31 (t = 0) codes every bit of integer
 * coefficients. The top coded plane is significantBits - 1; it has one
 * clean-up pass, every lower plane down to t a significance propagation, a
 * magnitude refinement and a clean-up pass.
 *
 * Order of calls for one block: zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R, then
 * zubiEncodeStoreBits_JPEG2K_1u until it reports more = 0, then the rates
 * and distortions. The next load starts a new block in the same state.
 *
 * Threads: a state serves one thread at a time; different states may be
 * used on different threads at once. Several threads may read one state
 * with zubiEncodeGetRate_JPEG2K and zubiEncodeGetDist_JPEG2K while no thread
 * loads or codes it.
 */

/* Makes a state for code-blocks of at most width x height and stores it in
 * *state. Release it with zubiEncodeFree_JPEG2K.
 * Status: StatusNullPointer (state; nothing written), StatusBadSize (height
 * or width < 1; nothing written), StatusNoMemory (*state = NULL, nothing
 * left allocated).
 * Any thread; uses at most 16 KiB of stack. */
Status zubiEncodeInitAlloc_JPEG2K(EncoderState** state, int32_t width, int32_t height);

/* Releases a state and everything it owns; the identity word is not checked.
 * Status: StatusNullPointer (state).
 * Any thread; uses at most 16 KiB of stack. */
Status zubiEncodeFree_JPEG2K(EncoderState* state);

/* Reads one code-block of width x height coefficients at src (row step
 * srcStep bytes) and models all its coding passes into the state; nothing is
 * coded yet. subband: a subband kind; magnitudeBits: 31 - the lowest coded
 * plane, at most 31 (0 or below: no passes); termination: a termination
 * kind; reserved: not read; options: the coding options (0x1 to 0x20).
 * Writes *significantBits = 1 + the index of the highest set bit of the
 * largest magnitude (0 when all are 0), *passes = the coding passes
 * (3 * (significantBits - 1 - t) + 1, or 0 when significantBits - 1 < t),
 * *segments = the codeword segments they form (each pass with
 * OptionTerminateEveryPass; otherwise one per run of passes of one mode).
 * Status: StatusNullPointer (state), StatusBadContext, StatusNullPointer
 * (significantBits, passes, segments), StatusBadSize (height or width < 1),
 * StatusNullPointer (src), StatusBadStep (srcStep < 1), StatusBadSize
 * (magnitudeBits > 31, or a block wider or taller than the state's size).
 * One thread per state; uses at most 16 KiB of stack. */
Status zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R(const int32_t* src, int32_t srcStep, int32_t width, int32_t height,
                                              EncoderState* state, int32_t subband, int32_t magnitudeBits,
                                              int32_t termination, int32_t reserved, int32_t options,
                                              int32_t* significantBits, int32_t* passes, int32_t* segments);

/* Codes the loaded block into dst, as far as it holds. *size: on entry the
 * capacity of dst in bytes (at least 1), on return the bytes written from
 * dst[0]; nothing beyond them is touched. *more: 1 while passes remain (call
 * again), 0 once the block is complete (also for a block without passes,
 * with *size = 0). The bytes of all calls in order are the block's codeword
 * segments back to back, whatever the capacities.
 * Status: StatusNullPointer (state), StatusBadContext, StatusNullPointer
 * (dst, size or more), StatusBadSize (*size < 1); on failure nothing is
 * written and the state is unchanged.
 * One thread per state; uses at most 16 KiB of stack. */
Status zubiEncodeStoreBits_JPEG2K_1u(uint8_t* dst, int32_t* size, EncoderState* state, int32_t* more);

/* *rate = the rate of pass 0 .. passes - 1: the bytes of the block's coded
 * data, counted from its first byte, that decode passes 0 to pass
 * (cumulative; never decreasing over a block coded in one call). Exact where
 * the pass ends a segment: where another segment follows, the rate is where
 * that segment starts, so the rates of the passes that end segments cut the
 * delivered bytes into the segments. Only the block's last segment, when it
 * is raw, may have its final 0xFF left out, when the StoreBits call that
 * closed its pass also delivered that byte (the decoder reads 0xFF past a
 * segment's end). Where the pass does not end a segment, the rate adds an
 * estimate, at most 5 bytes, of what terminating there would cost. Valid once StoreBits has closed the pass: at the latest when
 * it reported more = 0.
 * Status: StatusNullPointer (state), StatusBadContext, StatusNullPointer
 * (rate), StatusBadPassNumber.
 * Reads the state only; uses at most 16 KiB of stack. */
Status zubiEncodeGetRate_JPEG2K(const EncoderState* state, int32_t pass, int32_t* rate);

/* *dist = the distortion reduction of passes 0 to pass (cumulative): how much
 * they lower the squared error of the block's coefficients, summed over the
 * block, in units of (2^t)^2 with t = 31 - magnitudeBits (multiply by 4^t
 * for squared coefficient units). It assumes mid-point reconstruction (a
 * coefficient significant at plane p rebuilt as 1.5 * 2^p, at the lowest
 * plane too; see the decoder), or exact reconstruction at the lowest plane
 * with OptionLosslessDistortion. An estimate: each pass is judged on the
 * six magnitude bits below its plane, lower bits ignored. A refinement
 * pass can lower the sum.
 * Available right after the load.
 * Status: StatusNullPointer (state), StatusBadContext, StatusNullPointer
 * (dist), StatusBadPassNumber.
 * Reads the state only; uses at most 16 KiB of stack. */
Status zubiEncodeGetDist_JPEG2K(const EncoderState* state, int32_t pass, double* dist);

/* ------------------------------------------------------------------------
 * Code-block decoder
 *
 * Output coefficients are SIGN-MAGNITUDE int32 (zubiComplement_32s_C1IR
 * converts them), in units of the encoder's lowest coded plane: decoder
 * plane k is encoder plane t + k, so multiply the magnitudes by 2^t to
 * return to the encoder's scale.
 *
 * Reconstruction. A coefficient that becomes significant in plane p is
 * given magnitude 2^p + 2^(p-1); a refinement in plane p sets bit p from the
 * data and bit p - 1, clearing the bits below. So every significant
 * coefficient carries the half step below its last decoded plane: mid-point
 * reconstruction, kept with OptionKeepLowBits. Without it the call ends by
 * clearing the bits below the current plane: that of the last pass
 * decoded, but one lower after a clean-up pass when more passes were asked
 * for, and always after a clean-up pass with OptionTerminateEveryPass (the
 * half step below that clean-up's plane then stays). Plane 0 has no half
 * step: a block decoded to the end is exact at plane 0, and its mid-point,
 * when t > 0, is 2^t * magnitude + 2^(t-1) for nonzero magnitudes; a block
 * cut within plane 0's passes mixes the two. For the half step at the
 * lowest coded plane too, whatever the passes (the reconstruction
 * zubiEncodeGetDist_JPEG2K assumes), give bitPlanes one higher (still at
 * most 31) with OptionKeepLowBits: decoder plane 0 then lies below the
 * coded planes, and the magnitudes come in units of 2^(t-1).
 *
 * Threads: a work buffer serves one call at a time; calls with different
 * buffers and destinations may run on different threads at once.
 */

/* *size = the work buffer bytes for code-blocks of at most width x height:
 * (4 * width + 8 rounded up to a multiple of 32) * ((height + 1) / 2 + 2)
 * + 388.
 * Status: StatusBadSize (height, then width, < 1), StatusNullPointer (size),
 * StatusBadSize (a size above 2^31 - 1).
 * Any thread, no shared state; uses at most 16 KiB of stack. */
Status zubiDecodeGetBufSize_JPEG2K(int32_t width, int32_t height, int32_t* size);

/* Decodes one code-block into the width x height coefficients at dst (row
 * step dstStep bytes), clearing them first unless OptionKeepDestination.
 * src: the codeword segments back to back, segment i being
 * segmentLengths[i] bytes (a negative length counts as 0; bytes past a
 * segment's end read as 0xFF, nothing outside the segments is read).
 * segments: entries of segmentLengths; surplus ones are ignored, and with
 * fewer the remaining passes stay undecoded (StatusOk). Which passes a
 * segment carries follows from the options: one each with
 * OptionTerminateEveryPass; otherwise all of them in the first segment,
 * or, with OptionSelectiveBypass, the passes down to the fourth plane's
 * clean-up in the first, then per lower plane one raw segment (significance
 * and refinement) and one MQ segment (clean-up).
 * subband: the subband kind the block was encoded with. bitPlanes: the
 * block's planes from the top coded one down to plane 0, at most 31, i.e.
 * the encoder's significantBits - (31 - magnitudeBits), or a codestream's
 * magnitude bits less the block's zero bit-planes (0 or below: nothing is
 * decoded). passes: the passes to decode, at most 3 * bitPlanes - 2; fewer
 * gives a truncated block. options: the coding options the block was
 * encoded with (0x1 to 0x10) and the decoder's options. errorPlane: NULL or
 * where the plane of the failing pass is written on StatusDamagedCodeBlock.
 * workBuffer: at least zubiDecodeGetBufSize_JPEG2K(width, height) bytes;
 * its size is not checked.
 * Status: StatusNullPointer (src, workBuffer), StatusBadSize (height or
 * width < 1), StatusNullPointer (segmentLengths, dst), StatusBadStep
 * (dstStep < 1), StatusBadSize (bitPlanes > 31, or a work buffer size above
 * 2^31 - 1); nothing written on these. StatusDamagedCodeBlock: decoding
 * stopped at the damaged segment, what was decoded is kept (concealed with
 * OptionConcealErrors) and the low bits are cleared as usual.
 * One call per work buffer at a time; uses at most 16 KiB of stack. */
Status zubiDecodeCodeBlock_JPEG2K_1u32s_C1R(const uint8_t* src, int32_t* dst, int32_t dstStep, int32_t width,
                                            int32_t height, int32_t subband, int32_t bitPlanes, int32_t passes,
                                            const int32_t* segmentLengths, int32_t segments, int32_t options,
                                            int32_t* errorPlane, DecoderWorkBuffer* workBuffer);

/* ------------------------------------------------------------------------
 * Resize, 32-bit float images
 *
 * src: the first pixel of the whole srcWidth x srcHeight image. Steps are in
 * bytes, multiples of 4. The region (regionX, regionY, regionWidth,
 * regionHeight, in pixels) is what is resampled; one reaching past the
 * image is cut to it. The interpolation may read source pixels around the
 * region, never outside the image (Lanczos repeats the image's edge
 * pixels). xFactor, yFactor: destination pixels per source pixel, above 1
 * enlarges. dst: the first destination pixel; the destination size is cut
 * to the scaled region, trunc(factor * region size + 1e-7) but at least 1,
 * and only that many pixels are written.
 *
 * Status, in this order: StatusNullPointer (src, dst), StatusBadSize
 * (srcWidth or srcHeight < 1), StatusBadStep (srcStep or dstStep < 1),
 * StatusBadSize (regionX or regionY < 0, regionWidth or regionHeight < 1),
 * StatusOriginOutsideImage (regionX >= srcWidth or regionY >= srcHeight),
 * StatusBadSize (dstWidth or dstHeight < 1), StatusBadResizeFactor,
 * StatusBadInterpolation, StatusNoMemory.
 *
 * Each call allocates its tables with the library's allocator and frees
 * them before it returns. A table holds fewer than 2^31 four-byte entries,
 * so StatusNoMemory comes also for a destination of 2^30 rows or more
 * (Lanczos: 357,913,942 or more) and for supersampling whose boxes span
 * 715,827,883 three-value pixels of a row or more. Any thread, no shared
 * state; uses at most 16 KiB of stack.
 */

/* Three interleaved floats per pixel. */
Status zubiResize_32f_C3R(const float* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t regionX,
                          int32_t regionY, int32_t regionWidth, int32_t regionHeight, float* dst, int32_t dstStep,
                          int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                          InterpolationMode interpolation);

/* One float per pixel; resamples about a centre: the source point (xCenter,
 * yCenter), in pixels of the whole image, lands on the destination's centre
 * (dstWidth / 2, dstHeight / 2), destination x = dstWidth / 2 + (source x -
 * xCenter) * xFactor. dst is the whole dstWidth x dstHeight destination;
 * only the rectangle the region maps onto is written, the rest is left as
 * it was.
 * Status, in this order, in three stages. First StatusNullPointer (dst).
 * Then the geometry, before src or a step is looked at: StatusBadSize
 * (srcWidth or srcHeight < 1, regionX or regionY < 0, regionWidth or
 * regionHeight < 1), StatusOriginOutsideImage, StatusBadSize (dstWidth or
 * dstHeight < 1), StatusBadResizeFactor (a factor not above 0),
 * StatusBadSize (a centre that is not finite). Last, every check of the
 * list above, in its order, on the mapped region and the rectangle:
 * StatusNullPointer (src), StatusBadStep, StatusBadSize also when the
 * region maps onto no destination pixel or the rectangle's first pixel maps
 * a whole pixel or more left of or above the region, and so on. So a null
 * src with a bad size gives StatusBadSize here, where zubiResize_32f_C3R
 * gives StatusNullPointer.
 * Any thread, no shared state; uses at most 16 KiB of stack. */
Status zubiResizeCenter_32f_C1R(const float* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                int32_t regionX, int32_t regionY, int32_t regionWidth, int32_t regionHeight,
                                float* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                                double yFactor, double xCenter, double yCenter, InterpolationMode interpolation);

#ifdef __cplusplus
}
#endif

#endif
