// Whole-program conversions of a large image: seconds and peak resident
// memory of tuvik beside opj_compress and opj_decompress on the same files,
// and of an 8-bit palettized image through Pellmar's batch (its temporary
// 24-bit copy). Every bitmap that comes back is checked pixel by pixel.
//
// usage: codec_large [WIDTH HEIGHT [FOLDER]]    12000 x 9000 in $TMPDIR by default

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Unit_Jpeg2000Utility.h"
#include "bmp.h"

namespace {

using tuvik::Rgb;
namespace fs = std::filesystem;

// Changed from the command line before any image is made; Colour, Index, WriteBitmap and Check all
// read them.
int Width = 12000, Height = 9000;

uint32_t Hash(uint32_t x, uint32_t y) {
  // A fixed integer mix of the coordinates, so every run makes the same pixels.
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 13);
}

// Smooth ramps with a few bits of noise: something between a photograph
// and a worst case for the coder.
Rgb Colour(int x, int y) {
  const uint32_t n = Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  // Each channel adds 0..7, taken from three separate bits of the hash, to its ramp; the sum is
  // cast to 8 bits.
  return {static_cast<uint8_t>(x * 255 / Width + (n & 7)), static_cast<uint8_t>(y * 255 / Height + (n >> 3 & 7)),
          static_cast<uint8_t>((x + y) * 255 / (Width + Height) + (n >> 6 & 7))};
}

uint8_t Index(int x, int y) {
  // Palette index from 37 x 29 tiles XOR-ed together, plus two bits of noise, kept to its low 8
  // bits.
  return static_cast<uint8_t>((x / 37) ^ (y / 29) ^ (Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) & 3));
}

std::vector<Rgb> Palette() {
  std::vector<Rgb> palette(256);
  for (uint32_t i = 0; i < 256; ++i) {
    // Entry i takes the hash's three low bytes as its three channels.
    const uint32_t h = Hash(i, 1234);
    palette[i] = {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16)};
  }
  return palette;
}

void Put(std::FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>(v >> (8 * i) & 0xFF), f);
}

// An uncompressed bottom-up bitmap, written row by row.
void WriteBitmap(const std::string& path, int bits, const std::vector<Rgb>& palette,
                 const std::function<void(int y, uint8_t* row)>& fill) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  // Rows pad to a multiple of 4 bytes: 12000 pixels give 36000 bytes at 24 bits and 12000 bytes at
  // 8 bits.
  const uint32_t rowBytes = ((static_cast<uint32_t>(Width) * static_cast<uint32_t>(bits) + 31) / 32) * 4;
  // Pixels start after the 14-byte file header, the 40-byte info header and 4 bytes per palette
  // entry; that is 54 + 1024 = 1078 for 256 colours.
  const uint32_t offset = 54 + 4 * static_cast<uint32_t>(palette.size());
  std::fputs("BM", f);
  Put(f, offset + rowBytes * static_cast<uint32_t>(Height), 4);
  Put(f, 0, 4);
  Put(f, offset, 4);
  // A positive height means the rows are stored bottom-up.
  for (uint32_t v : {40u, static_cast<uint32_t>(Width), static_cast<uint32_t>(Height)}) Put(f, v, 4);
  Put(f, 1, 2);
  Put(f, static_cast<uint32_t>(bits), 2);
  for (uint32_t v : {0u, rowBytes * static_cast<uint32_t>(Height), 2835u, 2835u, static_cast<uint32_t>(palette.size()), 0u})
    Put(f, v, 4);
  // Each palette entry is stored as blue, green, red and a zero byte.
  for (const Rgb& c : palette) Put(f, c[2] | c[1] << 8 | c[0] << 16, 4);
  std::vector<uint8_t> row(rowBytes, 0);
  // Written from the last row to the first so that the file's bottom-up order holds, with only one
  // row in memory at a time.
  for (int y = Height - 1; y >= 0; --y) {
    fill(y, row.data());
    std::fwrite(row.data(), 1, row.size(), f);
  }
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

// "ok", or where the bitmap first differs from the expected colours.
std::string Check(const std::string& path, const std::function<Rgb(int x, int y)>& expected) {
  try {
    // Any read error throws and is returned as its message.
    const tuvik::BitmapReader bitmap(path);
    const tuvik::BitmapInfo& info = bitmap.Info();
    if (info.width != Width || info.height != Height) return "wrong size";
    std::vector<uint8_t> row(3 * static_cast<size_t>(Width));
    for (int y = 0; y < Height; ++y) {
      bitmap.ReadRow(y, 0, Width, row.data());
      for (int x = 0; x < Width; ++x) {
        const Rgb want = expected(x, y);
        // An 8-bit bitmap's row holds palette indices; otherwise each pixel is three bytes, blue
        // first.
        const Rgb have = info.bits == 8 ? info.palette.at(row[size_t(x)])
                                        : Rgb{row[3 * size_t(x) + 2], row[3 * size_t(x) + 1], row[3 * size_t(x)]};
        if (have != want) return "differs at " + std::to_string(x) + "," + std::to_string(y);
      }
    }
    // Returns "lossless" only when every pixel matches; otherwise the position of the first
    // difference.
    return "lossless";
  } catch (const std::exception& e) {
    return e.what();
  }
}

struct Measured {
  double seconds = 0;
  double peakMb = 0;       // the process itself
  double codecPeakMb = 0;  // the codecs Pellmar started
  bool ok = false;
};

// Runs work in a child process and measures it.
Measured InChild(const std::function<int()>& work) {
  // Flushing first keeps buffered output from being written by both processes.
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  // The child does the work and never returns into the caller's code: it leaves through _exit,
  // which skips exit handlers and stdio flushing.
  if (pid == 0) {
    const int status = work();
    // Its own peak, for the parent to read back: what the parent's wait
    // reports is the largest of its and its codecs'.
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    // The report file is named after the child's pid so the parent can find it; when work replaces
    // the process through exec, nothing is written and the parent keeps wait4's figure.
    std::FILE* f = std::fopen((fs::temp_directory_path() / ("codec_large_" + std::to_string(getpid()))).c_str(), "w");
    if (f) {
      std::fprintf(f, "%ld\n", self.ru_maxrss);
      std::fclose(f);
    }
    _exit(status);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // ru_maxrss is in kilobytes here, so 1024 of them make a megabyte.
  m.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // Success needs a normal exit with status 0.
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const fs::path report = fs::temp_directory_path() / ("codec_large_" + std::to_string(pid));
  if (std::FILE* f = std::fopen(report.c_str(), "r")) {
    long self = 0;
    // The child's own figure, when present, replaces the one wait4 gave.
    if (std::fscanf(f, "%ld", &self) == 1) m.peakMb = static_cast<double>(self) / 1024.0;
    std::fclose(f);
    fs::remove(report);
  }
  return m;
}

Measured Program(const std::vector<std::string>& args) {
  return InChild([&] {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Quiet: a failure shows in the exit status and the check.
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) return 126;
    execvp(argv[0], argv.data());
    return 127;
  });
}

// Prints errors and reports to stderr instead of showing them; failed turns true on any error and
// on any report with failures.
class QuietHost : public TBatchHost {
 public:
  void ShowError(const std::string& text) override {
    std::fprintf(stderr, "Pellmar: %s\n", text.c_str());
    failed = true;
  }
  void ShowReport(const TBatchReport& report) override {
    std::fprintf(stderr, "Pellmar: %s\n%s\n", ReportSummary(report).c_str(), ReportBody(report).c_str());
    if (!report.Failures.empty()) failed = true;
  }
  void ProcessMessages() override {}
  bool failed = false;
};

// The codec's own peak comes from GNU time around it: a process started
// from Pellmar's inherits Pellmar's peak in its own count.
Measured Batch(const std::string& folder, const std::string& from, const std::string& to, bool toJp2) {
  const std::string wrapper = folder + "/tuvik-timed", peaks = folder + "/codec-peaks.txt";
  if (std::FILE* f = std::fopen(wrapper.c_str(), "w")) {
    // The wrapper runs the codec under /usr/bin/time, appending each run's peak resident size in
    // kilobytes (%M) as one line of the peaks file.
    std::fprintf(f, "#!/bin/sh\nexec /usr/bin/time -a -o '%s' -f %%M '%s' \"$@\"\n", peaks.c_str(), TUVIK_CODEC);
    std::fclose(f);
  }
  fs::permissions(wrapper, fs::perms::owner_all);
  // Peaks from an earlier batch are removed so that only this batch's codec runs count.
  fs::remove(peaks);
  // The batch itself runs in a child, so its own peak is measured apart from this program's.
  Measured m = InChild([&] {
    QuietHost host;
    TJpeg2000Utility util(host, {folder + "/Pellmar", pellmar::platform::LocalTime});
    util.FSrcDir = from;
    util.FDstDir = to;
    // The batch is given the wrapper as FFileName, with FCancel cleared so that it runs to the
    // end.
    util.FFileName = wrapper;
    util.FCurrent = folder;
    util.FCancel = false;
    try {
      // An exception, or any error reported through the host, gives the child exit status 1.
      toJp2 ? util.BmpToJp2() : util.Jp2ToBmp();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Pellmar: %s\n", e.what());
      return 1;
    }
    return host.failed ? 1 : 0;
  });
  if (std::FILE* f = std::fopen(peaks.c_str(), "r")) {
    for (long kb = 0; std::fscanf(f, "%ld", &kb) == 1;)
      m.codecPeakMb = std::max(m.codecPeakMb, static_cast<double>(kb) / 1024.0);
    std::fclose(f);
  }
  return m;
}

void Row(const std::string& what, const Measured& m, const std::string& check) {
  std::printf("%-52s %8.1f %9.0f %s%s\n", what.c_str(), m.seconds, m.peakMb, m.ok ? "" : "FAILED ", check.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3) {
    Width = std::atoi(argv[1]);
    Height = std::atoi(argv[2]);
  }
  // The default folder is codec_large under the temporary directory; it is emptied first and
  // removed at the end.
  const fs::path folder = argc >= 4 ? fs::path(argv[3]) : fs::temp_directory_path() / "codec_large";
  fs::remove_all(folder);
  // The empty entry creates the folder itself; the others hold the sources, encoded files and
  // decoded bitmaps of the 24-bit and palette runs.
  for (const char* sub : {"", "/src", "/jp2", "/back", "/pal", "/paljp2", "/palback"}) fs::create_directories(folder.string() + sub);
  const std::string dir = folder.string(), codec = TUVIK_CODEC;
  const std::vector<Rgb> palette = Palette();

  WriteBitmap(dir + "/src/rgb.bmp", 24, {}, [](int y, uint8_t* row) {
    for (int x = 0; x < Width; ++x) {
      const Rgb c = Colour(x, y);
      row[3 * x] = c[2];
      row[3 * x + 1] = c[1];
      row[3 * x + 2] = c[0];
    }
  });
  WriteBitmap(dir + "/pal/palette.bmp", 8, palette, [](int y, uint8_t* row) {
    for (int x = 0; x < Width; ++x) row[x] = Index(x, y);
  });
  auto rgb = [](int x, int y) { return Colour(x, y); };
  // The expected colour for the palette image is its index looked up in the same palette.
  auto indexed = [&palette](int x, int y) { return palette[Index(x, y)]; };

  std::printf("%.1f megapixels (%d x %d), one thread each\n\n", double(Width) * Height / 1e6, Width, Height);
  std::printf("%-52s %8s %9s %s\n", "conversion", "seconds", "peak MB", "check");
  const Measured tuvikEncode = Program({codec, "-i", dir + "/src/rgb.bmp", "-o", dir + "/jp2/tuvik.jp2"});
  Row("tuvik          bmp -> jp2, 24-bit", tuvikEncode, "");
  const Measured opjEncode = Program({"opj_compress", "-i", dir + "/src/rgb.bmp", "-o", dir + "/jp2/opj.jp2"});
  Row("opj_compress   bmp -> jp2, 24-bit", opjEncode, "");
  const Measured tuvikDecode = Program({codec, "-i", dir + "/jp2/tuvik.jp2", "-o", dir + "/back/tuvik.bmp"});
  // Each decoded bitmap is checked against the colours it was made from, which shows whether the
  // round trip lost anything.
  Row("tuvik          jp2 -> bmp, tuvik's .jp2", tuvikDecode, Check(dir + "/back/tuvik.bmp", rgb));
  const Measured opjDecode = Program({"opj_decompress", "-i", dir + "/jp2/tuvik.jp2", "-o", dir + "/back/opj.bmp"});
  Row("opj_decompress jp2 -> bmp, tuvik's .jp2", opjDecode, Check(dir + "/back/opj.bmp", rgb));
  // Each decoder also reads the other encoder's file.
  const Measured tuvikOpj = Program({codec, "-i", dir + "/jp2/opj.jp2", "-o", dir + "/back/tuvik-opj.bmp"});
  Row("tuvik          jp2 -> bmp, opj_compress's .jp2", tuvikOpj, Check(dir + "/back/tuvik-opj.bmp", rgb));
  const Measured opjOpj = Program({"opj_decompress", "-i", dir + "/jp2/opj.jp2", "-o", dir + "/back/opj-opj.bmp"});
  Row("opj_decompress jp2 -> bmp, opj_compress's .jp2", opjOpj, Check(dir + "/back/opj-opj.bmp", rgb));
  // Ratios above 1 mean tuvik took more seconds or more memory than OpenJPEG.
  std::printf("\ntuvik / opj: bmp -> jp2 %.2fx the seconds, %.2fx the memory; jp2 -> bmp %.2fx, %.2fx\n\n",
              tuvikEncode.seconds / opjEncode.seconds, tuvikEncode.peakMb / opjEncode.peakMb,
              tuvikDecode.seconds / opjDecode.seconds, tuvikDecode.peakMb / opjDecode.peakMb);

  // Pellmar's own peak and its codec's, through the temporary 24-bit copy.
  std::printf("%-52s %8s %9s %9s %s\n", "Pellmar batch, 8-bit colour palette", "seconds", "Pellmar", "tuvik", "check");
  const Measured toJp2 = Batch(dir, dir + "/pal", dir + "/paljp2", true);
  std::printf("%-52s %8.1f %9.0f %9.0f %s\n", "bmp -> jp2 (temporary 24-bit copy)", toJp2.seconds, toJp2.peakMb,
              toJp2.codecPeakMb, toJp2.ok && fs::exists(dir + "/paljp2/palette.jp2") ? "" : "FAILED");
  const Measured toBmp = Batch(dir, dir + "/paljp2", dir + "/palback", false);
  // The result must show the original palette colour at every pixel, whether it is written with a
  // palette or as 24-bit.
  const std::string check = Check(dir + "/palback/palette.bmp", indexed);
  std::printf("%-52s %8.1f %9.0f %9.0f %s%s\n", "jp2 -> bmp", toBmp.seconds, toBmp.peakMb, toBmp.codecPeakMb,
              toBmp.ok ? "" : "FAILED ", check.c_str());
  fs::remove_all(folder);
  return 0;
}
