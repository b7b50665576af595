# Helpers shared by every area: one library per area, one test executable per
# area, benchmarks and fuzz targets with the names checks outside look for.
# Every target they make compiles in unity batches (runtime_unity_batches).

# Sources per unity batch; 0 or 1 compiles every file on its own.
set(RUNTIME_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch (0: no batching)")
# Sources per unity batch of a test executable. Each batch of tests parses
# GoogleTest and the fixtures' runtime headers again, which is about half of
# its compile time, so a test executable compiles as one batch: on a build
# of few cores the batches of one target gain nothing from running side by
# side.
set(RUNTIME_TEST_UNITY_BATCH_SIZE 64 CACHE STRING "Source files per unity batch of a test executable (0: no batching)")

# Test processes per test executable: each runs its share of the tests
# (GoogleTest's own sharding), so a process starts per shard, not per test.
set(RUNTIME_TEST_SHARDS 2 CACHE STRING "Shards each test executable runs as under CTest")

# Writes <file> only when its content differs, so that a new configure run
# does not make every batch recompile.
function(_runtime_write_if_changed file content)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${file} "${content}")
endfunction()

# runtime_unity_batches(<target> [<size>]): replaces the target's C++ sources
# from the source tree by batch files of <size> sources each
# (RUNTIME_UNITY_BATCH_SIZE when not given), in the order they were listed. A
# batch includes its sources by their path relative to the source root (which
# every target has on its include path), never by an absolute path, so that
# the compiler cache serves clones in other folders.
# Generated sources and sources with their own compile settings compile on
# their own. Files batched together share one translation unit: their
# file-local names must not clash.
function(runtime_unity_batches target)
  if(ARGC GREATER 1)
    set(size ${ARGV1})
  else()
    set(size ${RUNTIME_UNITY_BATCH_SIZE})
  endif()
  if(size LESS 2)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batchable)
  set(kept)
  foreach(src IN LISTS sources)
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
    get_source_file_property(generated ${path} GENERATED)
    get_source_file_property(options ${path} COMPILE_OPTIONS)
    get_source_file_property(defines ${path} COMPILE_DEFINITIONS)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_source)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${path} NORMALIZE in_binary)
    if(path MATCHES "\\.(cpp|cc|cxx)$" AND in_source AND NOT in_binary AND NOT generated
       AND NOT options AND NOT defines)
      list(APPEND batchable ${path})
    else()
      list(APPEND kept ${src})
    endif()
  endforeach()
  list(LENGTH batchable count)
  if(count LESS 2)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  set(batches)
  set(index 0)
  set(in_batch 0)
  set(content "")
  foreach(path IN LISTS batchable)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL size)
      _runtime_write_if_changed(${dir}/batch_${index}.cpp "// Generated unity batch of ${target}.\n${content}")
      list(APPEND batches ${dir}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(in_batch 0)
      set(content "")
    endif()
  endforeach()
  if(in_batch GREATER 0)
    _runtime_write_if_changed(${dir}/batch_${index}.cpp "// Generated unity batch of ${target}.\n${content}")
    list(APPEND batches ${dir}/batch_${index}.cpp)
  endif()
  # GCC takes a batched file for a header and warns about its classes whose
  # members have file-local types.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
  set_target_properties(${target} PROPERTIES SOURCES "${batches};${kept}")
endfunction()

# runtime_library(<name> SOURCES ... [DEPS ...])
function(runtime_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  runtime_unity_batches(${name})
endfunction()

# Test code is compiled with lighter optimisation than the libraries it links:
# a test's own code is mostly GoogleTest's expanded assertions, which cost
# far more to optimise than they gain, while the runtime under test keeps the
# build type's flags (what is tested is what ships). Appended after those
# flags, so the last -O wins for the test targets only. GCC's -Og costs
# little more than -O0 and keeps the warnings that need some optimisation
# as they are in the libraries; clang's -Og is its -O1.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_runtime_test_optimization -Og)
else()
  set(_runtime_test_optimization -O0)
endif()
set(RUNTIME_TEST_OPTIMIZATION ${_runtime_test_optimization} CACHE STRING
    "Optimisation flags of the test executables' own code (empty: the build type's)")

# Under ASan and UBSan, tests, benchmarks and fuzz targets link as
# position-dependent executables: the linker then writes no relative
# relocation for each pointer of the sanitizers' and the coverage tables in
# their data, which cuts about a fifth of each link and the relocation work of
# each process start. The libraries compile as before; the runtime's own
# programs, the optimised build (whose links gain nothing measurable) and the
# thread sanitizer's (whose memory layout is only tested with
# position-independent programs) stay position-independent.
function(_runtime_link_settings target)
  if(RUNTIME_SANITIZE)
    set_property(TARGET ${target} APPEND PROPERTY LINK_OPTIONS -no-pie)
  endif()
endfunction()

# runtime_test_settings(<target>): the compile and link settings of every
# test executable (runtime_test applies them; a test executable made with
# add_executable calls it itself).
function(runtime_test_settings target)
  _runtime_link_settings(${target})
  if(RUNTIME_TEST_OPTIMIZATION)
    target_compile_options(${target} PRIVATE ${RUNTIME_TEST_OPTIMIZATION})
  endif()
  if(TARGET runtime_test_pch AND NOT target STREQUAL "runtime_test_pch")
    target_precompile_headers(${target} REUSE_FROM runtime_test_pch)
    add_dependencies(${target} runtime_test_pch_sum)
    _runtime_test_pch_cache_settings(${target})
  endif()
endfunction()

# The test executables share one precompiled header of GoogleTest and the
# standard headers most test files include (RUNTIME_TEST_PCH_HEADERS; each
# file still includes what it uses): runtime_test_pch() compiles it once,
# with the settings of runtime_test_settings, and every test target made with
# those settings reads it instead of parsing the headers in each of its
# translation units. Targets with other settings (BUILD_OPTIMIZATION) parse
# them as before. Clang only: GCC's compiled header (about 130 MB) costs
# about as much to load in each file as parsing the headers it holds.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(_runtime_test_pch_default ON)
else()
  set(_runtime_test_pch_default OFF)
endif()
option(RUNTIME_TEST_PCH "Test executables share one precompiled header" ${_runtime_test_pch_default})
# Outside headers only, named in angle brackets: a header of the runtime would
# make every test rebuild when it changes, and a path would put the folder of
# the tree into the generated header that every test file reads.
set(RUNTIME_TEST_PCH_HEADERS
  <gmock/gmock.h> <gtest/gtest.h>
  <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <iterator> <limits> <map> <memory>
  <optional> <random> <set> <string> <thread> <vector>)

# The compiler cache serves files that read a precompiled header when told to
# accept one (sloppiness), and GCC's files when the preprocessed text names
# the header (-fpch-preprocess). The cache hashes the header's checksum file
# (<header>.sum, pch_external_checksum) in place of the header itself, whose
# bytes hold the folder of the build tree: so a clone in another folder is
# served from the same entries.
function(_runtime_test_pch_cache_settings target)
  if(CCACHE_PROGRAM)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;CCACHE_PCH_EXTSUM=1;${CCACHE_PROGRAM}")
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# A file reads the header as GCC's do, with -include of the generated header
# beside which the compiled one lies, which clang's driver finds too: the
# cache then sees a path it can make relative to the tree (where clang's own
# form, given through -Xclang, keeps the folder and so misses in every clone).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()

# runtime_test_pch(): makes runtime_test_pch, the target that compiles the
# shared header, and runtime_test_pch_sum, the compiled header's checksum
# file: the hash of the header's preprocessed text under the test settings,
# which changes whenever what the header holds does.
function(runtime_test_pch)
  if(NOT RUNTIME_TEST_PCH)
    return()
  endif()
  add_library(runtime_test_pch STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_pch.cpp)
  target_link_libraries(runtime_test_pch PRIVATE GTest::gtest GTest::gmock)
  runtime_test_settings(runtime_test_pch)
  _runtime_test_pch_cache_settings(runtime_test_pch)
  target_precompile_headers(runtime_test_pch PRIVATE ${RUNTIME_TEST_PCH_HEADERS})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/runtime_test_pch.dir)
  set(header ${dir}/cmake_pch.hxx)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(pch ${dir}/cmake_pch.hxx.gch)
  else()
    set(pch ${dir}/cmake_pch.hxx.pch)
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(flags_file ${CMAKE_CURRENT_BINARY_DIR}/runtime_test_pch_flags.txt)
  set(tgt runtime_test_pch)
  file(GENERATE OUTPUT ${flags_file} CONTENT
       "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} -std=c++${CMAKE_CXX_STANDARD} $<JOIN:$<TARGET_PROPERTY:${tgt},COMPILE_OPTIONS>, > $<$<BOOL:$<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_DEFINITIONS>>:-D$<JOIN:$<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_DEFINITIONS>, -D>>\n")
  add_custom_command(
    OUTPUT ${pch}.sum
    COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DFLAGS=${flags_file}
            -DHEADER=${header} -DOUT=${pch}.sum -P ${PROJECT_SOURCE_DIR}/cmake/TestPchSum.cmake
    DEPENDS ${pch} ${header} ${flags_file} ${PROJECT_SOURCE_DIR}/cmake/TestPchSum.cmake
    COMMENT "Checksum of the tests' precompiled header"
    VERBATIM)
  add_custom_target(runtime_test_pch_sum DEPENDS ${pch}.sum)
endfunction()

# runtime_test(<name> SOURCES ... [DEPS ...] [BUILD_OPTIMIZATION]
#              [UNITY_BATCH_SIZE <n>]): a GoogleTest executable that CTest
# runs as RUNTIME_TEST_SHARDS processes, <name>.shard<i>, in parallel.
# BUILD_OPTIMIZATION keeps the build type's optimisation for the test's own
# code, for tests whose outcome depends on it (the collector scans the stack
# conservatively: unoptimised test frames keep dead pointers that hold
# garbage alive). UNITY_BATCH_SIZE bounds the target's batches below
# RUNTIME_TEST_UNITY_BATCH_SIZE, for files that cannot share one batch.
function(runtime_test name)
  cmake_parse_arguments(ARG "BUILD_OPTIMIZATION" "UNITY_BATCH_SIZE" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT ARG_BUILD_OPTIMIZATION)
    runtime_test_settings(${name})
  else()
    _runtime_link_settings(${name})
  endif()
  set(batch_size ${RUNTIME_TEST_UNITY_BATCH_SIZE})
  if(ARG_UNITY_BATCH_SIZE AND ARG_UNITY_BATCH_SIZE LESS batch_size)
    set(batch_size ${ARG_UNITY_BATCH_SIZE})
  endif()
  runtime_unity_batches(${name} ${batch_size})
  math(EXPR last "${RUNTIME_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}.shard${shard} COMMAND ${name})
    set_tests_properties(${name}.shard${shard} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${RUNTIME_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}"
      TIMEOUT 600)
  endforeach()
endfunction()

# runtime_path_definitions(<target> SOURCE <file> DEFINITIONS <NAME>=<value>...):
# compiles <file>, which the target's SOURCES must not list, as part of
# <target> with these definitions, whose values may be absolute paths and
# generator expressions ($<TARGET_FILE:x>). On the target, a path would reach
# the command line of every file of the target and differ between clones,
# so that the compiler cache could not serve a clone in another folder; here
# only the small generated file that defines the names and includes <file>
# differs.
function(runtime_path_definitions target)
  cmake_parse_arguments(ARG "" "SOURCE" "DEFINITIONS" ${ARGN})
  get_filename_component(path ${ARG_SOURCE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
  get_filename_component(base ${path} NAME)
  set(content "// Generated: ${rel} with the paths it names, for ${target}.\n")
  foreach(definition IN LISTS ARG_DEFINITIONS)
    string(FIND "${definition}" "=" equals)
    string(SUBSTRING "${definition}" 0 ${equals} name)
    math(EXPR start "${equals} + 1")
    string(SUBSTRING "${definition}" ${start} -1 value)
    string(APPEND content "#define ${name} ${value}\n")
  endforeach()
  string(APPEND content "#include \"${rel}\"\n")
  set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths/${base})
  file(GENERATE OUTPUT ${wrapper} CONTENT "${content}")
  target_sources(${target} PRIVATE ${wrapper})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# runtime_bench(<name> SOURCES ... [DEPS ...]): builds the benchmark and a
# CTest case, <name>.smoke, that runs each of its benchmarks once (bench/smoke.sh).
function(runtime_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  runtime_unity_batches(${name})
  _runtime_link_settings(${name})
  # Every benchmark runs once, briefly, with the tests: one that crashes,
  # aborts or skips fails the suite; no figure is checked.
  add_test(NAME ${name}.smoke COMMAND ${PROJECT_SOURCE_DIR}/bench/smoke.sh $<TARGET_FILE:${name}>)
endfunction()

# runtime_fuzz(<what> SOURCES ... [DEPS ...]): builds fuzz_<what> and a CTest
# case that replays fuzz/corpus/<what> (for FUZZ_SECONDS, 5 by default, after
# every seed ran once). New inputs found during the replay go to a scratch
# directory, never into the checked-in corpus. The libraries the target links
# get coverage instrumentation (runtime_instrument_fuzzed_libraries).
function(runtime_fuzz what)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target fuzz_${what})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  runtime_unity_batches(${target})
  _runtime_link_settings(${target})
  set_property(GLOBAL APPEND PROPERTY RUNTIME_FUZZ_DEPS ${ARG_DEPS})
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/scratch_${what})
  # The leak checker of this clang guesses the size of a thread's dynamic TLS
  # block from the 16 bytes before it when the block starts 16 bytes into a
  # page; with this glibc the block is a malloc'd chunk, so one start in 256
  # sends the checker scanning a made-up range and it crashes at exit (a
  # library's destructor allocates such a block). The test presets turn the
  # TLS tracking off for the same reason; the blocks are heap chunks the
  # checker still sees.
  add_test(NAME ${target}.replay
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0
                   ${CMAKE_CURRENT_SOURCE_DIR}/replay.sh $<TARGET_FILE:${target}>
                   ${scratch} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${what})
  set_tests_properties(${target}.replay PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()

# Coverage feedback comes from the libraries the fuzz targets link (and what
# those link in turn), not only from the targets: called once, after every
# area and fuzz target is defined. Test executables and tools stay without it.
function(runtime_instrument_fuzzed_libraries)
  get_property(pending GLOBAL PROPERTY RUNTIME_FUZZ_DEPS)
  set(seen)
  while(pending)
    list(POP_FRONT pending dep)
    if(NOT TARGET ${dep} OR dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    get_target_property(imported ${dep} IMPORTED)
    get_target_property(type ${dep} TYPE)
    if(imported OR NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY)$")
      continue()
    endif()
    target_compile_options(${dep} PRIVATE -fsanitize=fuzzer-no-link)
    get_target_property(links ${dep} LINK_LIBRARIES)
    if(links)
      foreach(link IN LISTS links)
        if(NOT link MATCHES "^\\$<")
          list(APPEND pending ${link})
        endif()
      endforeach()
    endif()
  endwhile()
endfunction()
