// vm/core/heap_hashtable.h: zemplar::HeapHashtable, a managed object wrapping
// one InlineHashtable behind virtual operations (dictionaries, the XML
// entity table, VM caches), and its two weak variants. WeakKeyHashtable
// stores each key, WeakValueHashtable each value, in its weak form: the
// referent's Vxgc::GCWeakRef tagged 7, for every atom that points into the
// heap (special values, booleans and integers stay as they are). A pair
// whose weak side died is dropped when the table next fills up; a weak
// value that died reads as undefined and drops its pair.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "vm/core/atom.h"
#include "vm/core/inline_hashtable.h"

namespace zemplar {

class HeapHashtable : public Vxgc::GCFinalizedObject {
 public:
  // An initialised table of the given capacity (at least 2 pairs).
  explicit HeapHashtable(Vxgc::GC* gc, std::uint32_t capacity = 2);
  ~HeapHashtable() override { m_table.destroy(); }

  virtual void add(Atom key, Atom value);
  // undefined when absent.
  [[nodiscard]] virtual Atom get(Atom key);
  // The old value, undefined when absent.
  virtual Atom remove(Atom key);
  [[nodiscard]] virtual bool contains(Atom key);
  [[nodiscard]] virtual bool weakKeys() const { return false; }
  [[nodiscard]] virtual bool weakValues() const { return false; }

  [[nodiscard]] InlineHashtable& table() { return m_table; }
  [[nodiscard]] const InlineHashtable& table() const { return m_table; }

 protected:
  InlineHashtable m_table;
};

class WeakKeyHashtable : public HeapHashtable {
 public:
  explicit WeakKeyHashtable(Vxgc::GC* gc, std::uint32_t capacity = 2) : HeapHashtable(gc, capacity) {}

  // When full: drops the pairs whose key died, then rehashes.
  void add(Atom key, Atom value) override;
  [[nodiscard]] Atom get(Atom key) override;
  Atom remove(Atom key) override;
  [[nodiscard]] bool contains(Atom key) override;
  [[nodiscard]] bool weakKeys() const override { return true; }

  // The weak form of an atom (made on first use).
  [[nodiscard]] static Atom weakKey(Vxgc::GC* gc, Atom a);
  // The atom a stored weak form stands for; undefined when its referent died.
  [[nodiscard]] static Atom strongForm(Atom stored);

 private:
  // The weak form of a key if one exists already, else 0 (the key cannot
  // be in the table then); never allocates.
  [[nodiscard]] Atom existingWeakKey(Atom key) const;
  void purgeDeadKeys();
};

class WeakValueHashtable : public HeapHashtable {
 public:
  explicit WeakValueHashtable(Vxgc::GC* gc, std::uint32_t capacity = 2) : HeapHashtable(gc, capacity) {}

  // When full: drops the pairs whose value died, then rehashes.
  void add(Atom key, Atom value) override;
  // The value; a dead one removes its pair and reads as undefined.
  [[nodiscard]] Atom get(Atom key) override;
  Atom remove(Atom key) override;
  [[nodiscard]] bool weakValues() const override { return true; }

  // The strong form of a value stored in table under key (removing the
  // pair when its referent died).
  [[nodiscard]] static Atom getValue(HeapHashtable* table, Atom key, Atom stored);

 private:
  void purgeDeadValues();
};

}  // namespace zemplar
