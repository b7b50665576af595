// What a text field does for its engine and the platform: the platform's
// text input and input-method queries on the focused field, the tabEnabled
// default, events, and the display objects of inline images.
#include "api/display/display_object_container.h"
#include "api/display/sprite_object.h"
#include "player/display/s_object.h"
#include "tests/api/text/text_test_support.h"

namespace text_api_test {
namespace {

// Checks what a text field does for its engine and for the platform. Text input, selection and
// composition calls are made on one field but take effect on the field in the player's focus slot,
// so several tests call a second field and then inspect the focused one. The fixture fills that
// slot directly, and events land in the shared heard list with the number of the listener that got
// them. Other tests check that image objects become children of the field's node, and that the
// engine's display object leads back to the same script-side calls.
class ServicesTest : public TextFixture {
 protected:
  // Slot 0 is where the input calls look for the focused field. Writing it here skips
  // playerSetTextFocus, so each test picks the exact point at which input has a target.
  void focus(zemplar::TextFieldObject* field) { player->m_hiddenDisplayObjects[0] = field->node(); }
  // The length counts UTF-16 units and is taken after the characters are stored, so the two agree:
  // u"hi" gives 2.
  static UTF16Text units(const char16_t* text) {
    UTF16Text out;
    out.m_chars = text;
    out.m_length = std::int32_t(out.m_chars.size());
    return out;
  }
};

// Walks through the conditions in order: no focus refuses, focus on a dynamic field refuses, and
// only focus on an input field accepts. The call goes to the receiver each time, so an edit of the
// receiver itself would show up in its own text.
TEST_F(ServicesTest, TextInputGoesToTheFocusedInputFieldWhichAnnouncesTheChange) {
  zemplar::TextFieldObject* focused = fieldOnStage();
  zemplar::TextFieldObject* receiver = fieldOnStage();
  listen(focused, "change", 1);
  listen(receiver, "change", 2);
  EXPECT_FALSE(receiver->dispatchTextInput(units(u"x"))) << "no focused field";
  focus(focused);
  EXPECT_FALSE(receiver->dispatchTextInput(units(u"x"))) << "a dynamic field takes no input";
  EXPECT_EQ(textOf(focused, "text"), "");
  set(focused, "type", strAtom("input"));
  EXPECT_TRUE(receiver->dispatchTextInput(units(u"hi")));
  EXPECT_EQ(textOf(focused, "text"), "hi");
  EXPECT_EQ(textOf(receiver, "text"), "");
  // Three inputs were tried and one event was heard: the two refused ones, and the switch of type,
  // announced nothing.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].listener, 1) << "the field whose text changed, not the receiver";
  EXPECT_EQ(heard[0].type, "change");
}

// The focused field taken off the stage, or moved under a parent off it,
// keeps no keyboard focus: the platform's text input edits no field off
// the stage.
TEST_F(ServicesTest, TextInputReachesNoFocusedFieldThatLeftTheStage) {
  // The holder is never added to the stage, so moving a field under it takes the field off the
  // stage. It is kept because both passes of the loop run while no display parent holds it.
  zemplar::ScriptObject* holder = kept.keep(static_cast<zemplar::ScriptObject*>(
      top->constructWithFormat<"">(top->playerClass(zemplar::SpriteObject::kPlayerClassId))));
  for (const bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "removeChild" : "addChild off the stage");
    zemplar::TextFieldObject* field = fieldOnStage();
    set(field, "type", strAtom("input"));
    focus(field);
    // Proves the field accepts input first, so the refusal below can only come from leaving the
    // stage.
    ASSERT_TRUE(field->dispatchTextInput(units(u"a")));
    if (remove) {
      call(rootObject(), "removeChild", {field->toAtom()});
    } else {
      call(holder, "addChild", {field->toAtom()});
    }
    EXPECT_FALSE(field->dispatchTextInput(units(u"b")));
    EXPECT_EQ(textOf(field, "text"), "a");
    // The slot itself must be empty. A refusal that left the node in it would let input through
    // again once the field came back.
    EXPECT_EQ(player->m_hiddenDisplayObjects[0].get(), nullptr);
  }
}

// The queries are made on a field that is neither focused nor on the stage, so each answer must
// come from the focused one. Without a focused field they return false, and the text argument
// keeps its old content.
TEST_F(ServicesTest, InputMethodQueriesReadTheFocusedField) {
  zemplar::TextFieldObject* field = fieldOnStage();
  zemplar::TextFieldObject* other = newField();
  set(field, "text", strAtom("abcdef"));
  std::int32_t a = -7, b = -7;
  bool editable = true;
  std::u16string text = u"kept";
  EXPECT_FALSE(other->imeGetSelectionRange(a, b, editable));
  EXPECT_FALSE(other->imeGetCompositionRange(a, b));
  EXPECT_FALSE(other->imeGetTextInRange(0, 2, text));
  EXPECT_EQ(text, u"kept");
  focus(field);
  // The range is given backwards on purpose: 4 to 1 is reported below as begin 1, end 4.
  other->imeSelectRange(4, 1);
  EXPECT_TRUE(other->imeGetSelectionRange(a, b, editable));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 4);
  EXPECT_FALSE(editable) << "a dynamic field";
  EXPECT_FALSE(other->imeGetTextInRange(3, 1, text)) << "end below begin";
  EXPECT_EQ(text, u"kept");
  // The end is exclusive: 1 to 3 of "abcdef" is "bc". Equal ends, as in the next query, succeed
  // with an empty text, while an end below the begin fails.
  EXPECT_TRUE(other->imeGetTextInRange(1, 3, text));
  EXPECT_EQ(text, u"bc");
  EXPECT_TRUE(other->imeGetTextInRange(2, 2, text));
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(other->imeGetCompositionRange(a, b)) << "nothing is composed";
  EXPECT_FALSE(other->imeGetVerticalTextLayout());
  SRECT box;
  EXPECT_TRUE(other->imeGetTextBounds(0, 1, box));
  EXPECT_GE(box.xmax, box.xmin);
  // Positions past the six characters have no box, so the query fails.
  EXPECT_FALSE(other->imeGetTextBounds(99, 100, box));
}

// Until script stores a value, reading tabEnabled follows the current type, so it changes when the
// type does.
TEST_F(ServicesTest, TabEnabledDefaultsToTheFieldsType) {
  zemplar::TextFieldObject* field = newField();
  EXPECT_EQ(get(field, "tabEnabled"), atom::kFalse) << "dynamic";
  set(field, "type", strAtom("input"));
  EXPECT_EQ(get(field, "tabEnabled"), atom::kTrue) << "input";
  set(field, "tabEnabled", atom::kFalse);
  EXPECT_EQ(get(field, "tabEnabled"), atom::kFalse) << "a stored value wins";
}

TEST_F(ServicesTest, ChangeAndScrollEventsNeitherBubbleNorCancel) {
  zemplar::TextFieldObject* field = fieldOnStage();
  listen(field, "change", 1);
  listen(field, "scroll", 2);
  // The root is the field's parent, so a bubbling "change" would add a third entry to heard.
  listen(rootObject(), "change", 3);
  field->dispatchChangeEvent();
  field->dispatchScrollEvent();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].listener, 1);
  EXPECT_EQ(heard[1].listener, 2);
}

TEST_F(ServicesTest, ImageChildrenLiveUnderTheFieldsNode) {
  zemplar::TextFieldObject* field = fieldOnStage();
  // The size is in twips, 20 to a pixel: 2000 by 1000 reads back as 100 by 50.
  SObject* holder = field->createImagePlaceholder(2000, 1000);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->parent(), field->node());
  zemplar::DisplayObject* sprite = zemplar::DisplayObject::of(holder);
  EXPECT_EQ(numberOf(sprite, "width"), 100);
  EXPECT_EQ(numberOf(sprite, "height"), 50);
  sprite->set_name(str("pic"));
  EXPECT_EQ(atom::pointer<zemplar::ScriptObject>(call(field, "getImageReference", {strAtom("pic")})), sprite);
  EXPECT_TRUE(isNull(call(field, "getImageReference", {strAtom("other")})));
  // Adding the field to itself and adding its own ancestor are refused with different errors,
  // since either would make a loop in the display tree.
  EXPECT_EQ(thrownBy([&] { field->addImageChild(field); }).id, 2024);
  EXPECT_EQ(thrownBy([&] { field->addImageChild(rootObject()); }).id, 2150);
  field->removeImageChild(sprite);
  EXPECT_EQ(holder->parent(), nullptr);
  // A second removal throws because the sprite is no longer a child of the field.
  EXPECT_EQ(thrownBy([&] { field->removeImageChild(sprite); }).id, 2025);
}

// A name that finds no class and a class that is no display object fail with different errors, and
// both fail before a child is added.
TEST_F(ServicesTest, ImageFromAClassNeedsADisplayObjectClass) {
  zemplar::TextFieldObject* field = fieldOnStage();
  const vm_test::ThrownError missing = thrownBy([&] { field->createImageFromClass("NoSuchClass", nullptr); });
  EXPECT_EQ(missing.id, 1014);
  const vm_test::ThrownError notDisplay = thrownBy([&] { field->createImageFromClass("Object", nullptr); });
  EXPECT_EQ(notDisplay.id, 2022);
  EXPECT_EQ(field->node()->firstChild(), nullptr) << "nothing was added";
  SObject* made = field->createImageFromClass("sprax.display.Sprite", "img");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parent(), field->node());
  EXPECT_EQ(text(get(zemplar::DisplayObject::of(made), "name")), "img");
}

}  // namespace
}  // namespace text_api_test

namespace text_api_test {
namespace {

using EngineBridgeTest = TextFixture;

TEST_F(EngineBridgeTest, EngineReachesTheScriptSideThroughItsDisplayObject) {
  zemplar::TextFieldObject* field = fieldOnStage();
  TextFieldScript* script = textFieldScriptOf(field->engine()->getScriptObject());
  // The cast gives the field's TextFieldScript part, the type the engine's lookup returns, so the
  // two pointers can be compared.
  ASSERT_EQ(script, static_cast<TextFieldScript*>(field));
  listen(field, "change", 1);
  script->dispatchChangeEvent();
  ASSERT_EQ(heard.size(), 1u);
  SObject* holder = script->createImagePlaceholder(200, 200);
  ASSERT_NE(holder, nullptr);
  script->removeImageNode(holder);
  EXPECT_EQ(holder->parent(), nullptr);
  script->removeImageNode(holder);  // not a child any more: reported, not thrown
  EXPECT_EQ(textFieldScriptOf(rootObject()), nullptr) << "other display objects have none";
}

}  // namespace
}  // namespace text_api_test

namespace text_api_test {
namespace {

TEST_F(EngineBridgeTest, TypingAnnouncesTheChangeOnTheFieldOnly) {
  zemplar::TextFieldObject* field = fieldOnStage();
  listen(field, "change", 1);
  listen(rootObject(), "change", 2);
  // Takes the route through the player's display object hooks instead of calling the field's own
  // dispatch method.
  displayObjectHooks(*player).dispatchTextFieldChange(field);
  ASSERT_EQ(heard.size(), 1u) << "the change does not bubble";
  EXPECT_EQ(heard[0].listener, 1);
}

}  // namespace
}  // namespace text_api_test

namespace text_api_test {
namespace {

TEST_F(ServicesTest, FocusedFieldReportsAndSetsItsLiveSelection) {
  zemplar::TextFieldObject* field = fieldOnStage();
  set(field, "text", strAtom("abcdef"));
  focus(field);
  // The selection runs backwards. The engine keeps its direction, begin 4 and end 2, and the caret
  // sits at the end, 2. The properties script reads are sorted, giving 2 and 4.
  call(field, "setSelection", {core->intToAtom(4), core->intToAtom(2)});
  EXPECT_EQ(field->engine()->m_selBegin, 4);
  EXPECT_EQ(field->engine()->m_selEnd, 2);
  EXPECT_EQ(numberOf(field, "caretIndex"), 2);
  EXPECT_EQ(numberOf(field, "selectionBeginIndex"), 2);
  EXPECT_EQ(numberOf(field, "selectionEndIndex"), 4);
  set(field, "alwaysShowSelection", atom::kTrue);
  EXPECT_TRUE(field->engine()->m_alwaysShowSelection) << "only the flag while focused";
  EXPECT_EQ(field->engine()->m_selEnd, 2);
}

// Without focus, setSelection is remembered as the saved selection. Turning alwaysShowSelection on
// copies it to the live one, 1 to 3. Turning it off collapses the live selection but leaves the
// saved end at 3.
TEST_F(ServicesTest, ShowingTheSelectionOfAnUnfocusedFieldMakesTheSavedOneLive) {
  zemplar::TextFieldObject* field = fieldOnStage();
  set(field, "text", strAtom("abcdef"));
  call(field, "setSelection", {core->intToAtom(1), core->intToAtom(3)});
  set(field, "alwaysShowSelection", atom::kTrue);
  EXPECT_EQ(field->engine()->selectionMin(), 1);
  EXPECT_EQ(field->engine()->selectionMax(), 3);
  set(field, "alwaysShowSelection", atom::kFalse);
  EXPECT_EQ(field->engine()->selectionMax(), 0) << "hidden: the live selection collapses";
  EXPECT_EQ(field->engine()->m_savedSelEnd, 3);
}

}  // namespace
}  // namespace text_api_test

namespace text_api_test {
namespace {

// Composing before there is a focused field must leave no text behind, so the same call is
// repeated once the focus is set.
TEST_F(ServicesTest, CompositionGoesToTheFocusedFieldAndIsAnnouncedWhenConfirmed) {
  zemplar::TextFieldObject* field = fieldOnStage();
  zemplar::TextFieldObject* other = newField();
  set(field, "type", strAtom("input"));
  listen(field, "change", 1);
  other->imeUpdateComposition(str("ab"), 0, 2);
  EXPECT_EQ(textOf(field, "text"), "") << "no focused field: nothing";
  focus(field);
  other->imeUpdateComposition(str("ab"), 0, 2);
  std::int32_t begin = 0, end = 0;
  EXPECT_TRUE(other->imeGetCompositionRange(begin, end));
  EXPECT_LT(begin, end);
  other->imeConfirmComposition(str("ab"), false);
  // Confirming replaces the composed text instead of adding to it, so the result is "ab" and not
  // "abab". The composition range is gone afterwards.
  EXPECT_EQ(textOf(field, "text"), "ab");
  EXPECT_FALSE(other->imeGetCompositionRange(begin, end));
  // Only the last event is checked, so the test does not fix how many changes a composition
  // announces.
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().listener, 1);
}

}  // namespace
}  // namespace text_api_test

namespace text_api_test {
namespace {

TEST_F(ServicesTest, ImageFromAUrlIsALoaderUnderTheField) {
  zemplar::TextFieldObject* field = fieldOnStage();
  EXPECT_EQ(thrownBy([&] { field->loadImage(nullptr, nullptr, false); }).id, 2007);
  SObject* made = nullptr;
  // The node is assigned inside the lambda, so it stays null if the call throws. No frame is
  // stepped afterwards: the Loader must be under the field, with its name set, as soon as the call
  // returns.
  const vm_test::ThrownError e = thrownBy([&] { made = field->loadImage("http://127.0.0.1:8079/pic.png", "pic", false); });
  ASSERT_FALSE(e.thrown) << e.id << " " << e.message;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parent(), field->node());
  zemplar::DisplayObject* loader = zemplar::DisplayObject::of(made);
  EXPECT_TRUE(top->isPlayerClassInstance(loader->toAtom(), 412)) << "a Loader";
  EXPECT_EQ(text(get(loader, "name")), "pic");
}

}  // namespace
}  // namespace text_api_test
