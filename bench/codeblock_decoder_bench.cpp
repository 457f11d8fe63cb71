// The code-block decoder on a real photograph, per build, in samples per
// second: every 64 × 64 code-block of the grey image's lossless 5/3
// coefficients (the encoder benchmark's blocks), coded by the library's
// encoder with predictable termination and decoded with the damage checks on
// (OptionCheckTermination). Beside it in the same run, OpenJPEG's whole
// lossless decode of the same image (opj_compress's codestream, libopenjp2,
// one thread), and the decoder on OpenJPEG's own code-blocks of that
// codestream. Each build's coefficients are checked once before it is timed.
#include <benchmark/benchmark.h>
#include <openjpeg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codeblock_bench_support.h"
#include "frame/exports.h"
#include "jpeg2000/codestream_reader.h"

namespace tuvik {
namespace {

using bench::Blocks;
using bench::Image;
using bench::Runnable;

// A code-block as the decoder takes it.
struct Block {
    // All coding segments' bytes back to back; lengths gives each segment's size, and their count
    // is the segment count passed to the decoder.
    std::vector<uint8_t> bytes;
    std::vector<int32_t> lengths;
    // bitPlanes and passes are what the encoder reported, or what the test reader read from the
    // codestream.
    int32_t width, height, subband, bitPlanes, passes;
    const int32_t* original;  // the coefficients it must give back, or null
    // Bytes between rows of original, as in the shared coefficient plane.
    int32_t originalStep;
};

struct BlockSet {
    std::vector<Block> blocks;
    // Decoding options used for every block of the set; the encoded set turns termination checks
    // on, while the cut set leaves 0.
    int32_t options = 0;
    // Coefficients covered, for the samples-per-second figure: the image's for the encoded set,
    // the sum of the block areas for the cut set.
    int64_t samples = 0;
};

// The photograph's blocks through the library's encoder (px): without coding
// options each block is one segment.
BlockSet EncodedBlocks() {
    BlockSet set;
    set.options = OptionCheckTermination;
    const bench::CodeBlocks& c = Blocks();
    set.samples = c.samples;
    EncoderState* state = nullptr;
    // On failure the set is returned empty, and the benchmarks that use it skip with "no
    // code-blocks".
    if (BuildEntry<Export::zubiEncodeInitAlloc_JPEG2K>(kPx)(&state, 64, 64) != StatusOk) return set;
    uint8_t buffer[1 << 16];
    for (const bench::BenchBlock& b : c.blocks) {
        // Each block keeps a pointer to its coefficients in the shared plane, so the decoded
        // values can be compared with them.
        Block d{{}, {}, b.width, b.height, b.subband, 0, 0, b.data, c.step};
        int32_t bits = 0, segments = 0, more = 1;
        BuildEntry<Export::zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R>(kPx)(b.data, c.step, b.width, b.height, state,
                                                                       b.subband, 31, TerminationPredictable, 0, 0,
                                                                       &bits, &d.passes, &segments);
        // The store call is repeated while it reports more bytes, each call filling at most the 64
        // KiB buffer, until the whole block is appended.
        while (more) {
            int32_t size = sizeof buffer;
            BuildEntry<Export::zubiEncodeStoreBits_JPEG2K_1u>(kPx)(buffer, &size, state, &more);
            d.bytes.insert(d.bytes.end(), buffer, buffer + size);
        }
        d.bitPlanes = bits;
        // One segment only, so its length is every byte of the block.
        d.lengths.push_back(int32_t(d.bytes.size()));
        set.blocks.push_back(std::move(d));
    }
    BuildEntry<Export::zubiEncodeFree_JPEG2K>(kPx)(state);
    return set;
}

const BlockSet& Encoded() {
    static const BlockSet set = EncodedBlocks();
    return set;
}

// opj_compress's lossless codestream of the grey image (its defaults: five
// levels, 64 × 64 code-blocks, one layer).
std::vector<uint8_t> OpenJpegCodestream() {
    const bench::GreyImage& g = Image();
    std::vector<uint8_t> codestream;
    char dir[] = "/tmp/tuvik-bench-XXXXXX";
    // Without the image or a fresh temporary folder, the codestream stays empty and the benchmarks
    // that depend on it skip.
    if (g.pixels.empty() || !mkdtemp(dir)) return codestream;
    const std::string pgm = std::string(dir) + "/in.pgm", j2k = std::string(dir) + "/out.j2k";
    if (FILE* f = std::fopen(pgm.c_str(), "wb")) {
        std::fprintf(f, "P5\n%d %d\n255\n", g.width, g.height);
        std::fwrite(g.pixels.data(), 1, g.pixels.size(), f);
        std::fclose(f);
        const std::string command = std::string(TUVIK_OPJ_COMPRESS) + " -i " + pgm + " -o " + j2k + " > /dev/null 2>&1";
        // Only a zero exit status from the compressor leads to reading the output file.
        if (std::system(command.c_str()) == 0) codestream = test::ReadFile(j2k);
    }
    // The temporary files and folder are removed on every path once mkdtemp has succeeded.
    std::remove(pgm.c_str());
    std::remove(j2k.c_str());
    rmdir(dir);
    return codestream;
}

const std::vector<uint8_t>& Codestream() {
    static const std::vector<uint8_t> codestream = OpenJpegCodestream();
    return codestream;
}

// OpenJPEG's own code-blocks of that codestream, cut out by the test reader.
BlockSet CutBlocks() {
    BlockSet set;
    test::Codestream cs;
    std::string error;
    if (Codestream().empty() || !test::ReadCodestream(Codestream(), cs, &error)) return set;
    for (const test::CodestreamBlock& b : cs.blocks) {
        set.samples += int64_t(b.width) * b.height;
        // original is null because OpenJPEG's coefficients are not at hand; these blocks are
        // checked only against px's decode.
        set.blocks.push_back({b.bytes, b.segmentLengths, b.width, b.height, b.SubbandKind(), b.BitPlanes(), b.passes,
                              nullptr, 0});
    }
    return set;
}

const BlockSet& Cut() {
    static const BlockSet set = CutBlocks();
    return set;
}

// OpenJPEG reads the codestream from memory.
struct MemoryStream {
    const std::vector<uint8_t>* data;
    size_t pos;
};
// Returns -1 once the data is used up, which OpenJPEG takes as the end of the stream; otherwise
// copies at most what remains.
OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    const size_t left = s->data->size() - s->pos;
    if (left == 0) return OPJ_SIZE_T(-1);
    if (n > left) n = left;
    std::memcpy(buffer, s->data->data() + s->pos, n);
    s->pos += n;
    return n;
}
OPJ_OFF_T Skip(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    const OPJ_OFF_T left = OPJ_OFF_T(s->data->size() - s->pos);
    // Clamps the skip to the data: from pos 10 of 100 bytes, a skip of 200 moves 90 and a skip of
    // -20 moves -10.
    if (n > left) n = left;
    if (n < -OPJ_OFF_T(s->pos)) n = -OPJ_OFF_T(s->pos);
    s->pos = size_t(OPJ_OFF_T(s->pos) + n);
    return n;
}
OPJ_BOOL Seek(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    // Positions past the end or before the start are refused.
    if (n < 0 || size_t(n) > s->data->size()) return OPJ_FALSE;
    s->pos = size_t(n);
    return OPJ_TRUE;
}

// Decodes the whole codestream; true when OpenJPEG rebuilt the image exactly.
bool OpenJpegDecode(const std::vector<uint8_t>& codestream, bool compare) {
    MemoryStream ms{&codestream, 0};
    // The input stream reads 64 KiB at a time through the three callbacks, with ms as their shared
    // cursor.
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_TRUE);
    opj_stream_set_user_data(stream, &ms, nullptr);
    opj_stream_set_user_data_length(stream, codestream.size());
    opj_stream_set_read_function(stream, Read);
    opj_stream_set_skip_function(stream, Skip);
    opj_stream_set_seek_function(stream, Seek);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* image = nullptr;
    // Each step runs only if every earlier one succeeded, so any failure ends the chain with ok
    // false.
    bool ok = opj_setup_decoder(codec, &parameters) && opj_codec_set_threads(codec, 1) &&
              opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
              opj_end_decompress(codec, stream);
    if (ok && compare) {
        const bench::GreyImage& g = Image();
        // A lossless decode must give back the original 8-bit grey values, sample by sample, in
        // the first component.
        for (size_t i = 0; ok && i < g.pixels.size(); ++i) ok = image->comps[0].data[i] == g.pixels[i];
    }
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return ok;
}

void BM_OpenJpegLosslessDecode(benchmark::State& state) {
    // The rebuild is checked once; the timed loop decodes without comparing.
    if (Codestream().empty() || !OpenJpegDecode(Codestream(), true)) {
        state.SkipWithError("no codestream, or OpenJPEG did not rebuild the image");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(OpenJpegDecode(Codestream(), false));
    state.SetItemsProcessed(state.iterations() * int64_t(Image().pixels.size()));
    state.counters["bytes"] = double(Codestream().size());
}

// Decodes every block into one 64 × 64 destination; when checking, true only
// if every block decoded undamaged and, where the original is known, exactly.
bool DecodeAll(int32_t build, const BlockSet& set, DecoderWorkBuffer* buffer, std::vector<int32_t>& dst,
               std::vector<int32_t>* all) {
    // The entry is looked up once per call, outside the block loop.
    const auto decode = BuildEntry<Export::zubiDecodeCodeBlock_JPEG2K_1u32s_C1R>(build);
    bool ok = true;
    for (const Block& b : set.blocks) {
        // An empty block or an empty segment list still passes a valid pointer, to a single zero.
        static const uint8_t kNoByte = 0;
        static const int32_t kNoLength = 0;
        const Status s = decode(b.bytes.empty() ? &kNoByte : b.bytes.data(), dst.data(), 64 * 4, b.width, b.height,
                                b.subband, b.bitPlanes, b.passes, b.lengths.empty() ? &kNoLength : b.lengths.data(),
                                int32_t(b.lengths.size()), set.options, nullptr, buffer);
        // Without a collector this is the timed path: status and contents are ignored.
        if (!all) continue;
        ok = ok && s == StatusOk;
        for (int32_t y = 0; y < b.height; ++y) {
            // Only the block's width of each 64-wide destination row is kept, so blocks of any
            // size line up one after another in all.
            all->insert(all->end(), &dst[size_t(y) * 64], &dst[size_t(y) * 64] + b.width);
            if (b.original) {
                const int32_t* row = reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(b.original) +
                                                                      int64_t(y) * b.originalStep);
                ok = ok && std::memcmp(row, &dst[size_t(y) * 64], 4 * size_t(b.width)) == 0;
            }
        }
    }
    return ok;
}

void BM_CodeBlockDecode(benchmark::State& state, int32_t build, const BlockSet& (*blocks)()) {
    const BlockSet& set = blocks();
    if (set.blocks.empty()) {
        state.SkipWithError("no code-blocks");
        return;
    }
    int32_t size = 0;
    // One work buffer, sized for 64 x 64 blocks by this build, is reused for every block,
    // including the px reference decode.
    BuildEntry<Export::zubiDecodeGetBufSize_JPEG2K>(build)(64, 64, &size);
    std::vector<uint8_t> work(static_cast<size_t>(size));
    auto* buffer = reinterpret_cast<DecoderWorkBuffer*>(work.data());
    std::vector<int32_t> dst(64 * 64);
    std::vector<int32_t> mine, reference;
    // This build must decode every block undamaged, and exactly where the coefficients are known;
    // px must do the same, and both outputs must match.
    if (!DecodeAll(build, set, buffer, dst, &mine) || !DecodeAll(kPx, set, buffer, dst, &reference) ||
        mine != reference) {
        state.SkipWithError("a block was damaged, or differs from its coefficients or from px");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(DecodeAll(build, set, buffer, dst, nullptr));
    // Samples per second use the set's samples, e.g. the whole image for the encoded blocks.
    state.SetItemsProcessed(state.iterations() * set.samples);
    state.counters["blocks"] = double(set.blocks.size());
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("OpenJpegLosslessDecode/aloeL", BM_OpenJpegLosslessDecode)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    struct Set {
        const char* name;
        const BlockSet& (*blocks)();
    };
    // Two block sets, each registered for every build this processor can run.
    for (const Set& set : {Set{"aloeL", &Encoded}, Set{"aloeL-OpenJPEG-blocks", &Cut}}) {
        for (int32_t b = 0; b < kBuildCount; ++b) {
            // Builds whose instruction set the processor lacks are not registered at all.
            if (!Runnable(b)) continue;
            benchmark::RegisterBenchmark((std::string("CodeBlockDecode/") + kBuildNames[b] + "/" + set.name).c_str(),
                                         BM_CodeBlockDecode, b, set.blocks)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

}  // namespace
}  // namespace tuvik
