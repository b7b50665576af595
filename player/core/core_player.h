// player/core/core_player.h: CorePlayer, the one object that holds a running
// player: its collector, timing and frame cycle, display lists, fixed names,
// string cache and platform state, built on the older script model's share
// of the player (PlayerScriptCore: interned names, security and action
// contexts, argument stacks, calls and lookups). The platform player
// derives from it and provides the pure operations (scheduling the play
// entry, the platform timer, the command handler). The layers above attach
// themselves: the SWF player's movies and timelines (PlayerMovies), the newer
// script engine (PlayerScriptCore), the stages (CoreDisplayList) and the
// per-cycle services of the other subsystems (FrameServices).
//
// The player is a collector root of its own collector: whatever it points to
// directly lives as long as it does. It is allocated with `new` outside the
// collected heap. All work runs on the main thread inside the play entry's
// guards, except the frame-timer thread, which touches only the timing values
// (atomics here) and its two waits.
#pragma once

#include <atomic>
#include <mutex>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gc/enter_frame.h"
#include "gc/gc_roots.h"
#include "gc/write_barrier.h"
#include "platform/host/async_manager.h"
#include "platform/host/critical_section.h"
#include "player/core/display_list_manager.h"
#include "player/core/edit_text_table.h"
#include "player/core/frame_clients.h"
#include "player/core/glyph_renderer_home.h"
#include "player/core/text_engine_home.h"
#include "player/core/gc_sorted_map.h"
#include "player/core/listener_entries.h"
#include "player/core/numeric_utils.h"
#include "player/core/player_names.h"
#include "player/core/player_script_core.h"
#include "player/core/running_average.h"
#include "player/core/sound_lag_corrector.h"
#include "player/core/sound_player_state.h"
#include "player/core/sound_xform.h"
#include "platform/host/script_host.h"
#include "player/core/sprax_key.h"
#include "player/core/sprax_string.h"
#include "player/core/string_rep16.h"
#include "player/core/url_resolution.h"
#include "player/core/weak_ref_list.h"

class CoreGlobals;
class IMEHandler;
class DisplayObjectHooks;
class MediaManager;
class GlyphTextHooks;
class NetworkDetector;
class NetworkChangeHook;
class NetworkDetectorFactory;
class ScreenManager;
class PlacedBitmapServices;
class TextFieldFactory;
class VideoDecoderFactory;
class PlayerSecurityServices;
class Profiler;
class ShaderJobService;
struct PlayerCapabilities;
class SecurityCallbackData;
class URLRequest;
class URLStreamMaker;
struct URLRequestTarget;
class URLStream;
class RemotingConnection;
class RtmpConnectionSet;
class IntervalMgr;
struct MATRIX;
struct SPOINT;
struct SRECT;
class ScriptPlayer;
class SettingsManager;
class SObjectExtra;
class SoundCompletion;
class TSafeThread;
class TThreadWait;
namespace coreplayer {
class View;
class Window;
}
namespace zemplar {
class ObjectVectorObject;
class Toplevel;
}

class CorePlayer : public Vxgc::GCRoot,
                   public Vxgc::OOMCallback,
                   public ASyncOwner,
                   public PlayerScriptCore,
                   public SoundPlayerState {
 public:
  class GCInterface;
  // One active touch point (filled by the touch handling).
  struct TouchPointState;

  // Scheduled times: this value means that no event is pending.
  static constexpr double kNoEventTime = 4294967295.0;
  static constexpr std::int32_t kPlayerVersion = 670;
  // The feature level before the guarded part of construction has run.
  static constexpr std::int32_t kPlayerVersionUnguarded = 659;
  static constexpr std::int32_t kStringCacheSize = 1024;
  static constexpr std::int32_t kTouchListCapacity = 64;
  static constexpr std::int32_t kFrameTimerThreadType = 121;
  static constexpr const char* kQuitCommand = "SXCommand:quit";

  // asyncManager is the process's delivery of asynchronous results; gc the
  // player's collector, entered for every cycle (and by the caller while the
  // player is made); model the older script model, when there is one.
  CorePlayer(ASyncManager& asyncManager, Vxgc::GC* gc, OlderScriptModel* model = nullptr);
  ~CorePlayer() override;
  CorePlayer(const CorePlayer&) = delete;
  CorePlayer& operator=(const CorePlayer&) = delete;

  // ---- the layers above ----
  void attachMovies(PlayerMovies* movies) { m_movies = movies; }
  void attachScriptEngine(FrameScriptEngine* engine) { m_dudCore = engine; }
  // Null restores the empty services.
  void attachServices(FrameServices* services) { m_services = services != nullptr ? services : &m_noServices; }
  // The main stage: listed in the display-list manager.
  void attachMainDisplayList(CoreDisplayList* displayList);
  [[nodiscard]] PlayerMovies* movies() const { return m_movies; }
  [[nodiscard]] FrameScriptEngine* scriptEngine() const { return m_dudCore; }
  // The process's globals (configuration, logs, sound mix); null: defaults.
  // The profile recorder is configured from them afresh.
  void attachGlobals(CoreGlobals* globals);
  // Where the player's glyph renderer lives: its globals', or without
  // globals its own.
  GlyphRendererHome& glyphRendererHome();
  // The text engine's home: the globals' one, else the player's own.
  TextEngineHome& textEngineHome();
  [[nodiscard]] Profiler& profiler() { return *m_profiler; }
  // Made with the player; present for as long as it lives.
  [[nodiscard]] SettingsManager& settings() { return *m_settingsManager; }

  // ---- the play entry and the frame cycle ----
  // The one entry through which the platform's frame timer drives the
  // player. Called with no heap lock held, on the main thread.
  void doPlay();
  // Runs m_framesToRun frames and the once-per-cycle services; always true.
  bool runFrames();
  // Decides whether a frame is due and how many frames the cycle runs; runs
  // the services between frames.
  bool isFrameDue();
  // The corrupt-content flag; the first time it is seen set, the platform is
  // asked to quit and the player is reset.
  bool checkCorruptContentQuit();
  // Runs the actions queued on the player's frame list, then the deferred
  // calls that wait for script to run again.
  void notifyDoActionsManager(bool fromHandler);
  // A trace line of script (the virtual machine's console stream writes
  // through this): to the console with a newline when either trace switch
  // of the globals is on, else nowhere.
  void traceOutput(const char* text);

  // ---- frame admission, render rate and statistics (core_player_pacing.cpp) ----
  // May a frame run now: not while paused, suspended, held, without a
  // playing root movie or inside a script call. Runs a pending purge.
  bool canEnterFrame();
  // Once per frame, before it advances: the share of frames rendered
  // (m_renderDivisor of eight) and the least time between renders.
  void adaptFrameRate();
  // Renders every view whose render is due (or counts a skipped render) and
  // keeps the work and render times.
  void renderViews();
  void collectFrameStatistics();
  void logFrameStatistics();
  void resetFrameStatistics();
  // The statistics line is kept: the core log takes category 0.
  [[nodiscard]] bool frameStatisticsEnabled() const;
  // Ends playback: the frame timer stops, the statistics line is written and
  // every sound of the player stops.
  void stopPlaying();
  // The do-actions pass before a frame, for SWF 6 and later content.
  void pollActionsBeforeFrame();
  // Drops the cached render data of every stage.
  void runPendingPurge();
  // The view of every stage updates and renders now (updateAfterEvent).
  void updateViewsNow();

  // ---- timers (core_player_timer.cpp) ----
  // (Re)starts frames at the root movie's rate: the timer thread drives
  // them when the platform uses one, else the platform's timer. False while
  // the timer is not running.
  bool restartFrameTimer();
  // Leaves threaded driving (a waiting timer thread wakes), or stops the
  // platform's timer.
  void stopFrameTimer();
  // Nested suspensions: the first stops the frame timer, the last end
  // (endSuspension) restarts it.
  void suspendPlayback();
  void endSuspension();
  // The platform sends the application to the background, and back.
  void pause();
  void resume();
  // The first call starts the frame timer and answers the first frame's due
  // time (now + 500); 0 when the timer did not start; non-zero when started.
  double startPlaying();
  // When the timer thread must wake: the soonest of the network's, a sound's
  // one-shot wake time, the short intervals' (never sooner than 16.6666 ms
  // after the last frame) and the local connections'; signals the thread
  // when that comes before the next frame.
  void computeNextEventTime();
  // Ends the frame-timer thread and waits for it. Its body calls the
  // platform's operations, so a platform player stops it in its own
  // destructor, before its part of the object is gone; the base destructor
  // stops it too.
  void stopFrameTimerThread();
  void stopAllSounds();
  // Called from sound threads.
  void wakeTimerThread();
  void noteSoundActivity();
  void noteSoundEventTime(double time);
  // The sound thread hands finished channels over; the player takes the one
  // handed over last first.
  void queueFinishedSound(void* channel);
  [[nodiscard]] void* takeFinishedSound();

  // ---- what the sound mixer reads and tells (SoundPlayerState) ----
  [[nodiscard]] bool soundPaused() const override { return m_soundPaused.load(std::memory_order_relaxed); }
  [[nodiscard]] bool soundSuppressed() const override { return m_soundSuppressed.load(std::memory_order_relaxed); }
  void setSoundSuppressed(bool suppressed) { m_soundSuppressed.store(suppressed, std::memory_order_relaxed); }
  [[nodiscard]] SoundXform soundTransform() const override;
  void setSoundTransform(const SoundXform& transform);
  [[nodiscard]] Vxgc::GC* soundCollector() const override { return getGC(); }
  void noteSoundEnded() override;
  void adjustDecompressorCount(bool more) override;
  [[nodiscard]] std::int32_t soundDecompressorCount() const { return m_soundDecompressors.load(); }
  [[nodiscard]] IntervalMgr& intervals() { return *m_intervalMgr; }
  // The older model's XML socket records (net/transport/socket/
  // xml_script_socket.h), made on the first connect and swept on every step.
  std::unique_ptr<PlayerStepSweep> m_xmlSocketRecords;
  // The shared objects (api/files/sharedobjects), made on first use.
  std::unique_ptr<SharedObjectStore> m_sharedObjects;
  // The file references (api/files/filereference), made on first use.
  std::unique_ptr<FileReferenceStore> m_fileReferences;
  // The local-connection managers (net/transport/local), shared scope
  // [kSharedScope] and per-user scope [kPerUserScope], each null until
  // first needed; the clock value of the last message taken or sent.
  static constexpr int kSharedScope = 0;
  static constexpr int kPerUserScope = 1;
  std::unique_ptr<LocalConnectionPump> m_localConnectionManagers[2];
  double m_lastLocalConnectionActivity = 0;
  // Pumps the managers that exist, the shared scope's first.
  void pumpLocalConnections();
  // A manager listens, or one exists and a message moved within the last
  // 500 ms (ms of the clock now).
  [[nodiscard]] bool localConnectionsActive(double now) const;

  // ---- listener lists and movie unload (core_player_listeners.cpp) ----
  // A render listener of a display list: a second registration of the
  // listener and key counts (SWF 10 and later) or is ignored.
  void addListener(ListenerEntryList& entries, const void* listener, const void* key);
  // Drops the entries whose listener is gone and appends the others to out.
  void collectListeners(ListenerEntryList& entries, ListenerEntryList& out);
  // Drops the dead references of the list and appends its live objects.
  void collectLiveObjects(WeakRefList& list, zemplar::List<Vxgc::RCObject*, zemplar::LIST_RCObjects>& out);
  // The display objects of the movie leave the list; others stay.
  void removeMovieObjects(WeakRefList& list, const void* movie);
  // A movie that leaves the stage: its intervals end, its display objects
  // stop listening for activation, its net connections close.
  void cleanUpUnloadedMovie(const void* movie);

  // ---- failed URL streams (core_player_streams.cpp) ----
  // A stream that ends without success: a remoting call reports
  // "NetConnection.Call.Failed" to the first connection that holds its
  // requester, then the stream's loader learns that its data failed. A
  // stream already completed is left alone; without a loader one is made,
  // unless the player is closing or its content is corrupt.
  void streamFailed(URLStream& stream);
  // A block of a stream's data: the bytes of a remoting call go to the
  // connection whose reply object made it (none: dropped), any other to
  // the stream's consumer. Nothing once the content is corrupt.
  void streamData(URLStream& stream, const std::uint8_t* data, std::int32_t length);
  // Ends a stream whose data is all there: closes it, completes its target
  // movie's load (true), or else tells a waiting load listener and marks
  // the stream finished (false). False at once for corrupt content.
  virtual bool streamComplete(URLStream& stream);
  // A stream that ends with its data: a loader that is not a remoting
  // call's learns that its data is complete, the stream is marked
  // completed, then the loader completes with success.
  void streamFinished(URLStream& stream);
  // The open of a stream: false at once while the player quits on corrupt
  // content. Otherwise the stream attaches its target; a target movie
  // starts its load (true). A stream that could look for a target movie and
  // found none is closed (false); one that cannot look (its player has no
  // movie layer) goes on to its own consumer (true).
  bool openURLStream(URLStream& stream);

  // ---- heap aborts and corrupt content ----
  [[nodiscard]] bool isHeapAborting() const;
  void setCorruptContent(bool corrupt) { m_corruptContent = corrupt; }
  void flagCorruptContent() { m_corruptContent = true; }

  // The fixed names of the older script model.
  [[nodiscard]] const PlayerNameTable& fixedNames() const { return m_fixedNames; }
  [[nodiscard]] StringRep16* emptyString() { return names().emptyString(); }
  // 1..22 for the clip property names, else 0.
  [[nodiscard]] std::int32_t propertyNumber(const char* name) const { return m_propertyNames.number(name); }
  [[nodiscard]] double rootFrameInterval() const;

  // ---- virtual operations ----
  // Kind 0 schedules memory-pressure relief; other kinds are ignored here.
  virtual void reportError(std::int32_t kind, std::int32_t code);
  // A numbered warning with up to four texts for the debugger channel (98:
  // a 3D surface too large, 99: a filter surface too large). The channel
  // is closed on this platform: nothing is sent.
  virtual void sendDebuggerWarning(std::int32_t code, const char* text1, const char* text2, const char* text3,
                                   const char* text4) {}
  [[nodiscard]] virtual coreplayer::Window* getWindow() const { return m_window; }
  virtual void setWindow(coreplayer::Window* window) { m_window = window; }
  // Deletes the player.
  virtual void destroy();
  [[nodiscard]] virtual std::int32_t getQuality() const { return m_quality2; }
  // The platform stores the value; the base answers 0.
  virtual std::int32_t setQuality(std::int32_t) { return 0; }
  // Schedules doPlay on the main thread (called by the frame-timer thread);
  // the play step signals done when the frame is over.
  virtual void requestFrame(TThreadWait* done) = 0;
  virtual void timerThreadStarted(double frameIntervalMs) {}
  // The frame-timer thread is about to sleep for the time.
  virtual std::int32_t willSleep(double ms) { return 1; }
  virtual void timerThreadExiting() {}
  [[nodiscard]] virtual bool usesTimerThread() const { return true; }
  // The platform computes next-event times.
  [[nodiscard]] virtual bool usesEventTimes() const { return true; }
  virtual bool startPlatformTimer(std::int32_t periodMs, std::int32_t leewayMs) = 0;
  virtual void stopPlatformTimer() = 0;
  // The platform's command handler ("SXCommand:quit" quits the application).
  virtual void handleSXCommand(const char* command) = 0;
  // A command with its argument text ("SXCommand:showmenu", "false"); a
  // platform without arguments takes the command alone.
  virtual void handleSXCommandWithArguments(const char* command, const char* arguments) { handleSXCommand(command); }
  virtual void frameHook() {}
  // The application gained (true) or lost the foreground: a guarded entry
  // (PlayerEntryGuard) in which the script engine sends "activate" or
  // "deactivate" to its listeners of that event. Nothing while the player
  // aborts or the heap refuses entry.
  virtual void setApplicationActive(bool active);
  // Told of a heap abort (the platform may note it).
  virtual void abortHook() {}
  virtual void setHostFlag() { m_hostFlag = true; }
  // Whether a bitmap of the size may be made for the running content.
  [[nodiscard]] virtual bool isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const;
  [[nodiscard]] virtual std::int32_t maxBitmapWidth() const;
  [[nodiscard]] virtual std::int32_t maxBitmapHeight() const;
  // ---- screens ----
  // The device's screens: an attached manager (a test's), else the host's
  // screens, made on first use and kept with the player.
  void attachScreenManager(ScreenManager* manager) { m_attachedScreenManager = manager; }
  [[nodiscard]] ScreenManager* screenManager();

  // ---- the system idle mode (NativeApplication.systemIdleMode) ----
  // 1 keeps the device awake, any other value lets it sleep.
  [[nodiscard]] std::int32_t idleMode() const { return m_idleMode; }
  // Stores the mode and hands it to the platform (applyIdleMode).
  void setIdleMode(std::int32_t mode) {
    m_idleMode = mode;
    applyIdleMode(mode);
  }
  virtual void applyIdleMode(std::int32_t) {}

  // ---- multitouch (the events API's Multitouch class asks these) ----
  // Support bits: 1 touch-point events, 2 gesture events; none here.
  [[nodiscard]] virtual std::int32_t getMultitouchSupport() { return 0; }
  // The input mode: 0 none, 1 touchPoint, 2 gesture.
  [[nodiscard]] virtual std::int32_t getMultitouchInputMode() { return m_multitouchInputMode; }
  // Stores an accepted mode and answers true; this player accepts none.
  virtual bool setMultitouchInputMode(std::int32_t) { return false; }
  // Kinds of input the device offers (kGestureInput: gesture events); the
  // platform answers (and writes) the globals' word, the core offers none.
  static constexpr std::uint32_t kGestureInput = 2;
  [[nodiscard]] virtual std::uint32_t getInputCapabilities() { return 0; }
  // The globals' capability word (null without globals).
  [[nodiscard]] virtual std::uint32_t* inputCapabilityWord();
  // The platform fills m_supportedGestures with its gesture names in the
  // toplevel; nothing here.
  virtual void fillGestureList(zemplar::Toplevel* toplevel) {}
  // A new Vector.<String> in the toplevel with the gesture names, or null:
  // without a list when the device offers no gestures or fills none, and
  // for an empty list (which is not filled again).
  [[nodiscard]] zemplar::ObjectVectorObject* getSupportedGestures(zemplar::Toplevel* toplevel);
  // The list takes the names' items (made in the toplevel on first use) and
  // the gesture bit of the globals' word is set; null or no names empty the
  // list and clear the bit.
  void setSupportedGestures(zemplar::Toplevel* toplevel, zemplar::ObjectVectorObject* names);
  // The gesture names (a counted reference; null until first filled).
  zemplar::ObjectVectorObject* m_supportedGestures = nullptr;
  [[nodiscard]] virtual std::int32_t getMaxTouchPoints() const { return 0; }
  // The kind of touch screen Capabilities.touchscreenType names: 0 none, 1
  // finger, 2 stylus. The core has none.
  [[nodiscard]] virtual std::int32_t getTouchscreenType() const { return 0; }
  // The shortest period in milliseconds at which sensor objects poll their
  // sources; no floor here.
  [[nodiscard]] virtual std::uint32_t getMinSensorUpdateInterval() const { return 0; }

  // ---- URL resolution and domains (core_player_urls.cpp) ----
  // Resolves url for the movie: against the context's effective URL, else
  // the base parameter ("." is the movie's own URL), else the movie's URL.
  virtual void resolveMovieURL(UrlResolution& out, const char* url, ScriptSecurityContext* context,
                               bool join = true);
  void resolveWithBase(UrlResolution& out, const char* url, const UrlResolution& base, bool join);
  // The first loaded movie whose URL equals the resolved url (ASCII case
  // ignored); null when none does or the url resolves to nothing.
  [[nodiscard]] ScriptPlayer* findMovieByURL(const char* url, ScriptSecurityContext* context);
  // Reduces a URL to its domain in place: the host (up to the first '/',
  // '\\', '?' or '#') without its port, and
  // without its first label when it has three labels or more, unless exact
  // or the host is numeric or holds '%'. Other schemes, unknown ones and
  // URLs without a host stay unchanged: the result is never empty for a
  // non-empty URL.
  static void urlToDomain(std::string& url, bool exact);
  // Null texts are never the same domain, nor a URL reduced to its host and
  // one kept whole for want of a host.
  [[nodiscard]] static bool sameDomain(const char* urlA, const char* urlB, bool exact);
  [[nodiscard]] static bool urlInDomainOf(const char* url, const char* otherURL, bool exact);
  // The security context of the embedding page, null when there is none;
  // status 0 found, 1 no page, 2 error.
  ScriptSecurityContext* getPageContext(std::int32_t& status, bool exact);
  // The special forms of URLs that resolve without a base; false: none applies.
  virtual bool resolveSpecialURL(UrlResolution& out, const char* url) { return false; }
  // The embedding page's URL: status 0 with the URL, 1 no page (the
  // answer on this platform), 2 error.
  virtual std::int32_t getPageURL(std::string& out, bool exact) { return 1; }
  // The security context the player's table gives a page URL; null here.
  virtual ScriptSecurityContext* securityContextForURL(const UrlResolution& url) { return nullptr; }

  // ---- URL access checks and classification (core_player_url_access.cpp) ----
  // Request kinds of checkURLAccess.
  static constexpr std::int32_t kAccessNetwork = 1;  // a network request, stream or connection
  static constexpr std::int32_t kAccessContent = 2;  // loading content
  static constexpr std::int32_t kAccessSound = 3;    // loading a sound
  static constexpr std::int32_t kAccessNavigate = 5;  // navigation
  // Answers of checkURLAccess (a decision callout's own refusals, 2 to 4
  // and 7 or more, come back as they are).
  static constexpr std::int32_t kAccessRefused = 0;
  static constexpr std::int32_t kAccessAllowed = 1;
  static constexpr std::int32_t kAccessSandboxRefused = 5;
  static constexpr std::int32_t kAccessLocalWithFileRefused = 6;
  static constexpr std::int32_t kAccessBadScheme = 7;
  static constexpr std::int32_t kAccessNetworkingNone = 8;
  static constexpr std::int32_t kAccessRestrictedPort = 9;
  static constexpr std::int32_t kAccessScriptURL = 10;
  static constexpr std::int32_t kAccessRestrictedRequest = 11;
  // May content of the context start a request of the kind to the URL?
  // Every load, send and navigation asks this first. restricted marks a
  // request only privileged or trusted callers may make. A null context is
  // judged as remote content without a callout. Never throws.
  [[nodiscard]] std::int32_t checkURLAccess(const char* url, ScriptSecurityContext* context, std::int32_t kind,
                                            bool restricted);
  // The scheme, stripped of everything but ASCII letters and digits, ends
  // in "script" (javascript, vbscript) or starts with "data" or
  // "sxcommand"; false without ':'.
  [[nodiscard]] static bool isScriptURL(const char* url);
  // Ports 2 and above (file, rtmp, local, app) are always allowed; http(s)
  // and ftp refuse the well-known service ports (ftp takes 20 and 21).
  [[nodiscard]] static bool isPortAllowed(std::int32_t port, std::int32_t protocol);
  // The resolved URL begins with a scheme the context's sandbox may
  // navigate to (trusted: the request carries trust).
  [[nodiscard]] bool isNavigationSchemeAllowed(const char* url, ScriptSecurityContext* context, bool trusted);
  // Exactly four decimal parts below 256 in 10/8, 172.16/12 or 192.168/16.
  [[nodiscard]] static bool isPrivateIPv4Address(const char* host);
  // "http://", "https://", "ftp://" or "rtmp://" (ASCII case ignored).
  [[nodiscard]] static bool hasKnownScheme(const char* url);
  // The URL is refused for a stream of the context whatever the domains:
  // a scheme outside the plain ones (not on a mounted volume), a script
  // URL, or a restricted port (local-trusted and application content reach
  // every port).
  [[nodiscard]] bool isURLBlocked(const char* url, ScriptSecurityContext* context);
  // "Print:" or "PrintAsBitmap:" (ASCII case ignored).
  [[nodiscard]] static bool isPrintURL(const char* url);
  // "", "_self", "_parent" or "_top" (ASCII case ignored); null is not.
  [[nodiscard]] static bool isSelfTarget(const char* window);
  // The scheme with its ':' when everything before the first ':' is ASCII
  // letters, '+' and '-'; otherwise "http:".
  [[nodiscard]] static std::string copyURLScheme(const char* url);
  // Against the base parameter when there is one, else the URL alone.
  virtual void resolveURL(UrlResolution& out, const char* url, bool join);
  // resolveMovieURL for the context.
  virtual void resolveURLForContext(UrlResolution& out, const char* url, ScriptSecurityContext* context,
                                    bool join);
  // The URL as the script engine's host maps it; false when it maps none.
  bool mapURL(const char* from, std::string& to);
  bool mapURLForLoad(const char* from, std::string& to) { return mapURL(from, to); }
  [[nodiscard]] std::int32_t getAllowNetworking() const { return m_allowNetworking; }
  // "all", "internal" or "none".
  [[nodiscard]] const char* getAllowNetworkingName() const;
  // "" (unset), "always", "never" or "sameDomain".
  [[nodiscard]] const char* getAllowScriptAccessName() const;
  // Hands a security trace to an attached debugger when the trace flag is
  // set; this player's debugger is never attached, so nothing is traced.
  void traceSecurityEvent(const char* url, const char* ownerURL, std::int32_t messageId);
  // May content embedded from another domain use shared objects?
  [[nodiscard]] bool mayUseEmbeddedSharedObjects();
  // The platform's own say on embedded content's shared objects.
  [[nodiscard]] virtual bool allowsEmbeddedSharedObjects(ScriptSecurityContext* context) { return true; }

  // ---- URL and script-access decisions (core_player_url_decisions.cpp) ----
  // The network layer's side of the decisions (null: requests that need it
  // are refused).
  void attachSecurityServices(PlayerSecurityServices* services) { m_securityServices = services; }
  [[nodiscard]] PlayerSecurityServices* securityServices() const { return m_securityServices; }
  // The network layer's maker of the player's network detector (null: the
  // player has none). The factory must outlive its use, not the detector.
  void attachNetworkDetectorFactory(NetworkDetectorFactory* factory) { m_networkDetectorFactory = factory; }
  // The player's network detector: made by the factory on first demand, its
  // change notification started, and kept; later demands answer the same
  // object. Null without a factory. The player destroys it with itself.
  [[nodiscard]] NetworkDetector* getNetworkDetector();
  // What tells the player's net connections of a network change (null:
  // nothing); it must outlive its attachment.
  void attachConnectionNetworkChangeHook(NetworkChangeHook* hook) { m_connectionNetworkChangeHook = hook; }
  [[nodiscard]] NetworkChangeHook* connectionNetworkChangeHook() const { return m_connectionNetworkChangeHook; }
  // Completes the request now, or hands it to the policy files, which
  // complete it later. Null does nothing.
  void decideURLAccess(std::unique_ptr<SecurityCallbackData> request);
  // Results of decideURLAccessNow.
  static constexpr std::int32_t kDecisionPending = 0;
  static constexpr std::int32_t kDecisionAllowed = 1;
  static constexpr std::int32_t kDecisionDenied = 4;
  // decideURLAccess for a load of the target by the context, answered now:
  // pending when the policy files have not answered yet (a later answer
  // then goes nowhere).
  [[nodiscard]] std::int32_t decideURLAccessNow(ScriptSecurityContext* context, const char* targetURL);
  // A redirect from requestURL to newURL may be followed without a new
  // decision: both are web URLs of one scheme, host (ASCII case ignored)
  // and port.
  [[nodiscard]] static bool isRedirectAllowed(const char* newURL, const char* requestURL);
  // A request that needs the user's or the settings' consent for its
  // domain: true when allowed or still pending, false when denied.
  bool decideSameDomainRequest(std::unique_ptr<SecurityCallbackData> request);
  // May the content call out to the embedding page (script URLs, host
  // commands, external calls)? sameSandboxOnly: the call only needs the
  // same sandbox.
  [[nodiscard]] bool mayScriptPage(ScriptSecurityContext* context, bool sameSandboxOnly);
  // The settings manager's consent dialog for two domains; empty here.
  virtual void showSameDomainConsent(const std::string& movieDomain, const std::string& targetDomain) {}

  // ---- URL requests (url_request.cpp) ----
  // A navigation opened at once, without the request queue: the request
  // goes to openInBrowser with the player-UI context's rights.
  void openURLNow(const char* url, const char* window, const std::uint8_t* data, std::int32_t dataLength,
                  const char* headers);
  // The platform opens the request's URL (with its data as a query); the
  // core opens nothing.
  virtual void openInBrowser(URLRequest& request) {}
  // The alias of a window name ("_sprax" and eight hex digits), made on
  // first use; names that differ only in ASCII case share one.
  [[nodiscard]] std::string getWindowAlias(const char* name);
  // The security context of the player's own user interface (null: none);
  // the network layer's table provides it.
  [[nodiscard]] virtual ScriptSecurityContext* playerUIContext() { return nullptr; }

  // ---- the URL request queue and the start of requests
  // (core_player_url_requests.cpp) ----
  // Header texts of this many characters are the longest a request keeps.
  static constexpr std::size_t kMaxRequestHeaderLength = 8191;
  // URLs of this many characters are the longest a load takes.
  static constexpr std::size_t kMaxLoadURLLength = 4094;
  // Queues the request (taking it); false when it was dropped and deleted:
  // header text longer than 8191 characters, or a file URL of content that
  // may not read local files. A request for the same target object (SWF 8
  // and later, or the kinds 0x800, 0x1000, 0x4000 alone), or for the same
  // target name that names no reachable clip (SWF 9 and later, or kind
  // 0x40 alone), takes the older one's place.
  bool addURLRequest(URLRequest* request);
  // Works off the requests queued before the call (later ones wait): runs
  // the "asfunction:" links of text fields, checks each URL's access (a
  // request marked refused is refused without a check), asks
  // for a policy decision where the kind says so, starts the allowed ones
  // and tells data objects ("onData" with undefined) and clip loaders
  // ("onLoadError" with "IllegalRequest") of refusals. discard deletes
  // them unprocessed.
  void processURLRequests(bool discard);
  // A request body that content may only send on a user's action: none
  // for a length of 0; a missing body or content type; a multipart body
  // that does not split into at least three pieces at its boundary lines,
  // or one of whose parts carries a header the security services refuse
  // (a player without them refuses every part header). Other content types
  // are safe.
  [[nodiscard]] bool isUnsafePostBody(const char* contentType, const std::uint8_t* body, std::int32_t length);
  // startURLRequest for a request the queue allowed, with the stream
  // security's mode (1 policy checked, 2 not); while the display list is
  // removing objects, queued actions are worked off afterwards.
  URLStream* startAllowedURLRequest(URLRequest& request, bool policyChecked, ScriptSecurityContext* context);
  // The policy decision a queued request waited for: allowed starts it in
  // the decision's context; refused tells a data object ("onData" with
  // undefined) or a connection of SWF 7 and later content (a security
  // error 2048, else the status "NetConnection.Call.Prohibited"). The
  // request lets go of its target object either way; its owner deletes it.
  void onURLPolicyDecision(SecurityCallbackData& decision, URLRequest& request, bool allowed);
  // Starts one allowed request; null when it made no stream (refused,
  // "Print:" and "SXCommand:" URLs, a navigation, an unload).
  URLStream* startURLRequest(URLRequest& request, std::int32_t kind, bool policyChecked,
                             ScriptSecurityContext* streamContext);
  // The stream of a load into the target; URLs over 4094 characters make
  // none (and the request's listener record goes).
  URLStream* loadURLIntoTarget(URLRequest& request, const URLRequestTarget& target, std::int32_t kind,
                               bool policyChecked, ScriptSecurityContext* streamContext);
  void attachURLStreamMaker(URLStreamMaker* maker) { m_urlStreamMaker = maker; }
  // The clip a request's target path names for the context; null when it
  // names none the context may reach (the older model's target lookup):
  // the script object of findTargetByPath's clip.
  [[nodiscard]] virtual ScriptObjectBase* findRequestTarget(const char* path, ScriptSecurityContext* context);
  // The timeline of the clip a target path names, read by the older
  // model's path rules from the root clip of the context's content (the
  // root movie's without one); null for an empty path, a player without
  // the older model, or a path that reaches no clip the context (the
  // current one when null) may reach.
  [[nodiscard]] ScriptThread* findTargetByPath(const char* path, ScriptSecurityContext* context);
  // Unloads the level a request with an empty URL names: level 0 resets
  // the player, another level's movie goes.
  virtual void unloadLevelForRequest(std::int32_t level);
  // A clip about to take a load that needs no policy decision is unloaded
  // first, unless its unload is already pending. A level's main timeline
  // stands for its level, which goes when no load follows (an empty URL);
  // a load that follows empties the level's movie itself.
  virtual void unloadClipForRequest(ScriptObjectBase* clip, bool loadFollows);
  // A URL of local-with-file content reduced to a local file's form: the
  // query and fragment dropped, backslashes turned into slashes.
  [[nodiscard]] static std::string localFileForm(const std::string& url);
  // The replacement the script engine's host gives a navigation URL; false
  // when it gives none (always for an empty URL).
  bool mapNavigationURL(const UrlResolution& url, std::string& out);
  // Loads an imported library into the next import level ("_level" and
  // the import number, counted from 0 for each player) for the context;
  // owner goes with the request to the stream. Returns the number used.
  std::int32_t loadImportIntoLevel(const char* url, void* owner, ScriptSecurityContext* context);
  // Opens the first movie into level 0: the player's movie URL is set from
  // the text (encodingMode 0: the system code page, 1: UTF-8) and kept in
  // the text form of the content's version; null for an empty URL or when
  // no stream was made.
  URLStream* openMovie(const char* url, std::int32_t encodingMode, ScriptSecurityContext* context);
  // What a window's load asks of the player: the URL opened as its first
  // movie (openMovie; context null: the stream's own decision).
  URLStream* openRootMovie(const char* url, std::int32_t encodingMode, ScriptSecurityContext* context = nullptr) {
    return openMovie(url, encodingMode, context);
  }
  // The number of the next import (loadImportIntoLevel).
  std::int32_t m_rootCount = 0;
  [[nodiscard]] std::size_t queuedURLRequestCount() const;

  // ---- movie levels (core_player_levels.cpp) ----
  // The level a name stands for: "_level" or "_sprax" and a number
  // ("_global" is not a level name here); -1 when it names none. Strict
  // names end after the number (one '.', one closing '/' allowed); lenient
  // names take the digits and ignore the rest. The prefixes match exactly
  // while the active movie is case-sensitive (SWF 7 and later).
  [[nodiscard]] std::int32_t levelNumberFromName(const char* name, bool lenient) const;
  // A loader's target as a level name or a slash path: a new copy (system
  // memory) or the target itself, null when it names no timeline. The
  // target (system memory or null) is the call's: what is not returned is
  // freed. Without a flag word (the URL request's) the target comes back
  // unchanged; bit 0x40 of the word is cleared when the result names a
  // level. "/" names level 0, other targets are read relative to thread.
  [[nodiscard]] char* resolveTargetPath(char* target, ScriptThread* thread, std::uint32_t* flags);
  [[nodiscard]] std::int32_t levelNumberFromName16(const char16_t* name, bool lenient) const;
  [[nodiscard]] std::int32_t levelNumberFromAtom(const ScriptAtom& name, bool lenient) const;
  // "_global" for the reserved level, else "_level" and the number.
  static void appendLevelName(std::string& out, std::int32_t level);
  // The pseudo level of "_global", and the highest level unprivileged
  // content reaches.
  static constexpr std::int32_t kGlobalLevel = 15999;
  static constexpr std::int32_t kHighestOpenLevel = 2130706428;
  // The root object of a level named by the atom: 1 found (out set), 0 not
  // found or not reachable from the current context, 2 not a level name.
  std::int32_t getLevelObject(const ScriptAtom& name, ScriptAtom& out);
  // The active movie names its prefixes case-sensitively (SWF 7 and later).
  [[nodiscard]] bool activeMovieIsCaseSensitive() const { return m_activeMovieVersion >= 7; }

  // ---- policy-file log and player log messages (core_player_logs.cpp) ----
  // Severities of policy-file messages; 1 is never written.
  static constexpr std::int32_t kPolicyLogInfo = 0;
  static constexpr std::int32_t kPolicyLogSilent = 1;
  static constexpr std::int32_t kPolicyLogWarning = 2;
  static constexpr std::int32_t kPolicyLogError = 3;
  // One policy-file log line: the severity's localized prefix and the
  // message's localized template formatted with the arguments. Severity 0
  // goes only to "policyfiles.txt" in the log folder (when toFile); the
  // others also to the console while the globals' policy-file log is on.
  // A missing prefix or an empty message writes nothing.
  void logPolicyFileMessage(std::int32_t severity, std::int32_t messageId, bool toFile, ...);
  void logPolicyFileMessageV(std::int32_t severity, std::int32_t messageId, bool toFile, std::va_list args);
  // The localized template of the message formatted with the arguments
  // (SpraxString's directives).
  void formatLocalizedMessage(SpraxString& out, std::int32_t messageId, std::va_list args);
  // A diagnostic message of the player's localized table, to the core log's
  // category (the message id and its text).
  virtual void reportDiagnostic(std::int32_t category, std::int32_t messageId);
  // A render diagnostic of the graphics back end, to the core log's render
  // category.
  void logRenderMessage(const char* format, ...);
  // The root movie's URL after its last '/'; "Unknown" without one.
  [[nodiscard]] std::string getMovieFileName() const;
  // The localized template of a message id; the platform provides the
  // texts, the core has none (empty).
  [[nodiscard]] virtual SpraxString stringForLocalizedId(std::int32_t id) { return SpraxString(); }
  // The user-interface text of a key of the platform's string resources
  // (UTF-8; empty when the platform has none or no such key).
  [[nodiscard]] virtual std::string userInterfaceString(const std::string& key) { return std::string(); }

  // ---- capabilities and quality names (core_player_capabilities.cpp) ----
  // "LOW", "MEDIUM", "HIGH" (or "BEST" with the best flag) for 0 to 2;
  // null for other values.
  [[nodiscard]] const char* getQualityName() const;
  // Rebuilds m_serverString, the capabilities query string of network
  // requests.
  void buildCapabilityString();
  // Fills the record as the capabilities service gives it (the globals'
  // values replace three fields when the members are set).
  void fillCapabilities(PlayerCapabilities& out);
  // Copies the record into the older model's capabilities object, member
  // by member, "serverString" first and "screenDPI" last.
  void setCapabilityMembers(PlayerCapabilities& capabilities, ScriptObjectBase* target);
  // Natives of the older model's system objects (call records).
  static void capabilitiesNative(NativeCallInfo& call);
  static void initConnectionObject(NativeCallInfo& call);
  static void totalMemoryNative(NativeCallInfo& call);
  // A new plain object carrying a native function, stored on the object.
  void addNativeMember(ScriptObjectBase* object, std::uint32_t attributes, const char* name,
                       ScriptNativeHandler function, std::int32_t nativeData);
  // The platform word, a blank and the product version ("IOS 10,1,0,0").
  [[nodiscard]] virtual std::string platformVersionText() const;
  // The platform's part of the capabilities query string for content of the
  // SWF version (device, screen, language); none in the core.
  virtual void platformServerString(SpraxString& out, std::int32_t swfVersion) const {}
  // The platform's answer whether secure sockets are available.
  [[nodiscard]] virtual bool hasTLS() const { return false; }
  // The platform's screen values on the capabilities object.
  virtual void addScreenCapabilities(ScriptObjectBase* object, std::int32_t swfVersion) {}
  // A new media manager working for this player (the caller owns it): the
  // generic one, whose saves all fail, unless the platform has a photo
  // library.
  [[nodiscard]] virtual MediaManager* createMediaManager();
  // The product version, four numbers.
  static constexpr const char* kProductVersion = "10,1,0,0";

  // ---- value conversions of the older script model (core_player_conversions.cpp) ----
  // Every conversion follows the SWF version rules of the running code:
  // SWF-4 code (runsSwf4Code), the code version of the current action
  // context, and the SWF-7 rules of the active movie (usesSwf7Rules).
  // Hints of toPrimitive.
  static constexpr std::int32_t kHintDefault = 0;
  static constexpr std::int32_t kHintNumber = 1;
  static constexpr std::int32_t kHintString = 2;
  // A primitive value: a non-object is copied; an object's "toString"
  // (string hint, or the default hint for objects converted by toString
  // first) or "valueOf" is called. True when out is not an object.
  bool toPrimitive(const ScriptAtom& value, ScriptAtom& out, std::int32_t hint);
  // A new NUL-terminated 8-bit text in the value's own encoding, owned by
  // the caller (Vxgc::systemFree); never null.
  [[nodiscard]] char* toStringValue(const ScriptAtom& value);
  // The value as a string value (cached names for small integers, the
  // interned words for the special values).
  [[nodiscard]] ScriptAtom toStringAtom(const ScriptAtom& value);
  // The value's string representation: an existing one whenever it is not
  // empty and its encoding fits the running version, else a new one.
  [[nodiscard]] StringRep16* toStringRep(const ScriptAtom& value);
  void toSpraxString(const ScriptAtom& value, SpraxString& out);
  // With lenientOff false, SWF-4 code reads unparsable text (and undefined
  // and null before SWF 7) as 0; with it set they are NaN. Hex and octal
  // text wrap in 32 bits (SWF 6 code and later).
  [[nodiscard]] double toNumber(const ScriptAtom& value, bool lenientOff);
  [[nodiscard]] bool toBoolean(const ScriptAtom& value);
  // Geometry from an object's members, each converted to a number and
  // truncated to 32 bits. False when the value is no object or a member is
  // missing; the fields read before the missing one stay written.
  bool rectFromObject(const ScriptAtom& value, SRECT& out);  // x, y, width, height
  bool pointFromObject(const ScriptAtom& value, SPOINT& out);  // x, y
  bool matrixFromObject(const ScriptAtom& value, MATRIX& out);  // a, b, c, d, tx, ty; identity first
  // String values of numbers: non-negative integers from the cache of small
  // integers' names.
  [[nodiscard]] ScriptAtom intToStringAtom(std::int32_t value);
  [[nodiscard]] ScriptAtom doubleToStringAtom(double value);
  // The clip's target path with '.' or '/' between names; empty when it has
  // none (or there is no model to ask).
  [[nodiscard]] std::string getTargetPath(ScriptThread* clip, char separator);

  // ---- calls by name and broadcasts (core_player_calls.cpp) ----
  // Calls the named method of the object (or the function of the timeline)
  // with argc arguments on the argument stack (first on top); the call
  // leaves one result there, which the caller pops. True when the call
  // queued actions for the do-actions manager.
  bool callFunctionByName(ScriptObjectBase* object, ScriptThread* timeline, const char* name, std::int32_t argc,
                          bool isConstruct = false, std::uint32_t lookupFlags = 0);
  // callFunction, then the do-actions manager when actions were queued.
  bool callFunctionAndNotify(ScriptObjectBase* object, ScriptThread* timeline, const ScriptAtom* name,
                             std::int32_t argc, bool isConstruct, ScriptObjectBase* functionObject,
                             std::uint32_t lookupFlags = 0);
  // The object's "broadcastMessage" with the event name and the arguments;
  // true only when it answers true. A secured broadcast (secure) is dropped
  // when the settings require the exact-domain flag and the object's
  // context lacks it.
  bool broadcastMessage(ScriptObjectBase* object, const ScriptAtom& eventName, const ScriptAtom* args,
                        std::int32_t count, bool secure);
  bool broadcastMessageByName(ScriptObjectBase* object, const char* eventName, const ScriptAtom* args,
                              std::int32_t count, bool secure);
  // Broadcasts to the listener object at the member path ("Stage",
  // "a.b") of every domain's global object, in the order the globals were
  // made; with sameStage only to domains of the display list (domains that
  // record none take part). True when any broadcast answered true.
  bool broadcastToGlobalListeners(const char* path, const char* eventName, const ScriptAtom* args,
                                  std::int32_t count, bool secure, bool sameStage, const CoreDisplayList* displayList);
  // An older-model clip event (its SWF clip-event bit) to every timeline
  // that handles it; the settings' secure broadcasts keep the input events
  // from timelines whose context lacks the exact-domain flag. With runNow
  // the queued actions run when any timeline handled it. True when any did.
  bool sendClipEventToAll(std::uint32_t event, bool runNow);
  // The display list's stage size in pixels (its view's rectangle divided
  // by its scale factor); a changed size (or the first one) outside a reset
  // is broadcast as "Stage" "onResize" and dispatched to the newer engine.
  void checkStageResize(CoreDisplayList& displayList);
  // Takes a finished sound (one reference), delivered by the next
  // deliverSoundCompletions.
  void queueSoundCompletion(SoundCompletion* completion) override;
  // Once per frame: the mixer hands over what finished, then each record
  // tells its listeners ("onSoundComplete", the channel's event) and goes.
  void deliverSoundCompletions();

  // ---- global objects and class binding (core_player_globals.cpp) ----
  // Wraps a number, string or boolean in an object of its global class
  // ("Number", "String", "Boolean"); objects and clips stay as they are
  // (true); undefined and null stay (false); other values leave out alone.
  bool toObject(const ScriptAtom& value, ScriptAtom& out);
  // The object itself, a clip's object, or the object wrapping the value;
  // null when none.
  ScriptObjectBase* toScriptObject(const ScriptAtom& value);
  // Gives the object the "constructor" and prototype link of the global
  // class of that name (hidden: the link carries attribute 128); nothing
  // when the class or its "prototype" is missing.
  void setProtoFromClass(ScriptObjectBase* object, const ScriptAtom& className, bool hidden);
  void setProtoFromClassName(ScriptObjectBase* object, const char* className, bool hidden);
  // A native class: a constructor calling the handler with the native data,
  // and its prototype, linked both ways (attributes 3). Returns the
  // constructor's value; the two objects go to the out pointers when given.
  ScriptAtom newNativeClass(ScriptNativeHandler handler, std::int32_t nativeData, ScriptObjectBase** constructor,
                            ScriptObjectBase** prototype);
  // The scope chain of code running for the timeline (null: the root
  // movie) into out (room for 17), innermost first, ended by a null entry.
  static constexpr std::int32_t kScopeChainCapacity = 17;
  void buildScopeChain(ScriptThread* timeline, ScriptObjectBase** out);
  // Builds the global object of the current context's domain (once).
  void buildGlobalObject();
  // Binds a constructed clip's script object to its class (the model's).
  void bindScriptClass(ScriptThread* timeline);
  // Registers the class under the symbol name in the current context's
  // domain, or (null class) removes the name: 1, or 0 without a current
  // context. Names compare under the SWF-7 rule.
  std::int32_t registerClass(const char* name, ScriptObjectBase* classObject);
  // The class registered under the name in the current domain; null.
  [[nodiscard]] ScriptObjectBase* findRegisteredClass(const char* name);
  // The value a dotted class path ("sprax.filters.BlurFilter") names from
  // the global object of the context's domain (built when missing), each
  // part a member (prototypes included) of the object before it. False (out
  // undefined) for a null or empty path, an empty part, a missing or
  // undefined member, or a part before the last that is no object.
  bool resolveClassPath(ScriptSecurityContext* context, const char* path, ScriptAtom& out);
  // Member lookup with the version visibility of the running code (hidden:
  // members of later SWF versions) and the special names of clips.
  bool getMemberByVersion(ScriptObjectBase* object, const ScriptAtom& name, ScriptAtom& out);

  // ---- bound text fields (core_player_calls.cpp) ----
  // A variable of a timeline's object changed: its qualified name is noted
  // for the next refresh when any text field is bound to a variable.
  void noteVariableChange(const char* qualifiedName);
  // A variable of a timeline's object was deleted: the fields bound to it
  // show no text from the next refresh on (a change noted later wins).
  void noteVariableDeleted(const char* qualifiedName);
  [[nodiscard]] const std::set<std::string>& changedVariableNames() const { return m_scriptNames; }
  [[nodiscard]] const std::set<std::string>& deletedVariableNames() const { return m_deletedScriptNames; }
  // Once per frame: the text fields bound to the changed variables show
  // their values (the model's), unless a refresh is already running.
  void refreshBoundTextFields();
  void clearChangedVariableNames() {
    m_scriptNames.clear();
    m_deletedScriptNames.clear();
  }

  // ---- stage view and quality (core_player_stage.cpp) ----
  // Modes of updateStageView.
  static constexpr std::int32_t kStageViewRedraw = 1;
  static constexpr std::int32_t kStageViewInvalidate = 2;
  // Brings the main stage's view up to date (nothing without a main stage).
  void updateStageView(std::int32_t mode) {
    if (m_displayList != nullptr) updateStageView(*m_displayList, mode);
  }
  // The stage's size is checked, its quality and smoothing bytes follow the
  // player's quality and its matrix maps the movie into the view again (or
  // shows the fixed stage rectangle, when the view asks for it and one is
  // set); then mode 1 redraws the stage now, mode 2 invalidates it, any
  // other mode neither; the profiler hears of the change.
  void updateStageView(CoreDisplayList& displayList, std::int32_t mode);
  // Once per rendered frame cycle, while the quality adapts: counts the
  // frame as late (longer than the root movie's frame interval, or more
  // frames due) or early (under a quarter of it), and after more than ten
  // frames since the last change raises quality 0 to 1 once early frames
  // are more than a third of all (or lowers quality 2 to 0 once late ones
  // are); a change updates every stage's view.
  void updateAdaptiveQuality();
  // The fixed stage rectangle (twips). When the main stage's view shows it,
  // the stage's size is checked again and a changed value updates the view.
  void setStageClipRect(std::int32_t xmin, std::int32_t xmax, std::int32_t ymin, std::int32_t ymax);
  // The display list's view shows the fixed stage rectangle instead of
  // fitting the movie into the view (false without a view).
  [[nodiscard]] bool usesFixedStageRect(const CoreDisplayList& displayList) const;
  // Empty while no fixed rectangle is set; a new first movie clears it.
  SRECT m_scrollRect{kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord};
  // The player chooses the render quality by itself.
  bool m_automaticQuality = false;
  // The sound buffer time in seconds ("_soundbuftime").
  std::int32_t m_soundBufferTime = 5;
  // Sound loads of the older model: each load's file gets a level of its
  // own, numbered from this count (it comes round after 2^24 loads).
  std::int32_t m_soundLevelCount = 0;
  // Whether content of the context may reach the stage owner (the root
  // movie's content): no context or no root context answers true.
  [[nodiscard]] bool mayReachStageOwner(ScriptSecurityContext* context);

  // The movie of a level to load into (PlayerMovies::findOrCreateLevel);
  // null without movies.
  ScriptThread* findOrCreateLevel(std::int32_t level, bool keepContent, bool allowEmpty) {
    return m_movies != nullptr ? m_movies->findOrCreateLevel(level, keepContent, allowEmpty) : nullptr;
  }

  // ---- reset and teardown (core_player_teardown.cpp) ----
  // Empties the player: level 0 was unloaded, or the content is quit. Under
  // the entry guard of a platform entry.
  void resetPlayer(bool fromPlatform);
  // Stops the frame timer and releases what runs, talks to the outside or
  // holds script state; the object stays valid. The platform's close sets
  // m_closing first; the destructor closes a player never closed.
  virtual void close();
  [[nodiscard]] bool isClosed() const { return m_closed; }

  // ---- views and windows ----
  // A field of a view or window that points at this player: the player
  // clears it when it goes, so nothing is left referring to a destroyed
  // player.
  void addReferrer(CorePlayer** slot) { m_referrers.push_back(slot); }
  void removeReferrer(CorePlayer** slot);
  // Fits the stage to the view's content size (after a display-context change).
  virtual void fitStageToView(coreplayer::View& view) {}
  // The main screen in pixels (0, 0 without a platform).
  virtual void getMainScreenSize(std::int32_t& width, std::int32_t& height) const { width = height = 0; }
  // The window's input-method interface, set by the host; null: none.
  IMEHandler* m_imeHandler = nullptr;
  // The page or application hosting the player, as the external interface
  // scripts it (a stand-in that answers nothing).
  ScriptHost m_scriptHost;
  // Writes a message of the security log (kind 3: a refused clipboard
  // write) with its code; the core keeps none.
  virtual void logSecurityMessage(std::int32_t kind, std::int32_t code) {}
  [[nodiscard]] virtual coreplayer::Window* getActiveWindow() const { return m_activeWindow; }
  virtual void setActiveWindow(coreplayer::Window* window) { m_activeWindow = window; }
  // The platform shows the cursor kind (coreplayer::CursorKind); nothing in
  // the core.
  virtual void setCursorKind(std::int32_t kind) {}
  // Script shows or hides the pointer; answers whether it was shown. The
  // active window's view, when it has the pointer, shows its own cursor
  // kind again; without an active window the platform gets the arrow or
  // the hidden cursor.
  bool showCursor(bool show);
  // A stage that goes: it leaves the manager (and the player's main and
  // mouse references), takes the active window with it when that window
  // shows it, and is destroyed.
  void removeDisplayList(CoreDisplayList* displayList);
  // The stage's focused text field is being edited (a press outside every
  // object then starts no stage pan). False without a stage.
  [[nodiscard]] bool isFocusTextEditing(CoreDisplayList* displayList) const;
  // The stage rectangle is kept below 2880 twips in each direction.
  void clampStageLimits();
  SRECT m_stageLimits{0, 0, 0, 0};
  // ---- the on-screen keyboard's input area ----
  // Bit of updateTextInputArea's flags that asks for the area.
  static constexpr std::int32_t kTextInputAreaFlag = 4;
  // With kTextInputAreaFlag: the main stage's focused text field hands its
  // input-area record and its caret and selection rectangle (stage twips,
  // empty without one) to setTextInputArea. Nothing without a focused
  // text field.
  void updateTextInputArea(std::int32_t flags);
  // The platform places its on-screen keyboard's input area; nothing in the
  // core (answers 0).
  virtual std::int32_t setTextInputArea(const std::int32_t area[4], const SRECT& caret) { return 0; }
  // An older-model colour transform (native kind 37) copies its eight
  // numbers into out; any other value answers false and leaves out.
  bool getColorTransformData(const ScriptAtom& value, double out[8]) const;

  // ---- Vxgc::OOMCallback ----
  void memoryStatusChange(Vxgc::MemoryStatus from, Vxgc::MemoryStatus to) override;
  // ---- ASyncOwner ----
  Vxgc::GC* getCollector() override { return m_gc; }
  bool isAborting() override { return isHeapAborting(); }
  // Marks the player aborted and destroys it.
  void abortPlayer() override;
  bool isShuttingDown() override { return m_closing; }
  bool hasCorruptContent() override { return m_corruptContent; }

  // ---- members ----
  Vxgc::GC* m_gc;
  CoreGlobals* m_globals = nullptr;
  // The glyph renderer's home when the player has no globals.
  GlyphRendererHome m_ownGlyphRenderer;
  TextEngineHome m_ownTextEngine;
  std::unique_ptr<Profiler> m_profiler;
  std::unique_ptr<SettingsManager> m_settingsManager;
  // Set while timers fire or settings run (script may notice it).
  bool m_timerRunning = false;
  FrameScriptEngine* m_dudCore = nullptr;
  PlayerMovies* m_movies = nullptr;
  CoreDisplayList* m_displayList = nullptr;
  DisplayListManager m_displayListManager;
  PlatformCriticalSection m_lock;  // guards the timing values against the workers

  std::int32_t m_adaptMode = 1;
  std::int32_t m_adaptCount = 1000;
  bool m_adaptOn = false, m_adaptUp = false, m_adaptFlag3 = true;
  std::int32_t m_frameCount = 0;     // frames advanced since construction
  std::int32_t m_skippedFrames = 0;  // frames advanced or cycles ended without a render of their own
  std::int32_t m_playerSetting = 5;
  SoundLagCorrector m_soundLag;  // the lag ring and its index
  std::int32_t m_adaptLate = 0, m_adaptEarly = 0, m_adaptFrames = 0;
  bool m_mouseHold = false;  // suppresses the mouse re-evaluation after frames
  std::int32_t m_suspendCount = 0;
  bool m_modalHold = false, m_modalFlag2 = true;
  std::int32_t m_editTextSerial = 0;
  coreplayer::Window* m_window = nullptr;
  CoreDisplayList* m_mouseDisplayList = nullptr;  // display list under the mouse
  std::uint16_t m_frameHold = 0;                  // non-zero stops frames

  std::atomic<double> m_nextFrameTime{0};  // ms of the millisecond clock
  // The clock of the last frame-due decision: the start of the frame it
  // admits (the frame start time of the render-rate rules). Every clock
  // value of the frame cycle is the 64-bit millisecond clock, as the timer
  // thread reads it: a 32-bit copy would wrap after 2^31 ms of uptime.
  std::int64_t m_frameClock = 0;
  std::int32_t m_framesToRun = 0;
  // Frame start to frame start; frame start to the start of rendering;
  // rendering all views.
  RunningAverage m_frameIntervals, m_workTimes, m_renderTimes;
  // m_frameClock when the last frame step began (the previous frame's start
  // while a frame adapts its rate), and its copy for the timer thread.
  std::int64_t m_frameStartClock = 0;
  std::atomic<std::int64_t> m_lastFrameTick{0};
  std::int64_t m_lastRenderTime = 0, m_renderStartTime = 0;
  // Minimum ms between two renders (0: every cycle renders).
  std::int32_t m_renderInterval = 0;
  std::int16_t m_renderDivisor = 8;  // frames of every eight that render
  std::int64_t m_nextRateCheck = 0;
  // Frame statistics, kept while the core log takes category 0.
  std::int64_t m_statsStartTime = 0;
  std::int32_t m_statsFrames = 0, m_statsSkips = 0;
  std::uint32_t m_statsMaxHeap = 0, m_statsMaxPrivate = 0;
  std::int64_t m_statsLastSample = 0;
  std::int32_t m_statsRenderTime = 0, m_statsScriptTime = 0;
  bool m_playing = false;   // frames are being played
  bool m_started = false;   // startPlaying ran
  std::int32_t m_firstFrameCounter = 0, m_firstFrameWord = 0;
  double m_firstFrameDue = 0;
  // The timeline whose streaming sound paced this cycle; valid from a
  // decision to the end of the frame step that follows it.
  ScriptThread* m_soundSyncThread = nullptr;
  std::int32_t m_frameDelay = 1;  // ms, the root movie's rounded frame interval
  bool m_hasContent = false;  // the root movie's header was read
  bool m_hasContent2 = false;
  std::int32_t m_buttonPressState = -1;
  struct {
    std::int32_t x = 0, y = 0;
  } m_lastMousePos;  // stage twips
  std::int32_t m_keyFocusSerial = -1;
  double m_startTime = 0;
  std::uint8_t m_quality2 = 0;
  // Rendering quality: 0 low, 1 medium, 2 high ("BEST" with the best flag).
  std::int32_t m_quality = 2;
  bool m_bestQuality = false;
  // The capabilities query string (buildCapabilityString).
  SpraxString m_serverString;
  std::int32_t m_eventClock = 0;  // ms clock of the last input broadcast

  std::atomic<double> m_nextEventTime{kNoEventTime}, m_frameRequestTime{0}, m_frameDoneTime{0};
  std::unique_ptr<TSafeThread> m_timerThread;
  // Shared with the running timer thread, which keeps its own references:
  // a body that outlives the stop's time-out never sees them freed.
  std::shared_ptr<TThreadWait> m_timerWait, m_frameDoneWait;
  // A timer thread whose body did not stop in time at close; joined by the
  // destructor.
  std::unique_ptr<TSafeThread> m_lingeringTimerThread;
  std::atomic<bool> m_stopTimerThread{false}, m_timerThreadDrives{false};
  std::atomic<bool> m_usesEventTimes{false};
  // Interval times are read under the lock, never sooner than 16.6666 ms
  // after the last frame.
  bool m_lockedIntervalMode = false;
  bool m_inFrame = false;
  // A sound's one-shot wake time (0 or less: none; -1 once used), and the
  // latest times a sound channel was active.
  std::atomic<double> m_earliestSoundEvent{-1.0};
  std::atomic<double> m_lastSoundActivity{0}, m_lastSoundActivity2{0};
  std::vector<void*> m_finishedSounds;  // under m_lock
  std::unique_ptr<IntervalMgr> m_intervalMgr;
  bool m_intervalTimerMode = false;  // intervals never shorter than a tenth of a frame
  bool m_updateAfterEvent = false;   // script asked for a render after its event

  // Weak references of the mouse handling; the third is the last click's target.
  Vxgc::GCWeakRef* m_interactive[7] = {};
  std::int64_t m_lastClickClock = 0;
  GCSortedMap<TouchPointState*>* m_touchPoints = nullptr;
  bool m_paused = false;
  // The sound mixer's copies, read on the output's thread.
  std::atomic<bool> m_soundPaused{false};
  std::atomic<bool> m_soundSuppressed{false};
  // Five fields read together: the lock keeps the output from mixing with
  // half of an old transform and half of a new one.
  mutable std::mutex m_soundXformLock;
  SoundXform m_soundXform;
  std::atomic<std::int32_t> m_soundDecompressors{0};
  // The mouse-button flags the pointer input keeps (the first two: the
  // button is down; the third: its state for other sources).
  std::uint8_t m_mouseButtonFlags[3] = {};
  std::uint8_t m_multitouchInputMode = 0;
  std::int32_t m_idleMode = 0;
  ScreenManager* m_attachedScreenManager = nullptr;
  std::unique_ptr<ScreenManager> m_hostScreenManager;
  bool m_closing = false;  // set by the platform's close; never cleared
  // The older model's network connections, linked one to the next (the
  // remoting API keeps the list; a failed remoting call walks it).
  RemotingConnection* m_netConnections = nullptr;
  // The RTMP connections of the player (net/rtmp/connection), set by the
  // platform player that owns them; null without.
  RtmpConnectionSet* m_rtmpConnectionSet = nullptr;
  bool m_resetRemoving = false;
  bool m_eventFlagsDirty = false;  // some clip-event handlers changed
  std::uint16_t m_maxRecursion = 256;
  std::int32_t m_scriptTimeout = 15000;
  bool m_resetting = false;
  // Locked roots ("_lockroot") are ignored by "_root" and path resolution.
  bool m_ignoreLockRoot = false;
  std::int32_t m_allowScriptAccess = 0;  // 0 unset, 1 always, 2 never, 3 sameDomain
  std::int32_t m_allowNetworking = 0;    // 0 all, 1 internal, 2 none
  // Security.disableDUD1Loading: a newer-model Loader refuses movies of the
  // older script model (security error 2111).
  bool m_disableDud1Loading = false;
  // Set by the URL request queue while it runs a request that carries its
  // trust mark.
  bool m_requestTrusted = false;
  // Requests made by the player's own code are privileged (the platform
  // sets it), and script runs for a privileged request (the request queue
  // sets it).
  bool m_alwaysPrivileged = false;
  bool m_runningPrivilegedRequest = false;
  // The window-name aliases, newest first; they live as long as the player,
  // at most kMaxWindowAliases of them (script may name any number of
  // windows): a new name beyond that drops the oldest.
  static constexpr std::int32_t kMaxWindowAliases = 1024;
  struct WindowNameMapElt {
    WindowNameMapElt() = default;
    WindowNameMapElt(const WindowNameMapElt&) = delete;
    WindowNameMapElt& operator=(const WindowNameMapElt&) = delete;
    // Frees the rest of the chain one node after another, not each node
    // inside its predecessor's destruction.
    ~WindowNameMapElt() {
      std::unique_ptr<WindowNameMapElt> rest = std::move(next);
      while (rest != nullptr) rest = std::move(rest->next);
    }
    std::string name;
    std::string alias;
    std::unique_ptr<WindowNameMapElt> next;
  };
  std::unique_ptr<WindowNameMapElt> m_windowAliases;
  PlayerSecurityServices* m_securityServices = nullptr;
  NetworkDetectorFactory* m_networkDetectorFactory = nullptr;
  NetworkDetector* m_networkDetector = nullptr;  // owned; null until first demanded
  NetworkChangeHook* m_connectionNetworkChangeHook = nullptr;
  // Text fields bound to variables, by variable name.
  EditTextTable m_editTextTable;
  // Qualified variable names changed since the last bound-text refresh.
  std::set<std::string> m_scriptNames;
  std::set<std::string> m_deletedScriptNames;
  // Finished sounds waiting for their delivery (counted records).
  std::vector<SoundCompletion*> m_soundCompletions;
  bool m_closed = false;
  // The alias digits' generator when the player has no globals.
  TRandomFast m_localRandom;
  bool m_networkFlag = true;
  bool m_quitSent = false, m_hostFlag = false;  // the corrupt-content flag is the script share's
  // ---- what the views read ----
  std::vector<CorePlayer**> m_referrers;
  coreplayer::Window* m_activeWindow = nullptr;
  std::int32_t m_renderSuppressed = 0;  // non-zero: views do not render
  std::int32_t m_renderDepth = 0;       // stage renders in progress (nested: a render inside a render)
  bool m_showRedrawRegions = false;     // every rendered rectangle is outlined in its stage's redraw-region colour
  bool m_qualityChanged = false;        // one-shot: a quality change waits for its render
  std::int32_t m_renderMode = 0;        // 0..4; 4 counts as 3
  // The cursor script chose, for every movie of the player: 0 auto, 1 arrow,
  // 2 button, 3 hand, 4 ibeam.
  std::int32_t m_cursor = 0;
  std::int32_t m_forcedCursor = 0;      // non-zero: the cursor kind every view shows
  bool m_pointerHidden = false;         // script hid the pointer
  bool m_showPointerOverride = false;   // settings or globals keep the pointer shown
  // The last object whose useHandCursor was read, and its answer.
  void* m_handCursorObject = nullptr;
  bool m_handCursorAnswer = true;
  // URLs resolve against the root movie rather than the calling movie's
  // context (set by the platform).
  bool m_resolveAgainstRoot = false;
  // The shader job manager, made by the first job started (collected; this
  // root keeps it): polled on every play step, shut down at teardown.
  ShaderJobService* m_shaderJobManager = nullptr;
  std::string m_baseURL;     // the base parameter; empty: none, ".": the movie's own URL
  // The request queue (first in, first out) and the rest of the list being
  // worked off; the queue owns its requests.
  URLRequest* m_urlRequestHead = nullptr;
  URLRequest* m_urlRequestTail = nullptr;
  URLRequest* m_urlRequestCurrent = nullptr;
  URLStreamMaker* m_urlStreamMaker = nullptr;
  UrlResolution m_movieURL;  // the root movie's own URL

  PlayerNameTable m_fixedNames;
  PropertyNameTable m_propertyNames;
  GCInterface* m_gcInterface = nullptr;
  std::uint32_t m_gcInterfaceCount = 0;  // sweeps seen
  // A weakly held string cache (collections drop the dead entries; the
  // cache of small integers' names is the name table's).
  StringRep16** m_stringCache = nullptr;
  std::uint32_t m_stringCacheSize = kStringCacheSize, m_stringCacheUsed = 0, m_stringCacheNext = 0;

  std::int32_t m_blockingDepth = 0;
  std::int32_t m_debuggerMode = 2;  // 2 undecided, 1 ActionScript 3 movie, 0 otherwise
  std::int32_t m_playerVersion = kPlayerVersionUnguarded;
  bool m_removalPending = false, m_userEventInProgress = false, m_inheritedUserAction = true;
  // Set while a context-menu item's handler runs (a user interaction, like
  // m_userEventInProgress).
  bool m_contextMenuEventInProgress = false;
  bool m_purgePending = false;  // a memory notice asked for the render caches to go
  bool m_aborted = false, m_eventPending = false;

  // ---- the display list's share ----
  // The default extra record every new display object shares until its first
  // property write; made by the display list on first use, never written.
  SObjectExtra* m_sharedObjectExtra = nullptr;
  // The display API's hooks into script display objects; null without one.
  DisplayObjectHooks* m_displayObjectHooks = nullptr;
  // What shows the bitmaps movies place themselves (image records); null
  // without a display API (such placements then place nothing).
  PlacedBitmapServices* m_placedBitmapServices = nullptr;
  // The text layer's glyph drawing for display objects; null without one
  // (text is then drawn as glyph shapes).
  GlyphTextHooks* m_glyphTextHooks = nullptr;
  // The text layer's maker of text-field engines for placed DefineEditText
  // objects; null without one (the objects then have no engine).
  TextFieldFactory* m_textFieldFactory = nullptr;
  // The sound and video layer's maker of decoders for placed embedded video
  // objects; null without one (the objects then show no frames).
  VideoDecoderFactory* m_videoDecoderFactory = nullptr;
  // Some object has a bitmap surface (bitmap caching or filters).
  bool m_surfacesInUse = false;
  // The counter behind the generated instance names "instance1", ...
  std::int32_t m_instanceNameCounter = 0;
  // References to display objects that the object's destruction clears: one
  // with its flag byte, and four kept hidden from the collector.
  void* m_displayObjectRef = nullptr;
  std::uint8_t m_displayObjectRefFlag = 0;
  Vxgc::GCHiddenPointer<void> m_hiddenDisplayObjects[4];

  // ---- what the stage and the interactive objects of scripts set
  // (core_player_stage.cpp; the dragging itself is the display list's,
  // player/display/dragging.h) ----
  // Quality names, ASCII case ignored: "LOW", "MEDIUM", "HIGH", "AUTOLOW",
  // "AUTOMEDIUM", "AUTOHIGH", "BEST". A known name sets the render quality
  // (0 or 1, never 2 or the best flag), the adaptive flag and best
  // rendering (never), and answers true; an unknown one changes nothing.
  // The caller relayouts the stages.
  bool setQualityByName(const char* name);
  // Colour correction: mode 0 default, 1 on, 2 off. Modes above 2 and an
  // unchanged mode do nothing; a change computes the support first and
  // repaints the main stage.
  void setColorCorrectionMode(std::int32_t mode);
  // Computed once: 1 unsupported (colour management off, or no platform
  // colour profile, which the core never has); 2 supported.
  [[nodiscard]] std::int32_t getColorCorrectionSupport();
  std::int32_t m_colorCorrectionMode = 0;
  std::int32_t m_colorCorrectionSupport = 0;  // 0: not computed yet
  bool m_colorCorrectionDefaultOn = false;
  bool m_colorManagementOff = false;
  // The full-screen source rectangle in pixels (empty: none).
  SRECT m_fullScreenSourceRect{kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord};
  // Scripts may enter full screen at all (the embedding's permission).
  bool m_fullScreenAllowed = true;
  // The window mode; 4 renders through the GPU.
  std::int32_t m_windowMode = 0;
  // Bit 0: scripts that move the focus are watched; bit 1: one did.
  std::uint8_t m_focusFlags = 0;
  // The interactive object whose context menu is shown (held weakly).
  Vxgc::GCWeakRef* m_contextMenuOwner = nullptr;
  // The one sound transform of every button's sounds.
  SoundXform m_buttonSoundXform;
  // The mouse drag: the dragged object (null: none; its destruction clears
  // it), whether a drag runs, the pointer when it started or last moved
  // (stage twips) and the constraint in twips (xmin 0x7FFFFFF: none).
  void* m_dragObject = nullptr;
  bool m_dragging = false;
  SPOINT m_dragStartMouse{0, 0};
  SRECT m_dragBounds{kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord};
  // ---- keys (the view's key entries) ----
  // The key the entries last saw (read by the key natives).
  SpraxKey m_currentKey;
  // A key or pointer handler runs (the Enter key sets it for key down).
  bool m_inInputHandler = false;
  // Set only while a "paste" edit command is dispatched (the clipboard's
  // read natives allow reading then).
  bool m_pasteDispatching = false;
  // Input is held back (a modal dialog of the platform).
  bool m_inputBlocked = false;
  // ---- pointer state of the views' pointer entries ----
  // A press began inside this player (its release belongs here).
  bool m_pressedInside = false;
  bool m_leftButtonDown = false;
  // A press on empty stage pans the stage: the last point of the pan
  // (stage twips).
  bool m_stagePanning = false;
  SPOINT m_panAnchor{0, 0};
  // The conditions every script-visible input needs: not paused, input not
  // blocked, no corrupt content, frames playing and no script call running.
  [[nodiscard]] bool acceptsScriptInput() const {
    return !m_paused && !m_inputBlocked && !m_corruptContent && m_playing && m_callDepth == 0;
  }
  // The state of a tracked touch point, or null.
  [[nodiscard]] TouchPointState* findTouchPoint(std::int32_t id) const;
  // The target of the gesture in progress (a display-list node, held
  // weakly; null: none).
  Vxgc::GCWeakRef* m_gestureTarget = nullptr;

 private:
  FrameServices& services() { return *m_services; }
  // The cycle inside the entry's enter frame.
  void playCycle();
  // isFrameDue's steps inside the do-actions scope.
  bool decideFrame();
  void runOneFrame();
  // The profile recorder's frame and script marks (39 to 42), when frame
  // profiling is on and the running context is not an exact-domain one.
  enum class FrameMark : std::uint8_t { kFrameStart, kFrameEnd, kScriptsStart, kScriptsEnd };
  void markFrame(FrameMark mark);
  void reevaluateMouse();
  void constructGuarded();
  void startFrameTimerThread();
  struct TimerThreadStart;
  static void frameTimerThreadBody(void* start);
  void frameTimerThread(TThreadWait& timerWait, TThreadWait& frameDoneWait);
  // Asks the timer thread to stop and waits up to the time; a body still
  // running then is kept as lingering. True when it stopped (or none ran).
  bool stopTimerThreadWithin(std::int64_t timeoutMs);
  // The timer thread's wait before its next step (ms).
  double frameTimerWait();
  [[nodiscard]] Vxgc::GCWeakRef*& lastClickTarget() { return m_interactive[2]; }

  FrameServices m_noServices;
  FrameServices* m_services = &m_noServices;
  bool m_oomCallbackRegistered = false;
};

// The player's collector callback: drops dead strings from the string cache
// before a sweep and counts sweeps. (The script share has its own hooks for
// its names, stacks and shared objects.)
class CorePlayer::GCInterface : public Vxgc::GCCallback {
 public:
  explicit GCInterface(CorePlayer& player) : Vxgc::GCCallback(player.m_gc), m_player(player) {}
  void presweep() override;
  void postsweep() override { ++m_player.m_gcInterfaceCount; }

 private:
  CorePlayer& m_player;
};
