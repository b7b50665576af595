# declc_block(<name> REGISTRY <file> OUT_DIR <dir> FILES <asd>...
#             [MAIN <asd>] [PINNED <file>] [EXPECT_CLASSES <n>] [IMPORTS <asd>...]
#             [RUNTIME_HEADER <h>] [VALUE_HEADER <h>] [NATIVE_HEADERS <h>...] [CLASS_ENUM <name>] [PENDING_LIST <file>]
#             [APP] [STRICT] [ALL])
# Runs declc at build time. Sets <name>_DECLC_SOURCES (the generated .cpp
# files), <name>_DECLC_HEADERS and <name>_DECLC_DIR in the caller's scope and
# adds the target declc_<name> that produces every output; with ALL the target
# is part of the default build even before anything compiles the sources.
function(declc_block name)
  cmake_parse_arguments(ARG "APP;STRICT;ALL" "REGISTRY;OUT_DIR;MAIN;PINNED;EXPECT_CLASSES;RUNTIME_HEADER;VALUE_HEADER;CLASS_ENUM;PENDING_LIST"
                        "FILES;IMPORTS;NATIVE_HEADERS" ${ARGN})
  set(dir ${ARG_OUT_DIR})
  set(args --block ${name} --registry ${ARG_REGISTRY} --out-dir ${dir})
  set(deps ${ARG_REGISTRY} ${ARG_FILES} ${ARG_IMPORTS})
  if(ARG_MAIN)
    list(APPEND args --main-script ${ARG_MAIN})
  endif()
  if(ARG_PINNED)
    list(APPEND args --pinned ${ARG_PINNED})
    list(APPEND deps ${ARG_PINNED})
  endif()
  if(ARG_EXPECT_CLASSES)
    list(APPEND args --expect-classes ${ARG_EXPECT_CLASSES})
  endif()
  foreach(i ${ARG_IMPORTS})
    list(APPEND args --import ${i})
  endforeach()
  if(ARG_RUNTIME_HEADER)
    list(APPEND args --runtime-header ${ARG_RUNTIME_HEADER})
  endif()
  if(ARG_VALUE_HEADER)
    list(APPEND args --value-header ${ARG_VALUE_HEADER})
  endif()
  foreach(h ${ARG_NATIVE_HEADERS})
    list(APPEND args --native-header ${h})
  endforeach()
  if(ARG_PENDING_LIST)
    list(APPEND args --pending-list ${ARG_PENDING_LIST})
    list(APPEND deps ${ARG_PENDING_LIST})
  endif()
  if(ARG_CLASS_ENUM)
    list(APPEND args --class-enum ${ARG_CLASS_ENUM})
  endif()
  if(ARG_APP)
    list(APPEND args --app)
  endif()
  if(ARG_STRICT OR DECLC_STRICT)
    list(APPEND args --strict)
  endif()
  set(sources ${dir}/${name}_tables.cpp ${dir}/${name}_abc.cpp)
  set(headers ${dir}/${name}_ids.h ${dir}/${name}_compiled.h ${dir}/${name}_slots.h ${dir}/${name}_offsets.h ${dir}/${name}_layout.h
              ${dir}/${name}_tables.h)
  set(other ${dir}/${name}.abc ${dir}/${name}.abc.txt ${dir}/${name}_status.txt)
  add_custom_command(
    OUTPUT ${sources} ${headers} ${other}
    COMMAND declc ${args} ${ARG_FILES}
    DEPENDS declc ${deps}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "declc: block ${name}"
    VERBATIM)
  if(ARG_ALL)
    add_custom_target(declc_${name} ALL DEPENDS ${sources} ${headers} ${other})
  else()
    add_custom_target(declc_${name} DEPENDS ${sources} ${headers} ${other})
  endif()
  set(${name}_DECLC_SOURCES ${sources} PARENT_SCOPE)
  set(${name}_DECLC_HEADERS ${headers} PARENT_SCOPE)
  set(${name}_DECLC_DIR ${dir} PARENT_SCOPE)
endfunction()
