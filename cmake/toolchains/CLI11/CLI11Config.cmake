# CLI11 for a cross-build: the host's header-only package, seen through a directory that holds
# the CLI headers alone, so no host C library header can shadow the target's.
set(_CLI11_headers /usr/include/CLI)
set(_CLI11_include ${CMAKE_BINARY_DIR}/CLI11-include)

if(NOT EXISTS ${_CLI11_headers}/CLI.hpp)
  set(CLI11_FOUND FALSE)
  set(CLI11_NOT_FOUND_MESSAGE "${_CLI11_headers}/CLI.hpp is missing")
  return()
endif()

if(NOT TARGET CLI11::CLI11)
  file(MAKE_DIRECTORY ${_CLI11_include})
  file(CREATE_LINK ${_CLI11_headers} ${_CLI11_include}/CLI RESULT _CLI11_link SYMBOLIC)
  if(NOT _CLI11_link STREQUAL "0")
    set(CLI11_FOUND FALSE)
    set(CLI11_NOT_FOUND_MESSAGE "cannot link the headers: ${_CLI11_link}")
    return()
  endif()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_CLI11_include}
    INTERFACE_COMPILE_FEATURES cxx_std_11)
endif()
set(CLI11_FOUND TRUE)
# The host package's version and its compatibility rule.
include(/usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)
