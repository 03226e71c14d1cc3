# ARMv6: a Raspberry Pi Zero or Pi 1, whose ARM1176 dies on the ARMv7 code of
# Debian's armhf compilers. Debian's armel compilers and libraries target
# ARMv5TE with the soft-float calling convention; this asks them for ARMv6
# and its VFP unit while keeping that convention, so the libraries still link.
set(CMAKE_SYSTEM_PROCESSOR armv6l)
set(VXSWEEP_TRIPLET arm-linux-gnueabi)
set(VXSWEEP_QEMU qemu-arm-static)
set(VXSWEEP_QEMU_CPU arm1176)
set(CMAKE_C_FLAGS_INIT "-march=armv6 -mfpu=vfp -mfloat-abi=softfp")
set(CMAKE_CXX_FLAGS_INIT "-march=armv6 -mfpu=vfp -mfloat-abi=softfp")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
