# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model).
# Test programs run under wine64 through CMake's cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVRIK_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
find_program(TAVRIK_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
if(TAVRIK_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRIK_WINE64})
endif()
