#include "report.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tuvik::platform {

char* lstrcpyA(char* buffer, const char* text) { return std::strcpy(buffer, text); }

int32_t MessageBeep(uint32_t) {
    // The bell only where someone can hear it.
    if (isatty(STDERR_FILENO)) std::fputc('\a', stderr);
    return 1;
}

int32_t MessageBoxA(void*, const char* text, const char* caption, uint32_t) {
    std::fprintf(stderr, "%s:%s\n", caption, text);
    std::fflush(stderr);
    return 1;  // the box's single OK button
}

}  // namespace tuvik::platform
