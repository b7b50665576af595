// api/sql/sql_script_hold.cpp: collector roots over an operation's script
// objects, released on their own thread, and responder calls.
#include "api/sql/sql_script_hold.h"

#include <mutex>
#include <thread>
#include <vector>

#include "api/events/event_dispatcher_object.h"
#include "gc/gc_roots.h"
#include "gc/write_barrier.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace zemplar {

namespace {

// The objects are counted (so that a reap of zero-count objects spares
// them) and rooted (so that marking finds them).
struct ScriptHold {
  // The member order matters: objects is filled before root registers that array with the
  // collector. The constructing thread becomes the owner, so build a hold only on the thread of
  // the collector it is given.
  ScriptHold(Vxgc::GC* gc, ScriptObject* responder, ScriptObject* first, ScriptObject* second)
      : objects{responder, first, second}, root(gc, objects, sizeof objects), owner(std::this_thread::get_id()) {
    for (ScriptObject* object : objects)
      if (object != nullptr) static_cast<Vxgc::RCObject*>(object)->incrementRef();
  }
  // The counts drop in the body while the root still covers the array, since members are destroyed
  // only after the body ends.
  ~ScriptHold() {
    // A collector already gone has detached the root and freed the objects.
    if (root.getGC() == nullptr) return;
    for (ScriptObject* object : objects)
      if (object != nullptr) static_cast<Vxgc::RCObject*>(object)->decrementRef();
  }
  // A copy would give back the same counts twice, and its root would have to cover another array.
  ScriptHold(const ScriptHold&) = delete;
  ScriptHold& operator=(const ScriptHold&) = delete;

  // The responder must stay at index 0, where heldResponder reads it; null entries are allowed and
  // skipped when counting.
  ScriptObject* objects[3];
  Vxgc::GCRoot root;
  std::thread::id owner;
};

std::mutex g_deferredLock;
std::vector<ScriptHold*> g_deferred;

// Runs as the deleter of the SQLResponder, on whichever thread lets go last. The owner deletes at
// once; elsewhere the hold is parked in g_deferred, its objects still rooted and counted until the
// owner drains the list.
void releaseHold(ScriptHold* hold) {
  if (std::this_thread::get_id() == hold->owner) {
    delete hold;
    return;
  }
  // Another thread: the root may only change on the collector's thread.
  const std::lock_guard<std::mutex> guard(g_deferredLock);
  g_deferred.push_back(hold);
}

FunctionObject* slotFunction(ScriptObject* responder, std::size_t offset) {
  if (responder == nullptr) return nullptr;
  return *reinterpret_cast<FunctionObject**>(reinterpret_cast<char*>(responder) + offset);
}

}  // namespace

sqlwork::SQLResponder holdScriptObjects(ScriptObject* responder, ScriptObject* first, ScriptObject* second) {
  releaseDeferredScriptHolds();
  // One non-null object is enough to reach the collector. With all three null there is nothing to
  // keep, so the hold itself is null, which heldResponder accepts.
  ScriptObject* any = responder != nullptr ? responder : first != nullptr ? first : second;
  if (any == nullptr) return nullptr;
  auto* hold = new ScriptHold(any->core()->getGC(), responder, first, second);
  return sqlwork::SQLResponder(static_cast<void*>(hold), [](void* p) { releaseHold(static_cast<ScriptHold*>(p)); });
}

ScriptObject* heldResponder(const sqlwork::SQLResponder& hold) {
  return hold != nullptr ? static_cast<ScriptHold*>(hold.get())->objects[0] : nullptr;
}

// Takes out only the calling thread's holds: with holds of threads A, B and A in the list, a call
// on A deletes two and leaves B's. Deletion happens after the lock is dropped, so no collector
// work runs under the mutex.
void releaseDeferredScriptHolds() {
  std::vector<ScriptHold*> mine;
  {
    const std::lock_guard<std::mutex> guard(g_deferredLock);
    if (g_deferred.empty()) return;
    const auto self = std::this_thread::get_id();
    std::erase_if(g_deferred, [&](ScriptHold* hold) {
      if (hold->owner != self) return false;
      mine.push_back(hold);
      return true;
    });
  }
  for (ScriptHold* hold : mine) delete hold;
}

FunctionObject* responderResultFunction(ScriptObject* responder) {
  return slotFunction(responder, aot::player::offset::sprax_net_Responder_p__result);
}

FunctionObject* responderStatusFunction(ScriptObject* responder) {
  return slotFunction(responder, aot::player::offset::sprax_net_Responder_p__status);
}

void callResponderFunction(FunctionObject* function, Atom argument, EventDispatcherObject* target) {
  if (function == nullptr) return;
  PlayerDudCore* core = target->playerCore();
  // Once the time limit has ended the scripts, no responder runs again.
  if (core->scriptsTerminated()) return;
  // The first entry is the receiver, here the global object; the count of 1 passed to call covers
  // only the argument after it.
  Atom argv[2] = {target->playerToplevel()->global()->toAtom(), argument};
  // Declared outside the try, so the scope also covers the handling of an uncaught exception
  // below.
  const PlayerDudCore::ScriptEntryScope entry(core);
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    static_cast<void>(function->call(1, argv));
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
    core->handleUncaughtException(core->frames().exceptionBeingThrown, target->getSecurityContext(),
                                  target->playerToplevel());
  }
}

}  // namespace zemplar
