# Windows: RMDLL.dll on SetupAPI and hid.dll.

target_link_libraries(rmdll_core PUBLIC setupapi hid)

# The name the application loads, without the "lib" mingw would put in front.
set_target_properties(rmdll PROPERTIES OUTPUT_NAME RMDLL PREFIX "" IMPORT_PREFIX "")

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # __stdcall names carry an @N suffix in 32-bit code; the .def file exports them without it.
  target_sources(rmdll PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/RMDLL.def)
  # GNU ld also exports every __declspec(dllexport) symbol under its decorated name, beside the
  # .def file's; --kill-at folds those into the plain names, so exactly seven remain.
  target_link_options(rmdll PRIVATE -Wl,--kill-at)
endif()

if(POD_BUILD_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${PROJECT_BINARY_DIR}/tests/windows)
endif()
