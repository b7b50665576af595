// player/core/player_dud_core.h: zemplar::PlayerDudCore, the virtual machine
// of one player. Its construction turns a plain core into the player's
// scripting host: the core configured from the player's settings, the builtin
// block and then the player's class library block loaded (class i of that
// block is player class id i), the constant event names interned and the
// script-timeout watchdog started. It owns what the player's ActionScript 3
// side shares: the back pointer to its player (through PlayerVmHost), the
// console stream, the application objects, the per-domain toplevels it
// made, the uncaught-error reporting and the watchdog state.
//
// A player has at most one core, made with new (the fixed-size malloc) on the
// player's collector while the calling thread holds it; every field here is
// scanned as part of the core's root. Player thread only, except the
// watchdog thread, which touches only the watchdog fields under their lock.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gc/stack_ranges.h"
#include "platform/host/critical_section.h"
#include "platform/host/worker_thread.h"
#include "player/core/broadcast_list.h"
#include "player/core/format_arguments.h"
#include "player/core/frame_clients.h"
#include "player/core/player_constant_strings.h"
#include "player/core/player_script_services.h"
#include "player/core/player_vm_host.h"
#include "vm/core/dud_core.h"
#include "vm/core/list.h"

class SCharacter;
class SObject;
class ScriptDomain;
class ScriptMovie;
class ScriptSecurityContext;
class StringRep16;

namespace zemplar {

class ClassClosure;
class CodeContext;
class Exception;
class PlayerCodeContext;
class PlayerToplevel;
class SandboxCrossing;
struct Dud1MovieLinks;
class ScriptEnv;
class ScriptObject;
class Traits;
struct CompiledAbcInfo;
struct DeferredEntryScript;
struct NativeClassEntry;
struct NativeMethodEntry;

// The console of the core: bytes are collected into lines, and each finished
// line goes to the player's trace output.
class ConsoleOutputStream : public OutputStream {
 public:
  ConsoleOutputStream() = default;
  void setHost(PlayerVmHost* host) { m_host = host; }
  // Appends bytes to the current line; a newline sends the line (an empty
  // one as the empty text) and starts the next.
  std::int32_t write(const void* bytes, std::int32_t count) override;

 private:
  PlayerVmHost* m_host = nullptr;
  std::string m_line;
};

// What the application object (a layer above, which implements it) takes
// from the core: the network changes the detector reports.
class NativeApplicationHooks {
 public:
  virtual ~NativeApplicationHooks() = default;
  virtual void notifyNetworkChange() = 0;
};

class PlayerDudCore : public DudCore {
 public:
  // The player's class library compiled into the executable: its record and
  // native tables as declc generates them (player_library hands them over;
  // the player core sits below it and only receives them).
  struct LibraryBlock {
    const CompiledAbcInfo* info = nullptr;
    const NativeMethodEntry* methods = nullptr;
    const NativeClassEntry* classes = nullptr;
    std::uint32_t methodCount = 0;
    std::uint32_t classCount = 0;
  };

  // The host's security and application-identity interface (the runtime's
  // security manager callout), handed to the core once.
  class SecurityCallout {
   public:
    virtual ~SecurityCallout() = default;
    // Null, or an exception record to throw.
    virtual Exception* checkPermission(String* permission, ScriptObject* securityDomain) = 0;
    virtual String* getAppId() = 0;
    virtual Atom getAppResourceDir() = 0;
    // The URL the host maps a URL to, or null.
    virtual String* mapURL(String* url) = 0;
    // The URL resolved against the base, or null.
    virtual String* resolveURL(String* url, String* base) = 0;
    virtual String* getPubId() = 0;
    // The application's storage id, or null (a platform that encodes no
    // storage names has none).
    virtual String* getApplicationStorageID() { return nullptr; }
    // The runtime's own data directory, a native path; null when none.
    virtual String* getRuntimeDataDirectory() { return nullptr; }
  };

  // Player class ids this layer names.
  static constexpr std::uint32_t kInvalidSWFErrorClass = 5;
  static constexpr std::uint32_t kDisplayObjectClass = 332;
  static constexpr std::uint32_t kSpriteClass = 411;
  static constexpr std::uint32_t kClipboardClass = 15;
  static constexpr std::uint32_t kSecurityDomainClass = 68;
  static constexpr std::uint32_t kStackOverflowErrorClass = 3;
  static constexpr std::uint32_t kScriptTimeoutErrorClass = 4;
  static constexpr std::uint32_t kWeakMethodClosureClass = 250;
  static constexpr std::uint32_t kWeakFunctionClosureClass = 251;
  static constexpr std::uint32_t kNativeApplicationClass = 359;
  static constexpr std::uint32_t kNetworkInfoClass = 370;
  static constexpr std::uint32_t kUncaughtErrorEventClass = 400;
  static constexpr std::uint32_t kStageClass = 414;
  // Classes whose instance traits do not count as builtin-pool traits.
  static constexpr std::uint32_t kNonBuiltinGeometryClasses[] = {70, 167, 78, 86, 169, 137, 249};

  // Watchdog: thread type, poll period, stop bound.
  static constexpr std::int32_t kWatchdogThreadType = 118;
  static constexpr std::int64_t kWatchdogPollMs = 1000;
  static constexpr std::int64_t kWatchdogStopMs = 2000;
  // Interrupt kinds.
  static constexpr std::int32_t kInterruptTimeout = 1;
  static constexpr std::int32_t kInterruptTerminate = 2;
  // The stack the core may use: the platform's estimate of its base (the
  // current position less kStackReserve) plus kStackSlack. Both are given
  // for 32-bit words and scale with the word: 64-bit frames are about twice
  // as large, and script keeps the depth it has on the phone (some 2,000
  // compiled calls).
  // AddressSanitizer builds give each native frame redzones, several times
  // its size: the reserve grows with them, so that script keeps its depth
  // there too.
#if defined(VXGC_ASAN)
  static constexpr std::uintptr_t kSanitizedFrameGrowth = 4;
#else
  static constexpr std::uintptr_t kSanitizedFrameGrowth = 1;
#endif
  static constexpr std::uintptr_t kStackReserve = 524288 * (sizeof(void*) / 4) * kSanitizedFrameGrowth;
  static constexpr std::uintptr_t kStackSlack = 32768 * (sizeof(void*) / 4);
  // The least stack left below the base on a thread with a small stack.
  static constexpr std::uintptr_t kStackGuard = 65536;
  // The collector policy's block count (pages of 4096 bytes) while the core lives.
  static constexpr std::uint32_t kCollectThresholdPages = 768;

  // Loads the builtin block and the library block (which must be given);
  // with debugging, error messages carry their texts. An ABC block that
  // fails to load raises through the VM's error mechanism.
  PlayerDudCore(PlayerVmHost* host, const LibraryBlock& library, bool debugging);
  // Stops the watchdog (at most kWatchdogStopMs), clears the callout and
  // the script references of every domain it filled, releases its objects.
  ~PlayerDudCore() override;

  [[nodiscard]] PlayerVmHost* host() const { return m_host; }
  [[nodiscard]] CorePlayer* corePlayer() const { return m_host->corePlayer(); }
  [[nodiscard]] bool isDebugging() const { return m_debugging; }
  [[nodiscard]] PoolObject* playerPool() const { return m_playerPool; }
  [[nodiscard]] const PlayerConstantStrings& constantStrings() const { return m_constantStrings; }
  [[nodiscard]] String* constantString(std::uint32_t index) const { return m_constantStrings[index]; }
  [[nodiscard]] bool isDestroying() const { return m_destroying; }
  [[nodiscard]] bool playerScriptsRunning() const { return m_playerScriptsRunning; }
  [[nodiscard]] bool verifyFailed() const { return m_verifyFailure; }
  [[nodiscard]] bool scriptsTerminated() const { return m_scriptsTerminated; }
  void setApiServices(PlayerApiServices* services) { m_apiServices = services != nullptr ? services : &m_noApiServices; }
  [[nodiscard]] PlayerApiServices& apiServices() const { return *m_apiServices; }

  // The labels of player work that the sampler of a debugging core knows,
  // in the order they are registered ("[io]" comes twice and is kept once).
  static constexpr const char* kSamplerLabels[] = {
      "[swf]",          "[update-screen]", "[render]",          "[pre-render]",          "[dud1]",
      "[abc-decode]",   "[parse-query-string]", "[mouseEvent]", "[enter-frame]",         "[vorpel]",
      "[io]",           "[focusEvent]",    "[keyboardEvent]",   "[textEvent]",           "[openEvent]",
      "[progressEvent]", "[stageEvent]",   "[fullScreenEvent]", "[enterFrameEvent]",     "[activateEvent]",
      "[all-complete]", "[builtins]",      "[player-library.abc]", "[execute-queued]",   "[connectEvent]",
      "[io]"};

  // ---- host hooks of the base core ----
  // With debugging: the player's debugger (its hooks do nothing); else none.
  [[nodiscard]] Debugger* createDebugger() override;
  // With debugging: the player's profiler, over the player's recorder; else none.
  [[nodiscard]] Profiler* createProfiler() override;
  // The base's sampler with the player's labels, switched as the core
  // globals say.
  [[nodiscard]] Sampler* createSampler() override;
  void presweep() override;
  void outermostTryHook() override { updateStackLimit(); }
  [[nodiscard]] Toplevel* createToplevel(AbcEnv* abcEnv) override;
  [[nodiscard]] std::uint32_t getDefaultAPI() override;
  void interrupt(MethodEnv* env, std::int32_t kind) override;
  [[noreturn]] void stackOverflow(MethodEnv* env) override;
  [[nodiscard]] String* getErrorMessage(std::int32_t id) override;
  [[nodiscard]] std::int32_t selectLanguage() override { return getErrorLanguage(); }
  // The language row of the error tables, computed once.
  [[nodiscard]] std::int32_t getErrorLanguage();
  // The stack limit from the platform's estimate of the stack base.
  void updateStackLimit();

  // ---- application objects and identity ----
  [[nodiscard]] ScriptObject* getNativeApplication() const { return m_nativeApplication; }
  [[nodiscard]] ScriptObject* getStage() const { return m_stage; }
  [[nodiscard]] ScriptObject* getApplicationData() const { return m_applicationData; }
  [[nodiscard]] String* getApplicationId() const { return m_applicationId; }
  [[nodiscard]] String* getPublisherId() const { return m_publisherId; }
  void setApplicationId(String* id);
  // What the application object takes from the core (null without one).
  [[nodiscard]] NativeApplicationHooks* applicationHooks() const {
    return dynamic_cast<NativeApplicationHooks*>(static_cast<ScriptObject*>(m_nativeApplication));
  }
  void setPublisherId(String* id);
  // The display object a new Stage binds itself to while it is constructed.
  [[nodiscard]] void* stageCharacter() const { return m_stageCharacter; }

  // ---- the host's security callout ----
  void setSecurityCallout(SecurityCallout* callout) { m_securityCallout = callout; }
  [[nodiscard]] SecurityCallout* securityCallout() const { return m_securityCallout; }
  // Forwarders: null (undefined for the directory) without a callout.
  [[nodiscard]] String* getAppId();
  [[nodiscard]] String* getPubId();
  [[nodiscard]] Atom getAppResourceDir();
  // The URL as the host maps it; false when there is no URL or the host
  // maps nothing. The URL layer turns the text into its own records.
  bool mapURLForPlayer(const char* url, std::string& mapped);
  // The URL resolved against the base by the host; false when it resolves
  // nothing.
  bool resolveURLForPlayer(const char* url, const char* base, std::string& resolved);

  // ---- uncaught-error listeners ----
  void addUncaughtErrorListener() { ++m_uncaughtErrorListeners; }
  void removeUncaughtErrorListener() { --m_uncaughtErrorListeners; }
  [[nodiscard]] bool hasUncaughtErrorListeners() const { return m_uncaughtErrorListeners > 0; }

  // ---- the player's broadcast lists (members held weakly) ----
  // Dispatchers with activate and deactivate listeners, and those that
  // listen for allComplete (local-trusted content only).
  [[nodiscard]] BroadcastList& activateList() { return m_activateList; }
  [[nodiscard]] BroadcastList& deactivateList() { return m_deactivateList; }
  [[nodiscard]] BroadcastList& allCompleteList() { return m_allCompleteList; }
  void addAllCompleteListener(ScriptObject* dispatcher) { static_cast<void>(m_allCompleteList.add(dispatcher)); }

  // ---- System natives ----
  // Asks the host for the application's orderly exit; returns normally (the
  // running script finishes its call; the shell ends the application).
  void systemExit(std::int32_t code) { m_host->requestExit(code); }
  // NativeApplication.exit: the same, marked as the application's own.
  void applicationExit(std::int32_t code) { m_host->requestExit(code, true); }
  void systemPause() { m_host->pausePlayback(); }
  void systemResume() { m_host->resumePlayback(); }

  // ---- errors and console (player_dud_core_errors.cpp) ----
  // The message of the id with %1..%6 replaced by the arguments (a null one
  // by nothing); without debugging the message alone ("Error #" and id).
  [[nodiscard]] String* formatErrorText(std::int32_t id, String* a1 = nullptr, String* a2 = nullptr,
                                        String* a3 = nullptr, String* a4 = nullptr, String* a5 = nullptr,
                                        String* a6 = nullptr);
  // Constructs the error class with (message, id) and throws it.
  [[noreturn]] void throwPlayerError(ClassClosure* errorClass, std::int32_t id, String* a1 = nullptr,
                                     String* a2 = nullptr, String* a3 = nullptr, String* a4 = nullptr,
                                     String* a5 = nullptr, String* a6 = nullptr);
  // Reports an exception that reached a native boundary: to the content's
  // uncaughtError listeners first, else to the console.
  void handleUncaughtException(Exception* exception, ScriptSecurityContext* context, PlayerToplevel* toplevel);
  // For a native that caught the end of the scripts (a handler, listener or
  // value's script it called ran out of time twice) and returns normally:
  // once the scripts are ended, a script still running below in a timed
  // run (the one that called the native) meets the end at its next stack
  // check instead of going on with its limit spent. Does nothing before
  // the end, outside a timed run (nothing would take the end back after a
  // script that never met it) or with no script below.
  void keepEndOfScriptsForScriptBelow();
  // The text and a newline to the console (and, with debugging, to the
  // platform's trace sink).
  void consoleWriteLine(const char* text);

  // The code context of the running code (the innermost frame's that has
  // one; code of the builtin block runs on behalf of its caller), or null.
  [[nodiscard]] PlayerCodeContext* currentCodeContext() const;

  // ---- class closures and native helpers (player_class_closure.cpp) ----
  // First call of the constructors of classes only native code may
  // construct: ArgumentError 2012 naming the class, unless an internal
  // construction is under way (whose permission it consumes).
  void checkInstantiable(Toplevel* toplevel, Traits* classTraits);
  // Constructs the class with the format's arguments while construction by
  // native code is allowed; the class's errors reach the caller with the
  // permission withdrawn. Checked at compile time (format_arguments.h).
  template <FormatString F, typename... Args>
  ScriptObject* constructInternal(PlayerToplevel* toplevel, Atom classValue, Args... args) {
    const auto values = formatArguments<F>(args...);
    return constructInternalV(toplevel, classValue, F.letters, values.data(), std::int32_t(values.size()));
  }
  // The same with a format known at run time: a value that does not match its
  // letter makes the call construct nothing (null).
  ScriptObject* constructInternalV(PlayerToplevel* toplevel, Atom classAtom, const char* format,
                                   const FormatArgument* args, std::int32_t count);
  // The closure a weak listener keeps (null stays null).
  [[nodiscard]] ScriptObject* makeWeakListener(ScriptObject* function);
  // A String of the player's UTF-16 string (flattened); null gives null.
  [[nodiscard]] String* newStringFromRep(StringRep16* rep);
  [[nodiscard]] String* newStringFromRepField(StringRep16* const* field) { return newStringFromRep(*field); }
  // Asks the host's callout whether the running code may use a permission;
  // throws what it answers.
  void checkPermission(String* permission);

  // ---- toplevels, domains and application objects (player_toplevels.cpp) ----
  // The toplevel of the movie's security domain, made on first use.
  PlayerToplevel* createToplevel(ScriptMovie* movie);
  // The Stage (null while the class is not available), constructed under the
  // code context and bound to the movie's display list.
  ScriptObject* createStage(PlayerToplevel* toplevel, PlayerCodeContext* context, ScriptMovie* movie);
  // The stored NetworkInfo, made on demand when a toplevel is given.
  ScriptObject* getNetworkInfo(PlayerToplevel* toplevel);
  // The login credentials scripts stored for hosts: one plain object for
  // every content of the core, keyed "host:port" or "host", each entry an
  // object with "user" and "pw". Made on first use in toplevel's realm.
  ScriptObject* getLoginCredentials(PlayerToplevel* toplevel);
  void createNativeApplication(PlayerToplevel* toplevel, String* runtimeVersion, std::int32_t runtimePatch);
  void initHostObjects(PlayerToplevel* toplevel, PlayerCodeContext* context);
  // Runtime version and patch number given to the NativeApplication (its
  // native half reads them).
  [[nodiscard]] String* runtimeVersion() const { return m_runtimeVersion; }
  [[nodiscard]] std::int32_t runtimePatch() const { return m_runtimePatch; }
  // A domain that forgets its references before the core does.
  void forgetScriptDomain(ScriptDomain* domain);

  // ---- the layers above (player_script_services.h); null: the defaults ----
  void setDisplayServices(PlayerDisplayServices* services) {
    m_displayServices = services != nullptr ? services : &m_noDisplayServices;
  }
  [[nodiscard]] PlayerDisplayServices& displayServices() const { return *m_displayServices; }
  void setEventServices(PlayerEventServices* services) {
    m_eventServices = services != nullptr ? services : &m_noEventServices;
  }
  [[nodiscard]] PlayerEventServices& eventServices() const { return *m_eventServices; }
  // Null: the AMF codecs use the class library's classes themselves.
  void setDataServices(PlayerDataServices* services) { m_dataServices = services; }
  [[nodiscard]] PlayerDataServices* dataServices() const { return m_dataServices; }

  // The flag behind System.useCodePage: 8-bit text of content is read in
  // the system code page instead of UTF-8.
  [[nodiscard]] bool useCodePage() const { return m_useCodePage; }
  void setUseCodePage(bool on) { m_useCodePage = on; }
  // The SWF version that decides version-dependent behaviour: the player's
  // rule (the running block's, the root movie's, else 10); 10 without a player.
  [[nodiscard]] std::int32_t runningSwfVersion() const;

  // The frame cycle's view of the core (player_event_entries.cpp): the
  // enter-frame broadcast of a display list's stage and the queued run.
  class FrameScripts final : public FrameScriptEngine {
   public:
    explicit FrameScripts(PlayerDudCore* core) : m_core(core) {}
    [[nodiscard]] bool inUncaughtExceptionHandler() const override { return m_core->m_uncaughtErrorDepth > 0; }
    void dispatchEnterFrame(CoreDisplayList& displayList) override;
    void executeQueued() override { m_core->executeQueued(); }
    [[nodiscard]] DudCore* samplerCore() override { return m_core; }
    bool mapURL(const char* url, std::string& mapped) override { return m_core->mapURLForPlayer(url, mapped); }
    void applicationActivation(bool active) override { m_core->activateEvent(active); }
    void networkChanged() override {
      if (NativeApplicationHooks* hooks = m_core->applicationHooks()) hooks->notifyNetworkChange();
    }

   private:
    PlayerDudCore* m_core;
  };
  // What a CorePlayer attaches as its script engine.
  [[nodiscard]] FrameScriptEngine* frameScripts() { return &m_frameScripts; }

  // ---- event entry points (player_event_entries.cpp) ----
  // Broadcasts to the listeners collected when the broadcast starts; a
  // listener added or removed by a handler counts from the next one.
  void enterFrameEvent(ScriptObject* stage);
  void frameConstructedEvent(ScriptObject* stage);
  void exitFrameEvent(ScriptObject* stage);
  // "render" to the stage's render listeners that are on the stage and whose
  // context and one of the given contexts may access each other both ways;
  // nothing without contexts, and never nested.
  void renderEvent(ScriptObject* stage, ScriptSecurityContext* const* contexts, std::int32_t count);
  void activateEvent(bool activate);
  // "allComplete" with the target to the live members of the all-complete
  // list; only with a debugger.
  void allCompleteEvent(ScriptObject* target);
  // A plain event of the interned type at the target (nothing for null).
  void stageEvent(ScriptObject* target, String* type);
  void dispatchStageEvent(ScriptObject* target, String* type) { stageEvent(target, type); }
  // The same at a window's script object, without a sampler label.
  void windowEvent(ScriptObject* windowObject, String* type);

  // ---- timeline children and queued frame scripts (player_frame_scripts.cpp) ----
  void queueConstruct(SObject* node);
  // Only for a node whose parent's display object exists and scripts its
  // timeline children.
  void queueConstructIfScripted(SObject* node);
  void queueFrameScript(SObject* node);
  // A node that goes away leaves both queues and the roots a run in
  // progress will finish (its entries become null and are skipped). A node
  // with no entry costs nothing: every destroyed node comes here.
  void forgetQueuedNode(SObject* node);
  // The "[execute-queued]" step: timeline children constructed parent first,
  // "frameConstructed", frame scripts in tree order, "exitFrame", then the
  // loader information of the movies whose root was made. Nothing after an
  // uncaught VerifyError.
  void executeQueued();
  // The display object of the node, of the class linked to its character
  // or the default class of its character type; null when there is none or
  // its construction failed (reported).
  ScriptObject* createDisplayObjectFor(SObject* node, bool dispatchAdded);
  // createDisplayObjectFor with dispatch, then the list of roots the run
  // finishes and the instance name on the parent.
  void constructTimelineObject(SObject* node);
  [[nodiscard]] std::uint32_t queuedConstructCount() const { return m_constructQueue.length(); }
  [[nodiscard]] std::uint32_t queuedScriptCount() const { return m_scriptQueue.length(); }
  // The default class of a character type (player class id), or -1.
  [[nodiscard]] static std::int32_t defaultClassOfCharacterType(std::int32_t type);

  // ---- ABC blocks of content and symbol classes (content_abc.cpp) ----
  // Reads a DoABC block of the movie into its content domain and prepares
  // its scripts; with runEntry its entry script waits for
  // runDeferredScripts, else it runs when one of its definitions is first
  // used. A block that does not read or verify is reported and defines
  // nothing. The bytes must live as long as the movie's data block.
  void loadContentAbc(const std::uint8_t* bytes, std::size_t length, ScriptMovie* movie, bool runEntry);
  // Runs the entry scripts queued so far (those initialised meanwhile by a
  // lookup are skipped); scripts queued while they run wait for the next call.
  void runDeferredScripts();
  [[nodiscard]] std::uint32_t deferredScriptCount() const;
  // Links one SymbolClass entry: the class named in the movie's content
  // domain to the character, or (null character) to the movie's root.
  // False when it raised a script error (reported as uncaught).
  bool bindSymbolClass(ScriptMovie* movie, SCharacter* character, const char* className);

  // ---- DUD1Movie objects (older_movie_list.cpp) ----
  // A new object goes to the head; an object leaves by joining its
  // neighbours (a swept one leaves the head alone).
  void linkDud1Movie(Dud1MovieLinks* links);
  void unlinkDud1Movie(Dud1MovieLinks* links);
  [[nodiscard]] Dud1MovieLinks* firstDud1Movie() const { return m_dud1Movies.get(); }
  // The display character a display object under construction binds to.
  void setStageCharacter(void* character) { m_stageCharacter = character; }

  // ---- sandbox crossings (sandbox_door.cpp) ----
  // The crossing of the access between sandboxes in progress, which the
  // copies nested in it share; null between accesses.
  [[nodiscard]] SandboxCrossing* sandboxCrossing() const { return m_sandboxCrossing; }
  void setSandboxCrossing(SandboxCrossing* crossing) { m_sandboxCrossing = crossing; }

  // ---- watchdog (player_watchdog.cpp) ----
  // Arms the deadline now + the player's script time limit; the first
  // script entry of a run arms it (ScriptEntryScope) and starts a fresh
  // time-out sequence.
  void armWatchdog();
  void disarmWatchdog();
  void suspendWatchdog();
  void resumeWatchdog();
  [[nodiscard]] bool isWatchdogPaused() const;
  [[nodiscard]] bool isWatchdogArmed();
  // Milliseconds of the millisecond clock; 0 when disarmed.
  [[nodiscard]] std::int64_t watchdogDeadline();
  // One pass of the watchdog's test: requests the timeout interrupt when the
  // deadline has passed. True when it did.
  bool checkWatchdog();
  [[nodiscard]] bool isWatchdogRunning() { return m_watchdogThread.isRunning(); }
  // Stops the thread; true when it ended within the bound.
  bool stopWatchdog();
  // After a heap abort, when the core is left in the abandoned heap and
  // never destroyed: stops the thread as stopWatchdog does, then gives it up
  // unjoined (joining would touch the released heap).
  void abandonWatchdog();

  // Script entries of natives: the outermost one arms the watchdog and
  // disarms it again at its end.
  class ScriptEntryScope {
   public:
    explicit ScriptEntryScope(PlayerDudCore* core);
    ~ScriptEntryScope();
    ScriptEntryScope(const ScriptEntryScope&) = delete;
    ScriptEntryScope& operator=(const ScriptEntryScope&) = delete;

   private:
    PlayerDudCore* m_core;
  };

 private:
  friend class PlayerToplevel;

  void loadPlayerLibrary(const LibraryBlock& library);
  void broadcast(ScriptObject* stage, PlayerDisplayServices::Broadcast set, std::uint32_t typeIndex,
                 const char* label);
  void broadcastTo(const ScriptObjectCollection& listeners, std::uint32_t typeIndex, ScriptObject* target);
  void processQueue(List<SObject*, LIST_GCObjects>& queue, std::uint32_t& claimed, bool scripts);
  // The timeline children queued since the running frame script started.
  void constructPlacedChildren();
  void finishRoot(SObject* root);
  static void watchdogThread(void* core);
  void runWatchdog();
  [[noreturn]] void throwTermination(Toplevel* toplevel);
  [[nodiscard]] Toplevel* interruptToplevel(MethodEnv* env) const;
  void printUncaught(Exception* exception);

  PlayerVmHost* m_host;
  bool m_scriptsTerminated = false;
  bool m_debugging;
  PoolObject* m_playerPool = nullptr;
  Vxgc::RCPtr<ScriptObject> m_stage;
  Vxgc::RCPtr<String> m_applicationId;
  Vxgc::RCPtr<String> m_publisherId;
  Vxgc::RCPtr<ScriptObject> m_nativeApplication;
  Vxgc::RCPtr<ScriptObject> m_networkInfo;
  Vxgc::RCPtr<ScriptObject> m_loginCredentials;
  Vxgc::RCPtr<ScriptObject> m_applicationData;
  Vxgc::RCPtr<String> m_runtimeVersion;
  std::int32_t m_runtimePatch = 0;
  bool m_verifyFailure = false;
  bool m_internalConstruction = false;
  SecurityCallout* m_securityCallout = nullptr;
  std::int32_t m_uncaughtErrorListeners = 0;
  BroadcastList m_activateList;
  BroadcastList m_deactivateList;
  BroadcastList m_allCompleteList;
  PlayerConstantStrings m_constantStrings;
  std::int32_t m_stackOverflowDepth = 0;
  std::int32_t m_uncaughtErrorDepth = 0;
  bool m_destroying = false;
  ConsoleOutputStream m_consoleStream;
  bool m_playerScriptsRunning = false;
  void* m_stageCharacter = nullptr;
  SandboxCrossing* m_sandboxCrossing = nullptr;
  std::int32_t m_errorLanguage = -1;
  PlayerApiServices m_noApiServices;
  PlayerApiServices* m_apiServices = &m_noApiServices;
  // Domains whose script references this core stored (not owned).
  std::vector<ScriptDomain*> m_scriptDomains;

  PlayerDisplayServices m_noDisplayServices;
  PlayerDisplayServices* m_displayServices = &m_noDisplayServices;
  PlayerEventServices m_noEventServices;
  PlayerEventServices* m_eventServices = &m_noEventServices;
  PlayerDataServices* m_dataServices = nullptr;
  FrameScripts m_frameScripts{this};
  bool m_renderGuard = false;
  bool m_useCodePage = false;
  // Storage in the core's collector, reached from the core's root.
  // A run works its nodes off in the queue itself, so that a node that goes
  // away meanwhile is skipped; the first `claimed` entries of a queue belong
  // to runs in progress, later ones wait for the next run.
  List<SObject*, LIST_GCObjects> m_constructQueue{getGC()};
  List<SObject*, LIST_GCObjects> m_scriptQueue{getGC()};
  std::uint32_t m_constructClaimed = 0;
  std::uint32_t m_scriptClaimed = 0;
  // The movie roots made by the runs in progress, finished at their end.
  List<SObject*, LIST_GCObjects> m_queuedRoots{getGC()};
  // How many entries of the three lists above name each node, so that a
  // node that goes away searches them only when it is there.
  std::unordered_map<SObject*, std::uint32_t> m_queueEntryCounts;
  Vxgc::GCHiddenPointer<Dud1MovieLinks> m_dud1Movies;
  DeferredEntryScript* m_deferredHead = nullptr;
  DeferredEntryScript* m_deferredTail = nullptr;

  // Watchdog: the four fields after the lock are read and written under it.
  // The watchdog thread writes the event's and the lock's own state, so they
  // live outside the core: the collector scans the core as a root while that
  // thread runs.
  struct WatchdogSync {
    explicit WatchdogSync(void* owner) : event(owner) {}
    TThreadWait event;
    PlatformCriticalSection lock;
  };
  TSafeThread m_watchdogThread{kWatchdogThreadType};
  std::unique_ptr<WatchdogSync> m_watchdogSync{std::make_unique<WatchdogSync>(this)};
  TThreadWait& m_watchdogEvent{m_watchdogSync->event};
  PlatformCriticalSection& m_watchdogLock{m_watchdogSync->lock};
  std::int64_t m_deadline = 0;
  std::int64_t m_suspensionStart = 0;
  bool m_armed = false;
  bool m_suspended = false;
  bool m_timedOutOnce = false;
  std::atomic<bool> m_watchdogStopping{false};
  std::int32_t m_scriptEntryDepth = 0;
};

}  // namespace zemplar
