# Regular-expression engine: compiler, matcher and entry points (bytes and
# offsets only, no VM types), plus the byte-mode utility layer of the player;
# and the RegExp class with the services of String's pattern methods.
list(APPEND VM_SOURCES
  regexp/multipart_body_check.cpp
  regexp/regex_code_walk.cpp
  regexp/regex_compile.cpp
  regexp/regex_exec.cpp
  regexp/regex_match.cpp
  regexp/regex_memory.cpp
  regexp/regex_tables.cpp
  regexp/regex_utility.cpp
  regexp/regexp_class.cpp
  regexp/regexp_object.cpp
  regexp/regexp_services.cpp
)
