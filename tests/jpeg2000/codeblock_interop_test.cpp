// Code-blocks that OpenJPEG's opj_compress codes losslessly, cut out of its
// codestreams, decode in every build to exactly the 5/3 coefficients of the
// image: every code-block style, 0 to 3 levels, several layers, 8 and 16 bits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "jpeg2000/codestream_reader.h"
#include "jpeg2000/decoder_harness.h"
#include "jpeg2000/reference.h"
#include "support/builds.h"

namespace tuvik::test {
namespace {

using reference::Image;

// A grey image with smooth parts, edges and noise, in [0, 2^bits).
Image TestImage(int32_t width, int32_t height, int32_t bits, uint32_t seed) {
    // The generator is seeded per case, so each case draws the same image on every run.
    std::mt19937 rng(seed);
    // Largest sample value: 255 at 8 bits, 4095 at 12, 65535 at 16.
    const int64_t top = (int64_t(1) << bits) - 1;
    Image im(size_t(height), reference::Signal(size_t(width), 0));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The wave stays in [0.15, 0.85] because the sine-cosine product stays in [-1, 1].
            const double smooth = 0.5 + 0.35 * std::sin(x * 0.11 + y * 0.05) * std::cos(y * 0.07);
            // Adds 0.12 on diagonal stripes where (3x + 2y) mod 53 is below 20, giving sharp
            // steps.
            const double edge = (x * 3 + y * 2) % 53 < 20 ? 0.12 : 0.0;
            // Noise is uniform in about [-0.5, 0.5), scaled to ±0.15 in every third 16x16 tile
            // (where x/16 + y/16 is a multiple of 3) and to ±0.01 elsewhere.
            const double noise = (double(rng() % 1000) / 1000.0 - 0.5) * ((x / 16 + y / 16) % 3 == 0 ? 0.3 : 0.02);
            // Clamping to [0, 1] keeps the scaled sample within [0, top].
            const double v = std::min(1.0, std::max(0.0, smooth + edge + noise));
            im[size_t(y)][size_t(x)] = int64_t(std::lround(v * double(top)));
        }
    }
    return im;
}

// Writes a binary PGM (P5) and returns false when the file cannot be opened or closed.
bool WritePgm(const std::string& path, const Image& im, int32_t bits) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // The width comes from the first row, so the image needs at least one row; maxval is 2^bits -
    // 1.
    std::fprintf(f, "P5\n%zu %zu\n%lld\n", im[0].size(), im.size(), (long long)((int64_t(1) << bits) - 1));
    for (const auto& row : im) {
        for (int64_t v : row) {
            // Above 8 bits each sample takes two bytes, high byte first, as PGM requires for a
            // maxval over 255; 12-bit samples are written the same way.
            if (bits > 8) std::fputc(int(v >> 8), f);
            std::fputc(int(v & 0xFF), f);
        }
    }
    return std::fclose(f) == 0;
}

// The bands of the image after the level shift and `levels` 5/3 levels,
// indexed [level][band kind]; the LL band sits at [levels][0].
std::vector<std::vector<Image>> Coefficients(Image im, int32_t bits, int32_t levels) {
    // Level shift to signed values: at 8 bits, 0..255 becomes -128..127.
    for (auto& row : im)
        for (int64_t& v : row) v -= int64_t(1) << (bits - 1);
    // Rows 1..levels hold HL, LH and HH at band index 1, 2 and 3, matching CodestreamBlock::band;
    // index 0 stays empty except in the deepest row.
    std::vector<std::vector<Image>> out(size_t(levels + 1), std::vector<Image>(4));
    for (int32_t l = 1; l <= levels; ++l) {
        reference::Bands b = reference::Analyse2D(im, 0, 0);
        out[size_t(l)][1] = b.hl;
        out[size_t(l)][2] = b.lh;
        out[size_t(l)][3] = b.hh;
        // The next level analyses only the LL band of this one.
        im = b.ll;
    }
    // With 0 levels no analysis runs, and the shifted image itself is the LL band at [0][0].
    out[size_t(levels)][0] = im;
    return out;
}

// One opj_compress run: sample bits, decomposition levels, code-block style byte for -M, layers
// (1, 2 or 3), image size and the side of the square code-blocks.
struct InteropCase {
    int32_t bits, levels, style, layers, width, height, block;
};

std::string Describe(const InteropCase& c) {
    return std::to_string(c.bits) + " bits, " + std::to_string(c.levels) + " levels, style " + std::to_string(c.style) +
           ", " + std::to_string(c.layers) + " layers, " + std::to_string(c.width) + "x" + std::to_string(c.height) +
           " blocks of " + std::to_string(c.block);
}

// Decoder options of a code-block style byte.
int32_t OptionsOf(int32_t style) {
    // Each style bit maps to one decoder option; for example style 21 (0x15) gives selective
    // bypass, every pass terminated and the termination check, and bits above 0x20 are ignored.
    int32_t o = 0;
    if (style & 0x01) o |= OptionSelectiveBypass;
    if (style & 0x02) o |= OptionResetContexts;
    if (style & 0x04) o |= OptionTerminateEveryPass;
    if (style & 0x08) o |= OptionVerticallyCausal;
    if (style & 0x10) o |= OptionCheckTermination;  // predictable termination: the check must pass
    if (style & 0x20) o |= OptionSegmentationSymbols;
    return o;
}

// Each test gets a fresh temporary directory, and every Check in it overwrites the same in.pgm and
// out.j2k.
class InteropTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the template must be a writable array.
        char dir[] = "/tmp/tuvik-interop-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        std::remove((dir_ + "/in.pgm").c_str());
        std::remove((dir_ + "/out.j2k").c_str());
        // rmdir succeeds only if the two removed files were the directory's only content.
        rmdir(dir_.c_str());
    }

    // Encodes with opj_compress and reads the codestream back. It then decodes every coded block
    // in every build and compares it, sample for sample, with the reference coefficients.
    void Check(const InteropCase& c) {
        SCOPED_TRACE(Describe(c));
        // Seed from style, levels and bits: style 5, 2 levels and 8 bits give 5·131 + 14 + 8 =
        // 677.
        const Image im = TestImage(c.width, c.height, c.bits, uint32_t(c.style * 131 + c.levels * 7 + c.bits));
        ASSERT_TRUE(WritePgm(dir_ + "/in.pgm", im, c.bits));
        // -n takes the number of resolutions, one more than the levels; -b sets the code-block
        // size and -M the style byte.
        std::string command = std::string(TUVIK_OPJ_COMPRESS) + " -i " + dir_ + "/in.pgm -o " + dir_ + "/out.j2k -n " +
                              std::to_string(c.levels + 1) + " -b " + std::to_string(c.block) + "," +
                              std::to_string(c.block) + " -M " + std::to_string(c.style);
        // The layer count follows the number of rates; the final ratio of 1 keeps the last layer
        // lossless, so blocks decode to exact coefficients.
        if (c.layers == 3) command += " -r 40,12,1";
        if (c.layers == 2) command += " -r 8,1";
        command += " > /dev/null 2>&1";
        // Output is discarded, so a failure shows only the command.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        Codestream cs;
        std::string error;
        ASSERT_TRUE(ReadCodestream(ReadFile(dir_ + "/out.j2k"), cs, &error)) << error;
        ASSERT_EQ(cs.layers, c.layers);
        ASSERT_EQ(cs.levels, c.levels);
        ASSERT_EQ(cs.style, c.style);
        ASSERT_TRUE(cs.reversible);
        const auto bands = Coefficients(im, c.bits, c.levels);
        int32_t nonEmpty = 0, multiSegment = 0;
        for (const CodestreamBlock& cb : cs.blocks) {
            // A block's level and band index the reference bands directly; the LL block's level
            // equals the number of levels.
            const Image& band = bands[size_t(cb.level)][size_t(cb.band)];
            // The block must lie inside its band's width.
            ASSERT_EQ(int32_t(band.size() > 0 ? band[0].size() : 0) >= cb.x0 + cb.width, true);
            // A block left out of every layer must cover only zero coefficients.
            if (cb.passes == 0) {
                for (int32_t y = 0; y < cb.height; ++y)
                    for (int32_t x = 0; x < cb.width; ++x) ASSERT_EQ(band[size_t(cb.y0 + y)][size_t(cb.x0 + x)], 0);
                continue;
            }
            ++nonEmpty;
            multiSegment += cb.segmentLengths.size() > 1;
            DecodeCall call;
            call.bytes = cb.bytes;
            call.lengths = cb.segmentLengths;
            call.width = cb.width;
            call.height = cb.height;
            call.subband = cb.SubbandKind();
            call.bitPlanes = cb.BitPlanes();
            call.passes = cb.passes;
            // Options come from the case style, which the reader has just been checked to agree
            // with.
            call.options = OptionsOf(c.style);
            for (int32_t build : kAllBuilds) {
                SCOPED_TRACE(testing::Message() << kBuildNames[build] << " block at " << cb.x0 << "," << cb.y0
                                                << " of band " << cb.band << " level " << cb.level << ", "
                                                << cb.passes << " passes in " << cb.segmentLengths.size() << " segments");
                const DecodeResult r = Decode(build, call);
                ASSERT_EQ(r.status, StatusOk);
                for (int32_t y = 0; y < cb.height; ++y)
                    for (int32_t x = 0; x < cb.width; ++x)
                        ASSERT_EQ(SignedValue(r.words[size_t(y * cb.width + x)]), band[size_t(cb.y0 + y)][size_t(cb.x0 + x)])
                            << "row " << y << " column " << x;
            }
        }
        EXPECT_GT(nonEmpty, 0);
        // With every pass terminated (0x04), any block of two or more passes has several segments,
        // so at least one such block must appear.
        if (c.style & 0x04) {
            EXPECT_GT(multiSegment, 0);
        }
    }

    std::string dir_;
};

// Every style bit alone and in the combinations that change segmenting, at
// 8 and 16 bits; sizes odd, blocks small so that every band has several.
TEST_F(InteropTest, EveryCodeBlockStyle) {
    // 5, 17 and 21 pair bypass with termination styles; 63 sets all six bits, 41 is bypass,
    // vertically causal and segmentation, and 22 is reset, terminate and predictable.
    const int32_t styles[] = {0, 1, 2, 4, 8, 16, 32, 5, 17, 21, 63, 1 + 8 + 32, 2 + 4 + 16};
    for (int32_t style : styles) {
        // A 45x37 image at 2 levels with 16-sample blocks.
        for (int32_t bits : {8, 16}) Check({bits, 2, style, 1, 45, 37, 16});
    }
}

TEST_F(InteropTest, LevelsAndLayers) {
    // Covers no decomposition, 12 bits, a 64x64 image with one 64 block per band, a 1x1 image, and
    // a 7x2 image with 4-sample blocks.
    const InteropCase cases[] = {
        {8, 0, 0, 1, 33, 29, 32},  {8, 1, 0, 3, 70, 51, 32},  {8, 3, 0, 3, 97, 75, 32}, {16, 3, 0, 3, 97, 75, 32},
        {8, 3, 1, 3, 97, 75, 32},  {8, 3, 4, 2, 97, 75, 32},  {16, 2, 5, 3, 64, 64, 64}, {8, 1, 63, 3, 40, 21, 16},
        {12, 3, 16, 2, 53, 66, 16}, {8, 0, 0, 1, 1, 1, 64},    {8, 1, 0, 1, 7, 2, 4},
    };
    for (const InteropCase& c : cases) Check(c);
}

}  // namespace
}  // namespace tuvik::test
