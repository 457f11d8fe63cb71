/* A program outside the tree, built against the installed library alone.
 * Prints the library's version as MAJOR.MINOR for the caller to hold the
 * installed file names to; any wrong answer exits non-zero. */
#include <stdio.h>
#include <string.h>

#include <tuvikDll.h>

int main(void) {
    const VersionRecord* version = zubsGetLibVersion();
    if (!version || strcmp(version->buildCode, "px") != 0) {
        fprintf(stderr, "consumer: no px version record\n");
        return 1;
    }
    const uint8_t src[5] = {1, 2, 3, 4, 5};
    uint8_t dst[6] = {0, 0, 0, 0, 0, 0xEE};
    if (zubsCopy_8u(src, dst, 5) != StatusOk || memcmp(src, dst, 5) != 0 || dst[5] != 0xEE ||
        zubsCopy_8u(NULL, dst, 5) != StatusNullPointer) {
        fprintf(stderr, "consumer: zubsCopy_8u gave a wrong answer\n");
        return 1;
    }
    printf("%d.%d\n", (int)version->versionMajor, (int)version->versionMinor);
    return 0;
}
