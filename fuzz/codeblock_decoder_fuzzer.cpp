// libFuzzer target of the code-block decoder: any parameters and bytes, the
// builds px, w7 and t7. Memory is sized exactly (work buffer, destination rows, codeword
// bytes, length entries), so the sanitizers see any access outside it; the
// builds must agree with px on status, error plane and coefficients.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codeblock_decoder_input.h"
#include "jpeg2000/codeblock_decoder.h"

namespace {

using namespace tuvik;

// The builds clang compiles here, px first.
struct Entries {
    decltype(&px::zubiDecodeGetBufSize_JPEG2K) size;
    decltype(&px::zubiDecodeCodeBlock_JPEG2K_1u32s_C1R) decode;
};
const Entries kBuilds[] = {{&px::zubiDecodeGetBufSize_JPEG2K, &px::zubiDecodeCodeBlock_JPEG2K_1u32s_C1R},
                           {&w7::zubiDecodeGetBufSize_JPEG2K, &w7::zubiDecodeCodeBlock_JPEG2K_1u32s_C1R},
                           {&t7::zubiDecodeGetBufSize_JPEG2K, &t7::zubiDecodeCodeBlock_JPEG2K_1u32s_C1R}};

struct Outcome {
    Status status;
    int32_t errorPlane;
    std::vector<uint8_t> destination;
};

Outcome Run(const Entries& build, const fuzz::Header& h, const std::vector<int32_t>& lengths, const uint8_t* bytes,
            size_t byteCount) {
    const int32_t width = fuzz::Width(h), height = fuzz::Height(h);
    int32_t size = 0;
    if (build.size(width, height, &size) != StatusOk) std::abort();
    // Exactly the reported size, ending where the allocation ends, at any alignment.
    std::vector<uint8_t> work(size_t(size) + h.alignment % 32, 0);
    uint8_t* buffer = work.data() + h.alignment % 32;

    const int32_t step = 4 * width + h.padding % 16;
    std::vector<uint8_t> destination(size_t(step) * size_t(height - 1) + 4 * size_t(width));
    for (size_t i = 0; i < destination.size(); ++i) destination[i] = uint8_t(i * 37);
    std::vector<int32_t> lengthEntries(lengths);  // exactly the entries given
    std::vector<uint8_t> src(bytes, bytes + byteCount);
    if (src.empty()) src.resize(1);
    Outcome o{0, -999, {}};
    o.status = build.decode(
        src.data(), reinterpret_cast<int32_t*>(destination.data()), step, width, height, h.subband,
        fuzz::BitPlanes(h), h.passes, lengthEntries.empty() ? nullptr : lengthEntries.data(),
        int32_t(lengthEntries.size()), int32_t(h.options), &o.errorPlane, reinterpret_cast<DecoderWorkBuffer*>(buffer));
    o.destination = destination;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Header h;
    if (!fuzz::ReadHeader(data, size, h)) return 0;
    data += fuzz::kHeaderBytes;
    size -= fuzz::kHeaderBytes;
    // Length entries as the caller keeps them: the segments lie inside the bytes.
    std::vector<int32_t> lengths;
    const int32_t segments = fuzz::Segments(h);
    for (int32_t i = 0; i < segments && size >= 2; ++i, data += 2, size -= 2)
        lengths.push_back(int16_t(uint16_t(data[0] | data[1] << 8)));
    if (lengths.empty()) return 0;  // a null length list is refused before anything runs
    int64_t total = 0;
    for (int32_t& l : lengths) {
        if (l > 0) l = int32_t(std::min<int64_t>(l, int64_t(size) - total));
        if (l > 0) total += l;
    }
    const Outcome reference = Run(kBuilds[0], h, lengths, data, size);
    if (reference.status != StatusOk && reference.status != StatusDamagedCodeBlock &&
        !(reference.status == StatusBadSize && fuzz::BitPlanes(h) > 31))
        std::abort();
    for (size_t b = 1; b < std::size(kBuilds); ++b) {
        const Outcome o = Run(kBuilds[b], h, lengths, data, size);
        if (o.status != reference.status || o.errorPlane != reference.errorPlane ||
            o.destination != reference.destination)
            std::abort();
    }
    return 0;
}
