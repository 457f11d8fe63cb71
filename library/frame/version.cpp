// The version records are plain data, identical in form for every build, so
// all twelve live here rather than in the builds' vector sources. The version
// is the project's, which also names the shared library's file and soname.
#include "frame/version.h"

// Two levels let macro arguments expand before stringizing. TUVIK_VERSION_TEXT passes the version
// macros through TUVIK_TEXT, producing "v", the major's digits, "." and the minor's digits rather
// than the macro names.
#define TUVIK_TEXT(x) #x
#define TUVIK_VERSION_TEXT(major, minor) "v" TUVIK_TEXT(major) "." TUVIK_TEXT(minor)

namespace tuvik {
namespace {

// Only the code's first two characters are kept, padded with two nulls; each build name passed by
// #build has exactly two letters.
constexpr VersionRecord Record(int32_t series, int32_t number, const char* code, const char* library,
                               const char* date) {
    return VersionRecord{TUVIK_VERSION_MAJOR, TUVIK_VERSION_MINOR, series, number,
                         {code[0], code[1], '\0', '\0'}, library,
                         TUVIK_VERSION_TEXT(TUVIK_VERSION_MAJOR, TUVIK_VERSION_MINOR), date};
}

}  // namespace

// Each build namespace gets one getter per domain, each returning the address of a function-local
// constexpr record. Being constant-initialised, the record is ready before any load-time code
// runs, and the same pointer comes back on every call. The series and number pairs differ by
// domain but not by build.
#define TUVIK_VERSIONS(build, image, imageDate, jpeg, jpegDate, signal, signalDate)                       \
    namespace build {                                                                                      \
    const VersionRecord* zubiGetLibVersion() {                                                             \
        static constexpr VersionRecord r = Record(10, 84, #build, image, imageDate);                       \
        return &r;                                                                                         \
    }                                                                                                      \
    const VersionRecord* zubjGetLibVersion() {                                                             \
        static constexpr VersionRecord r = Record(8, 64, #build, jpeg, jpegDate);                          \
        return &r;                                                                                         \
    }                                                                                                      \
    const VersionRecord* zubsGetLibVersion() {                                                             \
        static constexpr VersionRecord r = Record(11, 88, #build, signal, signalDate);                     \
        return &r;                                                                                         \
    }                                                                                                      \
    }

// One invocation per build gives the twelve records; each names that build's library file and date
// text for the image, JPEG and signal domains.
TUVIK_VERSIONS(px, "zubipxl.lib", "Jul 21 2004", "zubjpxl.lib", "Jul 27 2004", "zubspxl.lib", "Jul 19 2004")
TUVIK_VERSIONS(a6, "zubia6l.lib", "Jul 21 2004", "zubja6l.lib", "Jul 27 2004", "zubsa6l.lib", "Jul 20 2004")
TUVIK_VERSIONS(w7, "zubiw7l.lib", "Jul 21 2004", "zubjw7l.lib", "Jul 28 2004", "zubsw7l.lib", "Jul 20 2004")
TUVIK_VERSIONS(t7, "zubit7l.lib", "Jul 21 2004", "zubjt7l.lib", "Jul 28 2004", "zubst7l.lib", "Jul 20 2004")

}  // namespace tuvik
