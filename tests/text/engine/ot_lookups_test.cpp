/*
 * Runs GSUB and GPOS lookups over short texts with small fonts built in memory, and checks the
 * glyphs, positions and error codes that result. Tables written by the fontwriter helpers go into
 * a font, the text is mapped to glyph slots in a store, and fontApplyFeatures then edits that
 * store in place. The tests read the outcome from the slots, their format records and the store's
 * error field. The glyph-class test instead builds its own stores, because it replaces the font
 * source's table reader and steers it through two globals.
 */
#include "text/engine/layout/ot_lookups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/text/engine/fixture_fonts.h"
#include "text/engine/layout/glyph_mapping.h"
#include "text/engine/layout/glyph_run.h"
#include "text/engine/layout/paragraph_analysis.h"
#include "text/engine/unicode/unicode_properties.h"
#include "tools/fontwriter/layout_writer.h"

namespace {

namespace fw = fontwriter;

// Glyphs: 1 a, 2 b, 3 c, 4 f, 5 i, 6 U+0301 (a mark), 7 the fi ligature, 8 x.
constexpr std::uint16_t A = 1, B = 2, C = 3, F = 4, I = 5, M = 6, FI = 7, X = 8;

// An empty gsub or gpos leaves that table out of the font. The class list marks M as a mark (3),
// which is what lookup flag 8 skips, and FI as a ligature (2); C and X are given no class.
fw::Bytes makeFont(const fw::Bytes& gsub, const fw::Bytes& gpos, bool gdef = true) {
  // Glyph g advances 100·(g+1) units, so a is 200 wide and b is 300; the positioning checks build
  // on these numbers.
  fw::SfntFont f = fixture::basicFont({{'a', A}, {'b', B}, {'c', C}, {'f', F}, {'i', I}, {0x301, M}, {'x', X}}, 1000, 10);
  if (!gsub.empty()) f.tables["GSUB"] = gsub;
  if (!gpos.empty()) f.tables["GPOS"] = gpos;
  if (gdef) f.tables["GDEF"] = fw::gdefTable({{{A, 1}, {B, 1}, {F, 1}, {I, 1}, {M, 3}, {FI, 2}}, {}, {}});
  return fw::writeSfnt(f);
}

// Lists each feature by its index in the default language system of latn, so a request for another
// language, such as dflt, still reaches them.
fw::Bytes oneScript(const std::vector<fw::FeatureRecord>& features, const std::vector<fw::Lookup>& lookups) {
  std::vector<std::uint16_t> all;
  for (std::size_t i = 0; i < features.size(); ++i) all.push_back(std::uint16_t(i));
  return fw::layoutTable({{"latn", {{"", all}}}}, features, lookups);
}

// Takes a text up to the point where features can be applied. The order matters: slots need their
// font before the characters can be mapped to glyph ids, and the ids must be there before default
// advances are filled in. Metrics are not scaled here, so advances stay in font units unless a
// test calls runScaleMetrics.
struct Shaped {
  Shaped(const fw::Bytes& bytes, const std::u16string& text) : font(bytes) {
    VQT_Error err = 0;
    store = textStoreCreate(fixture::mallocMemory(), &err);
    textStoreAppendText(store, text.data(), 0, text.size(), utf16Next, 0);
    for (std::int32_t i = 0; i < store->count; ++i) store->slots[i].font = font.font();
    paragraphAnalyse(store, 0, store->count, 0);
    runMapGlyphs(nullptr, store, 0, store->count);
    glyphSetDefaultMetrics(store, 0, store->count, font.font(), 0);
  }
  ~Shaped() { textStoreRelease(store); }
  // The destructor releases the store, so a copy would release it a second time.
  Shaped(const Shaped&) = delete;
  Shaped& operator=(const Shaped&) = delete;
  std::int32_t apply(std::uint32_t table, std::vector<std::uint32_t> tags, std::uint32_t language = fontTag("dflt"),
                     const VQT_MatchFilter_* filter = nullptr) {
    // The range covers the whole store as it stands before the call. Substitutions may change the
    // count, and the return value is the end of the range afterwards.
    return fontApplyFeatures(font.font(), table, fontTag("latn"), language, tags.data(), std::int32_t(tags.size()),
                             store, 0, store->count, filter);
  }
  // After mapping, a slot's code holds a glyph id instead of a character, so this lists glyph ids
  // in run order.
  std::vector<std::uint32_t> glyphs() const {
    std::vector<std::uint32_t> out;
    for (std::int32_t i = 0; i < store->count; ++i) out.push_back(store->slots[i].code);
    return out;
  }
  fixture::OpenFont font;
  VQT_TextStore_* store = nullptr;
};

using Glyphs = std::vector<std::uint32_t>;

TEST(OtLookupsTest, SubstitutionOrderAndTypes) {
  struct Case {
    const char* name;
    std::vector<fw::FeatureRecord> features;
    std::vector<fw::Lookup> lookups;
    std::u16string text;
    std::vector<std::uint32_t> request;
    Glyphs expected;
  };
  const std::uint32_t liga = fontTag("liga"), clig = fontTag("clig");
  // A lookup reads as type, flag, subtables. Two features sharing lookup 0 turn a into a a once; a
  // second pass would leave four. In the ascending case lookup 0 (b to c) runs before lookup 1 (a
  // to b), so a ends as b, where request order would have gone on to c. The delta case adds 2 to
  // the id: a (1) becomes c (3), b (2) becomes f (4), and x is not covered. In the chaining case
  // only the first b has a before it and c after it, so only that one becomes x.
  const Case cases[] = {
      {"lookup_of_two_features_applies_once",
       {{"liga", {0}}, {"clig", {0}}},
       {{2, 0, {fw::multipleSubst({{A, {A, A}}})}}},
       u"ab",
       {liga, clig},
       {A, A, B}},
      {"ascending_lookup_index_not_request_order",
       {{"liga", {1}}, {"clig", {0}}},
       {{1, 0, {fw::singleSubst({{B, C}})}}, {1, 0, {fw::singleSubst({{A, B}})}}},
       u"a",
       {liga, clig},
       {B}},
      {"alternate_takes_the_first", {{"liga", {0}}}, {{3, 0, {fw::alternateSubst({{A, {C, B}}})}}}, u"ab", {liga}, {C, B}},
      {"delta_substitution", {{"liga", {0}}}, {{1, 0, {fw::singleSubstDelta({A, B}, 2)}}}, u"abx", {liga}, {C, F, X}},
      {"ligature_stops_at_a_mark_without_the_flag",
       {{"liga", {0}}},
       {{4, 0, {fw::ligatureSubst({{{F, I}, FI}})}}},
       u"f\u0301i",
       {liga},
       {F, M, I}},
      {"ignore_marks_ligates_across_them",
       {{"liga", {0}}},
       {{4, 8, {fw::ligatureSubst({{{F, I}, FI}})}}},
       u"f\u0301i",
       {liga},
       {FI, M}},
      {"unrequested_feature_does_nothing", {{"liga", {0}}}, {{1, 0, {fw::singleSubst({{A, B}})}}}, u"a", {clig}, {A}},
      {"chaining_context_with_lookahead",
       {{"liga", {0}}},
       {{6, 0, {fw::chainCoverage({{A}}, {{B}}, {{C}}, {{0, 1}})}}, {1, 0, {fw::singleSubst({{B, X}})}}},
       u"abcbc",
       {liga},
       {A, X, C, B, C}},
      {"extension_of_a_single_substitution",
       {{"liga", {0}}},
       {{7, 0, {fw::extension(1, fw::singleSubst({{A, C}}))}}},
       u"a",
       {liga},
       {C}},
  };
  for (const Case& c : cases) {
    Shaped s(makeFont(oneScript(c.features, c.lookups), {}), c.text);
    const std::int32_t end = s.apply(kTagGSUB, c.request);
    EXPECT_EQ(s.store->err, 0) << c.name;
    // The returned end must follow the run as it grows or shrinks: 3 glyphs after a doubles in ab,
    // 2 after f and i join across the mark.
    EXPECT_EQ(end, s.store->count) << c.name;
    EXPECT_EQ(s.glyphs(), c.expected) << c.name;
  }
}

TEST(OtLookupsTest, LanguageSystemsAndFilters) {
  // latn: default LangSys has feature 0 (a → b), TRK feature 1 (a → c).
  const fw::Bytes gsub = fw::layoutTable({{"latn", {{"", {0}}, {"TRK ", {1}}}}}, {{"liga", {0}}, {"liga", {1}}},
                                         {{1, 0, {fw::singleSubst({{A, B}})}}, {1, 0, {fw::singleSubst({{A, C}})}}});
  {
    // DEU has no language system of its own in this table, so the lookup falls back to the default
    // one and a becomes b.
    Shaped s(makeFont(gsub, {}), u"a");
    s.apply(kTagGSUB, {fontTag("liga")}, fontTag("DEU "));
    EXPECT_EQ(s.glyphs(), Glyphs{B});
  }
  {
    // TRK has its own system, which replaces the default instead of adding to it: only feature 1
    // runs, although both features carry the tag liga.
    Shaped s(makeFont(gsub, {}), u"a");
    s.apply(kTagGSUB, {fontTag("liga")}, fontTag("TRK "));
    EXPECT_EQ(s.glyphs(), Glyphs{C});
  }
  {
    // The filter sees the feature's ordinal and may refuse the second glyph.
    Shaped s(makeFont(gsub, {}), u"aa");
    VQT_MatchFilter_ filter;
    filter.accept = [](void*, VQT_TextStore_*, const std::int32_t* idx, std::int32_t, const std::int32_t* ordinals,
                       std::int32_t count) { return std::int32_t(count == 1 && ordinals[0] == 0 && idx[0] == 0); };
    s.apply(kTagGSUB, {fontTag("liga")}, fontTag("dflt"), &filter);
    EXPECT_EQ(s.glyphs(), (Glyphs{B, A}));
  }
  VQT_Error err = 0;
  fixture::OpenFont font(makeFont(gsub, {}));
  const std::uint32_t liga = fontTag("liga"), kern = fontTag("kern");
  EXPECT_TRUE(fontHasScript(&err, font.font(), 1, fontTag("latn")));
  EXPECT_FALSE(fontHasScript(&err, font.font(), 1, fontTag("arab")));
  EXPECT_TRUE(fontHasFeatures(font.font(), &err, kTagGSUB, fontTag("latn"), fontTag("dflt"), &liga, 1));
  EXPECT_FALSE(fontHasFeatures(font.font(), &err, kTagGSUB, fontTag("latn"), fontTag("dflt"), &kern, 1));
  // A missing script or feature is a plain false and leaves err at zero. This has to be checked
  // before the next call, which sets it.
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(fontHasFeatures(font.font(), &err, fontTag("kern"), fontTag("latn"), fontTag("dflt"), &liga, 1));
  EXPECT_EQ(engineErrorKind(err), kEngineBadArgument);
}

// The glyph-class table of a font whose tables were purged cannot be
// fetched again for one application: that run goes without skipping marks,
// and later runs, with the table back, skip them again.
const std::uint8_t* (*gFetchTable)(VQT_Error*, VQT_FCM_FontSource_*, std::int32_t, std::uint32_t, std::int32_t*);
// Read by the replacement table reader; while true, requests for GDEF return null and other tags
// pass through, so character mapping still works.
bool gGlyphClassesLost = false;

TEST(OtLookupsTest, RunWithoutGlyphClassesLeavesNoStartsBehind) {
  // Lookup flag IgnoreMarks: the mark is never a starting point of the lookup.
  const fw::Bytes gsub = oneScript({{"liga", {0}}}, {{1, 8, {fw::singleSubst({{M, X}, {A, B}})}}});
  fixture::OpenFont font(makeFont(gsub, {}));
  VQT_FCM_FontSource_* source = font.font()->source;
  gFetchTable = source->getTableData;
  // The lambda must convert to a plain function pointer and so cannot capture; the saved reader
  // and the switch are globals for that reason.
  source->getTableData = [](VQT_Error* err, VQT_FCM_FontSource_* s, std::int32_t index, std::uint32_t tag,
                            std::int32_t* length) -> const std::uint8_t* {
    if (gGlyphClassesLost && tag == fontTag("GDEF")) return nullptr;
    return gFetchTable(err, s, index, tag, length);
  };
  // Builds a fresh store on each call but keeps the same font, so whatever the font remembers from
  // one run carries over to the next.
  auto shape = [&] {
    VQT_Error err = 0;
    VQT_TextStore_* store = textStoreCreate(fixture::mallocMemory(), &err);
    textStoreAppendText(store, u"a\u0301", 0, 2, utf16Next, 0);
    for (std::int32_t i = 0; i < store->count; ++i) store->slots[i].font = font.font();
    paragraphAnalyse(store, 0, store->count, 0);
    runMapGlyphs(nullptr, store, 0, store->count);
    const std::uint32_t liga = fontTag("liga");
    fontApplyFeatures(font.font(), kTagGSUB, fontTag("latn"), fontTag("dflt"), &liga, 1, store, 0, store->count,
                      nullptr);
    Glyphs out;
    for (std::int32_t i = 0; i < store->count; ++i) out.push_back(store->slots[i].code);
    textStoreRelease(store);
    return out;
  };
  // Dropping the cached tables makes the next run ask the reader again; a GDEF still held by the
  // font would hide the simulated loss.
  fontPurgeTables(font.font());
  gGlyphClassesLost = true;
  EXPECT_EQ(shape(), (Glyphs{B, X}));
  gGlyphClassesLost = false;
  // There is no purge before this run, so it also shows that the failed fetch was not remembered:
  // the mark is skipped again and stays M.
  EXPECT_EQ(shape(), (Glyphs{B, M}));
  // Puts the original reader back before the font goes out of scope.
  source->getTableData = gFetchTable;
}

TEST(OtLookupsTest, Positioning) {
  const std::uint32_t kern = fontTag("kern"), mark = fontTag("mark");
  {
    // A zero second value format continues at the second glyph: both pairs apply.
    const fw::Bytes gpos = oneScript({{"kern", {0}}},
                                     {{2, 0, {fw::pairPos({{{A, B}, {{0, 0, -50, 0}, {}}}, {{B, C}, {{0, 0, -30, 0}, {}}}}, 4, 0)}}});
    // Value format 4 holds only an x advance. The pair a b narrows a to 150, then b starts the
    // pair b c and narrows to 270.
    Shaped s(makeFont({}, gpos), u"abc");
    s.apply(kTagGPOS, {kern});
    EXPECT_EQ(s.store->slots[0].advance, 200 - 50);
    EXPECT_EQ(s.store->slots[1].advance, 300 - 30);
  }
  {
    // With a second value record the match continues after the pair.
    const fw::Bytes gpos = oneScript(
        {{"kern", {0}}},
        {{2, 0, {fw::pairPos({{{A, B}, {{0, 0, -50, 0}, {5, 0, 0, 0}}}, {{B, C}, {{0, 0, -30, 0}, {}}}}, 4, 1)}}});
    Shaped s(makeFont({}, gpos), u"abc");
    s.apply(kTagGPOS, {kern});
    // b was used up as the second glyph of the first pair, so the pair b c never starts and b
    // keeps its 300. Its own record only moves it by 5.
    EXPECT_EQ(s.store->slots[1].advance, 300);
    EXPECT_EQ(s.store->slots[1].format->xPlacement, 5);
  }
  {
    // Mark to base: the mark's anchor lands on the base's, back over the base's advance.
    const fw::Bytes gpos =
        oneScript({{"mark", {0}}}, {{4, 0, {fw::markBasePos({{M, 0, 50, 400}}, {{A, {{120, 700}}}}, 1)}}});
    Shaped s(makeFont({}, gpos), u"a\u0301");
    s.apply(kTagGPOS, {mark});
    // Base anchor x 120 less mark anchor x 50 gives 70, and stepping back over the base's advance
    // of 200 gives -130. Vertically, 700 - 400 leaves 300.
    EXPECT_EQ(s.store->slots[1].format->xPlacement, 120 - 50 - 200);
    EXPECT_EQ(s.store->slots[1].format->yPlacement, 300);
    EXPECT_EQ(s.store->slots[1].props & kPropNotVerticallyPositioned, 0u);
    EXPECT_NE(s.store->bounds[1].word1 & kBoundaryAttached, 0u);
  }
  {
    // A cursive chain of four: the rises recorded along it accumulate into
    // the y placements once, from the chain's head.
    const fw::Bytes gpos = oneScript({{"curs", {0}}}, {{3, 0, {fw::cursivePos({{A, {0, 0}, {200, 100}}})}}});
    Shaped s(makeFont({}, gpos), u"aaaa");
    s.apply(kTagGPOS, {fontTag("curs")});
    // Placements are compared after scaling here, so the checks use the rise found on the third
    // glyph instead of a fixed number, and the last one allows a difference of one unit.
    runScaleMetrics(s.store, 0, s.store->count);
    const std::int32_t rise = s.store->slots[2].format->yPlacement;
    EXPECT_NE(rise, 0);
    EXPECT_EQ(s.store->slots[1].format->yPlacement, 0);
    EXPECT_NEAR(s.store->slots[3].format->yPlacement, 2 * rise, 1);
  }
  {
    // Single adjustment of every value.
    const fw::Bytes gpos = oneScript({{"kern", {0}}}, {{1, 0, {fw::singlePos({B}, {1, 2, 3, 4})}}});
    Shaped s(makeFont({}, gpos), u"b");
    s.apply(kTagGPOS, {kern});
    EXPECT_EQ(s.store->slots[0].format->xPlacement, 1);
    EXPECT_EQ(s.store->slots[0].format->yPlacement, 2);
    // The x advance is added to the default, 300 + 3, while the other three values show up as
    // given.
    EXPECT_EQ(s.store->slots[0].advance, 303);
    EXPECT_EQ(s.store->slots[0].format->yAdvance, 4);
  }
}

TEST(OtLookupsTest, HostileTablesStopWithAnError) {
  const std::uint32_t liga = fontTag("liga");
  {
    // A context lookup whose record reaches itself.
    const fw::Bytes gsub = oneScript({{"liga", {0}}}, {{5, 0, {fw::contextCoverage({{A}}, {{0, 0}})}}});
    // Record {0, 0} applies lookup 0 at the first matched glyph, which matches again and nests
    // without end until the engine gives up.
    Shaped s(makeFont(gsub, {}), u"aaa");
    s.apply(kTagGSUB, {liga});
    EXPECT_EQ(engineErrorKind(s.store->err), kEngineStackOverflow);
  }
  {
    // Twenty features each doubling every a would grow the run a millionfold.
    std::vector<fw::FeatureRecord> features;
    std::vector<fw::Lookup> lookups;
    std::vector<std::uint32_t> request;
    for (std::uint16_t i = 0; i < 20; ++i) {
      const std::string tag = "ss" + std::to_string(10 + i);
      features.push_back({tag, {i}});
      lookups.push_back({2, 0, {fw::multipleSubst({{A, {A, A}}})}});
      // The closing zero takes the place of the terminator that a four-letter string literal would
      // bring.
      request.push_back(fontTag({tag[0], tag[1], tag[2], tag[3], 0}));
    }
    Shaped s(makeFont(oneScript(features, lookups), {}), u"aaaa");
    s.apply(kTagGSUB, request);
    EXPECT_EQ(engineErrorKind(s.store->err), kEngineRunGrowth);
    // Unchecked, four glyphs doubled twenty times would be 4,194,304. The limit scales with the
    // starting length, here 4, so the run has to stop close to it.
    EXPECT_LE(s.store->count, 4 * kRunGrowthFactor + kRunGrowthSlack + 4);
  }
  {
    // Work that grows with the square of the run stops at the budget: a
    // chaining rule of 12000 a's that never finds its lookahead, over 12000
    // a's; and a mark-to-base lookup over one base with 12000 marks.
    constexpr std::uint16_t kLong = 12000;
    // One coverage block is handed to all 12000 offsets. Separate blocks of 6 bytes would take
    // 72000 bytes, more than a 16-bit offset can reach.
    fw::BlockPtr coverA = fw::coverage({A});
    fw::BlockPtr chain = fw::block();
    // Chaining format 3 with no backtrack, 12000 input coverages, one lookahead on b and no lookup
    // records. Comparing as far as the run allows from each start would take about 72 million
    // steps.
    chain->u16(3).u16(0).u16(kLong);
    for (std::uint16_t k = 0; k < kLong; ++k) chain->offset16(coverA);
    chain->u16(1).offset16(fw::coverage({B})).u16(0);
    Shaped s(makeFont(oneScript({{"liga", {0}}}, {{6, 0, {chain}}}), {}), std::u16string(kLong, u'a'));
    s.apply(kTagGSUB, {liga});
    EXPECT_EQ(engineErrorKind(s.store->err), kEngineStackOverflow);

    const fw::Bytes gpos =
        oneScript({{"mark", {0}}}, {{4, 0, {fw::markBasePos({{M, 0, 0, 0}}, {{A, {{0, 10}}}}, 1)}}});
    // If each mark looks back past the marks before it to find the base, the steps add up to 0 + 1
    // + ... + 11999, again about 72 million. Running out of budget reports the same error kind as
    // nesting too deep.
    Shaped t(makeFont({}, gpos), u"a" + std::u16string(kLong, u'\u0301'));
    t.apply(kTagGPOS, {fontTag("mark")});
    EXPECT_EQ(engineErrorKind(t.store->err), kEngineStackOverflow);
  }
  {
    // A language system listing one feature of 14000 lookups 14000 times
    // reads it once; its lookup applies once.
    constexpr std::uint16_t kMany = 14000;
    // The same list of zeros serves as the system's feature indices and as the feature's lookup
    // indices; reading it in full each time would mean 196 million entries.
    const std::vector<std::uint16_t> indices(kMany, 0);
    const fw::Bytes gsub = fw::layoutTable({{"latn", {{"", indices}}}}, {{"liga", indices}},
                                           {{1, 0, {fw::singleSubstDelta({A}, 1)}}});
    Shaped s(makeFont(gsub, {}), u"a");
    s.apply(kTagGSUB, {liga});
    EXPECT_EQ(s.store->err, 0);
    EXPECT_EQ(s.glyphs(), Glyphs{B});
  }
  {
    // Truncated offsets and an unsupported type simply do not apply.
    fw::Bytes gsub = oneScript({{"liga", {0, 1}}}, {{8, 0, {fw::singleSubst({{A, C}})}}, {1, 0, {fw::singleSubst({{A, B}})}}});
    // Lookup 0 claims type 8 but carries a single substitution to c. Getting b shows that it was
    // passed over and that lookup 1 still ran.
    Shaped s(makeFont(gsub, {}), u"a");
    s.apply(kTagGSUB, {liga});
    EXPECT_EQ(s.store->err, 0);
    EXPECT_EQ(s.glyphs(), Glyphs{B});
    // With the last four bytes gone, only the absence of an error is checked, not which glyph
    // comes out.
    gsub.resize(gsub.size() - 4);
    Shaped t(makeFont(gsub, {}), u"a");
    t.apply(kTagGSUB, {liga});
    EXPECT_EQ(t.store->err, 0);
  }
}

}  // namespace
