/* A .COM program: one segment, loaded at offset 100h behind the program
   segment prefix, entered at its first byte. The start-up comes first; the
   .bss is not in the file, and the start-up zeroes it. */
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.startup)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  __bss_start = .;
  .bss : { *(.bss .bss.* COMMON) }
  __bss_end = .;
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame.*) }
}
