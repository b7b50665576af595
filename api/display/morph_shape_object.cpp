// api/display/morph_shape_object.cpp: the MorphShape class object.
#include "api/display/morph_shape_object.h"

#include "vm/core/vtable.h"

namespace zemplar {

// The abstract byte lets the class itself be constructed only around a
// pending node; a script subclass fails the abstract-base test.
ScriptObject* MorphShapeClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context = prepareDisplayConstruction(ivtable, {MorphShapeObject::kPlayerClassId});
  return new (allocScriptObject(ivtable, sizeof(MorphShapeObject))) MorphShapeObject(ivtable, prototype, context);
}

}  // namespace zemplar
