// tests/text/fields/rich_edit_edit_test.cpp: editing classic text fields:
// typed text against maxChars and the restriction (script insertions pass
// both), "textInput" and its cancellation, the key bindings and the tests of
// the edit commands, overwrite mode, the input method's composition, and
// real fields typed into through the player's view (a bound variable, its
// "_changed" frame and the older model's "onChanged", the view's client told
// about the focus). Characters are 10 pixels wide (a fixed device).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "older/older_model.h"
#include "player/core/core_globals.h"
#include "player/core/player_view.h"
#include "player/core/sprax_key.h"
#include "player/core/view_client.h"
#include "player/display/focus.h"
#include "player/display/script_paths.h"
#include "player/swf/font_tags.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/display/definition_movie.h"
#include "tests/player/display/timeline_test_support.h"
#include "text/device/ios/zre_device.h"
#include "text/fields/rich_edit.h"

namespace edit_test {
namespace {

class TenPixelDevice : public ZREDevice {
 public:
  TenPixelDevice() : ZREDevice(nullptr) {}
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

// A field without a display object or player: 300 × 100 pixels.
struct LoneField {
  explicit LoneField(std::int32_t version, std::uint32_t flags = 0) : field(nullptr, nullptr, &format(), new TenPixelDevice) {
    field.setContentVersion(version);
    field.m_flags = flags;
    field.m_textRect = SRECT{0, 300, 0, 100};
    field.m_wrapAtLayout = field.wordWrap();
  }
  static const ZRECharFormat& format() {
    static const ZRECharFormat plain = [] {
      ZRECharFormat f;
      f.init("_sans", -240, 0, 0xFF000000u, 10);
      return f;
    }();
    return plain;
  }
  RichEdit field;
};

std::u16string utf16(std::string_view text) { return std::u16string(text.begin(), text.end()); }
std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

SpraxKey charKey(char16_t c, bool cmd = false) {
  return SpraxKey(c, false, false, false, false, cmd, false, false, true, 0);
}
// mask: Shift 4, Control 1, Alt 2, Command 8.
SpraxKey specialKey(std::int32_t code, std::uint8_t mask = 0) {
  return SpraxKey(code, true, (mask & 4) != 0, (mask & 1) != 0, (mask & 2) != 0, (mask & 8) != 0, false, false, true,
                  0);
}

void type(RichEdit& field, std::string_view text) {
  for (char c : text) (void)field.onKeyDown(charKey(char16_t(c)));
}

// ---- typed text: maxChars and the restriction ----

TEST(RichEditTyping, MaxCharsLimitsOnlyTypedText) {
  LoneField f(10);
  RichEdit& e = f.field;
  e.m_maxChars = 5;
  e.importHtml("abcd", false);
  e.setSelection(4, 4);
  type(e, "xyz");
  EXPECT_EQ(e.getText(), u"abcdx");
  EXPECT_EQ(e.m_selEnd, 5);
  // A script's insertion is not limited.
  ASSERT_TRUE(e.replaceSelection(u"yz", 2));
  EXPECT_EQ(e.getText(), u"abcdxyz");
  // Typing over a selection first makes room.
  e.setSelection(0, 3);
  type(e, "Q");
  EXPECT_EQ(e.getText(), u"Qdxyz");
}

TEST(RichEditTyping, MaxCharsDoesNotSplitASurrogatePair) {
  LoneField f(10);
  RichEdit& e = f.field;
  e.m_maxChars = 5;
  e.importHtml("abcd", false);
  e.setSelection(4, 4);
  // One unit of room: the pair does not fit and nothing goes in.
  e.insertTypedText(u"\U0001F600", 2);
  EXPECT_EQ(e.getText(), u"abcd");
  e.m_maxChars = 7;
  e.insertTypedText(u"x\U0001F600\U0001F600", 5);
  EXPECT_EQ(e.getText(), u"abcdx\U0001F600");
  EXPECT_EQ(e.m_selEnd, 7);
}

TEST(RichEditTyping, TheRestrictionFiltersTypedUnitsOnly) {
  struct Case {
    const char* name;
    std::int32_t version;
    std::vector<std::optional<std::string>> restricts;  // setRestrict calls in order; nullopt: null
    std::string text;
    bool typed;
    std::string expected;
  };
  const Case cases[] = {
      {"letter_in_the_other_case", 10, {"a-z"}, "B", true, "b"},
      {"digit_refused", 10, {"a-z"}, "1", true, ""},
      {"script_insertion_passes", 10, {"a-z"}, "1", false, "1"},
      {"negated_range", 10, {"^0-9"}, "a1B2", true, "aB"},
      {"escaped_caret", 10, {"\\^x"}, "^xy", true, "^x"},
      {"line_breaks_always_pass", 10, {"a"}, "a\nb\nc", true, "a\r\r"},
      {"empty_refuses_everything_from_v9", 10, {""}, "ab", true, ""},
      {"empty_without_restriction_is_ignored_before_v9", 8, {""}, "ab", true, "ab"},
      {"emptied_restriction_passes_everything_before_v9", 8, {"a-z", ""}, "AB1", true, "AB1"},
      {"null_clears", 10, {"a-z", std::nullopt}, "B1", true, "B1"},
  };
  for (const Case& c : cases) {
    LoneField f(c.version, RichEdit::kMultiline);
    RichEdit& e = f.field;
    for (const auto& r : c.restricts) {
      const std::u16string units = r ? utf16(*r) : std::u16string();
      e.setRestrict(r ? units.data() : nullptr, std::int32_t(units.size()));
    }
    const std::u16string text = utf16(c.text);
    ASSERT_TRUE(e.replaceSelection(text.data(), std::int32_t(text.size()), c.typed)) << c.name;
    EXPECT_EQ(narrow(e.getText()), c.expected) << c.name;
  }
}

// A field drawing with an embedded font that has glyphs for "A", "b" and
// "1" only.
struct EmbeddedFontField {
  explicit EmbeddedFontField(std::int32_t version)
      : stage(version, true), defs({fontTag(), swfw::defineEditText(fieldRecord())}) {
    stage.player->m_textFieldFactory = &factory;
    object = display_test::placeCharacter(stage, defs.character(1), 1);
    stage.player->m_textFieldFactory = nullptr;
    field = object != nullptr ? dynamic_cast<RichEdit*>(object->extra().textField.get()) : nullptr;
    if (field != nullptr) field->setContentVersion(version);
    // The movie of the field's timeline (the stage's) knows the font by name.
    stage.movie().m_fontNames[fontNameKey(0, "Three")] = defs.character(2);
  }
  static swfw::Tag fontTag() {
    swfw::Font font;
    font.id = 2;
    font.name = "Three";
    for (std::uint16_t code : {u'1', u'A', u'b'}) font.glyphs.push_back({code, swfw::ShapeBuilder().shape(), 512, {}});
    font.layout = swfw::Font::Layout{800, 200, 0, {}};
    return swfw::defineFont2(font);
  }
  static swfw::EditText fieldRecord() {
    swfw::EditText t;
    t.id = 1;
    t.bounds = {0, 4000, 0, 400};
    t.fontId = 2;
    t.useOutlines = true;
    return t;
  }
  RichEditFactory factory;
  display_test::StageFixture stage;
  display_test::DefinitionMovie defs;
  SObject* object = nullptr;
  RichEdit* field = nullptr;
};

TEST(RichEditTyping, EmbeddedFontsKeepOnlyTheirGlyphs) {
  struct Case {
    const char* name;
    std::int32_t version;
    const char* restrict;  // null: none
    std::string text;
    bool typed;
    std::string expected;
  };
  const Case cases[] = {
      {"typed_letter_takes_the_case_with_a_glyph", 10, nullptr, "aB", true, "Ab"},
      {"typed_without_any_glyph_dropped", 10, nullptr, "c2", true, ""},
      {"refused_case_swap_ignores_the_glyph", 10, "a-z", "aB", true, "ab"},
      {"script_text_keeps_missing_glyphs_from_v6", 10, nullptr, "c2", false, "c2"},
      {"script_text_drops_missing_glyphs_before_v6", 5, nullptr, "c21", false, "1"},
      {"emptied_restriction_refuses_typing_before_v9", 8, "", "1A", true, ""},
  };
  for (const Case& c : cases) {
    EmbeddedFontField f(c.version);
    ASSERT_NE(f.field, nullptr) << c.name;
    RichEdit& e = *f.field;
    ASSERT_TRUE(e.embedsFonts()) << c.name;
    e.m_currentFormat.setFontName("Three", c.version);  // the name field the version reads
    if (c.restrict != nullptr) {
      // Before version 9 an empty text empties a restriction that is set.
      const std::u16string set = u"1";
      e.setRestrict(set.data(), 1);
      const std::u16string units = utf16(c.restrict);
      e.setRestrict(units.data(), std::int32_t(units.size()));
    }
    const std::u16string text = utf16(c.text);
    ASSERT_TRUE(e.replaceSelection(text.data(), std::int32_t(text.size()), c.typed)) << c.name;
    EXPECT_EQ(narrow(e.getText()), c.expected) << c.name;
  }
}

TEST(RichEditTyping, AnEmptyReplacementDeletesTheSelectionFromVersion8) {
  for (std::int32_t version : {7, 8}) {
    LoneField f(version);
    f.field.importHtml("hello", false);
    f.field.setSelection(1, 4);
    ASSERT_TRUE(f.field.replaceSelection(u"", 0));
    EXPECT_EQ(f.field.getText(), version >= 8 ? u"ho" : u"hello") << version;
  }
}

// ---- "textInput" ----

// Records the text events of one script display object; a listener may
// cancel "textInput".
class TextEventHooks : public DisplayObjectHooks {
 public:
  bool dispatchTextInput(Vxgc::RCObject*, std::uint32_t character, const SpraxKey& key) override {
    events.push_back("textInput(" + std::string(1, char(character)) + (key.isShifted ? ",shift)" : ")"));
    return cancel;
  }
  bool dispatchTextInputText(Vxgc::RCObject*, const char16_t* text, std::int32_t length) override {
    if (during) std::exchange(during, nullptr)();
    events.push_back("textInput(" + narrow(std::u16string(text, std::size_t(length))) + ")");
    return cancel;
  }
  void dispatchTextFieldChange(Vxgc::RCObject*) override { events.push_back("change"); }
  std::vector<std::string> take() { return std::exchange(events, {}); }
  std::vector<std::string> events;
  bool cancel = false;
  // Run once inside the next "textInput" of a text, as a listener would.
  std::function<void()> during;
};

swfw::EditText inputText(std::uint16_t id = 1) {
  swfw::EditText t;
  t.id = id;
  t.bounds = {0, 4000, 0, 400};
  return t;
}

// A field placed on a stage of version 10 with a script display object.
struct ScriptField {
  explicit ScriptField(const swfw::EditText& t = inputText()) : stage(10, true), defs({swfw::defineEditText(t)}) {
    stage.player->m_textFieldFactory = &factory;
    stage.player->m_displayObjectHooks = &hooks;
    object = display_test::placeCharacter(stage, defs.character(1), 1);
    field = object != nullptr ? dynamic_cast<RichEdit*>(object->extra().textField.get()) : nullptr;
    if (object != nullptr) object->setDisplayObject(new (stage.fx.gc) display_test::FakeDisplayObject());
  }
  ~ScriptField() {
    stage.player->m_displayObjectHooks = nullptr;
    stage.player->m_textFieldFactory = nullptr;
  }
  RichEditFactory factory;
  TextEventHooks hooks;
  display_test::StageFixture stage;
  display_test::DefinitionMovie defs;
  SObject* object = nullptr;
  RichEdit* field = nullptr;
};

TEST(RichEditTyping, ACancelledTextInputInsertsNothing) {
  ScriptField s;
  ASSERT_NE(s.field, nullptr);
  RichEdit& e = *s.field;
  s.stage.player->m_currentKey = specialKey(0, 4);  // the key being typed rides with the event
  EXPECT_EQ(e.insertTypedChar('a'), 1);
  EXPECT_EQ(s.hooks.take(), (std::vector<std::string>{"textInput(a,shift)"}));
  s.stage.player->m_currentKey = SpraxKey();
  s.hooks.cancel = true;
  EXPECT_EQ(e.insertTypedChar('b'), 0);
  EXPECT_EQ(e.onKeyDown(charKey('c')), 0);
  EXPECT_EQ(e.pasteText(u"de", 2), 0);
  e.insertTypedText(u"fg", 2);
  EXPECT_EQ(s.hooks.take(), (std::vector<std::string>{"textInput(b)", "textInput(c)", "textInput(de)", "textInput(fg)"}));
  EXPECT_EQ(e.getText(), u"a");
  // Confirmed text goes in as typed and is announced as a change.
  s.hooks.cancel = false;
  e.insertTypedText(u"fg", 2);
  EXPECT_EQ(s.hooks.take(), (std::vector<std::string>{"textInput(fg)", "change"}));
  EXPECT_EQ(e.getText(), u"afg");
  // A pasted text loses its line breaks in a single-line field.
  EXPECT_EQ(e.pasteText(u"x\ry", 3), 1);
  EXPECT_EQ(e.getText(), u"afgxy");
  EXPECT_EQ(s.hooks.take(), (std::vector<std::string>{"textInput(xy)"}));
}

TEST(RichEditTyping, VersionFiveTypesWithoutEventsAndIgnoresNul) {
  LoneField f(5);
  RichEdit& e = f.field;
  EXPECT_EQ(e.insertTypedChar(0), 1);
  EXPECT_EQ(e.textLength(), 0);
  EXPECT_EQ(e.insertTypedChar('k'), 1);
  EXPECT_EQ(e.getText(), u"k");
}

// ---- keys and commands ----

TEST(RichEditKeys, BindingsRunTheirCommands) {
  struct Case {
    const char* name;
    std::int32_t begin, end;
    SpraxKey key;
    std::string text;  // after the key; paragraph breaks read as CR
    std::int32_t newBegin, newEnd;
  };
  const std::string start = "one two\rthree";
  const Case cases[] = {
      {"left", 3, 3, specialKey(SpraxKey::kLeft), start, 2, 2},
      {"left_collapses_a_selection", 1, 5, specialKey(SpraxKey::kLeft), start, 1, 1},
      {"shift_left_extends", 3, 3, specialKey(SpraxKey::kLeft, 4), start, 3, 2},
      {"alt_left_word", 6, 6, specialKey(SpraxKey::kLeft, 2), start, 4, 4},
      {"command_left_line_start", 6, 6, specialKey(SpraxKey::kLeft, 8), start, 0, 0},
      {"control_right_line_end", 1, 1, specialKey(SpraxKey::kRight, 1), start, 7, 7},
      {"alt_right_next_word", 0, 0, specialKey(SpraxKey::kRight, 2), start, 4, 4},
      {"down", 2, 2, specialKey(SpraxKey::kDown), start, 10, 10},
      {"command_down_document_end", 2, 2, specialKey(SpraxKey::kDown, 8), start, 13, 13},
      {"shift_home_selects_to_start", 5, 5, specialKey(3, 4), start, 0, 5},
      {"end", 5, 5, specialKey(4), start, 13, 13},
      {"backspace", 3, 3, specialKey(SpraxKey::kBackspace), "on two\rthree", 2, 2},
      {"backspace_a_selection", 1, 3, specialKey(SpraxKey::kBackspace), "o two\rthree", 1, 1},
      {"delete", 0, 0, specialKey(SpraxKey::kDelete), "ne two\rthree", 0, 0},
      {"delete_joins_paragraphs", 7, 7, specialKey(SpraxKey::kDelete), "one twothree", 7, 7},
      {"alt_backspace_word", 7, 7, specialKey(SpraxKey::kBackspace, 2), "one \rthree", 4, 4},
      {"alt_delete_word_keeps_the_caret", 0, 0, specialKey(SpraxKey::kDelete, 2), " two\rthree", 0, 0},
      {"enter", 3, 3, specialKey(SpraxKey::kEnter), "one\r two\rthree", 4, 4},
      {"space", 3, 3, specialKey(SpraxKey::kSpace), "one  two\rthree", 4, 4},
      {"clear", 0, 4, specialKey(SpraxKey::kClear), "two\rthree", 0, 0},
      {"select_all", 2, 2, specialKey(12), start, 0, 13},
      {"character", 3, 3, charKey('!'), "one! two\rthree", 4, 4},
      {"command_character_ignored", 3, 3, charKey('!', true), start, 3, 3},
      {"unbound_special_key", 3, 3, specialKey(SpraxKey::kLeft, 3), start, 3, 3},
  };
  for (const Case& c : cases) {
    LoneField f(10, RichEdit::kMultiline);
    RichEdit& e = f.field;
    e.importHtml(start, false);
    e.setSelection(c.begin, c.end);
    SpraxKey key = c.key;
    (void)e.onKeyDown(key);
    EXPECT_EQ(narrow(e.getText()), c.text) << c.name;
    EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{c.newBegin, c.newEnd})) << c.name;
  }
  // Alt+Space types a non-breaking space.
  LoneField f(10);
  (void)f.field.onKeyDown(specialKey(SpraxKey::kSpace, 2));
  EXPECT_EQ(f.field.getText(), u"\u00A0");
}

TEST(RichEditKeys, CommandTestsAndResults) {
  LoneField f(10);
  RichEdit& e = f.field;
  e.importHtml("hello", false);
  EXPECT_EQ(e.doCommand("NoSuchCommand"), 0);
  e.setSelection(2, 2);
  EXPECT_EQ(e.doCommand("Clear"), 0) << "nothing selected";
  EXPECT_EQ(e.doCommand("Copy"), 0);
  EXPECT_EQ(e.doCommand("Paste"), 0) << "the clipboard never offers text";
  EXPECT_EQ(e.doCommand("MoveRight"), 1);
  EXPECT_EQ(e.m_selEnd, 3);
  e.setSelection(0, 2);
  EXPECT_EQ(e.doCommand("Copy"), 1);
  EXPECT_EQ(e.doCommand("Cut"), 1);
  EXPECT_EQ(e.getText(), u"llo");
  // Enter in a single-line field runs InsertNewline, which inserts nothing;
  // the field still took the key.
  EXPECT_EQ(e.onKeyDown(specialKey(SpraxKey::kEnter)), 0);
  EXPECT_TRUE(e.handleKeyPress(specialKey(SpraxKey::kEnter)));
  EXPECT_EQ(e.getText(), u"llo");
  EXPECT_FALSE(e.handleKeyPress(specialKey(SpraxKey::kTab))) << "no binding";

  // A read-only field takes no typing and no deletion, but moves its caret.
  e.m_flags |= RichEdit::kReadOnly;
  e.setSelection(1, 1);
  EXPECT_FALSE(e.handleKeyPress(charKey('x')));
  EXPECT_EQ(e.onKeyDown(specialKey(SpraxKey::kBackspace)), 0);
  EXPECT_EQ(e.insertTypedChar('x'), 1);
  EXPECT_EQ(e.getText(), u"llo");
  EXPECT_TRUE(e.handleKeyPress(specialKey(SpraxKey::kRight)));
  EXPECT_EQ(e.m_selEnd, 2);
  e.setSelection(0, 2);
  EXPECT_EQ(e.doCommand("Cut"), 0);
  EXPECT_EQ(e.doCommand("Clear"), 0);
  // A field that takes no selection does not move either.
  e.m_flags |= RichEdit::kNoSelect;
  EXPECT_FALSE(e.handleKeyPress(specialKey(SpraxKey::kRight)));
}

TEST(RichEditKeys, ToggleInsertOverwritesUntilToggledBack) {
  ScriptField s;
  ASSERT_NE(s.field, nullptr);
  RichEdit& e = *s.field;
  CoreGlobals globals;
  s.stage.player->attachGlobals(&globals);
  e.importHtml("abc", false);
  e.setSelection(1, 1);
  // Insert toggles the mode and answers 0, though the field took the key.
  EXPECT_TRUE(e.handleKeyPress(specialKey(5)));
  EXPECT_FALSE(globals.m_insertMode);
  type(e, "X");
  EXPECT_EQ(e.getText(), u"aXc");
  // Past the last character the line grows; maxChars counts the growth only.
  e.m_maxChars = 4;
  e.setSelection(2, 2);
  type(e, "YZW");
  EXPECT_EQ(e.getText(), u"aXYZ");
  // Script insertions never overwrite.
  e.setSelection(0, 0);
  ASSERT_TRUE(e.replaceSelection(u"_", 1));
  EXPECT_EQ(e.getText(), u"_aXYZ");
  EXPECT_EQ(e.doCommand("ToggleInsert"), 0);
  EXPECT_TRUE(globals.m_insertMode);
  s.stage.player->attachGlobals(nullptr);
}

TEST(RichEditKeys, OverwriteBeforeALineBreakInsertsWithinMaxChars) {
  swfw::EditText t = inputText();
  t.multiline = true;
  ScriptField s(t);
  ASSERT_NE(s.field, nullptr);
  RichEdit& e = *s.field;
  CoreGlobals globals;
  globals.m_insertMode = false;
  s.stage.player->attachGlobals(&globals);
  ASSERT_TRUE(e.replaceSelection(u"ab\ncd", 5));
  // The break is not overwritten: typing before it makes the text longer,
  // which maxChars counts.
  e.m_maxChars = 5;
  e.setSelection(2, 2);
  type(e, "X");
  EXPECT_EQ(e.getText(), u"ab\rcd");
  EXPECT_EQ(e.textLength(), 5);
  e.m_maxChars = 6;
  type(e, "XY");
  EXPECT_EQ(e.getText(), u"abX\rcd");
  EXPECT_EQ(e.textLength(), 6);
  s.stage.player->attachGlobals(nullptr);
}

// Overwriting moves no image: an image stays on its placeholder, and
// overwriting the placeholder itself removes the image.
TEST(RichEditKeys, OverwriteKeepsImagesOnTheirPlaceholders) {
  ScriptField s;
  ASSERT_NE(s.field, nullptr);
  RichEdit& e = *s.field;
  CoreGlobals globals;
  globals.m_insertMode = false;
  s.stage.player->attachGlobals(&globals);
  e.m_flags |= RichEdit::kHtml;
  e.importHtml(R"(ab<img src="p" width="10" height="10">cd<img src="q" width="10" height="10">ef)", true);
  ASSERT_EQ(e.imageTags().size(), 2u);
  ASSERT_EQ(e.imageTags()[0]->m_position, 2);
  ASSERT_EQ(e.imageTags()[1]->m_position, 5);
  e.setSelection(0, 0);
  type(e, "X");
  EXPECT_EQ(e.getText(), u"Xb cd ef");
  ASSERT_EQ(e.imageTags().size(), 2u);
  EXPECT_EQ(e.imageTags()[0]->m_position, 2);
  EXPECT_EQ(e.imageTags()[1]->m_position, 5);
  // The placeholder overwritten: its image goes, the later one stays.
  type(e, "YZ");
  EXPECT_EQ(e.getText(), u"XYZcd ef");
  ASSERT_EQ(e.imageTags().size(), 1u);
  EXPECT_EQ(e.imageTags()[0]->m_position, 5);
  // Past the end of the text the line grows: nothing after it moves.
  e.setSelection(7, 7);
  type(e, "UVW");
  EXPECT_EQ(e.getText(), u"XYZcd eUVW");
  ASSERT_EQ(e.imageTags().size(), 1u);
  EXPECT_EQ(e.imageTags()[0]->m_position, 5);
  s.stage.player->attachGlobals(nullptr);
}

// ---- composition ----

TEST(RichEditComposition, MarkedTextIsReplacedThenConfirmed) {
  LoneField f(10);
  RichEdit& e = f.field;
  e.importHtml("<>", false);
  e.setSelection(1, 1);
  e.updateComposition(u"ka", 2, 2, 2);
  EXPECT_EQ(e.getText(), u"<ka>");
  EXPECT_EQ((std::pair{e.m_markedBegin, e.m_markedEnd}), (std::pair{1, 3}));
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{3, 3}));
  // The next state of the composition replaces the marked text.
  e.updateComposition(u"\u304B", 1, 0, 1);
  EXPECT_EQ(e.getText(), u"<\u304B>");
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{1, 2}));
  EXPECT_FALSE(e.m_inPlatformEdit);
  e.confirmComposition(u"\u6F22\u5B57", 2);
  EXPECT_EQ(e.getText(), u"<\u6F22\u5B57>");
  EXPECT_EQ((std::pair{e.m_markedBegin, e.m_markedEnd}), (std::pair{0, 0}));
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{3, 3}));
  // Nothing marked: nothing to confirm.
  e.confirmComposition(u"x", 1);
  EXPECT_EQ(e.getText(), u"<\u6F22\u5B57>");
  // A selection inside the composition out of any range is clamped.
  e.setSelection(1, 1);
  e.updateComposition(u"ab", 2, INT32_MIN, INT32_MAX);
  EXPECT_EQ(e.getText(), u"<ab\u6F22\u5B57>");
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{0, 6}));
  e.updateComposition(u"c", 1, INT32_MAX, INT32_MIN);
  EXPECT_EQ((std::pair{e.m_selBegin, e.m_selEnd}), (std::pair{5, 0}));
  e.confirmComposition(u"", 0);
  EXPECT_EQ(e.getText(), u"<\u6F22\u5B57>");
  // A read-only field composes nothing.
  e.m_flags |= RichEdit::kReadOnly;
  e.updateComposition(u"y", 1, 1, 1);
  EXPECT_EQ(e.getText(), u"<\u6F22\u5B57>");
}

TEST(RichEditComposition, ComposedUnitsWithoutGlyphsMarkNothingBeforeThem) {
  // Before version 6 an embedded font drops the composed units it has no
  // glyph for: the marked range covers only what went in.
  EmbeddedFontField f(5);
  ASSERT_NE(f.field, nullptr);
  RichEdit& e = *f.field;
  e.m_currentFormat.setFontName("Three", 5);
  ASSERT_TRUE(e.replaceSelection(u"A1", 2));
  e.setSelection(2, 2);
  e.updateComposition(u"xy", 2, 2, 2);
  EXPECT_EQ(e.getText(), u"A1");
  EXPECT_GE(e.m_markedBegin, e.m_markedEnd) << "nothing is marked";
  e.updateComposition(u"b", 1, 1, 1);
  EXPECT_EQ(e.getText(), u"A1b");
  EXPECT_EQ((std::pair{e.m_markedBegin, e.m_markedEnd}), (std::pair{2, 3}));
}

// ---- real fields through the player's view ----

// A view client that records what the fields tell it about the focus.
class FocusClient final : public coreplayer::ViewClient {
 public:
  using ViewClient::ViewClient;
  bool hasCursor() override { return false; }
  void setInputMethodEnabled(bool) override {}
  const char* getInputModeName() override { return "UNKNOWN"; }
  std::int32_t setInputModeName(std::intptr_t, std::intptr_t) override { return 0; }
  bool endComposition(bool) override { return false; }
  void resetCompositionForVersion(std::int32_t version) override { calls.push_back("version " + std::to_string(version)); }
  void onFocusEditText(bool focused) override { calls.push_back(focused ? "focus" : "blur"); }
  bool isFullScreen() override { return false; }
  void setFullScreen(bool, bool) override {}
  bool isReadyToRender() override { return false; }
  bool canRender() override { return false; }
  void presentBitmap(SBitmapCore*) override {}
  void getContentSize(SRECT&) override {}
  void getViewBounds(SRECT&) override {}
  void redraw(const SRECT&) override {}
  std::int32_t setRenderingActive(bool) override { return 0; }
  coreplayer::DisplayContext* createDisplayContext(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                   std::int32_t, std::int32_t) override {
    return nullptr;
  }
  Canvas* createCanvas(std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { return nullptr; }
  bool isCompositionActive() override { return false; }
  std::vector<std::string> calls;
};

TEST(RichEditKeyboard, TheViewsClientFollowsTheFocusedField) {
  ScriptField s;
  ASSERT_NE(s.field, nullptr);
  auto* view = new (s.stage.fx.gc) coreplayer::View(s.stage.player, s.stage.stage);
  view->incrementRef();
  auto* client = new FocusClient(view);
  view->setClient(client);
  EXPECT_TRUE(playerSetTextFocus(*s.stage.stage, s.object, false));
  EXPECT_TRUE(s.stage.stage->m_textFocusFlag);
  playerSetTextFocus(*s.stage.stage, nullptr, false);
  EXPECT_EQ(client->calls, (std::vector<std::string>{"version 10", "focus", "blur"}));
  // A field that is not the text focus tells the view nothing.
  s.field->focusChanged(true);
  EXPECT_EQ(client->calls.size(), 3u);
  view->decrementRef();
}

TEST(RichEditKeyboard, AListenerMayRemoveTheFieldDuringAConfirmedComposition) {
  ScriptField s;
  ASSERT_NE(s.field, nullptr);
  auto* view = new (s.stage.fx.gc) coreplayer::View(s.stage.player, s.stage.stage);
  view->incrementRef();
  playerSetTextFocus(*s.stage.stage, s.object, false);
  // The listener takes the field off the stage: its object is destroyed
  // before the text goes in.
  s.hooks.during = [&s] {
    EXPECT_TRUE(DisplayList::removeObject(*s.stage.player, s.object->parent(), 1, nullptr));
    s.object = nullptr;
  };
  view->getCompositionString() = u"!";
  view->confirmComposition(true);
  EXPECT_EQ(s.hooks.take(), (std::vector<std::string>{"textInput(!)"}));
  EXPECT_EQ(s.stage.stage->m_textFocus.get(), nullptr);
  view->decrementRef();
}

// A version 8 movie: frame 1 places the input field "text" bound to "v";
// frame 2 is labelled "v_changed" and stops.
struct OlderKeyboardStage {
  OlderKeyboardStage() : model(std::make_unique<Dud1Model>()), f(true, model.get()) {
    f.player->m_textFieldFactory = &factory;
    f.movie().m_securityContext = &world;
    f.player->setCurrentSecurityContext(&world);
    f.player->setDomainGlobal(&world, f.player->newScriptObject(nullptr));
    swfw::EditText field = inputText(2);
    field.variableName = "v";
    field.maxLength = 3;
    swfw::TagStream tags;
    tags.add(swfw::defineEditText(field));
    swfw::PlaceObject place;
    place.depth = 1;
    place.characterId = 2;
    place.name = "text";
    tags.add(swfw::placeObject2(place)).add(swfw::showFrame());
    const std::uint8_t stop[] = {0x07, 0x00};
    tags.add(swfw::frameLabel("v_changed")).add(swfw::doAction(stop)).add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = 8;
    f.load(swfw::writeSwf(header, tags));
    view = new (f.fx.gc) coreplayer::View(f.player, f.stage);
    view->incrementRef();
  }
  ~OlderKeyboardStage() {
    view->decrementRef();
    f.player->setCurrentSecurityContext(nullptr);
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
    return playerGetVariableAsString(*f.player, &f.movie(), name, value) ? value : "<none>";
  }
  // The kinds of the queued entries: -1 frame actions, 19 "onChanged".
  std::vector<std::int32_t> takeKinds() {
    std::vector<std::int32_t> out;
    ActionList& list = f.movies->actionList(CorePlayerMovies::kFrameActions);
    for (ActionEntry* e = list.head(); e != nullptr; e = e->next.get()) out.push_back(e->kind);
    list.releaseEntries();
    return out;
  }
  void press(const SpraxKey& key) {
    SpraxKey copy = key;
    view->onKeyDown(copy);
    view->onKeyPress(copy, false);
    view->onKeyUp(copy);
  }

  RichEditFactory factory;
  script_core_test::TestSecurityContext world;
  std::unique_ptr<Dud1Model> model;
  timeline_test::PlaybackFixture f;
  coreplayer::View* view = nullptr;
};

TEST(RichEditKeyboard, TypingThroughTheViewSetsTheVariableAndNoticesTheChange) {
  OlderKeyboardStage s;
  SObject* text = s.f.at(1);
  ASSERT_NE(text, nullptr);
  auto* field = dynamic_cast<RichEdit*>(text->extra().textField.get());
  ASSERT_NE(field, nullptr);
  playerSetTextFocus(*s.f.stage, text, false);
  (void)s.takeKinds();
  using Kinds = std::vector<std::int32_t>;
  s.press(charKey('h'));
  EXPECT_EQ(field->getText(), u"h");
  EXPECT_EQ(s.variable("v"), "h");
  // The "v_changed" frame's actions, then the field's "onChanged".
  EXPECT_EQ(s.takeKinds(), (Kinds{-1, 19}));
  s.press(charKey('i'));
  s.press(specialKey(SpraxKey::kLeft));
  s.press(specialKey(SpraxKey::kBackspace));
  EXPECT_EQ(field->getText(), u"i");
  EXPECT_EQ(s.variable("v"), "i");
  EXPECT_EQ(s.takeKinds(), (Kinds{-1, 19, -1, 19})) << "the caret move changed nothing";
  // maxChars 3 stops typing at three characters; Enter in a single-line
  // field changes nothing and notices nothing.
  for (char c : std::string("jklm")) s.press(charKey(char16_t(c)));
  EXPECT_EQ(field->getText(), u"jki");
  s.press(specialKey(SpraxKey::kEnter));
  EXPECT_EQ(s.takeKinds(), (Kinds{-1, 19, -1, 19}));
  // A confirmed composition writes the variable and notices the change
  // itself (no "_changed" frame: that answers keys only).
  field->m_maxChars = 0;
  s.view->getCompositionString() = u"!";
  s.view->confirmComposition(true);
  EXPECT_EQ(field->getText(), u"jk!i");
  EXPECT_EQ(s.variable("v"), "jk!i");
  EXPECT_EQ(s.takeKinds(), (Kinds{19}));
}

}  // namespace
}  // namespace edit_test
