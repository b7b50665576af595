// text/quillet/player_glyph_hooks.cpp
#include "text/quillet/player_glyph_hooks.h"

#include "player/core/core_player.h"
#include "player/display/s_object.h"
#include "render/raster/glyph_coverage.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/glyph_drawing.h"
#include "text/quillet/quillet.h"
#include "text/quillet/text_settings.h"

namespace quillet {

namespace {

// A text object being drawn: its renderer object, the colour list its
// records go to, and the matrices the renderer points at.
struct TextInProgress {
  // The renderer keeps pointers to these two matrices, so they are copies that live as long as it
  // does, whatever becomes of the caller's.
  MATRIX textMatrix;
  MATRIX boundsMatrix;
  SQuilletRenderer* renderer;
  RColor* colors;
};

}  // namespace

bool PlayerGlyphHooks::usesAdvancedAntiAliasing(SObject& object) { return quillet::usesAdvancedAntiAliasing(object); }

// Returns the text as an opaque handle, which the caller passes to the other text calls and
// finally to endText, which frees it. The struct is filled first because the renderer is given the
// addresses of its matrices.
void* PlayerGlyphHooks::beginText(SObject& object, const MATRIX& textMatrix, const MATRIX& boundsMatrix,
                                  bool forceGrey, std::int32_t& order) {
  auto* text = new TextInProgress{textMatrix, boundsMatrix, nullptr, nullptr};
  text->renderer =
      new SQuilletRenderer(getQuilletForPlayer(m_player), &object, nullptr, &text->textMatrix, &text->boundsMatrix);
  // Has to come before the first drawGlyph, which passes these colours on; until then the list is
  // null.
  text->colors = text->renderer->beginGlyphRun(forceGrey, order, false);
  return text;
}

float PlayerGlyphHooks::textScale(void* text) { return static_cast<TextInProgress*>(text)->renderer->yScale; }

void PlayerGlyphHooks::drawGlyph(void* text, SCharacter& font, std::uint32_t code, std::uint32_t argb,
                                 std::int32_t height, float penX, float penY) {
  auto* t = static_cast<TextInProgress*>(text);
  const std::uint32_t fontKey = getFontKey(font, &m_player);
  t->renderer->renderGlyph(&font, t->colors, fontKey, code, argb, height, penX, penY, false);
}

// The renderer goes first, since it points into the matrices held by the struct.
void PlayerGlyphHooks::endText(void* text) {
  auto* t = static_cast<TextInProgress*>(text);
  delete t->renderer;
  delete t;
}

// A non-null bitmap marks the record as already painted, so a repeated call only refills the
// entry. When painting yields no bitmap, the entry is left as it was.
void PlayerGlyphHooks::renderGlyphCoverage(RDensityInfo& info, GlyphEntry& entry) {
  auto* glyph = static_cast<RunGlyph*>(entry.rendererData);
  if (glyph == nullptr) return;
  GlyphRecord& record = glyph->record;
  if (record.bitmap == nullptr) renderGlyphRecord(getQuilletForPlayer(m_player), info, record);
  if (record.bitmap == nullptr) return;
  glyph->coverage = {record.bitmap->width, record.bitmap->height, record.bitmap->pixels};
  entry.left = std::int16_t(record.columnStart);
  entry.right = std::int16_t(record.columnEnd - 1);
  entry.top = record.rowStart;
  // The record's end is exclusive and the entry's inclusive: rowStart 20 with height 8 gives
  // rowEnd 28 and bottom 27.
  entry.bottom = std::int16_t(record.rowEnd - 1);
  entry.coverage = &glyph->coverage;
}

void PlayerGlyphHooks::releaseGlyphCoverage(void* coverage) {
  // The coverage is the first member of its run glyph.
  auto* glyph = static_cast<RunGlyph*>(coverage);
  if (glyph->record.bitmap == nullptr) return;
  // Asking first avoids making a renderer merely to release into it. Clearing the pointer below
  // makes a second release harmless and lets a later paint render the record again.
  if (hasQuilletForPlayer(m_player)) getQuilletForPlayer(m_player)->releaseBitmap(glyph->record.bitmap);
  glyph->record.bitmap = nullptr;
}

}  // namespace quillet
