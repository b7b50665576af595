# Number conversions of the builtin classes (paths relative to vm/).
list(APPEND VM_SOURCES
  builtins/big_unsigned.cpp
  builtins/double_digits.cpp
  builtins/math_utils_arith.cpp
  builtins/math_utils_format.cpp
  builtins/math_utils_parse.cpp
)
