// The process on DOS: the start-up code has split the command tail into argv already. Ctrl-C
// and Ctrl-Break reach the program through interrupt 23h, which DOS calls from within one of
// its own calls; the handler here only notes the interruption and lets DOS go on, as a program
// that ends itself there can leave a kernel unsound. The run takes the interruption up at its
// next file read or write, or where a hold begins, and ends with status 1, as every failed run
// ends. At each file read and write it has DOS look for a Ctrl-C typed, which with
// BREAK off (DOS's default) DOS does only in its console calls. Past the last hold, once the
// listing stands, no read or write is left, and a Ctrl-C lets the run finish. A disk that
// fails (write-protected, not ready) reaches the program through interrupt 24h, whose handler
// here makes the call fail, so that the run reports it and cleans up as after any failure,
// where the shell's own would wait for a key.
#include "platform/process.hpp"

#include "platform/dos/int21.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" {

// Set by the handler below.
volatile bool interrupt_waiting = false;

void dos_break_handler();
void dos_critical_error_handler();

} // extern "C"

namespace {

void (*cleanup_in_force)() = nullptr;
bool interrupts_held = false;
// The handles of the program's own table (its prefix's 20, the first five DOS's standard ones).
constexpr std::uint16_t first_file_handle = 5;
constexpr std::uint16_t handles_most = 20;

// A noted interruption ends the run. The files close before the cleanup removes one of them:
// DOS would write an open file's directory entry back when it closes it, over the space that
// the removal freed.
void take_waiting_interrupt() {
    if (!interrupt_waiting) {
        return;
    }
    for (std::uint16_t handle = first_file_handle; handle < handles_most; ++handle) {
        dos_registers registers{0x3E00, handle, 0, 0, 0, 0};
        (void)dos_call(&registers);
    }
    if (cleanup_in_force != nullptr) {
        cleanup_in_force();
    }
    std::exit(1);
}

} // namespace

// Interrupt 23h: the interruption noted in the program's own segment, which DOS's segment
// registers may not be, and DOS goes on (IRET) as if no Ctrl-C had come.
//
// Interrupt 24h: "fail" (3) where DOS allows it (bit 3 of ah), the call then failing with an
// error. Where it does not (DOS 3.0, which has no "fail"), "abort" (2): DOS ends the program
// there, its files closed, and the new file it made, if any, stays. "Ignore" would report
// lost data as written, and "retry" may never end.
asm(R"(
    .text
    .code16
dos_break_handler:
    movb $1, %cs:interrupt_waiting
    iret

dos_critical_error_handler:
    movb $3, %al
    testb $0x08, %ah
    jnz 1f
    movb $2, %al
1:  iret
    .code16gcc
)");

namespace {

std::uint16_t handler_offset(void (*handler)()) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(handler));
}

std::uint16_t bios_ticks() {
    // The BIOS's count of timer ticks since midnight, 18.2 a second, at 0040:006Ch.
    std::uint16_t ticks = 0;
    asm volatile("pushw %%es\n\t"
                 "movw $0x40, %0\n\t"
                 "movw %0, %%es\n\t"
                 "movw %%es:0x6c, %0\n\t"
                 "popw %%es"
                 : "=r"(ticks));
    return ticks;
}

// What ends the run where a call turns out to be missing, or null.
void (*refuse_missing_call)() = nullptr;

} // namespace

char** process_start(int, char** argv) {
    // 30h: the version in al. Before 3.0 there is no 5Bh to make a new file with nothing
    // standing under its name, nor 60h to tell the listing from the source. DOS 1, which
    // reports 0, has no handles, so standard error, and no exit status.
    dos_registers registers{0x3000, 0, 0, 0, 0, 0};
    (void)dos_call(&registers);
    if ((registers.ax & 0xFF) == 0) {
        static const char message[] = "incorrect DOS version\r\n$";
        registers = dos_registers{0x0900, 0, 0, dos_offset(message), 0, 0};
        (void)dos_call(&registers);
        std::exit(1);
    }
    if ((registers.ax & 0xFF) < 3) {
        return nullptr;
    }
    // 2523h: interrupt 23h is this program's from the start, so that a Ctrl-C ends it with
    // status 1, not as DOS's own would, at once, with status 0, as if it had succeeded.
    // 2524h: interrupt 24h too, so that no failing disk waits for a key. DOS puts the ones
    // before back when the program ends.
    registers = dos_registers{0x2523, 0, 0, handler_offset(&dos_break_handler), 0, 0};
    (void)dos_call(&registers);
    registers = dos_registers{0x2524, 0, 0, handler_offset(&dos_critical_error_handler), 0, 0};
    (void)dos_call(&registers);
    return argv;
}

void process_on_interrupt(void (*cleanup)()) {
    cleanup_in_force = cleanup;
}

// An interruption that came before a hold takes effect before it. One that came during it
// takes effect at the next read or write of a file, or the next hold; after the replace, the
// last hold, none is left, and the run that made its listing finishes as one that succeeded.
void process_hold_interrupts(bool hold) {
    if (hold) {
        take_waiting_interrupt();
    }
    interrupts_held = hold;
}

void dos_check_interrupt() {
    // 0Bh: the state of standard input, before which DOS looks for a Ctrl-C typed.
    dos_registers registers{0x0B00, 0, 0, 0, 0, 0};
    (void)dos_call(&registers);
    if (!interrupts_held) {
        take_waiting_interrupt();
    }
}

namespace {

void dos_pause(unsigned milliseconds) {
    // Ticks counted as they change, so that midnight, when the count starts again, is one
    // tick like any other; the first may come at once, so one more is waited for.
    unsigned ticks = milliseconds * 182 / 10000 + 1;
    std::uint16_t last = bios_ticks();
    while (ticks > 0) {
        std::uint16_t now = bios_ticks();
        if (now != last) {
            last = now;
            --ticks;
        }
    }
}

} // namespace

void (*platform_pause)(unsigned milliseconds) = dos_pause;

// "?" stands in no DOS file name, so "/?" can only be a question.
const char* help_switch() {
    return "/?";
}

const char* path_separators() {
    return "/\\:";
}

void process_on_missing_call(void (*refuse)()) {
    refuse_missing_call = refuse;
}

void dos_missing_call() {
    if (refuse_missing_call != nullptr) {
        refuse_missing_call();
    }
    std::exit(1);
}
