#include "budget.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace tuvik {
namespace {

// ---------------------------------------------------------------- the process

// A "Name: value kB" line of a /proc file in bytes.
std::optional<uint64_t> ProcField(const char* file, const char* name) {
  std::FILE* f = std::fopen(file, "re");
  if (!f) return std::nullopt;
  std::optional<uint64_t> value;
  const size_t length = std::strlen(name);
  char line[256];
  unsigned long long kb = 0;
  while (!value && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
        std::sscanf(line + length + 1, "%llu", &kb) == 1)
      value = uint64_t{kb} * 1024;
  std::fclose(f);
  return value;
}

// What a limit leaves beside what the process already counts against it.
uint64_t LimitLeft(int resource, const char* usedField) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  const uint64_t used = ProcField("/proc/self/status", usedField).value_or(0);
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

// ---------------------------------------------------------------- the headers

uint64_t Be(const unsigned char* b, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b[i];
  return v;
}

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

struct Component {
  uint32_t prec, dx, dy;
};

// What the memory of a decoding follows: the image's and tiles' sizes on the
// reference grid, the components, and the palette's channels.
struct Header {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, tdx = 0, tdy = 0, tx0 = 0, ty0 = 0;
  std::vector<Component> comps;
  uint64_t paletteChannels = 0;
  uint64_t fileSize = 0;
};

class File {
 public:
  explicit File(const std::string& path) : FFile(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    struct stat st;
    if (FFile >= 0 && fstat(FFile, &st) == 0 && S_ISREG(st.st_mode)) FSize = static_cast<uint64_t>(st.st_size);
  }
  ~File() {
    if (FFile >= 0) close(FFile);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  uint64_t Size() const { return FSize; }
  bool Read(unsigned char* out, size_t size, uint64_t at) const {
    return at + size <= FSize && pread(FFile, out, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
  }
  // Calls visit(type, body, end) for the boxes of [start, end) until it says stop.
  template <class Visit>
  void Boxes(uint64_t start, uint64_t end, Visit&& visit) const {
    for (uint64_t at = start; at + 8 <= end;) {
      unsigned char head[16];
      if (!Read(head, 8, at)) return;
      uint64_t length = Be(head, 4), body = at + 8;
      if (length == 1) {
        if (!Read(head + 8, 8, at + 8)) return;
        length = Be(head + 8, 8);
        body += 8;
      } else if (length == 0) {
        length = end - at;
      }
      if (length < body - at || length > end - at) return;
      if (visit(Be(head + 4, 4), body, at + length)) return;
      at += length;
    }
  }

 private:
  int FFile;
  uint64_t FSize = 0;
};

// The size marker at the start of a codestream, checked as the library
// checks it.
bool ReadSiz(const File& file, uint64_t at, Header& h) {
  unsigned char siz[42];
  if (!file.Read(siz, sizeof siz, at) || Be(siz, 4) != 0xFF4FFF51) return false;
  const uint64_t length = Be(siz + 4, 2), count = Be(siz + 40, 2);
  if (count < 1 || count > 16384 || length != 38 + 3 * count) return false;
  h.x1 = Be(siz + 8, 4);
  h.y1 = Be(siz + 12, 4);
  h.x0 = Be(siz + 16, 4);
  h.y0 = Be(siz + 20, 4);
  h.tdx = Be(siz + 24, 4);
  h.tdy = Be(siz + 28, 4);
  h.tx0 = Be(siz + 32, 4);
  h.ty0 = Be(siz + 36, 4);
  if (h.x0 >= h.x1 || h.y0 >= h.y1 || h.tdx == 0 || h.tdy == 0 || h.tx0 > h.x0 || h.ty0 > h.y0 ||
      h.tx0 + h.tdx <= h.x0 || h.ty0 + h.tdy <= h.y0)
    return false;
  if (CeilDiv(h.x1 - h.tx0, h.tdx) > 65535 / CeilDiv(h.y1 - h.ty0, h.tdy)) return false;
  std::vector<unsigned char> comps(3 * count);
  if (!file.Read(comps.data(), comps.size(), at + sizeof siz)) return false;
  for (size_t c = 0; c < count; ++c) {
    const Component k{(comps[3 * c] & 0x7Fu) + 1u, comps[3 * c + 1], comps[3 * c + 2]};
    if (k.prec > 31 || k.dx < 1 || k.dy < 1) return false;
    h.comps.push_back(k);
  }
  return true;
}

// A .jp2's codestream header, with its image header's size (which the
// library requires to agree) and its palette.
bool ReadJp2(const File& file, Header& h) {
  uint64_t width = 0, height = 0, codestream = 0;
  file.Boxes(0, file.Size(), [&](uint64_t type, uint64_t body, uint64_t end) {
    if (type == 0x6A703263) {  // "jp2c"
      codestream = body;
      return true;
    }
    if (type == 0x6A703268) {  // "jp2h"
      file.Boxes(body, end, [&](uint64_t inner, uint64_t innerBody, uint64_t) {
        unsigned char b[8];
        if (inner == 0x69686472 && file.Read(b, 8, innerBody)) {  // "ihdr"
          height = Be(b, 4);
          width = Be(b + 4, 4);
        } else if (inner == 0x70636C72 && file.Read(b, 3, innerBody)) {  // "pclr"
          h.paletteChannels = b[2];
        }
        return false;
      });
    }
    return false;
  });
  if (codestream == 0 || !ReadSiz(file, codestream, h)) return false;
  return width == 0 || height == 0 || (width == h.x1 - h.x0 && height == h.y1 - h.y0);
}

std::optional<Header> ReadHeader(const std::string& path) {
  const File file(path);
  Header h;
  h.fileSize = file.Size();
  static const unsigned char jp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  unsigned char start[12];
  const bool jp2 = file.Read(start, sizeof start, 0) && std::memcmp(start, jp2Signature, sizeof start) == 0;
  if (jp2 ? !ReadJp2(file, h) : !ReadSiz(file, 0, h)) return std::nullopt;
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

uint64_t MemoryLeft() {
  uint64_t machine = UINT64_MAX;
  if (const std::optional<uint64_t> available = ProcField("/proc/meminfo", "MemAvailable"))
    machine = *available + ProcField("/proc/meminfo", "SwapFree").value_or(0);
  return std::min({machine, LimitLeft(RLIMIT_AS, "VmSize"), LimitLeft(RLIMIT_DATA, "VmData")});
}

void RequireMemory(uint64_t bytes) {
  if (bytes > MemoryLeft()) throw std::bad_alloc();
}

uint64_t DecodeBytes(const std::string& path, bool tileWise) {
  const std::optional<Header> header = ReadHeader(path);
  if (!header) return 0;
  const Header& h = *header;
  const double comps = static_cast<double>(h.comps.size());
  const double tiles = Count(CeilDiv(h.x1 - h.tx0, h.tdx) * CeilDiv(h.y1 - h.ty0, h.tdy));
  const double fixed = Base + tiles * (PerTile + PerTileComponent * comps);

  // The largest tile: the library widens its samples to 32 bits, beside a
  // quarter byte a sample for its code-blocks, and holds its coded bytes,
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
  const double codeBlocks = tileSamples / 4, coded = std::min(Count(h.fileSize), 1.25 * tileBytes);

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
