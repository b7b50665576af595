// vm/core/heap_hashtable.cpp: heap tables and the weak-key and weak-value
// variants.
#include "vm/core/heap_hashtable.h"

#include "gc/gc.h"
#include "gc/gc_roots.h"
#include "vm/core/scriptable_object.h"

namespace zemplar {

namespace {

// Atoms that stay as they are in a weak table: special values, booleans,
// integers and the nulls.
[[nodiscard]] bool staysStrong(Atom a) {
  // Number boxes, tagged Double, are not in this list, so they turn weak like other heap values.
  // That leaves the Double tag on the weak side of a table free to mean a weak reference and
  // nothing else.
  const auto tag = atom::kind(a);
  return tag == AtomKind::Special || tag == AtomKind::Boolean || tag == AtomKind::Integer ||
         atom::pointer(a) == nullptr;
}

[[nodiscard]] bool isDeadWeakRef(Atom stored) {
  if (atom::kind(stored) != AtomKind::Double || atom::pointer(stored) == nullptr) return false;
  return atom::pointer<Vxgc::GCWeakRef>(stored)->isNull();
}

}  // namespace

// ---- HeapHashtable ----

HeapHashtable::HeapHashtable(Vxgc::GC* gc, std::uint32_t capacity) { m_table.initialize(gc, capacity); }

void HeapHashtable::add(Atom key, Atom value) { m_table.add(key, value); }

Atom HeapHashtable::get(Atom key) { return m_table.get(key); }

Atom HeapHashtable::remove(Atom key) { return m_table.remove(key); }

bool HeapHashtable::contains(Atom key) { return m_table.contains(key); }

// ---- WeakKeyHashtable ----

Atom WeakKeyHashtable::weakKey(Vxgc::GC* gc, Atom a) {
  if (staysStrong(a)) return a;
  // Table lookups compare atoms by their bits, so this relies on getWeakRef giving one reference
  // object per referent.
  return atom::fromPointer(gc->getWeakRef(atom::pointer(a)), AtomKind::Double);
}

Atom WeakKeyHashtable::strongForm(Atom stored) {
  if (atom::kind(stored) != AtomKind::Double || atom::pointer(stored) == nullptr) return stored;
  void* referent = atom::pointer<Vxgc::GCWeakRef>(stored)->get();
  if (referent == nullptr) return atom::kUndefined;
  Vxgc::GC* gc = Vxgc::GC::getGC(referent);
  // Counted referents are ActionScript values that know their own tag; the
  // only other values made weak are number boxes.
  if (gc->isCountedObject(referent)) return static_cast<ZemplarScriptableObject*>(referent)->toAtom();
  return atom::fromPointer(referent, AtomKind::Double);
}

Atom WeakKeyHashtable::existingWeakKey(Atom key) const {
  if (staysStrong(key)) return key;
  const void* referent = atom::pointer(key);
  const Vxgc::GC* gc = Vxgc::GC::getGC(referent);
  const void* ref = gc->getWeakRefTable().get(referent);
  return ref != nullptr ? atom::fromPointer(ref, AtomKind::Double) : 0;
}

void WeakKeyHashtable::purgeDeadKeys() {
  Atom* atoms = m_table.getAtoms();
  const std::uint32_t n = m_table.length();
  for (std::uint32_t i = 0; i < n; i += 2) {
    if (!isDeadWeakRef(atoms[i])) continue;
    // The value is read before markDeleted overwrites the pair and released once the table no
    // longer holds it. The weak reference in the key slot is not counted, so nothing is released
    // for it.
    const Atom value = atoms[i + 1];
    m_table.markDeleted(i);
    if (atom::isCounted(value)) Vxgc::GC::decrementRef(value);
  }
}

void WeakKeyHashtable::add(Atom key, Atom value) {
  if (m_table.isFull()) {
    // Purging comes first because it sets the deleted flag, which makes grow rehash at the same
    // length instead of doubling. With 16 words and one dead key the table stays at 16; with no
    // deleted pair it goes to 32. Room is then made, so put is called directly.
    purgeDeadKeys();
    m_table.grow();
  }
  m_table.put(weakKey(Vxgc::GC::getGC(this), key), value);
}

Atom WeakKeyHashtable::get(Atom key) {
  const Atom weak = existingWeakKey(key);
  // A weak form of 0 must not reach the table, whose find takes 0 for an empty slot.
  return weak != 0 ? m_table.get(weak) : atom::kUndefined;
}

Atom WeakKeyHashtable::remove(Atom key) {
  const Atom weak = existingWeakKey(key);
  return weak != 0 ? m_table.remove(weak) : atom::kUndefined;
}

bool WeakKeyHashtable::contains(Atom key) {
  const Atom weak = existingWeakKey(key);
  return weak != 0 && m_table.contains(weak);
}

// ---- WeakValueHashtable ----

void WeakValueHashtable::purgeDeadValues() {
  Atom* atoms = m_table.getAtoms();
  const std::uint32_t n = m_table.length();
  for (std::uint32_t i = 0; i < n; i += 2) {
    const Atom key = atoms[i];
    // Empty and deleted pairs are passed over before the value is examined. Here the key is the
    // strong side, so it is the key's count that is given back.
    if (key == 0 || key == InlineHashtable::kDeletedKey || !isDeadWeakRef(atoms[i + 1])) continue;
    m_table.markDeleted(i);
    if (atom::isCounted(key)) Vxgc::GC::decrementRef(key);
  }
}

void WeakValueHashtable::add(Atom key, Atom value) {
  if (m_table.isFull()) {
    purgeDeadValues();
    m_table.grow();
  }
  m_table.put(key, WeakKeyHashtable::weakKey(Vxgc::GC::getGC(this), value));
}

Atom WeakValueHashtable::getValue(HeapHashtable* table, Atom key, Atom stored) {
  if (atom::kind(stored) != AtomKind::Double || atom::pointer(stored) == nullptr) return stored;
  const Atom strong = WeakKeyHashtable::strongForm(stored);
  // A stored undefined is a special value and has already been returned above, so undefined here
  // can only mean a dead referent. Reading a value can therefore change the table.
  if (strong == atom::kUndefined) table->remove(key);
  return strong;
}

Atom WeakValueHashtable::get(Atom key) { return getValue(this, key, m_table.get(key)); }

Atom WeakValueHashtable::remove(Atom key) {
  // The pair goes whether or not its value is still alive; the caller gets the strong form, or
  // undefined for a dead one.
  const Atom stored = m_table.remove(key);
  if (atom::kind(stored) != AtomKind::Double || atom::pointer(stored) == nullptr) return stored;
  return WeakKeyHashtable::strongForm(stored);
}

}  // namespace zemplar
