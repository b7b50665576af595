// vm/core/object_class.h: zemplar::ObjectClass, the class object of Object.
// Its constructor registers it as the toplevel's Object class and makes
// Object.prototype (a plain Object with no delegate); once Class and
// Function exist, completeBootstrap gives the global object and the Object
// class object their delegates. It carries the static natives of Object,
// which take the value they work on as their first argument.
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class ObjectClass : public ClassClosure {
 public:
  explicit ObjectClass(VTable* cvtable);

  // A value above 4 (not null or undefined) comes back unchanged; otherwise
  // a new plain Object.
  Atom call(std::int32_t argc, Atom* argv) override;
  Atom construct(std::int32_t argc, Atom* argv) override;

  // The global object delegates to Object.prototype, the Object class object
  // to Class.prototype (run by the Function class constructor).
  void completeBootstrap();

  // ---- natives (a null name stands for "null"; names are interned) ----
  // An own dynamic property, or a binding of the value's type in the public
  // namespace of the calling code.
  bool _hasOwnProperty(Atom value, String* name);
  bool _propertyIsEnumerable(Atom value, String* name);
  // ReferenceError 1056 for a value that is not an object.
  void _setPropertyIsEnumerable(Atom value, String* name, bool enumerable);
  bool _isPrototypeOf(Atom object, Atom value);
  // An object's own default text; "[object " + type name + "]" otherwise.
  String* _toString(Atom value);

  aot::builtin::Object_ClassSlots m_slots;

 private:
  [[nodiscard]] String* nameOrNull(String* name);
};

}  // namespace zemplar
