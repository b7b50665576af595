// api/events/typed_dispatch.cpp: the typed dispatch routines through which
// native code raises events on script objects. The common case is that
// nobody listens: the gate and the listener test come first, and no event
// object or argument is built before both pass. An event nobody kept has a
// count of zero after its dispatch and waits in the collector's zero-count
// table, whose next reap reclaims it; it is never freed by hand, since a
// stack copy or a weak reference may still see it.
#include <cstdint>
#include <cstring>

#include "api/events/event_dispatcher_object.h"
#include "api/events/event_names.h"
#include "api/events/event_object.h"
#include "api/events/text_event.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/geometry.h"
#include "player/core/input_event_data.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/player_view.h"
#include "player/player_offsets.h"
#include "player/core/script_security_context.h"
#include "player/core/sprax_key.h"
#include "vm/core/call_stack.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/sampler.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// Key codes of the modifier keys asked of the platform.
constexpr std::int32_t kCommandKeyCode = 15;
constexpr std::int32_t kShiftKeyCode = 16;
constexpr std::int32_t kControlKeyCode = 17;
constexpr std::int32_t kAltKeyCode = 18;

// Whether the platform reports the key held: this platform reports none.
bool isPlatformKeyDown(std::int32_t keyCode) {
  // The key code is ignored, so every flag in ModifierKeys comes out false and the events built
  // below report no modifier held.
  static_cast<void>(keyCode);
  return false;
}

// The modifier state the input routines pass.
struct ModifierKeys {
  // The default initializers ask for the key state when the struct is made, so each routine that
  // declares one takes its own reading at dispatch time.
  bool control = isPlatformKeyDown(kControlKeyCode);
  bool command = isPlatformKeyDown(kCommandKeyCode);
  bool alt = isPlatformKeyDown(kAltKeyCode);
  bool shift = isPlatformKeyDown(kShiftKeyCode);
  // ctrlKey of mouse and key events: Control, or else Command.
  [[nodiscard]] bool ctrlOrCommand() const { return control || command; }
};

// The sampler's label for the rest of a routine (inert without a sampler,
// and for a label it does not know).
String* samplerLabel(PlayerDudCore* core, const char* label) { return samplerFakeName(core->sampler(), label); }

}  // namespace

// ---- building and dispatching ----

EventObject* EventDispatcherObject::createEventV(std::uint32_t classId, const char* format, const FormatArgument* args,
                                                 std::int32_t count) {
  PlayerToplevel* toplevel = playerToplevel();
  // A class whose declaration has not joined the library yet is a
  // placeholder: no event of it is built.
  ClassClosure* cls = toplevel->findPlayerClass(classId);
  // Callers must expect null: it means either that the class is still a placeholder or, further
  // down, that construction did not give an Event.
  if (cls == nullptr) return nullptr;
  ScriptObject* made = toplevel->constructWithFormatV(cls->toAtom(), format, args, count);
  // The cast below is unchecked, so the instance test has to come first. It proves only that the
  // object is an Event; a caller that needs a more derived type must test for that itself, as
  // dispatchTextEvent does.
  if (made == nullptr || !toplevel->isPlayerClassInstance(made->toAtom(), kEventClass)) return nullptr;
  return static_cast<EventObject*>(made);
}

// The result tells whether an event was built and sent, not whether a listener cancelled it. The
// cancellation goes out through prevented, which may be null and keeps its old value when no event
// could be built.
bool EventDispatcherObject::dispatchNewEventV(DispatchChain* chain, bool* prevented, std::uint32_t classId,
                                              const char* format, const FormatArgument* args, std::int32_t count) {
  EventObject* event = createEventV(classId, format, args, count);
  if (event == nullptr) return false;
  propagateEvent(event, chain);
  if (prevented != nullptr) *prevented = event->defaultPrevented();
  return true;
}

// Runs the body inside an exception frame so that a script error raised by a constructor or
// listener does not escape into the native caller. Such an error goes to the uncaught-exception
// handler and the result is false. Only ThrownException is caught; other C++ exceptions pass
// through.
template <typename Body>
bool EventDispatcherObject::runInDispatchFrame(Body&& body) {
  PlayerDudCore* core = playerCore();
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    body();
    // The frame is closed by endTry on the normal path and by beginCatch on the throwing one, so a
    // body must not leave by any route other than returning or throwing.
    frame.endTry();
    return true;
  } catch (const ThrownException&) {
    frame.beginCatch();
    core->handleUncaughtException(core->frames().exceptionBeingThrown, getSecurityContext(), playerToplevel());
    return false;
  }
}

// The common path of the plain routines. In the format, S is a String, s a C string, b a bool, i
// an int32, n a double, o a ScriptObject and a an Atom; "Sbb" covers type, bubbles and cancelable,
// and the letters after it must match extra in order and number.
template <FormatString F, typename... Extra>
bool EventDispatcherObject::dispatchTyped(std::uint32_t classId, String* type, bool bubbles, bool cancelable,
                                          Extra... extra) {
  PlayerDudCore* core = playerCore();
  if (type == nullptr || !canDispatchEvents(core)) return false;
  DispatchChain chain(core->getGC());
  // The listener test also receives the chain, and the same chain is then handed to
  // propagateEvent, so it must outlive the dispatch below.
  if (!willTriggerType(type, false, &chain)) return false;
  // Stays false if the body throws before the event has finished propagating, so a failed dispatch
  // reads as not prevented.
  bool prevented = false;
  static_cast<void>(runInDispatchFrame(
      [&] { dispatchNewEvent<F>(&chain, &prevented, classId, type, bubbles, cancelable, extra...); }));
  return prevented;
}

// A narrower gate than canDispatchEvents, for the orientation and file error routines. needPlayer
// adds the demand for a live CorePlayer: the file error routine asks for it, the orientation
// routine does not.
bool EventDispatcherObject::canDispatchReduced(PlayerDudCore* core, bool needPlayer) const {
  return !core->isDestroying() && (!needPlayer || core->corePlayer() != nullptr) && !core->host()->scriptsBlocked();
}

// Sends the event if someone listens and otherwise reports it as unhandled. It tests neither the
// type nor the gate, so callers must do both first. The report text comes from a callback, so it
// is put together only when there is no listener.
template <FormatString F, typename ReportText, typename... Args>
bool EventDispatcherObject::dispatchOrReport(std::uint32_t classId, String* type, bool bubbles, bool cancelable,
                                             bool dispatchable, ReportText&& reportText, Args... args) {
  PlayerDudCore* core = playerCore();
  bool prevented = false;
  static_cast<void>(runInDispatchFrame([&] {
    DispatchChain chain(core->getGC());
    if (willTriggerType(type, false, &chain)) {
      // With a listener present but dispatchable false, nothing happens at all: no event is sent
      // and no report is made, because the return below applies either way.
      if (dispatchable) dispatchNewEvent<F>(&chain, &prevented, classId, type, bubbles, cancelable, args...);
      return;
    }
    String* report = reportText();
    // A null text is how a callback asks for silence, as dispatchStatusEvent does for levels other
    // than "error".
    if (report == nullptr) return;
    // The event is built even though nobody listens, because the report carries it along. If it
    // cannot be built, the report still goes out with a null object in its place.
    EventObject* event = createEvent<F>(classId, type, bubbles, cancelable, args...);
    reportUnhandled(report, event != nullptr ? event->toAtom() : atom::kNullObject);
  }));
  return prevented;
}

// Honours a listener's request to redraw at once. withPlayerDisplayList lets an object without a
// display list of its own fall back to the host's main one; timer events pass true and input
// events pass false.
void EventDispatcherObject::renderAfterEventIfRequested(bool withPlayerDisplayList) {
  PlayerDudCore* core = playerCore();
  CorePlayer* player = core->corePlayer();
  if (player == nullptr || !player->m_updateAfterEvent) return;
  CoreDisplayList* dl = getDisplayList();
  if (dl == nullptr && withPlayerDisplayList) dl = core->host()->mainDisplayList();
  if (dl != nullptr && dl->hasView()) dl->render();
  // Cleared even when there was no view to render, so one request cannot carry over and trigger a
  // redraw after some later event.
  player->m_updateAfterEvent = false;
}

// ---- plain routines ----

bool EventDispatcherObject::dispatchSimpleEvent(String* type, bool bubbles, bool cancelable) {
  return dispatchTyped<"Sbb">(kEventClass, type, bubbles, cancelable);
}

// Visits the object first and then its children, depth first. The result of each dispatch is
// dropped, so cancelling the event on a parent does not keep it from the children. The next
// sibling is asked for only after the child's whole subtree has been served.
void EventDispatcherObject::dispatchSimpleEventToSubtree(String* type, bool bubbles, bool cancelable) {
  static_cast<void>(dispatchSimpleEvent(type, bubbles, cancelable));
  for (EventDispatcherObject* child = firstDisplayChild(); child != nullptr; child = child->nextDisplaySibling())
    child->dispatchSimpleEventToSubtree(type, bubbles, cancelable);
}

// Repeats the steps of dispatchTyped because it needs to know whether the frame completed, which
// dispatchTyped does not tell its callers.
bool EventDispatcherObject::dispatchTimerEvent(String* type, bool bubbles, bool cancelable) {
  PlayerDudCore* core = playerCore();
  if (type == nullptr || !canDispatchEvents(core)) return false;
  DispatchChain chain(core->getGC());
  if (!willTriggerType(type, false, &chain)) return false;
  bool prevented = false;
  const bool completed = runInDispatchFrame(
      [&] { dispatchNewEvent<"Sbb">(&chain, &prevented, kTimerEventClass, type, bubbles, cancelable); });
  // Skipped after a throw, in which case a pending redraw request stays set.
  if (completed) renderAfterEventIfRequested(true);
  return prevented;
}

bool EventDispatcherObject::dispatchProgressEvent(String* type, bool bubbles, bool cancelable,
                                                  std::uint64_t bytesLoaded, std::uint64_t bytesTotal) {
  // Compares pointers, not characters. A String with the same text at another address would select
  // ProgressEvent, so callers must pass the player's own constant to get OutputProgressEvent.
  const bool output = type == playerCore()->constantString(event_names::kOutputProgress);
  // The counts become doubles, as script Numbers are. They stay exact up to 2 to the 53rd; larger
  // counts may be rounded.
  return dispatchTyped<"Sbbnn">(output ? kOutputProgressEventClass : kProgressEventClass, type, bubbles, cancelable,
                                double(bytesLoaded), double(bytesTotal));
}

bool EventDispatcherObject::dispatchHTTPStatusEvent(String* type, bool bubbles, bool cancelable, std::int32_t status) {
  return dispatchTyped<"Sbbi">(kHTTPStatusEventClass, type, bubbles, cancelable, status);
}

bool EventDispatcherObject::dispatchDataEvent(String* type, bool bubbles, bool cancelable, const char* data) {
  return dispatchTyped<"Sbbs">(kDataEventClass, type, bubbles, cancelable, data);
}

bool EventDispatcherObject::dispatchSyncEvent(String* type, bool bubbles, bool cancelable, ScriptObject* changeList) {
  return dispatchTyped<"Sbbo">(kSyncEventClass, type, bubbles, cancelable, changeList);
}

bool EventDispatcherObject::dispatchAccelerometerEvent(String* type, bool bubbles, bool cancelable, double timestamp,
                                                       double x, double y, double z) {
  return dispatchTyped<"Sbbnnnn">(kAccelerometerEventClass, type, bubbles, cancelable, timestamp, x, y, z);
}

// Taking the array by reference fixes its length at eight at compile time, matching the eight n
// letters. The values are passed on in index order, so the caller must fill v in the order of the
// event constructor's parameters.
bool EventDispatcherObject::dispatchGeolocationEvent(String* type, bool bubbles, bool cancelable,
                                                     const double (&v)[8]) {
  return dispatchTyped<"Sbbnnnnnnnn">(kGeolocationEventClass, type, bubbles, cancelable, v[0], v[1], v[2], v[3], v[4],
                                      v[5], v[6], v[7]);
}

bool EventDispatcherObject::dispatchSampleDataEvent(String* type, bool bubbles, bool cancelable, double position,
                                                    ScriptObject* data) {
  return dispatchTyped<"Sbbno">(kSampleDataEventClass, type, bubbles, cancelable, position, data);
}

bool EventDispatcherObject::dispatchDatagramSocketDataEvent(String* type, bool bubbles, bool cancelable,
                                                            String* srcAddress, std::int32_t srcPort,
                                                            String* dstAddress, std::int32_t dstPort,
                                                            ScriptObject* data) {
  // Each address is followed by its port, source before destination. Both pairs have the same
  // types, so exchanging them would compile without complaint and reverse the direction of the
  // datagram for listeners.
  return dispatchTyped<"SbbSiSio">(kDatagramSocketDataEventClass, type, bubbles, cancelable, srcAddress, srcPort,
                                   dstAddress, dstPort, data);
}

bool EventDispatcherObject::dispatchServerSocketConnectEvent(String* type, bool bubbles, bool cancelable,
                                                             ScriptObject* socket) {
  return dispatchTyped<"Sbbo">(kServerSocketConnectEventClass, type, bubbles, cancelable, socket);
}

bool EventDispatcherObject::dispatchDNSResolverEvent(String* type, bool bubbles, bool cancelable, String* host,
                                                     ScriptObject* records) {
  return dispatchTyped<"SbbSo">(kDNSResolverEventClass, type, bubbles, cancelable, host, records);
}

bool EventDispatcherObject::dispatchShaderEvent(String* type, bool bubbles, bool cancelable, ScriptObject* bitmapData,
                                                ScriptObject* byteArray, ScriptObject* vector) {
  return dispatchTyped<"Sbbooo">(kShaderEventClass, type, bubbles, cancelable, bitmapData, byteArray, vector);
}

// ---- routines that dispatch through propagateEvent themselves ----

bool EventDispatcherObject::dispatchTextEvent(String* type, bool bubbles, bool cancelable, String* text,
                                              const SpraxKey* key) {
  PlayerDudCore* core = playerCore();
  if (type == nullptr || !canDispatchEvents(core)) return false;
  // The label is a named local so that it stays on the call stack until the routine returns,
  // covering the listener test, the event's construction and the listeners themselves.
  const CallStackNode label(core, samplerLabel(core, "[textEvent]"));
  DispatchChain chain(core->getGC());
  if (!willTriggerType(type, false, &chain)) return false;
  bool prevented = false;
  static_cast<void>(runInDispatchFrame([&] {
    // Building and sending are separate steps here, unlike in dispatchTyped, so that the key
    // record can be attached before the first listener sees the event.
    EventObject* event = createEvent<"SbbS">(kTextEventClass, type, bubbles, cancelable, text);
    if (event == nullptr) return;
    // createEvent vouches only for an Event. The stricter test guards the cast to TextEventObject,
    // and without it setKeyRecord could write into an object of another layout.
    if (key != nullptr && playerToplevel()->isPlayerClassInstance(event->toAtom(), kTextEventClass))
      static_cast<TextEventObject*>(event)->setKeyRecord(*key);
    propagateEvent(event, &chain);
    prevented = event->defaultPrevented();
  }));
  return prevented;
}

bool EventDispatcherObject::dispatchTextEventUTF8(String* type, bool bubbles, bool cancelable, const char* text) {
  // Null text stays null and is not turned into an empty string. The conversion runs before
  // dispatchTextEvent makes its own checks, so it is done even if the event is then not sent.
  String* converted = text != nullptr ? playerCore()->newStringUTF8CString(text) : nullptr;
  return dispatchTextEvent(type, bubbles, cancelable, converted, nullptr);
}

bool EventDispatcherObject::dispatchStageOrientationEvent(String* type, bool bubbles, bool cancelable, String* before,
                                                          String* after) {
  PlayerDudCore* core = playerCore();
  // Uses the reduced gate without asking for a CorePlayer, so this event can go out where
  // canDispatchReduced(core, true) would refuse.
  if (type == nullptr || !canDispatchReduced(core, false)) return false;
  DispatchChain chain(core->getGC());
  if (!willTriggerType(type, false, &chain)) return false;
  bool prevented = false;
  static_cast<void>(runInDispatchFrame([&] {
    EventObject* event =
        createEvent<"SbbSS">(kStageOrientationEventClass, type, bubbles, cancelable, before, after);
    if (event == nullptr) return;
    propagateEvent(event, &chain);
    prevented = event->defaultPrevented();
  }));
  return prevented;
}

// Tells listeners that composition is starting and then takes the client they left on the event
// and gives it to the view. The view comes from the object's own display list or, if it has none,
// from the host's main one.
bool EventDispatcherObject::dispatchImeStartComposition() {
  PlayerDudCore* core = playerCore();
  if (!canDispatchEvents(core)) return false;
  CoreDisplayList* displayList = getDisplayList();
  if (displayList == nullptr) displayList = core->host()->mainDisplayList();
  coreplayer::View* view = displayList != nullptr ? displayList->coreView() : nullptr;
  // The view's flag is the re-entrancy guard: a listener's own request
  // for a client is refused.
  if (view == nullptr || view->m_imeStartDispatching) return false;
  String* type = core->internConstantString("imeStartComposition");
  DispatchChain chain(core->getGC());
  if (!willTriggerType(type, false, &chain)) return false;
  bool prevented = false;
  static_cast<void>(runInDispatchFrame([&] {
    // Only the type is passed, so the constructor's own defaults decide whether the event bubbles
    // and can be cancelled.
    EventObject* event = createEvent<"S">(TextEventClass::kIMEEventClassId, type);
    if (event == nullptr) return;
    view->m_imeStartDispatching = true;
    // Resets the flag from a destructor so that it is also cleared when a listener's exception
    // unwinds the lambda. A plain assignment at the end would be skipped then, and every later
    // request on this view would be refused.
    struct Dispatching {
      bool& flag;
      ~Dispatching() { flag = false; }
    } dispatching{view->m_imeStartDispatching};
    propagateEvent(event, &chain);
    prevented = event->defaultPrevented();
    // Reads the client straight from the event's memory at a fixed byte offset, so the offset must
    // follow any change to the IMEEvent slot layout. It must happen after propagateEvent, since
    // listeners set the client during the dispatch.
    auto* slot = reinterpret_cast<ScriptObject* const*>(reinterpret_cast<const char*>(event) +
                                                        aot::player::offset::sprax_events_IMEEvent_p_m_imeClient);
    // Still runs with the guard flag set, because dispatching is destroyed only when the lambda
    // ends. It hands over the slot as it is, even null, and is not reached if propagation throws.
    view->setImeClient(*slot);
  }));
  return prevented;
}

// ---- status and error routines ----

bool EventDispatcherObject::dispatchStatusEvent(String* type, bool bubbles, bool cancelable, const char* code,
                                                const char* level) {
  PlayerDudCore* core = playerCore();
  if (type == nullptr || !canDispatchEvents(core)) return false;
  return dispatchOrReport<"Sbbss">(
      kStatusEventClass, type, bubbles, cancelable, true,
      [&]() -> String* {
        // Only the exact, lower-case level "error" is reported when nobody listens; a null or
        // different level gives a null text, which dispatchOrReport takes as nothing to report.
        if (level == nullptr || std::strcmp(level, "error") != 0) return nullptr;
        String* text = core->formatErrorText(2044, core->newConstantStringLatin1("StatusEvent"));
        text = core->concatStrings(text, core->newConstantStringLatin1(" level=error, code="));
        // With the code "Conn.Fail" the report ends in " level=error, code=Conn.Fail"; with a null
        // code it ends right after "code=".
        return code != nullptr ? core->concatStrings(text, core->newStringUTF8CString(code)) : text;
      },
      code, level);
}

// Does by hand what dispatchOrReport does, because level and code must be read as properties of
// info. Those reads can throw, so the reporting half has a frame of its own inside the dispatch
// frame.
bool EventDispatcherObject::dispatchNetStatusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* info) {
  PlayerDudCore* core = playerCore();
  if (type == nullptr || !canDispatchEvents(core)) return false;
  bool prevented = false;
  static_cast<void>(runInDispatchFrame([&] {
    DispatchChain chain(core->getGC());
    if (willTriggerType(type, false, &chain)) {
      dispatchNewEvent<"Sbbo">(&chain, &prevented, kNetStatusEventClass, type, bubbles, cancelable, info);
      return;
    }
    // Without info there is no level to read, so an event nobody listens for is dropped without a
    // report.
    if (info == nullptr) return;
    // An error anywhere in this report ends it silently.
    ExceptionFrame frame;
    // This inner frame covers the property reads, the building of the event and the report itself.
    // Without it, an error there would reach the outer frame and be handled as an uncaught
    // exception of its own.
    frame.beginTry(core);
    try {
      PlayerToplevel* toplevel = playerToplevel();
      const auto stringProperty = [&](std::uint32_t name) -> String* {
        // A property that is missing, null or not a String comes back as null, so a numeric level,
        // for example, never counts as an error.
        const Atom value = toplevel->getPublicProperty(info->toAtom(), core->constantString(name));
        return atom::isNonNull(value, AtomKind::String) ? atom::pointer<String>(value) : nullptr;
      };
      String* level = stringProperty(event_names::kLevel);
      if (level != nullptr && level->equalsLatin1("error")) {
        String* text = core->formatErrorText(2044, core->newConstantStringLatin1("NetStatusEvent"));
        text = core->concatStrings(text, core->newConstantStringLatin1(" level=error, code="));
        // A code that is not a String is left out, and the report then stops after "code=".
        if (String* code = stringProperty(event_names::kCode)) text = core->concatStrings(text, code);
        EventObject* event = createEvent<"Sbbo">(kNetStatusEventClass, type, bubbles, cancelable, info);
        reportUnhandled(text, event != nullptr ? event->toAtom() : atom::kNullObject);
      }
      frame.endTry();
    } catch (const ThrownException&) {
      frame.beginCatch();
    }
  }));
  return prevented;
}

namespace {

// "Unhandled <class>:." and " text=" as the unhandled-error reports begin.
String* unhandledText(PlayerDudCore* core, const char* className) {
  String* text = core->formatErrorText(2044, core->newConstantStringLatin1(className));
  return core->concatStrings(text, core->newConstantStringLatin1(" text="));
}

}  // namespace

// Takes the finished report from the caller, so a null reportText suppresses the report when
// nobody listens. The event neither bubbles nor can be cancelled.
bool EventDispatcherObject::dispatchSQLErrorEvent(ScriptObject* error, String* reportText) {
  PlayerDudCore* core = playerCore();
  if (!canDispatchEvents(core)) return false;
  String* type = core->internConstantString("error");
  return dispatchOrReport<"Sbbo">(
      kSQLErrorEventClass, type, false, false, true, [&] { return reportText; }, error);
}

bool EventDispatcherObject::dispatchErrorEvent(String* type, bool bubbles, bool cancelable, String* text,
                                               std::int32_t errorId) {
  PlayerDudCore* core = playerCore();
  if (type == nullptr || !canDispatchEvents(core)) return false;
  // A null text makes the event undispatchable: a listener then gets nothing, while without a
  // listener the report still goes out and ends after " text=".
  return dispatchOrReport<"SbbSi">(
      kErrorEventClass, type, bubbles, cancelable, text != nullptr,
      [&] {
        String* report = unhandledText(core, "ErrorEvent");
        return text != nullptr ? core->concatStrings(report, text) : report;
      },
      text, errorId);
}

// One id serves twice: it looks up the message and travels on the event as its error id.
bool EventDispatcherObject::dispatchErrorEventById(String* type, bool bubbles, bool cancelable, std::int32_t errorId) {
  return dispatchErrorEvent(type, bubbles, cancelable, playerCore()->getErrorMessage(errorId), errorId);
}

bool EventDispatcherObject::dispatchIOErrorEvent(String* type, bool bubbles, bool cancelable, std::int32_t errorId,
                                                 String* url) {
  PlayerDudCore* core = playerCore();
  if (type == nullptr || !canDispatchEvents(core)) return false;
  String* message = core->formatErrorText(errorId);
  // Two strings are kept apart on purpose of use: text goes on the event and may carry the URL,
  // while message is the bare form used in the unhandled report.
  String* text = message;
  // With a debugger present, a message "M" and a URL "U" give the event "M URL: U". Without a
  // debugger, or with a null or empty URL, the event carries just "M".
  if (core->debugger() != nullptr && url != nullptr && url->length() != 0 && message != nullptr) {
    text = core->concatStrings(core->concatStrings(message, core->newConstantStringLatin1(" URL: ")), url);
  }
  return dispatchOrReport<"SbbSi">(
      kIOErrorEventClass, type, bubbles, cancelable, true,
      [&] { return core->concatStrings(unhandledText(core, "IOErrorEvent"), message); }, text, errorId);
}

bool EventDispatcherObject::dispatchFileIOErrorEvent(String* type, bool bubbles, bool cancelable, std::int32_t errorId,
                                                     const char* path) {
  PlayerDudCore* core = playerCore();
  // Unlike the URL version above, this takes the reduced gate, and it insists on a CorePlayer.
  if (type == nullptr || !canDispatchReduced(core, true)) return false;
  String* message = core->formatErrorText(errorId);
  String* text = message;
  // The empty test looks at the first byte because path is a C string. The path is added to the
  // event's text only; the report below uses the bare message.
  if (core->debugger() != nullptr && path != nullptr && path[0] != 0 && message != nullptr) {
    text = core->concatStrings(core->concatStrings(message, core->newConstantStringLatin1(" file: ")),
                               core->newStringUTF8CString(path));
  }
  return dispatchOrReport<"SbbSi">(
      kIOErrorEventClass, type, bubbles, cancelable, true,
      [&] { return core->concatStrings(unhandledText(core, "IOErrorEvent"), message); }, text, errorId);
}

// The type is fixed, so there is no null check on it. The three arguments fill in the message for
// errorId, and the same text serves both the event and the report.
bool EventDispatcherObject::dispatchSecurityErrorEvent(std::int32_t errorId, String* arg1, String* arg2,
                                                       String* arg3) {
  PlayerDudCore* core = playerCore();
  if (!canDispatchEvents(core)) return false;
  String* type = core->constantString(event_names::kSecurityError);
  String* text = core->formatErrorText(errorId, arg1, arg2, arg3);
  return dispatchOrReport<"SbbSi">(
      kSecurityErrorEventClass, type, false, false, true,
      [&] { return core->concatStrings(unhandledText(core, "SecurityErrorEvent"), text); }, text, errorId);
}

bool EventDispatcherObject::dispatchAsyncErrorEvent(const char* callbackName, Exception* caught) {
  PlayerDudCore* core = playerCore();
  if (!canDispatchEvents(core)) return false;
  String* type = core->internConstantString("asyncError");
  // The message names the class of this object, through its traits, and the callback that failed;
  // a null callbackName is passed on as a null argument.
  String* text = core->formatErrorText(2095, core->traitsToString(traits()),
                                       callbackName != nullptr ? core->newStringUTF8CString(callbackName) : nullptr);
  const Atom error = caught != nullptr ? caught->atom() : atom::kNullObject;
  // The event is sent only when there is a caught exception to carry. With a listener but no
  // exception nothing is sent; with neither, the report is made without its error part.
  return dispatchOrReport<"SbbSa">(
      kAsyncErrorEventClass, type, false, false, caught != nullptr,
      [&] {
        String* report = unhandledText(core, "AsyncErrorEvent");
        if (text != nullptr) report = core->concatStrings(report, text);
        // Stops before " error=" because there is no thrown value to print.
        if (caught == nullptr) return report;
        report = core->concatStrings(report, core->newConstantStringLatin1(" error="));
        return core->concatStrings(report, core->atomToString(error));
      },
      text, error);
}

// ---- input routines ----

bool EventDispatcherObject::usableRelatedObject(ScriptObject* related, ScriptObject** usable, bool* withheld) {
  *withheld = false;
  *usable = nullptr;
  // No related object is a normal case and leaves usable null. The three outcomes are: false, when
  // the object is not an InteractiveObject and the caller must send nothing; true with usable set;
  // and true with withheld set, when the event goes out without the object.
  if (related == nullptr) return true;
  if (!playerToplevel()->isPlayerClassInstance(related->toAtom(), kInteractiveObjectClass)) return false;
  EventDispatcherObject* relatedDisplay = asDispatcher(related);
  EventDispatcherObject* own = asDispatcher(eventTarget());
  ScriptSecurityContext* mine = own != nullptr ? own->displaySecurityContext() : nullptr;
  ScriptSecurityContext* theirs = relatedDisplay != nullptr ? relatedDisplay->displaySecurityContext() : nullptr;
  // Access must hold in both directions for two different contexts. The same context, or a missing
  // one on either side, passes without that test.
  if (mine == theirs || mine == nullptr || theirs == nullptr ||
      (mine->canAccess(theirs, false) && theirs->canAccess(mine, false))) {
    *usable = related;
  } else {
    *withheld = true;
  }
  return true;
}

void EventDispatcherObject::stageToLocalPixels(std::int32_t x, std::int32_t y, double* localX, double* localY) {
  // Positions come in as twentieths of a pixel. With no target to convert for, they stay stage
  // coordinates: x = 250 gives 12.5, the fraction surviving because the division is done in
  // double.
  SPOINT point{x, y};
  if (EventDispatcherObject* target = asDispatcher(eventTarget())) target->globalToLocal(point);
  *localX = double(point.x) / 20.0;
  *localY = double(point.y) / 20.0;
}

// Sets the flag that tells listeners a related object existed but was held back. Events that lack
// the property are left alone, whether reading it throws or gives undefined.
void EventDispatcherObject::markRelatedObjectInaccessible(EventObject* event) {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  String* name = core->constantString(event_names::kIsRelatedObjectInaccessible);
  Atom current = atom::kUndefined;
  // The frame covers the read alone. An error from the write at the end goes to the caller's
  // dispatch frame instead, and the event is then not propagated.
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    current = toplevel->getPublicProperty(event->toAtom(), name);
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
    return;
  }
  if (current == atom::kUndefined) return;
  toplevel->setPublicProperty(event->toAtom(), name, atom::kTrue);
}

// The shared shell of the input routines: the body builds and sends the event and returns whether
// it did. dispatched is only ever set to true, so a caller must clear it beforehand to learn
// anything from it.
template <typename Body>
bool EventDispatcherObject::dispatchInput(String* type, const char* label, bool renderAfter, bool* dispatched,
                                          Body&& body) {
  PlayerDudCore* core = playerCore();
  if (type == nullptr || !canDispatchEvents(core)) return false;
  const CallStackNode sampled(core, label != nullptr ? samplerLabel(core, label) : nullptr);
  DispatchChain chain(core->getGC());
  if (!willTriggerType(type, false, &chain)) return false;
  bool prevented = false;
  bool delivered = false;
  const bool completed = runInDispatchFrame([&] {
    // This object itself must be an InteractiveObject. Otherwise the body is not run, and the
    // caller sees neither dispatched set nor a redraw.
    if (!playerToplevel()->isPlayerClassInstance(toAtom(), kInteractiveObjectClass)) return;
    // Assigned only once the body has returned, so a throw leaves delivered false even if
    // listeners had already been called.
    delivered = body(chain, prevented);
  });
  if (delivered && dispatched != nullptr) *dispatched = true;
  if (renderAfter && completed && delivered) renderAfterEventIfRequested(false);
  return prevented;
}

// The marking comes before propagation so that listeners already find the flag set. Returning
// false for a null event keeps dispatchInput from reporting a delivery or redrawing.
bool EventDispatcherObject::deliverInputEvent(EventObject* event, DispatchChain& chain, bool withheld,
                                              bool& prevented) {
  if (event == nullptr) return false;
  if (withheld) markRelatedObjectInaccessible(event);
  propagateEvent(event, &chain);
  prevented = event->defaultPrevented();
  return true;
}

bool EventDispatcherObject::dispatchMouseEvent(String* type, bool bubbles, bool cancelable, double stageX,
                                               double stageY, ScriptObject* relatedObject, std::int32_t delta,
                                               std::int32_t clickCount, bool* dispatched) {
  return dispatchInput(type, nullptr, true, dispatched, [&](DispatchChain& chain, bool& prevented) {
    bool withheld = false;
    ScriptObject* related = nullptr;
    if (!usableRelatedObject(relatedObject, &related, &withheld)) return false;
    const ModifierKeys keys;
    CorePlayer* player = playerCore()->corePlayer();
    bool buttonDown = false;
    if (player != nullptr) {
      const std::uint8_t* flags = player->m_mouseButtonFlags;
      // Any of the first three button flags being nonzero counts as a button held; without a
      // player the event says none is.
      buttonDown = flags[0] != 0 || flags[1] != 0 ? true : flags[2] != 0;
    }
    double localX = 0, localY = 0;
    stageToLocalPixels(vmpi::armToInt32(stageX), vmpi::armToInt32(stageY), &localX, &localY);
    // The order is that of the constructor and is easy to get wrong: delta sits between buttonDown
    // and the separate Command and Control flags, and clickCount comes last. ctrlOrCommand fills
    // ctrlKey, so Command alone would set both ctrlKey and commandKey.
    EventObject* event = createEvent<"Sbbnnobbbbibbi">(kMouseEventClass, type, bubbles, cancelable, localX, localY,
                                                        related, keys.ctrlOrCommand(), keys.alt, keys.shift,
                                                        buttonDown, delta, keys.command, keys.control, clickCount);
    return deliverInputEvent(event, chain, withheld, prevented);
  });
}

bool EventDispatcherObject::dispatchKeyboardEvent(String* type, bool bubbles, bool cancelable, std::int32_t charCode,
                                                  std::int32_t keyCode, std::int32_t keyLocation, bool* dispatched) {
  return dispatchInput(type, "[keyboardEvent]", true, dispatched, [&](DispatchChain& chain, bool& prevented) {
    const ModifierKeys keys;
    // Here Control comes before Command, the reverse of the mouse, touch and gesture events. Both
    // are bools, so a swap would not be caught by the format.
    return dispatchNewEvent<"Sbbiiibbbbb">(&chain, &prevented, kKeyboardEventClass, type, bubbles, cancelable,
                                           charCode, keyCode, keyLocation, keys.ctrlOrCommand(), keys.alt,
                                           keys.shift, keys.control, keys.command);
  });
}

// Passes false for the redraw and no dispatched pointer, so a redraw requested by a focus listener
// is not acted on here, and callers learn only whether the event was prevented.
bool EventDispatcherObject::dispatchFocusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* relatedObject,
                                               std::int32_t keyCode, String* direction) {
  return dispatchInput(type, "[focusEvent]", false, nullptr, [&](DispatchChain& chain, bool& prevented) {
    bool withheld = false;
    ScriptObject* related = nullptr;
    if (!usableRelatedObject(relatedObject, &related, &withheld)) return false;
    // Shift is the one modifier the event takes, so the other keys are not asked for.
    const bool shift = isPlatformKeyDown(kShiftKeyCode);
    // Without a direction the constructor's default applies.
    EventObject* event =
        direction != nullptr
            ? createEvent<"SbbobiS">(kFocusEventClass, type, bubbles, cancelable, related, shift, keyCode, direction)
            : createEvent<"Sbbobi">(kFocusEventClass, type, bubbles, cancelable, related, shift, keyCode);
    return deliverInputEvent(event, chain, withheld, prevented);
  });
}

bool EventDispatcherObject::dispatchTouchEvent(String* type, bool bubbles, bool cancelable,
                                               const TouchEventData& touch, ScriptObject* relatedObject,
                                               bool* dispatched) {
  return dispatchInput(type, nullptr, true, dispatched, [&](DispatchChain& chain, bool& prevented) {
    bool withheld = false;
    ScriptObject* related = nullptr;
    if (!usableRelatedObject(relatedObject, &related, &withheld)) return false;
    const ModifierKeys keys;
    double localX = 0, localY = 0;
    // NaN gives 0 and out-of-range positions saturate, as the device converts.
    stageToLocalPixels(vmpi::armConvert<std::int32_t>(touch.x), vmpi::armConvert<std::int32_t>(touch.y), &localX,
                       &localY);
    // The sixteen letters match TouchEvent's iinit one for one. The contact extents become sizeX
    // and sizeY, and related is null when the object was withheld.
    EventObject* event = createEvent<"Sbbibnnnnnobbbbb">(
        kTouchEventClass, type, bubbles, cancelable, touch.id, touch.primaryPoint, localX, localY,
        double(touch.contactX), double(touch.contactY), double(touch.pressure), related, keys.ctrlOrCommand(),
        keys.alt, keys.shift, keys.command, keys.control);
    return deliverInputEvent(event, chain, withheld, prevented);
  });
}

// One call may send several events, one for each phase bit set, all along the chain that
// dispatchInput prepared. Gestures have no related object, so nothing is ever withheld.
bool EventDispatcherObject::dispatchGestureEvent(String* type, bool bubbles, bool cancelable,
                                                 const GestureEventData& gesture, bool* dispatched) {
  return dispatchInput(type, nullptr, true, dispatched, [&](DispatchChain& chain, bool& prevented) {
    PlayerDudCore* core = playerCore();
    const ModifierKeys keys;
    double localX = 0, localY = 0;
    stageToLocalPixels(gesture.x, gesture.y, &localX, &localY);
    // Another pointer comparison: the type must be the player's own constant for the press-and-tap
    // class to be chosen.
    const bool pressAndTap = type == core->constantString(event_names::kGesturePressAndTap);
    bool delivered = false;
    // Picks the event class. isTransform is tested first, so a press-and-tap type with isTransform
    // zero still becomes a plain GestureEvent; otherwise press-and-tap carries only the offsets,
    // and the transform class adds scale and rotation.
    const auto dispatchPhase = [&](String* phase) {
      bool ran = false;
      if (gesture.isTransform == 0) {
        ran = dispatchNewEvent<"SbbSnnbbbbb">(&chain, &prevented, kGestureEventClass, type, bubbles, cancelable,
                                              phase, localX, localY, keys.ctrlOrCommand(), keys.alt, keys.shift,
                                              keys.command, keys.control);
      } else if (pressAndTap) {
        ran = dispatchNewEvent<"SbbSnnnnbbbbb">(&chain, &prevented, kPressAndTapGestureEventClass, type, bubbles,
                                                cancelable, phase, localX, localY, double(gesture.offsetX),
                                                double(gesture.offsetY), keys.ctrlOrCommand(), keys.alt,
                                                keys.shift, keys.command, keys.control);
      } else {
        ran = dispatchNewEvent<"SbbSnnnnnnnbbbbb">(
            &chain, &prevented, kTransformGestureEventClass, type, bubbles, cancelable, phase, localX, localY,
            double(gesture.scaleX), double(gesture.scaleY), double(gesture.rotation), double(gesture.offsetX),
            double(gesture.offsetY), keys.ctrlOrCommand(), keys.alt, keys.shift, keys.command, keys.control);
      }
      // Once any phase has gone out the gesture counts as delivered. prevented is different: each
      // event sent overwrites it, so the final value is that of the last one.
      delivered = delivered || ran;
    };
    // Bits other than the four phases count as none.
    std::uint8_t phases = gesture.phase & 0x0F;
    if (phases == 0) {
      // A gesture without a known phase still sends one event, with a null phase string.
      dispatchPhase(nullptr);
      return delivered;
    }
    // Begin first, then update, end and all (which ends the walk).
    struct PhaseBit {
      std::uint8_t bit;
      std::uint32_t name;
    };
    static constexpr PhaseBit kPhaseOrder[] = {{GestureEventData::kPhaseBegin, event_names::kBegin},
                                               {GestureEventData::kPhaseUpdate, event_names::kUpdate},
                                               {GestureEventData::kPhaseEnd, event_names::kEnd},
                                               {GestureEventData::kPhaseAll, event_names::kAll}};
    for (const PhaseBit& p : kPhaseOrder) {
      if ((phases & p.bit) == 0) continue;
      // Clears the bit just handled. With begin and end set, begin is sent first, update is
      // skipped, and end follows; a set "all" bit comes last and empties the mask. The cast is
      // needed because ~ widens the byte to int.
      phases = p.bit == GestureEventData::kPhaseAll ? 0 : std::uint8_t(phases & ~p.bit);
      dispatchPhase(core->constantString(p.name));
    }
    return delivered;
  });
}

}  // namespace zemplar
