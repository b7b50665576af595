# Virtual machine core (paths relative to vm/).
list(APPEND VM_SOURCES
  core/array_sort.cpp
)
