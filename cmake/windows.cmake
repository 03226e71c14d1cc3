# Cross-builds vxsweep for Windows with Debian's MinGW-w64, linked statically
# so that vxsweep.exe needs no DLL beyond the system's, and runs the tests
# under Wine. Included by windows-x86_64.cmake and windows-i686.cmake, which
# set VXSWEEP_MINGW (the compilers' prefix) and VXSWEEP_WINE (Wine's loader).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VXSWEEP_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VXSWEEP_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VXSWEEP_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VXSWEEP_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# A copy in the build tree keeps its Wine prefix beside it, made once.
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/start-retried.sh ${CMAKE_BINARY_DIR}/start-retried.sh COPYONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
