# E4X: the node tree and its algorithms, the XML tokenizer, the tree builder
# and the serialiser (paths relative to vm/).
list(APPEND VM_SOURCES
  e4x/e4x_names.cpp
  e4x/e4x_node.cpp
  e4x/e4x_tree.cpp
  e4x/xml_builder.cpp
  e4x/xml_serializer.cpp
  e4x/xml_tokenizer.cpp
)
