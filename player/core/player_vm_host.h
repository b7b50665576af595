// player/core/player_vm_host.h: what the player's virtual machine core asks
// of the layers around it, as two narrow interfaces. PlayerVmHost is the
// player that owns the core (CorePlayer implements it; tests use a small
// host): its collector, versions, script time limit, console, playback and
// exit. PlayerApiServices is what the API classes (above the player core)
// give it: the delivery of uncaught-error events, the weak listener closures
// and the running code's SecurityDomain object. The defaults describe a
// player without those layers.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

class CoreDisplayList;
class CorePlayer;
class ScriptSecurityContext;
namespace Vxgc {
class GC;
}
namespace zemplar {
class ClassClosure;
class ScriptObject;
}

struct DudCoreInitialSettings;
struct SamplerSwitches;
class Profiler;

class PlayerVmHost {
 public:
  static constexpr std::int32_t kDefaultScriptTimeLimitMs = 15000;

  virtual ~PlayerVmHost() = default;

  // The player's collector; the core and every script object live on it.
  [[nodiscard]] virtual Vxgc::GC* scriptCollector() = 0;
  // The player object behind the host, null for a host that is none.
  [[nodiscard]] virtual CorePlayer* corePlayer() { return nullptr; }
  // The core globals' virtual machine settings, null for the defaults.
  [[nodiscard]] virtual const DudCoreInitialSettings* vmSettings() { return nullptr; }
  // The core globals' sampler switches, null for the defaults.
  [[nodiscard]] virtual const SamplerSwitches* samplerSwitches() { return nullptr; }
  // The player's profile recorder (the player object's), null without one.
  [[nodiscard]] virtual Profiler* profileRecorder();

  // ---- versions ----
  // The root movie's SWF version (computed on demand); 0 without a root movie.
  [[nodiscard]] virtual std::int32_t rootSwfVersion() { return 0; }
  // The player's content version number (an API number 660-670, or a
  // player version of the content).
  [[nodiscard]] virtual std::int32_t contentVersion() { return 0; }

  // ---- scripts ----
  // The player is in a state in which no script may run (shut down, aborted,
  // corrupt content): events are not dispatched.
  [[nodiscard]] virtual bool scriptsBlocked() { return false; }
  // How deep event dispatches on one object may nest (the movie's script
  // limits may change it).
  [[nodiscard]] virtual std::uint16_t maxRecursionDepth() { return 256; }
  // The player's own display list (the main stage's), null without one.
  [[nodiscard]] virtual CoreDisplayList* mainDisplayList() { return nullptr; }
  // The player's no-timeout switch: while set the watchdog never fires.
  [[nodiscard]] virtual bool scriptTimeoutDisabled() { return false; }
  [[nodiscard]] virtual std::int32_t scriptTimeLimitMs() { return kDefaultScriptTimeLimitMs; }
  // The player's own work before the core's part of a presweep.
  virtual void scriptPresweep() {}

  // ---- console ----
  // One finished console line (trace output), flag 1: logged to the trace
  // file when the globals ask for it and passed to the player's debugger.
  virtual void traceOutput(const char* text, std::int32_t flag) {}
  // The platform player's trace sink; nothing on this platform.
  virtual void platformTrace(const char* text) {}

  // ---- playback and exit ----
  virtual void pausePlayback() {}
  virtual void resumePlayback() {}
  // The application's orderly exit with the status: the default records it
  // with the host layer (ApplicationExit) and stops the main run loop. Never
  // ends the process from inside the call. askedByScript: the application's
  // own exit (NativeApplication.exit), for which no "exiting" is sent.
  virtual void requestExit(std::int32_t status, bool askedByScript = false);
};

namespace zemplar {
class PlayerToplevel;
}

class PlayerApiServices {
 public:
  virtual ~PlayerApiServices() = default;
  // Hands an UncaughtErrorEvent to the dispatchers chosen from the content
  // of the security context and its loaders; true when a listener called
  // preventDefault.
  virtual bool deliverUncaughtErrorEvent(zemplar::ScriptObject* event, ScriptSecurityContext* context) { return false; }
  // The closures a weak listener keeps: a WeakFunctionClosure over a plain
  // function, a WeakMethodClosure over a method closure's receiver and
  // method (the event classes' factories). Null: the layer makes none, and
  // the listener keeps the function itself.
  virtual zemplar::ScriptObject* createWeakFunctionClosure(zemplar::ClassClosure* weakFunctionClass,
                                                           zemplar::ScriptObject* function) {
    return nullptr;
  }
  virtual zemplar::ScriptObject* createWeakMethodClosure(zemplar::ClassClosure* weakMethodClass,
                                                         zemplar::ScriptObject* methodClosure) {
    return nullptr;
  }
  // The SecurityDomain object of the running code (the system classes'
  // currentDomain), or null.
  virtual zemplar::ScriptObject* currentSecurityDomain(zemplar::PlayerToplevel* toplevel) { return nullptr; }
};
