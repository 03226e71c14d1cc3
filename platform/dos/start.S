# The start of VXSWEEP.COM.  DOS loads a .COM at offset 100h of a segment
# that CS, DS, ES and SS all name, with SP at the segment's top, and jumps
# to its first byte.  The compiled code is 32-bit code run in real mode, so
# ESP's high half must be zero: DOSBox leaves whatever the last program had
# there.

STACK_ROOM = 6144

        .code16
        .section .start, "ax"
        .globl _start
_start:
        cld
        # DOS hands over the memory as the last program left it.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movzwl  %sp, %esp
        andl    $0xfff0, %esp
        # A .COM gets less than a whole segment where DOS has less to give.
        movw    %sp, %ax
        subw    $STACK_ROOM, %ax
        jb      no_room
        cmpw    $_end, %ax
        jb      no_room
        movzwl  %ax, %eax
        movl    %eax, dos_stack_floor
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
