// The code-block encoder on a real photograph: load and store (all passes) of
// every 64 × 64 code-block of the image's lossless 5/3 coefficients, per
// build, in samples per second; beside it OpenJPEG's whole lossless encode of
// the same grey image on one thread. Each build's bytes are compared with
// px's once before it is timed.
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codeblock_bench_support.h"
#include "frame/exports.h"

namespace tuvik {
namespace {

using bench::Blocks;
using bench::Image;
using bench::Runnable;

// Codes every block; returns the bytes of all of them (the first call's
// output is kept to compare the builds).
size_t EncodeAll(int32_t build, EncoderState* state, std::vector<uint8_t>& out, bool keep) {
    // This build's entries are fetched once; every block goes through load, then through store
    // calls until more is zero.
    const auto load = BuildEntry<Export::zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R>(build);
    const auto store = BuildEntry<Export::zubiEncodeStoreBits_JPEG2K_1u>(build);
    const bench::CodeBlocks& c = Blocks();
    // Each store call writes at most this 64 KiB buffer; its size goes in through size, and the
    // count of bytes written comes back in it.
    uint8_t buffer[1 << 16];
    size_t total = 0;
    for (const bench::BenchBlock& b : c.blocks) {
        int32_t bits, passes, segments, more = 1;
        // Near-optimal termination here, unlike the predictable termination of the decoder
        // benchmark's blocks.
        load(b.data, c.step, b.width, b.height, state, b.subband, 31, TerminationNearOptimal, 0, 0, &bits, &passes,
             &segments);
        while (more) {
            int32_t size = sizeof buffer;
            store(buffer, &size, state, &more);
            total += size_t(size);
            // Only the checking calls append; timed calls just count bytes, so out never grows
            // while timing.
            if (keep) out.insert(out.end(), buffer, buffer + size);
        }
    }
    return total;
}

void BM_CodeBlockEncode(benchmark::State& st, int32_t build) {
    if (Image().pixels.empty()) {
        st.SkipWithError("cannot read the photograph");
        return;
    }
    EncoderState* state = nullptr;
    // The same encoder state serves this build's checking run, px's checking run and the timed
    // loop, and it is freed on both exits.
    BuildEntry<Export::zubiEncodeInitAlloc_JPEG2K>(build)(&state, 64, 64);
    std::vector<uint8_t> mine, reference;
    EncodeAll(build, state, mine, true);
    EncodeAll(kPx, state, reference, true);
    // Every build must produce byte for byte the same code-blocks as px.
    if (mine != reference) {
        st.SkipWithError("bytes differ from px");
        BuildEntry<Export::zubiEncodeFree_JPEG2K>(build)(state);
        return;
    }
    size_t bytes = 0;
    for (auto _ : st) bytes = EncodeAll(build, state, mine, false);
    BuildEntry<Export::zubiEncodeFree_JPEG2K>(build)(state);
    st.SetItemsProcessed(st.iterations() * Blocks().samples);
    // An iteration-invariant rate multiplies the value by the iterations and divides by the
    // elapsed time, giving millions of samples per second.
    st.counters["Msamples/s"] =
        benchmark::Counter(double(Blocks().samples) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    // Bytes from the last timed iteration; every iteration codes the same blocks.
    st.counters["bytes"] = double(bytes);
    st.counters["blocks"] = double(Blocks().blocks.size());
}

// OpenJPEG's whole lossless encode (5 levels of 5/3, 64 × 64 code-blocks,
// one layer) of the same grey image into memory.
struct MemoryOut {
    std::vector<uint8_t> data;
    size_t pos = 0;
};

size_t OpenJpegEncode(const bench::GreyImage& g) {
    opj_image_cmptparm_t parm{};
    parm.dx = parm.dy = 1;
    parm.w = uint32_t(g.width);
    parm.h = uint32_t(g.height);
    parm.prec = 8;
    parm.sgnd = 0;
    opj_image_t* image = opj_image_create(1, &parm, OPJ_CLRSPC_GRAY);
    image->x1 = uint32_t(g.width);
    image->y1 = uint32_t(g.height);
    // The unsigned 8-bit samples go into the component's int32 data row by row.
    for (size_t i = 0; i < g.pixels.size(); ++i) image->comps[0].data[i] = g.pixels[i];
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    // One layer with rate 0 and distortion allocation on; numresolution 6 gives five decomposition
    // levels.
    params.tcp_rates[0] = 0;
    params.cp_disto_alloc = 1;
    params.numresolution = 6;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &params, image);
    opj_codec_set_threads(codec, 1);
    MemoryOut out;
    opj_stream_t* stream = opj_stream_create(1 << 20, OPJ_FALSE);
    opj_stream_set_user_data(stream, &out, nullptr);
    // Writes grow data to cover pos + n, so a seek back followed by a write overwrites in place.
    opj_stream_set_write_function(stream, [](void* buf, OPJ_SIZE_T n, void* u) -> OPJ_SIZE_T {
        auto* o = static_cast<MemoryOut*>(u);
        const auto* p = static_cast<const uint8_t*>(buf);
        if (o->pos + n > o->data.size()) o->data.resize(o->pos + n);
        std::memcpy(o->data.data() + o->pos, p, n);
        o->pos += n;
        return n;
    });
    // Skip and seek only move pos; a later write resizes data, zero-filling any gap.
    opj_stream_set_skip_function(stream, [](OPJ_OFF_T n, void* u) -> OPJ_OFF_T {
        static_cast<MemoryOut*>(u)->pos += size_t(n);
        return n;
    });
    opj_stream_set_seek_function(stream, [](OPJ_OFF_T n, void* u) -> OPJ_BOOL {
        static_cast<MemoryOut*>(u)->pos = size_t(n);
        return OPJ_TRUE;
    });
    const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    // Returns the size of data, the furthest byte written, or 0 if any step failed.
    return ok ? out.data.size() : 0;
}

void BM_OpenJpegLosslessEncode(benchmark::State& st) {
    if (Image().pixels.empty()) {
        st.SkipWithError("cannot read the photograph");
        return;
    }
    size_t bytes = 0;
    // Each iteration builds the OpenJPEG image afresh, so copying the pixels is part of the time.
    for (auto _ : st) bytes = OpenJpegEncode(Image());
    // Only the last iteration's result decides whether the benchmark reports a failure.
    if (bytes == 0) st.SkipWithError("OpenJPEG failed");
    // Items use the shared decomposition's sample count, which equals the image's pixel count.
    st.SetItemsProcessed(st.iterations() * Blocks().samples);
    st.counters["Msamples/s"] =
        benchmark::Counter(double(Blocks().samples) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    st.counters["bytes"] = double(bytes);
}

const bool kRegistered = [] {
    // Builds this processor cannot run are left out.
    for (int32_t b = 0; b < kBuildCount; ++b)
        if (Runnable(b))
            benchmark::RegisterBenchmark((std::string("CodeBlockEncode/") + kBuildNames[b] + "/aloeL").c_str(),
                                         BM_CodeBlockEncode, b)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    benchmark::RegisterBenchmark("OpenJpegLosslessEncode/aloeL", BM_OpenJpegLosslessEncode)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

}  // namespace
}  // namespace tuvik
