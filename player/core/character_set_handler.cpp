// player/core/character_set_handler.cpp: the character-set name table.
#include "player/core/character_set_handler.h"

// The table takes the address of each name and the code page as its value, so the names must stay
// in static storage for the table's whole life.
CharacterSetHandler::CharacterSetHandler() : m_table(new VarHashTable(15, 0)) {
  // Keys are the static names: the table neither copies nor frees them.
  for (const CharacterSetName& entry : kCharacterSetNames) m_table->insert(entry.name(), entry.codePage);
}

CharacterSetHandler::~CharacterSetHandler() { delete m_table; }

// A missing table, a null name and an unlisted name all give -1.
std::int32_t CharacterSetHandler::lookupCodePage(const char* name) const {
  HashTable::Word codePage = 0;
  if (m_table == nullptr || name == nullptr || !m_table->lookup(name, &codePage)) return -1;
  return static_cast<std::int32_t>(codePage);
}

// The table is keyed by name, so the way back from a code page is a linear walk over its entries.
const char* CharacterSetHandler::lookupName(std::int32_t codePage) const {
  struct Search {
    HashTable::Word codePage;
    const char* found;
  } search{static_cast<HashTable::Word>(codePage), nullptr};
  // Negative numbers, such as the -1 of a failed lookupCodePage, name no code page and skip the
  // walk.
  if (m_table == nullptr || codePage < 0) return nullptr;
  m_table->forEach(
      [](HashTable::Word key, HashTable::Word value, void* data) {
        auto* s = static_cast<Search*>(data);
        if (value != s->codePage) return true;
        s->found = reinterpret_cast<const char*>(key);
        return false;
      },
      &search);
  return search.found;
}
