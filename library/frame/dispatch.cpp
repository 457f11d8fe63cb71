#include <type_traits>

#include "frame/exports.h"
#include "frame/operations.h"

// The jump slots, null until the library is bound. The entry stubs jump
// through them; nothing else reads them.
extern "C" {
#define TUVIK_EXPORT(row, ordinal, name, result, params, bytes, builds) \
    __attribute__((visibility("hidden"))) void* tuvik_slot_##name = nullptr;
#include "tuvikDll_exports.def"
#undef TUVIK_EXPORT
}

namespace tuvik {
namespace {

// Argument bytes of the original 32-bit callee-pops convention.
template <typename T>
constexpr int32_t kWordBytes = std::is_same_v<T, double> ? 8 : 4;

template <typename Fn>
struct ArgumentBytes;
template <typename R, typename... A>
struct ArgumentBytes<R(A...)> {
    static constexpr int32_t value = (0 + ... + kWordBytes<A>);
};

}  // namespace

#define TUVIK_SAME(fn, type) std::is_same_v<decltype(fn), type>
#define TUVIK_CHECK_FOUR(name, type) \
    TUVIK_SAME(px::name, type) && TUVIK_SAME(a6::name, type) && TUVIK_SAME(w7::name, type) && TUVIK_SAME(t7::name, type)
#define TUVIK_CHECK_ONE(name, type) TUVIK_SAME(shared::name, type)
#define TUVIK_CHECK_PAIRS(name, type) TUVIK_SAME(px::name, type) && TUVIK_SAME(w7::name, type)

// The public header writes every prototype out for its readers; each must
// be the row's exactly (a name the header lacks fails here too). That the
// header declares no export beyond the rows is checked at configure time
// (library/CMakeLists.txt).
#define TUVIK_EXPORT(row, ordinal, name, result, params, bytes, builds)                                 \
    static_assert(TUVIK_CHECK_##builds(name, result params), #name ": a build's prototype differs");    \
    static_assert(ArgumentBytes<result params>::value == bytes, #name ": argument bytes differ");       \
    static_assert(std::is_same_v<decltype(&::name), result(*) params>, #name ": tuvikDll.h declares it otherwise");
#include "tuvikDll_exports.def"
#undef TUVIK_EXPORT

// Binding runs in a load-time constructor whose order against other files'
// initialisers is up to the linker, so everything it reads must be fixed at
// link time: constinit makes any run-time initialiser a compile error. Plain
// casts of function addresses keep the entries link-time constants.
#define TUVIK_ENTRY(fn) reinterpret_cast<void*>(&fn)
#define TUVIK_ENTRIES_FOUR(name) {TUVIK_ENTRY(px::name), TUVIK_ENTRY(a6::name), TUVIK_ENTRY(w7::name), TUVIK_ENTRY(t7::name)}
#define TUVIK_ENTRIES_ONE(name) \
    {TUVIK_ENTRY(shared::name), TUVIK_ENTRY(shared::name), TUVIK_ENTRY(shared::name), TUVIK_ENTRY(shared::name)}
#define TUVIK_ENTRIES_PAIRS(name) {TUVIK_ENTRY(px::name), TUVIK_ENTRY(px::name), TUVIK_ENTRY(w7::name), TUVIK_ENTRY(w7::name)}

constinit const DispatchEntry kDispatchTable[] = {
#define TUVIK_EXPORT(row, ordinal, name, result, params, bytes, builds) \
    {&tuvik_slot_##name, TUVIK_ENTRIES_##builds(name)},
#include "tuvikDll_exports.def"
#undef TUVIK_EXPORT
};

constinit const ExportRow kExportRows[] = {
#define TUVIK_EXPORT(row, ordinal, name, result, params, bytes, builds) {row, ordinal, #name, bytes},
#include "tuvikDll_exports.def"
#undef TUVIK_EXPORT
};

constinit const int32_t kDispatchRowCount = static_cast<int32_t>(sizeof kDispatchTable / sizeof kDispatchTable[0]);
static_assert(sizeof kDispatchTable / sizeof kDispatchTable[0] == sizeof kExportRows / sizeof kExportRows[0]);

int32_t DispatchIndex(Export e) {
    for (int32_t i = 0; i < kDispatchRowCount; ++i) {
        if (kExportRows[i].row == static_cast<int32_t>(e)) return i;
    }
    return -1;
}

}  // namespace tuvik
