// The code-block decoder: the size rule, argument checks, the worked blocks,
// the MQ decoder and raw reader at segment ends, concealment and the final
// clearing, and the work buffer's layout and bounds, in every build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "jpeg2000/codeblock_encoder_support.h"
#include "jpeg2000/codeblock_model.h"
#include "jpeg2000/decoder_harness.h"
#include "support/builds.h"
#include "support/fenced.h"

namespace tuvik::test {
namespace {

class DecoderTest : public testing::TestWithParam<int32_t> {
protected:
    int32_t build = GetParam();
};

// The internal steps of each build.
struct Steps {
    decltype(&px::InitWorkBuffer) init;
    decltype(&px::ResetContexts) reset;
    decltype(&px::MqInitDecoder) mqInit;
    decltype(&px::MqDecode) mqDecode;
    decltype(&px::CheckPredictableTermination) checkTermination;
    decltype(&px::RawInitReader) rawInit;
    decltype(&px::RawReadBit) rawBit;
    decltype(&px::CheckRawPadding) checkPadding;
    decltype(&px::ConcealErrors) conceal;
    decltype(&px::ClearLowBits) clearLowBits;
    decltype(&px::ReportErrorPlane) reportErrorPlane;
};
#define TUVIK_STEPS(b)                                                                                             \
    Steps {                                                                                                        \
        &b::InitWorkBuffer, &b::ResetContexts, &b::MqInitDecoder, &b::MqDecode, &b::CheckPredictableTermination,   \
            &b::RawInitReader, &b::RawReadBit, &b::CheckRawPadding, &b::ConcealErrors, &b::ClearLowBits,           \
            &b::ReportErrorPlane                                                                                   \
    }
const Steps kSteps[] = {TUVIK_STEPS(px), TUVIK_STEPS(a6), TUVIK_STEPS(w7), TUVIK_STEPS(t7)};
#undef TUVIK_STEPS

using Rows = std::vector<int64_t>;

// The worked 4 x 4 block and its codings by this library's encoder
// (predictable termination, magnitude bits 31, top plane 2).
const Rows kBlock = {5, 0, -3, 1, 0, 2, 0, 0, 7, -1, 0, 4, 0, 0, -6, 0};
const std::vector<uint8_t> kJoined = {0x14, 0x31, 0xE2, 0xE1, 0x65, 0x8E, 0x00, 0xBC};
const std::vector<uint8_t> kJoinedFlush = {0x14, 0x31, 0xE2, 0xE1, 0x65, 0x8E, 0x00, 0xBD};
const std::vector<uint8_t> kEveryPass = {0x14, 0x31, 0xE2, 0xD0, 0x55, 0xE1, 0x00, 0x9F, 0x4F, 0xF1, 0x03};
const std::vector<int32_t> kEveryPassLengths = {4, 2, 1, 0, 2, 2, 0};
const std::vector<uint8_t> kSymbols = {0x14, 0x31, 0xE2, 0xD8, 0x3E, 0x0F, 0xC6, 0x75, 0xBC, 0xE7};

TEST_P(DecoderTest, BufferSizeRule) {
    const auto size = BuildEntry<Export::zubiDecodeGetBufSize_JPEG2K>(build);
    struct Case { int32_t width, height; bool nullSize; Status status; int32_t expected; };
    const Case cases[] = {
        {0, 5, false, StatusBadSize, 0},       {5, 0, false, StatusBadSize, 0},  {-3, -3, true, StatusBadSize, 0},
        {5, 5, true, StatusNullPointer, 0},    {1, 1, false, StatusOk, 484},     {7, 1, false, StatusOk, 580},
        {6, 2, false, StatusOk, 484},          {32, 32, false, StatusOk, 3268},  {3, 3, false, StatusOk, 32 * 4 + 388},
        {3, 4, false, StatusOk, 32 * 4 + 388}, {64, 64, false, StatusOk, 288 * 34 + 388},
        // Sizes the rule cannot state in 32 bits are refused.
        {100000, 100000, false, StatusBadSize, 0}, {INT32_MAX, 1, false, StatusBadSize, 0},
        {1, INT32_MAX, false, StatusBadSize, 0}, {INT32_MAX, INT32_MAX, false, StatusBadSize, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        int32_t out = -77;
        EXPECT_EQ(size(c.width, c.height, c.nullSize ? nullptr : &out), c.status);
        EXPECT_EQ(out, c.status == StatusOk ? c.expected : -77);
    }
}

// Listed checks first, in their order, then the block too large for a work
// buffer and planes above 31; nothing is written, not even the buffer.
TEST_P(DecoderTest, ArgumentChecksWriteNothing) {
    const auto decode = BuildEntry<Export::zubiDecodeCodeBlock_JPEG2K_1u32s_C1R>(build);
    struct Case { bool nullSrc, nullBuffer, nullLengths, nullDst; int32_t dstStep, width, height, bitPlanes; Status expected; };
    const Case cases[] = {
        {true, true, true, true, 0, 0, 0, 99, StatusNullPointer},
        {false, true, true, true, 0, 0, 0, 99, StatusNullPointer},
        {false, false, true, true, 0, 4, 0, 99, StatusBadSize},
        {false, false, true, true, 0, -1, 4, 99, StatusBadSize},
        {false, false, true, true, 0, 4, 4, 99, StatusNullPointer},
        {false, false, false, true, 0, 4, 4, 99, StatusNullPointer},
        {false, false, false, false, 0, 4, 4, 99, StatusBadStep},
        {false, false, false, false, -32, 4, 4, 3, StatusBadStep},
        {false, false, false, false, 32, 100000, 100000, 3, StatusBadSize},
        {false, false, false, false, 32, INT32_MAX, INT32_MAX, 3, StatusBadSize},
        {false, false, false, false, 32, 4, 4, 32, StatusBadSize},
        {false, false, false, false, 32, 4, 4, INT32_MAX, StatusBadSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.dstStep << " size " << c.width << "x" << c.height << " planes "
                                        << c.bitPlanes);
        WorkBuffer buffer(BufferSize(build, 4, 4), 0);
        GuardedRegion dst(16, 4, 32);
        const int32_t lengths[] = {int32_t(kJoined.size())};
        int32_t errorPlane = -5;
        const Status s = decode(c.nullSrc ? nullptr : kJoined.data(), c.nullDst ? nullptr : dst.as<int32_t>(),
                                c.dstStep, c.width, c.height, 0, c.bitPlanes, 7, c.nullLengths ? nullptr : lengths, 1,
                                OptionConcealErrors, &errorPlane, c.nullBuffer ? nullptr : buffer.get());
        EXPECT_EQ(s, c.expected);
        EXPECT_EQ(errorPlane, -5);
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(dst.row(r)[x], kCanary);
        EXPECT_TRUE(dst.GuardsIntact());
        WorkBuffer pristine(BufferSize(build, 4, 4), 0);
        EXPECT_EQ(std::memcmp(buffer.bytes(), pristine.bytes(), size_t(BufferSize(build, 4, 4))), 0);
    }
}

struct WorkedCase {
    const char* what;
    const std::vector<uint8_t>* bytes;
    std::vector<int32_t> lengths;
    int32_t passes, options;
    Status status;
    Rows expected;
    int32_t errorPlane;
};

TEST_P(DecoderTest, WorkedBlock) {
    const int32_t kCheck = OptionCheckTermination, kLow = OptionKeepLowBits, kEvery = OptionTerminateEveryPass;
    std::vector<uint8_t> damagedSymbols = kSymbols;
    damagedSymbols[4] = 0x3F;
    const int32_t n = int32_t(kJoined.size());
    const WorkedCase cases[] = {
        {"joined", &kJoined, {n}, 7, 0, StatusOk, kBlock, -999},
        {"joined, checked", &kJoined, {n}, 7, kCheck, StatusOk, kBlock, -999},
        {"flush", &kJoinedFlush, {n}, 7, 0, StatusOk, kBlock, -999},
        {"flush, checked", &kJoinedFlush, {n}, 7, kCheck, StatusDamagedCodeBlock, {}, 0},
        {"joined, 1 pass", &kJoined, {n}, 1, 0, StatusOk, {4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 4, 0, 0, -4, 0}, -999},
        {"joined, 1 pass, low bits", &kJoined, {n}, 1, kLow, StatusOk,
         {6, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 6, 0, 0, -6, 0}, -999},
        {"joined, 4 passes", &kJoined, {n}, 4, 0, StatusOk, {4, 0, -2, 0, 0, 2, 0, 0, 6, 0, 0, 4, 0, 0, -6, 0}, -999},
        {"joined, 4 passes, low bits", &kJoined, {n}, 4, kLow, StatusOk,
         {5, 0, -3, 0, 0, 3, 0, 0, 7, 0, 0, 5, 0, 0, -7, 0}, -999},
        // Surplus segments are never looked at.
        {"joined, surplus segments", &kJoined, {n, 1000, -1}, 7, kCheck, StatusOk, kBlock, -999},
        {"every pass", &kEveryPass, kEveryPassLengths, 7, kEvery, StatusOk, kBlock, -999},
        {"every pass, 4", &kEveryPass, kEveryPassLengths, 4, kEvery, StatusOk,
         {5, 0, -3, 0, 0, 3, 0, 0, 7, 0, 0, 5, 0, 0, -7, 0}, -999},
        {"every pass, 4, low bits", &kEveryPass, kEveryPassLengths, 4, kEvery | kLow, StatusOk,
         {5, 0, -3, 0, 0, 3, 0, 0, 7, 0, 0, 5, 0, 0, -7, 0}, -999},
        {"every pass, 1", &kEveryPass, kEveryPassLengths, 1, kEvery, StatusOk,
         {6, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 6, 0, 0, -6, 0}, -999},
        // A negative length is an empty segment and does not move the later ones.
        {"every pass, negative length", &kEveryPass, {4, 2, 1, -9, 2, 2, 0}, 7, kEvery, StatusOk, kBlock, -999},
        {"every pass, fewer segments", &kEveryPass, {4, 2, 1, 0}, 7, kEvery, StatusOk,
         {5, 0, -3, 0, 0, 3, 0, 0, 7, 0, 0, 5, 0, 0, -7, 0}, -999},
        {"symbols", &kSymbols, {int32_t(kSymbols.size())}, 7, OptionSegmentationSymbols, StatusOk, kBlock, -999},
        {"symbols, damaged, concealed", &damagedSymbols, {int32_t(kSymbols.size())}, 7,
         int32_t(OptionSegmentationSymbols) | OptionConcealErrors, StatusDamagedCodeBlock,
         {6, 0, 2, 0, 0, 2, 0, 0, 6, 0, 2, 6, 0, 0, -6, 2}, 1},
    };
    for (const WorkedCase& c : cases) {
        for (int32_t alignment : {0, 4, 13}) {
            SCOPED_TRACE(testing::Message() << c.what << ", buffer alignment " << alignment);
            DecodeCall call;
            call.bytes = *c.bytes;
            call.lengths = c.lengths;
            call.bitPlanes = 3;
            call.passes = c.passes;
            call.options = c.options;
            call.alignment = alignment;
            const DecodeResult r = Decode(build, call);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.errorPlane, c.errorPlane);
            if (!c.expected.empty()) {
                EXPECT_EQ(r.Values(), c.expected);
            }
        }
    }
}

// Without a damaged segment the decoder reads no length entry it does not
// need and no byte beyond what it consumes: a segment declared far longer
// than its bytes, ending in a marker, decodes within the bytes it has.
TEST_P(DecoderTest, ReadsOnlyWhatDecodingConsumes) {
    const auto decode = BuildEntry<Export::zubiDecodeCodeBlock_JPEG2K_1u32s_C1R>(build);
    FencedPages memory(4096);
    ASSERT_TRUE(memory.ok());
    std::vector<uint8_t> bytes = kJoined;
    bytes.push_back(0xFF);
    bytes.push_back(0xFF);
    uint8_t* src = memory.end() - bytes.size();
    std::memcpy(src, bytes.data(), bytes.size());
    FencedPages lengthPage(4096);
    ASSERT_TRUE(lengthPage.ok());
    int32_t* lengths = reinterpret_cast<int32_t*>(lengthPage.end()) - 1;  // the only entry before a fence
    *lengths = INT32_MAX;
    WorkBuffer buffer(BufferSize(build, 4, 4), 0);
    GuardedRegion dst(16, 4, 16);
    // Seven passes fill the block; the further segments named are never read.
    EXPECT_EQ(decode(src, dst.as<int32_t>(), 16, 4, 4, 0, 3, 100, lengths, 5, 0, nullptr, buffer.get()), StatusOk);
    Rows values;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c) values.push_back(SignedValue(dst.at<uint32_t>(r, c)));
    EXPECT_EQ(values, kBlock);
}

TEST_P(DecoderTest, EmptyCallsAndPlanesOutOfRange) {
    std::vector<uint32_t> prior(16);
    for (size_t i = 0; i < prior.size(); ++i) prior[i] = uint32_t(0x8000000F + 0x11 * i);
    struct Case { int32_t bitPlanes, passes, segments, options; bool clearsDestination; uint32_t keptBits; };
    const Case cases[] = {
        {4, 0, 1, 0, true, 0}, {4, 7, 0, 0, true, 0},
        {4, 0, 1, OptionKeepDestination, false, ~7u},           // cleared below plane 3
        {4, 0, 1, OptionKeepDestination | OptionKeepLowBits, false, ~0u},
        {0, 7, 1, OptionKeepDestination, false, ~0u},           // no plane: nothing read, nothing cleared
        {-2147483647 - 1, 7, 1, OptionKeepDestination, false, ~0u},
        {1, 0, 1, OptionKeepDestination, false, ~0u},            // plane 0: nothing below it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "planes " << c.bitPlanes << " passes " << c.passes << " segments "
                                        << c.segments << " options 0x" << std::hex << c.options);
        DecodeCall call;
        call.bytes = {0x12, 0x34};
        call.lengths.assign(size_t(c.segments), 2);
        call.bitPlanes = c.bitPlanes;
        call.passes = c.passes;
        call.options = c.options;
        call.prior = &prior;
        const DecodeResult r = Decode(build, call);
        EXPECT_EQ(r.status, StatusOk);
        for (size_t i = 0; i < prior.size(); ++i) EXPECT_EQ(r.words[i], c.clearsDestination ? 0u : prior[i] & c.keptBits);
    }
}

// One-byte segments as the encoder terminates them, each from fresh contexts,
// and segments that end otherwise.
TEST_P(DecoderTest, MqSegmentEnds) {
    const Steps& s = kSteps[build];
    struct Case { std::vector<uint8_t> bytes; int32_t length, context; std::vector<int32_t> decisions; int32_t check; };
    const Case cases[] = {
        {{0xAC}, 1, 0, {1}, 0},
        {{0xD7}, 1, 0, {1, 1}, 0},
        {{0x12}, 1, 2, {0, 0, 0, 0, 0}, 0},
        {{0x00}, 1, 0, {0}, 0},
        {{0xFF, 0x7F}, 2, 0, {1}, 1},
        {{0x7F}, 1, 0, {0}, 1},
        {{}, 0, 0, {1}, 1},
        {{0xAC, 0x00}, -4, 0, {1}, 1},  // negative: empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "segment of " << c.length << " bytes, context " << c.context);
        std::vector<uint8_t> storage = c.bytes;
        storage.push_back(0x00);  // past the length: must read as 0xFF, never as this
        WorkBuffer buffer(BufferSize(build, 1, 1), 0);
        ASSERT_EQ(s.init(buffer.get()), StatusOk);
        s.reset(buffer.get());
        s.mqInit(buffer.get(), storage.data(), c.length);
        std::vector<int32_t> decisions;
        for (size_t i = 0; i < c.decisions.size(); ++i) decisions.push_back(s.mqDecode(buffer.get(), c.context));
        EXPECT_EQ(decisions, c.decisions);
        EXPECT_EQ(s.checkTermination(buffer.get()), c.check);
    }
}

TEST_P(DecoderTest, MqStartAndMarkers) {
    const Steps& s = kSteps[build];
    WorkBuffer buffer(BufferSize(build, 1, 1), 0);
    DecoderWorkBuffer* b = buffer.get();
    ASSERT_EQ(s.init(b), StatusOk);
    s.reset(b);
    // An empty segment: 0xFF then 0xFF, a marker at once.
    s.mqInit(b, nullptr, 0);
    EXPECT_EQ(b->mqCT, 1);
    EXPECT_EQ(b->mqA, 0x8000u);
    EXPECT_EQ(b->mqC, 0u);
    EXPECT_EQ(b->markerSeen, 1);
    // 0xFF 0x90 is a marker: no byte is consumed from it on.
    const uint8_t marker[] = {0xFF, 0x90, 0x00, 0x00};
    s.mqInit(b, marker, 4);
    EXPECT_EQ(b->markerSeen, 1);
    for (int32_t i = 0; i < 40; ++i) s.mqDecode(b, 2);
    EXPECT_EQ(b->mqPosition, 0u);
    // 0xFF 0x8F is data: the 0x8F byte is taken with 7 bits.
    const uint8_t stuffed[] = {0xFF, 0x8F, 0x00};
    s.mqInit(b, stuffed, 3);
    EXPECT_EQ(b->markerSeen, 0);
    EXPECT_EQ(b->mqPosition, 1u);
    EXPECT_EQ(b->mqCT, 0);
    EXPECT_EQ(b->mqC, ((0xFFu ^ 0xFF) << 16 | (0xFE00u - (0x8Fu << 9))) << 7);
    // A segment ending in 0xFF: the 0xFF read past its end makes a marker.
    const uint8_t lastFF[] = {0x00, 0xFF, 0x00};
    s.mqInit(b, lastFF, 2);
    for (int32_t i = 0; i < 40; ++i) s.mqDecode(b, 2);
    EXPECT_EQ(b->markerSeen, 1);
    EXPECT_EQ(b->mqPosition, 1u);
    // No marker, count 0, 0xFF followed by 0x8F or below: damaged, registers kept.
    s.mqInit(b, stuffed, 3);
    b->mqPosition = 0;
    b->mqCT = 0;
    const DecoderWorkBuffer before = *b;
    EXPECT_EQ(s.checkTermination(b), 1);
    EXPECT_EQ(b->mqA, before.mqA);
    EXPECT_EQ(b->mqC, before.mqC);
    EXPECT_EQ(b->mqCT, before.mqCT);
}

TEST_P(DecoderTest, RawBitsAndPadding) {
    const Steps& s = kSteps[build];
    WorkBuffer buffer(BufferSize(build, 1, 1), 0);
    DecoderWorkBuffer* b = buffer.get();
    ASSERT_EQ(s.init(b), StatusOk);
    auto read = [&](int32_t n) {
        std::vector<int32_t> bits;
        for (int32_t i = 0; i < n; ++i) bits.push_back(s.rawBit(b));
        return bits;
    };
    // After 0xFF the next byte gives its lower seven bits; past the end, ones.
    const uint8_t stuffed[] = {0xFF, 0x2A, 0x00};
    s.rawInit(b, stuffed, 2);
    EXPECT_EQ(read(8), (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(read(7), (std::vector<int32_t>{0, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(read(9), (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1}));

    struct Case { uint8_t byte; int32_t read; int32_t check; };
    const Case cases[] = {
        {0b10100010, 5, 0}, {0b10100011, 5, 1},  // unread 010 / 011
        {0b11111110, 7, 0}, {0b11111111, 7, 1},  // unread 0 / 1
        {0b11111111, 8, 0},                      // none unread
        {0b00010101, 2, 0}, {0b00110101, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(c.byte) << std::dec << ", " << c.read << " read");
        s.rawInit(b, &c.byte, 1);
        read(c.read);
        EXPECT_EQ(s.checkPadding(b), c.check);
    }
    s.rawInit(b, stuffed, 2);
    EXPECT_EQ(s.checkPadding(b), 0);  // nothing read yet
}

// A raw segment whose padding is wrong: only the termination check finds it;
// without the check the block decodes whole. Two samples, planes 5 to 0,
// bypass from plane 1: every raw segment holds one to three bits, so the
// lowest bit of its byte is padding.
TEST_P(DecoderTest, WrongRawPaddingIsDamageOnlyWhenChecked) {
    CodeBlock block(2, 1);
    block.Set(0, 0, 33);
    block.Set(1, 0, -2);
    struct Case { int32_t options, rawSegment, errorPlane; };
    const Case cases[] = {
        {OptionSelectiveBypass, 0, 1},
        {OptionSelectiveBypass, 1, 0},
        {OptionSelectiveBypass | OptionTerminateEveryPass, 0, 1},  // significance, plane 1
        {OptionSelectiveBypass | OptionTerminateEveryPass, 3, 0},  // refinement, plane 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "options 0x" << std::hex << c.options << std::dec << ", raw segment "
                                        << c.rawSegment);
        const Coding coding{0, 31, TerminationPredictable, c.options};
        const Coded exact = EncodeBlock(kPx, block, coding, 1);
        DecodeCall call;
        call.bytes = exact.bytes;
        call.width = 2;
        call.height = 1;
        call.bitPlanes = exact.significantBits;
        call.passes = exact.passes;
        const auto shapes = Shapes(exact.passes, c.options);
        int32_t end = 0, pass = 0, raw = 0, damagedByte = -1;
        for (const Segment& s : SegmentsOf(exact, c.options, exact.passes - 1)) {
            call.lengths.push_back(s.bytes);
            end += s.bytes;
            if (shapes[size_t(pass)].raw && raw++ == c.rawSegment) {
                ASSERT_EQ(s.bytes, 1);
                damagedByte = end - 1;
            }
            pass += s.passes;
        }
        ASSERT_GE(damagedByte, 0);
        call.options = c.options | OptionCheckTermination;
        ASSERT_EQ(Decode(build, call).status, StatusOk) << "as coded";
        call.bytes[size_t(damagedByte)] ^= 1;
        const DecodeResult unchecked = [&] {
            DecodeCall plain = call;
            plain.options = c.options;
            return Decode(build, plain);
        }();
        EXPECT_EQ(unchecked.status, StatusOk);
        EXPECT_EQ(unchecked.Values(), Expected(block, 31));
        const DecodeResult checked = Decode(build, call);
        EXPECT_EQ(checked.status, StatusDamagedCodeBlock);
        EXPECT_EQ(checked.errorPlane, c.errorPlane);
    }
}

// Concealment truncates to the failing plane; the final clearing removes the
// bits below the current plane. Both keep signs of what stays.
TEST_P(DecoderTest, ConcealmentAndClearing) {
    const Steps& s = kSteps[build];
    struct Case { bool conceal; int32_t plane; uint32_t in, out; };
    const Case cases[] = {
        {true, 3, 12, 8},           {true, 3, 0x8000000C, 0x80000008}, {true, 3, 5, 0},
        {true, 3, 0x80000007, 0},   {true, 3, 0x7FFFFFFF, 0x7FFFFFF8}, {true, 0, 0x80000000, 0},
        {true, 0, 6, 7},            {true, 0, 0x80000006, 0x80000007}, {true, 30, 0xC0000000, 0xC0000000},
        {true, 30, 0x3FFFFFFF, 0},  {true, 5, 0x30, 0x20},
        {false, 3, 12, 8},          {false, 3, 0x8000000F, 0x80000008}, {false, 3, 7, 0},
        {false, 0, 0x80000001, 0x80000001}, {false, -1, 5, 5},          {false, 30, 0xFFFFFFFF, 0xC0000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.conceal ? "conceal" : "clear") << " at plane " << c.plane << " 0x"
                                        << std::hex << c.in);
        for (int32_t width : {1, 19}) {
            WorkBuffer buffer(BufferSize(build, width, 3), 0);
            DecoderWorkBuffer* b = buffer.get();
            ASSERT_EQ(s.init(b), StatusOk);
            GuardedRegion dst(4 * width, 3, 4 * width + 20, 8);
            for (int32_t r = 0; r < 3; ++r)
                for (int32_t x = 0; x < width; ++x) dst.at<uint32_t>(r, x) = c.in;
            b->dst = dst.as<int32_t>();
            b->dstStep = dst.step();
            b->width = width;
            b->height = 3;
            b->plane = c.plane;
            ASSERT_EQ(c.conceal ? s.conceal(b) : s.clearLowBits(b), StatusOk);
            for (int32_t r = 0; r < 3; ++r)
                for (int32_t x = 0; x < width; ++x) ASSERT_EQ(dst.at<uint32_t>(r, x), c.out);
            EXPECT_TRUE(dst.GuardsIntact());
        }
    }
    // A buffer that no decode call has initialised is refused.
    WorkBuffer buffer(BufferSize(build, 1, 1), 0);
    int32_t plane = 7;
    EXPECT_EQ(s.conceal(nullptr), StatusNullPointer);
    EXPECT_EQ(s.conceal(buffer.get()), StatusBadContext);
    EXPECT_EQ(s.clearLowBits(buffer.get()), StatusBadContext);
    EXPECT_EQ(s.reportErrorPlane(buffer.get(), &plane), StatusBadContext);
    EXPECT_EQ(plane, 7);
}

// The grid lies at the first 32-byte boundary at or after 356 bytes into the
// buffer, whatever the buffer's address; a decode writes only the bytes in
// use of its word rows, and with OptionKeepFlags starts from what is there.
TEST_P(DecoderTest, WorkBufferLayout) {
    for (int32_t alignment = 0; alignment < 32; ++alignment) {
        SCOPED_TRACE(testing::Message() << "buffer alignment " << alignment);
        const int32_t size = BufferSize(build, 4, 4);
        WorkBuffer buffer(size, alignment);
        const int32_t gridAt = 356 + (32 - (alignment + 356) % 32) % 32;
        const int32_t pitch = 32, rows = 4;
        DecodeCall call;
        call.bytes = kJoined;
        call.lengths = {int32_t(kJoined.size())};
        call.bitPlanes = 3;
        call.passes = 7;
        const auto decode = BuildEntry<Export::zubiDecodeCodeBlock_JPEG2K_1u32s_C1R>(build);
        GuardedRegion dst(16, 4, 16);
        ASSERT_EQ(decode(kJoined.data(), dst.as<int32_t>(), 16, 4, 4, 0, 3, 7, call.lengths.data(), 1, 0, nullptr,
                         buffer.get()),
                  StatusOk);
        int32_t identity;
        std::memcpy(&identity, buffer.bytes(), 4);
        EXPECT_EQ(identity, -123456);
        // Every nonzero coefficient is significant in the grid, every zero one is not.
        for (int32_t r = 0; r < 4; ++r) {
            for (int32_t c = 0; c < 4; ++c) {
                uint32_t word;
                std::memcpy(&word, buffer.bytes() + gridAt + (r / 2 + 1) * pitch + 4 * (c + 1), 4);
                const bool significant = (word >> (16 * (r & 1))) & codeblock::kFlagSignificant;
                EXPECT_EQ(significant, kBlock[size_t(4 * r + c)] != 0) << "row " << r << " column " << c;
            }
        }
        // The unused tail of every word row is never written.
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t i = 4 * 4 + 8; i < pitch; ++i)
                ASSERT_EQ(buffer.bytes()[gridAt + r * pitch + i], kBufferCanary) << "word row " << r << " byte " << i;
        EXPECT_TRUE(buffer.CanariesIntact());
        // With OptionKeepFlags and no pass the grid stays as it is; without it the rows in use are cleared.
        for (bool keep : {true, false}) {
            std::vector<uint8_t> grid(buffer.bytes() + gridAt, buffer.bytes() + gridAt + pitch * rows);
            ASSERT_EQ(decode(kJoined.data(), dst.as<int32_t>(), 16, 4, 4, 0, 3, 0, call.lengths.data(), 1,
                             keep ? OptionKeepFlags : 0, nullptr, buffer.get()),
                      StatusOk);
            for (int32_t i = 0; i < pitch * rows; ++i) {
                const bool inUse = i % pitch < 4 * 4 + 8;
                ASSERT_EQ(buffer.bytes()[gridAt + i], keep || !inUse ? grid[size_t(i)] : 0) << "grid byte " << i;
            }
        }
    }
}

// Random bytes under random options and sizes, at every buffer alignment:
// nothing outside the buffer, the destination or the caller's bytes is
// touched, and every build decodes the same.
TEST_P(DecoderTest, AnyBytesStayInBounds) {
    TUVIK_SEED_TRACE();
    std::mt19937 rng(Seed() + uint32_t(build));
    for (int32_t alignment = 0; alignment < 32; ++alignment) {
        for (int32_t trial = 0; trial < 6; ++trial) {
            DecodeCall call;
            call.width = 1 + int32_t(rng() % 19);
            call.height = 1 + int32_t(rng() % 19);
            call.subband = int32_t(rng() % 4);
            call.bitPlanes = int32_t(rng() % 33) - 1;
            call.passes = int32_t(rng() % 100);
            call.options = int32_t(rng() & 0x1F001F);
            call.alignment = alignment;
            const int32_t segments = 1 + int32_t(rng() % 40);
            for (int32_t i = 0; i < segments; ++i) {
                call.lengths.push_back(int32_t(rng() % 12) - 1);
                for (int32_t k = 0; k < call.lengths.back(); ++k) call.bytes.push_back(uint8_t(rng() % 3 ? rng() : 0xFF));
            }
            SCOPED_TRACE(testing::Message() << "alignment " << alignment << " block " << call.width << "x"
                                            << call.height << " planes " << call.bitPlanes << " passes " << call.passes
                                            << " options 0x" << std::hex << call.options);
            const DecodeResult r = Decode(build, call);
            ASSERT_TRUE(r.status == StatusOk || r.status == StatusDamagedCodeBlock);
            if (build != kPx) {
                const DecodeResult reference = Decode(kPx, call);
                ASSERT_EQ(r.status, reference.status);
                ASSERT_EQ(r.errorPlane, reference.errorPlane);
                ASSERT_EQ(r.words, reference.words);
            }
        }
    }
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(DecoderTest);

}  // namespace
}  // namespace tuvik::test
