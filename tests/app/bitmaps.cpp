/*
 * Builds BMP files byte by byte from a BitmapSpec, and provides the other helpers the tests share:
 * binary file reading and writing, palettes, the colour each spec pixel should show, a temporary
 * folder that is deleted on destruction, and a way to start a program with limits. EncodeBitmap
 * encodes the pixel rows first, because the file-size and image-size header fields depend on their
 * length. BlankRle8 reuses EncodeBitmap's headers and palette, then replaces the dimensions and
 * the pixel data.
 */
#include "bitmaps.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string_view>

namespace pellmar::test {

namespace {

// Little-endian: for v = 0x1234, b[at] gets 0x34 and b[at+1] gets 0x12. Bits above the low 16 are
// dropped by the casts.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

}  // namespace

std::vector<uint8_t> EncodeBitmap(const BitmapSpec& spec) {
  const size_t paletteBytes = 4 * spec.palette.size();
  // A 14-byte file header, then the info header, then 4 bytes per palette entry: 14 + 40 + 4 × 256
  // = 1078.
  const size_t offset = 14 + spec.infoSize + paletteBytes;
  std::vector<uint8_t> pixels;
  // Rows are padded to a multiple of 4 bytes: a width of 5 at 24 bits gives (120 + 31) / 32 = 4
  // words, so 16 bytes.
  const size_t rowBytes = ((static_cast<size_t>(spec.width) * static_cast<size_t>(spec.bits) + 31) / 32) * 4;
  for (int row = 0; row < spec.height; ++row) {
    // Bottom-up files store the bottom row first, while index and colour count y from the top.
    const int y = spec.topDown ? row : spec.height - 1 - row;
    if (spec.rle8) {
      // Every pixel its own run: count 1, index; then end of line.
      for (int x = 0; x < spec.width; ++x) {
        pixels.push_back(1);
        pixels.push_back(spec.index(x, y));
      }
      // Escape 0 followed by 0 ends a line, and by 1 ends the bitmap, so the last row gets 0, 1.
      // RLE rows are not padded to rowBytes.
      pixels.push_back(0);
      pixels.push_back(row + 1 == spec.height ? 1 : 0);
      continue;
    }
    std::vector<uint8_t> line(rowBytes, 0);
    for (int x = 0; x < spec.width; ++x) {
      // Any other bit depth leaves the row all zero.
      if (spec.bits == 8) {
        line[static_cast<size_t>(x)] = spec.index(x, y);
      } else if (spec.bits == 24) {
        const Rgb c = spec.colour(x, y);
        line[3 * static_cast<size_t>(x)] = c[2];
        line[3 * static_cast<size_t>(x) + 1] = c[1];
        line[3 * static_cast<size_t>(x) + 2] = c[0];
      }
    }
    pixels.insert(pixels.end(), line.begin(), line.end());
  }

  // Zero-filled, so every header field not set below stays 0.
  std::vector<uint8_t> file(offset, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<uint32_t>(offset + pixels.size()));
  Put32(file, 10, static_cast<uint32_t>(offset));
  Put32(file, 14, spec.infoSize);
  Put32(file, 18, static_cast<uint32_t>(spec.width));
  // A top-down height is stored as the two's complement of the negative value.
  Put32(file, 22, static_cast<uint32_t>(spec.topDown ? -spec.height : spec.height));
  Put16(file, 26, 1);
  Put16(file, 28, static_cast<uint32_t>(spec.bits));
  Put32(file, 30, spec.rle8 ? 1 : 0);
  Put32(file, 34, static_cast<uint32_t>(pixels.size()));
  Put32(file, 46, spec.colorsUsed);
  for (size_t i = 0; i < spec.palette.size(); ++i) {
    const size_t at = 14 + spec.infoSize + 4 * i;
    // Palette entries are stored as blue, green, red, with the fourth byte left at 0.
    file[at] = spec.palette[i][2];
    file[at + 1] = spec.palette[i][1];
    file[at + 2] = spec.palette[i][0];
  }
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

std::vector<uint8_t> BlankRle8(uint32_t width, uint32_t height) {
  BitmapSpec one;
  one.bits = 8;
  one.rle8 = true;
  one.palette = RandomPalette(3);
  one.index = [](int, int) { return uint8_t{0}; };
  std::vector<uint8_t> file = EncodeBitmap(one);
  // Cuts the file back to the headers and full palette (1078 bytes), dropping the 1×1 pixel data.
  // The size fields at offsets 2 and 34 keep their 1×1 values.
  file.resize(14 + 40 + 4 * 256);
  Put32(file, 18, width);
  Put32(file, 22, height);
  // Each row is only an end-of-line escape, with no end-of-bitmap marker.
  for (uint32_t row = 0; row < height; ++row) file.insert(file.end(), {0, 0});
  return file;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failure to open the file or to write it both leave the stream failed, so this one check
  // covers both.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Rgb> GreyRamp() {
  std::vector<Rgb> ramp;
  for (int i = 0; i < 256; ++i) ramp.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  return ramp;
}

std::vector<Rgb> RandomPalette(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Rgb> palette;
  for (int i = 0; i < 256; ++i) palette.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
  return palette;
}

Rgb ExpectedColour(const BitmapSpec& spec, int x, int y) {
  return spec.bits == 8 ? spec.palette[spec.index(x, y)] : spec.colour(x, y);
}

ScratchFolder::ScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/pellmar-test-XXXXXX";
  // mkdtemp fills in the XXXXXX of the pattern in place, so pattern then holds the created path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
  FPath = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error_code overload reports failure instead of throwing, so the destructor cannot throw.
  std::filesystem::remove_all(FPath, ignored);
}

std::string ScratchFolder::Sub(const std::string& name) const {
  const std::string path = FPath + "/" + name;
  // Succeeds if the folder already exists, and throws on other failures.
  std::filesystem::create_directories(path);
  return path;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

int StartProgram(const std::vector<std::string>& args, const std::string& stderrPath, uint64_t addressSpace,
                 const std::vector<std::string>& environment, unsigned processorSeconds) {
  std::vector<char*> argv;
  // These pointers refer to the strings in args, which stay alive until execve because the child
  // never returns from this call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The parent's environment less every variable named, then those given values.
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    // An entry with no '=' is a name in full, since substr up to npos takes the whole string.
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::none_of(environment.begin(), environment.end(), [&](const std::string& v) {
          return std::string_view(v).substr(0, v.find('=')) == name;
        }))
      envp.push_back(*e);
  }
  for (const std::string& v : environment)
    if (v.find('=') != std::string::npos) envp.push_back(const_cast<char*>(v.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  // The parent returns the child's pid, or -1 if fork failed.
  if (pid != 0) return pid;
  // Only async-signal-safe calls until exec.
  const int out = open("/dev/null", O_WRONLY), err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Exit 126 means setup failed before exec, and 127 means execve itself failed.
  if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  const rlimit limit{static_cast<rlim_t>(addressSpace), static_cast<rlim_t>(addressSpace)};
  if (addressSpace != UINT64_MAX && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  // Past the soft CPU limit the child gets SIGXCPU, and one second later the hard limit ends it.
  // Core dumps are disabled only when a CPU limit is set.
  const rlimit seconds{processorSeconds, processorSeconds + 1u}, noCore{0, 0};
  if (processorSeconds != 0 && (setrlimit(RLIMIT_CPU, &seconds) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0))
    _exit(126);
  // execve does not search PATH, so args[0] must be a path to the program.
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace pellmar::test
