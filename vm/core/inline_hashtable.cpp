// vm/core/inline_hashtable.cpp: probing, insertion, removal, enumeration and
// rehashing of atom tables.
#include "vm/core/inline_hashtable.h"

#include <bit>
#include <cstring>

#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "vm/core/dud_core.h"
#include "vm/core/unicode_utils.h"

namespace zemplar {

namespace {

// Open-addressed tables keep key and value atoms side by side in one power-of-two array, with
// flags in the low bits of the array pointer and the pair count packed beside the length. Lookups,
// stores and removals go through find, which stops at the key or at an empty pair, so a search for
// an absent key needs an empty pair to end. Removal leaves a marker instead of an empty pair, and
// grow later rehashes the live pairs into a fresh array. A table must be initialised, with its own
// array or an embedded one, before anything is put in it.
constexpr std::uint32_t kPairFlags = Vxgc::kAllocZeroed | Vxgc::kAllocScanned;

}  // namespace

void InlineHashtable::setLength(std::uint32_t lengthWords) {
  assert(std::has_single_bit(lengthWords) && lengthWords >= 4 && "power-of-two lengths");
  // The field is log2 of the length plus one, stored beside the unchanged count: 4 words give 3,
  // 16 words give 5.
  const auto field = std::uint32_t(std::countr_zero(lengthWords)) + 1;
  m_sizeWord = (m_sizeWord & kCountMask) | field << kSizeShift;
}

void InlineHashtable::storeAtoms(Vxgc::GC* gc, Atom* atoms, std::uintptr_t flags) {
  // The table lies in a managed object (or in a root); the marker must see
  // the new array through that object.
  void* owner = gc->findObjectStart(this);
  Vxgc::GC::writeBarrierContainer(gc, owner, &m_atomsAndFlags,
                                  reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(atoms) | flags));
}

std::uint32_t InlineHashtable::wordsForCapacity(std::uint32_t capacity) {
  // The limit is tested before rounding so that bit_ceil stays within 32 bits, and again after it
  // because rounding up can pass the limit. Capacity 5 becomes 8 pairs, or 16 words; 0 to 2 become
  // 2 pairs, or 4 words.
  if (capacity > kMaxInitialLength / 2) signalObjectTooLarge();
  const std::uint32_t pairs = capacity <= 2 ? 2 : std::bit_ceil(capacity);
  if (pairs > kMaxInitialLength / 2) signalObjectTooLarge();
  return 2 * pairs;
}

void InlineHashtable::initialize(Vxgc::GC* gc, std::uint32_t capacity) {
  assert(getAtoms() == nullptr && "initialised once");
  const std::uint32_t words = wordsForCapacity(capacity);
  auto* atoms = static_cast<Atom*>(gc->alloc(std::size_t(words) * sizeof(Atom), kPairFlags));
  storeAtoms(gc, atoms, m_atomsAndFlags & (kDontEnumSupport | kHasDeleted));
  setLength(words);
}

// The words handed in must be zero, since find reads a zero key as an empty pair.
void InlineHashtable::initializeEmbedded(Atom* words, std::uint32_t lengthWords) {
  assert(getAtoms() == nullptr && "initialised once");
  assert((reinterpret_cast<std::uintptr_t>(words) & kFlagMask) == 0 && "flag bits free in the array's address");
  // The array lies in the object that holds this table: the object keeps
  // itself, so the pointer needs no barrier.
  m_atomsAndFlags = reinterpret_cast<std::uintptr_t>(words) | (m_atomsAndFlags & kDontEnumSupport) | kEmbedded;
  setLength(lengthWords);
}

const void* InlineHashtable::barrierContainer(Vxgc::GC* gc, const Atom* atoms) const {
  // Only a marking collector looks at the container; an embedded array's
  // is the object around it, found only then.
  return isEmbedded() && gc->isMarking() ? gc->findObjectStart(atoms) : atoms;
}

void InlineHashtable::destroy(bool releaseCounts) {
  Atom* atoms = getAtoms();
  if (atoms != nullptr) {
    const std::uint32_t n = releaseCounts ? length() : 0;
    // An embedded array is not freed on its own, so it is wiped here to leave no old atoms in the
    // surrounding object.
    if (!releaseCounts && isEmbedded()) std::memset(atoms, 0, std::size_t(length()) * sizeof(Atom));
    for (std::uint32_t i = 0; i < n; ++i) {
      const Atom a = atoms[i];
      // The slot is cleared before the count drops, so the table no longer names the value when it
      // is released.
      atoms[i] = 0;
      if (atom::isCounted(a)) Vxgc::GC::decrementRef(a);
    }
    if (!isEmbedded()) Vxgc::GC::free(atoms);
  }
  m_atomsAndFlags = 0;
  m_sizeWord = 0;
}

std::uint32_t InlineHashtable::find(Atom key, const Atom* atoms, std::uint32_t lengthWords) const {
  assert((key & keyMask()) != 0 && key != kDeletedKey && "a key is neither empty nor deleted");
  const Atom mask = keyMask();
  const Atom wanted = key & mask;
  const std::uint32_t last = lengthWords - 1;
  // Clearing bit 0 keeps the probe on key slots. The step grows 16, 18, 20 and so on: with 64
  // words and key >> 2 equal to 22, it visits 22, 38, 56, 12. A deleted marker matches neither
  // test, so the probe runs past it and still reaches keys stored beyond.
  auto i = std::uint32_t(key >> 2) & last & ~1u;
  for (std::uint32_t step = 16;; step += 2) {
    const Atom k = atoms[i] & mask;
    if (k == 0 || k == wanted) return i;
    i = (i + step) & last & ~1u;
  }
}

Atom InlineHashtable::get(Atom key) const {
  const Atom* atoms = getAtoms();
  if (atoms == nullptr) return atom::kUndefined;
  const std::uint32_t i = find(key, atoms, length());
  return atoms[i] == key ? atoms[i + 1] : atom::kUndefined;
}

bool InlineHashtable::contains(Atom key) const {
  const Atom* atoms = getAtoms();
  if (atoms == nullptr) return false;
  const std::uint32_t i = find(key, atoms, length());
  return atoms[i] != 0;
}

// Does not check for room: add and the weak tables grow first. A key already present keeps its
// stored atom, so its count and enumerable bit stay as they are and just the value is replaced.
void InlineHashtable::put(Atom key, Atom value) {
  Atom* atoms = getAtoms();
  assert(atoms != nullptr && "an initialised table");
  Vxgc::GC* gc = Vxgc::GC::getGC(atoms);
  const std::uint32_t i = find(key, atoms, length());
  const void* container = barrierContainer(gc, atoms);
  if (atoms[i] == 0) {
    DudCore::atomWriteBarrierInit(gc, container, &atoms[i], key);
    setCount(count() + 1);
  }
  DudCore::atomWriteBarrier(gc, container, &atoms[i + 1], value);
}

void InlineHashtable::add(Atom key, Atom value) {
  assert(isInitialized() && "an initialised table");
  // The test precedes the search, so a full table grows even when the key is already present.
  if (isFull()) grow();
  put(key, value);
}

// Releases nothing: callers read the pair first and drop its references afterwards. The pair count
// stays too, because the marker still uses up a slot until grow recounts.
void InlineHashtable::markDeleted(std::uint32_t wordIndex) {
  Atom* atoms = getAtoms();
  atoms[wordIndex] = kDeletedKey;
  atoms[wordIndex + 1] = kDeletedKey;
  m_atomsAndFlags |= kHasDeleted;
}

Atom InlineHashtable::remove(Atom key) {
  Atom* atoms = getAtoms();
  if (atoms == nullptr) return atom::kUndefined;
  const std::uint32_t i = find(key, atoms, length());
  if (atoms[i] == 0) return atom::kUndefined;
  const Atom storedKey = atoms[i];
  const Atom old = atoms[i + 1];
  markDeleted(i);
  if (atom::isCounted(storedKey)) Vxgc::GC::decrementRef(storedKey);
  if (atom::isCounted(old)) Vxgc::GC::decrementRef(old);
  return old;
}

bool InlineHashtable::propertyIsEnumerable(Atom key) const {
  const Atom* atoms = getAtoms();
  if (atoms == nullptr) return false;
  const std::uint32_t i = find(key, atoms, length());
  if (atoms[i] == 0) return false;
  // In a table without enumerability support, a key that is present counts as enumerable.
  return !hasDontEnumSupport() || (atoms[i] & 1) == 0;
}

void InlineHashtable::setPropertyIsEnumerable(Atom key, bool enumerable) {
  if (!hasDontEnumSupport()) return;
  Atom* atoms = getAtoms();
  if (atoms == nullptr) return;
  const std::uint32_t i = find(key, atoms, length());
  if (atoms[i] == 0) return;
  // The same referent either way: no count changes.
  atoms[i] = enumerable ? (atoms[i] & ~Atom(1)) : (atoms[i] | 1);
}

std::int32_t InlineHashtable::next(std::int32_t index) const {
  const Atom* atoms = getAtoms();
  if (atoms == nullptr) return 0;
  const auto pairs = std::int32_t(length() / 2);
  const bool dontEnum = hasDontEnumSupport();
  // The result is the pair number plus one, which leaves 0 for the end and is also the index to
  // pass next. With live enumerable pairs 0 and 3, next(0) gives 1, next(1) gives 4, and next(4)
  // resumes at pair 4.
  for (std::int32_t pair = index; pair < pairs; ++pair) {
    const Atom k = atoms[2 * pair];
    if (k == 0 || k == kDeletedKey) continue;
    if (dontEnum && (k & 1) != 0) continue;
    return pair + 1;
  }
  return 0;
}

std::uint32_t InlineHashtable::grownLength(std::uint32_t lengthWords, bool deleted) {
  // The rehash gives deleted pairs' slots back, so a single marker is enough to forgo doubling.
  if (deleted) return lengthWords;
  if (lengthWords >= kMaxGrownLength) signalObjectTooLarge();
  return lengthWords * 2;
}

void InlineHashtable::grow() {
  Atom* old = getAtoms();
  assert(old != nullptr && "an initialised table");
  const std::uint32_t oldLength = length();
  const std::uint32_t newLength = grownLength(oldLength, hasDeleted());
  Vxgc::GC* gc = Vxgc::GC::getGC(old);
  auto* fresh = static_cast<Atom*>(gc->alloc(std::size_t(newLength) * sizeof(Atom), kPairFlags));
  std::uint32_t moved = 0;
  for (std::uint32_t j = 0; j < oldLength; j += 2) {
    const Atom k = old[j];
    if (k == 0 || k == kDeletedKey) continue;
    // References move with the pair; the fresh array is not yet reachable,
    // so no barrier applies.
    const std::uint32_t i = find(k, fresh, newLength);
    fresh[i] = k;
    fresh[i + 1] = old[j + 1];
    ++moved;
  }
  setCount(moved);
  // The old flags are read before storeAtoms replaces them. Just the enumerability support carries
  // over: the fresh array holds no markers and is a separate allocation even when the old one was
  // embedded.
  const bool embedded = isEmbedded();
  const std::uintptr_t flags = m_atomsAndFlags & kDontEnumSupport;
  storeAtoms(gc, fresh, flags);
  setLength(newLength);
  if (embedded) {
    // The references moved: the words are cleared without releasing them,
    // so that the object's scan no longer sees them.
    for (std::uint32_t j = 0; j < oldLength; ++j) old[j] = 0;
  } else {
    Vxgc::GC::free(old);
  }
}

}  // namespace zemplar
