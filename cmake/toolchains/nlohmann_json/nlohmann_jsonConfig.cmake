# nlohmann-json for a cross-build: the host's header-only package, seen through a directory that
# holds the nlohmann headers alone, so no host C library header can shadow the target's.
set(_nlohmann_json_headers /usr/include/nlohmann)
set(_nlohmann_json_include ${CMAKE_BINARY_DIR}/nlohmann_json-include)

if(NOT EXISTS ${_nlohmann_json_headers}/json.hpp)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE "${_nlohmann_json_headers}/json.hpp is missing")
  return()
endif()

if(NOT TARGET nlohmann_json::nlohmann_json)
  file(MAKE_DIRECTORY ${_nlohmann_json_include})
  file(CREATE_LINK ${_nlohmann_json_headers} ${_nlohmann_json_include}/nlohmann
       RESULT _nlohmann_json_link SYMBOLIC)
  if(NOT _nlohmann_json_link STREQUAL "0")
    set(nlohmann_json_FOUND FALSE)
    set(nlohmann_json_NOT_FOUND_MESSAGE "cannot link the headers: ${_nlohmann_json_link}")
    return()
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_nlohmann_json_include}
    INTERFACE_COMPILE_FEATURES cxx_std_11)
endif()
set(nlohmann_json_FOUND TRUE)
