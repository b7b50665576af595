# cmake/LinkerKeyword.cmake: runtime_check_linker_keyword(<var> <linker> <keyword>)
# sets the cached <var> true when the linker named for -fuse-ld links with
# `-z <keyword>`.
include_guard(GLOBAL)
include(CheckLinkerFlag)

function(runtime_check_linker_keyword var linker keyword)
  # The linker is named among the checked options: check_linker_flag sets
  # CMAKE_REQUIRED_LINK_OPTIONS to them alone. Warnings are fatal because the
  # GNU linker only warns that it ignores a keyword it does not know, in words
  # the check's own patterns miss.
  check_linker_flag(CXX "-fuse-ld=${linker};LINKER:--fatal-warnings;LINKER:-z,${keyword}" ${var})
endfunction()
