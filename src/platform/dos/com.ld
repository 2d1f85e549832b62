/* VORLIST.COM: a flat image loaded at offset 100h of its segment. Code, data, BSS, heap and
   stack share the one 64 KB segment; the stack lies inside the BSS, which the start code
   zeroes, as ld would place a section of its own after it back on top of it. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    command_tail = 0x80;
    . = 0x100;
    .text : {
        *(.text.start)
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        *(.data .data.*)
    }
    .bss (NOLOAD) : {
        . = ALIGN(16);
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        . += 4096;
        __stack_top = .;
        __bss_end = .;
    }
    /DISCARD/ : {
        *(.comment)
        *(.note*)
        *(.eh_frame*)
        *(.fini_array*)
    }
    /* The memory that the program needs from its prefix's start, in 16-byte paragraphs. */
    __memory_paragraphs = (__bss_end + 15) / 16;
    ASSERT(__bss_end <= 0xFFF0, "VORLIST.COM does not fit its 64 KB segment")
}
