// tests/player/core/fake_player.h: a player on a fake host for driving the
// frame cycle: the platform operations and the per-cycle services record
// their calls, the movies and stages answer from settable fields. Used with
// a VirtualClock, so every decision runs on time the test sets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/media_manager.h"
#include "tests/gc/gc_test_support.h"

namespace player_test {

// Counts of every service call by name.
struct CallLog {
  std::map<std::string, int> counts;
  std::vector<std::string> order;
  void note(const std::string& what) {
    ++counts[what];
    order.push_back(what);
  }
  [[nodiscard]] int count(const std::string& what) const {
    auto it = counts.find(what);
    return it == counts.end() ? 0 : it->second;
  }
};

class FakePlayer : public CorePlayer {
 public:
  FakePlayer(ASyncManager& async, Vxgc::GC* gc, CallLog& log, OlderScriptModel* model = nullptr)
      : CorePlayer(async, gc, model), log(log) {}
  ~FakePlayer() override {
    holdSleeps.store(false);
    stopFrameTimerThread();
  }
  // Called on the frame-timer thread.
  void requestFrame(TThreadWait*) override { ++playRequests; }
  bool startPlatformTimer(std::int32_t period, std::int32_t) override {
    log.note("startPlatformTimer");
    timerPeriod = period;
    return platformTimerStarts;
  }
  // Called on the frame-timer thread.
  // While holdSleeps is set the thread stays here, heldInSleep, where it
  // waits for nothing the test signals.
  std::int32_t willSleep(double ms) override {
    lastSleepMs.store(ms);
    ++sleeps;
    while (holdSleeps.load()) {
      heldInSleep.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    heldInSleep.store(false);
    return 1;
  }
  void stopPlatformTimer() override { log.note("stopPlatformTimer"); }
  void handleSXCommand(const char* command) override { commands.emplace_back(command); }
  // The player's context for a URL: what contextForURL gives (none without it).
  ScriptSecurityContext* securityContextForURL(const UrlResolution& url) override {
    return contextForURL ? contextForURL(url) : nullptr;
  }
  std::function<ScriptSecurityContext*(const UrlResolution&)> contextForURL;
  [[nodiscard]] bool usesTimerThread() const override { return threadMode; }
  void frameHook() override { log.note("frameHook"); }
  // The platform's user-interface strings: the table tests fill; the keys
  // asked are recorded.
  std::string userInterfaceString(const std::string& key) override {
    askedStrings.push_back(key);
    const auto it = userInterfaceStrings.find(key);
    return it != userInterfaceStrings.end() ? it->second : std::string();
  }
  void setCursorKind(std::int32_t kind) override { cursorKinds.push_back(kind); }
  // The security log's messages as {kind, code}.
  void logSecurityMessage(std::int32_t kind, std::int32_t code) override { securityLog.push_back({kind, code}); }
  // The factory's media manager when a test sets one, else the generic one.
  MediaManager* createMediaManager() override {
    return mediaManagerFactory ? mediaManagerFactory(this) : CorePlayer::createMediaManager();
  }
  std::int32_t setTextInputArea(const std::int32_t area[4], const SRECT& caret) override {
    inputAreas.push_back({area[0], area[1], area[2], area[3], caret.xmin, caret.xmax, caret.ymin, caret.ymax});
    return 0;
  }

  CallLog& log;
  std::map<std::string, std::string> userInterfaceStrings;
  std::vector<std::string> askedStrings;
  std::vector<std::string> commands;
  std::vector<std::pair<std::int32_t, std::int32_t>> securityLog;
  std::atomic<int> playRequests{0};
  std::atomic<int> sleeps{0};
  std::atomic<double> lastSleepMs{-1};
  std::atomic<bool> holdSleeps{false};
  std::atomic<bool> heldInSleep{false};
  std::int32_t timerPeriod = 0;
  bool threadMode = false;
  bool platformTimerStarts = true;
  std::vector<std::int32_t> cursorKinds;
  // Each call: the area's four words, then the caret's xmin, xmax, ymin, ymax.
  std::vector<std::vector<std::int32_t>> inputAreas;
  std::function<MediaManager*(CorePlayer*)> mediaManagerFactory;
};

class RecordingServices : public FrameServices {
 public:
  explicit RecordingServices(CallLog& log) : log(log) {}
  void serviceSockets() override { log.note("sockets"); }
  void serviceShaderJobs() override { log.note("shaderJobs"); }
  void serviceNetConnectionIO() override { log.note("netConnectionIO"); }
  bool serviceNetConnections() override {
    log.note("netConnections");
    return newVideoFrame;
  }
  void serviceLocalConnections() override { log.note("localConnections"); }
  void serviceFileReferences() override { log.note("fileReferences"); }
  bool serviceSoundMixer() override {
    log.note("soundMixer");
    return mixerOpen;
  }
  double nextNetworkEventTime() override { return networkEventTime; }
  bool localConnectionsNeedPolling(double) override { return localConnectionsActive; }
  void stampBitmapCacheFrame() override { log.note("bitmapCacheFrame"); }
  void deliverSoundCompletions() override { log.note("soundCompletions"); }
  void ageGlyphCaches(std::int32_t, std::int32_t threshold) override {
    log.note("glyphCaches");
    glyphThreshold = threshold;
  }
  void serviceSharedObjects() override { log.note("sharedObjects"); }
  void serviceRemoting() override { log.note("remoting"); }
  void deliverAsyncResults() override { log.note("asyncResults"); }
  void processURLRequests() override { log.note("urlRequests"); }
  void servicePolicyFiles() override { log.note("policyFiles"); }
  void refreshBoundTextFields() override { log.note("boundTextFields"); }
  void sendMouseMove(CoreDisplayList&, std::int32_t x, std::int32_t y) override {
    log.note("mouseMove");
    mouseX = x;
    mouseY = y;
  }
  void updateAdaptiveQuality() override { log.note("adaptiveQuality"); }
  void pausePlayerSounds() override { log.note("pauseSounds"); }
  void resumePlayerSounds() override { log.note("resumeSounds"); }
  void resetPlayer() override { log.note("resetPlayer"); }
  void collectAtSoftLimit() override { log.note("collectAtSoftLimit"); }

  CallLog& log;
  bool newVideoFrame = false;
  bool mixerOpen = false;
  double networkEventTime = CorePlayer::kNoEventTime;
  bool localConnectionsActive = false;
  std::int32_t glyphThreshold = -1;
  std::int32_t mouseX = 0, mouseY = 0;
};

class FakeMovies : public PlayerMovies {
 public:
  explicit FakeMovies(CallLog& log) : log(log) {}
  [[nodiscard]] double rootFrameInterval() const override { return interval; }
  bool findStreamSoundSync(StreamSoundSync& out) override {
    if (!hasSoundSync) return false;
    out = sync;
    return true;
  }
  void advanceTimelines(ScriptThread* soundSyncTimeline) override {
    log.note("advanceTimelines");
    lastSoundSyncTimeline = soundSyncTimeline;
  }
  void refreshClipEventMasks() override { log.note("clipEventMasks"); }
  void joinActionLists() override { log.note("joinActions"); }
  void runQueuedActions() override { log.note("runActions"); }
  void sendLoadInits() override { log.note("loadInits"); }
  void stopTimelineSounds() override { log.note("stopTimelineSounds"); }

  CallLog& log;
  double interval = 100;
  bool hasSoundSync = false;
  StreamSoundSync sync;
  ScriptThread* lastSoundSyncTimeline = nullptr;
};

// A stage: collected, so make it with new (gc).
class FakeDisplayList : public CoreDisplayList {
 public:
  FakeDisplayList(CallLog* log, const char* name) : log(log), name(name) {}
  [[nodiscard]] bool hasView() const override { return view; }
  [[nodiscard]] bool isRenderTargetBusy() const override { return busy; }
  [[nodiscard]] bool hasCapture() const override { return capture; }
  void updateCursor(std::int32_t, std::int32_t) override { log->note(std::string(name) + ".cursor"); }
  void updateView() override { log->note(std::string(name) + ".updateView"); }
  void render() override { log->note(std::string(name) + ".render"); }
  void releaseCachedDrawings() override { log->note(std::string(name) + ".release"); }

  CallLog* log;
  const char* name;
  bool view = true, busy = false, capture = false;
};

// The script engine's share of a frame, recorded: "renderEvent",
// "activate"/"deactivate", the watchdog's suspension, the activation
// listeners of unloaded movies; display objects answer their movie from a map.
class RecordingEngine : public FrameScriptEngine {
 public:
  explicit RecordingEngine(CallLog& log) : log(log) {}
  bool inUncaughtExceptionHandler() const override { return false; }
  void dispatchEnterFrame(CoreDisplayList&) override {}
  void executeQueued() override {}
  void dispatchRender(CoreDisplayList&) override { log.note("renderEvent"); }
  void windowEvent(zemplar::ScriptObject*, bool active) override { log.note(active ? "activate" : "deactivate"); }
  void suspendWatchdog() override { log.note("suspendWatchdog"); }
  void resumeWatchdog() override { log.note("resumeWatchdog"); }
  bool isDisplayObjectOfMovie(const void* object, const void* movie) override {
    auto it = movieOf.find(object);
    return it != movieOf.end() && it->second == movie;
  }
  void removeActivationListenersOf(const void*) override { log.note("activationListeners"); }

  CallLog& log;
  std::map<const void*, const void*> movieOf;  // display objects and their movies
};

// A fake player on a virtual clock in a collector of its own, with recording
// services and movies attached, content present and a frame due at the
// start. A model to lend the player must be made before this (a base listed
// first).
struct ClockedPlayer {
  explicit ClockedPlayer(std::uint64_t startMs, OlderScriptModel* model = nullptr)
      : clock(startMs * 1000), useClock(clock), player(new FakePlayer(async, fx.gc, log, model)) {
    player->attachServices(&services);
    player->attachMovies(&movies);
    player->m_hasContent = true;
    player->m_nextFrameTime = double(startMs);
  }
  ~ClockedPlayer() { delete player; }
  ClockedPlayer(const ClockedPlayer&) = delete;
  ClockedPlayer& operator=(const ClockedPlayer&) = delete;

  void advance(std::uint64_t ms) { clock.advanceMilliseconds(ms); }
  [[nodiscard]] std::int32_t now() const { return std::int32_t(getMillisecondClock()); }

  vxgc_test::CollectorFixture fx;
  VirtualClock clock;
  ScopedHostClock useClock;
  ASyncManager async;
  CallLog log;
  RecordingServices services{log};
  FakeMovies movies{log};
  FakePlayer* player;
};

}  // namespace player_test
