// api/sql/sql_data_classes_compiled.cpp: the hand-written parts of the plain
// sprax.data classes: SQLResult (the row count kept as a uint, the row id
// stored last), the schema records whose null arrays become new empty
// ones, and EncryptedLocalStore, which this platform does not support.
#include "gc/arm_numeric.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

namespace {

// Supplies the constructors and accessors of the result and schema records, and the static methods
// of the encrypted store. Each record constructor checks the receiver, runs the superclass
// constructor and then writes its own slots by byte offset through the typed store helpers. Schema
// arrays that arrive as null are replaced on the way in, while a query result keeps a null data
// array as null. The store's methods share no state: the support query answers false, reading
// yields null and writing throws.
constexpr std::uint32_t kIOErrorClass = 1;

// Offsets count bytes from the start of the object, so the cast to char* is needed for the
// addition to step in bytes and not in whole objects.
void* slot(zemplar::ScriptObject* self, std::size_t offset) { return reinterpret_cast<char*>(self) + offset; }

// Hands its argument back so that the test can sit inside an expression, as in get_rowsAffected.
zemplar::ScriptObject* checked(zemplar::MethodEnv* env, zemplar::ScriptObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self;
}

// Makes a new array at each call, so two null arguments of one constructor get separate arrays and
// filling one does not show in the other.
zemplar::ArrayObject* orEmpty(zemplar::MethodEnv* env, zemplar::ArrayObject* array) {
  return array != nullptr ? array : env->toplevel()->newArray(0);
}

}  // namespace

void sprax_data_SQLResult::iinit(zemplar::MethodEnv* env, zemplar::ScriptObject* self, zemplar::ArrayObject* data,
                                 double rowsAffected, bool complete, double rowID) {
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  iinit_defaults(env, self);  // _rowID is NaN until the body stores it
  zemplar::Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  zemplar::aotStoreSlotArray(env, slot(self, offset::sprax_data_SQLResult_p__data), self, data);
  // The count arrives as a double and is narrowed to 32 unsigned bits here, so a fraction is lost
  // and the getter can only return whole numbers from 0 to 4294967295.
  zemplar::aotStoreSlotUint(env, slot(self, offset::sprax_data_SQLResult_p__rowsAffected), self,
                            vmpi::armToUint32(rowsAffected));
  zemplar::aotStoreSlotBool(env, slot(self, offset::sprax_data_SQLResult_p__complete), self, complete);
  zemplar::aotStoreSlotNum(env, slot(self, offset::sprax_data_SQLResult_p__rowID), self, rowID);
}

double sprax_data_SQLResult::get_rowsAffected(zemplar::MethodEnv* env, zemplar::ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The slot must be read as the 32-bit unsigned type the constructor stored; a double holds each
  // such value exactly.
  return double(*static_cast<const std::uint32_t*>(slot(checked(env, self), offset::sprax_data_SQLResult_p__rowsAffected)));
}

void sprax_data_SQLSchemaResult::iinit(zemplar::MethodEnv* env, zemplar::ScriptObject* self,
                                       zemplar::ArrayObject* tables, zemplar::ArrayObject* views,
                                       zemplar::ArrayObject* indices, zemplar::ArrayObject* triggers) {
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  zemplar::Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  // After these four stores a script can read the length of each list without a null test: a null
  // views argument reads back as an array of length 0.
  zemplar::aotStoreSlotArray(env, slot(self, offset::sprax_data_SQLSchemaResult_p__tables), self, orEmpty(env, tables));
  zemplar::aotStoreSlotArray(env, slot(self, offset::sprax_data_SQLSchemaResult_p__views), self, orEmpty(env, views));
  zemplar::aotStoreSlotArray(env, slot(self, offset::sprax_data_SQLSchemaResult_p__indices), self,
                             orEmpty(env, indices));
  zemplar::aotStoreSlotArray(env, slot(self, offset::sprax_data_SQLSchemaResult_p__triggers), self,
                             orEmpty(env, triggers));
}

void sprax_data_SQLTableSchema::iinit(zemplar::MethodEnv* env, zemplar::ScriptObject* self, zemplar::String* db,
                                      zemplar::String* name, zemplar::String* sql, zemplar::ArrayObject* columns) {
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  // A null String has no object to call toAtom on, so it is passed up as the null-string atom.
  const auto text = [](zemplar::String* s) { return s != nullptr ? s->toAtom() : zemplar::atom::kNullString; };
  // Entry 0 is the receiver and is included in the count, so three texts make 4, just as a
  // superclass call without arguments passes 1.
  zemplar::Atom superArgs[4] = {self->toAtom(), text(db), text(name), text(sql)};
  zemplar::aotConstructSuper(env, superArgs, 4);
  zemplar::aotStoreSlotArray(env, slot(self, offset::sprax_data_SQLTableSchema_p__columns), self,
                             orEmpty(env, columns));
}

bool sprax_data_EncryptedLocalStore::s_get_isSupported(zemplar::MethodEnv* env, zemplar::ClassClosure*) {
  const zemplar::CompiledFrame frame(env);
  return false;
}

void sprax_data_EncryptedLocalStore::s_setItem(zemplar::MethodEnv* env, zemplar::ClassClosure*, zemplar::String*,
                                              zemplar::Atom, bool) {
  const zemplar::CompiledFrame frame(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  zemplar::String* message =
      env->core()->newConstantStringLatin1("EncryptedLocalStore is not supported on the current platform");
  zemplar::ScriptObject* error = toplevel->constructWithFormat<"S">(toplevel->playerClass(kIOErrorClass), message);
  zemplar::throwAtom(env->core(), error->toAtom());
}

zemplar::Atom sprax_data_EncryptedLocalStore::s_getItem(zemplar::MethodEnv* env, zemplar::ClassClosure*,
                                                       zemplar::String*) {
  const zemplar::CompiledFrame frame(env);
  // Unlike s_setItem this does not throw: a script that looks an item up gets null for whatever
  // name it asks.
  return zemplar::atom::kNullObject;
}

}  // namespace aot::player
