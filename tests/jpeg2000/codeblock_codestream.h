// Test-only: wraps one code-block's coded bytes into the smallest codestream
// a standard decoder accepts (one tile, one component, zero or one
// decomposition level, one layer, the block alone in its band), and decodes
// it with OpenJPEG's library.
#pragma once

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "tuvikDll.h"

namespace tuvik::test {

// Which band the block stands in, and how the decoder is to read it.
struct BlockLayout {
    int32_t width;
    int32_t height;
    int32_t band;        // 0 LL (no decomposition), 1 HL, 2 LH, 3 HH
    int32_t options;     // the encoder's coding options
    int32_t termination;
};

// A codeword segment: passes and bytes.
struct Segment {
    int32_t passes;
    int32_t bytes;
};

class BitWriter {
public:
    void Bit(uint32_t b) {
        byte_ = (byte_ << 1) | (b & 1);
        if (++bits_ == capacity_) Flush();
    }
    void Bits(uint32_t value, int32_t n) {
        for (int32_t i = n - 1; i >= 0; --i) Bit(value >> i);
    }
    // Ends the header on a byte boundary; a final 0xFF is followed by a stuffed 0.
    std::vector<uint8_t> Finish() {
        if (bits_ > 0) {
            byte_ <<= capacity_ - bits_;
            Flush();
        }
        if (!out_.empty() && out_.back() == 0xFF) out_.push_back(0);
        return out_;
    }

private:
    void Flush() {
        out_.push_back(uint8_t(byte_));
        capacity_ = byte_ == 0xFF ? 7 : 8;
        byte_ = 0;
        bits_ = 0;
    }
    std::vector<uint8_t> out_;
    uint32_t byte_ = 0;
    int32_t bits_ = 0;
    int32_t capacity_ = 8;
};

inline int32_t FloorLog2(int32_t v) { return 31 - __builtin_clz(uint32_t(v)); }

inline void PassCountCode(BitWriter& w, int32_t n) {
    if (n == 1) {
        w.Bit(0);
    } else if (n == 2) {
        w.Bits(2, 2);
    } else if (n <= 5) {
        w.Bits(3, 2);
        w.Bits(uint32_t(n - 3), 2);
    } else if (n <= 36) {
        w.Bits(15, 4);
        w.Bits(uint32_t(n - 6), 5);
    } else {
        w.Bits(0x1FF, 9);
        w.Bits(uint32_t(n - 37), 7);
    }
}

inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x >> 16);
    Put16(v, x);
}

// The codestream. numbps: the decoder's magnitude bit-planes of the band;
// zeroPlanes: planes above the block's first coded plane.
inline std::vector<uint8_t> WriteCodestream(const BlockLayout& l, int32_t numbps, int32_t zeroPlanes,
                                            const std::vector<Segment>& segments, const uint8_t* data,
                                            int32_t dataBytes) {
    const int32_t levels = l.band == 0 ? 0 : 1;
    const uint32_t w = uint32_t(l.width << levels), h = uint32_t(l.height << levels);
    std::vector<uint8_t> s = {0xFF, 0x4F};
    // SIZ: signed 31-bit samples, so no level shift and no clipping of what we test.
    Put16(s, 0xFF51);
    Put16(s, 41);
    Put16(s, 0);
    for (uint32_t v : {w, h, 0u, 0u, w, h, 0u, 0u}) Put32(s, v);
    Put16(s, 1);
    s.push_back(0x80 | 30);
    s.push_back(1);
    s.push_back(1);
    // COD: one layer, 64 × 64 code-blocks, reversible 5/3.
    uint8_t style = 0;
    if (l.options & OptionSelectiveBypass) style |= 0x01;
    if (l.options & OptionResetContexts) style |= 0x02;
    if (l.options & OptionTerminateEveryPass) style |= 0x04;
    if (l.options & OptionVerticallyCausal) style |= 0x08;
    if (l.termination == TerminationPredictable) style |= 0x10;
    if (l.options & OptionSegmentationSymbols) style |= 0x20;
    Put16(s, 0xFF52);
    Put16(s, 12);
    s.push_back(0);
    s.push_back(0);
    Put16(s, 1);
    s.push_back(0);
    s.push_back(uint8_t(levels));
    s.push_back(4);
    s.push_back(4);
    s.push_back(style);
    s.push_back(1);
    // QCD: no quantisation; numbps = guard bits + exponent - 1.
    const int32_t guard = 2;
    const int32_t bands = 3 * levels + 1;
    Put16(s, 0xFF5C);
    Put16(s, uint32_t(3 + bands));
    s.push_back(uint8_t(guard << 5));
    for (int32_t b = 0; b < bands; ++b) s.push_back(uint8_t((numbps - guard + 1) << 3));

    // Packets: resolution 0, then resolution 1 with HL, LH, HH.
    std::vector<uint8_t> body;
    auto blockHeader = [&](BitWriter& bw, bool included) {
        if (!included) {
            bw.Bit(0);
            return;
        }
        bw.Bit(1);
        for (int32_t z = 0; z < zeroPlanes; ++z) bw.Bit(0);
        bw.Bit(1);
        int32_t passes = 0;
        for (const Segment& g : segments) passes += g.passes;
        PassCountCode(bw, passes);
        int32_t lblock = 3;
        for (const Segment& g : segments)
            while ((g.bytes >> (lblock + FloorLog2(g.passes))) != 0) ++lblock;
        for (int32_t i = 3; i < lblock; ++i) bw.Bit(1);
        bw.Bit(0);
        for (const Segment& g : segments) bw.Bits(uint32_t(g.bytes), lblock + FloorLog2(g.passes));
    };
    const bool any = !segments.empty();
    {
        BitWriter bw;
        if (levels == 0 && any) {
            bw.Bit(1);
            blockHeader(bw, true);
        } else {
            bw.Bit(0);
        }
        auto head = bw.Finish();
        body.insert(body.end(), head.begin(), head.end());
        if (levels == 0 && any) body.insert(body.end(), data, data + dataBytes);
    }
    if (levels == 1) {
        BitWriter bw;
        if (any) {
            bw.Bit(1);
            for (int32_t b = 1; b <= 3; ++b) blockHeader(bw, b == l.band);
        } else {
            bw.Bit(0);
        }
        auto head = bw.Finish();
        body.insert(body.end(), head.begin(), head.end());
        if (any) body.insert(body.end(), data, data + dataBytes);
    }
    // SOT, SOD and the tile data.
    Put16(s, 0xFF90);
    Put16(s, 10);
    Put16(s, 0);
    Put32(s, uint32_t(12 + 2 + body.size()));
    s.push_back(0);
    s.push_back(1);
    Put16(s, 0xFF93);
    s.insert(s.end(), body.begin(), body.end());
    Put16(s, 0xFFD9);
    return s;
}

// OpenJPEG's decode of a codestream in memory: the samples, row by row.
inline std::optional<std::vector<int32_t>> DecodeWithOpenJpeg(const std::vector<uint8_t>& stream) {
    struct Source {
        const std::vector<uint8_t>* data;
        size_t pos;
    } src{&stream, 0};
    opj_stream_t* st = opj_stream_create(1 << 16, OPJ_TRUE);
    opj_stream_set_user_data(st, &src, nullptr);
    opj_stream_set_user_data_length(st, stream.size());
    opj_stream_set_read_function(st, [](void* buf, OPJ_SIZE_T n, void* u) -> OPJ_SIZE_T {
        auto* s = static_cast<Source*>(u);
        const size_t left = s->data->size() - s->pos;
        if (left == 0) return OPJ_SIZE_T(-1);
        n = std::min(n, left);
        std::memcpy(buf, s->data->data() + s->pos, n);
        s->pos += n;
        return n;
    });
    opj_stream_set_skip_function(st, [](OPJ_OFF_T n, void* u) -> OPJ_OFF_T {
        auto* s = static_cast<Source*>(u);
        s->pos = size_t(std::min<OPJ_OFF_T>(OPJ_OFF_T(s->pos) + n, OPJ_OFF_T(s->data->size())));
        return n;
    });
    opj_stream_set_seek_function(st, [](OPJ_OFF_T n, void* u) -> OPJ_BOOL {
        auto* s = static_cast<Source*>(u);
        if (n < 0 || size_t(n) > s->data->size()) return OPJ_FALSE;
        s->pos = size_t(n);
        return OPJ_TRUE;
    });
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_set_error_handler(codec, [](const char*, void*) {}, nullptr);
    opj_set_warning_handler(codec, [](const char*, void*) {}, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_setup_decoder(codec, &params);
    opj_image_t* image = nullptr;
    std::optional<std::vector<int32_t>> result;
    if (opj_read_header(st, codec, &image) && opj_decode(codec, st, image) && opj_end_decompress(codec, st)) {
        const opj_image_comp_t& c = image->comps[0];
        result.emplace(c.data, c.data + size_t(c.w) * c.h);
    }
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(st);
    return result;
}

}  // namespace tuvik::test
