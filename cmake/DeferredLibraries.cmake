# Shared libraries the runtime opens at their first call rather than at
# process start (platform/host/deferred_library.h): a headless run of the
# carried game uses no GL, window, TLS, HTTP or device-font library, and the
# dynamic loader spent a large share of the start mapping and relocating
# them and their dependencies. On x86-64 Linux each such library becomes a
# static library of generated stubs; elsewhere, or with the option off, it is
# linked as before.

option(RUNTIME_DEFER_LIBRARIES "Open GL, X11, TLS, HTTP and font libraries at their first call" ON)
if(RUNTIME_DEFER_LIBRARIES AND NOT (CMAKE_SYSTEM_NAME STREQUAL "Linux"
                                    AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$"))
  set(RUNTIME_DEFER_LIBRARIES OFF)
endif()
if(RUNTIME_DEFER_LIBRARIES)
  enable_language(ASM)
endif()

# runtime_deferred_library(<name> SONAME <soname or path> LIBRARY <target or file>...
#                          SYMBOLS <function>...)
# <name> is a library to link in place of LIBRARY: it carries LIBRARY's
# include directories and a stub for each of SYMBOLS, the functions callers
# may call (a function left out is a link error). The stubs are hidden, so
# they bind only the executable's own calls: the libraries' calls among
# themselves stay theirs. Each stub is a jump through its slot; the slots
# first lead to a binding thunk that saves the argument registers (the
# general ones, %rax for variadic calls and %xmm0-7), calls
# deferredLibraryBind and repeats the jump, so a stub passes any signature,
# variadic ones and stack arguments included.
function(runtime_deferred_library name)
  cmake_parse_arguments(ARG "" "SONAME" "LIBRARY;SYMBOLS" ${ARGN})
  if(NOT RUNTIME_DEFER_LIBRARIES)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBRARY})
    return()
  endif()
  string(MAKE_C_IDENTIFIER "deferred_${name}" tag)
  list(LENGTH ARG_SYMBOLS count)
  set(s "// Generated from runtime_deferred_library(${name}) in cmake/DeferredLibraries.cmake. Do not edit.\n")
  string(APPEND s "        .section .note.GNU-stack,\"\",@progbits\n")
  # The library's record and slots.
  string(APPEND s "        .section .rodata\n${tag}_soname:\n        .asciz \"${ARG_SONAME}\"\n${tag}_names:\n")
  foreach(symbol IN LISTS ARG_SYMBOLS)
    string(APPEND s "        .asciz \"${symbol}\"\n")
  endforeach()
  string(APPEND s "        .byte 0\n        .data\n        .p2align 3\n${tag}_library:\n")
  string(APPEND s "        .quad ${tag}_soname\n        .quad ${tag}_names\n        .quad ${tag}_slots\n")
  string(APPEND s "        .quad ${count}\n        .quad 0\n${tag}_slots:\n")
  set(index 0)
  foreach(symbol IN LISTS ARG_SYMBOLS)
    string(APPEND s "        .quad ${tag}_first_${index}\n")
    math(EXPR index "${index} + 1")
  endforeach()
  # The stubs, and for each the first-call entry that names its slot.
  string(APPEND s "        .text\n")
  set(index 0)
  foreach(symbol IN LISTS ARG_SYMBOLS)
    math(EXPR offset "${index} * 8")
    string(APPEND s "        .globl ${symbol}\n        .hidden ${symbol}\n        .type ${symbol}, @function\n")
    string(APPEND s "        .p2align 4\n${symbol}:\n        .cfi_startproc\n")
    string(APPEND s "        jmp *${tag}_slots+${offset}(%rip)\n        .cfi_endproc\n        .size ${symbol}, .-${symbol}\n")
    string(APPEND s "${tag}_first_${index}:\n        .cfi_startproc\n        movl $${index}, %r11d\n")
    string(APPEND s "        jmp ${tag}_bind\n        .cfi_endproc\n")
    math(EXPR index "${index} + 1")
  endforeach()
  # The binding thunk: %r11 holds the slot; %r10 and %r11 are free at a
  # call (neither carries an argument of a C function).
  string(APPEND s "        .p2align 4\n${tag}_bind:\n        .cfi_startproc\n")
  string(APPEND s "        pushq %rbp\n        .cfi_def_cfa_offset 16\n        .cfi_offset %rbp, -16\n")
  string(APPEND s "        movq %rsp, %rbp\n        .cfi_def_cfa_register %rbp\n")
  foreach(reg rdi rsi rdx rcx r8 r9 rax r11)
    string(APPEND s "        pushq %${reg}\n")
  endforeach()
  # Entry left %rsp 8 past a 16-byte boundary; nine pushes realign it.
  string(APPEND s "        subq $128, %rsp\n")
  foreach(i RANGE 7)
    math(EXPR at "${i} * 16")
    string(APPEND s "        movaps %xmm${i}, ${at}(%rsp)\n")
  endforeach()
  string(APPEND s "        leaq ${tag}_library(%rip), %rdi\n        call deferredLibraryBind@PLT\n")
  foreach(i RANGE 7)
    math(EXPR at "${i} * 16")
    string(APPEND s "        movaps ${at}(%rsp), %xmm${i}\n")
  endforeach()
  string(APPEND s "        addq $128, %rsp\n")
  foreach(reg r11 rax r9 r8 rcx rdx rsi rdi)
    string(APPEND s "        popq %${reg}\n")
  endforeach()
  string(APPEND s "        popq %rbp\n        .cfi_def_cfa %rsp, 8\n")
  string(APPEND s "        leaq ${tag}_slots(%rip), %r10\n        jmp *(%r10,%r11,8)\n        .cfi_endproc\n")

  set(out ${PROJECT_BINARY_DIR}/deferred/${name}.S)
  file(GENERATE OUTPUT ${out} CONTENT "${s}")
  add_library(${name} STATIC ${out})
  target_link_libraries(${name} PUBLIC host_deferred)
  # Read here: imported targets are seen only in the directory that found them.
  foreach(library IN LISTS ARG_LIBRARY)
    if(NOT TARGET ${library})
      continue()
    endif()
    get_target_property(includes ${library} INTERFACE_INCLUDE_DIRECTORIES)
    if(includes)
      target_include_directories(${name} SYSTEM INTERFACE ${includes})
    endif()
    get_target_property(options ${library} INTERFACE_COMPILE_OPTIONS)
    if(options)
      target_compile_options(${name} INTERFACE ${options})
    endif()
  endforeach()
endfunction()
