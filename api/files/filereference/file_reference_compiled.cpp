// api/files/filereference/file_reference_compiled.cpp: the compiled halves
// of sprax.net.FileReference (load, save, extension, the constructor),
// FileReferenceList and FileFilter (their constructors).
#include "api/files/filereference/file_reference_object.h"
#include "api/net/byte_array_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_class.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_object.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::ByteArrayObject;
using zemplar::FileReferenceObject;
using zemplar::MethodEnv;
using zemplar::String;

namespace {

// Passes self through, so the null check can sit inside a call chain as in load and get_extension.
// Callers use self straight afterwards and rely on the throw not returning.
template <typename T>
T* checked(MethodEnv* env, T* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self;
}

// Builds the array through the player's own class object with no constructor arguments. The
// unchecked cast holds only while kPlayerClassId names the class whose instances are
// ByteArrayObject.
ByteArrayObject* newByteArray(zemplar::PlayerToplevel* top) {
  return static_cast<ByteArrayObject*>(
      top->constructWithFormat<"">(top->playerClass(ByteArrayObject::kPlayerClassId)));
}

// A new ArgumentError whose message is "data".
[[noreturn]] void throwDataError(FileReferenceObject* self) {
  zemplar::PlayerToplevel* top = self->playerToplevel();
  zemplar::ScriptObject* error = top->constructWithFormat<"s">(top->argumentErrorClass(), "data");
  zemplar::throwAtom(self->playerCore(), error->toAtom());
}

}  // namespace

void sprax_net_FileReference::iinit(MethodEnv* env, FileReferenceObject* self) {
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  // Slot 0 carries the receiver, so the count of 1 means no real arguments.
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

void sprax_net_FileReference::load(MethodEnv* env, FileReferenceObject* self) {
  const zemplar::CompiledFrame frame(env);
  // Each load gets a new array, so it never writes into one handed out by an earlier load.
  checked(env, self)->_load(newByteArray(self->playerToplevel()));
}

void sprax_net_FileReference::save(MethodEnv* env, FileReferenceObject* self, Atom data, String* defaultFileName) {
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  // Tested before the try and the conversions, since null or undefined would otherwise reach the
  // atomToString branch and be saved as text.
  if (zemplar::atom::isNullOrUndefined(data)) throwDataError(self);
  zemplar::PlayerDudCore* core = self->playerCore();
  // The try spans the conversion and _save itself, so an Error raised by either reaches the script
  // as the same ArgumentError.
  zemplar::ExceptionFrame tryFrame;
  tryFrame.beginTry(core);
  try {
    ByteArrayObject* bytes = newByteArray(self->playerToplevel());
    // Stays null for a primitive such as a number; each cast below then yields null and the value
    // is saved as its string form.
    zemplar::ScriptObject* object = zemplar::atom::isNonNull(data, zemplar::AtomKind::Object) ? zemplar::atom::pointer<zemplar::ScriptObject>(data)
                                                                  : nullptr;
    if (auto* source = dynamic_cast<ByteArrayObject*>(object)) {
      // The save works on this copy, so later script writes to the source do not change what
      // reaches the disk.
      bytes->writeBytes(source, 0, 0);
    } else if (auto* xml = dynamic_cast<zemplar::XMLObject*>(object)) {
      // Under E4X, toString would reduce an element with simple content, such as <a>hi</a>, to
      // "hi"; toXMLString keeps the tags.
      bytes->writeUTFBytes(xml->toXMLString());
    } else if (auto* list = dynamic_cast<zemplar::XMLListObject*>(object)) {
      bytes->writeUTFBytes(list->toXMLString());
    } else {
      bytes->writeUTFBytes(core->atomToString(data));
    }
    // Writing left the position at the end, and a save sends only the bytes from the position
    // onward: 5 bytes written would give 5 - 5 = 0 to save without this.
    bytes->set_position(0);
    self->_save(bytes, defaultFileName != nullptr ? defaultFileName : core->emptyString());
    tryFrame.endTry();
  } catch (const zemplar::ThrownException& thrown) {
    tryFrame.beginCatch();
    // Errors become the ArgumentError "data"; other thrown values pass.
    const Atom value = thrown.exception()->atom();
    zemplar::ScriptObject* thrownObject =
        zemplar::atom::isNonNull(value, zemplar::AtomKind::Object) ? zemplar::atom::pointer<zemplar::ScriptObject>(value) : nullptr;
    if (dynamic_cast<zemplar::ErrorObject*>(thrownObject) != nullptr) throwDataError(self);
    throw;
  }
}

String* sprax_net_FileReference::get_extension(MethodEnv* env, FileReferenceObject* self) {
  const zemplar::CompiledFrame frame(env);
  String* name = checked(env, self)->get_name();
  if (name == nullptr || name->length() == 0) return nullptr;
  // Searches from the end, so the last dot wins: "a.tar.gz" stops at index 5 and returns "gz". A
  // trailing dot gives an empty string, not null. Unlike FileReference::typeOfName, the dot is
  // left out.
  for (std::int32_t i = name->length() - 1; i >= 0; --i) {
    if (name->codeUnitAt(i) == u'.') return String::substringRange(name, i + 1, name->length());
  }
  return nullptr;
}

void sprax_net_FileReferenceList::iinit(MethodEnv* env, zemplar::FileReferenceListObject* self) {
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

void sprax_net_FileFilter::iinit(MethodEnv* env, zemplar::FileFilterObject* self, String* description,
                                 String* extension, String* macType) {
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // The fields are set only after the super constructor has run; a null argument is passed on
  // unchanged.
  self->set_description(description);
  self->set_extension(extension);
  self->set_macType(macType);
}

}  // namespace aot::player
