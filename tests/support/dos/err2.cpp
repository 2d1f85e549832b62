// ERR2.COM, the tests' loader for DOS, whose shell cannot send standard error to a file:
//   ERR2 ERRFILE [/KB | /N] PROGRAM ARGUMENTS...
// creates ERRFILE, makes it the program's standard error (handle 2), runs PROGRAM (its exact
// file name: DOS does not search for it) with the rest of the command tail as the program's
// own, and ends with the program's exit status; 255 when it cannot do that. With /KB, it holds
// all the free memory but KB kilobytes while the program runs, as resident programs would, so
// that the program's block is that small, less its environment's copy. With /N, the program's
// DOS lacks 5Bh, as a kernel of DOS 2 does: the call comes back with the registers and flags as
// they were, and does nothing.
asm(R"(
    .section .text.start, "ax"
    .code16
    .globl _start
_start:
    cld
    movw $0x81, %si
    call blanks
    movw %si, error_name
    call word
    movb (%si), %al
    movb $0, (%si)
    cmpb $0x0d, %al
    je fail
    incw %si
    call blanks
    cmpb $'/', (%si)
    jne 2f
    incw %si
    cmpb $'N', (%si)
    jne 4f
    movb $1, without_5b
    incw %si
    call blanks
    jmp 2f
    // /KB: the kilobytes in decimal, as paragraphs of 16 bytes.
4:  xorw %ax, %ax
1:  movb (%si), %cl
    subb $'0', %cl
    cmpb $9, %cl
    ja 3f
    movw $10, %dx
    mulw %dx
    xorb %ch, %ch
    addw %cx, %ax
    incw %si
    jmp 1b
3:  movw $64, %dx
    mulw %dx
    movw %ax, kept_paragraphs
    call blanks
2:  movw %si, program_name
    call word
    movw %si, %bx
    // The rest of the tail, from the blank before the arguments, is the program's tail: its
    // length, its text and a CR.
    movw $program_tail + 1, %di
1:  lodsb
    cmpb $0x0d, %al
    je 2f
    stosb
    jmp 1b
2:  movb $0x0d, (%di)
    movw %di, %ax
    subw $program_tail + 1, %ax
    movb %al, program_tail
    movb $0, (%bx)
    // 3Ch: create the error file; 46h: handle 2 becomes it; 3Eh: the first handle goes.
    movw $0x3c00, %ax
    xorw %cx, %cx
    movw error_name, %dx
    int $0x21
    jc fail
    movw %ax, %bx
    movw $0x4600, %ax
    movw $2, %cx
    int $0x21
    jc fail
    movw $0x3e00, %ax
    int $0x21
    // 4Ah: keep only this program's 64 KB, so that there is memory for the other.
    movw $0x4a00, %ax
    movw $0x1000, %bx
    int $0x21
    jc fail
    // 48h with more than there is: the largest free block's size in bx. Taken but for
    // kept_paragraphs and the rest's own block header, it leaves the rest free.
    movw kept_paragraphs, %dx
    testw %dx, %dx
    jz 1f
    movw $0x4800, %ax
    movw $0xffff, %bx
    int $0x21
    subw %dx, %bx
    jbe 1f
    decw %bx
    jz 1f
    movw $0x4800, %ax
    int $0x21
    jc fail
1:
    // /N: 35h and 25h, interrupt 21h passes over 5Bh while the program runs.
    cmpb $0, without_5b
    je 1f
    movw $0x3521, %ax
    int $0x21
    movw %bx, dos_entry
    movw %es, dos_entry + 2
    pushw %cs
    popw %es
    movw $0x2521, %ax
    movw $pass_over_5b, %dx
    int $0x21
1:
    // 4B00h: load and run, with the tail and this program's own FCBs.
    movw %cs, program_tail_segment
    movw %cs, fcb1_segment
    movw %cs, fcb2_segment
    movw $0x4b00, %ax
    movw program_name, %dx
    movw $parameters, %bx
    int $0x21
    // DOS gives back the low halves of the stack and index registers only.
    movzwl %sp, %esp
    movzwl %bp, %ebp
    pushw %cs
    popw %ds
    pushw %cs
    popw %es
    pushfw
    cmpb $0, without_5b
    je 1f
    pushw %ds
    ldsw dos_entry, %dx
    movw $0x2521, %ax
    int $0x21
    popw %ds
1:  popfw
    jc fail
    // 4Dh: the program's exit status, which becomes this one's.
    movw $0x4d00, %ax
    int $0x21
    movb $0x4c, %ah
    int $0x21
fail:
    movw $0x4cff, %ax
    int $0x21

// Interrupt 21h under /N: 5Bh comes back untouched, every other function goes to DOS.
pass_over_5b:
    cmpb $0x5b, %ah
    jne 1f
    iret
1:  ljmp *%cs:dos_entry

blanks:
    cmpb $' ', (%si)
    je 1f
    cmpb $9, (%si)
    jne 2f
1:  incw %si
    jmp blanks
2:  ret

word:
    cmpb $' ', (%si)
    je 1f
    cmpb $9, (%si)
    je 1f
    cmpb $0x0d, (%si)
    je 1f
    incw %si
    jmp word
1:  ret

    .data
error_name: .word 0
program_name: .word 0
kept_paragraphs: .word 0
without_5b: .byte 0
    .balign 2
dos_entry: .word 0, 0
parameters:
    .word 0
    .word program_tail
program_tail_segment: .word 0
    .word 0x5c
fcb1_segment: .word 0
    .word 0x6c
fcb2_segment: .word 0
program_tail: .space 130

    .text
    .code16gcc
)");
