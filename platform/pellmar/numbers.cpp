/*
 * Formats numbers for the user. FloatToStr rounds through std::to_chars, which ignores the C
 * locale, then rebuilds the text by hand in fixed or exponent form with the user's decimal
 * separator. The separator lives in a function-local cache: DecimalSeparator fills it from the
 * user's locale on first use, and SetDecimalSeparator overwrites it.
 */
#include "pellmar/numbers.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <string_view>
#include <optional>

namespace pellmar::platform {

namespace {

char UserDecimalSeparator() {
  // Read the user's setting without touching the process's global locale.
  char separator = '.';
  // An empty locale name takes the setting from the environment into a separate locale object,
  // freed below.
  locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (user != static_cast<locale_t>(nullptr)) {
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    // A separator of more than one byte cannot be one character here.
    if (radix && radix[0] != '\0' && radix[1] == '\0') separator = radix[0];
    freelocale(user);
  }
  return separator;
}

std::optional<char>& SeparatorOverride() {
  static std::optional<char> separator;
  return separator;
}

}  // namespace

char DecimalSeparator() {
  // A SetDecimalSeparator before the first call means the user's locale is never read.
  if (!SeparatorOverride()) SeparatorOverride() = UserDecimalSeparator();
  return *SeparatorOverride();
}

void SetDecimalSeparator(char separator) { SeparatorOverride() = separator; }

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0.0) return "0";

  // 15 significant digits, d.dddddddddddddde[+-]x, whatever the C locale.
  char buffer[40];
  // Fourteen digits after the point give 15 significant digits: 123.456 becomes
  // "1.23456000000000e+02".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 14);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t e = text.find('e');
  std::string digits;
  digits += text[0];
  // The mantissa without its point: "123456000000000", trimmed below to "123456", with exponent 2.
  digits.append(text.substr(2, e - 2));
  int exponent = 0;  // value = d.ddd x 10^exponent
  // A leading '+' is skipped because from_chars does not accept one.
  const char* exponentStart = buffer + e + 1 + (text[e + 1] == '+' ? 1 : 0);
  std::from_chars(exponentStart, result.ptr, exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const char separator = DecimalSeparator();
  std::string out = value < 0 ? "-" : "";
  if (exponent >= -4 && exponent < 15) {
    if (exponent < 0) {
      out += '0';
      out += separator;
      // For 0.00012 the exponent is -4: "0", separator, three zeros, then "12".
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      // For 123.456, whole = 3 gives "123" + separator + "456"; 1E14 has the single digit "1"
      // padded with fourteen zeros.
      const size_t whole = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
      } else {
        out += digits.substr(0, whole);
        out += separator;
        out += digits.substr(whole);
      }
    }
  } else {
    // Outside the fixed range: 1.5E20 gives "1.5E20" and 0.00001 gives "1E-5".
    out += digits[0];
    if (digits.size() > 1) {
      out += separator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
  }
  return out;
}

}  // namespace pellmar::platform
