# Helpers shared by the folder CMakeLists files.

# Adds every .cpp of the calling folder to a library target.
function(parlivo_sources target)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_srcs)
    target_sources(${target} PRIVATE ${_srcs})
  endif()
endfunction()

# One GoogleTest executable per area: every *_test.cpp of the calling folder.
# parlivo_add_gtest(NAME LIBS lib... [LABELS l...] [ENV VAR=VALUE...] [FIXTURES f...])
# FIXTURES names ctest fixtures every test of the program requires.
function(parlivo_add_gtest name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS;ENV;FIXTURES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    PARLIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PARLIVO_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  # Every test carries its area's label (store_test: "store"), so
  # `ctest -L store` selects an area whatever its tests are called.
  string(REGEX REPLACE "_test$" "" _area ${name})
  set(_labels ${_area} ${T_LABELS})
  list(REMOVE_DUPLICATES _labels)
  set(_props LABELS "${_labels}")
  if(T_ENV)
    list(APPEND _props ENVIRONMENT "${T_ENV}")
  endif()
  if(T_FIXTURES)
    list(APPEND _props FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
endfunction()

# A fuzz target: with PARLIVO_FUZZ (clang) a libFuzzer binary; otherwise a
# plain program that replays the seed corpus, so ctest keeps every reader
# exercised on the files that once found faults.
function(parlivo_add_fuzzer name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE parlivo_core)
  if(PARLIVO_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    set(_corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
    add_test(NAME fuzz_replay.${name} COMMAND ${name} ${_corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()
