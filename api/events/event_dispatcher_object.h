// api/events/event_dispatcher_object.h: zemplar::EventDispatcherObject, the
// native half of sprax.events.EventDispatcher and the native base of every
// object that dispatches events. It owns the object's listener registry
// (listener_registry.h) and keeps the registrations outside the object that
// adding and removing listeners implies: the frame-event and render
// registrations of its display list, the player's activate and deactivate
// lists, the display list's touch and gesture counts and the core's count of
// uncaughtError listeners. Propagation (event_propagation.cpp) delivers
// events through the capture, target and bubble phases.
//
// The target of a dispatcher is the object its ctor was given, else the
// dispatcher itself. Display objects take part through the virtual
// operations of the display side below, which the display API's classes
// replace (that library sits above this one); every other dispatcher answers
// as an object outside the display tree. The typed dispatch routines
// (typed_dispatch.cpp) are how native code raises events: they build an
// event only when somebody listens. Main thread only.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "player/core/display_list_manager.h"
#include "player/core/format_arguments.h"
#include "player/core/player_class_closure.h"
#include "vm/core/list.h"

class ScriptMovie;
class ScriptSecurityContext;
struct GestureEventData;
struct SPOINT;
struct SpraxKey;
struct TouchEventData;

namespace Vxgc {
class GCWeakRef;
}

namespace zemplar {

class ArrayObject;
class CodeContext;
class EventObject;
class Exception;
class FunctionObject;
class ListenerEntry;
class ListenerNodeList;
struct ListenerTables;
class PlayerDudCore;
class PriorityBucket;
class PriorityList;
class StackTrace;
class String;

// The target chain of a display dispatch: weak references to the display
// objects from the target up (element 0 the target's own). Built before the
// first listener runs; objects collected meanwhile drop out. Lives on the
// stack of the dispatching code.
class DispatchChain {
 public:
  static constexpr std::uint32_t kInitialCapacity = 32;
  explicit DispatchChain(Vxgc::GC* gc) : m_elements(gc) {}
  [[nodiscard]] std::uint32_t length() const { return m_elements.length(); }
  // The display object of element i, null when it was collected.
  [[nodiscard]] ScriptObject* at(std::uint32_t i) const;
  void append(ScriptObject* displayObject);
  void clear() { m_elements.clear(); }

 private:
  List<Vxgc::GCWeakRef*, LIST_GCObjects> m_elements;
};

class EventDispatcherObject : public PlayerScriptObject {
 public:
  // Player class ids this class tests for.
  static constexpr std::uint32_t kEventClass = 29;
  static constexpr std::uint32_t kEventDispatcherClass = 252;
  static constexpr std::uint32_t kMouseEventClass = 259;
  static constexpr std::uint32_t kTextEventClass = 260;
  static constexpr std::uint32_t kFocusEventClass = 264;
  static constexpr std::uint32_t kHTTPStatusEventClass = 266;
  static constexpr std::uint32_t kKeyboardEventClass = 268;
  static constexpr std::uint32_t kNetStatusEventClass = 270;
  static constexpr std::uint32_t kProgressEventClass = 272;
  static constexpr std::uint32_t kStageOrientationEventClass = 273;
  static constexpr std::uint32_t kStatusEventClass = 274;
  static constexpr std::uint32_t kSyncEventClass = 275;
  static constexpr std::uint32_t kTimerEventClass = 276;
  static constexpr std::uint32_t kTouchEventClass = 277;
  static constexpr std::uint32_t kGestureEventClass = 278;
  static constexpr std::uint32_t kAccelerometerEventClass = 257;
  static constexpr std::uint32_t kGeolocationEventClass = 258;
  static constexpr std::uint32_t kOutputProgressEventClass = 284;
  static constexpr std::uint32_t kShaderEventClass = 285;
  static constexpr std::uint32_t kSampleDataEventClass = 286;
  static constexpr std::uint32_t kDatagramSocketDataEventClass = 288;
  static constexpr std::uint32_t kServerSocketConnectEventClass = 289;
  static constexpr std::uint32_t kDNSResolverEventClass = 290;
  static constexpr std::uint32_t kDataEventClass = 379;
  static constexpr std::uint32_t kLoaderInfoClass = 338;
  static constexpr std::uint32_t kNativeWindowClass = 357;
  static constexpr std::uint32_t kErrorEventClass = 380;
  static constexpr std::uint32_t kPressAndTapGestureEventClass = 382;
  static constexpr std::uint32_t kTransformGestureEventClass = 383;
  static constexpr std::uint32_t kSQLErrorEventClass = 384;
  static constexpr std::uint32_t kInteractiveObjectClass = 386;
  static constexpr std::uint32_t kIOErrorEventClass = 399;
  static constexpr std::uint32_t kUncaughtErrorEventClass = 400;
  static constexpr std::uint32_t kSecurityErrorEventClass = 401;
  static constexpr std::uint32_t kAsyncErrorEventClass = 402;

  // Records the running code's context as the creator's; no listeners.
  EventDispatcherObject(VTable* ivtable, ScriptObject* prototype);
  // Does not undo broadcast registrations (removeAllListeners does).
  ~EventDispatcherObject() override;
  [[nodiscard]] std::uint32_t bytesUsed() const override;

  // The dispatcher of an object: the object itself when it is one (an
  // instance of EventDispatcher or a subclass), else null.
  [[nodiscard]] static EventDispatcherObject* asDispatcher(ScriptObject* object);

  // ---- virtual operations (native classes replace them) ----
  // Registers; true when an entry was added. TypeError 2007 for a null type
  // or listener, ArgumentError 2005 for a listener that is no function,
  // SecurityError 2000 without running code. The same listener for the same
  // type and phase is added once: a second add returns false and keeps the
  // first registration (its priority and weak flag).
  virtual bool addEventListener(String* type, ScriptObject* listener, bool useCapture, std::int32_t priority,
                                bool useWeakReference);
  // Unregisters; true when an entry was removed.
  virtual bool removeEventListener(String* type, ScriptObject* listener, bool useCapture);
  // Some listener of the interned type here (capture phase first). With
  // checkSecurity, bubble-phase listeners of a LoaderInfo count only when
  // the running code can access their registering code.
  virtual bool hasListenerOfType(String* type, bool checkSecurity);
  // Calls this object's listeners for the event's current phase, highest
  // priority first; a listener's exception goes to the core's uncaught
  // error handling and the next listener runs.
  virtual void callListeners(EventObject* event, PlayerDudCore* core, bool checkSecurity);
  // Runs the phases over the chain (a non-display target: the target only).
  virtual void propagateEvent(EventObject* event, DispatchChain* chain);
  // The uncaughtError listeners of this object (an UncaughtErrorEvents
  // relay) for the event's current phase, whatever the event's type: no
  // security test, a listener's exception is dropped, and the script
  // watchdog is disarmed after every listener.
  void callUncaughtErrorListeners(EventObject* event, PlayerDudCore* core);
  // After every successful add or remove, with the type the caller passed.
  virtual void listenersChanged(String* type) {}
  // The display list whose registrations concern this object; null here.
  virtual CoreDisplayList* getDisplayList() { return nullptr; }

  // ---- the display side (display objects replace these) ----
  // The object is a sprax.display.DisplayObject, a sprax.display.Stage.
  [[nodiscard]] virtual bool isDisplayObject() { return false; }
  [[nodiscard]] virtual bool isStage() { return false; }
  // The object has a player-side display object (one without gets no events).
  [[nodiscard]] virtual bool hasDisplayNode() { return false; }
  // The display object of the parent (null at the top, or when the parent
  // has none).
  [[nodiscard]] virtual EventDispatcherObject* displayParent() { return nullptr; }
  // The Stage when the object is on a stage's display list, else null.
  [[nodiscard]] virtual EventDispatcherObject* displayStage() { return nullptr; }
  // The security context of the object's content.
  [[nodiscard]] virtual ScriptSecurityContext* displaySecurityContext() { return nullptr; }
  // The display objects of the children, first child then next siblings.
  [[nodiscard]] virtual EventDispatcherObject* firstDisplayChild() { return nullptr; }
  [[nodiscard]] virtual EventDispatcherObject* nextDisplaySibling() { return nullptr; }
  // Converts a point in twips from the object's coordinates to the stage's
  // (localToGlobal) or back, in place; outside the display tree the point
  // stays as it is.
  virtual void localToGlobal(SPOINT& twips) {}
  virtual void globalToLocal(SPOINT& twips) {}
  // The interactive object's doubleClickEnabled flag.
  [[nodiscard]] virtual bool isDoubleClickEnabled() { return false; }

  // ---- natives of sprax.events.EventDispatcher ----
  void ctor(ScriptObject* target);
  void scriptAddEventListener(String* type, FunctionObject* listener, bool useCapture, std::int32_t priority,
                              bool useWeakReference);
  void scriptRemoveEventListener(String* type, FunctionObject* listener, bool useCapture);
  bool hasEventListener(String* type);
  bool willTrigger(String* type);
  bool dispatchEventFunction(EventObject* event);
  // Null unless listeners were recorded while the sampler ran.
  ArrayObject* get_listeners();

  // ---- operations of the registry ----
  // The target of this dispatcher's events.
  [[nodiscard]] ScriptObject* eventTarget() { return m_eventTarget.get() != nullptr ? m_eventTarget.get() : this; }
  // The list holding the listener for the type and phase, its position in
  // index; with skipPriority the bucket of that priority is not searched.
  ListenerNodeList* findListener(String* type, bool useCapture, ScriptObject* listener, std::int32_t* index,
                                 bool skipPriority, std::int32_t priority);
  // The list of the type, phase and priority (dead entries purged); made
  // with its bucket and priority list when create is set, else null when
  // absent.
  ListenerNodeList* getListenerList(String* type, bool useCapture, std::int32_t priority, bool create);
  // The creator's security context; null without one.
  [[nodiscard]] ScriptSecurityContext* getSecurityContext() const;
  [[nodiscard]] CodeContext* getCodeContext() const { return m_codeContext; }
  // Script may run and events may be dispatched now.
  [[nodiscard]] bool canDispatchEvents(PlayerDudCore* core) const;
  // With a debugger attached: the current call stack, for reports.
  void captureCreationStack();
  [[nodiscard]] StackTrace* creationStack() const { return m_creationStack; }
  // The target is a display object on a stage.
  [[nodiscard]] bool isDisplayObjectOnStage();
  // How many of the touch (gesture) types have a listener here.
  [[nodiscard]] std::int32_t countTouchListenerTypes();
  [[nodiscard]] std::int32_t countGestureListenerTypes();
  [[nodiscard]] static bool isTouchEventType(const String* type, const PlayerDudCore* core);
  [[nodiscard]] static bool isGestureEventType(const String* type, const PlayerDudCore* core);
  // Removes every entry registered by code of the movie (a stopped load);
  // no broadcast registration, count or listenersChanged follows.
  void removeListenersOfScriptPlayer(ScriptMovie* movie);
  // Drops every registration of the object. SecurityError 2000 without
  // running code, before anything changed.
  void removeAllListeners();
  // The object came onto the stage: its pending render registrations (and
  // those of its subtree, children first) go to its display list.
  void flushPendingRendersInSubtree(bool withSubtree);
  [[nodiscard]] ListenerTables* listenerTables() const { return m_listenerTables; }
  [[nodiscard]] std::uint16_t dispatchDepth() const { return m_dispatchDepth; }

  // ---- propagation (event_propagation.cpp) ----
  // Whether a dispatch of the interned type from here finds a listener;
  // fills the chain of a display target when one is given.
  bool willTriggerType(String* type, bool checkSecurity, DispatchChain* chain);
  // Appends the target chain of this dispatcher's target.
  void buildTargetChain(DispatchChain& chain);
  // Delivers a new plain Event of the type (not bubbling, not cancelable) to
  // this object's own non-capture listeners; exceptions are reported.
  void dispatchToOwnListeners(String* type, ScriptObject* targetObject);

  // ---- typed dispatch (typed_dispatch.cpp) ----
  // Every routine first asks whether script may run now and whether anybody
  // listens for the type on this object or its chain; only then is the
  // event built (the class's ActionScript constructor runs with the
  // format's arguments) and dispatched. Exceptions of the construction and
  // the listeners go to the core's uncaught-exception handling and never
  // reach the caller. Unless noted the result is whether a listener
  // prevented the default (false when nothing was dispatched). Types are
  // interned strings of the core.

  // Builds the event of the player class and dispatches it along the
  // chain; the event's default-prevented flag goes to prevented. False when
  // no event could be built (the class is no event class, or its
  // constructor answered none).
  template <FormatString F, typename... Args>
  bool dispatchNewEvent(DispatchChain* chain, bool* prevented, std::uint32_t classId, Args... args) {
    const auto values = formatArguments<F>(args...);
    return dispatchNewEventV(chain, prevented, classId, F.letters, values.data(), std::int32_t(values.size()));
  }
  // The event built as above and not dispatched; null when none.
  template <FormatString F, typename... Args>
  EventObject* createEvent(std::uint32_t classId, Args... args) {
    const auto values = formatArguments<F>(args...);
    return createEventV(classId, F.letters, values.data(), std::int32_t(values.size()));
  }
  bool dispatchNewEventV(DispatchChain* chain, bool* prevented, std::uint32_t classId, const char* format,
                         const FormatArgument* args, std::int32_t count);
  EventObject* createEventV(std::uint32_t classId, const char* format, const FormatArgument* args,
                            std::int32_t count);

  bool dispatchSimpleEvent(String* type, bool bubbles, bool cancelable);
  // dispatchSimpleEvent here, then on every display child, depth first.
  void dispatchSimpleEventToSubtree(String* type, bool bubbles, bool cancelable);
  bool dispatchTimerEvent(String* type, bool bubbles, bool cancelable);
  // An OutputProgressEvent for the core's "outputProgress", else a ProgressEvent.
  bool dispatchProgressEvent(String* type, bool bubbles, bool cancelable, std::uint64_t bytesLoaded,
                             std::uint64_t bytesTotal);
  bool dispatchHTTPStatusEvent(String* type, bool bubbles, bool cancelable, std::int32_t status);
  bool dispatchDataEvent(String* type, bool bubbles, bool cancelable, const char* data);
  // With a key record, the event keeps its own copy of it.
  bool dispatchTextEvent(String* type, bool bubbles, bool cancelable, String* text, const SpraxKey* key);
  bool dispatchTextEventUTF8(String* type, bool bubbles, bool cancelable, const char* text);
  // Reported as unhandled when nobody listens and the level is "error".
  bool dispatchStatusEvent(String* type, bool bubbles, bool cancelable, const char* code, const char* level);
  bool dispatchNetStatusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* info);
  bool dispatchSyncEvent(String* type, bool bubbles, bool cancelable, ScriptObject* changeList);
  // The error routines report an error nobody listens to (to uncaughtError
  // listeners, else the console).
  bool dispatchErrorEvent(String* type, bool bubbles, bool cancelable, String* text, std::int32_t errorId);
  bool dispatchErrorEventById(String* type, bool bubbles, bool cancelable, std::int32_t errorId);
  // An SQLErrorEvent "error" carrying the error, when somebody listens;
  // else reportText is reported as unhandled with that event.
  bool dispatchSQLErrorEvent(ScriptObject* error, String* reportText);
  bool dispatchIOErrorEvent(String* type, bool bubbles, bool cancelable, std::int32_t errorId, String* url);
  bool dispatchFileIOErrorEvent(String* type, bool bubbles, bool cancelable, std::int32_t errorId, const char* path);
  bool dispatchSecurityErrorEvent(std::int32_t errorId, String* arg1 = nullptr, String* arg2 = nullptr,
                                  String* arg3 = nullptr);
  bool dispatchAsyncErrorEvent(const char* callbackName, Exception* caught);
  // Pointer, key, touch and gesture input: the object must be an
  // InteractiveObject. Stage coordinates are twips; dispatched (when given)
  // is set when an event was dispatched.
  bool dispatchMouseEvent(String* type, bool bubbles, bool cancelable, double stageX, double stageY,
                          ScriptObject* relatedObject, std::int32_t delta, std::int32_t clickCount,
                          bool* dispatched = nullptr);
  bool dispatchKeyboardEvent(String* type, bool bubbles, bool cancelable, std::int32_t charCode, std::int32_t keyCode,
                             std::int32_t keyLocation, bool* dispatched = nullptr);
  bool dispatchFocusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* relatedObject,
                          std::int32_t keyCode, String* direction);
  bool dispatchTouchEvent(String* type, bool bubbles, bool cancelable, const TouchEventData& touch,
                          ScriptObject* relatedObject, bool* dispatched = nullptr);
  // One event per phase bit of the record (begin, update, end, all), or one
  // with a null phase when none is set.
  bool dispatchGestureEvent(String* type, bool bubbles, bool cancelable, const GestureEventData& gesture,
                            bool* dispatched = nullptr);
  bool dispatchStageOrientationEvent(String* type, bool bubbles, bool cancelable, String* before, String* after);
  // "imeStartComposition" (an IMEEvent that neither bubbles nor cancels) on
  // the object; afterwards the input-method client a listener put on the
  // event (or none) becomes the client of the view of the object's display
  // list (else the player's). False without such a view, and for a call
  // made while the view's own dispatch runs.
  bool dispatchImeStartComposition();
  bool dispatchAccelerometerEvent(String* type, bool bubbles, bool cancelable, double timestamp, double x, double y,
                                  double z);
  bool dispatchGeolocationEvent(String* type, bool bubbles, bool cancelable, const double (&values)[8]);
  bool dispatchSampleDataEvent(String* type, bool bubbles, bool cancelable, double position, ScriptObject* data);
  bool dispatchDatagramSocketDataEvent(String* type, bool bubbles, bool cancelable, String* srcAddress,
                                       std::int32_t srcPort, String* dstAddress, std::int32_t dstPort,
                                       ScriptObject* data);
  bool dispatchServerSocketConnectEvent(String* type, bool bubbles, bool cancelable, ScriptObject* socket);
  bool dispatchDNSResolverEvent(String* type, bool bubbles, bool cancelable, String* host, ScriptObject* records);
  bool dispatchShaderEvent(String* type, bool bubbles, bool cancelable, ScriptObject* bitmapData,
                           ScriptObject* byteArray, ScriptObject* vector);

 private:
  friend class EventDispatcherTestAccess;

  [[nodiscard]] PriorityList* priorityList(bool useCapture) const;
  // How many of the count consecutive constant names from first have a
  // listener here.
  [[nodiscard]] std::int32_t countListenerTypes(std::uint32_t first, std::uint32_t count);
  // The list of a bucket for the type, its dead entries purged.
  ListenerNodeList* bucketList(PriorityBucket* bucket, String* type);
  // hasListenerOfType's search of the tables (there are tables).
  [[gnu::noinline]] bool searchListenerTables(String* type, bool checkSecurity);
  // The interned type; TypeError 2007 naming what for null.
  String* checkedType(String* type, const char* what);
  // The broadcast registrations of a type after an add (+1) or remove (-1).
  void registerBroadcast(String* type, std::int32_t change);
  [[nodiscard]] CoreDisplayList* frameDisplayList();
  void addPendingRender(ScriptSecurityContext* context);
  void removePendingRender(ScriptSecurityContext* context);
  void recordForSampler(ListenerEntry* entry);
  void forgetFromSampler(ScriptObject* listener);
  [[nodiscard]] std::uint32_t purgeStamp() const;
  // The dispatcher of the target when it is a display object, else null.
  [[nodiscard]] EventDispatcherObject* displayTarget();
  // One phase step of a propagation: the object becomes the current target
  // and its listeners run; true when a stop flag is set afterwards.
  bool deliverTo(EventDispatcherObject* object, EventObject* event, bool checkSecurity);
  // Calls one listener inside its own code context, reporting its exception.
  void callListener(PlayerDudCore* core, ScriptObject* listener, EventObject* event);
  // The report of an error or status event that nobody handles.
  void reportUnhandledEvent(EventObject* event);
  // The report's end: the creation stack appended, the event (or null)
  // offered to uncaughtError listeners, else the text to the console.
  void reportUnhandled(String* message, Atom eventAtom);
  // The typed routines' shared steps (typed_dispatch.cpp).
  template <FormatString F, typename... Extra>
  bool dispatchTyped(std::uint32_t classId, String* type, bool bubbles, bool cancelable, Extra... extra);
  template <typename Body>
  bool runInDispatchFrame(Body&& body);
  // The error and status routines' steps: inside the dispatch frame, the
  // event is dispatched when somebody listens (and it is dispatchable);
  // else, when reportText() gives a text, the text is reported with the
  // event that would have been dispatched.
  template <FormatString F, typename ReportText, typename... Args>
  bool dispatchOrReport(std::uint32_t classId, String* type, bool bubbles, bool cancelable, bool dispatchable,
                        ReportText&& reportText, Args... args);
  // The gate with only its leading checks (no test of the core's own player).
  [[nodiscard]] bool canDispatchReduced(PlayerDudCore* core, bool needPlayer) const;
  // The input routines' steps: the gate, the sampler label (when given),
  // the listener test and the dispatch frame around body(chain, prevented),
  // which answers whether it dispatched; then the dispatched flag and, with
  // renderAfter, the update-after-event step. Only InteractiveObjects raise
  // input events.
  template <typename Body>
  bool dispatchInput(String* type, const char* label, bool renderAfter, bool* dispatched, Body&& body);
  // Marks a withheld related object, propagates and reads the result;
  // false for no event.
  bool deliverInputEvent(EventObject* event, DispatchChain& chain, bool withheld, bool& prevented);
  // False when a related object is given that is no InteractiveObject (no
  // event then). Else usable is the related object, or null with withheld
  // set when this object's content and the related object's may not access
  // each other.
  bool usableRelatedObject(ScriptObject* related, ScriptObject** usable, bool* withheld);
  // The stage point in twips as local pixels of the event target.
  void stageToLocalPixels(std::int32_t x, std::int32_t y, double* localX, double* localY);
  void markRelatedObjectInaccessible(EventObject* event);
  // Renders at once when a listener asked for it, and clears the request.
  void renderAfterEventIfRequested(bool withPlayerDisplayList);

  Vxgc::WriteBarrierRC<ScriptObject> m_eventTarget;
  Vxgc::WriteBarrier<ListenerTables> m_listenerTables;
  Vxgc::WriteBarrier<CodeContext> m_codeContext;
  std::uint16_t m_dispatchDepth = 0;
  bool m_recursionReported = false;
  Vxgc::WriteBarrier<ListenerNodeList> m_allListeners;
  Vxgc::WriteBarrier<StackTrace> m_creationStack;
};

}  // namespace zemplar
