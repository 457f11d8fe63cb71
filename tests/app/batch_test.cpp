// The batch object against a fake codec: a script that records its arguments
// and working folder and copies its input to its output; and against the
// real codec for what it warns of.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>

#include "Unit_Jpeg2000Utility.h"
#include "bitmaps.h"
#include "jp2_fixtures.h"
#include "pellmar/error.h"
#include "pellmar/files.h"
#include "pellmar/numbers.h"

using pellmar::platform::EToolkitError;
using pellmar::platform::TLocalTime;
using namespace pellmar::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Records what the batch object would show. Each error and each report is kept twice: once in a
// list of its own kind, and once in boxes with a kind prefix, so tests can check the texts and
// also the order in which they appeared.
class FakeHost : public TBatchHost {
 public:
  void ShowError(const std::string& text) override {
    errors.push_back(text);
    // The "error: " and "report: " prefixes are what the regular expressions in the warning test
    // begin with, so a box of the wrong kind never matches.
    boxes.push_back("error: " + text);
  }
  // The report as the window shows it: the summary, then the files.
  void ShowReport(const TBatchReport& report) override {
    // ReportText gives the summary, then the file parts. The boxes entry reuses reports.back(), so
    // both lists hold exactly the same text.
    reports.push_back(ReportText(report));
    boxes.push_back("report: " + reports.back());
  }
  // The count is raised before onPump is called, so onPump gets 1 on the first pump. A test that
  // cancels when pump == k therefore cancels on the k-th call. The cancel test shows this falls
  // just before file k starts.
  void ProcessMessages() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }
  std::vector<std::string> errors;
  std::vector<std::string> reports;
  std::vector<std::string> boxes;  // both kinds in order, the kind first
  int pumps = 0;
  std::function<void(int)> onPump;
};

// Each call is kept as text, in order, so a test can compare the whole sequence. A batch of four
// files gives "step 1", "max 4", "position 0", four "stepit", then "position 0" again.
class FakeProgress : public TBatchProgress {
 public:
  void SetStep(int step) override { events.push_back("step " + std::to_string(step)); }
  void SetMax(int max) override { events.push_back("max " + std::to_string(max)); }
  void SetPosition(int position) override { events.push_back("position " + std::to_string(position)); }
  void StepIt() override { events.push_back("stepit"); }
  std::vector<std::string> events;
};

// A fixed time makes MakeTempFileName predictable. Its digits, zero-padded per field, follow "Tmp"
// in the expected names such as exeDir + "/Tmp20041105120000123.bmp".
TLocalTime FixedTime() { return {2004, 11, 5, 12, 0, 0, 123}; }

// One run of the codec script, parsed back from its log file. The first line is the folder the
// script ran in. The remaining lines are $0 and each argument, one per line.
struct CodecCall {
  std::string workingFolder;
  std::vector<std::string> argv;  // argv[0] as the codec was started
};

// Restores the decimal separator a test changed.
struct SeparatorGuard {
  // Read when the guard is built, before the test changes the separator. The destructor puts it
  // back even when an ASSERT leaves the test early, so later tests see the old separator.
  char saved = pellmar::platform::DecimalSeparator();
  ~SeparatorGuard() { pellmar::platform::SetDecimalSeparator(saved); }
};

// A 24-bit bitmap whose colour depends on the position, with each channel wrapping at 256. For
// example, pixel (2,1) is {80, 70, 3}.
BitmapSpec Colour24(int w, int h) {
  BitmapSpec s;
  s.width = w;
  s.height = h;
  s.colour = [](int x, int y) { return Rgb{uint8_t(x * 40), uint8_t(y * 70), uint8_t(x + y)}; };
  return s;
}

// An 8-bit indexed bitmap. Each pixel's index is x*37 + y*11, taken mod 256 by the uint8_t cast;
// pixel (1,2) gets index 59. The palette is the caller's, so a short palette leaves some indices
// with no entry of their own.
BitmapSpec Palette8(int w, int h, std::vector<Rgb> palette) {
  BitmapSpec s;
  s.width = w;
  s.height = h;
  s.bits = 8;
  s.palette = std::move(palette);
  s.index = [](int x, int y) { return uint8_t(x * 37 + y * 11); };
  return s;
}

class BatchTest : public ::testing::Test {
 protected:
  // Installs a shell script at the default codec path. For each run it writes a log file,
  // call-NNNN, numbered by how many logs exist already. Because the numbers have four digits, the
  // logs sort in call order. The log holds the working folder, $0 and every argument. The script
  // then picks out the -i and -o paths. If codec + ".fail" exists, it runs that file in the same
  // shell. Finally it copies the input to the output.
  void SetUp() override {
    codec = exeDir + "/tuvik";
    WriteFile(codec, ToBytes("#!/bin/sh\n"
                             "log='" + logDir + "'\n"
                             "f=$(printf '%s/call-%04d' \"$log\" \"$(ls \"$log\" | wc -l)\")\n"
                             "{ pwd; printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$f\"\n"
                             "while [ $# -gt 0 ]; do\n"
                             "  case \"$1\" in -i) in=$2; shift;; -o) out=$2; shift;; esac; shift\n"
                             "done\n"
                             "if [ -f \"$0.fail\" ]; then . \"$0.fail\"; fi\n"
                             "cp -- \"$in\" \"$out\"\n"));
    // The script must be executable, both to start at all and to pass the last check of
    // CheckOptions.
    chmod(codec.c_str(), 0755);
    // Every TEST_F starts from the same folders. Only util reports progress; the utilities that
    // tests build themselves have no progress bar.
    Configure(util);
    util.FProgressBar = &progress;
  }

  // Const, so it can also set up the fresh utilities that the loops create. This keeps their
  // folders identical to util's.
  void Configure(TJpeg2000Utility& u) const {
    u.FSrcDir = src;
    u.FDstDir = dst;
    u.FFileName = codec;
    u.FCurrent = work;
    // A new utility starts with FCancel true, as CreateGivesTheDefaults checks. After a cancel,
    // tests set it back to false before the next batch.
    u.FCancel = false;
  }

  static std::vector<uint8_t> ToBytes(const std::string& s) { return {s.begin(), s.end()}; }

  // Reads the logs in FolderEntries order, which is the order the runs happened. Each line ends at
  // '\n', and text after the last '\n' is dropped; every line the script writes ends with one.
  // lines.at(0) throws on an empty log instead of inventing a working folder.
  std::vector<CodecCall> Calls() const {
    std::vector<CodecCall> calls;
    for (const std::string& name : FolderEntries(logDir)) {
      const std::vector<uint8_t> bytes = ReadFile(logDir + "/" + name);
      std::vector<std::string> lines;
      std::string line;
      for (uint8_t b : bytes) {
        if (b == '\n') {
          lines.push_back(line);
          line.clear();
        } else {
          line += static_cast<char>(b);
        }
      }
      // argv keeps $0 first, so argv[0] is the codec path as it was started.
      calls.push_back({lines.at(0), {lines.begin() + 1, lines.end()}});
    }
    return calls;
  }

  std::vector<std::string> CodedInputs() const {
    std::vector<std::string> inputs;
    // argv[2] is the path after "-i", because every command line starts with the codec, then "-i"
    // and the input.
    for (const CodecCall& call : Calls()) inputs.push_back(call.argv.at(2));
    return inputs;
  }

  void MakeBitmaps(const std::vector<std::string>& names) const {
    // The same 3x2 24-bit content for every name. These files are never colour-palette bitmaps, so
    // each one reaches the codec under its own path.
    for (const std::string& name : names) WriteFile(src + "/" + name, EncodeBitmap(Colour24(3, 2)));
  }

  // Members are initialised in declaration order, so scratch exists before the Sub calls below
  // create its folders. host is built before util, which keeps a reference to it.
  ScratchFolder scratch;
  std::string exeDir = scratch.Sub("exe");
  std::string src = scratch.Sub("src");
  std::string dst = scratch.Sub("dst");
  std::string work = scratch.Sub("work");
  std::string logDir = scratch.Sub("log");
  std::string codec;
  FakeHost host;
  FakeProgress progress;
  // The executable path decides the defaults. Its folder becomes the source, destination and
  // working folder, and the codec is looked for beside it, so the script at exeDir + "/tuvik" is
  // the default codec. Temporary copies are also made in exeDir.
  TJpeg2000Utility util{host, {exeDir + "/Pellmar", FixedTime}};
};

// Built from "/opt/pellmar/Pellmar". Every folder is that path's folder and the codec sits beside
// it. The switch texts stay empty until CheckOptions succeeds.
TEST(BatchObject, CreateGivesTheDefaults) {
  FakeHost host;
  const TJpeg2000Utility u(host, {"/opt/pellmar/Pellmar", FixedTime});
  EXPECT_EQ(u.FSrcDir, "/opt/pellmar");
  EXPECT_EQ(u.FDstDir, "/opt/pellmar");
  EXPECT_EQ(u.FFileName, "/opt/pellmar/tuvik");
  EXPECT_EQ(u.FCurrent, "/opt/pellmar");
  EXPECT_TRUE(u.F_mct);
  EXPECT_EQ(u.F_wt, 0);
  EXPECT_EQ(u.F_wlev, 5);
  EXPECT_EQ(u.F_ratio, 0.0);
  EXPECT_FALSE(u.F_linf);
  EXPECT_EQ(u.F_gray, 0);
  EXPECT_EQ(u.F_dquant, 0.0);
  EXPECT_EQ(u.FProgressBar, nullptr);
  EXPECT_TRUE(u.FCancel);
  for (const std::string* arg :
       {&u.F_mctArg, &u.F_wtArg, &u.F_wlevArg, &u.F_ratioArg, &u.F_linfArg, &u.F_grayArg, &u.F_dquantArg})
    EXPECT_THAT(*arg, IsEmpty());
}

// Row k breaks check k and every later one: only the first failing check may
// speak, and the switches keep their texts.
TEST_F(BatchTest, CheckOptionsRunsTheEightChecksInOrder) {
  // A folder name that exists nowhere, used for the source check and, with "2" added, for the
  // destination check.
  const std::string missing = scratch.Path() + "/missing";
  // Eight breakers, one per check, listed in the order CheckOptions runs them. The last one points
  // the codec at a folder, which fails the file check.
  const std::vector<std::function<void(TJpeg2000Utility&)>> breakers = {
      [&](TJpeg2000Utility& u) { u.FSrcDir = missing; },
      [&](TJpeg2000Utility& u) { u.FDstDir = missing + "2"; },
      [](TJpeg2000Utility& u) { u.F_wt = 2; },
      [](TJpeg2000Utility& u) { u.F_wlev = -1; },
      [](TJpeg2000Utility& u) { u.F_ratio = 100.5; },
      [](TJpeg2000Utility& u) { u.F_gray = 3; },
      [](TJpeg2000Utility& u) { u.F_dquant = -0.5; },
      [&](TJpeg2000Utility& u) { u.FFileName = work; },
  };
  const std::vector<std::string> texts = {
      "Directory not found. \r\n" + missing,
      "Directory not found. \r\n" + missing + "2",
      "filter is not 0 or 1.",
      "wlev < 0",
      "(ratio < 0.0) or (ratio > 100.0)",
      "gray is not 0 or 1 or 2.",
      "dquant < 0.0",
      "File not found. \r\n" + work,
  };
  // Applying breakers k to 7 together leaves check k as the first failure. Exactly one error text
  // proves that the later checks, also broken, said nothing.
  for (size_t k = 0; k < breakers.size(); ++k) {
    SCOPED_TRACE("check " + std::to_string(k + 1));
    // A fresh host for each row, so errors holds only this row's texts.
    FakeHost h;
    TJpeg2000Utility u(h, {exeDir + "/Pellmar", FixedTime});
    Configure(u);
    // A failing CheckOptions must leave the switch texts untouched: the one set here stays
    // "previous", and the ratio text stays empty.
    u.F_mctArg = "previous";
    for (size_t j = k; j < breakers.size(); ++j) breakers[j](u);
    EXPECT_FALSE(u.CheckOptions());
    EXPECT_THAT(h.errors, ElementsAre(texts[k]));
    EXPECT_EQ(u.F_mctArg, "previous");
    EXPECT_THAT(u.F_ratioArg, IsEmpty());
  }
}

TEST_F(BatchTest, CheckOptionsBoundaries) {
  // NaN fails every comparison, so a check written as a range must still reject it. Both ratio and
  // dquant are tried with NaN.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(TJpeg2000Utility&)> set;
    std::string error;  // empty: passes
  };
  // The ranges are inclusive at both ends: wlev 0, ratio 0 and 100, gray 2 and dquant 0 all pass.
  // An empty codec name gives the file error with nothing after the line break.
  const std::vector<Case> cases = {
      {"wlev 0", [](auto& u) { u.F_wlev = 0; }, ""},
      {"wlev huge", [](auto& u) { u.F_wlev = 2147483647; }, ""},
      {"wt -1", [](auto& u) { u.F_wt = -1; }, "filter is not 0 or 1."},
      {"ratio 0", [](auto& u) { u.F_ratio = 0.0; }, ""},
      {"ratio 100", [](auto& u) { u.F_ratio = 100.0; }, ""},
      {"ratio -0.1", [](auto& u) { u.F_ratio = -0.1; }, "(ratio < 0.0) or (ratio > 100.0)"},
      {"ratio NaN", [&](auto& u) { u.F_ratio = nan; }, "(ratio < 0.0) or (ratio > 100.0)"},
      {"gray -1", [](auto& u) { u.F_gray = -1; }, "gray is not 0 or 1 or 2."},
      {"gray 2", [](auto& u) { u.F_gray = 2; }, ""},
      {"dquant 0", [](auto& u) { u.F_dquant = 0.0; }, ""},
      {"dquant NaN", [&](auto& u) { u.F_dquant = nan; }, "dquant < 0.0"},
      {"codec empty", [](auto& u) { u.FFileName = ""; }, "File not found. \r\n"},
      {"source folder is a file", [&](auto& u) { u.FSrcDir = codec; }, "Directory not found. \r\n" + codec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost h;
    TJpeg2000Utility u(h, {exeDir + "/Pellmar", FixedTime});
    Configure(u);
    c.set(u);
    // CheckOptions returns true only when no text is expected. A failing case shows exactly its
    // one text.
    EXPECT_EQ(u.CheckOptions(), c.error.empty());
    if (c.error.empty()) {
      EXPECT_THAT(h.errors, IsEmpty());
    } else {
      EXPECT_THAT(h.errors, ElementsAre(c.error));
    }
  }
}

// Fifteen significant digits decide both the rounding and the notation. 0.1 + 0.2 rounds to "0.3".
// 999999999999999 fits in 15 digits and stays plain, but 1E15 needs 16 and switches to an
// exponent. Exponents carry no plus sign and no leading zeros.
TEST(NumberTexts, GeneralFormatWith15SignificantDigits) {
  SeparatorGuard guard;
  pellmar::platform::SetDecimalSeparator('.');
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0"},
      {12.5, "12.5"},
      {100.0, "100"},
      {0.0001, "0.0001"},
      {0.00005, "5E-5"},
      {1e20, "1E20"},
      {-12.5, "-12.5"},
      {0.1 + 0.2, "0.3"},
      {123456.789, "123456.789"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1.25e-7, "1.25E-7"},
      {2147483647.0, "2147483647"},
      {1.0 / 3.0, "0.333333333333333"},
      {std::numeric_limits<double>::infinity(), "INF"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(pellmar::platform::FloatToStr(value), text) << value;
  // The decimal separator comes from the process-wide setting, including inside exponent form.
  // Integers have no separator to change.
  pellmar::platform::SetDecimalSeparator(',');
  EXPECT_EQ(pellmar::platform::FloatToStr(12.5), "12,5");
  EXPECT_EQ(pellmar::platform::FloatToStr(2.5e-9), "2,5E-9");
  EXPECT_EQ(pellmar::platform::IntToStr(-42), "-42");
}

// Each row shows how the settings map to switches. wt 0 gives wt53 and 1 gives wt97. gray 0, 1 and
// 2 give auto, force and never. mct gives + or -. The ratio and dquant numbers follow FloatToStr
// and the current separator.
TEST_F(BatchTest, SwitchesFollowTheSettings) {
  SeparatorGuard guard;
  struct Case {
    bool mct;
    int wt, wlev;
    double ratio;
    int gray;
    double dquant;
    char separator;
    std::string switches;
  };
  const std::vector<Case> cases = {
      {true, 0, 5, 0.0, 0, 0.0, '.', " -mct + -wt wt53 -wlev 5 -ratio 0 -linf - -gray auto -dquant 0"},
      {false, 1, 0, 12.5, 1, 0.5, '.', " -mct - -wt wt97 -wlev 0 -ratio 12.5 -linf - -gray force -dquant 0.5"},
      {true, 1, 12, 12.5, 2, 1e-5, ',', " -mct + -wt wt97 -wlev 12 -ratio 12,5 -linf - -gray never -dquant 1E-5"},
      {true, 0, 2147483647, 100.0, 0, 2147483647.0, '.',
       " -mct + -wt wt53 -wlev 2147483647 -ratio 100 -linf - -gray auto -dquant 2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    pellmar::platform::SetDecimalSeparator(c.separator);
    util.F_mct = c.mct;
    util.F_wt = c.wt;
    util.F_wlev = c.wlev;
    util.F_ratio = c.ratio;
    util.F_gray = c.gray;
    util.F_dquant = c.dquant;
    util.F_linf = true;  // never consulted
    // The command lines take their switch texts from a successful CheckOptions. The defaults test
    // shows the texts are empty before one runs.
    ASSERT_TRUE(util.CheckOptions());
    const TCommandLine toJp2 = util.BmpToJp2CommandLine("/s/a.bmp", "/d/a.jp2");
    // Text quotes the codec and both paths, then appends the switches, which start with a space.
    // The decoding line below carries only "-linf -".
    EXPECT_EQ(toJp2.Text, "\"" + codec + "\" -i \"/s/a.bmp\" -o \"/d/a.jp2\"" + c.switches);
    const TCommandLine toBmp = util.Jp2ToBmpCommandLine("/s/a.jp2", "/d/a.bmp");
    EXPECT_EQ(toBmp.Text, "\"" + codec + "\" -i \"/s/a.jp2\" -o \"/d/a.bmp\" -linf -");
    // Argv holds each part apart and without quotes, so paths with spaces or quotes still reach
    // the codec exactly as given.
    EXPECT_THAT(toBmp.Argv, ElementsAre(codec, "-i", "/s/a.jp2", "-o", "/d/a.bmp", "-linf", "-"));
  }
}

// Paths reach the codec as single arguments however they are spelled.
TEST_F(BatchTest, CodecGetsExactArgumentsInBothDirections) {
  // This folder name has spaces, double quotes, a backslash and a part that looks like a switch.
  // With the file's leading dash, this tries every way a path could be split or misread.
  const std::string odd = scratch.Sub("s p \"q\" \\b -x");
  util.FSrcDir = odd;
  WriteFile(odd + "/-a b.bmp", EncodeBitmap(Colour24(3, 2)));
  util.BmpToJp2();
  util.FSrcDir = dst;
  util.FDstDir = odd;
  // The second run decodes the one .jp2 the first run made, writing it back into the odd folder
  // over the original bitmap.
  util.Jp2ToBmp();

  const std::vector<CodecCall> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].workingFolder, work);
  EXPECT_THAT(calls[0].argv, ElementsAre(codec, "-i", odd + "/-a b.bmp", "-o", dst + "/-a b.jp2", "-mct", "+", "-wt",
                                         "wt53", "-wlev", "5", "-ratio", "0", "-linf", "-", "-gray", "auto", "-dquant",
                                         "0"));
  EXPECT_EQ(calls[1].workingFolder, work);
  EXPECT_THAT(calls[1].argv, ElementsAre(codec, "-i", dst + "/-a b.jp2", "-o", odd + "/-a b.bmp", "-linf", "-"));
  // The script copies its input in both directions, so a bitmap identical to the first proves both
  // runs got the right paths.
  EXPECT_EQ(ReadFile(odd + "/-a b.bmp"), EncodeBitmap(Colour24(3, 2)));
  EXPECT_THAT(host.errors, IsEmpty());
}

TEST_F(BatchTest, ListsMatchesCaseInsensitivelyInNameOrder) {
  // "e.bmpx" and "f.bm" must not match "*.bmp", so the pattern has to match the whole name.
  // "*g.bmp" tests a literal '*' in a name.
  MakeBitmaps({"b.bmp", "A.BMP", "x.photo.bmp", "c.Bmp", "d.jp2", "e.bmpx", "f.bm", "*g.bmp"});
  scratch.Sub("src/y.bmp");
  // The folder y.bmp is listed too. The results are in name order with one slash, whether or not
  // the folder ends in "/".
  EXPECT_THAT(util.ListFiles(src + "/", "*.bmp"), ElementsAre(src + "/*g.bmp", src + "/A.BMP", src + "/b.bmp",
                                                              src + "/c.Bmp", src + "/x.photo.bmp", src + "/y.bmp"));
  EXPECT_THAT(util.ListFiles(src, "*.JP2"), ElementsAre(src + "/d.jp2"));
  EXPECT_THAT(util.ListFiles(src, "?.bm"), ElementsAre(src + "/f.bm"));
  EXPECT_THAT(util.ListFiles(src, "*.gif"), IsEmpty());
  // A folder that does not exist lists nothing; it raises no error.
  EXPECT_THAT(util.ListFiles(scratch.Path() + "/missing", "*"), IsEmpty());
}

// A folder named like a bitmap goes to the codec like a file; output names
// replace only the last extension.
TEST_F(BatchTest, BatchConvertsEveryListedEntryInOrder) {
  // Three bitmaps and the folder y.bmp give four entries. The report counts all four, but only
  // three outputs appear, because the script's cp cannot copy a folder.
  MakeBitmaps({"b.bmp", "A.BMP", "x.photo.bmp"});
  scratch.Sub("src/y.bmp");
  util.BmpToJp2();
  std::vector<std::string> outputs;
  for (const CodecCall& call : Calls()) outputs.push_back(call.argv.at(4));
  EXPECT_THAT(CodedInputs(),
              ElementsAre(src + "/A.BMP", src + "/b.bmp", src + "/x.photo.bmp", src + "/y.bmp"));
  EXPECT_THAT(outputs, ElementsAre(dst + "/A.jp2", dst + "/b.jp2", dst + "/x.photo.jp2", dst + "/y.jp2"));
  EXPECT_THAT(FolderEntries(dst), ElementsAre("A.jp2", "b.jp2", "x.photo.jp2"));
  // Each of the four entries, the failed one included, advances the bar once. The bar returns to 0
  // at the end.
  EXPECT_THAT(progress.events,
              ElementsAre("step 1", "max 4", "position 0", "stepit", "stepit", "stepit", "stepit", "position 0"));
  // The codec cannot copy the folder, and says so.
  EXPECT_THAT(host.reports, ElementsAre(StartsWith("4 files in " + src + ": 3 converted, 0 converted with a warning, "
                                                   "1 not converted.\r\n\r\nThese files were not converted:\r\ny.bmp\r\n    cp: ")));
  // The report names files by their base name only; no line still holds a source path.
  EXPECT_THAT(host.reports, ElementsAre(Not(HasSubstr(src + "/"))));
  EXPECT_THAT(host.errors, IsEmpty());
}

// Runs that fail do not stop the batch: every file runs with its usual
// command line, and one report at the end lists each failed file by its name
// with the first line the codec wrote about it, or how it ended when it
// wrote nothing.
TEST_F(BatchTest, FailedRunsAreListedInOneBoxAtTheEnd) {
  // The script runs this case before its cp, so each listed input fails in its own way. b writes
  // two lines and only its first is reported. c is killed by a signal. d exits with nothing
  // written. e writes 300000 bytes, more than a pipe holds, so the output must be drained while
  // the run goes on. The Tmp case writes a blank line first and ends with "\r\n".
  WriteFile(codec + ".fail", ToBytes("case \"$in\" in\n"
                                     "  */b.bmp) printf 'tuvik: first about %s\\nsecond\\n' \"$in\" >&2; exit 1;;\n"
                                     "  */c.bmp) kill -KILL $$;;\n"
                                     "  */d.bmp) exit 3;;\n"
                                     "  */e.bmp) yes 'a complaint longer than a pipe holds' | head -c 300000 >&2; exit 2;;\n"
                                     "  */Tmp*) printf '\\ntuvik: cannot read \"%s\" or \"%s\"\\r\\n' \"$in\" \"$in\" >&2; exit 1;;\n"
                                     "esac\n"));
  MakeBitmaps({"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "g.bmp"});
  // f has a colour palette, so the codec gets a temporary 24-bit copy. Its failure is still listed
  // under f.bmp. The copy's quoted path reads "it", the blank first line is skipped and the "\r"
  // is gone.
  WriteFile(src + "/f.bmp", EncodeBitmap(Palette8(3, 3, RandomPalette(3))));
  util.BmpToJp2();

  EXPECT_THAT(CodedInputs(), ElementsAre(src + "/a.bmp", src + "/b.bmp", src + "/c.bmp", src + "/d.bmp",
                                         src + "/e.bmp", exeDir + "/Tmp20041105120000123.bmp", src + "/g.bmp"));
  EXPECT_THAT(FolderEntries(dst), ElementsAre("a.jp2", "g.jp2"));
  EXPECT_THAT(progress.events, ElementsAre("step 1", "max 7", "position 0", "stepit", "stepit", "stepit", "stepit",
                                           "stepit", "stepit", "stepit", "position 0"));
  EXPECT_THAT(host.reports,
              ElementsAre("7 files in " + src + ": 2 converted, 0 converted with a warning, 5 not converted.\r\n\r\n"
                          "These files were not converted:\r\n"
                          "b.bmp\r\n    first about b.bmp\r\n"
                          "c.bmp\r\n    the codec was ended by signal 9 (Killed)\r\n"
                          "d.bmp\r\n    the codec ended with exit status 3 and no message\r\n"
                          "e.bmp\r\n    a complaint longer than a pipe holds\r\n"
                          "f.bmp\r\n    cannot read it or it"));
  EXPECT_THAT(host.errors, IsEmpty());

  // A batch cancelled, or ended by the toolkit's error, still tells the runs
  // that failed before it, and how many files it did not get to; one without
  // failures shows nothing.
  const std::string failedB = "These files were not converted:\r\nb.bmp\r\n    first about b.bmp";
  host.reports.clear();
  host.pumps = 0;
  // Pumps fall one before each file. Pump 3 therefore cancels before c: a is converted and b has
  // failed. That leaves 7 - 2 = 5 files, which the summary reports as not reached.
  host.onPump = [&](int pump) {
    if (pump == 3) util.Cancel();
  };
  util.FCancel = false;
  util.BmpToJp2();
  EXPECT_THAT(host.reports, ElementsAre("7 files in " + src + ": 1 converted, 0 converted with a warning, 1 not converted; "
                                        "the batch stopped before the other 5.\r\n\r\n" + failedB));
  host.onPump = nullptr;
  util.FCancel = false;
  host.reports.clear();
  std::vector<uint8_t> broken = EncodeBitmap(Palette8(3, 3, RandomPalette(3)));
  broken.resize(broken.size() - 1);
  // c.bmp becomes a colour-palette bitmap missing its last byte. Loading it for the 24-bit copy
  // raises the toolkit's error at c, exactly where the cancel above stopped.
  WriteFile(src + "/c.bmp", broken);
  EXPECT_THROW(util.BmpToJp2(), EToolkitError);
  // The report is shown before the error leaves BmpToJp2, with the same counts as the cancel.
  EXPECT_THAT(host.reports, ElementsAre("7 files in " + src + ": 1 converted, 0 converted with a warning, 1 not converted; "
                                        "the batch stopped before the other 5.\r\n\r\n" + failedB));
  host.reports.clear();
  std::filesystem::remove(codec + ".fail");
  std::filesystem::remove(src + "/c.bmp");
  // With the failures and c removed, all six files convert, f through its copy, and no report or
  // error appears.
  util.BmpToJp2();
  EXPECT_THAT(host.reports, IsEmpty());
  EXPECT_THAT(host.errors, IsEmpty());
}

// The report names each file once, in its heading: the codec's lines below
// it lose the codec's name and the file's path, and read as sentences.
TEST(BatchReport, CodecLinesLoseTheCodecsNameAndTheFilesPath) {
  // The path holds a space and ": ", so a line cannot be split at the first colon to find the
  // path.
  const std::string file = "/home/user/my pictures/a: b.jp2";
  const std::string quoted = "\"" + file + "\"";
  struct Case {
    std::string codec;
    std::string line;
    std::string shown;
  };
  // Examples of the rewriting. The codec's own name is removed only when it starts the line and
  // matches the codec path's file name; "codec-2: " goes, but "tuvik: " stays for codec-2. The
  // exact path in double quotes becomes "it", and at the start of the message the quoted path with
  // its ": " is dropped. The unquoted exact path becomes the base name. Paths that only begin with
  // the file's path stay as they are.
  const std::vector<Case> cases = {
      {"/opt/tuvik", "tuvik: warning: " + quoted + ": it has no end marker, so it may have been cut short",
       "warning: it has no end marker, so it may have been cut short"},
      {"/opt/tuvik", "tuvik: cannot decode " + quoted + ": 1 of its 1 tiles is missing or cut short",
       "cannot decode it: 1 of its 1 tiles is missing or cut short"},
      {"/opt/tuvik", "tuvik: " + quoted + " has unusable components", "it has unusable components"},
      {"/opt/tuvik", "tuvik: " + quoted + ": the library said so", "the library said so"},
      {"/opt/tuvik", "tuvik: not enough memory to convert " + quoted, "not enough memory to convert it"},
      // Another file's path is no repetition.
      {"/opt/tuvik", "tuvik: cannot write \"/out/a: b.bmp\": No space left on device",
       "cannot write \"/out/a: b.bmp\": No space left on device"},
      // A path that only begins with the file's is another file's.
      {"/opt/tuvik", "tuvik: cannot write \"" + file + ".d/a.bmp\": No space left on device",
       "cannot write \"" + file + ".d/a.bmp\": No space left on device"},
      {"/opt/tuvik", "cannot open " + file + "s/a.bmp and " + file + " again", "cannot open " + file + "s/a.bmp and a: b.jp2 again"},
      {"/opt/tuvik", "cp: cannot stat '" + file + "': No such file or directory",
       "cp: cannot stat 'a: b.jp2': No such file or directory"},
      {"/opt/tuvik", "the codec was ended by signal 9 (Killed)", "the codec was ended by signal 9 (Killed)"},
      {"/opt/tuvik", "said by tuvik: " + quoted, "said by tuvik: it"},
      {"/opt/codec-2", "codec-2: warning: " + quoted + ": cut", "warning: cut"},
      {"/opt/codec-2", "tuvik: warning: " + quoted + ": cut", "tuvik: warning: cut"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportLine(c.line, file, c.codec), c.shown) << c.line;

  // The two parts, each present only with files of its own.
  TBatchReport report;
  report.SourceFolder = "/home/user/my pictures";
  report.Codec = "/opt/tuvik";
  // Five files, but converted, warned and failed add up to 1 + 1 + 0 = 2. The summary therefore
  // adds "the batch stopped before the other 3".
  report.Files = 5;
  report.Converted = 1;
  report.Warnings = {{"/home/user/my pictures/w.jp2", {"tuvik: warning: \"/home/user/my pictures/w.jp2\": one",
                                                       "tuvik: warning: \"/home/user/my pictures/w.jp2\": two"}}};
  // Each file appears under its base name, with its lines indented by four spaces.
  EXPECT_EQ(ReportBody(report), "These files were converted with a warning:\r\nw.jp2\r\n    warning: one\r\n    warning: two");
  EXPECT_EQ(ReportSummary(report), "5 files in /home/user/my pictures: 1 converted, 1 converted with a warning, "
                                   "0 not converted; the batch stopped before the other 3.");
  report.Failures = {{"/home/user/my pictures/f.jp2", {"the codec ended with exit status 3 and no message"}}};
  // Now 1 + 1 + 1 = 3 equals Files, so the summary has no stop clause. Failures come first, one
  // blank line before the warning part.
  report.Files = 3;
  EXPECT_EQ(ReportBody(report),
            "These files were not converted:\r\nf.jp2\r\n    the codec ended with exit status 3 and no message\r\n\r\n"
            "These files were converted with a warning:\r\nw.jp2\r\n    warning: one\r\n    warning: two");
  EXPECT_EQ(ReportSummary(report),
            "3 files in /home/user/my pictures: 1 converted, 1 converted with a warning, 1 not converted.");
}

// Files the real codec converts with warnings: the report's second part,
// after the failures, lists each with every line the codec wrote about it,
// also when the batch is cancelled; a batch of whole files shows no report.
TEST_F(BatchTest, FilesConvertedWithAWarningAreListedInAPartOfTheirOwn) {
  // The real codec replaces the script for this test. With no log written, only the boxes and the
  // output bitmaps are checked.
  std::filesystem::copy_file(TUVIK_CODEC, codec, std::filesystem::copy_options::overwrite_existing);
  const Component c8;
  const Image image = RandomImage(6, 5, {c8, c8, c8}, 70);
  const Bytes whole = Jp2(image, Enumerated(16));
  // The codestream has to end in the end-of-codestream marker FF D9. Dropping those two bytes
  // gives the "no end marker" warning.
  ASSERT_EQ(Bytes(whole.end() - 2, whole.end()), (Bytes{0xFF, 0xD9}));
  const Bytes cut(whole.begin(), whole.end() - 2);
  // A colr box the codec cannot read as a profile. Cutting its last two bytes as well gives both
  // warnings together.
  const Bytes unreadableProfile = Jp2(image, Box("colr", {2, 0, 0, 0x42}));
  const Bytes both(unreadableProfile.begin(), unreadableProfile.end() - 2);
  const Bytes refused(whole.begin(), whole.end() - 10);  // in its tile's data

  auto path = [&](const std::string& name) { return src + "/" + name + ".jp2"; };
  // The regular expressions of the codec's lines about a file, as the report
  // shows them.
  const std::string noEnd = Escaped("warning: it has no end marker, so it may have been cut short");
  // The reason inside the parentheses depends on the codec, so any text without a line break is
  // accepted there.
  const std::string noProfile =
      Escaped("warning: its colour profile cannot be read (") + "[^\r\n]+" + Escaped("); shown as sRGB");
  const std::string notDecoded = Escaped("cannot decode it: 1 of its 1 tiles is missing or cut short");
  using Listed = std::vector<std::pair<std::string, std::vector<std::string>>>;  // file, its lines
  // Builds one part as a regular expression: the escaped heading, then each file's escaped name
  // and its four-space-indented lines. The lines are regular expressions already.
  auto part = [&](const std::string& heading, const Listed& files) {
    std::string text = Escaped(heading);
    for (const auto& [name, lines] : files) {
      text += "\r\n" + Escaped(name + ".jp2");
      for (const std::string& line : lines) text += "\r\n    " + line;
    }
    return text;
  };
  // The report pattern has the counts, then the failed part, then the warned part, with a blank
  // line only when both parts are present. A batch with neither part shows no box at all, as in
  // the "neither" case.
  auto report = [&](const std::string& counts, const Listed& failed, const Listed& warned) {
    std::string text = "report: " + Escaped(counts) + "\r\n";
    if (!failed.empty()) text += "\r\n" + part("These files were not converted:", failed);
    if (!failed.empty() && !warned.empty()) text += "\r\n";
    if (!warned.empty()) text += "\r\n" + part("These files were converted with a warning:", warned);
    return text;
  };
  const std::string in = " files in " + src + ": ";

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> files;
    int cancelAtPump;                // 0: never
    std::vector<std::string> boxes;  // regular expressions, in order
    std::vector<std::string> bitmaps;
  };
  // In "cancel in the middle", the pumps come before b, e and f, so pump 3 cancels before f. b is
  // warned and e failed, leaving f and g as the other 2. Only b's bitmap is written.
  const std::vector<Case> cases = {
      {"warned only",
       {{"a", whole}, {"b", cut}, {"c", unreadableProfile}, {"d", both}},
       0,
       {report("4" + in + "1 converted, 3 converted with a warning, 0 not converted.", {},
               {{"b", {noEnd}}, {"c", {noProfile}}, {"d", {noProfile, noEnd}}})},
       {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}},
      {"failed only",
       {{"a", whole}, {"e", refused}},
       0,
       {report("2" + in + "1 converted, 0 converted with a warning, 1 not converted.", {{"e", {notDecoded}}}, {})},
       {"a.bmp"}},
      {"both",
       {{"a", whole}, {"b", cut}, {"d", both}, {"e", refused}},
       0,
       {report("4" + in + "1 converted, 2 converted with a warning, 1 not converted.", {{"e", {notDecoded}}},
               {{"b", {noEnd}}, {"d", {noProfile, noEnd}}})},
       {"a.bmp", "b.bmp", "d.bmp"}},
      {"neither", {{"a", whole}, {"f", whole}}, 0, {}, {"a.bmp", "f.bmp"}},
      {"cancel in the middle",
       {{"b", cut}, {"e", refused}, {"f", whole}, {"g", both}},
       3,
       {report("4" + in + "0 converted, 1 converted with a warning, 1 not converted; the batch stopped before the other 2.",
               {{"e", {notDecoded}}}, {{"b", {noEnd}}})},
       {"b.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptying both folders keeps earlier cases' files out of this case's list and outputs.
    for (const std::string& folder : {src, dst}) {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directory(folder);
    }
    for (const auto& [name, bytes] : c.files) WriteFile(path(name), bytes);
    host.boxes.clear();
    host.pumps = 0;
    host.onPump = [&](int pump) {
      if (pump == c.cancelAtPump) util.Cancel();
    };
    util.FCancel = false;
    util.Jp2ToBmp();
    // The count is compared first. Then each box must match its pattern in full, so an extra line
    // in a box fails the test.
    EXPECT_EQ(host.boxes.size(), c.boxes.size()) << ::testing::PrintToString(host.boxes);
    for (size_t i = 0; i < std::min(host.boxes.size(), c.boxes.size()); ++i)
      EXPECT_TRUE(std::regex_match(host.boxes[i], std::regex(c.boxes[i]))) << host.boxes[i];
    EXPECT_THAT(FolderEntries(dst), ElementsAreArray(c.bitmaps));
  }
}

// A codec that converts and writes without end: its report keeps the first
// lines, each cut short.
TEST_F(BatchTest, WarningsWithoutEndAreCut) {
  // The script writes 1000 lines of 5000 'x' to standard error, then its cp still runs. The
  // conversion therefore succeeds, and the output becomes a warning, not a failure.
  WriteFile(codec + ".fail", ToBytes("yes \"$(head -c 5000 /dev/zero | tr '\\0' x)\" | head -n 1000 >&2\n"));
  MakeBitmaps({"a.bmp"});
  util.BmpToJp2();
  std::string expected = "1 file in " + src + ": 0 converted, 1 converted with a warning, 0 not converted.\r\n\r\n"
                         "These files were converted with a warning:\r\na.bmp";
  // Only the first MaxErrorLines lines are kept, each cut to MaxErrorLineLength characters.
  for (size_t i = 0; i < pellmar::platform::MaxErrorLines; ++i)
    expected += "\r\n    " + std::string(pellmar::platform::MaxErrorLineLength, 'x');
  EXPECT_THAT(host.reports, ElementsAre(expected));
  EXPECT_THAT(host.errors, IsEmpty());
  EXPECT_THAT(FolderEntries(dst), ElementsAre("a.jp2"));
}

TEST_F(BatchTest, NothingToConvertSaysFileNotFound) {
  MakeBitmaps({"only.bmp"});
  // The source has only a .bmp, so the .jp2 list is empty. The error comes before the bar or the
  // codec is touched.
  util.Jp2ToBmp();
  EXPECT_THAT(host.errors, ElementsAre("File not found."));
  EXPECT_THAT(progress.events, IsEmpty());
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(BatchTest, FailedCheckTouchesNothing) {
  MakeBitmaps({"a.bmp"});
  util.F_wt = 2;
  // An option check failure stops everything before the first pump, the progress bar or any run.
  util.BmpToJp2();
  EXPECT_THAT(host.errors, ElementsAre("filter is not 0 or 1."));
  EXPECT_EQ(host.pumps, 0);
  EXPECT_THAT(progress.events, IsEmpty());
  EXPECT_THAT(Calls(), IsEmpty());
}

// Cancel pressed while file k-1 runs is seen when the pump before file k runs.
TEST_F(BatchTest, CancelIsSeenBeforeTheNextFile) {
  // Cancelling at pump k leaves k-1 runs and k pumps, and the bar stepped k-1 times. FCancel stays
  // true after the batch ends.
  for (int k : {1, 3, 5}) {
    SCOPED_TRACE(k);
    std::filesystem::remove_all(logDir);
    // A fresh log folder makes Calls count only this round's runs.
    scratch.Sub("log");
    MakeBitmaps({"1.bmp", "2.bmp", "3.bmp", "4.bmp", "5.bmp"});
    host.pumps = 0;
    host.onPump = [&](int pump) {
      if (pump == k) util.Cancel();
    };
    progress.events.clear();
    util.FCancel = false;
    util.BmpToJp2();
    EXPECT_EQ(Calls().size(), static_cast<size_t>(k - 1));
    EXPECT_EQ(host.pumps, k);
    std::vector<std::string> expected = {"step 1", "max 5", "position 0"};
    expected.insert(expected.end(), static_cast<size_t>(k - 1), "stepit");
    expected.push_back("position 0");
    EXPECT_THAT(progress.events, ElementsAreArray(expected));
    EXPECT_TRUE(util.FCancel);
  }
}

TEST_F(BatchTest, RunsWithoutProgressBar) {
  MakeBitmaps({"a.bmp", "b.bmp"});
  // With no progress bar, every progress call must be skipped while the files still run.
  util.FProgressBar = nullptr;
  util.BmpToJp2();
  EXPECT_EQ(Calls().size(), 2u);
}

// A colour palette goes through a 24-bit copy in the executable's folder,
// which is gone afterwards; a grey ramp goes to the codec as it is.
TEST_F(BatchTest, ColourPaletteGoesThroughA24BitCopy) {
  const BitmapSpec colour = Palette8(5, 3, RandomPalette(7));
  const BitmapSpec grey = Palette8(4, 3, GreyRamp());
  WriteFile(src + "/colour.bmp", EncodeBitmap(colour));
  WriteFile(src + "/grey.bmp", EncodeBitmap(grey));
  util.BmpToJp2();

  // The copy is named from FixedTime and placed in exeDir. exeDir holding only the codec
  // afterwards shows the copy was deleted.
  EXPECT_THAT(CodedInputs(), ElementsAre(exeDir + "/Tmp20041105120000123.bmp", src + "/grey.bmp"));
  EXPECT_THAT(FolderEntries(exeDir), ElementsAre("tuvik"));
  EXPECT_EQ(ReadFile(dst + "/grey.jp2"), EncodeBitmap(grey));

  // The fake codec copied the temporary bitmap: 24 bits, the palette's colours.
  const std::vector<uint8_t> copy = ReadFile(dst + "/colour.jp2");
  ASSERT_GE(copy.size(), 30u);
  // Bytes 28 and 29 are the bitmap header's bits-per-pixel field, stored little-endian.
  EXPECT_EQ(copy[28] | (copy[29] << 8), 24);
  QImage image;
  ASSERT_TRUE(image.loadFromData(copy.data(), static_cast<int>(copy.size()), "BMP"));
  ASSERT_EQ(image.width(), 5);
  ASSERT_EQ(image.height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Every pixel of the copy must equal its palette colour, so the 24-bit copy lost nothing.
      const Rgb c = ExpectedColour(colour, x, y);
      EXPECT_EQ(image.pixel(x, y), qRgb(c[0], c[1], c[2])) << x << "," << y;
    }
}

TEST_F(BatchTest, TempNamesCountUpOnClashes) {
  const std::string first = exeDir + "/Tmp20041105120000123.bmp";
  // The first name is "Tmp", then the time's digits, then the extension.
  EXPECT_EQ(util.MakeTempFileName(".bmp"), first);
  WriteFile(first, {});
  // Each clash appends the next count to the last name tried. Here ...123 becomes ...1231 and then
  // ...12312.
  EXPECT_EQ(util.MakeTempFileName(".bmp"), exeDir + "/Tmp200411051200001231.bmp");
  WriteFile(exeDir + "/Tmp200411051200001231.bmp", {});
  // A dangling link counts as taken, so ...12312 is skipped for ...123123.
  symlink("dangling", (exeDir + "/Tmp2004110512000012312.bmp").c_str());
  EXPECT_EQ(util.MakeTempFileName(".bmp"), exeDir + "/Tmp20041105120000123123.bmp");

  FakeHost h;
  const TJpeg2000Utility real(h, {exeDir + "/Pellmar", pellmar::platform::LocalTime});
  // With the real clock the name is "Tmp20" followed by 15 digits.
  EXPECT_TRUE(std::regex_match(real.MakeTempFileName(".bmp"), std::regex(exeDir + "/Tmp20[0-9]{15}\\.bmp")));
}

TEST_F(BatchTest, PaletteProbe) {
  std::vector<uint8_t> v4 = EncodeBitmap([] {
    BitmapSpec s = Palette8(3, 3, GreyRamp());
    s.infoSize = 108;
    return s;
  }());
  // Sixteen palette entries, but the probe reads a full 256-entry palette. The pixel bytes after
  // the 16 entries are then read as colours, which breaks the ramp.
  BitmapSpec fewColours = Palette8(32, 32, GreyRamp());
  fewColours.palette.resize(16);
  fewColours.colorsUsed = 16;
  BitmapSpec rampCounted16 = Palette8(3, 3, GreyRamp());
  rampCounted16.colorsUsed = 16;
  // Only 40 bytes: too short for the two headers. The probe answers true.
  std::vector<uint8_t> headersOnly = EncodeBitmap(Colour24(1, 1));
  headersOnly.resize(40);
  std::vector<uint8_t> shortPalette = EncodeBitmap(Palette8(1, 1, GreyRamp()));
  // 54 + 1000 bytes, shorter than the 54 + 1024 that a full palette needs.
  shortPalette.resize(54 + 1000);
  BitmapSpec fourBit = Colour24(2, 2);
  fourBit.bits = 4;

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool colour;
  };
  // Only an 8-bit bitmap with the 40-byte header and a full, exact grey ramp gives false, and a
  // non-palette depth (24 or 4 bits) gives false too. A nonzero reserved byte, one changed entry,
  // a 108-byte header, or a file too short for the palette all give true. A colours-used count of
  // 16 does not matter when all 1024 bytes of the ramp are present.
  const std::vector<Case> cases = {
      {"24-bit", EncodeBitmap(Colour24(3, 3)), false},
      {"grey ramp", EncodeBitmap(Palette8(3, 3, GreyRamp())), false},
      {"colour palette", EncodeBitmap(Palette8(3, 3, RandomPalette(1))), true},
      {"reserved byte set", [] {
         std::vector<uint8_t> b = EncodeBitmap(Palette8(3, 3, GreyRamp()));
         // Byte 3 of palette entry 10 is that entry's reserved byte; palette entries start at 54.
         b[54 + 4 * 10 + 3] = 1;
         return b;
       }(),
       true},
      {"ramp off by one entry", EncodeBitmap([] {
         BitmapSpec s = Palette8(3, 3, GreyRamp());
         s.palette[200] = {200, 200, 201};
         return s;
       }()),
       true},
      {"16 colours used, pixels read as palette", EncodeBitmap(fewColours), true},
      {"108-byte header", v4, true},
      {"4-bit", EncodeBitmap(fourBit), false},
      {"colours used 16, 1024 bytes of ramp", EncodeBitmap(rampCounted16), false},
      {"shorter than the headers", headersOnly, true},
      {"palette cut short", shortPalette, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = src + "/probe.bmp";
    WriteFile(path, c.bytes);
    EXPECT_EQ(util.IsColorPaletteBitmap(path), c.colour);
  }

  // A folder is not a colour-palette bitmap, and neither is a FIFO, which is never opened. A
  // missing file raises the toolkit's error.
  EXPECT_FALSE(util.IsColorPaletteBitmap(scratch.Sub("src/folder.bmp")));
  const std::string fifo = src + "/fifo.bmp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(util.IsColorPaletteBitmap(fifo));  // would block if opened
  EXPECT_THROW(util.IsColorPaletteBitmap(src + "/missing.bmp"), EToolkitError);
}

// A bitmap the toolkit cannot open or read ends the batch: the error travels
// on, the progress bar returns to 0, no temporary file stays behind. Damage
// that is not a cut counts as much as a cut.
TEST_F(BatchTest, ToolkitErrorEndsTheBatch) {
  // Byte 30 is the header's compression field. 99 is a value the loader does not know.
  std::vector<uint8_t> noSuchCompression = EncodeBitmap(Palette8(3, 3, RandomPalette(3)));
  noSuchCompression[30] = 99;
  BitmapSpec rle = Palette8(3, 3, RandomPalette(3));
  rle.rle8 = true;
  std::vector<uint8_t> runPastTheRow = EncodeBitmap(rle);
  // Byte 54 + 1024 is the first byte of the pixel data, after the palette. A run of 4 in a row 3
  // pixels wide goes past the row's end.
  runPastTheRow[54 + 1024] = 4;  // the first run, of a row of 3
  std::vector<uint8_t> cutShort = EncodeBitmap(Palette8(3, 3, RandomPalette(3)));
  cutShort.pop_back();

  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string error;  // a regular expression
  };
  // Each case makes b.bmp unloadable in its own way. The error must stop the batch after a is
  // converted and before c.
  const std::vector<Case> cases = {
      {"no such compression", [&](const std::string& p) { WriteFile(p, noSuchCompression); },
       "Cannot load bitmap: .* uses compression 99 .*"},
      {"run-length data past the end of the row", [&](const std::string& p) { WriteFile(p, runPastTheRow); },
       "Cannot load bitmap: .* is damaged: its run-length data pass the end of the row .*"},
      {"cut short", [&](const std::string& p) { WriteFile(p, cutShort); }, "Cannot load bitmap: .* is cut short: .*"},
      {"run-length data of an image beyond any machine", [&](const std::string& p) { WriteFile(p, BlankRle8(INT32_MAX, 65535)); },
       "Not enough memory to load bitmap \".*b\\.bmp\""},
      {"dangling link", [&](const std::string& p) { ASSERT_EQ(symlink("gone.bmp", p.c_str()), 0); },
       "Cannot open file \".*b\\.bmp\": No such file or directory"},
  };
  MakeBitmaps({"a.bmp", "c.bmp"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = src + "/b.bmp";
    // Removes the previous case's b.bmp, including the link from the dangling-link case, so each
    // make starts clean.
    std::remove(path.c_str());
    c.make(path);
    std::filesystem::remove_all(logDir);
    std::filesystem::create_directory(logDir);
    progress.events.clear();
    try {
      util.BmpToJp2();
      ADD_FAILURE() << "the batch went on";
    } catch (const EToolkitError& e) {
      EXPECT_THAT(e.what(), MatchesRegex(c.error));
    }
    EXPECT_THAT(CodedInputs(), ElementsAre(src + "/a.bmp"));
    // The bar steps only for a, then returns to 0 even though the error left BmpToJp2.
    EXPECT_THAT(progress.events, ElementsAre("step 1", "max 3", "position 0", "stepit", "position 0"));
    // No temporary copy is left in exeDir after the error.
    EXPECT_THAT(FolderEntries(exeDir), ElementsAre("tuvik"));
    EXPECT_THAT(host.errors, IsEmpty());
  }
}

// Saving the copy fails: in a missing folder, and half-way through the file
// (a file size limit), which must not leave the half-written copy behind.
TEST_F(BatchTest, TempCopyThatCannotBeSavedEndsTheBatch) {
  WriteFile(src + "/a.bmp", EncodeBitmap(Palette8(40, 40, RandomPalette(3))));
  {
    FakeHost h;
    // This executable's folder does not exist, so the copy cannot be saved there. u has no
    // progress bar, so the events below come only from util's run.
    TJpeg2000Utility u(h, {scratch.Path() + "/gone/Pellmar", FixedTime});
    Configure(u);
    EXPECT_THROW(u.BmpToJp2(), EToolkitError);
  }
  {
    // Writing past RLIMIT_FSIZE would raise SIGXFSZ and end the process. Ignoring the signal turns
    // it into a failed write. Both the signal handler and the limit are restored afterwards.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    // 40 pixels at 3 bytes is 120 bytes a row, already a multiple of 4. The copy needs 54 + 40 *
    // 120 = 4854 bytes, so the write stops part-way through.
    limit.rlim_cur = 2000;  // the copy needs 54 + 40 * 120 bytes
    setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_THROW(util.BmpToJp2(), EToolkitError);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
  }
  EXPECT_THAT(FolderEntries(exeDir), ElementsAre("tuvik"));
  // One file, never finished, so the bar shows no step.
  EXPECT_THAT(progress.events, ElementsAre("step 1", "max 1", "position 0", "position 0"));
  EXPECT_THAT(Calls(), IsEmpty());
}

// A codec that cannot start stops the batch with a box naming it; the
// temporary copy is deleted all the same.
TEST_F(BatchTest, CodecThatCannotStartStopsTheBatch) {
  // a has a colour palette, so a temporary copy exists when the codec fails to start. b would
  // follow, but the batch stops first.
  WriteFile(src + "/a.bmp", EncodeBitmap(Palette8(3, 3, RandomPalette(3))));
  MakeBitmaps({"b.bmp"});
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string reason;
  };
  const std::string notProgram = exeDir + "/not-a-program";
  WriteFile(notProgram, {'x'});
  // A missing working folder gives ENOENT. A file without execute permission gives EACCES. Each
  // reason appears as strerror text at the end of the error.
  const std::vector<Case> cases = {
      {"missing working folder", [&] { util.FCurrent = scratch.Path() + "/missing"; }, std::strerror(ENOENT)},
      {"not a program", [&] { util.FFileName = notProgram; }, std::strerror(EACCES)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Configure undoes the previous case's spoiling before the next one.
    Configure(util);
    host.errors.clear();
    progress.events.clear();
    c.spoil();
    util.BmpToJp2();
    EXPECT_THAT(host.errors, ElementsAre("Cannot start the codec. \r\n" + util.FFileName + "\r\nWorking folder: " +
                                         util.FCurrent + "\r\n" + c.reason));
    EXPECT_THAT(progress.events, ElementsAre("step 1", "max 2", "position 0", "position 0"));
    // One pump, before a; nothing runs after the failed start.
    EXPECT_EQ(host.pumps, 1);
    host.pumps = 0;
    EXPECT_THAT(FolderEntries(exeDir), ElementsAre("not-a-program", "tuvik"));
  }
  EXPECT_THAT(Calls(), IsEmpty());
}

// The codec gets /dev/null for its standard input and output, a pipe Pellmar
// reads for its standard error, and none of Pellmar's other descriptors.
TEST_F(BatchTest, CodecStartsDetached) {
  // Opened without O_CLOEXEC, so the descriptor would reach the child unless the start closes it.
  const int leaked = open("/dev/zero", O_RDONLY);  // deliberately inheritable
  ASSERT_GE(leaked, 0);
  const std::string report = scratch.Path() + "/fds.txt";
  const std::string probe = exeDir + "/probe";
  WriteFile(probe, ToBytes("#!/bin/sh\n"
                           "a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); c=$(readlink /proc/$$/fd/2)\n"
                           "if [ -e /proc/$$/fd/" + std::to_string(leaked) + " ]; then d=open; else d=closed; fi\n"
                           "printf '%s\\n' \"$a\" \"$b\" \"$c\" \"$d\" \"$(pwd)\" > '" + report + "'\n"));
  chmod(probe.c_str(), 0755);
  // Only Argv is filled; the Text part is empty, and the probe still starts and finishes cleanly.
  const pellmar::platform::TProcessResult run = util.ExecAndWait({"", {probe}}, work);
  EXPECT_EQ(run.StartError, 0);
  EXPECT_FALSE(run.Failed());
  close(leaked);
  const std::vector<uint8_t> text = ReadFile(report);
  // Standard input and output are /dev/null and standard error is a pipe. The extra descriptor is
  // closed in the child, and the probe runs in the given folder.
  EXPECT_TRUE(std::regex_match(std::string(text.begin(), text.end()),
                               std::regex("/dev/null\n/dev/null\npipe:\\[[0-9]+\\]\nclosed\n" + work + "\n")))
      << std::string(text.begin(), text.end());
}

// The codec runs in another folder, so relative folders reach it absolute.
TEST_F(BatchTest, RelativeFoldersReachTheCodecAbsolute) {
  MakeBitmaps({"a.bmp"});
  const std::string before = std::filesystem::current_path();
  // Relative paths are resolved against this folder when the batch runs, because the codec itself
  // runs in work.
  std::filesystem::current_path(scratch.Path());
  util.FSrcDir = "src";
  util.FDstDir = "./dst";
  util.FFileName = "exe/tuvik";
  util.BmpToJp2();
  std::filesystem::current_path(before);

  const std::vector<CodecCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv.at(0), scratch.Path() + "/exe/tuvik");
  EXPECT_EQ(calls[0].argv.at(2), scratch.Path() + "/src/a.bmp");
  // "./dst" is made absolute by prefixing the current folder and is not normalised, so "/./" stays
  // in the path.
  EXPECT_EQ(calls[0].argv.at(4), scratch.Path() + "/./dst/a.jp2");
  EXPECT_THAT(FolderEntries(dst), ElementsAre("a.jp2"));
}

}  // namespace
