/* VXSWEEP.COM: one flat image loaded at offset 100h of its segment, after
   the PSP.  The zeroed data takes no bytes of the file; the start code
   clears it, and the stack grows down from the segment's top towards it.
   Between the two, the host hands out the memory of the run and of its
   look-up: ARENA_ROOM bytes, as the build gives them, must fit there. */
ENTRY(_start)

/* The deepest the run goes, by clang's -fstack-usage: the entry, the sweep
   and a print of the console's, or a failure's report, under 3 KiB; the
   rest is room for DOS's interrupt handlers and resident programs. */
STACK_ROOM = 6K;

SECTIONS
{
  __psp = 0;
  . = 0x100;
  .text : { *(.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .bss (NOLOAD) : {
    . = ALIGN(16);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  _end = .;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.ctors*) *(.dtors*) *(.fini_array*) }
}

ASSERT(_end + STACK_ROOM <= 0xFFF0, "code, data, zeroed data and a 6 KiB stack must fit below FFF0h")
ASSERT(_end + ARENA_ROOM + STACK_ROOM <= 0xFFF0, "the run and its look-up no longer fit the segment: lower the ceiling")
