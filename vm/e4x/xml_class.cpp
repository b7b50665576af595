// vm/e4x/xml_class.cpp: the class objects of XML and XMLList, the XML
// settings, ToXML and ToXMLList, and the host the node tree calls.
#include "vm/e4x/xml_class.h"

#include <cassert>

#include "vm/core/dud_core.h"
#include "vm/core/function_object.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/e4x_node.h"
#include "vm/e4x/xml_builder.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_object.h"
#include "vm/e4x/xml_services.h"

namespace zemplar {

namespace {

// The constructor copies these by position into m_names with a fixed count of 7, so adding,
// removing or moving an entry has to be matched there.
constexpr const char* kClassNames[] = {"attribute", "comment", "processing-instruction", "element", "text", ":",
                                       "xml"};
// Copied by position into m_notificationNames, kNotificationCount entries in all; a changed order
// changes which name an index stands for.
constexpr const char* kNotificationNames[] = {"attributeAdded",  "attributeRemoved", "attributeChanged",
                                              "nodeAdded",       "nodeRemoved",      "nodeChanged",
                                              "namespaceAdded",  "namespaceRemoved", "namespaceSet",
                                              "nameSet",         "textSet"};

// The argument of a call or construct: none, null and undefined count as "".
Atom conversionArgument(DudCore* core, std::int32_t argc, const Atom* argv) {
  // Because null and undefined become "" here, calls and constructs from script do not reach the
  // errors 1009 and 1010 of toXML and toXMLList; those are for callers that pass a value directly.
  if (argc < 1 || atom::isNullOrUndefined(argv[1])) return core->emptyString()->toAtom();
  return argv[1];
}

// Ignorable next to the one element of a text converted to XML.
bool isIgnorableTopLevelNode(const E4XNode* node) {
  switch (node->getKind()) {
    case E4XNodeKind::Text: return node->getValue() == nullptr || node->getValue()->isWhitespace();
    case E4XNodeKind::CDATA:
    case E4XNodeKind::Comment:
    case E4XNodeKind::ProcessingInstruction: return true;
    default: return false;
  }
}

}  // namespace

// ---- XMLHost ----

E4XNode* XMLHost::xmlNodeOf(Atom value) {
  ScriptObject* xml = DudCore::asXML(value);
  // An XMLList gives null even when it holds a single node; the tree code asks xmlListLength for
  // lists separately.
  return xml != nullptr ? static_cast<XMLObject*>(xml)->node() : nullptr;
}

bool XMLHost::xmlListLength(Atom value, std::uint32_t& length) {
  ScriptObject* list = DudCore::asXMLList(value);
  // On false, length is left untouched, so it may be read only after a true result.
  if (list == nullptr) return false;
  length = static_cast<XMLListObject*>(list)->count();
  return true;
}

E4XNode* XMLHost::xmlListNodeAt(Atom list, std::uint32_t index) {
  // The value must be a list, as a true result of xmlListLength shows; the cast result is used
  // without a test.
  return static_cast<XMLListObject*>(DudCore::asXMLList(list))->nodeAt(index);
}

// Walks from node up to the root and calls the notifier of each node that has one. All calls share
// one target object, while the second argument slot gets a fresh XML object for the node whose
// notifier runs.
void XMLHost::dispatchNotification(E4XNode* node, E4XNotification type, E4XNode* target, Atom value, Atom detail) {
  String* typeName = m_class->notificationName(type);
  const Atom targetValue = m_class->newXML(target)->toAtom();
  const Atom global = m_class->toplevel()->global()->toAtom();
  for (E4XNode* n = node; n != nullptr;) {
    // Read before the notifier runs, as script may move n to another parent; the walk still goes
    // on to the parent n had before the call.
    E4XNode* next = n->getParent();
    if (FunctionObject* notifier = n->getNotifier()) {
      // Six slots for five arguments: argv[0] is the receiver, here the global object, and is not
      // counted in the 5 passed to call.
      Atom argv[6] = {global, m_class->newXML(n)->toAtom(), typeName->toAtom(), targetValue, value, detail};
      notifier->call(5, argv);
    }
    n = next;
  }
}

// ---- XMLClass ----

XMLClass::XMLClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{}, m_host(this) {
  createDefaultPrototype();
  DudCore* core = this->core();
  for (std::uint32_t i = 0; i < 7; ++i) m_names[i] = core->internConstantString(kClassNames[i]);
  for (std::uint32_t i = 0; i < kNotificationCount; ++i)
    m_notificationNames[i] = core->internConstantString(kNotificationNames[i]);
  // Services already installed in the core stay; only when there are none does this class supply
  // them.
  if (core->e4xServices() == nullptr) core->setE4XServices(xmlServices());
}

XMLClass::~XMLClass() {
  for (auto& name : m_names) name = nullptr;
  for (auto& name : m_notificationNames) name = nullptr;
}

ScriptObject* XMLClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // An instance made without a value stands for the empty text.
  auto* text = new (Vxgc::GC::getGC(this)) TextE4XNode(nullptr, core()->emptyString());
  return new (allocScriptObject(ivtable, sizeof(XMLObject)))
      XMLObject(ivtable, prototype, text, core()->findPublicNamespace());
}

// Each call makes a new script object, so several XML objects can stand for one node; sameness has
// to be judged by the node, not by the object.
XMLObject* XMLClass::newXML(E4XNode* node) {
  assert(node != nullptr && "an XML object stands for a node");
  VTable* iv = ivtable();
  return new (allocScriptObject(iv, sizeof(XMLObject)))
      XMLObject(iv, prototypeForInstances(), node, core()->findPublicNamespace());
}

ElementE4XNode* XMLClass::parseToWrapper(String* text, Namespace* defaultNamespace) {
  DudCore* core = this->core();
  return buildXMLTree(core, text, defaultNamespace, core->findPublicNamespace(), m_settings);
}

XMLObject* XMLClass::toXML(Atom value) {
  Toplevel* top = toplevel();
  if (value == atom::kUndefined) top->throwTypeError(1010);
  if (atom::isNull(value)) top->throwTypeError(1009);
  if (ScriptObject* xml = DudCore::asXML(value)) return static_cast<XMLObject*>(xml);
  if (ScriptObject* l = DudCore::asXMLList(value)) {
    auto* list = static_cast<XMLListObject*>(l);
    // A list converts only with exactly one item: an empty list and a list of two both raise 1088.
    if (list->count() != 1) top->throwTypeError(1088);
    return list->getItem(0);
  }
  DudCore* core = this->core();
  ElementE4XNode* wrapper = parseToWrapper(core->atomToString(value), top->getDefaultNamespace());
  E4XNode* result = nullptr;
  const std::uint32_t n = wrapper->numChildren();
  if (n == 0) {
    result = new (core->getGC()) TextE4XNode(nullptr, core->emptyString());
  } else if (n == 1) {
    // A single node is taken whatever its kind, so "hello" becomes a text node without any
    // element.
    result = wrapper->getChildAt(0);
  } else {
    for (std::uint32_t i = 0; i < n; ++i) {
      E4XNode* child = wrapper->getChildAt(i);
      // The first element is the result. A second one falls through to the test below, which does
      // not let elements pass: "<a/><b/>" raises 1088, as does "<a/>x", while a kept comment
      // before "<a/>" is passed over.
      if (child->isElement() && result == nullptr) {
        result = child;
      } else if (!isIgnorableTopLevelNode(child)) {
        top->throwTypeError(1088);
      }
    }
    // Several nodes without an element among them, such as two kept comments, have no single node
    // to stand for the text.
    if (result == nullptr) top->throwTypeError(1088);
  }
  // The wrapper only served the parse; without this, script would see its "parent" element above
  // the result.
  result->setParent(nullptr);
  return newXML(result);
}

Atom XMLClass::call(std::int32_t argc, Atom* argv) {
  return toXML(conversionArgument(core(), argc, argv))->toAtom();
}

Atom XMLClass::construct(std::int32_t argc, Atom* argv) {
  const Atom value = conversionArgument(core(), argc, argv);
  XMLObject* xml = toXML(value);
  const bool isXMLValue = DudCore::asXML(value) != nullptr || DudCore::asXMLList(value) != nullptr;
  // XML and XMLList arguments are copied because toXML hands back the existing object, or the
  // list's item; a tree just parsed from text belongs to nobody else and needs no copy.
  return (isXMLValue ? xml->copy() : xml)->toAtom();
}

// ---- XMLListClass ----

XMLListClass::XMLListClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }

ScriptObject* XMLListClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(XMLListObject)))
      XMLListObject(ivtable, prototype, atom::kNullObject, nullptr);
}

XMLListObject* XMLListClass::newList(Atom targetObject, const Multiname* targetProperty) {
  VTable* iv = ivtable();
  return new (allocScriptObject(iv, sizeof(XMLListObject)))
      XMLListObject(iv, prototypeForInstances(), targetObject, targetProperty);
}

XMLListObject* XMLListClass::toXMLList(Atom value) {
  Toplevel* top = toplevel();
  DudCore* core = this->core();
  if (value == atom::kUndefined) top->throwTypeError(1010);
  if (atom::isNull(value)) top->throwTypeError(1009);
  if (ScriptObject* list = DudCore::asXMLList(value)) return static_cast<XMLListObject*>(list);
  if (ScriptObject* x = DudCore::asXML(value)) {
    auto* xml = static_cast<XMLObject*>(x);
    Multiname name;
    const bool named = xml->getQualifiedName(name);
    const Atom parent = xml->parent();
    // The list records where the node came from: its parent as target object and its own name as
    // target property. A node without a parent gives the null object, an unnamed one no property.
    XMLListObject* list = newList(parent == atom::kUndefined ? atom::kNullObject : parent, named ? &name : nullptr);
    list->append(value);
    return list;
  }
  String* text = core->atomToString(value);
  const std::int32_t length = text->length();
  // Strips the "<>" and "</>" around a list literal, which name no element. At least 5 units are
  // needed so the two cannot overlap: "<></>" leaves the empty text, and "<><a/></>" with length 9
  // leaves units 2 to 5, "<a/>".
  if (length >= 5 && text->codeUnitAt(0) == u'<' && text->codeUnitAt(1) == u'>' &&
      text->codeUnitAt(length - 3) == u'<' && text->codeUnitAt(length - 2) == u'/' &&
      text->codeUnitAt(length - 1) == u'>') {
    text = String::substringRange(text, 2, length - 3);
  }
  // The parse goes through the XML class because the settings live there, so both conversions
  // follow the same ones.
  auto* xmlClass = static_cast<XMLClass*>(top->xmlClass());
  Namespace* defaultNamespace = top->getDefaultNamespace();
  ElementE4XNode* wrapper = xmlClass->parseToWrapper(text, defaultNamespace);
  Namespace* publicNamespace = core->findPublicNamespace();
  XMLListObject* list = newList();
  const std::uint32_t n = wrapper->numChildren();
  for (std::uint32_t i = 0; i < n; ++i) {
    E4XNode* child = wrapper->getChildAt(i);
    // The default namespace is declared on the wrapper, so a child cut off from it has to be given
    // that namespace itself on the next line. The wrapper goes on listing the child, which keeps
    // the index walk valid.
    child->setParent(nullptr);
    child->addInScopeNamespace(defaultNamespace, publicNamespace);
    // Any number and mix of top-level nodes is accepted here, unlike in toXML; an empty text gives
    // an empty list.
    list->appendNode(child);
  }
  return list;
}

Atom XMLListClass::call(std::int32_t argc, Atom* argv) {
  return toXMLList(conversionArgument(core(), argc, argv))->toAtom();
}

Atom XMLListClass::construct(std::int32_t argc, Atom* argv) {
  const Atom value = conversionArgument(core(), argc, argv);
  // A list argument gets a list object of its own, filled by append, where call would return the
  // argument itself. Other values take the same path as call.
  if (DudCore::asXMLList(value) == nullptr) return call(argc, argv);
  XMLListObject* list = newList();
  list->append(value);
  return list->toAtom();
}

}  // namespace zemplar
