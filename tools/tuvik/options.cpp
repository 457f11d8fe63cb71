/*
 * Turns the command line into Options. Arguments come strictly in option-value pairs, and both -i
 * and -o are required. -linf has its value checked but not kept. Each other option marks
 * codingOptionGiven and has its value checked against its range.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "failure.h"

namespace tuvik {
namespace {

double ParseNumber(const std::string& option, std::string text) {
  // A comma becomes a decimal point, so "2,5" reads as 2.5. strtod must consume the whole text,
  // and empty, out-of-range, infinite or NaN values are refused.
  std::replace(text.begin(), text.end(), ',', '.');
  char* end = nullptr;
  errno = 0;
  const double value = text.empty() ? NAN : std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
    throw Failure(option + " needs a number, not \"" + text + "\"");
  return value;
}

}  // namespace

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  // Only the text's characters are lowered, so suffix must be lower case: text ".JP2" matches the
  // suffix ".jp2" but not ".JP2".
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

Options ParseArguments(int argc, char** argv) {
  Options o;
  bool haveInput = false, haveOutput = false;
  // Stepping by two takes a value that looks like an option as a value, and an option left without
  // a value is refused.
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) throw Failure(option + " needs a value");
    const std::string value = argv[i + 1];
    if (option == "-i") {
      o.input = value;
      haveInput = true;
    } else if (option == "-o") {
      o.output = value;
      haveOutput = true;
    } else if (option == "-linf") {
      if (value != "-" && value != "+") throw Failure("-linf takes + or -");
    } else {
      o.codingOptionGiven = true;
      if (option == "-mct") {
        if (value != "+" && value != "-") throw Failure("-mct takes + or -");
        o.mct = value == "+";
      } else if (option == "-wt") {
        if (value != "wt53" && value != "wt97") throw Failure("-wt takes wt53 or wt97");
        o.wt97 = value == "wt97";
      } else if (option == "-wlev") {
        char* end = nullptr;
        errno = 0;
        const long levels = std::strtol(value.c_str(), &end, 10);
        // The range is 0 to INT32_MAX because the value is stored in an int; empty text and
        // trailing text such as "5x" are refused.
        if (value.empty() || *end != '\0' || errno == ERANGE || levels < 0 || levels > INT32_MAX)
          throw Failure("-wlev needs a whole number from 0, not \"" + value + "\"");
        o.wlev = static_cast<int>(levels);
      } else if (option == "-ratio") {
        o.ratio = ParseNumber(option, value);
        if (o.ratio < 0.0 || o.ratio > 100.0) throw Failure("-ratio must lie from 0 to 100");
      } else if (option == "-gray") {
        if (value == "auto") o.gray = Gray::Auto;
        else if (value == "force") o.gray = Gray::Force;
        else if (value == "never") o.gray = Gray::Never;
        else throw Failure("-gray takes auto, force or never");
      } else if (option == "-dquant") {
        o.dquant = ParseNumber(option, value);
        if (o.dquant < 0.0) throw Failure("-dquant must not be negative");
      } else {
        throw Failure("unknown option \"" + option + "\"");
      }
    }
  }
  if (!haveInput || !haveOutput) throw Failure("both -i INPUT and -o OUTPUT are needed");
  return o;
}

}  // namespace tuvik
