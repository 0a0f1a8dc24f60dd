# 64-bit Windows: the same library, for the checks that run under wine64.
#   cmake -G Ninja -S . -B build-win64 -DPOD_WINDOWS_CORE=ON \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake
set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
