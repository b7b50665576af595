// api/text/font_class.h: zemplar::FontObject and zemplar::FontClass, the
// native halves of sprax.text.Font. A font's name, style and type are read
// from its font character (DefineFont with its DefineFontInfo, DefineFont2,
// DefineFont3 or DefineFont4) when first asked; its glyphs are looked up in
// the character's code table (the font engine's character map for
// DefineFont4). The class object keeps the fonts registered in its
// toplevel, one table for "embedded" and one for "embeddedCFF" fonts.
#pragma once

#include <cstdint>
#include <string>

#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

class SCharacter;

namespace zemplar {

class ClassClosure;

// What a font character says of itself.
struct FontDescription {
  std::string name;
  std::uint32_t style = 0;  // bit 0 bold, bit 1 italic
  bool named = false;
  bool cff = false;  // DefineFont4
};

class FontObject final : public PlayerScriptObject {
 public:
  FontObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}

  String* get_fontName();
  String* get_fontStyle();
  String* get_fontType();
  bool hasGlyphs(String* str);

  // Reads a font character; false for a null character or one of another
  // kind, or one whose flags say it holds no font (see the .cpp).
  [[nodiscard]] static bool describe(const SCharacter* character, FontDescription& out);
  // Fills name, style, type and key from a font character that describe
  // accepts; nothing otherwise.
  void loadInfo(SCharacter* character);
  // The offset of the code table from the start of the glyph offsets; -1
  // when the font has none (no glyphs, or a table that runs past the tag).
  [[nodiscard]] static std::int32_t codeTableOffset(SCharacter* character);
  // The glyph of a UTF-16 code unit; -1 when the font has none.
  [[nodiscard]] static std::int32_t glyphIndex(SCharacter* character, std::int32_t codeTable, char16_t code);

  [[nodiscard]] String* fontKey() const { return m_fontKey.get(); }
  // The name is set (read from a character or given), without looking up
  // the class's character.
  [[nodiscard]] bool hasName() const { return m_fontName.get() != nullptr; }
  [[nodiscard]] bool isCFF() const;
  void setFontKey(String* key) { m_fontKey = key; }
  void setDevice(String* name);

 private:
  // The character bound to the object's class; null when there is none.
  [[nodiscard]] SCharacter* boundCharacter();
  void ensureInfo();

  Vxgc::WriteBarrierRC<String> m_fontKey;
  Vxgc::WriteBarrierRC<String> m_fontName;
  Vxgc::WriteBarrierRC<String> m_fontType;
  Vxgc::WriteBarrierRC<String> m_fontStyle;
};

class FontClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 47;

  explicit FontClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(FontObject))) FontObject(ivtable, prototype);
  }

  ArrayObject* enumerateFonts(bool enumerateDeviceFonts);
  void registerFont(ClassClosure* font);

 private:
  FontObject* newFont();
  ArrayObject* registered(bool cff);

  // Counted: the tables are held by nothing else, and an uncounted array
  // would be reclaimed with the zero-count table.
  Vxgc::WriteBarrierRC<ArrayObject> m_embedded;
  Vxgc::WriteBarrierRC<ArrayObject> m_embeddedCFF;
};

}  // namespace zemplar
