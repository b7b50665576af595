// api/system/sql_errors_compiled.cpp: the compiled half of
// sprax.errors.SQLError: the constructor (the details never null, the
// detail arguments never null, the detail id as given) and toString with
// the detail id only when there is one. SQLErrorOperation is generated.
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_class.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

namespace {

// The stored detail id that stands for none. The constructor stores it like any other id; toString
// compares against it to decide whether the text ends after the operation.
constexpr std::int32_t kNoDetailID = -1;

// The address of one slot, offset bytes from the start of the object. The cast to char* makes the
// offset count bytes, so it must be a byte offset that belongs to this class.
void* sqlErrorSlot(zemplar::ErrorObject* self, std::size_t offset) { return reinterpret_cast<char*>(self) + offset; }

}  // namespace

void sprax_errors_SQLError::iinit(zemplar::MethodEnv* env, zemplar::ErrorObject* self, zemplar::String* operation,
                                  zemplar::String* details, zemplar::String* message, std::int32_t id,
                                  std::int32_t detailID, zemplar::ArrayObject* detailArgs) {
  const zemplar::CompiledFrame frame(env);
  // Must come before superArgs is built, which already calls through self.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::DudCore* core = env->core();
  // The receiver goes first, then the two arguments of the base constructor, so the count of 3
  // includes self. A null message is passed as the null string atom, not as an empty string.
  zemplar::Atom superArgs[3] = {self->toAtom(), message != nullptr ? message->toAtom() : zemplar::atom::kNullString,
                                core->intToAtom(id)};
  zemplar::aotConstructSuper(env, superArgs, 3);
  // Null and zero-length details both end up as the constant empty string, so an error built with
  // null details prints details:'' and not details:'null'.
  if (details == nullptr || details->length() == 0) details = core->newConstantStringLatin1("");
  zemplar::aotStoreSlotStr(env, sqlErrorSlot(self, offset::sprax_errors_SQLError_p__details), self, details);
  zemplar::aotStoreSlotInt(env, sqlErrorSlot(self, offset::sprax_errors_SQLError_p__detailID), self, detailID);
  if (detailArgs == nullptr) detailArgs = env->toplevel()->newArray(0);
  zemplar::aotStoreSlotArray(env, sqlErrorSlot(self, offset::sprax_errors_SQLError_p__detailArgs), self, detailArgs);
  // Unlike the details, a null operation is stored as it is; toString then prints
  // operation:'null'.
  zemplar::aotStoreSlotStr(env, sqlErrorSlot(self, offset::sprax_errors_SQLError_p__operation), self, operation);
}

// SQLError: '<message>', details:'<details>', operation:'<operation>' and,
// with a detail id, , detailID:'<id>'.
zemplar::String* sprax_errors_SQLError::toString(zemplar::MethodEnv* env, zemplar::ErrorObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::DudCore* core = env->core();
  // Stands in for a null slot, since concat is to be given a real string.
  auto text = [&](zemplar::String* s) { return s != nullptr ? s : core->newConstantStringLatin1("null"); };
  auto literal = [&](const char* s) { return core->newConstantStringLatin1(s); };
  zemplar::String* out = literal("SQLError: '");
  // The message is held as an atom in the base error's slots, so it needs a string conversion; the
  // details and the operation are read as typed strings.
  out = zemplar::String::concat(out, core->atomToString(self->m_slots.message));
  out = zemplar::String::concat(out, literal("', details:'"));
  out = zemplar::String::concat(
      out, text(zemplar::aotLoadSlotStr(env, sqlErrorSlot(self, offset::sprax_errors_SQLError_p__details))));
  out = zemplar::String::concat(out, literal("', operation:'"));
  out = zemplar::String::concat(
      out, text(zemplar::aotLoadSlotStr(env, sqlErrorSlot(self, offset::sprax_errors_SQLError_p__operation))));
  out = zemplar::String::concat(out, literal("'"));
  const std::int32_t detailID =
      zemplar::aotLoadSlotInt(env, sqlErrorSlot(self, offset::sprax_errors_SQLError_p__detailID));
  // With message m, details d and operation open, an id of -1 gives SQLError: 'm', details:'d',
  // operation:'open' and stops here; an id of 7 adds , detailID:'7' to the same text.
  if (detailID == kNoDetailID) return out;
  out = zemplar::String::concat(out, literal(", detailID:'"));
  out = zemplar::String::concat(out, core->atomToString(core->intToAtom(detailID)));
  return zemplar::String::concat(out, literal("'"));
}

}  // namespace aot::player
