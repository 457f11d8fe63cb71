// A small reader of JPEG 2000 codestreams, for tests and benchmarks only: it
// cuts every code-block's codeword segments, their lengths and its planes out
// of the packets of a single-tile, LRCP, default-precinct codestream without
// quantization, such as opj_compress writes for lossless 5/3 coding. Nothing
// else is supported, and what is not is reported, not guessed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tuvik::test {

// One code-block, placed by component, level, band and band coordinates; ReadCodestream fills the
// result fields and uses the last three fields as state while walking the packets.
struct CodestreamBlock {
    int32_t component = 0;
    int32_t level = 0;  // decomposition level of the band; the LL band has the number of levels
    int32_t band = 0;   // 0 LL, 1 HL, 2 LH, 3 HH
    int32_t x0 = 0, y0 = 0, width = 0, height = 0;  // in band coordinates
    // Set to the guard bits plus the band's exponent minus 1.
    int32_t magnitudeBits = 0;  // of the band
    // Most significant planes known to be zero, from the zero-plane tag tree at first inclusion.
    int32_t zeroPlanes = 0;
    // Coding passes summed over all layers read so far.
    int32_t passes = 0;
    std::vector<uint8_t> bytes;            // all codeword segments, back to back
    // One length per codeword segment; a segment continued in a later layer grows its last entry,
    // so the lengths sum to bytes.size().
    std::vector<int32_t> segmentLengths;

    // The decoder's view.
    int32_t BitPlanes() const { return magnitudeBits - zeroPlanes; }
    // Swaps HL and LH: band 1 gives 2 and band 2 gives 1, while LL and HH keep 0 and 3.
    int32_t SubbandKind() const { return band == 1 ? 2 : band == 3 ? 3 : band == 2 ? 1 : 0; }

    // Reader state across packets.
    bool included = false;
    // Starts at 3 and only grows, by one for each 1 bit before a length field.
    int32_t lblock = 3;
    int32_t segmentPasses = 0;  // passes of the last segment so far
};

// Header values plus every code-block, listed per component, per resolution and per band, in
// raster order within a band.
struct Codestream {
    int32_t width = 0, height = 0, components = 0;
    // One entry per component: the low seven bits of Ssiz plus 1.
    std::vector<int32_t> precision;
    std::vector<bool> isSigned;
    // The block size logs are the COD values plus 2; once reading is done, style holds only the
    // code-block style byte.
    int32_t levels = 0, layers = 0, blockWidthLog = 0, blockHeightLog = 0, style = 0;
    bool multipleComponentTransform = false, reversible = false;
    int32_t guardBits = 0;
    std::vector<int32_t> exponents;  // per band in codestream order: LL, then HL, LH, HH from the deepest level
    std::vector<CodestreamBlock> blocks;
};

namespace codestream_detail {

// Big-endian reader over data [pos, end); it keeps a reference to the vector, so the vector must
// outlive it.
class Bytes {
public:
    Bytes(const std::vector<uint8_t>& d, size_t pos, size_t end) : d_(d), pos_(pos), end_(end) {}
    bool Has(size_t n) const { return pos_ + n <= end_; }
    // Reading past end returns 0 and sets the failure flag, so a run of reads can be checked once
    // afterwards.
    uint32_t U8() { return Has(1) ? d_[pos_++] : (fail_ = true, 0u); }
    // The high byte is read into a first, because the order in which the two operands are
    // evaluated is not fixed.
    uint32_t U16() { uint32_t a = U8(); return (a << 8) | U8(); }
    uint32_t U32() { uint32_t a = U16(); return (a << 16) | U16(); }
    size_t pos() const { return pos_; }
    // Seek does not check the bound; later reads then fail through Has.
    void Seek(size_t p) { pos_ = p; }
    bool failed() const { return fail_; }
    const std::vector<uint8_t>& data() const { return d_; }

private:
    const std::vector<uint8_t>& d_;
    size_t pos_, end_;
    bool fail_ = false;
};

// Packet header bits: after a 0xFF byte the next byte carries 7 bits.
class HeaderBits {
public:
    HeaderBits(const std::vector<uint8_t>& d, size_t pos, size_t end) : d_(d), pos_(pos), end_(end) {}
    // Gives bits most significant first. A byte read after 0xFF yields only its low 7 bits,
    // because left_ starts at 7 and the top bit is never returned.
    uint32_t Bit() {
        if (left_ == 0) {
            left_ = last_ == 0xFF ? 7 : 8;
            // Past the end the failure flag is set and the byte counts as 0xFF, so further bits
            // read as 1.
            last_ = pos_ < end_ ? d_[pos_] : (fail_ = true, 0xFF);
            ++pos_;
        }
        return (last_ >> --left_) & 1;
    }
    uint32_t Bits(int32_t n) {
        uint32_t v = 0;
        while (n-- > 0) v = (v << 1) | Bit();
        return v;
    }
    // The header ends on a byte; a final 0xFF is followed by one more byte.
    size_t End() {
        // pos_ already points past the last byte loaded, so unused bits in that byte are dropped;
        // a pending 0xFF means the next byte also belongs to the header.
        if (last_ == 0xFF) ++pos_;
        return pos_;
    }
    bool failed() const { return fail_; }

private:
    const std::vector<uint8_t>& d_;
    size_t pos_, end_;
    int32_t left_ = 0;
    // Starts at 0 so the first byte gives all 8 bits.
    uint32_t last_ = 0;
    bool fail_ = false;
};

// Each level halves the one below it, rounding up, until one node is left, e.g. 5x3, 3x2, 2x1,
// 1x1; nodes are stored level after level, and levelStart_ gives each level's offset.
class TagTree {
public:
    TagTree(int32_t w, int32_t h) {
        // The do-while keeps at least the leaf level, so a 1x1 tree is a single node.
        do {
            sizes_.push_back({w, h});
            levelStart_.push_back(int32_t(nodes_.size()));
            nodes_.resize(nodes_.size() + size_t(w) * size_t(h));
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        } while (sizes_.back().first * sizes_.back().second > 1);
    }
    // Whether the value of leaf (x, y) is below threshold, reading what it takes.
    bool Below(HeaderBits& bits, int32_t x, int32_t y, int32_t threshold) {
        // Nodes from leaf to root, with the coordinates halving at each level.
        std::vector<Node*> path;
        for (size_t l = 0; l < sizes_.size(); ++l, x /= 2, y /= 2)
            path.push_back(&nodes_[size_t(levelStart_[l]) + size_t(y) * size_t(sizes_[l].first) + size_t(x)]);
        // Walks from the root down, carrying low as a lower bound from parent to child, since no
        // child is below its parent. Each 0 bit raises the bound by one, and a 1 bit fixes the
        // value at it. Reading stops at threshold, and the stored low lets a later call with a
        // higher threshold resume.
        int32_t low = 0;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            Node& n = **it;
            if (low > n.low) n.low = low; else low = n.low;
            while (low < threshold && low < n.value) {
                if (bits.Bit()) n.value = low; else ++low;
            }
            n.low = low;
        }
        // An unknown leaf keeps INT32_MAX and so reads as not below; in a 1x1 tree with threshold
        // 1 and bit 1, the value becomes 0 and the result is true.
        return path.front()->value < threshold;
    }

private:
    struct Node {
        int32_t value = INT32_MAX;
        int32_t low = 0;
    };
    std::vector<std::pair<int32_t, int32_t>> sizes_;
    std::vector<int32_t> levelStart_;
    std::vector<Node> nodes_;
};

inline int32_t PassCountBits(HeaderBits& b) {
    // 0 gives 1 and 10 gives 2; 11 plus two bits below 3 gives 3 to 5; then five bits below 31
    // give 6 to 36; otherwise seven more bits give 37 to 164. For example, 1101 gives 4.
    if (!b.Bit()) return 1;
    if (!b.Bit()) return 2;
    int32_t n = int32_t(b.Bits(2));
    if (n != 3) return 3 + n;
    n = int32_t(b.Bits(5));
    if (n != 31) return 6 + n;
    return 37 + int32_t(b.Bits(7));
}

// Rounds up for positive a and returns 0 when a is zero or negative, e.g. CeilDiv(45, 4) is 12 and
// CeilDiv(-1, 2) is 0; b must be positive.
inline int32_t CeilDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && a > 0) ++q;
    return int32_t(q < 0 ? 0 : q);
}

// Passes that the segment starting at pass `first` of a block can hold.
inline int32_t SegmentCapacity(int32_t style, int32_t first) {
    if (style & 0x04) return 1;          // every pass terminated
    if (!(style & 0x01)) return 1 << 30; // one segment
    if (first < 10) return 10 - first;   // the MQ passes of the first four planes
    // After the first ten passes, each plane has a raw significance and refinement pair and then a
    // clean-up pass on its own: a segment at pass 10 holds 2 passes and one at 12 holds 1. A
    // segment starting at pass 4 holds 6.
    return (first - 10) % 3 == 2 ? 1 : 2 - (first - 10) % 3;  // raw pairs, then one clean-up pass
}

// Returns 0 for n ≤ 1; 5 gives 2.
inline int32_t FloorLog2(int32_t n) {
    int32_t l = 0;
    while (n > 1) { n >>= 1; ++l; }
    return l;
}

// A band of one resolution of one component in the packet order.
struct Band {
    // The band's blocks sit in cs.blocks from firstBlock in raster order; both tag trees are at
    // least 1x1 even when the band has no blocks.
    int32_t kind, level, width, height, blocksAcross, blocksDown;
    size_t firstBlock;
    TagTree inclusion, zeroPlanes;
};

}  // namespace codestream_detail

// Reads the codestream; on failure returns false with the reason in *error.
inline bool ReadCodestream(const std::vector<uint8_t>& data, Codestream& cs, std::string* error) {
    using namespace codestream_detail;
    // error must point to a string.
    auto fail = [&](const std::string& why) { *error = why; return false; };
    Bytes in(data, 0, data.size());
    // The stream must open with SOC.
    if (in.U16() != 0xFF4F) return fail("no SOC");
    std::vector<uint8_t> packets;
    bool tile = false;
    // Reads marker segments in sequence until EOC or the end of the data.
    while (!in.failed() && in.Has(2)) {
        const uint32_t marker = in.U16();
        if (marker == 0xFFD9) break;
        const size_t start = in.pos();
        const uint32_t length = in.U16();
        // start is at the length field, and the length counts its own two bytes.
        const size_t next = start + length;
        if (marker == 0xFF51) {  // SIZ
            // Skips Rsiz; the next two values are the image extents, which with a zero origin are
            // the image size.
            in.U16();
            cs.width = int32_t(in.U32());
            cs.height = int32_t(in.U32());
            const uint32_t x0 = in.U32(), y0 = in.U32(), tw = in.U32(), th = in.U32(), tx0 = in.U32(), ty0 = in.U32();
            // Requires a zero origin and one tile covering the whole image.
            if (x0 || y0 || tx0 || ty0 || tw < uint32_t(cs.width) || th < uint32_t(cs.height))
                return fail("only one tile at the origin");
            cs.components = int32_t(in.U16());
            for (int32_t c = 0; c < cs.components; ++c) {
                const uint32_t s = in.U8();
                cs.precision.push_back(int32_t(s & 0x7F) + 1);
                cs.isSigned.push_back((s & 0x80) != 0);
                // Both subsampling factors must be 1; the second is read only if the first is 1.
                if (in.U8() != 1 || in.U8() != 1) return fail("subsampled components");
            }
        } else if (marker == 0xFF52) {  // COD
            // Scod: bit 0 signals precincts, and bits 1 and 2 signal SOP and EPH markers.
            const uint32_t scod = in.U8();
            if (scod & 1) return fail("precincts");
            // Progression 0 is LRCP.
            if (in.U8() != 0) return fail("progression other than LRCP");
            cs.layers = int32_t(in.U16());
            cs.multipleComponentTransform = in.U8() != 0;
            cs.levels = int32_t(in.U8());
            cs.blockWidthLog = int32_t(in.U8()) + 2;
            cs.blockHeightLog = int32_t(in.U8()) + 2;
            cs.style = int32_t(in.U8());
            // Transform 1 is the reversible 5/3 filter.
            cs.reversible = in.U8() == 1;
            // SOP (0x02) and EPH (0x04) become 0x200 and 0x400; they are read back and cleared
            // before the packets.
            cs.style |= int32_t(scod & 6) << 8;  // SOP and EPH, kept out of the way
        } else if (marker == 0xFF5C) {  // QCD
            const uint32_t s = in.U8();
            // In Sqcd the top three bits are guard bits and the low five are the quantization
            // style, which must be none; each band byte then carries its exponent in its top five
            // bits.
            cs.guardBits = int32_t(s >> 5);
            if ((s & 0x1F) != 0) return fail("quantization");
            while (in.pos() < next) cs.exponents.push_back(int32_t(in.U8() >> 3));
        } else if (marker == 0xFF90) {  // SOT
            in.U16();
            // Psot counts from the SOT marker, two bytes before start.
            const uint32_t psot = in.U32();
            in.Seek(next);
            // Skips the tile-part header's marker segments up to SOD.
            while (in.Has(2) && in.U16() != 0xFF93) {
                const size_t at = in.pos();
                in.Seek(at + in.U16());
            }
            // Psot 0 means the tile-part runs to the end, less two bytes for EOC.
            const size_t end = psot ? start - 2 + psot : data.size() - 2;
            if (end > data.size()) return fail("tile-part beyond the data");
            // Packet data of all tile-parts are joined in order.
            packets.insert(packets.end(), data.begin() + ptrdiff_t(in.pos()), data.begin() + ptrdiff_t(end));
            in.Seek(end);
            tile = true;
            // Skips the Seek to next, since end is already set.
            continue;
        } else if (marker == 0xFF53 || marker == 0xFF5D || marker == 0xFF5F) {
            return fail("COC, QCC and POC are not read");
        }
        in.Seek(next);
    }
    if (in.failed() || !tile || cs.levels < 0) return fail("truncated codestream");
    // One exponent for LL plus three per level, e.g. 10 for 3 levels.
    if (int32_t(cs.exponents.size()) != 3 * cs.levels + 1) return fail("exponents do not match the levels");

    // Bands in packet order: component, resolution, band.
    std::vector<std::vector<std::vector<Band>>> bands(size_t(cs.components));
    for (int32_t c = 0; c < cs.components; ++c) {
        for (int32_t r = 0; r <= cs.levels; ++r) {
            std::vector<Band> list;
            for (int32_t kind = r == 0 ? 0 : 1; kind <= (r == 0 ? 0 : 3); ++kind) {
                // Resolution 0 is the LL band at the deepest level; resolution r holds level L - r
                // + 1.
                const int32_t level = r == 0 ? cs.levels : cs.levels - r + 1;
                const int64_t scale = int64_t(1) << level;
                const int64_t half = kind == 0 ? 0 : int64_t(1) << (level - 1);
                // Band size is ceil((size - offset) / 2^level), with the offset applied on
                // high-pass axes: kind bit 1 (HL, HH) across and bit 2 (LH, HH) down. For 45
                // columns at level 1, LL and LH get 23 and HL and HH get 22.
                const int32_t w = CeilDiv(cs.width - ((kind & 1) ? half : 0), scale);
                const int32_t h = CeilDiv(cs.height - ((kind & 2) ? half : 0), scale);
                const int32_t across = CeilDiv(w, int64_t(1) << cs.blockWidthLog);
                const int32_t down = CeilDiv(h, int64_t(1) << cs.blockHeightLog);
                // Exponent index is 0 for LL, then three per resolution in HL, LH, HH order.
                const int32_t exponent = cs.exponents[size_t(r == 0 ? 0 : 1 + 3 * (r - 1) + kind - 1)];
                Band b{kind, level, w, h, across, down, cs.blocks.size(), TagTree(std::max(across, 1), std::max(down, 1)),
                       TagTree(std::max(across, 1), std::max(down, 1))};
                for (int32_t y = 0; y < down; ++y) {
                    for (int32_t x = 0; x < across; ++x) {
                        CodestreamBlock cb;
                        cb.component = c;
                        cb.level = level;
                        cb.band = kind;
                        cb.x0 = x << cs.blockWidthLog;
                        cb.y0 = y << cs.blockHeightLog;
                        // Edge blocks are cut at the band edge.
                        cb.width = std::min(w - cb.x0, 1 << cs.blockWidthLog);
                        cb.height = std::min(h - cb.y0, 1 << cs.blockHeightLog);
                        cb.magnitudeBits = cs.guardBits + exponent - 1;
                        cs.blocks.push_back(cb);
                    }
                }
                list.push_back(std::move(b));
            }
            bands[size_t(c)].push_back(std::move(list));
        }
    }

    const bool sop = cs.style & 0x200, eph = cs.style & 0x400;
    cs.style &= 0xFF;
    size_t pos = 0;
    struct Piece { size_t block; int32_t length; bool newSegment; };
    // LRCP order is layer, resolution, component, then each band of the resolution; with default
    // precincts each resolution has one packet.
    for (int32_t layer = 0; layer < cs.layers; ++layer) {
        for (int32_t r = 0; r <= cs.levels; ++r) {
            for (int32_t c = 0; c < cs.components; ++c) {
                // Skips a 6-byte SOP marker segment only when one is present.
                if (sop && pos + 6 <= packets.size() && packets[pos] == 0xFF && packets[pos + 1] == 0x91) pos += 6;
                HeaderBits bits(packets, pos, packets.size());
                std::vector<Piece> pieces;
                // A first bit of 0 marks an empty packet with no pieces.
                if (bits.Bit()) {
                    for (Band& band : bands[size_t(c)][size_t(r)]) {
                        for (int32_t i = 0; i < band.blocksAcross * band.blocksDown; ++i) {
                            CodestreamBlock& cb = cs.blocks[band.firstBlock + size_t(i)];
                            const int32_t x = i % band.blocksAcross, y = i / band.blocksAcross;
                            const bool first = !cb.included;
                            // Until a block is first included, the tag tree decides: it is in this
                            // layer if its value is below layer + 1; after that, one bit decides.
                            const bool in = first ? band.inclusion.Below(bits, x, y, layer + 1) : bits.Bit() != 0;
                            if (!in) continue;
                            if (first) {
                                int32_t t = 1;
                                while (!band.zeroPlanes.Below(bits, x, y, t)) ++t;
                                cb.zeroPlanes = t - 1;
                                cb.included = true;
                            }
                            int32_t passes = PassCountBits(bits);
                            while (bits.Bit()) ++cb.lblock;
                            // Split the new passes at segment ends; each piece has its own length.
                            while (passes > 0) {
                                // The current segment began at pass cb.passes - cb.segmentPasses;
                                // a new one starts when there is none yet or that one is full.
                                const bool fresh = cb.passes == 0 || cb.segmentPasses >= SegmentCapacity(cs.style, cb.passes - cb.segmentPasses);
                                const int32_t start = fresh ? cb.passes : cb.passes - cb.segmentPasses;
                                const int32_t room = SegmentCapacity(cs.style, start) - (fresh ? 0 : cb.segmentPasses);
                                const int32_t n = std::min(passes, room);
                                // The length takes lblock + floor(log2 n) bits, e.g. lblock 3 and
                                // 4 passes read 5 bits.
                                const int32_t length = int32_t(bits.Bits(cb.lblock + FloorLog2(n)));
                                pieces.push_back({band.firstBlock + size_t(i), length, fresh});
                                cb.segmentPasses = fresh ? n : cb.segmentPasses + n;
                                cb.passes += n;
                                passes -= n;
                            }
                        }
                    }
                }
                // The body starts right after the header.
                pos = bits.End();
                if (bits.failed()) return fail("packet header beyond the data");
                if (eph) {
                    if (pos + 2 > packets.size() || packets[pos] != 0xFF || packets[pos + 1] != 0x92) return fail("no EPH");
                    pos += 2;
                }
                // Bodies follow in the order the header listed its pieces.
                for (const Piece& p : pieces) {
                    CodestreamBlock& cb = cs.blocks[p.block];
                    if (pos + size_t(p.length) > packets.size()) return fail("packet body beyond the data");
                    cb.bytes.insert(cb.bytes.end(), packets.begin() + ptrdiff_t(pos), packets.begin() + ptrdiff_t(pos) + p.length);
                    // A piece continuing a segment from an earlier layer adds to that segment's
                    // length.
                    if (p.newSegment) cb.segmentLengths.push_back(p.length); else cb.segmentLengths.back() += p.length;
                    pos += size_t(p.length);
                }
            }
        }
    }
    return true;
}

// A file that cannot be opened gives an empty vector, which ReadCodestream rejects with "no SOC".
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> d;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
        std::fclose(f);
    }
    return d;
}

}  // namespace tuvik::test
