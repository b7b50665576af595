# cmake/TestPchSum.cmake: writes the checksum file of the tests' precompiled
# header (runtime_test_pch), which the compiler cache hashes in its place.
# Run by the build as
#   cmake -DCOMPILER=<c++> -DFLAGS=<file of the flags> -DHEADER=<header> -DOUT=<file> -P TestPchSum.cmake
# The sum covers the compiler's version and the header's preprocessed text
# without line markers, so it names no folder of the build or the source
# tree; the flags themselves are on the command line of every file that reads
# the header, which the cache hashes too.
cmake_minimum_required(VERSION 3.25)
file(READ ${FLAGS} flags)
string(STRIP "${flags}" flags)
# Options written for CMake to keep together.
string(REPLACE "SHELL:" "" flags "${flags}")
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND ${COMPILER} --version OUTPUT_VARIABLE version COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${COMPILER} ${flags} -x c++-header -E -P ${HEADER}
                OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE rc)
# The generated header's pragma only draws a warning outside a header: the
# compiler's messages are shown when it fails.
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "preprocessing ${HEADER} failed:\n${errors}")
endif()
string(SHA256 sum "${version}\n${text}")
file(WRITE ${OUT} "${sum}\n")
