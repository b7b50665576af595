// TextFormat's properties (unset is null, each setter's conversion), its
// constructor, the constant classes and the value classes of sprax.text.
#include <cmath>
#include <limits>
#include <string>

#include "api/text/text_format_record.h"
#include "api/text/text_value_objects.h"
#include "tests/api/text/text_test_support.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"

namespace text_api_test {
namespace {

using FormatTest = TextFixture;

TEST(TextScriptIntTest, RoundsTiesToEvenAndSaturates) {
  struct Case {
    double in;
    std::int32_t out;
  };
  // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int before the
  // minus sign is applied.
  const Case cases[] = {{12.5, 12}, {13.5, 14}, {-2.5, -2}, {20.6, 21}, {std::nan(""), 0}, {1e12, 2147483647},
                        {-1e12, -2147483647 - 1}, {-0.4, 0}};
  for (const Case& c : cases) EXPECT_EQ(textScriptInt(c.in), c.out) << c.in;
}

// Null stands for unset, which lets a format change some properties of a text and leave the
// others. display is the one that starts with a value.
TEST_F(FormatTest, NewFormatHasEveryPropertyNullButDisplay) {
  zemplar::TextFormatObject* format = newFormat();
  const char* names[] = {"font",   "size",   "color",      "bold",        "italic",  "underline", "url",
                         "target", "align",  "leftMargin", "rightMargin", "indent",  "leading",   "blockIndent",
                         "bullet", "kerning", "letterSpacing", "tabStops"};
  for (const char* name : names) EXPECT_TRUE(isNull(get(format, name))) << name;
  EXPECT_EQ(textOf(format, "display"), "block");
}

TEST_F(FormatTest, ConstructorSetsOnlyTheNonNullArguments) {
  // The format string has one letter per argument, here four atoms in constructor order: font,
  // size, color and bold.
  auto* format = kept.keep(top->constructWithFormat<"aaaa">(top->playerClass(zemplar::TextFormatClass::kPlayerClassId),
                                                            atom::kNullString, num(12), atom::kNullObject,
                                                            atom::kTrue));
  EXPECT_EQ(numberOf(format, "size"), 12);
  EXPECT_EQ(get(format, "bold"), atom::kTrue);
  // The record's mask has a bit for each property that is set. Comparing it whole also proves that
  // the two nulls set no bit, which reading size and bold could not show.
  EXPECT_EQ(static_cast<zemplar::TextFormatObject*>(format)->record().mask,
            TextFormatRecord::kSize | TextFormatRecord::kBold);
}

// Each setter converts in its own way: size and indent round to an int, letterSpacing keeps its
// fraction, bold takes the truth of the value, and null clears the property.
TEST_F(FormatTest, NumbersRoundToNearestEvenAndNullUnsets) {
  zemplar::TextFormatObject* format = newFormat();
  set(format, "size", num(12.5));
  EXPECT_EQ(numberOf(format, "size"), 12);
  set(format, "size", num(13.5));
  EXPECT_EQ(numberOf(format, "size"), 14);
  set(format, "size", strAtom("7"));
  EXPECT_EQ(numberOf(format, "size"), 7) << "ToNumber of a string";
  set(format, "size", atom::kNullObject);
  EXPECT_TRUE(isNull(get(format, "size")));
  set(format, "indent", num(std::nan("")));
  EXPECT_EQ(numberOf(format, "indent"), 0) << "NaN gives an int without failing";
  set(format, "letterSpacing", num(1.5));
  EXPECT_EQ(numberOf(format, "letterSpacing"), 1.5);
  set(format, "color", num(-1));
  // The format keeps -1 as it is. A field's textColor, by contrast, keeps only the low 24 bits.
  EXPECT_EQ(numberOf(format, "color"), -1) << "stored as converted, not masked";
  set(format, "bold", strAtom(""));
  EXPECT_EQ(get(format, "bold"), atom::kFalse) << "ToBoolean";
}

// The two properties treat odd input in opposite ways. align throws 2008 for an unknown string and
// is unset by null; display takes an unknown string and then reads as null, but throws 2007 for
// null itself.
TEST_F(FormatTest, AlignAndDisplayCompareExactly) {
  zemplar::TextFormatObject* format = newFormat();
  set(format, "align", strAtom("center"));
  EXPECT_EQ(textOf(format, "align"), "center");
  set(format, "align", get(top->playerClass(189), "JUSTIFY"));
  EXPECT_EQ(textOf(format, "align"), "justify") << "TextFormatAlign.JUSTIFY";
  set(format, "align", atom::kNullString);
  EXPECT_TRUE(isNull(get(format, "align")));
  const vm_test::ThrownError wrongCase = thrownBy([&] { set(format, "align", strAtom("Center")); });
  EXPECT_EQ(wrongCase.id, 2008);
  EXPECT_EQ(wrongCase.className, "ArgumentError");
  set(format, "display", strAtom("none"));
  EXPECT_EQ(textOf(format, "display"), "none");
  set(format, "display", strAtom("table"));
  EXPECT_TRUE(isNull(get(format, "display"))) << "any other string is kept as unknown";
  EXPECT_EQ(thrownBy([&] { set(format, "display", atom::kNullString); }).id, 2007);
}

// A name is cut at the first quote or angle bracket, so it cannot break the markup it is later
// written into, and at 64 units in length.
TEST_F(FormatTest, FontNamesStopAtMarkupCharactersAndSixtyFourUnits) {
  zemplar::TextFormatObject* format = newFormat();
  set(format, "font", strAtom("Ari\"al"));
  EXPECT_EQ(textOf(format, "font"), "Ari");
  const std::string longName(70, 'x');
  set(format, "font", strAtom(longName.c_str()));
  EXPECT_EQ(textOf(format, "font").size(), 64u);
  set(format, "font", strAtom("<b>"));
  EXPECT_EQ(textOf(format, "font"), "") << "set, but empty";
}

// What an empty array does depends on the state before it. On a format whose tab stops were never
// set it changes nothing, and after real stops were set it leaves an empty list. Only null unsets
// the property.
TEST_F(FormatTest, TabStopsRoundAndAnEmptyArrayKeepsTheBit) {
  zemplar::TextFormatObject* format = newFormat();
  zemplar::ArrayObject* empty = kept.keep(top->newArray(0));
  set(format, "tabStops", empty->toAtom());
  EXPECT_TRUE(isNull(get(format, "tabStops"))) << "never set: still null";
  zemplar::ArrayObject* stops = kept.keep(top->newArray(2));
  stops->setUintProperty(0, num(10));
  stops->setUintProperty(1, num(20.6));
  set(format, "tabStops", stops->toAtom());
  auto* read = atom::pointer<zemplar::ArrayObject>(get(format, "tabStops"));
  ASSERT_EQ(read->getLength(), 2u);
  EXPECT_EQ(core->toNumber(read->getUintProperty(0)), 10);
  // Stops are rounded like the other whole-number properties: 20.6 becomes 21.
  EXPECT_EQ(core->toNumber(read->getUintProperty(1)), 21);
  set(format, "tabStops", empty->toAtom());
  EXPECT_EQ(atom::pointer<zemplar::ArrayObject>(get(format, "tabStops"))->getLength(), 0u);
  set(format, "tabStops", atom::kNullObject);
  EXPECT_TRUE(isNull(get(format, "tabStops")));
}

TEST_F(FormatTest, TabStopsOfAHugeSparseArrayKeepTheFirstOnesAndLayOutPromptly) {
  // A declared length of a billion: reading every element took minutes and
  // four gigabytes, and every tab then searched them all.
  zemplar::TextFormatObject* format = newFormat();
  zemplar::ArrayObject* stops = kept.keep(top->newArray(0));
  stops->setUintProperty(0, num(std::nan("")));
  stops->setUintProperty(1, num(40));
  stops->setUintProperty(2, num(2147483647.0));
  stops->setUintProperty(3, num(-5));
  // Raises the length without creating elements, so index 4 and those after it are holes.
  stops->setLength(1000000000u);
  // CPU time of this thread, so a busy machine does not use up the limit. The clock covers the
  // reading of the stops as well as the layout.
  const double start = test_support::threadCpuSeconds();
  set(format, "tabStops", stops->toAtom());
  auto* read = atom::pointer<zemplar::ArrayObject>(get(format, "tabStops"));
  ASSERT_EQ(read->getLength(), TextFormatRecord::kMaxTabStops);
  // NaN becomes 0, the large and the negative stop are kept as they are, and the hole at index 4
  // also reads as 0.
  const double expected[] = {0, 40, 2147483647.0, -5, 0};
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(core->toNumber(read->getUintProperty(i)), expected[i]) << i;
  zemplar::TextFieldObject* field = fieldOnStage();
  std::string text;
  // 2000 tabs, each of which has to find its stop, so the cost of searching the list shows in the
  // time.
  for (int i = 0; i < 2000; ++i) text += "a\t";
  set(field, "text", strAtom(text.c_str()));
  call(field, "setTextFormat", {format->toAtom()});
  const double width = numberOf(field, "textWidth");
  const double seconds = test_support::threadCpuSeconds() - start;
  EXPECT_TRUE(std::isfinite(width) && width > 0) << width;
  EXPECT_LT(seconds, 5.0 * time_bounds::kSanitizerSlowdown);
  // The engine keeps the stops bounded as well.
  const RichEdit& engine = *field->engine();
  const EParaFormat& para = *engine.getParaFormat(paraIndexOf(engine.line(0)->m_chars[0]));
  ASSERT_EQ(para.m_tabStops.size(), EParaFormat::kMaxTabStops);
  // The format kept 2147483647, but the engine limits it. Its stops are in pixels, so the limit in
  // twips is divided by 20.
  EXPECT_EQ(para.m_tabStops[2], TextFormatRecord::kMaxParagraphTwips / 20);
}

// Classes are found by their player id, and the constant is read as a property of the class
// itself.
TEST_F(FormatTest, ConstantClassesHoldTheirStrings) {
  struct Case {
    std::uint32_t id;
    const char* name;
    const char* value;
  };
  const Case cases[] = {{179, "ADVANCED", "advanced"},  {180, "BOLD_ITALIC", "boldItalic"},
                        {181, "EMBEDDED_CFF", "embeddedCFF"}, {182, "SUBPIXEL", "subpixel"},
                        {184, "LIGHT_COLOR", "light"},  {185, "LCD", "lcd"},
                        {187, "CENTER", "center"},      {188, "DYNAMIC", "dynamic"},
                        {189, "JUSTIFY", "justify"},    {190, "INLINE", "inline"}};
  for (const Case& c : cases) EXPECT_EQ(textOf(top->playerClass(c.id), c.name), c.value) << c.name;
}

TEST_F(FormatTest, ValueClassesKeepTheirArgumentsInOrder) {
  // Six different numbers, so two fields swapped in the constructor would be noticed.
  auto* metrics = kept.keep(top->constructWithFormat<"nnnnnn">(top->playerClass(191), 1.0, 2.0, 3.0, 4.0, 5.0, 6.0));
  const char* names[] = {"x", "width", "height", "ascent", "descent", "leading"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(numberOf(metrics, names[i]), i + 1) << names[i];
  zemplar::TextFormatObject* format = newFormat();
  auto* run = kept.keep(top->constructWithFormat<"iio">(top->playerClass(192), 2, 5,
                                                          static_cast<zemplar::ScriptObject*>(format)));
  EXPECT_EQ(numberOf(run, "endIndex"), 5);
  // Compares pointers: the run hands back the same format object and not a copy.
  EXPECT_EQ(atom::pointer<zemplar::ScriptObject>(get(run, "textFormat")), format);
  auto* settings = kept.keep(top->constructWithFormat<"nnn">(top->playerClass(22), 16.0, 0.5, -0.5));
  // Checks the real type first, as the static_cast on the next line would not notice a wrong one.
  ASSERT_NE(dynamic_cast<zemplar::CSMSettingsObject*>(settings), nullptr);
  EXPECT_EQ(static_cast<zemplar::CSMSettingsObject*>(settings)->m_slots.outsideCutoff, -0.5);
  EXPECT_EQ(numberOf(settings, "fontSize"), 16);
}

// Red covers only "ab", so the four characters disagree in colour and agree in the rest. Only the
// differing property may read as null.
TEST_F(FormatTest, RangeReadMarksDifferingPropertiesMixed) {
  zemplar::TextFieldObject* field = newField();
  set(field, "text", strAtom("abcd"));
  zemplar::TextFormatObject* red = newFormat();
  set(red, "color", num(0xFF0000));
  call(field, "setTextFormat", {red->toAtom(), core->intToAtom(0), core->intToAtom(2)});
  auto* read = atom::pointer<zemplar::ScriptObject>(call(field, "getTextFormat"));
  EXPECT_TRUE(isNull(get(read, "color")));
  for (const char* name : {"font", "size", "bold", "align", "leftMargin", "tabStops"})
    EXPECT_FALSE(isNull(get(read, name))) << name;
}

}  // namespace
}  // namespace text_api_test

namespace text_api_test {
namespace {

// A NUL stored in the text (script can set one) takes the new format with
// the characters around it.
TEST_F(FormatTest, ARangeFormatReachesStoredNuls) {
  zemplar::TextFieldObject* field = newField();
  // The NULs stand alone at 1 and as a pair at 3 and 4. The length of 6 is passed explicitly
  // below, since a NUL would otherwise end the string.
  const char16_t text[] = {u'a', 0, u'b', 0, 0, u'c'};
  set(field, "text", strAtom("abcdef"));
  // Replaces the whole of "abcdef" by six units, so the length check that follows would catch a
  // text cut at a NUL.
  call(field, "replaceText", {core->intToAtom(0), core->intToAtom(6), core->newStringUTF16(text, 6)->toAtom()});
  ASSERT_EQ(field->engine()->textLength(), 6);
  zemplar::TextFormatObject* red = newFormat();
  set(red, "color", num(0xFF0000));
  call(field, "setTextFormat", {red->toAtom(), core->intToAtom(0), core->intToAtom(6)});
  const RichEdit& engine = *field->engine();
  for (std::int32_t i = 0; i < 6; ++i) {
    EChar c{};
    ASSERT_TRUE(engine.getCharAt(i, c)) << i;
    EXPECT_EQ(c.code, text[i]) << i;
    // The mask drops the alpha byte, which the engine stores with the colour.
    EXPECT_EQ(engine.getCharFormat(c.formatIndex)->m_color & 0xFFFFFFu, 0xFF0000u) << i;
  }
}

// Converting minus infinity or 1e12 straight to an int is undefined, so both must be limited
// first. The engine then holds exactly its own bounds, in twips.
TEST_F(FormatTest, ExtremeSpacingAndMarginsSaturateInTheEngine) {
  zemplar::TextFieldObject* field = newField();
  set(field, "text", strAtom("ab"));
  zemplar::TextFormatObject* format = newFormat();
  set(format, "letterSpacing", num(-std::numeric_limits<double>::infinity()));
  set(format, "leftMargin", num(1e12));
  call(field, "setTextFormat", {format->toAtom()});
  const RichEdit& engine = *field->engine();
  const EChar& first = engine.line(0)->m_chars[0];
  EXPECT_EQ(engine.getCharFormat(first.formatIndex)->m_letterSpacing, -TextFormatRecord::kMaxLetterSpacingTwips);
  EXPECT_EQ(engine.getParaFormat(paraIndexOf(first))->m_leftMargin, TextFormatRecord::kMaxParagraphTwips);
}

// Lengths at their limits are multiplied once more by the field's scale of 1000, which 32-bit
// layout sums could not hold. The right margin has the opposite sign, so that both directions are
// stretched.
TEST_F(FormatTest, HugeParagraphLengthsOnAFieldScaledFarLayOutWithoutOverflow) {
  zemplar::TextFieldObject* field = fieldOnStage();
  set(field, "text", strAtom("a\tb c"));
  set(field, "scaleX", num(1000));
  zemplar::TextFormatObject* format = newFormat();
  for (const char* name : {"leftMargin", "indent", "blockIndent"}) set(format, name, num(1e12));
  set(format, "rightMargin", num(-1e12));
  set(format, "bullet", atom::kTrue);
  zemplar::ArrayObject* stops = kept.keep(top->newArray(0));
  stops->setUintProperty(0, num(1e12));
  set(format, "tabStops", stops->toAtom());
  call(field, "setTextFormat", {format->toAtom()});
  // Measuring and hit-testing lay the lines out at the device's scale.
  const double width = numberOf(field, "textWidth");
  // The width is only required to be finite and not negative; its exact value does not matter
  // here.
  EXPECT_TRUE(std::isfinite(width) && width >= 0) << width;
  static_cast<void>(call(field, "getCharBoundaries", {core->intToAtom(0)}));
  static_cast<void>(call(field, "getCharIndexAtPoint", {num(5), num(5)}));
  set(field, "autoSize", strAtom("left"));
  // Automatic sizing derives the field's width from the laid-out text, so an overflow in the sums
  // could surface as a negative width.
  EXPECT_GE(numberOf(field, "width"), 0);
}

}  // namespace
}  // namespace text_api_test
