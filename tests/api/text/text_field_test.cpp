// TextField as script sees it: a field made by script, its text in both
// forms, the errors of its members, its flags, rendering settings,
// selection, format ranges and runs.
#include <cmath>
#include <limits>

#include "player/display/csm_settings.h"
#include "player/swf/s_character.h"
#include "tests/api/text/text_test_support.h"

namespace text_api_test {
namespace {

using FieldTest = TextFixture;

// A field made with new has no character of its own, so it hangs on one character object that the
// movie's script fields share. The test makes two fields and compares the pointers, since equal
// ids alone would not show sharing.
TEST_F(FieldTest, FieldMadeByScriptIsAnEmptyDynamicHundredPixelSquareOnTheSharedCharacter) {
  zemplar::TextFieldObject* field = newField();
  zemplar::TextFieldObject* other = newField();
  // ASSERT stops the test here and on the next line, because the checks below dereference both
  // pointers.
  ASSERT_NE(field->node(), nullptr);
  ASSERT_NE(field->node()->m_character, nullptr);
  EXPECT_EQ(field->node()->m_character->id, zemplar::TextFieldObject::kScriptTextFieldCharacterId);
  EXPECT_EQ(field->node()->m_character->type, kCharEditText);
  EXPECT_EQ(other->node()->m_character, field->node()->m_character) << "one character per movie";
  EXPECT_EQ(textOf(field, "type"), "dynamic");
  EXPECT_EQ(numberOf(field, "width"), 100);
  EXPECT_EQ(numberOf(field, "height"), 100);
  EXPECT_EQ(textOf(field, "text"), "");
  EXPECT_EQ(numberOf(field, "length"), 0);
  // Empty text still counts as one line, and scrollV counts from 1, so the two scroll values are 1
  // and not 0.
  EXPECT_EQ(numberOf(field, "numLines"), 1);
  EXPECT_EQ(numberOf(field, "scrollV"), 1);
  EXPECT_EQ(numberOf(field, "maxScrollV"), 1);
  EXPECT_EQ(get(field, "mouseWheelEnabled"), atom::kFalse);
  // The kHtml bit is set although no htmlText was assigned. It is read from the engine's flag
  // word, because the script properties read here do not show it.
  EXPECT_NE(field->engine()->m_flags & RichEdit::kHtml, 0u) << "every script field is an HTML field";
}

// Fixture for a field that comes from the movie's tags instead of from script. SetUp builds the
// movie, so each test starts with the field already on the root.
class PlacedFieldTest : public TextFixture {
 protected:
  // An input field with initial text at depth 1.
  void SetUp() override {
    // The definition is added before the placement, because the placement names its character by
    // id and needs that id to be known when it runs.
    loadMovie([](swfw::TagStream& tags) {
      swfw::EditText record;
      record.id = 1;
      // Bounds are in twips, 20 to a pixel: 3000 / 20 gives the width of 150 that the test below
      // reads, and 600 / 20 gives 30 pixels of height.
      record.bounds = {0, 3000, 0, 600};
      record.initialText = "hello";
      tags.add(swfw::defineEditText(record));
      swfw::PlaceObject place;
      place.depth = 1;
      // Must stay equal to record.id above, or the placement refers to no defined character.
      place.characterId = 1;
      tags.add(swfw::placeObject2(place));
    });
  }
};

// Counterpart of the script-made field: the placed field keeps character 1 from the movie rather
// than the shared script character, yet carries the same kHtml bit. It reads as an input field,
// where a field made by script starts as dynamic.
TEST_F(PlacedFieldTest, FieldPlacedByTheTimelineKeepsItsCharacterAndBecomesAnHtmlField) {
  SObject* placed = rootNode()->firstChild();
  ASSERT_NE(placed, nullptr);
  // The cast yields null if the placement built some other display object, and the next assertion
  // catches that before the field is used.
  auto* field = dynamic_cast<zemplar::TextFieldObject*>(zemplar::DisplayObject::of(placed));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(placed->m_character->id, 1);
  EXPECT_EQ(textOf(field, "type"), "input");
  EXPECT_EQ(numberOf(field, "width"), 150);
  EXPECT_EQ(textOf(field, "text"), "hello");
  EXPECT_NE(field->engine()->m_flags & RichEdit::kHtml, 0u);
}

// The engine stores what it was given; the conversion from line feed to carriage return belongs to
// the text getter. It replaces one unit by one, so the length stays 3 in both forms.
TEST_F(FieldTest, LineFeedsReadBackAsCarriageReturnsAndRawTextKeepsThem) {
  zemplar::TextFieldObject* field = newField();
  set(field, "text", core->newStringUTF8(reinterpret_cast<const std::uint8_t*>("a\nb"), 3)->toAtom());
  EXPECT_EQ(textOf(field, "text"), "a\rb");
  EXPECT_EQ(text(call(field, "getRawText")), "a\nb");
  EXPECT_EQ(numberOf(field, "length"), 3);
  EXPECT_EQ(numberOf(field, "numLines"), 2);
  EXPECT_EQ(text(call(field, "getLineText", {core->intToAtom(0)})), "a\r");
  EXPECT_EQ(numberOf(field, "maxScrollV"), 1) << "two short lines fit a hundred pixels";
}

// Table of calls that must throw. Each case keeps its call in a lambda, so that it runs inside
// thrownBy and not while the table is being built.
TEST_F(FieldTest, MembersRefuseBadArgumentsWithTheirErrors) {
  zemplar::TextFieldObject* field = newField();
  zemplar::TextFormatObject* format = newFormat();
  set(field, "text", strAtom("abcdef"));
  // One expected failure: name labels the output, run makes the call, and id, className and
  // inMessage describe the error. inMessage is searched for within the message, so the full
  // wording is not pinned.
  struct Case {
    const char* name;
    std::function<void()> run;
    std::int32_t id;
    std::string className;
    std::string inMessage;
  };
  const Case cases[] = {
      {"text null", [&] { set(field, "text", atom::kNullString); }, 2007, "TypeError", "text"},
      {"htmlText null", [&] { set(field, "htmlText", atom::kNullString); }, 2007, "TypeError", "text"},
      {"type in capitals", [&] { set(field, "type", strAtom("Input")); }, 2008, "ArgumentError", "type"},
      {"type null", [&] { set(field, "type", atom::kNullString); }, 2007, "TypeError", "type"},
      {"autoSize unknown", [&] { set(field, "autoSize", strAtom("LEFT")); }, 2008, "ArgumentError", "autoSize"},
      {"defaultTextFormat null", [&] { set(field, "defaultTextFormat", atom::kNullObject); }, 2007, "TypeError",
       "format"},
      {"runs begin behind end", [&] { call(field, "getTextRuns", {core->intToAtom(5), core->intToAtom(2)}); }, 2005,
       "ArgumentError", "TextField"},
      {"setTextFormat end 0",
       [&] { call(field, "setTextFormat", {format->toAtom(), core->intToAtom(0), core->intToAtom(0)}); }, 2006,
       "RangeError", ""},
      {"setTextFormat null", [&] { call(field, "setTextFormat", {atom::kNullObject}); }, 2007, "TypeError", "format"},
      {"getTextFormat begin past the text", [&] { call(field, "getTextFormat", {core->intToAtom(6)}); }, 2006,
       "RangeError", ""},
      {"getTextFormat end past the text",
       [&] { call(field, "getTextFormat", {core->intToAtom(0), core->intToAtom(7)}); }, 2006, "RangeError", ""},
      {"getLineText past the lines", [&] { call(field, "getLineText", {core->intToAtom(1)}); }, 2006, "RangeError",
       ""},
      {"getLineOffset negative", [&] { call(field, "getLineOffset", {core->intToAtom(-1)}); }, 2006, "RangeError", ""},
      {"getLineLength past the lines", [&] { call(field, "getLineLength", {core->intToAtom(1)}); }, 2006,
       "RangeError", ""},
      {"getLineMetrics past the lines", [&] { call(field, "getLineMetrics", {core->intToAtom(3)}); }, 2006,
       "RangeError", ""},
      {"getImageReference null", [&] { call(field, "getImageReference", {atom::kNullString}); }, 2007, "TypeError",
       "name"},
  };
  for (const Case& c : cases) {
    // The calls share one field and run in table order, so a call that changed the text before
    // throwing would shift the limits the later cases rely on.
    const vm_test::ThrownError e = thrownBy(c.run);
    // A case that throws nothing ends the test, as the remaining members of e would describe no
    // error.
    ASSERT_TRUE(e.thrown) << c.name;
    EXPECT_EQ(e.id, c.id) << c.name;
    EXPECT_EQ(e.className, c.className) << c.name;
    EXPECT_NE(e.message.find(c.inMessage), std::string::npos) << c.name << ": " << e.message;
  }
  EXPECT_EQ(textOf(field, "text"), "abcdef") << "no failed call changed the field";
}

// Without arguments the call means the whole text, which is valid even when there is none. An
// explicit index 0 needs a character at 0, so on an empty field it is already out of range.
TEST_F(FieldTest, EmptyFieldAnswersForItsWholeTextOnly) {
  zemplar::TextFieldObject* field = newField();
  EXPECT_FALSE(thrownBy([&] { call(field, "getTextFormat"); }).thrown);
  EXPECT_EQ(thrownBy([&] { call(field, "getTextFormat", {core->intToAtom(0)}); }).id, 2006);
}

TEST_F(FieldTest, FlagPropertiesReadBackAndSelectableIsTheInvertedBit) {
  zemplar::TextFieldObject* field = newField();
  const char* flags[] = {"multiline", "displayAsPassword", "wordWrap",          "embedFonts",
                         "background", "border",           "useRichTextClipboard"};
  // The flags are not switched off again, so each later property is tested with the earlier ones
  // on. A setter that cleared a neighbour's default, or two properties sharing a bit, would show
  // up as a wrong first value.
  for (const char* name : flags) {
    EXPECT_EQ(get(field, name), atom::kFalse) << name;
    set(field, name, atom::kTrue);
    EXPECT_EQ(get(field, name), atom::kTrue) << name;
  }
  // Script sees the opposite of the stored bit: selectable is true while kNoSelect is clear, and
  // setting it to false sets the bit.
  EXPECT_EQ(get(field, "selectable"), atom::kTrue);
  set(field, "selectable", atom::kFalse);
  EXPECT_NE(field->engine()->m_flags & RichEdit::kNoSelect, 0u);
  set(field, "type", strAtom("input"));
  EXPECT_EQ(textOf(field, "type"), "input");
  // The type is stored as a flag too: "input" clears kReadOnly.
  EXPECT_EQ(field->engine()->m_flags & RichEdit::kReadOnly, 0u);
}

// Only the low 24 bits of a colour count. Whatever script passes in the top byte is dropped, and
// the engine stores 0xFF there.
TEST_F(FieldTest, ColoursKeepTheirLowBitsAndAnOpaqueAlpha) {
  zemplar::TextFieldObject* field = newField();
  set(field, "textColor", core->uintToAtom(0x12345678u));
  set(field, "backgroundColor", core->uintToAtom(0xFF00FF00u));
  set(field, "borderColor", core->uintToAtom(0x80FF0000u));
  EXPECT_EQ(numberOf(field, "textColor"), 0x345678);
  // 0x12345678 loses its 0x12 and is stored as 0xFF345678, while script reads 0x345678 without the
  // alpha.
  EXPECT_EQ(field->engine()->m_currentFormat.m_color, 0xFF345678u);
  EXPECT_EQ(field->engine()->m_backgroundColor, 0xFF00FF00u);
  // A half-transparent 0x80FF0000 reads back as plain 0xFF0000.
  EXPECT_EQ(numberOf(field, "borderColor"), 0xFF0000);
}

// These setters bring a bad value into range instead of throwing, unlike type and autoSize, which
// refuse an unknown string. Null is the exception and still throws.
TEST_F(FieldTest, RenderingSettingsClampAndUnknownNamesFallBack) {
  zemplar::TextFieldObject* field = newField();
  set(field, "sharpness", num(1000));
  set(field, "thickness", num(-500));
  // 1000 is cut to the upper limit of 400, and on the next line -500 is raised to the lower limit
  // of -200.
  EXPECT_EQ(numberOf(field, "sharpness"), 400);
  EXPECT_EQ(numberOf(field, "thickness"), -200);
  set(field, "sharpness", num(std::nan("")));
  // NaN compares false with both limits, so clamping alone would let it through. It has to become
  // 0.
  EXPECT_EQ(numberOf(field, "sharpness"), 0);
  set(field, "antiAliasType", strAtom("advanced"));
  EXPECT_EQ(textOf(field, "antiAliasType"), "advanced");
  set(field, "antiAliasType", strAtom("Advanced"));
  // The comparison is exact, so the capital A is enough to fall back, and the fallback replaces
  // the "advanced" set before.
  EXPECT_EQ(textOf(field, "antiAliasType"), "normal") << "any other string means normal, without error";
  set(field, "gridFitType", strAtom("subpixel"));
  EXPECT_EQ(textOf(field, "gridFitType"), "subpixel");
  set(field, "gridFitType", strAtom("odd"));
  EXPECT_EQ(textOf(field, "gridFitType"), "none");
  // Null is refused before the fallback is considered: it is not treated as just another unknown
  // name.
  EXPECT_EQ(thrownBy([&] { set(field, "antiAliasType", atom::kNullString); }).id, 2007);
}

TEST_F(FieldTest, SettingsStoredAsGiven) {
  zemplar::TextFieldObject* field = newField();
  set(field, "maxChars", core->intToAtom(-5));
  // The negative limit is kept here; what it means for typing is tested with the maxChars cases
  // further down.
  EXPECT_EQ(numberOf(field, "maxChars"), -5) << "no range test";
  // Null means that no restriction is set. The engine keeps this in m_restrictSet, apart from the
  // string itself, so assigning null must clear that flag.
  EXPECT_TRUE(isNull(get(field, "restrict")));
  set(field, "restrict", strAtom("a-z"));
  EXPECT_EQ(textOf(field, "restrict"), "a-z");
  set(field, "restrict", atom::kNullString);
  EXPECT_TRUE(isNull(get(field, "restrict")));
  EXPECT_FALSE(field->engine()->m_restrictSet);
  set(field, "autoSize", strAtom("center"));
  EXPECT_EQ(textOf(field, "autoSize"), "center");
  set(field, "condenseWhite", atom::kTrue);
  EXPECT_TRUE(field->engine()->m_condenseWhite);
}

// setSelection has two destinations. On a stage field without focus the range goes to the saved
// selection, which the selection properties then read. On a field off the stage it goes straight
// to the live one.
TEST_F(FieldTest, SelectionOfAFieldWithoutFocusWaitsAsTheSavedSelection) {
  zemplar::TextFieldObject* field = fieldOnStage();
  set(field, "text", strAtom("abcdef"));
  call(field, "setSelection", {core->intToAtom(1), core->intToAtom(3)});
  EXPECT_EQ(numberOf(field, "selectionBeginIndex"), 1);
  EXPECT_EQ(numberOf(field, "selectionEndIndex"), 3);
  // Equal ends mean the live selection is still a bare caret.
  EXPECT_EQ(field->engine()->m_selBegin, field->engine()->m_selEnd) << "the live selection did not move";
  // The end index is exclusive: 1 to 3 covers characters 1 and 2 of "abcdef".
  EXPECT_EQ(textOf(field, "selectedText"), "bc");
  // Off the stage the live selection is set, clamped to the text.
  zemplar::TextFieldObject* loose = newField();
  set(loose, "text", strAtom("abc"));
  call(loose, "setSelection", {core->intToAtom(-3), core->intToAtom(1000)});
  // -3 is raised to 0 and 1000 is cut to 3, the length of "abc".
  EXPECT_EQ(loose->engine()->selectionMin(), 0);
  EXPECT_EQ(loose->engine()->selectionMax(), 3);
}

TEST_F(FieldTest, FormatRangesApplyToTheGivenCharacters) {
  zemplar::TextFieldObject* field = newField();
  set(field, "text", strAtom("abcdef"));
  zemplar::TextFormatObject* bold = newFormat();
  set(bold, "bold", atom::kTrue);
  // With the end left out, begin stands for a single character and not for the rest of the text,
  // so this formats the range 3 to 4.
  call(field, "setTextFormat", {bold->toAtom(), core->intToAtom(3)});
  // Runs are the stretches of equal format: "abc", the bold "d" and "ef".
  Atom runs = call(field, "getTextRuns");
  EXPECT_EQ(numberOf(atom::pointer<zemplar::ScriptObject>(runs), "length"), 3) << "only character 3 changed";
  // Run 1 is the middle one, since runs come in text order and count from 0.
  auto* middle = atom::pointer<zemplar::ScriptObject>(
      atom::pointer<zemplar::ArrayObject>(runs)->getUintProperty(1));
  EXPECT_EQ(numberOf(middle, "beginIndex"), 3);
  EXPECT_EQ(numberOf(middle, "endIndex"), 4);
  EXPECT_EQ(get(atom::pointer<zemplar::ScriptObject>(get(middle, "textFormat")), "bold"), atom::kTrue);
  // The whole text reads as mixed, one character as bold.
  auto* whole = atom::pointer<zemplar::ScriptObject>(call(field, "getTextFormat"));
  // Null in a range's format says that the characters disagree. The size is the same throughout,
  // so it has a value.
  EXPECT_TRUE(isNull(get(whole, "bold")));
  EXPECT_FALSE(isNull(get(whole, "size")));
  auto* one = atom::pointer<zemplar::ScriptObject>(call(field, "getTextFormat", {core->intToAtom(3)}));
  EXPECT_EQ(get(one, "bold"), atom::kTrue);
  // Wide clamps cover the whole text.
  Atom all = call(field, "getTextRuns", {core->intToAtom(-10), core->intToAtom(1000000)});
  EXPECT_EQ(numberOf(atom::pointer<zemplar::ScriptObject>(all), "length"), 3);
}

TEST_F(FieldTest, SizesApplyWithinOneTo127Points) {
  zemplar::TextFieldObject* field = newField();
  set(field, "text", strAtom("ab"));
  // Pairs of given and expected size. 200 is cut to 127 and 0 is raised to 1; 13.5 lies between
  // two whole sizes and rounds to the even one, 14.
  const std::pair<double, double> cases[] = {{200, 127}, {0, 1}, {13.5, 14}, {30, 30}};
  for (const auto& [given, expected] : cases) {
    // A new format each time has only its size set. Its other properties are null and leave the
    // text as it is.
    zemplar::TextFormatObject* format = newFormat();
    set(format, "size", num(given));
    call(field, "setTextFormat", {format->toAtom()});
    auto* read = atom::pointer<zemplar::ScriptObject>(call(field, "getTextFormat"));
    EXPECT_EQ(numberOf(read, "size"), expected) << given;
  }
}

// The default format is what new text is given. Assigning one merges it: only properties that are
// not null replace the field's own.
TEST_F(FieldTest, DefaultFormatIsWhatTypedTextTakes) {
  zemplar::TextFieldObject* field = newField();
  zemplar::TextFormatObject* format = newFormat();
  set(format, "color", num(0xFF0000));
  set(format, "leftMargin", num(5));
  set(field, "defaultTextFormat", format->toAtom());
  auto* read = atom::pointer<zemplar::ScriptObject>(get(field, "defaultTextFormat"));
  EXPECT_EQ(numberOf(read, "color"), 0xFF0000);
  EXPECT_EQ(numberOf(read, "leftMargin"), 5);
  // The assigned format had no font, so the one read here is the field's previous default.
  EXPECT_FALSE(isNull(get(read, "font"))) << "every property but display is read";
  set(field, "text", strAtom("x"));
  // The text was set after the default format, so its characters must carry the new colour without
  // any setTextFormat call.
  auto* typed = atom::pointer<zemplar::ScriptObject>(call(field, "getTextFormat"));
  EXPECT_EQ(numberOf(typed, "color"), 0xFF0000);
}

// Scrolling by script must not depend on the selection being allowed. The widths depend on the
// font, so the test is skipped where the expected one is missing.
TEST_F(FieldTest, ScriptScrollHTakesEffectEvenOnAFieldThatCannotBeSelected) {
  if (!pinned_fonts::dejaVuInstalled()) GTEST_SKIP() << "DejaVu Sans is not installed";
  zemplar::TextFieldObject* field = newField();
  set(field, "selectable", atom::kFalse);
  set(field, "text", strAtom("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"));
  // The checks below need room to scroll; if the line fitted the field, a scroll position of 10
  // could not be reached.
  ASSERT_GT(numberOf(field, "maxScrollH"), 10) << "one line wider than the field";
  set(field, "scrollH", core->intToAtom(10));
  // The flag records that the position was set explicitly.
  EXPECT_NE(field->engine()->m_flags & RichEdit::kScrollHSet, 0u);
  EXPECT_NEAR(numberOf(field, "scrollH"), 10, 1);
  set(field, "scrollH", core->intToAtom(100000));
  EXPECT_EQ(numberOf(field, "scrollH"), numberOf(field, "maxScrollH")) << "limited to the maximum";
}

// The line getters turn engine values into script ones. Heights are kept in twips, so the expected
// height is converted with the engine's own twipsToPixels before comparing.
TEST_F(FieldTest, LineMetricsAndBoundariesComeAsScriptValues) {
  if (!pinned_fonts::dejaVuInstalled()) GTEST_SKIP() << "DejaVu Sans is not installed";
  zemplar::TextFieldObject* field = newField();
  set(field, "text", strAtom("abc"));
  auto* metrics = atom::pointer<zemplar::ScriptObject>(call(field, "getLineMetrics", {core->intToAtom(0)}));
  ASSERT_NE(metrics, nullptr);
  EXPECT_GT(numberOf(metrics, "height"), 0);
  EXPECT_GT(numberOf(metrics, "ascent"), 0);
  EXPECT_EQ(numberOf(metrics, "height"), field->engine()->twipsToPixels(field->engine()->line(0)->m_height));
  EXPECT_EQ(core->toNumber(call(field, "getLineOffset", {core->intToAtom(0)})), 0);
  EXPECT_EQ(core->toNumber(call(field, "getLineLength", {core->intToAtom(0)})), 3);
  // An index past the text gives null here, unlike the line getters, which throw 2006 for a line
  // that does not exist.
  const Atom none = call(field, "getCharBoundaries", {core->intToAtom(50)});
  EXPECT_TRUE(isNull(none));
}

}  // namespace
}  // namespace text_api_test

namespace text_api_test {
namespace {

// Fixture for the rich text clipboard methods, which are looked up by their internal names instead
// of through the ordinary call helper.
class RichTextTest : public TextFixture {
 protected:
  // The field's internal method name(args).
  Atom callInternal(zemplar::ScriptObject* field, const char* name, std::vector<Atom> args) {
    zemplar::ScriptObject* method = zemplar::PlayerScriptObject::getMethodClosure(field, name);
    EXPECT_NE(method, nullptr) << name;
    // The receiver goes first in argv but is not counted: for three arguments the vector holds
    // four atoms and call is told 3.
    std::vector<Atom> argv{field->toAtom()};
    argv.insert(argv.end(), args.begin(), args.end());
    return method->call(std::int32_t(args.size()), argv.data());
  }
};

// The bold range 1 to 3 splits " a<b " into three runs: a space, "a<" and "b ". The parentheses
// keep a run of pure white space from being lost when the XML is parsed.
TEST_F(RichTextTest, ClipboardXmlHasOneElementPerRunWithItsTextInParentheses) {
  zemplar::TextFieldObject* field = newField();
  set(field, "text", strAtom(" a<b "));
  zemplar::TextFormatObject* bold = newFormat();
  set(bold, "bold", atom::kTrue);
  call(field, "setTextFormat", {bold->toAtom(), core->intToAtom(1), core->intToAtom(3)});
  const std::string xml = text(callInternal(field, "getXMLText", {}));
  // Searching backwards from position 0 can only match at 0, so this tests the beginning of the
  // string.
  EXPECT_EQ(xml.rfind("<spraxrichtext version=\"1\">", 0), 0u) << xml;
  EXPECT_NE(xml.find(">( )</textformat>"), std::string::npos) << "white space survives: " << xml;
  EXPECT_NE(xml.find(">(a&lt;)</textformat>"), std::string::npos) << "text is escaped: " << xml;
  EXPECT_NE(xml.find("bold=\"true\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("bold=\"false\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("display=\"block\""), std::string::npos) << "display is never null: " << xml;
  EXPECT_EQ(xml.find("tabStops="), std::string::npos) << "only the clipboard's properties: " << xml;
}

// The cases share one field and their order matters. The first two leave "abc", which the third
// then extends to "abcabc"; a case added after it would start from six characters.
TEST_F(RichTextTest, InsertingAtExtremeIndicesComputesTheRoomExactlyAndRefusesTheFormatRange) {
  zemplar::TextFieldObject* field = newField();
  set(field, "text", strAtom("abc"));
  // The XML holds the field's own "abc", so a successful insertion adds three characters.
  const Atom xml = callInternal(field, "getXMLText", {});
  set(field, "maxChars", core->intToAtom(5));
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::int32_t begin, end;
    bool pasting;
    const char* text;  // after the call
  };
  // The room left by maxChars is huge for a range that wide (not a wrapped
  // negative that would skip the text silently); a negative begin inserts
  // nothing and the format range it gives is refused; a begin behind the
  // text inserts at its end, and the range after it is refused.
  const Case cases[] = {
      {-2, kMax - 1, true, "abc"},
      {kMin, kMax, true, "abc"},
      {kMax, kMax, false, "abcabc"},
  };
  for (const Case& c : cases) {
    const vm_test::ThrownError thrown = thrownBy([&] {
      callInternal(field, "insertXMLText",
                   {core->intToAtom(c.begin), core->intToAtom(c.end), xml, atom::fromBoolean(c.pasting)});
    });
    // The error comes from formatting, after the insertion step. In the third case the text has
    // therefore changed although the call threw.
    EXPECT_EQ(thrown.id, 2006) << c.begin << ", " << c.end;
    EXPECT_EQ(textOf(field, "text"), c.text) << c.begin << ", " << c.end;
  }
}

// The two entry points report trouble differently. insertXMLText throws 2138 for a version it does
// not know, while pasteRichText answers false for text it cannot parse. Neither may touch the
// field.
TEST_F(RichTextTest, PastingRefusesOtherVersionsAndTextThatIsNoXml) {
  zemplar::TextFieldObject* field = newField();
  const vm_test::ThrownError wrongVersion = thrownBy([&] {
    callInternal(field, "insertXMLText",
                 {core->intToAtom(0), core->intToAtom(0), strAtom("<spraxrichtext version=\"2\"/>")});
  });
  EXPECT_EQ(wrongVersion.id, 2138);
  EXPECT_EQ(callInternal(field, "pasteRichText", {strAtom("<not xml")}), atom::kFalse);
  EXPECT_EQ(textOf(field, "text"), "");
}

}  // namespace
}  // namespace text_api_test

namespace text_api_test {
namespace {

// embedFonts is already false on a new field, so the assignment changes no bit. An early return
// for an unchanged value in the setter would leave the stage unmarked and break this.
TEST_F(FieldTest, TurningEmbeddedFontsOffMarksTheStageAsShowingDeviceText) {
  zemplar::TextFieldObject* field = fieldOnStage();
  ASSERT_NE(field->node()->getDisplayList(), nullptr);
  EXPECT_FALSE(field->node()->getDisplayList()->showsDeviceText());
  set(field, "embedFonts", atom::kFalse);
  EXPECT_TRUE(field->node()->getDisplayList()->showsDeviceText()) << "even when the flag did not change";
}

}  // namespace
}  // namespace text_api_test

namespace text_api_test {
namespace {

// replaceText works on its own range and leaves the selection alone, while replaceSelectedText
// works on the selection. The steps build on each other's text.
TEST_F(FieldTest, ReplacingTextKeepsTheSelectionAndIgnoresBadRanges) {
  zemplar::TextFieldObject* field = newField();
  set(field, "text", strAtom("abcdef"));
  call(field, "setSelection", {core->intToAtom(1), core->intToAtom(2)});
  // The range 2 to 4 is "cd". It lies behind the selection 1 to 2, so the selected indices stay
  // the same.
  call(field, "replaceText", {core->intToAtom(2), core->intToAtom(4), strAtom("XYZ")});
  EXPECT_EQ(textOf(field, "text"), "abXYZef");
  EXPECT_EQ(field->engine()->selectionMin(), 1);
  EXPECT_EQ(field->engine()->selectionMax(), 2);
  call(field, "appendText", {strAtom("!")});
  EXPECT_EQ(textOf(field, "text"), "abXYZef!");
  EXPECT_EQ(field->engine()->selectionMax(), 2) << "appending leaves the selection";
  // A reversed range and a negative begin are ignored without an error, whereas getTextRuns throws
  // 2005 for a reversed one.
  call(field, "replaceText", {core->intToAtom(5), core->intToAtom(2), strAtom("no")});
  call(field, "replaceText", {core->intToAtom(-1), core->intToAtom(2), strAtom("no")});
  EXPECT_EQ(textOf(field, "text"), "abXYZef!") << "bad ranges change nothing";
  call(field, "replaceSelectedText", {strAtom("-")});
  // The selection still covers character 1, the "b", which shows that none of the calls above
  // moved it.
  EXPECT_EQ(textOf(field, "text"), "a-XYZef!");
  // The range 0 to 0 is valid, so the error can only come from the null text.
  EXPECT_EQ(thrownBy([&] { call(field, "replaceText", {core->intToAtom(0), core->intToAtom(0), atom::kNullString}); }).id,
            2007);
  EXPECT_EQ(thrownBy([&] { call(field, "replaceSelectedText", {atom::kNullString}); }).id, 2007);
}

TEST_F(FieldTest, MaxCharsFromTheWholeIntRangeHoldsTypingWithoutWrapping) {
  struct Case {
    double maxChars;
    const char* text;  // after typing "q" behind "abc"
  };
  // Any negative limit leaves no room, the lowest int too (its room must
  // not wrap round to a huge one).
  const Case cases[] = {{-2147483648.0, "abc"}, {-1, "abc"}, {4, "abcq"}, {2147483647.0, "abcq"}};
  for (const Case& c : cases) {
    zemplar::TextFieldObject* field = newField();
    set(field, "type", strAtom("input"));
    set(field, "text", strAtom("abc"));
    set(field, "maxChars", num(c.maxChars));
    // An empty selection at 3 puts the caret behind "abc". The limit was set after the text, so it
    // acts only on the insertion below.
    field->engine()->setSelection(3, 3);
    // The text points at a literal and carries its length separately, so both members have to be
    // set.
    UTF16Text typed;
    typed.m_chars = u"q";
    typed.m_length = 1;
    // Goes to the engine directly, as the limit applies to typing and not to text assigned by
    // script.
    static_cast<void>(field->engine()->replaceSelectionWithText(typed, true));
    EXPECT_EQ(textOf(field, "text"), c.text) << c.maxChars;
  }
}

// htmlText is parsed into characters and formats and then written anew, so it does not read back
// as given: tags come out in capitals, with the alignment and font spelled out.
TEST_F(FieldTest, HtmlTextReadsTheFieldsMarkup) {
  zemplar::TextFieldObject* field = newField();
  set(field, "htmlText", strAtom("<p>x<b>y</b></p>"));
  EXPECT_EQ(textOf(field, "text"), "xy");
  const std::string html = textOf(field, "htmlText");
  EXPECT_EQ(html.rfind("<P ALIGN=\"LEFT\"><FONT FACE=", 0), 0u) << html;
  EXPECT_NE(html.find("<B>y</B>"), std::string::npos) << html;
}

TEST_F(FieldTest, ALinkWithANulInItsURLEndsThereAndTheMarkupReadsBackWhole) {
  zemplar::TextFieldObject* field = newField();
  set(field, "text", strAtom("abcd"));
  zemplar::TextFormatObject* link = newFormat();
  // The length must be passed as 3, because a zero-terminated conversion would stop at the "u" and
  // never hand over the NUL.
  const char16_t url[] = {u'u', 0, u'v'};
  set(link, "url", core->newStringUTF16(url, 3)->toAtom());
  call(field, "setTextFormat", {link->toAtom(), core->intToAtom(0), core->intToAtom(2)});
  // The exported markup held the NUL, and reading it back lost every
  // character after it.
  const Atom html = get(field, "htmlText");
  const std::string markup = text(html);
  EXPECT_EQ(markup.find('\0'), std::string::npos);
  // The link covers only "ab", and "cd" follows behind the closing tag. Losing the tail would show
  // here.
  EXPECT_NE(markup.find(R"(<A HREF="u" TARGET="">ab</A>cd)"), std::string::npos) << markup;
  set(field, "htmlText", html);
  EXPECT_EQ(textOf(field, "text"), "abcd");
  // A second export equal to the first shows that reading the markup back loses and adds nothing.
  EXPECT_EQ(textOf(field, "htmlText"), markup);
  auto* first = atom::pointer<zemplar::ScriptObject>(call(field, "getTextFormat", {core->intToAtom(0)}));
  EXPECT_EQ(textOf(first, "url"), "u");
}

TEST_F(FieldTest, ACodeZeroInTheTextIsLeftOutOfTheMarkupSoItReadsBackWhole) {
  zemplar::TextFieldObject* field = newField();
  set(field, "text", strAtom("abcd"));
  const char16_t units[] = {u'x', 0, u'y'};
  // Begin and end are both 1, so nothing is removed and the three units go in behind the "a": 4 +
  // 3 makes 7, with the NUL at index 2.
  call(field, "replaceText", {core->intToAtom(1), core->intToAtom(1), core->newStringUTF16(units, 3)->toAtom()});
  ASSERT_EQ(numberOf(field, "length"), 7);
  // The markup held a NUL, and reading it back kept only "ax".
  const Atom html = get(field, "htmlText");
  const std::string markup = text(html);
  EXPECT_EQ(markup.find('\0'), std::string::npos);
  EXPECT_NE(markup.find(">axybcd</FONT></P>"), std::string::npos) << markup;
  // Set back, it equals the field's markup: nothing changes.
  set(field, "htmlText", html);
  // The length of 7 proves that the NUL is still stored. Had the equal markup been parsed again,
  // only the six characters it contains would remain.
  EXPECT_EQ(numberOf(field, "length"), 7);
  // Read by another field, all of it arrives.
  zemplar::TextFieldObject* other = newField();
  set(other, "htmlText", html);
  EXPECT_EQ(textOf(other, "text"), "axybcd");
  EXPECT_EQ(textOf(other, "htmlText"), markup);
}

// The XML holds three runs, "a", the bold "b" and a space. Inserted at 0 they stand before the
// original three, and the copy's last space joins the original "a" because their formats are
// equal, which makes five runs and not six.
TEST_F(RichTextTest, ClipboardXmlPastedBackDuplicatesTheTextWithItsFormats) {
  zemplar::TextFieldObject* field = newField();
  set(field, "text", strAtom("ab "));
  zemplar::TextFormatObject* bold = newFormat();
  set(bold, "bold", atom::kTrue);
  call(field, "setTextFormat", {bold->toAtom(), core->intToAtom(1), core->intToAtom(2)});
  const Atom xml = callInternal(field, "getXMLText", {});
  callInternal(field, "insertXMLText", {core->intToAtom(0), core->intToAtom(0), xml});
  EXPECT_EQ(textOf(field, "text"), "ab ab ");
  auto* runs = atom::pointer<zemplar::ArrayObject>(call(field, "getTextRuns"));
  EXPECT_EQ(runs->getLength(), 5u) << "a, b bold, ' a', b bold, ' '";
  // Index 1 lies in the inserted half, so the bold here has come through the XML and is not the
  // original's.
  auto* copied = atom::pointer<zemplar::ScriptObject>(call(field, "getTextFormat", {core->intToAtom(1)}));
  EXPECT_EQ(get(copied, "bold"), atom::kTrue);
  auto* plain = atom::pointer<zemplar::ScriptObject>(call(field, "getTextFormat", {core->intToAtom(0)}));
  EXPECT_EQ(get(plain, "kerning"), atom::kFalse) << "\"false\" reads back as false";
  // A document without textformat elements deletes the range.
  callInternal(field, "insertXMLText", {core->intToAtom(0), core->intToAtom(3), strAtom("<spraxrichtext version=\"1\"/>")});
  EXPECT_EQ(textOf(field, "text"), "ab ");
  // Pasting goes to the selection and leaves the caret behind the text.
  call(field, "setSelection", {core->intToAtom(3), core->intToAtom(3)});
  // The empty selection at 3 is behind "ab ", so the paste appends a second copy.
  EXPECT_EQ(callInternal(field, "pasteRichText", {xml}), atom::kTrue);
  EXPECT_EQ(textOf(field, "text"), "ab ab ");
}

}  // namespace
}  // namespace text_api_test
