// tests/platform/ios/start_up_test.cpp: the start-up spine from launch to the
// entered player and its teardown: heap limits from the environment, the
// runtime singleton, the arguments the player receives, the storage paths,
// the player timer and the termination sequence.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/events/weak_closures.h"
#include "api/system/system_class.h"
#include "gc/enter_frame.h"
#include "gc/gc_heap.h"
#include "net/transport/socket/platform_socket.h"
#include "platform/host/async_manager.h"
#include "player/core/player_class_closure.h"
#include "player/core/player_dud_core.h"
#include "api/events/event_dispatcher_object.h"
#include "platform/ios/app/platform_entry_guard.h"
#include "platform/host/host_settings.h"
#include "platform/host/application_exit.h"
#include "platform/host/clock.h"
#include "platform/host/main_bundle.h"
#include "platform/host/run_loop.h"
#include "platform/ios/app/runtime.h"
#include "platform/ios/app/security_manager_callout.h"
#include "vm/core/exception.h"
#include "vm/core/string_views.h"
#include "player/core/player_toplevel.h"
#include "player/swf/script_player.h"
#include "platform/ios/app/zr_app_controller.h"
#include "platform/ios/app/zr_standalone_view_controller.h"
#include "platform/ios/app/zr_app_descriptor.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_player_timer_glue.h"
#include "platform/ios/player/zr_window.h"
#include "platform/ios/services/resource_manager.h"
#include "player/core/core_globals.h"
#include "player/core/platform_sound_mix.h"
#include "tests/platform/host/temp_directory.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "player/swf/script_player.h"

// The leak checker's pause; present only in the sanitizer build.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

using Value = PropertyListValue;

// One launch: the application, its delegate and a run loop, launched and
// entered; torn down by the termination sequence.
struct Launch {
  explicit Launch(std::vector<std::string> arguments, const Value* info = nullptr,
                  std::vector<std::string> queuedFiles = {})
      : descriptor(info), application(loop), controller(std::move(arguments), &descriptor) {
    application.setDelegate(&controller);
    application.finishLaunching();
    for (const std::string& file : queuedFiles) EXPECT_TRUE(controller.queueOpenFile(file));
    loop.runOnce(0);  // enterDUD runs on a later turn
  }
  ~Launch() {
    application.terminate();
    application.setDelegate(nullptr);
    // This executable carries no content: each launch asks to exit.
    ApplicationExit::reset();
  }
  ZRAppDescriptor descriptor;
  RunLoop loop;
  ZRApplication application;
  ZRAppController controller;
};

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
  ~ScopedEnvironment() { ::unsetenv(name); }
  const char* name;
};

TEST(StartUpTest, LaunchBuildsHeapRuntimeAndPlayerAndEntersOnce) {
  ScopedEnvironment hard("VXGC_HEAP_LIMIT", "20000");
  ScopedEnvironment soft("VXGC_HEAP_SOFT_LIMIT", "15000");
  Launch launch({"/opt/sprax", "-RegisterForSystemEvents", "level2"});
  ZRAppController& c = launch.controller;

  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap->getConfig().heapLimit, 20000u);
  EXPECT_EQ(heap->getConfig().heapSoftLimit, 15000u);
  EXPECT_EQ(heap->getConfig().initialPages, 256u);
  EXPECT_FALSE(heap->getConfig().decommitFreePages);

  runtime::Runtime* rt = runtime::Runtime::getInstance();
  EXPECT_EQ(c.runtime(), rt);
  ASSERT_NE(rt->player(), nullptr);
  EXPECT_EQ(rt->swfPlayer(), runtime::MacSWFPlayer::getInstance(true)) << "later calls ignore the argument";
  EXPECT_NE(rt->rootScriptPlayer(), nullptr);
  ASSERT_NE(rt->getDudCore(), nullptr) << "the player's virtual machine core with both blocks";
  EXPECT_NE(dynamic_cast<zemplar::EventApiServices*>(&rt->getDudCore()->apiServices()), nullptr)
      << "weak listeners get weak closures from the events API";
  EXPECT_EQ(rt->swfVersion(), 10);
  EXPECT_EQ(rt->currentDirectory().empty(), c.currentDirectory().empty());
  // The directory of the default content, "<bundle name>/initialContent".
  const std::string bundle = HostBundle::mainBundle().bundlePath();
  EXPECT_EQ(c.contentDirectory(), c.currentDirectory() + "/" + bundle.substr(bundle.rfind('/') + 1));
  EXPECT_TRUE(launch.controller.window().isKeyAndVisible());
  ASSERT_NE(c.defaultImageView(), nullptr);
  EXPECT_EQ(c.defaultImageView()->superview(), &c.window());

  EXPECT_TRUE(c.haveEnteredDud());
  EXPECT_FALSE(c.openQueue()) << "the queue is gone after entry";
  EXPECT_FALSE(c.queueOpenFile("late.txt"));
  EXPECT_EQ(ZRApplication::shared()->platformPlayer(), rt->player());
  EXPECT_EQ(*launch.descriptor.args(), (std::vector<std::string>{"/opt/sprax", "level2"}));
  EXPECT_EQ(rt->applicationID(), "com.quarn.kyn.TestApp");
  EXPECT_EQ(rt->publisherID(), "");
  c.enterDUD();  // a second entry does nothing
  EXPECT_EQ(launch.descriptor.args()->size(), 2u);

  c.stageLoaded();
  EXPECT_EQ(c.defaultImageView(), nullptr);
  ASSERT_NE(c.standaloneViewController(), nullptr);
  EXPECT_EQ(c.window().subviews(), (std::vector<HostView*>{c.standaloneViewController()->view()}))
      << "the root view controller's view stays";
}

TEST(StartUpTest, ArgumentsThePlayerReceives) {
  struct Case {
    const char* name;
    std::vector<std::string> process;
    std::vector<std::string> queued;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"flag_at_one_dropped", {"exe", "-RegisterForSystemEvents", "a"}, {}, {"exe", "a"}},
      {"flag_later_kept", {"exe", "a", "-RegisterForSystemEvents"}, {}, {"exe", "a", "-RegisterForSystemEvents"}},
      {"flag_alone", {"exe", "-RegisterForSystemEvents"}, {}, {"exe"}},
      {"executable_only", {"exe"}, {}, {"exe"}},
      {"queued_files_replace", {"exe", "--frames", "1", "b"}, {"one.swf", "two.swf"}, {"exe", "one.swf", "two.swf"}},
      {"queued_flag_at_one_dropped", {"exe", "x"}, {"-RegisterForSystemEvents", "f"}, {"exe", "f"}},
  };
  for (const Case& c : cases) {
    ZRAppController controller(c.process, nullptr);
    controller.initApp(false, false);
    for (const std::string& file : c.queued) EXPECT_TRUE(controller.queueOpenFile(file)) << c.name;
    EXPECT_EQ(controller.argumentsForPlayer(), c.expected) << c.name;
  }
  // A second initApp starts an empty queue.
  ZRAppController controller({"exe"}, nullptr);
  controller.initApp(false, false);
  EXPECT_TRUE(controller.queueOpenFile("x"));
  controller.initApp(true, false);
  EXPECT_TRUE(controller.openQueue()->empty());
}

TEST(StartUpTest, QueuedFilesReachTheDescriptorAndHttpContentUsesTheTestPath) {
  const Value info = Value::dictionary({{"ZRInitialWindowContent", Value::string("http://example.com/app.swf")},
                                        {"CFBundleIdentifier", Value::string("org.example.tapper")},
                                        {"ZRResolveURLAgainstRootSWF", Value::boolean(true)}});
  Launch launch({"exe", "ignored"}, &info, {"saved.game"});
  EXPECT_EQ(*launch.descriptor.args(), (std::vector<std::string>{"exe", "saved.game"}));
  EXPECT_EQ(launch.controller.contentDirectory(), launch.controller.currentDirectory() + "/KYN.app/TestApps/URL");
  runtime::Runtime* rt = runtime::Runtime::getInstance();
  EXPECT_EQ(rt->applicationID(), "org.example.tapper");
  EXPECT_TRUE(rt->player()->resolvesAgainstRootSWF());
}

// Initial content the shell cannot load (remote content, a file that is
// not there) ends the run with a message and status 1 instead of leaving the
// application on an empty stage.
TEST(StartUpTest, InitialContentThatCannotBeLoadedEndsTheRun) {
  struct Case {
    const char* content;
    const char* message;
  };
  const Case cases[] = {
      {"http://example.com/app.swf", "the initial content http://example.com/app.swf cannot be loaded: "
                                     "remote initial content is not supported"},
      {"missing/none.swf", "the initial content app:/none.swf cannot be loaded: no readable file"},
  };
  for (const Case& c : cases) {
    ApplicationExit::reset();
    const Value info = Value::dictionary({{"ZRInitialWindowContent", Value::string(c.content)}});
    Launch launch({"exe"}, &info);
    EXPECT_TRUE(ApplicationExit::isRequested()) << c.content;
    EXPECT_EQ(ApplicationExit::status(), 1) << c.content;
    EXPECT_EQ(launch.controller.launchError(), c.message);
    EXPECT_EQ(runtime::Runtime::getInstance()->initialInvokeCount(), 0) << c.content;
  }
}

TEST(StartUpTest, StoragePathsFollowTheIdentity) {
  ScopedHostSettings settings(HostSettings{kCodePageUtf8, "/home/u/.local/share/sprax", ""});
  Launch launch({"exe"});
  runtime::Runtime* rt = runtime::Runtime::getInstance();
  rt->setApplicationIdentity("org.example.tapper", "");
  EXPECT_EQ(*rt->getApplicationStorageDirectory(), "/home/u/.local/share/sprax/org.example.tapper/Local Store");
  EXPECT_EQ(hostApplicationDataDirectory(), "/home/u/.local/share/sprax/org.example.tapper") << "the documents";
  EXPECT_EQ(rt->getSharedObjectKey(), "#appid/org.example.tapper");
  rt->setApplicationIdentity("org.example.tapper", "PUB1");
  EXPECT_EQ(*rt->getApplicationStorageDirectory(), "/home/u/.local/share/sprax/org.example.tapper.PUB1/Local Store");
  EXPECT_EQ(hostApplicationDataDirectory(), "/home/u/.local/share/sprax/org.example.tapper.PUB1");
  EXPECT_EQ(rt->getSharedObjectKey(), "#appid/org.example.tapper");
}

// The platform player's user-interface strings: the runtime bundle's
// "ContentUIText.xml" (UTF-16 here), read on the first lookup and kept.
TEST(StartUpTest, ThePlayersUserInterfaceStringsComeFromTheRuntimeBundle) {
  TempDirectory data;
  TempDirectory bundle;
  ScopedHostSettings settings(HostSettings{kCodePageUtf8, data.path, ""});
  Launch launch({"exe"});
  runtime::Runtime* rt = runtime::Runtime::getInstance();
  ASSERT_NE(rt->player(), nullptr);
  std::filesystem::create_directories(bundle.path + "/Resources/en.lproj");
  {
    const std::u16string text =
        u"\uFEFF<asf><str name=\"EDIT__CUT\"><val>Couper</val></str><str name=\"EDIT__COPY\"><val>Copier</val></str></asf>";
    std::ofstream file(bundle.path + "/Resources/en.lproj/ContentUIText.xml", std::ios::binary);
    for (char16_t unit : text) file << char(unit & 0xFF) << char(unit >> 8);
  }
  HostBundle::setMainBundleDirectory(bundle.path);
  EXPECT_EQ(rt->player()->userInterfaceString("EDIT__CUT"), "Couper");
  EXPECT_EQ(rt->player()->userInterfaceString("EDIT__COPY"), "Copier");
  EXPECT_EQ(rt->player()->userInterfaceString("EDIT__PASTE"), "");
  ASSERT_NE(rt->getResourceManager(), nullptr);
  EXPECT_TRUE(rt->getResourceManager()->isLoaded());
  HostBundle::setMainBundleDirectory(HostBundle::executableDirectory());
}

TEST(StartUpTest, TimerDrivesThePlayerAndTerminationTearsDownOnce) {
  runtime::Runtime* first = nullptr;
  {
    Launch launch({"exe"});
    ZRAppController& c = launch.controller;
    first = runtime::Runtime::getInstance();
    EXPECT_FALSE(c.isPlayerTimerRunning()) << "without content the player asks for no timer";
    ZRPlayer* player = c.player();
    player->startPlatformTimer(0, 400);
    EXPECT_TRUE(c.isPlayerTimerRunning());
    EXPECT_EQ(c.playerTimerInterval(), 1);
    player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, 1, 2);
    c.playerTimerAction();
    EXPECT_EQ(c.tickCount(), 1);
    EXPECT_EQ(player->queuedInputCount(), 0) << "each action hands the queue over";
    player->stopPlatformTimer();
    EXPECT_FALSE(c.isPlayerTimerRunning());

    launch.application.terminate();
    EXPECT_EQ(runtime::Runtime::existingInstance(), nullptr);
    EXPECT_TRUE(runtime::Runtime::isExiting());
    EXPECT_EQ(Vxgc::GCHeap::getInstance(), nullptr) << "the teardown ends with the heap";
    EXPECT_EQ(runtime::MacSWFPlayer::existingInstance(), nullptr);
    launch.application.terminate();  // once only
  }
  // Used again, the singleton is made anew at the same address.
  Launch again({"exe"});
  EXPECT_EQ(runtime::Runtime::getInstance(), first);
  EXPECT_FALSE(runtime::Runtime::isExiting());
  EXPECT_NE(runtime::Runtime::getInstance()->player(), nullptr);
}

// A main view that hears only mouse presses; every other input is dropped.
class PressOnlyView : public ZRInputView {
 public:
  void onMouseUp(std::int32_t, std::int32_t, std::int32_t) override {}
  void onMouseMove(std::int32_t, std::int32_t, std::int32_t) override {}
  void onKeyDown(const ZRKeyRecord&, std::int32_t) override {}
  void onKeyText(const ZRKeyRecord&, std::int32_t, std::int32_t) override {}
  void onKeyUp(const ZRKeyRecord&) override {}
  void onTouchEvent(const TouchEventData&) override {}
  void onGestureEvent(const GestureEventData&) override {}
};

// The player's main view replaced by one whose mouse press asks the heap
// for more pages than its hard limit allows: the tick that hands the press
// over meets an out-of-memory abort.
class OverLimitView : public PressOnlyView {
 public:
  void onMouseDown(std::int32_t, std::int32_t, std::int32_t) override {
    Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
    static_cast<void>(heap->alloc(heap->getConfig().heapLimit + 1));
    reached = true;
  }
  bool reached = false;
};

// A heap abort in a tick, then the orderly exit with its status: the player
// is aborted and the termination tears down nothing inside the released heap
// (the sanitizer build checks every access); the process may start again.
// What the collected objects owned outside the heap's pages stays with the
// ending process, so the leak checker is paused for the aborted run.
TEST(StartUpTest, AnExitAfterAHeapAbortInATickTouchesNothingOfTheReleasedHeap) {
  {
    if (__lsan_disable != nullptr) __lsan_disable();
    ScopedEnvironment hard("VXGC_HEAP_LIMIT", "20000");
    VirtualClock clock(hostClock().monotonicMicroseconds(), hostClock().realtimeMicroseconds());
    ScopedHostClock useClock(clock);
    Launch launch({"exe"});
    ZRAppController& c = launch.controller;
    runtime::Runtime* rt = runtime::Runtime::getInstance();
    ZRPlayer* player = c.player();
    ASSERT_NE(player, nullptr);
    zemplar::PlayerDudCore* core = rt->getDudCore();
    ASSERT_NE(core, nullptr);
    // The watchdog thread runs inside the heap once it has checked a
    // deadline (it polls once a second of real time).
    core->armWatchdog();
    clock.advanceMilliseconds(100000);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (core->pendingInterrupt() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(core->pendingInterrupt(), 0);
    core->disarmWatchdog();
    OverLimitView view;
    player->setInputView(&view);
    player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, 1, 2);
    c.playerTimerAction();
    EXPECT_FALSE(view.reached) << "the abort ended the tick";
    ASSERT_NE(Vxgc::GCHeap::getInstance(), nullptr) << "kept by the watchdog's frame";
    EXPECT_EQ(Vxgc::GCHeap::getInstance()->getStatus(), Vxgc::MemoryStatus::kAbort);
    c.playerTimerAction();  // the next tick aborts the player
    EXPECT_TRUE(player->m_aborted);

    RunLoop& loop = launch.loop;
    ApplicationExit::reset();  // the launch's own request: this test carries no content
    ApplicationExit::setMainRunLoop(&loop);
    ApplicationExit::request(3);
    c.setExitCode(ApplicationExit::status());
    launch.application.terminate();
    EXPECT_EQ(c.exitCode(), 3);
    EXPECT_EQ(runtime::Runtime::existingInstance(), nullptr);
    EXPECT_EQ(runtime::MacSWFPlayer::existingInstance(), nullptr);
    EXPECT_EQ(Vxgc::GCHeap::getInstance(), nullptr) << "the heap was released";
    ApplicationExit::setMainRunLoop(nullptr);
    ApplicationExit::reset();
    if (__lsan_enable != nullptr) __lsan_enable();
  }
  Launch again({"exe"});
  ASSERT_NE(again.controller.player(), nullptr);
  EXPECT_NE(runtime::Runtime::getInstance()->getDudCore(), nullptr);
}

}  // namespace

namespace {

// The root movie bound to the virtual machine (toplevel, script domain,
// parameters, symbol table) is unloaded while the core still runs: its
// script domain leaves the live core, then the core goes (ASan checks both).
TEST(StartUpTest, TeardownUnloadsTheMoviesBeforeTheVirtualMachineGoes) {
  Launch launch({"exe"});
  runtime::Runtime* rt = runtime::Runtime::getInstance();
  ScriptPlayer* root = rt->rootScriptPlayer();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(rt->getDudCore(), nullptr);
  root->m_isActionScript3 = true;
  ASSERT_NE(root->ensureToplevel(), nullptr);
  ASSERT_NE(root->getParameters(), nullptr);
  ASSERT_NE(root->createSymbolTable(), nullptr);
  ScriptPlayerHandle* handle = root->getHandle();
  handle->addRef();
  launch.application.terminate();
  EXPECT_EQ(runtime::Runtime::existingInstance(), nullptr);
  EXPECT_EQ(handle->player, nullptr) << "the movie is gone";
  handle->release();
}

}  // namespace

namespace {

struct IdleResult;

// An operation of the player whose one message records that it arrived.
class IdleOperation : public NetworkASync {
 public:
  IdleOperation(ASyncManager& manager, ASyncOwner* owner) : NetworkASync(manager, owner) {}
  void processMessage(IdleResult&) { ++delivered; }
  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }
  int delivered = 0;
};

struct IdleResult : NetworkASyncMessage<IdleResult, IdleOperation> {};

// A worker's result reaches an idle player: no player timer runs, so only the
// wake-up that the post sends through the application's run loop delivers it.
TEST(StartUpTest, AWorkersResultArrivesWhileNoTimerRuns) {
  Launch launch({"exe"});
  ZRAppController& c = launch.controller;
  ASSERT_FALSE(c.isPlayerTimerRunning());
  ASyncManager* manager = runtime::Runtime::getInstance()->swfPlayer()->getGlobals().core().m_asyncManager;
  ASSERT_NE(manager, nullptr);
  auto* operation = new IdleOperation(*manager, c.player());
  std::thread worker([operation] { operation->postMessage(new IdleResult); });
  worker.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (operation->delivered == 0 && std::chrono::steady_clock::now() < deadline) launch.loop.runOnce(100);
  EXPECT_EQ(operation->delivered, 1);
  EXPECT_FALSE(c.isPlayerTimerRunning());
  manager->closeAll();
  manager->cleanup(nullptr);
}

}  // namespace

namespace {

// Notes, for each mouse press it receives, the collector entered on the
// thread (null outside any entry).
class EntryProbeView : public PressOnlyView {
 public:
  void onMouseDown(std::int32_t, std::int32_t, std::int32_t) override {
    Vxgc::EnterFrame* frame = Vxgc::EnterFrame::current();
    collectors.push_back(frame != nullptr ? frame->getCollector() : nullptr);
  }
  std::vector<Vxgc::GC*> collectors;
};

// A frame the player requests runs on a later turn of the run loop, outside
// every entry: the queued input it delivers (and so the scripts it runs)
// must be inside the player's entry, with the player's collector entered.
TEST(StartUpTest, InputOfARequestedFrameRunsInsideThePlayersEntry) {
  Launch launch({"exe"});
  ZRPlayer* player = launch.controller.player();
  ASSERT_NE(player, nullptr);
  EntryProbeView probe;
  ZRInputView* previous = player->inputView();
  player->setInputView(&probe);
  player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, 1, 2);
  player->requestFrame(nullptr);
  ASSERT_EQ(Vxgc::EnterFrame::current(), nullptr);
  launch.loop.runOnce(0);
  player->setInputView(previous);
  EXPECT_EQ(probe.collectors, (std::vector<Vxgc::GC*>{player->m_gc}));
}

}  // namespace

namespace {

TEST(StartUpTest, TwoWakeUpsBeforeTheLoopTurnsGiveOneDelivery) {
  Launch launch({"exe"});
  ZRAppController& c = launch.controller;
  ASSERT_NE(c.player(), nullptr);
  EXPECT_TRUE(c.player()->deliversThroughDelegate());
  launch.loop.runOnce(0);  // what launching left for the loop (the stage view's unhiding)
  std::thread worker([&c] {
    c.notifyASyncMessages();
    c.notifyASyncMessages();
  });
  worker.join();
  EXPECT_TRUE(c.asyncNotificationPending());
  EXPECT_EQ(launch.loop.runOnce(0), 1) << "one delivery request was posted";
  EXPECT_FALSE(c.asyncNotificationPending());
  c.notifyASyncMessages();
  EXPECT_EQ(launch.loop.runOnce(0), 1) << "the next wake-up posts again";
}

struct SlowResult;

// An operation whose first message takes longer than a delivery's budget.
class SlowOperation : public NetworkASync {
 public:
  SlowOperation(ASyncManager& manager, ASyncOwner* owner, std::int64_t pauseMs)
      : NetworkASync(manager, owner), pauseMs(pauseMs) {}
  void processMessage(SlowResult&) {
    if (++delivered == 1) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }
  std::int64_t pauseMs;
  int delivered = 0;
};

struct SlowResult : NetworkASyncMessage<SlowResult, SlowOperation> {};

// A delivery that runs out of its budget leaves the rest queued and asks for
// another turn; that request came while the first was still marked pending
// and was dropped, so the rest waited for a player frame (none runs here).
TEST(StartUpTest, MessagesLeftByADeliveryGetAnotherTurn) {
  Launch launch({"exe"});
  ZRAppController& c = launch.controller;
  ASSERT_FALSE(c.isPlayerTimerRunning());
  launch.loop.runOnce(0);  // what launching left for the loop
  ASyncManager* manager = runtime::Runtime::getInstance()->swfPlayer()->getGlobals().core().m_asyncManager;
  ASSERT_NE(manager, nullptr);
  auto* operation = new SlowOperation(*manager, c.player(), c.asyncMessageBudgetMs() + 20);
  std::thread worker([operation] {
    operation->postMessage(new SlowResult);
    operation->postMessage(new SlowResult);
  });
  worker.join();
  EXPECT_EQ(launch.loop.runOnce(0), 1);
  EXPECT_EQ(operation->delivered, 1) << "the budget ran out after the first";
  EXPECT_EQ(launch.loop.runOnce(0), 1) << "the rest asked for another turn";
  EXPECT_EQ(operation->delivered, 2);
  manager->closeAll();
  manager->cleanup(nullptr);
}

TEST(StartUpTest, FilesOpenedBeforeEntryNeedTheSystemsLaunchFlag) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> queued;
  };
  const Case cases[] = {
      {{"exe", "-psn_0_1234"}, {"a.txt", "b.txt"}},
      {{"exe", "x-psn_0"}, {}},
      {{"exe"}, {}},
  };
  for (const Case& c : cases) {
    ZRAppDescriptor descriptor(nullptr);
    RunLoop loop;
    ZRApplication application(loop);
    ZRAppController controller(c.arguments, &descriptor);
    application.setDelegate(&controller);
    application.finishLaunching();
    EXPECT_TRUE(controller.openFiles({"a.txt", "b.txt"}));
    ASSERT_TRUE(controller.openQueue().has_value());
    EXPECT_EQ(*controller.openQueue(), c.queued) << c.arguments.back();
    EXPECT_EQ(controller.openFilesDispatchCount(), 0);
    application.terminate();
    application.setDelegate(nullptr);
  }
}

TEST(StartUpTest, FilesOpenedAfterEntryReachTheApplicationEvenWhenNone) {
  Launch launch({"exe"});
  ZRAppController& c = launch.controller;
  ASSERT_TRUE(c.haveEnteredDud());
  ASSERT_NE(c.runtime()->nativeApplication(), nullptr) << "the identity made the application object";
  EXPECT_TRUE(c.openFiles({}));
  EXPECT_EQ(c.openFilesDispatchCount(), 1);
  EXPECT_FALSE(c.lastInvokeEventCancelled());
  EXPECT_TRUE(c.openFiles({"/tmp/one", "/tmp/two"}));
  EXPECT_EQ(c.openFilesDispatchCount(), 2);
  EXPECT_TRUE(c.handleOpenURL("app:/x"));
  EXPECT_EQ(launch.descriptor.urlToOpen(), std::optional<std::string>("app:/x"));
}

TEST(StartUpTest, TheApplicationsExitEndsTheRunWithItsCode) {
  Launch launch({"exe"});
  ZRAppController& c = launch.controller;
  ApplicationExit::reset();
  ApplicationExit::setMainRunLoop(&launch.loop);
  zemplar::EventDispatcherObject* application = c.runtime()->nativeApplication();
  ASSERT_NE(application, nullptr);
  ASSERT_TRUE(PlatformEntryGuard::run(c.player(), [&] {
    zemplar::ScriptObject* exit = zemplar::PlayerScriptObject::getMethodClosure(application, "exit");
    zemplar::Atom args[2] = {application->toAtom(), c.runtime()->getDudCore()->intToAtom(3)};
    static_cast<void>(exit->call(1, args));
  }));
  EXPECT_TRUE(ApplicationExit::isRequested()) << "the call only asks";
  EXPECT_EQ(ApplicationExit::status(), 3);
  EXPECT_NE(runtime::Runtime::existingInstance(), nullptr);
  ApplicationExit::setMainRunLoop(nullptr);
  ApplicationExit::reset();
}

// The application's own exit(3) ends the run with 3 and asks nobody: no
// "exiting" on the application, no "closing" on its window.
TEST(StartUpTest, TheApplicationsExitSendsNeitherExitingNorClosing) {
  Launch launch({"exe"});
  ZRAppController& c = launch.controller;
  ApplicationExit::reset();
  ApplicationExit::setMainRunLoop(&launch.loop);
  zemplar::EventDispatcherObject* application = c.runtime()->nativeApplication();
  ASSERT_NE(application, nullptr);
  std::vector<std::string> heard;
  events_support::g_listenerHook = [&](int id, zemplar::EventObject*) { heard.push_back(id == 1 ? "exiting" : "closing"); };
  std::vector<zemplar::FunctionObject*> listeners;
  ASSERT_TRUE(PlatformEntryGuard::run(c.player(), [&] {
    zemplar::PlayerDudCore* core = c.runtime()->getDudCore();
    auto* top = static_cast<zemplar::PlayerToplevel*>(application->toplevel());
    const zemplar::CodeContextFrame running(core, top->ownCodeContext());
    listeners = {events_support::newHookedListener(top, 1), events_support::newHookedListener(top, 2)};
    application->addEventListener(core->internStringLatin1("exiting"), listeners[0], false, 0, false);
    // The runtime's first NativeWindow takes the player's window (this
    // launch carries no content, which would have made it).
    auto* window = static_cast<zemplar::EventDispatcherObject*>(c.runtime()->createInitialWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(c.player()->nativeWindow()->scriptObject(), window);
    window->addEventListener(core->internStringLatin1("closing"), listeners[1], false, 0, false);
    zemplar::ScriptObject* exit = zemplar::PlayerScriptObject::getMethodClosure(application, "exit");
    zemplar::Atom args[2] = {application->toAtom(), core->intToAtom(3)};
    static_cast<void>(exit->call(1, args));
  }));
  ASSERT_TRUE(ApplicationExit::isAskedByScript());
  c.setExitCode(ApplicationExit::status());
  launch.application.terminate();
  EXPECT_EQ(c.exitCode(), 3);
  EXPECT_TRUE(heard.empty()) << heard.front();
  events_support::g_listenerHook = nullptr;
  ApplicationExit::setMainRunLoop(nullptr);
  ApplicationExit::reset();
}

// System.exit(3) of content: refused without SPRAX_ENABLE_EXIT (the run
// goes on); with it the run loop stops and the shell, tearing the player
// down, ends with the code.
TEST(StartUpTest, SystemExitEndsTheRunWithItsCodeOnlyWhenEnabled) {
  Launch launch({"exe"});
  ZRAppController& c = launch.controller;
  ApplicationExit::reset();
  ApplicationExit::setMainRunLoop(&launch.loop);
  zemplar::EventDispatcherObject* application = c.runtime()->nativeApplication();
  ASSERT_NE(application, nullptr);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(application->toplevel());
  zemplar::ClassClosure* system = toplevel->playerClass(zemplar::SystemClass::kPlayerClassId);
  const auto callExit = [&] {
    std::int32_t thrownId = 0;
    EXPECT_TRUE(PlatformEntryGuard::run(c.player(), [&] {
      const vm_test::ThrownError thrown = vm_test::thrownBy(c.runtime()->getDudCore(), [&] {
        zemplar::ScriptObject* exit = zemplar::PlayerScriptObject::getMethodClosure(system, "exit");
        zemplar::Atom args[2] = {system->toAtom(), c.runtime()->getDudCore()->intToAtom(3)};
        static_cast<void>(exit->call(1, args));
      });
      thrownId = thrown.id;
    }));
    return thrownId;
  };
  ::unsetenv("SPRAX_ENABLE_EXIT");
  EXPECT_EQ(callExit(), 2018);
  EXPECT_FALSE(ApplicationExit::isRequested()) << "the run goes on";
  {
    ScopedEnvironment enabled("SPRAX_ENABLE_EXIT", "1");
    EXPECT_EQ(callExit(), 0);
  }
  ASSERT_TRUE(ApplicationExit::isRequested());
  c.setExitCode(ApplicationExit::status());
  launch.application.terminate();
  EXPECT_EQ(c.exitCode(), 3);
  EXPECT_EQ(runtime::Runtime::existingInstance(), nullptr) << "the player was torn down";
  ApplicationExit::setMainRunLoop(nullptr);
  ApplicationExit::reset();
}

TEST(StartUpTest, NothingOfThePlayersTimersRunsAfterKillTimers) {
  Launch launch({"exe"});
  ZRAppController& c = launch.controller;
  ZRPlayer* player = c.player();
  ZRPlayerTimerGlue& glue = player->timerGlue();
  player->startPlatformTimer(40, 400);
  EXPECT_TRUE(glue.isNetworkTimerRunning()) << "the sockets are serviced while the player timer runs";
  player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, 1, 2);
  glue.doPlay();
  EXPECT_EQ(player->queuedInputCount(), 0);
  EXPECT_GT(glue.lastDoPlayTimerStamp(), 0);

  glue.killTimers();
  EXPECT_FALSE(glue.isNetworkTimerRunning());
  EXPECT_FALSE(glue.startNetworkTimer());
  player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, 1, 2);
  const std::int64_t stamp = glue.lastDoPlayTimerStamp();
  glue.doPlay();
  player->requestPlay();
  glue.doNetwork();
  EXPECT_EQ(player->queuedInputCount(), 1) << "no play step ran";
  EXPECT_EQ(glue.lastDoPlayTimerStamp(), stamp);
  player->stopPlatformTimer();
}

TEST(StartUpTest, TheShellAnswersTheCoresUrlAndPermissionQuestions) {
  Launch launch({"exe"});
  runtime::Runtime* rt = launch.controller.runtime();
  zemplar::PlayerDudCore* core = rt->getDudCore();
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->securityCallout(), rt->securityCallout());
  ASSERT_TRUE(PlatformEntryGuard::run(launch.controller.player(), [&] {
    std::string out;
    EXPECT_TRUE(core->mapURLForPlayer("APP:/a/./b/../initialContent", out));
    EXPECT_EQ(out, "app:/a/initialContent");
    EXPECT_FALSE(core->mapURLForPlayer("app:/../etc/passwd", out)) << "nothing above the directory";
    EXPECT_FALSE(core->mapURLForPlayer("http://h/x", out));
    EXPECT_TRUE(core->resolveURLForPlayer("img/a.png?x=1", "app:/swf/main.swf", out));
    EXPECT_EQ(out, "app:/swf/img/a.png?x=1");
    EXPECT_FALSE(core->resolveURLForPlayer("http://h/a.png", "app:/swf/main.swf", out));
    zemplar::String* id = core->getAppId();
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::string(zemplar::TempUtf8String(id).c_str()), launch.descriptor.appID());

    // The platform's own entry runs no application code: a refusal, a
    // SecurityError whose message is the capability.
    zemplar::Exception* refusal = rt->securityCallout()->checkPermission(core->internStringLatin1("clipboard"), nullptr);
    ASSERT_NE(refusal, nullptr);
    zemplar::PlayerToplevel* top = rt->rootScriptPlayer()->ensureToplevel();
    EXPECT_TRUE(core->istype(refusal->atom(), top->securityErrorClass()->traits()->itraits()));
    const zemplar::Atom message = top->getPublicProperty(refusal->atom(), core->internStringLatin1("message"));
    EXPECT_EQ(std::string(zemplar::TempUtf8String(core->atomToString(message)).c_str()), "clipboard");
  }));
}

// A refusal without any toplevel to make a SecurityError with (a runtime
// whose root movie has none, and no calling code) still refuses: the
// capability's name is what the caller throws. It used to answer "allowed".
TEST(StartUpTest, ARefusalWithoutAToplevelStillRefuses) {
  Launch launch({"exe"});
  zemplar::PlayerDudCore* core = launch.controller.runtime()->getDudCore();
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(PlatformEntryGuard::run(launch.controller.player(), [&] {
    for (const char* name : {"fileRead", "clipboard"}) {
      zemplar::Exception* refusal =
          runtime::SecurityManagerCallout::refusal(*core, nullptr, core->internStringLatin1(name));
      ASSERT_NE(refusal, nullptr) << name;
      EXPECT_EQ(std::string(zemplar::TempUtf8String(core->atomToString(refusal->atom())).c_str()), name);
    }
  }));
}

// The storage id and the runtime's data directory. This platform encodes no
// storage names, whatever the identifiers; the data directory is the
// canonical support directory with the runtime's two components.
TEST(StartUpTest, TheShellAnswersTheStorageIdAndDataDirectoryQueries) {
  TempDirectory data;
  const std::string linked = data.path + "/linked";
  std::filesystem::create_directories(data.path + "/real");
  std::filesystem::create_directory_symlink(data.path + "/real", linked);
  HostSettings settings = currentHostSettings();
  settings.userDataDirectory = linked + "/";
  const ScopedHostSettings scoped(settings);
  Launch launch({"exe"});
  runtime::Runtime* rt = launch.controller.runtime();
  runtime::SecurityManagerCallout* callout = rt->securityCallout();
  ASSERT_TRUE(PlatformEntryGuard::run(launch.controller.player(), [&] {
    EXPECT_EQ(callout->getApplicationStorageID(), nullptr);
    rt->setApplicationIdentity("com.example.app", "0123456789ABCDEF0123456789ABCDEF01234567.1");
    EXPECT_EQ(callout->getApplicationStorageID(), nullptr) << "valid identifiers, still no encoder";
    zemplar::String* directory = callout->getRuntimeDataDirectory();
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(std::string(zemplar::TempUtf8String(directory).c_str()),
              std::filesystem::canonical(data.path).string() + "/real/Quarn/KYN");
  }));
}

}  // namespace

namespace {

// The steps of a tick, as their stand-ins note them.
using StepLog = std::vector<std::string>;

class StepInputView : public PressOnlyView {
 public:
  explicit StepInputView(StepLog& log) : log(log) {}
  void onMouseDown(std::int32_t, std::int32_t, std::int32_t) override { log.emplace_back("input"); }
  StepLog& log;
};

// A socket of the player noting each poll. The core's play step polls the
// sockets too (between frames): a poll inside its cycle stands for the play
// step, one outside for the tick's own socket service.
class StepSocket : public PlatformSocket {
 public:
  StepSocket(ZRPlayer* player, StepLog& log) : PlatformSocket(player), owner(player), log(log) {}
  void poll() override { log.emplace_back(owner->m_inFrame ? "play" : "sockets"); }
  void onData(bool, const std::uint8_t*, std::int32_t) override {}
  ZRPlayer* owner;
  StepLog& log;
};

struct StepMessage;
class StepOperation : public NetworkASync {
 public:
  StepOperation(ASyncManager& manager, ASyncOwner* owner, StepLog& log) : NetworkASync(manager, owner), log(log) {}
  void processMessage(StepMessage&) { log.emplace_back("messages"); }
  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }
  StepLog& log;
};
struct StepMessage : NetworkASyncMessage<StepMessage, StepOperation> {};

// A mixer stand-in: its output runs while `active`; each service is noted.
class StepSoundMix final : public PlatformSoundMix {
 public:
  explicit StepSoundMix(StepLog& log) : log(log) {}
  [[nodiscard]] bool isOutputActive() const override { return active; }
  void serviceOutput() override { log.emplace_back("sound"); }
  bool active = true;
  StepLog& log;
};

// A launched player with a stand-in for every step of a tick.
struct TickFixture {
  TickFixture() : launch({"exe"}), player(launch.controller.player()), view(log), mix(log) {
    previousView = player->inputView();
    player->setInputView(&view);
    socket = std::make_unique<StepSocket>(player, log);
    manager = player->m_asyncManager;
  }
  ~TickFixture() {
    player->m_globals.core().setSoundMix(nullptr);
    player->setInputView(previousView);
    socket.reset();
    manager->closeAll();
    manager->cleanup(nullptr);
  }
  // A mouse press and one message wait for the next step.
  void queueWork() {
    log.clear();
    player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, 1, 2);
    auto* operation = new StepOperation(*manager, player, log);
    operation->postMessage(new StepMessage);
  }
  StepLog log;
  Launch launch;
  ZRPlayer* player;
  StepInputView view;
  StepSoundMix mix;
  ZRInputView* previousView = nullptr;
  std::unique_ptr<StepSocket> socket;
  ASyncManager* manager = nullptr;
};

TEST(StartUpTest, OneTickRunsInputPlaySocketsMessagesAndSoundInOrder) {
  TickFixture f;
  ASSERT_NE(f.player, nullptr);
  ASSERT_NE(f.manager, nullptr);
  ZRAppController& c = f.launch.controller;
  c.playerTimerAction();  // whatever launching left to deliver
  f.player->m_globals.core().setSoundMix(&f.mix);
  f.queueWork();
  c.playerTimerAction();
  EXPECT_EQ(f.log, (StepLog{"input", "play", "sockets", "messages", "sound"}));

  f.mix.active = false;
  f.queueWork();
  c.playerTimerAction();
  EXPECT_EQ(f.log, (StepLog{"input", "play", "sockets", "messages"})) << "the output is idle";

  f.player->m_globals.core().setSoundMix(nullptr);
  f.mix.active = true;
  f.queueWork();
  c.playerTimerAction();
  EXPECT_EQ(f.log, (StepLog{"input", "play", "sockets", "messages"})) << "no mixer: no audio step";
}

// The timer glue's play step delivers no messages; it services the mixer
// after the sockets, and after killTimers it runs nothing at all.
TEST(StartUpTest, ThePlayStepOfTheTimerGlueServicesTheMixerLastUntilKillTimers) {
  TickFixture f;
  ASSERT_NE(f.player, nullptr);
  ZRPlayerTimerGlue& glue = f.player->timerGlue();
  f.player->m_globals.core().setSoundMix(&f.mix);
  f.log.clear();
  f.player->queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, 1, 2);
  glue.doPlay();
  EXPECT_EQ(f.log, (StepLog{"input", "play", "sockets", "sound"}));

  f.mix.active = false;
  f.log.clear();
  glue.doPlay();
  EXPECT_EQ(f.log, (StepLog{"play", "sockets"}));

  f.mix.active = true;
  glue.killTimers();
  f.log.clear();
  glue.doPlay();
  glue.doNetwork();
  EXPECT_TRUE(f.log.empty()) << f.log.front();
}

}  // namespace
