# Every "bash scripts/test.sh -L X" / "-R X" example of the README must
# select at least one test of this build.
# Usage: cmake -DREADME=<file> -DBUILD=<build dir> -DCTEST=<ctest> -P check_readme_examples.cmake
file(STRINGS ${README} lines REGEX "bash scripts/test\\.sh +-[LR] ")
if(NOT lines)
  message(FATAL_ERROR "no test selection example found in ${README}")
endif()
foreach(line ${lines})
  string(REGEX MATCH "scripts/test\\.sh +(-[LR]) +('[^']+'|[^ `]+)" _ "${line}")
  set(opt ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^'(.*)'$" "\\1" arg "${CMAKE_MATCH_2}")
  execute_process(COMMAND ${CTEST} -N ${opt} ${arg} WORKING_DIRECTORY ${BUILD} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  string(REGEX MATCH "Total Tests: ([0-9]+)" _ "${out}")
  if(NOT rc EQUAL 0 OR NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 EQUAL 0)
    message(FATAL_ERROR "README example '${opt} ${arg}' selects no test")
  endif()
  message(STATUS "'${opt} ${arg}' selects ${CMAKE_MATCH_1} tests")
endforeach()
