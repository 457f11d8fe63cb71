// The library's failure report. The original showed a message box; here the
// same beep, text and caption go to standard error.
#pragma once

#include <cstdint>

namespace tuvik::platform {

char* lstrcpyA(char* buffer, const char* text);
int32_t MessageBeep(uint32_t type);
int32_t MessageBoxA(void* owner, const char* text, const char* caption, uint32_t style);

}  // namespace tuvik::platform
