// vm/runtime/runtime_names.h: the support routines of compiled code for
// setproperty, getproperty, deleteproperty and initproperty when part of the
// name is known only at run time: a computed name (String, any value, an
// object), a run-time namespace, or an index. Arguments: the calling
// method's environment, the instruction's multiname index (its namespace set
// and attribute flag still apply), the run-time name or namespace, the
// receiver and, for stores, the value; getters return an Atom, deleters a
// Bool. Each entry point hands its arguments to the routine of the same name
// with the suffix Body, which does the work.
//
// Shortcuts: a name that is an index (Uint always, Int when not negative, a
// Num or Number atom that is an exact uint32, an integer atom not negative)
// on an object receiver calls the receiver's index operation with no
// multiname decoding and no vtable lookup; an object name on a receiver whose
// type has the dictionary flag reaches it as the object itself. Otherwise
// the name is interned and the VM's property operation runs; null and
// undefined receivers raise TypeError 1009 / 1010, deleting from a value
// that is no object ReferenceError 1120.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class Namespace;
class ScriptObject;
class String;

// ---- String names (null: the text "null"; "3" is a name, not an index) ----
void aotSetPropObjByStrAtom(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver, Atom value);
void aotSetPropObjByStrAtomBody(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                                Atom value);
void aotSetPropObjByStrObj(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                           ScriptObject* value);
void aotSetPropObjByStrObjBody(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                               ScriptObject* value);
void aotSetPropObjByStrArray(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                             ScriptObject* value);
void aotSetPropObjByStrArrayBody(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                                 ScriptObject* value);
void aotSetPropObjByStrStr(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                           String* value);
void aotSetPropObjByStrStrBody(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                               String* value);
void aotSetPropObjByStrBool(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                            std::int32_t value);
void aotSetPropObjByStrBoolBody(MethodEnv* env, std::uint32_t multiname, String* name, ScriptObject* receiver,
                                std::int32_t value);
void aotSetPropAtomByStrAtom(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver, Atom value);
void aotSetPropAtomByStrAtomBody(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver, Atom value);
void aotSetPropAtomByStrObj(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver, ScriptObject* value);
void aotSetPropAtomByStrObjBody(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver,
                                ScriptObject* value);
void aotSetPropAtomByStrStr(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver, String* value);
void aotSetPropAtomByStrStrBody(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver, String* value);
void aotSetPropAtomByStrBool(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver, std::int32_t value);
void aotSetPropAtomByStrBoolBody(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver,
                                 std::int32_t value);
[[nodiscard]] Atom aotGetPropObjByStrToAtom(MethodEnv* env, std::uint32_t multiname, String* name,
                                            ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropObjByStrToAtomBody(MethodEnv* env, std::uint32_t multiname, String* name,
                                                ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropAtomByStrToAtom(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver);
[[nodiscard]] Atom aotGetPropAtomByStrToAtomBody(MethodEnv* env, std::uint32_t multiname, String* name, Atom receiver);

// ---- Run-time namespace (TypeError 1080 for a null namespace) ----
[[nodiscard]] Atom aotGetPropObjByNsToAtom(MethodEnv* env, std::uint32_t multiname, Namespace* ns,
                                           ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropObjByNsToAtomBody(MethodEnv* env, std::uint32_t multiname, Namespace* ns,
                                               ScriptObject* receiver);

// ---- Atom and object names (dictionaries key by the object itself; QName objects name by their multiname) ----
void aotSetPropAtomByAtomAtom(MethodEnv* env, std::uint32_t multiname, Atom name, Atom receiver, Atom value);
void aotSetPropAtomByAtomAtomBody(MethodEnv* env, std::uint32_t multiname, Atom name, Atom receiver, Atom value);
void aotSetPropAtomByAtomObj(MethodEnv* env, std::uint32_t multiname, Atom name, Atom receiver, ScriptObject* value);
void aotSetPropAtomByAtomObjBody(MethodEnv* env, std::uint32_t multiname, Atom name, Atom receiver,
                                 ScriptObject* value);
void aotSetPropArrayByAtomAtom(MethodEnv* env, std::uint32_t multiname, Atom name, ScriptObject* receiver, Atom value);
void aotSetPropArrayByAtomAtomBody(MethodEnv* env, std::uint32_t multiname, Atom name, ScriptObject* receiver,
                                   Atom value);
[[nodiscard]] Atom aotGetPropAtomByAtomToAtom(MethodEnv* env, std::uint32_t multiname, Atom name, Atom receiver);
[[nodiscard]] Atom aotGetPropAtomByAtomToAtomBody(MethodEnv* env, std::uint32_t multiname, Atom name, Atom receiver);
[[nodiscard]] Atom aotGetPropArrayByAtomToAtom(MethodEnv* env, std::uint32_t multiname, Atom name,
                                               ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropArrayByAtomToAtomBody(MethodEnv* env, std::uint32_t multiname, Atom name,
                                                   ScriptObject* receiver);
void aotSetPropAtomByObjObj(MethodEnv* env, std::uint32_t multiname, ScriptObject* name, Atom receiver,
                            ScriptObject* value);
void aotSetPropAtomByObjObjBody(MethodEnv* env, std::uint32_t multiname, ScriptObject* name, Atom receiver,
                                ScriptObject* value);

// ---- Indexes (a non-negative integral index on an object goes straight to its index operations) ----
[[nodiscard]] Atom aotGetPropAtomByUintToAtom(MethodEnv* env, std::uint32_t multiname, std::uint32_t index,
                                              Atom receiver);
[[nodiscard]] Atom aotGetPropAtomByUintToAtomBody(MethodEnv* env, std::uint32_t multiname, std::uint32_t index,
                                                  Atom receiver);
[[nodiscard]] Atom aotGetPropObjByUintToAtom(MethodEnv* env, std::uint32_t multiname, std::uint32_t index,
                                             ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropObjByUintToAtomBody(MethodEnv* env, std::uint32_t multiname, std::uint32_t index,
                                                 ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropArrayByUintToAtom(MethodEnv* env, std::uint32_t multiname, std::uint32_t index,
                                               ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropArrayByUintToAtomBody(MethodEnv* env, std::uint32_t multiname, std::uint32_t index,
                                                   ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropAtomByIntToAtom(MethodEnv* env, std::uint32_t multiname, std::int32_t index,
                                             Atom receiver);
[[nodiscard]] Atom aotGetPropAtomByIntToAtomBody(MethodEnv* env, std::uint32_t multiname, std::int32_t index,
                                                 Atom receiver);
[[nodiscard]] Atom aotGetPropObjByIntToAtom(MethodEnv* env, std::uint32_t multiname, std::int32_t index,
                                            ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropObjByIntToAtomBody(MethodEnv* env, std::uint32_t multiname, std::int32_t index,
                                                ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropArrayByIntToAtom(MethodEnv* env, std::uint32_t multiname, std::int32_t index,
                                              ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropArrayByIntToAtomBody(MethodEnv* env, std::uint32_t multiname, std::int32_t index,
                                                  ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropObjByNumToAtom(MethodEnv* env, std::uint32_t multiname, double index,
                                            ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropObjByNumToAtomBody(MethodEnv* env, std::uint32_t multiname, double index,
                                                ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropArrayByNumToAtom(MethodEnv* env, std::uint32_t multiname, double index,
                                              ScriptObject* receiver);
[[nodiscard]] Atom aotGetPropArrayByNumToAtomBody(MethodEnv* env, std::uint32_t multiname, double index,
                                                  ScriptObject* receiver);
void aotSetPropAtomByUintAtom(MethodEnv* env, std::uint32_t multiname, std::uint32_t index, Atom receiver, Atom value);
void aotSetPropAtomByUintAtomBody(MethodEnv* env, std::uint32_t multiname, std::uint32_t index, Atom receiver,
                                  Atom value);
void aotSetPropObjByUintAtom(MethodEnv* env, std::uint32_t multiname, std::uint32_t index, ScriptObject* receiver,
                             Atom value);
void aotSetPropObjByUintAtomBody(MethodEnv* env, std::uint32_t multiname, std::uint32_t index, ScriptObject* receiver,
                                 Atom value);
void aotSetPropObjByIntObj(MethodEnv* env, std::uint32_t multiname, std::int32_t index, ScriptObject* receiver,
                           ScriptObject* value);
void aotSetPropObjByIntObjBody(MethodEnv* env, std::uint32_t multiname, std::int32_t index, ScriptObject* receiver,
                               ScriptObject* value);
void aotSetPropAtomByNumAtom(MethodEnv* env, std::uint32_t multiname, double index, Atom receiver, Atom value);
void aotSetPropAtomByNumAtomBody(MethodEnv* env, std::uint32_t multiname, double index, Atom receiver, Atom value);
[[nodiscard]] std::int32_t aotDeletePropAtomByUint(MethodEnv* env, std::uint32_t multiname, std::uint32_t index,
                                                   Atom receiver);
[[nodiscard]] std::int32_t aotDeletePropAtomByUintBody(MethodEnv* env, std::uint32_t multiname, std::uint32_t index,
                                                       Atom receiver);
[[nodiscard]] std::int32_t aotDeletePropArrayByUint(MethodEnv* env, std::uint32_t multiname, std::uint32_t index,
                                                    ScriptObject* receiver);
[[nodiscard]] std::int32_t aotDeletePropArrayByUintBody(MethodEnv* env, std::uint32_t multiname, std::uint32_t index,
                                                        ScriptObject* receiver);
[[nodiscard]] std::int32_t aotDeletePropArrayByNum(MethodEnv* env, std::uint32_t multiname, double index,
                                                   ScriptObject* receiver);
[[nodiscard]] std::int32_t aotDeletePropArrayByNumBody(MethodEnv* env, std::uint32_t multiname, double index,
                                                       ScriptObject* receiver);
// ---- init by index: always through the multiname (constants of the declaring type) ----
void aotInitPropArrayByUintAtom(MethodEnv* env, std::uint32_t multiname, std::uint32_t index, ScriptObject* receiver,
                                Atom value);

}  // namespace zemplar
