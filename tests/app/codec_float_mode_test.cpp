// tuvik and the processor's floating-point mode. The library's 9/7 wavelet
// works on several columns or rows at once, and what its spare lanes hold
// comes from memory used before; read as floats that is often denormals,
// which some processors take a hundred cycles and more for. tuvik decodes
// with denormals flushed and read as zero, in its own thread and in every
// thread the library starts, so the time a file takes is its own. The time
// itself is shown by bench/codec_thin; here the mode each thread runs with
// is read by a probe preloaded into tuvik. Every run is watched (RunWatched).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "jp2_fixtures.h"

using namespace pellmar::test;

namespace {

// MXCSR's flush-to-zero and denormals-are-zero bits.
constexpr unsigned long FlushToZero = 0x8000, DenormalsAreZero = 0x0040;

struct Mode {
  std::string thread;  // "main", or "thread" for one the program started
  unsigned long mxcsr;
};

std::vector<Mode> ReadModes(const std::string& path) {
  std::vector<Mode> modes;
  std::ifstream in(path);
  for (Mode m; in >> m.thread >> std::hex >> m.mxcsr;) modes.push_back(m);
  return modes;
}

class CodecFloatModeTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::string in = scratch.Sub("in");
  std::string out = scratch.Sub("out");
  std::string errorLog = scratch.Path() + "/stderr.txt";
};

// Tile by tile and decoded whole, with the library's threads and without,
// the decoding thread and every thread the library starts run with both
// modes set.
TEST_F(CodecFloatModeTest, EveryDecodingThreadFlushesDenormals) {
  const Component c8, sub2x2{2, 2};
  Image grey = RandomImage(1024, 1024, {c8}, 90);
  grey.irreversible = true;
  grey.layers = {20};
  grey.resolutions = 6;
  Image ycc = RandomImage(1024, 1024, {c8, sub2x2, sub2x2}, 91);  // subsampled: decoded whole
  ycc.irreversible = true;
  ycc.layers = {20};
  ycc.resolutions = 6;
  struct Run {
    std::string name;
    Bytes file;
    std::string threads;  // OPJ_NUM_THREADS; empty: unset
  };
  const Bytes greyFile = Jp2(grey, Enumerated(17)), yccFile = Jp2(ycc, Enumerated(18));
  const std::vector<Run> cases = {
      {"grey, tile by tile, 4 threads", greyFile, "4"},
      {"grey, tile by tile, the variable unset", greyFile, ""},
      {"4:2:0 sYCC, decoded whole, 4 threads", yccFile, "4"},
  };
  const std::string input = in + "/in.jp2", modes = scratch.Path() + "/modes.txt";
  for (const Run& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(input, c.file);
    std::filesystem::remove(modes);
    std::vector<std::string> environment = {"LD_PRELOAD=" TUVIK_THREAD_PROBE, "TUVIK_THREAD_PROBE_OUT=" + modes,
                                            c.threads.empty() ? "OPJ_NUM_THREADS" : "OPJ_NUM_THREADS=" + c.threads};
#ifdef __SANITIZE_ADDRESS__  // whose runtime would otherwise have to be loaded before the probe
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    const CodecRun run = RunWatched(input, out + "/out.bmp", errorLog, UINT64_MAX, environment);
    EXPECT_FALSE(run.killed) << "the codec passed the watchdog's limits";
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText, "");
    size_t mains = 0, threads = 0;
    for (const Mode& m : ReadModes(modes)) {
      (m.thread == "main" ? mains : threads) += 1;
      EXPECT_EQ(m.mxcsr & (FlushToZero | DenormalsAreZero), FlushToZero | DenormalsAreZero)
          << m.thread << " ran with MXCSR " << std::hex << m.mxcsr;
    }
    EXPECT_EQ(mains, 1u) << "the probe did not see the program end";
    if (!c.threads.empty()) {
      EXPECT_GT(threads, 0u) << "the library started no thread";
    }
    std::filesystem::remove(out + "/out.bmp");
  }
}

}  // namespace
