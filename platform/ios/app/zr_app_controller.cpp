// platform/ios/app/zr_app_controller.cpp: the application delegate's
// start-up, player timer and termination.
#include "platform/ios/app/zr_app_controller.h"

#include <unistd.h>

#include <cmath>

#include "api/events/event_dispatcher_object.h"
#include "gc/enter_frame.h"
#include "gc/gc_heap.h"
#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "net/transport/socket/platform_socket.h"
#include "platform/host/application_exit.h"
#include "platform/host/clock.h"
#include "platform/host/file_paths.h"
#include "platform/host/host_sensors.h"
#include "platform/host/main_bundle.h"
#include "platform/ios/app/platform_entry_guard.h"
#include "platform/ios/app/runtime.h"
#include "platform/ios/app/zr_standalone_view_controller.h"
#include "platform/ios/app/zr_app_descriptor.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/player/zr_player_timer_glue.h"
#include "player/core/core_globals.h"
#include "player/core/platform_sound_mix.h"
#include "player/core/player_dud_core.h"
#include "player/swf/script_player.h"

namespace {

// The path with its last component cut off ("" when it has only one).
std::string zrWithoutLastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string zrJoinPath(const std::string& directory, const std::string& leaf) {
  if (directory.empty()) return leaf;
  if (directory.back() == '/') return directory + leaf;
  return directory + "/" + leaf;
}

}  // namespace

ZRApplication* ZRApplication::shared() { return dynamic_cast<ZRApplication*>(HostApplication::sharedApplication()); }

ZRAppController::ZRAppController(std::vector<std::string> processArguments, ZRAppDescriptor* descriptor)
    : m_processArguments(std::move(processArguments)),
      m_descriptor(descriptor != nullptr ? *descriptor : ZRAppDescriptor::activeDescriptor()) {}

ZRAppController::~ZRAppController() {
  stopPlayerTimer();
  if (ZRPlayer* p = player()) p->setTimerHost(nullptr);
  *m_liveToken = nullptr;
}

ZRPlayer* ZRAppController::player() const { return m_runtime != nullptr ? m_runtime->player() : nullptr; }

// ---- start-up ----

void ZRAppController::applicationDidFinishLaunching(HostApplication& application) {
  m_application = &application;
  // The process heap, with the limits of VXGC_HEAP_LIMIT and
  // VXGC_HEAP_SOFT_LIMIT; free pages stay with the process.
  if (Vxgc::GCHeap::getInstance() == nullptr) {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    config.initialPages = 256;
    config.decommitFreePages = false;
    Vxgc::GCHeap::init(config);
  }
  ZRAppDescriptor& descriptor = m_descriptor;

  m_currentDirectory = host::launchDirectory();
  const std::string& content = descriptor.initialWindowContent();
  const std::string contentPath =
      zrJoinPath(m_currentDirectory, content.rfind("http://", 0) == 0 ? std::string(kTestContentPath) : content);
  m_contentDirectory = zrWithoutLastComponent(contentPath);

  HostDevice::beginGeneratingDeviceOrientationNotifications();
  initApp(false, false);
  m_runtime = runtime::Runtime::getInstance();

  char16_t* current = copyUTF16String(m_currentDirectory.c_str());
  char16_t* contentDirectory = copyUTF16String(m_contentDirectory.c_str());
  m_runtime->initPlayer(current, contentDirectory, m_debuggerMode, m_debugBuiltin);
  Vxgc::systemFreeIfSet(contentDirectory);
  Vxgc::systemFreeIfSet(current);
  if (ZRPlayer* p = player()) p->setTimerHost(this);

  // After launching has finished: a later turn of the run loop.
  application.runLoop().post([this] { enterDUD(); });

  const HostScreen screen = HostScreen::mainScreen();
  m_contentWindow.setFrame(screen.bounds);
  // The root view controller: its view (with the stage view) fills the
  // window under the launch image, which lets touches through.
  m_standaloneViewController = std::make_unique<ZRStandaloneViewController>(descriptor);
  static_cast<void>(m_standaloneViewController->shouldAutorotateToInterfaceOrientation(
      descriptor.wantsLandscape() ? 3 : 1));
  m_contentWindow.addSubview(m_standaloneViewController->view());
  // Touches reach the player from launch on; the stage's own size follows
  // with the root content.
  if (ZRStageView* view = stageView()) {
    view->setPlayer(player());
    view->setContentSize(view->bounds().width, view->bounds().height);
  }
  m_defaultImageView = std::make_unique<HostView>(screen.bounds);
  m_defaultImageView->setUserInteractionEnabled(false);
  if (std::optional<std::string> image = HostBundle::mainBundle().pathForResource(kLaunchImageName))
    m_defaultImageView->setContentsPath(*image);
  m_contentWindow.addSubview(m_defaultImageView.get());
  m_contentWindow.makeKeyAndVisible();
}

ZRAppController& ZRAppController::initApp(bool debuggerMode, bool debugBuiltin) {
  m_debuggerMode = debuggerMode;
  m_debugBuiltin = debugBuiltin;
  m_didStartAtLogin = false;
  m_haveEnteredDud = false;
  m_openQueue.emplace();
  m_autoExited = false;
  return *this;
}

std::vector<std::string> ZRAppController::argumentsForPlayer() const {
  std::vector<std::string> arguments;
  if (m_openQueue && !m_openQueue->empty()) {
    if (!m_processArguments.empty()) arguments.push_back(m_processArguments[0]);
    arguments.insert(arguments.end(), m_openQueue->begin(), m_openQueue->end());
  } else {
    arguments = m_processArguments;
  }
  if (arguments.size() > 1 && arguments[1] == kSystemEventsFlag) arguments.erase(arguments.begin() + 1);
  return arguments;
}

bool ZRAppController::queueOpenFile(const std::string& path) {
  if (m_haveEnteredDud || !m_openQueue) return false;
  m_openQueue->push_back(path);
  return true;
}

void ZRAppController::enterDUD() {
  if (m_haveEnteredDud || m_runtime == nullptr) return;
  runtime::MacSWFPlayer* holder = m_runtime->swfPlayer();
  m_platformGlobals = holder != nullptr ? &holder->getGlobals() : nullptr;
  if (ZRApplication* application = ZRApplication::shared()) application->setPlatformPlayer(player());
  const std::vector<std::string> arguments = argumentsForPlayer();
  m_haveEnteredDud = true;
  enterDUDWithArguments(arguments);
  m_openQueue.reset();
}

void ZRAppController::enterDUDWithArguments(const std::vector<std::string>& arguments) {
  runtime::Runtime* runtime = runtime::Runtime::getInstance();
  ZRPlayer* p = runtime->player();
  ZRAppDescriptor& descriptor = m_descriptor;
  bool loaded = false;
  static_cast<void>(PlatformEntryGuard::run(p, [&] {
    descriptor.setArgs(arguments);
    // The publisher id is always empty on this platform.
    runtime->setApplicationIdentity(descriptor.appID(), "");
    if (p != nullptr) p->setResolveAgainstRootSWF(descriptor.resolveURLAgainstRootSWF());
    loaded = runtime->loadRootContent(descriptor, &m_launchError);
  }));
  // The player's window shows the stage view before the application's
  // first events, which may bring that window forward.
  attachStageView();
  if (loaded) {
    static_cast<void>(PlatformEntryGuard::run(p, [&] { runtime->dispatchInitialInvoke(descriptor); }));
    return;
  }
  // Without its content the application would run on an empty stage: the
  // run ends with status 1 and the shell shows why.
  if (m_launchError.empty()) m_launchError = "the initial content cannot be loaded";
  ApplicationExit::request(1);
}

ZRStageView* ZRAppController::stageView() const {
  return m_standaloneViewController != nullptr ? m_standaloneViewController->standaloneView()->stageView() : nullptr;
}

std::int32_t ZRAppController::interfaceOrientation() const {
  return m_standaloneViewController != nullptr ? m_standaloneViewController->orientation() : 1;
}

void ZRAppController::attachStageView() {
  ZRStageView* view = stageView();
  ZRPlayer* p = player();
  if (view == nullptr || p == nullptr || m_runtime == nullptr) return;
  view->setPlayer(p);
  // The player's window shows this stage view and keeps the view client
  // that attachment installed.
  static_cast<void>(p->newNativeWindow(view, m_application != nullptr ? &m_application->runLoop() : nullptr));
  // The stage's size in movie pixels: the root movie's frame, else the
  // view's own size.
  float width = view->bounds().width, height = view->bounds().height;
  if (ScriptPlayer* root = m_runtime->rootScriptPlayer()) {
    const SRECT& frame = root->m_frameRect;
    width = float(vmpi::armToInt32((double(frame.xmax) - double(frame.xmin)) / 20.0));
    height = float(vmpi::armToInt32((double(frame.ymax) - double(frame.ymin)) / 20.0));
  }
  view->setContentSize(width, height);
  // The stage exists with its size: the view hears so, once per player.
  p->notifyStageViewLoaded();
}

void ZRAppController::stageLoaded() {
  if (m_defaultImageView == nullptr) return;
  m_defaultImageView->removeFromSuperview();
  m_defaultImageView.reset();
}

// ---- player timer ----

void ZRAppController::startPlayerTimer(std::int32_t intervalMs) {
  if (m_application == nullptr) return;
  stopPlayerTimer();
  m_playerTimerInterval = intervalMs < 1 ? 1 : intervalMs;
  m_playerTimer = m_application->runLoop().addTimer(m_playerTimerInterval, true, [this] { playerTimerAction(); });
  if (ZRPlayer* p = player()) static_cast<void>(p->timerGlue().startNetworkTimer());
}

void ZRAppController::stopPlayerTimer() {
  if (m_playerTimer == 0 || m_application == nullptr) return;
  m_application->runLoop().cancelTimer(m_playerTimer);
  m_playerTimer = 0;
  if (ZRPlayer* p = player()) p->timerGlue().stopNetworkTimer();
}

std::int64_t ZRAppController::asyncMessageBudgetMs() const {
  ZRPlayer* p = player();
  const double period = p != nullptr ? p->rootFrameInterval() : double(m_playerTimerInterval);
  return std::int64_t(vmpi::armToInt32(period / 0.33));
}

void ZRAppController::playerTimerAction() {
  ZRPlayer* p = player();
  if (p != nullptr) {
    static_cast<void>(PlatformEntryGuard::run(p, [&] {
      p->dispatchInputEvents();
      p->doPlay();
      ASyncManager* manager = m_platformGlobals != nullptr ? m_platformGlobals->core().m_asyncManager : nullptr;
      if (manager != nullptr) {
        serviceSockets(*manager, p);
        manager->processMessagesIfIdle(asyncMessageBudgetMs());
      }
      serviceSoundOutput(p->m_globals.core().getSoundMix());
    }));
  }
  ++m_tickCount;
  if (m_tickObserver) m_tickObserver(m_tickCount);
}

void ZRAppController::notifyASyncMessages() {
  if (m_asyncNotificationPending.exchange(true)) return;
  if (m_application == nullptr) return;
  std::weak_ptr<ZRAppController*> token = m_liveToken;
  m_application->runLoop().post([token] {
    if (std::shared_ptr<ZRAppController*> live = token.lock(); live && *live != nullptr) (*live)->processASyncMessages();
  });
}

void ZRAppController::processASyncMessages() {
  // The heap's entry without the player's abort check or collector: the
  // delivery enters each operation's collector itself.
  Vxgc::EnterFrame frame(Vxgc::EnterFrame::kUnlessRefused);
  if (!frame.isRegistered()) return;
  // Cleared before the delivery: a message posted meanwhile (or left over
  // when the budget runs out) asks for a turn of its own instead of
  // waiting for the next frame.
  m_asyncNotificationPending.store(false);
  const bool ran = frame.run([&] {
    if (m_platformGlobals != nullptr && m_platformGlobals->core().m_asyncManager != nullptr)
      m_platformGlobals->core().m_asyncManager->processMessagesIfIdle(asyncMessageBudgetMs());
  });
  // After an unwind the request stays pending, as the heap is going.
  if (!ran) m_asyncNotificationPending.store(true);
}

// ---- documents handed over by the system ----

bool ZRAppController::handleOpenURL(const std::string& url) {
  m_descriptor.setUrlToOpen(url);
  return true;
}

bool ZRAppController::openFiles(const std::vector<std::string>& paths) {
  if (!m_haveEnteredDud) {
    if (m_processArguments.size() > 1 && m_processArguments[1].rfind("-psn_", 0) == 0)
      for (const std::string& path : paths) static_cast<void>(queueOpenFile(path));
    return true;
  }
  ZRPlayer* p = player();
  zemplar::PlayerDudCore* core = m_runtime != nullptr ? m_runtime->getDudCore() : nullptr;
  if (p == nullptr || core == nullptr) return true;
  static_cast<void>(PlatformEntryGuard::run(p, [&] {
    if (m_runtime->dispatchOpenFiles(paths, m_lastInvokeEventCancelled)) ++m_openFilesDispatchCount;
  }));
  return true;
}

// ---- foreground ----

void ZRAppController::applicationWillResignActive(HostApplication&) {
  if (ZRPlayer* p = player()) p->setApplicationActive(false);
}

void ZRAppController::applicationDidBecomeActive(HostApplication&) {
  if (ZRPlayer* p = player()) p->setApplicationActive(true);
}

// ---- termination ----

void ZRAppController::applicationWillTerminate(HostApplication&) {
  if (m_terminating) return;
  m_terminating = true;
  // The application's own exit (NativeApplication.exit) asks nobody.
  if (!m_autoExited && ApplicationExit::isAskedByScript()) m_autoExited = true;
  if (!m_autoExited) {
    m_autoExited = true;
    setInSystemInitiatedExitSequence(true);
    // The application's last word: "exiting" on the application object.
    // A refused or unwound entry still tears the runtime down below.
    ZRPlayer* p = player();
    if (p != nullptr && m_runtime != nullptr)
      static_cast<void>(PlatformEntryGuard::run(p, [&] { m_runtime->dispatchExiting(); }));
  }
  stopPlayerTimer();
  if (ZRApplication* application = ZRApplication::shared()) application->setPlatformPlayer(nullptr);
  // The player goes with the runtime: no touch may reach it afterwards.
  if (ZRStageView* view = stageView()) view->setPlayer(nullptr);
  m_platformGlobals = nullptr;
  runtime::Runtime::destroyAtExit();
  m_runtime = nullptr;
}

// ---- input the headless shell stands in for ----

void ZRAppController::deviceDidRotate(std::int32_t orientation) {
  if (orientation < 1 || orientation > 6) {
    const std::int32_t current = HostDevice::orientation();
    orientation = current >= 1 && current <= 4 ? current % 4 + 1 : interfaceOrientation() % 4 + 1;
  }
  HostDevice::setOrientation(orientation);
}

void ZRAppController::accelerometerReading(double x, double y, double z) {
  HostAccelerometer::sharedAccelerometer().report(HostAcceleration{hostSensorTime(), x, y, z});
}

void ZRAppController::locationReading(double latitude, double longitude, double accuracy) {
  HostLocation location;
  location.timestamp = hostSensorTime();
  location.latitude = latitude;
  location.longitude = longitude;
  location.horizontalAccuracy = accuracy;
  HostLocationManager::reportLocation(location);
}

void ZRAppController::locationError(std::int32_t code) { HostLocationManager::reportError(code); }
