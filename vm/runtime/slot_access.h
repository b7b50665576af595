// vm/runtime/slot_access.h: the slot reads and writes of compiled code that
// bound a property to the slot its owner's traits lay out. Compiled code
// passes the slot's address (and the owner). Plain values (Bool, Int, Uint,
// Num) are read and written as they lie, bit for bit; references are
// written through the collector's counting write barrier with the owner as
// container, atoms through the atom barrier. The Checked forms refuse a null
// owner with TypeError 1009 before touching the slot. Nothing is coerced:
// the value already has the slot's type.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class Namespace;
class ScriptObject;
class String;

// ---- reads ----
[[nodiscard]] std::int32_t aotLoadSlotBool(MethodEnv* env, const void* slot);
[[nodiscard]] std::int32_t aotLoadSlotInt(MethodEnv* env, const void* slot);
[[nodiscard]] std::uint32_t aotLoadSlotUint(MethodEnv* env, const void* slot);
[[nodiscard]] double aotLoadSlotNum(MethodEnv* env, const void* slot);
[[nodiscard]] String* aotLoadSlotStr(MethodEnv* env, const void* slot);
[[nodiscard]] ScriptObject* aotLoadSlotObj(MethodEnv* env, const void* slot);
[[nodiscard]] ScriptObject* aotLoadSlotArray(MethodEnv* env, const void* slot);
[[nodiscard]] Atom aotLoadSlotAtom(MethodEnv* env, const void* slot);
[[nodiscard]] std::int32_t aotLoadSlotBoolChecked(MethodEnv* env, const void* slot, const ScriptObject* owner);
[[nodiscard]] std::int32_t aotLoadSlotIntChecked(MethodEnv* env, const void* slot, const ScriptObject* owner);
[[nodiscard]] std::uint32_t aotLoadSlotUintChecked(MethodEnv* env, const void* slot, const ScriptObject* owner);
[[nodiscard]] double aotLoadSlotNumChecked(MethodEnv* env, const void* slot, const ScriptObject* owner);
[[nodiscard]] String* aotLoadSlotStrChecked(MethodEnv* env, const void* slot, const ScriptObject* owner);
[[nodiscard]] ScriptObject* aotLoadSlotObjChecked(MethodEnv* env, const void* slot, const ScriptObject* owner);
[[nodiscard]] ScriptObject* aotLoadSlotArrayChecked(MethodEnv* env, const void* slot, const ScriptObject* owner);
[[nodiscard]] Atom aotLoadSlotAtomChecked(MethodEnv* env, const void* slot, const ScriptObject* owner);

// ---- writes (the owner is the barrier's container) ----
void aotStoreSlotBool(MethodEnv* env, void* slot, ScriptObject* owner, std::int32_t value);
void aotStoreSlotInt(MethodEnv* env, void* slot, ScriptObject* owner, std::int32_t value);
void aotStoreSlotUint(MethodEnv* env, void* slot, ScriptObject* owner, std::uint32_t value);
void aotStoreSlotNum(MethodEnv* env, void* slot, ScriptObject* owner, double value);
void aotStoreSlotStr(MethodEnv* env, void* slot, ScriptObject* owner, String* value);
void aotStoreSlotObj(MethodEnv* env, void* slot, ScriptObject* owner, ScriptObject* value);
void aotStoreSlotArray(MethodEnv* env, void* slot, ScriptObject* owner, ScriptObject* value);
void aotStoreSlotAtom(MethodEnv* env, void* slot, ScriptObject* owner, Atom value);
// Namespace slots (the code declc generates for namespace constants).
void aotStoreSlotNs(MethodEnv* env, void* slot, ScriptObject* owner, Namespace* value);
void aotStoreSlotObjChecked(MethodEnv* env, void* slot, ScriptObject* owner, ScriptObject* value);
void aotStoreSlotAtomChecked(MethodEnv* env, void* slot, ScriptObject* owner, Atom value);

}  // namespace zemplar
