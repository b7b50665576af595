// api/events/event_dispatcher_object.cpp: the dispatcher's construction and
// its listener registry: adding, finding, removing and purging listeners,
// and the registrations outside the object that follow them.
#include "api/events/event_dispatcher_object.h"

#include <cassert>

#include "api/events/listener_registry.h"
#include "gc/gc_roots.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "vm/core/array_object.h"
#include "vm/core/call_stack.h"
#include "vm/core/dud_core.h"
#include "vm/core/function_object.h"
#include "vm/core/string.h"

namespace zemplar {

// ---- the chain ----

ScriptObject* DispatchChain::at(std::uint32_t i) const { return m_elements.get(i)->get<ScriptObject>(); }

// Display objects are held through weak references, so the chain alone does not keep them alive.
// The first append reserves kInitialCapacity slots, which spares short chains from growing step by
// step.
void DispatchChain::append(ScriptObject* displayObject) {
  if (m_elements.capacity() < kInitialCapacity) m_elements.ensureCapacity(kInitialCapacity);
  m_elements.add(m_elements.gc()->getWeakRef(displayObject));
}

// ---- construction ----

EventDispatcherObject::EventDispatcherObject(VTable* ivtable, ScriptObject* prototype)
    : PlayerScriptObject(ivtable, prototype) {
  // The code context that is current at construction is kept for the life of the object;
  // getSecurityContext answers from it later, whatever code is running then.
  m_codeContext = core()->codeContext();
}

EventDispatcherObject::~EventDispatcherObject() {
  m_dispatchDepth = 0;
  m_recursionReported = false;
  m_creationStack = nullptr;
  m_listenerTables = nullptr;
  m_allListeners = nullptr;
  m_eventTarget.clear();
}

// An estimate with fixed sizes: two buckets whose type tables have capacity 4 add 4 + 8 for the
// list and 2 * (20 + 16) for the buckets, 84 bytes in all. The node lists and entries themselves
// are not counted.
std::uint32_t EventDispatcherObject::bytesUsed() const {
  std::uint32_t bytes = ScriptObject::bytesUsed();
  ListenerTables* tables = m_listenerTables;
  if (tables == nullptr) return bytes;
  for (PriorityList* list : {tables->capture.get(), tables->bubble.get()}) {
    if (list == nullptr) continue;
    bytes += 4 + 4 * list->length();
    for (std::uint32_t i = 0; i < list->length(); ++i) bytes += 20 + 4 * list->at(i)->types()->capacity();
  }
  return bytes;
}

// The checked way from a script object to a dispatcher: the class test must pass before the
// static_cast is valid. Null, a missing toplevel and an object of another class all give null.
EventDispatcherObject* EventDispatcherObject::asDispatcher(ScriptObject* object) {
  if (object == nullptr) return nullptr;
  auto* toplevel = static_cast<PlayerToplevel*>(object->toplevel());
  if (toplevel == nullptr || !toplevel->isPlayerClassInstance(object->toAtom(), kEventDispatcherClass)) return nullptr;
  return static_cast<EventDispatcherObject*>(object);
}

// Non-null only when the event target is itself a dispatcher and a display object. The frame and
// render registrations depend on this.
EventDispatcherObject* EventDispatcherObject::displayTarget() {
  EventDispatcherObject* target = asDispatcher(eventTarget());
  return target != nullptr && target->isDisplayObject() ? target : nullptr;
}

// ---- small helpers ----

String* EventDispatcherObject::checkedType(String* type, const char* what) {
  // Returns the interned string, which later code relies on: event types are compared with the
  // constant names by pointer, not by content. A null type must not get past the throw, since it
  // would be interned next.
  PlayerDudCore* core = playerCore();
  if (type == nullptr) core->throwPlayerError(toplevel()->typeErrorClass(), 2007, core->newConstantStringLatin1(what));
  return core->internString(type);
}

// The collector's sweep count. It goes to purgeDead and removeEntriesOfMovie as the stamp, so it
// moves with collections and not with time.
std::uint32_t EventDispatcherObject::purgeStamp() const { return core()->getGC()->getSweeps(); }

// Null both before the first listener is added and when the requested phase has no list yet.
PriorityList* EventDispatcherObject::priorityList(bool useCapture) const {
  ListenerTables* tables = m_listenerTables;
  if (tables == nullptr) return nullptr;
  return useCapture ? tables->capture.get() : tables->bubble.get();
}

// A lookup with a side effect: dead entries are purged from the list found and from the sampler's
// list before it returns. The list can therefore come back non-null but empty, which is why
// callers test its length, and an index taken earlier may no longer fit.
ListenerNodeList* EventDispatcherObject::bucketList(PriorityBucket* bucket, String* type) {
  ListenerNodeList* list = bucket->types()->get(type);
  const std::uint32_t stamp = purgeStamp();
  if (list != nullptr) list->purgeDead(stamp);
  if (m_allListeners != nullptr) m_allListeners->purgeDead(stamp);
  return list;
}

ScriptSecurityContext* EventDispatcherObject::getSecurityContext() const {
  auto* context = static_cast<PlayerCodeContext*>(m_codeContext.get());
  return context != nullptr ? context->securityContext() : nullptr;
}

bool EventDispatcherObject::canDispatchEvents(PlayerDudCore* core) const {
  return !core->isDestroying() && !core->scriptsTerminated() && !core->host()->scriptsBlocked();
}

// Taking a stack trace has a cost, so it is done only while a debugger is present; otherwise
// m_creationStack stays null.
void EventDispatcherObject::captureCreationStack() {
  DudCore* c = core();
  if (c->debugger() != nullptr) m_creationStack = captureStackTrace(c);
}

bool EventDispatcherObject::isDisplayObjectOnStage() {
  EventDispatcherObject* target = displayTarget();
  return target != nullptr && target->displayStage() != nullptr;
}

namespace {

// The type is one of the count consecutive constant names from first.
bool isConstantNameInRange(const String* type, const PlayerDudCore* core, std::uint32_t first, std::uint32_t count) {
  // Compares pointers, so the type must be interned; an equal string that is not interned would
  // not match. The constants of a group must stay consecutive for the range to be right.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (type == core->constantString(first + i)) return true;
  }
  return false;
}

}  // namespace

bool EventDispatcherObject::isTouchEventType(const String* type, const PlayerDudCore* core) {
  return isConstantNameInRange(type, core, PlayerConstantStrings::kFirstTouchType, PlayerConstantStrings::kTouchTypeCount);
}

bool EventDispatcherObject::isGestureEventType(const String* type, const PlayerDudCore* core) {
  return isConstantNameInRange(type, core, PlayerConstantStrings::kFirstGestureType,
                               PlayerConstantStrings::kGestureTypeCount);
}

// Counts types that have a listener, not listeners: three listeners for one type and one for
// another give 2. The security check is on, so listeners the running code may not see do not
// count.
std::int32_t EventDispatcherObject::countListenerTypes(std::uint32_t first, std::uint32_t count) {
  PlayerDudCore* core = playerCore();
  std::int32_t n = 0;
  for (std::uint32_t i = 0; i < count; ++i) n += hasListenerOfType(core->constantString(first + i), true) ? 1 : 0;
  return n;
}

std::int32_t EventDispatcherObject::countTouchListenerTypes() {
  return countListenerTypes(PlayerConstantStrings::kFirstTouchType, PlayerConstantStrings::kTouchTypeCount);
}

std::int32_t EventDispatcherObject::countGestureListenerTypes() {
  return countListenerTypes(PlayerConstantStrings::kFirstGestureType, PlayerConstantStrings::kGestureTypeCount);
}

// ---- lookups ----

ListenerNodeList* EventDispatcherObject::findListener(String* type, bool useCapture, ScriptObject* listener,
                                                      std::int32_t* index, bool skipPriority, std::int32_t priority) {
  PriorityList* priorities = priorityList(useCapture);
  if (priorities == nullptr) return nullptr;
  for (std::uint32_t b = 0; b < priorities->length(); ++b) {
    PriorityBucket* bucket = priorities->at(b);
    // With skipPriority the bucket of the given priority is passed over and the others are
    // searched. addEventListener uses this to find the listener under a different priority;
    // removeEventListener searches all buckets.
    if (skipPriority && bucket->priority() == priority) continue;
    ListenerNodeList* list = bucketList(bucket, type);
    if (list == nullptr) continue;
    const std::int32_t i = list->find(listener);
    if (i < 0) continue;
    // Written only on success. The index holds until the list next changes, so the caller must use
    // it before another lookup can purge entries.
    if (index != nullptr) *index = i;
    return list;
  }
  return nullptr;
}

ListenerNodeList* EventDispatcherObject::getListenerList(String* type, bool useCapture, std::int32_t priority,
                                                         bool create) {
  // Even with create set, the tables must exist already; addEventListener makes them before it
  // calls this.
  ListenerTables* tables = m_listenerTables;
  if (tables == nullptr) return nullptr;
  Vxgc::GC* gc = core()->getGC();
  PriorityList* priorities = priorityList(useCapture);
  if (priorities == nullptr) {
    if (!create) return nullptr;
    priorities = new (gc) PriorityList(gc);
    if (useCapture) {
      tables->capture = priorities;
    } else {
      tables->bubble = priorities;
    }
  }
  // Only a creating call may add a bucket. A plain lookup leaves the structure as it was, apart
  // from the purge in bucketList.
  PriorityBucket* bucket = create ? priorities->findOrCreate(priority) : priorities->find(priority);
  if (bucket == nullptr) return nullptr;
  ListenerNodeList* list = bucketList(bucket, type);
  if (list != nullptr || !create) return list;
  list = new (gc) ListenerNodeList(gc, 1);
  bucket->types()->put(type, list);
  return list;
}

bool EventDispatcherObject::hasListenerOfType(String* type, bool checkSecurity) {
  // Most objects of a dispatch chain have no listener at all: they are
  // answered without setting up the frame the search needs.
  if (m_listenerTables == nullptr) return false;
  return searchListenerTables(type, checkSecurity);
}

bool EventDispatcherObject::searchListenerTables(String* type, bool checkSecurity) {
  // Capture listeners are answered first and without the access check, which applies to the bubble
  // lists only.
  if (PriorityList* capture = priorityList(true)) {
    for (std::uint32_t b = 0; b < capture->length(); ++b) {
      ListenerNodeList* list = bucketList(capture->at(b), type);
      if (list != nullptr && list->length() > 0) return true;
    }
  }
  PriorityList* bubble = priorityList(false);
  if (bubble == nullptr) return false;
  // The check concerns only dispatchers whose event target is a LoaderInfo. For other targets any
  // live listener is enough.
  const bool guarded =
      checkSecurity && playerToplevel()->isPlayerClassInstance(eventTarget()->toAtom(), kLoaderInfoClass);
  for (std::uint32_t b = 0; b < bubble->length(); ++b) {
    ListenerNodeList* list = bucketList(bubble->at(b), type);
    if (list == nullptr || list->length() == 0) continue;
    if (!guarded) return true;
    // A LoaderInfo's listeners count for code that can access their
    // registering code; without running code none does.
    PlayerCodeContext* running = playerCore()->currentCodeContext();
    ScriptSecurityContext* caller = running != nullptr ? running->securityContext() : nullptr;
    if (caller == nullptr) continue;
    for (std::uint32_t i = 0; i < list->length(); ++i) {
      // One accessible listener settles the answer; a bucket with none lets the search go on to
      // the next priority.
      if (caller->canAccess(list->at(i)->securityContext(), true)) return true;
    }
  }
  return false;
}

// ---- adding and removing ----

bool EventDispatcherObject::addEventListener(String* typeName, ScriptObject* listener, bool useCapture,
                                             std::int32_t priority, bool useWeakReference) {
  // From here on the interned string is used for lookup and comparison, while listenersChanged
  // gets the string as the caller passed it.
  String* type = checkedType(typeName, "type");
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  if (listener == nullptr) core->throwPlayerError(toplevel->typeErrorClass(), 2007, core->newConstantStringLatin1("listener"));
  if (!core->isCallableObject(listener)) {
    core->throwPlayerError(toplevel->argumentErrorClass(), 2005, core->newConstantStringLatin1("1"),
                           core->newConstantStringLatin1("Function"));
  }
  // A listener is held at one priority per type and phase. Added at priority 0 and then again at
  // 5, it is found in the other bucket and stays at 0; it has to be removed before its priority
  // can change.
  if (findListener(type, useCapture, listener, nullptr, true, priority) != nullptr) return false;
  Vxgc::GC* gc = core->getGC();
  // Must come before getListenerList, which gives null without tables, and before
  // registerBroadcast, which dereferences them.
  if (m_listenerTables == nullptr) m_listenerTables = new (gc) ListenerTables(gc);
  ListenerNodeList* list = getListenerList(type, useCapture, priority, true);
  // The entry remembers the script player and security context current at registration. The first
  // lets removeListenersOfScriptPlayer pick it out, the second serves the access check in
  // searchListenerTables.
  ScriptMovie* movie = toplevel->getCurrentScriptPlayer();
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  // The weak flag is taken from whether a different object came back, not from the argument, so it
  // describes what the entry really holds.
  ScriptObject* held = useWeakReference ? core->makeWeakListener(listener) : listener;
  auto* entry = new (gc) ListenerEntry(held, held != listener, context, movie);
  // Catches the same listener at the same priority, which the search above skipped. Returning here
  // leaves all counts and outside registrations untouched, so they stay in step with the entries.
  if (list->containsDuplicate(entry, listener)) {
    entry->clearListener();
    return false;
  }
  list->append(entry);
  if (type == core->constantString(PlayerConstantStrings::kUncaughtError)) core->addUncaughtErrorListener();
  registerBroadcast(type, 1);
  recordForSampler(entry);
  listenersChanged(typeName);
  return true;
}

bool EventDispatcherObject::removeEventListener(String* typeName, ScriptObject* listener, bool useCapture) {
  String* type = checkedType(typeName, "type");
  PlayerDudCore* core = playerCore();
  if (listener == nullptr)
    core->throwPlayerError(toplevel()->typeErrorClass(), 2007, core->newConstantStringLatin1("listener"));
  std::int32_t index = -1;
  // The priority argument is ignored because skipPriority is false. One match is enough, since
  // addEventListener refuses a second entry for the same listener, type and phase.
  ListenerNodeList* list = findListener(type, useCapture, listener, &index, false, 0);
  if (list == nullptr) return false;
  if (type == core->constantString(PlayerConstantStrings::kUncaughtError)) core->removeUncaughtErrorListener();
  // Nothing between findListener and this line looks up a list again, so the index is still valid.
  // The outside registrations are then undone one for one with the steps of addEventListener.
  list->removeAt(std::uint32_t(index));
  registerBroadcast(type, -1);
  listenersChanged(typeName);
  forgetFromSampler(listener);
  return true;
}

// The flat list is built only while a sampler is present, so get_listeners gives null for an
// object whose listeners were all added without one.
void EventDispatcherObject::recordForSampler(ListenerEntry* entry) {
  DudCore* c = core();
  if (c->sampler() == nullptr) return;
  if (m_allListeners == nullptr) m_allListeners = new (c->getGC()) ListenerNodeList(c->getGC(), 1);
  m_allListeners->append(entry);
}

void EventDispatcherObject::forgetFromSampler(ScriptObject* listener) {
  if (m_allListeners == nullptr) return;
  // The match is by listener alone, not by type. That is enough, because get_listeners reports
  // only the listeners and not what they listen for.
  const std::int32_t i = m_allListeners->find(listener);
  if (i >= 0) m_allListeners->removeAt(std::uint32_t(i));
}

// ---- registrations outside the object ----

CoreDisplayList* EventDispatcherObject::frameDisplayList() {
  CoreDisplayList* dl = getDisplayList();
  return dl != nullptr ? dl : playerCore()->host()->mainDisplayList();
}

namespace {

// Counts one more (change +1) or one fewer (-1, only while above 0)
// registration; true when the count left or reached 0, so the object joins
// or leaves its broadcast list.
bool changeBroadcastCount(std::int32_t& count, std::int32_t change) {
  // Going 0, 1, 2 the first step returns true and the second false; going back 2, 1, 0 only the
  // step to 0 returns true. A further decrease stays at 0 and returns false.
  if (change > 0) return ++count == 1;
  if (count <= 0) return false;
  return --count == 0;
}

}  // namespace

// Mirrors one added (+1) or removed (-1) listener in the lists outside this object. The tables
// must exist: addEventListener has just made or used them, and removeEventListener has just found
// an entry in them.
void EventDispatcherObject::registerBroadcast(String* type, std::int32_t change) {
  PlayerDudCore* core = playerCore();
  const auto is = [&](std::uint32_t index) { return type == core->constantString(index); };
  CoreDisplayList* dl = getDisplayList();
  if (dl != nullptr && isTouchEventType(type, core)) dl->changeTouchListenerCount(change);
  if (dl != nullptr && isGestureEventType(type, core)) dl->changeGestureListenerCount(change);

  ListenerTables& tables = *m_listenerTables;
  using Frame = CoreDisplayList::FrameEventList;
  struct FrameType {
    std::uint32_t name;
    Frame list;
    // A pointer to the counter's member, so one loop can serve all three frame events.
    std::int32_t ListenerTables::*count;
  };
  static constexpr FrameType kFrameTypes[] = {
      {PlayerConstantStrings::kEnterFrame, Frame::kEnterFrame, &ListenerTables::enterFrameCount},
      {PlayerConstantStrings::kFrameConstructed, Frame::kFrameConstructed, &ListenerTables::frameConstructedCount},
      {PlayerConstantStrings::kExitFrame, Frame::kExitFrame, &ListenerTables::exitFrameCount},
  };
  for (const FrameType& f : kFrameTypes) {
    if (!is(f.name) || displayTarget() == nullptr) continue;
    CoreDisplayList* frames = frameDisplayList();
    // The display list is tested first, so without one the count does not move either. With two
    // listeners for one frame event the object joins the list once, at the first, and leaves when
    // the last is removed.
    if (frames == nullptr || !changeBroadcastCount(tables.*f.count, change)) return;
    if (change > 0) {
      frames->addFrameEventListener(f.list, this);
    } else {
      frames->removeFrameEventListener(f.list, this);
    }
    return;
  }

  const bool activate = is(PlayerConstantStrings::kActivate);
  if (activate || is(PlayerConstantStrings::kDeactivate)) {
    // Targets that are native windows stay out of both lists, and their counts are not touched.
    if (playerToplevel()->isPlayerClassInstance(eventTarget()->toAtom(), kNativeWindowClass)) return;
    BroadcastList& list = activate ? core->activateList() : core->deactivateList();
    if (!changeBroadcastCount(activate ? tables.activateCount : tables.deactivateCount, change)) return;
    if (change > 0) {
      static_cast<void>(list.add(this));
    } else {
      static_cast<void>(list.remove(this));
    }
    return;
  }

  // Render registrations are kept per security context instead of by count, so they are passed on
  // for each change along with the context of the running code.
  if (is(PlayerConstantStrings::kRender)) {
    if (displayTarget() == nullptr) return;
    ScriptSecurityContext* context = playerToplevel()->getCurrentSecurityContext();
    if (dl != nullptr) {
      if (change > 0) {
        dl->addRenderListener(this, context);
      } else {
        dl->removeRenderListener(this, context);
      }
    } else if (change > 0) {
      // Without a display list there is nowhere to register yet. The context is remembered until
      // flushPendingRendersInSubtree finds a display list.
      addPendingRender(context);
    } else {
      removePendingRender(context);
    }
    return;
  }

  if (change > 0 && is(PlayerConstantStrings::kAllComplete)) {
    if (playerToplevel()->getCurrentSecurityContext()->sandboxType() == ScriptSecurityContext::kLocalTrusted)
      core->addAllCompleteListener(this);
  }
}

// Keeps each context at most once, however many render listeners it adds; removePendingRender can
// therefore stop at its first match.
void EventDispatcherObject::addPendingRender(ScriptSecurityContext* context) {
  auto& pending = m_listenerTables->pendingRenders;
  for (std::uint32_t i = 0; i < pending.length(); ++i) {
    if (pending.get(i) == context) return;
  }
  pending.add(context);
}

void EventDispatcherObject::removePendingRender(ScriptSecurityContext* context) {
  auto& pending = m_listenerTables->pendingRenders;
  for (std::uint32_t i = 0; i < pending.length(); ++i) {
    if (pending.get(i) != context) continue;
    // Closes the gap and keeps the order: removing b from a, b, c copies c into slot 1, then drops
    // the duplicate at the end.
    for (std::uint32_t j = i + 1; j < pending.length(); ++j) pending.set(j - 1, pending.get(j));
    pending.removeLast();
    return;
  }
}

// Children are handled before the object itself, and the recursion covers the whole subtree. An
// object still without a display list keeps its pending contexts for a later call.
void EventDispatcherObject::flushPendingRendersInSubtree(bool withSubtree) {
  if (withSubtree) {
    for (EventDispatcherObject* child = firstDisplayChild(); child != nullptr; child = child->nextDisplaySibling())
      child->flushPendingRendersInSubtree(true);
  }
  ListenerTables* tables = m_listenerTables;
  if (tables == nullptr) return;
  CoreDisplayList* dl = getDisplayList();
  if (dl == nullptr) return;
  for (std::uint32_t i = 0; i < tables->pendingRenders.length(); ++i)
    dl->addRenderListener(this, tables->pendingRenders.get(i));
  // Emptied once handed over, so a second flush does not register the same contexts again.
  tables->pendingRenders.destroy();
}

// ---- dropping registrations at once ----

void EventDispatcherObject::removeListenersOfScriptPlayer(ScriptMovie* movie) {
  // Goes through both phases and every bucket, then the sampler's list, dropping the entries whose
  // registering player is movie. Buckets and lists stay in place and may be left empty.
  const std::uint32_t stamp = purgeStamp();
  for (PriorityList* priorities : {priorityList(true), priorityList(false)}) {
    if (priorities == nullptr) continue;
    for (std::uint32_t b = 0; b < priorities->length(); ++b) {
      priorities->at(b)->types()->forEachList(
          [&](ListenerNodeList* list) { list->removeEntriesOfMovie(movie, stamp); });
    }
  }
  if (m_allListeners != nullptr) m_allListeners->removeEntriesOfMovie(movie, stamp);
}

void EventDispatcherObject::removeAllListeners() {
  if (ListenerTables* tables = m_listenerTables) {
    // The render registration is dropped for the running code's context:
    // asked first, so that without running code nothing changes.
    ScriptSecurityContext* context = playerToplevel()->getCurrentSecurityContext();
    PlayerDudCore* core = playerCore();
    if (CoreDisplayList* frames = frameDisplayList()) {
      using Frame = CoreDisplayList::FrameEventList;
      // The object is in each frame list at most once, whatever its count, so one removal is
      // enough. The activate and deactivate lists below work the same way.
      if (tables->enterFrameCount != 0) frames->removeFrameEventListener(Frame::kEnterFrame, this);
      if (tables->frameConstructedCount != 0) frames->removeFrameEventListener(Frame::kFrameConstructed, this);
      if (tables->exitFrameCount != 0) frames->removeFrameEventListener(Frame::kExitFrame, this);
    }
    if (tables->activateCount != 0) static_cast<void>(core->activateList().remove(this));
    if (tables->deactivateCount != 0) static_cast<void>(core->deactivateList().remove(this));
    // No count exists for render listeners, so the removal is made without asking whether there
    // were any.
    if (CoreDisplayList* dl = getDisplayList()) {
      dl->removeRenderListener(this, context);
    } else {
      removePendingRender(context);
    }
    // Must come after the steps above: the counts are read from the tables, and
    // removePendingRender reaches the pending contexts through this field.
    m_listenerTables = nullptr;
  }
  m_allListeners = nullptr;
  m_creationStack = nullptr;
}

// ---- natives ----

void EventDispatcherObject::ctor(ScriptObject* target) {
  // Null is skipped, so m_eventTarget is set only for a dispatcher that acts on behalf of another
  // object.
  if (target != nullptr) m_eventTarget = target;
}

// Whether the listener was really added is known to native callers of addEventListener only;
// script gets no result and no error for a duplicate.
void EventDispatcherObject::scriptAddEventListener(String* type, FunctionObject* listener, bool useCapture,
                                                   std::int32_t priority, bool useWeakReference) {
  static_cast<void>(addEventListener(type, listener, useCapture, priority, useWeakReference));
}

void EventDispatcherObject::scriptRemoveEventListener(String* type, FunctionObject* listener, bool useCapture) {
  static_cast<void>(removeEventListener(type, listener, useCapture));
}

// The access check is on, so for a LoaderInfo the answer depends on the code that asks.
bool EventDispatcherObject::hasEventListener(String* type) {
  return hasListenerOfType(checkedType(type, "type"), true);
}

bool EventDispatcherObject::willTrigger(String* type) {
  return willTriggerType(checkedType(type, "type"), true, nullptr);
}

ArrayObject* EventDispatcherObject::get_listeners() {
  ListenerNodeList* all = m_allListeners;
  if (all == nullptr) return nullptr;
  ArrayObject* array = toplevel()->newArray(all->length());
  for (std::uint32_t i = 0; i < all->length();) {
    ScriptObject* live = all->at(i)->liveListener();
    if (live == nullptr) {
      // The next entry moves into slot i, so the index must not advance here. Weakly held
      // listeners that are gone are dropped from the list on the way and do not appear in the
      // result.
      all->removeAt(i);
      continue;
    }
    const Atom value = live->toAtom();
    static_cast<void>(array->push(&value, 1));
    ++i;
  }
  return array;
}

}  // namespace zemplar
