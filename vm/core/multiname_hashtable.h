// vm/core/multiname_hashtable.h: zemplar::MultinameHashtable, the table behind
// traits bindings and the named-definition tables: (interned name,
// namespace) -> a pointer-sized value. Exact queries match a namespace by
// identity or by URI, kind and intersecting API bits; namespace-set queries
// also detect names bound to different values by several members of the set.
// Open addressing over a collected entry array (steps 7, 8, 9, ...), below
// 80 % load; entries are never removed. Names compare by address.
#pragma once

#include <cstdint>

namespace Vxgc {
class GC;
}

namespace zemplar {

class Multiname;
class Namespace;
class NamespaceSet;
class String;

class MultinameHashtable {
 public:
  // The value of the ambiguous record.
  static constexpr std::uintptr_t kAmbiguous = ~std::uintptr_t(0);

  struct Entry {
    String* name;         // null: a free entry
    Namespace* ns;        // the namespace the entry was stored under
    std::uintptr_t value;
    std::uint32_t sharedName;  // the probe chain holds the name under another URI or kind too
    std::uint32_t apiMask;     // union of the API bits stored into the entry
  };

  MultinameHashtable() = default;
  // An empty table on gc; capacity rounded up to a power of two, at least 2.
  MultinameHashtable(Vxgc::GC* gc, std::uint32_t capacity) { init(gc, capacity); }
  MultinameHashtable(const MultinameHashtable&) = delete;
  MultinameHashtable& operator=(const MultinameHashtable&) = delete;

  // Capacity 0 leaves the table without entries (nothing may be put then).
  void init(Vxgc::GC* gc, std::uint32_t capacity);

  // 0 when absent.
  [[nodiscard]] std::uintptr_t get(const String* name, const Namespace* ns) const;
  // The matching entry, the none record (value 0) or the ambiguous record
  // (value kAmbiguous).
  [[nodiscard]] const Entry& lookupInSet(const String* name, const NamespaceSet* set) const;
  [[nodiscard]] std::uintptr_t get(const Multiname& name) const;
  // As get(multiname), with the namespace found: the entry's for a set, the
  // multiname's own for a single namespace, null when absent.
  [[nodiscard]] std::uintptr_t lookupMultiname(const Multiname& name, Namespace*& found) const;
  // The value of the first entry with the name, in entry order; 0 when none.
  [[nodiscard]] std::uintptr_t lookupAnyNamespace(const String* name) const;
  void put(String* name, Namespace* ns, std::uintptr_t value);
  // put when get(name, ns) answers 0, in one probe when the name's chain
  // holds no other namespace of it and the table need not grow; false (the
  // table as it was) when get would answer a value.
  bool putIfAbsent(String* name, Namespace* ns, std::uintptr_t value);
  // Takes over other's entries; other is left without entries (capacity 0).
  void adopt(MultinameHashtable& other);

  // Iteration: i = 0; while ((i = next(i)) != 0) visit entryAt(i - 1).
  [[nodiscard]] std::uint32_t next(std::uint32_t index) const;
  [[nodiscard]] const Entry& entryAt(std::uint32_t index) const { return m_entries[index]; }
  [[nodiscard]] std::uint32_t size() const { return m_size; }
  [[nodiscard]] std::uint32_t capacity() const { return m_capacity; }

 private:
  [[nodiscard]] static bool matchesNamespace(const Entry& e, const Namespace* ns);
  [[nodiscard]] static bool matchesSet(const Entry& e, const NamespaceSet* set);
  [[nodiscard]] std::uint32_t startOf(const String* name) const;
  void grow();
  void storeEntries(Entry* entries);

  Vxgc::GC* m_gc = nullptr;
  Entry* m_entries = nullptr;
  std::uint32_t m_size = 0;
  std::uint32_t m_capacity = 0;
};

}  // namespace zemplar
