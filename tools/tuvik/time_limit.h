// A bound on the processor time of a decoding that holds whatever the file
// makes the decoder do, where its headers cannot show the work: past it the
// process ends with its failure line and leaves no output.
#pragma once

#include <signal.h>

#include <string>

namespace tuvik {

// Once the process has used seconds more of processor time, in all its
// threads, it writes line to standard error, removes the temporary name
// given to RemoveAtTimeLimit and ends with exit status 1.
void LimitProcessorTime(double seconds, const std::string& line);

// Lifts the limit, where there is one: the conversion is done or has failed.
void LiftProcessorTimeLimit();

// The output's temporary name, removed should the limit pass; nullptr for
// none.
void RemoveAtTimeLimit(const char* path);

// Holds the limit off while it lives, as the temporary name is made and
// given, so that no name is left between the two.
class HoldTimeLimit {
 public:
  HoldTimeLimit();
  ~HoldTimeLimit();
  HoldTimeLimit(const HoldTimeLimit&) = delete;
  HoldTimeLimit& operator=(const HoldTimeLimit&) = delete;

 private:
  sigset_t FOld;
};

}  // namespace tuvik
