// vm/core/inline_hashtable.h: zemplar::InlineHashtable, the open-addressing
// table of (key, value) atom pairs behind dynamic properties, dictionaries
// and several VM caches. Two words embedded in a managed object: the pair
// array's address with two flags, and the count (deleted slots included)
// with the array's size. Keys are atoms whose bits are their identity; a key
// word of 0 is an empty slot, 4 (undefined) a deleted one. Stored keys and
// values hold counted references.
//
// Invariants: the array length is a power of two of at least 4 words; the
// load limit (80 % of the pairs, deleted slots counted) leaves an empty slot
// on every probe path; deleted slots are reclaimed only by a rehash. With
// don't-enumerate support (script objects' own tables, whose keys are
// strings and integers) bit 0 of a stored key marks a property that is not
// enumerable and every comparison ignores it.
//
// The array is either allocated on its own or embedded: words inside the
// managed object that holds the table, made with it (initializeEmbedded).
// An embedded array is never freed by the table; growing moves the pairs to
// an allocated array and clears the embedded words. Stores into an embedded
// array take the marking barrier of the object around it.
#pragma once

#include <cassert>
#include <cstdint>

#include "vm/core/atom.h"

namespace Vxgc {
class GC;
}

namespace zemplar {

class InlineHashtable {
 public:
  static constexpr std::uintptr_t kDontEnumSupport = 1;
  static constexpr std::uintptr_t kHasDeleted = 2;
  static constexpr std::uintptr_t kEmbedded = 4;
  static constexpr std::uintptr_t kFlagMask = 7;
  static constexpr std::uint32_t kCountMask = (1u << 27) - 1;
  static constexpr std::uint32_t kSizeShift = 27;
  // The largest array an initialisation may ask for, and the largest a
  // table may grow to, in words.
  static constexpr std::uint32_t kMaxInitialLength = 0x3FFFFFFF;
  static constexpr std::uint32_t kMaxGrownLength = 0x8000000;
  static constexpr Atom kDeletedKey = atom::kUndefined;

  // An array of 2 * P words, P the smallest power of two >= capacity (at
  // least 2), from gc. Only for a table without an array.
  void initialize(Vxgc::GC* gc, std::uint32_t capacity);
  // Uses lengthWords zeroed words inside the managed object that holds this
  // table (scanned with it, freed with it) as the array: a power of two of
  // at least 4. Only for a table without an array.
  void initializeEmbedded(Atom* words, std::uint32_t lengthWords);
  // The words initializeEmbedded takes for a capacity (as initialize).
  [[nodiscard]] static std::uint32_t wordsForCapacity(std::uint32_t capacity);
  // Releases every key and value (unless releaseCounts is false: their
  // collector is being destroyed), frees the array (an embedded one is
  // cleared), zeroes both words.
  void destroy(bool releaseCounts = true);

  [[nodiscard]] bool isInitialized() const { return (m_sizeWord >> kSizeShift) != 0; }
  [[nodiscard]] Atom* getAtoms() const { return reinterpret_cast<Atom*>(m_atomsAndFlags & ~kFlagMask); }
  // Array length in words (0 before initialisation).
  [[nodiscard]] std::uint32_t length() const {
    const std::uint32_t field = m_sizeWord >> kSizeShift;
    return field == 0 ? 0 : 1u << (field - 1);
  }
  // Used slots, deleted ones included.
  [[nodiscard]] std::uint32_t count() const { return m_sizeWord & kCountMask; }
  [[nodiscard]] bool hasDeleted() const { return (m_atomsAndFlags & kHasDeleted) != 0; }
  [[nodiscard]] bool isEmbedded() const { return (m_atomsAndFlags & kEmbedded) != 0; }
  [[nodiscard]] bool hasDontEnumSupport() const { return (m_atomsAndFlags & kDontEnumSupport) != 0; }
  void setDontEnumSupport() { m_atomsAndFlags |= kDontEnumSupport; }
  // Never initialised, or one more entry would reach 80 % of the pairs.
  [[nodiscard]] bool isFull() const {
    return !isInitialized() || 5 * (std::uint64_t(count()) + 1) >= 2 * std::uint64_t(length());
  }

  // Word index of the key's slot, or of the empty slot ending its probe.
  [[nodiscard]] std::uint32_t find(Atom key, const Atom* atoms, std::uint32_t length) const;
  // The value of a key stored with exactly these bits, else undefined.
  [[nodiscard]] Atom get(Atom key) const;
  [[nodiscard]] bool contains(Atom key) const;
  // Stores without a fullness check (the caller made room).
  void put(Atom key, Atom value);
  // Grows first when full, then puts.
  void add(Atom key, Atom value);
  // The old value (its reference released), or undefined when absent.
  Atom remove(Atom key);
  [[nodiscard]] bool propertyIsEnumerable(Atom key) const;
  void setPropertyIsEnumerable(Atom key, bool enumerable);

  // Enumeration with 1-based indices: the next used (and enumerable) pair
  // after index, 0 at the end. Removal while enumerating is safe.
  [[nodiscard]] std::int32_t next(std::int32_t index) const;
  [[nodiscard]] Atom keyAt(std::int32_t index) const { return getAtoms()[2 * (index - 1)]; }
  [[nodiscard]] Atom valueAt(std::int32_t index) const { return getAtoms()[2 * (index - 1) + 1]; }

  // Rehashes: in place when deleted slots exist, else into twice the length.
  void grow();
  // The length grow moves to. A table past kMaxGrownLength words ends in
  // the heap's too-large-object abort: an entry is never dropped.
  [[nodiscard]] static std::uint32_t grownLength(std::uint32_t length, bool hasDeleted);
  // Marks a removed pair: both words 4, references already released.
  void markDeleted(std::uint32_t wordIndex);

 private:
  [[nodiscard]] Atom keyMask() const { return hasDontEnumSupport() ? ~Atom(1) : ~Atom(0); }
  void setCount(std::uint32_t n) { m_sizeWord = (m_sizeWord & ~kCountMask) | n; }
  void setLength(std::uint32_t lengthWords);
  void storeAtoms(Vxgc::GC* gc, Atom* atoms, std::uintptr_t flags);
  // The container a store into the array reports to the marking barrier.
  [[nodiscard]] const void* barrierContainer(Vxgc::GC* gc, const Atom* atoms) const;

  std::uintptr_t m_atomsAndFlags = 0;
  std::uint32_t m_sizeWord = 0;
};

}  // namespace zemplar
