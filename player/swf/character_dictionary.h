// player/swf/character_dictionary.h: a movie's characters by 16-bit id: 128
// chains selected by id & 0x7f, plus a chain of retired characters. The first
// definition of an id wins. A character removed while the display list still
// shows it is retired (renumbered kCharIdRetired, so no lookup finds it) and
// freed once nothing shows it or the dictionary is cleared.
#pragma once

#include <cstdint>

class MovieHost;
class SCharacter;
class ScriptPlayer;

class CharacterDictionary {
 public:
  static constexpr int kBuckets = 128;
  // Import placeholder chains longer than this end in null (a loop of
  // placeholders would otherwise never end).
  static constexpr int kMaxImportHops = 64;

  CharacterDictionary() = default;
  ~CharacterDictionary() { clear(); }
  CharacterDictionary(const CharacterDictionary&) = delete;
  CharacterDictionary& operator=(const CharacterDictionary&) = delete;

  // A new record for the id, or null when the id is already defined.
  SCharacter* create(ScriptPlayer* owner, std::uint16_t id);
  // The record of the id, following import placeholders to their target;
  // null when there is none or the import is unresolved.
  SCharacter* find(std::uint16_t id) const;
  // The character a record stands for: an import placeholder's target,
  // followed; null for an unresolved import or a loop.
  static SCharacter* follow(SCharacter* record);
  // The movie's own record of the id (an import placeholder is not
  // followed); null when there is none.
  SCharacter* findOwn(std::uint16_t id) const;
  // Unlinks every record of the id: freed when host's display list shows it
  // nowhere, else retired. Unknown ids change nothing.
  void remove(std::uint16_t id, const MovieHost& host);
  // Import placeholders whose target belongs to the movie lead nowhere
  // (lookups of their ids find nothing) from now on.
  void dropImportTargetsOf(const ScriptPlayer* movie);
  // Import placeholders whose target is this record lead nowhere from now
  // on (the source removed the character).
  void dropImportTarget(const SCharacter* target);
  // Frees the retired records that nothing shows any more.
  void releaseRetired(const MovieHost& host);
  // Frees every record, retired ones too.
  void clear();

  int retiredCount() const;

 private:
  static void destroy(SCharacter* c);

  SCharacter* m_heads[kBuckets + 1] = {};  // [kBuckets]: the retired chain
};
