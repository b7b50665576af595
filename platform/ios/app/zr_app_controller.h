// platform/ios/app/zr_app_controller.h: ZRApplication, the platform's
// application object (it knows the platform player), and ZRAppController,
// the application delegate: the start-up spine from launch to the entered
// player (heap, descriptor, runtime singleton, player, window with the
// launch image, arguments), the player timer that drives the player from the
// main run loop, and the termination sequence that tears the runtime down.
// Everything runs on the main thread, from the run loop; the system has no
// loop of its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_application.h"
#include "platform/host/host_screen.h"
#include "platform/host/run_loop.h"
#include "platform/ios/player/zr_player.h"

class ZRAppDescriptor;
class ZRGlobals;
class ZRStageView;
class ZRStandaloneViewController;
namespace runtime {
class Runtime;
}

class ZRApplication : public HostApplication {
 public:
  using HostApplication::HostApplication;
  // The live application as this platform's, or null.
  [[nodiscard]] static ZRApplication* shared();

  [[nodiscard]] ZRPlayer* platformPlayer() const { return m_player; }
  void setPlatformPlayer(ZRPlayer* player) { m_player = player; }

 private:
  ZRPlayer* m_player = nullptr;  // not owned
};

class ZRAppController final : public HostApplicationDelegate, public ZRPlayerTimerHost {
 public:
  static constexpr const char* kLaunchImageName = "Default.png";
  static constexpr const char* kSystemEventsFlag = "-RegisterForSystemEvents";
  static constexpr const char* kTestContentPath = "KYN.app/TestApps/URL/application.xml";

  // processArguments: the process's arguments, the executable first;
  // descriptor: the application's (null: the active descriptor).
  explicit ZRAppController(std::vector<std::string> processArguments, ZRAppDescriptor* descriptor = nullptr);
  ~ZRAppController() override;
  ZRAppController(const ZRAppController&) = delete;
  ZRAppController& operator=(const ZRAppController&) = delete;

  // ---- start-up ----
  void applicationDidFinishLaunching(HostApplication& application) override;
  ZRAppController& initApp(bool debuggerMode, bool debugBuiltin);
  // Runs once, on a run-loop turn after launch: hands the arguments to the
  // player and launches the root content.
  void enterDUD();
  // The arguments the player receives: the queued files (after the
  // executable path) in place of the process arguments, without the
  // system's flag at position 1.
  [[nodiscard]] std::vector<std::string> argumentsForPlayer() const;
  // Files handed to the application before it entered the player; they
  // replace the process arguments at entry. False once entered.
  bool queueOpenFile(const std::string& path);
  // The stage has loaded: the launch image goes.
  void stageLoaded();

  // ---- player timer ----
  void startPlayerTimer(std::int32_t intervalMs) override;
  void stopPlayerTimer() override;
  [[nodiscard]] bool isPlayerTimerRunning() const { return m_playerTimer != 0; }
  [[nodiscard]] std::int32_t playerTimerInterval() const { return m_playerTimerInterval; }
  // One action of the player timer, under the entry protocol: the queued
  // input to the view, the play step, the sockets, the queue of asynchronous
  // messages, then the sound mixer's output queue.
  void playerTimerAction();
  [[nodiscard]] std::int64_t tickCount() const { return m_tickCount; }
  // The delivery budget of queued asynchronous messages, in milliseconds:
  // the root movie's frame period divided by 0.33 (a little over three
  // frames), truncated.
  [[nodiscard]] std::int64_t asyncMessageBudgetMs() const;
  // Any thread: asks the main run loop to deliver the queued asynchronous
  // messages. At most one request is outstanding at a time.
  void notifyASyncMessages() override;
  // The main thread: delivers them under the heap's entry (without the
  // player's collector) and lets the next notification post again.
  void processASyncMessages();
  [[nodiscard]] bool asyncNotificationPending() const { return m_asyncNotificationPending.load(); }
  // Called after every player-timer action with the tick count.
  void setTickObserver(std::function<void(std::int64_t)> observer) { m_tickObserver = std::move(observer); }

  // ---- documents handed over by the system ----
  // The URL the application was opened with; the first invoke event carries
  // it. Answers true.
  bool handleOpenURL(const std::string& url);
  // Files the system opens with the application. Before entry they are
  // queued when the process was started by the system (argument 1 begins
  // with "-psn_") and dropped otherwise; after entry the application object
  // receives an invoke event carrying them, even when the list is empty.
  // Answers true.
  bool openFiles(const std::vector<std::string>& paths);
  // True when a listener cancelled the last invoke event for opened files.
  [[nodiscard]] bool lastInvokeEventCancelled() const { return m_lastInvokeEventCancelled; }
  // How many invoke events for opened files were sent.
  [[nodiscard]] std::int32_t openFilesDispatchCount() const { return m_openFilesDispatchCount; }

  // ---- foreground ----
  // The player hears that the application lost or regained the foreground
  // (its listeners get "deactivate" or "activate").
  void applicationWillResignActive(HostApplication& application) override;
  void applicationDidBecomeActive(HostApplication& application) override;

  // ---- termination ----
  void applicationWillTerminate(HostApplication& application) override;
  void setExitCode(int code) { m_exitCode = code; }
  [[nodiscard]] int exitCode() const { return m_exitCode; }
  // Why the root content could not be loaded at entry (the run then ends
  // with status 1); empty when it loaded.
  [[nodiscard]] const std::string& launchError() const { return m_launchError; }
  [[nodiscard]] bool inSystemInitiatedExitSequence() const { return m_inSystemInitiatedExitSequence; }
  void setInSystemInitiatedExitSequence(bool value) { m_inSystemInitiatedExitSequence = value; }

  // ---- input the headless shell stands in for ----
  // The device turned to the orientation (1-6; 0: the next of 1 to 4 in
  // turn): the device reports it, the root view controller may follow.
  void deviceDidRotate(std::int32_t orientation);
  // The root view controller's interface orientation (1 before launch).
  [[nodiscard]] std::int32_t interfaceOrientation() const;
  // The device's sensors report, stamped with the host time: an
  // accelerometer reading (in g), a location (degrees, accuracy in metres),
  // a failure of the location service. They reach the sensor sources that
  // run, and nothing while none does.
  void accelerometerReading(double x, double y, double z);
  void locationReading(double latitude, double longitude, double accuracy);
  void locationError(std::int32_t code);

  // ---- state ----
  [[nodiscard]] HostWindow& window() { return m_contentWindow; }
  [[nodiscard]] HostView* defaultImageView() const { return m_defaultImageView.get(); }
  // The window's root view controller and its stage view (null before launch).
  [[nodiscard]] ZRStandaloneViewController* standaloneViewController() const {
    return m_standaloneViewController.get();
  }
  [[nodiscard]] ZRStageView* stageView() const;
  [[nodiscard]] runtime::Runtime* runtime() const { return m_runtime; }
  [[nodiscard]] ZRPlayer* player() const;
  [[nodiscard]] bool haveEnteredDud() const { return m_haveEnteredDud; }
  [[nodiscard]] const std::optional<std::vector<std::string>>& openQueue() const { return m_openQueue; }
  [[nodiscard]] const std::string& currentDirectory() const { return m_currentDirectory; }
  [[nodiscard]] const std::string& contentDirectory() const { return m_contentDirectory; }

 private:
  // The entered half of enterDUD.
  void enterDUDWithArguments(const std::vector<std::string>& arguments);
  // The root content has loaded: the stage view takes the player and the
  // stage's size and reports that it loaded.
  void attachStageView();

  std::vector<std::string> m_processArguments;
  ZRAppDescriptor& m_descriptor;
  runtime::Runtime* m_runtime = nullptr;
  HostApplication* m_application = nullptr;
  HostWindow m_contentWindow;
  std::unique_ptr<HostView> m_defaultImageView;
  std::unique_ptr<ZRStandaloneViewController> m_standaloneViewController;
  std::optional<std::vector<std::string>> m_openQueue;
  RunLoop::TimerId m_playerTimer = 0;
  std::int32_t m_playerTimerInterval = 0;
  ZRGlobals* m_platformGlobals = nullptr;
  std::string m_currentDirectory, m_contentDirectory;
  std::int64_t m_tickCount = 0;
  std::function<void(std::int64_t)> m_tickObserver;
  int m_exitCode = 0;
  std::string m_launchError;
  bool m_haveEnteredDud = false;
  bool m_didStartAtLogin = false;
  bool m_debuggerMode = false;
  bool m_debugBuiltin = false;
  bool m_inSystemInitiatedExitSequence = false;
  bool m_autoExited = false;
  bool m_terminating = false;
  bool m_lastInvokeEventCancelled = false;
  std::int32_t m_openFilesDispatchCount = 0;
  // Set by notifyASyncMessages on any thread, cleared on the main thread.
  std::atomic<bool> m_asyncNotificationPending{false};
  // Lets a posted delivery request find out whether this object still lives.
  std::shared_ptr<ZRAppController*> m_liveToken = std::make_shared<ZRAppController*>(this);
};
