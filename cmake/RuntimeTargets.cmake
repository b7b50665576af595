# Helpers shared by every area: one library per area, one test executable per
# area, benchmarks and fuzz targets with the names checks outside look for.

# runtime_library(<name> SOURCES ... [DEPS ...])
function(runtime_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# runtime_test(<name> SOURCES ... [DEPS ...]): a GoogleTest executable whose
# tests CTest lists at test time, so they run in parallel.
function(runtime_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# runtime_bench(<name> SOURCES ... [DEPS ...])
function(runtime_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# runtime_fuzz(<what> SOURCES ... [DEPS ...]): builds fuzz_<what> and a CTest
# case that replays fuzz/corpus/<what> for a few seconds. New inputs found
# during the replay go to a scratch directory, never into the checked-in corpus.
function(runtime_fuzz what)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target fuzz_${what})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/scratch_${what})
  add_test(NAME ${target}.replay
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                   ${CMAKE_CURRENT_SOURCE_DIR}/replay.sh $<TARGET_FILE:${target}>
                   ${scratch} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${what})
  set_tests_properties(${target}.replay PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()
