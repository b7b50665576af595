// api/net/url_loader_compiled.cpp: sprax.net.URLLoader, compiled over one
// internal URLStream. The loader forwards the stream's events; on "complete"
// and on an I/O error alike it first reads every byte that arrived and
// converts them by dataFormat ("binary": the ByteArray, "variables": a
// URLVariables of a non-empty body, anything else: text), so that the
// listeners of either event find data set.
#include "api/events/event_object.h"
#include "api/net/byte_array_object.h"
#include "api/net/url_loader_object.h"
#include "api/net/url_request_object.h"
#include "api/net/url_stream_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace zemplar {

// The three slots that hold references are given up here by hand; the two byte counts are plain
// numbers and need nothing. A reference slot added to the instance slots needs its own line here.
URLLoaderObject::~URLLoaderObject() {
  Vxgc::GC::releaseRCField(&m_slots.stream);
  Vxgc::GC::releaseRCField(&m_slots.dataFormat);
  // data is an Atom, which may hold a string or an object, so it takes the atom form of the
  // release.
  DudCore::clearAtomField(&m_slots.data);
}

// The block is sized for the whole native object, which includes the compiled slots, and the
// object is then built in place in it.
ScriptObject* URLLoaderClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(URLLoaderObject))) URLLoaderObject(ivtable, prototype);
}

}  // namespace zemplar

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::String;
using zemplar::URLLoaderObject;
using zemplar::URLStreamObject;

// Ids that playerClass turns into the two classes i_onComplete constructs: the buffer for the body
// and the parsed form of it.
constexpr std::uint32_t kLoaderByteArrayClass = 304;
constexpr std::uint32_t kLoaderURLVariablesClass = 134;

// The cast is unchecked: env must belong to a player toplevel.
zemplar::PlayerToplevel* loaderToplevel(MethodEnv* env) {
  return static_cast<zemplar::PlayerToplevel*>(env->toplevel());
}

String* loaderName(MethodEnv* env, const char* text) { return env->core()->internConstantString(text); }

// Looks the method up by name on the loader and binds it, so the handler runs with the loader as
// its receiver. The names given in iinit must therefore match the class's method names exactly.
void listenOnStream(MethodEnv* env, zemplar::EventDispatcherObject* source, const char* type, URLLoaderObject* self,
            const char* method) {
  // The last false asks for a strong reference: nothing else here holds on to the bound method, so
  // a weak one could let the forwarding lapse.
  source->scriptAddEventListener(loaderName(env, type),
                                 static_cast<zemplar::FunctionObject*>(
                                     zemplar::PlayerScriptObject::getBoundMethod(self, method)),
                                 false, 0, false);
}

// The slot is empty until iinit has stored the stream; a method reached before that gets a script
// null reference error instead of a crash.
URLStreamObject* loaderStream(MethodEnv* env, URLLoaderObject* self) {
  URLStreamObject* stream = self->m_slots.stream;
  if (stream == nullptr) zemplar::aotThrowNullReference(env);
  return stream;
}

}  // namespace

void sprax_net_URLLoader::iinit(MethodEnv* env, URLLoaderObject* self, zemplar::URLRequestObject* request) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  iinit_defaults(env, self);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  zemplar::PlayerToplevel* top = loaderToplevel(env);
  zemplar::ScriptObject* stream = top->constructWithFormat<"">(top->playerClass(URLStreamObject::kPlayerClassId));
  // The destructor releases this slot as a counted reference, so it is filled through the store
  // helper and not by plain assignment.
  zemplar::aotStoreSlotObj(env, &self->m_slots.stream, self, stream);
  URLStreamObject* inner = loaderStream(env, self);
  // All listeners are in place before the load at the end, so no event of that load can be missed.
  // A securityError is only passed on, while ioError goes through the body conversion first.
  listenOnStream(env, inner, "open", self, "redirectEvent");
  listenOnStream(env, inner, "ioError", self, "onComplete");
  listenOnStream(env, inner, "securityError", self, "redirectEvent");
  listenOnStream(env, inner, "httpStatus", self, "redirectEvent");
  listenOnStream(env, inner, "progress", self, "onProgress");
  listenOnStream(env, inner, "complete", self, "onComplete");
  // Calling by name lets a subclass's own load run. Without a request the loader stays idle until
  // load is called.
  if (request != nullptr)
    static_cast<void>(top->callMethodWithFormat<"o">(self->toAtom(), loaderName(env, "load"), request));
}

// A listener for the response status added at any time (after load too)
// makes the stream report it from then on.
void sprax_net_URLLoader::addEventListener(MethodEnv* env, URLLoaderObject* self, String* type,
                                           zemplar::FunctionObject* listener, bool useCapture, std::int32_t priority,
                                           bool useWeakReference) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  self->scriptAddEventListener(type, listener, useCapture, priority, useWeakReference);
  // iinit does not subscribe to this type. The null test guards only the comparison; a null type
  // has already gone to scriptAddEventListener above.
  if (type != nullptr && type->equalsLatin1("httpResponseStatus"))
    listenOnStream(env, loaderStream(env, self), "httpResponseStatus", self, "redirectEvent");
}

void sprax_net_URLLoader::load(MethodEnv* env, URLLoaderObject* self, zemplar::URLRequestObject* request) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Nothing is reset here: data and the byte counts keep the values of an earlier load until new
  // events replace them.
  loaderStream(env, self)->load(request);
}

void sprax_net_URLLoader::close(MethodEnv* env, URLLoaderObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  loaderStream(env, self)->close();
}

void sprax_net_URLLoader::i_redirectEvent(MethodEnv* env, URLLoaderObject* self, zemplar::EventObject* event) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  static_cast<void>(sprax_events_EventDispatcher::dispatchEvent(env, self, event));
}

// The counts are current when the loader's progress listeners run.
void sprax_net_URLLoader::i_onProgress(MethodEnv* env, URLLoaderObject* self, zemplar::EventObject* event) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr || event == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = loaderToplevel(env);
  zemplar::DudCore* core = env->core();
  self->m_slots.bytesLoaded = core->toUint32(top->getPublicProperty(event->toAtom(), loaderName(env, "bytesLoaded")));
  self->m_slots.bytesTotal = core->toUint32(top->getPublicProperty(event->toAtom(), loaderName(env, "bytesTotal")));
  static_cast<void>(sprax_events_EventDispatcher::dispatchEvent(env, self, event));
}

// A body that is no query string makes the URLVariables constructor throw
// (Error 2101) here: data keeps its value and the event is not forwarded.
void sprax_net_URLLoader::i_onComplete(MethodEnv* env, URLLoaderObject* self, zemplar::EventObject* event) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = loaderToplevel(env);
  // Each event gets a new ByteArray, so one handed out as data by an earlier load is not
  // overwritten.
  auto* bytes =
      static_cast<zemplar::ByteArrayObject*>(top->constructWithFormat<"">(top->playerClass(kLoaderByteArrayClass)));
  // Offset 0 in the target, and a length of 0, which stands for everything available.
  loaderStream(env, self)->readBytes(bytes, 0, 0);
  String* format = self->m_slots.dataFormat;
  Atom converted;
  if (format != nullptr && format->equalsLatin1("binary")) {
    converted = bytes->toAtom();
  } else if (format != nullptr && format->equalsLatin1("variables") && bytes->get_length() != 0) {
    // A body "a=1&b=2" gives an object with a set to "1" and b set to "2". An empty body must not
    // come here, since decode finds no "=" in it and throws; it becomes empty text below.
    converted = top->constructWithFormat<"S">(top->playerClass(kLoaderURLVariablesClass), bytes->_toString())->toAtom();
  } else {
    // Also the branch for a null dataFormat and for other spellings, as the comparisons above are
    // exact: "Binary" gives text.
    converted = bytes->_toString()->toAtom();
  }
  zemplar::aotStoreSlotAtom(env, &self->m_slots.data, self, converted);
  static_cast<void>(sprax_events_EventDispatcher::dispatchEvent(env, self, event));
}

}  // namespace aot::player
