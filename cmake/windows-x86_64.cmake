# 64-bit Windows, tested under 64-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VXSWEEP_MINGW x86_64-w64-mingw32)
set(VXSWEEP_WINE wine64)
set(VXSWEEP_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
