// The floating-point and MMX state a call must leave as it found it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace tuvik::test {

struct MachineState {
    uint32_t mxcsr;
    uint16_t x87Control;
    uint16_t x87Tag;  // 0xFFFF: every x87 register empty, as after EMMS

    static MachineState Read() {
        MachineState s{};
        uint8_t env[28];
        asm volatile("stmxcsr %0" : "=m"(s.mxcsr));
        asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env) : : "memory");
        std::memcpy(&s.x87Control, env, 2);
        std::memcpy(&s.x87Tag, env + 8, 2);
        return s;
    }
};

// Expects the state after a call to equal the state before it, with every
// x87 register empty (a missing EMMS after MMX code leaves them tagged).
inline void ExpectStateKept(const MachineState& before, const MachineState& after) {
    EXPECT_EQ(before.mxcsr & ~0x3Fu, after.mxcsr & ~0x3Fu) << "MXCSR control bits changed";
    EXPECT_EQ(before.x87Control, after.x87Control) << "x87 control word changed";
    EXPECT_EQ(after.x87Tag, 0xFFFF) << "x87 registers left in use (missing EMMS?)";
}

}  // namespace tuvik::test
