/*
 * Reads integer and floating-point texts by a fixed grammar, independent of the process locale,
 * and writes doubles with two fixed decimals. TextToInt accumulates digits in 64 bits with a range
 * check after each one; TextToFloat rewrites the accepted text into C form before std::from_chars,
 * and FormatFixed swaps the decimal point for the separator.
 */
#include "Unit_TextConversion.h"

#include <charconv>
#include <cmath>

namespace pellmar {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<int32_t> TextToInt(std::string_view text) {
    bool negative = false;
    // The sign comes before any hex prefix, so "-$1" is read and "$-1" is not.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    bool hex = false;
    if (text.starts_with('$')) {
        hex = true;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        hex = true;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;

    uint64_t magnitude = 0;
    // Decimal allows 2147483647, or 2147483648 with a minus sign; hexadecimal allows any 32-bit
    // pattern.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (const char c : text) {
        const int digit = hex ? HexDigit(c) : (IsDigit(c) ? c - '0' : -1);
        if (digit < 0) return std::nullopt;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Checked after every digit, so the 64-bit magnitude never exceeds 0xFFFFFFFF × 16 + 15
        // and cannot overflow.
        if (magnitude > limit) return std::nullopt;
    }
    // Negation wraps modulo 2^64 and the low 32 bits are kept: "-$1" gives magnitude 1, bits
    // 0xFFFFFFFF, result -1.
    const uint32_t bits = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
    return static_cast<int32_t>(bits);
}

std::optional<double> TextToFloat(std::string_view text, char decimalSeparator) {
    // Checked against the one grammar here, then converted from C form, so
    // that neither the process locale nor a stray '.' slips through.
    while (text.starts_with(' ')) text.remove_prefix(1);
    while (text.ends_with(' ')) text.remove_suffix(1);
    std::size_t i = 0;
    std::string c;
    // A '+' is dropped and a '-' copied, so c holds only C syntax.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') c += '-';
        ++i;
    }
    int digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) c += text[i];
    // The separator becomes '.' in c; digits counts both sides, so "5," and ",5" are accepted but
    // a lone "," is not.
    if (i < text.size() && text[i] == decimalSeparator) {
        c += '.';
        for (++i; i < text.size() && IsDigit(text[i]); ++i, ++digits) c += text[i];
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        c += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) c += text[i++];
        int exponentDigits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i, ++exponentDigits) c += text[i];
        if (exponentDigits == 0) return std::nullopt;
    }
    // Any trailing character, such as '.' when the separator is ',', rejects the text; with ',', "
    // -1,5e3 " becomes "-1.5e3" and reads as -1500.
    if (i != text.size()) return std::nullopt;

    double value = 0.0;
    const auto [end, error] = std::from_chars(c.data(), c.data() + c.size(), value);
    // An out-of-range exponent makes from_chars report an error, which is rejected like a
    // non-finite value.
    if (error != std::errc() || end != c.data() + c.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string FormatFixed(double value, char decimalSeparator) {
    char buffer[400];  // the largest double has 309 digits before the point
    // Fixed format with precision 2: 1234.5 becomes "1234.50", and "1234,50" with ',' as
    // separator; an error gives an empty string.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (error != std::errc()) return std::string();
    std::string text(buffer, end);
    for (char& c : text) {
        if (c == '.') c = decimalSeparator;
    }
    return text;
}

}  // namespace pellmar
