// Starting the codec: no shell, no window, no inherited descriptors.
#pragma once

#include <string>
#include <vector>

namespace pellmar::platform {

// The most of the codec's error stream a run keeps: a codec that writes
// without end must fill neither Pellmar's memory nor its box.
constexpr size_t MaxErrorLines = 32;
constexpr size_t MaxErrorLineLength = 4096;

// How a run ended.
struct TProcessResult {
  int StartError = 0;          // the errno value that kept the process from starting; 0 once it ran
  int Status = 0;              // its wait status, once it ran
  // The lines it wrote to standard error, without line breaks; blank lines
  // left out.
  std::vector<std::string> ErrorLines;
  // Ended with a non-zero exit status or by a signal.
  bool Failed() const;
};

// Runs argv[0] (a path, not searched in PATH) with argv as its arguments in
// workingFolder and waits without a time limit until it has ended. Standard
// input and output are /dev/null; standard error is read to its end while
// the process runs, and its first MaxErrorLines lines kept, each cut at
// MaxErrorLineLength characters. A missing program or working folder, or a
// file that is not a program, gives StartError.
TProcessResult RunAndWait(const std::vector<std::string>& argv, const std::string& workingFolder);

}  // namespace pellmar::platform
