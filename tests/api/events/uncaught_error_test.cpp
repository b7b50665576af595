// Tests of the uncaught-error walk over stand-in loaders and loader infos
// (the display API's are not here yet): which relays take part, the order
// of capture, target and bubble, preventDefault silencing the console
// report, listeners that throw or stop the propagation, and no event at all
// while nobody listens for uncaughtError.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "api/events/uncaught_error_propagation.h"
#include "tests/api/events/events_test_support.h"
#include "tests/player/core/time_limit_test_support.h"

namespace events_test {
namespace {

constexpr std::uint32_t kUncaughtErrorEventsClass = 324;
constexpr std::uint32_t kErrorEventClass = 380;

class AllowingContext : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
};
class RefusingContext : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext* other, bool) override { return other == this; }
};

// Loaders and loader infos as plain dispatchers, each with its own
// UncaughtErrorEvents object and the context its access is tested with.
class StandInRelays : public UncaughtErrorRelays {
 public:
  ScriptObject* loaderInfoOfContext(ScriptSecurityContext* context) override {
    ++asked;
    auto it = own.find(context);
    return it != own.end() ? it->second : nullptr;
  }
  ScriptObject* loaderOf(ScriptObject* info) override { return find(loaders, info); }
  ScriptObject* enclosingLoaderInfo(ScriptObject* loader) override { return find(enclosing, loader); }
  ScriptSecurityContext* securityContextOf(ScriptObject* relay) override {
    auto it = contexts.find(relay);
    return it != contexts.end() ? it->second : nullptr;
  }
  EventDispatcherObject* uncaughtErrorEventsOf(ScriptObject* relay) override {
    auto it = events.find(relay);
    return it != events.end() ? it->second : nullptr;
  }

  std::map<ScriptSecurityContext*, ScriptObject*> own;
  std::map<ScriptObject*, ScriptObject*> loaders, enclosing;
  std::map<ScriptObject*, ScriptSecurityContext*> contexts;
  std::map<ScriptObject*, EventDispatcherObject*> events;
  int asked = 0;

 private:
  static ScriptObject* find(const std::map<ScriptObject*, ScriptObject*>& m, ScriptObject* key) {
    auto it = m.find(key);
    return it != m.end() ? it->second : nullptr;
  }
};

// A main movie whose loader loaded a middle movie whose loader loaded the
// failing child movie:
//   mainInfo (no loader) <- midLoader ; midInfo <- childLoader ; childInfo
class UncaughtErrorTest : public ::testing::Test {
 protected:
  UncaughtErrorTest() {
    f.services.setUncaughtErrorRelays(&relays);
    mainInfo = relay();
    midLoader = relay();
    midInfo = relay();
    childLoader = relay();
    childInfo = relay();
    relays.own[failing()] = childInfo;
    relays.loaders[childInfo] = childLoader;
    relays.enclosing[childLoader] = midInfo;
    relays.loaders[midInfo] = midLoader;
    relays.enclosing[midLoader] = mainInfo;
  }
  ~UncaughtErrorTest() override { f.services.setUncaughtErrorRelays(nullptr); }

  // The creator context of the dispatchers the tests make.
  ScriptSecurityContext* failing() { return &f.p.context; }
  ScriptObject* relay() {
    EventDispatcherObject* r = f.newDispatcher();
    ScriptObject* made = f.top->constructWithFormat<"">(f.top->playerClass(kUncaughtErrorEventsClass));
    relays.events[r] = f.p.kept->keep(static_cast<EventDispatcherObject*>(made));
    relays.contexts[r] = &allowing;
    return r;
  }
  EventDispatcherObject* events(ScriptObject* r) { return relays.events.at(r); }
  void listen(ScriptObject* r, int id, bool capture, std::function<void(EventObject*)> action = nullptr) {
    f.add(events(r), "uncaughtError", f.listener(id, std::move(action)), capture);
  }
  // An "error" ErrorEvent nobody listens to, dispatched from script.
  void raiseUnhandledError() {
    EventDispatcherObject* d = f.newDispatcher();
    ScriptObject* error = f.top->constructWithFormat<"SbbSi">(f.top->playerClass(kErrorEventClass), f.str("error"),
                                                               false, false, f.str("broken"), 7);
    static_cast<void>(f.top->callMethodWithFormat<"o">(d->toAtom(), f.str("dispatchEvent"), error));
  }
  std::size_t consoleLines() const { return f.p.host.lines.size(); }

  EventsFixture f;
  StandInRelays relays;
  AllowingContext allowing;
  RefusingContext refusing;
  ScriptObject *mainInfo, *midLoader, *midInfo, *childLoader, *childInfo;
};

TEST_F(UncaughtErrorTest, WithoutListenersNoEventIsMadeAndTheConsoleHasTheReport) {
  const std::size_t before = consoleLines();
  raiseUnhandledError();
  EXPECT_EQ(relays.asked, 0) << "no uncaughtError listener: no walk";
  ASSERT_EQ(consoleLines(), before + 1);
  EXPECT_NE(f.p.host.lines.back().find("text=broken"), std::string::npos) << f.p.host.lines.back();
}

TEST_F(UncaughtErrorTest, CaptureRunsOuterToInnerThenTheTargetThenBubbling) {
  int id = 0;
  for (ScriptObject* r : {mainInfo, midLoader, midInfo, childLoader}) {
    listen(r, ++id, true);
    listen(r, id + 10, false);
  }
  listen(childInfo, 20, false);
  listen(childInfo, 21, true);  // the target phase calls only non-capture listeners
  raiseUnhandledError();
  EXPECT_EQ(f.order(), std::vector<int>({1, 3, 2, 4, 20, 14, 13, 12, 11}))
      << "main info, then mid info before mid loader, then the child's loader; the child info; back out";
  const std::vector<std::uint32_t> phases = {1, 1, 1, 1, 2, 3, 3, 3, 3};
  for (std::size_t i = 0; i < f.journal.size() && i < phases.size(); ++i) EXPECT_EQ(f.journal[i].phase, phases[i]) << i;
  EXPECT_EQ(f.journal[0].currentTarget, mainInfo);
  EXPECT_EQ(f.journal[4].currentTarget, childInfo);
}

TEST_F(UncaughtErrorTest, PreventDefaultSilencesTheConsoleAndThrowingListenersStopNothing) {
  listen(mainInfo, 1, false, [&](EventObject*) {
    f.p.core->throwPlayerError(f.top->errorClass(), 1001, f.str("listener"));
  });
  listen(childInfo, 2, false);
  const std::size_t before = consoleLines();
  raiseUnhandledError();
  EXPECT_EQ(f.order(), std::vector<int>({2, 1}));
  EXPECT_EQ(consoleLines(), before + 1) << "the thrown error makes no report of its own";

  f.journal.clear();
  listen(midInfo, 3, false, [](EventObject* e) { e->preventDefault(); });
  raiseUnhandledError();
  EXPECT_EQ(f.order(), std::vector<int>({2, 3, 1}));
  EXPECT_EQ(consoleLines(), before + 1) << "prevented: no console line";
}

// A listener that runs past the time limit twice ends the scripts: no
// uncaughtError listener runs after it, on its relay or on the next ones
// (the next ran with the limit off).
TEST_F(UncaughtErrorTest, TheEndOfScriptsInAListenerEndsTheWalk) {
  DudCore::setCurrentCore(f.top);
  listen(mainInfo, 1, false);
  listen(childInfo, 2, false, [&](EventObject*) {
    // The first time-out is caught, as a script may catch it; the second
    // ends the scripts.
    EXPECT_EQ(f.thrownBy([&] { f.p.core->interrupt(nullptr, PlayerDudCore::kInterruptTimeout); }).id, 1502);
    f.p.core->interrupt(nullptr, PlayerDudCore::kInterruptTimeout);
  });
  listen(childInfo, 3, false);
  raiseUnhandledError();
  EXPECT_EQ(f.order(), std::vector<int>({2}));
  EXPECT_TRUE(f.p.core->scriptsTerminated());
  DudCore::setCurrentCore(nullptr);
}

// An error reported inside a timed run (a frame script's, a listener's or
// a timer's) to an uncaughtError listener leaves the run's deadline as it
// was: a loop of the run after the report is still stopped by the limit.
// The walk used to disarm the limit after each listener, so the run went
// on with none. A report outside any run gives each listener a limit of
// its own.
TEST_F(UncaughtErrorTest, AReportKeepsTheTimeLimitOfTheRunItHappensIn) {
  VirtualClock clock{1000000000};
  const ScopedHostClock installed{clock};
  DudCore::setCurrentCore(f.top);
  listen(childInfo, 1, false);
  EventDispatcherObject* source = f.newDispatcher();
  f.add(source, "change", f.listener(2, [&](EventObject*) { f.p.core->throwPlayerError(f.top->errorClass(), 1001); }));
  enum Way { kUnhandledErrorEvent, kThrowingListenerOfANativesDispatch };
  struct Case {
    const char* name;
    bool inAListener;  // the run is a listener's (else a frame script's or timer's entry)
    Way way;
  };
  const Case cases[] = {
      {"frame script or timer, unhandled error event", false, kUnhandledErrorEvent},
      {"frame script or timer, a native's dispatch", false, kThrowingListenerOfANativesDispatch},
      {"listener, unhandled error event", true, kUnhandledErrorEvent},
      {"listener, a native's dispatch", true, kThrowingListenerOfANativesDispatch},
  };
  for (const Case& c : cases) {
    f.journal.clear();
    std::int64_t deadline = 0;
    vm_test::ThrownError loop;
    const auto run = [&] {
      deadline = f.p.core->watchdogDeadline();
      clock.advanceMilliseconds(2000);
      if (c.way == kUnhandledErrorEvent) {
        raiseUnhandledError();
      } else {
        static_cast<void>(source->dispatchSimpleEvent(f.str("change"), false, false));
      }
      EXPECT_TRUE(f.p.core->isWatchdogArmed()) << c.name;
      EXPECT_EQ(f.p.core->watchdogDeadline(), deadline) << c.name << ": the run's own deadline";
      loop = time_limit_test::loopUntilStopped(f.p.core, clock);
    };
    if (c.inAListener) {
      EventDispatcherObject* outer = f.newDispatcher();
      f.add(outer, "run", f.listener(3, [&](EventObject*) { run(); }));
      static_cast<void>(outer->dispatchSimpleEvent(f.str("run"), false, false));
    } else {
      const PlayerDudCore::ScriptEntryScope entry(f.p.core);
      run();
    }
    const std::vector<int> order = f.order();
    EXPECT_NE(std::find(order.begin(), order.end(), 1), order.end()) << c.name << ": reported";
    EXPECT_EQ(loop.id, 1502) << c.name << ": the loop after the report is stopped";
    EXPECT_FALSE(f.p.core->isWatchdogArmed()) << c.name << ": the run's end takes the limit down";
  }

  // Reported outside any run, a listener that loops is stopped too.
  f.journal.clear();
  vm_test::ThrownError own;
  listen(mainInfo, 4, false, [&](EventObject*) { own = time_limit_test::loopUntilStopped(f.p.core, clock); });
  raiseUnhandledError();
  EXPECT_EQ(own.id, 1502) << "the listener's own limit";
  EXPECT_FALSE(f.p.core->isWatchdogArmed());
  DudCore::setCurrentCore(nullptr);
}

TEST_F(UncaughtErrorTest, StopPropagationInACaptureListenerEndsTheWalk) {
  listen(midLoader, 1, true, [](EventObject* e) { e->stopPropagation(); });
  listen(childLoader, 2, true);
  listen(childInfo, 3, false);
  listen(mainInfo, 4, false);
  raiseUnhandledError();
  EXPECT_EQ(f.order(), std::vector<int>({1}));

  f.journal.clear();
  listen(midInfo, 5, true, [](EventObject* e) { e->stopImmediatePropagation(); });
  raiseUnhandledError();
  EXPECT_EQ(f.order(), std::vector<int>({5})) << "the record's loader does not run after an immediate stop";
}

// A capture listener of an outer relay detaches the child's loader (its
// last holder lets go) and a collection runs: the walk still holds the
// loader, whose listeners run on a live object.
TEST_F(UncaughtErrorTest, TheWalkKeepsItsRelaysAliveWhileListenersRun) {
  // The loader's one holder, a root the first listener empties.
  struct Holder {
    explicit Holder(Vxgc::GC* gc, ScriptObject* o) : object(o), root(gc, &object, sizeof object) { o->incrementRef(); }
    void drop() {
      if (object == nullptr) return;
      object->decrementRef();
      object = nullptr;
    }
    ~Holder() { drop(); }
    ScriptObject* object;
    Vxgc::GCRoot root;
  };
  ScriptObject* loader = f.top->constructWithFormat<"o">(
      f.top->playerClass(EventDispatcherObject::kEventDispatcherClass), nullptr);
  Holder holder(f.p.gc, loader);
  ScriptObject* events = f.top->constructWithFormat<"">(f.top->playerClass(kUncaughtErrorEventsClass));
  relays.events[loader] = f.p.kept->keep(static_cast<EventDispatcherObject*>(events));
  relays.contexts[loader] = &allowing;
  relays.loaders[childInfo] = loader;
  relays.enclosing[loader] = midInfo;
  Vxgc::GCWeakRef* weak = f.p.kept->keepPlain(f.p.gc->getWeakRef(loader));
  loader = nullptr;

  listen(mainInfo, 1, true, [&](EventObject*) {
    holder.drop();
    f.p.gc->collect(false);
  });
  bool aliveWhenCalled = false;
  listen(holder.object, 2, true, [&](EventObject* e) {
    aliveWhenCalled = !weak->isNull() && e->currentTarget() == weak->get();
  });
  EventObject* event = f.p.kept->keep(f.newEvent("uncaughtError", true, true));
  static_cast<void>(dispatchUncaughtErrorEvent(f.p.core, relays, failing(), event));
  EXPECT_EQ(f.order(), std::vector<int>({1, 2}));
  EXPECT_TRUE(aliveWhenCalled);
}

TEST_F(UncaughtErrorTest, RelaysThatMayNotAccessTheFailingCodeAreLeftOut) {
  relays.contexts[midInfo] = &refusing;
  UncaughtErrorPath path = buildUncaughtErrorPath(relays, failing());
  EXPECT_EQ(path.own, childInfo);
  ASSERT_EQ(path.records.size(), 3u);
  EXPECT_EQ(path.records[0].loaderInfo, nullptr) << "the own loader info is the target, never a relay";
  EXPECT_EQ(path.records[0].loader, childLoader);
  EXPECT_EQ(path.records[1].loaderInfo, nullptr) << "refused";
  EXPECT_EQ(path.records[1].loader, midLoader);
  EXPECT_EQ(path.records[2].loaderInfo, mainInfo);
  EXPECT_EQ(path.records[2].loader, nullptr);

  relays.contexts[childLoader] = &refusing;
  path = buildUncaughtErrorPath(relays, failing());
  ASSERT_EQ(path.records.size(), 1u) << "a refused loader ends the path";
  EXPECT_EQ(path.records[0].loader, nullptr);

  relays.own.clear();
  path = buildUncaughtErrorPath(relays, failing());
  EXPECT_EQ(path.own, nullptr);
  EXPECT_TRUE(path.records.empty());
}

// A Loader placed inside its own loaded content (or a ring of two) makes
// the way up come back to a relay already passed: the path ends there, and
// every relay hears the event once in each phase.
TEST_F(UncaughtErrorTest, APathThatComesBackToARelayEndsThere) {
  struct Case {
    const char* what;
    std::map<ScriptObject*, ScriptObject*> enclosing;
    std::size_t records;
    std::vector<int> order;
  };
  const Case cases[] = {
      {"the child's loader inside the child", {{childLoader, childInfo}}, 1, {4, 20, 14}},
      {"the mid loader inside the child", {{childLoader, midInfo}, {midLoader, childInfo}}, 2, {3, 2, 4, 20, 14, 13, 12}},
  };
  for (const Case& c : cases) {
    relays.enclosing = c.enclosing;
    const UncaughtErrorPath path = buildUncaughtErrorPath(relays, failing());
    EXPECT_EQ(path.records.size(), c.records) << c.what;
  }
  int id = 0;
  for (ScriptObject* r : {mainInfo, midLoader, midInfo, childLoader}) {
    listen(r, ++id, true);
    listen(r, id + 10, false);
  }
  listen(childInfo, 20, false);
  for (const Case& c : cases) {
    relays.enclosing = c.enclosing;
    f.journal.clear();
    raiseUnhandledError();
    EXPECT_EQ(f.order(), c.order) << c.what;
  }
}

}  // namespace
}  // namespace events_test
