// vm/e4x/xml_builder.h: building a node tree from XML text, as the content
// of a wrapper element. Every conversion of text to XML or XMLList goes
// through here; the XML classes then take the wrapper's children. Nesting
// is tracked by parent pointers, so any depth costs heap only.
#pragma once

#include "vm/e4x/e4x_node.h"
#include "vm/e4x/xml_settings.h"

namespace zemplar {

class DudCore;
class Namespace;
class String;

// A new parentless element named "parent", declaring the empty prefix for
// defaultNamespace's URI (so unprefixed names in the text resolve to it),
// whose children are the nodes of text. Names without a namespace are bare
// (publicNamespace). Null for a null text. Malformed text raises the
// TypeErrors 1083-1085, 1088, 1090-1095, 1097 and 1104; the partly built
// tree is left to the collector.
[[nodiscard]] ElementE4XNode* buildXMLTree(DudCore* core, String* text, Namespace* defaultNamespace,
                                           Namespace* publicNamespace, const XMLSettings& settings);

}  // namespace zemplar
