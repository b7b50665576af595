# Compiled-code runtime and native binding (paths relative to vm/).
list(APPEND VM_SOURCES
  runtime/boxing.cpp
  runtime/compiled_frames.cpp
  runtime/invocation.cpp
  runtime/object_creation.cpp
  runtime/stubs.cpp
)
