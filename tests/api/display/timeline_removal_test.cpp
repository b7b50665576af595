// Display-API moves and timeline removals that meet inside listeners: a
// "removed" listener that moves a timeline so that it removes the child (or
// the child's new parent) while removeChild or addChild is still using the
// node, and a listener of a timeline removal that gives the child a new
// parent. Nodes a native is still using are never destroyed under it; a node
// that a listener re-parented is not destroyed by the removal that started
// the dispatch. Run under ASan, a freed node shows as a use after free.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "api/display/movie_clip_object.h"
#include "api/display/simple_button_object.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tests/support/player_events_runtime.h"

namespace display_api_test {
namespace {

using zemplar::Atom;
using zemplar::DisplayObject;
using zemplar::MovieClipObject;
namespace atom = zemplar::atom;

// The movie: the main timeline (two frames) shows clip M at depth 1, clip N
// at depth 2 and button B (whose states show an empty clip) at depth 3 on its
// first frame, and removes N and B on its second. M (three
// frames) shows nothing on its first frame, its child C (an empty clip) at
// depth 1 on its second, and removes C on its third. M starts on frame 2, so
// C is there. A scene made to drop M removes M on the main timeline's second
// frame too.
class RemovalScene : public PlayedMovieFixture {
 public:
  explicit RemovalScene(bool dropM = false) {
    events_support::g_listenerHook = [this](int id, zemplar::EventObject*) {
      if (auto it = actions.find(id); it != actions.end()) it->second();
    };
    swfw::TagStream empty;
    empty.add(swfw::showFrame());
    swfw::TagStream m;
    m.add(swfw::showFrame());
    swfw::PlaceObject placeC;
    placeC.depth = 1;
    placeC.characterId = 6;
    m.add(swfw::placeObject2(placeC)).add(swfw::showFrame());
    m.add(swfw::removeObject2(1)).add(swfw::showFrame());
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    tags.add(swfw::defineSprite(6, empty));
    tags.add(swfw::defineSprite(5, m));
    tags.add(swfw::defineSprite(7, empty));
    swfw::ButtonRecord state;
    state.characterId = 6;
    tags.add(swfw::defineButton2(8, false, {state}, {}));
    swfw::PlaceObject placeM;
    placeM.depth = 1;
    placeM.characterId = 5;
    swfw::PlaceObject placeN;
    placeN.depth = 2;
    placeN.characterId = 7;
    swfw::PlaceObject placeB;
    placeB.depth = 3;
    placeB.characterId = 8;
    tags.add(swfw::placeObject2(placeM)).add(swfw::placeObject2(placeN)).add(swfw::placeObject2(placeB));
    tags.add(swfw::showFrame());
    tags.add(swfw::removeObject2(2)).add(swfw::removeObject2(3));
    if (dropM) tags.add(swfw::removeObject2(1));
    tags.add(swfw::showFrame());
    load(movieOf(tags));
    runQueues();
    root = dynamic_cast<MovieClipObject*>(rootObject());
    M = clipAt(rootNode(), 1);
    N = clipAt(rootNode(), 2);
    B = dynamic_cast<zemplar::SimpleButtonObject*>(objectAt(rootNode(), 3));
    gotoAndStop(M, 2);
    C = M != nullptr ? clipAt(M->node(), 1) : nullptr;
  }
  ~RemovalScene() {
    events_support::g_listenerHook = nullptr;
    events_support::g_listenerIds.clear();
  }

  // The display object of the child at the depth (made when missing).
  DisplayObject* objectAt(SObject* parent, std::int32_t depth) {
    for (SObject* child = parent->firstChild(); child != nullptr; child = child->nextSibling()) {
      if (child->m_depth != depth) continue;
      auto* object = static_cast<zemplar::ScriptObject*>(core->createDisplayObjectFor(child, false));
      return static_cast<DisplayObject*>(object);
    }
    return nullptr;
  }
  MovieClipObject* clipAt(SObject* parent, std::int32_t depth) {
    return dynamic_cast<MovieClipObject*>(objectAt(parent, depth));
  }
  void gotoAndStop(MovieClipObject* clip, std::int32_t frame) {
    static_cast<void>(call(clip, "gotoAndStop", {atom::fromInteger(frame)}));
  }
  // A listener on the target (C by default) for the type, counting what it
  // hears, that runs the action on the first event.
  void onceOnC(const char* type, std::function<void()> action, DisplayObject* target = nullptr) {
    actions[1] = [this, action = std::move(action)] {
      if (ran++ == 0) action();
    };
    zemplar::FunctionObject* fn = events_support::newHookedListener(top, 1);
    static_cast<void>(call(target != nullptr ? target : C, "addEventListener", {str(type)->toAtom(), fn->toAtom()}));
  }
  std::int32_t numChildren(DisplayObject* container) { return core->toInt32(get(container, "numChildren")); }
  Atom parentOf(DisplayObject* object) { return get(object, "parent"); }

  MovieClipObject* root = nullptr;
  MovieClipObject* M = nullptr;
  MovieClipObject* N = nullptr;
  MovieClipObject* C = nullptr;
  zemplar::SimpleButtonObject* B = nullptr;
  std::map<int, std::function<void()>> actions;
  int ran = 0;
};

// Where C, M and N are once the native returned: C's parent (null, M or
// N) and whether N is still on the main timeline.
enum class Place { kNone, kM, kN };

struct Case {
  const char* what;
  std::function<void(RemovalScene&)> listen;   // on C's "removed"
  std::function<void(RemovalScene&)> trigger;  // the native or the timeline step
  Place cParent;
  bool nOnTimeline;
  int heard;  // events C's listener heard
};

void checkScene(RemovalScene& s, const Case& c) {
  ASSERT_NE(s.C, nullptr) << c.what;
  ASSERT_NE(s.C->node(), nullptr) << c.what << ": C's node is alive";
  const Atom expected = c.cParent == Place::kNone ? atom::kNullObject
                        : c.cParent == Place::kM  ? s.M->toAtom()
                                                  : s.N->toAtom();
  EXPECT_EQ(s.parentOf(s.C), expected) << c.what;
  EXPECT_EQ(s.numChildren(s.M), c.cParent == Place::kM ? 1 : 0) << c.what;
  ASSERT_NE(s.N->node(), nullptr) << c.what << ": N's node is alive";
  EXPECT_EQ(s.numChildren(s.N), c.cParent == Place::kN ? 1 : 0) << c.what;
  EXPECT_EQ(s.parentOf(s.N), c.nOnTimeline ? s.root->toAtom() : atom::kNullObject) << c.what;
  // The nodes still work: C goes to M and back out.
  static_cast<void>(s.call(s.M, "addChild", {s.C->toAtom()}));
  EXPECT_EQ(s.numChildren(s.M), 1) << c.what;
  static_cast<void>(s.call(s.M, "removeChild", {s.C->toAtom()}));
  EXPECT_EQ(s.numChildren(s.M), 0) << c.what;
}

TEST(TimelineRemovalTest, ANativeMovingAChildKeepsItAcrossTimelinesMovedByItsListeners) {
  const auto mForward = [](RemovalScene& s) { s.onceOnC("removed", [&s] { s.gotoAndStop(s.M, 3); }); };
  const auto mBack = [](RemovalScene& s) { s.onceOnC("removed", [&s] { s.gotoAndStop(s.M, 1); }); };
  const auto rootDropsN = [](RemovalScene& s) { s.onceOnC("removed", [&s] { s.gotoAndStop(s.root, 2); }); };
  const auto intoNThenRootDropsN = [](RemovalScene& s) {
    s.onceOnC("removed", [&s] {
      static_cast<void>(s.call(s.N, "addChild", {s.C->toAtom()}));
      s.gotoAndStop(s.root, 2);
    });
  };
  const auto removeC = [](RemovalScene& s) { static_cast<void>(s.call(s.M, "removeChild", {s.C->toAtom()})); };
  const auto cIntoN = [](RemovalScene& s) { static_cast<void>(s.call(s.N, "addChild", {s.C->toAtom()})); };
  const Case cases[] = {
      {"removeChild, the listener's goto removes C", mForward, removeC, Place::kNone, true, 1},
      {"removeChild, the listener's goto back drops C", mBack, removeC, Place::kNone, true, 1},
      {"removeChild, C moved into N, which the main timeline removes", intoNThenRootDropsN, removeC, Place::kNone,
       false, 2},
      {"addChild to N, the listener's goto removes C", mForward, cIntoN, Place::kN, true, 1},
      {"addChild to N, the listener's goto back drops C", mBack, cIntoN, Place::kN, true, 1},
      {"addChild to N, the main timeline skips N, the new parent", rootDropsN, cIntoN, Place::kN, true, 1},
  };
  for (const Case& c : cases) {
    RemovalScene s;
    ASSERT_NE(s.C, nullptr) << c.what;
    ASSERT_NE(s.N, nullptr) << c.what;
    c.listen(s);
    EXPECT_FALSE(s.thrownBy([&] { c.trigger(s); }).thrown) << c.what;
    EXPECT_EQ(s.ran, c.heard) << c.what;
    checkScene(s, c);
  }
}

TEST(TimelineRemovalTest, AChildGivenANewParentByAListenerOfItsTimelineRemovalStays) {
  const auto backIntoM = [](RemovalScene& s) {
    s.onceOnC("removed", [&s] { static_cast<void>(s.call(s.M, "addChild", {s.C->toAtom()})); });
  };
  const auto intoN = [](RemovalScene& s) {
    s.onceOnC("removedFromStage", [&s] { static_cast<void>(s.call(s.N, "addChild", {s.C->toAtom()})); });
  };
  const auto intoNThenRootDropsN = [](RemovalScene& s) {
    s.onceOnC("removed", [&s] {
      static_cast<void>(s.call(s.N, "addChild", {s.C->toAtom()}));
      s.gotoAndStop(s.root, 2);
    });
  };
  const auto removeAndAddBack = [](RemovalScene& s) {
    s.onceOnC("removed", [&s] {
      static_cast<void>(s.call(s.N, "addChild", {s.C->toAtom()}));
      static_cast<void>(s.call(s.N, "removeChild", {s.C->toAtom()}));
    });
  };
  const auto mForward = [](RemovalScene& s) { s.gotoAndStop(s.M, 3); };
  const Case cases[] = {
      {"re-added to its own parent", backIntoM, mForward, Place::kM, true, 1},
      {"added to another clip", intoN, mForward, Place::kN, true, 1},
      {"added to another clip that the main timeline removes", intoNThenRootDropsN, mForward, Place::kN, false, 1},
      {"added and removed again", removeAndAddBack, mForward, Place::kNone, true, 2},
  };
  for (const Case& c : cases) {
    RemovalScene s;
    ASSERT_NE(s.C, nullptr) << c.what;
    c.listen(s);
    EXPECT_FALSE(s.thrownBy([&] { c.trigger(s); }).thrown) << c.what;
    EXPECT_EQ(s.ran, c.heard) << c.what;
    if (c.cParent == Place::kNone) {
      // The removal destroyed C: its display object has no node.
      EXPECT_EQ(s.C->node(), nullptr) << c.what;
      continue;
    }
    checkScene(s, c);
  }
}

// A button shows a new state object: the state's "removed" listener (it
// leaves the main timeline) moves the main timeline past the button and the
// state's clip. Both are in the button's hands until it is done.
TEST(TimelineRemovalTest, AButtonTakingAStateKeepsItselfAndTheStateAcrossTheListeners) {
  RemovalScene s;
  ASSERT_NE(s.B, nullptr);
  ASSERT_NE(s.N, nullptr);
  s.onceOnC("removed", [&s] { s.gotoAndStop(s.root, 2); }, s.N);
  EXPECT_FALSE(s.thrownBy([&] { s.set(s.B, "upState", s.N->toAtom()); }).thrown);
  EXPECT_EQ(s.ran, 1);
  ASSERT_NE(s.B->node(), nullptr);
  ASSERT_NE(s.N->node(), nullptr);
  EXPECT_EQ(s.N->node()->parent(), s.B->node()) << "shown as the up state";
  EXPECT_EQ(s.B->node()->parent(), s.rootNode()) << "the main timeline passed the button by";
  EXPECT_EQ(s.get(s.B, "upState"), s.N->toAtom());
}

// A timeline removal takes the child off its parent's list before the
// child's listeners run, while the child still names the parent: a listener
// that moves the main timeline past the parent must not free the parent
// under the child, nor under the parent's timeline that is still removing.
TEST(TimelineRemovalTest, ATimelineRemovalKeepsTheParentAcrossTheChildsListeners) {
  RemovalScene s(true);
  ASSERT_NE(s.C, nullptr);
  Atom seen = atom::kUndefined;
  s.onceOnC("removed", [&s, &seen] {
    s.gotoAndStop(s.root, 2);
    seen = s.parentOf(s.C);
  });
  EXPECT_FALSE(s.thrownBy([&] { s.gotoAndStop(s.M, 3); }).thrown);
  EXPECT_EQ(s.ran, 1);
  EXPECT_EQ(seen, s.M->toAtom()) << "the parent a removed child names is alive";
  EXPECT_EQ(s.C->node(), nullptr) << "no listener gave C a parent: the removal destroyed it";
  ASSERT_NE(s.M->node(), nullptr);
  EXPECT_EQ(s.numChildren(s.M), 0);
}

// A button showing a state restarts the clips inside it, whose first frames'
// scripts run there: one that moves the main timeline past the button must
// not free the state container the restart is walking.
TEST(TimelineRemovalTest, AButtonRestartingTheClipsOfAStateKeepsTheStateAcrossTheirScripts) {
  RemovalScene s;
  ASSERT_NE(s.B, nullptr);
  ASSERT_NE(s.M, nullptr);
  static_cast<void>(s.call(s.N, "addChild", {s.M->toAtom()}));
  int scripted = 0;
  s.actions[2] = [&s, &scripted] {
    if (scripted++ == 0) s.gotoAndStop(s.root, 2);
  };
  zemplar::FunctionObject* script = events_support::newHookedListener(s.top, 2);
  static_cast<void>(s.call(s.M, "addFrameScript", {atom::fromInteger(0), script->toAtom()}));
  EXPECT_FALSE(s.thrownBy([&] { s.set(s.B, "upState", s.N->toAtom()); }).thrown);
  EXPECT_EQ(scripted, 1);
  ASSERT_NE(s.N->node(), nullptr);
  ASSERT_NE(s.M->node(), nullptr);
  EXPECT_EQ(s.N->node()->parent(), s.B->node()) << "shown as the up state";
  EXPECT_EQ(s.M->node()->parent(), s.N->node());
}

// A goto that passes the frame placing C and the frame removing it: C
// waited for its construction when the removal destroyed it, and the
// construction run that follows must not meet it (under the sanitizers, a
// destroyed node read there shows).
TEST(TimelineRemovalTest, AGotoPastAPlacementAndItsRemovalLeavesNoNodeToConstruct) {
  RemovalScene s;
  ASSERT_NE(s.M, nullptr);
  s.gotoAndStop(s.M, 1);
  EXPECT_EQ(s.numChildren(s.M), 0);
  EXPECT_FALSE(s.thrownBy([&] { s.gotoAndStop(s.M, 3); }).thrown);
  EXPECT_EQ(s.numChildren(s.M), 0);
  EXPECT_EQ(s.core->queuedConstructCount(), 0u);
  s.gotoAndStop(s.M, 2);
  EXPECT_EQ(s.numChildren(s.M), 1) << "the timeline places C again";
}

// A native's hold on a node outlasts a construction run that meets the node
// (a listener's goto runs one): the run's own mark of the node is another.
TEST(TimelineRemovalTest, ANodeHeldByANativeStaysHeldThroughAConstructionRun) {
  RemovalScene s;
  ASSERT_NE(s.N, nullptr);
  SObject* node = s.N->node();
  const NativeHold hold(node);
  s.core->queueConstruct(node);
  s.runQueues();
  EXPECT_NE(node->m_flags & SObject::kHeldByNative, 0u);
  EXPECT_FALSE(s.thrownBy([&] { s.gotoAndStop(s.root, 2); }).thrown);
  ASSERT_EQ(s.N->node(), node) << "a held node is never destroyed by a timeline";
}

}  // namespace
}  // namespace display_api_test
