# 32-bit PCs, from the Pentium Pro on.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VXSWEEP_TRIPLET i686-linux-gnu)
set(VXSWEEP_QEMU qemu-i386-static)
set(VXSWEEP_QEMU_CPU pentium2)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
