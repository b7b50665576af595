// api/text/text_renderer_class.h: zemplar::TextRendererClass, the class
// object of sprax.text.TextRenderer. Its static natives read and write the
// glyph renderer's settings of a movie: the anti-aliasing override and the
// maximum level of the player's active movie, and the stroke-modulation
// tables built from CSMSettings values (text/quillet/text_settings.h).
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"

namespace zemplar {

class ArrayObject;

class TextRendererClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 118;
  static constexpr std::uint32_t kCSMSettingsClass = 22;

  explicit TextRendererClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }

  String* get_antiAliasType();
  void set_antiAliasType(String* value);
  std::int32_t get_maxLevel();
  void set_maxLevel(std::int32_t value);
  String* get_displayMode();
  void set_displayMode(String* value);
  void setAdvancedAntiAliasingTable(String* fontName, String* fontStyle, String* colorType, ArrayObject* table);
};

}  // namespace zemplar
