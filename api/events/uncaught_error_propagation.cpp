// api/events/uncaught_error_propagation.cpp: the path of an uncaught error
// event through loaders and loader infos, and its three phases.
#include "api/events/uncaught_error_propagation.h"

#include <unordered_set>

#include "api/events/event_dispatcher_object.h"
#include "api/events/event_object.h"
#include "gc/gc.h"
#include "player/core/player_dud_core.h"
#include "player/core/script_security_context.h"

namespace zemplar {

namespace {

// The relay when its content may access the failing code, else null.
ScriptObject* ifAccessible(UncaughtErrorRelays& relays, ScriptObject* relay, ScriptSecurityContext* failing) {
  if (relay == nullptr) return nullptr;
  ScriptSecurityContext* context = relays.securityContextOf(relay);
  return context != nullptr && context->canAccess(failing, true) ? relay : nullptr;
}

// Calls the relay's listeners as the event's current target. False when an
// immediate stop ends the delivery.
bool deliverToRelay(UncaughtErrorRelays& relays, PlayerDudCore* core, ScriptObject* relay, EventObject* event) {
  if (relay == nullptr) return true;
  event->setCurrentTarget(relay);
  if (EventDispatcherObject* listeners = relays.uncaughtErrorEventsOf(relay))
    listeners->callUncaughtErrorListeners(event, core);
  return !event->immediatePropagationStopped();
}

// A record's loader info, then its loader; false when the delivery ends.
bool deliverToRecord(UncaughtErrorRelays& relays, PlayerDudCore* core, const UncaughtErrorRelayRecord& record,
                     EventObject* event) {
  if (!deliverToRelay(relays, core, record.loaderInfo, event)) return false;
  if (!deliverToRelay(relays, core, record.loader, event)) return false;
  return !event->propagationStopped();
}

// The path's relays, held for the whole delivery: a listener may detach a
// loader (drop its last holder) and a collection may run before the walk
// reaches it. Scratch memory is a root of the collector that also pins
// counted objects at every reap.
class HeldRelays {
 public:
  HeldRelays(Vxgc::GC* gc, const UncaughtErrorPath& path) {
    const std::size_t count = 1 + 2 * path.records.size();
    auto** held = static_cast<ScriptObject**>(gc->allocaPush(count * sizeof(ScriptObject*), &m_mark));
    std::size_t i = 0;
    held[i++] = path.own;
    for (const UncaughtErrorRelayRecord& record : path.records) {
      held[i++] = record.loaderInfo;
      held[i++] = record.loader;
    }
  }
  ~HeldRelays() { Vxgc::GC::allocaRelease(m_mark); }
  HeldRelays(const HeldRelays&) = delete;
  HeldRelays& operator=(const HeldRelays&) = delete;

 private:
  Vxgc::ScratchMark m_mark;
};

}  // namespace

UncaughtErrorPath buildUncaughtErrorPath(UncaughtErrorRelays& relays, ScriptSecurityContext* failing) {
  UncaughtErrorPath path;
  path.own = relays.loaderInfoOfContext(failing);
  if (path.own == nullptr) return path;
  // A Loader placed inside its own loaded content (or a ring of them) leads
  // the way up back to a relay already passed: the path ends there.
  std::unordered_set<ScriptObject*> passed{path.own};
  ScriptObject* loader = relays.loaderOf(path.own);
  // The own loader info is the target, never a relay of the first record.
  UncaughtErrorRelayRecord record{nullptr, ifAccessible(relays, loader, failing)};
  path.records.push_back(record);
  passed.insert(loader);
  while (record.loader != nullptr) {
    ScriptObject* info = relays.enclosingLoaderInfo(record.loader);
    if (info == nullptr || !passed.insert(info).second) break;
    loader = relays.loaderOf(info);
    if (loader != nullptr && !passed.insert(loader).second) break;
    record = {ifAccessible(relays, info, failing), ifAccessible(relays, loader, failing)};
    path.records.push_back(record);
  }
  return path;
}

bool dispatchUncaughtErrorEvent(PlayerDudCore* core, UncaughtErrorRelays& relays, ScriptSecurityContext* failing,
                                EventObject* event) {
  if (failing == nullptr || event == nullptr) return false;
  const UncaughtErrorPath path = buildUncaughtErrorPath(relays, failing);
  const HeldRelays held(core->getGC(), path);
  event->setTarget(path.own);

  event->setPhase(EventObject::kCapturingPhase);
  for (auto record = path.records.rbegin(); record != path.records.rend(); ++record) {
    if (!deliverToRecord(relays, core, *record, event)) return event->defaultPrevented();
  }

  event->setPhase(EventObject::kAtTarget);
  event->setCurrentTarget(path.own);
  if (path.own != nullptr) {
    if (EventDispatcherObject* listeners = relays.uncaughtErrorEventsOf(path.own))
      listeners->callUncaughtErrorListeners(event, core);
  }
  if (event->propagationStopped()) return event->defaultPrevented();

  event->setPhase(EventObject::kBubblingPhase);
  for (const UncaughtErrorRelayRecord& record : path.records) {
    if (!deliverToRecord(relays, core, record, event)) break;
  }
  return event->defaultPrevented();
}

}  // namespace zemplar
