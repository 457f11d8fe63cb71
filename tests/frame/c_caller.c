/* The public header as an outside C caller includes it: alone. */
#include "tuvikDll.h"

int tuvik_c_caller_version_major(void) {
    const VersionRecord* r = zubsGetLibVersion();
    Status s = StatusOk;
    return r->versionMajor + (int)s;
}
