// The view's key entries on a stage: a prevented "keyDown" drops the press
// (a forced press passes), Escape leaves full screen at its press, releases
// without a press by SWF version, Tab from the previous focus after a
// click cleared it, typing into the text focus and "textInput", a bound
// field's variable and its "_changed" frame or function, and the condition
// records of buttons read for a key.
#include <gtest/gtest.h>

#include <memory>

#include "older/older_model.h"

#include "player/core/player_view.h"
#include "player/core/settings_manager.h"
#include "player/core/view_client.h"
#include "player/display/button_keys.h"
#include "player/display/focus.h"
#include "player/display/script_paths.h"
#include "tests/player/core/script_core_test_support.h"
#include "tests/player/display/input_test_support.h"
#include "tests/player/display/timeline_test_support.h"

namespace {

using input_test::InputStage;
using Events = std::vector<std::string>;

// A client whose full-screen state the test sets.
class KeyClient final : public coreplayer::ViewClient {
 public:
  using ViewClient::ViewClient;
  bool hasCursor() override { return false; }
  void setInputMethodEnabled(bool) override {}
  const char* getInputModeName() override { return "UNKNOWN"; }
  std::int32_t setInputModeName(std::intptr_t, std::intptr_t) override { return 0; }
  bool endComposition(bool) override { return false; }
  void resetCompositionForVersion(std::int32_t) override {}
  void resetComposition() override {}
  bool isFullScreen() override { return fullScreen; }
  void setFullScreen(bool on, bool) override { fullScreen = on; }
  bool isFullScreenInteractive() override { return false; }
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
  Canvas* createCanvas(std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override {
    return nullptr;
  }
  bool isCompositionActive() override { return false; }
  bool fullScreen = false;
};

// A text field that takes every character key and appends it.
struct TypingField : display_test::FakeTextField {
  bool isEditing() const override { return editing; }
  void inputAreaRecord(std::int32_t out[4]) const override {
    for (int i = 0; i < 4; ++i) out[i] = 11 * (i + 1);
  }
  bool caretRect(SRECT& out) const override {
    out = caret;
    return !rectIsEmpty(caret);
  }
  bool editing = false;
  SRECT caret{kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord};
  bool getHtmlText(std::string& out) override {
    out = text;
    return true;
  }
  bool handleKeyPress(const SpraxKey& key) override {
    if (key.isSpecial && key.keyValue != SpraxKey::kEnter) return false;
    if (!key.isSpecial) text += char(key.keyValue);
    return true;
  }
  void insertTypedText(const char16_t* units, std::int32_t length) override {
    for (std::int32_t i = 0; i < length; ++i) text += char(units[i]);
  }
  std::string text;
};

struct KeyStage {
  InputStage s;
  coreplayer::View* view;
  KeyClient* client;
  SObject* box;
  explicit KeyStage(std::int32_t version = 10) : s(version) {
    view = new (s.f.fx.gc) coreplayer::View(s.f.player, s.f.stage);
    view->incrementRef();
    client = new KeyClient(view);
    view->setClient(client);
    box = s.sprite(&s.f.root(), 1, "box", {0, 400, 0, 400});
    box->m_flags |= SObject::kActionScript3;
    s.f.stage->m_focusObject = box;
  }
  ~KeyStage() { view->decrementRef(); }
  static SpraxKey character(char c) { return SpraxKey(c, false, false, false, false, false, false, false, true, 0); }
  static SpraxKey special(std::int32_t v, bool shift = false) {
    return SpraxKey(v, true, shift, false, false, false, false, false, true, 0);
  }
  void type(const SpraxKey& key, bool force = false) {
    view->onKeyDown(key);
    view->onKeyPress(key, force);
    view->onKeyUp(key);
  }
};

TEST(KeyboardInputTest, APreventedKeyDownDropsThePressUnlessForced) {
  KeyStage k;
  k.type(KeyStage::character('x'));
  EXPECT_EQ(k.s.take(), (Events{"box:keyDown(120,88)", "box:textInput(x)", "box:keyUp(120,88)"}));
  k.s.hooks.prevent.insert("box:keyDown");
  bool suppress = false;
  k.view->onKeyDown(KeyStage::character('y'), &suppress);
  EXPECT_TRUE(suppress);
  EXPECT_FALSE(k.view->onKeyPress(KeyStage::character('y'), false));
  k.view->onKeyDown(KeyStage::character('z'));
  EXPECT_TRUE(k.view->onKeyPress(KeyStage::character('z'), true));
  EXPECT_EQ(k.s.take(), (Events{"box:keyDown(121,89)", "box:keyDown(122,90)", "box:textInput(z)"}));
}

TEST(KeyboardInputTest, EscapeLeavesFullScreenAtItsPress) {
  KeyStage k;
  k.client->fullScreen = true;
  k.type(KeyStage::special(SpraxKey::kEscape));
  EXPECT_FALSE(k.client->fullScreen);
  EXPECT_EQ(k.s.take(), (Events{"box:keyDown(27,27)", "box:keyUp(27,27)"}));
}

TEST(KeyboardInputTest, AReleaseWithoutAPressBySwfVersion) {
  for (std::int32_t version : {7, 8}) {
    KeyStage k(version);
    k.view->onKeyUp(KeyStage::character('q'));
    const Events expected = version >= 8 ? Events{} : Events{"box:keyUp(113,81)"};
    EXPECT_EQ(k.s.take(), expected) << version;
    EXPECT_EQ(k.view->m_keyDownCount, version >= 8 ? 0 : -1) << version;
  }
}

TEST(KeyboardInputTest, EditCommandsAndTheirDefaults) {
  KeyStage k;
  k.view->onKeyPress(KeyStage::special(11), true);
  k.s.hooks.prevent.insert("box:selectAll");
  EXPECT_TRUE(k.view->onKeyPress(KeyStage::special(12), true));
  EXPECT_EQ(k.s.take(), (Events{"box:paste", "box:selectAll"}));
  EXPECT_FALSE(k.s.f.player->m_pasteDispatching);
}

TEST(KeyboardInputTest, TypingGoesToTheTextFocus) {
  KeyStage k;
  auto* field = new (k.s.f.fx.gc) TypingField();
  SObject* text = k.s.sprite(&k.s.f.root(), 2, "text", {0, 100, 500, 600}, kCharEditText);
  text->setTextField(field);
  k.s.f.stage->m_textFocus = text;
  k.type(KeyStage::character('h'));
  k.type(KeyStage::character('i'));
  EXPECT_EQ(field->text, "hi");
  // Enter changes nothing but is still announced (SWF 9 and later).
  k.type(KeyStage::special(SpraxKey::kEnter));
  Events events = k.s.take();
  EXPECT_EQ(std::count(events.begin(), events.end(), "text:change"), 3);
  EXPECT_EQ(std::count(events.begin(), events.end(), "box:textInput(h)"), 0) << "the field took it";
  // A composition confirmed into the field.
  k.view->getCompositionString() = u"ok";
  k.view->endComposition(true);
  EXPECT_EQ(field->text, "hiok");
  EXPECT_TRUE(k.view->getCompositionString().empty());
  text->setTextField(nullptr);
}

// The on-screen keyboard's input area follows the text focus: its record
// and its caret in stage twips, only when asked for it and only with a
// focused field; the field's edit flag is the player's "text editing".
TEST(KeyboardInputTest, TheTextFocusGivesTheInputAreaAndTheEditingState) {
  KeyStage k;
  CorePlayer& player = *k.s.f.player;
  k.s.f.player->attachMainDisplayList(k.s.f.stage);
  player.updateTextInputArea(CorePlayer::kTextInputAreaFlag);
  EXPECT_TRUE(k.s.f.player->inputAreas.empty()) << "no text focus";
  EXPECT_FALSE(player.isFocusTextEditing(k.s.f.stage));

  auto* field = new (k.s.f.fx.gc) TypingField();
  SObject* text = k.s.sprite(&k.s.f.root(), 2, "text", {0, 100, 500, 600}, kCharEditText);
  text->setTextField(field);
  MATRIX moved;
  moved.tx = 1000;
  moved.ty = 40;
  text->setMatrix(moved);
  k.s.f.stage->m_textFocus = text;
  player.updateTextInputArea(0);
  EXPECT_TRUE(k.s.f.player->inputAreas.empty()) << "not asked for";
  player.updateTextInputArea(CorePlayer::kTextInputAreaFlag);
  field->caret = {10, 20, 30, 300};
  player.updateTextInputArea(CorePlayer::kTextInputAreaFlag | 1);
  using Area = std::vector<std::int32_t>;
  EXPECT_EQ(k.s.f.player->inputAreas,
            (std::vector<Area>{{11, 22, 33, 44, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord},
                               {11, 22, 33, 44, 1010, 1020, 70, 340}}));
  EXPECT_FALSE(player.isFocusTextEditing(k.s.f.stage));
  field->editing = true;
  EXPECT_TRUE(player.isFocusTextEditing(k.s.f.stage));
  EXPECT_FALSE(player.isFocusTextEditing(nullptr));
  text->setTextField(nullptr);
  k.s.f.player->attachMainDisplayList(nullptr);
}

TEST(KeyboardInputTest, TabResumesFromThePreviousFocusAfterAClickClearedIt) {
  KeyStage k;
  k.s.f.stage->m_focusObject = nullptr;
  std::vector<SObject*> items;
  for (int i = 0; i < 3; ++i) {
    SObject* node = k.s.sprite(&k.s.f.root(), 10 + i, "t" + std::to_string(i), {i * 200, i * 200 + 100, 0, 100});
    k.s.hooks.properties[{node, "tabEnabled"}] = true;
    items.push_back(node);
  }
  const SpraxKey tab = KeyStage::special(SpraxKey::kTab);
  const auto focused = [&] {
    SObject* f = k.s.f.stage->m_keyFocus;
    return f != nullptr ? k.s.hooks.nameOf(f->getDisplayObject()) : std::string("none");
  };
  k.type(tab);
  EXPECT_EQ(focused(), "t0");
  k.type(tab);
  EXPECT_EQ(focused(), "t1");
  // A click elsewhere clears the keyboard focus; Tab starts again from the
  // pair the last focus key saved, and brings the focus back to "t1".
  playerSetKeyboardFocus(*k.s.f.stage, nullptr, kFocusByMouse, false);
  k.type(tab);
  EXPECT_EQ(focused(), "t1");
  k.type(tab);
  EXPECT_EQ(focused(), "t2");
  k.type(tab);
  EXPECT_EQ(focused(), "t0") << "Tab wraps";
  std::int32_t wrap = 0;
  k.view->onKeyDown(KeyStage::special(SpraxKey::kTab, true));
  k.view->onKeyPress(KeyStage::special(SpraxKey::kTab, true), false, &wrap);
  EXPECT_EQ(wrap, -1) << "Shift+Tab before the first is reported";
}

// Clip actions of SWF 6 and later: reserved word, all-event flags, records
// {flags, size, [key code,] actions} and the end flags.
std::vector<std::uint8_t> clipActions(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& records) {
  std::vector<std::uint8_t> out{0, 0};
  const auto u32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  };
  std::uint32_t all = 0;
  for (const auto& record : records) all |= record.first;
  u32(all);
  for (const auto& [flags, body] : records) {
    u32(flags);
    u32(std::uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  u32(0);
  return out;
}

// The older model's clip events of keys: key down and key up reach every
// timeline with a handler (not, under secure broadcasts, one whose context
// lacks the exact-domain flag), and a clip acting as a button takes the
// key press its key-press handler names.
TEST(KeyboardInputTest, KeyClipEventsOfTheOlderModel) {
  InputStage s(8, false);
  auto* view = new (s.f.fx.gc) coreplayer::View(s.f.player, s.f.stage);
  view->incrementRef();
  // No script display object takes the keys: the answers are the clip
  // events'.
  s.f.root().setDisplayObject(nullptr);
  const std::vector<std::uint8_t> keys = clipActions({{0x40, {0x07, 0x00}}, {0x80, {0x06, 0x00}}});
  s.f.movie().behaviorList()->addClipActions(keys, 0, 8, nullptr);
  const SpraxKey q = SpraxKey('q', false, false, false, false, false, false, false, true, 0);
  EXPECT_TRUE(view->onKeyDown(q));
  EXPECT_TRUE(view->onKeyUp(q));
  EXPECT_EQ(s.f.movie().m_eventsSent, 0xC0u);
  EXPECT_TRUE(s.f.movies->actionList(CorePlayerMovies::kFrameActions).isEmpty()) << "the actions ran at once";
  s.f.movie().m_eventsSent = 0;
  s.f.player->settings().m_secureBroadcasts = true;
  EXPECT_FALSE(view->onKeyDown(q)) << "the root's context lacks the exact-domain flag";
  EXPECT_FALSE(view->onKeyUp(q));
  s.f.player->settings().m_secureBroadcasts = false;

  // A sprite in buttonMode whose timeline handles the key press of 'k'.
  SObject* clip = s.sprite(&s.f.root(), 1, "clip", {0, 400, 0, 400});
  ScriptPlayer* clipTimeline = s.f.movies->newLayerMovie(1);
  const std::vector<std::uint8_t> press = clipActions({{0x20000, {'k', 0x07, 0x00}}});
  clipTimeline->behaviorList()->addClipActions(press, 0, 8, nullptr);
  ScriptThread* own = clip->thread();
  clip->setThread(clipTimeline);
  const auto pressKey = [&](std::int32_t value) {
    clipTimeline->m_eventsSent = 0;
    return view->onKeyPress(SpraxKey(value, false, false, false, false, false, false, false, true, 0), false);
  };
  EXPECT_FALSE(pressKey('k')) << "not a button";
  s.hooks.buttonModes.insert(clip);
  EXPECT_TRUE(pressKey('k'));
  EXPECT_FALSE(pressKey('j'));
  EXPECT_FALSE(pressKey(0x100 + 'k')) << "a character whose low byte is the key";
  clip->setThread(own);
  view->decrementRef();
}

TEST(KeyboardInputTest, ButtonConditionRecordsForAKey) {
  // Offset 3, then the records: {size, condition word, actions}.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::int32_t key;
    bool found;
    ButtonKeyActions actions;
  };
  const Case cases[] = {
      {"last_record", {3, 0, 0, 0, 0, 0x00, 0xC2, 7, 7}, 'a', true, {7, 2}},
      {"first_of_two_with_the_key", {3, 0, 0, 6, 0, 0x00, 0xC2, 1, 2, 0, 0, 0x00, 0xC2, 3}, 'a', true, {7, 2}},
      {"other_key", {3, 0, 0, 0, 0, 0x00, 0xC4, 7}, 'a', false, {}},
      {"no_condition_actions", {0, 0, 0}, 'a', false, {}},
      {"offset_past_the_end", {0xFF, 0x7F, 0}, 'a', false, {}},
      {"record_cut_short", {3, 0, 0, 9, 0}, 'a', false, {}},
      {"size_below_a_header", {3, 0, 0, 2, 0, 0x00, 0xC2, 1, 1}, 'a', false, {}},
      {"size_past_the_end_is_cut", {3, 0, 0, 40, 0, 0x00, 0xC2, 1, 1}, 'a', true, {7, 2}},
  };
  for (const Case& c : cases) {
    ButtonKeyActions out;
    ASSERT_EQ(findButtonKeyActions(c.data.data(), std::int32_t(c.data.size()), c.key, out), c.found) << c.name;
    if (!c.found) continue;
    EXPECT_EQ(out.offset, c.actions.offset) << c.name;
    EXPECT_EQ(out.length, c.actions.length) << c.name;
  }
}

// A field bound to a variable: it writes its text to that variable of its
// parent's timeline when asked, as the text engine does.
struct BoundTypingField : TypingField {
  std::string variableName() const override { return variable; }
  void updateVariable() override {
    ScriptAtom value;
    player->newStringAtom(value, text.c_str());
    ASSERT_TRUE(playerSetVariableByPath(*player, object->getOwnerThread(), variable.c_str(), value));
  }
  CorePlayer* player = nullptr;
  SObject* object = nullptr;
  std::string variable;
};

// Calls of the native function the test installs.
int changedCalls = 0;
void countChangedCall(NativeCallInfo&) { ++changedCalls; }

// An SWF 8 movie: frame 1 places the edit text "text" (depth 1, no engine); frame 2 is
// labelled "v_changed" and has two DoAction blocks.
struct BoundFieldStage {
  BoundFieldStage() : model(std::make_unique<Dud1Model>()), f(true, model.get()) {
    f.movie().m_securityContext = &world;
    f.player->setCurrentSecurityContext(&world);
    f.player->setDomainGlobal(&world, f.player->newScriptObject(nullptr));
    swfw::EditText field;
    field.id = 2;
    field.bounds = {0, 2000, 0, 400};
    swfw::TagStream tags;
    tags.add(swfw::defineEditText(field));
    swfw::PlaceObject place;
    place.depth = 1;
    place.characterId = 2;
    place.name = "text";
    tags.add(swfw::placeObject2(place)).add(swfw::showFrame());
    const std::uint8_t stop[] = {0x07, 0x00}, play[] = {0x06, 0x00};
    tags.add(swfw::frameLabel("v_changed")).add(swfw::doAction(stop)).add(swfw::doAction(play));
    tags.add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = 8;
    f.load(swfw::writeSwf(header, tags));
    view = new (f.fx.gc) coreplayer::View(f.player, f.stage);
    view->incrementRef();
  }
  ~BoundFieldStage() {
    view->decrementRef();
    f.player->setCurrentSecurityContext(nullptr);
    f.timeline.reset();
    delete f.stage;
    f.stage = nullptr;
    f.movies.reset();
    delete f.player;
    f.player = nullptr;
    model.reset();
    changedCalls = 0;
  }
  std::string variable(const char* name) {
    std::string value;
    return playerGetVariableAsString(*f.player, &f.movie(), name, value) ? value : "<none>";
  }
  // The code of the queued frame actions (entries without code left out).
  std::vector<std::vector<std::uint8_t>> queued() {
    std::vector<std::vector<std::uint8_t>> out;
    for (ActionEntry* e = f.movies->actionList(CorePlayerMovies::kFrameActions).head(); e != nullptr;
         e = e->next.get())
      if (e->code != nullptr) out.emplace_back(e->code, e->code + e->length);
    return out;
  }
  // The kinds of the queued entries: -1 frame actions, 19 "onChanged".
  std::vector<std::int32_t> kinds() {
    std::vector<std::int32_t> out;
    for (ActionEntry* e = f.movies->actionList(CorePlayerMovies::kFrameActions).head(); e != nullptr;
         e = e->next.get())
      out.push_back(e->kind);
    return out;
  }

  script_core_test::TestSecurityContext world;
  std::unique_ptr<Dud1Model> model;
  timeline_test::PlaybackFixture f;
  coreplayer::View* view = nullptr;
};

TEST(KeyboardInputTest, TypingIntoABoundFieldSetsItsVariableThenAnnouncesTheChange) {
  BoundFieldStage s;
  SObject* text = s.f.at(1);
  ASSERT_NE(text, nullptr);
  auto* field = new (s.f.fx.gc) BoundTypingField();
  field->player = s.f.player;
  field->object = text;
  field->variable = "v";
  text->setTextField(field);
  s.f.stage->m_textFocus = text;
  ScriptObjectBase* function = s.f.player->newScriptObject(nullptr);
  function->setNativeFunction(&countChangedCall, 0);
  ScriptAtom value;
  value.setObject(function);
  ScriptObjectBase* root = s.model->clipObject(*s.f.player, &s.f.movie());
  ASSERT_NE(root, nullptr);
  root->setMember(s.f.player->names().constant("v_changed"), value, 0);
  root->setMember(s.f.player->names().constant("w_changed"), value, 0);
  s.f.movies->actionList(CorePlayerMovies::kFrameActions).releaseEntries();

  // "v_changed" labels frame 2: its actions are queued, the function of
  // that name is not called.
  EXPECT_TRUE(s.view->onKeyPress(KeyStage::character('a'), false));
  EXPECT_EQ(field->text, "a");
  EXPECT_EQ(s.variable("v"), "a");
  using Code = std::vector<std::vector<std::uint8_t>>;
  EXPECT_EQ(s.queued(), (Code{{0x07, 0x00}, {0x06, 0x00}}));
  EXPECT_EQ(changedCalls, 0);
  // The field's own timeline is told "onChanged" after them.
  using Kinds = std::vector<std::int32_t>;
  EXPECT_EQ(s.kinds(), (Kinds{-1, -1, 19}));
  // A key the field takes without changing its text announces nothing.
  s.f.movies->actionList(CorePlayerMovies::kFrameActions).releaseEntries();
  EXPECT_TRUE(s.view->onKeyPress(KeyStage::special(SpraxKey::kEnter), false));
  EXPECT_TRUE(s.kinds().empty());

  // No frame of that label: the function is called, its result dropped.
  field->variable = "w";
  const std::uint32_t depth = s.f.player->stack().count();
  EXPECT_TRUE(s.view->onKeyPress(KeyStage::character('b'), false));
  EXPECT_EQ(s.variable("w"), "ab");
  EXPECT_EQ(s.variable("v"), "a");
  EXPECT_EQ(changedCalls, 1);
  EXPECT_TRUE(s.queued().empty());
  EXPECT_EQ(s.kinds(), (Kinds{19}));
  EXPECT_EQ(s.f.player->stack().count(), depth);

  // An unbound field changes no variable and calls nothing.
  field->variable.clear();
  EXPECT_TRUE(s.view->onKeyPress(KeyStage::character('c'), false));
  EXPECT_EQ(changedCalls, 1);
  EXPECT_EQ(s.variable("w"), "ab");
  text->setTextField(nullptr);
}

}  // namespace
