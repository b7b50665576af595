// vm/e4x/qname_object.h: zemplar::QNameObject, the script object of a QName
// value (a local name or the wildcard, a namespace, a namespace set or any
// namespace, and the attribute flag, held as one multiname), and
// zemplar::QNameClass, its class object, which makes QName values from
// names and namespaces as calling and constructing QName do.
//
// The multiname lies in the collected object: its name and single namespace
// are counted (Multiname::assign) and released by the destructor.
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "gc/write_barrier.h"
#include "vm/core/class_closure.h"
#include "vm/core/multiname.h"
#include "vm/core/script_object.h"

namespace zemplar {

class QNameClass;

class QNameObject : public ScriptObject {
 public:
  // Make in allocScriptObject(vtable, sizeof(QNameObject)) memory.
  QNameObject(VTable* vtable, ScriptObject* prototype, const Multiname& name);
  ~QNameObject() override;

  [[nodiscard]] const Multiname& getMultiname() const { return m_name; }
  [[nodiscard]] bool isAttribute() const { return m_name.isAttr(); }
  // The URI as a string atom: the null string atom without a namespace, ""
  // for a set of two or more namespaces, else the namespace's URI.
  [[nodiscard]] Atom uriAtom() const;

  // ---- natives ----
  // The local name; "*" for the wildcard.
  String* get_localName();
  String* get_uri();

  // Two enumerable entries: "uri" then "localName".
  Atom nextName(std::int32_t index) override;
  Atom nextValue(std::int32_t index) override;
  std::int32_t nextNameIndex(std::int32_t index) override;

 private:
  Multiname m_name;
};

class QNameClass : public ClassClosure {
 public:
  explicit QNameClass(VTable* cvtable);
  ~QNameClass() override;

  // One QName argument comes back unchanged; anything else constructs.
  Atom call(std::int32_t argc, Atom* argv) override;
  // () : the empty name in the default namespace; (name); (namespace, name)
  // with undefined taken as the one-argument form, null as any namespace.
  Atom construct(std::int32_t argc, Atom* argv) override;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  [[nodiscard]] QNameObject* newQName(const Multiname& name);
  // A QName value copies its multiname; "*" is the wildcard in any
  // namespace; any other value (undefined: "") is a name in the default
  // namespace (TypeError 1082 when there is none).
  [[nodiscard]] QNameObject* newQNameFromName(Atom name, bool attribute);
  // ns: a namespace atom, or a null for any namespace. A QName value as name
  // gives its local name; "*" the wildcard.
  [[nodiscard]] QNameObject* newQNameFromNamespace(Atom ns, Atom name, bool attribute);

  [[nodiscard]] String* uriName() const { return m_uri; }
  [[nodiscard]] String* localNameName() const { return m_localName; }

  aot::builtin::QName_ClassSlots m_slots;

 private:
  // The interned local name of a value; null for "*".
  [[nodiscard]] String* localNameOf(Atom name);

  Vxgc::WriteBarrierRC<String> m_uri;
  Vxgc::WriteBarrierRC<String> m_localName;
};

}  // namespace zemplar
