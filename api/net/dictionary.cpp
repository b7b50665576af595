// api/net/dictionary.cpp: dictionaries over the VM's heap tables.
#include "api/net/dictionary.h"

#include "gc/gc.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Keeps dictionary entries in a HeapHashtable hung off the object's slot. Object keys go to that
// table directly, while other keys fall through to the ScriptObject property path. createInstance
// installs a strong table, init may later swap in a weak one, and the property methods fetch the
// slot on each call, so they follow the swap. Enumeration alternates nextNameIndex and nextName,
// and on a weak table it also removes entries whose key has died.
constexpr std::uint32_t kInitialCapacity = 2;

HeapHashtable** tableField(DictionaryObject* object) {
  return reinterpret_cast<HeapHashtable**>(reinterpret_cast<char*>(object) + object->traits()->hashtableOffset());
}

}  // namespace

HeapHashtable* DictionaryObject::table() const { return *tableField(const_cast<DictionaryObject*>(this)); }

void DictionaryObject::init(bool weakKeys) {
  HeapHashtable* old = table();
  // Asking for the kind already installed keeps the table and its entries, so init(false) after
  // creation changes nothing.
  if (old != nullptr && old->weakKeys() == weakKeys) return;
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  HeapHashtable* table = weakKeys ? new (gc) WeakKeyHashtable(gc, kInitialCapacity)
                                  : new (gc) HeapHashtable(gc, kInitialCapacity);
  if (old != nullptr) {
    // Entries stored before the constructor ran (a subclass's constructor
    // may store before it calls super()) move over: object keys through the
    // table (which makes them weak), the others as the ordinary property
    // path stores them.
    InlineHashtable& entries = old->table();
    const Atom* atoms = entries.getAtoms();
    // Keys sit at even positions with their value right after, hence the step of 2.
    for (std::uint32_t i = 0; atoms != nullptr && i < entries.length(); i += 2) {
      const Atom key = atoms[i];
      if (key == 0 || key == InlineHashtable::kDeletedKey) continue;
      if (isObjectKey(key)) {
        table->add(key, atoms[i + 1]);
      } else {
        table->table().add(key, atoms[i + 1]);
      }
    }
  }
  // The new table goes into the slot only once it is filled, so the old one stays reachable
  // through the object during the copy.
  Vxgc::GC::writeBarrier(tableField(this), table);
}

Atom DictionaryObject::getAtomProperty(Atom name) {
  if (!isObjectKey(name)) return ScriptObject::getAtomProperty(name);
  return table()->get(name);
}

void DictionaryObject::setAtomProperty(Atom name, Atom value) {
  if (!isObjectKey(name)) {
    ScriptObject::setAtomProperty(name, value);
    return;
  }
  table()->add(name, value);
}

bool DictionaryObject::deleteAtomProperty(Atom name) {
  if (!isObjectKey(name)) return ScriptObject::deleteAtomProperty(name);
  // The result of remove is dropped: deleting an absent object key also returns true.
  static_cast<void>(table()->remove(name));
  return true;
}

bool DictionaryObject::hasAtomProperty(Atom name) {
  if (!isObjectKey(name)) return ScriptObject::hasAtomProperty(name);
  return table()->contains(name);
}

// Returns a 1-based position, with 0 meaning the end. From index 0 with pair 0 deleted and pair 1
// live, it returns 2; nextName(2) then reads that key, and the next call resumes at pair 2.
std::int32_t DictionaryObject::nextNameIndex(std::int32_t index) {
  HeapHashtable* heapTable = table();
  if (heapTable == nullptr || index < 0) return 0;
  InlineHashtable& entries = heapTable->table();
  Atom* atoms = entries.getAtoms();
  const auto pairs = std::int32_t(entries.length() / 2);
  for (std::int32_t i = index; i < pairs; ++i) {
    const Atom key = atoms[2 * i];
    if (key == 0 || key == InlineHashtable::kDeletedKey) continue;
    if (heapTable->weakKeys() && WeakKeyHashtable::strongForm(key) == atom::kUndefined) {
      // The value is read before markDeleted touches the pair, so the reference it holds can still
      // be dropped afterwards.
      const Atom value = atoms[2 * i + 1];
      entries.markDeleted(std::uint32_t(2 * i));
      if (atom::isCounted(value)) Vxgc::GC::decrementRef(value);
      continue;
    }
    return i + 1;
  }
  return 0;
}

Atom DictionaryObject::nextName(std::int32_t index) {
  HeapHashtable* heapTable = table();
  if (heapTable == nullptr || !heapTable->weakKeys()) return ScriptObject::nextName(index);
  // Valid positions run from 1 to the number of pairs, matching what nextNameIndex returns.
  if (index <= 0 || std::uint32_t(index) > heapTable->table().length() / 2) return atom::kNullString;
  const Atom key = heapTable->table().keyAt(index);
  if (key == 0 || key == InlineHashtable::kDeletedKey) return atom::kNullString;
  return WeakKeyHashtable::strongForm(key);
}

DictionaryClass::DictionaryClass(VTable* cvtable) : ClassClosure(cvtable) {
  ivtable()->traits()->setFlag(Traits::kDictionary, true);
  createDefaultPrototype();
}

// The instance gets a strong table at once: until its constructor chooses
// the kind, script code (a subclass's constructor before super()) may
// already use it.
ScriptObject* DictionaryClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  auto* dictionary =
      new (allocScriptObject(ivtable, sizeof(DictionaryObject))) DictionaryObject(ivtable, prototype);
  dictionary->init(false);
  return dictionary;
}

}  // namespace zemplar
