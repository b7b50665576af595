// text/engine/layout/ot_lookups.h: applying a font's GSUB and GPOS
// features to a glyph run (a text store): script and language-system
// selection, the merged lookup list (each lookup once per group, by
// ascending index), glyph skipping by GDEF classes and lookup flags, and
// every supported subtable type. Nested context lookups stop at a fixed
// depth and work budget, and substitutions at a bound on the run's growth,
// so a crafted font cannot exhaust the stack, the time or the memory.
#pragma once

#include <cstdint>

#include "text/engine/font/font_file.h"
#include "text/engine/layout/text_store.h"

inline constexpr std::uint32_t kTagGSUB = fontTag("GSUB");
inline constexpr std::uint32_t kTagGPOS = fontTag("GPOS");

// Nested lookups deeper than this stop the application (kind 2).
inline constexpr std::int32_t kMaxLookupDepth = 8;
// A run may grow to this many times its size plus kRunGrowthSlack slots
// through one application (kind 18 beyond).
inline constexpr std::int32_t kRunGrowthFactor = 8;
inline constexpr std::int32_t kRunGrowthSlack = 256;
inline constexpr std::int32_t kEngineRunGrowth = 18;

// The lookups' work budget for a paragraph (or one application) of that
// many glyphs: every glyph looked at, lookup, subtable, rule, record and
// font-given count walked pays one unit. Linear in the text and free of the
// font's own counts, so a crafted font cannot make the work grow with the
// product of its tables and the text.
inline constexpr std::int64_t kLookupWorkPerGlyph = 2048;
inline constexpr std::int64_t kLookupWorkSlack = std::int64_t{1} << 17;
[[nodiscard]] constexpr std::int64_t lookupWorkFor(std::int64_t glyphs) {
  return kLookupWorkPerGlyph * (glyphs > 0 ? glyphs : 0) + kLookupWorkSlack;
}

// Pays units from the store's paragraph budget when it has one; false
// (kind 2 in the store's error word) once it is spent. Shaping work outside
// the lookups whose size the font chooses pays through this.
bool lookupWorkPay(VQT_TextStore_* store, std::int64_t units);

// Asked before each substitution or positioning: nonzero accepts the match.
struct VQT_MatchFilter_ {
  std::int32_t (*accept)(void* user, VQT_TextStore_* run, const std::int32_t* indices, std::int32_t count,
                         const std::int32_t* ordinals, std::int32_t ordinalCount) = nullptr;
  void* user = nullptr;
};

// Whether the table (1 GSUB, 0 GPOS) has a script record with exactly that
// tag. The answer is kept with the font.
[[nodiscard]] bool fontHasScript(VQT_Error* err, VQT_FCM_Font_* font, std::int32_t table, std::uint32_t script);
// Whether the merged lookup list of the requested features is not empty.
// Reading the font's lists pays from the paragraph budget of payer when it
// has one (kind 2 when it runs out).
[[nodiscard]] bool fontHasFeatures(VQT_FCM_Font_* font, VQT_Error* err, std::uint32_t tableTag, std::uint32_t script,
                                   std::uint32_t language, const std::uint32_t* tags, std::int32_t count,
                                   VQT_TextStore_* payer = nullptr);
// Applies the features' lookups to [start, end) of the run; the new end.
// The work pays from the run's paragraph budget when it has one, else from
// a grant for [start, end); a budget run out stops with kind 2.
std::int32_t fontApplyFeatures(VQT_FCM_Font_* font, std::uint32_t tableTag, std::uint32_t script,
                               std::uint32_t language, const std::uint32_t* tags, std::int32_t count,
                               VQT_TextStore_* run, std::int32_t start, std::int32_t end,
                               const VQT_MatchFilter_* filter);

// Whether the glyph is skipped under the lookup flag (GDEF classes).
[[nodiscard]] bool otSkipGlyph(VQT_FCM_Font_* font, VQT_Error* err, std::uint32_t lookupFlag, std::uint32_t glyph);
