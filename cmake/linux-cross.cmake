# Cross-builds vxsweep for Linux with Debian's cross compilers, and runs the
# tests under qemu-user. Included by the linux-*.cmake files, which set
# CMAKE_SYSTEM_PROCESSOR, VXSWEEP_TRIPLET (the compilers' prefix),
# VXSWEEP_QEMU (the emulator) and VXSWEEP_QEMU_CPU (the oldest processor the
# build is for).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VXSWEEP_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VXSWEEP_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VXSWEEP_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# For a dynamic build, -L finds the cross loader, and LD_LIBRARY_PATH its own
# C library, not one of another version that multiarch packages put in the
# host's ld.so.cache.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${VXSWEEP_QEMU} -L /usr/${VXSWEEP_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${VXSWEEP_TRIPLET}/lib -cpu ${VXSWEEP_QEMU_CPU})
