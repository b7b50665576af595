# Compiled-code runtime and native binding (paths relative to vm/).
list(APPEND VM_SOURCES
  runtime/arithmetic.cpp
  runtime/boxing.cpp
  runtime/comparison.cpp
  runtime/compiled_frames.cpp
  runtime/construction.cpp
  runtime/invocation.cpp
  runtime/method_calls.cpp
  runtime/object_creation.cpp
  runtime/property_access.cpp
  runtime/property_calls.cpp
  runtime/runtime_names.cpp
  runtime/scope_lookup.cpp
  runtime/slot_access.cpp
  runtime/string_shortcuts.cpp
  runtime/stubs.cpp
  runtime/type_operations.cpp
  runtime/typed_invocation.cpp
)
