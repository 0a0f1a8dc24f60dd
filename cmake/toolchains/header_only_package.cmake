# A host's header-only package for a cross-build, seen through a directory that holds its
# headers alone, so no host C library header can shadow the target's. Called from the package's
# Config file: sets <PACKAGE>_FOUND and, when not found, <PACKAGE>_NOT_FOUND_MESSAGE there.
#   pod_header_only_package(PACKAGE TARGET HEADERS PROBE)
#     TARGET   the imported target to make (CLI11::CLI11)
#     HEADERS  the host's folder of the headers (/usr/include/CLI), seen under its own name
#     PROBE    a header in it that must be there (CLI.hpp)
function(pod_header_only_package package target headers probe)
  get_filename_component(name ${headers} NAME)
  set(include ${CMAKE_BINARY_DIR}/${package}-include)
  if(NOT EXISTS ${headers}/${probe})
    set(${package}_FOUND FALSE PARENT_SCOPE)
    set(${package}_NOT_FOUND_MESSAGE "${headers}/${probe} is missing" PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET ${target})
    file(MAKE_DIRECTORY ${include})
    file(CREATE_LINK ${headers} ${include}/${name} RESULT linked SYMBOLIC)
    if(NOT linked STREQUAL "0")
      set(${package}_FOUND FALSE PARENT_SCOPE)
      set(${package}_NOT_FOUND_MESSAGE "cannot link the headers: ${linked}" PARENT_SCOPE)
      return()
    endif()
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES ${include}
      INTERFACE_COMPILE_FEATURES cxx_std_11)
  endif()
  set(${package}_FOUND TRUE PARENT_SCOPE)
endfunction()
