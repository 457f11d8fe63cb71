// Rows of more than 2^31 bytes or elements, through every build's entry.
//
// The basic operations: one row of 2^29 + 8 four-byte elements, its last eight
// beyond byte 2^31. The row ends against pages that may not be touched and
// has more than 2 GiB of them before it, where a column offset that wrapped
// at 2^31 lands; the few bytes between the row and those pages hold canaries.
// Release build only: in the sanitizer build the calls take about 90 s.
//
// The three-value resize: rows of 805,306,368 pixels, one pixel apart, so
// that only the pages around the samples are ever touched.
//
// The wide resizes: supersampling over a source row of 2.16e9 bytes, a
// destination of 2^29 + 2^16 pixels of four bytes, whose every page is
// written (2 GiB resident, with the engine's tables about 3.3 GiB in all), and
// two overlapping destination rows, each wider than one pass of the engine.
//
// Each call runs in a child process that shares this process's memory: the
// rows' pages are faulted in once for all calls, and a fault ends only the
// child. What the calls map beyond that memory is held to kCallBudget.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "basic_ops.h"
#include "support/fenced.h"

namespace tuvik::test {
namespace {

constexpr int64_t kElements = (int64_t(1) << 29) + 8;
constexpr int64_t kRowBytes = 4 * kElements;
// Never used with one row; a multiple of 64 keeps every build on its aligned paths.
constexpr int32_t kStep = INT32_MAX & ~63;
// Where an offset that wrapped at 2^31 bytes lands.
constexpr size_t kBeforeRow = (size_t(1) << 31) + (size_t(64) << 20);

// Room for a row of rowBytes that ends at most 3 bytes before the pages after
// it, with `before` bytes of pages that may not be touched before it.
class FencedRoom {
public:
    FencedRoom(int64_t rowBytes, size_t before) : pages_(size_t(rowBytes) + 3, before, kAfter), rowBytes_(rowBytes) {}
    bool ok() const { return pages_.ok(); }
    // Once the row is filled: a call may only read it.
    void Seal() { mprotect(pages_.begin(), size_t(pages_.end() - pages_.begin()), PROT_READ); }

    // The row that ends `gap` bytes before the pages after it.
    uint8_t* row(int32_t gap) { return pages_.end() - gap - rowBytes_; }
    void SetCanaries(int32_t gap) {
        std::memset(pages_.begin(), kCanary, size_t(row(gap) - pages_.begin()));
        std::memset(pages_.end() - gap, kCanary, size_t(gap));
    }
    bool CanariesIntact(int32_t gap) {
        auto intact = [](const uint8_t* from, const uint8_t* to) {
            return std::all_of(from, to, [](uint8_t b) { return b == kCanary; });
        };
        return intact(pages_.begin(), row(gap)) && intact(pages_.end() - gap, pages_.end());
    }

private:
    static constexpr size_t kAfter = size_t(1) << 20;
    FencedPages pages_;
    int64_t rowBytes_;
};

// How the child of a call ended: returned, or faulted (at faultAddress) or
// otherwise ended (waitStatus).
struct ChildEnd {
    bool returned;
    const uint8_t* faultAddress;
    int waitStatus;
};
constexpr int kFaultExit = 86;
const uint8_t* volatile gFaultAddress = nullptr;

void OnFault(int, siginfo_t* info, void*) {
    gFaultAddress = static_cast<const uint8_t*>(info->si_addr);
    _exit(kFaultExit);
}

// The address space that the calls of a test may add to what the test has
// mapped before them: an allocation past it fails instead of taking the
// machine's memory, also when a call that faulted left its blocks behind.
constexpr uint64_t kCallBudget = uint64_t(4) << 30;

uint64_t CallLimit() {
    char text[64] = {};
    const int fd = open("/proc/self/statm", O_RDONLY);
    const ssize_t n = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
    if (fd >= 0) close(fd);
    const uint64_t pages = n > 0 ? std::strtoull(text, nullptr, 10) : 0;
    return pages * uint64_t(sysconf(_SC_PAGESIZE)) + kCallBudget;
}

struct ChildCall {
    const std::function<void()>* call;
    uint64_t addressLimit;
};

int ChildMain(void* arg) {
    const ChildCall& c = *static_cast<const ChildCall*>(arg);
    const rlimit limit = {c.addressLimit, c.addressLimit};
    setrlimit(RLIMIT_AS, &limit);  // this process's own; the parent keeps its own
    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    (*c.call)();
    return 0;
}

// Runs call in a child process that shares this process's memory, with its
// address space held to addressLimit (CallLimit()).
ChildEnd RunInChild(const std::function<void()>& call, uint64_t addressLimit) {
    static std::vector<uint8_t> stack(size_t(1) << 20);
    gFaultAddress = nullptr;
    ChildCall c = {&call, addressLimit};
    const pid_t child = clone(ChildMain, stack.data() + stack.size(), CLONE_VM | SIGCHLD, &c);
    int wait = 0;
    if (child <= 0 || waitpid(child, &wait, 0) != child) return {false, nullptr, -1};
    if (WIFEXITED(wait) && WEXITSTATUS(wait) == kFaultExit) return {false, gFaultAddress, wait};
    return {WIFEXITED(wait) && WEXITSTATUS(wait) == 0, nullptr, wait};
}

testing::Message Describe(const ChildEnd& end, const uint8_t* row) {
    testing::Message m;
    if (end.faultAddress) m << "faulted at byte " << (end.faultAddress - row) << " from the row start";
    else m << "the call ended its process: wait status 0x" << std::hex << end.waitStatus;
    return m;
}

uint32_t Get(const uint8_t* row, int64_t i) {
    uint32_t w;
    std::memcpy(&w, row + 4 * i, 4);
    return w;
}
void Put(uint8_t* row, int64_t i, uint32_t w) { std::memcpy(row + 4 * i, &w, 4); }

// The columns checked: both ends (the last eight past byte 2^31) and the middle.
std::vector<int64_t> Columns() {
    std::vector<int64_t> columns;
    for (int64_t from : {int64_t(0), kElements / 2 - 8, kElements - 16}) {
        for (int64_t i = from; i < from + 16; ++i) columns.push_back(i);
    }
    return columns;
}

// A word per column and case, never the same twice in a row of cases.
uint32_t Input(int64_t i, int32_t salt) {
    uint64_t h = (uint64_t(i) + 1) * 0x9E3779B97F4A7C15ull + uint64_t(salt) * 0xD1B54A32D192ED03ull;
    h ^= h >> 29;
    return uint32_t(h * 0xBF58476D1CE4E5B9ull >> 32);
}

// The source of the border cases: three elements copied to columns left to
// left + 2, the first repeated before them and the last after them.
const int32_t kBorderSource[3] = {0x11223344, -0x55667788, 0x0ABCDEF0};

template <int64_t kLeft>
Status Border(int32_t b, uint8_t* row, const uint8_t*) {
    return BuildEntry<Export::zubiCopyReplicateBorder_32s_C1R>(b)(kBorderSource, 12, 3, 1, reinterpret_cast<int32_t*>(row),
                                                                  kStep, int32_t(kElements), 1, 0, int32_t(kLeft));
}
template <int64_t kLeft>
uint32_t BorderWord(int64_t i, uint32_t, uint32_t) {
    return uint32_t(kBorderSource[i < kLeft ? 0 : i - kLeft > 2 ? 2 : i - kLeft]);
}

struct WideCase {
    const char* name;
    int32_t gap;  // bytes between the row's end and the pages after it
    Status (*call)(int32_t build, uint8_t* row, const uint8_t* source);
    // The word at column i after the call, from the word there before and the source's.
    uint32_t (*expected)(int64_t i, uint32_t before, uint32_t source);
};

template <typename T>
T* As(uint8_t* p) { return reinterpret_cast<T*>(p); }

// In this order on one row: the multiply follows the copy, whose background of
// zeros keeps it off subnormal operands.
const WideCase kCases[] = {
    {"CopyReplicateBorder, source in the middle", 0, Border<kElements / 2 - 1>, BorderWord<kElements / 2 - 1>},
    // The vector builds go element by element on a row that is not on a 4-byte boundary.
    {"CopyReplicateBorder at an odd address, source first", 1, Border<0>, BorderWord<0>},
    {"CopyReplicateBorder at an odd address, source last", 1, Border<kElements - 3>, BorderWord<kElements - 3>},
    {"Copy_32f", 0,
     [](int32_t b, uint8_t* row, const uint8_t* source) {
         return BuildEntry<Export::zubiCopy_32f_C1R>(b)(reinterpret_cast<const float*>(source), kStep, As<float>(row),
                                                        kStep, int32_t(kElements), 1);
     },
     [](int64_t, uint32_t, uint32_t source) { return source; }},
    {"MulC_32f", 0,
     [](int32_t b, uint8_t* row, const uint8_t*) {
         return BuildEntry<Export::zubiMulC_32f_C1IR>(b)(-3.0f, As<float>(row), kStep, int32_t(kElements), 1);
     },
     [](int64_t, uint32_t before, uint32_t) { return Product(before, 0xC0400000u); }},
    {"Complement_32s", 0,
     [](int32_t b, uint8_t* row, const uint8_t*) {
         return BuildEntry<Export::zubiComplement_32s_C1IR>(b)(As<int32_t>(row), kStep, int32_t(kElements), 1);
     },
     [](int64_t, uint32_t before, uint32_t) { return ComplementOf(before); }},
    {"LShiftC_32s by 3", 0,
     [](int32_t b, uint8_t* row, const uint8_t*) {
         return BuildEntry<Export::zubiLShiftC_32s_C1IR>(b)(3, As<int32_t>(row), kStep, int32_t(kElements), 1);
     },
     [](int64_t, uint32_t before, uint32_t) { return LeftShifted(before, 3); }},
    {"LShiftC_32s by 40 (the zero fill)", 0,
     [](int32_t b, uint8_t* row, const uint8_t*) {
         return BuildEntry<Export::zubiLShiftC_32s_C1IR>(b)(40, As<int32_t>(row), kStep, int32_t(kElements), 1);
     },
     [](int64_t, uint32_t before, uint32_t) { return LeftShifted(before, 40); }},
    {"RShiftC_32s by 5", 0,
     [](int32_t b, uint8_t* row, const uint8_t*) {
         return BuildEntry<Export::zubiRShiftC_32s_C1IR>(b)(5, As<int32_t>(row), kStep, int32_t(kElements), 1);
     },
     [](int64_t, uint32_t before, uint32_t) { return RightShifted(before, 5); }},
};

TEST(WideRows, EveryBuildStaysInsideARowPastTwoGiBAndSetsItAll) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "Release build only: these rows take about 90 s under the sanitizers";
#endif
    FencedRoom dst(kRowBytes, kBeforeRow), src(kRowBytes, kBeforeRow);
    ASSERT_TRUE(dst.ok() && src.ok()) << "no room for two reservations of 2 GiB past 2 GiB";
    const std::vector<int64_t> columns = Columns();
    uint8_t* source = src.row(0);
    for (int64_t i : columns) Put(source, i, Input(i, -1));
    src.Seal();
    const uint64_t limit = CallLimit();
    int32_t salt = 0;
    for (int32_t build : kAllBuilds) {
        for (const WideCase& c : kCases) {
            SCOPED_TRACE(testing::Message() << kBuildNames[build] << " " << c.name);
            uint8_t* row = dst.row(c.gap);
            dst.SetCanaries(c.gap);
            ++salt;
            std::vector<uint32_t> before;
            for (int64_t i : columns) {
                Put(row, i, Input(i, salt));
                before.push_back(Input(i, salt));
            }
            Status status = -1;
            const ChildEnd end = RunInChild([&] { status = c.call(build, row, source); }, limit);
            if (!end.returned) {
                ADD_FAILURE() << Describe(end, row);
                continue;
            }
            EXPECT_EQ(status, StatusOk);
            EXPECT_TRUE(dst.CanariesIntact(c.gap)) << "a byte beside the row was written";
            int32_t wrong = 0;
            for (size_t k = 0; k < columns.size(); ++k) {
                const int64_t i = columns[k];
                const uint32_t want = c.expected(i, before[k], Get(source, i));
                if (Get(row, i) != want && ++wrong <= 4) {
                    ADD_FAILURE() << "column " << i << ": 0x" << std::hex << Get(row, i) << ", expected 0x" << want;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A three-value resize whose region is 6 * 2^27 pixels wide: a column's
// element offset passes 2^31 past pixel 715,827,882. The image's six rows lie
// one pixel apart, so only the neighbourhoods of the samples are written: the
// nearest samples' around the centres of the six destination columns, the
// others' around the positions k * (width - 1) / 5 that map onto them. Each
// neighbourhood holds one pixel value throughout, which nearest, linear and
// cubic give back exactly, and Lanczos scaled by the sum of its six weights,
// which is 1 only to about 0.5 % between pixel centres.
TEST(WideRows, ThreeValueResizeReadsTheSamplesOfARowPastTwoToThe31Elements) {
    constexpr int32_t kWidth = 6 << 27, kHeight = 6, kSrcStep = 12;
    constexpr int64_t kPixels = int64_t(kWidth) + kHeight - 1;  // row 0 up to the last pixel of row 5
    // An offset that wrapped lands up to 2^33 bytes before the image.
    FencedRoom image(12 * kPixels, size_t(1) << 34);
    ASSERT_TRUE(image.ok()) << "no room for a reservation of 27 GiB";
    float* src = reinterpret_cast<float*>(image.row(0));
    auto value = [](bool nearest, int32_t k, int32_t c) { return nearest ? 1000.0f + 10 * k + c : -2000.0f - 10 * k - c; };
    for (int32_t k = 0; k < 6; ++k) {
        for (bool nearest : {true, false}) {
            const int64_t at = nearest ? (int64_t(2 * k + 1) << 26) : k * (int64_t(kWidth) - 1) / 5;
            for (int64_t x = std::max<int64_t>(at - 16, 0); x < std::min(at + 24, kPixels); ++x) {
                for (int32_t c = 0; c < 3; ++c) src[3 * x + c] = value(nearest, k, c);
            }
        }
    }
    image.Seal();
    const uint64_t limit = CallLimit();
    constexpr int32_t kDstFloats = 6 * 3 * kHeight, kGuard = 16;
    const struct {
        const char* name;
        InterpolationMode mode;
    } kModes[] = {{"nearest", InterpolationNearest}, {"linear", InterpolationLinear},
                  {"cubic", InterpolationCubic}, {"Lanczos", InterpolationLanczos}};
    for (int32_t build : kAllBuilds) {
        for (const auto& m : kModes) {
            SCOPED_TRACE(testing::Message() << kBuildNames[build] << " " << m.name);
            std::vector<float> dst(kDstFloats + 2 * kGuard, -1.0f);
            Status status = -1;
            const ChildEnd end = RunInChild([&] {
                status = BuildEntry<Export::zubiResize_32f_C3R>(build)(src, kWidth, kHeight, kSrcStep, 0, 0, kWidth, kHeight,
                                                                        dst.data() + kGuard, 72, 6, kHeight, 0x1p-27, 1.0, m.mode);
            }, limit);
            if (!end.returned) {
                ADD_FAILURE() << Describe(end, image.row(0));
                continue;
            }
            EXPECT_EQ(status, StatusOk);
            for (int32_t i = 0; i < kGuard; ++i) {
                EXPECT_EQ(dst[size_t(i)], -1.0f) << "before the destination";
                EXPECT_EQ(dst[size_t(kGuard + kDstFloats + i)], -1.0f) << "after the destination";
            }
            for (int32_t i = 0; i < kDstFloats; ++i) {
                const int32_t k = i / 3 % 6, c = i % 3;
                const float want = value(m.mode == InterpolationNearest, k, c), got = dst[size_t(kGuard + i)];
                if (m.mode == InterpolationLanczos) EXPECT_NEAR(got, want, 0.01f * std::abs(want)) << "row " << i / 18 << " column " << k;
                else EXPECT_EQ(got, want) << "row " << i / 18 << " column " << k;
            }
        }
    }
}

// Supersampling of three-value pixels by boxes of 8 x 1 over a source row of
// 180,000,000 pixels, 2.16e9 bytes: the box at 22,369,621 straddles byte 2^31,
// and the sum row holds 540,000,000 sums, 2.16e9 bytes of them. Every other
// box of those checked holds one value per channel, which its average gives
// back exactly; the boxes between them, and the rest of the row, are zero.
TEST(WideRows, SupersamplingAveragesARowPastTwoGiB) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "Release build only: the sum row of 2 GiB is swept once a build";
#endif
    constexpr int32_t kWidth = 180000000, kBox = 8, kBoxes = kWidth / kBox;
    constexpr int64_t kStraddling = ((int64_t(1) << 31) / 12) / kBox;
    FencedRoom image(12 * int64_t(kWidth), size_t(1) << 34), out(12 * int64_t(kBoxes), size_t(1) << 20);
    ASSERT_TRUE(image.ok() && out.ok()) << "no room for a reservation of 18 GiB";
    std::vector<int64_t> boxes;
    for (int64_t from : {int64_t(0), kStraddling - 8, int64_t(kBoxes) - 16}) {
        for (int64_t k = from; k < from + 16; ++k) boxes.push_back(k);
    }
    auto value = [](int64_t k, int32_t c) { return k % 2 ? 0.0f : float(k % 4093 * 4 + c + 1); };
    float* src = reinterpret_cast<float*>(image.row(0));
    for (int64_t k : boxes) {
        for (int64_t x = k * kBox; x < (k + 1) * kBox; ++x) {
            for (int32_t c = 0; c < 3; ++c) src[3 * x + c] = value(k, c);
        }
    }
    image.Seal();
    float* dst = reinterpret_cast<float*>(out.row(0));
    const uint64_t limit = CallLimit();
    for (int32_t build : kAllBuilds) {
        SCOPED_TRACE(kBuildNames[build]);
        for (int64_t k : boxes) std::fill(dst + 3 * k, dst + 3 * k + 3, -1.0f);
        Status status = -1;
        const ChildEnd end = RunInChild([&] {
            status = BuildEntry<Export::zubiResize_32f_C3R>(build)(src, kWidth, 1, kStep, 0, 0, kWidth, 1, dst, kStep,
                                                                    kBoxes, 1, 1.0 / kBox, 1.0, InterpolationSuper);
        }, limit);
        if (!end.returned) {
            ADD_FAILURE() << Describe(end, image.row(0));
            continue;
        }
        EXPECT_EQ(status, StatusOk);
        if (status != StatusOk) continue;
        int32_t wrong = 0;
        for (int64_t k : boxes) {
            for (int32_t c = 0; c < 3; ++c) {
                if (dst[3 * k + c] != value(k, c) && ++wrong <= 4)
                    ADD_FAILURE() << "box " << k << " value " << c << ": " << dst[3 * k + c] << ", expected " << value(k, c);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The engine's destination of 2^29 + 2^16 pixels of three 8u values in four,
// enlarged from eight pixels of one colour by linear interpolation, which
// gives the colour back exactly: the offsets of the values pass 2^31 at pixel
// 2^29, and the fourth value of every pixel stays as it was. The pixels
// checked lie at both ends and around every 2^26th pixel.
using Engine = decltype(&px::ResizeGeneral);
const Engine kEngines[] = {px::ResizeGeneral, a6::ResizeGeneral, w7::ResizeGeneral, t7::ResizeGeneral};

TEST(WideRows, EngineWritesADestinationPastTwoToThe29Pixels) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "Release build only: every call writes 2 GiB";
#endif
    constexpr int32_t kWidth = (1 << 29) + (1 << 16);
    const uint8_t kColour[4] = {0x21, 0x42, 0x63, 0x84};
    constexpr uint8_t kUnwritten = 0x5A;
    FencedRoom out(4 * int64_t(kWidth), kBeforeRow);
    ASSERT_TRUE(out.ok()) << "no room for a reservation of 4 GiB";
    std::vector<uint8_t> src(8 * 2 * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = kColour[i % 4];
    std::vector<int64_t> pixels;
    for (int64_t at = 0; at <= kWidth; at += int64_t(1) << 26) {
        for (int64_t x = std::max<int64_t>(at - 4, 0); x < std::min<int64_t>(at + 4, kWidth); ++x) pixels.push_back(x);
    }
    for (int64_t x = kWidth - 4; x < kWidth; ++x) pixels.push_back(x);
    uint8_t* dst = out.row(0);
    const uint64_t limit = CallLimit();
    for (int32_t build : kAllBuilds) {
        SCOPED_TRACE(kBuildNames[build]);
        out.SetCanaries(0);
        for (int64_t x : pixels) std::memset(dst + 4 * x, kUnwritten, 4);
        Status status = -1;
        const ChildEnd end = RunInChild([&] {
            status = kEngines[build](src.data(), 8, 2, 32, 0, 0, 8, 2, dst, kStep, kWidth, 1, double(1 << 27), 0.5, 0.0,
                                     0.0, 4, 3, resize::kData8u, 0, InterpolationLinear, 1);
        }, limit);
        if (!end.returned) {
            ADD_FAILURE() << Describe(end, dst);
            continue;
        }
        EXPECT_EQ(status, StatusOk);
        if (status != StatusOk) continue;
        EXPECT_TRUE(out.CanariesIntact(0)) << "a byte beside the row was written";
        int32_t wrong = 0;
        for (int64_t x : pixels) {
            for (int32_t c = 0; c < 4; ++c) {
                const uint8_t want = c < 3 ? kColour[c] : kUnwritten;
                if (dst[4 * x + c] != want && ++wrong <= 4)
                    ADD_FAILURE() << "pixel " << x << " value " << c << ": 0x" << std::hex << int(dst[4 * x + c])
                                  << ", expected 0x" << int(want);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Two destination rows of 2^26 + 64 floats, each wider than one pass of the
// engine, the second starting 32 pixels before the first ends: where they
// overlap the second row is written last, as when each row is written whole
// in turn. Linear interpolation of source rows of one value each gives row 0
// the value 1 and row 1 the value 3 exactly.
TEST(WideRows, EngineWritesOverlappingRowsWiderThanOnePassInTurn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "Release build only: every call writes 512 MiB";
#endif
    constexpr int32_t kWidth = (1 << 26) + 64, kOverlap = 32, kStepBytes = 4 * (kWidth - kOverlap);
    constexpr int64_t kFloats = int64_t(2) * kWidth - kOverlap;
    FencedRoom out(4 * kFloats, size_t(1) << 20);
    ASSERT_TRUE(out.ok()) << "no room for a reservation of 512 MiB";
    std::vector<float> src(8 * 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = float(1 + i / 8);
    std::vector<int64_t> at;
    for (int64_t from : {int64_t(0), int64_t(1) << 26, int64_t(kWidth - kOverlap), int64_t(kWidth),
                         (kStepBytes / 4) + (int64_t(1) << 26), kFloats}) {
        for (int64_t i = std::max<int64_t>(from - 8, 0); i < std::min(from + 8, kFloats); ++i) at.push_back(i);
    }
    float* dst = reinterpret_cast<float*>(out.row(0));
    const uint64_t limit = CallLimit();
    for (int32_t build : kAllBuilds) {
        SCOPED_TRACE(kBuildNames[build]);
        for (int64_t i : at) dst[i] = -1.0f;
        Status status = -1;
        const ChildEnd end = RunInChild([&] {
            status = kEngines[build](src.data(), 8, 3, 32, 0, 0, 8, 3, dst, kStepBytes, kWidth, 2, double(1 << 24),
                                     2.0 / 3.0, 0.0, 0.0, 1, 1, resize::kData32f, 0, InterpolationLinear, 1);
        }, limit);
        if (!end.returned) {
            ADD_FAILURE() << Describe(end, out.row(0));
            continue;
        }
        EXPECT_EQ(status, StatusOk);
        int32_t wrong = 0;
        for (int64_t i : at) {
            const float want = i < kStepBytes / 4 ? 1.0f : 3.0f;
            if (dst[i] != want && ++wrong <= 4) ADD_FAILURE() << "float " << i << ": " << dst[i] << ", expected " << want;
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace tuvik::test
