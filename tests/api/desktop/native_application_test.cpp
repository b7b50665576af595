// The application object: its identity and fixed answers, the idle mode and
// threshold, invoke events replayed to late listeners (timers on a virtual
// clock), opened files, network changes debounced by 2000 ms, exit, and the
// application's enumerations and updaters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/desktop/application_object.h"
#include "api/desktop/system_updater.h"
#include "api/events/timer.h"
#include "platform/host/application_exit.h"
#include "player/core/core_player.h"
#include "player/core/interval_manager.h"
#include "player/core/network_detector.h"
#include "tests/api/display/display_api_test_support.h"
#include "vm/core/array_object.h"

namespace display_api_test {
namespace {

// Numeric class ids that the tests hand to cls() to get a class object. Instances are made of the
// first two; the other two are only read for their string constants.
constexpr std::uint32_t kInvokeEventClass = 279;
constexpr std::uint32_t kUpdaterClass = 40;
constexpr std::uint32_t kInvokeEventReasonClass = 30;
constexpr std::uint32_t kNotificationTypeClass = 39;

// A detector with no platform behind it: installing the notification does nothing, so a change
// happens only when a test calls reportChange().
struct CountingDetector final : NetworkDetector {
  explicit CountingDetector(CorePlayer& player) : NetworkDetector(player) {}
  void installChangeNotification() override {}
  bool isLocalAddress(const PlatformSocketAddress*) override { return true; }
  std::int32_t usableIPv4AddressCount() override { return 0; }
};

// Keeps the detector it hands out, so the test can see when the player asked for one and can then
// report changes through it. The pointer is only borrowed: this factory never deletes it.
struct DetectorFactory final : NetworkDetectorFactory {
  NetworkDetector* createDetector(CorePlayer& player) override {
    made = new CountingDetector(player);
    return made;
  }
  // Null until createDetector() runs, which lets a test prove that nothing but a listener started
  // the detector.
  NetworkDetector* made = nullptr;
};

// Each test gets a fresh player stage with one application object in the application sandbox. Time
// moves only through pass(), and deliveries are recorded in heard, so timer tests are exact and
// never sleep. Tests clear heard and host.lines between steps, because both keep growing.
class NativeApplicationTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  NativeApplicationTest() {
    // The sandbox decides what script may do: under kRemote the idle mode accessors throw
    // SecurityError 3205.
    context.sandbox = ScriptSecurityContext::kApplication;
    core->createNativeApplication(top, str("2.0.0.11380"), 11380);
    app = static_cast<ApplicationObject*>(core->getNativeApplication());
  }
  // The network test's factory is a local of the test body, so the player must let go of it here,
  // while the inherited stage still exists. Tests that attached nothing pass through the same two
  // calls.
  ~NativeApplicationTest() override {
    stage.player->attachNetworkDetectorFactory(nullptr);
    stage.player->attachScriptEngine(nullptr);
  }

  // One frame step's interval pass after the stage's virtual clock moved on.
  void pass(std::uint64_t advanceMs = 0) {
    // The clock moves before the intervals fire, so a timer due exactly at the new time runs in
    // this same pass. With 0 only what is already due runs.
    stage.clock.advanceMilliseconds(advanceMs);
    stage.player->intervals().fireIntervals();
  }
  ScriptObject* invokeEvent() {
    // The two false values are the event's bubbles and cancelable.
    return kept->keep(top->constructWithFormat<"Sbb">(cls(kInvokeEventClass), str("invoke"), false, false));
  }
  // Folds success and failure into one string, such as "ArgumentError 2004" or "none", so one
  // table can hold accepted and refused values side by side.
  std::string errorOf(const std::function<void()>& f) {
    const vm_test::ThrownError e = thrownBy(f);
    return e.thrown ? e.className + " " + std::to_string(e.id) : "none";
  }
  bool consoleHas(const std::string& text) const {
    for (const std::string& line : host.lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // One entry for each delivery, in order: {1, 1} means listener 1 ran twice, not that two
  // listeners ran.
  std::vector<int> heardIds() {
    std::vector<int> ids;
    for (const Heard& h : heard) ids.push_back(h.listener);
    return ids;
  }
  std::string textOf(Atom value) { return vm_test::text(core->atomToString(value)); }

  ApplicationObject* app = nullptr;
};

TEST_F(NativeApplicationTest, OneObjectWithTheRuntimesIdentityThatScriptCannotMake) {
  ClassClosure* application = cls(ApplicationObject::kPlayerClassId);
  EXPECT_EQ(get(application, "nativeApplication"), app->toAtom());
  // Read a second time on purpose: a getter that made a new object on each read would pass the
  // first check and fail here.
  EXPECT_EQ(get(application, "nativeApplication"), app->toAtom());
  EXPECT_EQ(errorOf([&] { static_cast<void>(top->constructWithFormat<"">(application)); }), "ArgumentError 2012");
  EXPECT_EQ(textOf(get(app, "runtimeVersion")), "2.0.0.11380");
  EXPECT_EQ(get(app, "runtimePatchLevel"), core->intToAtom(11380));

  // No identifier: the console says so and nothing is thrown.
  host.lines.clear();
  EXPECT_EQ(errorOf([&] { static_cast<void>(get(app, "applicationID")); }), "none");
  EXPECT_TRUE(consoleHas("2044")) << (host.lines.empty() ? "" : host.lines.front());
  EXPECT_TRUE(consoleHas("missing appId"));
  core->setApplicationId(str("org.example.tapper"));
  host.lines.clear();
  EXPECT_EQ(textOf(get(app, "applicationID")), "org.example.tapper");
  EXPECT_TRUE(host.lines.empty());

  // Facilities this platform lacks answer fixed values.
  struct Read {
    // Either the application object or its class, since the supports... properties are static.
    ScriptObject* object;
    const char* name;
    Atom expected;
  };
  const Read reads[] = {
      {app, "autoExit", atom::kTrue},
      {app, "startAtLogin", atom::kFalse},
      {app, "icon", atom::kNullObject},
      {app, "applicationDescriptor", atom::kNullObject},
      {app, "activeWindow", atom::kNullObject},
      {app, "openedWindows", atom::kNullObject},
      {app, "menu", atom::kNullObject},
      {app, "timeSinceLastUserInput", core->intToAtom(-1)},
      {application, "supportsMenu", atom::kFalse},
      {application, "supportsDockIcon", atom::kFalse},
      {application, "supportsSystemTrayIcon", atom::kFalse},
  };
  set(app, "startAtLogin", atom::kTrue);
  set(app, "menu", top->constructWithFormat<"">(cls(336))->toAtom());
  // startAtLogin and menu were assigned just before, so their rows also show that those writes
  // have no effect.
  for (const Read& r : reads) EXPECT_EQ(get(r.object, r.name), r.expected) << r.name;
  // Names of a later API version than this content's: their natives.
  auto* applicationClass = static_cast<ApplicationClass*>(application);
  EXPECT_TRUE(applicationClass->get_supportsDefaultApplication());
  EXPECT_TRUE(applicationClass->get_supportsStartAtLogin());
  for (const char* command : {"copy", "cut", "paste", "clear", "selectAll"})
    EXPECT_EQ(call(app, command), atom::kFalse) << command;
  EXPECT_EQ(call(app, "getDefaultApplication", {str("txt")->toAtom()}), atom::kNullString);
  EXPECT_EQ(call(app, "isSetAsDefaultApplication", {str("txt")->toAtom()}), atom::kFalse);
  EXPECT_EQ(errorOf([&] { call(app, "activate"); }), "TypeError 1009") << "no list of opened windows";
}

TEST_F(NativeApplicationTest, IdleModeAndThresholdAcceptOnlyTheirValues) {
  // systemIdleMode belongs to a later API version than this content's:
  // its natives, as script of that version reaches them.
  const auto mode = [&] { return vm_test::text(app->get_systemIdleMode()); };
  EXPECT_EQ(mode(), "normal");
  app->set_systemIdleMode(str("keepAwake"));
  EXPECT_EQ(mode(), "keepAwake");
  // The player holds the mode as a number: 1 for "keepAwake", 0 for "normal".
  EXPECT_EQ(stage.player->idleMode(), 1);
  struct Case {
    String* mode;
    const char* error;
  };
  // Names are matched by exact case, so "KeepAwake" is refused. "normal" must stay last: the check
  // for mode 0 after the loop relies on it.
  const Case cases[] = {{str("KeepAwake"), "ArgumentError 2008"}, {nullptr, "TypeError 2007"}, {str("normal"), "none"}};
  for (const Case& c : cases) EXPECT_EQ(errorOf([&] { app->set_systemIdleMode(c.mode); }), c.error);
  EXPECT_EQ(stage.player->idleMode(), 0);
  // Changed after the application object was made: access is tested at each call, not once at
  // creation.
  context.sandbox = ScriptSecurityContext::kRemote;
  EXPECT_EQ(errorOf([&] { static_cast<void>(app->get_systemIdleMode()); }), "SecurityError 3205");
  EXPECT_EQ(errorOf([&] { app->set_systemIdleMode(str("keepAwake")); }), "SecurityError 3205");
  // Still 0, so the refused "keepAwake" never reached the player.
  EXPECT_EQ(stage.player->idleMode(), 0);
  context.sandbox = ScriptSecurityContext::kApplication;

  // Both ends are inclusive: 5 and 86400 pass, 4 and 86401 do not. The refused values come after
  // 86400, so the final read can show that they did not replace it.
  const std::pair<int, const char*> thresholds[] = {{5, "none"}, {86400, "none"}, {4, "ArgumentError 2004"},
                                                    {86401, "ArgumentError 2004"}};
  for (const auto& threshold : thresholds) {
    const Atom value = core->intToAtom(threshold.first);
    EXPECT_EQ(errorOf([&] { set(app, "idleThreshold", value); }), threshold.second) << threshold.first;
  }
  EXPECT_EQ(get(app, "idleThreshold"), core->intToAtom(86400)) << "a refused value leaves the last one";
}

TEST_F(NativeApplicationTest, InvokeEventsReachLateListenersOnceAfterTheScriptReturns) {
  listen(app, "invoke", 1);
  ScriptObject* first = invokeEvent();
  ScriptObject* second = invokeEvent();
  // With listener 1 already present, each event is delivered at once and also stored for listeners
  // added later.
  call(app, "dispatchEvent", {first->toAtom()});
  call(app, "dispatchEvent", {second->toAtom()});
  EXPECT_EQ(heardIds(), (std::vector<int>{1, 1}));
  heard.clear();

  listen(app, "invoke", 2);
  EXPECT_TRUE(heard.empty()) << "nothing before the running script returns";
  // No time needs to pass: the replay is already due and waits only for the next interval pass.
  pass();
  EXPECT_EQ(heardIds(), (std::vector<int>{2, 2}));
  for (const Heard& h : heard) EXPECT_EQ(h.target, app);
  EXPECT_EQ(app->m_slots.queuedEvents->getLength(), 2u) << "replays are not queued again";

  // Two late listeners of one turn, with a collection in between: each
  // keeps its own replay.
  heard.clear();
  listen(app, "invoke", 3);
  // The replay for listener 3 is still pending here, so whatever holds it must survive the
  // collection.
  stage.fx.gc->collect();
  listen(app, "invoke", 4);
  stage.fx.gc->collect();
  pass();
  // Replays are grouped by listener: 3 gets both stored events before 4 gets its first.
  EXPECT_EQ(heardIds(), (std::vector<int>{3, 3, 4, 4}));
  heard.clear();
  pass(100);
  EXPECT_TRUE(heard.empty()) << "each replay runs once";
  EXPECT_EQ(app->m_slots.queuedEvents->getLength(), 2u);
  // A fired replay leaves no entry behind: the table does not grow with
  // every listener ever added.
  const Atom timers = app->m_slots.timers;
  // Three late listeners, 2, 3 and 4, have been replayed to by now, hence three keys to look for.
  for (const char* key : {"0", "1", "2"})
    EXPECT_EQ(call(atom::pointer<ScriptObject>(timers), "hasOwnProperty", {str(key)->toAtom()}), atom::kFalse) << key;

  // A listener that throws leaves the flag down: later invokes are queued.
  heard.clear();
  listen(app, "invoke", 5, [this](EventObject*) { core->throwPlayerError(top->errorClass(), 1); });
  pass();
  // Were the flag still up, the next invoke would pass for a replay and would not be stored.
  EXPECT_EQ(app->m_slots.inDispatchInvokeEvent, 0u);
  call(app, "dispatchEvent", {invokeEvent()->toAtom()});
  // The two earlier events plus this one, stored even though listener 5 throws on it again.
  EXPECT_EQ(app->m_slots.queuedEvents->getLength(), 3u);
}

TEST_F(NativeApplicationTest, OpenedFilesArriveAsOneInvokeWithTheRootDirectory) {
  std::vector<Atom> events;
  listen(app, "invoke", 1, [&](EventObject* e) {
    events.push_back(e->toAtom());
    e->preventDefault();
  });
  // The second path is broken UTF-8 twice over: 0xFF never occurs in UTF-8, and 0xC3 needs a
  // continuation byte from 0x80 to 0xBF but is followed by '(', 0x28.
  const char* paths[] = {"/tmp/a.txt", "/tmp/\xFF\xC3(b"};
  EXPECT_FALSE(app->dispatchOpenFiles(2, paths)) << "the event is not cancelable";
  // Two paths, one event. The assertion also guards the events[0] access below.
  ASSERT_EQ(events.size(), 1u);
  ScriptObject* event = atom::pointer<ScriptObject>(events[0]);
  EXPECT_EQ(get(event, "bubbles"), atom::kFalse);
  EXPECT_EQ(textOf(get(event, "reason")), "standard");
  const Atom directory = get(event, "currentDirectory");
  ASSERT_TRUE(atom::isNonNull(directory, AtomKind::Object));
  EXPECT_EQ(textOf(get(atom::pointer<ScriptObject>(directory), "nativePath")), "/");
  auto* arguments = atom::pointer<ArrayObject>(get(event, "arguments"));
  ASSERT_EQ(arguments->getLength(), 2u);
  EXPECT_EQ(textOf(arguments->getUintProperty(0)), "/tmp/a.txt");
  EXPECT_TRUE(atom::isNonNull(arguments->getUintProperty(1), AtomKind::String)) << "invalid UTF-8 still gives a string";
  EXPECT_EQ(app->m_slots.queuedEvents->getLength(), 1u) << "through the script's dispatch: queued for late listeners";

  // A listener's error goes to the report, not to the platform.
  listen(app, "invoke", 2, [this](EventObject*) { core->throwPlayerError(top->errorClass(), 1); });
  host.lines.clear();
  // Listener 1 is still registered and runs as well; the throw from listener 2 must not escape
  // this call.
  EXPECT_FALSE(app->dispatchOpenFiles(1, paths));
  EXPECT_FALSE(host.lines.empty());
}

TEST_F(NativeApplicationTest, NetworkChangesGiveOneEventTwoSecondsAfterTheLast) {
  DetectorFactory factory;
  // Attached before listen(), because adding the first listener is what asks the factory for a
  // detector.
  stage.player->attachNetworkDetectorFactory(&factory);
  stage.player->attachScriptEngine(core->frameScripts());
  listen(app, "networkChange", 1);
  ASSERT_NE(factory.made, nullptr) << "the first listener starts the detector";
  // Changes come at 0, 500 and 1000 ms, and the loop leaves the clock at 1500. Each change
  // restarts the 2000 ms wait, so the event is due at 1000 + 2000 = 3000 ms.
  for (int i = 0; i < 3; ++i) {
    factory.made->reportChange();
    ASSERT_NE(app->m_slots.networkChangeTimer, nullptr) << i;
    pass(500);
  }
  // The last change came 500 ms ago.
  pass(1499);
  // The clock stands at 2999 ms. Had the first change's wait not been restarted, its event would
  // have come at 2000.
  EXPECT_TRUE(heard.empty());
  pass(1);
  EXPECT_EQ(heardIds(), (std::vector<int>{1}));
  pass(5000);
  // Another 5000 ms bring nothing, so the timer fires once and does not repeat.
  EXPECT_EQ(heardIds(), (std::vector<int>{1}));
}

// "userIdle" listeners run the presence checker while any is registered;
// with no input times on this platform no "userIdle" comes, and each check
// re-arms one second past the threshold.
TEST_F(NativeApplicationTest, IdleListenersRunThePresenceChecker) {
  set(app, "idleThreshold", core->intToAtom(5));
  // One function object serves all the calls below, since adding twice and removing are matched by
  // the listener's identity.
  FunctionObject* idle = listener(1);
  const auto listenIdle = [&](const char* method) {
    static_cast<void>(call(app, method, {str("userIdle")->toAtom(), idle->toAtom()}));
  };
  listenIdle("addEventListener");
  // Held separately because the slot is cleared on removal, and the test then still asks this
  // timer whether it runs.
  zemplar::TimerObject* checker = app->m_slots.presenceChangeTimer;
  ASSERT_NE(checker, nullptr);
  listenIdle("addEventListener");
  EXPECT_EQ(app->m_slots.nPresenceListeners, 1) << "the same listener counts once";
  pass();
  // The threshold of 5 seconds in milliseconds; after the next check it is (5 + 1) * 1000 = 6000.
  EXPECT_EQ(checker->m_slots.m_delay, 5000);
  pass(5000);
  EXPECT_EQ(checker->m_slots.m_delay, 6000);
  EXPECT_TRUE(heard.empty());
  listenIdle("removeEventListener");
  EXPECT_EQ(app->m_slots.presenceChangeTimer, nullptr);
  EXPECT_FALSE(checker->get_running());
  listenIdle("removeEventListener");
  // Without a check for registration this second removal would take the count to -1, and the next
  // listener would bring it only to 0.
  EXPECT_EQ(app->m_slots.nPresenceListeners, 0) << "a listener not registered does not count";
  listenIdle("addEventListener");
  EXPECT_NE(app->m_slots.presenceChangeTimer, nullptr);
}

TEST_F(NativeApplicationTest, ExitIsTheApplicationsOwnAndSendsNoExiting) {
  // The exit request is static state that outlives the fixture, so it is reset before the test and
  // again once it has been checked.
  ApplicationExit::reset();
  listen(app, "exiting", 1);
  call(app, "exit", {core->intToAtom(3)});
  EXPECT_TRUE(ApplicationExit::isRequested());
  EXPECT_TRUE(ApplicationExit::isAskedByScript());
  EXPECT_EQ(ApplicationExit::status(), 3);
  EXPECT_TRUE(heard.empty());
  ApplicationExit::reset();

  // An exit script did not ask for asks the listeners first.
  actions[1] = [](EventObject* e) { e->preventDefault(); };
  // The listener, found in actions by its id 1, cancels the event, and true reports that.
  EXPECT_TRUE(app->dispatchExiting());
}

TEST_F(NativeApplicationTest, EnumerationsAndUpdaters) {
  struct Constant {
    std::uint32_t classId;
    const char* name;
    const char* value;
  };
  const Constant constants[] = {
      {kInvokeEventReasonClass, "LOGIN", "login"},
      {kInvokeEventReasonClass, "STANDARD", "standard"},
      {kNotificationTypeClass, "INFORMATIONAL", "informational"},
      {kNotificationTypeClass, "CRITICAL", "critical"},
  };
  for (const Constant& c : constants) EXPECT_EQ(textOf(get(cls(c.classId), c.name)), c.value) << c.name;

  ScriptObject* updater = top->constructWithFormat<"">(cls(kUpdaterClass));
  // Both arguments are null, yet the error is about the profile: the refusal does not depend on
  // what is passed.
  const vm_test::ThrownError refused =
      thrownBy([&] { call(updater, "update", {atom::kNullObject, atom::kNullString}); });
  EXPECT_EQ(refused.className, "IllegalOperationError");
  EXPECT_EQ(refused.message, "This method is not supported in this profile.");

  // The system updater fails every request with a "status" event, which
  // nobody listening to turns into error 2044.
  ScriptObject* system = kept->keep(top->constructWithFormat<"">(cls(SystemUpdaterObject::kPlayerClassId)));
  host.lines.clear();
  call(system, "update", {str("drm")->toAtom()});
  EXPECT_TRUE(consoleHas("2044"));
  EXPECT_TRUE(consoleHas("DRM.UpdateFailedNotSupported"));
  std::vector<std::string> codes;
  listen(system, "status", 1, [&](EventObject* e) { codes.push_back(textOf(get(e, "code")) + " " + textOf(get(e, "level"))); });
  // Cleared so that the final check sees only this request: with a listener the failure arrives as
  // an event and the console stays empty.
  host.lines.clear();
  call(system, "update", {str("system")->toAtom()});
  EXPECT_EQ(codes, (std::vector<std::string>{"DRM.UpdateFailedNotSupported error"}));
  EXPECT_TRUE(host.lines.empty());
}

}  // namespace
}  // namespace display_api_test
