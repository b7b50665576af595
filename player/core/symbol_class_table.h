// player/core/symbol_class_table.h: zemplar::SymbolClassTable, the links of
// one movie between the characters it exports and the ActionScript 3 classes
// that stand for them: class instance traits to character (so a Sprite
// subclass constructed by script finds its timeline) and character to class
// (so a placed character is made as its class). Neither side keeps the
// other alive: classes and traits are held weakly, characters belong to the
// movie, which deletes the table with itself. Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_roots.h"
#include "vm/core/list.h"

class SCharacter;
class ScriptMovie;

namespace zemplar {

class ClassClosure;
class PlayerToplevel;
class Traits;

class SymbolClassTable : public Vxgc::GCRoot {
 public:
  // Character types the lookups of classes name (97 counts as kSprite).
  static constexpr std::int32_t kAnyKind = -1;
  static constexpr std::int32_t kBitmap = 1;
  static constexpr std::int32_t kButton = 2;
  static constexpr std::int32_t kFont = 3;
  static constexpr std::int32_t kSound = 5;
  static constexpr std::int32_t kSprite = 6;
  static constexpr std::int32_t kBinaryData = 13;
  static constexpr std::int32_t kScriptSprite = 97;

  SymbolClassTable(PlayerToplevel* toplevel, ScriptMovie* movie);
  ~SymbolClassTable() override;
  SymbolClassTable(const SymbolClassTable&) = delete;
  SymbolClassTable& operator=(const SymbolClassTable&) = delete;

  [[nodiscard]] PlayerToplevel* toplevel() const { return m_toplevel; }

  // Records traits -> character when the class's instance traits have no
  // character yet, then bindSymbol.
  void bindClass(SCharacter* character, ClassClosure* classObject);
  // Records character -> class and sets the character's has-class flag,
  // unless the character has a class already.
  void bindSymbol(SCharacter* character, ClassClosure* classObject);
  // Null when none (or when the class was collected).
  [[nodiscard]] ClassClosure* getClassForSymbol(const SCharacter* character);
  // Removes character -> class, clears the flag, and removes every
  // traits -> character entry that points at this character. Called before
  // the character is freed, so no entry is left to a freed record.
  void unbindSymbol(SCharacter* character);
  // The character bound to the traits or the nearest base that has one:
  // it when its type is the kind (or kind is kAnyKind), else
  // InvalidSWFError 2136; null when no traits of the chain has one.
  [[nodiscard]] SCharacter* findSymbol(Traits* instanceTraits, std::int32_t kind);

 private:
  // The index of a live entry, dropping dead ones on the way; -1 if none.
  std::int32_t findTraits(const Traits* traits);
  std::int32_t findCharacter(const SCharacter* character);
  void removeTraitsAt(std::uint32_t index);
  void removeSymbolAt(std::uint32_t index);

  PlayerToplevel* m_toplevel;
  ScriptMovie* m_movie;
  // Parallel lists: weak reference to instance traits, its character.
  List<Vxgc::GCWeakRef*, LIST_GCObjects> m_traits;
  List<SCharacter*> m_traitsCharacters;
  // Parallel lists: character, weak reference to its class object.
  List<SCharacter*> m_characters;
  List<Vxgc::GCWeakRef*, LIST_GCObjects> m_classes;
};

}  // namespace zemplar
