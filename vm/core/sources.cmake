# Virtual machine core (paths relative to vm/).
list(APPEND VM_SOURCES
  core/array_sort.cpp
  core/atom_conversions.cpp
  core/atom_equality.cpp
  core/atom_list.cpp
  core/dud_core.cpp
  core/namespace.cpp
)
