// tests/api/events/event_propagation_test.cpp: delivery of events: the
// target of a plain dispatcher, the capture, target and bubble phases over a
// display chain (stand-in display objects), the stop flags, lists copied
// before delivery, the recursion limit, listener exceptions, dispatchEvent's
// clone, and the compiled members of EventDispatcher.
#include "api/events/event_dispatcher_class.h"

#include <gtest/gtest.h>

#include "tests/api/events/events_test_support.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_env.h"
#include "vm/core/method_frame.h"
#include "vm/core/pool_object.h"

namespace {

using namespace zemplar;
using events_test::Call;
using events_test::EventsFixture;
using events_test::StandInDisplayObject;

class EventPropagationTest : public ::testing::Test {
 protected:
  // Stage -> container -> sprite, all on the stage.
  void buildTree() {
    stage = f.newDisplayObject();
    stage->stageItself = true;
    container = f.newDisplayObject(stage, stage);
    sprite = f.newDisplayObject(container, stage);
  }

  EventsFixture f;
  StandInDisplayObject* stage = nullptr;
  StandInDisplayObject* container = nullptr;
  StandInDisplayObject* sprite = nullptr;
};

TEST_F(EventPropagationTest, APlainDispatcherDeliversAtTargetToItsOwnNonCaptureListeners) {
  EventDispatcherObject* d = f.newDispatcher();
  f.add(d, "change", f.listener(1));
  f.add(d, "change", f.listener(2), true);
  EventObject* e = f.newEvent("change", true);
  EXPECT_TRUE(d->dispatchEventFunction(e));
  EXPECT_EQ(f.journal, (std::vector<Call>{{1, 2, d}}));
  EXPECT_EQ(e->target(), d);
  // A dispatcher made with a target names that target.
  EventDispatcherObject* proxy = f.newDispatcher(d);
  f.add(proxy, "change", f.listener(3));
  EventObject* e2 = f.newEvent("change");
  static_cast<void>(proxy->dispatchEventFunction(e2));
  EXPECT_EQ(f.journal.back(), (Call{3, 2, d}));
  EXPECT_EQ(e2->target(), d);
}

TEST_F(EventPropagationTest, CaptureTargetAndBubbleRunOverTheChain) {
  buildTree();
  f.add(stage, "click", f.listener(1), true);
  f.add(container, "click", f.listener(2), true);
  f.add(sprite, "click", f.listener(9), true);  // capture listeners of the target do not run
  f.add(sprite, "click", f.listener(3));
  f.add(container, "click", f.listener(4));
  f.add(stage, "click", f.listener(5));
  EventObject* bubbling = f.newEvent("click", true);
  EXPECT_TRUE(sprite->dispatchEventFunction(bubbling));
  EXPECT_EQ(f.journal, (std::vector<Call>{{1, 1, stage}, {2, 1, container}, {3, 2, sprite}, {4, 3, container},
                                          {5, 3, stage}}));
  EXPECT_EQ(bubbling->target(), sprite);

  f.journal.clear();
  static_cast<void>(sprite->dispatchEventFunction(f.newEvent("click", false)));
  EXPECT_EQ(f.order(), (std::vector<int>{1, 2, 3})) << "no bubbling";

  f.journal.clear();
  static_cast<void>(stage->dispatchEventFunction(f.newEvent("click", true)));
  EXPECT_EQ(f.journal, (std::vector<Call>{{1, 1, stage}, {5, 2, stage}})) << "the Stage as target";

  f.journal.clear();
  sprite->hasNode = false;
  static_cast<void>(sprite->dispatchEventFunction(f.newEvent("click", true)));
  EXPECT_TRUE(f.journal.empty()) << "a display object without a node gets nothing";
}

TEST_F(EventPropagationTest, StopPropagationEndsAfterTheObjectAndStopImmediatePropagationAtOnce) {
  buildTree();
  struct Case {
    const char* what;
    void (EventObject::*stop)();
    std::vector<int> ran;
  };
  const Case cases[] = {
      {"stopPropagation", &EventObject::stopPropagation, {1, 2}},
      {"stopImmediatePropagation", &EventObject::stopImmediatePropagation, {1}},
  };
  for (const Case& c : cases) {
    StandInDisplayObject* box = f.newDisplayObject(stage, stage);
    StandInDisplayObject* leaf = f.newDisplayObject(box, stage);
    f.add(box, "click", f.listener(1, [&](EventObject* e) { (e->*c.stop)(); }), true);
    f.add(box, "click", f.listener(2), true);
    f.add(leaf, "click", f.listener(3));
    f.journal.clear();
    EventObject* e = f.newEvent("click", true);
    static_cast<void>(leaf->dispatchEventFunction(e));
    EXPECT_EQ(f.order(), c.ran) << c.what;
  }
}

TEST_F(EventPropagationTest, ListenersAddedOrRemovedDuringADeliveryDoNotChangeIt) {
  EventDispatcherObject* d = f.newDispatcher();
  ScriptObject* late = f.listener(9);
  ScriptObject* second = f.listener(2);
  f.add(d, "change", f.listener(1, [&](EventObject*) {
          f.add(d, "change", late);
          f.remove(d, "change", second);
        }));
  f.add(d, "change", second);
  static_cast<void>(d->dispatchEventFunction(f.newEvent("change")));
  EXPECT_EQ(f.order(), (std::vector<int>{1, 2})) << "the removed one still runs once, the new one not yet";
  f.journal.clear();
  static_cast<void>(d->dispatchEventFunction(f.newEvent("change")));
  EXPECT_EQ(f.order(), (std::vector<int>{1, 9}));
}

TEST_F(EventPropagationTest, ABucketAddedBelowDuringADeliveryPassesOverNoBucket) {
  // Buckets at 10 and 0; the priority-10 listener adds one at -1, which puts
  // a new bucket in front of both. Every bucket still runs, in priority order.
  EventDispatcherObject* d = f.newDispatcher();
  ScriptObject* lowest = f.listener(3);
  f.add(d, "change", f.listener(2), false, 0);
  f.add(d, "change", f.listener(1, [&](EventObject*) { f.add(d, "change", lowest, false, -1); }), false, 10);
  static_cast<void>(d->dispatchEventFunction(f.newEvent("change")));
  EXPECT_EQ(f.order(), (std::vector<int>{1, 2, 3}));

  // A bucket added above the one running is not gone back to.
  f.journal.clear();
  EventDispatcherObject* e = f.newDispatcher();
  f.add(e, "change", f.listener(5, [&](EventObject*) { f.add(e, "change", f.listener(4), false, 20); }), false, 0);
  static_cast<void>(e->dispatchEventFunction(f.newEvent("change")));
  EXPECT_EQ(f.order(), (std::vector<int>{5}));
}

TEST_F(EventPropagationTest, NestedDispatchesBeyondTheLimitRaise2094Once) {
  StandInDisplayObject* object = f.newDisplayObject();
  int runs = 0;
  int errors = 0;
  int silentAttempts = 0;
  f.add(object, "deep", f.listener(1, [&](EventObject*) {
          ++runs;
          // Each listener dispatches again; the deepest one tries twice.
          const bool deepest = object->dispatchDepth() == 256;
          for (int attempt = 0; attempt < (deepest ? 2 : 1); ++attempt) {
            const vm_test::ThrownError e =
                f.thrownBy([&] { static_cast<void>(object->dispatchEventFunction(f.newEvent("deep"))); });
            if (e.thrown) {
              ++errors;
              EXPECT_EQ(e.message, "Error #2094: Event dispatch recursion overflow.");
              EXPECT_EQ(object->dispatchDepth(), 256u) << "the failed attempt left the depth alone";
            } else if (deepest) {
              ++silentAttempts;
            }
          }
        }));
  static_cast<void>(object->dispatchEventFunction(f.newEvent("deep")));
  EXPECT_EQ(runs, 256);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(silentAttempts, 1) << "the second attempt at the limit delivers and throws nothing";
  EXPECT_EQ(object->dispatchDepth(), 0u);
  // Once everything completed, dispatching works as before.
  runs = 0;
  errors = 0;
  static_cast<void>(object->dispatchEventFunction(f.newEvent("deep")));
  EXPECT_EQ(runs, 256);
  EXPECT_EQ(errors, 1);
}

TEST_F(EventPropagationTest, AListenersErrorIsReportedAndTheNextListenerRuns) {
  EventDispatcherObject* d = f.newDispatcher();
  f.add(d, "change", f.listener(1, [&](EventObject*) { f.top->throwTypeError(1009); }));
  f.add(d, "change", f.listener(2));
  EXPECT_TRUE(d->dispatchEventFunction(f.newEvent("change")));
  EXPECT_EQ(f.order(), (std::vector<int>{1, 2}));
  ASSERT_FALSE(f.p.host.lines.empty());
  EXPECT_NE(f.p.host.lines.front().find("TypeError: Error #1009"), std::string::npos) << f.p.host.lines.front();
}

// A listener that runs past the time limit twice ends the scripts. That
// end, which no script may catch, is no error of the listener: it is not
// reported, no later listener of the dispatch runs, and it goes on to what
// dispatched; no listener runs after it. It used to be reported like an
// error, and the next listener ran with the limit off.
TEST_F(EventPropagationTest, TheEndOfScriptsInAListenerEndsItsDispatch) {
  DudCore::setCurrentCore(f.top);
  EventDispatcherObject* d = f.newDispatcher();
  f.add(d, "change", f.listener(1, [&](EventObject*) {
    // The first time-out is caught, as a script may catch it; the second
    // ends the scripts.
    EXPECT_EQ(f.thrownBy([&] { f.p.core->interrupt(nullptr, PlayerDudCore::kInterruptTimeout); }).id, 1502);
    f.p.core->interrupt(nullptr, PlayerDudCore::kInterruptTimeout);
  }));
  f.add(d, "change", f.listener(2));
  const vm_test::ThrownError ended =
      f.thrownBy([&] { static_cast<void>(d->dispatchEventFunction(f.newEvent("change"))); });
  EXPECT_EQ(ended.message, "Error #1503: A script failed to exit after 30 seconds and was terminated.");
  EXPECT_EQ(f.order(), (std::vector<int>{1}));
  EXPECT_EQ(f.p.host.lines, std::vector<std::string>{}) << "not reported";
  EXPECT_TRUE(f.p.core->scriptsTerminated());
  EXPECT_FALSE(f.p.core->isWatchdogArmed());

  f.journal.clear();
  EXPECT_FALSE(f.thrownBy([&] { static_cast<void>(d->dispatchEventFunction(f.newEvent("change"))); }).thrown);
  EXPECT_EQ(f.order(), std::vector<int>{});
  DudCore::setCurrentCore(nullptr);
}

// A script calls a native that dispatches an event of its own (a display
// change, a status), and a listener of that event ends the scripts. The
// native's dispatch takes the end and returns, so the script goes on: it
// meets the end at its next stack check, and is not left running with its
// limit spent. The end is left for no script after the run.
TEST_F(EventPropagationTest, TheEndOfScriptsInANativesDispatchEndsTheScriptThatCalledIt) {
  DudCore::setCurrentCore(f.top);
  EventDispatcherObject* outer = f.newDispatcher();
  EventDispatcherObject* inner = f.newDispatcher();
  auto* env = new (f.p.gc) MethodEnv(f.p.core, f.p.core->abc().builtinPool->methods.get(0), nullptr);
  vm_test::ThrownError next;
  f.add(outer, "change", f.listener(1, [&](EventObject*) {
    // The listener's script, running compiled code, calls the native.
    MethodFrame script;
    script.previous = f.p.core->frames().methodFrames;
    script.word = reinterpret_cast<std::uintptr_t>(env);
    f.p.core->frames().methodFrames = &script;
    static_cast<void>(inner->dispatchSimpleEvent(f.str("inner"), false, false));
    next = f.thrownBy([] { DudCore::stackCheck(); });
    f.p.core->frames().methodFrames = script.previous;
  }));
  f.add(inner, "inner", f.listener(2, [&](EventObject*) {
    static_cast<void>(f.thrownBy([&] { f.p.core->interrupt(nullptr, PlayerDudCore::kInterruptTimeout); }));
    f.p.core->interrupt(nullptr, PlayerDudCore::kInterruptTimeout);
  }));
  static_cast<void>(outer->dispatchSimpleEvent(f.str("change"), false, false));
  EXPECT_EQ(f.order(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(f.p.core->scriptsTerminated());
  EXPECT_EQ(next.message, "Error #1503: A script failed to exit after 30 seconds and was terminated.");
  EXPECT_EQ(f.p.core->pendingInterrupt(), 0) << "left for no later code";
  EXPECT_EQ(f.p.host.lines, std::vector<std::string>{}) << "not reported";
  DudCore::setCurrentCore(nullptr);
}

// The same with the script running outside any timed run (a timeline
// object's constructor, a movie's first script): no run ends after it to
// take back an end left for it, so none is left. One left behind would
// fail whatever native work checks the stack next (the shared objects'
// write at shutdown), long after the script returned.
TEST_F(EventPropagationTest, TheEndOfScriptsInANativesDispatchOutsideATimedRunIsNotLeftBehind) {
  DudCore::setCurrentCore(f.top);
  EventDispatcherObject* inner = f.newDispatcher();
  auto* env = new (f.p.gc) MethodEnv(f.p.core, f.p.core->abc().builtinPool->methods.get(0), nullptr);
  f.add(inner, "inner", f.listener(1, [&](EventObject*) {
    static_cast<void>(f.thrownBy([&] { f.p.core->interrupt(nullptr, PlayerDudCore::kInterruptTimeout); }));
    f.p.core->interrupt(nullptr, PlayerDudCore::kInterruptTimeout);
  }));
  // The script calls the native and returns before its next stack check.
  MethodFrame script;
  script.previous = f.p.core->frames().methodFrames;
  script.word = reinterpret_cast<std::uintptr_t>(env);
  f.p.core->frames().methodFrames = &script;
  static_cast<void>(inner->dispatchSimpleEvent(f.str("inner"), false, false));
  f.p.core->frames().methodFrames = script.previous;
  EXPECT_TRUE(f.p.core->scriptsTerminated());
  EXPECT_EQ(f.p.core->pendingInterrupt(), 0);
  EXPECT_FALSE(f.thrownBy([&] { f.p.core->checkStack(f.top); }).thrown) << "later native work is not ended";
  DudCore::setCurrentCore(nullptr);
}

TEST_F(EventPropagationTest, DispatchEventReturnsFalseOnlyForAPreventedCancelableEvent) {
  EventDispatcherObject* d = f.newDispatcher();
  const auto dispatch = [&](EventObject* e) {
    return f.top->callMethodWithFormat<"o">(d->toAtom(), f.str("dispatchEvent"), e) == atom::kTrue;
  };
  EXPECT_TRUE(dispatch(f.newEvent("change", false, true))) << "nobody listens";
  f.add(d, "change", f.listener(1, [](EventObject* e) { e->preventDefault(); }));
  EXPECT_FALSE(dispatch(f.newEvent("change", false, true)));
  EXPECT_TRUE(dispatch(f.newEvent("change", false, false)));
  // A dispatched event goes out again as a clone.
  ScriptObject* seen = nullptr;
  f.add(d, "again", f.listener(2, [&](EventObject* e) { seen = e; }));
  EventObject* first = f.newEvent("again");
  static_cast<void>(dispatch(first));
  EXPECT_EQ(seen, first);
  static_cast<void>(dispatch(first));
  EXPECT_NE(seen, first);
  EXPECT_EQ(static_cast<EventObject*>(seen)->target(), d);
  // dispatchEventFunction itself skips an event that has a target.
  seen = nullptr;
  EXPECT_TRUE(d->dispatchEventFunction(first));
  EXPECT_EQ(seen, nullptr);
  // A player that may not run script dispatches nothing.
  f.p.host.blocked = true;
  EXPECT_TRUE(d->dispatchEventFunction(f.newEvent("again")));
  EXPECT_EQ(seen, nullptr);
}

TEST_F(EventPropagationTest, WillTriggerAsksTheWholeChain) {
  buildTree();
  EXPECT_FALSE(sprite->willTrigger(f.str("click")));
  f.add(stage, "click", f.listener(1));
  EXPECT_TRUE(sprite->willTrigger(f.str("click")));
  EXPECT_FALSE(sprite->hasEventListener(f.str("click")));
  EXPECT_FALSE(f.newDispatcher()->willTrigger(f.str("click")));
}

TEST_F(EventPropagationTest, ADispatcherPrintsAsObjectsDoAndTrimsHeaderValues) {
  EventDispatcherObject* d = f.newDispatcher();
  const Atom text = f.top->callMethodWithFormat<"">(d->toAtom(), f.str("toString"));
  EXPECT_EQ(f.text(f.p.core->atomToString(text)), "[object EventDispatcher]");
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{" 1", "1"}, {"\t2 ", "2"}, {" \t \t", ""}, {"", ""}, {"a b\r", "a b\r"}, {"\n x", "\n x"}};
  for (const auto& c : cases) EXPECT_EQ(f.text(trimHeaderValue(f.p.core, f.p.core->newStringLatin1(c.in))), c.out) << c.in;
  // The status call reaches the listener once at its target and reports
  // nothing.
  f.add(d, "httpResponseStatus", f.listener(1));
  EventDispatcherClass::invokeDispatchHttpStatusEvent(d, nullptr, false, false, 200, f.str("u"),
                                                      f.str("A: 1\r\nB:\t2 \r\nC"));
  EXPECT_EQ(f.journal, (std::vector<Call>{{1, 2, d}}));
  EXPECT_TRUE(f.p.host.lines.empty());
}

}  // namespace
