// A .jp2 or bare codestream decoded into a bitmap.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace tuvik {

// Returns the warnings about the file for after the output is in place: a
// failure's line stays the only one.
std::vector<std::string> Decode(const Options& o);

}  // namespace tuvik
