// Tests of the Key (class 800), Selection (class 600) and redraw-region
// (class 1021) natives, on a movie with a text field "entry" at depth 1
// and a clip "panel" at depth 2. Fonts are pinned: the focused field
// lays its text out with device fonts.
#include <gtest/gtest.h>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/focus.h"
#include "player/display/s_object.h"
#include "player/swf/script_thread.h"
#include "tests/older/older_fixture.h"
#include "tests/text/device/pinned_fonts.h"
#include "text/fields/rich_edit.h"

namespace {

using older_fixture::OlderFixture;

// Class ids for findNativeDispatcher. InputStage::call pairs one of them with a method index, so
// kSelection with 4 picks a single native.
constexpr std::uint32_t kKey = 800;
constexpr std::uint32_t kSelection = 600;
constexpr std::uint32_t kRedraw = 1021;

// Characters 1, 2 and 3 are defined before they are placed, and each goes to the depth of the same
// number ahead of the one showFrame. Tests fetch the objects by depth with at(), so moving one
// here breaks those lookups.
swfw::TagStream fieldMovie() {
  swfw::EditText text;
  text.id = 1;
  text.bounds = {0, 2000, 0, 400};
  text.initialText = "hello world";
  swfw::TagStream panel;
  panel.add(swfw::showFrame()).add(swfw::endTag());
  swfw::TagStream tags;
  tags.add(swfw::defineEditText(text)).add(swfw::defineSprite(2, panel));
  swfw::PlaceObject field;
  field.depth = 1;
  field.characterId = 1;
  field.name = "entry";
  swfw::PlaceObject clip;
  clip.depth = 2;
  clip.characterId = 2;
  clip.name = "panel";
  // An unnamed field known only by its variable "score".
  swfw::EditText bound;
  bound.id = 3;
  bound.bounds = {0, 2000, 500, 900};
  bound.variableName = "score";
  tags.add(swfw::defineEditText(bound));
  swfw::PlaceObject scoreField;
  scoreField.depth = 3;
  scoreField.characterId = 3;
  tags.add(swfw::placeObject2(field)).add(swfw::placeObject2(clip)).add(swfw::placeObject2(scoreField));
  tags.add(swfw::showFrame()).add(swfw::endTag());
  return tags;
}

// A security context that no other context may access.
class KeyClosedContext : public script_core_test::TestSecurityContext {
 public:
  // Only the very same object passes, so two instances refuse each other. The key test relies on
  // that: one is the key's receiver, the other the running code.
  bool canAccess(ScriptSecurityContext* other, bool) override { return other == this; }
};

struct InputStage {
  // Only the field at depth 1 gets an editor here. A test that focuses the one at depth 3 must
  // attach its own, as FocusByVariable does.
  explicit InputStage(std::uint8_t version = 8) : f(version, fieldMovie()) {
    field = f.stage().at(1);
    if (field != nullptr) field->setTextField(factory.createTextField(*field));
  }
  // Runs before f is destroyed, so the player is torn down with a blank key instead of one still
  // pointing at a context that was local to the test.
  ~InputStage() { f.player().m_currentKey = SpraxKey(); }
  // args is taken by value so that argv stays valid for the whole native call. A native that sets
  // no result hands back the default atom put into info.
  ScriptAtom call(std::uint32_t classId, std::int32_t index, std::vector<ScriptAtom> args = {}) {
    NativeCallInfo info{&f.player(), f.stage().rootClip()->thread(), std::int32_t(args.size()), args.data(), 0,
                        ScriptAtom(), nullptr, index};
    findNativeDispatcher(classId)(info);
    return info.result;
  }
  double number(std::uint32_t classId, std::int32_t index) {
    return f.player().toNumber(call(classId, index), false);
  }
  RichEdit* editor() { return dynamic_cast<RichEdit*>(field->extra().textField.get()); }
  DisplayList& stage() { return *f.stage().stage; }
  OlderFixture f;
  RichEditFactory factory;
  SObject* field = nullptr;
};

TEST(KeyNativesTest, LastKeyAndAccess) {
  InputStage s;
  struct Case {
    // Special key numbers with the code method 0 must give; 2 and 14 yield 0.
    std::int32_t special;
    double code;
  } const specials[] = {{6, 127}, {8, 8}, {13, 13}, {18, 9}, {19, 27}, {32, 32}, {2, 0}, {14, 0}};
  for (const Case& c : specials) {
    // The first flag is true with a special number and false below, where the first argument is a
    // character.
    s.f.player().m_currentKey = SpraxKey(c.special, true, false, false, false, false, false, false, true, 0);
    EXPECT_EQ(s.number(kKey, 0), c.code) << c.special;
  }
  s.f.player().m_currentKey = SpraxKey('a', false, false, false, false, false, false, false, true, 0);
  // For 'a' the two methods differ: 0 gives the code of the capital letter, 65, while 1 keeps the
  // character itself, 97.
  EXPECT_EQ(s.number(kKey, 0), 65);
  EXPECT_EQ(s.number(kKey, 1), 'a');
  EXPECT_TRUE(s.call(kKey, 4).booleanValue());
  // Writing m_currentKey changes the last key alone. Method 2 still answers false for 65, although
  // 65 was just read as the last code.
  EXPECT_FALSE(s.call(kKey, 2, {s.f.integer(65)}).booleanValue());
  EXPECT_FALSE(s.call(kKey, 3, {s.f.integer(20)}).booleanValue());
  // A key event received by content the running code may not access.
  KeyClosedContext receiver, caller;
  s.f.player().m_currentKey.m_securityContext = &receiver;
  s.f.player().setCurrentSecurityContext(&caller);
  EXPECT_EQ(s.number(kKey, 0), 0);
  EXPECT_EQ(s.number(kKey, 1), 0);
  EXPECT_FALSE(s.call(kKey, 4).booleanValue());
  s.f.player().setCurrentSecurityContext(&receiver);
  EXPECT_EQ(s.number(kKey, 0), 65);
  // Once the key has a receiver, running with no context at all reads 0 as well.
  s.f.player().setCurrentSecurityContext(nullptr);
  EXPECT_EQ(s.number(kKey, 0), 0);
}

TEST(SelectionNativesTest, IndexesOfTheFocusedField) {
  InputStage s;
  ASSERT_NE(s.editor(), nullptr);
  s.editor()->setTextBytes("hello world");
  // The editor already holds text, but without focus each index is -1.
  for (std::int32_t index : {0, 1, 2}) EXPECT_EQ(s.number(kSelection, index), -1) << index;
  static_cast<void>(playerSetTextFocus(s.stage(), s.field, true));
  // A selection made backwards: method 0 gives the smaller end, 3, and method 1 the larger, 8,
  // while method 2 gives 3, the value of m_selEnd.
  s.editor()->m_selBegin = 8;
  s.editor()->m_selEnd = 3;
  EXPECT_EQ(s.number(kSelection, 0), 3);
  EXPECT_EQ(s.number(kSelection, 1), 8);
  EXPECT_EQ(s.number(kSelection, 2), 3);
  // setSelection wants exactly two arguments; the editor clamps them.
  s.call(kSelection, 5, {s.f.integer(1)});
  EXPECT_EQ(s.number(kSelection, 0), 3);
  // The string "500" is converted to a number and then cut to 11, the length of "hello world".
  s.call(kSelection, 5, {s.f.integer(2), s.f.string("500")});
  EXPECT_EQ(s.number(kSelection, 0), 2);
  EXPECT_EQ(s.number(kSelection, 1), 11);
  EXPECT_EQ(s.f.text(s.call(kSelection, 3)), "_level0.entry");
}

TEST(SelectionNativesTest, SetFocus) {
  struct Case {
    std::uint8_t version;
    const char* target;
    bool focusEnabled;
    bool moved;
  } const cases[] = {
      {8, "entry", false, true},  {8, "panel", false, false}, {8, "panel", true, true},
      {8, "nothing", false, false}, {5, "panel", false, false},
  };
  // The stage is rebuilt for each case because the version is fixed at construction and a focus
  // would otherwise carry over.
  for (const Case& c : cases) {
    InputStage s(c.version);
    // A text field takes the focus without this member; a clip needs it, as the two version 8
    // "panel" cases show.
    if (c.focusEnabled) {
      ScriptObjectBase* panel = s.f.model().clipObject(s.f.player(), s.f.stage().at(2)->thread());
      panel->setMember(s.f.name("focusEnabled"), ScriptAtom(true), 0);
    }
    EXPECT_EQ(s.call(kSelection, 4, {s.f.string(c.target)}).booleanValue(), c.moved) << c.target;
    EXPECT_EQ(s.stage().m_keyFocus.get() != nullptr, c.moved) << c.target;
    // Null clears the focus and answers true even in the cases where nothing was focused, while a
    // call without arguments answers false.
    EXPECT_TRUE(s.call(kSelection, 4, {ScriptAtom::null()}).booleanValue());
    EXPECT_EQ(s.stage().m_keyFocus.get(), nullptr);
    EXPECT_FALSE(s.call(kSelection, 4, {}).booleanValue());
  }
}

// A name that is no clip's may be a bound field's variable: the field takes
// the focus. It reads back by its own path from SWF 6 on (the player named
// it), before that by its variable's.
TEST(SelectionNativesTest, FocusByVariable) {
  struct Case {
    std::uint8_t version;
    const char* focus;
  } const cases[] = {{5, "_level0.score"}, {8, "_level0.instance1"}};
  for (const Case& c : cases) {
    const std::uint8_t version = c.version;
    InputStage s(version);
    SObject* bound = s.f.stage().at(3);
    ASSERT_NE(bound, nullptr);
    bound->setTextField(s.factory.createTextField(*bound));
    EXPECT_TRUE(s.call(kSelection, 4, {s.f.string("score")}).booleanValue());
    EXPECT_EQ(s.stage().m_keyFocus.get(), bound);
    // Focusing a text field sets both the key focus and the text focus, to the same object.
    EXPECT_EQ(s.stage().m_textFocus.get(), bound);
    EXPECT_EQ(s.f.text(s.call(kSelection, 3)), c.focus) << int(version);
    // A path through panel does not reach the variable, since the field sits on the root clip.
    EXPECT_FALSE(s.call(kSelection, 4, {s.f.string("panel.score")}).booleanValue());
    EXPECT_FALSE(s.call(kSelection, 4, {s.f.string("missing")}).booleanValue());
  }
}

// A focused clip reads back through its parent clip unless its focus
// carries the empty marker.
TEST(SelectionNativesTest, FocusMarkerHidesTheClip) {
  InputStage s;
  ScriptObjectBase* panel = s.f.model().clipObject(s.f.player(), s.f.stage().at(2)->thread());
  panel->setMember(s.f.name("focusEnabled"), ScriptAtom(true), 0);
  ASSERT_TRUE(s.call(kSelection, 4, {s.f.string("panel")}).booleanValue());
  s.stage().m_keyFocusRect = SRECT{0, 200, 0, 200};
  EXPECT_EQ(s.f.text(s.call(kSelection, 3)), "_level0");
  // Changing xmin alone is enough to make the marker; the other three coordinates stay as they
  // were.
  s.stage().m_keyFocusRect.xmin = kEmptyRectCoord;
  EXPECT_EQ(s.call(kSelection, 3).kind(), ScriptAtom::kNull);
}

// A path whose toString removes the clip it names: the focus stays where
// it was and nothing freed is focused.
TEST(SelectionNativesTest, ClipRemovedWhileNamingIt) {
  InputStage s;
  ScriptObjectBase* panel = s.f.model().clipObject(s.f.player(), s.f.stage().at(2)->thread());
  panel->setMember(s.f.name("focusEnabled"), ScriptAtom(true), 0);
  // Returns a name that was valid until the line before. The native therefore has to convert its
  // argument first and look the clip up afterwards, or it would hold a clip that is gone.
  const ScriptAtom remover = s.f.recorder([&s](NativeCallInfo& call) {
    DisplayList::removeObject(s.f.player(), s.f.stage().rootClip(), 2, nullptr);
    call.result = s.f.string("panel");
  });
  ScriptObject* hostile = s.f.object();
  hostile->setMember(s.f.name("toString"), remover, 0);
  EXPECT_FALSE(s.call(kSelection, 4, {OlderFixture::value(hostile)}).booleanValue());
  // Proves that toString really ran; without this the false above could have another cause.
  EXPECT_EQ(s.f.stage().at(2), nullptr);
  EXPECT_EQ(s.stage().m_keyFocus.get(), nullptr);
}

// A "focusEnabled" getter that removes the clip asking for the focus: the
// removed clip is not focused.
TEST(SelectionNativesTest, ClipRemovedByItsFocusEnabledGetter) {
  InputStage s;
  ScriptObjectBase* panel = s.f.model().clipObject(s.f.player(), s.f.stage().at(2)->thread());
  // Here the name still resolves to a live clip, and the removal comes later, when focusEnabled is
  // read. The clip has to be checked again after the getter returns.
  const ScriptAtom remover = s.f.recorder([&s](NativeCallInfo& call) {
    DisplayList::removeObject(s.f.player(), s.f.stage().rootClip(), 2, nullptr);
    call.result = ScriptAtom(true);
  });
  // Installs remover as the getter of focusEnabled. The assertion matters because a plain missing
  // member would also refuse the focus and let the test pass for nothing.
  ASSERT_TRUE(s.f.callNative(101, 2, panel, {s.f.string("focusEnabled"), remover, ScriptAtom::null()}).booleanValue());
  EXPECT_FALSE(s.call(kSelection, 4, {s.f.string("panel")}).booleanValue());
  EXPECT_EQ(s.f.stage().at(2), nullptr);
  EXPECT_EQ(s.stage().m_keyFocus.get(), nullptr);
}

TEST(RedrawRegionNativesTest, SwitchAndColour) {
  InputStage s;
  // Registers the list by hand so that the native's colour reaches it; the last line of the test
  // takes it out again.
  s.f.player().m_displayListManager.add(&s.stage());
  s.call(kRedraw, 1, {ScriptAtom(true)});
  EXPECT_TRUE(s.f.player().m_showRedrawRegions);
  // Without a colour argument the regions are opaque red.
  EXPECT_EQ(s.stage().redrawRegionColor(), 0xFFFF0000u);
  s.call(kRedraw, 1, {ScriptAtom(true), s.f.integer(0x12345678)});
  // The top byte is replaced by 0xFF: 0x12345678 becomes 0xFF345678.
  EXPECT_EQ(s.stage().redrawRegionColor(), 0xFF345678u);
  // Method 0 with false leaves the switch on; only method 1 turns it off below, and it takes the
  // colour even then.
  s.call(kRedraw, 0, {ScriptAtom(false)});
  EXPECT_TRUE(s.f.player().m_showRedrawRegions);
  s.call(kRedraw, 1, {ScriptAtom(false), s.f.integer(0x00FF00)});
  EXPECT_FALSE(s.f.player().m_showRedrawRegions);
  EXPECT_EQ(s.stage().redrawRegionColor(), 0xFF00FF00u);
  s.f.player().m_displayListManager.remove(&s.stage());
}

}  // namespace
