// vm/builtins/describe_type.cpp: describeTypeJSON and the qualified-name
// natives, each a describer over the toplevel of its receiver's vtable.
#include "vm/builtins/describe_type.h"

#include "vm/core/script_object.h"
#include "vm/core/type_description.h"
#include "vm/core/vtable.h"

namespace zemplar {

Atom DescribeType::describeTypeJSON(ScriptObject* global, Atom value, std::uint32_t flags) {
  TypeDescriptionBuilder describer(global->vtable()->toplevel());
  ScriptObject* o = describer.makeTypeObject(value, flags);
  return o != nullptr ? o->toAtom() : atom::kNullObject;
}

String* DescribeType::getQualifiedClassName(ScriptObject* global, Atom value) {
  TypeDescriptionBuilder describer(global->vtable()->toplevel());
  return describer.qualifiedClassName(value);
}

String* DescribeType::getQualifiedSuperclassName(ScriptObject* global, Atom value) {
  TypeDescriptionBuilder describer(global->vtable()->toplevel());
  return describer.qualifiedSuperclassName(value);
}

}  // namespace zemplar
