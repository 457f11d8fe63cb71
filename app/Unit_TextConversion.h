// Number texts read as the run-time library reads them, and the fixed-point
// form of the format "%f".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

// An optional sign, then decimal digits or hexadecimal digits after "$", "0x"
// or "0X". Hexadecimal wraps into 32 bits ("$FFFFFFFF" is -1); decimal must
// fit. Nothing else, not even blanks, is accepted.
std::optional<int32_t> TextToInt(std::string_view text);

// Blanks, an optional sign, digits with at most one `decimalSeparator`, an
// optional exponent ("E" or "e", optional sign, digits), blanks. A value out
// of the double range is not accepted.
std::optional<double> TextToFloat(std::string_view text, char decimalSeparator);

// Fixed point with two decimals, as the format "%f" writes it.
std::string FormatFixed(double value, char decimalSeparator);

}  // namespace pellmar
