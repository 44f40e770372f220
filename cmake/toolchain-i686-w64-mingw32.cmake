# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model).
# This machine cannot execute 32-bit Windows code, so the build is compiled and
# linked but its tests are not run. Floats stay in SSE registers (set by the
# project for 32-bit x86), so results match the 64-bit builds byte for byte.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAVRIK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
