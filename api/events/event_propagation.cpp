// api/events/event_propagation.cpp: delivery of events to the registry's
// listeners: whether anybody listens, the target chain of a display object,
// the capture, target and bubble phases, the listener calls with their
// exceptions isolated, the script's dispatchEvent and the report of error
// and status events that nobody handles.
#include <cstdint>

#include "api/events/event_dispatcher_object.h"
#include "api/events/event_object.h"
#include "api/events/listener_registry.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "vm/core/call_stack.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

// Access between the security contexts of two display objects; an object
// without a context (none recorded) is not guarded.
bool displayContextsAccess(ScriptSecurityContext* from, ScriptSecurityContext* to, bool report) {
  return from == nullptr || to == nullptr || from->canAccess(to, report);
}

// The player's security-trace flags are cleared while the chain's access
// tests run, and restored after them.
class SecurityTraceQuiet {
 public:
  explicit SecurityTraceQuiet(CorePlayer* player) : m_player(player) {
    if (m_player == nullptr) return;
    for (int i = 0; i < 2; ++i) {
      m_saved[i] = m_player->m_securityTraceFlags[i];
      m_player->m_securityTraceFlags[i] = 0;
    }
  }
  ~SecurityTraceQuiet() {
    if (m_player == nullptr) return;
    for (int i = 0; i < 2; ++i) m_player->m_securityTraceFlags[i] = m_saved[i];
  }
  SecurityTraceQuiet(const SecurityTraceQuiet&) = delete;
  SecurityTraceQuiet& operator=(const SecurityTraceQuiet&) = delete;

 private:
  CorePlayer* m_player;
  std::uint8_t m_saved[2] = {0, 0};
};

// The entries of a list as they were when its delivery began, in the
// collector's scratch memory (scanned), so listeners added or removed
// meanwhile change nothing in this delivery.
class ListenerSnapshot {
 public:
  ListenerSnapshot(Vxgc::GC* gc, const ListenerNodeList* list) : m_count(list->length()) {
    if (m_count <= kInline) {
      for (std::uint32_t i = 0; i < m_count; ++i) m_inline[i] = list->at(i);
      m_entries = m_inline;
      return;
    }
    m_entries = static_cast<ListenerEntry**>(gc->allocaPush(std::size_t(m_count) * sizeof(ListenerEntry*), &m_mark));
    for (std::uint32_t i = 0; i < m_count; ++i) m_entries[i] = list->at(i);
  }
  ~ListenerSnapshot() {
    if (m_mark.gc != nullptr) Vxgc::GC::allocaRelease(m_mark);
  }
  ListenerSnapshot(const ListenerSnapshot&) = delete;
  ListenerSnapshot& operator=(const ListenerSnapshot&) = delete;
  [[nodiscard]] std::uint32_t count() const { return m_count; }
  [[nodiscard]] ListenerEntry* at(std::uint32_t i) const { return m_entries[i]; }

 private:
  // Short lists stay on the machine stack, which the collector scans too.
  static constexpr std::uint32_t kInline = 8;
  std::uint32_t m_count;
  ListenerEntry* m_inline[kInline] = {};
  ListenerEntry** m_entries = nullptr;
  Vxgc::ScratchMark m_mark;
};

// A propagation in progress on one object: its depth counts while it runs;
// at its end the depth drops and the recursion report is cleared.
class DispatchDepthScope {
 public:
  DispatchDepthScope(std::uint16_t& depth, bool& reported) : m_depth(depth), m_reported(reported) { ++m_depth; }
  ~DispatchDepthScope() {
    --m_depth;
    m_reported = false;
  }
  DispatchDepthScope(const DispatchDepthScope&) = delete;
  DispatchDepthScope& operator=(const DispatchDepthScope&) = delete;

 private:
  std::uint16_t& m_depth;
  bool& m_reported;
};

}  // namespace

// ---- the chain ----

void EventDispatcherObject::buildTargetChain(DispatchChain& chain) {
  EventDispatcherObject* target = displayTarget();
  if (target == nullptr || !target->hasDisplayNode()) return;
  const SecurityTraceQuiet quiet(playerCore()->corePlayer());
  ScriptSecurityContext* targetContext = target->displaySecurityContext();
  EventDispatcherObject* stop = target->displayStage();
  if (stop == nullptr) {
    // Off the stage the chain runs up to the last ancestor whose content
    // and the target's can access each other.
    stop = target;
    for (EventDispatcherObject* up = target->displayParent(); up != nullptr; up = up->displayParent()) {
      ScriptSecurityContext* context = up->displaySecurityContext();
      if (!displayContextsAccess(context, targetContext, false) || !displayContextsAccess(targetContext, context, false))
        break;
      stop = up;
    }
  }
  for (EventDispatcherObject* node = target; node != nullptr; node = node->displayParent()) {
    ScriptSecurityContext* context = node->displaySecurityContext();
    if (!displayContextsAccess(context, targetContext, true) || !displayContextsAccess(targetContext, context, true))
      return;
    chain.append(node);
    if (node == stop) return;
  }
}

bool EventDispatcherObject::willTriggerType(String* type, bool checkSecurity, DispatchChain* chain) {
  EventDispatcherObject* target = displayTarget();
  if (target == nullptr) return hasListenerOfType(type, checkSecurity);
  PlayerDudCore* core = playerCore();
  // Nobody listening anywhere up the tree is the common case: it is answered
  // without building the chain (the chain is a part of this walk).
  EventDispatcherObject* application = asDispatcher(core->getNativeApplication());
  bool anyListener = application != nullptr && application->hasListenerOfType(type, false);
  for (EventDispatcherObject* node = target; node != nullptr && !anyListener; node = node->displayParent())
    anyListener = node->hasListenerOfType(type, false);
  if (!anyListener) return false;
  DispatchChain local(core->getGC());
  DispatchChain& used = chain != nullptr ? *chain : local;
  buildTargetChain(used);
  if (application != nullptr && application->hasListenerOfType(type, checkSecurity)) return true;
  for (std::uint32_t i = 0; i < used.length(); ++i) {
    EventDispatcherObject* object = asDispatcher(used.at(i));
    if (object != nullptr && object->hasListenerOfType(type, checkSecurity)) return true;
  }
  return false;
}

// ---- the phases ----

bool EventDispatcherObject::deliverTo(EventDispatcherObject* object, EventObject* event, bool checkSecurity) {
  event->setCurrentTarget(object);
  object->callListeners(event, playerCore(), checkSecurity);
  return event->propagationStopped();
}

void EventDispatcherObject::propagateEvent(EventObject* event, DispatchChain* chain) {
  ScriptObject* target = eventTarget();
  event->setTarget(target);
  EventDispatcherObject* display = displayTarget();
  if (display == nullptr) {
    event->setPhase(EventObject::kAtTarget);
    event->setCurrentTarget(target);
    callListeners(event, playerCore(), false);
    return;
  }
  if (chain == nullptr || chain->length() == 0) return;
  PlayerDudCore* core = playerCore();
  if (m_dispatchDepth >= core->host()->maxRecursionDepth()) {
    if (m_recursionReported) return;
    m_recursionReported = true;
    core->throwPlayerError(toplevel()->errorClass(), 2094);
  }
  const DispatchDepthScope depth(m_dispatchDepth, m_recursionReported);
  event->setPhase(EventObject::kCapturingPhase);

  PlayerToplevel* toplevel = playerToplevel();
  EventDispatcherObject* application =
      toplevel->isPlayerClassInstance(event->toAtom(), kKeyboardEventClass) ? asDispatcher(core->getNativeApplication())
                                                                              : nullptr;
  if (application != nullptr && deliverTo(application, event, false)) return;

  const std::uint32_t n = chain->length();
  if (n == 1) {
    EventDispatcherObject* stage = display->displayStage();
    if (stage != nullptr && chain->at(0) == stage && deliverTo(stage, event, true)) return;
  }
  for (std::uint32_t i = n; i-- > 1;) {
    EventDispatcherObject* object = asDispatcher(chain->at(i));
    if (object != nullptr && deliverTo(object, event, object->isStage())) return;
  }

  event->setPhase(EventObject::kAtTarget);
  event->setCurrentTarget(target);
  callListeners(event, core, display->isStage());
  if (event->propagationStopped()) return;

  if (event->bubbles()) {
    event->setPhase(EventObject::kBubblingPhase);
    for (std::uint32_t i = 1; i < n; ++i) {
      EventDispatcherObject* object = asDispatcher(chain->at(i));
      if (object != nullptr && deliverTo(object, event, object->isStage())) return;
    }
  }
  if (application != nullptr) static_cast<void>(deliverTo(application, event, false));
}

// ---- listener calls ----

void EventDispatcherObject::callListener(PlayerDudCore* core, ScriptObject* listener, EventObject* event) {
  // Once the time limit has ended the scripts, no listener runs again.
  if (core->scriptsTerminated()) return;
  Atom argv[2] = {toplevel()->global()->toAtom(), event->toAtom()};
  const PlayerDudCore::ScriptEntryScope entry(core);
  CodeContext* context =
      core->isCallableObject(listener) ? DudCore::functionCodeContext(listener) : core->codeContextOf(listener);
  const CodeContextFrame contextFrame(core, context);
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    static_cast<void>(listener->call(1, argv));
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
    Exception* exception = core->frames().exceptionBeingThrown;
    // What no script may catch (the end of scripts that ran out of time)
    // is no error of this listener: it ends the whole dispatch, and goes
    // on to what entered script.
    if (exception != nullptr && (exception->flags() & Exception::kNotCatchable) != 0)
      throwException(core, exception);
    core->handleUncaughtException(exception, getSecurityContext(), playerToplevel());
  }
}

void EventDispatcherObject::callListeners(EventObject* event, PlayerDudCore* core, bool checkSecurity) {
  String* type = event->type();
  if (type == nullptr || m_listenerTables == nullptr) return;
  PriorityList* priorities = priorityList(event->phase() == EventObject::kCapturingPhase);
  if (priorities == nullptr) return;
  EventDispatcherObject* targetDisplay = asDispatcher(event->target());
  // Highest priority first. Listeners may add buckets meanwhile, so each step
  // looks for the next lower priority rather than the next position.
  std::int64_t below = std::int64_t(INT32_MAX) + 1;
  while (PriorityBucket* bucket = priorities->highestBelow(below)) {
    below = bucket->priority();
    ListenerNodeList* list = bucketList(bucket, type);
    if (list == nullptr || list->length() == 0) continue;
    const ListenerSnapshot snapshot(core->getGC(), list);
    for (std::uint32_t j = 0; j < snapshot.count(); ++j) {
      ListenerEntry* entry = snapshot.at(j);
      if (checkSecurity && event->target() != event->currentTarget() && targetDisplay != nullptr &&
          !displayContextsAccess(entry->securityContext(), targetDisplay->displaySecurityContext(), true))
        continue;
      ScriptObject* listener = entry->liveListener();
      if (listener == nullptr) continue;
      callListener(core, listener, event);
      if (event->immediatePropagationStopped()) return;
    }
  }
}

void EventDispatcherObject::callUncaughtErrorListeners(EventObject* event, PlayerDudCore* core) {
  if (m_listenerTables == nullptr) return;
  PriorityList* priorities = priorityList(event->phase() == EventObject::kCapturingPhase);
  if (priorities == nullptr) return;
  String* type = core->constantString(PlayerConstantStrings::kUncaughtError);
  std::int64_t below = std::int64_t(INT32_MAX) + 1;
  while (PriorityBucket* bucket = priorities->highestBelow(below)) {
    below = bucket->priority();
    ListenerNodeList* list = bucketList(bucket, type);
    if (list == nullptr || list->length() == 0) continue;
    const ListenerSnapshot snapshot(core->getGC(), list);
    for (std::uint32_t j = 0; j < snapshot.count(); ++j) {
      ScriptObject* listener = snapshot.at(j)->liveListener();
      if (listener == nullptr) continue;
      // Once the time limit has ended the scripts (a listener before this
      // one ran out of time twice), no listener runs again.
      if (core->scriptsTerminated()) return;
      Atom argv[2] = {toplevel()->global()->toAtom(), event->toAtom()};
      CodeContext* context =
          core->isCallableObject(listener) ? DudCore::functionCodeContext(listener) : core->codeContextOf(listener);
      {
        // Each listener is an entry into script: reported outside a run, it
        // runs under a time limit of its own; reported inside one (a frame
        // script's, a listener's or a timer's error), it keeps that run's
        // deadline, which only the run's outermost entry takes down.
        const PlayerDudCore::ScriptEntryScope entry(core);
        const CodeContextFrame contextFrame(core, context);
        ExceptionFrame frame;
        frame.beginTry(core);
        try {
          static_cast<void>(listener->call(1, argv));
          frame.endTry();
        } catch (const ThrownException&) {
          // Reporting an error never raises a new uncaught error.
          frame.beginCatch();
        }
      }
      // A listener that ended the scripts ends the walk, and the script
      // whose error or event this is meets the end too (the report may have
      // come from a native it called, such as dispatchEvent).
      if (core->scriptsTerminated()) {
        core->keepEndOfScriptsForScriptBelow();
        return;
      }
      if (event->immediatePropagationStopped()) return;
    }
  }
}

// ---- dispatch from script ----

bool EventDispatcherObject::dispatchEventFunction(EventObject* event) {
  PlayerDudCore* core = playerCore();
  if (event == nullptr) core->throwPlayerError(toplevel()->typeErrorClass(), 2007, core->newConstantStringLatin1("event"));
  if (event->target() != nullptr) return true;
  if (!canDispatchEvents(core)) return true;
  if (String* type = event->type()) {
    DispatchChain chain(core->getGC());
    if (willTriggerType(type, true, &chain)) {
      propagateEvent(event, &chain);
      return !event->defaultPrevented();
    }
  }
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    reportUnhandledEvent(event);
    frame.endTry();
  } catch (const ThrownException&) {
    // A report that fails is dropped: the dispatch itself succeeded.
    frame.beginCatch();
  }
  return true;
}

void EventDispatcherObject::reportUnhandledEvent(EventObject* event) {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  const Atom eventAtom = event->toAtom();
  const auto stringProperty = [&](Atom object, const char* name) -> String* {
    const Atom value = toplevel->getPublicProperty(object, core->internConstantString(name));
    return atom::isNonNull(value, AtomKind::String) ? atom::pointer<String>(value) : nullptr;
  };
  const auto isError = [&](String* level) { return level != nullptr && level->equalsLatin1("error"); };
  const auto withCode = [&](String* text, String* code) {
    text = core->concatStrings(text, core->newConstantStringLatin1(" level=error, code="));
    return code != nullptr ? core->concatStrings(text, code) : text;
  };
  String* message = nullptr;
  if (toplevel->isPlayerClassInstance(eventAtom, kErrorEventClass)) {
    if (String* text = stringProperty(eventAtom, "text")) {
      message = core->concatStrings(core->formatErrorText(2044, event->type()),
                                    core->concatStrings(core->newConstantStringLatin1(" text="), text));
    }
  } else if (toplevel->isPlayerClassInstance(eventAtom, kStatusEventClass)) {
    if (isError(stringProperty(eventAtom, "level"))) {
      message = withCode(core->formatErrorText(2044, core->newConstantStringLatin1("StatusEvent")),
                         stringProperty(eventAtom, "code"));
    }
  } else if (toplevel->isPlayerClassInstance(eventAtom, kNetStatusEventClass)) {
    const Atom info = toplevel->getPublicProperty(eventAtom, core->internConstantString("info"));
    if (atom::isNonNull(info, AtomKind::Object) && isError(stringProperty(info, "level"))) {
      message = withCode(core->formatErrorText(2044, core->newConstantStringLatin1("NetStatusEvent")),
                         stringProperty(info, "code"));
    }
  }
  if (message == nullptr) return;
  reportUnhandled(message, eventAtom);
}

void EventDispatcherObject::reportUnhandled(String* message, Atom eventAtom) {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  if (StackTrace* trace = m_creationStack) {
    message = core->concatStrings(message, core->concatStrings(core->newConstantStringLatin1("\n"), trace->format(core)));
  }
  // An uncaughtError listener that prevents the default silences the report.
  if (core->hasUncaughtErrorListeners()) {
    if (ClassClosure* uncaught = toplevel->findPlayerClass(kUncaughtErrorEventClass)) {
      ScriptObject* report = toplevel->constructWithFormat<"Sbba">(
          uncaught, core->constantString(PlayerConstantStrings::kUncaughtError), true, true, eventAtom);
      if (report != nullptr && core->apiServices().deliverUncaughtErrorEvent(report, getSecurityContext())) return;
    }
  }
  const TempUtf8String text(message);
  core->consoleWriteLine(text.c_str());
}

void EventDispatcherObject::dispatchToOwnListeners(String* type, ScriptObject* targetObject) {
  PlayerDudCore* core = playerCore();
  if (!canDispatchEvents(core) || !willTriggerType(type, false, nullptr)) return;
  PlayerToplevel* toplevel = playerToplevel();
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    ScriptObject* made = toplevel->constructWithFormat<"Sbb">(toplevel->playerClass(kEventClass), type, false, false);
    if (made != nullptr && toplevel->isPlayerClassInstance(made->toAtom(), kEventClass)) {
      auto* event = static_cast<EventObject*>(made);
      ScriptObject* target = targetObject != nullptr ? targetObject : eventTarget();
      event->setTarget(target);
      event->setPhase(EventObject::kAtTarget);
      event->setCurrentTarget(target);
      callListeners(event, core, false);
    }
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
    core->handleUncaughtException(core->frames().exceptionBeingThrown, getSecurityContext(), toplevel);
  }
}

}  // namespace zemplar
