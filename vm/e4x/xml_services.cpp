// vm/e4x/xml_services.cpp: the E4X services the core calls.
#include "vm/e4x/xml_services.h"

#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/e4x/node_e4x_services.h"
#include "vm/e4x/qname_object.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_object.h"

namespace zemplar {

namespace {

// Adapts the core's generic object calls to the XML, XMLList and QName classes. The casts are
// unchecked, so the caller must already know the object's class; only toXMLString tells two
// classes apart itself. Each answer comes from the object passed in, and concatenate alone builds
// a new one.
class XMLServices final : public NodeE4XServices {
 public:
  E4XNode* nodeOf(ScriptObject* xml) override { return static_cast<XMLObject*>(xml)->node(); }
  std::uint32_t nodeKind(ScriptObject* xml) override {
    return kindBit(static_cast<XMLObject*>(xml)->node()->getKind());
  }
  bool hasSimpleContent(ScriptObject* xml) override { return static_cast<XMLObject*>(xml)->node()->hasSimpleContent(); }
  Atom xmlListEquals(ScriptObject* list, Atom value) override {
    // A zero atom is compared as null, so equals is not handed a bare 0.
    return static_cast<XMLListObject*>(list)->equals(value == 0 ? atom::kNullObject : value);
  }
  Atom qnameUri(ScriptObject* qname) override { return static_cast<QNameObject*>(qname)->uriAtom(); }
  String* qnameLocalName(ScriptObject* qname) override { return static_cast<QNameObject*>(qname)->get_localName(); }
  String* toXMLString(ScriptObject* xmlOrList) override {
    // Whatever is not an XMLList is taken to be an XMLObject.
    if (xmlOrList->builtinType() == BuiltinType::XMLList)
      return static_cast<XMLListObject*>(xmlOrList)->toXMLStringValue();
    return static_cast<XMLObject*>(xmlOrList)->toXMLStringValue();
  }
  Atom concatenate(ScriptObject* left, ScriptObject* right) override {
    // The new list comes from the class object of left's toplevel; left is appended first, which
    // fixes the order of the result.
    XMLListObject* list = static_cast<XMLListClass*>(left->toplevel()->xmlListClass())->newList();
    list->append(left->toAtom());
    list->append(right->toAtom());
    return list->toAtom();
  }
  void copyQNameMultiname(ScriptObject* qname, Multiname& out) override {
    out = static_cast<QNameObject*>(qname)->getMultiname();
  }
};

}  // namespace

E4XServices* xmlServices() {
  // Built on the first call and shared by all callers, who must not delete it.
  static XMLServices services;
  return &services;
}

}  // namespace zemplar
