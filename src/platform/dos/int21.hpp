// Calls to DOS through interrupt 21h, from code that runs in real mode in one 64 KB segment.
#pragma once

#include <cstdint>

// The registers a DOS function takes and gives back; the segment registers all hold the
// program's one segment.
struct dos_registers {
    std::uint16_t ax;
    std::uint16_t bx;
    std::uint16_t cx;
    std::uint16_t dx;
    std::uint16_t si;
    std::uint16_t di;
};

/// Calls DOS with the registers, and puts what it gives back in them: true where DOS reports a
/// failure (the carry flag), when ax holds its error code.
[[nodiscard]] bool dos_call(dos_registers* registers);

/// The offset of the bytes in the program's segment, as DOS takes addresses.
inline std::uint16_t dos_offset(const void* bytes) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(bytes));
}
