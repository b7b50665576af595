// tests/text/fields/rich_edit_test.cpp: the engine of classic text fields:
// the text model and interned formats, the settings of DefineEditText
// records placed on a stage, line layout and re-breaking over content
// versions (a fixed-advance device: every character 10 pixels wide, ascent
// 10, descent 3), scroll limits, hit tests and measurements, automatic
// sizing, and one field measured with the host's fonts (pinned to DejaVu;
// skipped when it is not installed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "older/older_model.h"
#include "platform/host/ui_font.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"
#include "tests/text/device/pinned_fonts.h"
#include "player/display/script_paths.h"
#include "tests/player/display/timeline_test_support.h"
#include "tests/player/display/definition_movie.h"
#include "text/device/ios/zre_device.h"
#include "older/older_model.h"
#include "player/display/script_paths.h"
#include "player/swf/script_thread.h"
#include "tests/player/display/timeline_test_support.h"
#include "tests/vm/core/core_test_support.h"
#include "vm/core/dud_core.h"
#include "text/fields/rich_edit.h"
#include "player/display/text_snapshot.h"
#include "player/display/csm_settings.h"
#include "player/display/display_list.h"
#include "player/display/focus.h"
#include "player/display/player_display_properties.h"

namespace {

using pinned_fonts::dejaVuInstalled;

// Every character 10 pixels; ascent 10, descent 3, point size 12.
class FixedDevice : public ZREDevice {
 public:
  FixedDevice() : ZREDevice(nullptr) {}
  std::int32_t measureText(const EChar*, std::int32_t count, std::int32_t, std::int32_t* height) override {
    if (height != nullptr) *height = 13;
    return count * 10;
  }
  void getFontMetrics(std::int32_t* ascent, std::int32_t* descent, std::int32_t* aveCharWidth) override {
    *ascent = 10;
    *descent = 3;
    *aveCharWidth = 12;
  }
};

ZRECharFormat plainFormat() {
  ZRECharFormat f;
  f.init("_sans", -240, 0, 0xFF000000u, 10);
  return f;
}

// A field without a display object: layout units are pixels (twips × 0.05),
// text rectangle 0..width × 0..height.
struct Field {
  explicit Field(std::int32_t version, std::uint32_t flags = RichEdit::kReadOnly, std::int32_t width = 100,
                 std::int32_t height = 100, std::int32_t align = EParaFormat::kLeft)
      : format(plainFormat()), field(nullptr, nullptr, &format, new FixedDevice) {
    field.setContentVersion(version);
    field.m_flags = flags;
    field.m_currentParaFormat.m_align = align;
    field.m_textRect = SRECT{0, width, 0, height};
    field.m_wrapAtLayout = field.wordWrap();
  }
  void set(std::string_view text) { field.importHtml(text, false); }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < field.lineCount(); ++i) {
      std::string s;
      const ELine& l = *field.line(i);
      for (std::int32_t j = 0; j < l.m_length; ++j) s.push_back(l.m_chars[j].code == 10 ? '|' : char(l.m_chars[j].code));
      out.push_back(s);
    }
    return out;
  }
  ZRECharFormat format;
  RichEdit field;
};

std::vector<EChar> recordsOf(std::string_view text) {
  std::vector<EChar> out;
  for (char c : text) out.push_back(EChar{std::uint16_t(std::uint8_t(c)), 0, 0});
  return out;
}

using Lines = std::vector<std::string>;

// ---- the model ----

TEST(RichEditModel, PositionsAndLineTextOfRawLines) {
  Field f(10);
  RichEdit& e = f.field;
  // A text ending in LF, stored without relayout: its end lies one past the
  // last line.
  const auto ab = recordsOf("ab\n");
  ASSERT_TRUE(e.insertLine(1) || true);
  e.removeLines(1, e.lineCount() - 1);
  ASSERT_TRUE(const_cast<ELine*>(e.line(0))->insertChars(0, ab.data(), 3, false));
  EXPECT_EQ(e.textLength(), 3);
  std::int32_t line = -1, offset = -1;
  e.positionToLine(3, line, offset);
  EXPECT_EQ(line, e.lineCount());
  EXPECT_EQ(offset, 0);
  e.positionToLine(1, line, offset);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(offset, 1);
  EXPECT_EQ(e.getParagraphLength(3), -1);

  // "ab" LF CR LF reads back as "ab" and one CR; a line of one LF stays.
  const auto mixed = recordsOf("\r\n");
  ASSERT_TRUE(const_cast<ELine*>(e.line(0))->insertChars(3, mixed.data(), 2, false));
  std::u16string text;
  ASSERT_TRUE(e.getLineText(0, text));
  EXPECT_EQ(text, u"ab\r");
  EXPECT_EQ(e.getTextUTF16(0, 5, "\r"), u"ab\r\r");
  EXPECT_EQ(e.getTextUTF16(0, 5, nullptr), u"ab\n\n");
  EXPECT_FALSE(e.getLineText(5, text));
}

TEST(RichEditModel, OverwriteAtBreakInsertsAndBeyondEndAppends) {
  Field f(10);
  ELine line(nullptr);
  const auto text = recordsOf("ab\n");
  ASSERT_TRUE(line.insertChars(0, text.data(), 3, false));
  const auto x = recordsOf("X");
  ASSERT_TRUE(line.insertChars(2, x.data(), 1, true));  // at the LF: inserted
  ASSERT_EQ(line.m_length, 4);
  EXPECT_EQ(line.m_chars[2].code, 'X');
  EXPECT_EQ(line.m_chars[3].code, '\n');
  ASSERT_TRUE(line.insertChars(0, x.data(), 1, true));  // overwrites 'a'
  EXPECT_EQ(line.m_length, 4);
  EXPECT_EQ(line.m_chars[0].code, 'X');
  ASSERT_TRUE(line.insertChars(99, x.data(), 1, true));  // beyond the end: appended
  EXPECT_EQ(line.m_length, 5);
  line.deleteChars(1, 99);
  EXPECT_EQ(line.m_length, 1);
}

TEST(RichEditModel, RunsJoinEqualFormatsAndTablesStopAtTheIndexLimit) {
  Field f(10, 0);
  RichEdit& e = f.field;
  f.set("ab");
  e.setSelection(2, 2);
  ZRECharFormat red = plainFormat();
  red.m_color = 0xFFFF0000u;
  e.m_currentFormat = red;
  const std::u16string cd = u"cd";
  ASSERT_TRUE(e.replaceSelection(cd.data(), 2));
  e.m_currentFormat = plainFormat();
  e.m_currentFormat.m_ascent = 99;  // cached metrics do not count
  const std::u16string ef = u"ef";
  ASSERT_TRUE(e.replaceSelection(ef.data(), 2));
  EXPECT_EQ(e.charFormatCount(), 2);
  const auto runs = e.getTextRuns(0, e.textLength());
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1], std::make_pair(2, 4));

  // Fill the table to 65,535 entries: one more format cannot be interned,
  // and inserting text that needs it changes nothing.
  for (std::uint32_t i = 0; e.charFormatCount() < RichEdit::kMaxFormats; ++i) {
    ZRECharFormat g = plainFormat();
    g.m_color = 0xFF000000u | (i + 1);
    ASSERT_GE(e.internCharFormat(g), 0);
  }
  ZRECharFormat extra = plainFormat();
  extra.m_color = 0x12345678u;
  EXPECT_EQ(e.internCharFormat(extra), -1);
  e.m_currentFormat = extra;
  const std::u16string before = e.getText();
  const std::u16string more = u"zz";
  EXPECT_FALSE(e.replaceSelection(more.data(), 2));
  EXPECT_EQ(e.getText(), before);
  EXPECT_EQ(e.charFormatCount(), RichEdit::kMaxFormats);
  // An existing format still interns.
  EXPECT_EQ(e.internCharFormat(plainFormat()), 0);
}

TEST(RichEditModel, RestrictionParsing) {
  struct Case {
    const char16_t* text;
    std::u16string allowed, refused;
  };
  const Case cases[] = {
      {u"^0-9", u"aZ-^ ", u"059"},
      {u"a\\-z", u"az-", u"bcy"},
      {u"", u"", u"a0-"},
      {u"A-C^B", u"AC", u"BD"},
  };
  for (const Case& c : cases) {
    CharRestriction r;
    const std::u16string text(c.text);
    r.parse(text.data(), std::int32_t(text.size()), true, 10);
    for (char16_t u : c.allowed) EXPECT_TRUE(r.allows(u)) << std::string(text.begin(), text.end()) << " " << char(u);
    for (char16_t u : c.refused) EXPECT_FALSE(r.allows(u)) << std::string(text.begin(), text.end()) << " " << char(u);
  }
  CharRestriction none;
  none.parse(nullptr, 0, true, 10);
  EXPECT_FALSE(none.allows('a'));
  none.parse(nullptr, 0, false, 10);
  EXPECT_TRUE(none.allows('a'));
}

TEST(RichEditModel, TextConversions) {
  EXPECT_EQ(UTF16Text::fromUTF8("a\xE2\x82\xAC\xF0\x9F\x98\x80", 8).m_chars, u"a\u20AC\U0001F600");
  EXPECT_EQ(UTF16Text::fromUTF8(nullptr, 0).m_length, 0);
  EXPECT_EQ(utf16ToBytes(u"a\u20ACb", 0, 3), std::string("a\x20\xAC" "b", 4));
  EXPECT_EQ(utf16Length(u"abc"), 3);
  // Without a double-byte system code page every byte is one unit.
  EXPECT_EQ(bytesToUTF16("a\xE9", 2), u"a\u00E9");
  // Version 5 fields read byte text as such; later ones as UTF-8.
  Field old(5);
  old.set("caf\xE9");
  EXPECT_EQ(old.field.getText(), u"caf\u00E9");
  Field utf8(6);
  utf8.set("caf\xC3\xA9\rx");
  EXPECT_EQ(utf8.field.getText(), u"caf\u00E9\rx");
  EXPECT_EQ(utf8.field.getTextRange(0, 5, nullptr), "caf\xC3\xA9\r");
}

TEST(RichEditModel, ScriptStrings) {
  vm_test::CoreFixture vm;
  // 8-bit strings widen; 16-bit ones copy their units.
  UTF16Text latin = UTF16Text::fromString(vm.core->newStringLatin1("caf\xE9"));
  EXPECT_EQ(latin.m_length, 4);
  EXPECT_EQ(latin.m_chars, u"caf\u00E9");
  const std::u16string wide = u"a\u4E2Db";
  UTF16Text units = UTF16Text::fromString(vm.core->newStringUTF16(wide.data(), 3));
  EXPECT_EQ(units.m_chars, wide);
  EXPECT_EQ(UTF16Text::fromString(nullptr).m_length, 0);
  zemplar::String* back = UTF16Text::toString(*vm.core, units);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(UTF16Text::fromString(back).m_chars, wide);
  Field f(10);
  f.field.setRestrict(u"^0-9", 4);
  EXPECT_EQ(UTF16Text::fromString(f.field.getRestrictString(*vm.core)).m_chars, u"^0-9");
}

// ---- DefineEditText records ----

struct PlacedField {
  explicit PlacedField(const swfw::Tag& tag) : stage(10, true), defs({tag}) {
    stage.player->m_textFieldFactory = &factory;
    // One pixel per 20 twips.
    stage.stage->setStageMatrix(SRECT{0, 11000, 0, 8000}, SRECT{0, 550, 0, 400}, 0, 0);
    object = display_test::placeCharacter(stage, defs.character(1), 1);
    field = object != nullptr ? dynamic_cast<RichEdit*>(object->extra().textField.get()) : nullptr;
  }
  ~PlacedField() { stage.player->m_textFieldFactory = nullptr; }
  RichEditFactory factory;
  display_test::StageFixture stage;
  display_test::DefinitionMovie defs;
  SObject* object = nullptr;
  RichEdit* field = nullptr;
};

swfw::EditText editText() {
  swfw::EditText t;
  t.id = 1;
  t.bounds = {0, 2000, 0, 400};
  return t;
}

TEST(RichEditRecord, FlagsLayoutAndInitialText) {
  {
    swfw::EditText t = editText();
    t.border = true;
    t.autoSize = true;
    t.readOnly = true;
    t.color = swfw::Rgba{0x11, 0x22, 0x33, 0xFF};
    t.maxLength = 12;
    t.layout = swfw::EditText::Layout{2, 100, 200, 40, -20};
    t.initialText = "hello";
    PlacedField p(swfw::defineEditText(t));
    ASSERT_NE(p.field, nullptr);
    RichEdit& e = *p.field;
    EXPECT_NE(e.m_flags & RichEdit::kBackground, 0u);
    EXPECT_EQ(e.m_autoSize, 1);
    EXPECT_EQ(e.m_maxChars, 12);
    EXPECT_EQ(e.m_currentParaFormat.m_align, EParaFormat::kCenter);
    EXPECT_EQ(e.m_currentParaFormat.m_leftMargin, 100);
    EXPECT_EQ(e.m_currentParaFormat.m_rightMargin, 200);
    EXPECT_EQ(e.m_currentParaFormat.m_indent, 40);
    EXPECT_EQ(e.m_currentParaFormat.m_leading, -20);
    EXPECT_EQ(e.m_currentFormat.m_color, 0xFF112233u);
    EXPECT_EQ(e.m_currentFormat.m_fontName, "Times New Roman");
    EXPECT_EQ(e.m_currentFormat.m_height, -240);
    EXPECT_FALSE(e.m_recordTruncated);
    EXPECT_EQ(e.getText(), u"hello");  // shown at placement
    EXPECT_EQ(e.m_bounds.xmax, 2000);
    // Laid out in device pixels: the bounds less the gutter.
    EXPECT_EQ(e.m_textRect.xmin, 2);
    EXPECT_EQ(e.m_textRect.xmax, 98);
  }
  {
    // An HTML field keeps the margins but not the alignment.
    swfw::EditText t = editText();
    t.html = true;
    t.layout = swfw::EditText::Layout{1, 60, 80, 0, 10};
    PlacedField p(swfw::defineEditText(t));
    ASSERT_NE(p.field, nullptr);
    EXPECT_EQ(p.field->m_currentParaFormat.m_align, EParaFormat::kLeft);
    EXPECT_EQ(p.field->m_currentParaFormat.m_leftMargin, 60);
    EXPECT_EQ(p.field->m_currentParaFormat.m_rightMargin, 80);
    EXPECT_EQ(p.field->m_currentParaFormat.m_leading, 10);
    EXPECT_EQ(p.field->m_flags & RichEdit::kBackground, 0u);
  }
}

TEST(RichEditRecord, InitialTextIsShownOnce) {
  // Text set after placement stays when the field later sizes itself.
  swfw::EditText t = editText();
  t.autoSize = true;
  t.initialText = "hello";
  PlacedField p(swfw::defineEditText(t));
  ASSERT_NE(p.field, nullptr);
  RichEdit& e = *p.field;
  ASSERT_EQ(e.getText(), u"hello");
  e.importHtml("changed", false);
  (void)e.applyAutoSize();
  EXPECT_EQ(e.getText(), u"changed");
}

TEST(RichEditRecord, HtmlInitialTextIsReadAsMarkupFromTheRecordsFormats) {
  swfw::EditText t = editText();
  t.html = true;
  t.multiline = true;
  t.color = swfw::Rgba{0x11, 0x22, 0x33, 0xFF};
  t.layout = swfw::EditText::Layout{2, 0, 0, 0, 0};
  t.initialText = "<P>ab <B>c</B></P><P ALIGN=\"RIGHT\">d</P>";
  PlacedField p(swfw::defineEditText(t));
  ASSERT_NE(p.field, nullptr);
  RichEdit& e = *p.field;
  EXPECT_EQ(e.getText(), u"ab c\rd\r");
  EChar a{}, c{}, d{};
  ASSERT_TRUE(e.getCharAt(0, a));
  ASSERT_TRUE(e.getCharAt(3, c));
  ASSERT_TRUE(e.getCharAt(5, d));
  // The record's colour and alignment start every import.
  EXPECT_EQ(e.getCharFormat(a.formatIndex)->m_color, 0xFF112233u);
  EXPECT_EQ(e.getParaFormat(paraIndexOf(a))->m_align, EParaFormat::kCenter);
  EXPECT_NE(e.getCharFormat(c.formatIndex)->m_flags & ECharFormat::kBold, 0u);
  EXPECT_EQ(e.getParaFormat(paraIndexOf(d))->m_align, EParaFormat::kRight);
  // Its htmlText is the field's own markup.
  std::string html;
  ASSERT_TRUE(e.getHtmlText(html));
  EXPECT_EQ(html.rfind(R"(<P ALIGN="CENTER"><FONT FACE="Times New Roman" SIZE="12" COLOR="#112233")", 0), 0u) << html;
}

// A stage of the older script model (variables on timelines); the model
// goes after the player and before the collector.
struct OlderModelStage {
  OlderModelStage() : model(std::make_unique<Dud1Model>()), f(true, model.get()) {
    f.player->m_textFieldFactory = &factory;
  }
  ~OlderModelStage() {
    f.timeline.reset();
    delete f.stage;
    f.stage = nullptr;
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
  }
  RichEditFactory factory;
  std::unique_ptr<Dud1Model> model;
  timeline_test::PlaybackFixture f;
};

TEST(RichEditRecord, BoundFieldFollowsItsVariable) {
  OlderModelStage stage;
  timeline_test::PlaybackFixture& f = stage.f;
  swfw::EditText t = editText();
  t.variableName = "v";
  t.initialText = "start";
  swfw::TagStream tags;
  swfw::PlaceObject place;
  place.depth = 1;
  place.characterId = 1;
  tags.add(swfw::defineEditText(t)).add(swfw::placeObject2(place)).add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 8;
  f.load(swfw::writeSwf(header, tags));
  SObject* object = f.at(1);
  ASSERT_NE(object, nullptr);
  auto* field = dynamic_cast<RichEdit*>(object->extra().textField.get());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->getText(), u"start");
  // A variable that did not exist takes the initial text.
  std::string value;
  EXPECT_TRUE(playerGetVariableAsString(*f.player, &f.movie(), "v", value));
  EXPECT_EQ(value, "start");
  // Each new value of the variable shows in the field.
  for (std::int32_t value : {5, 6}) {
    ScriptAtom atom;
    atom.setInt(value, *f.player);
    ASSERT_TRUE(playerSetVariableByPath(*f.player, &f.movie(), "v", atom));
    EXPECT_EQ(field->getText(), std::u16string(1, char16_t(u'0' + value)));
  }
}

TEST(RichEditRecord, FontFromTheRecordAndMeasuringFields) {
  swfw::Font font;
  font.id = 2;
  font.name = "Boxes";
  font.bold = true;
  font.language = 3;
  font.glyphs.push_back({'A', swfw::ShapeBuilder().shape(), 512, {}});
  swfw::EditText t = editText();
  t.fontId = 2;
  t.fontHeight = 300;
  const swfw::Tag fontTag = swfw::defineFont2(font);
  display_test::StageFixture stage(10, true);
  display_test::DefinitionMovie defs({fontTag, swfw::defineEditText(t)});
  RichEditFactory factory;
  stage.player->m_textFieldFactory = &factory;
  SObject* object = display_test::placeCharacter(stage, defs.character(1), 1);
  stage.player->m_textFieldFactory = nullptr;
  ASSERT_NE(object, nullptr);
  auto* field = dynamic_cast<RichEdit*>(object->extra().textField.get());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->m_currentFormat.m_fontName, "Boxes");
  EXPECT_EQ(field->m_currentFormat.m_height, -300);
  EXPECT_EQ(field->m_currentFormat.m_flags & ECharFormat::kBold, ECharFormat::kBold);
  EXPECT_EQ(field->getFontLanguage(), 3);

  // A field made to measure text in the movie's embedded font draws with it.
  ZRECharFormat boxes;
  boxes.init("Boxes", -240, ECharFormat::kBold, 0xFF000000u, 10);
  RichEdit measuring(stage.player, &defs.movie, &boxes, new FixedDevice);
  EXPECT_NE(measuring.m_flags & RichEdit::kUseOutlines, 0u);
  ZRECharFormat other = plainFormat();
  RichEdit plain(stage.player, &defs.movie, &other, new FixedDevice);
  EXPECT_EQ(plain.m_flags & RichEdit::kUseOutlines, 0u);
}

TEST(RichEditRecord, ShortRecordReadsZeros) {
  swfw::EditText t = editText();
  t.maxLength = 7;
  t.layout = swfw::EditText::Layout{2, 100, 200, 40, 10};
  t.initialText = "abc";
  swfw::Tag tag = swfw::defineEditText(t);
  // The record ends after the layout's alignment and left margin.
  const std::size_t full = tag.body.size();
  tag.body.resize(full - 11);  // right margin, indent, leading, name and text cut
  PlacedField p(tag);
  ASSERT_NE(p.field, nullptr);
  RichEdit& e = *p.field;
  EXPECT_TRUE(e.m_recordTruncated);
  EXPECT_EQ(e.m_maxChars, 7);
  EXPECT_EQ(e.m_currentParaFormat.m_rightMargin, 0);
  EXPECT_EQ(e.m_currentParaFormat.m_leading, 0);
  EXPECT_EQ(e.getText(), u"");
}

// A version 8 movie (older script model) that places the field at depth 1.
struct BoundStage {
  explicit BoundStage(const swfw::EditText& t, const std::string& name = "", std::uint8_t version = 8)
      : model(std::make_unique<Dud1Model>()), f(true, model.get()) {
    f.player->m_textFieldFactory = &factory;
    swfw::TagStream tags;
    tags.add(swfw::defineEditText(t));
    swfw::PlaceObject place;
    place.depth = 1;
    place.characterId = t.id;
    if (!name.empty()) place.name = name;
    tags.add(swfw::placeObject2(place)).add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = version;
    f.load(swfw::writeSwf(header, tags));
    object = f.at(1);
    field = object != nullptr ? dynamic_cast<RichEdit*>(object->extra().textField.get()) : nullptr;
    root = f.rootClip() != nullptr ? f.rootClip()->thread() : nullptr;
  }
  ~BoundStage() {
    f.timeline.reset();
    delete f.stage;
    f.stage = nullptr;
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
  }
  std::string variable(const char* name) {
    std::string value;
    return playerGetVariableAsString(*f.player, root, name, value) ? value : "<none>";
  }
  RichEditFactory factory;
  std::unique_ptr<Dud1Model> model;
  timeline_test::PlaybackFixture f;
  SObject* object = nullptr;
  RichEdit* field = nullptr;
  ScriptThread* root = nullptr;
};

TEST(RichEditRecord, BoundVariableTakesTheInitialTextAndEditsGoBack) {
  swfw::EditText t = editText();
  t.variableName = "answer";
  t.initialText = "hello";
  BoundStage s(t);
  ASSERT_NE(s.field, nullptr);
  RichEdit& e = *s.field;
  ASSERT_EQ(e.m_variablePath, "_level0:answer");
  EXPECT_EQ(e.getText(), u"hello");
  // The variable starts out with the initial text.
  EXPECT_EQ(s.variable("answer"), "hello");
  // An edit written back: paragraph breaks as CR, the field keeps its text.
  e.setSelection(5, 5);
  const std::u16string added = u"\nworld";
  ASSERT_TRUE(e.replaceSelection(added.data(), std::int32_t(added.size())));
  e.updateVariable();
  EXPECT_EQ(s.variable("answer"), "hello\rworld");
  EXPECT_EQ(e.getText(), u"hello\rworld");
  std::string html;
  EXPECT_TRUE(e.getHtmlText(html));
  EXPECT_EQ(html, "hello\rworld");
  // The field goes: its name leaves the player's table.
  EXPECT_EQ(s.f.player->m_editTextTable.find("_level0:answer"), &e);
  e.detachObject();
  EXPECT_EQ(s.f.player->m_editTextTable.find("_level0:answer"), nullptr);
}

// A focused bound field its timeline removes leaves its focus with the
// stage; the field placed again for the character and variable takes it
// back with its selection, and only once.
TEST(RichEditRecord, AFieldPlacedAgainTakesBackTheSavedFocus) {
  swfw::EditText t = editText();
  t.variableName = "answer";
  t.initialText = "hello world";
  BoundStage s(t);
  ASSERT_NE(s.field, nullptr);
  DisplayList& stage = *s.f.stage;
  static_cast<void>(playerSetTextFocus(stage, s.object, true));
  ASSERT_EQ(stage.m_textFocus.get(), s.object);
  s.field->setSelection(2, 7);
  SCharacter* character = s.object->m_character;
  SObject* parent = s.object->parent();
  ASSERT_TRUE(DisplayList::removeObject(*s.f.player, parent, 1, nullptr));
  ASSERT_TRUE(stage.m_savedTextFocus.valid);
  auto placeAgain = [&](std::int32_t depth) {
    PlaceInfo place;
    place.flags = PlaceInfo::kHasCharacter;
    place.character = character;
    place.depth = depth;
    SObject* placed = DisplayList::placeObject(*s.f.player, parent, place);
    return placed != nullptr ? dynamic_cast<RichEdit*>(placed->extra().textField.get()) : nullptr;
  };
  RichEdit* again = placeAgain(1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(stage.m_textFocus.get(), again->m_displayObject);
  EXPECT_EQ(again->m_selBegin, 2);
  EXPECT_EQ(again->m_selEnd, 7);
  EXPECT_FALSE(stage.m_savedTextFocus.valid) << "taken once";
  // A field that did not have the focus saves nothing.
  static_cast<void>(playerSetTextFocus(stage, nullptr, true));
  ASSERT_TRUE(DisplayList::removeObject(*s.f.player, parent, 1, nullptr));
  EXPECT_FALSE(stage.m_savedTextFocus.valid);
  RichEdit* third = placeAgain(2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(stage.m_textFocus.get(), nullptr);
}

// Hiding a focused bound field takes its focus without removing it: the
// field keeps nothing to take back, so a later change of its variable does
// not pull the focus back to it.
TEST(RichEditRecord, AHiddenFieldDoesNotTakeItsFocusBack) {
  swfw::EditText t = editText();
  t.variableName = "answer";
  t.initialText = "hello world";
  BoundStage s(t);
  ASSERT_NE(s.field, nullptr);
  DisplayList& stage = *s.f.stage;
  static_cast<void>(playerSetTextFocus(stage, s.object, true));
  s.field->setSelection(2, 7);
  playerSetProperty(*s.f.player, s.object, 7, 0);
  EXPECT_EQ(stage.m_textFocus.get(), nullptr);
  playerSetProperty(*s.f.player, s.object, 7, 1);
  s.field->setSelection(4, 4);
  s.field->refreshFromVariable();
  EXPECT_EQ(stage.m_textFocus.get(), nullptr);
  EXPECT_EQ(s.field->m_selBegin, 4);
  EXPECT_EQ(s.field->m_selEnd, 4);
}

TEST(RichEditRecord, BoundVariableWithAValueKeepsIt) {
  swfw::EditText t = editText();
  t.variableName = "answer";
  t.initialText = "hello";
  BoundStage s(t);
  ASSERT_NE(s.field, nullptr);
  ScriptAtom value;
  s.f.player->newStringAtom(value, "from script");
  ASSERT_TRUE(playerSetVariableByPath(*s.f.player, s.root, "answer", value));
  // The field rebinds (a new name set by script): the variable's value wins.
  s.field->setVariableName("answer");
  EXPECT_EQ(s.field->getText(), u"from script");
  EXPECT_EQ(s.variable("answer"), "from script");
  // An HTML field writes its markup back.
  s.field->m_flags |= RichEdit::kHtml;
  s.field->setSelection(0, 0);
  ASSERT_TRUE(s.field->replaceSelection(u"x", 1));
  s.field->updateVariable();
  std::string html;
  EXPECT_TRUE(s.field->getHtmlText(html));
  EXPECT_EQ(html.rfind("<P ALIGN=\"LEFT\"><FONT FACE=", 0), 0u) << html;
  EXPECT_NE(html.find(">xfrom script</FONT></P>"), std::string::npos) << html;
  EXPECT_EQ(s.variable("answer"), html);
}

// Deleting the variable empties the field at the next refresh.
TEST(RichEditRecord, DeletedVariableEmptiesTheField) {
  swfw::EditText t = editText();
  t.variableName = "answer";
  t.initialText = "hello";
  BoundStage s(t);
  ASSERT_NE(s.field, nullptr);
  ScriptAtom value;
  s.f.player->newStringAtom(value, "from script");
  ASSERT_TRUE(playerSetVariableByPath(*s.f.player, s.root, "answer", value));
  ASSERT_EQ(s.field->getText(), u"from script");
  ScriptObjectBase* root = s.model->clipObject(*s.f.player, s.root);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->deleteMember(s.f.player->names().constant("answer")));
  EXPECT_EQ(s.field->getText(), u"from script") << "until the next refresh";
  s.f.player->refreshBoundTextFields();
  EXPECT_EQ(s.field->getText(), u"");
}

// The scroll kinds the older model's action list holds, in order.
std::vector<std::int32_t> queuedKinds(CorePlayerMovies& movies) {
  std::vector<std::int32_t> out;
  for (ActionEntry* e = movies.actionList(CorePlayerMovies::kFrameActions).head(); e != nullptr; e = e->next.get())
    out.push_back(e->kind);
  return out;
}

TEST(RichEditRecord, InitialTextOfNamedAndUnnamedFieldsWithoutVariables) {
  swfw::EditText t = editText();
  t.initialText = "hello";
  // Version 5 names no field by itself.
  for (const std::string name : {"", "label"}) {
    BoundStage s(t, name, 5);
    ASSERT_NE(s.field, nullptr) << name;
    EXPECT_EQ(s.field->getText(), u"hello") << name;
    // A named field shows its initial text once; an unnamed one takes it
    // again whenever it refreshes.
    s.field->setSelection(0, 5);
    ASSERT_TRUE(s.field->replaceSelection(u"x", 1));
    s.field->updateFromVariable();
    EXPECT_EQ(s.field->getText(), name.empty() ? u"hello" : u"x") << name;
  }
}

TEST(RichEditRecord, TextFocusFlagOfTheDisplayList) {
  PlacedField p(swfw::defineEditText(editText()));
  ASSERT_NE(p.field, nullptr);
  p.field->setTextFocusFlag(true);
  EXPECT_TRUE(p.stage.stage->m_textFocusFlag);
  p.field->setTextFocusFlag(false);
  EXPECT_FALSE(p.stage.stage->m_textFocusFlag);
  // A field without a display list has no flag to set.
  Field f(10);
  f.field.setTextFocusFlag(true);
}

TEST(RichEditScroll, ScrollChangesReachTheScriptObjectOnce) {
  swfw::EditText t = editText();
  t.multiline = true;
  t.initialText = "a\rb\rc\rd";
  PlacedField p(swfw::defineEditText(t));
  ASSERT_NE(p.field, nullptr);
  RichEdit& e = *p.field;
  ASSERT_GT(e.getMaxScrollV(), 0);
  display_test::RecordingHooks hooks;
  p.stage.player->m_displayObjectHooks = &hooks;
  bool changed = true;
  // No script display object: nothing is reported.
  e.checkScrollChanged(0, &changed);
  EXPECT_FALSE(changed);
  p.object->setDisplayObject(new (p.stage.fx.gc) display_test::FakeDisplayObject());
  e.checkScrollChanged(0, &changed);
  EXPECT_TRUE(changed);  // the limit differs from the last reported one
  e.checkScrollChanged(0, &changed);
  EXPECT_FALSE(changed);
  e.setScrollV(1);
  e.notifyScrollChanged(0, nullptr);
  EXPECT_EQ(hooks.events, (std::vector<std::string>{"scroll", "scroll"}));
  EXPECT_EQ(e.m_lastScrollState[0], 1);
  p.stage.player->m_displayObjectHooks = nullptr;
}

// A listener that scrolls the field back and forth from its scroll event.
struct ToggleScrollHooks : DisplayObjectHooks {
  void dispatchEvent(Vxgc::RCObject*, const char* type, bool) override {
    ++events;
    field->setScrollV(field->m_scrollV == 0 ? 1 : 0);
    field->checkScrollChanged(0, nullptr);
  }
  RichEdit* field = nullptr;
  int events = 0;
};

TEST(RichEditScroll, AListenerThatScrollsIsToldOnTheNextCheck) {
  swfw::EditText t = editText();
  t.multiline = true;
  t.initialText = "a\rb\rc\rd";
  PlacedField p(swfw::defineEditText(t));
  ASSERT_NE(p.field, nullptr);
  ToggleScrollHooks hooks;
  hooks.field = p.field;
  p.stage.player->m_displayObjectHooks = &hooks;
  p.object->setDisplayObject(new (p.stage.fx.gc) display_test::FakeDisplayObject());
  bool changed = false;
  p.field->checkScrollChanged(0, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(hooks.events, 1);
  EXPECT_EQ(p.field->m_scrollV, 1);
  p.field->checkScrollChanged(0, &changed);  // the listener's scroll
  EXPECT_TRUE(changed);
  EXPECT_EQ(hooks.events, 2);
  p.stage.player->m_displayObjectHooks = nullptr;
}

// A listener that replaces the field's text from its first scroll event.
struct ReplacingScrollHooks : DisplayObjectHooks {
  void dispatchEvent(Vxgc::RCObject*, const char* type, bool) override {
    events.emplace_back(type);
    if (armed) {
      armed = false;
      field->importHtml("listener", false);
    }
  }
  RichEdit* field = nullptr;
  bool armed = false;
  std::vector<std::string> events;
};

TEST(RichEditScroll, EditsRunNoListenerHalfway) {
  // Text going in relays the lines, which redraws the field: a scroll
  // event sent from there ran script inside the edit, and a listener that
  // set the text had both texts end up in the field.
  swfw::EditText t = editText();
  t.multiline = true;
  t.initialText = "a\rb\rc\rd";
  PlacedField p(swfw::defineEditText(t));
  ASSERT_NE(p.field, nullptr);
  RichEdit& e = *p.field;
  ReplacingScrollHooks hooks;
  hooks.field = &e;
  p.stage.player->m_displayObjectHooks = &hooks;
  p.object->setDisplayObject(new (p.stage.fx.gc) display_test::FakeDisplayObject());
  // The state as last told: dropping three lines changes the limit.
  e.checkScrollChanged(0, nullptr);
  hooks.events.clear();
  hooks.armed = true;
  e.importHtml("new", false);
  EXPECT_TRUE(hooks.events.empty());
  EXPECT_EQ(e.getTextRange(0, e.m_textLength), "new");
  // The change is told when the object is invalidated after the edit.
  p.object->invalidate(SObject::kContentChanged);
  EXPECT_EQ(hooks.events, std::vector<std::string>{"scroll"});
  EXPECT_EQ(e.getTextRange(0, e.m_textLength), "listener");
  p.stage.player->m_displayObjectHooks = nullptr;
}

TEST(RichEditScroll, OlderModelQueuesOneScrollActionUntilRebuilt) {
  swfw::EditText t = editText();
  t.multiline = true;
  t.initialText = "a\rb\rc\rd";
  BoundStage s(t);
  ASSERT_NE(s.field, nullptr);
  RichEdit& e = *s.field;
  // Taking the initial text invalidated the field, which reported its
  // first scroll state and queued an action already.
  EXPECT_TRUE(e.m_scrollActionQueued);
  s.f.movies->actionList(CorePlayerMovies::kFrameActions).releaseEntries();
  e.clearUpdateState();
  ASSERT_TRUE(queuedKinds(*s.f.movies).empty());
  bool changed = false;
  e.checkScrollChanged(0, &changed);
  EXPECT_FALSE(changed) << "nothing moved since";
  e.setScrollV(1);
  e.checkScrollChanged(0, &changed);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(e.m_scrollActionQueued);
  e.setScrollV(0);
  e.checkScrollChanged(0, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(queuedKinds(*s.f.movies), std::vector<std::int32_t>{RichEdit::kScrollActionKind});
  e.clearUpdateState();
  e.setScrollV(2);
  e.checkScrollChanged(0, &changed);
  EXPECT_EQ(queuedKinds(*s.f.movies),
            (std::vector<std::int32_t>{RichEdit::kScrollActionKind, RichEdit::kScrollActionKind}));
}

// ---- text snapshots ----

TEST(RichEditRecord, FieldsMadeFromStaticTextJoinSnapshotsFromVersion10) {
  // A static text "AB" (depth 1), a field that was static text (depth 2)
  // and an ordinary field (depth 3) in one sprite.
  swfw::Font font;
  font.id = 3;
  font.name = "Boxes";
  for (char letter : {'A', 'B'}) {
    swfw::ShapeBuilder shape;
    shape.fill1(1).rectangle({0, 900, -900, 0});
    font.glyphs.push_back({std::uint16_t(letter), shape.shape(), 1024, {0, 900, -900, 0}});
  }
  swfw::TextRecord letters;
  letters.fontId = 3;
  letters.color = swfw::Rgba{0, 0, 0, 255};
  letters.glyphs = {{0, 120}, {1, 120}};
  swfw::EditText converted = editText();
  converted.id = 4;
  converted.wasStatic = true;
  converted.multiline = true;
  converted.initialText = "x\ry";
  swfw::EditText plain = editText();
  plain.id = 5;
  plain.initialText = "zz";
  for (const std::int32_t version : {10, 9}) {
    SCOPED_TRACE(version);
    Dud1Model model;
    display_test::StageFixture f(version, true, &model);
    display_test::DefinitionMovie defs({swfw::defineFont3(font), swfw::defineText(false, 2, {0, 4000, 0, 2000}, {}, {letters}),
                                        swfw::defineEditText(converted), swfw::defineEditText(plain)});
    RichEditFactory factory;
    f.player->m_textFieldFactory = &factory;
    SObject* sprite = f.place(&f.root(), 1, kCharSprite, {0, 0, 0, 0});
    display_test::placeCharacter(f, defs.character(2), 1, MATRIX{}, sprite);
    SObject* field = display_test::placeCharacter(f, defs.character(4), 2, MATRIX{}, sprite);
    display_test::placeCharacter(f, defs.character(5), 3, MATRIX{}, sprite);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->extra().textField.get(), nullptr);
    std::unique_ptr<TextSnapshot> snapshot = TextSnapshot::create(f.root(), *sprite, false);
    ASSERT_NE(snapshot, nullptr);
    if (version == 9) {
      EXPECT_EQ(snapshot->text(), u"AB") << "fields stay out before version 10";
      EXPECT_EQ(snapshot->runs().size(), 1u);
    } else {
      EXPECT_EQ(snapshot->text(), u"ABx\ry");
      EXPECT_EQ(snapshot->charCount(), 5);
      ASSERT_EQ(snapshot->runs().size(), 2u);
      EXPECT_EQ(snapshot->runs()[1].depth, 2);
      EXPECT_EQ(snapshot->getText(1, 3, false), u"Bx\r");
      EXPECT_EQ(snapshot->getText(1, 3, true), u"B\nx\r") << "a new line between the objects";
      EXPECT_EQ(snapshot->getText(3, 9, true), u"\ry");
      // Selection covers glyphs of static text only.
      snapshot->setSelected(0, 4, true);
      EXPECT_EQ(snapshot->getSelectedText(false), u"AB");
      EXPECT_FALSE(snapshot->getSelected(2, 4));
      EXPECT_EQ(snapshot->findText(0, u"Y", false), 4);
    }
    snapshot->clearSelection();
    snapshot.reset();
    f.player->m_textFieldFactory = nullptr;
  }
}

// ---- layout over content versions ----

TEST(RichEditLayout, BreaksByVersion) {
  struct Case {
    const char* name;
    std::int32_t version;
    std::int32_t width;
    const char* text;
    Lines lines;
  };
  const Case cases[] = {
      // A word wider than the line.
      {"long word v10", 10, 100, "abcdefghijklmno", {"abcdefghij", "klmno"}},
      {"long word v9", 9, 100, "abcdefghijklmno", {"abcdefghij", "klmno"}},
      {"long word v8", 8, 100, "abcdefghijklmno", {"abcdefghijklmno"}},
      {"long word then more v8", 8, 100, "abcdefghijklmno pq", {"abcdefghijklmno ", "pq"}},
      // Trailing spaces stay; only one for v <= 7.
      {"spaces v8", 8, 100, "aaaaaaaaaa   bbb", {"aaaaaaaaaa   ", "bbb"}},
      {"spaces v11", 11, 100, "aaaaaaaaaa   bbb", {"aaaaaaaaaa   ", "bbb"}},
      {"spaces v7", 7, 100, "aaaaaaaaaa   bbb", {"aaaaaaaaaa ", "  bbb"}},
      {"spaces v5", 5, 100, "aaaaaaaaaa   bbb", {"aaaaaaaaaa ", "  bbb"}},
      // A break before a space but not before "-" from v8.
      {"hyphen v8", 8, 105, "aaa bbbbbb-ccc", {"aaa ", "bbbbbb-ccc"}},
      {"hyphen v10", 10, 105, "aaa bbbbbb-ccc", {"aaa ", "bbbbbb-ccc"}},
      {"hyphen v7", 7, 105, "aaa bbbbbb-ccc", {"aaa bbbbbb", "-ccc"}},
      {"hyphen v6", 6, 105, "aaa bbbbbb-ccc", {"aaa bbbbbb", "-ccc"}},
      // A final LF leaves an empty last line.
      {"final LF v10", 10, 100, "ab\r", {"ab|", ""}},
      {"final LF v7", 7, 100, "ab\r", {"ab|", ""}},
      {"paragraphs v9", 9, 100, "ab\ncd efghij klm", {"ab|", "cd efghij ", "klm"}},
  };
  for (const Case& c : cases) {
    Field f(c.version, RichEdit::kReadOnly | RichEdit::kWordWrap | RichEdit::kMultiline, c.width);
    f.set(c.text);
    EXPECT_EQ(f.lines(), c.lines) << c.name;
  }
}

TEST(RichEditLayout, AlignmentAndMetrics) {
  struct Case {
    std::int32_t align;
    std::int32_t start, end;
  };
  // "abc" (30 pixels) in a 100-pixel rectangle.
  const Case cases[] = {
      {EParaFormat::kLeft, 0, 30},
      {EParaFormat::kRight, 69, 99},  // one unit short of the edge
      {EParaFormat::kCenter, 35, 65},
  };
  for (std::int32_t version : {7, 8, 10}) {
    for (const Case& c : cases) {
      Field f(version, RichEdit::kReadOnly, 100, 100, c.align);
      f.set("abc");
      std::int32_t end = 0;
      EXPECT_EQ(f.field.getCharX(0, 0, &end, false), c.start) << version << " " << c.align;
      EXPECT_EQ(end, c.end) << version << " " << c.align;
      EXPECT_EQ(f.field.getCharX(0, 1, nullptr, true), 10);
      EXPECT_EQ(f.field.getOffsetAtX(0, c.start + 15, false), 2);
    }
  }
  // Trailing spaces of a right-aligned line hang past the edge from v8.
  Field f8(8, RichEdit::kReadOnly, 100, 100, EParaFormat::kRight);
  f8.set("abc  ");
  std::int32_t end = 0;
  (void)f8.field.getCharX(0, 0, &end, false);
  EXPECT_EQ(end, 119);
  // Tabs without stops advance to multiples of 4 em (48 pixels).
  Field tabs(10);
  tabs.set("a\tb");
  EXPECT_EQ(tabs.field.getCharX(0, 2, nullptr, true), 48);
  // An empty field has one line with the default format's metrics.
  Field empty(10);
  ELine metrics(nullptr);
  empty.field.getLineMetrics(0, &metrics);
  EXPECT_EQ(metrics.m_ascent, 10);
  EXPECT_EQ(metrics.m_descent, 3);
  EXPECT_EQ(metrics.m_height, 13);
}

TEST(RichEditLayout, MoveRelaysOutOnlyOldContent) {
  for (std::int32_t version : {6, 7, 8, 10}) {
    Field f(version, RichEdit::kReadOnly | RichEdit::kWordWrap, 100);
    f.set("aaa bbb ccc ddd");
    const Lines before = f.lines();
    EXPECT_FALSE(f.field.setTextRect(SRECT{0, 100, 0, 100}));
    EXPECT_EQ(f.field.setTextRect(SRECT{50, 150, 20, 120}), version <= 7) << version;
    EXPECT_EQ(f.lines(), before);
    EXPECT_TRUE(f.field.setTextRect(SRECT{50, 110, 20, 120}));  // narrower: always
    EXPECT_NE(f.lines(), before);
  }
}

TEST(RichEditLayout, EditsRewrapOnlyWhatChanged) {
  Field f(10, RichEdit::kWordWrap | RichEdit::kMultiline, 100);
  f.set("aaa bbb ccc ddd eee\nfff ggg");
  EXPECT_EQ(f.lines(), (Lines{"aaa bbb ", "ccc ddd ", "eee|", "fff ggg"}));
  f.field.setSelection(1, 1);
  const std::u16string x = u"xxxx";
  ASSERT_TRUE(f.field.replaceSelection(x.data(), 4));
  EXPECT_EQ(f.lines(), (Lines{"axxxxaa ", "bbb ccc ", "ddd eee|", "fff ggg"}));
  f.field.deleteText(1, 5);
  EXPECT_EQ(f.lines(), (Lines{"aaa bbb ", "ccc ddd ", "eee|", "fff ggg"}));
  EXPECT_EQ(f.field.m_selEnd, 5);
}

TEST(RichEditLayout, OlderDeletionReflows) {
  // Content before version 7 re-breaks after a deletion with the older pass.
  for (std::int32_t version : {5, 6}) {
    Field f(version, RichEdit::kWordWrap | RichEdit::kMultiline, 100);
    f.set("aaa bbb ccc ddd eee\nfff");
    EXPECT_EQ(f.lines(), (Lines{"aaa bbb ", "ccc ddd ", "eee|", "fff"})) << version;
    f.field.deleteText(0, 8);
    EXPECT_EQ(f.lines(), (Lines{"ccc ddd ", "eee|", "fff"})) << version;
    f.field.deleteText(7, 12);  // the break goes: the paragraphs join and re-break
    EXPECT_EQ(f.lines(), (Lines{"ccc ", "dddfff"})) << version;
  }
  // Paragraph queries at the end of a text without a final break.
  Field g(10, RichEdit::kMultiline);
  g.set("ab\ncd");
  EXPECT_EQ(g.field.getParagraphLength(4), 2);
  EXPECT_EQ(g.field.getParagraphLength(5), 3);  // at the end: one more
  EXPECT_EQ(g.field.getParagraphLength(6), -1);
  EXPECT_EQ(g.field.getFirstCharInParagraph(4), 3);
  EXPECT_EQ(g.field.getParagraphEnd(0), 2);
  EXPECT_EQ(g.field.getParagraphEnd(4), 5);
}

// A paragraph's length, at every position of wrapped paragraphs (an empty
// one among them), agrees with a walk one position at a time over the
// first characters; a paragraph of many wrapped lines answers in one pass
// (the walk took minutes for a million characters).
TEST(RichEditLayout, ParagraphLengthsOfWrappedParagraphs) {
  const auto stepped = [](const RichEdit& e, std::int32_t position) {
    const std::int32_t start = e.getFirstCharInParagraph(position);
    if (start < 0) return -1;
    std::int32_t p = position;
    do {
      ++p;
    } while (p < e.textLength() && e.getFirstCharInParagraph(p) == start);
    return p - start;
  };
  for (const char* text : {"aaa bbb ccc ddd eee\n\nfff ggg hhh\niii", "aaa bbb ccc\n", "ab\ncd", ""}) {
    Field f(10, RichEdit::kWordWrap | RichEdit::kMultiline, 100);
    f.set(text);
    for (std::int32_t p = -1; p <= f.field.textLength() + 1; ++p)
      EXPECT_EQ(f.field.getParagraphLength(p), stepped(f.field, p)) << text << " at " << p;
  }
  Field big(10, RichEdit::kWordWrap | RichEdit::kMultiline, 100);
  std::string words;
  for (int i = 0; i < 30000; ++i) words += "abc ";
  big.set(words + "\nz");
  ASSERT_GE(big.field.lineCount(), 10000);
  const double started = test_support::threadCpuSeconds();
  EXPECT_EQ(big.field.getParagraphLength(0), 120001);
  EXPECT_EQ(big.field.getParagraphLength(100000), 120001);
  EXPECT_LT(test_support::threadCpuSeconds() - started, 5.0 * time_bounds::kSanitizerSlowdown);
}

// Wrapping one paragraph of 3.2 million characters takes well under a
// second, in the current and the older re-breaking: a line split off the
// paragraph's start leaves the rest where it is instead of moving it to
// the front of its buffer (which took 9 s, quadratic in the paragraph's
// length). The paragraph's records stay whole and in order.
TEST(RichEditLayout, WrappingALongParagraphCostsLinearTime) {
  const int words = 800000;
  std::string text;
  for (int i = 0; i < words; ++i) text += "abc ";
  for (std::int32_t version : {7, 10}) {
    Field f(version, RichEdit::kWordWrap | RichEdit::kMultiline, 1000);
    const double started = test_support::threadCpuSeconds();
    f.set(text);
    const double spent = test_support::threadCpuSeconds() - started;
    // 25 words a line.
    EXPECT_EQ(f.field.lineCount(), words / 25) << version;
    EXPECT_EQ(f.field.getParagraphLength(0), 4 * words);
    EXPECT_EQ(f.field.getLineOffset(f.field.lineCount() - 1), 4 * words - 100);
    EXPECT_EQ(f.field.getText(), std::u16string(text.begin(), text.end())) << version;
    EXPECT_LT(spent, 3.0 * time_bounds::kSanitizerSlowdown) << version;
  }
}

TEST(RichEditLayout, WordsAndBreakOpportunities) {
  for (std::int32_t version : {5, 8, 10}) {
    Field f(version);
    f.set("ab cd-ef gh");
    RichEdit& e = f.field;
    EXPECT_TRUE(e.isBreakAfter(2)) << version;   // after the space
    EXPECT_TRUE(e.isBreakAfter(5)) << version;   // after "-"
    EXPECT_FALSE(e.isBreakAfter(0)) << version;
    EXPECT_FALSE(e.isBreakAfter(11)) << version;
    // Before a space: from version 6 (a language code) until the next
    // character stops deciding in version 10.
    EXPECT_EQ(e.isBreakAfter(1), version >= 6 && version < 10) << version;
    EXPECT_EQ(e.findWordEnd(0), 2) << version;
    EXPECT_EQ(e.findNextWordStart(2), 5) << version;
    EXPECT_EQ(e.findWordStart(4), 3) << version;
    EXPECT_EQ(e.findWordStart(0), 0) << version;
    EXPECT_EQ(e.findPreviousWordStart(3), 0) << version;
  }
}

// Narrow and wide characters ('i' 2 pixels, 'm' 14, a space 4, the rest
// 10), counting the measurements asked of it.
class CountingDevice : public FixedDevice {
 public:
  std::int32_t measureText(const EChar* chars, std::int32_t count, std::int32_t, std::int32_t* height) override {
    ++measurements;
    if (height != nullptr) *height = 13;
    std::int32_t width = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint16_t c = chars[i].code;
      width += c == 'i' ? 2 : c == 'm' ? 14 : c == ' ' ? 4 : 10;
    }
    return width;
  }
  std::int32_t measurements = 0;
};

// A field whose glyphs are fitted to pixels by the glyph renderer narrows an
// overshooting first guess by proportion: the lines come out the same with
// fewer measurements. Narrow words first make the average width small, so
// the guess lands far past the edge on every line of wide words.
TEST(RichEditLayout, PixelFittedGlyphsRefineTheFirstGuess) {
  swfw::EditText t = editText();
  t.bounds = {0, 6080, 0, 4000};  // text 300 pixels wide
  t.multiline = true;
  t.wordWrap = true;
  PlacedField p(swfw::defineEditText(t));
  ASSERT_NE(p.object, nullptr);
  CSMSettings* settings = p.object->getCSMSettings();
  ASSERT_NE(settings, nullptr);
  std::string text;
  for (int i = 0; i < 20; ++i) text += "ii ";
  for (int i = 0; i < 30; ++i) text += "mmmmm ";
  struct Case {
    const char* name;
    bool rendererInUse;
    std::int32_t gridFit;
    std::int32_t align;
    bool refined;
  };
  const Case cases[] = {
      {"pixel_fit", true, 1, EParaFormat::kLeft, true},
      {"no_renderer", false, 1, EParaFormat::kLeft, false},
      {"no_grid_fit", true, 0, EParaFormat::kLeft, false},
      {"sub_pixel_fit", true, 2, EParaFormat::kLeft, false},
      {"centred", true, 1, EParaFormat::kCenter, false},
  };
  struct Result {
    Lines lines;
    std::int32_t measurements;
  };
  const auto layOut = [&](const Case& c) {
    auto* device = new CountingDevice;
    RichEdit e(p.object, device);
    e.setContentVersion(10);
    e.m_flags |= RichEdit::kWordWrap | RichEdit::kMultiline;
    e.m_currentParaFormat.m_align = c.align;
    // The transform is taken now, so that the renderer's flag set below
    // (there is no embedded font to draw it) stays for the layout.
    e.updateTransform();
    EXPECT_EQ(e.m_textRect.xmax - e.m_textRect.xmin, 300);
    e.m_glyphRendererInUse = c.rendererInUse;
    settings->gridFitType = c.gridFit;
    device->measurements = 0;
    e.importHtml(text, false);
    Result r{{}, device->measurements};
    for (std::int32_t i = 0; i < e.lineCount(); ++i) {
      std::string s;
      for (std::int32_t j = 0; j < e.line(i)->m_length; ++j) s.push_back(char(e.line(i)->m_chars[j].code));
      r.lines.push_back(s);
    }
    e.m_glyphRendererInUse = false;
    return r;
  };
  const Result plain = layOut(cases[1]);
  // 300 pixels hold four wide words (4 x 74 = 296) after the narrow ones.
  ASSERT_GE(plain.lines.size(), 8u);
  EXPECT_EQ(plain.lines[1], "mmmmm mmmmm mmmmm mmmmm ");
  for (const Case& c : cases) {
    const Result r = layOut(c);
    const Result base = layOut(Case{c.name, false, c.gridFit, c.align, false});
    EXPECT_EQ(r.lines, plain.lines) << c.name;
    if (c.refined) {
      EXPECT_LT(r.measurements, base.measurements) << c.name;
    } else {
      EXPECT_EQ(r.measurements, base.measurements) << c.name;
    }
  }
}


// Widths of every kind of character for the comparisons below: all even,
// so that with an odd text width no line ends exactly at the edge.
class MixedWidthDevice : public FixedDevice {
 public:
  std::int32_t measureText(const EChar* chars, std::int32_t count, std::int32_t, std::int32_t* height) override {
    if (height != nullptr) *height = 13;
    std::int32_t width = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint16_t c = chars[i].code;
      width += c == 'i' ? 2 : c == 'm' ? 14 : c == ' ' ? 4 : c == '-' ? 6 : c == 'w' ? 38 : 10;
    }
    return width;
  }
};

// Refining the first guess only saves measurements: over random texts of
// narrow, wide and wider-than-the-line words, at several widths and content
// versions, the lines come out as without it (a word wider than the line
// kept whole before version 9 however far the guess lands).
TEST(RichEditLayout, RefinedBreaksMatchTheUnrefinedOnes) {
  std::uint32_t seed = 12345;
  const auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (const std::int32_t textWidth : {31, 45, 77, 151, 301}) {
    swfw::EditText t = editText();
    t.bounds = {0, textWidth * 20 + 80, 0, 4000};
    t.multiline = true;
    t.wordWrap = true;
    PlacedField p(swfw::defineEditText(t));
    ASSERT_NE(p.object, nullptr);
    CSMSettings* settings = p.object->getCSMSettings();
    ASSERT_NE(settings, nullptr);
    settings->gridFitType = 1;
    std::int32_t failures = 0;
    for (int round = 0; round < 400 && failures < 3; ++round) {
      const char alphabet[] = "iimmxxw   -";
      std::string text;
      const std::uint32_t length = 1 + next(160);
      for (std::uint32_t k = 0; k < length; ++k) text.push_back(alphabet[next(sizeof alphabet - 1)]);
      const std::int32_t version = 8 + std::int32_t(next(4));
      const auto layOut = [&](bool refined) {
        RichEdit e(p.object, new MixedWidthDevice);
        e.setContentVersion(version);
        e.m_flags |= RichEdit::kWordWrap | RichEdit::kMultiline;
        e.updateTransform();
        EXPECT_EQ(e.m_textRect.xmax - e.m_textRect.xmin, textWidth);
        e.m_glyphRendererInUse = refined;
        e.importHtml(text, false);
        e.m_glyphRendererInUse = false;
        Lines lines;
        for (std::int32_t i = 0; i < e.lineCount(); ++i) {
          std::string s;
          for (std::int32_t j = 0; j < e.line(i)->m_length; ++j) s.push_back(char(e.line(i)->m_chars[j].code));
          lines.push_back(s);
        }
        return lines;
      };
      const Lines plain = layOut(false), refined = layOut(true);
      if (plain != refined) {
        ++failures;
        ADD_FAILURE() << "width " << textWidth << ", version " << version << ": \"" << text << "\"\n"
                      << ::testing::PrintToString(plain) << "\n"
                      << ::testing::PrintToString(refined);
      }
    }
  }
}

// ---- queries ----

TEST(RichEditQueries, ScrollLimitsAndHeights) {
  {
    Field f(10, RichEdit::kReadOnly, 100, 100);
    f.set("one line");
    EXPECT_EQ(f.field.getMaxScrollV(), 0);
  }
  for (std::int32_t version : {7, 8, 10}) {
    Field f(version, RichEdit::kReadOnly | RichEdit::kMultiline, 100, 30);
    f.field.m_currentParaFormat.m_leading = 40;  // 2 pixels
    f.set("a\nb\nc\nd");
    // Lines of 10 + 3 + 2 pixels; v8 and later leave out the last leading.
    EXPECT_EQ(f.field.getTextHeight(), version >= 8 ? 58 : 60) << version;
    EXPECT_EQ(f.field.getMaxScrollV(), 2) << version;
    f.field.setScrollV(99);
    EXPECT_EQ(f.field.m_scrollV, 2);
    EXPECT_EQ(f.field.getVisibleLineCount(), 2);
  }
  {
    // A read-only field does not count an empty last line; an editable one does.
    Field ro(10, RichEdit::kReadOnly | RichEdit::kMultiline, 100, 100);
    ro.set("a\n");
    Field rw(10, RichEdit::kMultiline, 100, 100);
    rw.set("a\n");
    EXPECT_EQ(ro.field.getTextHeight(), 13);
    EXPECT_EQ(rw.field.getTextHeight(), 26);
  }
  {
    // 200 pixels of text in 100: an editable field scrolls a step further.
    Field ro(10, RichEdit::kReadOnly, 100, 100);
    ro.set("aaaaaaaaaaaaaaaaaaaa");
    Field rw(10, 0, 100, 100);
    rw.set("aaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(ro.field.getMaxScrollH(), 100);
    EXPECT_EQ(rw.field.getMaxScrollH(), 125);
    EXPECT_EQ(ro.field.getTextWidth(), 200);
    Field wrapped(10, RichEdit::kWordWrap, 100, 100);
    wrapped.set("aaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(wrapped.field.getMaxScrollH(), 0);
    wrapped.field.setScrollH(40);
    EXPECT_EQ(wrapped.field.m_scrollH, 0);
  }
}

TEST(RichEditQueries, LineTotalsAndEditState) {
  Field f(10, RichEdit::kMultiline, 100, 100);
  f.set("ab\ncde\nf");
  f.field.sumLines(2);
  EXPECT_EQ(f.field.m_sumHeight, 26);
  EXPECT_EQ(f.field.m_sumChars, 7);  // "ab" LF "cde" LF
  f.field.sumLines(99);
  EXPECT_EQ(f.field.m_sumChars, 8);
  f.field.sumLines(0);
  EXPECT_EQ(f.field.m_sumHeight, 0);
  EXPECT_TRUE(f.field.isEditable());
  EXPECT_FALSE(f.field.canPaste());
  f.field.m_markedBegin = 2;
  f.field.m_markedEnd = 4;
  std::int32_t begin = 0, end = 0;
  f.field.getMarkedRange(begin, end);
  EXPECT_EQ(begin, 2);
  EXPECT_EQ(end, 4);
  EXPECT_EQ(f.field.getScriptObject(), nullptr);
  f.field.m_dragAnchor = 6;
  f.field.m_dragPoint = 3;
  f.field.getDragRange(begin, end);
  EXPECT_EQ(begin, 3);
  EXPECT_EQ(end, 6);
}

// Lines as tall as the largest fonts of an embedded-font field (whose
// layout units are twips).
class TallDevice : public FixedDevice {
 public:
  void getFontMetrics(std::int32_t* ascent, std::int32_t* descent, std::int32_t* aveCharWidth) override {
    *ascent = 60000;
    *descent = 15000;
    *aveCharWidth = 12;
  }
};

TEST(RichEditQueries, HeightsOfManyTallLinesDoNotWrap) {
  ZRECharFormat format = plainFormat();
  RichEdit e(nullptr, nullptr, &format, new TallDevice);
  e.setContentVersion(10);
  e.m_flags = RichEdit::kReadOnly | RichEdit::kMultiline;
  e.m_textRect = SRECT{0, 2000, 0, 2000};
  // 30,000 lines of 75,000 twips: more than 2^31 twips in all.
  e.importHtml(std::string(30000, '\n') + "x", false);
  ASSERT_EQ(e.lineCount(), 30001);
  EXPECT_GT(e.getTextHeight(), 0);
  e.m_scrollV = 29999;
  EXPECT_GT(e.getScrollTop(), 0);
  SRECT box;
  ASSERT_TRUE(e.getCharBoundaries(30000, box, false));
  EXPECT_EQ(box.ymin, 75000 * 20);  // one line below the first visible one
  e.setAutoSize(1);
  const SRECT r = e.applyAutoSize();
  EXPECT_GT(r.ymax, r.ymin);
}

// Characters of a third of the 32-bit range each (a huge device font).
class WideDevice : public FixedDevice {
 public:
  std::int32_t measureText(const EChar*, std::int32_t count, std::int32_t, std::int32_t* height) override {
    if (height != nullptr) *height = 13;
    return std::int32_t(std::min<std::int64_t>(std::int64_t(count) * 700000000, INT32_MAX));
  }
};

// Text as wide as the 32-bit range: the scroll limit and the automatic size
// saturate (the margins and steps added to it overflowed, and a device-font
// field's size wrapped in the twips conversion, leaving it 900 twips wide).
TEST(RichEditQueries, WidthsAtTheThirtyTwoBitLimitSaturate) {
  // The text's twips run from 0 to the limit; the gutter widens them to the
  // left only.
  const std::int64_t w = std::int64_t(INT32_MAX) + RichEdit::kGutter;
  struct Case {
    std::int32_t mode;
    std::int64_t xmin, xmax;
  };
  const Case cases[] = {
      {1, 1000, INT32_MAX},
      {2, 2000 - w / 2, 2000 + w / 2},
      {3, 3000 - w, 3000},
  };
  for (const Case& c : cases) {
    ZRECharFormat format = plainFormat();
    RichEdit e(nullptr, nullptr, &format, new WideDevice);
    e.setContentVersion(10);
    e.m_flags = 0;  // editable, one line, device fonts
    e.m_textRect = SRECT{0, 400, 0, 100};
    e.m_wrapAtLayout = e.wordWrap();
    e.importHtml("abcdef", false);
    EXPECT_EQ(e.getTextWidth(), INT32_MAX) << c.mode;
    // The editable field's step beyond the text (a quarter of the room).
    EXPECT_EQ(e.getMaxScrollH(), INT32_MAX - 400 + 100) << c.mode;
    e.setScrollH(INT32_MAX);
    EXPECT_EQ(e.m_scrollH, INT32_MAX - 300) << c.mode;
    e.setSelection(6, 6);
    e.scrollToCaret();
    EXPECT_GE(e.m_scrollH, 0) << c.mode;
    e.m_bounds = SRECT{1000, 3000, 0, 500};
    e.setAutoSize(c.mode);
    const SRECT r = e.applyAutoSize();
    EXPECT_EQ(r.xmin, c.xmin) << c.mode;
    EXPECT_EQ(r.xmax, c.xmax) << c.mode;
  }
}

// A field scrolled to the end of text as wide as the 32-bit range: the
// point's position in the text (the view's point plus the scroll) and the
// middle of the character under it are found in 64 bits (both sums
// overflowed, and the view's right edge came out before the first
// character).
TEST(RichEditQueries, PointsOfTextScrolledToTheThirtyTwoBitLimit) {
  ZRECharFormat format = plainFormat();
  RichEdit e(nullptr, nullptr, &format, new WideDevice);
  e.setContentVersion(10);
  e.m_flags = 0;  // editable, one line, device fonts
  e.m_textRect = SRECT{0, 400, 0, 100};
  e.m_wrapAtLayout = e.wordWrap();
  e.importHtml("abcdef", false);
  e.setScrollH(INT32_MAX);
  ASSERT_EQ(e.m_scrollH, INT32_MAX - 300);
  // The view starts in the second half of "d" (2,100,000,000 to the limit:
  // the caret goes after it) and ends at the limit, where "e" and "f" sit.
  EXPECT_EQ(e.getCharIndexAtLocalPoint(0, 5), 4);
  EXPECT_EQ(e.getCharIndexAtLocalPoint(399, 5), 5);
}

TEST(RichEditQueries, PointsAndBoundaries) {
  Field f(10, RichEdit::kReadOnly | RichEdit::kMultiline, 100, 100, EParaFormat::kCenter);
  f.set("abc\ndef");
  RichEdit& e = f.field;
  // The centred line runs from 35 to 65; a point is shifted by (-1, -2).
  EXPECT_EQ(e.getCharIndexAtPoint(11, 7), -1);   // left of the line
  EXPECT_EQ(e.getCharIndexAtPoint(91, 7), -1);   // right of it
  EXPECT_EQ(e.getCharIndexAtPoint(47, 7), 1);    // on "b"
  EXPECT_EQ(e.getCharIndexAtPoint(47, 20), 5);   // second line
  EXPECT_EQ(e.getCharIndexAtPoint(47, 500), -1);  // outside the rectangle
  EXPECT_EQ(e.getLineIndexAtPoint(47, 20), 1);
  EXPECT_EQ(e.getCharIndexNearestPoint(47, 90), 7);  // below the last line: its end

  SRECT r;
  EXPECT_FALSE(e.getCharBoundaries(3, r, false));  // the paragraph end
  EXPECT_FALSE(e.getCharBoundaries(7, r, false));  // the text length
  EXPECT_TRUE(e.getCharBoundaries(7, r, true));
  ASSERT_TRUE(e.getCharBoundaries(4, r, false));
  EXPECT_EQ(r.ymin, 260);  // pixels back to twips: line 1 at 13 pixels
  EXPECT_EQ(r.xmax - r.xmin, 200);

  std::int32_t line = 0, offset = 0;
  e.hitTestLine(40, 5, line, offset, true, false);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(offset, 1);
  EXPECT_EQ(e.getTextRange(0, 7, nullptr), "abc\rdef");
  EXPECT_EQ(e.getTextRange(2, 5, "--"), "c--d");
}

TEST(RichEditQueries, FarPointsOfAnEmbeddedFontField) {
  // Layout units are twips: a far point must not wrap around to the left.
  Field f(10, RichEdit::kReadOnly | RichEdit::kUseOutlines, 2000, 2000);
  f.field.m_textRect = SRECT{40, 2040, 40, 2040};
  f.set("abc");
  const double far = 1e12;
  EXPECT_EQ(f.field.getCharIndexAtPoint(far, 5), -1);
  EXPECT_EQ(f.field.getLineIndexAtPoint(far, 5), -1);
  EXPECT_EQ(f.field.getLineIndexAtPoint(5, far), -1);
  EXPECT_EQ(f.field.getCharIndexNearestPoint(far, far), 3);
}

TEST(RichEditQueries, AutoSizeKeepsTheModesEdge) {
  struct Case {
    std::int32_t mode;
    bool wrap;
    SRECT bounds;
  };
  // "abc": 30 × 13 pixels, 600 × 260 twips, plus the gutter: 680 × 340.
  const Case cases[] = {
      {1, false, SRECT{1000, 1680, 0, 340}},
      {2, false, SRECT{1660, 2340, 0, 340}},
      {3, false, SRECT{2320, 3000, 0, 340}},
      {3, true, SRECT{1000, 3000, 0, 340}},
  };
  for (const Case& c : cases) {
    Field f(10, RichEdit::kReadOnly | (c.wrap ? RichEdit::kWordWrap : 0), 100, 100);
    f.set("abc");
    f.field.m_bounds = SRECT{1000, 3000, 0, 500};
    f.field.setAutoSize(c.mode);
    const SRECT r = f.field.applyAutoSize();
    EXPECT_EQ(r.xmin, c.bounds.xmin) << c.mode;
    EXPECT_EQ(r.xmax, c.bounds.xmax) << c.mode;
    EXPECT_EQ(r.ymax, c.bounds.ymax) << c.mode;
    EXPECT_TRUE(f.field.m_relayoutPending);
  }
}

// ---- host fonts ----

TEST(RichEditSelection, ClampedUnorderedAndSaved) {
  Field f(10, RichEdit::kMultiline);
  f.set("0123456789");
  RichEdit& e = f.field;
  auto live = [&e] { return std::pair{e.m_selBegin, e.m_selEnd}; };
  auto saved = [&e] { return std::pair{e.m_savedSelBegin, e.m_savedSelEnd}; };
  // The pair is kept as given: the caret is its second member.
  e.setSelection(5, 2);
  EXPECT_EQ(live(), (std::pair{5, 2}));
  EXPECT_EQ(saved(), (std::pair{5, 2}));
  e.setSelection(-3, 1000);
  EXPECT_EQ(live(), (std::pair{0, 10}));
  // A collapse to the start keeps the saved pair unless asked to store it.
  e.setSelection(0, 0);
  EXPECT_EQ(saved(), (std::pair{0, 10}));
  e.setSelection(3, 3);
  e.setSelection(0, 0, false, true);
  EXPECT_EQ(saved(), (std::pair{0, 0}));
  // The composed range is selected only when it is not empty.
  e.m_markedBegin = e.m_markedEnd = 4;
  e.selectMarkedRange();
  EXPECT_EQ(live(), (std::pair{0, 0}));
  e.m_markedEnd = 6;
  e.selectMarkedRange();
  EXPECT_EQ(live(), (std::pair{4, 6}));
  // An edit over a selection whose caret is its smaller end replaces the
  // selected characters and leaves the caret after the insertion.
  e.setSelection(7, 3);
  ASSERT_TRUE(e.replaceSelection(u"x", 1));
  EXPECT_EQ(e.getText(), u"012x789");
  EXPECT_EQ(live(), (std::pair{4, 4}));
  // A selection past a shortened text is clamped on the next change.
  e.setSelection(7, 7);
  e.deleteText(2, 7);
  e.setSelection(9, 1, false, false, false, true);
  EXPECT_EQ(live(), (std::pair{2, 1}));
}

// A replacement whose format finds no room in the full format table fails
// and leaves the text and the selection as they were.
TEST(RichEditSelection, AFailedReplaceKeepsTheSelectedText) {
  Field f(10, RichEdit::kMultiline);
  f.set("0123456789");
  RichEdit& e = f.field;
  ZRECharFormat format = e.m_currentFormat;
  for (std::uint32_t color = 1; e.charFormatCount() < RichEdit::kMaxFormats; ++color) {
    format.m_color = color;
    ASSERT_GE(e.internCharFormat(format), 0);
  }
  e.m_currentFormat.m_color = 0xFFFFFFFFu;
  e.setSelection(7, 3);
  EXPECT_FALSE(e.replaceSelection(u"x", 1));
  EXPECT_EQ(e.getText(), u"0123456789");
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{7, 3}));
}

TEST(RichEditSelection, CurrentFormatFollowsTheCaret) {
  constexpr std::uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u;
  struct Case {
    std::int32_t version, begin, end;
    bool dragging;
    std::uint32_t color;
    std::int32_t align;
  };
  // "ab\n" red and left aligned, "cd" blue and centred, "ef" red and
  // centred; before sampling the current formats are green, right aligned.
  const Case cases[] = {
      {10, 1, 1, false, kRed, EParaFormat::kLeft},      // the character before the caret
      {10, 3, 3, false, kBlue, EParaFormat::kCenter},   // at a line start: the one at it
      {10, 5, 5, false, kBlue, EParaFormat::kCenter},
      {10, 3, 5, false, kRed, EParaFormat::kCenter},    // a range: the one at the caret
      {10, 3, 5, true, kBlue, EParaFormat::kCenter},    // dragging: before the caret
      {10, 0, 7, false, kGreen, EParaFormat::kRight},   // no character at the end
      {8, 5, 5, false, kRed, EParaFormat::kRight},      // paragraph formats stay
      {8, 5, 5, true, kBlue, EParaFormat::kRight},      // dragging: before the caret
      {7, 5, 5, false, kRed, EParaFormat::kRight},
      {7, 5, 5, true, kRed, EParaFormat::kRight},
  };
  for (const Case& c : cases) {
    Field f(c.version, RichEdit::kMultiline);
    RichEdit& e = f.field;
    auto insert = [&e](const std::u16string& text, std::uint32_t color, std::int32_t align) {
      e.m_currentFormat.m_color = color;
      e.m_currentParaFormat.m_align = align;
      return e.replaceSelection(text.data(), std::int32_t(text.size()));
    };
    ASSERT_TRUE(insert(u"ab\n", kRed, EParaFormat::kLeft));
    ASSERT_TRUE(insert(u"cd", kBlue, EParaFormat::kCenter));
    ASSERT_TRUE(insert(u"ef", kRed, EParaFormat::kCenter));
    // As after an import that put the formats back: the next sampling is
    // the first.
    e.m_formatFromText = false;
    e.m_currentFormat.m_color = kGreen;
    e.m_currentParaFormat.m_align = EParaFormat::kRight;
    e.m_dragging = c.dragging;
    e.setSelection(c.begin, c.end, false, false, true);
    const std::string label = std::to_string(c.version) + ": " + std::to_string(c.begin) + "," + std::to_string(c.end);
    EXPECT_EQ(e.m_currentFormat.m_color, c.color) << label;
    EXPECT_EQ(e.m_currentParaFormat.m_align, c.align) << label;
    EXPECT_EQ(e.m_formatFromText, c.color != kGreen) << label;
    // The formats from before are put aside once: later samplings leave them.
    e.m_dragging = false;
    e.setSelection(1, 1, false, false, true);
    e.setSelection(4, 4, false, false, true);
    EXPECT_EQ(e.m_currentFormat.m_color, kBlue) << label;
    EXPECT_EQ(e.m_savedFormat.m_color, kGreen) << label;
    EXPECT_EQ(e.m_savedParaFormat.m_align, EParaFormat::kRight) << label;
  }
}

TEST(RichEditSelection, CaretMovements) {
  // Lines "abc def|" (0..7), "ghij|" (8..12) and "kl" (13..14); 15 units.
  using Move = void (*)(RichEdit&);
  struct Case {
    const char* name;
    Move move;
    std::int32_t begin, end, wantBegin, wantEnd;
  };
  const Case cases[] = {
      {"left collapses", [](RichEdit& e) { e.moveLeft(false, false); }, 2, 5, 2, 2},
      {"left collapses back", [](RichEdit& e) { e.moveLeft(false, false); }, 5, 2, 2, 2},
      {"left at 0", [](RichEdit& e) { e.moveLeft(false, false); }, 0, 0, 0, 0},
      {"left extends", [](RichEdit& e) { e.moveLeft(false, true); }, 5, 2, 5, 1},
      {"right collapses", [](RichEdit& e) { e.moveRight(false, false); }, 5, 2, 5, 5},
      {"right at the end", [](RichEdit& e) { e.moveRight(false, false); }, 15, 15, 15, 15},
      {"right extends", [](RichEdit& e) { e.moveRight(false, true); }, 2, 5, 2, 6},
      {"word right skips the space", [](RichEdit& e) { e.moveRight(true, false); }, 0, 0, 4, 4},
      {"word right skips the break", [](RichEdit& e) { e.moveRight(true, false); }, 4, 4, 8, 8},
      {"word right extends", [](RichEdit& e) { e.moveRight(true, true); }, 1, 1, 1, 4},
      {"word left", [](RichEdit& e) { e.moveLeft(true, false); }, 6, 6, 4, 4},
      {"up keeps the offset", [](RichEdit& e) { e.moveUp(false); }, 10, 10, 2, 2},
      {"up from the first line", [](RichEdit& e) { e.moveUp(false); }, 6, 6, 0, 0},
      {"down clamps to the line", [](RichEdit& e) { e.moveDown(false); }, 6, 6, 12, 12},
      {"down from the last line", [](RichEdit& e) { e.moveDown(false); }, 14, 14, 15, 15},
      {"down extends", [](RichEdit& e) { e.moveDown(true); }, 1, 1, 1, 9},
      {"line start", [](RichEdit& e) { e.moveToLineStart(false); }, 10, 10, 8, 8},
      {"line end before the break", [](RichEdit& e) { e.moveToLineEnd(false); }, 9, 9, 12, 12},
      {"line end extends", [](RichEdit& e) { e.moveToLineEnd(true); }, 13, 13, 13, 15},
      {"paragraph start", [](RichEdit& e) { e.moveToParagraphStart(); }, 10, 10, 8, 8},
      {"select to paragraph start", [](RichEdit& e) { e.selectToParagraphStart(); }, 11, 10, 8, 10},
      {"paragraph end", [](RichEdit& e) { e.moveToParagraphEnd(); }, 9, 9, 12, 12},
      {"select to paragraph end", [](RichEdit& e) { e.selectToParagraphEnd(); }, 9, 9, 9, 12},
      {"document start", [](RichEdit& e) { e.moveToDocumentStart(); }, 5, 9, 0, 0},
      {"select to document start", [](RichEdit& e) { e.selectToDocumentStart(); }, 5, 9, 0, 9},
      {"document end", [](RichEdit& e) { e.moveToDocumentEnd(); }, 5, 9, 15, 15},
      {"select to document end", [](RichEdit& e) { e.selectToDocumentEnd(); }, 5, 9, 5, 15},
  };
  for (const bool selectable : {true, false}) {
    for (const Case& c : cases) {
      Field f(10, RichEdit::kMultiline | (selectable ? 0 : RichEdit::kNoSelect));
      f.set("abc def\nghij\nkl");
      ASSERT_EQ(f.field.textLength(), 15);
      f.field.setSelection(c.begin, c.end);
      c.move(f.field);
      // A field that takes no selection does not move.
      const std::pair want = selectable ? std::pair{c.wantBegin, c.wantEnd} : std::pair{c.begin, c.end};
      EXPECT_EQ((std::pair{f.field.m_selBegin, f.field.m_selEnd}), want) << c.name << " " << selectable;
    }
  }
  // A caret after a final break is at the start of its empty paragraph.
  Field g(10, RichEdit::kMultiline);
  g.set("ab\n");
  g.field.setSelection(3, 3);
  g.field.moveToParagraphStart();
  EXPECT_EQ(g.field.m_selEnd, 3);
  g.field.moveToLineStart(false);
  EXPECT_EQ(g.field.m_selEnd, 3);
  g.field.moveUp(false);
  EXPECT_EQ(g.field.m_selEnd, 0);
}

TEST(RichEditSelection, PagesAndTheCaretStayInView) {
  // Six lines of 13 pixels in 30: two visible, the last scroll at line 4.
  Field f(10, RichEdit::kMultiline, 100, 30);
  f.set("a0\na1\na2\na3\na4\na5");
  RichEdit& e = f.field;
  ASSERT_EQ(e.getMaxScrollV(), 4);
  e.setSelection(1, 1);
  e.pageDown(false);
  EXPECT_EQ(e.m_scrollV, 2);
  EXPECT_EQ(e.m_selEnd, 7);  // line 2, offset 1
  e.pageDown(true);
  EXPECT_EQ(e.m_scrollV, 4);
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{7, 13}));
  e.pageDown(false);  // past the last line: the end of the last line
  EXPECT_EQ(e.m_selEnd, 17);
  EXPECT_EQ(e.m_scrollV, 4);
  e.pageUp(false);  // line 5 less the lines visible after scrolling, offset 2
  EXPECT_EQ(e.m_scrollV, 2);
  EXPECT_EQ(e.m_selEnd, 11);
  e.pageUp(false);
  e.pageUp(false);  // above the first line: the start
  EXPECT_EQ(e.m_selEnd, 0);
  EXPECT_EQ(e.m_scrollV, 0);
  // A quiet change leaves the view; any other brings the caret into it.
  e.setSelection(16, 16, true);
  EXPECT_EQ(e.m_scrollV, 0);
  e.setSelection(16, 16, false, false, false, true);
  EXPECT_EQ(e.m_scrollV, 4);
  e.moveToDocumentStart();
  EXPECT_EQ(e.m_scrollV, 0);
  // Selecting all scrolls back to the left.
  Field wide(10, 0, 100, 100);
  wide.set("aaaaaaaaaaaaaaaaaaaa");
  wide.field.moveToDocumentEnd();
  EXPECT_GT(wide.field.m_scrollH, 0);
  wide.field.selectAll();
  EXPECT_EQ(wide.field.m_scrollH, 0);
  EXPECT_EQ((std::pair{wide.field.m_selBegin, wide.field.m_selEnd}), (std::pair{0, 20}));
}

TEST(RichEditSelection, FocusCollapsesAndRestoresTheSelection) {
  PlacedField p(swfw::defineEditText(editText()));
  ASSERT_NE(p.field, nullptr);
  RichEdit& e = *p.field;
  e.importHtml("hello world", false);
  DisplayTextField& hooks = e;
  hooks.showCaret(true);
  EXPECT_TRUE(p.stage.stage->m_textFocusFlag);
  e.setSelection(2, 5);
  hooks.showCaret(false);
  EXPECT_FALSE(p.stage.stage->m_textFocusFlag);
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{0, 0}));
  EXPECT_EQ((std::pair{e.m_savedSelBegin, e.m_savedSelEnd}), (std::pair{2, 5}));
  // Focus given back by the keyboard restores it; any other selects all.
  hooks.selectAll(true);
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{2, 5}));
  hooks.selectAll(false);
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{0, 11}));
  // Nothing saved: restoring selects all.
  e.setSelection(3, 3);
  e.m_savedSelBegin = e.m_savedSelEnd = -1;
  e.restoreSelection();
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{0, 11}));
  // A field that always shows its selection keeps it without the focus.
  e.m_alwaysShowSelection = true;
  e.setSelection(4, 6);
  hooks.showCaret(false);
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{4, 6}));
  // A field that takes no selection cannot be selected whole.
  e.m_flags |= RichEdit::kNoSelect;
  e.selectAll();
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{4, 6}));
}


TEST(RichEditHostFonts, WrappedLinesFitTheirField) {
  if (!dejaVuInstalled()) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
  ZRECharFormat format;
  format.init("_sans", -240, 0, 0xFF000000u, 10);
  RichEdit field(nullptr, nullptr, &format);
  field.setContentVersion(10);
  field.m_flags = RichEdit::kWordWrap | RichEdit::kReadOnly;
  field.m_textRect = SRECT{0, 200, 0, 400};
  field.importHtml("The quick brown fox jumps over the lazy dog and keeps on running far away.", false);
  ASSERT_GT(field.lineCount(), 1);
  for (std::int32_t i = 0; i < field.lineCount(); ++i) {
    std::int32_t end = 0;
    (void)field.getCharX(i, 0, &end, true);
    EXPECT_LE(end, 200 + 20) << i;  // trailing spaces may hang over
  }
  ELine metrics(nullptr);
  field.getLineMetrics(0, &metrics);
  EXPECT_GT(metrics.m_ascent, 0);
}

}  // namespace

namespace {

// Found by fuzzing: a wrapping field scaled so far that its margins in
// device pixels pass the 32-bit range re-broke its lines with an overflowing
// sum (undefined behaviour, caught by the sanitizer build). The margins are
// bounded as the layout bounds them, and the text still breaks into lines.
TEST(RichEditRelayout, MarginsScaledPastThirtyTwoBitsStayBounded) {
  Field f(10, RichEdit::kReadOnly | RichEdit::kWordWrap | RichEdit::kMultiline, 400, 400);
  matrixSetFloatScale(4096.0f, 4096.0f, f.field.m_twipsToDevice);
  f.field.m_currentParaFormat.m_leftMargin = 1 << 24;
  f.field.m_currentParaFormat.m_rightMargin = 1 << 24;
  f.set("one two three");
  f.field.m_textRect = SRECT{1 << 20, (1 << 20) + 400, 0, 400};
  f.field.relayout(0, 0);
  EXPECT_EQ(f.field.getText(), u"one two three");
  EXPECT_GE(f.field.lineCount(), 1);
}

// Found by fuzzing: older content's lines of strongly negative leading walk
// upwards, and at a large scale the walks of the queries overflowed. The
// leading is bounded like the margins and the walks add in 64 bits.
TEST(RichEditQueries, NegativeLeadingAtALargeScaleKeepsTheWalksInRange) {
  Field f(7, RichEdit::kReadOnly | RichEdit::kMultiline, 400, 400);
  matrixSetFloatScale(4096.0f, 4096.0f, f.field.m_twipsToDevice);
  f.field.m_currentParaFormat.m_leading = -(1 << 24);
  f.set("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl");
  ASSERT_EQ(f.field.lineCount(), 12);
  f.field.getLineMetrics(3);
  EXPECT_LT(f.field.line(3)->m_height, 0) << "older content keeps negative heights";
  EXPECT_GE(f.field.getVisibleLineCount(), 1);
  EXPECT_GE(f.field.getMaxScrollV(), 0);
  f.field.sumLines(12);
  EXPECT_LT(f.field.m_sumHeight, 0);
  std::int32_t line = 0, offset = 0;
  f.field.hitTestLine(5, 399, line, offset, true, false);
  EXPECT_GE(line, 0);
  EXPECT_GE(f.field.getCharIndexAtLocalPoint(5, 399), 0);
  EXPECT_GE(f.field.getCharIndexNearestPoint(1, 19), 0);
}

}  // namespace
