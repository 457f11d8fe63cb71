// Test bitmaps written byte by byte, and a scratch folder per test.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pellmar::test {

using Rgb = std::array<uint8_t, 3>;

struct BitmapSpec {
  int width = 1;
  int height = 1;
  int bits = 24;                  // 8 or 24 (other values: header only)
  std::vector<Rgb> palette;       // 8-bit: written as blue, green, red, 0
  bool topDown = false;           // negative height
  bool rle8 = false;              // 8-bit run-length coding
  uint32_t infoSize = 40;         // 40, 108 or 124
  uint32_t colorsUsed = 0;        // the header field; palette.size() entries are written
  // Pixel (x, y) from the top: the index for 8 bits, the colour for 24.
  std::function<uint8_t(int x, int y)> index;
  std::function<Rgb(int x, int y)> colour;
};

std::vector<uint8_t> EncodeBitmap(const BitmapSpec& spec);
// An 8-bit run-length coded bitmap of a colour palette declaring that size,
// whose data end every row at once: two bytes a row, every index 0.
std::vector<uint8_t> BlankRle8(uint32_t width, uint32_t height);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

std::vector<Rgb> GreyRamp();
std::vector<Rgb> RandomPalette(uint32_t seed);
// The colour that the bitmap description gives pixel (x, y).
Rgb ExpectedColour(const BitmapSpec& spec, int x, int y);

// A fresh folder under the system's temporary folder, removed with everything
// in it at destruction.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return FPath; }
  // Creates (if needed) and returns the subfolder name.
  std::string Sub(const std::string& name) const;

 private:
  std::string FPath;
};

std::vector<std::string> FolderEntries(const std::string& folder);  // names, sorted

// Starts the program args[0] with the rest of args as its arguments, its
// output discarded, its error stream written to stderrPath, its address
// space limited to that many bytes (UINT64_MAX: no limit), its environment
// the parent's with each "NAME=value" of environment set and each bare
// "NAME" removed, and its processor time limited to that many seconds, past
// which it ends without a core (0: no limit). The child's process id, or -1.
int StartProgram(const std::vector<std::string>& args, const std::string& stderrPath,
                 uint64_t addressSpace = UINT64_MAX, const std::vector<std::string>& environment = {},
                 unsigned processorSeconds = 0);

}  // namespace pellmar::test
