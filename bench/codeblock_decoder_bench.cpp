// The code-block decoder over every code-block (64 x 64) of a photograph
// coded losslessly with the 5/3 wavelet and five levels, per build, beside
// OpenJPEG's whole decode of the same codestream (libopenjp2, one thread).
// opj_compress writes the codestream twice: with its default termination
// (decoded without checks) and with predictable termination, which the
// decoder checks at every segment end (OptionCheckTermination). Each build's
// coefficients are compared with px's once before it is timed.
#include <benchmark/benchmark.h>
#include <openjpeg.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/exports.h"
#include "jpeg2000/codestream_reader.h"

namespace tuvik {
namespace {

struct Coded {
    std::vector<uint8_t> codestream;
    test::Codestream cs;
    int64_t samples = 0;
    int32_t options = 0;
};

// The photograph as a codestream of the given code-block style, or an empty one.
Coded Code(int32_t style) {
    Coded c;
    const cv::Mat image = cv::imread(TUVIK_PHOTOGRAPH, cv::IMREAD_COLOR);
    if (image.empty()) return c;
    char dir[] = "/tmp/tuvik-bench-XXXXXX";
    if (!mkdtemp(dir)) return c;
    const std::string ppm = std::string(dir) + "/in.ppm", j2k = std::string(dir) + "/out.j2k";
    if (cv::imwrite(ppm, image)) {
        const std::string command = std::string(TUVIK_OPJ_COMPRESS) + " -i " + ppm + " -o " + j2k + " -M " +
                                    std::to_string(style) + " > /dev/null 2>&1";
        if (std::system(command.c_str()) == 0) c.codestream = test::ReadFile(j2k);
    }
    std::remove(ppm.c_str());
    std::remove(j2k.c_str());
    rmdir(dir);
    std::string error;
    if (c.codestream.empty() || !test::ReadCodestream(c.codestream, c.cs, &error)) {
        std::fprintf(stderr, "no codestream of style %d: %s\n", style, error.c_str());
        c.codestream.clear();
        return c;
    }
    for (const test::CodestreamBlock& b : c.cs.blocks) c.samples += int64_t(b.width) * b.height;
    c.options = (style & 0x10) ? OptionCheckTermination : 0;
    return c;
}

const Coded& CodedWith(int32_t style) {
    static const Coded plain = Code(0), checked = Code(0x10);
    return style ? checked : plain;
}

// OpenJPEG reads the codestream from memory.
struct MemoryStream {
    const std::vector<uint8_t>* data;
    size_t pos;
};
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
    if (n > left) n = left;
    if (n < -OPJ_OFF_T(s->pos)) n = -OPJ_OFF_T(s->pos);
    s->pos = size_t(OPJ_OFF_T(s->pos) + n);
    return n;
}
OPJ_BOOL Seek(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (n < 0 || size_t(n) > s->data->size()) return OPJ_FALSE;
    s->pos = size_t(n);
    return OPJ_TRUE;
}

bool OpenJpegDecode(const std::vector<uint8_t>& codestream) {
    MemoryStream ms{&codestream, 0};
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
    const bool ok = opj_setup_decoder(codec, &parameters) && opj_codec_set_threads(codec, 1) &&
                    opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                    opj_end_decompress(codec, stream);
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return ok;
}

void OpenJpeg(benchmark::State& state, int32_t style) {
    const Coded& c = CodedWith(style);
    if (c.codestream.empty() || !OpenJpegDecode(c.codestream)) {
        state.SkipWithError("OpenJPEG could not decode the codestream");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(OpenJpegDecode(c.codestream));
    state.SetItemsProcessed(state.iterations() * c.samples);
}

// Decodes every block into one 64 x 64 destination; returns the coefficients
// of all blocks when asked, for the comparison with px.
bool DecodeAll(int32_t build, const Coded& c, std::vector<uint8_t>& work, std::vector<int32_t>& dst,
               std::vector<int32_t>* all) {
    const auto decode = BuildEntry<Export::zubiDecodeCodeBlock_JPEG2K_1u32s_C1R>(build);
    auto* buffer = reinterpret_cast<DecoderWorkBuffer*>(work.data());
    for (const test::CodestreamBlock& b : c.cs.blocks) {
        if (b.passes == 0) continue;
        const Status s = decode(b.bytes.data(), dst.data(), 64 * 4, b.width, b.height, b.SubbandKind(), b.BitPlanes(),
                                b.passes, b.segmentLengths.data(), int32_t(b.segmentLengths.size()), c.options, nullptr,
                                buffer);
        if (s != StatusOk) return false;
        if (all) {
            for (int32_t y = 0; y < b.height; ++y) all->insert(all->end(), &dst[size_t(y) * 64], &dst[size_t(y) * 64] + b.width);
        }
    }
    return true;
}

void Decoder(benchmark::State& state, int32_t build, int32_t style) {
    const Coded& c = CodedWith(style);
    if (c.codestream.empty()) {
        state.SkipWithError("no codestream");
        return;
    }
    int32_t size = 0;
    BuildEntry<Export::zubiDecodeGetBufSize_JPEG2K>(build)(64, 64, &size);
    std::vector<uint8_t> work(static_cast<size_t>(size));
    std::vector<int32_t> dst(64 * 64);
    std::vector<int32_t> mine, reference;
    if (!DecodeAll(build, c, work, dst, &mine) || !DecodeAll(kPx, c, work, dst, &reference) || mine != reference) {
        state.SkipWithError("the decoded coefficients differ from px's or a block was found damaged");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(DecodeAll(build, c, work, dst, nullptr));
    state.SetItemsProcessed(state.iterations() * c.samples);
}

void Register() {
    for (int32_t style : {0, 0x10}) {
        const std::string suffix = style ? "/checked" : "/plain";
        benchmark::RegisterBenchmark(("OpenJpegWholeDecode" + suffix).c_str(), OpenJpeg, style)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        for (int32_t build = 0; build < kBuildCount; ++build) {
            benchmark::RegisterBenchmark(("DecodeCodeBlocks/" + std::string(kBuildNames[build]) + suffix).c_str(),
                                         Decoder, build, style)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
}

const bool kRegistered = (Register(), true);

}  // namespace
}  // namespace tuvik
