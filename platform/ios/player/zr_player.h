// platform/ios/player/zr_player.h: ZRPlayer, the player of this platform: the
// player core's CorePlayer with the operations the core leaves to the
// platform. It owns the queue of input records that the stage view (or the
// headless input script) produces and that each player-timer action hands to
// the main view before the play step; it answers the core's platform
// questions (input modes, touch points, stack limit, idle mode), carries the
// host commands, URL opening and the system description
// (zr_player_host.cpp), and forwards its play timer to the application
// delegate. Made and deleted by its holder, runtime::MacSWFPlayer; every
// method runs on the main thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "media/video/video_decoder_base.h"
#include "platform/ios/player/input_records.h"
#include "player/core/core_player.h"
#include "player/core/sprax_string.h"

class FrameServices;
class PlatformNetworkDetectorFactory;
class PolicyFileManager;
class RichEditFactory;
class SecurityContextTable;
struct SecurityGlobals;
class RunLoop;
class ZRGlobals;
class ZRStageViewLink;
class ZRWindow;
class ZRPlayerTimerGlue;
class RtmpConnectionSet;
namespace quillet {
class PlayerGlyphHooks;
}  // namespace quillet
namespace zemplar {
class ObjectVectorObject;
class PlayerDudCore;
class Toplevel;
}  // namespace zemplar

// The platform's timer owner: the application delegate, which installs the
// player timer on the main run loop.
class ZRPlayerTimerHost {
 public:
  virtual ~ZRPlayerTimerHost() = default;
  virtual void startPlayerTimer(std::int32_t intervalMs) = 0;
  virtual void stopPlayerTimer() = 0;
  // Any thread: queued asynchronous messages wait for delivery.
  virtual void notifyASyncMessages() {}
};

// The older script model of the platform player, made before the player core
// that calls into it and gone after it.
struct ZRPlayerOlderModel {
  ZRPlayerOlderModel();  // the older model's stand-in (older/)
  ~ZRPlayerOlderModel();
  ZRPlayerOlderModel(const ZRPlayerOlderModel&) = delete;
  ZRPlayerOlderModel& operator=(const ZRPlayerOlderModel&) = delete;
  std::unique_ptr<OlderScriptModel> m_olderModel;
};

class ZRPlayer : private ZRPlayerOlderModel, public CorePlayer {
 public:
  // Input modes of the multitouch API.
  static constexpr std::int32_t kInputModeNone = 0;
  static constexpr std::int32_t kInputModeTouchPoint = 1;
  static constexpr std::int32_t kInputModeGesture = 2;
  static constexpr std::int32_t kMaxTouchPoints = 5;
  // Sensors are polled at most every 15 ms.
  static constexpr std::uint32_t kMinSensorUpdateInterval = 15;
  // The stack the virtual machine may use below the caller's frame.
  static constexpr std::uintptr_t kStackAllowance = 524288;
  static constexpr std::int32_t kSupportedGestureCount = 6;
  static const char* const kSupportedGestureNames[kSupportedGestureCount];

  // One queued input record. Made with new; deleting it frees the payload.
  struct _InputEvent {
    enum Kind : std::int32_t { kMouseDown = 0, kMouseUp = 1, kMouseMove = 2, kKeyPress = 3, kTouch = 4, kGesture = 5 };
    _InputEvent(std::int32_t kind, float x, float y) : kind(kind), x(x), y(y) {}
    virtual ~_InputEvent();
    _InputEvent(const _InputEvent&) = delete;
    _InputEvent& operator=(const _InputEvent&) = delete;

    std::int32_t kind;
    float x, y;  // movie pixels (kinds 0, 1, 2, 4, 5)
    ZRKeyRecord key;
    TouchEventData* touch = nullptr;      // kind 4: owned copy
    GestureEventData* gesture = nullptr;  // kind 5: owned copy
    _InputEvent* next = nullptr;
  };

  // Joins the globals' services (which must be acquired) and the player's
  // collector; starts in gesture input mode.
  ZRPlayer(ZRGlobals& globals, Vxgc::GC* gc);
  ~ZRPlayer() override;

  // ---- input queue (producers: stage view, input script; consumer: player timer) ----
  // Kinds 0 (down), 1 (up), 2 (move); always queued.
  void queueMouseEvent(std::int32_t kind, float x, float y);
  // A key press with the key code; always queued.
  void queueKeyEvent(std::int32_t keyCode);
  // Queued only in touch-point mode; dropped otherwise.
  void queueTouchEvent(const TouchEventData& touch);
  // Queued only in gesture mode; marks the caller's record continuing unless
  // its phase is begin or all. Dropped otherwise (the record unchanged).
  void queueGestureEvent(GestureEventData& gesture);
  // The oldest event, unlinked (the caller deletes it); null when empty.
  [[nodiscard]] _InputEvent* popInputEvent();
  // Hands every queued event to the main view in arrival order (without a
  // view they are only deleted); answers how many were handled.
  std::int32_t dispatchInputEvents();
  void setInputView(ZRInputView* view) { m_inputView = view; }
  [[nodiscard]] ZRInputView* inputView() const { return m_inputView; }
  [[nodiscard]] std::int32_t queuedInputCount();

  // ---- platform answers ----
  // 3 (touch points and gestures), also stored in the globals.
  std::int32_t getSupportedInputModes();
  // Mode 0 always; others only when they share a bit with the supported modes.
  bool setInputMode(std::int32_t mode);
  [[nodiscard]] std::int32_t getInputMode() const { return m_inputMode; }
  [[nodiscard]] std::int32_t getMaxTouchPoints() const override { return kMaxTouchPoints; }
  [[nodiscard]] std::uint32_t getMinSensorUpdateInterval() const override { return kMinSensorUpdateInterval; }
  // The list of gesture names, built once (when gestures are supported) as a
  // Vector.<String> of the toplevel; null while gestures are unsupported.
  zemplar::ObjectVectorObject* supportedGestureList(zemplar::Toplevel* toplevel);
  // ---- the system idle mode ----
  // Keeping the device awake sets the application's idle-timer-disabled
  // flag first to false and then to true (so the system restarts its idle
  // timer); any other mode sets it to false. Nothing without an application.
  void applyIdleMode(std::int32_t mode) override;

  // ---- CorePlayer's multitouch operations ----
  [[nodiscard]] std::int32_t getMultitouchSupport() override { return getSupportedInputModes(); }
  [[nodiscard]] std::int32_t getMultitouchInputMode() override { return m_inputMode; }
  bool setMultitouchInputMode(std::int32_t mode) override { return setInputMode(mode); }
  // The supported modes are the capability word; the gesture list is this
  // player's names.
  [[nodiscard]] std::uint32_t getInputCapabilities() override { return std::uint32_t(getSupportedInputModes()); }
  void fillGestureList(zemplar::Toplevel* toplevel) override { initSupportedGestures(toplevel); }
  [[nodiscard]] std::uint32_t* inputCapabilityWord() override;
  void initSupportedGestures(zemplar::Toplevel* toplevel);
  // The caller's stack pointer less the allowance: the virtual machine's
  // stack-overflow threshold.
  [[nodiscard]] std::uintptr_t getStackLimit() const;
  // 1 keeps the device awake, anything else restores the idle timer.
  void applySystemIdleMode(std::int32_t mode);
  [[nodiscard]] std::int32_t renderMode() const { return m_renderMode; }
  [[nodiscard]] const char* getHostString() const { return m_hostString; }
  void setHostString(const char* text);
  void releaseHostString();
  void setResolveAgainstRootSWF(bool resolve) { m_resolveAgainstRoot = resolve; }
  [[nodiscard]] bool resolvesAgainstRootSWF() const { return m_resolveAgainstRoot; }
  // One play step on the main thread now, unless the player shuts down.
  void requestPlay();
  // The stage view's content size in points, from the root movie's frame.
  void setContentSize(std::int32_t width, std::int32_t height);
  // The stage view the player feeds (not owned; null: none). The window's
  // attachment sets it; a view that goes clears it.
  [[nodiscard]] ZRStageViewLink* getStageView() const { return m_stageView; }
  void setStageView(ZRStageViewLink* view) {
    if (view != m_stageView) m_stageView = view;
  }
  // Once per player, after a play step: the stage view hears that the stage
  // has loaded (nothing without a stage view; the first call with one sends).
  void notifyStageViewLoaded();
  [[nodiscard]] bool didLoadSent() const { return m_didLoadSent; }
  [[nodiscard]] std::int32_t contentWidth() const { return m_contentWidth; }
  [[nodiscard]] std::int32_t contentHeight() const { return m_contentHeight; }

  // ---- host commands, URLs, system description (zr_player_host.cpp) ----
  // True when the command was handled here; false for a URL without the
  // "SXCommand:" prefix, for "quit" and for "exec" (nothing is executed).
  bool handleSXCommand(const char* url, const char* arguments);
  void handleSXCommand(const char* command) override { static_cast<void>(handleSXCommand(command, "")); }
  void handleSXCommandWithArguments(const char* command, const char* arguments) override {
    static_cast<void>(handleSXCommand(command, arguments));
  }
  // Opens the URL (with the variables after "?" unless it already ends with
  // them) through the application; false when there is nothing to open.
  // variables: null for none; any bytes, a NUL written as "%00".
  bool openURLInBrowser(const char* url, const std::string* variables);
  // System name and version joined by a space; URL-escaped on request.
  [[nodiscard]] SpraxString getOSString(bool escaped) const;
  [[nodiscard]] static const char* getLanguageCode() { return "en"; }
  // The capabilities query string of network requests.
  void getServerString(SpraxString& out) const;
  // ---- CorePlayer's URL and capabilities operations ----
  // The request's URL, with its data as the query unless the URL already
  // ends with it, goes to the application.
  void openInBrowser(URLRequest& request) override;
  void platformServerString(SpraxString& out, std::int32_t) const override { getServerString(out); }
  // The screen, system and language members of System.capabilities
  // (manufacturer by the root movie's SWF version).
  void addScreenCapabilities(ScriptObjectBase* object, std::int32_t swfVersion) override;
  // The phone's screen is touched with a finger.
  [[nodiscard]] std::int32_t getTouchscreenType() const override { return 1; }
  // Secure connections go through the host's TLS stack.
  [[nodiscard]] bool hasTLS() const override { return true; }
  // The platform player leaves embedded content's shared objects to the
  // settings.
  [[nodiscard]] bool allowsEmbeddedSharedObjects(ScriptSecurityContext*) override { return false; }
  // The runtime's user-interface string table ("" without a runtime).
  [[nodiscard]] std::string userInterfaceString(const std::string& key) override;
  // Saves go to the host's photo library (PlatformMediaManager).
  [[nodiscard]] MediaManager* createMediaManager() override;
  // The stage scale mode and the context-menu flag the host commands set
  // (0 show all, 3 no scale), for the stage to apply.
  [[nodiscard]] std::int32_t stageScaleMode() const { return m_stageScaleMode; }
  // The host's scale mode onto the main stage, which is laid out again.
  void applyStageScaleMode();
  [[nodiscard]] bool showsMenu() const { return m_showMenu; }

  // ---- the window (zr_player_host.cpp) ----
  // The player's window over the stage view: a view of the main stage
  // (null without one) in a new window that becomes the player's, with the
  // stage view attached (the view's client speaks for it). runLoop takes
  // the window's deferred close. A second call replaces the window.
  ZRWindow* newNativeWindow(ZRStageViewLink* stageView, RunLoop* runLoop);
  [[nodiscard]] ZRWindow* nativeWindow() const { return m_nativeWindow; }
  // Drops the player's references to its window and the window's view.
  void releaseNativeWindow();

  // ---- life ----
  // Stops the timers and closes the player: its asynchronous operations are
  // shut down and its host string freed. Runs once.
  void shutdown();
  // An aborted player stays allocated: its holder deletes it at teardown, so
  // no holder or view is left pointing at freed memory.
  void destroy() override {}

  // ---- CorePlayer's platform operations ----
  // Posts one play step to the main run loop.
  void requestFrame(TThreadWait* done) override;
  [[nodiscard]] bool usesTimerThread() const override { return false; }
  // The main screen's size (the global below).
  void getMainScreenSize(std::int32_t& width, std::int32_t& height) const override;
  // False without a timer owner.
  bool startPlatformTimer(std::int32_t periodMs, std::int32_t leewayMs) override;
  void stopPlatformTimer() override;

  // The play step on request and the network timer.
  [[nodiscard]] ZRPlayerTimerGlue& timerGlue() { return *m_timerGlue; }

  // The timer owner (the application delegate); null in a player without one.
  // While one is set, wake-ups for queued asynchronous messages go to it.
  void setTimerHost(ZRPlayerTimerHost* host) { m_timerHost.store(host); }
  [[nodiscard]] bool deliversThroughDelegate() override { return m_timerHost.load() != nullptr; }
  void notifyASyncMessages() override {
    if (ZRPlayerTimerHost* host = m_timerHost.load()) host->notifyASyncMessages();
  }

  // ---- security (zr_player_security.cpp) ----
  // The player's security contexts and domains, and its policy files,
  // which answer the core's decisions that need them; made with the player.
  [[nodiscard]] SecurityContextTable& securityContexts() { return *m_securityContexts; }
  [[nodiscard]] PolicyFileManager& policyFiles() { return *m_policyFiles; }
  // What the core calls between and in frames.
  [[nodiscard]] FrameServices& frameServices() { return *m_frameServices; }
  // The player's RTMP connections and stopping engines: reaped between
  // frames, closed at reset and teardown.
  [[nodiscard]] RtmpConnectionSet& rtmpConnections() { return *m_rtmpConnections; }
  // The virtual machine exists: policy documents are read with it, the
  // callouts report its application identity, and the runtime's own
  // context gets the runtime domain.
  void attachSecurityCore(zemplar::PlayerDudCore* core);
  ScriptSecurityContext* playerUIContext() override;
  ScriptSecurityContext* securityContextForURL(const UrlResolution& url) override;

  ZRGlobals& m_globals;

 private:
  void createSecurity();
  void destroySecurity();

  std::unique_ptr<SecurityGlobals> m_securityGlobals;
  std::unique_ptr<SecurityContextTable> m_securityContexts;
  std::unique_ptr<PolicyFileManager> m_policyFiles;
  // Between frames the player's network service polls the policy files.
  std::unique_ptr<FrameServices> m_frameServices;
  std::unique_ptr<RtmpConnectionSet> m_rtmpConnections;
  // Static text draws through the glyph renderer with these; they outlive
  // every glyph run the player's display lists paint.
  std::unique_ptr<quillet::PlayerGlyphHooks> m_glyphHooks;
  // Makes the engines of the text fields the display lists place.
  std::unique_ptr<RichEditFactory> m_richEditFactory;
  // Decoders of the embedded video objects the movies place.
  EmbeddedVideoFactory m_videoFactory;
  // Makes the player's network detector for the application's run loop;
  // null without a running application.
  std::unique_ptr<PlatformNetworkDetectorFactory> m_networkDetectorFactory;
  void appendInputEvent(_InputEvent* event);

  std::unique_ptr<ZRPlayerTimerGlue> m_timerGlue;
  _InputEvent* m_inputEvents = nullptr;
  TMutex m_inputLock;
  ZRInputView* m_inputView = nullptr;
  std::atomic<ZRPlayerTimerHost*> m_timerHost{nullptr};  // read by worker threads
  char* m_hostString = nullptr;
  std::int32_t m_renderMode = 1;  // 2 is OpenGL ES on a stage view; headless draws nothing
  std::int32_t m_inputMode = kInputModeNone;
  std::int32_t m_contentWidth = 0, m_contentHeight = 0;
  std::int32_t m_stageScaleMode = 0;
  bool m_showMenu = true;
  bool m_shutDown = false;
  ZRWindow* m_nativeWindow = nullptr;  // counted
  ZRStageViewLink* m_stageView = nullptr;
  bool m_didLoadSent = false;
  coreplayer::View* m_windowView = nullptr;  // counted
};

// The main screen's bounds in points, truncated.
void getMainScreenSize(std::int32_t& width, std::int32_t& height);
