// Tests of native text editing over the stage: a focused editable field
// gets the single-line or multiline editor placed over it in stage view
// points, typing replaces the field's text, the keyboard's arrival flags the
// field as covered and shifts the stage, and Return sends the Enter key and
// drops the focus.
#include "platform/ios/player/text_edit_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/host/clock.h"
#include "platform/host/host_application.h"
#include "platform/host/host_notification.h"
#include "platform/host/run_loop.h"
#include "platform/host/ui_font.h"
#include "platform/ios/player/zr_stage_view.h"
#include "platform/ios/player/zr_stage_view_controller.h"
#include "platform/ios/player/zr_view_client.h"
#include "player/core/player_view.h"
#include "player/core/view_client.h"
#include "player/core/sprax_key.h"
#include "player/display/focus.h"
#include "tests/player/display/definition_movie.h"
#include "tests/player/display/input_test_support.h"
#include "tests/player/display/timeline_test_support.h"
// Fonts come from the pinned DejaVu configuration alone.
#include "tests/text/device/pinned_fonts.h"
#include "older/older_model.h"
#include "player/display/script_paths.h"
#include "text/fields/rich_edit.h"

namespace {

MATRIX translation(std::int32_t x, std::int32_t y) {
  MATRIX m;
  m.tx = x;
  m.ty = y;
  return m;
}

swfw::EditText editText() {
  swfw::EditText t;
  t.id = 1;
  t.bounds = {0, 200, 0, 40};  // 200 x 40 twips
  t.initialText = "abc";
  return t;
}

// A field placed at (1000, 2000) twips on a 240 x 160 stage shown at scale
// 2 in the stage view, the player's main view over the stage, and the
// controller.
struct EditStage {
  explicit EditStage(const swfw::EditText& t = editText(), std::int32_t version = 10)
      : stage(version, version >= 9), defs({swfw::defineEditText(t)}) {
    HostKeyboard::setBounds({0, 0, 480, 200});
    stage.player->m_textFieldFactory = &factory;
    stage.stage->setStageMatrix(SRECT{0, 4800, 0, 3200}, SRECT{0, 240, 0, 160}, 0, 0);
    object = display_test::placeCharacter(stage, defs.character(1), 1, translation(1000, 2000));
    field = object != nullptr ? dynamic_cast<RichEdit*>(object->extra().textField.get()) : nullptr;
    // The field's display object records the events it gets.
    stage.player->m_displayObjectHooks = &hooks;
    if (object != nullptr) {
      auto* display = new (stage.fx.gc) display_test::FakeDisplayObject();
      object->setDisplayObject(display);
      hooks.names[display] = "field";
    }
    view = new (stage.fx.gc) coreplayer::View(stage.player, stage.stage);
    view->incrementRef();
    stageView = stageController.stageView();
    stageView->setFrame({0, 0, 480, 320});
    stageView->setContentSize(240, 160);
    controller = std::make_unique<TextEditController>(stageView, view);
  }
  ~EditStage() {
    controller.reset();
    view->decrementRef();
    stage.player->m_displayObjectHooks = nullptr;
    stage.player->m_textFieldFactory = nullptr;
    HostKeyboard::setBounds(HostKeyboard::kDefaultBounds);
  }
  void focus(SObject* target) { playerSetFocus(*stage.stage, target); }
  void run(double seconds) {
    stage.clock.advanceMicroseconds(std::uint64_t(std::llround(seconds * 1e6)));
    while (loop.runOnce(0) > 0) {
    }
  }

  RunLoop loop;
  RichEditFactory factory;
  input_test::RecordingInputHooks hooks;
  // Its clock is the host's.
  display_test::StageFixture stage;
  HostApplication application{loop};
  display_test::DefinitionMovie defs;
  SObject* object = nullptr;
  RichEdit* field = nullptr;
  coreplayer::View* view = nullptr;
  ZRStageViewController stageController;
  ZRStageView* stageView = nullptr;
  std::unique_ptr<TextEditController> controller;
};

TEST(TextEditControllerTest, ASingleLineFieldGetsTheEditorInsideItsBoundsInPoints) {
  EditStage s;
  ASSERT_NE(s.field, nullptr);
  EXPECT_EQ(s.controller->scaleFactor(), (HostPoint{2, 2}));
  // Twips are cut to whole pixels toward zero before scaling.
  EXPECT_EQ(s.controller->convertTwipsToPixels(SRECT{1019, 1219, -39, 41}), (HostRect{100, -2, 20, 6}));
  EXPECT_EQ(s.controller->editFieldBounds(*s.field), (HostRect{100, 200, 20, 4}));

  s.focus(s.object);
  s.controller->onFocusEditText(true);
  HostTextField* editor = s.controller->textInputField();
  EXPECT_EQ(editor->frame(), (HostRect{102, 201, 18, 3}));
  EXPECT_EQ(editor->clearButtonMode, HostTextEditor::kClearButtonNever) << "narrower than 80 points";
  EXPECT_EQ(editor->superview(), s.stageView);
  EXPECT_TRUE(editor->isFirstResponder());
  EXPECT_TRUE(s.controller->isKeyboardActive());
  EXPECT_EQ(editor->textUTF8(), "abc");
  EXPECT_FALSE(editor->isSecureTextEntry());
  EXPECT_EQ(editor->returnKeyType, HostTextEditor::kReturnKeyDone);
  ASSERT_NE(editor->font(), nullptr);
  EXPECT_EQ(editor->font()->pointSize(), 24.0f) << "12 pixels at scale 2";
  EXPECT_EQ(editor->textColor(), (HostColor{0, 0, 0, 1}));
  EXPECT_EQ(s.controller->editField(), s.field);

  // The field moves: the editor follows; another field's move changes nothing.
  s.controller->onEditTextGlobalBoundsChanged(s.field, SRECT{2000, 2200, 1000, 1040});
  EXPECT_EQ(editor->frame(), (HostRect{202, 101, 18, 3}));
  RichEdit other(s.stage.player, &s.stage.movie(), &s.field->m_currentFormat);
  s.controller->onEditTextGlobalBoundsChanged(&other, SRECT{0, 200, 0, 40});
  EXPECT_EQ(editor->frame(), (HostRect{202, 101, 18, 3}));
}

TEST(TextEditControllerTest, AWideFieldShowsTheClearButtonAndTheMultilineEditorTakesTheMargin) {
  swfw::EditText t = editText();
  t.bounds = {0, 2000, 0, 400};
  t.multiline = true;
  t.password = true;
  t.layout = swfw::EditText::Layout{0, 40, 0, 0, 0};  // 2 pixels of left margin
  EditStage s(t);
  ASSERT_NE(s.field, nullptr);
  s.field->setSelection(2, 1);
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  HostTextView* editor = s.controller->textInputView();
  EXPECT_TRUE(editor->isFirstResponder());
  EXPECT_EQ(editor->frame(), (HostRect{100, 200, 200, 40}));
  EXPECT_EQ(s.controller->textInputViewLeftMargin(), 2.0f) << "6 less the margin of 4 points";
  EXPECT_EQ(editor->contentInset, (HostEdgeInsets{-7, -2, 0, 0}));
  EXPECT_TRUE(editor->isSecureTextEntry());
  EXPECT_EQ(editor->selectedRange(), (HostRange{1, 1})) << "the field's selection, smaller end first";

  // A single-line field as wide gets the clear button.
  HostRect wide{0, 0, 200, 40};
  t.multiline = false;
  s.field->m_flags &= ~RichEdit::kMultiline;
  s.controller->setNativeEditorFrame(wide, *s.field);
  EXPECT_EQ(s.controller->textInputField()->clearButtonMode, HostTextEditor::kClearButtonAlways);
  EXPECT_EQ(s.controller->textInputField()->frame(), (HostRect{6, 1, 194, 39}));
}

TEST(TextEditControllerTest, AStageViewWithoutSizeGivesTheEditorAFontOfNoNegativeSize) {
  EditStage s;
  // Nothing laid out yet and a stage of no size: the scale is 0 / 0.
  s.stageView->setFrame({0, 0, 0, 0});
  s.stageView->setContentSize(0, 0);
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  UIFont* font = s.controller->textInputField()->font();
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(std::isfinite(font->pointSize()));
  EXPECT_GE(font->pointSize(), 0.0f);
  s.controller->onFocusEditText(false);
}

TEST(TextEditControllerTest, AReadOnlyFieldOrNoFocusOpensNoEditor) {
  {
    swfw::EditText t = editText();
    t.readOnly = true;
    EditStage s(t);
    s.focus(s.object);
    s.controller->onFocusEditText(true);
    EXPECT_FALSE(s.controller->isKeyboardActive());
    EXPECT_EQ(s.controller->editField(), nullptr);
    EXPECT_FALSE(HostKeyboard::isVisible());
  }
  {
    EditStage unfocused;
    unfocused.controller->onFocusEditText(true);
    EXPECT_FALSE(unfocused.controller->isKeyboardActive());
    EXPECT_FALSE(HostKeyboard::isVisible());
  }
}

TEST(TextEditControllerTest, TheCharacterLimitCountsTheTextAfterTheChange) {
  swfw::EditText t = editText();
  t.maxLength = 5;
  EditStage s(t);
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  HostTextField* editor = s.controller->textInputField();
  ASSERT_EQ(s.controller->editFieldMaxChars(), 5);
  struct Case {
    const char* name;
    HostRange range;
    std::u16string_view replacement;
    bool allowed;
  } const cases[] = {
      {"3 + 3 is over", {3, 0}, u"def", false},
      {"3 + 2 fits", {3, 0}, u"de", true},
      {"3 + 3 - 1 fits", {1, 1}, u"xyz", true},
      {"a surrogate pair is two units", {3, 0}, u"d\U0001F600", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.controller->textFieldShouldChangeCharacters(*editor, c.range, c.replacement), c.allowed) << c.name;

  // Typing goes through the limit and into the field.
  editor->setSelectedRange({3, 0});
  EXPECT_FALSE(editor->typeText(u"def"));
  EXPECT_EQ(s.field->getText(), u"abc");
  EXPECT_TRUE(editor->typeText(u"de"));
  EXPECT_EQ(s.field->getText(), u"abcde");
}

TEST(TextEditControllerTest, OlderContentGetsTheTypedTextAsItsOwnBytes) {
  // Before version 6 the field reads its text as bytes: the editor's UTF-8
  // is brought to the field's byte form first, so that "\u00E9" stays one
  // character rather than two of its UTF-8 bytes.
  EditStage s(editText(), 5);
  ASSERT_NE(s.field, nullptr);
  s.field->setContentVersion(5);  // the definitions' movie is of version 10
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  HostTextField* editor = s.controller->textInputField();
  ASSERT_TRUE(editor->isFirstResponder());
  EXPECT_TRUE(editor->typeTextUTF8("\xC3\xA9"));
  EXPECT_EQ(s.field->getText(), u"abc\u00E9");
  EXPECT_EQ(editor->textUTF8(), "abc\xC3\xA9");
}

TEST(TextEditControllerTest, OlderContentKeepsCharactersWithoutAByteForm) {
  // A character above U+00FF whose high byte leads no pair has no byte
  // form: split into two bytes it came back as two other characters, and
  // the low half of a pair ending in 00 put a NUL into the text.
  struct Case {
    const char* typed;
    std::u16string expected;
  };
  const Case cases[] = {
      {"\xE2\x82\xAC", u"abc\u20AC"},        // the euro sign, 20 AC
      {"\xF0\x9F\x98\x80", u"abc\U0001F600"},  // D83D DE00
      {"\xC4\x80x", u"abc\u0100x"},           // 01 00
  };
  for (const Case& c : cases) {
    EditStage s(editText(), 5);
    ASSERT_NE(s.field, nullptr);
    s.field->setContentVersion(5);  // the definitions' movie is of version 10
    s.focus(s.object);
    s.controller->onFocusEditText(true);
    HostTextField* editor = s.controller->textInputField();
    ASSERT_TRUE(editor->isFirstResponder());
    EXPECT_TRUE(editor->typeTextUTF8(c.typed));
    EXPECT_EQ(s.field->getText(), c.expected) << c.typed;
  }
}

// The view's client owns the controller: a field taking the text focus
// through the display list opens the editor, its moves arrive as pixel
// corners, and losing the focus closes it.
TEST(TextEditControllerTest, TheViewClientOpensTheEditorOverTheFocusedField) {
  EditStage s;
  ASSERT_NE(s.field, nullptr);
  s.controller.reset();  // the client's own controller is the one here
  auto* client = new ZRViewClient(s.view, nullptr, s.stage.stage, 240, 160);
  s.view->setClient(client);  // the view owns it
  EXPECT_EQ(client->textEditController(), nullptr) << "no stage view yet";
  client->setStageView(s.stageView);
  TextEditController* controller = client->textEditController();
  ASSERT_NE(controller, nullptr);
  EXPECT_FALSE(client->isKeyboardActive());

  EXPECT_TRUE(playerSetTextFocus(*s.stage.stage, s.object, true));
  EXPECT_EQ(controller->editField(), s.field) << "the focus object is the field when the client hears of it";
  HostTextField* editor = controller->textInputField();
  EXPECT_TRUE(editor->isFirstResponder());
  EXPECT_EQ(editor->textUTF8(), "abc");
  EXPECT_EQ(editor->frame(), (HostRect{102, 201, 18, 3}));
  EXPECT_TRUE(client->isKeyboardActive());

  // (100, 50) to (110, 52) pixels are (2000, 1000) to (2200, 1040) twips.
  client->onEditTextGlobalBoundsChanged(SPOINT{100, 50}, SPOINT{110, 52});
  EXPECT_EQ(editor->frame(), (HostRect{202, 101, 18, 3}));
  EXPECT_TRUE(editor->typeText(u"d"));
  EXPECT_EQ(s.field->getText(), u"abcd");

  playerSetTextFocus(*s.stage.stage, nullptr, true);
  EXPECT_FALSE(editor->isFirstResponder());
  EXPECT_FALSE(client->isKeyboardActive());
  EXPECT_EQ(controller->editField(), nullptr);
  // A read-only field opens nothing.
  s.field->m_flags |= RichEdit::kReadOnly;
  playerSetTextFocus(*s.stage.stage, s.object, true);
  EXPECT_FALSE(editor->isFirstResponder());
  EXPECT_EQ(controller->editField(), nullptr);
}

TEST(TextEditControllerTest, PressingAnInputFieldOpensTheEditorThroughTheViewClient) {
  EditStage s;
  ASSERT_NE(s.field, nullptr);
  s.controller.reset();
  auto* client = new ZRViewClient(s.view, nullptr, s.stage.stage, 240, 160);
  s.view->setClient(client);
  client->setStageView(s.stageView);
  TextEditController* controller = client->textEditController();
  ASSERT_NE(controller, nullptr);
  s.stage.player->m_playing = true;  // pointer input reaches a playing movie
  // The field covers (1000, 2000) to (1200, 2040) twips.
  s.view->onMouseDown(1100, 2020, 1);
  s.view->onMouseUp(1100, 2020, 1);
  EXPECT_EQ(s.stage.stage->m_focusObject, s.object);
  EXPECT_EQ(controller->editField(), s.field);
  HostTextField* editor = controller->textInputField();
  EXPECT_TRUE(editor->isFirstResponder());
  EXPECT_EQ(editor->textUTF8(), "abc");
  // Return drops the focus; pressing the field again opens the editor again.
  editor->pressReturn();
  EXPECT_FALSE(editor->isFirstResponder());
  s.view->onMouseDown(1100, 2020, 1);
  s.view->onMouseUp(1100, 2020, 1);
  EXPECT_TRUE(editor->isFirstResponder()) << "a second press focuses the field again";
}

TEST(TextEditControllerTest, AFieldOverItsLimitStillLetsTheUserShortenIt) {
  swfw::EditText t = editText();
  t.maxLength = 5;
  EditStage s(t);
  // Script is not held to the limit.
  s.field->importHtml("abcdefgh", false);
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  HostTextField* editor = s.controller->textInputField();
  ASSERT_EQ(editor->textUTF8(), "abcdefgh");
  editor->setSelectedRange({7, 1});
  EXPECT_TRUE(editor->typeText(u"")) << "deleting a character";
  EXPECT_EQ(s.field->getText(), u"abcdefg");
  editor->setSelectedRange({0, 2});
  EXPECT_TRUE(editor->typeText(u"X")) << "replacing two characters by one";
  EXPECT_EQ(s.field->getText(), u"Xcdefg");
  editor->setSelectedRange({0, 1});
  EXPECT_FALSE(editor->typeText(u"YZ")) << "still nothing that lengthens it";
  EXPECT_EQ(s.field->getText(), u"Xcdefg");
  s.controller->onFocusEditText(false);
}

TEST(TextEditControllerTest, TypingReplacesTheFieldsTextAtOnce) {
  EditStage s;
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  HostTextField* editor = s.controller->textInputField();
  s.hooks.events.clear();
  EXPECT_TRUE(editor->typeTextUTF8("d\xC3\xA9"));
  EXPECT_EQ(s.field->getText(), u"abcd\u00E9");
  EXPECT_EQ(s.hooks.events, (std::vector<std::string>{"field:change"}));
  // A commit that changes nothing sends nothing.
  EXPECT_TRUE(s.controller->setTextAndDispatchEvents("abcd\xC3\xA9"));
  EXPECT_EQ(s.hooks.events.size(), 1u);
  // Replacing the selection.
  editor->setSelectedRange({0, 2});
  EXPECT_TRUE(editor->typeText(u"X"));
  EXPECT_EQ(s.field->getText(), u"Xcd\u00E9");
  // Without an edited field nothing is written.
  s.controller->onFocusEditText(false);
  EXPECT_FALSE(editor->isFirstResponder());
  EXPECT_TRUE(s.controller->setTextAndDispatchEvents("zzz"));
  EXPECT_EQ(s.field->getText(), u"Xcd\u00E9");
}

TEST(TextEditControllerTest, TheMultilineEditorsSelectionFollowsTheFieldBothWays) {
  swfw::EditText t = editText();
  t.bounds = {0, 2000, 0, 800};
  t.multiline = true;
  t.initialText = "one\rtwo";
  EditStage s(t);
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  HostTextView* editor = s.controller->textInputView();
  EXPECT_EQ(editor->textUTF8(), "one\ntwo") << "line breaks as LF";
  editor->selectRange({1, 2});
  EXPECT_EQ(s.field->selectionMin(), 1);
  EXPECT_EQ(s.field->selectionMax(), 3);
  s.field->setSelection(5, 4);
  s.controller->onEditTextSelectionChanged(false);
  EXPECT_EQ(editor->selectedRange(), (HostRange{4, 1}));
  EXPECT_EQ(editor->scrolledRange(), (HostRange{4, 1}));
  // Changes from the editor itself are not sent back.
  s.field->setSelection(0, 0);
  s.controller->onEditTextSelectionChanged(true);
  EXPECT_EQ(editor->selectedRange(), (HostRange{4, 1}));
  // Typing keeps the editor's caret in the field.
  editor->setSelectedRange({3, 0});
  EXPECT_TRUE(editor->typeText(u"!"));
  EXPECT_EQ(s.field->getText(), u"one!\rtwo");
  EXPECT_EQ(s.field->selectionMin(), 4);
  EXPECT_EQ(s.field->selectionMax(), 4);
  // A scroll of the content keeps the left margin.
  editor->scrollTo({30, 12});
  EXPECT_EQ(editor->bounds().x, s.controller->textInputViewLeftMargin());
  EXPECT_EQ(editor->bounds().y, 12);
}

TEST(TextEditControllerTest, TheMultilineEditorsLastSelectionStaysWithItsField) {
  swfw::EditText t = editText();
  t.bounds = {0, 2000, 0, 800};
  t.multiline = true;
  t.initialText = "one\rtwo";
  // The single-line field's definition outlives the stage that shows it.
  display_test::DefinitionMovie singleDefs({swfw::defineEditText(editText())});
  EditStage s(t);
  SObject* single = display_test::placeCharacter(s.stage, singleDefs.character(1), 2, translation(1000, 3000));
  ASSERT_NE(single, nullptr);
  RichEdit* singleField = dynamic_cast<RichEdit*>(single->extra().textField.get());
  ASSERT_NE(singleField, nullptr);
  ASSERT_EQ(singleField->m_flags & RichEdit::kMultiline, 0u);
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  EXPECT_TRUE(s.controller->textInputView()->typeText(u"T"));
  s.controller->textInputView()->selectRange({0, 3});
  s.controller->onFocusEditText(false);
  // The single-line editor transfers no selection: its commits leave the
  // field's own, and never bring the other field's range.
  singleField->setSelection(1, 1);
  s.focus(single);
  s.controller->onFocusEditText(true);
  HostTextField* editor = s.controller->textInputField();
  ASSERT_TRUE(editor->isFirstResponder());
  EXPECT_TRUE(editor->typeText(u"!"));
  EXPECT_EQ(singleField->getText(), u"abc!");
  EXPECT_EQ(singleField->selectionMin(), singleField->selectionMax()) << "a selection came from the other field";
  s.controller->onFocusEditText(false);
}

TEST(TextEditControllerTest, TheKeyboardCoversTheFieldShowsTheEditorAndShiftsTheStage) {
  EditStage s;
  // The field sits low: 240 points down a 320-point view.
  s.object->m_matrix = translation(1000, 2400);
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  HostTextField* editor = s.controller->textInputField();
  EXPECT_TRUE(HostKeyboard::isVisible());
  EXPECT_FALSE(editor->isHidden()) << "shown once the keyboard is up";
  EXPECT_NE(s.field->m_flags & RichEdit::kPlatformEditing, 0u) << "the field draws only its box";
  EXPECT_TRUE(s.field->isEditing());
  // Editor (102, 241, 18, 3) over 120 visible points: centred there.
  EXPECT_FLOAT_EQ(float(s.stageView->transform().ty), -(241.0f - 60.0f + 1.5f));

  // The keyboard goes with the end of editing: the field draws its text
  // again and the stage returns.
  s.controller->onFocusEditText(false);
  EXPECT_FALSE(HostKeyboard::isVisible());
  EXPECT_TRUE(editor->isHidden());
  EXPECT_EQ(s.field->m_flags & RichEdit::kPlatformEditing, 0u);
  s.run(0.3);
  EXPECT_EQ(float(s.stageView->transform().ty), 0.0f);
}

TEST(TextEditControllerTest, TheControllerGoingWhileTheKeyboardIsUpUncoversTheField) {
  EditStage s;
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  ASSERT_NE(s.field->m_flags & RichEdit::kPlatformEditing, 0u);
  s.controller.reset();
  EXPECT_EQ(s.field->m_flags & RichEdit::kPlatformEditing, 0u) << "the field would draw no text for good";
  EXPECT_FALSE(HostKeyboard::isVisible());
}

TEST(TextEditControllerTest, ReturnCommitsSendsKey13AndDropsTheFocus) {
  EditStage s;
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  HostTextField* editor = s.controller->textInputField();
  EXPECT_TRUE(editor->typeText(u"!"));
  s.stage.player->m_currentKey = SpraxKey();
  s.hooks.events.clear();
  editor->pressReturn();
  EXPECT_EQ(s.field->getText(), u"abc!");
  EXPECT_EQ(s.hooks.events, (std::vector<std::string>{"field:keyDown(13,13)", "field:keyUp(13,13)", "field:focusOut"}));
  EXPECT_EQ(s.stage.player->m_currentKey.keyValue, 13) << "down and up reached the player";
  EXPECT_FALSE(s.stage.player->m_currentKey.isDown) << "the last was the release";
  EXPECT_EQ(static_cast<SObject*>(s.stage.stage->m_focusObject), nullptr);
  EXPECT_EQ(s.controller->editField(), nullptr);
  EXPECT_FALSE(editor->isFirstResponder());
  EXPECT_FALSE(s.controller->isKeyboardActive());
  EXPECT_FALSE(HostKeyboard::isVisible());
  EXPECT_EQ(s.field->m_flags & RichEdit::kPlatformEditing, 0u);
}

TEST(TextEditControllerTest, TheFocusMovingToAnotherFieldLeavesThatFieldsText) {
  EditStage s;
  SObject* second = display_test::placeCharacter(s.stage, s.defs.character(1), 2, translation(1000, 3000));
  ASSERT_NE(second, nullptr);
  RichEdit* secondField = dynamic_cast<RichEdit*>(second->extra().textField.get());
  ASSERT_NE(secondField, nullptr);
  secondField->importHtml("other", false);
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  EXPECT_TRUE(s.controller->textInputField()->typeText(u"!"));
  EXPECT_EQ(s.field->getText(), u"abc!");
  // Script moves the focus on: the open editor commits and closes, then the
  // editor opens over the newly focused field with its own text.
  s.focus(second);
  s.controller->onFocusEditText(true);
  EXPECT_EQ(secondField->getText(), u"other") << "the first field's editor wrote into the second field";
  EXPECT_EQ(s.field->getText(), u"abc!");
  EXPECT_EQ(s.controller->textInputField()->textUTF8(), "other");
  EXPECT_EQ(s.controller->editField(), secondField);
  s.controller->onFocusEditText(false);
}

TEST(TextEditControllerTest, ARotationClosesAndReopensTheEditorAtTheFieldsNewPlace) {
  EditStage s;
  s.focus(s.object);
  s.controller->onFocusEditText(true);
  HostNotificationCenter& center = HostNotificationCenter::defaultCenter();
  center.postNotification("ZRViewWillRotateNotification", nullptr);
  EXPECT_FALSE(s.controller->textInputField()->isFirstResponder());
  s.object->m_matrix = translation(2000, 1000);
  center.postNotification("ZRViewDidRotateNotification", nullptr);
  EXPECT_TRUE(s.controller->textInputField()->isFirstResponder());
  EXPECT_EQ(s.controller->textInputField()->frame(), (HostRect{202, 101, 18, 3}));
}

}  // namespace

namespace {

// A field bound to the variable "v" of a version 8 movie of the older
// script model; the model goes after the player and before the collector.
struct BoundStage {
  BoundStage() : model(std::make_unique<Dud1Model>()), f(true, model.get()) {
    f.player->m_textFieldFactory = &factory;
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
    object = f.at(1);
    view = new (f.fx.gc) coreplayer::View(f.player, f.stage);
    view->incrementRef();
    stageView = stageController.stageView();
    controller = std::make_unique<TextEditController>(stageView, view);
  }
  ~BoundStage() {
    controller.reset();
    view->decrementRef();
    f.timeline.reset();
    delete f.stage;
    f.stage = nullptr;
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
  }
  std::string variable() {
    std::string value;
    EXPECT_TRUE(playerGetVariableAsString(*f.player, &f.movie(), "v", value));
    return value;
  }

  RichEditFactory factory;
  std::unique_ptr<Dud1Model> model;
  timeline_test::PlaybackFixture f;
  SObject* object = nullptr;
  coreplayer::View* view = nullptr;
  ZRStageViewController stageController;
  ZRStageView* stageView = nullptr;
  std::unique_ptr<TextEditController> controller;
};

TEST(TextEditControllerTest, TypingIntoABoundFieldSetsItsVariable) {
  BoundStage s;
  ASSERT_NE(s.object, nullptr);
  playerSetFocus(*s.f.stage, s.object);
  s.controller->onFocusEditText(true);
  HostTextField* editor = s.controller->textInputField();
  ASSERT_TRUE(editor->isFirstResponder());
  EXPECT_EQ(editor->textUTF8(), "start");
  EXPECT_TRUE(editor->typeText(u"!"));
  EXPECT_EQ(s.variable(), "start!");
  editor->setSelectedRange({0, 5});
  EXPECT_TRUE(editor->typeText(u"end"));
  EXPECT_EQ(s.variable(), "end!");
  s.controller->onFocusEditText(false);
}

}  // namespace

namespace {

// A view client that hands the focus changes to the controller, as the
// platform's client does.
struct ForwardingClient final : coreplayer::ViewClient {
  using ViewClient::ViewClient;
  bool hasCursor() override { return false; }
  void setInputMethodEnabled(bool) override {}
  const char* getInputModeName() override { return "UNKNOWN"; }
  std::int32_t setInputModeName(std::intptr_t, std::intptr_t) override { return 0; }
  bool endComposition(bool) override { return false; }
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
  TextEditController* controller = nullptr;
  void onFocusEditText(bool focused) override {
    if (controller != nullptr) controller->onFocusEditText(focused);
  }
};

TEST(TextEditControllerTest, TheFocusMovingThroughTheViewClientLeavesTheNextFieldsText) {
  EditStage s;
  auto* client = new ForwardingClient(s.view);
  s.view->setClient(client);
  client->controller = s.controller.get();
  SObject* second = display_test::placeCharacter(s.stage, s.defs.character(1), 2, translation(1000, 3000));
  ASSERT_NE(second, nullptr);
  RichEdit* secondField = dynamic_cast<RichEdit*>(second->extra().textField.get());
  ASSERT_NE(secondField, nullptr);
  secondField->importHtml("other", false);
  playerSetTextFocus(*s.stage.stage, s.object, true);
  HostTextField* editor = s.controller->textInputField();
  EXPECT_TRUE(editor->isFirstResponder()) << "opened through the client";
  EXPECT_TRUE(editor->typeText(u"!"));
  playerSetTextFocus(*s.stage.stage, second, true);
  EXPECT_EQ(s.field->getText(), u"abc!");
  EXPECT_EQ(secondField->getText(), u"other") << "the first field's editor wrote into the second field";
  EXPECT_EQ(editor->textUTF8(), "other");
  EXPECT_TRUE(editor->typeText(u"?"));
  editor->pressReturn();
  EXPECT_EQ(secondField->getText(), u"other?");
  EXPECT_FALSE(HostKeyboard::isVisible());
  EXPECT_EQ(secondField->m_flags & RichEdit::kPlatformEditing, 0u);
  EXPECT_EQ(s.field->m_flags & RichEdit::kPlatformEditing, 0u);
  EXPECT_EQ(static_cast<SObject*>(s.stage.stage->m_focusObject), nullptr);
  client->controller = nullptr;
}

}  // namespace
