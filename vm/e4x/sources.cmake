# E4X: the node tree and its algorithms, the XML tokenizer, the tree builder,
# the serialiser, and the XML, XMLList and QName classes (paths relative to
# vm/).
list(APPEND VM_SOURCES
  e4x/e4x_names.cpp
  e4x/e4x_node.cpp
  e4x/e4x_prefix_scope.cpp
  e4x/e4x_tree.cpp
  e4x/qname_object.cpp
  e4x/xml_builder.cpp
  e4x/xml_class.cpp
  e4x/xml_list_methods.cpp
  e4x/xml_list_object.cpp
  e4x/xml_names.cpp
  e4x/xml_object.cpp
  e4x/xml_object_methods.cpp
  e4x/xml_serializer.cpp
  e4x/xml_services.cpp
  e4x/xml_tokenizer.cpp
)
