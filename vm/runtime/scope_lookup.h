// vm/runtime/scope_lookup.h: the support routines of compiled code for
// findproperty, findpropstrict, finddef, hasnext2, nextname, nextvalue and
// the `in` operator. The find routines take the instruction's multiname
// index and the method's own scope stack (an array of atoms in its frame,
// outermost first: its base, the entries in use, and how many entries at
// the top, from the lowest `with` scope up, are searched dynamically); the
// captured scope chain of the environment is searched after it.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class ScriptObject;
class String;

// The scope object that holds the name. Not found: the global object, or
// null for an attribute name (findproperty); ReferenceError 1065 (the
// strict forms).
[[nodiscard]] ScriptObject* aotFindProperty(MethodEnv* env, std::uint32_t multiname, const Atom* scopes,
                                            std::int32_t scopeCount, std::int32_t withCount);
[[nodiscard]] ScriptObject* aotFindPropStrict(MethodEnv* env, std::uint32_t multiname, const Atom* scopes,
                                              std::int32_t scopeCount, std::int32_t withCount);
[[nodiscard]] Atom aotFindPropStrictToAtom(MethodEnv* env, std::uint32_t multiname, const Atom* scopes,
                                           std::int32_t scopeCount, std::int32_t withCount);
// The global object of the script that defines the name, the script run
// first when it has not run; ReferenceError 1065 (undefined) or 1008
// (defined in several namespaces of the name's set).
[[nodiscard]] ScriptObject* aotFindDef(MethodEnv* env, std::uint32_t multiname);

// One step of for-in: advances the loop's object and index variables to the
// next enumerable property along the prototype chain; false at the end (the
// object variable then holds null), for nulls and undefined, and for a
// negative index.
[[nodiscard]] std::int32_t aotHasNext2(MethodEnv* env, Atom object, std::int32_t index, std::int32_t* indexVariable,
                                       Atom* objectVariable);
// The name / value at an enumeration index (an index below 1: the null
// string / undefined); TypeError 1009 / 1010 for nulls and undefined.
[[nodiscard]] Atom aotNextName(MethodEnv* env, Atom object, std::int32_t index);
[[nodiscard]] Atom aotNextValue(MethodEnv* env, Atom object, std::int32_t index);

// name in object: bound publicly by its type, or a dynamic property of it
// or its prototype chain; TypeError 1009 / 1010 for nulls and undefined.
[[nodiscard]] std::int32_t aotInStrAtom(MethodEnv* env, String* name, Atom object);
[[nodiscard]] std::int32_t aotInUintAtom(MethodEnv* env, std::uint32_t name, Atom object);

}  // namespace zemplar
