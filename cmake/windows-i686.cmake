# 32-bit Windows, tested under 32-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VXSWEEP_MINGW i686-w64-mingw32)
set(VXSWEEP_WINE wine)
set(VXSWEEP_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
