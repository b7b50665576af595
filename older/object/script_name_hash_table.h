// older/object/script_name_hash_table.h: ScriptNameHashTable, an
// open-addressing table from interned names to one word each (a watch
// record, a counted object or a number, by use), compared under the exact or
// the case-insensitive name rule (name_rules.h). Entries are {name, value}:
// name 0 is empty and 1 a removed marker; markers never end a probe and are
// only dropped by a rebuild. The entry array is collector memory that the
// collector traces (it keeps the names alive). ScriptWatchHashTable holds an
// object's watch records; RCObjectScriptNameHashTable holds counted objects
// and gives their counts back when it dies. Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "player/core/script_atom.h"
#include "player/core/string_rep16.h"

class ScriptNameHashTable : public Vxgc::GCFinalizedObject {
 public:
  static constexpr std::uintptr_t kEmpty = 0;
  static constexpr std::uintptr_t kRemoved = 1;
  struct Entry {
    std::uintptr_t name;   // kEmpty, kRemoved or a StringRep16*
    std::uintptr_t value;  // not interpreted by the table
  };
  // {entry position, table}: where nextValue goes on.
  struct Cursor {
    std::uint32_t position = 0;
    ScriptNameHashTable* table = nullptr;
  };

  // Capacity: the smallest power of two >= requested, at least 2.
  ScriptNameHashTable(StringRep16Host& host, std::uint32_t requested);
  ~ScriptNameHashTable() override { m_entries = nullptr; }

  // The entry holding the name, or the empty entry where it would go.
  [[nodiscard]] std::uint32_t probe(const ScriptAtom& name, bool caseSensitive);
  [[nodiscard]] bool find(const ScriptAtom& name, std::uintptr_t& out, bool caseSensitive);
  // Inserts or replaces; a case-insensitive hit takes the new name's case.
  bool put(const ScriptAtom& name, std::uintptr_t value, bool caseSensitive);
  [[nodiscard]] bool remove(const ScriptAtom& name, bool caseSensitive);
  // The same capacity after more than 4 removed markers while the live
  // entries fill at most half of it, else twice the capacity.
  void rehash(bool caseSensitive);
  // The next live value from the cursor, or 0 at the end.
  [[nodiscard]] static std::uintptr_t nextValue(Cursor& cursor);
  // Empties every entry; the removed count stays.
  void clear();
  // For tables of counted objects.
  [[nodiscard]] bool removeAndRelease(const ScriptAtom& name, bool caseSensitive);
  void releaseAllValues();

  [[nodiscard]] std::uint32_t capacity() const { return m_capacity; }
  [[nodiscard]] std::uint32_t count() const { return m_count; }
  [[nodiscard]] std::uint32_t removedCount() const { return m_removed; }
  [[nodiscard]] const Entry& entryAt(std::uint32_t position) const { return m_entries.get()[position]; }

 private:
  [[nodiscard]] std::uint32_t probeFor(StringRep16* name, bool caseSensitive);
  void allocateEntries(std::uint64_t capacity);

  StringRep16Host& m_host;
  Vxgc::WriteBarrier<Entry> m_entries;
  std::uint32_t m_capacity = 0;
  std::uint32_t m_count = 0;    // entries that held a name since the last rebuild
  std::uint32_t m_removed = 0;  // removed markers since the last rebuild
};

// Values are watch records (watch_record.h).
class ScriptWatchHashTable : public ScriptNameHashTable {
 public:
  using ScriptNameHashTable::ScriptNameHashTable;
};

// Values are counted objects, each holding one count the table gives back.
class RCObjectScriptNameHashTable : public ScriptNameHashTable {
 public:
  using ScriptNameHashTable::ScriptNameHashTable;
  ~RCObjectScriptNameHashTable() override { releaseAllValues(); }
};
