/*
 * Runs an external JPEG 2000 codec once per file to convert a folder of bitmaps to JP2 or back,
 * and collects how each run ended. CheckOptions validates the settings and prepares the switch
 * texts, and CommandLine joins them into a TCommandLine. RunBatch walks the listed files, gives
 * 8-bit colour-palette bitmaps to the codec as a temporary 24-bit copy, and sorts each run into
 * failures, warnings or conversions. The window is reached only through TBatchHost and
 * TBatchProgress, and the batch report goes to the host once the loop ends, even when an exception
 * leaves it.
 */
#include "Unit_Jpeg2000Utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "pellmar/bitmap.h"
#include "pellmar/error.h"
#include "pellmar/files.h"
#include "pellmar/numbers.h"
#include "pellmar/process.h"

using namespace pellmar::platform;

namespace {

const char* const LineBreak = "\r\n";

// The size check keeps a lone delimiter as it is, so a root folder is not emptied; with '/' as
// PathDelim, "/opt/app/" becomes "/opt/app".
std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  if (path.size() > 1 && path.back() == PathDelim) return path.substr(0, path.size() - 1);
  return path;
}

// Appends the blank-separated words of a prepared switch as arguments.
void AppendSwitch(TCommandLine& line, const std::string& text) {
  // Text keeps the switch with its leading blank, matching the quoted form; empty words from the
  // leading or doubled blanks are skipped, so " -wlev 5" adds the two arguments "-wlev" and "5".
  line.Text += text;
  size_t start = 0;
  while (start < text.size()) {
    const size_t blank = text.find(' ', start);
    const size_t end = blank == std::string::npos ? text.size() : blank;
    if (end > start) line.Argv.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

TCommandLine BaseCommandLine(const std::string& codec, const std::string& input, const std::string& output) {
  TCommandLine line;
  // Only Text quotes the paths; Argv holds them bare, so a path with blanks is still one argument
  // to the codec.
  line.Text = "\"" + codec + "\" -i \"" + input + "\" -o \"" + output + "\"";
  line.Argv = {codec, "-i", input, "-o", output};
  return line;
}

// Reads up to size bytes; fewer only at the end of the file.
size_t ReadFully(int fd, unsigned char* buffer, size_t size, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    // read may return fewer bytes than asked, so the loop continues until size is reached or the
    // end of the file (0) comes.
    const ssize_t n = read(fd, buffer + done, size - done);
    if (n == 0) break;
    if (n < 0) {
      // An interrupted read is tried again rather than reported.
      if (errno == EINTR) continue;
      throw EToolkitError("Cannot read file \"" + path + "\": " + std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

// Puts the progress bar back to 0 however the batch ends.
class TProgressReset {
 public:
  explicit TProgressReset(TBatchProgress* bar) : FBar(bar) {}
  ~TProgressReset() {
    // Runs on leaving the try block of RunBatch, so the bar is back at 0 before the catch shows
    // the report.
    if (FBar) FBar->SetPosition(0);
  }
  TProgressReset(const TProgressReset&) = delete;
  TProgressReset& operator=(const TProgressReset&) = delete;

 private:
  TBatchProgress* FBar;
};

// Deletes a temporary file however its conversion ends.
class TTempFile {
 public:
  explicit TTempFile(std::string path) : FPath(std::move(path)) {}
  // Lives until the end of its block in RunBatch, after the codec has read the copy.
  ~TTempFile() { DeleteFile(FPath); }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// The line with the name of a temporary copy put back to the file it was
// made of.
std::string WithSourceName(std::string line, const std::string& input, const std::string& source) {
  // When the codec read the source itself there is nothing to replace.
  if (input != source) ReplacePath(line, input, source);
  return line;
}

// The first line the codec wrote; without one, how the run ended.
std::string FailureReason(const TProcessResult& run, const std::string& input, const std::string& source) {
  // Status is a wait status: the codec's own first message is preferred, then a signal, then the
  // exit code.
  if (!run.ErrorLines.empty()) return WithSourceName(run.ErrorLines.front(), input, source);
  if (WIFSIGNALED(run.Status))
    return "the codec was ended by signal " + IntToStr(WTERMSIG(run.Status)) + " (" + strsignal(WTERMSIG(run.Status)) +
           ")";
  return "the codec ended with exit status " + IntToStr(WEXITSTATUS(run.Status)) + " and no message";
}

}  // namespace

// The real executable path and local clock; tests build a TEnvironment of their own.
TJpeg2000Utility::TEnvironment TJpeg2000Utility::TEnvironment::Current() { return {ExecutablePath(), LocalTime}; }

TJpeg2000Utility::TJpeg2000Utility(TBatchHost& host) : TJpeg2000Utility(host, TEnvironment::Current()) {}

TJpeg2000Utility::TJpeg2000Utility(TBatchHost& host, TEnvironment environment)
    : FHost(host), FEnvironment(std::move(environment)) {
  // Source, destination and working folders all start as the executable's folder without a
  // trailing delimiter, and the codec is the file "tuvik" in it.
  const std::string exeDir = ExcludeTrailingPathDelimiter(ExtractFilePath(FEnvironment.ExeName));
  FSrcDir = exeDir;
  FDstDir = exeDir;
  FFileName = IncludeTrailingPathDelimiter(exeDir) + "tuvik";
  FCurrent = exeDir;
}

bool TJpeg2000Utility::CheckOptions() {
  auto fail = [this](const std::string& text) {
    FHost.ShowError(text);
    return false;
  };
  // Checks run in this order, and the first failure shows its box and returns false before any
  // switch is rebuilt, so earlier switches stay in place.
  if (!DirectoryExists(FSrcDir)) return fail("Directory not found. " + std::string(LineBreak) + FSrcDir);
  if (!DirectoryExists(FDstDir)) return fail("Directory not found. " + std::string(LineBreak) + FDstDir);
  if (F_wt != 0 && F_wt != 1) return fail("filter is not 0 or 1.");
  if (F_wlev < 0) return fail("wlev < 0");
  // Written as a negated range so a NaN ratio fails too; the same holds for dquant below.
  if (!(F_ratio >= 0.0 && F_ratio <= 100.0)) return fail("(ratio < 0.0) or (ratio > 100.0)");
  if (F_gray < 0 || F_gray > 2) return fail("gray is not 0 or 1 or 2.");
  if (!(F_dquant >= 0.0)) return fail("dquant < 0.0");
  if (!FileExists(FFileName)) return fail("File not found. " + std::string(LineBreak) + FFileName);

  static const char* const grayArgs[] = {" -gray auto", " -gray force", " -gray never"};
  F_mctArg = F_mct ? " -mct +" : " -mct -";
  F_wtArg = F_wt == 0 ? " -wt wt53" : " -wt wt97";
  F_wlevArg = " -wlev " + IntToStr(F_wlev);
  F_ratioArg = " -ratio " + FloatToStr(F_ratio);
  F_linfArg = " -linf -";
  // F_gray was checked to be 0..2 above, so the index stays within grayArgs.
  F_grayArg = grayArgs[F_gray];
  F_dquantArg = " -dquant " + FloatToStr(F_dquant);
  return true;
}

void TJpeg2000Utility::Cancel() { FCancel = true; }

TCommandLine TJpeg2000Utility::CommandLine(TDirection direction, const std::string& codec, const std::string& input,
                                           const std::string& output) const {
  TCommandLine line = BaseCommandLine(codec, input, output);
  if (direction == TDirection::BmpToJp2) {
    // BmpToJp2 takes all seven switches in this fixed order; decoding gets only the linf switch.
    for (const std::string* arg : {&F_mctArg, &F_wtArg, &F_wlevArg, &F_ratioArg, &F_linfArg, &F_grayArg, &F_dquantArg})
      AppendSwitch(line, *arg);
  } else {
    AppendSwitch(line, F_linfArg);
  }
  return line;
}

TCommandLine TJpeg2000Utility::BmpToJp2CommandLine(const std::string& input, const std::string& output) const {
  // The public command lines use FFileName as stored, while RunBatch passes the codec's expanded
  // path.
  return CommandLine(TDirection::BmpToJp2, FFileName, input, output);
}

TCommandLine TJpeg2000Utility::Jp2ToBmpCommandLine(const std::string& input, const std::string& output) const {
  return CommandLine(TDirection::Jp2ToBmp, FFileName, input, output);
}

std::vector<std::string> TJpeg2000Utility::ListFiles(const std::string& folder, const std::string& mask) const {
  const std::string prefix = IncludeTrailingPathDelimiter(folder);
  std::vector<std::string> paths;
  for (const std::string& name : ListDirectory(folder, mask)) paths.push_back(prefix + name);
  return paths;
}

bool TJpeg2000Utility::IsColorPaletteBitmap(const std::string& path) const {
  // Only a regular file is opened: a folder goes to the codec as it is, and
  // opening a FIFO or a device could block the program for good.
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    throw EToolkitError("Cannot open file \"" + path + "\": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return false;
  // O_NONBLOCK keeps the open from waiting if the entry was replaced after stat, and the fstat
  // below checks again that the opened file is regular.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw EToolkitError("Cannot open file \"" + path + "\": " + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;

  // File header (14 bytes), information header (40), then 256 palette entries.
  // A file too short for either answers true, so the bitmap loader sees it
  // and rejects a broken bitmap with its error.
  unsigned char headers[54];
  if (ReadFully(fd, headers, sizeof headers, path) < sizeof headers) return true;
  // Bit count is the little-endian 16-bit field at offset 28, that is 14 + 14 into the information
  // header.
  const unsigned bitCount = headers[28] | (headers[29] << 8);
  if (bitCount != 8) return false;
  unsigned char palette[1024];
  if (ReadFully(fd, palette, sizeof palette, path) < sizeof palette) return true;
  for (int i = 0; i < 256; ++i) {
    const unsigned char* entry = palette + 4 * i;
    // Entries are blue, green, red, reserved; the ramp needs entry i to be {i, i, i, 0}, for
    // instance entry 5 is {5, 5, 5, 0}, and the first other entry makes the bitmap a colour one.
    if (entry[0] != i || entry[1] != i || entry[2] != i || entry[3] != 0) return true;
  }
  return false;
}

std::string TJpeg2000Utility::MakeTempFileName(const std::string& ext) const {
  const TLocalTime t = FEnvironment.Now();
  char stamp[40];
  // The stamp has 4 + 5 × 2 + 3 = 17 digits; the 40-byte buffer also holds out-of-range fields
  // without truncation.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%03d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                t.Second, t.Millisecond);
  std::string name = ExtractFilePath(FEnvironment.ExeName) + "Tmp" + stamp + ext;
  // While an entry of that name exists, digits from the counter go before ext and the check
  // repeats.
  for (int n = 1; EntryExists(name); ++n) name = ChangeFileExt(name, IntToStr(n) + ext);
  return name;
}

TProcessResult TJpeg2000Utility::ExecAndWait(const TCommandLine& commandLine, const std::string& workingFolder) const {
  // Only Argv is used to start the process; Text is for display.
  return RunAndWait(commandLine.Argv, workingFolder);
}

void TJpeg2000Utility::BmpToJp2() { RunBatch(TDirection::BmpToJp2); }

void TJpeg2000Utility::Jp2ToBmp() { RunBatch(TDirection::Jp2ToBmp); }

void TJpeg2000Utility::RunBatch(TDirection direction) {
  // Invalid options end the batch after CheckOptions' error box, with no report.
  if (!CheckOptions()) return;
  const bool toJp2 = direction == TDirection::BmpToJp2;

  // The codec runs in another working folder: relative paths must not reach it.
  const std::string srcDir = ExpandFileName(FSrcDir);
  // Expanded here because the codec runs in FCurrent, where a relative source, destination or
  // codec path would point elsewhere.
  const std::string dstDir = ExpandFileName(FDstDir);
  const std::string codec = ExpandFileName(FFileName);
  auto commandLine = [&](const std::string& input, const std::string& output) {
    return CommandLine(direction, codec, input, output);
  };

  const std::vector<std::string> list = ListFiles(srcDir, toJp2 ? "*.bmp" : "*.jp2");
  // With no matching file the batch ends with an error box and no report.
  if (list.empty()) {
    FHost.ShowError("File not found.");
    return;
  }
  // Every file runs as before; the runs that failed, and those the codec
  // warned of, are told once the batch has ended, however it ends.
  TBatchReport done;
  done.SourceFolder = srcDir;
  done.Codec = codec;
  done.Files = list.size();
  // Shared by both exits so the report is shown once, before an exception is rethrown or after the
  // loop.
  auto report = [&] {
    if (!done.Empty()) FHost.ShowReport(done);
  };
  try {
    if (FProgressBar) {
      FProgressBar->SetStep(1);
      FProgressBar->SetMax(static_cast<int>(list.size()));
      FProgressBar->SetPosition(0);
    }
    // Constructed after the bar is set up so every exit from the try block puts it back to 0.
    TProgressReset progressReset(FProgressBar);

    for (const std::string& source : list) {
      // Pumping the window's events first lets a Cancel click set FCancel before the next file
      // starts.
      FHost.ProcessMessages();
      if (FCancel) break;
      const std::string output =
          dstDir + PathDelim + ChangeFileExt(ExtractFileName(source), toJp2 ? ".jp2" : ".bmp");
      TProcessResult run;
      std::string input = source;
      // Only encoding checks palettes; such a bitmap is loaded, copied to 24 bits and saved as a
      // temporary file that the codec reads instead.
      if (toJp2 && IsColorPaletteBitmap(source)) {
        const QImage copy = CopyTo24Bit(LoadBitmap(source));
        const TTempFile temp(MakeTempFileName(".bmp"));
        SaveBitmap(copy, temp.Path());
        input = temp.Path();
        run = ExecAndWait(commandLine(input, output), FCurrent);
      } else {
        run = ExecAndWait(commandLine(source, output), FCurrent);
      }
      // A codec that cannot be started would fail on every file, so the batch stops with an error
      // box; files handled so far still go to the report.
      if (run.StartError != 0) {
        FHost.ShowError("Cannot start the codec. " + std::string(LineBreak) + codec + LineBreak +
                        "Working folder: " + FCurrent + LineBreak + std::strerror(run.StartError));
        break;
      }
      // A failed run counts as a failure even if it wrote lines; lines from a successful run make
      // it a warning, and only a silent success counts as converted.
      if (run.Failed()) {
        done.Failures.push_back({source, {FailureReason(run, input, source)}});
      } else if (!run.ErrorLines.empty()) {
        std::vector<std::string> lines;
        for (const std::string& line : run.ErrorLines) lines.push_back(WithSourceName(line, input, source));
        done.Warnings.push_back({source, std::move(lines)});
      } else {
        ++done.Converted;
      }
      // Steps once per handled file, so a break leaves the bar short of its maximum until the
      // reset.
      if (FProgressBar) FProgressBar->StepIt();
    }
  } catch (...) {
    report();
    throw;
  }
  report();
}
