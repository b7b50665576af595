// vm/core/intern_tables.h: the core's two open-addressing intern tables.
// StringInternTable: one slot per text, each slot 0 (empty), 1 (deleted) or a
// counted String whose interned flag is set, with the string's hash kept
// beside it; probing by the string hash, so that a probe reads a candidate
// string only when the hashes agree, and a rebuild reads none.
// NamespaceInternTable: counted Namespaces keyed by URI string, kind and API
// bits, without deleted markers (removal rebuilds the table).
// Both arrays come from Vxgc::systemAlloc, preceded by their slot count, and
// are no roots: the core's presweep purges the entries the marker left
// unmarked, so a table entry alone keeps nothing alive. Slot counts are
// powers of two; the load stays below 80 %, deleted markers included.
// The tables do not create strings; the core's intern operations do.
#pragma once

#include <cstdint>

namespace Vxgc {
class GC;
}

namespace zemplar {

class Namespace;
class String;

class StringInternTable {
 public:
  static constexpr std::uint32_t kInitialSize = 1024;
  static constexpr std::uintptr_t kEmpty = 0;
  static constexpr std::uintptr_t kDeleted = 1;

  StringInternTable() = default;
  ~StringInternTable() { destroy(); }
  StringInternTable(const StringInternTable&) = delete;
  StringInternTable& operator=(const StringInternTable&) = delete;

  void init(std::uint32_t size = kInitialSize);
  // Releases every entry (last slot first) and frees the array.
  void destroy();

  // The slot of a text: its entry when present; otherwise the first deleted
  // slot met on its probe path, else the empty slot ending it. Rebuilds the
  // table first when one more entry would reach 80 % (doubling when more
  // than half the slots hold live strings).
  [[nodiscard]] std::uint32_t findSlot(const String* s);
  [[nodiscard]] std::uint32_t findSlotLatin1(const char* bytes, std::int32_t length);
  [[nodiscard]] std::uint32_t findSlotUTF16(const char16_t* units, std::int32_t count);
  // The string in a slot, or null for an empty or deleted one.
  [[nodiscard]] String* at(std::uint32_t slot) const {
    return m_slots[slot].entry > kDeleted ? reinterpret_cast<String*>(m_slots[slot].entry) : nullptr;
  }
  [[nodiscard]] bool isDeleted(std::uint32_t slot) const { return m_slots[slot].entry == kDeleted; }
  // Stores s (counted) in an empty or deleted slot, the answer of the last
  // findSlot, which looked for s's text; s must already carry the interned
  // flag (and be detached from a much larger master).
  void insert(std::uint32_t slot, String* s);
  // Before a sweep: every unmarked string is released and its slot deleted.
  void purge(const Vxgc::GC* gc);
  // Moves the entries into a new array of newSize slots (no deleted markers).
  void rebuild(std::uint32_t newSize);

  [[nodiscard]] std::uint32_t size() const { return m_size; }
  [[nodiscard]] std::uint32_t count() const { return m_count; }
  [[nodiscard]] std::uint32_t deletedCount() const { return m_deleted; }
  // Identifies the array; changes with every rebuild.
  [[nodiscard]] const void* slots() const { return m_slots; }
  // Changes with every probe, insertion, purge and rebuild: while it holds,
  // the answer of the last findSlot stands and insert may take it.
  [[nodiscard]] std::uint64_t stamp() const { return m_stamp; }

 private:
  struct Slot {
    std::uintptr_t entry;  // kEmpty, kDeleted or the String
    std::int32_t hash;     // String::hashCode of the entry
  };

  template <typename Equals>
  std::uint32_t probe(std::int32_t hash, Equals&& equals);
  void growIfNeeded();

  Slot* m_slots = nullptr;
  std::int32_t m_lastHash = 0;  // of the last probe, for insert
  std::uint64_t m_stamp = 0;
  std::uint32_t m_size = 0;
  std::uint32_t m_count = 0;
  std::uint32_t m_deleted = 0;
};

class NamespaceInternTable {
 public:
  static constexpr std::uint32_t kInitialSize = 1024;

  NamespaceInternTable() = default;
  ~NamespaceInternTable() { destroy(); }
  NamespaceInternTable(const NamespaceInternTable&) = delete;
  NamespaceInternTable& operator=(const NamespaceInternTable&) = delete;

  void init(std::uint32_t size = kInitialSize);
  void destroy();
  // The entry with ns's URI, kind and API bits, entering ns when absent.
  // Doubles the table first once 80 % of its slots are used.
  [[nodiscard]] Namespace* intern(Namespace* ns);
  // Whether ns itself is the entry of its URI, kind and API bits (intern
  // would answer ns).
  [[nodiscard]] bool holds(const Namespace* ns) const;
  // Before a sweep: unmarked entries are released and the table rebuilt at
  // its size when any went, so that no probe chain is broken.
  void purge(const Vxgc::GC* gc);
  void rebuild(std::uint32_t newSize);

  [[nodiscard]] std::uint32_t size() const { return m_size; }
  [[nodiscard]] std::uint32_t count() const { return m_count; }

 private:
  [[nodiscard]] std::uint32_t startSlot(const Namespace* ns) const;

  std::uintptr_t* m_slots = nullptr;
  std::uint32_t m_size = 0;
  std::uint32_t m_count = 0;
};

}  // namespace zemplar
