# The start of VXSWEEP.COM.  DOS loads a .COM at offset 100h of a segment
# that CS, DS, ES and SS all name, and jumps to its first byte.  The
# compiled code is 32-bit code run in real mode, so ESP's high half must be
# zero: DOSBox leaves whatever the last program had there.

STACK_ROOM = 6144
# A segment's paragraphs.
SEGMENT_PARAGRAPHS = 0x1000

        .code16
        .section .start, "ax"
        .globl _start
_start:
        cld
        # The program's memory is the block DOS gave it, which ends where
        # the PSP's word at 2 says: the first paragraph past it.  SP tells
        # nothing of it: DOSBox sets it to FFFEh however small the block,
        # and there the stack would run into DOS's memory control block
        # and whatever lies beyond.  Nothing is pushed until the stack lies
        # within the block, nor by an interrupt meanwhile.
        cli
        movw    __psp+2, %ax
        movw    %cs, %dx
        subw    %dx, %ax
        jbe     no_room
        cmpw    $SEGMENT_PARAGRAPHS, %ax
        jae     1f
        movzwl  %ax, %esp
        shll    $4, %esp
        jmp     2f
1:      movl    $0xfff0, %esp
2:      sti
        # The stack's room and the zeroed data must both fit the block.
        movw    %sp, %bx
        subw    $STACK_ROOM, %bx
        jb      no_room
        cmpw    $_end, %bx
        jb      no_room
        # DOS hands over the memory as the last program left it.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movzwl  %bx, %ebx
        movl    %ebx, dos_stack_floor
        # Objects built before the entry, in the order given.
        movw    $__init_array_start, %si
1:      cmpw    $__init_array_end, %si
        jae     2f
        calll   *(%si)
        addw    $4, %si
        jmp     1b
2:      calll   dos_main
        movb    $0x4c, %ah
        int     $0x21

no_room:
        # The command tail has been read by no one and never will be: the
        # calls below stack in it, always within the block.
        cli
        movw    $0x100, %sp
        sti
        movw    $2, %bx
        movw    $no_room_text, %dx
        movw    $no_room_length, %cx
        movb    $0x40, %ah
        int     $0x21
        # As a run ends when its memory is refused before anything is touched.
        movw    $0x4c02, %ax
        int     $0x21

        .section .rodata
no_room_text:
        .ascii  "vxsweep: Insufficient memory\r\n"
no_room_length = . - no_room_text

        .bss
        .balign 4
        .globl  dos_stack_floor
dos_stack_floor:
        .long   0
