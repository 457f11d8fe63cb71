/*
 * Declares, in every build, three functions that each return a version record.
 */
#pragma once

#include "frame/builds.h"

namespace tuvik {
TUVIK_IN_EVERY_BUILD(
    const VersionRecord* zubiGetLibVersion();
    const VersionRecord* zubjGetLibVersion();
    const VersionRecord* zubsGetLibVersion();
)
}  // namespace tuvik
