// The export list seen from C++: row identities, prototypes and the dispatch
// table that binding copies into the jump slots.
#pragma once

#include <cstdint>

#include "frame/builds.h"

namespace tuvik {

enum class Export : int32_t {
#define TUVIK_EXPORT(row, ordinal, name, result, params, bytes, builds) name = row,
#include "tuvikDll_exports.def"
#undef TUVIK_EXPORT
};

// Static facts of one export: its prototype and the table's columns.
template <Export E>
struct ExportInfo;

#define TUVIK_EXPORT(row, ordinal_, name_, result, params, bytes_, builds)  \
    template <>                                                            \
    struct ExportInfo<Export::name_> {                                     \
        using Fn = result params;                                          \
        static constexpr int32_t kRow = row;                               \
        static constexpr int32_t kOrdinal = ordinal_;                      \
        static constexpr int32_t kArgumentBytes = bytes_;                  \
        static constexpr const char* kName = #name_;                       \
    };
#include "tuvikDll_exports.def"
#undef TUVIK_EXPORT

// One row: the export's jump slot, then the entry of each build (px, a6, w7,
// t7). A null entry means the build lacks the function.
struct DispatchEntry {
    void** slot;
    void* build[kBuildCount];
};

struct ExportRow {
    int32_t row;
    int32_t ordinal;
    const char* name;
    int32_t argumentBytes;
};

extern const DispatchEntry kDispatchTable[];
extern const ExportRow kExportRows[];  // parallel to kDispatchTable
extern const int32_t kDispatchRowCount;

// Index of an export in kDispatchTable (rows of operations not built are absent).
int32_t DispatchIndex(Export e);

// Build b's entry of export E, typed.
template <Export E>
typename ExportInfo<E>::Fn* BuildEntry(int32_t b) {
    return reinterpret_cast<typename ExportInfo<E>::Fn*>(kDispatchTable[DispatchIndex(E)].build[b]);
}

}  // namespace tuvik
