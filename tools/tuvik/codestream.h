// The structure of a JPEG 2000 file read without the library: its boxes, and
// whether its codestream holds every tile.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tuvik {

uint16_t Be16(const unsigned char* b);
uint32_t Be32(const unsigned char* b);

// A file opened to read, with its size: 0 unless it is a regular file.
class File {
 public:
  explicit File(const std::string& path);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int Fd() const { return FFd; }
  uint64_t Size() const { return FSize; }

 private:
  int FFd;
  uint64_t FSize = 0;
};

// Reads size bytes of an open file from offset at; false when it holds fewer.
bool ReadAt(int fd, unsigned char* out, size_t size, uint64_t at);

// Walks the boxes of [start, end) in order until visit(type, body, end of the
// box) returns true. A box that does not fit ends the walk unvisited: damage
// is left to the decoder.
using BoxVisitor = std::function<bool(uint32_t type, uint64_t body, uint64_t end)>;
void VisitBoxes(int fd, uint64_t start, uint64_t end, const BoxVisitor& visit);

// Walks the marker segments of the main header of the codestream at start,
// from its size marker on, until visit(marker, offset of the marker, segment
// length) returns true. Where the first tile part starts; nothing when visit
// stopped or the header breaks off before it.
using SegmentVisitor = std::function<bool(uint16_t marker, uint64_t at, uint16_t length)>;
std::optional<uint64_t> VisitMainHeader(int fd, uint64_t start, const SegmentVisitor& visit);

// Why the tiles of a .jp2 file (or, jp2 false, of a bare codestream) cannot
// all be decoded as they were coded: "N of its M tiles are missing or cut
// short". Each tile needs all its parts in the file, each as long as its
// header says; where a tile does not count its parts, the end marker must
// follow its last. Empty when they are all there, and when the structure
// cannot be followed far enough to tell: that is left to the decoder. Once
// every tile is complete, nothing after it is read.
std::string MissingTiles(const std::string& path, bool jp2);

}  // namespace tuvik
