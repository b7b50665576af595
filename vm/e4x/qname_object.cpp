// vm/e4x/qname_object.cpp: QName values and their class object.
#include "vm/e4x/qname_object.h"

#include "vm/core/dud_core.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"

namespace zemplar {

// ---- QNameObject ----

QNameObject::QNameObject(VTable* vtable, ScriptObject* prototype, const Multiname& name)
    : ScriptObject(vtable, prototype) {
  m_name.assign(name);
}

QNameObject::~QNameObject() { m_name.clear(); }

// One namespace slot may itself hold null; that reads as no namespace and gives the same null
// string atom as an empty set.
Atom QNameObject::uriAtom() const {
  const std::uint32_t count = m_name.namespaceCount();
  if (count == 0) return atom::kNullString;
  if (count >= 2) return core()->emptyString()->toAtom();
  const Namespace* ns = m_name.getNamespace(0);
  return ns != nullptr ? ns->getURI()->toAtom() : atom::kNullString;
}

String* QNameObject::get_localName() {
  // A null name is how the wildcard is stored: localNameOf turns "*" into null, and this turns it
  // back into "*".
  String* name = m_name.getName();
  return name != nullptr ? name : core()->constantString(DudCore::kStar);
}

String* QNameObject::get_uri() {
  const Atom uri = uriAtom();
  // The null atom is tested before the cast, so a QName for any namespace gives script a null uri,
  // which differs from the "" of a namespace set.
  return atom::isNull(uri) ? nullptr : atom::pointer<String>(uri);
}

// Indexes start at 1, since 0 is what nextNameIndex gives to end the enumeration; other indexes
// give the null string atom.
Atom QNameObject::nextName(std::int32_t index) {
  auto* c = static_cast<QNameClass*>(toplevel()->qnameClass());
  if (index == 1) return c->uriName()->toAtom();
  if (index == 2) return c->localNameName()->toAtom();
  return atom::kNullString;
}

Atom QNameObject::nextValue(std::int32_t index) {
  if (index == 1) return uriAtom();
  if (index == 2) return get_localName()->toAtom();
  return atom::kUndefined;
}

// Started from 0 this gives 1, then 2, then 0, which ends the loop after the two entries.
std::int32_t QNameObject::nextNameIndex(std::int32_t index) { return index < 2 ? index + 1 : 0; }

// ---- QNameClass ----

QNameClass::QNameClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  createDefaultPrototype();
  DudCore* core = this->core();
  m_uri = core->internConstantString("uri");
  m_localName = core->internConstantString("localName");
}

QNameClass::~QNameClass() {
  m_uri = nullptr;
  m_localName = nullptr;
}

ScriptObject* QNameClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(QNameObject))) QNameObject(ivtable, prototype, Multiname());
}

QNameObject* QNameClass::newQName(const Multiname& name) {
  VTable* iv = ivtable();
  return new (allocScriptObject(iv, sizeof(QNameObject))) QNameObject(iv, prototypeForInstances(), name);
}

String* QNameClass::localNameOf(Atom name) {
  DudCore* core = this->core();
  // Tested before the conversion, which would otherwise turn undefined into the text "undefined"
  // instead of the empty name.
  if (name == atom::kUndefined) return core->emptyString();
  String* s = core->internString(core->atomToString(name));
  return s->equalsLatin1("*", 1) ? nullptr : s;
}

QNameObject* QNameClass::newQNameFromName(Atom name, bool attribute) {
  if (ScriptObject* q = DudCore::asQName(name)) {
    // The flag is set on a copy, so the QName passed in keeps its own. With attribute false, a
    // flag the source already has stays set.
    Multiname m = static_cast<QNameObject*>(q)->getMultiname();
    if (attribute) m.setFlags(m.flags() | Multiname::kAttribute);
    return newQName(m);
  }
  String* local = localNameOf(name);
  Multiname m;
  // The wildcard does not ask for the default namespace, so "*" also works where none is set.
  if (local == nullptr) {
    m.setFlags(attribute ? std::uint32_t(Multiname::kAttribute) : 0u);
  } else {
    m = Multiname(toplevel()->getDefaultNamespace(), local, attribute);
  }
  return newQName(m);
}

QNameObject* QNameClass::newQNameFromNamespace(Atom ns, Atom name, bool attribute) {
  DudCore* core = this->core();
  String* local = nullptr;
  if (ScriptObject* q = DudCore::asQName(name)) {
    // Only the local name is taken; the namespace and attribute flag of the given QName are
    // dropped. With ns u and a QName v::b the result is u::b.
    local = static_cast<QNameObject*>(q)->getMultiname().getName();
  } else {
    local = localNameOf(name);
  }
  Multiname m;
  if (atom::isNull(ns)) {
    m.setName(local);
    m.setFlags(attribute ? std::uint32_t(Multiname::kAttribute) : 0u);
  } else {
    m = Multiname(core->internNamespace(atom::pointer<Namespace>(ns)), local, attribute);
  }
  return newQName(m);
}

Atom QNameClass::call(std::int32_t argc, Atom* argv) {
  // The arguments start at argv[1]; argv[0] is the receiver.
  if (argc == 1 && DudCore::asQName(argv[1]) != nullptr) return argv[1];
  return construct(argc, argv);
}

Atom QNameClass::construct(std::int32_t argc, Atom* argv) {
  if (argc == 0) return newQNameFromName(atom::kUndefined, false)->toAtom();
  if (argc == 1) {
    // Returned here because newQNameFromName would make a second object from it.
    if (DudCore::asQName(argv[1]) != nullptr) return argv[1];
    return newQNameFromName(argv[1], false)->toAtom();
  }
  const Atom nsValue = argv[1];
  const Atom name = argv[2];
  // Undefined and null part ways here: (undefined, "a") is a in the default namespace, (null, "a")
  // is a in any namespace. Arguments after the second are not read.
  if (nsValue == atom::kUndefined) return newQNameFromName(name, false)->toAtom();
  if (atom::isNull(nsValue)) return newQNameFromNamespace(atom::kNullNamespace, name, false)->toAtom();
  // A Namespace value is used as it is; any other value, such as a URI string, is first made into
  // a public namespace, because newQNameFromNamespace reads its argument as a namespace pointer.
  Namespace* ns = atom::is(nsValue, AtomKind::Namespace)
                      ? atom::pointer<Namespace>(nsValue)
                      : core()->newNamespaceFromAtom(nsValue, Namespace::kPublic);
  return newQNameFromNamespace(ns->toAtom(), name, false)->toAtom();
}

}  // namespace zemplar
