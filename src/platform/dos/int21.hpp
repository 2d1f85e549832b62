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

/// As dos_call, for a function that came after DOS 2.0, which a kernel may lack even where it
/// reports a later version: it gives back ax and the carry flag as they were and writes
/// nothing. written is the first byte that the call writes when it is done, set to NUL here
/// beforehand, or null for a call that writes no memory, when ax is what tells. Where the call
/// was not done, the run ends through dos_missing_call.
[[nodiscard]] bool dos_call_known(dos_registers* registers, char* written);

/// Ends the run as process_on_missing_call has it: a call that the run needs is not there.
[[noreturn]] void dos_missing_call();

/// Has DOS look for a Ctrl-C typed, and ends the run as an interruption does where one has
/// come and interruptions are not held.
void dos_check_interrupt();

/// The offset of the bytes in the program's segment, as DOS takes addresses.
inline std::uint16_t dos_offset(const void* bytes) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(bytes));
}
