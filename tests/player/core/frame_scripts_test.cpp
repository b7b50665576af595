// tests/player/core/frame_scripts_test.cpp: the core's event entry points
// (frame, render, activation and all-complete broadcasts) and the queued run
// of timeline constructions and frame scripts, over a display tree and event
// layer of the test that log what the core asks of them.
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/core/broadcast_list.h"
#include "player/core/display_list_manager.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "player/core/symbol_class_table.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/player_vm_test_support.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/time_bounds.h"
#include "vm/core/class_closure.h"
#include "vm/core/string.h"

namespace frame_scripts_test {

using namespace zemplar;
using player_vm_test::asCharacter;
using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;
using player_vm_test::TestCharacter;
using Display = PlayerDisplayServices;

// Checks in what order the core works off queued constructions and frame scripts, and which
// listeners its broadcasts reach. A tree of nodes plays the display list: the core holds them as
// opaque pointers and asks LoggingDisplay for parents, children, flags and objects. LoggingEvents
// writes down each dispatched event under the label of its target. The fixture installs both in a
// real core; a test then queues nodes, runs executeQueued or sends an event, and compares the
// logs. Hooks in both classes let a test change the tree, the queues or the listeners in the
// middle of a run.
struct Node {
  std::string name;
  Node* parent = nullptr;
  std::vector<Node*> children;
  std::uint32_t flags = 0;
  ScriptObject* object = nullptr;  // kept by the test
  TestCharacter character{-1};
  bool frameScript = false;
  std::string instanceName;
};
// The core gets a Node under the type SObject. This works only while it hands the pointer back to
// the display services and does not read through it.
SObject* asNode(Node& n) { return reinterpret_cast<SObject*>(&n); }
Node& nodeOf(SObject* s) { return *reinterpret_cast<Node*>(s); }

// Both sides keep raw addresses, so adopted nodes must not be moved or copied afterwards. The
// order of the calls becomes the sibling order.
void adopt(Node& parent, Node& child) {
  child.parent = &parent;
  parent.children.push_back(&child);
}

// Answers the core's questions about the tree from plain fields and maps. Only constructions,
// frame scripts and timeline stops are logged; queries leave no trace, so a test can compare the
// whole log.
class LoggingDisplay : public PlayerDisplayServices {
 public:
  void collectListeners(ScriptObject*, Broadcast set, ScriptObjectCollection& out) override {
    // Copies the pointers into the core's collection, so listeners added while a broadcast runs do
    // not join it. A broadcast without an entry gets an empty list.
    for (ScriptObject* o : listeners[set]) out.add(o);
  }
  void collectRenderListeners(ScriptObject*, ScriptObjectCollection& objects,
                              List<ScriptSecurityContext*>& contexts) override {
    // Objects and contexts are added in pairs, because the core matches the two lists by index.
    for (auto& [o, c] : render) {
      objects.add(o);
      contexts.add(c);
    }
  }
  ScriptObject* stageOf(CoreDisplayList&) override { return stages.empty() ? nullptr : stages.front(); }
  void collectWindowStages(ScriptObjectCollection& out) override {
    for (ScriptObject* s : stages) out.add(s);
  }
  bool isOnStage(ScriptObject* o) override { return onStage.count(o) != 0; }
  std::uint32_t displayObjectFlags(ScriptObject* o) override { return objectFlags[o]; }
  // The owner is known only for objects made by give. For any other object this lookup yields a
  // null node.
  bool hasFrameScriptForCurrentFrame(ScriptObject* o) override { return owner[o]->frameScript; }
  void runFrameScript(ScriptObject* o) override {
    // Logged before the hook runs, so whatever the hook causes appears after the script that
    // caused it.
    log.push_back("script:" + owner[o]->name);
    if (onScript) onScript(*owner[o]);
  }
  SObject* parentOf(SObject* n) override { return nodeOf(n).parent != nullptr ? asNode(*nodeOf(n).parent) : nullptr; }
  SObject* firstChildOf(SObject* n) override {
    return nodeOf(n).children.empty() ? nullptr : asNode(*nodeOf(n).children.front());
  }
  SObject* nextSiblingOf(SObject* n) override {
    Node* p = nodeOf(n).parent;
    if (p == nullptr) return nullptr;
    // The bound leaves out the last child, which has no next sibling and falls through to null.
    // The search is linear, which is enough for the small trees here.
    for (std::size_t i = 0; i + 1 < p->children.size(); ++i) {
      if (p->children[i] == &nodeOf(n)) return asNode(*p->children[i + 1]);
    }
    return nullptr;
  }
  ScriptObject* displayObjectOf(SObject* n) override { return nodeOf(n).object; }
  SCharacter* characterOf(SObject* n) override {
    // The core asks for the character when it constructs a node, so this query serves as the mark
    // of a construction. The name is logged before the hook, which may rename or remove other
    // nodes.
    log.push_back("construct:" + nodeOf(n).name);
    if (onConstruct) onConstruct(nodeOf(n));
    // A node keeps type -1 unless a test sets one, and then has no character. Such a node is still
    // logged as constructed.
    return nodeOf(n).character.type >= 0 ? asCharacter(nodeOf(n).character) : nullptr;
  }
  std::int32_t characterTypeOf(SObject* n) override { return nodeOf(n).character.type; }
  String* instanceNameOf(SObject* n) override {
    // An unnamed node answers null and not an empty string; a named one gets a new string from the
    // core at each call.
    return nodeOf(n).instanceName.empty() ? nullptr : toplevel->core()->newStringLatin1(nodeOf(n).instanceName.c_str());
  }
  std::uint32_t nodeFlags(SObject* n) override { return nodeOf(n).flags; }
  void setNodeFlags(SObject* n, std::uint32_t flags) override { nodeOf(n).flags = flags; }
  PlayerToplevel* toplevelOf(SObject*) override { return toplevel; }
  ScriptMovie* owningMovieOf(SObject*) override { return movie; }
  void stopTimeline(SObject* n) override { log.push_back("stop:" + nodeOf(n).name); }

  // Gives the node a display object the test keeps.
  ScriptObject* give(Node& n, vm_test::KeptObjects& kept) {
    // The object is kept so that the collector cannot free it; the owner map uses its address as
    // the key and would otherwise go stale.
    n.object = kept.keep(toplevel->constructWithFormat<"">(toplevel->objectClass()));
    owner[n.object] = &n;
    return n.object;
  }

  PlayerToplevel* toplevel = nullptr;
  ScriptMovie* movie = nullptr;
  std::vector<std::string> log;
  std::map<Broadcast, std::vector<ScriptObject*>> listeners;
  std::vector<std::pair<ScriptObject*, ScriptSecurityContext*>> render;
  std::vector<ScriptObject*> stages;
  std::set<ScriptObject*> onStage;
  std::map<ScriptObject*, std::uint32_t> objectFlags;
  std::map<ScriptObject*, Node*> owner;
  std::function<void(Node&)> onScript;
  std::function<void(Node&)> onConstruct;
};

// Entries read as type@label, with >label added for a separate target and ^ after the type for a
// bubbling event. An object without a label shows up with nothing after the @.
class LoggingEvents : public PlayerEventServices {
 public:
  void dispatchAtTarget(ScriptObject* object, String* type, ScriptObject* target) override {
    const TempName name(type);
    log.push_back(name.text + "@" + labels[object] + (target != nullptr ? ">" + labels[target] : ""));
    // The hook runs after the entry is written, so events sent from inside a handler are logged
    // behind the one being handled.
    if (auto hook = hooks.find(object); hook != hooks.end()) hook->second();
  }
  bool dispatchSimpleEvent(ScriptObject* target, String* type, bool bubbles, bool) override {
    const TempName name(type);
    log.push_back(name.text + (bubbles ? "^" : "") + "@" + labels[target]);
    return false;
  }
  struct TempName {
    explicit TempName(String* s) : text(vm_test::text(s)) {}
    std::string text;
  };
  std::vector<std::string> log;
  std::map<ScriptObject*, std::string> labels;
  std::map<ScriptObject*, std::function<void()>> hooks;
};

// A security context of one sandbox that may reach the sandboxes listed.
class SandboxContext : public ScriptSecurityContext {
 public:
  explicit SandboxContext(std::set<const ScriptSecurityContext*> reaches = {}) : m_reaches(std::move(reaches)) {}
  // Access goes one way: a context reaches itself and those listed, and being reached by another
  // gives nothing in return.
  bool canAccess(ScriptSecurityContext* other, bool) override { return other == this || m_reaches.count(other) != 0; }
  // Two contexts that reach each other cannot both be named at construction, so the links are
  // added afterwards.
  void reach(const ScriptSecurityContext* other) { m_reaches.insert(other); }

 private:
  std::set<const ScriptSecurityContext*> m_reaches;
};

class FrameScriptsTest : public ::testing::Test {
 protected:
  FrameScriptsTest() {
    display.toplevel = p.toplevel;
    display.movie = p.movie.get();
    p.core->setDisplayServices(&display);
    p.core->setEventServices(&events);
  }
  // The display and event layers are declared after the core's instance and are destroyed before
  // it, so the core must drop its pointers to them here.
  ~FrameScriptsTest() override {
    p.core->setDisplayServices(nullptr);
    p.core->setEventServices(nullptr);
  }
  // Makes a plain script object that stays alive for the whole test and gives it the name under
  // which the event log shows it.
  ScriptObject* object(const char* label) {
    ScriptObject* o = p.kept->keep(p.toplevel->constructWithFormat<"">(p.toplevel->objectClass()));
    events.labels[o] = label;
    return o;
  }
  bool consoleHas(const std::string& text) const { return p.consoleHas(text); }

  PlayerCoreHeap heap;
  PlayerCoreInstance p;
  LoggingDisplay display;
  LoggingEvents events;
};

// root -> [a -> [a1, a2], b]
struct Tree {
  Node root{"root"}, a{"a"}, a1{"a1"}, a2{"a2"}, b{"b"};
  Tree() {
    adopt(root, a);
    adopt(a, a1);
    adopt(a, a2);
    adopt(root, b);
  }
};

TEST_F(FrameScriptsTest, ParentsComeBeforeChildrenWithTheFrameBroadcastsBetween) {
  Tree t;
  for (Node* n : {&t.root, &t.a, &t.a2, &t.b}) {
    events.labels[display.give(*n, *p.kept)] = n->name;
    n->frameScript = true;
  }
  ScriptObject* stage = object("stage");
  display.stages = {stage};
  display.listeners[Display::Broadcast::FrameConstructed] = {stage};
  display.listeners[Display::Broadcast::ExitFrame] = {stage};
  // Scripts queued child first, one twice; a1 has no display object yet.
  for (Node* n : {&t.a2, &t.b, &t.a2, &t.root, &t.a}) p.core->queueFrameScript(asNode(*n));
  for (Node* n : {&t.a1}) p.core->queueConstruct(asNode(*n));
  p.core->executeQueued();
  const std::vector<std::string> expected = {"construct:a1", "script:root", "script:a", "script:a2", "script:b"};
  EXPECT_EQ(display.log, expected);
  const std::vector<std::string> broadcasts = {"frameConstructed@stage", "exitFrame@stage"};
  EXPECT_EQ(events.log, broadcasts);
  EXPECT_EQ(p.core->queuedScriptCount(), 0u);
  EXPECT_EQ(p.core->queuedConstructCount(), 0u);
  // The mark has to be cleared by the run, for a node still marked as queued could be taken for
  // one that is waiting.
  for (Node* n : {&t.root, &t.a, &t.a1, &t.a2, &t.b}) EXPECT_EQ(n->flags & Display::kNodeQueued, 0u) << n->name;
}

TEST_F(FrameScriptsTest, ConstructionsFollowTheTreeAndStopAtBatchBoundaries) {
  Tree t;
  // a is a batch root of its own: its subtree is worked off after root's batch.
  t.a.flags = Display::kNodeBatchBoundary;
  // Constructions come out as a1, a2, root, b. The subtree of the boundary node a stays together
  // and in tree order, a itself was not queued and is not built, and the second a2 has no effect.
  for (Node* n : {&t.a2, &t.b, &t.a1, &t.root, &t.a2}) p.core->queueConstruct(asNode(*n));
  // Added with an or after queueing, so that the flags the core may have set on the node survive.
  // The construction must clear this one.
  t.a2.flags |= Display::kNodeConstructPending;
  p.core->executeQueued();
  const std::vector<std::string> expected = {"construct:a1", "construct:a2", "construct:root", "construct:b"};
  EXPECT_EQ(display.log, expected);
  EXPECT_EQ(t.a2.flags & Display::kNodeConstructPending, 0u);
}

TEST_F(FrameScriptsTest, ChildrenPlacedByAFrameScriptAreMadeBeforeTheNextScript) {
  Tree t;
  for (Node* n : {&t.a, &t.b}) {
    display.give(*n, *p.kept);
    n->frameScript = true;
  }
  Node placed{"placed"};
  adopt(t.a, placed);
  display.onScript = [&](Node& n) {
    // The child is queued while a's script is running, and its construction has to appear in the
    // log before the script of b.
    if (&n == &t.a) p.core->queueConstruct(asNode(placed));
    if (&n == &t.b) p.toplevel->throwTypeError(1009);  // reported, the run goes on
  };
  Node late{"late"};
  late.frameScript = true;
  display.give(late, *p.kept);
  adopt(t.root, late);
  // Queued as b, a, late but run as a, b, late. The error thrown in b's script goes to the
  // console, and late still gets its turn.
  for (Node* n : {&t.b, &t.a, &late}) p.core->queueFrameScript(asNode(*n));
  p.core->executeQueued();
  const std::vector<std::string> expected = {"script:a", "construct:placed", "script:b", "script:late"};
  EXPECT_EQ(display.log, expected);
  EXPECT_TRUE(consoleHas("TypeError: Error #1009"));
}

// A node removed while the run works the queue off (its entry forgotten, the
// node destroyed) is skipped, never used.
TEST_F(FrameScriptsTest, NodesRemovedDuringTheRunAreSkipped) {
  Tree t;
  // Forgets the node as the display layer would on destroying it, but only renames it. A run that
  // still reached it would log the name removed and fail the comparison.
  const auto removeNode = [&](Node& n) {
    p.core->forgetQueuedNode(asNode(n));
    n.name = "removed";  // what the run must not reach
  };
  for (Node* n : {&t.a, &t.b}) {
    display.give(*n, *p.kept);
    n->frameScript = true;
  }
  display.onScript = [&](Node& n) {
    if (&n == &t.a) removeNode(t.b);
  };
  // b is queued first, yet a runs first by tree order, so a's script can remove b while b is still
  // waiting.
  for (Node* n : {&t.b, &t.a}) p.core->queueFrameScript(asNode(*n));
  p.core->executeQueued();
  EXPECT_EQ(display.log, std::vector<std::string>{"script:a"});
  EXPECT_EQ(p.core->queuedScriptCount(), 0u);

  display.log.clear();
  display.onConstruct = [&](Node& n) {
    if (&n == &t.a1) removeNode(t.a2);
  };
  // The same for constructions: a1 comes before a2 in the tree, and its hook removes a2 from the
  // run in progress.
  for (Node* n : {&t.a2, &t.a1}) p.core->queueConstruct(asNode(*n));
  p.core->executeQueued();
  EXPECT_EQ(display.log, std::vector<std::string>{"construct:a1"});
  EXPECT_EQ(p.core->queuedConstructCount(), 0u);

  // Children a frame script placed, one removed by the other's constructor.
  display.log.clear();
  Node first{"first"}, second{"second"};
  adopt(t.a, first);
  adopt(t.a, second);
  display.onConstruct = [&](Node& n) {
    if (&n == &first) removeNode(second);
  };
  // Both children are queued by the script and built as one group right after it, so the
  // constructor of the first removes an entry of the group being worked off.
  display.onScript = [&](Node& n) {
    for (Node* placed : {&first, &second}) p.core->queueConstruct(asNode(*placed));
  };
  t.b.name = "b";
  p.core->queueFrameScript(asNode(t.a));
  p.core->executeQueued();
  const std::vector<std::string> expected = {"script:a", "construct:first"};
  EXPECT_EQ(display.log, expected);
  EXPECT_EQ(p.core->queuedConstructCount(), 0u);
}

TEST_F(FrameScriptsTest, QueuesHoldOnlyWhatMayStillRun) {
  Tree t;
  display.give(t.a, *p.kept);
  // Only a parent whose display object scripts its timeline children queues them.
  p.core->queueConstructIfScripted(asNode(t.a1));
  EXPECT_EQ(p.core->queuedConstructCount(), 0u);
  display.objectFlags[t.a.object] = Display::kScriptsTimelineChildren;
  p.core->queueConstructIfScripted(asNode(t.a1));
  p.core->queueConstructIfScripted(asNode(t.a));  // root has no display object
  EXPECT_EQ(p.core->queuedConstructCount(), 1u);
  // A node that goes away leaves the queues.
  p.core->forgetQueuedNode(asNode(t.a1));
  p.core->executeQueued();
  EXPECT_TRUE(display.log.empty());

  // After an uncaught VerifyError nothing queued runs any more.
  t.a.frameScript = true;
  p.core->queueFrameScript(asNode(t.a));
  // The error is thrown inside a script try and passed to the uncaught handler, which is what puts
  // the core into its failed state.
  static_cast<void>(tryScript(
      p.core, [&] { p.toplevel->throwVerifyError(1107); },
      [&](Exception* e) { p.core->handleUncaughtException(e, nullptr, nullptr); }));
  ASSERT_TRUE(p.core->verifyFailed());
  p.core->executeQueued();
  EXPECT_TRUE(display.log.empty());
  // The entry is left in the queue and not run, so the run stops before it touches the queue.
  EXPECT_EQ(p.core->queuedScriptCount(), 1u);
}

// Every node the display layer destroys is forgotten: one the queues do not
// name costs nothing however long they are, and one they name twice is
// never reached by the run. A run over many separate trees (parentless
// nodes, each its own batch) stays linear too.
TEST_F(FrameScriptsTest, LongQueuesStayCheapToForgetFromAndToRun) {
  Tree t;
  // Both vectors get their full size at once and never grow, so the node addresses held by the
  // queue stay valid.
  std::vector<Node> queued(100000), destroyed(100000);
  for (Node& n : queued) p.core->queueConstruct(asNode(n));
  // Started after the queueing, so only the forgetting and the run are measured.
  const double started = test_support::threadCpuSeconds();
  for (Node& n : destroyed) p.core->forgetQueuedNode(asNode(n));
  // Forgets 100 of the 100000 queued nodes. The count does not drop, because an entry is blanked
  // where it stands and nothing behind it has to be shifted.
  for (std::size_t i = 0; i < queued.size(); i += 1000) p.core->forgetQueuedNode(asNode(queued[i]));
  EXPECT_EQ(p.core->queuedConstructCount(), 100000u) << "entries become null";
  p.core->executeQueued();
  EXPECT_EQ(p.core->queuedConstructCount(), 0u);
  // Processor time, so that a loaded machine does not count against it; a
  // quadratic forget or run takes minutes.
  EXPECT_LT(test_support::threadCpuSeconds() - started, 2.0 * time_bounds::kSanitizerSlowdown);

  display.log.clear();
  display.give(t.a, *p.kept);
  t.a2.frameScript = true;
  display.give(t.a2, *p.kept);
  // Each node is queued twice, and a single forget has to blank both entries. Clearing only one
  // would leave a log entry.
  for (int i = 0; i < 2; ++i) {
    p.core->queueConstruct(asNode(t.a1));
    p.core->queueFrameScript(asNode(t.a2));
  }
  for (Node* n : {&t.a1, &t.a2}) p.core->forgetQueuedNode(asNode(*n));
  p.core->executeQueued();
  EXPECT_TRUE(display.log.empty());
  // A node run once and queued again is forgotten again.
  p.core->queueFrameScript(asNode(t.a2));
  p.core->executeQueued();
  EXPECT_EQ(display.log, std::vector<std::string>{"script:a2"});
  // The node has already been through one run, so whatever the core remembers of its old place in
  // the queue must not mislead this forget. The log still holds only the earlier run.
  p.core->queueFrameScript(asNode(t.a2));
  p.core->forgetQueuedNode(asNode(t.a2));
  p.core->executeQueued();
  EXPECT_EQ(display.log, std::vector<std::string>{"script:a2"});
}

TEST_F(FrameScriptsTest, NodesWithoutADisplayClassGetNoObject) {
  Tree t;
  display.give(t.a, *p.kept);
  for (std::int32_t type : {1, 3, 5, 8, 11, 13, 14, 96}) {
    EXPECT_EQ(PlayerDudCore::defaultClassOfCharacterType(type), -1) << type;
    t.a1.character.type = type;
    t.a1.instanceName = "named";
    p.core->queueConstruct(asNode(t.a1));
    p.core->executeQueued();
    EXPECT_EQ(t.a1.object, nullptr) << type;
  }
  // The name is set on the node, but without an object nothing may be stored under it on the
  // parent's display object.
  EXPECT_EQ(p.toplevel->getPublicProperty(t.a.object->toAtom(), p.core->internStringLatin1("named")),
            atom::kUndefined);
  const std::pair<std::int32_t, std::int32_t> defaults[] = {{0, 390}, {2, 406}, {4, 391}, {6, 417}, {7, 389},
                                                            {9, 407}, {10, 392}, {12, 388}, {97, 417}, {98, 417}};
  for (auto [type, id] : defaults) EXPECT_EQ(PlayerDudCore::defaultClassOfCharacterType(type), id) << type;
}

TEST_F(FrameScriptsTest, ALinkedClassMustBeADisplayObject) {
  Tree t;
  t.a1.character.type = 6;
  // Character type 6 has a default class, so ignoring the binding would not lead to this error. It
  // is the bound class that has to be refused, leaving the node without an object.
  p.movie->createSymbolClassTable(p.toplevel)->bindClass(asCharacter(t.a1.character), p.toplevel->playerClass(1));
  static_cast<void>(p.toplevel->addScriptPlayer(p.movie.get()));
  p.core->queueConstruct(asNode(t.a1));
  p.core->executeQueued();
  EXPECT_EQ(t.a1.object, nullptr);
  EXPECT_TRUE(consoleHas(
      "TypeError: Error #2022: Class sprax.errors::IOError must inherit from DisplayObject to link to a symbol."));
  // The refused construction must not leave its character behind in the core, where a later object
  // could pick it up.
  EXPECT_EQ(p.core->stageCharacter(), nullptr);
}

TEST_F(FrameScriptsTest, SpriteClassesStopTheirSymbolsTimeline) {
  // Made real by the display API: this build's display classes cannot be
  // constructed yet (their constructors are pending).
  const auto made = p.thrownBy([&] { p.toplevel->constructWithFormat<"">(p.toplevel->playerClass(417)); });
  if (made.thrown) GTEST_SKIP() << "MovieClip cannot be constructed in this build";
  SymbolClassTable* table = p.movie->createSymbolClassTable(p.toplevel);
  static_cast<void>(p.toplevel->addScriptPlayer(p.movie.get()));
  Node sprite{"sprite"}, clip{"clip"}, rootClip{"rootClip"};
  sprite.character.type = 6;
  clip.character.type = 97;
  rootClip.character.type = 98;
  table->bindClass(asCharacter(sprite.character), p.toplevel->playerClass(411));
  table->bindClass(asCharacter(clip.character), p.toplevel->playerClass(417));
  table->bindClass(asCharacter(rootClip.character), p.toplevel->playerClass(411));
  for (Node* n : {&sprite, &clip, &rootClip}) p.core->queueConstruct(asNode(*n));
  p.core->executeQueued();
  // Only sprite is stopped: its type is 6 and its class is 411. The clip has class 417, and
  // rootClip has class 411 but type 98, so neither of them is.
  const std::vector<std::string> expected = {"construct:sprite", "stop:sprite", "construct:clip",
                                             "construct:rootClip"};
  EXPECT_EQ(display.log, expected);
}

TEST_F(FrameScriptsTest, BroadcastsReachTheListenersCollectedAtTheirStart) {
  ScriptObject* stage = object("stage");
  ScriptObject* first = object("first");
  ScriptObject* added = object("added");
  auto& enterFrame = display.listeners[Display::Broadcast::EnterFrame];
  enterFrame = {first};
  // The hook changes the listener list while the broadcast is under way. The new listener must
  // wait for the next enterFrame, which the second call shows.
  events.hooks[first] = [&] { enterFrame.push_back(added); };
  p.core->enterFrameEvent(stage);
  EXPECT_EQ(events.log, std::vector<std::string>{"enterFrame@first"});
  events.hooks.clear();
  events.log.clear();
  p.core->enterFrameEvent(stage);
  const std::vector<std::string> both = {"enterFrame@first", "enterFrame@added"};
  EXPECT_EQ(events.log, both);

  events.log.clear();
  // The two lists are separate: the call with true reaches only the first and the call with false
  // only the second, so each object is logged once.
  p.core->activateList().add(first);
  p.core->deactivateList().add(added);
  p.core->activateEvent(true);
  p.core->activateEvent(false);
  const std::vector<std::string> activation = {"activate@first", "deactivate@added"};
  EXPECT_EQ(events.log, activation);

  events.log.clear();
  // A null stage is dropped without an event. The log below starts with the call that names a
  // stage.
  p.core->stageEvent(nullptr, p.core->internStringLatin1("resize"));
  p.core->stageEvent(stage, p.core->internStringLatin1("resize"));
  p.core->windowEvent(first, p.core->internStringLatin1("activate"));
  const std::vector<std::string> plain = {"resize@stage", "activate@first"};
  EXPECT_EQ(events.log, plain);
}

TEST_F(FrameScriptsTest, TheFrameCycleReachesTheCoreThroughItsScriptEngine) {
  ScriptObject* stage = object("stage");
  ScriptObject* listener = object("listener");
  display.listeners[Display::Broadcast::EnterFrame] = {listener};
  display.listeners[Display::Broadcast::FrameConstructed] = {listener};
  FrameScriptEngine* engine = p.core->frameScripts();
  player_test::CallLog listLog;
  auto* list = new (p.gc) player_test::FakeDisplayList(&listLog, "stage");
  // The test holds the list only through a local pointer, so it is registered to survive a
  // collection.
  p.kept->keepPlain(list);
  engine->dispatchEnterFrame(*list);
  EXPECT_TRUE(events.log.empty()) << "no stage for the display list";
  display.stages = {stage};
  engine->dispatchEnterFrame(*list);
  // Both queues are empty here, and the run still sends frameConstructed.
  engine->executeQueued();
  const std::vector<std::string> expected = {"enterFrame@listener", "frameConstructed@listener"};
  EXPECT_EQ(events.log, expected);
  EXPECT_FALSE(engine->inUncaughtExceptionHandler());
}

TEST_F(FrameScriptsTest, RenderReachesListenersOnStageInAMutuallyReachableSandbox) {
  SandboxContext local, remote, oneWay;
  local.reach(&remote);
  remote.reach(&local);
  oneWay.reach(&local);  // local cannot reach it back
  ScriptObject* stage = object("stage");
  ScriptObject* near = object("near");
  ScriptObject* far = object("far");
  ScriptObject* blocked = object("blocked");
  ScriptObject* offStage = object("offStage");
  // Two entries should fail for different reasons: blocked is on the stage, but its sandbox is
  // reachable in one direction only, while offStage has the right sandbox and is missing from the
  // stage set.
  display.render = {{near, &local}, {far, &remote}, {blocked, &oneWay}, {offStage, &local}};
  display.onStage = {near, far, blocked};
  ScriptSecurityContext* contexts[] = {&local};
  // A render broadcast from inside a handler does nothing.
  events.hooks[near] = [&] { p.core->renderEvent(stage, contexts, 1); };
  p.core->renderEvent(stage, contexts, 1);
  const std::vector<std::string> rendered = {"render@near", "render@far"};
  EXPECT_EQ(events.log, rendered);
  events.log.clear();
  p.core->renderEvent(stage, nullptr, 0);
  EXPECT_TRUE(events.log.empty()) << "no contexts: nothing dispatched";
}

TEST_F(FrameScriptsTest, AllCompleteReachesLiveListenersOnlyWithADebugger) {
  p.core->setDebugger(nullptr);  // the test's core is made for debugging
  ScriptObject* target = object("target");
  ScriptObject* live = object("live");
  // Two listeners only the list knows, then a live one.
  for (int i = 0; i < 2; ++i) p.core->addAllCompleteListener(p.toplevel->constructWithFormat<"">(p.toplevel->objectClass()));
  p.core->addAllCompleteListener(live);
  // Collects without scanning the stack, so that leftover pointers there cannot keep the two
  // dropped listeners alive.
  vm_test::collectWithoutStack(p.gc);
  vm_test::collectWithoutStack(p.gc);
  p.core->allCompleteEvent(target);
  EXPECT_TRUE(events.log.empty()) << "nothing without a debugger";

  p.core->setDebugger(vm_test::debuggerStandIn(p.core));
  // The same call as before, now with a debugger set. The event goes to the surviving listener and
  // carries the target with it.
  p.core->allCompleteEvent(target);
  EXPECT_EQ(events.log, std::vector<std::string>{"allComplete@live>target"});
  EXPECT_EQ(p.core->allCompleteList().liveCount(), 1u);
  p.core->setDebugger(nullptr);
}

}  // namespace frame_scripts_test
