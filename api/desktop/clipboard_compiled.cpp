// api/desktop/clipboard_compiled.cpp: the compiled half of
// sprax.desktop.Clipboard. The seven standard formats map to the typed
// natives that read and write them (the values coerced to the native's type
// first, as a typed function parameter would); any other format is an
// application format, stored as a live reference under REFERENCE_PREFIX and,
// when serializable, as the bytes of ByteArray.writeObject under
// SERIALIZATION_PREFIX, and read back in the order of the transfer mode.
// Formats with a system prefix that are none of the seven can be neither
// stored nor handled.
#include <cstring>
#include <string>

#include "api/desktop/clipboard_objects.h"
#include "api/display/display_compiled_support.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_ids.h"
#include "player/player_offsets.h"
#include "vm/builtins/compiled_support.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception_frame.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::ClipboardObject;
using zemplar::MethodEnv;
using zemplar::PlayerToplevel;
using zemplar::ScriptObject;
using zemplar::String;

namespace clipboard {

constexpr std::uint32_t kIllegalOperationErrorClass = 0;
constexpr std::uint32_t kByteArrayClass = 304;
constexpr std::uint32_t kBitmapDataClass = 249;
constexpr std::uint32_t kFileClass = 385;
constexpr std::uint32_t kIFilePromise = 28;
constexpr std::uint32_t kFilePromiseWrapperClass = 248;

constexpr const char* kSpraxPrefix = "sprax:";
constexpr const char* kKynPrefix = "kyn:";
constexpr const char* kReferencePrefix = "kyn:reference:";
constexpr const char* kSerializationPrefix = "kyn:serialization:";
constexpr const char* kFilePromiseListFormat = "kyn:file promise list";

PlayerToplevel* toplevelOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

Atom atomOf(ScriptObject* object) { return object != nullptr ? object->toAtom() : zemplar::atom::kNullObject; }
Atom atomOf(String* text) { return text != nullptr ? text->toAtom() : zemplar::atom::kNullString; }

// The text of a format as the string operations see it: a null format is
// the text "null".
std::string textOf(String* format) {
  if (format == nullptr) return "null";
  std::string out;
  for (std::int32_t i = 0; i < format->length(); ++i) {
    const std::uint32_t unit = format->codeUnitAt(i);
    // Prefixes and standard names are ASCII: anything else only has to
    // differ from them.
    out.push_back(unit < 0x80 ? char(unit) : '\x01');
  }
  return out;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool isSystemFormat(String* format) {
  const std::string text = textOf(format);
  return startsWith(text, kSpraxPrefix) || startsWith(text, kKynPrefix);
}

// The seven standard formats, in the order of the format map.
enum class SystemFormat { kText, kHTML, kRichText, kURL, kBitmap, kFileList, kFilePromiseList, kNone };

SystemFormat systemFormatOf(String* format) {
  if (format == nullptr) return SystemFormat::kNone;
  struct Entry {
    const char* name;
    SystemFormat format;
  };
  constexpr Entry kFormats[] = {{"kyn:text", SystemFormat::kText},
                                {"kyn:html", SystemFormat::kHTML},
                                {"kyn:rtf", SystemFormat::kRichText},
                                {"kyn:url", SystemFormat::kURL},
                                {"kyn:bitmap", SystemFormat::kBitmap},
                                {"kyn:file list", SystemFormat::kFileList},
                                {kFilePromiseListFormat, SystemFormat::kFilePromiseList}};
  for (const Entry& e : kFormats) {
    if (format->equalsLatin1(e.name)) return e.format;
  }
  return SystemFormat::kNone;
}

String* prefixed(MethodEnv* env, const char* prefix, String* format) {
  zemplar::DudCore* core = env->core();
  return core->concatStrings(core->newStringLatin1(prefix), format);
}

// value coerced to an instance of the player class (null stays null;
// TypeError 1034 for another class).
ScriptObject* coerceTo(MethodEnv* env, Atom value, std::uint32_t classId) {
  PlayerToplevel* toplevel = toplevelOf(env);
  const Atom coerced =
      zemplar::DudCore::coerce(env->core(), value, toplevel->playerClass(classId)->traits()->itraits(), toplevel);
  return zemplar::atom::isNull(coerced) ? nullptr : zemplar::atom::pointer<ScriptObject>(coerced);
}

ArrayObject* coerceToArray(MethodEnv* env, Atom value) {
  PlayerToplevel* toplevel = toplevelOf(env);
  const Atom coerced = zemplar::DudCore::coerce(env->core(), value,
                                                toplevel->arrayClass()->traits()->itraits(), toplevel);
  return zemplar::atom::isNull(coerced) ? nullptr : zemplar::atom::pointer<ArrayObject>(coerced);
}

[[noreturn]] void throwWithMessage(MethodEnv* env, zemplar::ClassClosure* errorClass, String* message) {
  PlayerToplevel* toplevel = toplevelOf(env);
  ScriptObject* error = toplevel->constructWithFormat<"S">(errorClass, message);
  zemplar::throwAtom(env->core(), error->toAtom());
}

[[noreturn]] void throwWithMessage(MethodEnv* env, zemplar::ClassClosure* errorClass, const char* message) {
  throwWithMessage(env, errorClass, env->core()->newStringLatin1(message));
}

// The lifetime and the flags of the core clipboard; the errors carry their
// message only (id 0).
void checkAccess(MethodEnv* env, ClipboardObject* self, bool read, bool write) {
  PlayerToplevel* toplevel = toplevelOf(env);
  if (!self->get_alive())
    throwWithMessage(env, toplevel->playerClass(kIllegalOperationErrorClass), "Attempt to access a dead clipboard");
  if (read && !self->get_canReadContents())
    throwWithMessage(env, toplevel->securityErrorClass(), "Reading from clipboard not permitted in this context");
  if (write && !self->get_canWriteContents())
    throwWithMessage(env, toplevel->securityErrorClass(), "Writing to clipboard not permitted in this context");
}

// Runs work that may call script (a toString, a getter, a serialisation
// hook) with the deferred-data write permission closed, so that only the
// store of the handler's answer has it, not script the conversion runs.
template <typename Work>
auto withStoreClosed(ClipboardObject* self, Work&& work) {
  const bool open = self->handlerStoringData();
  self->setHandlerStoringData(false);
  try {
    auto result = work();
    self->setHandlerStoringData(open);
    return result;
  } catch (...) {
    self->setHandlerStoringData(open);
    throw;
  }
}

String* textFor(MethodEnv* env, ClipboardObject* self, Atom data) {
  return withStoreClosed(self, [&] { return env->core()->toStringOrNull(data); });
}

[[noreturn]] void throwNullArgument(MethodEnv* env, const char* name) {
  PlayerToplevel* toplevel = toplevelOf(env);
  toplevel->playerCore()->throwPlayerError(toplevel->typeErrorClass(), 2007, env->core()->newStringLatin1(name));
}

// The compiled putFileList: each element must be a File; their native paths
// go to the native in one Array. A null list puts an empty one.
void putFileList(MethodEnv* env, ClipboardObject* self, ArrayObject* files) {
  PlayerToplevel* toplevel = toplevelOf(env);
  ArrayObject* paths = withStoreClosed(self, [&] {
    ArrayObject* out = toplevel->newArray(0);
    const std::uint32_t count = files != nullptr ? files->getLength() : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const Atom file = files->getUintProperty(i);
      if (!env->core()->toBoolean(file) || !toplevel->isPlayerClassInstance(file, kFileClass))
        throwWithMessage(env, toplevel->typeErrorClass(), "Data for file list format must be an array of Files");
      out->setUintProperty(out->getLength(), zemplar::compiled::getPublic(env, file, "nativePath"));
    }
    return out;
  });
  self->nativePutFileList(paths);
}

// The compiled putFilePromiseList: each element must be an IFilePromise with
// a relative path; each goes to the native wrapped in a FilePromiseWrapper.
void putFilePromiseList(MethodEnv* env, ClipboardObject* self, ArrayObject* promises) {
  PlayerToplevel* toplevel = toplevelOf(env);
  ArrayObject* wrappers = withStoreClosed(self, [&] {
    ArrayObject* out = toplevel->newArray(0);
    const std::uint32_t count = promises != nullptr ? promises->getLength() : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const Atom promise = promises->getUintProperty(i);
      if (!env->core()->toBoolean(promise) || !toplevel->isPlayerClassInstance(promise, kIFilePromise))
        throwWithMessage(env, toplevel->typeErrorClass(),
                         "Data for file promise list format must be an array of IFilePromises");
      if (zemplar::atom::isNull(zemplar::compiled::getPublic(env, promise, "relativePath")))
        throwWithMessage(env, toplevel->argumentErrorClass(), "Invalid relativePath");
      ScriptObject* wrapper = toplevel->constructWithFormat<"o">(toplevel->playerClass(kFilePromiseWrapperClass),
                                                                zemplar::atom::pointer<ScriptObject>(promise));
      out->setUintProperty(out->getLength(), wrapper->toAtom());
    }
    return out;
  });
  self->nativePutFilePromiseList(wrappers);
}

// The compiled getFilePromiseList: the promises of the native's wrappers.
ArrayObject* getFilePromiseList(MethodEnv* env, ClipboardObject* self) {
  PlayerToplevel* toplevel = toplevelOf(env);
  ArrayObject* wrappers = self->nativeGetFilePromiseList();
  ArrayObject* promises = toplevel->newArray(0);
  const std::uint32_t count = wrappers != nullptr ? wrappers->getLength() : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Atom wrapper = wrappers->getUintProperty(i);
    if (!env->core()->toBoolean(wrapper) || !toplevel->isPlayerClassInstance(wrapper, kFilePromiseWrapperClass))
      throwWithMessage(env, toplevel->typeErrorClass(),
                       "An unexpected error occurred while retrieving file promise clipboard data.");
    promises->setUintProperty(promises->getLength(), zemplar::compiled::getPublic(env, wrapper, "filePromise"));
  }
  return promises;
}

// The writer of a standard format.
void writeSystemFormat(MethodEnv* env, ClipboardObject* self, SystemFormat format, Atom data) {
  switch (format) {
    case SystemFormat::kText: self->putString(textFor(env, self, data)); return;
    case SystemFormat::kHTML: self->putHTML(textFor(env, self, data)); return;
    case SystemFormat::kRichText:
      self->putRTF(reinterpret_cast<zemplar::ByteArrayObject*>(coerceTo(env, data, kByteArrayClass)));
      return;
    case SystemFormat::kURL: self->putURL(textFor(env, self, data)); return;
    case SystemFormat::kBitmap:
      self->putBitmapData(reinterpret_cast<zemplar::BitmapDataObject*>(coerceTo(env, data, kBitmapDataClass)));
      return;
    case SystemFormat::kFileList: putFileList(env, self, coerceToArray(env, data)); return;
    case SystemFormat::kFilePromiseList: putFilePromiseList(env, self, coerceToArray(env, data)); return;
    case SystemFormat::kNone: return;
  }
}

// The reader of a standard format.
Atom readSystemFormat(MethodEnv* env, ClipboardObject* self, SystemFormat format) {
  switch (format) {
    case SystemFormat::kText: return atomOf(self->getString());
    case SystemFormat::kHTML: return atomOf(self->getHTML());
    case SystemFormat::kRichText: return atomOf(reinterpret_cast<ScriptObject*>(self->getRTF()));
    case SystemFormat::kURL: return atomOf(self->getURL());
    case SystemFormat::kBitmap: return atomOf(reinterpret_cast<ScriptObject*>(self->getBitmapData()));
    case SystemFormat::kFileList: return atomOf(self->getFileList());
    case SystemFormat::kFilePromiseList: return atomOf(getFilePromiseList(env, self));
    case SystemFormat::kNone: break;
  }
  return zemplar::atom::kNullObject;
}

// putSerialization: a new ByteArray holding writeObject of the value, put
// as written (its position left at its end).
void putSerialization(MethodEnv* env, ClipboardObject* self, String* format, Atom value) {
  PlayerToplevel* toplevel = toplevelOf(env);
  ScriptObject* bytes = toplevel->constructWithFormat<"">(toplevel->playerClass(kByteArrayClass));
  const Atom args[1] = {value};
  static_cast<void>(
      withStoreClosed(self, [&] { return zemplar::compiled::callPublic(env, bytes->toAtom(), "writeObject", 1, args); }));
  self->putByteArray(format, reinterpret_cast<zemplar::ByteArrayObject*>(bytes));
}

// getDeserialization: readObject of the stored bytes, or null without them.
Atom getDeserialization(MethodEnv* env, ClipboardObject* self, String* format) {
  auto* bytes = reinterpret_cast<ScriptObject*>(self->getByteArray(format));
  if (bytes == nullptr) return zemplar::atom::kNullObject;
  const Atom value = zemplar::compiled::callPublic(env, bytes->toAtom(), "readObject", 0, nullptr);
  return value == zemplar::atom::kUndefined ? zemplar::atom::kNullObject : value;
}

// convertNativeFormat: the reader of a standard format, else the reference
// or the copy of a prefixed name; null otherwise. Undefined reads as null.
Atom convertNativeFormat(MethodEnv* env, ClipboardObject* self, String* format) {
  const SystemFormat system = systemFormatOf(format);
  Atom value = zemplar::atom::kNullObject;
  if (system != SystemFormat::kNone) {
    value = readSystemFormat(env, self, system);
  } else {
    const std::string text = textOf(format);
    if (startsWith(text, kReferencePrefix))
      value = self->getObjectReference(format);
    else if (startsWith(text, kSerializationPrefix))
      value = getDeserialization(env, self, format);
  }
  return value == zemplar::atom::kUndefined ? zemplar::atom::kNullObject : value;
}

// convertSpraxFormat: a standard format through its writer; an application
// format as a reference and, when serializable, a serialised copy. False for
// a system-prefixed format outside the seven.
bool convertSpraxFormat(MethodEnv* env, ClipboardObject* self, String* format, Atom data, bool serializable) {
  if (isSystemFormat(format)) {
    const SystemFormat system = systemFormatOf(format);
    if (system == SystemFormat::kNone) return false;
    writeSystemFormat(env, self, system, data);
    return true;
  }
  self->putObjectReference(prefixed(env, kReferencePrefix, format), data);
  if (serializable) putSerialization(env, self, prefixed(env, kSerializationPrefix, format), data);
  return true;
}

// Reads one activation slot of fullHandler's scope.
template <typename T>
T activationSlot(ScriptObject* activation, std::size_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(activation) + offset);
}

char* slotAt(ScriptObject* object, std::size_t offset) { return reinterpret_cast<char*>(object) + offset; }

}  // namespace clipboard


bool sprax_desktop_Clipboard::setData(MethodEnv* env, ClipboardObject* self, String* format, Atom data,
                                      bool serializable) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  if (format == nullptr || zemplar::atom::isNullOrUndefined(data)) {
    if (self->get_swfVersion() >= 10) clipboard::throwNullArgument(env, format == nullptr ? "format" : "data");
    if (format == nullptr) return false;
  }
  if (format->equalsLatin1(clipboard::kFilePromiseListFormat) && !self->get_supportsFilePromise()) return false;
  clipboard::checkAccess(env, self, false, true);
  return clipboard::convertSpraxFormat(env, self, format, data, serializable);
}

// The handler is registered under the format itself for a standard format,
// else under the reference name (and the serialisation name when
// serializable). When the platform calls fullHandler, the handler's answer
// is stored with write permission opened for that store only: the permission
// closes again whether the store returns or throws, so that a failing store
// leaves no remote write allowed; script that converting the answer runs
// (a toString, a getter) gets none of it.
bool sprax_desktop_Clipboard::setDataHandler(MethodEnv* env, ClipboardObject* self, String* format,
                                             zemplar::FunctionObject* handler, bool serializable) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  if (self->get_swfVersion() >= 10) {
    if (format == nullptr) clipboard::throwNullArgument(env, "format");
    if (handler == nullptr) clipboard::throwNullArgument(env, "handler");
  }
  if (format != nullptr && format->equalsLatin1(clipboard::kFilePromiseListFormat) && !self->get_supportsFilePromise())
    return false;
  clipboard::checkAccess(env, self, false, true);

  using namespace offset;
  ScriptObject* activation = zemplar::aotNewActivation(env);
  zemplar::aotStoreSlotStr(env, clipboard::slotAt(activation, sprax_desktop_Clipboard_setDataHandler_format), activation, format);
  zemplar::aotStoreSlotObj(env, clipboard::slotAt(activation, sprax_desktop_Clipboard_setDataHandler_handler), activation,
                           reinterpret_cast<ScriptObject*>(handler));
  zemplar::aotStoreSlotBool(env, clipboard::slotAt(activation, sprax_desktop_Clipboard_setDataHandler_serializable), activation,
                            serializable ? 1 : 0);
  zemplar::aotStoreSlotObj(env, clipboard::slotAt(activation, sprax_desktop_Clipboard_setDataHandler_clipboard), activation, self);
  zemplar::Traits* activationType = activation->traits();
  zemplar::Traits** const scopeTypes[1] = {&activationType};
  const Atom scopeValues[1] = {activation->toAtom()};
  zemplar::Traits* cell = nullptr;
  auto* fullHandler = reinterpret_cast<zemplar::FunctionObject*>(zemplar::aotNewFunction(
      env, &cell, scopeTypes, 1, 0, scopeValues, method::sprax_desktop_Clipboard_fn_fullHandler));

  if (clipboard::isSystemFormat(format)) {
    if (clipboard::systemFormatOf(format) == clipboard::SystemFormat::kNone) return false;
    self->nativeSetHandler(format, fullHandler);
    return true;
  }
  self->nativeSetHandler(clipboard::prefixed(env, clipboard::kReferencePrefix, format), fullHandler);
  if (serializable) self->nativeSetHandler(clipboard::prefixed(env, clipboard::kSerializationPrefix, format), fullHandler);
  return true;
}

void sprax_desktop_Clipboard::fn_fullHandler(MethodEnv* env, Atom) {
  const zemplar::CompiledFrame frame(env);
  using namespace offset;
  zemplar::ScopeChain* scope = env->scope();
  auto* activation = zemplar::atom::pointer<ScriptObject>(scope->getScope(scope->size() - 1));
  auto* format = clipboard::activationSlot<String*>(activation, sprax_desktop_Clipboard_setDataHandler_format);
  auto* handler = clipboard::activationSlot<ScriptObject*>(activation, sprax_desktop_Clipboard_setDataHandler_handler);
  const bool serializable = clipboard::activationSlot<std::int32_t>(activation, sprax_desktop_Clipboard_setDataHandler_serializable) != 0;
  auto* self = clipboard::activationSlot<ClipboardObject*>(activation, sprax_desktop_Clipboard_setDataHandler_clipboard);
  if (handler == nullptr || self == nullptr) zemplar::aotThrowNullReference(env);
  const Atom receiver[1] = {zemplar::atom::kNullObject};
  Atom data = handler->call(0, const_cast<Atom*>(receiver));
  if (data == zemplar::atom::kUndefined) data = zemplar::atom::kNullObject;
  self->setHandlerStoringData(true);
  try {
    static_cast<void>(setData(env, self, format, data, serializable));
  } catch (...) {
    self->setHandlerStoringData(false);
    throw;
  }
  self->setHandlerStoringData(false);
}

Atom sprax_desktop_Clipboard::getData(MethodEnv* env, ClipboardObject* self, String* format, String* transferMode) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  clipboard::checkAccess(env, self, true, false);
  const Atom native = clipboard::convertNativeFormat(env, self, format);
  if (env->core()->toBoolean(native)) return native;
  const auto original = [&] { return clipboard::convertNativeFormat(env, self, clipboard::prefixed(env, clipboard::kReferencePrefix, format)); };
  const auto clone = [&] { return clipboard::convertNativeFormat(env, self, clipboard::prefixed(env, clipboard::kSerializationPrefix, format)); };
  const std::string mode = transferMode != nullptr ? clipboard::textOf(transferMode) : std::string();
  if (transferMode != nullptr && mode == "originalPreferred") {
    const Atom value = original();
    return zemplar::atom::isNullOrUndefined(value) ? clone() : value;
  }
  if (transferMode != nullptr && mode == "originalOnly") return original();
  if (transferMode != nullptr && mode == "clonePreferred") {
    const Atom value = clone();
    return zemplar::atom::isNullOrUndefined(value) ? original() : value;
  }
  if (transferMode != nullptr && mode == "cloneOnly") return clone();
  String* message = env->core()->concatStrings(env->core()->newStringLatin1("Illegal value for transferMode: "), transferMode);
  clipboard::throwWithMessage(env, clipboard::toplevelOf(env)->errorClass(), message);
}

// The clipboard's formats may be null (this phone's always are): no format
// is then present, rather than a null-receiver error on every call.
bool sprax_desktop_Clipboard::hasFormat(MethodEnv* env, ClipboardObject* self, String* format) {
  const zemplar::CompiledFrame frame(env);
  zemplar::display_compiled::checkReceiver(env, self);
  clipboard::checkAccess(env, self, false, false);
  ArrayObject* formats = self->get_formats();
  if (formats == nullptr) return false;
  const Atom args[1] = {clipboard::atomOf(format)};
  const Atom index = zemplar::compiled::callPublic(env, formats->toAtom(), "indexOf", 1, args);
  return env->core()->toNumber(index) != -1;
}

// ---- NativeDragManager ----

String* sprax_desktop_NativeDragManager::s_get_dropAction(MethodEnv* env, zemplar::ClassClosure* self) {
  return zemplar::display_compiled::fixedAnswer(env, self, env->core()->internConstantString("none"));
}
bool sprax_desktop_NativeDragManager::s_get_isDragging(MethodEnv* env, zemplar::ClassClosure* self) {
  return zemplar::display_compiled::fixedAnswer(env, self, false);
}
zemplar::InteractiveObject* sprax_desktop_NativeDragManager::s_get_dragInitiator(MethodEnv* env,
                                                                                 zemplar::ClassClosure* self) {
  return zemplar::display_compiled::fixedAnswer<zemplar::InteractiveObject*>(env, self, nullptr);
}
bool sprax_desktop_NativeDragManager::s_get_isSupported(MethodEnv* env, zemplar::ClassClosure* self) {
  return zemplar::display_compiled::fixedAnswer(env, self, false);
}

}  // namespace aot::player
