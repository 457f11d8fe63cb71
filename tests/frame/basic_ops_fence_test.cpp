// No build reads or writes a byte outside its regions: every row lies against
// pages that may not be touched, at its end or at its start, so a byte past a
// row's end, between rows or past the last row faults.
#include <gtest/gtest.h>

#include <functional>

#include "basic_ops.h"
#include "support/fenced.h"

namespace tuvik::test {
namespace {

// One call of an operation on (src, srcStep) and (dst, dstStep); the sets and
// the in-place forms take only the destination.
using Call = std::function<Status(int32_t build, const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                  int32_t width, int32_t height)>;

struct FencedOp {
    const char* name;
    int32_t elementBytes;
    Call call;
};

template <typename T>
T* As(const uint8_t* p) { return reinterpret_cast<T*>(const_cast<uint8_t*>(p)); }

const FencedOp kFencedOps[] = {
    {"Set8u", 1, [](int32_t b, const uint8_t*, int32_t, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
         return BuildEntry<Export::zubiSet_8u_C1R>(b)(0x5A, d, ds, w, h); }},
    {"Set32s", 4, [](int32_t b, const uint8_t*, int32_t, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
         return kSet32s[b](0x12345678, As<int32_t>(d), ds, w, h); }},
    {"Copy", 4, [](int32_t b, const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
         return BuildEntry<Export::zubiCopy_32f_C1R>(b)(As<const float>(s), ss, As<float>(d), ds, w, h); }},
    {"MulC", 4, [](int32_t b, const uint8_t*, int32_t, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
         return BuildEntry<Export::zubiMulC_32f_C1IR>(b)(-2.0f, As<float>(d), ds, w, h); }},
    {"Complement", 4, [](int32_t b, const uint8_t*, int32_t, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
         return BuildEntry<Export::zubiComplement_32s_C1IR>(b)(As<int32_t>(d), ds, w, h); }},
    {"LShift3", 4, [](int32_t b, const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
         return kLShift[b](As<const int32_t>(s), ss, 3, As<int32_t>(d), ds, w, h); }},
    {"RShift3", 4, [](int32_t b, const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
         return kRShift[b](As<const int32_t>(s), ss, 3, As<int32_t>(d), ds, w, h); }},
    {"RShift40", 4, [](int32_t b, const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
         return kRShift[b](As<const int32_t>(s), ss, 40, As<int32_t>(d), ds, w, h); }},
    {"LShift0", 4, [](int32_t b, const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
         return kLShift[b](As<const int32_t>(s), ss, 0, As<int32_t>(d), ds, w, h); }},
    {"LShift3InPlace", 4, [](int32_t b, const uint8_t*, int32_t, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
         return BuildEntry<Export::zubiLShiftC_32s_C1IR>(b)(3, As<int32_t>(d), ds, w, h); }},
    {"RShift5InPlace", 4, [](int32_t b, const uint8_t*, int32_t, uint8_t* d, int32_t ds, int32_t w, int32_t h) {
         return BuildEntry<Export::zubiRShiftC_32s_C1IR>(b)(5, As<int32_t>(d), ds, w, h); }},
};

const int32_t kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 20, 23, 31, 32, 33, 63, 64, 65, 100};
constexpr int32_t kRows = 3;

class BasicOpsFenceTest : public testing::TestWithParam<int32_t> {};

// Rows a page apart, each starting just after a fence (at every alignment) or
// ending just before one.
TEST_P(BasicOpsFenceTest, RowsTouchNothingPastTheirEnds) {
    FencedRows src(kRows), dst(kRows);
    ASSERT_TRUE(src.ok() && dst.ok());
    for (const FencedOp& op : kFencedOps) {
        for (int32_t width : kWidths) {
            const int32_t rowBytes = op.elementBytes * width;
            // Placement -1: against the fence at the row end; else that many bytes past the fence at its start.
            // Source and destination are placed apart, as the destination decides the path.
            auto offset = [&](int32_t placement) { return placement < 0 ? src.pageBytes() - rowBytes : placement; };
            for (int32_t srcPlacement = -1; srcPlacement < 16; ++srcPlacement) {
                for (int32_t dstPlacement = -1; dstPlacement < 16; ++dstPlacement) {
                    SCOPED_TRACE(testing::Message() << op.name << " width " << width << " placements " << srcPlacement << "/"
                                                    << dstPlacement);
                    ASSERT_EQ(op.call(GetParam(), src.page(0) + offset(srcPlacement), src.step(), dst.page(0) + offset(dstPlacement),
                                      dst.step(), width, kRows),
                              StatusOk);
                }
            }
        }
    }
}

// Contiguous rows, which the vector builds run as one, against the fence at
// both ends.
TEST_P(BasicOpsFenceTest, MergedRowsTouchNothingPastTheRegion) {
    for (const FencedOp& op : kFencedOps) {
        for (int32_t width : kWidths) {
            const int32_t rowBytes = op.elementBytes * width;
            FencedPages src(size_t(rowBytes) * kRows), dst(size_t(rowBytes) * kRows);
            ASSERT_TRUE(src.ok() && dst.ok());
            SCOPED_TRACE(testing::Message() << op.name << " width " << width);
            for (const bool atEnd : {false, true}) {
                const uint8_t* s = atEnd ? src.end() - rowBytes * kRows : src.begin();
                uint8_t* d = atEnd ? dst.end() - rowBytes * kRows : dst.begin();
                ASSERT_EQ(op.call(GetParam(), s, rowBytes, d, rowBytes, width, kRows), StatusOk);
            }
        }
    }
}

// The border copy with both regions fenced per row: the source is read only
// inside its rows, the destination touched only inside its own.
TEST_P(BasicOpsFenceTest, BorderCopyTouchesNothingOutsideItsRegions) {
    const auto border = BuildEntry<Export::zubiCopyReplicateBorder_32s_C1R>(GetParam());
    constexpr int32_t kSrcRows = 2, kTop = 1, kBottom = 2;
    FencedRows src(kSrcRows), dst(kTop + kSrcRows + kBottom);
    ASSERT_TRUE(src.ok() && dst.ok());
    for (int32_t srcWidth : {1, 2, 7, 9, 17, 33}) {
        for (int32_t left : {0, 1, 3, 7, 20}) {
            for (int32_t right : {0, 2, 7, 20}) {
                const int32_t dstWidth = left + srcWidth + right;
                for (int32_t placement = -1; placement < 16; placement += 3) {
                    const int32_t srcOffset = placement < 0 ? src.pageBytes() - 4 * srcWidth : placement;
                    const int32_t dstOffset = placement < 0 ? dst.pageBytes() - 4 * dstWidth : (placement * 7 + 1) % 16;
                    SCOPED_TRACE(testing::Message() << "source width " << srcWidth << " left " << left << " right " << right
                                                    << " placement " << placement);
                    ASSERT_EQ(border(As<const int32_t>(src.page(0) + srcOffset), src.step(), srcWidth, kSrcRows,
                                     As<int32_t>(dst.page(0) + dstOffset), dst.step(), dstWidth, kTop + kSrcRows + kBottom,
                                     kTop, left),
                              StatusOk);
                }
            }
        }
    }
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(BasicOpsFenceTest);

}  // namespace
}  // namespace tuvik::test
