// api/net/dictionary.h: zemplar::DictionaryObject, the instances of
// sprax.utils.Dictionary, and zemplar::DictionaryClass. A dictionary's
// dynamic-table slot holds a heap table instead of an inline one (the
// traits' dictionary flag says so): strong, or weak-keyed so that a key
// object nothing else references drops out after a collection. Object keys
// go straight to the table by identity; every other key takes the ordinary
// dynamic-property path ("1" and 1 are one key).
#pragma once

#include <cstdint>

#include "vm/core/class_closure.h"
#include "vm/core/script_object.h"

namespace zemplar {

class HeapHashtable;

class DictionaryObject : public ScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 142;

  DictionaryObject(VTable* ivtable, ScriptObject* prototype) : ScriptObject(ivtable, prototype) {}

  // ---- native ----
  // Installs a table of the kind (initial capacity 2); the constructor
  // calls it first. Creation installs a strong one already; a weak one
  // replaces it, taking over any entries stored meanwhile.
  void init(bool weakKeys);

  Atom getAtomProperty(Atom name) override;
  void setAtomProperty(Atom name, Atom value) override;
  bool deleteAtomProperty(Atom name) override;
  bool hasAtomProperty(Atom name) override;
  // Live entries in storage order; in the weak form an entry whose key
  // died is deleted when enumeration passes it.
  std::int32_t nextNameIndex(std::int32_t index) override;
  // The key; a weak key yields its object, undefined once it died.
  Atom nextName(std::int32_t index) override;

  // Null only before creation has installed the first table.
  [[nodiscard]] HeapHashtable* table() const;

 private:
  [[nodiscard]] static bool isObjectKey(Atom name) { return atom::isNonNull(name, AtomKind::Object); }
};

class DictionaryClass : public ClassClosure {
 public:
  // Marks the instance traits as dictionaries; a plain Object prototype.
  explicit DictionaryClass(VTable* cvtable);
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
