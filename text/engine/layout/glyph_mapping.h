// text/engine/layout/glyph_mapping.h: clusters of character slots become
// glyphs: the slot's font (character map, variation sequences, canonical
// composition, the replacement table for spaces a font lacks), then the
// fallback fonts of the layout context; default glyph metrics with
// half-width East Asian punctuation; the final scaling from font units to
// 1/2048 px; and the caret positions inside ligatures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/engine/font/font_file.h"
#include "text/engine/layout/layout_context.h"
#include "text/engine/layout/text_store.h"

// Maps the cluster [first, end) with font: the slot count it now occupies,
// or 0 when the font cannot map it (nothing changed).
std::int32_t clusterMapGlyphs(VQT_TextStore_* store, std::int32_t first, std::int32_t end, VQT_FCM_Font_* font);
// Maps every cluster of [first, end) through its slots' font, then the
// fallback fonts, else the missing glyph; returns the new end.
std::int32_t runMapGlyphs(VQT_LayoutContext_* context, VQT_TextStore_* store, std::int32_t first, std::int32_t end);

// The fallback fonts of a script (then of the character's fallback class)
// under a locale and its parents, opened one by one through the provider.
struct VQT_FallbackIterator_ {
  VQT_LayoutContext_* context = nullptr;
  std::vector<std::u16string> names;
  std::size_t next = 0;
};
[[nodiscard]] VQT_FallbackIterator_* fallbackIteratorCreate(VQT_LayoutContext_* context, std::int32_t script,
                                                            std::uint32_t character, const LocaleRecord* locale,
                                                            VQT_Error* err);
[[nodiscard]] bool fallbackIteratorHasMore(const VQT_FallbackIterator_* iterator);
// The next font, or null when the provider has none of that name.
[[nodiscard]] VQT_FCM_Font_* fallbackIteratorNext(VQT_FallbackIterator_* iterator);
void fallbackIteratorRelease(VQT_FallbackIterator_* iterator);

// Default metrics (font units) of the glyphs of [first, end) with font.
// pixelSize is the device's scale in 2048ths (2048: one device pixel per
// pixel), 0 for none: with it, a platform font's horizontal advances are
// its device advances at the slot's size in device pixels (whole pixels,
// its hdmx widths where it has them), converted back to font units.
void glyphSetDefaultMetrics(VQT_TextStore_* store, std::int32_t first, std::int32_t end, VQT_FCM_Font_* font,
                            std::int32_t pixelSize);
// Cursive chains resolved, then every metric scaled to 1/2048 px, per run
// of one font and size.
void runScaleMetrics(VQT_TextStore_* store, std::int32_t first, std::int32_t end);

// The x positions (1/2048 px) of the count inner carets of the ligature at
// slot, whose pen position is x.
void ligatureCaretPositions(VQT_TextStore_* store, std::int32_t slot, std::int32_t count, std::int32_t x,
                            std::int32_t* out);
