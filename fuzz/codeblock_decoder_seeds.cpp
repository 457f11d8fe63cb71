// Writes the fuzzer's seed inputs: blocks of random coefficients coded by the
// library's encoder under option combinations and terminations, each with
// the decoder parameters that decode it.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codeblock_decoder_input.h"
#include "jpeg2000/codeblock_decoder.h"
#include "jpeg2000/codeblock_encoder.h"

namespace {

using namespace tuvik;

// Bytes, exact rates and counts of one block, coded one byte per call.
struct Coded {
    // Every codeword segment back to back, in the order StoreBits delivers them.
    std::vector<uint8_t> bytes;
    // The cumulative rate of each pass, indexed by pass number.
    std::vector<int32_t> rates;
    int32_t significantBits = 0, passes = 0, segments = 0;
};

// Loads the block with magnitudeBits 31 - lowest, so plane lowest is the lowest coded one, then
// drains the state one byte per call and reads every pass's rate; the state is released whether or
// not a step failed.
bool Encode(const std::vector<int32_t>& block, int32_t w, int32_t h, int32_t lowest, int32_t termination,
            int32_t options, Coded& c) {
    EncoderState* s = nullptr;
    if (px::zubiEncodeInitAlloc_JPEG2K(&s, 64, 64) != StatusOk) return false;
    bool ok = px::zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R(
                  block.data(), 4 * w, w, h, s, 0, 31 - lowest, termination, 0, options, &c.significantBits,
                  &c.passes, &c.segments) == StatusOk;
    for (int32_t more = 1; ok && more;) {
        uint8_t byte = 0;
        int32_t size = 1;
        ok = px::zubiEncodeStoreBits_JPEG2K_1u(&byte, &size, s, &more) == StatusOk;
        // A call may deliver no byte, so only a written byte is kept.
        if (size == 1) c.bytes.push_back(byte);
    }
    // Rates are read only after StoreBits reported more = 0, when every pass is closed.
    for (int32_t k = 0; ok && k < c.passes; ++k) {
        int32_t rate = 0;
        ok = px::zubiEncodeGetRate_JPEG2K(s, k, &rate) == StatusOk;
        c.rates.push_back(rate);
    }
    shared::zubiEncodeFree_JPEG2K(s);
    return ok;
}

// Segment lengths from the rates of the passes that end segments.
std::vector<int32_t> Lengths(const Coded& c, int32_t options) {
    // Pass k belongs to plane (k + 2) / 3 from the top (pass 0 is plane 0's clean-up), so passes
    // 10 and 11, the fifth plane's significance and refinement, are raw, and pass 12, its
    // clean-up, is not.
    auto raw = [&](int32_t k) { return (options & OptionSelectiveBypass) && (k + 2) / 3 >= 4 && k % 3 != 0; };
    std::vector<int32_t> lengths;
    int32_t start = 0;
    for (int32_t k = 0; k < c.passes; ++k) {
        // With bypass and 13 passes, segments end at passes 9, 11 and 12, giving three lengths.
        if ((options & OptionTerminateEveryPass) || k + 1 == c.passes || raw(k) != raw(k + 1)) {
            // The last segment ends at the delivered byte count, since its rate may leave out a
            // final 0xFF.
            const int32_t end = k + 1 == c.passes ? int32_t(c.bytes.size()) : c.rates[size_t(k)];
            lengths.push_back(end - start);
            start = end;
        }
    }
    return lengths;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 2;
    }
    // A fixed seed makes the corpus the same on every run.
    std::mt19937 rng(2026);
    int32_t written = 0;
    for (int32_t i = 0; i < 96; ++i) {
        const int32_t w = 1 + int32_t(rng() % 24), h = 1 + int32_t(rng() % 24);
        const int32_t lowest = int32_t(rng() % 4), options = int32_t(rng() % 32), termination = int32_t(rng() % 3);
        std::vector<int32_t> block(size_t(w) * size_t(h));
        for (int32_t& v : block) {
            // A third of the coefficients are zero; the rest get a magnitude of up to 12 bits and
            // a random sign bit.
            const uint32_t m = rng() % 3 == 0 ? 0 : (rng() & ((1u << (1 + rng() % 12)) - 1));
            v = int32_t(m | (rng() % 2 ? 0x80000000u : 0));
        }
        Coded c;
        // A block without passes would give no length entries, which the fuzzer rejects.
        if (!Encode(block, w, h, lowest, termination, options, c) || c.passes == 0) continue;
        const std::vector<int32_t> lengths = Lengths(c, options);
        // Stored values undo the header's folds: significantBits 12 with lowest 2 stores 12, and
        // BitPlanes gives 12 % 36 - 2 = 10.
        fuzz::Header header{uint8_t(w - 1), uint8_t(h - 1), uint8_t(rng() % 4), int8_t(c.significantBits - lowest + 2),
                            uint8_t(c.passes), uint8_t(lengths.size()), uint8_t(rng() % 16), uint8_t(rng() % 32),
                            uint32_t(options) | (termination == TerminationPredictable ? OptionCheckTermination : 0) |
                                (rng() % 4 == 0 ? OptionConcealErrors : 0)};
        std::vector<uint8_t> input;
        fuzz::WriteHeader(header, input);
        for (int32_t l : lengths) fuzz::WriteLength(int16_t(l), input);
        input.insert(input.end(), c.bytes.begin(), c.bytes.end());
        const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
        ++written;
    }
    std::printf("%d seeds\n", written);
    return written > 0 ? 0 : 1;
}
