// The batch object: folders, coding options, the codec's path and working
// folder, the prepared switches and the cancel request, and the two batch
// runs that start the codec once per file.
//
// It holds no widgets. Error boxes, the report and message pumping come
// through TBatchHost, the progress bar through TBatchProgress; the window
// supplies both, tests supply fakes.
#pragma once

#include <string>
#include <vector>

#include "Unit_BatchReport.h"
#include "pellmar/clock.h"
#include "pellmar/process.h"

// What a batch needs of the window.
class TBatchHost {
 public:
  virtual ~TBatchHost() = default;
  // A modal error box (error icon, one OK button) with text, "\r\n" as line break.
  virtual void ShowError(const std::string& text) = 0;
  // The report of a batch that had failures or warnings, shown once it ended.
  virtual void ShowReport(const TBatchReport& report) = 0;
  // Lets the window handle its pending events; a click on cancel is seen here.
  virtual void ProcessMessages() = 0;
};

// The window's progress bar as a batch drives it.
class TBatchProgress {
 public:
  virtual ~TBatchProgress() = default;
  virtual void SetStep(int step) = 0;
  virtual void SetMax(int max) = 0;
  virtual void SetPosition(int position) = 0;
  // Advances the position by the step.
  virtual void StepIt() = 0;
};

// A codec command line in two forms: Text is the line as the original
// platform received it (paths in quotes, switches each with a leading blank);
// Argv is what the codec is started with, every path one argument however it
// is spelled.
struct TCommandLine {
  std::string Text;
  std::vector<std::string> Argv;
};

class TJpeg2000Utility {
 public:
  // Where the object lives: the running executable's path and the local time
  // for temporary names. Current() is the real process; tests pass their own.
  struct TEnvironment {
    std::string ExeName;
    pellmar::platform::TClock Now;
    static TEnvironment Current();
  };

  explicit TJpeg2000Utility(TBatchHost& host);
  TJpeg2000Utility(TBatchHost& host, TEnvironment environment);

  TJpeg2000Utility(const TJpeg2000Utility&) = delete;
  TJpeg2000Utility& operator=(const TJpeg2000Utility&) = delete;

  // The eight checks; on success the seven switches are prepared. False after
  // an error box, the switches unchanged.
  bool CheckOptions();
  // Requests that the running batch stop before its next file.
  void Cancel();

  // Convert every *.bmp (*.jp2) of FSrcDir into FDstDir. Errors the object
  // detects itself end in an error box; an EToolkitError (a file or bitmap
  // that cannot be read or written) ends the batch and propagates. When the
  // batch ends, however it ends, the runs of the codec that failed and the
  // files it converted with warnings go to the host in one report.
  void BmpToJp2();
  void Jp2ToBmp();

  // Full paths of the entries of folder matching mask, sorted by name; empty
  // when nothing matches.
  std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask) const;
  // True for an 8-bit bitmap whose palette is not the 256-entry grey ramp.
  // Folders and other entries that are not regular files answer false
  // without being opened.
  bool IsColorPaletteBitmap(const std::string& path) const;
  // "Tmp" + local time as yyyymmddhhnnsszzz + ext in the executable's folder,
  // a name no file has yet.
  std::string MakeTempFileName(const std::string& ext) const;
  // Runs the command line in workingFolder and waits until it has ended:
  // the errno value that kept the process from starting, or how it ended
  // with the lines it wrote to standard error.
  pellmar::platform::TProcessResult ExecAndWait(const TCommandLine& commandLine,
                                                const std::string& workingFolder) const;

  // The two command lines of the prepared switches (valid after CheckOptions).
  TCommandLine BmpToJp2CommandLine(const std::string& input, const std::string& output) const;
  TCommandLine Jp2ToBmpCommandLine(const std::string& input, const std::string& output) const;

  // Fields, with their values after construction ("exe" is the executable).
  std::string FSrcDir;    // folder of exe, no trailing delimiter
  std::string FDstDir;    // folder of exe, no trailing delimiter
  bool F_mct = true;      // multi-component transform on
  int F_wt = 0;           // 0 wt53, 1 wt97
  int F_wlev = 5;         // number of wavelet levels
  double F_ratio = 0.0;   // compression ratio, 0 lossless, 0 to 100
  bool F_linf = false;    // kept in the settings file; no command line uses it
  int F_gray = 0;         // 8-bit palettized input: 0 auto, 1 force, 2 never
  double F_dquant = 0.0;  // base quantization step for derived quantization
  TBatchProgress* FProgressBar = nullptr;  // not owned; may be absent
  bool FCancel = true;    // cancel request, tested before each file
  std::string FFileName;  // the codec: folder of exe + "/" + "tuvik"
  std::string FCurrent;   // working folder of the codec: folder of exe
  std::string F_mctArg;
  std::string F_wtArg;
  std::string F_wlevArg;
  std::string F_ratioArg;
  std::string F_linfArg;
  std::string F_grayArg;
  std::string F_dquantArg;

 private:
  enum class TDirection { BmpToJp2, Jp2ToBmp };
  void RunBatch(TDirection direction);
  TCommandLine CommandLine(TDirection direction, const std::string& codec, const std::string& input,
                           const std::string& output) const;

  TBatchHost& FHost;
  TEnvironment FEnvironment;
};
