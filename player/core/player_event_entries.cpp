// player/core/player_event_entries.cpp: the core's entry points for events
// that do not travel through the display list: the per-frame broadcasts,
// "render", "activate"/"deactivate", "allComplete" and plain stage and
// window events. Each broadcast collects its listeners first (counted, in
// the core's collector), so a handler that adds or removes a listener
// changes only the next broadcast; listener errors are the event layer's to
// report, so a broadcast always reaches every collected object.
#include "player/core/broadcast_list.h"
#include "player/core/player_dud_core.h"
#include "player/core/sampler_label.h"
#include "player/core/script_security_context.h"
#include "vm/core/script_object.h"

namespace zemplar {

namespace {

// Indices of the constant event names.
constexpr std::uint32_t kActivateName = 0;
constexpr std::uint32_t kDeactivateName = 14;
constexpr std::uint32_t kEnterFrameName = 16;
constexpr std::uint32_t kExitFrameName = 17;
constexpr std::uint32_t kFrameConstructedName = 21;
constexpr std::uint32_t kRenderName = 86;
constexpr std::uint32_t kAllCompleteName = 314;

// Sets a flag for a scope; the previous value comes back at its end.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
  ~FlagScope() { m_flag = m_old; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& m_flag;
  bool m_old;
};

}  // namespace

void PlayerDudCore::broadcastTo(const ScriptObjectCollection& listeners, std::uint32_t typeIndex,
                                ScriptObject* target) {
  String* type = constantString(typeIndex);
  for (std::uint32_t i = 0; i < listeners.length(); ++i) m_eventServices->dispatchAtTarget(listeners.get(i), type, target);
}

void PlayerDudCore::broadcast(ScriptObject* stage, PlayerDisplayServices::Broadcast set, std::uint32_t typeIndex,
                              const char* label) {
  const SamplerLabelScope record(this, label);
  ScriptObjectCollection listeners(getGC());
  m_displayServices->collectListeners(stage, set, listeners);
  broadcastTo(listeners, typeIndex, nullptr);
}

namespace {

// The live members of one of the core's weak lists.
void collectLive(const BroadcastList& list, ScriptObjectCollection& out) {
  for (std::uint32_t i = 0; i < list.length(); ++i) {
    if (void* member = list.at(i)) out.add(static_cast<ScriptObject*>(member));
  }
}

}  // namespace

void PlayerDudCore::FrameScripts::dispatchEnterFrame(CoreDisplayList& displayList) {
  if (ScriptObject* stage = m_core->displayServices().stageOf(displayList)) m_core->enterFrameEvent(stage);
}

void PlayerDudCore::enterFrameEvent(ScriptObject* stage) {
  broadcast(stage, PlayerDisplayServices::Broadcast::EnterFrame, kEnterFrameName, "[enterFrameEvent]");
}

void PlayerDudCore::frameConstructedEvent(ScriptObject* stage) {
  broadcast(stage, PlayerDisplayServices::Broadcast::FrameConstructed, kFrameConstructedName,
            "[frameConstructedEvent]");
}

void PlayerDudCore::exitFrameEvent(ScriptObject* stage) {
  broadcast(stage, PlayerDisplayServices::Broadcast::ExitFrame, kExitFrameName, "[exitFrameEvent]");
}

void PlayerDudCore::activateEvent(bool activate) {
  const SamplerLabelScope record(this, "[activateEvent]");
  ScriptObjectCollection listeners(getGC());
  collectLive(activate ? m_activateList : m_deactivateList, listeners);
  broadcastTo(listeners, activate ? kActivateName : kDeactivateName, nullptr);
}

void PlayerDudCore::renderEvent(ScriptObject* stage, ScriptSecurityContext* const* contexts, std::int32_t count) {
  const SamplerLabelScope record(this, "[renderEvent]");
  if (m_renderGuard) return;
  const FlagScope guard(m_renderGuard);
  ScriptObjectCollection listeners(getGC());
  List<ScriptSecurityContext*> listenerContexts;
  m_displayServices->collectRenderListeners(stage, listeners, listenerContexts);
  if (contexts == nullptr) return;
  String* type = constantString(kRenderName);
  for (std::uint32_t i = 0; i < listeners.length() && i < listenerContexts.length(); ++i) {
    ScriptObject* listener = listeners.get(i);
    ScriptSecurityContext* own = listenerContexts.get(i);
    if (own == nullptr || !m_displayServices->isOnStage(listener)) continue;
    for (std::int32_t k = 0; k < count; ++k) {
      ScriptSecurityContext* other = contexts[k];
      if (other == nullptr || !own->canAccess(other, false) || !other->canAccess(own, false)) continue;
      m_eventServices->dispatchAtTarget(listener, type, nullptr);
      break;
    }
  }
}

void PlayerDudCore::allCompleteEvent(ScriptObject* target) {
  if (debugger() == nullptr) return;
  const SamplerLabelScope record(this, "[all-complete]");
  // Collected first (the list drops its dead entries itself), like every
  // broadcast: a handler's changes count from the next one.
  ScriptObjectCollection listeners(getGC());
  collectLive(m_allCompleteList, listeners);
  broadcastTo(listeners, kAllCompleteName, target);
}

void PlayerDudCore::stageEvent(ScriptObject* target, String* type) {
  const SamplerLabelScope record(this, "[stageEvent]");
  if (target != nullptr) static_cast<void>(m_eventServices->dispatchSimpleEvent(target, type, false, false));
}

void PlayerDudCore::windowEvent(ScriptObject* windowObject, String* type) {
  if (windowObject != nullptr) static_cast<void>(m_eventServices->dispatchSimpleEvent(windowObject, type, false, false));
}

}  // namespace zemplar
