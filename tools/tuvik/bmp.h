// Bitmap files read and written a few rows at a time, so an image of any
// size passes in bounded memory (a run-length coded one excepted: its
// indices are held whole, one byte a pixel).
//
// A file shorter than its headers say, or run-length data that end before
// the image is complete, is refused with a message naming the file and what
// is missing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tuvik {

// The message is complete and names the file.
class BitmapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Rgb = std::array<uint8_t, 3>;

struct BitmapInfo {
  int width = 0;
  int height = 0;
  int bits = 0;              // 8 or 24
  bool rle8 = false;
  std::vector<Rgb> palette;  // 8 bits: the colours the file lists, at most 256
};

// An 8-bit (uncompressed or run-length coded) or 24-bit bitmap. The
// constructor checks the headers and that the file holds all the pixel data
// (decoding the run-length data); rows are read when asked for. Once the
// pixel data are known whole, beforeHolding, when given, sees the headers'
// description; it may throw to refuse the bitmap, before a run-length coded
// bitmap's indices are held.
class BitmapReader {
 public:
  explicit BitmapReader(const std::string& path,
                        const std::function<void(const BitmapInfo&)>& beforeHolding = nullptr);
  ~BitmapReader();
  BitmapReader(const BitmapReader&) = delete;
  BitmapReader& operator=(const BitmapReader&) = delete;

  const BitmapInfo& Info() const { return FInfo; }
  // Pixels x0 to x0 + count - 1 of row y counted from the top: indices for
  // 8 bits, blue-green-red triples for 24.
  void ReadRow(int y, int x0, int count, uint8_t* out) const;
  // Rows y to y + rows - 1 of the same, stride bytes apart. Rows that hold
  // little beside the pixels asked for are read many at once, ReadSamples
  // pixels or a row, so that a tall narrow bitmap costs a read for many rows
  // rather than one a row.
  void ReadRows(int y, int rows, int x0, int count, uint8_t* out, size_t stride);

 private:
  // What the file and information headers give beside FInfo: where the
  // palette starts, the colours it lists (0 for all), and the offset of
  // the pixel data (0 for right after the palette).
  struct Headers {
    uint64_t paletteStart;
    uint32_t colours, dataOffset;
  };
  Headers ReadHeaders(uint64_t fileSize);
  // Where the palette ends.
  uint64_t ReadPalette(uint64_t at, uint32_t colorsUsed);
  // That the file holds all the pixel data, and the run-length indices.
  void CheckPixelData(uint64_t fileSize, const std::function<void(const BitmapInfo&)>& beforeHolding);
  void DecodeRle8(uint64_t fileSize, uint8_t* indices);

  std::string FPath;
  int FFile = -1;
  BitmapInfo FInfo;
  bool FTopDown = false;
  uint64_t FDataOffset = 0;
  uint64_t FRowBytes = 0;
  std::vector<uint8_t> FIndices;  // run-length coded: every index, rows from the top
  std::vector<uint8_t> FRows;     // rows read at once, as the file has them
};

// Pixels read at once by BitmapReader::ReadRows where rows are narrow.
constexpr uint64_t ReadSamples = 65536;
// The bytes beside a row's pixels asked for, past which a row is read alone:
// some microsecond of copying, what a read of its own costs.
constexpr uint64_t ReadSlack = 4096;

// Throws the BitmapError BitmapWriter throws for an image of that size and
// depth (8 or 24) when no bitmap can hold it: its file would pass 4 GiB.
void RequireBitmap(uint64_t width, uint64_t height, int bits);

// The bytes BitmapWriter::Hold takes for that many rows of an image that
// wide, at that depth.
uint64_t HeldBytes(uint64_t width, uint64_t rows, int bits);

// An uncompressed bottom-up bitmap, 8-bit with the grey ramp or 24-bit,
// written in rectangles in any order. Failures name the file as name.
class BitmapWriter {
 public:
  BitmapWriter(const std::string& path, const std::string& name, int width, int height, int bits);
  ~BitmapWriter();
  BitmapWriter(const BitmapWriter&) = delete;
  BitmapWriter& operator=(const BitmapWriter&) = delete;

  // rows rows of count pixels (indices or blue-green-red), stride bytes
  // apart, placed at column x0 of row y counted from the top. Full rows go
  // out in one write, being next to each other in the file.
  void Write(int y, int x0, int count, int rows, const uint8_t* pixels, size_t stride);
  // Keeps rows y to y + rows - 1 in memory from here on, so that narrow
  // rectangles across them cost a copy each rather than a write a row; they
  // go out in one write when other rows are held, or on Close. Rows written
  // before are not held: their bytes are in the file alone.
  void Hold(int y, int rows);
  // Closes the file; a write error, the close's included, is raised here.
  void Close();

 private:
  [[noreturn]] void Fail(int error) const;
  void WriteAt(const uint8_t* bytes, size_t size, uint64_t offset);
  void Release();
  // Rows y to y + rows - 1 now have bytes in the file.
  void Written(int y, int rows);

  int FFile = -1;
  std::string FName;
  int FWidth, FHeight, FBits;
  uint64_t FRowBytes = 0, FDataOffset = 0;
  std::vector<uint8_t> FBlock;  // full rows as the file has them
  std::vector<uint8_t> FHeld;   // the rows held, as the file has them
  int FHeldTop = 0, FHeldRows = 0;
  std::map<int, int> FWritten;  // rows written, by first row: the row past the last
};

}  // namespace tuvik
