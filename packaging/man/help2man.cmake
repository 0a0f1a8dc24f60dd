# One man page from a program's own --help and --version, so that the two never drift apart.
# Called with PROGRAM, NAME (the one-line description), BUILD_FOLDER (the program's folder, which
# its help may print), INSTALLED_FOLDER (what to print instead) and OUTPUT (a .1.gz file).
foreach(var PROGRAM NAME BUILD_FOLDER INSTALLED_FOLDER OUTPUT HELP2MAN GZIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "help2man.cmake needs ${var}")
  endif()
endforeach()
get_filename_component(page "${OUTPUT}" NAME_WLE)
set(raw "${OUTPUT}.raw")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          ${HELP2MAN} --no-info --section=1 --name=${NAME} --output=${raw} ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM} (${status})")
endif()
file(READ "${raw}" text)
# help2man writes a hyphen as "\-".
string(REPLACE "-" "\\-" build_folder "${BUILD_FOLDER}")
string(REPLACE "-" "\\-" installed_folder "${INSTALLED_FOLDER}")
string(REPLACE "${build_folder}" "${installed_folder}" text "${text}")
# A program installed in /usr/bin reads the installation's settings from /etc/pod-manager/.
if(INSTALLED_FOLDER STREQUAL "/usr/bin/")
  string(REPLACE "/usr/bin/PodManager.ini" "/etc/pod\\-manager/PodManager.ini" text "${text}")
endif()
string(FIND "${text}" "${BUILD_FOLDER}" plain)
string(FIND "${text}" "${build_folder}" escaped)
if(NOT plain EQUAL -1 OR NOT escaped EQUAL -1)
  message(FATAL_ERROR "the man page of ${PROGRAM} still names the build folder")
endif()
file(WRITE "${OUTPUT}.page" "${text}")
# -n: no name or time stamp in the archive, so that the page is the same on every build.
execute_process(COMMAND ${GZIP} -9nc "${OUTPUT}.page" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${page} (${status})")
endif()
file(REMOVE "${raw}" "${OUTPUT}.page")
