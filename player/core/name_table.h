// player/core/name_table.h: NameTable, the player's table of interned names
// of the older script model. Every property name (and every number used as
// one) becomes one shared StringRep16, found again by hash, so names compare
// by identity. Open addressing over a power-of-two array; an entry is 0
// (never used), 1 (deleted) or a string address carrying the low three bits
// of its first unit, which rejects most probes before any text is compared.
// The hash folds ASCII case, so SWF 5 content (which compares names without
// regard to case) and later content probe the same sequence. The table holds
// names weakly: the player's presweep hook drops the unmarked ones. Also the
// cache of the names of small integers. Player thread only.
#pragma once

#include <cstdint>

#include "player/core/script_atom.h"
#include "player/core/string_rep16.h"

class PlayerScriptCore;

class NameTable : public StringRep16Host {
 public:
  static constexpr std::uint32_t kInitialCapacity = 1024;
  static constexpr std::int32_t kInitialIndexNames = 100;
  static constexpr std::int32_t kIndexNameLimit = 1000000;
  static constexpr std::uintptr_t kDeleted = 1;

  NameTable(Vxgc::GC* gc, PlayerScriptCore* player);
  ~NameTable() override;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  // StringRep16Host.
  Vxgc::GC* stringCollector() override { return m_gc; }
  StringRep16* emptyString() override { return m_empty; }
  StringRep16* internName(StringRep16* s) override;

  [[nodiscard]] static std::uint32_t hashName(const char16_t* units);
  // The slot of the text (existing) or where it would go; may rehash first.
  [[nodiscard]] std::uint32_t findNameSlot(const char16_t* units, std::uint32_t hash, bool codePage);
  void internName(ScriptAtom& out, StringRep16* s);
  void internChars(ScriptAtom& out, const char16_t* units, bool codePage);
  void newStringAtomForVersion(ScriptAtom& out, const char* text, std::int32_t swfVersion);
  void indexName(ScriptAtom& out, std::int32_t index);
  void numberName(ScriptAtom& out, double x);
  [[nodiscard]] ScriptAtom emptyAtom() const { return ScriptAtom::interned(m_empty); }
  // An interned name for C text (ASCII or UTF-8), for the player's constants.
  [[nodiscard]] ScriptAtom constant(const char* text);

  // Collector hook: unmarked names become deleted entries, unmarked cache
  // entries become empty.
  void dropUnmarked();
  // Strings that must stay reachable (the empty string).
  [[nodiscard]] std::uint32_t capacity() const { return m_nameTableCapacity; }
  [[nodiscard]] std::uint32_t count() const { return m_nameCount; }
  [[nodiscard]] std::uint32_t deleted() const { return m_nameDeleted; }
  [[nodiscard]] std::int32_t indexNamesCapacity() const { return m_indexNamesCapacity; }
  [[nodiscard]] StringRep16* cachedIndexName(std::int32_t index) const {
    return index >= 0 && index < m_indexNamesCapacity ? m_indexNames[index] : nullptr;
  }

 private:
  [[nodiscard]] bool ignoresCase() const;
  [[nodiscard]] std::uint32_t probe(const char16_t* units, std::uint32_t hash, bool codePage, bool ignoreCase) const;
  void rehash(std::uint32_t capacity);
  void insert(std::uint32_t slot, StringRep16* s);

  Vxgc::GC* m_gc;
  PlayerScriptCore* m_player;
  std::uintptr_t* m_nameTable;
  std::uint32_t m_nameTableCapacity = kInitialCapacity;
  std::uint32_t m_nameCount = 0;
  std::uint32_t m_nameDeleted = 0;
  StringRep16** m_indexNames;
  std::int32_t m_indexNamesCapacity = kInitialIndexNames;
  StringRep16* m_empty;
  Vxgc::GCRoot* m_emptyRoot;  // keeps the empty string alive
};
