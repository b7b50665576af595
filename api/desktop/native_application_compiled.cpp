// api/desktop/native_application_compiled.cpp: the compiled half of
// NativeApplication. Invoke events dispatched before a listener existed are
// queued and replayed to each late listener once, after the running script
// returns (a Timer of delay 0); network changes are debounced by 2000 ms;
// "userIdle" listeners start a presence checker; key events go to the menus
// (there are none here) and to the shell's key equivalents; the file-type
// and default-application methods read the descriptor, which this platform
// does not have.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "api/desktop/application_object.h"
#include "api/desktop/menu_objects.h"
#include "api/display/display_compiled_support.h"
#include "api/display/native_window_objects.h"
#include "api/events/event_object.h"
#include "api/events/keyboard_event.h"
#include "api/events/timer.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/player_compiled.h"
#include "player/player_ids.h"
#include "player/player_offsets.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/array_object.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/e4x/xml_object.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

using namespace zemplar::display_compiled;

using zemplar::ApplicationClass;
using zemplar::ApplicationObject;
using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::EventObject;
using zemplar::MethodEnv;
using zemplar::PlayerToplevel;
using zemplar::ScriptObject;
using zemplar::String;

namespace {

constexpr std::uint32_t kEventDispatcherClass = 252;
constexpr std::uint32_t kIllegalOperationErrorClass = 0;
constexpr double kNetworkChangeDelayMs = 2000;
// Thresholds count seconds, and both bounds are themselves accepted. The presence code multiplies
// by 1000 for timer delays: the largest, 86400, becomes 86400000 ms, which still fits the int32
// conversion in p_onCheckForPresenceChange.
constexpr std::int32_t kMinIdleThreshold = 5;
constexpr std::int32_t kMaxIdleThreshold = 86400;
// The delay between checks while the user counts as idle. It is short so that the return of the
// user is noticed within about half a second, not after another full threshold.
constexpr double kIdleRecheckMs = 500;

PlayerToplevel* toplevelOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

zemplar::PlayerDudCore* coreOf(MethodEnv* env) { return static_cast<zemplar::PlayerDudCore*>(env->core()); }

// The offset counts bytes from the start of the object. Reference slots of the application are
// stored through the aotStoreSlot helpers, which take this address and the owning object, while
// its plain counters and flags are assigned directly in m_slots.
char* slotAt(ScriptObject* object, std::size_t offset) { return reinterpret_cast<char*>(object) + offset; }

// A null type is simply not an invoke type, so addEventListener passes it on to the inherited
// method, and dispatchEvent does not queue an event that has one.
bool isInvokeType(String* type) {
  return type != nullptr && (type->equalsLatin1("invoke") || type->equalsLatin1("browserInvoke"));
}

// ArgumentError 2004, as Error.throwError raises it.
[[noreturn]] void throwInvalidParam(MethodEnv* env) {
  coreOf(env)->throwPlayerError(toplevelOf(env)->argumentErrorClass(), 2004);
}

// A repeatCount of 1 gives a single firing, as the replay and network timers need. The presence
// checker passes 0 and keeps firing until it is stopped. The timer comes back not yet started, so
// callers can attach their listener first.
zemplar::TimerObject* newTimer(MethodEnv* env, double delay, std::int32_t repeatCount) {
  PlayerToplevel* toplevel = toplevelOf(env);
  return static_cast<zemplar::TimerObject*>(
      toplevel->constructWithFormat<"ni">(toplevel->playerClass(zemplar::TimerObject::kPlayerClassId), delay, repeatCount));
}

// Goes through the public script method with two arguments only, so the capture flag, priority and
// weak flag take the defaults of that method.
void listenTo(MethodEnv* env, ScriptObject* target, const char* type, ScriptObject* listener) {
  const Atom argv[2] = {zemplar::compiled::text(env, type)->toAtom(), listener->toAtom()};
  static_cast<void>(zemplar::compiled::callPublic(env, target->toAtom(), "addEventListener", 2, argv));
}

void startTimer(MethodEnv* env, ScriptObject* timer) {
  static_cast<void>(zemplar::compiled::callPublic(env, timer->toAtom(), "start", 0, nullptr));
}

// A null timer clears the slot, which other methods read as "no timer is running".
void storeTimerSlot(MethodEnv* env, ApplicationObject* self, std::size_t offset, ScriptObject* timer) {
  zemplar::aotStoreSlotObj(env, slotAt(self, offset), self, timer);
}

// A plain Event of the type through this class's dispatchEvent.
void dispatchPlainEvent(MethodEnv* env, ApplicationObject* self, const char* type) {
  PlayerToplevel* toplevel = toplevelOf(env);
  // The two false flags make the event neither bubble nor cancelable, so a handler of "userIdle",
  // "userPresent" or "networkChange" has no default to prevent.
  ScriptObject* event = toplevel->constructWithFormat<"Sbb">(toplevel->playerClass(zemplar::EventClass::kPlayerClassId),
                                                             zemplar::compiled::text(env, type), false, false);
  static_cast<void>(sprax_desktop_NativeApplication::dispatchEvent(env, self, static_cast<EventObject*>(event)));
}

// Returning the atom lets calls nest: the result of one script method is the receiver of the next,
// which is how the descriptor's XML is walked below.
Atom call(MethodEnv* env, Atom receiver, const char* name, std::vector<Atom> args = {}) {
  return zemplar::compiled::callPublic(env, receiver, name, std::int32_t(args.size()), args.data());
}

// The descriptor's elements live in its own namespace. A bare string passed to "child" would be
// resolved in the default XML namespace and could miss them, so each lookup builds a qualified
// name.
Atom qname(MethodEnv* env, Atom ns, const char* name) {
  PlayerToplevel* toplevel = toplevelOf(env);
  return toplevel->constructWithFormat<"aa">(toplevel->qnameClass(), ns, zemplar::compiled::text(env, name)->toAtom())
      ->toAtom();
}

String* stringOf(MethodEnv* env, Atom value) { return env->core()->atomToString(value); }

// The first file type of the descriptor whose extension is the given one
// (ArgumentError 2004 when none); TypeError 1009 without a descriptor.
Atom knownFileType(MethodEnv* env, ApplicationObject* self, String* extension, Atom& ns) {
  ScriptObject* descriptor = self->get_applicationDescriptor();
  if (descriptor == nullptr) zemplar::aotThrowNullReference(env);
  // Handed back through the reference parameter, so that callers can look up further children of
  // the matching file type in the same namespace.
  ns = call(env, descriptor->toAtom(), "namespace");
  // A descriptor with no fileTypes element gives an empty list at each step, not null, so the
  // count is 0 and the search ends in ArgumentError 2004.
  const Atom fileTypes = call(env, call(env, descriptor->toAtom(), "child", {qname(env, ns, "fileTypes")}), "elements");
  const std::int32_t count = env->core()->toInt32(call(env, fileTypes, "length"));
  for (std::int32_t i = 0; i < count; ++i) {
    // An XML list exposes its members as properties named by decimal index, hence the text "0",
    // "1" and so on.
    const Atom fileType = zemplar::compiled::getPublic(env, fileTypes, std::to_string(i).c_str());
    const Atom declared = call(env, call(env, fileType, "child", {qname(env, ns, "extension")}), "toString");
    // Only the declared extension is lowered. The one searched for is compared as it stands, so
    // callers must lower it first: a declared "TXT" is found by "txt" but not by "TXT".
    String* lower = stringOf(env, call(env, declared, "toLowerCase"));
    if (extension != nullptr && lower != nullptr && String::equals(lower, extension)) return fileType;
  }
  throwInvalidParam(env);
}

// The extension must already be in lower case, as for knownFileType. When the file type lacks the
// child, the empty XML list turns into an empty string, so the missing element raises nothing.
String* fileTypeText(MethodEnv* env, ApplicationObject* self, String* extension, const char* child) {
  Atom ns = zemplar::atom::kNullObject;
  const Atom match = knownFileType(env, self, extension, ns);
  return stringOf(env, call(env, call(env, match, "child", {qname(env, ns, child)}), "toString"));
}

// A null text raises the null-reference TypeError here, before any search of the descriptor.
String* lowerCase(MethodEnv* env, String* text) {
  if (text == nullptr) zemplar::aotThrowNullReference(env);
  return stringOf(env, call(env, text->toAtom(), "toLowerCase"));
}

// A listener is identified by type, phase and function together, so one function listening in both
// the capture and the bubbling phase counts as two listeners. The index that findListener fills in
// is not needed.
bool isRegistered(ApplicationObject* self, String* type, zemplar::FunctionObject* listener, bool useCapture) {
  std::int32_t index = 0;
  return self->findListener(type, useCapture, listener, &index, false, 0) != nullptr;
}

// The first check comes after one whole threshold: with the initial 300 that is 300000 ms. Later
// delays are set by p_onCheckForPresenceChange at each firing. The timer is kept in its slot
// because removeEventListener needs it there to stop it.
void presenceStart(MethodEnv* env, ApplicationObject* self) {
  zemplar::TimerObject* timer = newTimer(env, double(self->m_slots.nPresenceIdleThreshold) * 1000.0, 0);
  storeTimerSlot(env, self, offset::sprax_desktop_NativeApplication_p_presenceChangeTimer, timer);
  listenTo(env, timer, "timer", zemplar::PlayerScriptObject::getBoundMethod(self, "onCheckForPresenceChange"));
  startTimer(env, timer);
}

}  // namespace

// ---- class ----

void sprax_desktop_NativeApplication::cinit(MethodEnv* env, ApplicationClass* self) {
  const zemplar::CompiledFrame frame(env);
  cinit_defaults(env, self);
  self->m_slots.kInvalidParamError = 2004;
  // The platform is asked once, when the class is initialised. The three getters below and the key
  // handler read only these stored answers.
  self->m_slots._supportsMenu = self->initSupportsMenu() ? 1 : 0;
  self->m_slots._supportsDockIcon = self->initSupportsDockIcon() ? 1 : 0;
  self->m_slots._supportsSystemTrayIcon = self->initSupportsSystemTrayIcon() ? 1 : 0;
  // Kept for isSetAsDefaultApplication, which compares it with the path of the default application
  // or passes it to the native check.
  zemplar::aotStoreSlotStr(env, slotAt(self, offset::sprax_desktop_NativeApplication_s_p__thisApplicationPath), self,
                           self->initThisApplicationPath());
}

// Only application and runtime content may reach the application object:
// others get an Error (id 0) saying so.
ApplicationObject* sprax_desktop_NativeApplication::s_get_nativeApplication(MethodEnv* env, ApplicationClass* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  PlayerToplevel* toplevel = toplevelOf(env);
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  // Without a security context the caller is treated as remote content and is therefore refused.
  const int sandbox = context != nullptr ? context->sandboxType() : ScriptSecurityContext::kRemote;
  if (sandbox != ScriptSecurityContext::kApplication && sandbox != ScriptSecurityContext::kRuntime) {
    zemplar::DudCore* core = env->core();
    String* message =
        core->newConstantStringLatin1("Only Application content can access the NativeApplication object.");
    const Atom error = toplevel->constructWithFormat<"S">(toplevel->errorClass(), message)->toAtom();
    zemplar::throwAtom(core, error);
  }
  // The object is made on the first permitted read, after the sandbox check, so refused content
  // never causes its creation. Later reads return the same instance from the class slot.
  if (self->m_slots._instance == nullptr) self->_createSingleton();
  return self->m_slots._instance;
}

bool sprax_desktop_NativeApplication::s_get_supportsMenu(MethodEnv* env, ApplicationClass* self) {
  return fixedAnswer(env, self, self->m_slots._supportsMenu != 0);
}
bool sprax_desktop_NativeApplication::s_get_supportsDockIcon(MethodEnv* env, ApplicationClass* self) {
  return fixedAnswer(env, self, self->m_slots._supportsDockIcon != 0);
}
bool sprax_desktop_NativeApplication::s_get_supportsSystemTrayIcon(MethodEnv* env, ApplicationClass* self) {
  return fixedAnswer(env, self, self->m_slots._supportsSystemTrayIcon != 0);
}

// ---- construction ----

void sprax_desktop_NativeApplication::iinit(MethodEnv* env, ApplicationObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  PlayerToplevel* toplevel = toplevelOf(env);
  // The queue and the timers table must exist before listeners are added or events dispatched:
  // dispatchEvent pushes into the queue without a null check, and addEventListener raises a
  // null-reference error when the queue is missing.
  zemplar::aotStoreSlotArray(env, slotAt(self, offset::sprax_desktop_NativeApplication_p_queuedEvents), self,
                             toplevel->newArray(0));
  zemplar::aotStoreSlotAtom(env, slotAt(self, offset::sprax_desktop_NativeApplication_p_timers), self,
                            toplevel->constructWithFormat<"">(toplevel->objectClass())->toAtom());
  self->m_slots.nPresenceIdleThreshold = 300;
  constructBase(env, self);
  // Network changes come in through this bound closure, not through a listener, which is why
  // p_onNetworkChange takes no event.
  self->registerClosures(
      static_cast<zemplar::FunctionObject*>(zemplar::PlayerScriptObject::getBoundMethod(self, "onNetworkChange")));
  String* keyDown = zemplar::compiled::text(env, "keyDown");
  // At the lowest priority the two key handlers run after listeners of higher priority in the same
  // phase. Those can prevent the default first, and both handlers then leave the key alone.
  constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
  addEventListener(env, self, keyDown,
                   static_cast<zemplar::FunctionObject*>(zemplar::PlayerScriptObject::getBoundMethod(self, "_onKeyDownCapture")),
                   true, kLowest, false);
  addEventListener(env, self, keyDown,
                   static_cast<zemplar::FunctionObject*>(zemplar::PlayerScriptObject::getBoundMethod(self, "_onKeyDownBubble")),
                   false, kLowest, false);
}

// ---- listeners and the invoke replay ----

// A listener of "invoke" or "browserInvoke" gets, once and after the running
// script returns, every such event dispatched so far. Each replay timer
// keeps an entry of its own in `timers` until it fires.
void sprax_desktop_NativeApplication::addEventListener(MethodEnv* env, ApplicationObject* self, String* type,
                                                       zemplar::FunctionObject* listener, bool useCapture,
                                                       std::int32_t priority, bool useWeakReference) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  zemplar::DudCore* core = env->core();
  // A null listener gets the inherited refusal, with no replay armed.
  if (isInvokeType(type) && listener != nullptr) {
    using namespace offset;
    // Delay 0 with a single firing puts the replay after the running script, so the caller
    // finishes its own setup before the listener hears old events.
    zemplar::TimerObject* timer = newTimer(env, 0, 1);
    ArrayObject* queued = self->m_slots.queuedEvents;
    if (queued == nullptr) zemplar::aotThrowNullReference(env);
    ArrayObject* events = toplevelOf(env)->newArray(0);
    // The replay works from a copy of the queue. An event dispatched between now and the firing
    // reaches the listener directly, since it is registered below; reading the live queue later
    // would deliver that event twice. With two events queued now and a third arriving before the
    // timer fires, the replay gives two and the direct dispatch gives the third.
    for (std::uint32_t i = 0, n = queued->getLength(); i < n; ++i) events->setUintProperty(i, queued->getUintProperty(i));
    // The counter only goes up, so two pending replays never share an entry: the first is stored
    // under "0", the next under "1". The interned key spells the same number and lets fn_replay
    // delete exactly this entry.
    const std::string keyText = std::to_string(self->m_slots.nReplayTimers);
    self->m_slots.nReplayTimers += 1;
    String* key = core->internStringLatin1(keyText.c_str());
    zemplar::compiled::setPublic(env, self->m_slots.timers, keyText.c_str(), timer->toAtom());

    // The activation object holds the variables that the replay closure captures. fn_replay reads
    // them back by the same offsets, so a variable added or retyped here must be changed there as
    // well.
    ScriptObject* activation = zemplar::aotNewActivation(env);
    zemplar::aotStoreSlotStr(env, slotAt(activation, sprax_desktop_NativeApplication_addEventListener_type), activation, type);
    zemplar::aotStoreSlotObj(env, slotAt(activation, sprax_desktop_NativeApplication_addEventListener_listener), activation,
                             listener);
    zemplar::aotStoreSlotBool(env, slotAt(activation, sprax_desktop_NativeApplication_addEventListener_useCapture),
                              activation, useCapture ? 1 : 0);
    zemplar::aotStoreSlotInt(env, slotAt(activation, sprax_desktop_NativeApplication_addEventListener_priority), activation,
                             priority);
    zemplar::aotStoreSlotBool(env, slotAt(activation, sprax_desktop_NativeApplication_addEventListener_useWeakReference),
                              activation, useWeakReference ? 1 : 0);
    zemplar::aotStoreSlotObj(env, slotAt(activation, sprax_desktop_NativeApplication_addEventListener_application),
                             activation, self);
    zemplar::aotStoreSlotArray(env, slotAt(activation, sprax_desktop_NativeApplication_addEventListener_events), activation,
                               events);
    zemplar::aotStoreSlotStr(env, slotAt(activation, sprax_desktop_NativeApplication_addEventListener_key), activation, key);
    // The closure's own scope chain has one entry, the activation. That makes it the innermost
    // scope when the function runs, which is where fn_replay looks for it.
    zemplar::Traits* activationType = activation->traits();
    zemplar::Traits** const scopeTypes[1] = {&activationType};
    const Atom scopeValues[1] = {activation->toAtom()};
    zemplar::Traits* cell = nullptr;
    ScriptObject* replay = zemplar::aotNewFunction(env, &cell, scopeTypes, 1, 0, scopeValues,
                                                   method::sprax_desktop_NativeApplication_fn_replay);
    // The timer is started only once the activation is filled and the closure attached, so a
    // firing finds everything it needs.
    listenTo(env, timer, "timer", replay);
    startTimer(env, timer);
  }
  // Only listeners that are not registered yet count, so that the checker
  // stops with the last of them.
  if (type != nullptr && listener != nullptr && type->equalsLatin1("userIdle") &&
      !isRegistered(self, type, listener, useCapture)) {
    // The first listener starts the checker and later ones share it. This block must stay ahead of
    // the registration below: once the listener is registered, isRegistered would answer true and
    // it would never be counted.
    if (self->m_slots.nPresenceListeners == 0) presenceStart(env, self);
    self->m_slots.nPresenceListeners += 1;
  }
  // Invoke listeners are registered here in the ordinary way too. The replay covers only the past,
  // and later events arrive through the normal dispatch.
  self->scriptAddEventListener(type, listener, useCapture, priority, useWeakReference);
}

// The timer fired: a dispatcher standing in for the application gives the
// listener each queued event in turn, then lets it go, and the timer's
// entry in `timers` is removed.
void sprax_desktop_NativeApplication::fn_replay(MethodEnv* env, Atom, zemplar::TimerEventObject*) {
  const zemplar::CompiledFrame frame(env);
  using namespace offset;
  zemplar::ScopeChain* scope = env->scope();
  // The innermost scope is the activation that addEventListener filled, reached through the
  // function's environment because the receiver argument is not used.
  auto* activation = zemplar::atom::pointer<ScriptObject>(scope->getScope(scope->size() - 1));
  const auto field = [&](std::size_t offset) { return slotAt(activation, offset); };
  String* type = *reinterpret_cast<String**>(field(sprax_desktop_NativeApplication_addEventListener_type));
  auto* listener = *reinterpret_cast<zemplar::FunctionObject**>(field(sprax_desktop_NativeApplication_addEventListener_listener));
  // Booleans are stored in the activation as 32-bit integers, so they are read at that width and
  // compared with zero.
  const bool useCapture = *reinterpret_cast<std::int32_t*>(field(sprax_desktop_NativeApplication_addEventListener_useCapture)) != 0;
  const std::int32_t priority = *reinterpret_cast<std::int32_t*>(field(sprax_desktop_NativeApplication_addEventListener_priority));
  const bool weak = *reinterpret_cast<std::int32_t*>(field(sprax_desktop_NativeApplication_addEventListener_useWeakReference)) != 0;
  auto* application = *reinterpret_cast<ApplicationObject**>(field(sprax_desktop_NativeApplication_addEventListener_application));
  auto* events = *reinterpret_cast<ArrayObject**>(field(sprax_desktop_NativeApplication_addEventListener_events));
  String* key = *reinterpret_cast<String**>(field(sprax_desktop_NativeApplication_addEventListener_key));
  if (application == nullptr || events == nullptr) zemplar::aotThrowNullReference(env);

  PlayerToplevel* toplevel = toplevelOf(env);
  auto* dispatcher = static_cast<zemplar::EventDispatcherObject*>(
      toplevel->constructWithFormat<"o">(toplevel->playerClass(kEventDispatcherClass), application));
  dispatcher->scriptAddEventListener(type, listener, useCapture, priority, weak);
  for (std::uint32_t i = 0; i < events->getLength(); ++i) {
    const Atom event = events->getUintProperty(i);
    // While this flag is set, dispatchEvent of the application queues nothing, so an old invoke
    // event that comes through it during the replay is not stored a second time.
    application->m_slots.inDispatchInvokeEvent = 1;
    try {
      static_cast<void>(call(env, dispatcher->toAtom(), "dispatchEvent", {event}));
    } catch (...) {
      // The flag must drop before the exception travels on. Left at 1, it would keep every later
      // invoke event out of the queue, and late listeners would miss them.
      application->m_slots.inDispatchInvokeEvent = 0;
      throw;
    }
    application->m_slots.inDispatchInvokeEvent = 0;
  }
  dispatcher->scriptRemoveEventListener(type, listener, useCapture);
  // The entry goes with its timer: keys are never reused, so an entry left
  // behind (even null) would grow `timers` by one per listener for good.
  const Atom timers = application->m_slots.timers;
  if (key != nullptr && zemplar::atom::isNonNull(timers, zemplar::AtomKind::Object))
    static_cast<void>(zemplar::atom::pointer<ScriptObject>(timers)->deleteAtomProperty(key->toAtom()));
}

void sprax_desktop_NativeApplication::removeEventListener(MethodEnv* env, ApplicationObject* self, String* type,
                                                          zemplar::FunctionObject* listener, bool useCapture) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // The mirror of the test in addEventListener. Removing a function that was never added, or
  // naming the wrong phase, must not lower the count, or the checker would stop while other
  // listeners still rely on it.
  if (type != nullptr && listener != nullptr && type->equalsLatin1("userIdle") &&
      isRegistered(self, type, listener, useCapture)) {
    self->m_slots.nPresenceListeners -= 1;
    if (self->m_slots.nPresenceListeners == 0) {
      // Stopping ends further checks. Clearing the slot then tells a check already in progress to
      // leave the timer alone, and the next first listener gets a new timer through presenceStart.
      if (zemplar::TimerObject* timer = self->m_slots.presenceChangeTimer) timer->stop();
      storeTimerSlot(env, self, offset::sprax_desktop_NativeApplication_p_presenceChangeTimer, nullptr);
    }
  }
  self->scriptRemoveEventListener(type, listener, useCapture);
}

bool sprax_desktop_NativeApplication::dispatchEvent(MethodEnv* env, ApplicationObject* self, EventObject* event) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  if (event == nullptr) zemplar::aotThrowNullReference(env);
  if (self->m_slots.inDispatchInvokeEvent == 0 && isInvokeType(event->type())) {
    const Atom value = event->toAtom();
    // Queued before the listeners run, so a listener added by one of them finds this event in its
    // copy of the queue. Events stay queued after delivery because later listeners are owed them
    // too.
    self->m_slots.queuedEvents->push(&value, 1);
  }
  return sprax_events_EventDispatcher::dispatchEvent(env, self, event);
}

// ---- keys ----

void sprax_desktop_NativeApplication::p__onKeyDownCapture(MethodEnv* env, ApplicationObject* self,
                                                           zemplar::KeyboardEventObject* event) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  if (event == nullptr) zemplar::aotThrowNullReference(env);
  // A listener that ran earlier has already dealt with the key, so the menu is not asked.
  if (event->defaultPrevented()) return;
  auto* cls = static_cast<ApplicationClass*>(toplevelOf(env)->playerClass(ApplicationObject::kPlayerClassId));
  zemplar::MenuObject* menu = nullptr;
  // The menu getter is called only where menus are supported; otherwise menu stays null and the
  // key passes through untouched.
  if (cls->m_slots._supportsMenu != 0) menu = self->get_menu();
  // A window's menu would come next; this platform's windows have none.
  if (menu != nullptr && self->_menuPerformKeyEquivalent(menu, event)) {
    // The prevented default is also the mark that p__onKeyDownBubble tests, so a key used by the
    // menu is not offered to performKeyEquivalent as well.
    event->preventDefault();
    event->stopPropagation();
  }
}

void sprax_desktop_NativeApplication::p__onKeyDownBubble(MethodEnv* env, ApplicationObject* self,
                                                          zemplar::KeyboardEventObject* event) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  if (event == nullptr) zemplar::aotThrowNullReference(env);
  if (!event->defaultPrevented()) static_cast<void>(self->performKeyEquivalent(event));
}

// ---- activation and presence ----

// The last visible opened window when none is given. This platform keeps
// no window list, so the filter meets null (TypeError 1009).
void sprax_desktop_NativeApplication::activate(MethodEnv* env, ApplicationObject* self, zemplar::WindowObject* window) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  ArrayObject* opened = self->get_openedWindows();
  // The list is checked even when a window was passed in, so a null list raises in both cases.
  if (opened == nullptr) zemplar::aotThrowNullReference(env);
  if (window == nullptr) {
    // Walks from the end to find the last visible window. The unsigned index stays one above the
    // element it reads, so it stops at 0 without wrapping. With an empty list, or no visible
    // window, window stays null and is passed on as null.
    for (std::uint32_t i = opened->getLength(); i > 0; --i) {
      const Atom candidate = opened->getUintProperty(i - 1);
      if (env->core()->toBoolean(zemplar::compiled::getPublic(env, candidate, "visible"))) {
        window = zemplar::atom::pointer<zemplar::WindowObject>(candidate);
        break;
      }
    }
  }
  self->_activate(window);
}

std::int32_t sprax_desktop_NativeApplication::get_idleThreshold(MethodEnv* env, ApplicationObject* self) {
  return fixedAnswer(env, self, self->m_slots.nPresenceIdleThreshold);
}

// A running presence checker keeps its delay until its next check.
void sprax_desktop_NativeApplication::set_idleThreshold(MethodEnv* env, ApplicationObject* self, std::int32_t value) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // Out-of-range values are refused, not clamped: 5 and 86400 pass, while 4 and 86401 raise
  // ArgumentError 2004 and leave the old threshold in place.
  if (value < kMinIdleThreshold || value > kMaxIdleThreshold) throwInvalidParam(env);
  self->m_slots.nPresenceIdleThreshold = value;
}

void sprax_desktop_NativeApplication::p_onCheckForPresenceChange(MethodEnv* env, ApplicationObject* self,
                                                                  zemplar::TimerEventObject*) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  const std::int32_t since = self->get_timeSinceLastUserInput();
  const std::int32_t limit = self->m_slots.nPresenceIdleThreshold;
  // The time left until the user would count as idle: with a threshold of 300 and input 120
  // seconds ago, the next check comes in 180000 ms. The idle branches below replace it with the
  // short recheck delay.
  double next = double(std::int32_t((double(limit) - double(since)) * 1000.0));
  if (self->m_slots.bPresenceUserIsIdle != 0 && since < limit) {
    // The state changes before the event goes out, here and in the idle branch, so a handler that
    // throws or runs long cannot cause the same change to be announced twice.
    self->m_slots.bPresenceUserIsIdle = 0;
    dispatchPlainEvent(env, self, "userPresent");
  } else if (self->m_slots.bPresenceUserIsIdle == 0 && since >= limit) {
    self->m_slots.bPresenceUserIsIdle = 1;
    next = kIdleRecheckMs;
    dispatchPlainEvent(env, self, "userIdle");
  } else if (self->m_slots.bPresenceUserIsIdle != 0) {
    next = kIdleRecheckMs;
  }
  // Read after the dispatches on purpose: a handler may have removed the last "userIdle" listener,
  // which stops the timer and empties this slot.
  zemplar::TimerObject* timer = self->m_slots.presenceChangeTimer;
  if (timer == nullptr) return;
  if (next < 0) next = double(limit) * 1000.0;
  zemplar::compiled::setPublic(env, timer->toAtom(), "delay", env->core()->doubleToAtom(next));
}

// ---- network changes ----

// Each change (re)starts one 2000 ms timer; only its firing dispatches.
void sprax_desktop_NativeApplication::p_onNetworkChange(MethodEnv* env, ApplicationObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // A filled slot means a change is already waiting. Only the delay of that timer is set again,
  // with no second timer or listener, so a burst of changes ends in one "networkChange".
  if (zemplar::TimerObject* timer = self->m_slots.networkChangeTimer) {
    zemplar::compiled::setPublic(env, timer->toAtom(), "delay", env->core()->doubleToAtom(kNetworkChangeDelayMs));
    return;
  }
  zemplar::TimerObject* timer = newTimer(env, kNetworkChangeDelayMs, 1);
  storeTimerSlot(env, self, offset::sprax_desktop_NativeApplication_p_networkChangeTimer, timer);
  listenTo(env, timer, "timer", zemplar::PlayerScriptObject::getBoundMethod(self, "onNetworkChangeTimer"));
  startTimer(env, timer);
}

void sprax_desktop_NativeApplication::p_onNetworkChangeTimer(MethodEnv* env, ApplicationObject* self,
                                                              zemplar::TimerEventObject*) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // Cleared before the dispatch, so a change that arrives while handlers run starts a fresh timer
  // and is not lost on the one that has just fired.
  storeTimerSlot(env, self, offset::sprax_desktop_NativeApplication_p_networkChangeTimer, nullptr);
  dispatchPlainEvent(env, self, "networkChange");
}

// ---- file types and the default application ----

void sprax_desktop_NativeApplication::p_verifyKnownExtension(MethodEnv* env, ApplicationObject* self,
                                                              String* extension) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // This extension is refused in any letter case, whether or not the descriptor declares it, and
  // before the descriptor is read.
  if (lowerCase(env, extension)->equalsLatin1("kyn")) throwInvalidParam(env);
  Atom ns = zemplar::atom::kNullObject;
  static_cast<void>(knownFileType(env, self, extension, ns));
}

String* sprax_desktop_NativeApplication::p_getKnownExtensionName(MethodEnv* env, ApplicationObject* self,
                                                                 String* extension) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  return fileTypeText(env, self, extension, "name");
}

String* sprax_desktop_NativeApplication::p_getKnownExtensionContentType(MethodEnv* env, ApplicationObject* self,
                                                                        String* extension) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  return fileTypeText(env, self, extension, "contentType");
}

ArrayObject* sprax_desktop_NativeApplication::p_getKnownExtensionIcons(MethodEnv* env, ApplicationObject* self,
                                                                       String* extension) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  Atom ns = zemplar::atom::kNullObject;
  const Atom match = knownFileType(env, self, extension, ns);
  ArrayObject* icons = toplevelOf(env)->newArray(0);
  const Atom icon = call(env, match, "child", {qname(env, ns, "icon")});
  std::uint32_t index = 0;
  // The order fixes the meaning of each position: index 0 holds the 128-pixel icon and index 3 the
  // 16-pixel one. A size that is not declared still fills its place with an empty string, so the
  // others do not shift.
  for (const char* size : {"image128x128", "image48x48", "image32x32", "image16x16"}) {
    const Atom images = call(env, icon, "elements", {qname(env, ns, size)});
    icons->setUintProperty(index++, stringOf(env, call(env, images, "toString"))->toAtom());
  }
  return icons;
}

String* sprax_desktop_NativeApplication::getDefaultApplication(MethodEnv* env, ApplicationObject* self,
                                                               String* extension) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  // The descriptor is tested before the extension. Without one, even a null extension quietly
  // gives null; with one, a null extension raises a TypeError and an undeclared one ArgumentError
  // 2004. The three methods below begin the same way.
  if (self->get_applicationDescriptor() == nullptr) return nullptr;
  String* ext = lowerCase(env, extension);
  p_verifyKnownExtension(env, self, ext);
  return self->_getDefaultApplication(ext);
}

bool sprax_desktop_NativeApplication::isSetAsDefaultApplication(MethodEnv* env, ApplicationObject* self,
                                                                String* extension) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  if (self->get_applicationDescriptor() == nullptr) return false;
  String* ext = lowerCase(env, extension);
  p_verifyKnownExtension(env, self, ext);
  auto* cls = static_cast<ApplicationClass*>(toplevelOf(env)->playerClass(ApplicationObject::kPlayerClassId));
  String* path = cls->m_slots._thisApplicationPath;
  // With a bundle identifier the native side decides from the path, the extension and the declared
  // name. Without one, the answer comes from comparing the two application paths below.
  if (cls->_hasBundleIdentifier())
    return self->_isSetAsDefaultApplication(path, ext, p_getKnownExtensionName(env, self, ext));
  String* application = self->_getDefaultApplication(ext);
  if (application == nullptr || path == nullptr) return false;
  if (application->length() != 0) application = stringOf(env, call(env, application->toAtom(), "toLocaleLowerCase"));
  // Both paths are lowered, so they match whatever their letter case: "/Apps/Demo" equals
  // "/apps/demo".
  String* lowerPath = stringOf(env, call(env, path->toAtom(), "toLocaleLowerCase"));
  return String::equals(application, lowerPath);
}

void sprax_desktop_NativeApplication::setAsDefaultApplication(MethodEnv* env, ApplicationObject* self,
                                                              String* extension) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  if (self->get_applicationDescriptor() == nullptr) return;
  String* ext = lowerCase(env, extension);
  p_verifyKnownExtension(env, self, ext);
  // Each of the three lookups searches the descriptor again for the lowered extension. The
  // verification above has already shown that a match exists, so they do not end in ArgumentError
  // 2004 here.
  self->_setAsDefaultApplication(ext, p_getKnownExtensionName(env, self, ext),
                                 p_getKnownExtensionContentType(env, self, ext), p_getKnownExtensionIcons(env, self, ext));
}

void sprax_desktop_NativeApplication::removeAsDefaultApplication(MethodEnv* env, ApplicationObject* self,
                                                                 String* extension) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  if (self->get_applicationDescriptor() == nullptr) return;
  String* ext = lowerCase(env, extension);
  p_verifyKnownExtension(env, self, ext);
  // Only an association that belongs to this application is removed; if another application is the
  // default, the call ends silently. The nested call lowers and verifies the extension again,
  // which changes nothing for a value already checked.
  if (!isSetAsDefaultApplication(env, self, ext)) return;
  self->_removeAsDefaultApplication(ext, p_getKnownExtensionName(env, self, ext),
                                    p_getKnownExtensionContentType(env, self, ext),
                                    p_getKnownExtensionIcons(env, self, ext));
}

// ---- Updater ----

bool sprax_desktop_Updater::s_get_isSupported(MethodEnv* env, zemplar::ClassClosure* self) {
  // Agrees with update below, which refuses every call, so script that asks first can avoid the
  // error.
  return fixedAnswer(env, self, false);
}

// Throws without looking at its arguments.
void sprax_desktop_Updater::update(MethodEnv* env, ScriptObject* self, Atom, String*) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  PlayerToplevel* toplevel = toplevelOf(env);
  String* message = env->core()->newConstantStringLatin1("This method is not supported in this profile.");
  const Atom error =
      toplevel->constructWithFormat<"S">(toplevel->playerClass(kIllegalOperationErrorClass), message)
          ->toAtom();
  zemplar::throwAtom(env->core(), error);
}

}  // namespace aot::player
