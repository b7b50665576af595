// Tests of the older model's TextFormat class (native class 110): unset
// properties, the setters' conversions by SWF version, the constructor's
// arguments and the accessors a version installs, and the record's rules
// as a field's formats receive and give them back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "api/text/text_format_record.h"
#include "older/text/text_format_natives.h"
#include "tests/older/natives/natives_test_support.h"
#include "tests/older/text/text_test_support.h"

namespace {

using namespace text_natives_test;

TEST(TextFormatNativesTest, FreshFormatReadsNullExceptDisplay) {
  TextStage s(8);
  ScriptObject* format = s.format();
  for (std::int32_t p = 0; p < kFormatPropertyCount; ++p)
    EXPECT_EQ(s.shown(s.formatGet(format, p)), p == kDisplay ? "block" : "null") << p;
  // The constructor's arguments, margins unclamped; blockIndent has none.
  ScriptObject* made = s.format({s.f.string("Arial"), s.f.number(12.7), s.f.integer(0xFF), s.f.integer(1),
                                 ScriptAtom::null(), ScriptAtom(), s.f.string("u"), s.f.string("t"),
                                 s.f.string("CENTER"), s.f.integer(-5)});
  EXPECT_EQ(s.shown(s.formatGet(made, kFont)), "Arial");
  // The constructor drops the fraction of 12.7 even in SWF 8 content, while the size setter rounds
  // there, as the conversion cases below show with 12.6 becoming 13.
  EXPECT_EQ(s.shown(s.formatGet(made, kSize)), "12");
  EXPECT_EQ(s.shown(s.formatGet(made, kColor)), "255");
  EXPECT_EQ(s.shown(s.formatGet(made, kBold)), "true");
  // A null argument leaves its property unset, the same as if it had not been given.
  EXPECT_EQ(s.shown(s.formatGet(made, kItalic)), "null");
  EXPECT_EQ(s.shown(s.formatGet(made, kAlign)), "center");
  // The setter would raise -5 to 0; the constructor stores it unchanged.
  EXPECT_EQ(s.shown(s.formatGet(made, kLeftMargin)), "-5");
  // A receiver that is no text format, and a method outside the table.
  ScriptObject* plain = s.f.object();
  EXPECT_TRUE(s.formatGet(plain, kFont).isUndefined());
  EXPECT_TRUE(s.call(kTextFormat, 44, format).isUndefined());
}

TEST(TextFormatNativesTest, SettersConvertByVersion) {
  struct Case {
    std::uint8_t version;
    FormatProperty property;
    std::function<ScriptAtom(TextStage&)> value;
    const char* shown;
  };
  const auto num = [](double v) { return [v](TextStage& s) { return s.f.number(v); }; };
  const auto str = [](const char* v) { return [v](TextStage& s) { return s.f.string(v); }; };
  // One stop is a fractional number and the other a string, so a single case covers both the
  // rounding and the conversion of elements.
  const auto stops = [](TextStage& s) {
    return OlderFixture::value(s.f.array({s.f.number(10.7), s.f.string("20")}));
  };
  // SWF 7 cuts fractions, 12.6 to 12, where SWF 8 rounds, 12.6 to 13 but 12.5 to 12. A negative
  // indent is kept from SWF 8 on, yet a negative left margin becomes 0 in both. The colour -1
  // keeps all 32 bits here and reads 4294967295. Align names ignore case while display names do
  // not, so "NONE" falls back to "block", and a font name ends at a quote.
  const Case cases[] = {
      {7, kSize, num(12.6), "12"},         {8, kSize, num(12.6), "13"},
      {8, kSize, num(12.5), "12"},         {7, kIndent, num(-5), "0"},
      {8, kIndent, num(-5), "-5"},         {7, kLeftMargin, num(-5), "0"},
      {8, kLeftMargin, num(-5), "0"},      {8, kLeftMargin, num(NAN), "0"},
      {8, kColor, num(-1), "4294967295"},  {7, kTabStops, stops, "10|20"},
      {8, kTabStops, stops, "11|20"},      {8, kDisplay, str("NONE"), "block"},
      {8, kDisplay, str("inline"), "inline"}, {8, kAlign, str("JUSTIFY"), "justify"},
      {8, kLetterSpacing, num(1.5), "1.5"}, {8, kFont, str("Ar\"ial"), "Ar"},
  };
  for (const Case& c : cases) {
    TextStage s(c.version);
    ScriptObject* format = s.format();
    s.formatSet(format, c.property, c.value(s));
    const ScriptAtom got = s.formatGet(format, c.property);
    // Tab stops come back as an array, so their elements are joined with "|" for the comparison;
    // the other properties are shown directly.
    const std::string shown = c.property == kTabStops ? natives_test::elements(s.f, got.object()) : s.shown(got);
    EXPECT_EQ(shown, c.shown) << int(c.version) << " " << c.property;
  }
}

TEST(TextFormatNativesTest, NullClearsButAlignAndDisplayIgnoreIt) {
  TextStage s(8);
  ScriptObject* format = s.format({s.f.string("Arial"), s.f.integer(12)});
  s.formatSet(format, kAlign, s.f.string("right"));
  s.formatSet(format, kDisplay, s.f.string("none"));
  // The three writes end differently. Null clears the size and leaves the font alone, align keeps
  // "right" after its null, and display reads "block" after the undefined value.
  s.formatSet(format, kSize, ScriptAtom::null());
  s.formatSet(format, kAlign, ScriptAtom::null());
  s.formatSet(format, kDisplay, ScriptAtom());
  EXPECT_EQ(s.shown(s.formatGet(format, kSize)), "null");
  EXPECT_EQ(s.shown(s.formatGet(format, kFont)), "Arial");
  EXPECT_EQ(s.shown(s.formatGet(format, kAlign)), "right");
  EXPECT_EQ(s.shown(s.formatGet(format, kDisplay)), "block");
  // An empty list clears the stops but keeps their bit.
  s.formatSet(format, kTabStops, OlderFixture::value(s.f.array({s.f.integer(5)})));
  s.formatSet(format, kTabStops, OlderFixture::value(s.f.array({})));
  EXPECT_EQ(natives_test::elements(s.f, s.formatGet(format, kTabStops).object()), "");
  ScriptObject* fresh = s.format();
  s.formatSet(fresh, kTabStops, OlderFixture::value(s.f.array({})));
  // This format never had stops, so the empty list leaves the property unset and it reads null.
  // The format above had them set once and reads an empty array instead.
  EXPECT_EQ(s.shown(s.formatGet(fresh, kTabStops)), "null");
}

TEST(TextFormatNativesTest, SwfSevenPrototypeHasNoKerningAccessors) {
  for (const std::uint8_t version : {7, 8}) {
    TextStage s(version);
    // The prototype is an object made just for this test, so the accessors found on it below were
    // put there by the constructor call.
    ScriptObject* prototype = s.f.object();
    auto* format = static_cast<ScriptObject*>(s.f.player().newScriptObject(prototype));
    s.call(kTextFormat, 0, format, {}, true);
    // Kerning appears on the prototype from SWF 8 content, display in both versions. The text
    // measuring method is looked up on the new format itself, not on the prototype.
    EXPECT_EQ(prototype->findSlotByName("kerning") != nullptr, version == 8);
    EXPECT_NE(prototype->findSlotByName("display"), nullptr);
    EXPECT_NE(format->findSlotByName("getTextExtent"), nullptr);
  }
}

// The record's rules as a field's formats take and give them.
TEST(TextFormatNativesTest, RecordRulesThroughAField) {
  const std::string longUrl(200, 'u');
  for (const std::uint8_t version : {7, 8}) {
    TextStage s(version, "abcdef");
    ScriptObject* format = s.format();
    s.formatSet(format, kUrl, s.f.string(longUrl.c_str()));
    s.formatSet(format, kTarget, s.f.string(std::string(40, 't').c_str()));
    s.call(kTextField, 102, s.self, {OlderFixture::value(format)});
    ScriptAtom read = s.call(kTextField, 101, s.self, {s.f.integer(0)});
    ScriptObjectBase* got = read.object();
    ASSERT_NE(got, nullptr);
    // SWF 7 content cuts the 200-character URL to 128 and SWF 8 keeps it whole. The 40-character
    // target is cut to 31 in both versions.
    EXPECT_EQ(s.shown(s.formatGet(got, kUrl)).size(), version >= 8 ? 200u : 128u);
    EXPECT_EQ(s.shown(s.formatGet(got, kTarget)).size(), 31u);
  }
  TextStage s(8, "aaa");
  // Sizes 12, 14, 12 gather as unset; margins of 300 and 301 twips as 15.
  const std::int32_t sizes[] = {12, 14, 12};
  // Each character gets its own size. The first and last are both 12, so the gathering must
  // remember that 14 differed and must not take the size up again at the third character.
  for (std::int32_t i = 0; i < 3; ++i) {
    ScriptObject* format = s.format({ScriptAtom(), s.f.integer(sizes[i])});
    s.call(kTextField, 102, s.self, {s.f.integer(i), OlderFixture::value(format)});
  }
  // A copy of the paragraph format is changed and then stored as the field's current format, so
  // the margins of the existing text stay as they were.
  EParaFormat para = *s.field().getParaFormat(0);
  para.m_leftMargin = 300;
  para.m_rightMargin = 301;
  TextFormatRecord record;
  // A name starting with "<" is stored as an empty font, yet the property still counts as set.
  // That differs from a font that was not given.
  record.setFont(u"<b>");
  EXPECT_TRUE(record.isSet(TextFormatRecord::kFont));
  EXPECT_EQ(record.font, u"");
  TextFormatRecord fromPara;
  s.field().m_currentParaFormat = para;
  fromPara.readDefaults(s.field());
  // Twips are divided by twenty and the rest dropped: 300 gives 15 exactly, and 301 gives 15.05,
  // which also reads 15.
  EXPECT_EQ(fromPara.leftMargin, 15);
  EXPECT_EQ(fromPara.rightMargin, 15);
  ScriptObjectBase* whole = s.call(kTextField, 101, s.self).object();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(s.shown(s.formatGet(whole, kSize)), "null");
}

}  // namespace
