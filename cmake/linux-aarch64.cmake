# 64-bit ARM: a Raspberry Pi 3, 4 or 5 with a 64-bit OS.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VXSWEEP_TRIPLET aarch64-linux-gnu)
set(VXSWEEP_QEMU qemu-aarch64-static)
set(VXSWEEP_QEMU_CPU cortex-a53)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
