/*
 * Binds the exported entry points to one processor build on process attach. The processor level
 * picks a row of kWaterfall, whose builds are tried best first; a build missing any entry gives
 * way to the next. If none binds, a stop message is shown and every slot points at UnboundExport,
 * which aborts on any later call.
 */
#include "frame/binding.h"

#include <cstdio>
#include <cstdlib>

#include "frame/cpu.h"
#include "report.h"

namespace tuvik {

// Each row ends with 4, which stops the search; level 2 tries builds 2, 1, then 0.
constinit const int32_t kWaterfall[4][5] = {
    {0, 4, 0, 0, 0},
    {1, 0, 4, 0, 0},
    {2, 1, 0, 4, 0},
    {3, 2, 1, 0, 4},
};

const FailureReport& PlatformFailureReport() {
    static const FailureReport report{&platform::lstrcpyA, &platform::MessageBeep, &platform::MessageBoxA};
    return report;
}

int32_t FillSlots(const DispatchEntry* table, int32_t rows, int32_t b) {
    for (int32_t i = 0; i < rows; ++i) {
        void* entry = table[i].build[b];
        // Slots already written stay set; the next build overwrites them, starting from row 0.
        if (entry == nullptr) return 0;
        *table[i].slot = entry;
    }
    return 1;
}

int32_t SetLibrary(const DispatchEntry* table, int32_t rows, int32_t level, const FailureReport& report) {
    char message[256] = {};
    if (rows > 0 && level >= 0 && level < 4) {
        for (const int32_t* b = kWaterfall[level]; *b < 4; ++b) {
            if (FillSlots(table, rows, *b) == 1) return 1;
        }
    }
    constexpr uint32_t kStopIcon = 0x10;
    report.copyText(message, kBindFailureText);
    report.beep(kStopIcon);
    report.messageBox(nullptr, message, kBindFailureCaption, kStopIcon);
    return 0;
}

int32_t SetLibrary() {
    return SetLibrary(kDispatchTable, kDispatchRowCount, LevelOfProcessor(), PlatformFailureReport());
}

void UnboundExport() {
    std::fputs("tuvikDll: called although no processor build could be bound when the library was loaded\n", stderr);
    std::abort();
}

void TrapSlots(const DispatchEntry* table, int32_t rows) {
    for (int32_t i = 0; i < rows; ++i) *table[i].slot = reinterpret_cast<void*>(&UnboundExport);
}

int32_t AttachProcess(const DispatchEntry* table, int32_t rows, int32_t level, const FailureReport& report) {
    if (SetLibrary(table, rows, level, report) == 1) return 1;
    TrapSlots(table, rows);
    return 0;
}

int32_t DllMain(void*, uint32_t reason, void*) {
    constexpr uint32_t kProcessAttach = 1;
    // Only process attach binds; other notifications succeed without work.
    if (reason != kProcessAttach) return 1;
    return AttachProcess(kDispatchTable, kDispatchRowCount, LevelOfProcessor(), PlatformFailureReport());
}

}  // namespace tuvik
