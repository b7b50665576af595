// vm/core/traits_bindings.h: the lazily built tables of a type.
// zemplar::TraitsBindings maps (name, namespace) to a binding word and holds
// the slot array (declared type and layout word per slot) and the method
// array (method per dispatch id) that the words index; zemplar::TraitsMetadata
// maps slots and dispatch ids to their metadata lists. Both are built from the
// ABC trait list on demand, reached from their traits through weak references
// and kept alive only by the core's bounded caches (QCache), so they are
// rebuilt after a collection reclaims them. A table holds only its own type's
// entries (and protected aliases); lookups walk the base chain.
//
// Binding word: kind in the low three bits (Binding::kind), index above.
// Layout word: storage type (SlotStorage) + 2 * byte offset in the instance.
#pragma once

#include <cstdint>

#include "vm/core/list.h"
#include "vm/core/multiname_hashtable.h"
#include "vm/core/qcache.h"
#include "vm/core/slot_layout.h"
#include "vm/core/traits.h"

namespace zemplar {

class AbcCursor;
class Multiname;
class NamespaceSet;

using Binding = std::uintptr_t;

namespace binding {

enum Kind : std::uint32_t {
  kNone = 0,
  kMethod = 1,
  kVariable = 2,
  kConstant = 3,
  kGetter = 5,
  kSetter = 6,
  kGetterSetter = 7,
};
// Returned by namespace-set lookups for a name bound differently by several
// namespaces of the set; never stored.
inline constexpr Binding kAmbiguous = MultinameHashtable::kAmbiguous;

[[nodiscard]] constexpr std::uint32_t kind(Binding b) { return std::uint32_t(b & 7); }
[[nodiscard]] constexpr std::uint32_t index(Binding b) { return std::uint32_t(b >> 3); }
[[nodiscard]] constexpr Binding make(std::uint32_t index, Kind k) { return Binding(index) << 3 | k; }
[[nodiscard]] constexpr bool isMethod(Binding b) { return b != kAmbiguous && kind(b) == kMethod; }
[[nodiscard]] constexpr bool isSlot(Binding b) { return b != kAmbiguous && (kind(b) == kVariable || kind(b) == kConstant); }
[[nodiscard]] constexpr bool isAccessor(Binding b) { return b != kAmbiguous && kind(b) >= kGetter; }
[[nodiscard]] constexpr bool hasGetter(Binding b) { return isAccessor(b) && kind(b) != kSetter; }
[[nodiscard]] constexpr bool hasSetter(Binding b) { return isAccessor(b) && kind(b) != kGetter; }

}  // namespace binding

// How a slot is stored, by the builtin type of its declared type.
enum class SlotStorage : std::uint8_t {
  Atom = 0,       // *, Object
  String = 1,     // String
  Namespace = 2,  // Namespace
  Object = 3,     // every other type
  Int = 4,
  Uint = 5,
  Boolean = 6,
  Double = 7,     // Number
};

[[nodiscard]] SlotStorage slotStorageOf(const Traits* declared);
[[nodiscard]] constexpr SlotGroup slotGroupOf(SlotStorage s) {
  return s == SlotStorage::Double ? SlotGroup::Double
         : s >= SlotStorage::Int  ? SlotGroup::Word32
                                  : SlotGroup::Pointer;
}
// Storage types 0-3 hold counted references.
[[nodiscard]] constexpr bool slotStorageIsCounted(SlotStorage s) { return std::uint8_t(s) <= 3; }
[[nodiscard]] constexpr std::uint32_t makeLayoutWord(SlotStorage s, std::uint32_t offset) {
  return std::uint32_t(s) + 2 * offset;
}
[[nodiscard]] constexpr SlotStorage layoutStorage(std::uint32_t word) { return SlotStorage(word & 7); }
[[nodiscard]] constexpr std::uint32_t layoutOffset(std::uint32_t word) { return (word & ~7u) / 2; }
// A word below 8 is a slot that is not laid out.
[[nodiscard]] constexpr bool isLaidOut(std::uint32_t word) { return word >= 8; }

// Code buffer of the generated initializer (system memory, grown as needed).
struct SlotCodeBuffer : List<std::uint8_t> {
  SlotCodeBuffer() : List<std::uint8_t>(nullptr, 128) {}
};

// A collected list of traits (resolution order, interface collection). Most
// such lists stay empty (types without interfaces, bases already resolved):
// storage for 16 traits is made at the first addition.
struct TraitsWorkList : List<Traits*, LIST_GCObjects> {
  explicit TraitsWorkList(Vxgc::GC* gc) : List<Traits*, LIST_GCObjects>(gc, 0) {}
  void add(Traits* t) {
    if (capacity() == 0) ensureCapacity(kFirstCapacity);
    List<Traits*, LIST_GCObjects>::add(t);
  }
  static constexpr std::uint32_t kFirstCapacity = 16;
};

// One trait of a trait list as read from the block.
struct TraitEntry {
  static constexpr std::uint8_t kSlot = 0, kMethod = 1, kGetter = 2, kSetter = 3, kClass = 4, kConst = 6;
  static constexpr std::uint8_t kFinalAttr = 0x10, kOverrideAttr = 0x20, kMetadataAttr = 0x40;

  std::uint32_t nameIndex = 0;
  std::uint8_t kind = 0;      // low four bits of the kind byte
  std::uint8_t kindByte = 0;  // with the attributes
  std::uint32_t slotId = 0;
  std::uint32_t typeIndex = 0;
  std::uint32_t valueIndex = 0;
  std::uint8_t valueKind = 0;
  std::uint32_t methodIndex = 0;
  std::uint32_t classIndex = 0;
  std::uint32_t metadataPos = 0;  // position of the metadata count; 0 without metadata

  // Reads one trait (the dispatch id written in the block is skipped).
  void read(AbcCursor& in);
  [[nodiscard]] bool isSlotKind() const { return kind == kSlot || kind == kConst || kind == kClass; }
  [[nodiscard]] bool isMethodKind() const { return kind == kMethod || kind == kGetter || kind == kSetter; }
};

// One slot of a bindings table.
struct SlotInfo {
  Traits* type;          // null: *
  std::uint32_t layout;  // layout word
};

class TraitsBindings : public QCachedItem {
 public:
  [[nodiscard]] Traits* owner() const { return m_owner; }
  [[nodiscard]] TraitsBindings* base() const { return m_base; }
  [[nodiscard]] const MultinameHashtable& table() const { return m_table; }
  [[nodiscard]] std::uint32_t slotCount() const { return m_slotCount; }
  [[nodiscard]] std::uint32_t methodCount() const { return m_methodCount; }
  // Bytes of slot storage of the whole chain.
  [[nodiscard]] std::uint32_t slotAreaSize() const { return m_slotAreaSize; }
  // The slot and method arrays exist.
  [[nodiscard]] bool typesValid() const { return m_typesValid; }
  [[nodiscard]] const SlotInfo& slot(std::uint32_t i) const { return slots()[i]; }
  [[nodiscard]] Traits* slotType(std::uint32_t i) const { return slots()[i].type; }
  [[nodiscard]] std::uint32_t slotLayout(std::uint32_t i) const { return slots()[i].layout; }
  [[nodiscard]] MethodInfo* method(std::uint32_t id) const { return methods()[id]; }

  // This table, then the base chain: the first non-zero binding.
  [[nodiscard]] Binding lookupBinding(const String* name, const Namespace* ns) const;
  // The same with the namespace-set lookup (the ambiguous word included).
  [[nodiscard]] Binding lookupBindingInSet(const String* name, const NamespaceSet* set) const;
  // The first entry with the name in any namespace, table by table.
  [[nodiscard]] Binding lookupBindingByName(const String* name) const;
  // Either lookup by the multiname's form.
  [[nodiscard]] Binding findBinding(const Multiname& name) const;
  // The binding and the traits that declares it (through protected
  // namespaces, the base that declared it first); none for attribute,
  // run-time and incomplete names.
  [[nodiscard]] Binding lookupBindingAndDeclarer(const Multiname& name, Traits*& declarer) const;

 private:
  friend class Traits;
  friend class TraitsBindingsBuilder;
  TraitsBindings(Traits* owner, TraitsBindings* base, std::uint32_t slotCount, std::uint32_t methodCount,
                 bool typesValid);
  [[nodiscard]] static TraitsBindings* create(Vxgc::GC* gc, Traits* owner, TraitsBindings* base,
                                              std::uint32_t slotCount, std::uint32_t methodCount, bool typesValid);
  [[nodiscard]] SlotInfo* slots() { return reinterpret_cast<SlotInfo*>(this + 1); }
  [[nodiscard]] const SlotInfo* slots() const { return reinterpret_cast<const SlotInfo*>(this + 1); }
  [[nodiscard]] MethodInfo** methods() { return reinterpret_cast<MethodInfo**>(slots() + m_slotCount); }
  [[nodiscard]] MethodInfo* const* methods() const {
    return reinterpret_cast<MethodInfo* const*>(slots() + m_slotCount);
  }
  void setSlot(std::uint32_t i, Traits* type, std::uint32_t layout);
  void setMethod(std::uint32_t id, MethodInfo* method);

  Traits* m_owner;
  Vxgc::WriteBarrier<TraitsBindings> m_base;
  MultinameHashtable m_table;
  std::uint32_t m_slotCount;
  std::uint32_t m_methodCount;
  std::uint32_t m_slotAreaSize = 0;
  bool m_typesValid;
  // slotCount SlotInfo, then methodCount MethodInfo*, when types are valid.
};

class TraitsMetadata : public QCachedItem {
 public:
  [[nodiscard]] TraitsMetadata* base() const { return m_base; }
  [[nodiscard]] PoolObject* pool() const { return m_pool; }
  [[nodiscard]] std::uint32_t slotCount() const { return m_slotCount; }
  [[nodiscard]] std::uint32_t methodCount() const { return m_methodCount; }
  // The type's own metadata list position (0: none).
  [[nodiscard]] std::uint32_t typeMetadataPos() const { return m_typeMetadataPos; }
  // The metadata list of slot i / dispatch id, searched down the chain
  // while i is covered; 0 (pool unchanged) when there is none.
  [[nodiscard]] std::uint32_t getSlotMetadataPosition(std::uint32_t slot, PoolObject*& pool) const;
  [[nodiscard]] std::uint32_t getMethodMetadataPosition(std::uint32_t id, PoolObject*& pool) const;

 private:
  friend class Traits;
  TraitsMetadata(TraitsMetadata* base, PoolObject* pool, std::uint32_t slotCount, std::uint32_t methodCount,
                 std::uint32_t typeMetadataPos)
      : m_base(base), m_pool(pool), m_slotCount(slotCount), m_methodCount(methodCount), m_typeMetadataPos(typeMetadataPos) {}
  [[nodiscard]] std::uint32_t* positions() { return reinterpret_cast<std::uint32_t*>(this + 1); }
  [[nodiscard]] const std::uint32_t* positions() const { return reinterpret_cast<const std::uint32_t*>(this + 1); }

  Vxgc::WriteBarrier<TraitsMetadata> m_base;
  PoolObject* m_pool;
  std::uint32_t m_slotCount;
  std::uint32_t m_methodCount;
  std::uint32_t m_typeMetadataPos;
  // slotCount then methodCount positions.
};

}  // namespace zemplar
