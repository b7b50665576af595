// text/engine/layout/shaping.cpp: the script handlers (default, Arabic,
// Hebrew, Thai and Lao, Tibetan; the Indic family lives in indic_shaping),
// the common preparation, feature filters and the common feature
// application with the legacy kerning table.
#include "text/engine/layout/shaping.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "text/engine/layout/glyph_mapping.h"
#include "text/engine/layout/glyph_run.h"
#include "text/engine/layout/indic_shaping.h"
#include "text/engine/layout/ot_lookups.h"
#include "text/engine/unicode/locale_records.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// Shapes a paragraph's characters into positioned glyphs, one run of equal script and bidi level
// at a time. paragraphShape is the driver: it picks a Handler by script, lets prepare edit the
// characters, maps them to glyphs, then calls shape on each stretch with one font, size and
// locale. The shape functions build parallel lists of feature tags and filters and meet in
// shapeApplyFeatures, which does substitution, default metrics, kerning and positioning in that
// order. Slots can be merged or split on the way, so the steps that edit them return the new end,
// and callers must carry on with that value.
constexpr std::uint32_t T(const char (&t)[5]) { return fontTag(t); }

struct TagEntry {
  std::int32_t script;
  std::uint32_t tag;
};
// Katakana (30) shares 'kana' with Hiragana.
constexpr TagEntry kScriptTags[] = {
    {1, T("arab")},  {2, T("armn")},  {4, T("bng2")},  {5, T("bopo")},  {6, T("brai")},  {9, T("cans")},
    {10, T("cher")}, {13, T("cyrl")}, {14, T("dev2")}, {16, T("ethi")}, {17, T("geor")}, {20, T("grek")},
    {21, T("gjr2")}, {22, T("gur2")}, {23, T("hang")}, {24, T("hani")}, {26, T("hebr")}, {27, T("kana")},
    {28, T("kana")}, {30, T("kana")}, {32, T("khmr")}, {33, T("knd2")}, {34, T("lao ")}, {35, T("latn")},
    {38, T("mlm2")}, {39, T("mong")}, {40, T("mymr")}, {42, T("ogam")}, {43, T("ory2")}, {47, T("runr")},
    {49, T("sinh")}, {51, T("syrc")}, {55, T("tml2")}, {56, T("tel2")}, {59, T("thaa")}, {60, T("thai")},
    {61, T("tibt")},
};

// The slot's props word packs its typographic options: case in bits 2-3, digit case in bits 4-5,
// digit width in bits 6-7 and the slashed zero in bit 8. Zero in a field means the option was not
// asked for.
std::uint32_t digitCase(const VQT_Slot_& s) { return s.props >> 4 & 3; }
std::uint32_t digitWidth(const VQT_Slot_& s) { return s.props >> 6 & 3; }
std::uint32_t typographicCase(const VQT_Slot_& s) { return s.props >> 2 & 3; }
std::int32_t ligatureLevel(const VQT_Boundary_& b) { return std::int32_t(b.word1 & 7); }
// Replaces only the low three bits of word1, so the boundary's other data survives. A level above
// 7 would be cut to those bits.
void setLigatureLevel(VQT_Boundary_& b, std::int32_t level) { b.word1 = (b.word1 & ~7u) | (std::uint32_t(level) & 7); }

// Tests one slot against a feature's filter. The shaping form is read in a script-specific way:
// the joining filters compare it with 0 to 3 as prepareArabic stores it, while the conjunct, reph
// and base-position filters test bit fields. An unlisted filter accepts, which is how filters that
// look only at boundaries pass this stage.
bool slotAccepts(std::uint8_t filter, const VQT_Slot_& s, const VQT_Boundary_& b) {
  const std::uint32_t c = slotShapingForm(s);
  switch (filter) {
    case kFilterVertical: return slotRotation(s) == 1;
    case kFilterLining: return digitCase(s) == 1;
    case kFilterOldstyle: return digitCase(s) == 2;
    case kFilterProportional: return digitWidth(s) == 1;
    case kFilterTabular: return digitWidth(s) == 2;
    case kFilterSlashedZero: return (s.props & (1u << 8)) != 0;
    case kFilterTitle: return typographicCase(s) == 1;
    case kFilterCase: return typographicCase(s) == 1 || typographicCase(s) == 2;
    case kFilterCapsToSmall: return typographicCase(s) == 3;
    case kFilterIsolated: return c == 0;
    case kFilterInitial: return c == 1;
    case kFilterMedial: return c == 2;
    case kFilterFinal: return c == 3;
    case kFilterWordStart: return (b.word0 & kBoundaryWord) != 0;
    // These masks overlap on purpose of the encoding: a form of 0x41 passes the conjunct test (low
    // bits 1) and the below-base test (0x41 & 0xC7), but not the reph test, since 0x41 & 0x17 is
    // 0x01.
    case kFilterConjunct: return (c & 7) == 1 || (c & 7) == 2;
    case kFilterReph: return (c & 0x17) == 0x11;
    case kFilterPreBase: return (c & 0xC7) == 0xC1;
    case kFilterBelowBase: return (c & 0xC7) == 0x41 || (c & 0x37) == 0x35;
    case kFilterAboveBase: return (c & 0x37) == 0x24;
    case kFilterPostBase: return (c & 0xC7) == 0x81 || (c & 0x37) == 0x14;
    default: return true;
  }
}

// Tests a boundary lying inside a match. The level is a ceiling for ligatures: at level 2,
// kFilterLigature1 and kFilterLigature2 pass while kFilterLigature3 and kFilterLigature4 refuse.
bool innerAccepts(std::uint8_t filter, const VQT_Boundary_& b) {
  switch (filter) {
    case kFilterLigature1: return ligatureLevel(b) >= 1;
    case kFilterLigature2: return ligatureLevel(b) >= 2;
    case kFilterLigature3: return ligatureLevel(b) >= 3;
    case kFilterLigature4: return ligatureLevel(b) >= 4;
    case kFilterKerning: return boundaryKerning(b) == 1;
    // These three need exactly level 2, so a boundary that a joiner has set to 0 or 4 refuses
    // them. kFilterNoZwnj below refuses level 0 alone.
    case kFilterNoJoiner:
    case kFilterBelowBaseFirst:
    case kFilterConjunct: return ligatureLevel(b) == 2;
    case kFilterNoZwnj: return ligatureLevel(b) != 0;
    default: return true;
  }
}

// Checks the closed range lo to hi. The boundary before lo lies outside the match and is left out
// of the inner test, so a single-slot match depends on slotAccepts alone.
bool filterAccepts(std::uint8_t filter, const VQT_TextStore_* run, std::int32_t lo, std::int32_t hi) {
  if (filter == kFilterNone) return true;
  for (std::int32_t k = lo; k <= hi; ++k) {
    if (!slotAccepts(filter, run->slots[k], run->bounds[k])) return false;
    if (k > lo && !innerAccepts(filter, run->bounds[k])) return false;
  }
  return true;
}

struct FilterSet {
  const std::uint8_t* filters;
};

// Callback for the lookup engine. The matched indices need not be contiguous or sorted, so the
// full span from lowest to highest is tested, including slots the lookup skipped. Each ordinal
// indexes the filter array that shapeApplyTags was given.
std::int32_t acceptMatch(void* user, VQT_TextStore_* run, const std::int32_t* idx, std::int32_t n,
                         const std::int32_t* ordinals, std::int32_t count) {
  const auto* set = static_cast<const FilterSet*>(user);
  std::int32_t lo = idx[0], hi = idx[0];
  for (std::int32_t k = 1; k < n; ++k) {
    lo = std::min(lo, idx[k]);
    hi = std::max(hi, idx[k]);
  }
  // A lookup shared by several features applies when one of them accepts.
  for (std::int32_t k = 0; k < count; ++k)
    if (filterAccepts(set->filters[ordinals[k]], run, lo, hi)) return 1;
  return 0;
}

// Reads the slot's nested pointer as a locale record, so it may only be called on slots that carry
// text, not on ones whose nested pointer means something else.
std::uint32_t languageTag(const VQT_Slot_& s) {
  const auto* locale = static_cast<const LocaleRecord*>(s.nested);
  return locale != nullptr ? localeGetOTTag(locale) : T("dflt");
}

}  // namespace

// Besides the line and paragraph separators this includes the tab (0x09), so a tab also ends up as
// a space glyph.
bool shapeIsLineEnd(std::uint32_t c) {
  return c == 0x0D || c == 0x0A || c == 0x85 || c == 0x09 || c == 0x2028 || c == 0x2029;
}

// Returns the index of the next cluster start, or end. Slot i is not tested itself, so the result
// is at least i + 1 and loops built on it advance.
std::int32_t shapeClusterEnd(const VQT_TextStore_* s, std::int32_t i, std::int32_t end) {
  std::int32_t e = i + 1;
  while (e < end && (s->bounds[e].word0 & kBoundaryCluster) == 0) ++e;
  return e;
}

// Linear search; a script number absent from the table gets the OpenType default script tag.
std::uint32_t shapeScriptTag(std::int32_t script) {
  for (const TagEntry& e : kScriptTags)
    if (e.script == script) return e.tag;
  return T("DFLT");
}

// Starts with all the "not needed" flags set and clears each one as soon as a slot or boundary
// asks for that option. Callers use the result to leave out features that could not match anywhere
// in the range.
std::uint32_t shapeFeatureFlags(const VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  std::uint32_t flags = kNoTypographicCase | kNoDigitCase | kNoDigitWidth | kNoSlashedZero | kNoKerning;
  for (std::int32_t i = first; i < end; ++i) {
    const VQT_Slot_& s = store->slots[i];
    if (typographicCase(s) != 0) flags &= ~kNoTypographicCase;
    if (digitCase(s) != 0) flags &= ~kNoDigitCase;
    if (digitWidth(s) != 0) flags &= ~kNoDigitWidth;
    if ((s.props & (1u << 8)) != 0) flags &= ~kNoSlashedZero;
  }
  // Boundaries outnumber slots by one, so the range includes the boundary at end, limited by
  // store->count.
  for (std::int32_t i = first; i <= end && i <= store->count; ++i)
    if (boundaryKerning(store->bounds[i]) == 1) flags &= ~kNoKerning;
  return flags;
}

// Runs one layout table over the range with the font and locale of the first slot, so the caller
// must pass a range where these do not change. The filter set lives on this stack frame and is
// needed only during the call. With no tags, an earlier error or an empty range, end comes back
// unchanged.
std::int32_t shapeApplyTags(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::uint32_t tableTag,
                            std::uint32_t script, const std::uint32_t* tags, const std::uint8_t* filters,
                            std::int32_t count) {
  if (count <= 0 || store->err != 0 || first >= end) return end;
  const VQT_Slot_& head = store->slots[first];
  auto* font = static_cast<VQT_FCM_Font_*>(head.font);
  FilterSet set{filters};
  VQT_MatchFilter_ filter;
  filter.accept = acceptMatch;
  filter.user = &set;
  return fontApplyFeatures(font, tableTag, script, languageTag(head), tags, count, store, first, end, &filter);
}

// Order matters here: substitution settles the glyphs, default metrics are then taken from those
// glyphs, and only after that can kerning and positioning adjust them. Setting the metrics later
// would discard the adjustments.
std::int32_t shapeApplyFeatures(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t pixelSize,
                                const std::uint32_t* gsubTags, const std::uint8_t* gsubFilters,
                                std::int32_t gsubCount, const std::uint32_t* gposTags,
                                const std::uint8_t* gposFilters, std::int32_t gposCount, std::uint32_t flags) {
  if (store == nullptr || store->err != 0 || first >= end) return end;
  // Copies: substitutions may grow (and move) the slot array.
  const VQT_Slot_ head = store->slots[first];
  auto* font = static_cast<VQT_FCM_Font_*>(head.font);
  if (font == nullptr) return end;
  const std::uint32_t script = shapeScriptTag(slotScript(head));
  if (fontHasGSUB(font)) end = shapeApplyTags(store, first, end, kTagGSUB, script, gsubTags, gsubFilters, gsubCount);
  glyphSetDefaultMetrics(store, first, end, font, pixelSize);
  // The legacy table is a fallback: it is used only if the font has no 'kern' feature in GPOS for
  // this script and language, otherwise pairs would be kerned twice.
  if ((flags & kNoKerning) == 0 && fontHasKern(font)) {
    const std::uint32_t kern = T("kern");
    VQT_Error err = 0;
    if (!fontHasFeatures(font, &err, kTagGPOS, script, languageTag(head), &kern, 1, store)) {
      for (std::int32_t i = first; i + 1 < end && store->err == 0; ++i) {
        // Boundary i + 1 lies between the two glyphs of the pair and decides whether this pair is
        // kerned.
        if (boundaryKerning(store->bounds[i + 1]) != 1) continue;
        const std::int32_t k = fontGetKerning(&err, font, store->slots[i].code, store->slots[i + 1].code);
        // A table of thousands of class subtables costs each pair as much.
        if (err == 0 && !lookupWorkPay(store, fontKerningCost(font))) break;
        if (err != 0) {
          engineSetError(&store->err, err);
          break;
        }
        // The adjustment goes to the left glyph's advance. The sum is formed in 64 bits and then
        // saturated, so an extreme font value cannot wrap around.
        store->slots[i].advance = saturatedPosition(std::int64_t{store->slots[i].advance} + k);
      }
    }
  }
  if (fontHasGPOS(font)) end = shapeApplyTags(store, first, end, kTagGPOS, script, gposTags, gposFilters, gposCount);
  return end;
}

// Hides the invisible character at k. If it can be merged into the slot before it, that slot keeps
// its code and 1 is returned, as one slot has gone; otherwise it stays as a zero-advance space and
// 0 is returned. The code is copied first because merging changes the slots.
std::int32_t shapeInvisible(VQT_TextStore_* store, std::int32_t floor, std::int32_t k, std::int32_t zwjLevel,
                            std::int32_t zwnjLevel) {
  VQT_Slot_& s = store->slots[k];
  const std::uint32_t c = s.code;
  s.flags |= kSlotZeroAdvance | kSlotNotCaretComponent;
  std::int32_t after = k + 1, removed = 0;
  // Merging needs a preceding character slot within the range, at the same bidi level and across a
  // boundary of break kind 1. The floor keeps the merge from reaching into the run before.
  if (k > floor && slotLevel(store->slots[k - 1]) == slotLevel(s) && boundaryBreakKind(store->bounds[k]) == 1 &&
      slotKind(store->slots[k - 1]) == kSlotCharacter) {
    const std::int32_t pair[2] = {k - 1, k};
    textStoreLigate(store, pair, 2, store->slots[k - 1].code);
    // After a merge the following text has moved down by one, so the boundary behind the joiner is
    // now at k. For f, ZWNJ, i in slots 5, 6, 7 the i moves to 6, and level 0 on boundary 6 stops
    // the fi ligature.
    after = k;
    removed = 1;
  } else {
    s.code = 0x20;
  }
  if (c == 0x200D) setLigatureLevel(store->bounds[after], zwjLevel);
  if (c == 0x200C) setLigatureLevel(store->bounds[after], zwnjLevel);
  return removed;
}

// Walks cluster by cluster, turning line ends into spaces, hiding invisible characters and
// mirroring right-to-left text. It compares Unicode values, so it must run before glyph mapping.
// The two levels say how far ligatures may form across a ZWJ and a ZWNJ.
std::int32_t shapeCommonPreparation(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t zwjLevel,
                                    std::int32_t zwnjLevel) {
  for (std::int32_t i = first; i < end && store->err == 0;) {
    const std::int32_t e = shapeClusterEnd(store, i, end);
    if (shapeIsLineEnd(store->slots[i].code)) {
      for (std::int32_t k = i; k < e; ++k) {
        store->slots[k].code = 0x20;
        // Only the first slot of a line-end cluster keeps its advance, so a CR LF pair held in one
        // cluster is one space wide, not two.
        if (k > i) store->slots[k].flags |= kSlotZeroAdvance;
      }
      i = e;
      continue;
    }
    std::int32_t k = i, clusterStop = e;
    while (k < clusterStop && store->err == 0) {
      VQT_Slot_& s = store->slots[k];
      const std::uint32_t c = s.code;
      if (ucdIsDefaultIgnorable(c) || c < 0x20) {
        const std::int32_t removed = shapeInvisible(store, first, k, zwjLevel, zwnjLevel);
        end -= removed;
        clusterStop -= removed;
        // After a merge the next character already sits at k, so k stays put; otherwise it moves
        // on by one.
        k += 1 - removed;
        continue;
      }
      // Odd levels run right to left, where paired characters such as brackets need their mirrored
      // counterpart.
      if ((slotLevel(s) & 1) != 0) s.code = ucdMirror(c);
      ++k;
    }
    i = clusterStop;
  }
  return end;
}

namespace {

// Runs in parallel with kDefaultGsubFilters: entry k there guards tag k here, so both arrays must
// be edited together and stay the same length.
const std::uint32_t kDefaultGsub[] = {T("ccmp"), T("locl"), T("vert"), T("lnum"), T("onum"), T("pnum"),
                                      T("tnum"), T("zero"), T("titl"), T("case"), T("c2sc"), T("rlig"),
                                      T("liga"), T("clig"), T("dlig"), T("hlig")};
const std::uint8_t kDefaultGsubFilters[] = {
    kFilterNone,        kFilterNone,  kFilterVertical,   kFilterLining,    kFilterOldstyle,  kFilterProportional,
    kFilterTabular,     kFilterSlashedZero, kFilterTitle, kFilterCase,      kFilterCapsToSmall, kFilterLigature1,
    kFilterLigature2,   kFilterLigature2, kFilterLigature3, kFilterLigature4};

// Drops the optional groups the flags rule out.
struct FeatureList {
  std::vector<std::uint32_t> tags;
  std::vector<std::uint8_t> filters;
  void add(std::uint32_t tag, std::uint8_t filter) {
    tags.push_back(tag);
    filters.push_back(filter);
  }
};

// Tells whether a feature is worth passing to the font. Only filters tied to a slot option can be
// switched off; ligature, joining and vertical filters pass here and are decided per match.
bool optionalGroupOn(std::uint8_t filter, std::uint32_t flags) {
  switch (filter) {
    case kFilterLining:
    case kFilterOldstyle: return (flags & kNoDigitCase) == 0;
    case kFilterProportional:
    case kFilterTabular: return (flags & kNoDigitWidth) == 0;
    case kFilterSlashedZero: return (flags & kNoSlashedZero) == 0;
    case kFilterTitle:
    case kFilterCase:
    case kFilterCapsToSmall: return (flags & kNoTypographicCase) == 0;
    default: return true;
  }
}

// Builds the lists for scripts without special rules. The flags serve twice: they thin out the
// lists here and gate the legacy kerning in shapeApplyFeatures.
std::int32_t shapeDefault(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t pixelSize) {
  const std::uint32_t flags = shapeFeatureFlags(store, first, end);
  FeatureList gsub, gpos;
  for (std::size_t k = 0; k < std::size(kDefaultGsub); ++k)
    if (optionalGroupOn(kDefaultGsubFilters[k], flags)) gsub.add(kDefaultGsub[k], kDefaultGsubFilters[k]);
  if ((flags & kNoTypographicCase) == 0) gpos.add(T("cpsp"), kFilterCase);
  gpos.add(T("mark"), kFilterNone);
  gpos.add(T("mkmk"), kFilterNone);
  if ((flags & kNoKerning) == 0) gpos.add(T("kern"), kFilterKerning);
  return shapeApplyFeatures(store, first, end, pixelSize, gsub.tags.data(), gsub.filters.data(),
                            std::int32_t(gsub.tags.size()), gpos.tags.data(), gpos.filters.data(),
                            std::int32_t(gpos.tags.size()), flags);
}

std::int32_t prepareDefault(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  // Level 4 lets even the optional ligatures form across a ZWJ; level 0 blocks all ligature
  // filters across a ZWNJ.
  return shapeCommonPreparation(store, first, end, 4, 0);
}

// Joining types.
enum : std::int32_t { kJoinU, kJoinC, kJoinT, kJoinD, kJoinL, kJoinR };

// Works out the joining form in two passes, since a form depends on both neighbours: forwards to
// see who joins the character before, backwards to learn whether the next one joins this. For
// types D, R, D the forms are 1 (initial), 3 (final) and 0 (isolated), because R joins backwards
// but not forwards.
std::int32_t prepareArabic(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  // Per slot: the joining type (low bits) and whether it joins the
  // character before it (kJoinsPrev).
  constexpr std::uint8_t kJoinsPrev = 0x80;
  std::uint8_t small[512];
  std::vector<std::uint8_t> large;
  std::uint8_t* info = small;
  // Runs of up to 512 slots use the stack buffer; longer ones allocate.
  if (std::size_t(end - first) > std::size(small)) {
    large.resize(std::size_t(end - first));
    info = large.data();
  }
  std::int32_t prev = -1;  // the joining type of the last non-transparent character, -1 after a break
  for (std::int32_t i = first; i < end; ++i) {
    VQT_Slot_& s = store->slots[i];
    std::uint8_t& v = info[i - first];
    v = kJoinU;
    if (slotKind(s) != kSlotCharacter) {
      prev = -1;
      continue;
    }
    const std::int32_t t = ucdJoiningType(s.code);
    v = std::uint8_t(t);
    if (ucdIsNonSpacingMark(s.code)) s.flags |= kSlotZeroAdvance;
    // A transparent mark leaves prev alone, so the letters on either side of it still join.
    if (t == kJoinT) continue;
    // A join needs both sides: the earlier character must connect forwards (D, L or C) and this
    // one backwards (D, R or C).
    if (prev >= 0 && (t == kJoinD || t == kJoinR || t == kJoinC) && (prev == kJoinD || prev == kJoinL || prev == kJoinC))
      v |= kJoinsPrev;
    prev = t;
  }
  bool nextJoins = false;  // the next non-transparent character joins its predecessor
  for (std::int32_t i = end - 1; i >= first; --i) {
    VQT_Slot_& s = store->slots[i];
    if (slotKind(s) != kSlotCharacter) {
      nextJoins = false;
      continue;
    }
    const std::uint8_t v = info[i - first];
    if ((v & ~kJoinsPrev) == kJoinT) {
      // Form 4 matches none of the initial, medial, final and isolated filters, so marks are not
      // given a positional form.
      slotSetShapingForm(s, 4);
      continue;
    }
    const bool jp = (v & kJoinsPrev) != 0;
    slotSetShapingForm(s, jp && nextJoins ? 2 : jp ? 3 : nextJoins ? 1 : 0);
    nextJoins = jp;
  }
  // This comes last because the passes above need ZWJ and ZWNJ still in place to decide the joins.
  // Both then get level 0, so no ligature filter accepts a match across either.
  return shapeCommonPreparation(store, first, end, 0, 0);
}

std::int32_t shapeArabic(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t pixelSize) {
  const std::uint32_t flags = shapeFeatureFlags(store, first, end);
  FeatureList gsub, gpos;
  const std::pair<std::uint32_t, std::uint8_t> substitutions[] = {
      {T("ccmp"), kFilterNone},      {T("locl"), kFilterNone},     {T("vert"), kFilterVertical},
      {T("init"), kFilterInitial},   {T("medi"), kFilterMedial},   {T("fina"), kFilterFinal},
      {T("isol"), kFilterIsolated},  {T("lnum"), kFilterLining},   {T("onum"), kFilterOldstyle},
      {T("pnum"), kFilterProportional}, {T("tnum"), kFilterTabular}, {T("zero"), kFilterSlashedZero},
      {T("rlig"), kFilterLigature1}, {T("liga"), kFilterLigature2}, {T("clig"), kFilterLigature2},
      {T("dlig"), kFilterLigature3}, {T("hlig"), kFilterLigature4}, {T("calt"), kFilterNone},
      {T("swsh"), kFilterNone},      {T("mset"), kFilterNone}};
  for (const auto& [tag, filter] : substitutions)
    if (optionalGroupOn(filter, flags)) gsub.add(tag, filter);
  gpos.add(T("curs"), kFilterNone);
  gpos.add(T("mark"), kFilterNone);
  gpos.add(T("mkmk"), kFilterNone);
  // Added whatever the flags say; kFilterKerning still limits it to boundaries that ask for
  // kerning.
  gpos.add(T("kern"), kFilterKerning);
  return shapeApplyFeatures(store, first, end, pixelSize, gsub.tags.data(), gsub.filters.data(),
                            std::int32_t(gsub.tags.size()), gpos.tags.data(), gpos.filters.data(),
                            std::int32_t(gpos.tags.size()), flags);
}

// Marks get zero advance here, while the slots still hold Unicode values whose category can be
// looked up.
std::int32_t prepareHebrew(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  for (std::int32_t i = first; i < end; ++i) {
    VQT_Slot_& s = store->slots[i];
    if (slotKind(s) == kSlotCharacter && ucdGeneralCategory(s.code) == kMn) s.flags |= kSlotZeroAdvance;
  }
  return prepareDefault(store, first, end);
}

// Thai and Lao.
bool isToneMark(std::uint32_t c) { return (c >= 0x0E48 && c <= 0x0E4B) || (c >= 0x0EC8 && c <= 0x0ECB); }

// Splits the Thai and Lao AM vowels into nikhahit and AA, puts the nikhahit in its place and
// records each Thai letter for later. Consonant, tone, U+0E33 becomes consonant, U+0E4D, tone,
// U+0E32.
std::int32_t prepareThai(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  for (std::int32_t i = first; i < end && store->err == 0; ++i) {
    const std::uint32_t c = store->slots[i].code;
    if (slotKind(store->slots[i]) != kSlotCharacter || (c != 0x0E33 && c != 0x0EB3)) continue;
    const std::uint32_t parts[2] = {c == 0x0E33 ? 0x0E4Du : 0x0ECDu, c == 0x0E33 ? 0x0E32u : 0x0EB2u};
    textStoreInsertGlyphs(store, i, parts, 2);
    if (store->err != 0) break;
    // One slot became two, so the range grows by one. The extra step of i at the end of the loop
    // passes over the second part.
    ++end;
    // The nikhahit goes before the tone marks in front of it.
    std::int32_t dest = i;
    while (dest > first && isToneMark(store->slots[dest - 1].code)) --dest;
    if (dest < i) textStoreMoveSlots(store, i, i + 1, dest);
    ++i;
  }
  for (std::int32_t i = first; i < end; ++i) {
    VQT_Slot_& s = store->slots[i];
    // Keeps the letter's offset in the Thai block, such as 0x48 for U+0E48, because
    // thaiFallbackForms needs it after glyph mapping has replaced the code. Lao and other
    // characters get 0 and are left alone there.
    slotSetShapingForm(s, s.code >= 0x0E01 && s.code <= 0x0E4F ? s.code - 0x0E00 : 0);
  }
  return shapeCommonPreparation(store, first, end, 4, 0);
}

// Classes 1 to 4 are bases: plain, with a tall stem, with a fixed descender, and with a descender
// that can be dropped. Class 5 is marks above, 6 vowels and marks below, 7 tone marks and others
// on top; 0 takes no part.
std::int32_t thaiClass(std::uint32_t c) {
  if ((c >= 0x01 && c <= 0x0C) || (c >= 0x11 && c <= 0x1A) || c == 0x1C || c == 0x1E || (c >= 0x20 && c <= 0x23) ||
      c == 0x25 || (c >= 0x27 && c <= 0x2B) || c == 0x2D || c == 0x2E)
    return 1;
  if (c == 0x1B || c == 0x1D || c == 0x1F || c == 0x2C) return 2;
  if (c == 0x0E || c == 0x0F || c == 0x24 || c == 0x26) return 3;
  if (c == 0x0D || c == 0x10) return 4;
  if (c == 0x31 || (c >= 0x34 && c <= 0x37) || c == 0x47 || c == 0x4D) return 5;
  if (c >= 0x38 && c <= 0x3A) return 6;
  if ((c >= 0x48 && c <= 0x4C) || c == 0x4E) return 7;
  return 0;
}

// Table 1 holds lowered marks, table 2 marks shifted left for tall bases, and table 3 tone marks
// both lowered and shifted. Offset 0x48 gives 0xF70A, 0xF713 and 0xF705 in turn. An offset the
// table lacks maps to its ordinary Thai character.
std::uint32_t thaiVariant(std::int32_t table, std::uint32_t c) {
  if (table == 1) {
    if (c >= 0x38 && c <= 0x3A) return 0xF718 + (c - 0x38);
    if (c >= 0x48 && c <= 0x4C) return 0xF70A + (c - 0x48);
  } else if (table == 2) {
    if (c == 0x31) return 0xF710;
    if (c >= 0x34 && c <= 0x37) return 0xF701 + (c - 0x34);
    if (c == 0x47) return 0xF712;
    if (c >= 0x48 && c <= 0x4C) return 0xF713 + (c - 0x48);
    if (c == 0x4D) return 0xF711;
  } else if (c >= 0x48 && c <= 0x4C) {
    return 0xF705 + (c - 0x48);
  }
  return 0x0E00 + c;
}

// Mark forms for fonts without substitutions: the private-use variants.
void thaiFallbackForms(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  // Tracks the latest base and whether a mark already sits above it. A tall base 0x1B followed by
  // tone 0x48 gives 0xF705; with vowel 0x34 between them the vowel becomes 0xF701 and the tone
  // 0xF713.
  std::int32_t base = -1, baseClass = 0;
  bool upper = false;
  // The variants are private-use characters that a font may lack; glyph 0 then leaves the present
  // glyph in place.
  auto setVariant = [&](std::int32_t slot, std::int32_t table, std::uint32_t category) {
    VQT_Error err = 0;
    auto* font = static_cast<VQT_FCM_Font_*>(store->slots[slot].font);
    const std::uint32_t g = fontGetGlyph(&err, font, thaiVariant(table, category));
    if (err != 0) engineSetError(&store->err, err);
    else if (g != 0) store->slots[slot].code = g;
  };
  for (std::int32_t i = first; i < end && store->err == 0; ++i) {
    const std::uint32_t category = slotShapingForm(store->slots[i]);
    const std::int32_t cls = thaiClass(category);
    if (cls <= 4) {
      if (cls == 0) continue;
      base = i;
      baseClass = cls;
      upper = false;
      continue;
    }
    if (base < 0) continue;
    if (cls == 5) {
      if (baseClass == 2) setVariant(i, 2, category);
      upper = true;
    } else if (cls == 6) {
      // A vowel below would collide with the descender, so the base itself is swapped for the form
      // without one. It then counts as plain, which keeps a second mark from repeating the swap.
      if (baseClass == 4) {
        VQT_Error err = 0;
        auto* font = static_cast<VQT_FCM_Font_*>(store->slots[base].font);
        const std::uint32_t baseCategory = slotShapingForm(store->slots[base]);
        const std::uint32_t g = fontGetGlyph(&err, font, baseCategory == 0x0D ? 0xF70F : 0xF700);
        if (err != 0) engineSetError(&store->err, err);
        else if (g != 0) store->slots[base].code = g;
        baseClass = 1;
      } else if (baseClass == 3) {
        setVariant(i, 1, category);
      }
    } else if (cls == 7) {
      // Tones sit high by default. With nothing above the base they are lowered, and over a tall
      // base they also move left. This relies on prepareThai having put the nikhahit (class 5)
      // before the tone, so that upper is already set.
      if (baseClass == 2) setVariant(i, upper ? 2 : 3, category);
      else if (!upper) setVariant(i, 1, category);
    }
  }
}

// The fallback edits glyphs before shapeDefault sets metrics, so the widths belong to the
// substituted forms. Testing the first slot is enough, as paragraphShape passes ranges with a
// single font.
std::int32_t shapeThai(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t pixelSize) {
  if (!fontHasGSUB(static_cast<VQT_FCM_Font_*>(store->slots[first].font))) thaiFallbackForms(store, first, end);
  return shapeDefault(store, first, end, pixelSize);
}

// Tibetan.
struct Decomposition {
  std::uint32_t code;
  // A zero third part means the vowel splits into two.
  std::uint32_t parts[3];
};
constexpr Decomposition kTibetanSplits[] = {
    {0x0F73, {0x0F71, 0x0F72, 0}},      {0x0F75, {0x0F71, 0x0F74, 0}}, {0x0F76, {0x0FB2, 0x0F80, 0}},
    {0x0F77, {0x0FB2, 0x0F71, 0x0F80}}, {0x0F78, {0x0FB3, 0x0F80, 0}}, {0x0F79, {0x0FB3, 0x0F71, 0x0F80}},
    {0x0F81, {0x0F71, 0x0F80, 0}},
};

// Sort key for the marks of a cluster. Lower keys come first, so U+0F72 (6) typed before U+0F71
// (3) ends up after it. Codes not listed get 0 and go ahead of the ranked marks.
std::int32_t tibetanOrder(std::uint32_t c) {
  if (c == 0x0F39) return 1;
  if (c >= 0x0F90 && c <= 0x0FBC) return 2;
  if (c == 0x0F71) return 3;
  if (c == 0x0F74) return 4;
  if (c == 0x0F84) return 5;
  if (c == 0x0F72 || (c >= 0x0F7A && c <= 0x0F7E) || c == 0x0F80) return 6;
  if (c == 0x0F82 || c == 0x0F83) return 7;
  if (c == 0x0F86 || c == 0x0F87) return 8;
  if (c == 0x0F18 || c == 0x0F35 || c == 0x0F37 || c == 0x0F7F || c == 0x0FC6) return 9;
  return 0;
}

// Callback for textStoreSplitSlots; returning 1 without writing parts means the slot is not split.
std::int32_t tibetanSplit(const VQT_Slot_& slot, void*, std::uint32_t* parts) {
  for (const Decomposition& d : kTibetanSplits) {
    if (slot.code != d.code) continue;
    const std::int32_t n = d.parts[2] != 0 ? 3 : 2;
    for (std::int32_t k = 0; k < n; ++k) parts[k] = d.parts[k];
    return n;
  }
  return 1;
}

// Splits vowels in one pass; in each cluster a line end stands alone as a
// space and invisible characters go (marked, then dropped in one pass), and
// the marks after the first slot take a stable order by ordering class
// with the boundaries left in place, as adjacent swaps would leave them.
std::int32_t prepareTibetan(VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
  // Splitting precedes sorting so that the parts of a compound vowel are ordered one by one among
  // the other marks.
  end = textStoreSplitSlots(store, first, end, tibetanSplit, nullptr);
  bool removed = false;
  std::vector<VQT_Slot_> marks;
  std::vector<std::int32_t> places;
  for (std::int32_t i = first; i < end && store->err == 0;) {
    const std::int32_t e = shapeClusterEnd(store, i, end);
    if (shapeIsLineEnd(store->slots[i].code)) {
      store->slots[i].code = 0x20;
      for (std::int32_t k = i + 1; k < e; ++k) slotMarkRemoved(store->slots[k]);
      removed = removed || e > i + 1;
      i = e;
      continue;
    }
    // Counts the slots still standing, so removal stops at one. A cluster made only of invisible
    // characters thus keeps its last slot rather than vanishing.
    std::int32_t kept = e - i;
    for (std::int32_t k = i; k < e && kept > 1; ++k) {
      const std::uint32_t c = store->slots[k].code;
      if (ucdIsDefaultIgnorable(c) || c < 0x20) {
        slotMarkRemoved(store->slots[k]);
        removed = true;
        --kept;
      }
    }
    // The first kept slot stays first; the kept marks after it are sorted.
    std::int32_t head = i;
    while (head < e && slotRemoved(store->slots[head])) ++head;
    marks.clear();
    places.clear();
    for (std::int32_t k = head + 1; k < e; ++k) {
      if (slotRemoved(store->slots[k])) continue;
      marks.push_back(store->slots[k]);
      places.push_back(k);
    }
    if (marks.size() > 1) {
      std::stable_sort(marks.begin(), marks.end(), [](const VQT_Slot_& a, const VQT_Slot_& b) {
        return tibetanOrder(a.code) < tibetanOrder(b.code);
      });
      // Sorted marks go back only into the places they were taken from, so removed slots stay
      // where they are and indices hold until the final drop.
      for (std::size_t m = 0; m < marks.size(); ++m) store->slots[places[m]] = marks[m];
    }
    // Mirroring is done here because this path does not go through shapeCommonPreparation.
    for (std::int32_t k = i; k < e; ++k)
      if (!slotRemoved(store->slots[k]) && (slotLevel(store->slots[k]) & 1) != 0)
        store->slots[k].code = ucdMirror(store->slots[k].code);
    i = e;
  }
  return removed ? textStoreDropRemoved(store, first, end) : end;
}

std::int32_t shapeTibetan(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t pixelSize) {
  const std::uint32_t gsub[] = {T("ccmp"), T("locl"), T("blws"), T("abvs")};
  const std::uint32_t gpos[] = {T("abvm"), T("blwm"), T("mark"), T("mkmk")};
  // One filter array serves both tables, so a longer tag list needs a longer array. 'kern' is not
  // among the tags, yet the flags still let the legacy kerning table apply.
  const std::uint8_t none[4] = {};
  return shapeApplyFeatures(store, first, end, pixelSize, gsub, none, 4, gpos, none, 4,
                            shapeFeatureFlags(store, first, end));
}

// The prepare step sees Unicode values and may change the slot count; shape sees mapped glyphs.
// Both return the new end of their range.
struct Handler {
  std::int32_t (*prepare)(VQT_TextStore_*, std::int32_t, std::int32_t);
  std::int32_t (*shape)(VQT_TextStore_*, std::int32_t, std::int32_t, std::int32_t);
};

// Uses the same script numbers as kScriptTags. Khmer has its own preparation but shares the Indic
// shaping step, and Lao (34) shares both steps with Thai (60).
Handler handlerFor(std::int32_t script) {
  switch (script) {
    case 1: return {prepareArabic, shapeArabic};
    case 26: return {prepareHebrew, shapeDefault};
    case 4: case 14: case 21: case 22: case 33: case 38: case 43: case 49: case 55: case 56:
      return {indicPrepare, indicShape};
    case 32: return {khmerPrepare, indicShape};
    case 34: case 60: return {prepareThai, shapeThai};
    case 61: return {prepareTibetan, shapeTibetan};
    default: return {prepareDefault, shapeDefault};
  }
}

// Shaping reads font and locale from the first slot of a range only, so a change in either must
// start a new range. Both slots must have a format, as it is dereferenced.
bool sameShapingRun(const VQT_Slot_& a, const VQT_Slot_& b) {
  return a.font == b.font && a.size == b.size && a.nested == b.nested && slotRotation(a) == slotRotation(b) &&
         a.format->baselineShift == b.format->baselineShift && a.format->baselines == b.format->baselines;
}

}  // namespace

std::int32_t shapeDefaultFeatures(VQT_TextStore_* store, std::int32_t first, std::int32_t end, std::int32_t pixelSize) {
  return shapeDefault(store, first, end, pixelSize);
}

std::int32_t paragraphShape(VQT_TextStore_* store, std::int32_t first, std::int32_t end, VQT_LayoutContext_* context,
                            std::int32_t pixelSize) {
  if (store == nullptr || store->err != 0) return end;
  first = std::max(first, 0);
  end = std::min(end, store->count);
  // One work budget for the lookups of the whole paragraph, however many
  // runs its scripts, levels and fonts cut it into.
  struct Grant {
    // Only the call that set the budget clears it, on whichever path it leaves. A call made while
    // a budget is already in force draws on that one instead of granting itself more.
    VQT_TextStore_* store;
    bool granted;
    ~Grant() {
      if (granted) store->lookupWorkSet = false;
    }
  } grant{store, !store->lookupWorkSet};
  if (grant.granted) {
    store->lookupWork = lookupWorkFor(std::int64_t(end) - first);
    store->lookupWorkSet = true;
  }
  std::int32_t i = first;
  while (i < end && store->err == 0) {
    const VQT_Slot_& head = store->slots[i];
    // Slots beyond the text kinds are stepped over unshaped, and they also end a run.
    if (slotKind(head) > kSlotReplacedGlyph) {
      ++i;
      continue;
    }
    // Copied out now, because head refers into the slot array, which later steps may move.
    const std::int32_t script = slotScript(head), level = slotLevel(head);
    std::int32_t e = i + 1;
    while (e < end && slotKind(store->slots[e]) <= kSlotReplacedGlyph && slotScript(store->slots[e]) == script &&
           slotLevel(store->slots[e]) == level)
      ++e;
    const Handler h = handlerFor(script);
    const std::int32_t before = e;
    // Preparation has to come before mapping: it works on Unicode values, which mapping replaces
    // with glyphs.
    e = h.prepare(store, i, e);
    e = runMapGlyphs(context, store, i, e);
    for (std::int32_t s = i; s < e && store->err == 0;) {
      std::int32_t t = s + 1;
      while (t < e && sameShapingRun(store->slots[s], store->slots[t])) ++t;
      const std::int32_t shaped = h.shape(store, s, t, pixelSize);
      // Keeps the run's end in step with what shaping did. If e is 9 and the range 0 to 4 shrinks
      // to 3, e becomes 8 and the next range starts at 3.
      e += shaped - t;
      s = shaped;
    }
    runScaleMetrics(store, i, e);
    // Applies the run's net growth or loss to the paragraph. A run that went from 10 slots to 8
    // moves end down by 2, so the loop neither overruns nor misses the tail.
    end += e - before;
    i = e;
  }
  return end;
}
