// A conversion's failure, told in the one line tuvik ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace tuvik {

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What cannot be done with a file, and why: cannot decode "in.jp2": why.
inline std::string Cannot(const std::string& what, const std::string& path, const std::string& why) {
  return "cannot " + what + " \"" + path + "\": " + why;
}

// The line tuvik prints on standard error for a failure or a warning
// ("warning: ..."), main's and the time limit's alike.
inline std::string PrintedLine(const std::string& message) { return "tuvik: " + message + "\n"; }

}  // namespace tuvik
