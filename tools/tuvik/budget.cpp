#include "budget.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "codestream.h"

namespace tuvik {
namespace {

// ---------------------------------------------------------------- the headers

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

struct Component {
  uint32_t prec, dx, dy;
};

// What the memory of a decoding follows: the image's and tiles' sizes on the
// reference grid, the components, the smallest code-blocks and precincts of
// any of them, and the palette's channels.
struct Header {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, tdx = 0, tdy = 0, tx0 = 0, ty0 = 0;
  std::vector<Component> comps;
  uint64_t codeBlockArea = 64 * 64, precinctArea = uint64_t{1} << 30;
  uint64_t paletteChannels = 0;
  uint64_t fileSize = 0;
};

// The size marker at the start of a codestream, checked as the library
// checks it.
bool ReadSiz(const File& file, uint64_t at, Header& h) {
  unsigned char siz[42];
  if (!ReadAt(file.Fd(), siz, sizeof siz, at) || Be32(siz) != 0xFF4FFF51) return false;
  const uint64_t length = Be16(siz + 4), count = Be16(siz + 40);
  if (count < 1 || count > 16384 || length != 38 + 3 * count) return false;
  h.x1 = Be32(siz + 8);
  h.y1 = Be32(siz + 12);
  h.x0 = Be32(siz + 16);
  h.y0 = Be32(siz + 20);
  h.tdx = Be32(siz + 24);
  h.tdy = Be32(siz + 28);
  h.tx0 = Be32(siz + 32);
  h.ty0 = Be32(siz + 36);
  if (h.x0 >= h.x1 || h.y0 >= h.y1 || h.tdx == 0 || h.tdy == 0 || h.tx0 > h.x0 || h.ty0 > h.y0 ||
      h.tx0 + h.tdx <= h.x0 || h.ty0 + h.tdy <= h.y0)
    return false;
  if (CeilDiv(h.x1 - h.tx0, h.tdx) > 65535 / CeilDiv(h.y1 - h.ty0, h.tdy)) return false;
  std::vector<unsigned char> comps(3 * count);
  if (!ReadAt(file.Fd(), comps.data(), comps.size(), at + sizeof siz)) return false;
  for (size_t c = 0; c < count; ++c) {
    const Component k{(comps[3 * c] & 0x7Fu) + 1u, comps[3 * c + 1], comps[3 * c + 2]};
    if (k.prec > 31 || k.dx < 1 || k.dy < 1) return false;
    h.comps.push_back(k);
  }
  return true;
}

// A coding style's code-blocks and precincts, from its style byte and the
// parameters after it, into the smallest of the header's. A code-block lies
// within a precinct's share of each subband: half its side above the lowest
// resolution.
void ReadCodingStyle(unsigned char style, const unsigned char* p, size_t size, Header& h) {
  if (size < 5) return;
  const uint32_t resolutions = p[0] + 1u, cbw = p[1] + 2u, cbh = p[2] + 2u;
  if (resolutions > 33 || cbw > 10 || cbh > 10 || cbw + cbh > 12) return;  // the library refuses it
  const bool precincts = style & 1;
  if (precincts && size < 5 + resolutions) return;
  for (uint32_t r = 0; r < resolutions; ++r) {
    const uint32_t ppx = precincts ? p[5 + r] & 0xFu : 15, ppy = precincts ? p[5 + r] >> 4 : 15;
    const uint32_t w = std::min(cbw, r > 0 && ppx > 0 ? ppx - 1 : ppx);
    const uint32_t height = std::min(cbh, r > 0 && ppy > 0 ? ppy - 1 : ppy);
    h.codeBlockArea = std::min(h.codeBlockArea, uint64_t{1} << (w + height));
    h.precinctArea = std::min(h.precinctArea, uint64_t{1} << (ppx + ppy));
  }
}

// The coding styles of the main header: the default and each component's.
void ReadCodingStyles(const File& file, uint64_t at, Header& h) {
  const size_t componentBytes = h.comps.size() > 256 ? 2 : 1;
  VisitMainHeader(file.Fd(), at, [&](uint16_t marker, uint64_t segment, uint16_t length) {
    if (marker != 0xFF52 && marker != 0xFF53) return false;  // COD, COC
    std::vector<unsigned char> body(length - 2u);
    if (!ReadAt(file.Fd(), body.data(), body.size(), segment + 4)) return true;
    // COD: the style, then progression, layers and colour transform; COC:
    // the component, then the style.
    const size_t style = marker == 0xFF52 ? 0 : componentBytes, parameters = marker == 0xFF52 ? 5 : style + 1;
    if (body.size() > parameters) ReadCodingStyle(body[style], body.data() + parameters, body.size() - parameters, h);
    return false;
  });
}

// A .jp2's codestream header, with its image header's size (which the
// library requires to agree) and its palette.
std::optional<uint64_t> ReadJp2(const File& file, Header& h) {
  uint64_t width = 0, height = 0, codestream = 0;
  VisitBoxes(file.Fd(), 0, file.Size(), [&](uint32_t type, uint64_t body, uint64_t end) {
    if (type == 0x6A703263) {  // "jp2c"
      codestream = body;
      return true;
    }
    if (type == 0x6A703268) {  // "jp2h"
      VisitBoxes(file.Fd(), body, end, [&](uint32_t inner, uint64_t innerBody, uint64_t) {
        unsigned char b[8];
        if (inner == 0x69686472 && ReadAt(file.Fd(), b, 8, innerBody)) {  // "ihdr"
          height = Be32(b);
          width = Be32(b + 4);
        } else if (inner == 0x70636C72 && ReadAt(file.Fd(), b, 3, innerBody)) {  // "pclr"
          h.paletteChannels = b[2];
        }
        return false;
      });
    }
    return false;
  });
  if (codestream == 0 || !ReadSiz(file, codestream, h)) return std::nullopt;
  if (width != 0 && height != 0 && (width != h.x1 - h.x0 || height != h.y1 - h.y0)) return std::nullopt;
  return codestream;
}

std::optional<Header> ReadHeader(const std::string& path, bool jp2) {
  const File file(path);
  Header h;
  h.fileSize = file.Size();
  const std::optional<uint64_t> codestream =
      jp2 ? ReadJp2(file, h) : ReadSiz(file, 0, h) ? std::optional<uint64_t>(0) : std::nullopt;
  if (!codestream) return std::nullopt;
  ReadCodingStyles(file, *codestream, h);
  return h;
}

// ---------------------------------------------------------------- the estimates
//
// Calibrated on OpenJPEG 2.5 against the peak resident memory of conversions
// of tiled and single-tile files, subsampled, palettized, 8-bit and 16-bit,
// noise (whose coded bytes outgrow the samples) and smooth: a few percent
// above it, and under an address space limit refused only within a few
// megabytes of the least limit the file converts under.

// The program and its libraries, the file stream's buffer, colour transforms.
constexpr double Base = 8u << 20;
// The library's coding parameters, kept for every tile of the image.
constexpr double PerTile = 9000, PerTileComponent = 1100;
// The library's structures for each code-block and each precinct (of all its
// subbands) of the tile it decodes, with the coded bytes of noise: 430 and
// 540 to 650 measured.
constexpr double PerCodeBlock = 450, PerPrecinct = 680;
// Rows of a tile converted at once on the tile-by-tile path (StripRows).
constexpr uint64_t StripRows = 64;

double SampleBytes(uint32_t prec) { return prec <= 8 ? 1 : prec <= 16 ? 2 : 4; }

// Estimates are added up in floating point: a header's sizes multiplied out
// can pass 64 bits.
double Count(uint64_t n) { return static_cast<double>(n); }
uint64_t Bytes(double estimate) {
  return estimate >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(std::ceil(estimate));
}

}  // namespace

uint64_t DecodeBytes(const std::string& path, bool jp2, bool tileWise) {
  const std::optional<Header> header = ReadHeader(path, jp2);
  if (!header) return 0;
  const Header& h = *header;
  const double comps = static_cast<double>(h.comps.size());
  const double tiles = Count(CeilDiv(h.x1 - h.tx0, h.tdx) * CeilDiv(h.y1 - h.ty0, h.tdy));
  const double fixed = Base + tiles * (PerTile + PerTileComponent * comps);

  // The largest tile: the library widens its samples to 32 bits, beside its
  // code-blocks and precincts, a quarter byte a sample at least, counted as
  // if all were the smallest of the header's, and holds its coded bytes,
  // which for noise outgrow the samples.
  const uint64_t tileWidth = std::min(h.tdx, h.x1 - h.x0), tileHeight = std::min(h.tdy, h.y1 - h.y0);
  double tileSamples = 0, tileBytes = 0;
  bool subsampled = false;
  for (const Component& k : h.comps) {
    const double samples =
        Count(CeilDiv(tileWidth, k.dx) + (k.dx > 1)) * Count(CeilDiv(tileHeight, k.dy) + (k.dy > 1));
    tileSamples += samples;
    tileBytes += samples * SampleBytes(k.prec);
    subsampled = subsampled || k.dx > 1 || k.dy > 1;
  }
  const double codeBlocks =
      tileSamples * std::max(0.25, PerCodeBlock / Count(h.codeBlockArea) + PerPrecinct / Count(h.precinctArea));
  const double coded = std::min(Count(h.fileSize), 1.25 * tileBytes);

  if (tileWise && !subsampled) {
    // Beside it tuvik's copy at the samples' precision, and a strip of it as
    // 32-bit samples and as the picture's three planes.
    const double strip = Count(std::min(StripRows, tileHeight) * tileWidth) * (4 * comps + 3);
    return Bytes(fixed + 4 * tileSamples + codeBlocks + coded + tileBytes + strip + tiles / 8);
  }

  // Whole: the library's image, into which a single tile's samples pass,
  // with the coded bytes then kept to the end; the channels a palette makes
  // of its index component; the picture converted from it, whose planes are
  // filled from one more.
  double imageSamples = 0, largest = 0;
  uint32_t dx = UINT32_MAX, dy = UINT32_MAX;
  for (const Component& k : h.comps) {
    const double samples =
        Count(CeilDiv(h.x1, k.dx) - CeilDiv(h.x0, k.dx)) * Count(CeilDiv(h.y1, k.dy) - CeilDiv(h.y0, k.dy));
    imageSamples += samples;
    largest = std::max(largest, samples);
    dx = std::min(dx, k.dx);
    dy = std::min(dy, k.dy);
  }
  const double image = 4 * imageSamples, palette = 4 * largest * Count(h.paletteChannels);
  const double kept = tiles > 1 ? 4 * tileSamples + codeBlocks : coded;
  const double decoding = image + codeBlocks + coded + (tiles > 1 ? 4 * tileSamples : 0);
  const double applying = image + palette + kept;
  const double width = Count(CeilDiv(h.x1, dx) - CeilDiv(h.x0, dx));
  const double height = Count(CeilDiv(h.y1, dy) - CeilDiv(h.y0, dy));
  const double channels = h.paletteChannels > 0 ? Count(h.paletteChannels) : comps;
  const double planes = channels >= 3 ? 3 : 1;
  const double converting = (palette > 0 ? image - 4 * largest + palette : image) + kept +
                            width * height * (planes + 1) + (width + height) * 4 * std::min(channels, 4.0);
  return Bytes(fixed + std::max({decoding, applying, converting}));
}

uint64_t EncodeBytes(const BitmapInfo& bitmap, int tileSide) {
  const uint64_t width = static_cast<uint64_t>(bitmap.width), height = static_cast<uint64_t>(bitmap.height);
  const uint64_t side = static_cast<uint64_t>(tileSide);
  const double tiles = Count(CeilDiv(width, side) * CeilDiv(height, side));
  const double tileSamples = 3 * Count(std::min(width, side) * std::min(height, side));
  // The indices, the library's coding parameters for every tile, and one
  // tile: tuvik's bytes, and the library's 32-bit samples, code-blocks and
  // coded bytes, which come to 10 bytes a sample.
  const double indices = bitmap.rle8 ? Count(width) * Count(height) : 0;
  return Bytes(Base + indices + tiles * (PerTile + 3 * PerTileComponent) + tileSamples * 11);
}

}  // namespace tuvik
