# GoogleTest and GoogleMock for the Windows test programs. Debian ships them built for the host
# alone, and their sources as well: those are cross-built here, once per build folder.

set(POD_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's sources, cross-built for the Windows tests (Debian's googletest package)")
if(NOT EXISTS ${POD_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${POD_GOOGLETEST_SOURCE}: install googletest "
                      "(scripts/setup does) or set POD_GOOGLETEST_SOURCE")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Their code is not held to our warnings.
get_directory_property(pod_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
# It names its targets as find_package(GTest) does on the host: GTest::gtest, GTest::gmock.
add_subdirectory(${POD_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${pod_compile_options}")
