#include "codestream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <optional>
#include <vector>

namespace tuvik {

uint16_t Be16(const unsigned char* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

uint32_t Be32(const unsigned char* b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

File::File(const std::string& path) : FFd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
  struct stat st;
  if (FFd >= 0 && fstat(FFd, &st) == 0 && S_ISREG(st.st_mode)) FSize = static_cast<uint64_t>(st.st_size);
}

File::~File() {
  if (FFd >= 0) close(FFd);
}

bool ReadAt(int fd, unsigned char* out, size_t size, uint64_t at) {
  return pread(fd, out, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
}

void VisitBoxes(int fd, uint64_t start, uint64_t end, const BoxVisitor& visit) {
  for (uint64_t at = start; at <= end && end - at >= 8;) {
    unsigned char head[16];
    if (!ReadAt(fd, head, 8, at)) return;
    uint64_t length = Be32(head), body = at + 8;
    if (length == 1) {
      if (!ReadAt(fd, head + 8, 8, at + 8)) return;
      length = uint64_t{Be32(head + 8)} << 32 | Be32(head + 12);
      body += 8;
    } else if (length == 0) {
      length = end - at;
    }
    if (length < body - at || length > end - at) return;
    if (visit(Be32(head + 4), body, at + length)) return;
    at += length;
  }
}

namespace {

constexpr uint16_t Soc = 0xFF4F, Siz = 0xFF51, Sot = 0xFF90, Eoc = 0xFFD9;
constexpr uint32_t Jp2c = 0x6A703263;
// A tile-part header: SOT, Lsot, Isot, Psot, TPsot, TNsot; its part at least
// adds the start-of-data marker.
constexpr uint64_t SotBytes = 12, SmallestPart = SotBytes + 2;

// Where the codestream starts: in the body of a JP2 file's first jp2c box.
std::optional<uint64_t> CodestreamStart(const File& file, bool jp2) {
  if (!jp2) return 0;
  std::optional<uint64_t> start;
  // Unbounded: the codestream's box of a file cut short runs past its end.
  VisitBoxes(file.Fd(), 0, UINT64_MAX, [&](uint32_t type, uint64_t body, uint64_t) {
    if (type == Jp2c) start = body;
    return start.has_value();
  });
  return start;
}

// The number of tiles and where the first tile-part header starts.
struct TileGrid {
  uint64_t tiles = 0;
  uint64_t firstPart = 0;
};

std::optional<TileGrid> ReadGrid(const File& file, uint64_t start) {
  unsigned char siz[40];  // SOC, then SIZ up to the tiles' offset
  if (!ReadAt(file.Fd(), siz, sizeof siz, start) || Be16(siz) != Soc || Be16(siz + 2) != Siz) return std::nullopt;
  const uint32_t width = Be32(siz + 8), height = Be32(siz + 12), tileWidth = Be32(siz + 24),
                 tileHeight = Be32(siz + 28), tileLeft = Be32(siz + 32), tileTop = Be32(siz + 36);
  if (tileWidth == 0 || tileHeight == 0 || width <= tileLeft || height <= tileTop) return std::nullopt;
  TileGrid grid;
  grid.tiles = uint64_t{(width - tileLeft - 1) / tileWidth + 1} * ((height - tileTop - 1) / tileHeight + 1);
  if (grid.tiles > 0xFFFF) return std::nullopt;  // more than tile-part headers can name
  const std::optional<uint64_t> firstPart = VisitMainHeader(file.Fd(), start, [](uint16_t, uint64_t, uint16_t) {
    return false;
  });
  if (!firstPart) return std::nullopt;
  grid.firstPart = *firstPart;
  return grid;
}

}  // namespace

std::optional<uint64_t> VisitMainHeader(int fd, uint64_t start, const SegmentVisitor& visit) {
  for (uint64_t at = start + 2;;) {
    unsigned char segment[4];
    if (!ReadAt(fd, segment, 2, at)) return std::nullopt;
    if (Be16(segment) == Sot) return at;
    if (segment[0] != 0xFF || !ReadAt(fd, segment + 2, 2, at + 2) || Be16(segment + 2) < 2) return std::nullopt;
    if (visit(Be16(segment), at, Be16(segment + 2))) return std::nullopt;
    at += 2 + Be16(segment + 2);
  }
}

namespace {

struct Tile {
  std::bitset<256> parts;  // TPsot of each part wholly in the file
  uint8_t count = 0;       // TNsot: 0 while its parts are not counted
  bool cut = false;        // a part of it ends past the end of the file, or
                           // more may follow and the file ends instead

  // With the codestream's end marker after the tiles, nothing was cut off:
  // a part missing before it is damage that is left to the decoder.
  bool Complete(bool closed) const {
    if (cut) return false;
    if (count == 0 || closed) return parts.any();
    for (size_t p = 0; p < count; ++p)
      if (!parts[p]) return false;
    return true;
  }
  // Complete, and no later part of it can be missing.
  bool Settled() const { return count != 0 && Complete(false); }
};

}  // namespace

std::string MissingTiles(const std::string& path, bool jp2) {
  const File file(path);
  if (file.Fd() < 0) return {};
  const std::optional<uint64_t> start = CodestreamStart(file, jp2);
  const std::optional<TileGrid> grid = start ? ReadGrid(file, *start) : std::nullopt;
  if (!grid) return {};

  // Tile parts follow each other by their lengths until every tile has all
  // its parts; where parts are not counted, up to the end marker, which must
  // then be there.
  std::vector<Tile> tiles(grid->tiles);
  uint64_t settled = 0;
  bool cutHeader = false;          // a tile-part header of an unknown tile cut short
  std::optional<uint16_t> latest;  // the tile of the last part read
  bool closed = false;             // the end marker follows the last part
  for (uint64_t at = grid->firstPart; settled < tiles.size();) {
    unsigned char sot[SotBytes] = {};
    const uint64_t left = file.Size() - at;
    const bool marked = ReadAt(file.Fd(), sot, std::min(left, SotBytes), at) && left >= 2;
    if (!marked || Be16(sot) != Sot) {
      // The tiles end. Only the end marker tells that a tile which does not
      // count its parts has no more; other damage is left to the decoder.
      closed = marked && Be16(sot) == Eoc;
      if (latest && tiles[*latest].count == 0 && !closed) tiles[*latest].cut = true;
      break;
    }
    if (left < SotBytes) {
      if (left >= 6 && Be16(sot + 4) < tiles.size()) tiles[Be16(sot + 4)].cut = true;
      else cutHeader = true;
      break;
    }
    const uint16_t index = Be16(sot + 4);
    const uint64_t length = Be32(sot + 6);  // 0: up to the end of the codestream
    if (index >= tiles.size() || (length != 0 && length < SmallestPart)) break;
    Tile& tile = tiles[index];
    const bool wasSettled = tile.Settled();
    tile.count = std::max(tile.count, sot[11]);
    if (length > left) tile.cut = true;
    else tile.parts.set(sot[10]);
    if (wasSettled != tile.Settled()) settled = wasSettled ? settled - 1 : settled + 1;
    if (length == 0 || tile.cut) break;
    latest = index;
    at += length;
  }
  uint64_t missing = static_cast<uint64_t>(
      std::count_if(tiles.begin(), tiles.end(), [closed](const Tile& t) { return !t.Complete(closed); }));
  if (cutHeader) missing = std::max<uint64_t>(missing, 1);
  if (missing == 0) return {};
  return std::to_string(missing) + " of its " + std::to_string(tiles.size()) +
         (missing == 1 ? " tiles is" : " tiles are") + " missing or cut short";
}

}  // namespace tuvik
