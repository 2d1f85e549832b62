// The start of VORLIST.COM. DOS loads a .COM at offset 100h of one segment, which code, data,
// heap and stack share, with the command tail at 80h, and leaves the stack at the segment's top
// and the BSS as it found the memory. The start code zeroes the BSS, sets the stack into the
// image, runs the static constructors, splits the command tail into arguments and calls main.
// First of all it checks that the memory DOS gave holds all of that: DOS loads a .COM into
// whatever block is free, however small, as long as the image fits.
#include <cstddef>

// The command tail in the program's segment prefix, at 80h: its length, then the text, ended by
// a CR (the linker script sets the address).
extern "C" const unsigned char command_tail[128];

namespace {

constexpr std::size_t arguments_most = 64;
char tail_text[128];
char* arguments[arguments_most + 1];
char program_name[] = "VORLIST";

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

// The arguments as DOS programs take them: the command tail as typed, less the redirection,
// split at blanks and tabs. argv[0] is the program's name; gives argc.
extern "C" int dos_arguments(char*** argv) {
    const unsigned char* tail = command_tail;
    std::size_t length = tail[0] < sizeof tail_text ? tail[0] : sizeof tail_text - 1;
    int count = 0;
    arguments[count++] = program_name;
    for (std::size_t n = 0; n < length; ++n) {
        char c = static_cast<char>(tail[1 + n]);
        if (c == '\r') {
            break;
        }
        tail_text[n] = is_blank(c) ? '\0' : c;
        if (!is_blank(c) && (n == 0 || tail_text[n - 1] == '\0') &&
            count < static_cast<int>(arguments_most)) {
            arguments[count++] = tail_text + n;
        }
    }
    arguments[count] = nullptr;
    *argv = arguments;
    return count;
}

// gcc's real-mode code calls with 32-bit return addresses (calll, retl): so does this.
asm(R"(
    .section .text.start, "ax"
    .code16gcc
    .globl _start
_start:
    // The prefix's word at 2: the first paragraph past the program's memory.
    movw 2, %ax
    movw %cs, %bx
    subw %bx, %ax
    cmpw $__memory_paragraphs, %ax
    jae 3f
    // Too little: nothing is written to memory past the image. The stack goes to the top of
    // the block, where DOS leaves it only if it is the block's top anyway.
    shlw $4, %ax
    movw %ax, %sp
    movw $0x4000, %ax
    movw $2, %bx
    movw $not_enough_memory_end - not_enough_memory, %cx
    movw $not_enough_memory, %dx
    int $0x21
    movw $0x4c01, %ax
    int $0x21
3:  cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movl $__stack_top, %esp
    movl $__init_array_start, %ebx
1:  cmpl $__init_array_end, %ebx
    jae 2f
    call *(%ebx)
    addl $4, %ebx
    jmp 1b
2:  subl $4, %esp
    pushl %esp
    call dos_arguments
    addl $4, %esp
    pushl (%esp)
    pushl %eax
    call main
    pushl %eax
    call exit

    .section .rodata
not_enough_memory:
    .ascii "not enough memory\r\n"
not_enough_memory_end:
    .text
)");
