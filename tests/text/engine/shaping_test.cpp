#include "text/engine/layout/shaping.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/time_bounds.h"
#include "tests/text/engine/fixture_fonts.h"
#include "text/engine/font/font_source.h"
#include "text/engine/layout/glyph_run.h"
#include "text/engine/layout/paragraph_analysis.h"
#include "text/engine/unicode/locale_records.h"
#include "text/engine/unicode/unicode_properties.h"
#include "tools/fontwriter/font_tables.h"
#include "tools/fontwriter/layout_writer.h"

namespace {

namespace fw = fontwriter;
using Glyphs = std::vector<std::uint32_t>;

fw::Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return fw::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shapes text with the engine: analysis, then paragraphShape; returns the
// glyph ids in logical order.
struct ShapedParagraph {
  ShapedParagraph(VQT_FCM_Font_* font, const std::u16string& text, std::int32_t level = 0,
         void (*settings)(VQT_TextStore_*) = nullptr) {
    VQT_Error err = 0;
    store = textStoreCreate(fixture::mallocMemory(), &err);
    textStoreAppendText(store, text.data(), 0, text.size(), utf16Next, 0);
    for (std::int32_t i = 0; i < store->count; ++i) store->slots[i].font = font;
    paragraphAnalyse(store, 0, store->count, level);
    if (settings != nullptr) settings(store);
    end = paragraphShape(store, 0, store->count, nullptr, 0);
  }
  ~ShapedParagraph() { textStoreRelease(store); }
  ShapedParagraph(const ShapedParagraph&) = delete;
  ShapedParagraph& operator=(const ShapedParagraph&) = delete;
  Glyphs glyphs() const {
    Glyphs out;
    for (std::int32_t i = 0; i < store->count; ++i) out.push_back(store->slots[i].code);
    return out;
  }
  VQT_TextStore_* store = nullptr;
  std::int32_t end = 0;
};

// HarfBuzz's glyphs in logical order, without those of the source index
// drop (a joiner the engine removes during preparation and HarfBuzz keeps
// as an invisible glyph).
Glyphs harfbuzzGlyphs(const fw::Bytes& bytes, const std::u16string& text, std::int32_t drop = -1) {
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()), int(text.size()), 0,
                      int(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  Glyphs out;
  for (unsigned i = 0; i < count; ++i)
    if (std::int32_t(info[i].cluster) != drop || text[info[i].cluster] != u'\u200C') out.push_back(info[i].codepoint);
  if (hb_buffer_get_direction(buffer) == HB_DIRECTION_RTL) std::reverse(out.begin(), out.end());
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out;
}

struct SystemFont {
  explicit SystemFont(const std::string& path) : bytes(readFile(path)), font(bytes) {}
  fw::Bytes bytes;
  fixture::OpenFont font;
};

TEST(ShapingTest, ComplexScriptsMatchHarfBuzz) {
  const std::string noto = "/usr/share/fonts/truetype/noto/";
  struct Case {
    const char* name;
    std::string font;
    std::u16string text;
    std::int32_t level;
    std::int32_t drop = -1;
  };
  const Case cases[] = {
      {"devanagari_ka_i", noto + "NotoSansDevanagari-Regular.ttf", u"\u0915\u093F", 0},
      {"devanagari_reph_after_aa", noto + "NotoSansDevanagari-Regular.ttf", u"\u0930\u094D\u0915\u093E", 0},
      {"devanagari_final_halant", noto + "NotoSansDevanagari-Regular.ttf", u"\u0915\u094D", 0},
      {"devanagari_zwnj_blocks_conjunct", noto + "NotoSansDevanagari-Regular.ttf", u"\u0915\u094D\u200C\u0937", 0, 2},
      {"devanagari_conjunct", noto + "NotoSansDevanagari-Regular.ttf", u"\u0915\u094D\u0937", 0},
      {"bengali_reph_before_aa", noto + "NotoSansBengali-Regular.ttf", u"\u09B0\u09CD\u0995\u09BE", 0},
      {"bengali_two_part_vowel", noto + "NotoSansBengali-Regular.ttf", u"\u0995\u09CB", 0},
      {"malayalam_pre_base_ra", noto + "NotoSansMalayalam-Regular.ttf", u"\u0D15\u0D4D\u0D30\u0D46", 0},
      {"khmer_coeng_ro", noto + "NotoSansKhmer-Regular.ttf", u"\u1780\u17D2\u179A", 0},
      {"thai_sara_am", noto + "NotoSansThai-Regular.ttf", u"\u0E01\u0E49\u0E33", 0},
      {"devanagari_word", noto + "NotoSansDevanagari-Regular.ttf", u"\u0939\u093F\u0928\u094D\u0926\u0940 \u0915\u093F\u0930\u094D\u0924\u093F", 0},
      {"bengali_word", noto + "NotoSansBengali-Regular.ttf", u"\u09AC\u09BE\u0982\u09B2\u09BE \u0995\u09CD\u09B7\u09BF", 0},
      {"malayalam_word", noto + "NotoSansMalayalam-Regular.ttf", u"\u0D2E\u0D32\u0D2F\u0D3E\u0D33\u0D02 \u0D15\u0D4A", 0},
      {"khmer_word", noto + "NotoSansKhmer-Regular.ttf", u"\u1797\u17B6\u179F\u17B6\u1781\u17D2\u1798\u17C2\u179A", 0},
      {"thai_word", noto + "NotoSansThai-Regular.ttf", u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", 0},
      {"latin_dejavu", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", u"office fluffy", 0},
      {"arabic_forms_across_a_mark", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", u"\u0628\u064E\u0628\u0628", 1},
      {"arabic_sentence", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645", 1},
      {"arabic_noto", noto + "NotoSansArabic-Regular.ttf", u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645", 1},
  };
  for (const Case& c : cases) {
    SystemFont f(c.font);
    ASSERT_NE(f.font.font(), nullptr) << c.name;
    ShapedParagraph s(f.font.font(), c.text, c.level);
    EXPECT_EQ(s.store->err, 0) << c.name;
    EXPECT_EQ(s.end, s.store->count) << c.name;
    EXPECT_EQ(s.glyphs(), harfbuzzGlyphs(f.bytes, c.text, c.drop)) << c.name;
  }
}

// One shaping result in logical order: per glyph its id, its cluster
// (source index of the first character of the cluster) and its advance in
// font units.
struct Shaping {
  Glyphs glyphs;
  std::vector<std::uint32_t> clusters;
  std::vector<std::int32_t> advances;
};

// HarfBuzz at its default cluster level (marks, ligatures and reordered
// syllables merge into one cluster) and the font's own units.
Shaping harfbuzzShaping(hb_font_t* font, const std::u16string& text) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()), int(text.size()), 0,
                      int(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  Shaping out;
  for (unsigned i = 0; i < count; ++i) {
    out.glyphs.push_back(info[i].codepoint);
    out.clusters.push_back(info[i].cluster);
    out.advances.push_back(pos[i].x_advance);
  }
  if (hb_buffer_get_direction(buffer) == HB_DIRECTION_RTL) {
    std::reverse(out.glyphs.begin(), out.glyphs.end());
    std::reverse(out.clusters.begin(), out.clusters.end());
    std::reverse(out.advances.begin(), out.advances.end());
  }
  hb_buffer_destroy(buffer);
  return out;
}

// The engine's result with every slot at a size of one em in font units (so
// scaling leaves the units as they are) and kerning on. A glyph's cluster is
// the source index of the cluster boundary at or before it.
Shaping engineShaping(VQT_FCM_Font_* font, const std::u16string& text, std::int32_t level, VQT_Error* err) {
  VQT_Error e = 0;
  VQT_TextStore_* store = textStoreCreate(fixture::mallocMemory(), &e);
  textStoreAppendText(store, text.data(), 0, text.size(), utf16Next, 0);
  for (std::int32_t i = 0; i < store->count; ++i) {
    store->slots[i].font = font;
    store->slots[i].size = fontGetUnitsPerEm(font);
  }
  paragraphAnalyse(store, 0, store->count, level);
  for (std::int32_t i = 0; i <= store->count; ++i) boundarySetKerning(store->bounds[i], 1);
  const std::int32_t end = paragraphShape(store, 0, store->count, nullptr, 0);
  Shaping out;
  std::uint32_t cluster = 0;
  for (std::int32_t i = 0; i < end && store->err == 0; ++i) {
    const VQT_Boundary_& b = store->bounds[i];
    if (i == 0 || (b.word0 & kBoundaryCluster) != 0) cluster = b.word0 & kBoundarySourceMask;
    out.glyphs.push_back(store->slots[i].code);
    out.clusters.push_back(cluster);
    out.advances.push_back(store->slots[i].advance);
  }
  *err = store->err;
  textStoreRelease(store);
  return out;
}

// Strings of one script from a seeded generator: units drawn from a table
// (a letter, or a syllable for scripts that build them), spaces between words.
struct ScriptStrings {
  const char* script;
  std::string font;
  std::int32_t level;
  std::u16string (*unit)(std::uint32_t (*next)());
};

std::uint32_t gRandom = 1;
std::uint32_t nextRandom() {
  gRandom = gRandom * 1103515245u + 12345u;
  return gRandom >> 8;
}

std::u16string latinUnit(std::uint32_t (*next)()) {
  static const std::u16string letters = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?'-()\u00E9\u00FC";
  static const std::u16string pieces[] = {u"fi", u"fl", u"ff", u"ffi", u"AV", u"To", u"Wa", u"LT"};
  const std::uint32_t r = next() % 10;
  if (r == 0) return pieces[next() % std::size(pieces)];
  std::u16string u(1, letters[next() % letters.size()]);
  // A combining accent, on characters no precomposed one stands for: the
  // engine composes a cluster only when a character of it has no glyph,
  // HarfBuzz whenever the font has the precomposed glyph.
  if (r == 1) u = {u"q5x\u00E9"[next() % 4], char16_t(0x0300 + next() % 5)};
  return u;
}

std::u16string arabicUnit(std::uint32_t (*next)()) {
  static const std::u16string letters =
      u"\u0627\u0628\u062A\u062B\u062C\u062D\u062E\u062F\u0630\u0631\u0632\u0633\u0634\u0635\u0636\u0637"
      u"\u0638\u0639\u063A\u0641\u0642\u0643\u0644\u0645\u0646\u0647\u0648\u064A\u0621\u0622\u0623\u0629\u0649";
  std::u16string u(1, letters[next() % letters.size()]);
  if (next() % 4 == 0) u += char16_t(0x064B + next() % 8);  // a haraka
  if (next() % 12 == 0) u = u"\u0644\u0627";  // lam-alef
  return u;
}

std::u16string devanagariUnit(std::uint32_t (*next)()) {
  // consonant (nukta) (virama consonant)* (vowel sign) (bindu), or a vowel
  const std::uint32_t r = next() % 8;
  if (r == 0) return std::u16string(1, char16_t(0x0905 + next() % 10));
  std::u16string u(1, char16_t(0x0915 + next() % 37));
  if (next() % 10 == 0) u += u'\u093C';
  for (std::uint32_t k = next() % 4; k == 1 || k == 2; k = next() % 4) u += {u'\u094D', char16_t(0x0915 + next() % 37)};
  const std::uint32_t v = next() % 3;
  if (v == 0) u += char16_t(0x093E + next() % 15);
  else if (v == 1 && next() % 5 == 0) u += u'\u094D';
  if (next() % 6 == 0) u += char16_t(0x0901 + next() % 2);
  return u;
}

std::u16string generate(const ScriptStrings& s) {
  std::u16string text;
  const std::uint32_t units = 1 + nextRandom() % 12;
  for (std::uint32_t k = 0; k < units; ++k) {
    if (k > 0 && nextRandom() % 5 == 0) text += u' ';
    text += s.unit(nextRandom);
  }
  return text;
}

// The engine's clusters are extended grapheme clusters, where a virama
// links consonants into one; HarfBuzz joins only marks to their base. They
// agree when every engine cluster is a run of whole HarfBuzz clusters
// named by its first character.
bool clustersAgree(const std::vector<std::uint32_t>& ours, const std::vector<std::uint32_t>& theirs) {
  if (ours.size() != theirs.size()) return false;
  std::map<std::uint32_t, std::uint32_t> engineOf, first;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const auto [at, added] = engineOf.emplace(theirs[i], ours[i]);
    if (!added && at->second != ours[i]) return false;  // a HarfBuzz cluster split
    const auto [low, fresh] = first.emplace(ours[i], theirs[i]);
    if (!fresh) low->second = std::min(low->second, theirs[i]);
  }
  return std::all_of(first.begin(), first.end(), [](const auto& e) { return e.first == e.second; });
}

std::string hexOf(const std::u16string& text) {
  std::string out;
  char buf[8];
  for (char16_t c : text) {
    std::snprintf(buf, sizeof buf, "%04X ", unsigned(c));
    out += buf;
  }
  return out;
}

TEST(ShapingTest, GeneratedStringsMatchHarfBuzz) {
  const std::string noto = "/usr/share/fonts/truetype/noto/";
  // Strings whose glyphs are known to differ, by script (the generator is
  // seeded, the strings are printed): Arabic one, whose last heh follows a
  // teh marbuta with sukun; Devanagari 31, syllables with a bindu or
  // candrabindu right after a virama, and reph syllables over consonants
  // with a nukta, which the engine orders differently. Clusters and
  // advances agree wherever the glyphs do. A change that adds one fails.
  struct Known {
    const ScriptStrings strings;
    int glyphsDiffer;
  };
  const Known scripts[] = {
      {{"latin", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, latinUnit}, 0},
      {{"arabic", noto + "NotoSansArabic-Regular.ttf", 1, arabicUnit}, 1},
      {{"devanagari", noto + "NotoSansDevanagari-Regular.ttf", 0, devanagariUnit}, 31},
  };
  constexpr int kStrings = 1000;
  for (const Known& known : scripts) {
    const ScriptStrings& s = known.strings;
    SystemFont f(s.font);
    ASSERT_NE(f.font.font(), nullptr) << s.script;
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f.bytes.data()), unsigned(f.bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    gRandom = 0x5EED;
    int glyphsDiffer = 0, clustersDiffer = 0, advancesDiffer = 0;
    for (int n = 0; n < kStrings; ++n) {
      const std::u16string text = generate(s);
      VQT_Error err = 0;
      const Shaping ours = engineShaping(f.font.font(), text, s.level, &err);
      const Shaping theirs = harfbuzzShaping(font, text);
      EXPECT_EQ(err, 0) << s.script << " " << hexOf(text);
      if (ours.glyphs != theirs.glyphs) {
        ++glyphsDiffer;
        std::printf("%s glyphs differ: %s\n", s.script, hexOf(text).c_str());
        continue;
      }
      if (!clustersAgree(ours.clusters, theirs.clusters)) {
        ++clustersDiffer;
        ADD_FAILURE() << s.script << " clusters " << hexOf(text) << "\n ours   "
                      << ::testing::PrintToString(ours.clusters) << "\n theirs "
                      << ::testing::PrintToString(theirs.clusters);
      }
      if (ours.advances != theirs.advances) {
        ++advancesDiffer;
        ADD_FAILURE() << s.script << " advances " << hexOf(text) << "\n ours   "
                      << ::testing::PrintToString(ours.advances) << "\n theirs "
                      << ::testing::PrintToString(theirs.advances);
      }
    }
    std::printf("%s: %d strings, glyphs differ %d, clusters %d, advances %d\n", s.script, kStrings, glyphsDiffer,
                clustersDiffer, advancesDiffer);
    EXPECT_LE(glyphsDiffer, known.glyphsDiffer) << s.script;
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
}

// Glyphs: 1 '1', 2 'f', 3 'i', 4 oldstyle one, 5 lining one, 6 ff, 7 fi
// (historical), 8 'V', 9 'A'; lookups 0 lnum, 1 onum, 2 liga f f, 3 hlig f i.
fw::Bytes featureFont(bool gposKern) {
  fw::SfntFont f =
      fixture::basicFont({{'1', 1}, {'f', 2}, {'i', 3}, {'V', 8}, {'A', 9}, {0x30A2, 1}}, 1000, 10);
  f.tables["GSUB"] = fw::layoutTable(
      {{"latn", {{"", {0, 1, 2, 3}}}}, {"kana", {{"", {0}}}}},
      {{"lnum", {0}}, {"onum", {1}}, {"liga", {2}}, {"hlig", {3}}},
      {{1, 0, {fw::singleSubst({{1, 5}})}}, {1, 0, {fw::singleSubst({{1, 4}})}},
       {4, 0, {fw::ligatureSubst({{{2, 2}, 6}})}}, {4, 0, {fw::ligatureSubst({{{2, 3}, 7}})}}});
  if (gposKern)
    f.tables["GPOS"] = fw::layoutTable({{"latn", {{"", {0}}}}}, {{"kern", {0}}},
                                       {{2, 0, {fw::pairPos({{{8, 9}, {{0, 0, -40, 0}, {}}}}, 4, 0)}}});
  f.tables["kern"] = fw::kernFormat0Table({{8, 9, -100}});
  return fw::writeSfnt(f);
}

TEST(ShapingTest, FeaturesFollowTheSettings) {
  fixture::OpenFont font(featureFont(false));
  struct Case {
    const char* name;
    std::u16string text;
    void (*settings)(VQT_TextStore_*);
    Glyphs expected;
  };
  const Case cases[] = {
      {"default_digits_take_neither", u"1", nullptr, {1}},
      {"oldstyle_takes_onum_never_lnum",
       u"1",
       [](VQT_TextStore_* s) { s->slots[0].props |= 2u << 4; },
       {4}},
      {"lining_takes_lnum", u"1", [](VQT_TextStore_* s) { s->slots[0].props |= 1u << 4; }, {5}},
      {"standard_ligature", u"ff", nullptr, {6}},
      {"historical_ligature_not_by_default", u"fi", nullptr, {2, 3}},
      {"level_one_keeps_no_standard_ligature",
       u"ff",
       [](VQT_TextStore_* s) { s->bounds[1].word1 = (s->bounds[1].word1 & ~7u) | 1; },
       {2, 2}},
      {"zwnj_prevents_the_ligature",
       u"f\u200Cf",
       [](VQT_TextStore_* s) {
         for (std::int32_t i = 0; i <= s->count; ++i) s->bounds[i].word1 |= 1u << 3;
       },
       {2, 2}},
      {"zwj_allows_the_exotic_one",
       u"f\u200Di",
       [](VQT_TextStore_* s) {
         for (std::int32_t i = 0; i <= s->count; ++i) s->bounds[i].word1 |= 1u << 3;
       },
       {7}},
  };
  for (const Case& c : cases) {
    ShapedParagraph s(font.font(), c.text, 0, c.settings);
    EXPECT_EQ(s.store->err, 0) << c.name;
    EXPECT_EQ(s.glyphs(), c.expected) << c.name;
  }
}

TEST(ShapingTest, SubstitutionsThatGrowTheStore) {
  // Each '1' becomes three: the slot arrays move while the run is shaped.
  fw::SfntFont f = fixture::basicFont({{'1', 1}}, 1000, 4);
  f.tables["GSUB"] = fw::layoutTable({{"latn", {{"", {0}}}}, {"DFLT", {{"", {0}}}}}, {{"ccmp", {0}}},
                                     {{2, 0, {fw::multipleSubst({{1, {1, 2, 3}}})}}});
  f.tables["kern"] = fw::kernFormat0Table({{3, 1, -10}});  // read after the substitutions
  fixture::OpenFont font(fw::writeSfnt(f));
  ShapedParagraph s(font.font(), u"1111111", 0, [](VQT_TextStore_* st) {
    for (std::int32_t i = 0; i < st->count; ++i) st->slots[i].nested = const_cast<LocaleRecord*>(localeLookup("en"));
  });
  EXPECT_EQ(s.store->err, 0);
  EXPECT_EQ(s.end, 21);
  EXPECT_EQ(s.store->count, 21);
}

TEST(ShapingTest, PreparationIsLinearOnLongParagraphs) {
  // Removed joiners and split vowels once shifted the rest of the paragraph
  // each: these sizes took minutes that way.
  fixture::OpenFont font(fw::writeSfnt(fixture::basicFont({{'a', 1}})));
  auto repeat = [](const std::u16string& unit, std::size_t n, const std::u16string& head = u"") {
    std::u16string text = head;
    for (std::size_t i = 0; i < n; ++i) text += unit;
    return text;
  };
  constexpr std::size_t kN = 100000;
  const struct {
    std::u16string text;
    std::int32_t slots;
  } cases[] = {
      {repeat(u"\u200D", 2 * kN, u"\u0915"), 1},                 // one syllable, consonant part
      {repeat(u"\u0915\u094D\u200D", kN), std::int32_t(2 * kN)},  // a joiner in every syllable
      {repeat(u"\u0915\u093F\u200D\u200C", kN), std::int32_t(2 * kN)},  // vowel part
      {repeat(u"\u0995\u09CB", kN), std::int32_t(3 * kN)},        // Bengali two-part vowels
      {repeat(u"\u1780\u17BE", kN), std::int32_t(3 * kN)},        // Khmer pre-base parts
      {repeat(u"\u200D", 2 * kN, u"a"), std::int32_t(2 * kN + 1)},  // invisibles on the default path
      {repeat(u"\u0001", 2 * kN, u"a"), std::int32_t(2 * kN + 1)},
  };
  for (const auto& c : cases) {
    ShapedParagraph s(font.font(), c.text);
    EXPECT_EQ(s.store->err, 0);
    EXPECT_EQ(s.end, c.slots) << std::hex << std::uint32_t(c.text[0]);
    EXPECT_EQ(s.store->count, c.slots);
  }
}

TEST(ShapingTest, TibetanPreparationIsLinearInOneLongCluster) {
  // One syllable of 200000 marks: split vowels, invisible joiners and
  // marks out of order once cost a shift of the paragraph, or a pass of
  // swaps, each.
  fixture::OpenFont font(fw::writeSfnt(fixture::basicFont(
      {{0x0F40, 1}, {0x0F39, 2}, {0x0F35, 3}, {0x0F71, 4}, {0x0F72, 5}}, 1000, 8)));
  constexpr std::size_t kN = 100000;
  auto syllable = [](const std::u16string& unit) {
    std::u16string text = u"\u0F40";
    for (std::size_t i = 0; i < kN; ++i) text += unit;
    return text;
  };
  auto glyphs = [](std::uint32_t a, std::uint32_t b) {
    Glyphs g{1};
    g.insert(g.end(), kN, a);
    if (b != 0) g.insert(g.end(), kN, b);
    return g;
  };
  const struct {
    std::u16string text;
    Glyphs expected;
  } cases[] = {
      {syllable(u"\u0F35\u0F39"), glyphs(2, 3)},  // ordering classes 9 and 1 sort stably
      {syllable(u"\u0F73"), glyphs(4, 5)},         // each vowel splits in two
      {syllable(u"\u200D\u0F39"), glyphs(2, 0)},  // the joiners go
  };
  for (const auto& c : cases) {
    ShapedParagraph s(font.font(), c.text);
    EXPECT_EQ(s.store->err, 0);
    EXPECT_EQ(s.end, std::int32_t(c.expected.size()));
    EXPECT_TRUE(s.glyphs() == c.expected) << std::hex << std::uint32_t(c.text[1]);
  }
}

TEST(ShapingTest, IndicReorderingIsFastInOneLongCluster) {
  // A consonant with 200000 vowel signs of two zones, alternating: each
  // sign of the earlier zone once shifted the cluster to reach its place.
  // Reordering comes with a layout table; its one lookup changes nothing.
  fw::SfntFont f = fixture::basicFont({{0x0915, 1}, {0x0901, 2}, {0x0941, 3}}, 1000, 8);
  f.tables["GSUB"] = fw::layoutTable({{"dev2", {{"", {0}}}}}, {{"ccmp", {0}}}, {{1, 0, {fw::singleSubst({{7, 7}})}}});
  fixture::OpenFont font(fw::writeSfnt(f));
  constexpr std::size_t kN = 100000;
  std::u16string text = u"\u0915";
  for (std::size_t i = 0; i < kN; ++i) text += u"\u0901\u0941";
  ShapedParagraph s(font.font(), text);
  ASSERT_EQ(s.store->err, 0);
  ASSERT_EQ(s.end, std::int32_t(2 * kN + 1));
  // The below-base signs go before the candrabindus.
  const Glyphs g = s.glyphs();
  EXPECT_EQ(g[0], 1u);
  EXPECT_EQ(std::count(g.begin() + 1, g.begin() + 1 + kN, 3u), std::ptrdiff_t(kN));
  EXPECT_EQ(std::count(g.begin() + 1 + kN, g.end(), 2u), std::ptrdiff_t(kN));
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A GSUB whose 'ccmp' lists `lookups` lookups that all share one lookup
// table over the subtable (lookup list entries may point at one table, so
// the offsets stay forward and within 16 bits), under 'DFLT'.
fw::Bytes sharedLookups(std::uint16_t lookups, std::uint16_t type, const fw::BlockPtr& subtable) {
  fw::BlockPtr lookup = fw::block();
  lookup->u16(type).u16(0).u16(1).offset16(subtable);
  fw::BlockPtr lookupList = fw::block();
  fw::BlockPtr feature = fw::block();
  lookupList->u16(lookups);
  feature->u16(0).u16(lookups);
  for (std::uint16_t i = 0; i < lookups; ++i) {
    lookupList->offset16(lookup);
    feature->u16(i);
  }
  fw::BlockPtr featureList = fw::block();
  featureList->u16(1).tag("ccmp").offset16(feature);
  fw::BlockPtr langSys = fw::block();
  langSys->u16(0).u16(0xFFFF).u16(1).u16(0);
  fw::BlockPtr script = fw::block();
  script->offset16(langSys).u16(0);
  fw::BlockPtr scriptList = fw::block();
  scriptList->u16(1).tag("DFLT").offset16(script);
  fw::BlockPtr root = fw::block();
  root->u32(0x00010000).offset16(scriptList).offset16(featureList).offset16(lookupList);
  return fw::serialize(root);
}

TEST(ShapingTest, HostileLookupsStopWithinTheParagraphsWork) {
  // Glyph 1 'a', 2 alef, 5 a ligature no text reaches, 9 unmapped.
  fw::BlockPtr empty = fw::block();
  empty->u16(5).u16(0);  // a ligature of no components
  fw::BlockPtr ligatureSet = fw::block();
  ligatureSet->u16(30000);
  for (int k = 0; k < 30000; ++k) ligatureSet->offset16(empty);
  fw::BlockPtr ligatures = fw::block();
  ligatures->u16(1).offset16(fw::coverage({1})).u16(1).offset16(ligatureSet);
  fw::BlockPtr records = fw::block();  // a context of 'a' whose 16000 records all point past it
  records->u16(3).u16(1).u16(16000).offset16(fw::coverage({1}));
  for (int k = 0; k < 16000; ++k) records->u16(5).u16(0);
  std::u16string alternating;
  for (int k = 0; k < 100; ++k) alternating += u"a\u05D0";
  struct Case {
    const char* name;
    fw::Bytes gsub;
    std::u16string text;
  };
  const Case cases[] = {
      // Each 'a' walked 30000 empty ligatures in each of 2000 lookups.
      {"ligatures_without_components", sharedLookups(2000, 4, ligatures), std::u16string(20, u'a')},
      // Each 'a' skipped 16000 records in each of 2000 lookups.
      {"records_out_of_range", sharedLookups(2000, 5, records), std::u16string(20, u'a')},
      // 32000 lookups that apply nowhere, over a run per character.
      {"idle_lookups_per_run", sharedLookups(32000, 1, fw::singleSubst({{9, 8}})), alternating},
  };
  for (const Case& c : cases) {
    fw::SfntFont f = fixture::basicFont({{'a', 1}, {0x05D0, 2}}, 1000, 10);
    f.tables["GSUB"] = c.gsub;
    fixture::OpenFont font(fw::writeSfnt(f));
    ASSERT_NE(font.font(), nullptr) << c.name;
    const double before = threadSeconds();
    ShapedParagraph s(font.font(), c.text);
    const double spent = threadSeconds() - before;
    // The paragraph's budget is well under a million units of a few
    // nanoseconds (0.16 s under the address sanitizer); the unbounded walks
    // took seconds.
    EXPECT_LT(spent, 1.0 * time_bounds::kSanitizerSlowdown) << c.name;
    EXPECT_EQ(engineErrorKind(s.store->err), kEngineStackOverflow) << c.name;
  }
}

// An Apple kern table of 70000 subtables, each kerning (1, 2) by value:
// the sum saturates at the 32-bit ends.
fw::Bytes saturatingKern(std::int16_t value) {
  fw::ByteOut kern;
  kern.u32(0x00010000);
  kern.u32(70000);
  for (int i = 0; i < 70000; ++i) {
    kern.u32(22);  // length, coverage horizontal format 0, tuple index 0
    kern.u16(0);
    kern.u16(0);
    kern.u16(1);  // one pair
    kern.u16(6);
    kern.u16(0);
    kern.u16(0);
    kern.u16(1);
    kern.u16(2);
    kern.s16(value);
  }
  return kern.bytes;
}

TEST(ShapingTest, AdvancesSaturate) {
  // Glyph 1 advances 200 units; the kern table's saturated sum and then a
  // 'mark' adjustment of the same sign push it past the 32-bit range.
  struct Case {
    const char* name;
    std::int16_t kern, adjustment;
    bool positive;
  };
  const Case cases[] = {
      {"kerning_past_the_top", 32767, 1000, true},
      {"adjustment_past_the_bottom", -32768, -1000, false},
  };
  for (const Case& c : cases) {
    fw::SfntFont f = fixture::basicFont({{'A', 1}, {'B', 2}}, 1000, 4);
    f.tables["kern"] = saturatingKern(c.kern);
    f.tables["GPOS"] = fw::layoutTable({{"latn", {{"", {0}}}}}, {{"mark", {0}}},
                                       {{1, 0, {fw::singlePos({1}, {0, 0, c.adjustment, 0})}}});
    fixture::OpenFont font(fw::writeSfnt(f));
    ShapedParagraph s(font.font(), u"AB", 0, [](VQT_TextStore_* st) { boundarySetKerning(st->bounds[1], 1); });
    EXPECT_EQ(s.store->err, 0) << c.name;
    const std::int32_t advance = s.store->slots[0].advance;
    if (c.positive) EXPECT_EQ(advance, 0x7FFFFFFF) << c.name;
    else EXPECT_LE(advance, -0x7FFFFFFF) << c.name;
  }
}

TEST(ShapingTest, KerningClassSubtablesPayFromTheParagraph) {
  // 20000 format-2 subtables that all kern 'A' against 'B': every pair of
  // a paragraph of 400 read each of them.
  fw::ByteOut kern;
  kern.u16(0);
  kern.u16(20000);
  for (int k = 0; k < 20000; ++k) {
    for (std::uint32_t w : {0u, 32u, 0x0201u, 2u, 14u, 20u, 26u, 1u, 1u, 26u, 2u, 1u, 0u}) kern.u16(w);
    kern.s16(-1);
    kern.u16(0);
    kern.u16(0);
  }
  fw::SfntFont f = fixture::basicFont({{'A', 1}, {'B', 2}}, 1000, 4);
  f.tables["kern"] = kern.bytes;
  fixture::OpenFont font(fw::writeSfnt(f));
  std::u16string text;
  for (int k = 0; k < 200; ++k) text += u"AB";
  const double before = threadSeconds();
  ShapedParagraph s(font.font(), text, 0, [](VQT_TextStore_* st) {
    for (std::int32_t i = 0; i <= st->count; ++i) boundarySetKerning(st->bounds[i], 1);
  });
  EXPECT_LT(threadSeconds() - before, 1.0);
  EXPECT_EQ(engineErrorKind(s.store->err), kEngineStackOverflow);
}

TEST(ShapingTest, KerningTableOnlyWithoutGposKern) {
  for (bool gpos : {false, true}) {
    fixture::OpenFont font(featureFont(gpos));
    ShapedParagraph s(font.font(), u"VA", 0, [](VQT_TextStore_* st) { boundarySetKerning(st->bounds[1], 1); });
    // Glyph 8 advances 900 units of a 1000-unit em at 2048: the table's -100
    // or the positioning feature's -40, never both.
    const std::int32_t units = gpos ? 900 - 40 : 900 - 100;
    EXPECT_EQ(s.store->slots[0].advance, fixMulDiv(units, 2048, 1000)) << gpos;
  }
  EXPECT_EQ(shapeScriptTag(30), fontTag("kana"));
  EXPECT_EQ(shapeScriptTag(28), fontTag("kana"));
  EXPECT_EQ(shapeScriptTag(77), fontTag("DFLT"));
}

}  // namespace
