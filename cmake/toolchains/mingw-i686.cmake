# 32-bit Windows: RMDLL.dll as the application loads it.
#   cmake -G Ninja -S . -B build-win32 -DPOD_WINDOWS_CORE=ON \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake
set(MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
