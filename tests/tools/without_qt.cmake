# Fails when any of FILES (a ;-list) loads a Qt library: the programs and the driver library
# below the window run without one. cmake -DFILES=... -P without_qt.cmake
foreach(file IN LISTS FILES)
  execute_process(COMMAND ldd ${file} OUTPUT_VARIABLE libraries ERROR_VARIABLE error
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd ${file} failed: ${error}")
  endif()
  string(REGEX MATCHALL "libQt[^ \t\n]*" qt "${libraries}")
  list(REMOVE_DUPLICATES qt)
  if(qt)
    message(FATAL_ERROR "${file} loads ${qt}")
  endif()
  message(STATUS "${file}: no Qt")
endforeach()
