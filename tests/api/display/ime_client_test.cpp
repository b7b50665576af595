// The input-method slots of interactive objects: they talk to the
// input-method client of the view of the object's display list, a script
// text component (imefix.Composer, compiled into the test) whose members
// they call by name. Without a client nothing is called; exceptions stay
// inside the slots; a confirmed composition goes out as "textInput" and
// ends the client; where the platform does not compose text itself, a
// client is asked for with "imeStartComposition".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/display/interactive_object.h"
#include "api/display/sprite_object.h"
#include "api/events/event_object.h"
#include "imefix/imefix_ids.h"
#include "imefix/imefix_tables.h"
#include "player/core/player_view.h"
#include "tests/api/display/ime_fixture/ime_fixture_state.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tests/support/player_events_runtime.h"
#include "vm/core/builtin_loader.h"

namespace display_api_test {
namespace {

using zemplar::Atom;
using zemplar::InteractiveObject;
namespace atom = zemplar::atom;

// A platform view client that may leave composition to the player, and
// records when it is told to compose itself.
class ComposingClient final : public coreplayer::ViewClient {
 public:
  using ViewClient::ViewClient;
  // Tests flip this answer to pick the path taken: with true, imeGetSelectionRange reports no
  // client even when the view has one; with false, imeUpdateComposition asks for a client.
  bool isCompositionActive() override { return composesItself; }
  std::int32_t setCompositionActive(bool active) override {
    activations.push_back(active);
    return 0;
  }
  bool hasCursor() override { return false; }
  void setInputMethodEnabled(bool) override {}
  const char* getInputModeName() override { return "UNKNOWN"; }
  std::int32_t setInputModeName(std::intptr_t, std::intptr_t) override { return 0; }
  bool endComposition(bool) override { return false; }
  bool isFullScreen() override { return false; }
  void setFullScreen(bool, bool) override {}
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

  bool composesItself = true;
  std::vector<bool> activations;
};

// Plays a one-frame movie whose root object is the one under test, and gives its stage a view with
// a ComposingClient. The composer's script and the listener hook are global state shared between
// tests, so the constructor sets them up and the destructor resets them.
class ImeClientTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  ImeClientTest() {
    // Clears the global script first, so that a throwIn or a call log left by earlier code cannot
    // change this test.
    ime_test::composerScript() = {};
    // Must come before load(): the movie's tag is given just the 20-byte digest of the compiled
    // script, so the record itself has to be registered by then.
    zemplar::setLoadableRecords(movies->ensureDudCore(), records, 1);
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    tags.add(swfw::doAbcStub(std::span<const std::uint8_t, 20>(aot::imefix::kDigest)));
    load(movieOf(tags.add(swfw::showFrame())));
    runQueues();
    view = new (gc) coreplayer::View(player, stage);
    // This reference belongs to the fixture and is given back by decrementRef in the destructor.
    view->incrementRef();
    client = new ComposingClient(view);
    view->setClient(client);
    object = static_cast<InteractiveObject*>(rootObject());
    // Routes a hooked listener's event to the action stored under its id; an id with no entry is
    // ignored. The lambda captures this, so the destructor has to unhook it.
    events_support::g_listenerHook = [this](int id, zemplar::EventObject* event) {
      if (auto it = listeners.find(id); it != listeners.end()) it->second(event);
    };
  }
  ~ImeClientTest() override {
    // Unhooked first, since the hook points into this fixture and the steps below still work on
    // the view and the stage.
    events_support::g_listenerHook = nullptr;
    events_support::g_listenerIds.clear();
    view->setImeClient(nullptr);
    // The view and the stage let go of each other before the fixture drops its reference, so
    // neither is left with a link to the other.
    view->forgetDisplayList();
    stage->setCoreView(nullptr);
    view->decrementRef();
    // The registered pointer is to the records member, which dies with the fixture, so it is
    // replaced by an empty registration.
    zemplar::setLoadableRecords(movies->ensureDudCore(), nullptr, 0);
    ime_test::composerScript() = {};
  }

  zemplar::ScriptObject* newComposer() {
    zemplar::ClassClosure* composerClass =
        top->getClassInDomain(movies->rootPlayer().contentEnv(), str("imefix.Composer"));
    zemplar::ScriptObject* made = top->constructWithFormat<"">(composerClass);
    kept.push_back(made);
    return made;
  }
  // A listener of the type on the object, running the action.
  void listen(const char* type, int id, std::function<void(zemplar::EventObject*)> action) {
    // The action is stored before the listener is added, so an event finds it at once. Reusing an
    // id replaces the earlier action, so each listener in a test needs its own.
    listeners[id] = std::move(action);
    zemplar::FunctionObject* fn = events_support::newHookedListener(top, id);
    kept.push_back(fn);
    static_cast<void>(call(object, "addEventListener", {str(type)->toAtom(), fn->toAtom()}));
  }
  // A reference to the global log, so calls().clear() empties the log itself and the next check
  // sees just the later calls.
  std::vector<std::string>& calls() { return ime_test::composerScript().calls; }
  ime_test::ComposerScript& script() { return ime_test::composerScript(); }

  // A member rather than a local because setLoadableRecords receives its address and the movie is
  // used for the whole test.
  const zemplar::CompiledAbcInfo* records[1] = {&aot::imefix::compiledAbcInfo};
  coreplayer::View* view = nullptr;
  ComposingClient* client = nullptr;  // owned by the view
  InteractiveObject* object = nullptr;
  std::map<int, std::function<void(zemplar::EventObject*)>> listeners;
  std::vector<zemplar::ScriptObject*> kept;
};

// A clause is built with the format the interactive objects use; its
// values are kept as given, an end before its start included.
TEST_F(ImeClientTest, ACompositionAttributeRangeKeepsItsArguments) {
  constexpr std::uint32_t kCompositionAttributeRangeClass = 109;
  // The format letters pair with the arguments in order: the two i take 5 and 2, the two b take
  // true and false.
  zemplar::ScriptObject* range =
      top->constructWithFormat<"iibb">(top->playerClass(kCompositionAttributeRangeClass), 5, 2, true, false);
  kept.push_back(range);
  EXPECT_EQ(core->toInt32(get(range, "relativeStart")), 5);
  EXPECT_EQ(core->toInt32(get(range, "relativeEnd")), 2);
  EXPECT_EQ(get(range, "selected"), atom::kTrue);
  EXPECT_EQ(get(range, "converted"), atom::kFalse);
}

TEST_F(ImeClientTest, WithoutAClientTheSlotsCallNothingAndFail) {
  ASSERT_NE(object, nullptr);
  SRECT bounds{7, 7, 7, 7};
  // The 9s are markers: without a client the range slot leaves its outputs alone, whereas a client
  // that throws makes it write -1 to both.
  std::int32_t start = 9, end = 9;
  EXPECT_FALSE(object->imeGetTextBounds(0, 3, bounds));
  EXPECT_FALSE(object->imeGetCompositionRange(start, end));
  EXPECT_EQ(start, 9) << "untouched";
  EXPECT_FALSE(object->imeGetVerticalTextLayout());
  std::u16string text = u"kept";
  EXPECT_FALSE(object->imeGetTextInRange(0, 2, text));
  EXPECT_EQ(text, u"kept");
  object->imeSelectRange(1, 2);
  object->imeConfirmComposition(str("ka"), false);
  // These start at values the slot must overwrite: unlike the composition range, the selection
  // slot writes its outputs on failure too, -1 for both ends and false for hasClient.
  std::int32_t anchor = 0, active = 0;
  bool hasClient = true;
  EXPECT_FALSE(object->imeGetSelectionRange(anchor, active, hasClient));
  EXPECT_EQ(anchor, -1);
  EXPECT_EQ(active, -1);
  EXPECT_FALSE(hasClient);

  // An object off the stage has no view, even while the stage's view has a
  // client.
  view->setImeClient(newComposer());
  auto* loose = static_cast<InteractiveObject*>(top->constructWithFormat<"">(top->playerClass(zemplar::SpriteObject::kPlayerClassId)));
  kept.push_back(loose);
  EXPECT_FALSE(loose->imeGetVerticalTextLayout());
  // Covers the whole test, including imeSelectRange and imeConfirmComposition above, which return
  // nothing that could be checked directly.
  EXPECT_TRUE(calls().empty());
}

TEST_F(ImeClientTest, TheSlotsCallTheClientsMembersByName) {
  view->setImeClient(newComposer());
  // The composer's rectangle is x 1.4, y 2.6, width 10, height 5. The left edge 1.4 becomes 1 and
  // the right edge 11.4 becomes 11; the top 2.6 becomes 3 and the bottom 7.6 becomes 8.
  script().bounds[0] = 1.4;
  script().bounds[1] = 2.6;
  script().bounds[2] = 10;
  script().bounds[3] = 5;
  SRECT bounds{};
  ASSERT_TRUE(object->imeGetTextBounds(0, 3, bounds));
  EXPECT_EQ(bounds.xmin, 1);
  EXPECT_EQ(bounds.xmax, 11);
  EXPECT_EQ(bounds.ymin, 3);
  EXPECT_EQ(bounds.ymax, 8) << "7.6 rounds up";
  script().hasBounds = false;
  EXPECT_FALSE(object->imeGetTextBounds(0, 3, bounds)) << "a null Rectangle";

  struct Range {
    int start, end;
    bool expected;
  };
  // A range counts when it starts at 0 or later and is not empty: 5 to 5 and -1 to 4 fail. The
  // outputs still receive the client's values in the failing cases, replacing the 99s.
  for (const Range& r : {Range{2, 5, true}, Range{0, 1, true}, Range{5, 5, false}, Range{-1, 4, false}}) {
    script().compositionStart = r.start;
    script().compositionEnd = r.end;
    std::int32_t start = 99, end = 99;
    EXPECT_EQ(object->imeGetCompositionRange(start, end), r.expected) << r.start << "," << r.end;
    EXPECT_EQ(start, r.start);
    EXPECT_EQ(end, r.end);
  }
  script().vertical = true;
  EXPECT_TRUE(object->imeGetVerticalTextLayout());
  // A backward selection is passed on as given; the log below shows selectRange(4,1), not a sorted
  // pair.
  object->imeSelectRange(4, 1);
  script().textInRange = "kana";
  std::u16string text;
  EXPECT_TRUE(object->imeGetTextInRange(1, 3, text));
  EXPECT_EQ(text, u"kana");
  // Two bounds calls are expected because the one answered with null is logged as well. The loop
  // count of 4 matches the number of ranges above and must change with it; both indexes are read
  // even when the start is -1.
  std::vector<std::string> expected{"getTextBounds(0,3)", "getTextBounds(0,3)"};
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {"compositionStartIndex()", "compositionEndIndex()"});
  expected.insert(expected.end(), {"verticalTextLayout()", "selectRange(4,1)", "getTextInRange(1,3)"});
  EXPECT_EQ(calls(), expected);
  // While the platform composes text itself there is no selection to ask.
  calls().clear();
  std::int32_t anchor = 0, active = 0;
  bool hasClient = true;
  EXPECT_FALSE(object->imeGetSelectionRange(anchor, active, hasClient));
  EXPECT_FALSE(hasClient);
  EXPECT_TRUE(calls().empty());
  // The client is still set, so the false hasClient above comes from the platform composing and
  // not from a lost client.
  EXPECT_NE(view->imeClient(), nullptr);
  // The message is evaluated only when the check fails, and then lines has a first entry, so
  // front() is not called on an empty container.
  EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(ImeClientTest, AThrowingClientMakesTheSlotFailAndGoesNoFurther) {
  zemplar::ScriptObject* composer = newComposer();
  view->setImeClient(composer);
  // The start index is read before the end index, so this throws halfway through; both outputs
  // must still become -1, not just the second.
  script().throwIn = "compositionEndIndex";
  std::int32_t start = 5, end = 5;
  EXPECT_FALSE(object->imeGetCompositionRange(start, end));
  EXPECT_EQ(start, -1);
  EXPECT_EQ(end, -1);
  script().throwIn = "getTextBounds";
  SRECT bounds{};
  EXPECT_FALSE(object->imeGetTextBounds(0, 1, bounds));
  EXPECT_EQ(view->imeClient(), composer) << "only a failed text read ends the client";

  // A failed or empty text read ends the client.
  std::u16string text = u"old";
  script().throwIn = "getTextInRange";
  EXPECT_FALSE(object->imeGetTextInRange(0, 1, text));
  EXPECT_EQ(view->imeClient(), nullptr);
  EXPECT_EQ(text, u"old");
  // The failed read above removed the client, so it is set again to let the empty answer be tested
  // on its own.
  view->setImeClient(composer);
  script().throwIn.clear();
  script().textInRange.clear();
  EXPECT_FALSE(object->imeGetTextInRange(0, 1, text));
  EXPECT_EQ(view->imeClient(), nullptr);
  EXPECT_TRUE(lines.empty()) << "swallowed, not reported: " << lines.front();
}

TEST_F(ImeClientTest, AConfirmedCompositionGoesOutAsTextInputAndEndsTheClient) {
  zemplar::ScriptObject* composer = newComposer();
  std::vector<std::string> typed;
  listen("textInput", 1, [&](zemplar::EventObject* event) {
    typed.push_back(text(get(event, "text")));
    // A confirmation inside the dispatch is skipped.
    view->setImeClient(composer);
    // The client was set again just above, so a missing client is not what stops this call. If it
    // went through, the log would gain an entry for "inner" and typed a second text.
    object->imeConfirmComposition(str("inner"), false);
  });
  view->setImeClient(composer);
  object->imeConfirmComposition(str("ka"), true);
  EXPECT_EQ(calls(), std::vector<std::string>{"confirmComposition(ka,true)"});
  EXPECT_EQ(typed, std::vector<std::string>{"ka"});
  // The listener set the client again during the dispatch, so null here shows that the client is
  // removed after the listeners have run.
  EXPECT_EQ(view->imeClient(), nullptr) << "ended after the dispatch";

  // A throwing confirmation types nothing, and still ends the client.
  calls().clear();
  script().throwIn = "confirmComposition";
  view->setImeClient(composer);
  object->imeConfirmComposition(str("ki"), false);
  // The call is logged although it throws, which shows that the client was reached and that the
  // missing "textInput" is due to the exception.
  EXPECT_EQ(calls(), std::vector<std::string>{"confirmComposition(ki,false)"});
  EXPECT_EQ(typed.size(), 1u);
  EXPECT_EQ(view->imeClient(), nullptr);
}

TEST_F(ImeClientTest, WhereThePlatformDoesNotComposeAClientIsAskedFor) {
  client->composesItself = false;
  // Nobody supplies a client: the platform is told to compose.
  object->imeUpdateComposition(str("a"), 0, 1);
  EXPECT_EQ(client->activations, std::vector<bool>{true});
  EXPECT_TRUE(calls().empty());

  zemplar::ScriptObject* composer = newComposer();
  std::vector<std::string> asked;
  // The listener supplies the client through the event's imeClient property; after the dispatch
  // the view holds it and the pending update is delivered to it.
  listen("imeStartComposition", 2, [&](zemplar::EventObject* event) {
    asked.push_back(text(get(event, "type")) + (get(event, "bubbles") == atom::kTrue ? " bubbling" : ""));
    EXPECT_TRUE(view->m_imeStartDispatching);
    EXPECT_FALSE(object->dispatchImeStartComposition()) << "no nested request";
    set(event, "imeClient", composer->toAtom());
  });
  bool busy = false;
  // The flag is down again once the update returns, so it is sampled from inside the call. The
  // lambda refers to a local while the script is global; the fixture's destructor resets the
  // script.
  script().onUpdate = [&] { busy = view->m_compositionBusy; };
  object->imeUpdateComposition(str("ka"), 1, 2);
  EXPECT_EQ(asked, std::vector<std::string>{"imeStartComposition"});
  EXPECT_EQ(view->imeClient(), composer);
  EXPECT_FALSE(view->m_imeStartDispatching);
  // The client receives four arguments where the slot took three: a null stands between the text
  // and the two numbers.
  EXPECT_EQ(calls(), std::vector<std::string>{"updateComposition(ka,null,1,2)"});
  EXPECT_TRUE(busy) << "the view marks the composition busy around the call";
  EXPECT_FALSE(view->m_compositionBusy);

  // With the client kept, the selection comes smaller first.
  script().anchor = 7;
  script().active = 3;
  std::int32_t anchor = 0, active = 0;
  bool hasClient = false;
  EXPECT_TRUE(object->imeGetSelectionRange(anchor, active, hasClient));
  EXPECT_EQ(anchor, 3);
  EXPECT_EQ(active, 7);
  EXPECT_TRUE(hasClient);
  EXPECT_EQ(asked.size(), 1u) << "the kept client is not asked for again";
  EXPECT_TRUE(lines.empty()) << lines.front();
}

// The view's end of a composition reaches the input-method client of the
// stage's script focus: the composed text is confirmed there and goes out
// as "textInput".
TEST_F(ImeClientTest, AnEndedCompositionIsConfirmedByTheFocusedObjectsClient) {
  client->composesItself = false;
  std::vector<std::string> typed;
  listen("textInput", 3, [&](zemplar::EventObject* event) { typed.push_back(text(get(event, "text"))); });
  // The focus is held as a display node, not as a script object, and is what leads the view to the
  // object whose client confirms the text.
  stage->m_focusObject = object->node();
  view->setImeClient(newComposer());
  // getCompositionString returns a reference to the view's own text, so assigning to it puts a
  // composition in progress; ending it must leave that text empty.
  view->getCompositionString() = u"kana";
  // The true is handed through to the client and appears as the second argument in the log.
  view->endComposition(true);
  EXPECT_EQ(calls(), std::vector<std::string>{"confirmComposition(kana,true)"});
  EXPECT_EQ(typed, std::vector<std::string>{"kana"});
  EXPECT_EQ(view->imeClient(), nullptr);
  EXPECT_TRUE(view->getCompositionString().empty());
  stage->m_focusObject = nullptr;
  EXPECT_TRUE(lines.empty()) << lines.front();
}

}  // namespace
}  // namespace display_api_test
