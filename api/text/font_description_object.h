// api/text/font_description_object.h: zemplar::FontDescriptionObject, the
// native half of sprax.text.engine.FontDescription: the FontDescriptionRecord
// that element formats point at and text blocks read to find a font, and
// the lock that an element format sets when it takes the description.
// zemplar::FontDescriptionClass answers whether a font is usable by the
// text engine.
#pragma once

#include <cstdint>
#include <string>

#include "player/core/player_class_closure.h"

class CorePlayer;

// The font of an element format as the layout engine reads it.
struct FontDescriptionRecord {
  static constexpr std::int32_t kRenderingCff = 0;
  static constexpr std::int32_t kRenderingNormal = 1;
  static constexpr std::int32_t kHintingNone = 0;
  static constexpr std::int32_t kHintingHorizontalStem = 1;

  CorePlayer* player = nullptr;
  // The family list exactly as set: names separated by commas.
  std::u16string fontName;
  std::uint8_t bold = 0;
  std::uint8_t italic = 0;
  // 1: looked up among the movie's embedded CFF fonts; 0: device fonts.
  std::uint8_t embedded = 0;
  std::int32_t renderingMode = kRenderingNormal;
  std::int32_t cffHinting = kHintingHorizontalStem;
};

namespace zemplar {

class String;

class FontDescriptionObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 198;

  FontDescriptionObject(VTable* ivtable, ScriptObject* prototype);

  // Every setter throws IllegalOperationError 2185 while locked, then
  // TypeError 2007 for null, then ArgumentError 2008 for a name outside
  // its list; a refused value changes nothing.
  String* get_fontName();
  void set_fontName(String* value);
  String* get_fontWeight();
  void set_fontWeight(String* value);
  String* get_fontPosture();
  void set_fontPosture(String* value);
  String* get_fontLookup();
  void set_fontLookup(String* value);
  String* get_renderingMode();
  void set_renderingMode(String* value);
  String* get_cffHinting();
  void set_cffHinting(String* value);
  bool get_locked() { return m_locked != 0; }
  // Once locked, even false is refused (2185).
  void set_locked(bool value);

  [[nodiscard]] FontDescriptionRecord& record() { return m_record; }
  [[nodiscard]] bool isLocked() const { return m_locked != 0; }
  // The lock an element format sets when it takes the description.
  void lock() { m_locked = 1; }

 private:
  void checkUnlocked();
  // The index of the value in names (the setter's checks first).
  template <std::size_t N>
  std::int32_t codeOf(String* value, const char* property, const char* const (&names)[N]);

  FontDescriptionRecord m_record;
  std::uint8_t m_locked = 0;
};

class FontDescriptionClass final : public PlayerClassClosure {
 public:
  explicit FontDescriptionClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // A font of the name and style among the fonts of the running code's
  // movie that the font engine can open. A null name answers false before
  // the style is looked at.
  bool isFontCompatible(String* fontName, String* fontWeight, String* fontPosture);
  // Whether the platform has a font of exactly that name with CFF or
  // TrueType outlines; weight and posture are checked, not used.
  bool isDeviceFontCompatible(String* fontName, String* fontWeight, String* fontPosture);
};

}  // namespace zemplar
