# Virtual machine core (paths relative to vm/).
list(APPEND VM_SOURCES
  core/api_versions.cpp
  core/array_sort.cpp
  core/atom_conversions.cpp
  core/atom_equality.cpp
  core/atom_list.cpp
  core/dud_core.cpp
  core/dud_core_errors.cpp
  core/dud_core_strings.cpp
  core/error_messages.cpp
  core/heap_hashtable.cpp
  core/inline_hashtable.cpp
  core/intern_tables.cpp
  core/multiname.cpp
  core/multiname_hashtable.cpp
  core/namespace.cpp
  core/namespace_creation.cpp
  core/namespace_set.cpp
  core/output_stream.cpp
  core/qcache.cpp
  core/xml_chars.cpp
)
