// vm/runtime/object_creation.h: array and object literals and type
// application (Vector.<T>) from compiled code. Class and function creation,
// activations and the base constructor call are declared in AotRuntime.h,
// as the code generated for a block names them.
//
// Type application also fills the vector type cells of the application's
// compiled code: one cell per Vector.<T> type it names with an object
// element type T, paired with the address of T's instance cell (the cell
// aotNewClass fills); the cell of Vector.<*> is paired with no element cell.
// The generated code registers its table once; the cells hold the instance
// traits of the specialised vector class once a type application through
// these routines has produced it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class ScriptObject;
class Traits;

// ---- literals (no receiver among the described words) ----
// The elements in order; an Array of exactly that capacity.
ScriptObject* aotNewArray(MethodEnv* env, AotArgDescriptor d, const ArgSlot* words);
ScriptObject* aotNewArrayWide(MethodEnv* env, const std::uint8_t* d, const ArgSlot* words);
// Name (String) and value pairs; a plain Object. Of two pairs with the same
// name, the first one written in the literal prevails.
Atom aotNewObject(MethodEnv* env, AotArgDescriptor d, const ArgSlot* words);
Atom aotNewObjectWide(MethodEnv* env, const std::uint8_t* d, const ArgSlot* words);

// ---- type application (environment, factory, descriptor, type arguments) ----
// TypeError 1127 for a factory that is no object; the factory's own errors
// (1128 for a wrong number of type arguments to Vector) pass through.
Atom aotCallValueToAtom(MethodEnv* env, ScriptObject* factory, AotArgDescriptor d, const ArgSlot* words);
ScriptObject* aotCallValueToObj(MethodEnv* env, ScriptObject* factory, AotArgDescriptor d, const ArgSlot* words);

// ---- vector type cells ----
struct AotVectorTypeCell {
  Traits* vectorCell;    // the instance traits of Vector.<T>; 0 until filled
  Traits** elementCell;  // T's instance cell; null for Vector.<*>
};
// The table of the application's compiled code (null, 0: none). Only the
// thread that runs ActionScript reads or fills it.
void aotSetVectorTypeCells(AotVectorTypeCell* cells, std::size_t count);

}  // namespace zemplar
