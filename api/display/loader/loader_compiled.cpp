// api/display/loader/loader_compiled.cpp: the compiled halves of sprax.display.Loader
// (the loads over a completed LoaderContext, unload, the refused child-list
// operations, uncaughtErrorEvents) and LoaderInfo (parameters, the refused
// dispatchEvent, uncaughtErrorEvents).
#include "api/display/loader/loader_info_object.h"
#include "api/display/loader/loader_object.h"
#include "api/events/event_object.h"
#include "api/net/byte_array_object.h"
#include "api/net/url_request_object.h"
#include "api/system/application_domain_object.h"
#include "api/system/security_domain_class.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::LoaderInfoObject;
using zemplar::LoaderObject;
using zemplar::MethodEnv;
using zemplar::ScriptObject;

// The class ids here are passed to playerClass() and the two error ids to throwPlayerError(), so
// the two groups are separate number spaces and must not be mixed.
constexpr std::uint32_t kIllegalOperationErrorClass = 0;
constexpr std::uint32_t kLoaderContextClass = 174;
constexpr std::uint32_t kUncaughtErrorEventsClass = 324;
constexpr std::int32_t kLoaderChildListError = 2069;
constexpr std::int32_t kLoaderInfoDispatchError = 2118;

zemplar::PlayerToplevel* toplevelOf(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }

// The offset counts bytes from the start of the object, hence the step through char*. Nothing is
// checked here: self must be non-null and the offset must belong to its class.
template <typename T>
T* slotAt(ScriptObject* self, std::size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(self) + offset);
}

void constructSuper(MethodEnv* env, ScriptObject* self) {
  // The receiver goes first in the argument array, so the count of 1 passed below means a super
  // constructor call with no arguments of its own.
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

// The noreturn mark lets the refused methods below, which have non-void return types, end in this
// call without a return statement.
[[noreturn]] void throwIllegalOperation(MethodEnv* env, std::int32_t id) {
  zemplar::PlayerToplevel* top = toplevelOf(env);
  top->playerCore()->throwPlayerError(top->playerClass(kIllegalOperationErrorClass), id);
}

// The stored UncaughtErrorEvents, made and stored on first read.
template <typename Owner>
zemplar::EventDispatcherObject* uncaughtErrorEventsOf(MethodEnv* env, Owner* self) {
  // Owner is either LoaderObject or LoaderInfoObject. The template needs just the matching pair of
  // get and set methods on the type, so both classes share one lazy creation path.
  zemplar::EventDispatcherObject* events = self->_getUncaughtErrorEvents();
  if (events != nullptr) return events;
  zemplar::PlayerToplevel* top = toplevelOf(env);
  events = static_cast<zemplar::EventDispatcherObject*>(
      top->constructWithFormat<"">(top->playerClass(kUncaughtErrorEventsClass)));
  // The new object is stored before it is returned. Without this a second read would make another
  // dispatcher, and listeners added to the first one would be lost to later readers.
  self->_setUncaughtErrorEvents(events);
  return events;
}

// The LoaderContext settings as plain C++ values, read once so that load and loadBytes pass on the
// same set. The object pointers are not owned here, and securityDomain stays null when the context
// has none.
struct LoadArguments {
  bool checkPolicyFile = false;
  zemplar::ApplicationDomainObject* applicationDomain = nullptr;
  zemplar::SecurityDomainObject* securityDomain = nullptr;
  bool allowCodeExecution = false;
  double deblockingFilter = 0;
};

LoadArguments loadArguments(MethodEnv* env, LoaderObject* self, ScriptObject* context) {
  // The context has to be completed before anything is read from it. All reads below use c and not
  // the parameter, because the parameter may be null while c is the context that was filled in.
  ScriptObject* c = sprax_display_Loader::p__buildLoaderContext(env, self, context);
  LoadArguments out;
  // This value is asked of the loader, which takes the whole context as an atom. The other
  // settings are read straight from the context's slots by offset.
  out.deblockingFilter = self->_getJPEGLoaderContextdeblockingfilter(c->toAtom());
  out.checkPolicyFile =
      zemplar::aotLoadSlotBool(env, slotAt<void>(c, offset::sprax_system_LoaderContext_checkPolicyFile)) != 0;
  out.applicationDomain = static_cast<zemplar::ApplicationDomainObject*>(
      zemplar::aotLoadSlotObj(env, slotAt<void>(c, offset::sprax_system_LoaderContext_applicationDomain)));
  out.securityDomain = static_cast<zemplar::SecurityDomainObject*>(
      zemplar::aotLoadSlotObj(env, slotAt<void>(c, offset::sprax_system_LoaderContext_securityDomain)));
  out.allowCodeExecution =
      zemplar::aotLoadSlotBool(env, slotAt<void>(c, offset::sprax_system_LoaderContext_allowLoadBytesCodeExecution)) !=
      0;
  return out;
}

}  // namespace

// ---- Loader ----

void sprax_display_Loader::iinit(MethodEnv* env, LoaderObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructSuper(env, self);
}

// Returns a context whose applicationDomain slot has been filled. A context passed in by the
// caller is changed in place: if its domain was null, the first load stores a new child domain in
// it, and a second load with the same context finds that domain and shares it. A null context gets
// a new LoaderContext on each call, so nothing is shared that way.
ScriptObject* sprax_display_Loader::p__buildLoaderContext(MethodEnv* env, LoaderObject* self, ScriptObject* context) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = toplevelOf(env);
  if (context == nullptr) context = top->constructWithFormat<"">(top->playerClass(kLoaderContextClass));
  // The slot address is worked out after the null case above, since it points into whichever
  // context is going to be returned.
  void* domainSlot = slotAt<void>(context, offset::sprax_system_LoaderContext_applicationDomain);
  if (zemplar::aotLoadSlotObj(env, domainSlot) == nullptr) {
    constexpr std::uint32_t kDomainClass = zemplar::ApplicationDomainObject::kPlayerClassId;
    auto* domainClass = static_cast<zemplar::ApplicationDomainClass*>(top->playerClass(kDomainClass));
    // The new domain is constructed with the current domain as its one argument, so the default
    // for loaded content is a child of that domain and not the domain itself.
    ScriptObject* current = domainClass->get_currentDomain();
    ScriptObject* child = top->constructWithFormat<"o">(domainClass, current);
    zemplar::aotStoreSlotObj(env, domainSlot, context, child);
  }
  return context;
}

void sprax_display_Loader::load(MethodEnv* env, LoaderObject* self, zemplar::URLRequestObject* request,
                                ScriptObject* context) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  const LoadArguments a = loadArguments(env, self, context);
  // The code execution setting is read with the others but not passed here; it matters to
  // loadBytes alone. The request goes through as given, null included.
  self->_load(request, a.checkPolicyFile, a.applicationDomain, a.securityDomain, a.deblockingFilter);
}

void sprax_display_Loader::loadBytes(MethodEnv* env, LoaderObject* self, zemplar::ByteArrayObject* bytes,
                                     ScriptObject* context) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  const LoadArguments a = loadArguments(env, self, context);
  self->_loadBytes(bytes, a.checkPolicyFile, a.applicationDomain, a.securityDomain, a.deblockingFilter,
                   a.allowCodeExecution);
}

void sprax_display_Loader::unload(MethodEnv* env, LoaderObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Shares the native _unload with unloadAndStop. Both flags are off here, so a caller who wants
  // the gc flag must go through unloadAndStop.
  self->_unload(false, false);
}

void sprax_display_Loader::unloadAndStop(MethodEnv* env, LoaderObject* self, bool gc) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  self->_unload(true, gc);
}

// This and the four methods after it refuse every call, whatever the child or index, before
// looking at any argument. The receiver is unnamed and not null-checked because it is not used.
// Native code must therefore place loaded content by another route, as
// LoaderInfoObject::setLoadedContent does through placeContent.
zemplar::DisplayObject* sprax_display_Loader::addChild(MethodEnv* env, LoaderObject*, zemplar::DisplayObject*) {
  const zemplar::CompiledFrame frame(env);
  throwIllegalOperation(env, kLoaderChildListError);
}

zemplar::DisplayObject* sprax_display_Loader::addChildAt(MethodEnv* env, LoaderObject*, zemplar::DisplayObject*,
                                                         std::int32_t) {
  const zemplar::CompiledFrame frame(env);
  throwIllegalOperation(env, kLoaderChildListError);
}

zemplar::DisplayObject* sprax_display_Loader::removeChild(MethodEnv* env, LoaderObject*, zemplar::DisplayObject*) {
  const zemplar::CompiledFrame frame(env);
  throwIllegalOperation(env, kLoaderChildListError);
}

zemplar::DisplayObject* sprax_display_Loader::removeChildAt(MethodEnv* env, LoaderObject*, std::int32_t) {
  const zemplar::CompiledFrame frame(env);
  throwIllegalOperation(env, kLoaderChildListError);
}

void sprax_display_Loader::setChildIndex(MethodEnv* env, LoaderObject*, zemplar::DisplayObject*, std::int32_t) {
  const zemplar::CompiledFrame frame(env);
  throwIllegalOperation(env, kLoaderChildListError);
}

zemplar::EventDispatcherObject* sprax_display_Loader::get_uncaughtErrorEvents(MethodEnv* env, LoaderObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return uncaughtErrorEventsOf(env, self);
}

// ---- LoaderInfo ----

void sprax_display_LoaderInfo::iinit(MethodEnv* env, LoaderInfoObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructSuper(env, self);
}

// A new plain object with a copy of every enumerable name and value.
Atom sprax_display_LoaderInfo::get_parameters(MethodEnv* env, LoaderInfoObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = toplevelOf(env);
  ScriptObject* copy = top->objectClass()->newInstance();
  // The arguments may be undefined, as when no movie was ever found. The copy is then returned
  // empty, so script gets an object and not null in that case too.
  const Atom args = self->_getArgs();
  if (zemplar::atom::isNonNull(args, zemplar::AtomKind::Object)) {
    ScriptObject* source = zemplar::atom::pointer<ScriptObject>(args);
    // Index 0 asks for the first entry, and each index returned is fed back in to reach the next.
    // A result of 0 or less ends the walk, so a source without entries skips the loop.
    for (std::int32_t i = source->nextNameIndex(0); i > 0; i = source->nextNameIndex(i)) {
      const Atom name = source->nextName(i);
      // The name comes as an atom and is turned into a string because the property is set by
      // string name. Writing to the copy keeps script changes to the result away from the stored
      // parameters.
      top->setPublicProperty(copy->toAtom(), env->core()->atomToString(name), source->nextValue(i));
    }
  }
  return copy->toAtom();
}

// Refuses events sent by script without looking at the event. The class's own events, such as
// "init" and "complete", are raised natively through dispatchSimpleEvent and its relatives and do
// not pass through here.
bool sprax_display_LoaderInfo::dispatchEvent(MethodEnv* env, LoaderInfoObject*, zemplar::EventObject*) {
  const zemplar::CompiledFrame frame(env);
  throwIllegalOperation(env, kLoaderInfoDispatchError);
}

zemplar::EventDispatcherObject* sprax_display_LoaderInfo::get_uncaughtErrorEvents(MethodEnv* env,
                                                                                 LoaderInfoObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return uncaughtErrorEventsOf(env, self);
}

}  // namespace aot::player
