/*
 * Reads 8-bit and 24-bit bitmaps, plain or run-length coded at 8 bits, and writes plain ones.
 * BitmapReader checks the headers, the palette and the size of the pixel data when it is built.
 * Run-length data are decoded then into an index buffer held in memory; plain rows are fetched
 * later with positioned reads, and ReadRows batches rows that lie next to each other in the file.
 * BitmapWriter gives the file its full size and writes the headers at once, then takes rows in any
 * order and flips them to bottom-up storage. Hold buffers a band of rows in memory, and Written
 * tracks the rows already sent, so a held band never overwrites them; Close releases the band and
 * reports a failed close.
 */
#include "bmp.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "regular_file.h"

namespace tuvik {

namespace {

// Little-endian: b[0] is the low byte, so the bytes {0x34, 0x12} give 0x1234; Le32 joins two such
// halves the same way.
uint32_t Le16(const uint8_t* b) { return static_cast<uint32_t>(b[0] | (b[1] << 8)); }
uint32_t Le32(const uint8_t* b) { return Le16(b) | (Le16(b + 2) << 16); }

// Put16 and Put32 write little-endian, the inverse of Le16 and Le32.
void Put16(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b + 2, v >> 16);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Gives "1 row" but "3 rows", for the error messages.
std::string Plural(uint64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Reads up to size bytes at offset; fewer only at the end of the file.
size_t ReadAt(int fd, uint8_t* out, size_t size, uint64_t offset, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    // An interrupted call is retried, and a short positive read loops for the rest; only a read of
    // 0 ends early.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BitmapError("cannot read " + Quoted(path) + ": " + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// The run-length data, read forward in chunks.
class ByteSource {
 public:
  // Serves bytes of [start, end) in order. The path is held by reference, so the caller's string
  // must outlive the source.
  ByteSource(int fd, uint64_t start, uint64_t end, const std::string& path)
      : FFile(fd), FNext(start), FEnd(end), FPath(path) {}
  // Refills on demand, so this is true only when the buffer is spent and nothing more can be read.
  bool AtEnd() { return FAt == FHave && !Fill(); }
  // False when the file ends first.
  bool Take(uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (FAt == FHave && !Fill()) return false;
      out[i] = FBuffer[FAt++];
    }
    return true;
  }

 private:
  // Reads at most 64 KiB, never past FEnd. If the file ends before FEnd, FEnd is pulled back, so
  // later calls report the end without reading again.
  bool Fill() {
    if (FNext >= FEnd) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof FBuffer, FEnd - FNext));
    FHave = ReadAt(FFile, FBuffer, want, FNext, FPath);
    FNext += FHave;
    FAt = 0;
    if (FHave == 0) FEnd = FNext;
    return FHave > 0;
  }

  int FFile;
  // FNext is the file offset of the next chunk; FAt and FHave index into FBuffer.
  uint64_t FNext, FEnd;
  const std::string& FPath;
  uint8_t FBuffer[65536];
  size_t FAt = 0, FHave = 0;
};

}  // namespace

BitmapReader::BitmapReader(const std::string& path, const std::function<void(const BitmapInfo&)>& beforeHolding)
    : FPath(path) {
  const RegularFile file = OpenRegular(path);
  if (file.fd < 0) throw BitmapError(file.failure);
  FFile = file.fd;
  // The descriptor is closed here because the destructor does not run when a constructor throws.
  try {
    const Headers headers = ReadHeaders(file.size);
    const uint64_t paletteEnd = ReadPalette(headers.paletteStart, headers.colours);
    // An offset of 0 is taken for pixel data right after the palette.
    FDataOffset = headers.dataOffset == 0 ? paletteEnd : headers.dataOffset;
    if (FDataOffset < paletteEnd)
      throw BitmapError(Quoted(path) + " is damaged: its pixel data offset " + std::to_string(headers.dataOffset) +
                        " lies inside its headers");
    // Rows are padded to a multiple of 4 bytes: a width of 3 at 24 bits gives (72 + 31) / 32 = 3
    // words, so 12 bytes, of which 3 are padding.
    FRowBytes = ((static_cast<uint64_t>(FInfo.width) * static_cast<uint64_t>(FInfo.bits) + 31) / 32) * 4;
    CheckPixelData(file.size, beforeHolding);
  } catch (...) {
    close(FFile);
    throw;
  }
}

BitmapReader::Headers BitmapReader::ReadHeaders(uint64_t fileSize) {
  const std::string cutShort = Quoted(FPath) + " is cut short: ";
  uint8_t header[54];
  // 54 bytes hold the 14-byte file header and a 40-byte information header. The checks below go
  // from "not a bitmap" to ever more precise "cut short" messages.
  const size_t got = ReadAt(FFile, header, sizeof header, 0, FPath);
  if (got < 2 || header[0] != 'B' || header[1] != 'M') throw BitmapError(Quoted(FPath) + " is not a bitmap");
  if (got < 14) throw BitmapError(cutShort + "its file header needs 14 bytes, the file holds " + std::to_string(got));
  if (got < 18)
    throw BitmapError(cutShort + "its information header needs 40 bytes or more from offset 14, the file holds " +
                      std::to_string(got - 14));
  const uint32_t infoSize = Le32(header + 14);
  if (infoSize < 40)
    throw BitmapError(Quoted(FPath) + " has an information header of " + std::to_string(infoSize) +
                      " bytes; only 40 bytes and more are read");
  // A header longer than 40 bytes must still fit in the file, even though only its first 40 bytes
  // are read.
  if (got < 54 || fileSize < 14 + uint64_t{infoSize})
    throw BitmapError(cutShort + "its information header needs " + std::to_string(infoSize) +
                      " bytes from offset 14, the file holds " + std::to_string(fileSize - 14));

  const int32_t width = static_cast<int32_t>(Le32(header + 18));
  const int32_t height = static_cast<int32_t>(Le32(header + 22));
  FInfo.bits = static_cast<int>(Le16(header + 28));
  const uint32_t compression = Le32(header + 30);
  if (FInfo.bits != 8 && FInfo.bits != 24)
    throw BitmapError(Quoted(FPath) + " has " + std::to_string(FInfo.bits) +
                      " bits per pixel; only 8-bit and 24-bit bitmaps are read");
  // Compression 1 is accepted only at 8 bits; every other non-zero code is refused.
  FInfo.rle8 = FInfo.bits == 8 && compression == 1;
  if (compression != 0 && !FInfo.rle8)
    throw BitmapError(Quoted(FPath) + " uses compression " + std::to_string(compression) + " with " +
                      std::to_string(FInfo.bits) + " bits per pixel, which is not read");
  // A negative height means rows stored top-down. INT32_MIN is refused because negating it would
  // overflow.
  if (width <= 0 || height == 0 || height == INT32_MIN) throw BitmapError(Quoted(FPath) + " holds no pixels");
  FInfo.width = width;
  FInfo.height = height < 0 ? -height : height;
  FTopDown = height < 0;
  // The palette starts right after the information header (offset 54 for a 40-byte header). The
  // colours used and the data offset come from offsets 46 and 10.
  return {14 + uint64_t{infoSize}, Le32(header + 46), Le32(header + 10)};
}

// A colour count of 0 means 256. Each 4-byte entry gives its colour as bytes 2, 1, 0, and its
// fourth byte is dropped. The end offset returned serves as the data offset when the header gives
// 0.
uint64_t BitmapReader::ReadPalette(uint64_t at, uint32_t colorsUsed) {
  if (FInfo.bits != 8) return at;
  const uint32_t colours = colorsUsed == 0 ? 256 : colorsUsed;
  if (colours > 256)
    throw BitmapError(Quoted(FPath) + " lists " + std::to_string(colours) + " palette colours; at most 256 are read");
  std::vector<uint8_t> entries(4 * size_t{colours});
  const size_t have = ReadAt(FFile, entries.data(), entries.size(), at, FPath);
  if (have < entries.size())
    throw BitmapError(Quoted(FPath) + " is cut short: its palette of " + Plural(colours, "colour") + " needs " +
                      std::to_string(entries.size()) + " bytes from offset " + std::to_string(at) +
                      ", the file holds " + std::to_string(have));
  for (uint32_t i = 0; i < colours; ++i)
    FInfo.palette.push_back({entries[4 * i + 2], entries[4 * i + 1], entries[4 * i]});
  return at + entries.size();
}

void BitmapReader::CheckPixelData(uint64_t fileSize, const std::function<void(const BitmapInfo&)>& beforeHolding) {
  if (FInfo.rle8) {
    // Checked whole before the indices are kept, so a file cut short is
    // told as such before the memory its declared size needs is taken.
    DecodeRle8(fileSize, nullptr);
    if (beforeHolding) beforeHolding(FInfo);
    // One index per pixel, row 0 at the top, zeroed so pixels the data skip keep index 0.
    FIndices.assign(static_cast<uint64_t>(FInfo.width) * static_cast<uint64_t>(FInfo.height), 0);
    DecodeRle8(fileSize, FIndices.data());
    return;
  }
  const uint64_t need = FRowBytes * static_cast<uint64_t>(FInfo.height);
  const uint64_t have = fileSize > FDataOffset ? fileSize - FDataOffset : 0;
  if (have < need) {
    // Counts rows not wholly present: with 12-byte rows, a height of 10 and 50 bytes held, 50 / 12
    // = 4 rows are whole and 6 are reported.
    const uint64_t incomplete = FInfo.height - have / FRowBytes;
    throw BitmapError(Quoted(FPath) + " is cut short: its pixel data need " + std::to_string(need) +
                      " bytes from offset " + std::to_string(FDataOffset) + ", the file holds " +
                      std::to_string(have) + "; " + std::to_string(incomplete) + " of its " +
                      Plural(FInfo.height, "row") + (incomplete == 1 ? " is" : " are") + " missing or incomplete");
  }
  if (beforeHolding) beforeHolding(FInfo);
}

BitmapReader::~BitmapReader() { close(FFile); }

// The run-length data must describe the whole image: ending it early (end of
// bitmap before the last row, or the file ending at a clean break before
// then) and a code cut off by the end of the file are both refused. Pixels
// skipped by an end of line or a move keep index 0. Without indices the data
// are only checked.
void BitmapReader::DecodeRle8(uint64_t fileSize, uint8_t* indices) {
  const uint64_t width = static_cast<uint64_t>(FInfo.width), height = static_cast<uint64_t>(FInfo.height);
  ByteSource source(FFile, FDataOffset, fileSize, FPath);
  uint64_t x = 0, y = 0;  // y counts rows as stored
  auto where = [&] { return "row " + std::to_string(y + 1) + " of " + std::to_string(height) + " as stored"; };
  auto cutShort = [&](const std::string& what) {
    throw BitmapError(Quoted(FPath) + " is cut short: its run-length data " + what + " in " + where());
  };
  auto damaged = [&](const std::string& what) {
    throw BitmapError(Quoted(FPath) + " is damaged: its run-length data " + what + " in " + where());
  };
  // Complete when every row has ended, or when the last row is filled to the width without a final
  // end of line.
  auto complete = [&] { return y >= height || (y + 1 == height && x == width); };
  // Checks that the run fits, then maps the stored row to a top-down index: bottom-up with a
  // height of 4, stored row 0 is row 3. Returns null when only checking.
  auto row = [&](uint64_t count) {
    if (y >= height) damaged("go past the last row");
    if (x + count > width) damaged("pass the end of the row");
    const uint64_t fromTop = FTopDown ? y : height - 1 - y;
    uint8_t* at = indices ? indices + fromTop * width + x : nullptr;
    x += count;
    return at;
  };
  for (;;) {
    if (source.AtEnd()) {
      if (complete()) return;
      cutShort("end before the image is complete");
    }
    uint8_t code[2];
    if (!source.Take(code, 2)) cutShort("run past the end of the file");
    // A code with a non-zero first byte is a run of that many copies of its second byte.
    if (code[0] > 0) {
      if (uint8_t* at = row(code[0])) std::memset(at, code[1], code[0]);
    } else if (code[1] == 0) {  // end of line
      x = 0;
      ++y;
    } else if (code[1] == 1) {  // end of bitmap
      if (!complete()) cutShort("end before the image is complete");
      return;
    } else if (code[1] == 2) {  // move right and up
      uint8_t move[2];
      if (!source.Take(move, 2)) cutShort("run past the end of the file");
      x += move[0];
      y += move[1];
      // A move may land at the width or on row `height`, but on row `height` only at x = 0, which
      // matches what complete() accepts.
      if (x > width || y > height || (y == height && x > 0)) damaged("move past the image");
    } else {  // literal indices, padded to an even count
      const uint8_t count = code[1];
      uint8_t literal[256];
      // An odd count reads one padding byte: 3 literals take 4 bytes. 255 + 1 fits the 256-byte
      // buffer.
      if (!source.Take(literal, count + (count & 1u))) cutShort("run past the end of the file");
      if (uint8_t* at = row(count)) std::memcpy(at, literal, count);
    }
  }
}

// y counts from the top. Run-length images copy from the decoded indices; plain ones read count
// pixels at x0 of the stored row in one call.
void BitmapReader::ReadRow(int y, int x0, int count, uint8_t* out) const {
  const size_t pixelBytes = static_cast<size_t>(FInfo.bits / 8);
  if (FInfo.rle8) {
    std::memcpy(out, FIndices.data() + static_cast<uint64_t>(y) * static_cast<uint64_t>(FInfo.width) +
                         static_cast<uint64_t>(x0),
                static_cast<size_t>(count));
    return;
  }
  const uint64_t stored = FTopDown ? static_cast<uint64_t>(y) : static_cast<uint64_t>(FInfo.height - 1 - y);
  const size_t size = static_cast<size_t>(count) * pixelBytes;
  const uint64_t at = FDataOffset + stored * FRowBytes + static_cast<uint64_t>(x0) * pixelBytes;
  // The size was checked on opening; a file cut while being read still fails.
  if (ReadAt(FFile, out, size, at, FPath) < size)
    throw BitmapError(Quoted(FPath) + " is cut short: it ended while being read");
}

void BitmapReader::ReadRows(int y, int rows, int x0, int count, uint8_t* out, size_t stride) {
  const size_t size = static_cast<size_t>(count) * static_cast<size_t>(FInfo.bits / 8);
  // When a row holds more than ReadSlack bytes beyond those wanted, rows are read one by one;
  // otherwise whole rows are read in batches and the wanted part copied out.
  if (FInfo.rle8 || FRowBytes > size + ReadSlack) {
    for (int i = 0; i < rows; ++i) ReadRow(y + i, x0, count, out + static_cast<size_t>(i) * stride);
    return;
  }
  const uint64_t width = static_cast<uint64_t>(FInfo.width), height = static_cast<uint64_t>(FInfo.height);
  const uint64_t together = std::max<uint64_t>(1, ReadSamples / width);
  const size_t skip = static_cast<size_t>(x0) * static_cast<size_t>(FInfo.bits / 8);
  for (uint64_t done = 0; done < static_cast<uint64_t>(rows);) {
    const uint64_t n = std::min<uint64_t>(together, static_cast<uint64_t>(rows) - done);
    const uint64_t top = static_cast<uint64_t>(y) + done;
    // The rows lie next to each other in the file, from the first stored.
    const uint64_t first = FTopDown ? top : height - top - n;
    const size_t bytes = static_cast<size_t>(n * FRowBytes);
    // FRows only grows, so it is reused across calls.
    FRows.resize(std::max(FRows.size(), bytes));
    // The size was checked on opening; a file cut while being read still fails.
    if (ReadAt(FFile, FRows.data(), bytes, FDataOffset + first * FRowBytes, FPath) < bytes)
      throw BitmapError(Quoted(FPath) + " is cut short: it ended while being read");
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t stored = FTopDown ? i : n - 1 - i;
      std::memcpy(out + (done + i) * stride, FRows.data() + stored * FRowBytes + skip, size);
    }
    done += n;
  }
}

namespace {

uint64_t RowBytes(uint64_t width, int bits) { return ((width * static_cast<uint64_t>(bits) + 31) / 32) * 4; }
// 14 + 40 header bytes, plus a 256-entry palette of 4 bytes each at 8 bits.
uint64_t DataOffset(int bits) { return 14 + 40 + (bits == 8 ? 1024 : 0); }

}  // namespace

// The header keeps the file and data sizes in 32 bits, so the whole file must stay within
// 0xFFFFFFFF bytes.
void RequireBitmap(uint64_t width, uint64_t height, int bits) {
  // A side of 2^32 or more is past any file of 4 GiB, and within 64 bits here.
  if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu || DataOffset(bits) + RowBytes(width, bits) * height > 0xFFFFFFFFu)
    throw BitmapError("the image is too large for a bitmap");
}

uint64_t HeldBytes(uint64_t width, uint64_t rows, int bits) { return RowBytes(width, bits) * rows; }

BitmapWriter::BitmapWriter(const std::string& path, const std::string& name, int width, int height, int bits)
    : FName(name), FWidth(width), FHeight(height), FBits(bits) {
  RequireBitmap(static_cast<uint64_t>(width), static_cast<uint64_t>(height), bits);
  FRowBytes = RowBytes(static_cast<uint64_t>(width), bits);
  FDataOffset = DataOffset(bits);
  const uint64_t size = FDataOffset + FRowBytes * static_cast<uint64_t>(height);

  FFile = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (FFile < 0) throw BitmapError("cannot create " + Quoted(name) + ": " + std::strerror(errno));
  std::vector<uint8_t> header(FDataOffset, 0);
  header[0] = 'B';
  header[1] = 'M';
  Put32(&header[2], static_cast<uint32_t>(size));
  Put32(&header[10], static_cast<uint32_t>(FDataOffset));
  Put32(&header[14], 40);
  Put32(&header[18], static_cast<uint32_t>(width));
  Put32(&header[22], static_cast<uint32_t>(height));
  Put16(&header[26], 1);
  Put16(&header[28], static_cast<uint32_t>(bits));
  Put32(&header[34], static_cast<uint32_t>(FRowBytes * static_cast<uint64_t>(height)));
  Put32(&header[38], 2835);
  Put32(&header[42], 2835);
  if (bits == 8) {
    Put32(&header[46], 256);
    // A grey palette: entry i holds i in each of its three colour bytes and 0 in the fourth.
    for (uint32_t i = 0; i < 256; ++i) Put32(&header[54 + 4 * i], i * 0x010101u);
  }
  // The full size at once: row padding reads as zero, and a size limit fails
  // here rather than after the coding.
  if (ftruncate(FFile, static_cast<off_t>(size)) != 0) Fail(errno);
  WriteAt(header.data(), header.size(), 0);
}

BitmapWriter::~BitmapWriter() {
  if (FFile >= 0) close(FFile);
}

void BitmapWriter::Fail(int error) const {
  throw BitmapError("cannot write " + Quoted(FName) + ": " + std::strerror(error));
}

void BitmapWriter::WriteAt(const uint8_t* bytes, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(FFile, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
}

// Rows wholly inside the held band go to memory. Full-width blocks of rows go out in one reversed
// write; everything else goes row by row. The row padding is left at the zeros that ftruncate
// gave.
void BitmapWriter::Write(int y, int x0, int count, int rows, const uint8_t* pixels, size_t stride) {
  const uint64_t pixelBytes = static_cast<uint64_t>(FBits / 8);
  const size_t size = static_cast<size_t>(count) * pixelBytes;
  if (FHeldRows > 0 && y >= FHeldTop && y + rows <= FHeldTop + FHeldRows) {
    for (int r = 0; r < rows; ++r) {
      // The held band is stored bottom-up, with its last row first.
      const uint64_t stored = static_cast<uint64_t>(FHeldTop + FHeldRows - 1 - (y + r));
      std::memcpy(FHeld.data() + stored * FRowBytes + static_cast<uint64_t>(x0) * pixelBytes,
                  pixels + static_cast<size_t>(r) * stride, size);
    }
    return;
  }
  // Rows partly held go out first, so that the file has them before these.
  if (FHeldRows > 0 && y < FHeldTop + FHeldRows && y + rows > FHeldTop) Release();
  Written(y, rows);
  if (x0 == 0 && count == FWidth && rows > 1) {
    const size_t rowBytes = static_cast<size_t>(FRowBytes);
    FBlock.resize(static_cast<size_t>(rows) * rowBytes);
    for (int r = 0; r < rows; ++r) {
      uint8_t* stored = FBlock.data() + static_cast<size_t>(rows - 1 - r) * rowBytes;
      std::memcpy(stored, pixels + static_cast<size_t>(r) * stride, size);
      std::memset(stored + size, 0, rowBytes - size);
    }
    // Rows y to y + rows - 1 start at stored row FHeight - y - rows: a height of 10, y 2 and 3
    // rows give stored row 5.
    WriteAt(FBlock.data(), FBlock.size(), FDataOffset + static_cast<uint64_t>(FHeight - y - rows) * FRowBytes);
    return;
  }
  for (int r = 0; r < rows; ++r) {
    const uint64_t stored = static_cast<uint64_t>(FHeight - 1 - (y + r));
    WriteAt(pixels + static_cast<size_t>(r) * stride, size,
            FDataOffset + stored * FRowBytes + static_cast<uint64_t>(x0) * pixelBytes);
  }
}

// Asking for the same band again keeps what it holds. Otherwise the old band is released, and no
// new band is held when any of its rows has already been written.
void BitmapWriter::Hold(int y, int rows) {
  if (FHeldRows > 0 && y == FHeldTop && rows == FHeldRows) return;
  Release();
  // The held rows go out whole, padding and all: any of them in the file
  // already would be overwritten by what was never given here.
  auto after = FWritten.upper_bound(y);
  // The first check finds a written range that starts inside the band; the second finds one that
  // starts before y and reaches into the band.
  if (after != FWritten.end() && after->first < y + rows) return;
  if (after != FWritten.begin() && std::prev(after)->second > y) return;
  FHeld.assign(static_cast<size_t>(HeldBytes(static_cast<uint64_t>(FWidth), static_cast<uint64_t>(rows), FBits)), 0);
  FHeldTop = y;
  FHeldRows = rows;
}

void BitmapWriter::Release() {
  if (FHeldRows == 0) return;
  const int top = FHeldTop, rows = FHeldRows;
  // Cleared before the write, so a write that throws leaves no band for Close to release again.
  FHeldRows = 0;
  Written(top, rows);
  WriteAt(FHeld.data(), FHeld.size(), FDataOffset + static_cast<uint64_t>(FHeight - top - rows) * FRowBytes);
}

// FWritten maps the first row to one past the last row of each range. Ranges that overlap or touch
// are merged: {0→3, 5→8} with rows 3 to 5 gives {0→8}.
void BitmapWriter::Written(int y, int rows) {
  int first = y, end = y + rows;
  auto at = FWritten.upper_bound(first);
  if (at != FWritten.begin() && std::prev(at)->second >= first) --at;
  while (at != FWritten.end() && at->first <= end) {
    first = std::min(first, at->first);
    end = std::max(end, at->second);
    at = FWritten.erase(at);
  }
  FWritten.emplace(first, end);
}

// Setting FFile to -1 keeps the destructor from closing again. Unlike the destructor, this reports
// a failed close.
void BitmapWriter::Close() {
  Release();
  const int fd = FFile;
  FFile = -1;
  if (close(fd) != 0) Fail(errno);
}

}  // namespace tuvik
