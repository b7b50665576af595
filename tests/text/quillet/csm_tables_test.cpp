/*
 * Checks how text settings and cutoff tables combine into the cutoffs used for drawing text. The
 * tests follow the path of the data: a settings record is read from tag bytes, a table is found by
 * name and style, the rows on either side of a text size are picked, and those rows are
 * interpolated and adjusted by the settings. The last tests work on a small movie with one font
 * per kind of font tag, and check which table each font gets and how a font's stored table pointer
 * is cleared.
 */
#include "text/quillet/csm_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/display/csm_settings.h"
#include "tests/text/quillet/font_fixture.h"
#include "text/quillet/font_renderer_data.h"
#include "text/quillet/quillet.h"

namespace csm_tables_test {

using namespace quillet;
using namespace quillet_fonts;

// Row sizes are kept in pixels, while the tests name them in points: a 6-point row is stored as 8
// pixels. Exact float comparisons hold only if the expected sizes are multiplied by this same
// constant.
constexpr float kPixelsPerPoint = 1.3333334f;

// The cast is needed because entries() cannot be called on a const table; the list is only read
// here.
const CSMEntry* entryAt(const CSMTable& table, std::int32_t i) {
  return static_cast<const CSMEntry*>(const_cast<CSMTable&>(table).entries().get(i));
}

// A null side means that no row of the wanted colour lies on that side of the size.
struct Bracket {
  const CSMEntry* lower = nullptr;
  const CSMEntry* upper = nullptr;
};

Bracket bracket(const CSMTable& table, float size, std::int32_t colorType) {
  Bracket b;
  table.findEntries(size, colorType, &b.lower, &b.upper);
  return b;
}

TEST(CSMSettingsTest, TheTagRecord) {
  // The first byte packs two values from the top: 0x48 is 01 001 000 in bits, so antiAlias 1 and
  // gridFit 1, and 0x90 is 10 010 000, so 2 and 2. Two little-endian floats follow, for instance
  // 00 00 48 C2 for -50. Nine bytes are enough. With eight, even the complete thickness is dropped
  // and the result equals that for no data, with gridFit 7.
  const struct {
    const char* name;
    std::vector<std::uint8_t> body;
    bool present;
    std::int32_t antiAlias, gridFit;
    float thickness, sharpness;
  } cases[] = {
      {"advanced, pixel fit", {0x48, 0, 0, 0x48, 0xC2, 0, 0, 0x80, 0x3F, 0}, true, 1, 1, -50.0f, 1.0f},
      {"undefined values kept", {0x90, 0, 0, 0, 0, 0, 0, 0, 0}, true, 2, 2, 0.0f, 0.0f},
      {"no settings data", {}, false, 0, 7, 0.0f, 0.0f},
      {"cut short: as none", {0x48, 0, 0, 0x48, 0xC2, 0, 0, 0x80}, true, 0, 7, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    // The id passed in is 0x1000C; only its low 16 bits, 0x000C, are kept, which gives 12.
    CSMSettings* s = CSMSettings::readFromSWF(c.present ? c.body.data() : nullptr, std::int32_t(c.body.size()),
                                              nullptr, 0x1000C);
    EXPECT_EQ(s->antiAliasType, c.antiAlias) << c.name;
    EXPECT_EQ(s->gridFitType, c.gridFit) << c.name;
    EXPECT_EQ(s->thickness, c.thickness) << c.name;
    EXPECT_EQ(s->sharpness, c.sharpness) << c.name;
    EXPECT_EQ(s->characterId, 12u) << c.name << ": 16 bits";
    EXPECT_FALSE(s->absoluteCutoffs) << c.name;
    // The reader hands over a new object on each call, also for absent or short data, and the
    // caller deletes it.
    delete s;
  }
}

TEST(CSMTablesTest, BuiltInTables) {
  Quillet q(nullptr, 10);
  // No load call comes before this: constructing the Quillet has already filled the list, so the
  // repeated load at the end must leave the count at 49.
  ArrayList& tables = q.m_tables.tables();
  ASSERT_EQ(tables.size(), 49);
  const auto table = [&](std::int32_t i) { return static_cast<CSMTable*>(tables.get(i)); };
  EXPECT_STREQ(table(0)->name.c_str(), "default");
  EXPECT_STREQ(table(4)->name.c_str(), "Arial");
  EXPECT_EQ(table(4)->style, 2);
  EXPECT_STREQ(table(48)->name.c_str(), "Windgdings") << "names kept as content uses them";
  // "default": the light rows first, each row twice.
  CSMTable& fallback = *table(0);
  ASSERT_EQ(fallback.entries().size(), 8);
  EXPECT_EQ(entryAt(fallback, 0)->colorType, kLightText);
  EXPECT_EQ(entryAt(fallback, 4)->colorType, kDarkText);
  EXPECT_EQ(entryAt(fallback, 2)->fontSize, 16 * kPixelsPerPoint);
  // "Georgia" style 2 keeps its two 6-point light rows.
  CSMTable* georgia = q.m_tables.find("Georgia", 2);
  ASSERT_NE(georgia, nullptr);
  ASSERT_EQ(georgia->entries().size(), 7);
  EXPECT_EQ(entryAt(*georgia, 3)->fontSize, entryAt(*georgia, 4)->fontSize);
  EXPECT_EQ(entryAt(*georgia, 4)->insideCutoff, 0.105f);
  for (std::int32_t i = 0; i < georgia->entries().size(); ++i) EXPECT_EQ(entryAt(*georgia, i)->factor, 1.0f);

  q.loadDefaultTables();
  EXPECT_EQ(tables.size(), 49) << "loaded once";
}

TEST(CSMTablesTest, FindPrefersTheStyleThenBoldItalic) {
  CSMTables set;
  auto* regular = new CSMTable("Georgia", 0);
  auto* italic = new CSMTable("Georgia", 2);
  set.tables().add(regular);
  set.tables().add(italic);
  // Bold falls back to bold italic only, so with just a regular and an italic table present the
  // lookup fails.
  EXPECT_EQ(set.find("Georgia", 1), nullptr);
  EXPECT_EQ(set.find("Georgia", 2), italic);
  EXPECT_EQ(set.find("georgia", 0), nullptr) << "names compare exactly";
  auto* boldItalic = new CSMTable("Georgia", 3);
  auto* laterBoldItalic = new CSMTable("Georgia", 3);
  set.tables().add(boldItalic);
  set.tables().add(laterBoldItalic);
  // The two rules scan to different ends: with two style 3 tables, a request for style 1 gets the
  // later one and a request for style 3 the earlier one.
  EXPECT_EQ(set.find("Georgia", 1), laterBoldItalic) << "the last bold-italic table serves bold";
  EXPECT_EQ(set.find("Georgia", 2), italic);
  EXPECT_EQ(set.find("Georgia", 3), boldItalic) << "an exact match is the first";
  EXPECT_EQ(set.find("Georgia", 0), regular);
  CSMTables onlyBoldItalic;
  onlyBoldItalic.tables().add(new CSMTable("Georgia", 3));
  EXPECT_EQ(onlyBoldItalic.find("Georgia", 0), nullptr) << "never for regular text";
  CSMTables empty;
  EXPECT_EQ(empty.find("Georgia", 0), nullptr);
}

TEST(CSMTablesTest, BracketingRows) {
  Quillet q(nullptr, 10);
  const CSMTable& arial = *q.m_tables.find("Arial", 0);
  const struct {
    const char* name;
    float size;
    std::int32_t colorType;
    // Zero works as the marker because the loop turns a null row into size 0.0, which equals 0
    // points times the constant.
    float lowerPoints, upperPoints;  // 0: none
  } cases[] = {
      {"between", 10.0f, kDarkText, 6, 8},
      {"below the smallest", 7.0f, kDarkText, 0, 6},
      {"at a row", 8.0f, kDarkText, 6, 8},
      {"at or above the largest", 30.0f, kDarkText, 20, 0},
      {"light rows", 10.0f, kLightText, 6, 9},
  };
  for (const auto& c : cases) {
    // The lower row is the largest size not above the text size, the upper the smallest strictly
    // above it. At 8.0 pixels the 6-point row, itself 8 pixels, is therefore the lower one and the
    // 8-point row, about 10.67 pixels, the upper.
    const Bracket b = bracket(arial, c.size, c.colorType);
    EXPECT_EQ(b.lower != nullptr ? b.lower->fontSize : 0.0f, c.lowerPoints * kPixelsPerPoint) << c.name;
    EXPECT_EQ(b.upper != nullptr ? b.upper->fontSize : 0.0f, c.upperPoints * kPixelsPerPoint) << c.name;
  }
  // Among equal sizes the later row is the lower one, the earlier the upper.
  CSMTable twins("Twins", 0);
  const CSMEntry* first = twins.addEntry(10, 0, 0.1f, -0.1f);
  const CSMEntry* second = twins.addEntry(10, 0, 0.2f, -0.2f);
  EXPECT_EQ(bracket(twins, 10, 0).lower, second);
  EXPECT_EQ(bracket(twins, 9, 0).upper, first);
  CSMTable none("None", 0);
  const Bracket b = bracket(none, 10, 0);
  EXPECT_EQ(b.lower, nullptr);
  EXPECT_EQ(b.upper, nullptr);
}

TEST(CSMTablesTest, InterpolationAndSettings) {
  Quillet q(nullptr, 10);
  const CSMTable& arial = *q.m_tables.find("Arial", 0);
  CSMSettings plain;
  // Size 10 lies between rows at 8 and about 10.67 pixels, three quarters of the way up, so the
  // adjusted inside value 0.4795 has moved on from the lower row's 0.436.
  const Bracket b = bracket(arial, 10.0f, kDarkText);
  CSMEntry out{};
  applyToEntries(plain, 10.0f, out, b.lower, b.upper);
  EXPECT_NEAR(out.adjustedInside, 0.4795f, 1e-6f);
  EXPECT_NEAR(out.adjustedOutside, -0.4325f, 1e-6f);
  EXPECT_EQ(out.insideCutoff, 0.436f) << "the copied row keeps its own cutoffs";
  EXPECT_EQ(out.fontSize, 6 * kPixelsPerPoint);

  const CSMEntry row{20.0f, 0, 0.61f, -0.47f, 1.0f, 0, 0};
  // The expected shifts work out as (-sharpness / 2 - thickness) * size / 10000 inside and
  // (sharpness / 2 - thickness) * size / 10000 outside. For 400, 200 and size 20 that is -0.8 and
  // 0. Settings of 1000 and -500 give the same shifts as 400 and -200. With absolute cutoffs the
  // row's 0.61 and -0.47 are left out and the shifts stand alone.
  const struct {
    const char* name;
    float sharpness, thickness;
    bool absolute;
    float inside, outside;
  } cases[] = {
      {"narrowed and thinned", 400, 200, false, 0.61f - 0.8f, -0.47f + 0.0f},
      {"clamped", 1000, -500, false, 0.61f + 0.0f, -0.47f + 0.8f},
      {"absolute", 400, 200, true, -0.8f, 0.0f},
  };
  for (const auto& c : cases) {
    CSMSettings s;
    s.sharpness = c.sharpness;
    s.thickness = c.thickness;
    s.absoluteCutoffs = c.absolute;
    CSMEntry adjusted{};
    applyToEntries(s, 20.0f, adjusted, &row, nullptr);
    EXPECT_NEAR(adjusted.adjustedInside, c.inside, 1e-6f) << c.name;
    EXPECT_NEAR(adjusted.adjustedOutside, c.outside, 1e-6f) << c.name;
    CSMEntry fromUpper{};
    // With a row on one side only there is nothing to interpolate, so either side must give the
    // same result.
    applyToEntries(s, 20.0f, fromUpper, nullptr, &row);
    EXPECT_EQ(fromUpper.adjustedInside, adjusted.adjustedInside) << c.name << ": an upper row alone";
  }
}

struct TableFonts {
  FontMovie m;
  Quillet q{nullptr, 10};

  // Static because the constructor calls it to build the movie. The ids 1 to 5 given here are the
  // ones the tests pass to character().
  static std::vector<swfw::Tag> tags() {
    swfw::Font two = fontOf(1, "Plain", {glyph('A', rectangleGlyph(0, 0, 10, -10))});
    swfw::Font hinted = fontOf(2, "Hinted", {glyph('A', rectangleGlyph(0, 0, 10, -10))});
    swfw::Font georgia = fontOf(3, "Georgia", {glyph('A', rectangleGlyph(0, 0, 10, -10))});
    georgia.bold = true;
    georgia.italic = true;
    swfw::AlignZone zone;
    return {swfw::defineFont2(two),
            swfw::defineFont3(hinted),
            swfw::defineFontAlignZones(2, 2, {zone}),
            swfw::defineFont2(georgia),
            swfw::defineFont(4, {rectangleGlyph(0, 0, 10, -10)}),
            swfw::defineFont4(5, 0, "Georgia", {})};
  }
  TableFonts() : m(tags()) {}
  // The name is passed apart from the font, so a test can look up one font under another name, as
  // with font 1 and "Tahoma". The "(none)" text keeps a missing table from being dereferenced.
  const char* tableOf(std::uint16_t id, const char* name) {
    CSMTable* table = q.findTableForFont(&m.movie, name, *m.character(id));
    return table != nullptr ? table->name.c_str() : "(none)";
  }
};

TEST(CSMTablesTest, TablesForFonts) {
  TableFonts f;
  EXPECT_STREQ(f.tableOf(1, "Plain"), "Courier New") << "DefineFont2 without a table or zones";
  EXPECT_STREQ(f.tableOf(2, "Hinted"), "Arial Black") << "the zone tag's hint 2";
  EXPECT_STREQ(f.tableOf(4, "Old"), "Arial") << "DefineFont";
  EXPECT_STREQ(f.tableOf(1, "Tahoma"), "Tahoma") << "a built-in table of the name";
  // Georgia bold italic: no table of style 3 or 0 in the movie; the built-in
  // regular one.
  CSMTable* georgia = f.q.findTableForFont(&f.m.movie, "Georgia", *f.m.character(3));
  ASSERT_NE(georgia, nullptr);
  EXPECT_EQ(georgia->style, 0);
  // The movie's own table wins, style first.
  auto* movieTables = dynamic_cast<CSMTables*>(f.m.movie.getCsmTables());
  ASSERT_NE(movieTables, nullptr);
  // Added only after the built-in lookups above, since from here on this table takes the place of
  // the built-in Georgia for font 3.
  auto* own = new CSMTable("Georgia", 3);
  movieTables->tables().add(own);
  EXPECT_EQ(f.q.findTableForFont(&f.m.movie, "Georgia", *f.m.character(3)), own);
  EXPECT_STREQ(f.tableOf(5, "Georgia"), "Arial") << "DefineFont4 always gets the built-in Arial";
  EXPECT_EQ(f.q.findTableForFont(&f.m.movie, "Georgia", *f.m.character(5)), f.q.m_tables.find("Arial", 0));
  EXPECT_EQ(f.q.findTableForFont(nullptr, "Plain", *f.m.character(1)), f.q.m_tables.find("Courier New", 0))
      << "without a movie";
}

TEST(CSMTablesTest, ForgettingAFontsTable) {
  TableFonts f;
  FontRendererData* data = fontRendererData(*f.m.character(1));
  ASSERT_NE(data, nullptr);
  // Set by hand, as no text is drawn here; the test needs a non-null pointer to see it cleared.
  data->csmTable = f.q.m_tables.find("Arial", 0);
  EXPECT_EQ(forgetFontTable(&f.m.movie, "Plain", 0), f.m.character(1));
  EXPECT_EQ(data->csmTable, nullptr);
  FontRendererData* georgia = fontRendererData(*f.m.character(3));
  georgia->csmTable = f.q.m_tables.find("Arial", 0);
  // Style 3 is bold (1) plus italic (2), matching the two flags set on font 3.
  EXPECT_EQ(forgetFontTable(&f.m.movie, "Georgia", 3), f.m.character(3)) << "found by name and style";
  EXPECT_EQ(georgia->csmTable, nullptr);
  // An unknown name or a null movie yields null instead of a font.
  EXPECT_EQ(forgetFontTable(&f.m.movie, "Nothing", 0), nullptr);
  EXPECT_EQ(forgetFontTable(nullptr, "Plain", 0), nullptr);
}

}  // namespace csm_tables_test
