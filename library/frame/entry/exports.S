/* Each exported name is one indirect jump through its slot: the bound build
 * receives the caller's arguments and return address untouched. */

#define TUVIK_EXPORT(row, ordinal, name, result, params, bytes, builds) \
    .globl name; .type name, @function; .p2align 4; \
    name: jmp *tuvik_slot_##name(%rip); \
    .size name, . - name; .hidden tuvik_slot_##name;

    .text
#include "tuvikDll_exports.def"

    .section .note.GNU-stack, "", @progbits
