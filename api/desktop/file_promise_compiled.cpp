// api/desktop/file_promise_compiled.cpp: the compiled half of
// FilePromiseWrapper. A wrapper hands one promise's operations to the
// native side and, for an asynchronous promise, forwards the events of the
// data source its open returned; close removes the same listeners. isAsync
// is asked again on every open and close.
#include "api/desktop/clipboard_objects.h"
#include "api/display/display_compiled_support.h"
#include "player/core/player_class_closure.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::FilePromiseWrapperObject;
using zemplar::MethodEnv;
using zemplar::ScriptObject;

namespace file_promise {

// Carries calls in both directions between a script's file promise and the native half of its
// wrapper. Outward, open, close, reportError, relativePath and isAsync reach the promise through
// its public names; inward, the data source's events arrive at the p_on methods, which unpack them
// into plain native arguments. Two slots carry the state: iinit fills _filePromise, which every
// outward call needs, and p_open fills _dataSource, which p_close reads to find where the
// listeners were added.
constexpr std::uint32_t kIEventDispatcher = 98;
constexpr std::uint32_t kIDataInput = 231;

// toAtom cannot be called through a null pointer, so null is mapped to the null object atom here.
Atom atomOf(ScriptObject* object) { return object != nullptr ? object->toAtom() : zemplar::atom::kNullObject; }

// The way back from atomOf: null, undefined and values that are not objects, such as numbers, all
// give nullptr.
ScriptObject* objectOf(Atom value) {
  return zemplar::atom::isNonNull(value, zemplar::AtomKind::Object) ? zemplar::atom::pointer<ScriptObject>(value)
                                                                      : nullptr;
}

ScriptObject* promiseOf(MethodEnv* env, FilePromiseWrapperObject* self) {
  zemplar::display_compiled::checkReceiver(env, self);
  ScriptObject* promise = self->m_slots._filePromise;
  // iinit accepts a null promise, so a missing one shows up here, at the first operation, and not
  // at construction.
  if (promise == nullptr) zemplar::aotThrowNullReference(env);
  return promise;
}

Atom callOn(MethodEnv* env, ScriptObject* receiver, const char* name, std::initializer_list<Atom> args = {}) {
  if (receiver == nullptr) zemplar::aotThrowNullReference(env);
  // The argument list lives until the caller's full expression ends, so passing its begin pointer
  // is valid for the length of the call.
  return zemplar::compiled::callPublic(env, receiver->toAtom(), name, std::int32_t(args.size()), args.begin());
}

bool isAsync(MethodEnv* env, FilePromiseWrapperObject* self) {
  // Reads the promise's property anew and converts it to a boolean, so a script getter behind it
  // runs on each call.
  return env->core()->toBoolean(zemplar::compiled::getPublic(env, promiseOf(env, self)->toAtom(), "isAsync"));
}

// The nine event types a data source reports, with the wrapper method that
// forwards each, in registration order.
struct Forward {
  const char* type;
  // Looked up by name on the wrapper at run time, so it must match a script method of
  // FilePromiseWrapper exactly.
  const char* method;
};
// Types share a method when the same fields are forwarded: open, close and complete all reach
// onDataSourceEvent, which passes the type on so that the native side can tell them apart.
constexpr Forward kForwards[] = {{"open", "onDataSourceEvent"},
                                 {"close", "onDataSourceEvent"},
                                 {"complete", "onDataSourceEvent"},
                                 {"progress", "onDataSourceProgress"},
                                 {"socketData", "onDataSourceProgress"},
                                 {"ioError", "onDataSourceIOError"},
                                 {"securityError", "onDataSourceSecurityError"},
                                 {"httpStatus", "onHTTPStatus"},
                                 {"httpResponseStatus", "onHTTPStatus"}};

// Adding and removing share this loop and differ only in the operation name, so the two sets of
// listeners cannot drift apart.
void forwardEvents(MethodEnv* env, FilePromiseWrapperObject* self, ScriptObject* dispatcher, const char* operation) {
  if (dispatcher == nullptr) return;
  zemplar::DudCore* core = env->core();
  for (const Forward& f : kForwards) {
    // removeEventListener finds a listener by identity, so removal relies on getMethodClosure
    // giving the same closure for a method as it gave when the listener was added.
    ScriptObject* listener = zemplar::PlayerScriptObject::getMethodClosure(self, f.method);
    callOn(env, dispatcher, operation, {core->internConstantString(f.type)->toAtom(), atomOf(listener)});
  }
}

// The data source as an event dispatcher: null when it is none.
ScriptObject* asDispatcher(MethodEnv* env, Atom source) {
  ScriptObject* object = objectOf(source);
  if (object == nullptr) return nullptr;
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // Null stands both for no source and for a source of the wrong kind; p_open rules out the first
  // before calling, so there null means the wrong kind.
  return toplevel->isPlayerClassInstance(source, kIEventDispatcher) ? object : nullptr;
}

}  // namespace file_promise


// The promise is kept, then the five operations go to the native side.
void sprax_desktop_FilePromiseWrapper::iinit(MethodEnv* env, FilePromiseWrapperObject* self, ScriptObject* promise) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::constructBase(env, self);
  // The slot is written through aotStoreSlotObj, which is also given the owning object, and not by
  // plain assignment; p_open does the same for _dataSource.
  zemplar::aotStoreSlotObj(env, &self->m_slots._filePromise, self, promise);
  const auto closure = [&](const char* name) {
    return reinterpret_cast<zemplar::FunctionObject*>(zemplar::PlayerScriptObject::getMethodClosure(self, name));
  };
  // The order is the contract: all five parameters have the same type, so swapped closures would
  // still compile.
  self->nativeInitMethodClosures(closure("open"), closure("close"), closure("reportError"), closure("relativePath"),
                                 closure("isAsync"));
}

ScriptObject* sprax_desktop_FilePromiseWrapper::get_filePromise(MethodEnv* env, FilePromiseWrapperObject* self) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  // Gives back a null promise as it is, where promiseOf would throw.
  return self->m_slots._filePromise;
}

// The source must be a data input, and an asynchronous promise's also an
// event dispatcher (TypeError 1034 otherwise); a null source gets no
// listeners.
ScriptObject* sprax_desktop_FilePromiseWrapper::p_open(MethodEnv* env, FilePromiseWrapperObject* self) {
  const zemplar::CompiledFrame frame(env);
  // promiseOf also checks the receiver, so there is no separate check here.
  const Atom source = file_promise::callOn(env, file_promise::promiseOf(env, self), "open");
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // Null and undefined pass; a number or a string is neither, and is no data input, so it ends in
  // error 1034.
  if (!zemplar::atom::isNullOrUndefined(source) && !toplevel->isPlayerClassInstance(source, file_promise::kIDataInput))
    toplevel->throwTypeErrorArgs(1034, env->core()->atomToString(source),
                                 env->core()->internConstantString("sprax.utils::IDataInput"));
  // Stored after the test above, so a value that is no data input does not replace the source
  // held. An undefined source is stored as null.
  zemplar::aotStoreSlotObj(env, &self->m_slots._dataSource, self, file_promise::objectOf(source));
  // isAsync is asked first, even for a null source. The second test keeps a null source from being
  // reported as a failed conversion to IEventDispatcher.
  if (file_promise::isAsync(env, self) && file_promise::objectOf(source) != nullptr) {
    ScriptObject* dispatcher = file_promise::asDispatcher(env, source);
    if (dispatcher == nullptr) {
      toplevel->throwTypeErrorArgs(1034, env->core()->atomToString(source),
                                   env->core()->internConstantString("sprax.events::IEventDispatcher"));
    }
    file_promise::forwardEvents(env, self, dispatcher, "addEventListener");
  }
  // Answers from the slot, so a promise whose open returned undefined gives null here.
  return self->m_slots._dataSource;
}

void sprax_desktop_FilePromiseWrapper::p_close(MethodEnv* env, FilePromiseWrapperObject* self) {
  const zemplar::CompiledFrame frame(env);
  // Listeners go before the promise is closed, so a close event raised during its close call no
  // longer reaches this wrapper. Without an earlier open, _dataSource is null, asDispatcher
  // answers null and forwardEvents returns at once.
  if (file_promise::isAsync(env, self))
    file_promise::forwardEvents(env, self, file_promise::asDispatcher(env, file_promise::atomOf(self->m_slots._dataSource)), "removeEventListener");
  // Runs for synchronous promises too; what the promise's close returns is dropped.
  static_cast<void>(file_promise::callOn(env, file_promise::promiseOf(env, self), "close"));
}

void sprax_desktop_FilePromiseWrapper::p_reportError(MethodEnv* env, FilePromiseWrapperObject* self,
                                                     zemplar::TextEventObject* e) {
  const zemplar::CompiledFrame frame(env);
  // A null event is passed on as the null atom; the promise's own reportError has to deal with it.
  static_cast<void>(file_promise::callOn(env, file_promise::promiseOf(env, self), "reportError", {file_promise::atomOf(reinterpret_cast<ScriptObject*>(e))}));
}

zemplar::String* sprax_desktop_FilePromiseWrapper::p_relativePath(MethodEnv* env, FilePromiseWrapperObject* self) {
  const zemplar::CompiledFrame frame(env);
  // relativePath is read as a property, where open, close and reportError are called as methods.
  return env->core()->toStringOrNull(zemplar::compiled::getPublic(env, file_promise::promiseOf(env, self)->toAtom(), "relativePath"));
}

bool sprax_desktop_FilePromiseWrapper::p_isAsync(MethodEnv* env, FilePromiseWrapperObject* self) {
  const zemplar::CompiledFrame frame(env);
  return file_promise::isAsync(env, self);
}

void sprax_desktop_FilePromiseWrapper::p_registerEventHandlers(MethodEnv* env, FilePromiseWrapperObject* self,
                                                               ScriptObject* dispatcher) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  // The caller's dispatcher is not tested against IEventDispatcher as p_open does; null adds
  // nothing.
  file_promise::forwardEvents(env, self, dispatcher, "addEventListener");
}

void sprax_desktop_FilePromiseWrapper::p_unregisterEventHandlers(MethodEnv* env, FilePromiseWrapperObject* self,
                                                                 ScriptObject* dispatcher) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  // Only listeners of this wrapper are named, so those that other objects put on the dispatcher
  // stay.
  file_promise::forwardEvents(env, self, dispatcher, "removeEventListener");
}

void sprax_desktop_FilePromiseWrapper::p_onDataSourceEvent(MethodEnv* env, FilePromiseWrapperObject* self,
                                                           zemplar::EventObject* event) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  // A null event becomes the null atom, so the property read meets a script null and not a null
  // C++ pointer.
  const Atom type = zemplar::compiled::getPublic(env, file_promise::atomOf(reinterpret_cast<ScriptObject*>(event)), "type");
  self->nativeOnDataSourceEvent(env->core()->toStringOrNull(type));
}

void sprax_desktop_FilePromiseWrapper::p_onDataSourceProgress(MethodEnv* env, FilePromiseWrapperObject* self,
                                                              zemplar::EventObject* event) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  const Atom target = file_promise::atomOf(reinterpret_cast<ScriptObject*>(event));
  zemplar::DudCore* core = env->core();
  // Serves both progress and socketData, so both kinds of event are read for these two properties.
  // An event with bytesLoaded 512 and bytesTotal 2048 arrives as the pair 512, 2048.
  self->nativeOnDataSourceProgress(core->toInt32(zemplar::compiled::getPublic(env, target, "bytesLoaded")),
                                   core->toInt32(zemplar::compiled::getPublic(env, target, "bytesTotal")));
}

void sprax_desktop_FilePromiseWrapper::p_onDataSourceIOError(MethodEnv* env, FilePromiseWrapperObject* self,
                                                             zemplar::TextEventObject* event) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  auto* object = reinterpret_cast<ScriptObject*>(event);
  const Atom target = file_promise::atomOf(object);
  zemplar::DudCore* core = env->core();
  // The event itself goes along with its text and number, so the native side can still read its
  // other fields.
  self->nativeOnDataSourceIOError(core->toStringOrNull(zemplar::compiled::getPublic(env, target, "text")),
                                  core->toInt32(zemplar::compiled::getPublic(env, target, "errorID")),
                                  reinterpret_cast<zemplar::EventObject*>(object));
}

void sprax_desktop_FilePromiseWrapper::p_onDataSourceSecurityError(MethodEnv* env, FilePromiseWrapperObject* self,
                                                                   zemplar::TextEventObject* event) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  auto* object = reinterpret_cast<ScriptObject*>(event);
  const Atom target = file_promise::atomOf(object);
  zemplar::DudCore* core = env->core();
  // Unpacked just like an I/O error but sent to its own native, which is how the two failures stay
  // distinct.
  self->nativeOnDataSourceSecurityError(core->toStringOrNull(zemplar::compiled::getPublic(env, target, "text")),
                                        core->toInt32(zemplar::compiled::getPublic(env, target, "errorID")),
                                        reinterpret_cast<zemplar::EventObject*>(object));
}

void sprax_desktop_FilePromiseWrapper::p_onHTTPStatus(MethodEnv* env, FilePromiseWrapperObject* self,
                                                      zemplar::EventObject* event) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  const Atom target = file_promise::atomOf(reinterpret_cast<ScriptObject*>(event));
  // Both httpStatus and httpResponseStatus end here: a status of 404 is passed as 404 with the
  // event, whose type tells which of the two it was.
  self->nativeOnHTTPStatus(env->core()->toInt32(zemplar::compiled::getPublic(env, target, "status")), event);
}

}  // namespace aot::player
