// player/core/name_table.h: NameTable, the player's table of interned names
// of the older script model. Every property name (and every number used as
// one) becomes one shared StringRep16, found again by hash, so names compare
// by identity. Two open-addressing arrays over power-of-two capacities: the
// names by their exact text, and the first live spelling of each text that
// ignores ASCII case (what SWF 5 content, which compares names without
// regard to case, interns to). An entry is 0 (never used), 1 (deleted) or a
// string address carrying the low three bits of its first unit, which
// rejects most probes before any text is compared. Each entry's hash is
// kept beside it, so growing an array moves entries without hashing their
// texts again, and a probe compares texts only where the hashes agree. The
// hash is keyed by a per-process random key, so no text chosen in advance
// (attribute names of an XML document, member names of a movie) makes long
// probe runs, and spellings of one text in other cases do not share a run
// of the exact array. The table holds names weakly: the player's presweep
// hook drops the unmarked ones. Also the cache of the names of small
// integers. Player thread only.
#pragma once

#include <cstdint>

#include "player/core/script_atom.h"
#include "player/core/string_rep16.h"

class PlayerScriptCore;

class NameTable : public StringRep16Host {
 public:
  // A player starts with about a hundred names (its constants and event
  // names), so the arrays start small and double as names come: pages the
  // names would not reach are not touched at start-up.
  static constexpr std::uint32_t kInitialCapacity = 256;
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

  // The keyed hash of the text, or of its ASCII-lower-case form.
  [[nodiscard]] static std::uint32_t hashName(const char16_t* units, bool foldCase);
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
  // The exact array's entries, live names and deleted entries.
  [[nodiscard]] std::uint32_t capacity() const { return m_exact.capacity; }
  [[nodiscard]] std::uint32_t count() const { return m_exact.count; }
  [[nodiscard]] std::uint32_t deleted() const { return m_exact.deleted; }
  [[nodiscard]] std::int32_t indexNamesCapacity() const { return m_indexNamesCapacity; }
  [[nodiscard]] StringRep16* cachedIndexName(std::int32_t index) const {
    return index >= 0 && index < m_indexNamesCapacity ? m_indexNames[index] : nullptr;
  }

 private:
  // One open-addressing array; caseless arrays compare and hash texts
  // ignoring ASCII case.
  struct Entries {
    std::uintptr_t* slots = nullptr;
    std::uint32_t* hashes = nullptr;  // the hash of each live entry's text
    std::uint32_t capacity = kInitialCapacity;
    std::uint32_t count = 0;
    std::uint32_t deleted = 0;
    bool caseless = false;
  };
  [[nodiscard]] bool ignoresCase() const;
  // The entry of the text of that hash (existing) or where it would go.
  [[nodiscard]] static std::uint32_t probe(const Entries& entries, const char16_t* units, bool codePage,
                                           std::uint32_t hash);
  // Grows (or clears of deleted entries) an array about to take one more.
  static void makeRoom(Entries& entries);
  static void rehash(Entries& entries, std::uint32_t capacity);
  static void put(Entries& entries, std::uint32_t slot, StringRep16* s, std::uint32_t hash);
  static void dropUnmarked(Entries& entries, Vxgc::GC* gc);
  // The interned string of the text: given (or made when null) when new.
  StringRep16* intern(const char16_t* units, bool codePage, StringRep16* given);
  // s becomes the caseless spelling of its text (of that caseless hash)
  // when that has none.
  void noteSpelling(StringRep16* s, std::uint32_t hash);

  Vxgc::GC* m_gc;
  PlayerScriptCore* m_player;
  Entries m_exact;
  Entries m_caseless;
  StringRep16** m_indexNames;
  std::int32_t m_indexNamesCapacity = kInitialIndexNames;
  StringRep16* m_empty;
  Vxgc::GCRoot* m_emptyRoot;  // keeps the empty string alive
};
