// Binding every export to one processor build when the library is loaded.
#pragma once

#include <cstdint>

#include "frame/exports.h"

namespace tuvik {

// Builds tried per BuildLevel, best first, each row ended by the terminator 4.
extern const int32_t kWaterfall[4][5];

// The platform calls of the load-failure report.
struct FailureReport {
    char* (*copyText)(char* buffer, const char* text);
    int32_t (*beep)(uint32_t type);
    int32_t (*messageBox)(void* owner, const char* text, const char* caption, uint32_t style);
};
const FailureReport& PlatformFailureReport();

inline constexpr const char* kBindFailureText = " No zub matching to CPU was found during the Waterfall";
inline constexpr const char* kBindFailureCaption = "Set zub library error";

// Copies build b's column into the slots in row order; 0 at the first null entry.
int32_t FillSlots(const DispatchEntry* table, int32_t rows, int32_t b);

// Walks the waterfall row of `level`; 1 when a build filled every slot,
// otherwise shows the report and returns 0.
int32_t SetLibrary(const DispatchEntry* table, int32_t rows, int32_t level, const FailureReport& report);
int32_t SetLibrary();  // the library's own table, processor and report

// A load that could not bind: every slot gets an entry that reports the
// failed load and aborts, so no caller ever jumps through a null slot.
void TrapSlots(const DispatchEntry* table, int32_t rows);
[[noreturn]] void UnboundExport();

// Process attach: SetLibrary, and on failure TrapSlots; 1 bound, 0 refused.
int32_t AttachProcess(const DispatchEntry* table, int32_t rows, int32_t level, const FailureReport& report);

// The load notification: reason 1 (process attach) binds with the library's
// own table, processor and report; every other reason does nothing.
int32_t DllMain(void* module, uint32_t reason, void* reserved);

}  // namespace tuvik
