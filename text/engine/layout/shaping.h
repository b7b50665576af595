// text/engine/layout/shaping.h: complex-script shaping of an analysed
// paragraph: per run of one script and embedding level a script handler
// prepares the characters (joining forms, decompositions, invisible
// characters, syllables), glyph mapping runs, and the handler applies the
// font's features in its fixed order, each restricted by a filter over the
// element settings the slots carry. Metrics are scaled at the end.
#pragma once

#include <cstdint>

#include "text/engine/layout/layout_context.h"
#include "text/engine/layout/text_store.h"

// Feature filters: which matches a feature's lookups may take.
enum ShapeFilter : std::uint8_t {
  kFilterNone, kFilterVertical, kFilterLining, kFilterOldstyle, kFilterProportional, kFilterTabular,
  kFilterSlashedZero, kFilterTitle, kFilterCase, kFilterCapsToSmall, kFilterLigature1, kFilterLigature2,
  kFilterLigature3, kFilterLigature4, kFilterKerning, kFilterIsolated, kFilterInitial, kFilterMedial,
  kFilterFinal, kFilterWordStart, kFilterNoJoiner, kFilterNoZwnj, kFilterConjunct, kFilterReph,
  kFilterPreBase, kFilterBelowBase, kFilterBelowBaseFirst, kFilterAboveBase, kFilterPostBase,
};

// Flags of shapeFeatureFlags: the optional feature groups nobody asked for.
enum ShapeFlag : std::uint32_t {
  kNoTypographicCase = 1, kNoDigitCase = 2, kNoDigitWidth = 4, kNoSlashedZero = 8, kNoKerning = 16,
};

// Shapes [first, end) of an analysed store; returns the new end.
std::int32_t paragraphShape(VQT_TextStore_* store, std::int32_t first, std::int32_t end,
                            VQT_LayoutContext_* context, std::int32_t pixelSize);
// Substitutions (all at once), default metrics, the legacy kerning table,
// then positioning; returns the new end.
std::int32_t shapeApplyFeatures(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t pixelSize,
                                const std::uint32_t* gsubTags, const std::uint8_t* gsubFilters,
                                std::int32_t gsubCount, const std::uint32_t* gposTags,
                                const std::uint8_t* gposFilters, std::int32_t gposCount, std::uint32_t flags);
[[nodiscard]] std::uint32_t shapeFeatureFlags(const VQT_TextStore_* store, std::int32_t first, std::int32_t end);
// The OpenType script tag of a script code ('DFLT' when it has none).
[[nodiscard]] std::uint32_t shapeScriptTag(std::int32_t script);

// The shaping form or category of a slot (property bits 17-24).
[[nodiscard]] inline std::uint32_t slotShapingForm(const VQT_Slot_& s) { return s.props >> 17 & 0xFF; }
inline void slotSetShapingForm(VQT_Slot_& s, std::uint32_t v) { s.props = (s.props & ~(0xFFu << 17)) | (v & 0xFF) << 17; }
