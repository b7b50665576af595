// player/core/symbol_class_table.cpp: the links between a movie's exported
// characters and their classes, and the toplevel's lookups over the tables
// of its movies. The tables are small (one entry per exported symbol), so
// entries are found by a walk that also drops those whose class died.
#include "player/core/symbol_class_table.h"

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_movie.h"
#include "player/core/script_security_context.h"
#include "vm/core/class_closure.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

namespace {

// Goes through the instance vtable because links are keyed by the traits of the class's instances,
// not by those of the class object.
Traits* instanceTraitsOf(ClassClosure* classObject) { return classObject->ivtable()->traits(); }

}  // namespace

// Being a GCRoot over its own memory lets the collector find the lists this object holds. Their
// entries are weak references, so a link does not keep its class or traits alive.
SymbolClassTable::SymbolClassTable(PlayerToplevel* toplevel, ScriptMovie* movie)
    : Vxgc::GCRoot(toplevel->core()->getGC(), this, sizeof(SymbolClassTable)),
      m_toplevel(toplevel),
      m_movie(movie),
      m_traits(toplevel->core()->getGC()),
      m_classes(toplevel->core()->getGC()) {}

SymbolClassTable::~SymbolClassTable() = default;

// After a removal i stays put, because the last entry has moved into that place and is still
// unchecked. An index returned here holds only until the next find or removal, which may move
// entries.
std::int32_t SymbolClassTable::findTraits(const Traits* traits) {
  for (std::uint32_t i = 0; i < m_traits.length();) {
    const void* referent = m_traits.get(i)->get();
    if (referent == nullptr) {
      removeTraitsAt(i);
      continue;
    }
    if (referent == traits) return std::int32_t(i);
    ++i;
  }
  return -1;
}

std::int32_t SymbolClassTable::findCharacter(const SCharacter* character) {
  for (std::uint32_t i = 0; i < m_characters.length();) {
    if (m_classes.get(i)->get() == nullptr) {
      // The class died: the character is free for another binding.
      m_movie->setCharacterClassBound(m_characters.get(i), false);
      removeSymbolAt(i);
      continue;
    }
    if (m_characters.get(i) == character) return std::int32_t(i);
    ++i;
  }
  return -1;
}

// Fills the gap with the last entry, so order is not kept: removing index 1 from A B C D leaves A
// D C. m_traits and m_traitsCharacters are matched by index and must change together. The index
// has to be valid, so the lists cannot be empty.
void SymbolClassTable::removeTraitsAt(std::uint32_t index) {
  const std::uint32_t last = m_traits.length() - 1;
  m_traits.set(index, m_traits.get(last));
  m_traitsCharacters.set(index, m_traitsCharacters.get(last));
  m_traits.removeLast();
  m_traitsCharacters.removeLast();
}

void SymbolClassTable::removeSymbolAt(std::uint32_t index) {
  const std::uint32_t last = m_characters.length() - 1;
  m_characters.set(index, m_characters.get(last));
  m_classes.set(index, m_classes.get(last));
  m_characters.removeLast();
  m_classes.removeLast();
}

// The first character bound to a class stays the one its traits lead to. If class K is bound to
// character 5 and then to 9, both characters give K, but findSymbol for K still gives 5.
void SymbolClassTable::bindClass(SCharacter* character, ClassClosure* classObject) {
  Traits* traits = instanceTraitsOf(classObject);
  if (findTraits(traits) < 0) {
    m_traits.add(getGC()->getWeakRef(traits));
    m_traitsCharacters.add(character);
  }
  bindSymbol(character, classObject);
}

void SymbolClassTable::bindSymbol(SCharacter* character, ClassClosure* classObject) {
  // A character whose class is still alive keeps it, and the new binding is ignored. If the class
  // has died, findCharacter drops the entry and the character can be bound again.
  if (findCharacter(character) >= 0) return;
  m_characters.add(character);
  m_classes.add(getGC()->getWeakRef(classObject));
  m_movie->setCharacterClassBound(character, true);
}

ClassClosure* SymbolClassTable::getClassForSymbol(const SCharacter* character) {
  const std::int32_t i = findCharacter(character);
  // findCharacter has just seen this reference alive, and the entry has not moved since.
  return i < 0 ? nullptr : m_classes.get(std::uint32_t(i))->get<ClassClosure>();
}

void SymbolClassTable::unbindSymbol(SCharacter* character) {
  const std::int32_t i = findCharacter(character);
  if (i >= 0) removeSymbolAt(std::uint32_t(i));
  // Cleared even when no entry was found, so the movie's flag agrees with the table in either
  // case.
  m_movie->setCharacterClassBound(character, false);
  // Traits may name the character without a class entry of their own: a
  // class linked after the character had one, or one whose entry was dropped.
  for (std::uint32_t t = 0; t < m_traitsCharacters.length();) {
    if (m_traitsCharacters.get(t) == character) {
      removeTraitsAt(t);
      continue;
    }
    ++t;
  }
}

// Walks from the class itself up through its bases, so the nearest linked class decides and an
// unlinked subclass takes its base's character. A script sprite counts as a plain sprite. If that
// nearest character is of another kind, an error is raised; the search does not go on to find a
// better match further up.
SCharacter* SymbolClassTable::findSymbol(Traits* instanceTraits, std::int32_t kind) {
  for (Traits* t = instanceTraits; t != nullptr; t = t->base()) {
    const std::int32_t i = findTraits(t);
    if (i < 0) continue;
    SCharacter* character = m_traitsCharacters.get(std::uint32_t(i));
    std::int32_t type = m_movie->characterType(character);
    if (type == kScriptSprite) type = kSprite;
    if (kind == kAnyKind || type == kind) return character;
    PlayerDudCore* core = m_toplevel->playerCore();
    PlayerCodeContext* context = core->currentCodeContext();
    // Code may be running without a context or security context; the error then carries an empty
    // string as its URL.
    const char* url = context != nullptr && context->securityContext() != nullptr
                          ? context->securityContext()->url()
                          : nullptr;
    core->throwPlayerError(m_toplevel->playerClass(PlayerDudCore::kInvalidSWFErrorClass), 2136,
                           core->newStringUTF8CString(url != nullptr ? url : ""));
  }
  return nullptr;
}

// ---- the toplevel's lookups over its movies' tables ----

SCharacter* PlayerToplevel::findSymbolForClass(Traits* instanceTraits, std::int32_t kind) {
  // Movies are asked in list order and the first match wins. A movie that has never had a table
  // made is skipped.
  for (std::uint32_t i = 0; i < m_scriptPlayerCount; ++i) {
    SymbolClassTable* table = m_scriptPlayers[i]->symbolClassTable();
    if (table == nullptr) continue;
    if (SCharacter* character = table->findSymbol(instanceTraits, kind)) return character;
  }
  return nullptr;
}

// Each table asked also drops entries of dead classes that its walk passes, so this lookup can
// change the tables.
ClassClosure* PlayerToplevel::findClassForSymbol(SCharacter* character) {
  for (std::uint32_t i = 0; i < m_scriptPlayerCount; ++i) {
    SymbolClassTable* table = m_scriptPlayers[i]->symbolClassTable();
    if (table == nullptr) continue;
    if (ClassClosure* c = table->getClassForSymbol(character)) return c;
  }
  return nullptr;
}

}  // namespace zemplar

// The table is made on first use. Later calls return the same one and ignore their toplevel
// argument, so it stays tied to the toplevel of the first call.
zemplar::SymbolClassTable* ScriptMovie::createSymbolClassTable(zemplar::PlayerToplevel* toplevel) {
  if (m_symbolClasses == nullptr) m_symbolClasses = new zemplar::SymbolClassTable(toplevel, this);
  return m_symbolClasses;
}
