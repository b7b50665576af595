// player/display/static_text.h: what static text (DefineText and
// DefineText2 characters) shares with its users: the glyph a walk over the
// text records hands its visitor, and the hooks through which the text layer
// draws glyphs with its anti-aliased renderer. The walks, the drawing and
// the extraction of characters are SObject's (static_text.cpp); text
// snapshots are text_snapshot.h's.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class GlyphCoverageRenderer;
class SCharacter;
class SObject;

// One glyph of a walk.
struct StaticTextGlyph {
  SObject* object;
  SCharacter* font;         // DefineFont/2/3
  std::uint32_t color;      // 0xAARRGGBB of the record
  std::int32_t glyphIndex;  // in the font
  std::int32_t indexInRun;  // within its text record
  std::int32_t height;      // twips
  std::int32_t advance;     // twips
  MATRIX matrix;            // glyph units to the walk's space
  bool selected;
  std::int32_t index;  // running index within the object
};

// The text layer's glyph renderer as static text uses it. A player without
// hooks draws every glyph as its outline.
class GlyphTextHooks {
 public:
  virtual ~GlyphTextHooks() = default;
  // The object's text settings (and the movie's overrides) select the
  // anti-aliased renderer.
  [[nodiscard]] virtual bool usesAdvancedAntiAliasing(SObject& object) = 0;
  // Starts one text object's glyphs under textMatrix (text to device units
  // of the object's rasteriser); boundsMatrix maps the object's bounds to the
  // device. forceGrey turns sub-pixel coverage off. Null when the renderer
  // cannot draw the text.
  [[nodiscard]] virtual void* beginText(SObject& object, const MATRIX& textMatrix, const MATRIX& boundsMatrix,
                                        bool forceGrey, std::int32_t& order) = 0;
  // The device scale along the text's y axis (twips of height to device).
  [[nodiscard]] virtual float textScale(void* text) = 0;
  // Places one glyph: its code in the font, the 0xAARRGGBB colour
  // (premultiplied), the text height in twips and the pen in text units.
  virtual void drawGlyph(void* text, SCharacter& font, std::uint32_t code, std::uint32_t argb, std::int32_t height,
                         float penX, float penY) = 0;
  virtual void endText(void* text) = 0;
  // What paints the placed glyphs.
  [[nodiscard]] virtual GlyphCoverageRenderer* coverageRenderer() = 0;
};

// Device heights above this draw as outlines.
inline constexpr float kMaxRendererTextHeight = 5120.0f;
