# ARMv7 with hardware floating point: a Raspberry Pi 2 or later with a 32-bit
# OS. Debian's armhf compilers build for ARMv7 and nothing older.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VXSWEEP_TRIPLET arm-linux-gnueabihf)
set(VXSWEEP_QEMU qemu-arm-static)
set(VXSWEEP_QEMU_CPU cortex-a7)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
