// tests/api/events/listener_registry_test.cpp: adding, finding and removing
// listeners: priority order, one registration per listener and phase, weak
// registrations, the index of long lists, errors, and the registrations
// outside the dispatcher that adding and removing keep (frame-event lists,
// activate lists, render registrations, uncaughtError count).
#include "api/events/listener_registry.h"

#include <gtest/gtest.h>

#include "api/events/event_dispatcher_object.h"
#include "tests/api/events/events_test_support.h"

namespace {

using namespace zemplar;
using events_test::EventsFixture;

// The tests register numbered listeners through EventsFixture, dispatch events and read back from
// f.order() which listeners ran and in which order. Side effects of adding and removing show up in
// the core's lists, in the log of a RecordingDisplayList or in the dispatcher's listener tables.
// The journal grows over dispatches, so a test that dispatches again clears it first.
class ListenerRegistryTest : public ::testing::Test {
 protected:
  // Delivers a fresh event of the type to d.
  void dispatch(EventDispatcherObject* d, const char* type) { static_cast<void>(d->dispatchEventFunction(f.newEvent(type))); }

  EventsFixture f;
};

TEST_F(ListenerRegistryTest, PrioritiesRunHighestFirstAndEqualOnesInRegistrationOrder) {
  EventDispatcherObject* d = f.newDispatcher();
  EXPECT_TRUE(f.add(d, "change", f.listener(1), false, 0));
  EXPECT_TRUE(f.add(d, "change", f.listener(2), false, -1));
  EXPECT_TRUE(f.add(d, "change", f.listener(3), false, 1));
  EXPECT_TRUE(f.add(d, "change", f.listener(4), false, 0));
  // The priorities are 0, -1, 1 and 0 for listeners 1 to 4, so 3 runs first, then 1 and 4 as they
  // were added, then 2.
  dispatch(d, "change");
  EXPECT_EQ(f.order(), (std::vector<int>{3, 1, 4, 2}));
}

TEST_F(ListenerRegistryTest, ASecondRegistrationOfOneListenerAndPhaseIsRefusedAndKeepsTheFirst) {
  EventDispatcherObject* d = f.newDispatcher();
  ScriptObject* a = f.listener(1);
  ScriptObject* b = f.listener(2);
  ASSERT_TRUE(f.add(d, "change", a, false, 0));
  ASSERT_TRUE(f.add(d, "change", b, false, 3));
  EXPECT_FALSE(f.add(d, "change", a, false, 0)) << "same priority";
  // Had this add moved a to priority 5, a would run before b, which has 3, and the order below
  // would be 1, 2.
  EXPECT_FALSE(f.add(d, "change", a, false, 5)) << "another priority keeps priority 0";
  dispatch(d, "change");
  EXPECT_EQ(f.order(), (std::vector<int>{2, 1})) << "one call each, a still below b";
  // Each phase has its registration: removing one leaves the other.
  EXPECT_TRUE(f.add(d, "change", a, true));
  EXPECT_TRUE(f.remove(d, "change", a, true));
  // The other phase still holds a at this point, so a false here shows that the lookup takes the
  // phase into account.
  EXPECT_FALSE(f.remove(d, "change", a, true));
  f.journal.clear();
  dispatch(d, "change");
  EXPECT_EQ(f.order(), (std::vector<int>{2, 1}));
}

TEST_F(ListenerRegistryTest, WeakAndStrongRegistrationsOfOneListenerCountAsOne) {
  EventDispatcherObject* d = f.newDispatcher();
  ScriptObject* a = f.listener(1);
  EXPECT_TRUE(f.add(d, "change", a, false, 0, true));
  EXPECT_FALSE(f.add(d, "change", a, false, 0, false)) << "strong after weak";
  EXPECT_FALSE(f.add(d, "change", a, false, 0, true)) << "weak after weak";
  EXPECT_TRUE(f.remove(d, "change", a)) << "a weak registration is removed by its function";
  EXPECT_TRUE(f.add(d, "change", a));
  EXPECT_FALSE(f.add(d, "change", a, false, 2, true)) << "weak after strong";
  // A bound method: its weak closure stands for the method of that receiver.
  ScriptObject* error = f.top->constructWithFormat<"Si">(f.top->playerClass(1), nullptr, 1);
  // A weak registration does not hold the receiver of a bound method, so the test keeps the
  // receiver itself.
  f.p.kept->keep(error);
  ScriptObject* method = PlayerScriptObject::getMethodClosure(error, "getStackTrace");
  // This asks for the same method of the same receiver again. The strong add below must be refused
  // even if the closure is another object than method.
  ScriptObject* again = PlayerScriptObject::getMethodClosure(error, "getStackTrace");
  EXPECT_TRUE(f.add(d, "change", method, false, 0, true));
  EXPECT_FALSE(f.add(d, "change", again, false, 0, false));
}

TEST_F(ListenerRegistryTest, LongListsDetectDuplicatesThroughTheirIndexAfterRemovals) {
  EventDispatcherObject* d = f.newDispatcher();
  std::vector<ScriptObject*> listeners;
  for (int i = 0; i < 60; ++i) {
    listeners.push_back(f.listener(i));
    // Even numbers are registered weakly and odd ones strongly, so the index has to handle both
    // kinds in one list.
    ASSERT_TRUE(f.add(d, "change", listeners.back(), false, 0, i % 2 == 0)) << i;
  }
  ListenerNodeList* list = d->getListenerList(f.str("change"), false, 0, false);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->index(), nullptr) << "built by the duplicate test of the 51st add";
  // Listener 0 is weak, 1 and 59 are strong. Trying each as strong and as weak shows that the
  // index finds a duplicate across the two kinds.
  for (int i : {0, 1, 59}) {
    EXPECT_FALSE(f.add(d, "change", listeners[i], false, 0, false)) << i;
    EXPECT_FALSE(f.add(d, "change", listeners[i], false, 0, true)) << i;
  }
  // This removes 0, 3, 6 and so on up to 57, which are 20 listeners of both kinds, and leaves 40
  // of the 60.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(f.remove(d, "change", listeners[i * 3]));
  EXPECT_EQ(list->length(), 40u);
  EXPECT_EQ(list->index()->count(), 40u) << "the index stays and follows the removals";
  // None of these is a multiple of 3, so all four are still registered and must be refused. An
  // index damaged by the removals could miss one and let it in twice.
  for (int i : {1, 2, 58, 59}) EXPECT_FALSE(f.add(d, "change", listeners[i])) << i;
  EXPECT_TRUE(f.add(d, "change", listeners[0])) << "a removed listener comes back";
  // The index lives in traced memory: a full collection keeps it whole.
  f.p.gc->collect(false);
  EXPECT_FALSE(f.add(d, "change", listeners[0], false, 0, true));
  dispatch(d, "change");
  // The 40 that were left and the returned listener 0 make 41 calls, so none was lost or doubled.
  EXPECT_EQ(f.journal.size(), 41u);
}

TEST_F(ListenerRegistryTest, AnAnonymousWeakListenerGoesWithACollectionAndAStrongOneStays) {
  EventDispatcherObject* d = f.newDispatcher();
  // Counted until the first dispatch: a reap of the zero-count table may run
  // at any allocation, and nothing else holds the anonymous function.
  FunctionObject* anonymous = f.listener(1, nullptr, false);
  anonymous->incrementRef();
  f.add(d, "change", anonymous, false, 0, true);
  // Listener 2 is as anonymous as the first, but its strong registration holds it. It shows that
  // the collection takes the weak one for being weak, not for being anonymous.
  f.add(d, "change", f.listener(2, nullptr, false), false, 0, false);
  dispatch(d, "change");
  EXPECT_EQ(f.order(), (std::vector<int>{1, 2}));
  anonymous->decrementRef();
  // The count and the local pointer both go before the collection, which leaves the weak
  // registration as the last reference from the test.
  anonymous = nullptr;
  f.p.gc->collect(false);
  f.p.gc->collect(false);
  f.journal.clear();
  dispatch(d, "change");
  EXPECT_EQ(f.order(), (std::vector<int>{2}));
  EXPECT_EQ(d->getListenerList(f.str("change"), false, 0, false)->length(), 1u) << "purged at its lookup";
}

TEST_F(ListenerRegistryTest, AWeakMethodClosureLivesWithItsReceiver) {
  auto* closures = static_cast<WeakMethodClosureClass*>(f.top->playerClass(250));
  ScriptObject* receiver = f.top->constructWithFormat<"Si">(f.top->playerClass(1), nullptr, 1);
  ScriptObject* method = PlayerScriptObject::getMethodClosure(receiver, "getStackTrace");
  // The weak closure itself is kept, so the collection below can take the receiver and the method
  // but not the object under test.
  auto* weak = f.p.kept->keep(static_cast<WeakMethodClosure*>(f.services.createWeakMethodClosure(closures, method)));
  EXPECT_TRUE(weak->isAlive());
  EXPECT_EQ(weak->get_savedThis(), receiver->toAtom());
  EXPECT_TRUE(weak->equalsFunction(method));
  // Equal hashes let a hashed lookup find a weak closure by its plain method. Adds that mix weak
  // and strong depend on this.
  EXPECT_EQ(weak->hashCode(), listenerIdentityHash(method));
  receiver = nullptr;
  method = nullptr;
  f.p.gc->collect(false);
  f.p.gc->collect(false);
  EXPECT_FALSE(weak->isAlive());
  EXPECT_EQ(weak->get_savedThis(), atom::kUndefined);
  // The argument array starts with the receiver, so it has one slot even for a call with an
  // argument count of 0.
  Atom argv[1] = {atom::kNullObject};
  // Once the receiver is gone, a call does nothing and gives undefined instead of raising an
  // error.
  EXPECT_EQ(weak->call(0, argv), atom::kUndefined);
  // Script gets null from the classes and an error from the closure itself.
  EXPECT_EQ(closures->construct(0, argv), atom::kNullObject);
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(weak->construct(0, argv)); }).id, 1007);
}

TEST_F(ListenerRegistryTest, BadArgumentsAreErrorsAndChangeNothing) {
  EventDispatcherObject* d = f.newDispatcher();
  ScriptObject* a = f.listener(1);
  ScriptObject* notAFunction = f.newDispatcher();
  struct Case {
    const char* what;
    std::function<void()> call;
    std::int32_t id;
    const char* message;
  };
  // The calls go straight to the dispatcher's methods, because the cases need a null type, a null
  // listener and an object that is no Function.
  const Case cases[] = {
      {"null type", [&] { d->addEventListener(nullptr, a, false, 0, false); }, 2007,
       "Error #2007: Parameter type must be non-null."},
      {"null listener", [&] { d->addEventListener(f.str("x"), nullptr, false, 0, false); }, 2007,
       "Error #2007: Parameter listener must be non-null."},
      {"no function", [&] { d->addEventListener(f.str("x"), notAFunction, false, 0, false); }, 2005,
       "Error #2005: Parameter 1 is of the incorrect type. Should be type Function."},
      {"remove with null type", [&] { d->removeEventListener(nullptr, a, false); }, 2007,
       "Error #2007: Parameter type must be non-null."},
      {"hasEventListener of null", [&] { d->hasEventListener(nullptr); }, 2007,
       "Error #2007: Parameter type must be non-null."},
  };
  for (const Case& c : cases) {
    const vm_test::ThrownError e = f.thrownBy(c.call);
    EXPECT_EQ(e.id, c.id) << c.what;
    EXPECT_EQ(e.message, c.message) << c.what;
  }
  // The arguments are checked before any table is made, so a dispatcher that has seen nothing but
  // bad calls still has no tables.
  EXPECT_EQ(d->listenerTables(), nullptr);
  EXPECT_FALSE(f.remove(d, "x", a)) << "removing what was never added";
}

TEST_F(ListenerRegistryTest, WithoutRunningCodeAnAddIsSecurityError2000) {
  EventDispatcherObject* d = f.newDispatcher();
  ScriptObject* a = f.listener(1);
  // The listener and the dispatcher are made first; from here on no code context is running, which
  // is what the add needs to name its owner.
  f.runningCode.reset();
  const vm_test::ThrownError e = f.thrownBy([&] { f.add(d, "change", a); });
  EXPECT_EQ(e.id, 2000);
  EXPECT_FALSE(d->hasListenerOfType(f.str("change"), false));
}

TEST_F(ListenerRegistryTest, UncaughtErrorListenersAreCountedByTheCore) {
  EventDispatcherObject* d = f.newDispatcher();
  ScriptObject* a = f.listener(1);
  ScriptObject* b = f.listener(2);
  f.add(d, "uncaughtError", a);
  // The count goes 1 for a, stays 1 here, rises to 2 with b and falls to 1 and 0 with the
  // removals. Counting the refused add would leave 1 behind and fail the last check.
  f.add(d, "uncaughtError", a);  // refused: not counted
  EXPECT_TRUE(f.p.core->hasUncaughtErrorListeners());
  f.add(d, "uncaughtError", b);
  f.remove(d, "uncaughtError", a);
  EXPECT_TRUE(f.p.core->hasUncaughtErrorListeners());
  f.remove(d, "uncaughtError", b);
  EXPECT_FALSE(f.p.core->hasUncaughtErrorListeners());
}

TEST_F(ListenerRegistryTest, FrameEventListsAreJoinedByTheFirstListenerAndLeftWithTheLast) {
  events_test::RecordingDisplayList* dl = f.newDisplayList();
  events_test::StandInDisplayObject* sprite = f.newDisplayObject();
  sprite->displayList = dl;
  ScriptObject* a = f.listener(1);
  ScriptObject* b = f.listener(2);
  EXPECT_TRUE(f.add(sprite, "enterFrame", a));
  EXPECT_TRUE(f.add(sprite, "enterFrame", b));
  EXPECT_TRUE(f.add(sprite, "enterFrame", b, true)) << "another phase, still the same list";
  // Three registrations exist before this line: a, b and b in the other phase. The object must
  // stay on the list until the third is gone, so the log holds one join and one leave.
  EXPECT_TRUE(f.remove(sprite, "enterFrame", b, true));
  EXPECT_TRUE(f.remove(sprite, "enterFrame", a));
  EXPECT_TRUE(f.remove(sprite, "enterFrame", b));
  // A removal that finds nothing must not write a second leave.
  EXPECT_FALSE(f.remove(sprite, "enterFrame", b));
  EXPECT_EQ(dl->log, (std::vector<std::string>{"join enterFrame", "leave enterFrame"}));

  // Off every display list the player's own display list takes it; a
  // dispatcher that is no display object joins nothing.
  events_test::RecordingDisplayList* main = f.newDisplayList();
  // loose has no display list of its own, so its exitFrame listener joins this one through the
  // host.
  f.p.host.displayList = main;
  events_test::StandInDisplayObject* loose = f.newDisplayObject();
  f.add(loose, "exitFrame", a);
  f.add(f.newDispatcher(), "enterFrame", a);
  f.add(loose, "touchBegin", a);
  EXPECT_EQ(main->log, (std::vector<std::string>{"join exitFrame"}));
  EXPECT_EQ(main->touches, 0) << "touch counts are the object's own display list's";
  // sprite still has dl as its own display list, so its touch and gesture listeners are counted
  // there, in separate counters.
  f.add(sprite, "touchTap", a);
  f.add(sprite, "gesturePan", a);
  EXPECT_EQ(dl->touches, 1);
  EXPECT_EQ(dl->gestures, 1);
}

TEST_F(ListenerRegistryTest, ActivateListenersPutTheDispatcherOnThePlayersList) {
  EventDispatcherObject* d = f.newDispatcher();
  ScriptObject* a = f.listener(1);
  ScriptObject* b = f.listener(2);
  f.add(d, "activate", a);
  f.add(d, "activate", b);
  // Two listeners give one entry, because the list holds dispatchers and not listeners. The entry
  // must therefore stay until the second removal.
  EXPECT_EQ(f.p.core->activateList().liveCount(), 1u);
  EXPECT_TRUE(f.p.core->activateList().contains(d));
  f.remove(d, "activate", a);
  EXPECT_TRUE(f.p.core->activateList().contains(d));
  f.remove(d, "activate", b);
  EXPECT_FALSE(f.p.core->activateList().contains(d));
  // The deactivate list is separate from the activate list, which d has just left.
  f.add(d, "deactivate", a);
  EXPECT_TRUE(f.p.core->deactivateList().contains(d));
}

TEST_F(ListenerRegistryTest, RenderListenersOffTheStageWaitUntilTheObjectArrives) {
  events_test::StandInDisplayObject* parent = f.newDisplayObject();
  events_test::StandInDisplayObject* child = f.newDisplayObject(parent);
  // The flush starts at parent, and this link is what leads it to child.
  parent->firstChild = child;
  f.add(child, "render", f.listener(1));
  f.add(child, "render", f.listener(2));
  f.add(parent, "render", f.listener(3));
  events_test::RecordingDisplayList* dl = f.newDisplayList();
  // The listeners were added while neither object had a display list. Setting one here stands for
  // the arrival on the stage, and the flush then makes the registrations that were waiting.
  parent->displayList = child->displayList = dl;
  parent->flushPendingRendersInSubtree(true);
  // The two listeners of child share one registration and parent has its own, so three listeners
  // give two entries.
  EXPECT_EQ(dl->log, (std::vector<std::string>{"render+", "render+"})) << "one per object and context";
  // A flush uses up what was waiting, so a second one must register nothing again.
  parent->flushPendingRendersInSubtree(true);
  EXPECT_EQ(dl->log.size(), 2u);
}

TEST_F(ListenerRegistryTest, RemoveAllListenersLeavesTheListsOrWithoutRunningCodeChangesNothing) {
  events_test::RecordingDisplayList* dl = f.newDisplayList();
  events_test::StandInDisplayObject* sprite = f.newDisplayObject();
  sprite->displayList = dl;
  f.add(sprite, "enterFrame", f.listener(1));
  f.add(sprite, "activate", f.listener(2));

  // Without running code the removal must fail as a whole. The tables, the display list and the
  // activate list are checked one by one, since a removal that stopped halfway would leave them
  // out of step.
  f.runningCode.reset();
  EXPECT_EQ(f.thrownBy([&] { sprite->removeAllListeners(); }).id, 2000);
  EXPECT_NE(sprite->listenerTables(), nullptr);
  EXPECT_EQ(dl->log, (std::vector<std::string>{"join enterFrame"}));
  EXPECT_TRUE(f.p.core->activateList().contains(sprite));

  f.runningCode = std::make_unique<CodeContextFrame>(f.p.core, f.top->ownCodeContext());
  sprite->removeAllListeners();
  EXPECT_EQ(sprite->listenerTables(), nullptr);
  // The "render-" entry comes although sprite had no render listener, so the removal drops the
  // render registration without looking for one.
  EXPECT_EQ(dl->log, (std::vector<std::string>{"join enterFrame", "leave enterFrame", "render-"}));
  EXPECT_FALSE(f.p.core->activateList().contains(sprite));
}

TEST_F(ListenerRegistryTest, ListenersOfAStoppedMovieAreRemoved) {
  EventDispatcherObject* d = f.newDispatcher();
  f.add(d, "change", f.listener(1));
  // This movie shares domain and context with the fixture's movie. Removal must go by the movie
  // itself, or the listener would already be lost in the first call.
  player_vm_test::TestMovie other(f.p.domain.get(), &f.p.context);
  d->removeListenersOfScriptPlayer(&other);
  EXPECT_TRUE(d->hasEventListener(f.str("change")));
  d->removeListenersOfScriptPlayer(f.p.movie.get());
  EXPECT_FALSE(d->hasEventListener(f.str("change")));
}

}  // namespace
