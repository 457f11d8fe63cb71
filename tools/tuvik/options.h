// The command line: the files and how a bitmap is coded.
#pragma once

#include <string>

namespace tuvik {

enum class Gray { Auto, Force, Never };

struct Options {
  std::string input, output;
  bool mct = true;
  bool wt97 = false;
  int wlev = 5;
  double ratio = 0.0;
  Gray gray = Gray::Auto;
  double dquant = 0.0;
  bool codingOptionGiven = false;
};

bool EndsWithNoCase(const std::string& text, const std::string& suffix);

// Refuses, with a Failure, an option it does not know or a value out of range.
Options ParseArguments(int argc, char** argv);

}  // namespace tuvik
