// Number texts as the user reads them: integers in decimal, doubles in the
// general format with 15 significant digits and the user's decimal separator.
#pragma once

#include <cstdint>
#include <string>

namespace pellmar::platform {

// The decimal separator of the user's numeric locale (LC_NUMERIC, else LANG),
// read once; SetDecimalSeparator replaces it for the rest of the run.
char DecimalSeparator();
void SetDecimalSeparator(char separator);

std::string IntToStr(int64_t value);
// Rounded to 15 significant digits, shortest form; fixed notation from 0.0001
// up to below 1E15, otherwise d.dddE[-]x. Not a number gives "NAN", infinities
// "INF" and "-INF".
std::string FloatToStr(double value);

}  // namespace pellmar::platform
