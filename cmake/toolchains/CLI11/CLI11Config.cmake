# CLI11 for a cross-build: the host's header-only package (header_only_package.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/../header_only_package.cmake)
pod_header_only_package(CLI11 CLI11::CLI11 /usr/include/CLI CLI.hpp)
