// Calls to DOS through interrupt 21h.
#include "platform/dos/int21.hpp"

bool dos_call(dos_registers* registers) {
    std::uint32_t ax = registers->ax;
    std::uint32_t bx = registers->bx;
    std::uint32_t cx = registers->cx;
    std::uint32_t dx = registers->dx;
    std::uint32_t si = registers->si;
    std::uint32_t di = registers->di;
    bool carry = false;
    // DOS reads and writes memory at the addresses given: none of it may be kept in registers.
    // The carry flag is cleared first: a kernel that does not know the function gives the
    // flags back as they were.
    asm volatile("clc\n\t"
                 "int $0x21"
                 : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di)
                 :
                 : "memory");
    registers->ax = static_cast<std::uint16_t>(ax);
    registers->bx = static_cast<std::uint16_t>(bx);
    registers->cx = static_cast<std::uint16_t>(cx);
    registers->dx = static_cast<std::uint16_t>(dx);
    registers->si = static_cast<std::uint16_t>(si);
    registers->di = static_cast<std::uint16_t>(di);
    return carry;
}

bool dos_call_known(dos_registers* registers, char* written) {
    std::uint16_t asked = registers->ax;
    if (written != nullptr) {
        *written = '\0';
    }
    bool failed = dos_call(registers);
    bool not_done = written != nullptr ? *written == '\0' : registers->ax == asked;
    if (!failed && not_done) {
        dos_missing_call();
    }
    return failed;
}
