# Shared by the mingw-w64 toolchain files, which set MINGW_TRIPLE first.
#
# The -posix compilers carry std::thread and friends; everything of the C and C++ runtimes is
# linked statically, so RMDLL.dll and the test programs need no mingw DLLs beside them.

set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# nlohmann-json is header-only, but Debian installs it for the host alone, and its own package
# file would put all of /usr/include on the cross compiler's search path. This one offers the
# nlohmann headers and nothing else.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/nlohmann_json CACHE PATH
    "nlohmann-json for the cross-build: the host's headers only")

# CLI11 likewise: the command line of PodManager.exe shares the Linux program's.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/CLI11 CACHE PATH
    "CLI11 for the cross-build: the host's headers only")
