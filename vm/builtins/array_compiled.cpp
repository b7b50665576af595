// vm/builtins/array_compiled.cpp: the compiled half of Array: the
// constructor (a single number is a length, RangeError 1005 unless it is a
// uint), the class initialiser with its twenty prototype functions, the
// string joiner _join and the AS3 methods. Everything but the constructor,
// _join, and the prototype functions toString, toLocaleString, push, unshift
// and splice forwards to the static natives of ArrayClass with the receiver
// first; those natives are generic over any object with a length, which is
// what the prototype functions rely on for non-array receivers.
#include <cstdint>

#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "vm/builtins/array_class.h"
#include "vm/builtins/array_compiled_support.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/object_class.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/runtime/AotRuntime.h"

namespace aot::builtin {

namespace compiled {

// Only a non-null object takes the indexed read. A primitive, and also a null object reference,
// goes on to the lookup by name, so null is refused there and never dereferenced here.
zemplar::Atom elementOf(zemplar::Toplevel* top, zemplar::Atom o, std::uint32_t index) {
  if (zemplar::atom::isNonNull(o, zemplar::AtomKind::Object))
    return zemplar::atom::pointer<zemplar::ScriptObject>(o)->getUintProperty(index);
  // The index becomes an interned name, so index 7 is looked up as the public property "7".
  return top->getPublicProperty(o, top->core()->internUint(index));
}

// Works in two passes over the same list: the first creates and stores every function, the second
// hides the names. Both intern the name from the same C string, so they address the same property.
void installPrototypeFunctions(zemplar::MethodEnv* env, zemplar::ScriptObject* prototype,
                               std::initializer_list<std::pair<const char*, std::uint32_t>> functions) {
  zemplar::Toplevel* top = env->toplevel();
  zemplar::DudCore* core = env->core();
  const zemplar::Atom proto = prototype->toAtom();
  for (const auto& [name, method] : functions) {
    // The cell starts out null for each function, so nothing is carried over from one pass of the
    // loop to the next.
    zemplar::Traits* cell = nullptr;
    zemplar::ScriptObject* function = zemplar::aotNewFunction(env, &cell, nullptr, 0, 0, nullptr, method);
    top->setPublicProperty(proto, core->internConstantString(name), function->toAtom());
  }
  auto* objectClass = static_cast<zemplar::ObjectClass*>(top->objectClass());
  // Runs after all the stores. A name added to the list is hidden from for-in without further
  // work, while a property put on the prototype elsewhere is not.
  for (const auto& entry : functions)
    objectClass->_setPropertyIsEnumerable(proto, core->internConstantString(entry.first), false);
}

// Looks the method up on x itself, so an element's own class decides its text. The lookup, the
// call and the conversion of the result can each run script.
zemplar::String* localeText(zemplar::MethodEnv* env, zemplar::Atom x) {
  zemplar::Toplevel* top = env->toplevel();
  zemplar::DudCore* core = env->core();
  zemplar::String* name = core->internConstantString("toLocaleString");
  // A method comes back bound to x; a function of a prototype is called with x as receiver.
  const zemplar::Atom method = top->getPublicProperty(x, name);
  // Must stand before the pointer cast below: an absent method reads as undefined, and undefined
  // or a primitive value is no object to call.
  if (!zemplar::atom::isNonNull(method, zemplar::AtomKind::Object)) top->throwTypeErrorArg(1006, name);
  // Slot 0 is the receiver and is not counted, hence an argument count of 0 with one atom in the
  // array.
  zemplar::Atom argv[1] = {x};
  return core->atomToString(zemplar::atom::pointer<zemplar::ScriptObject>(method)->call(0, argv));
}

}  // namespace compiled

namespace {

using compiled::Frame;
using zemplar::ArrayClass;
using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::DudCore;
using zemplar::FunctionObject;
using zemplar::MethodEnv;
using zemplar::Toplevel;
using ZString = zemplar::String;
namespace atom = zemplar::atom;

// The natives are member functions of the class object, so each forwarding body fetches the one
// that belongs to the toplevel of its own method environment.
ArrayClass* arrays(MethodEnv* env) { return env->toplevel()->arrayClass(); }

ZString* lengthName(DudCore* core) { return core->constantString(DudCore::kLength); }

// Reads `length` as an ordinary public property, so it serves any receiver and may run a getter.
// ToUint32 wraps instead of failing: a length of -1 becomes 4294967295, and a missing length
// (undefined) becomes 0.
std::uint32_t lengthOf(Toplevel* top, Atom o) {
  return top->core()->toUint32(top->getPublicProperty(o, lengthName(top->core())));
}

// For the AS3 methods and the constructor, whose receiver is a typed pointer. It has to run before
// self->toAtom() or any other use of self. The prototype functions take an atom instead and leave
// a null receiver to the code that reads from it.
void receiverNotNull(MethodEnv* env, const void* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
}

// `this` of toString and toLocaleString as an Array: TypeError 1034 for
// any other object; null and undefined stay null.
Atom asArray(MethodEnv* env, Atom self) {
  Toplevel* top = env->toplevel();
  return top->coerce(self, env->core()->builtinTraits(zemplar::BuiltinType::Array));
}

// Shared by _join, AS3 join, and the prototype's join and toString. Null and undefined elements
// contribute no text but keep their separators, so [1, null, 3] gives "1,,3" and [null] gives the
// empty string.
ZString* join(MethodEnv* env, Atom o, Atom sep) {
  DudCore* core = env->core();
  Toplevel* top = env->toplevel();
  // An array that holds itself joins itself again through its elements'
  // toString: the check ends that as Error 1023.
  core->checkStack(top);
  // Only undefined selects the comma. Any other separator is converted to a String, once, before
  // the length is read, so script run by that conversion can still change the length used.
  ZString* separator = sep == atom::kUndefined ? core->internConstantString(",") : core->atomToString(sep);
  // The length is fixed here but the elements are read live: if an element's toString shortens the
  // array, the loop still runs to the old n and reads whatever the remaining indices then give.
  const std::uint32_t n = lengthOf(top, o);
  ZString* r = core->emptyString();
  for (std::uint32_t i = 0; i < n; ++i) {
    const Atom x = compiled::elementOf(top, o, i);
    if (!atom::isNullOrUndefined(x)) r = core->concatStrings(r, core->atomToString(x));
    // Tests the position, not whether r is empty, so leading empty elements keep their separators.
    // i + 1 cannot wrap, because i is below n.
    if (i + 1 < n) r = core->concatStrings(r, separator);
  }
  return r;
}

// `this` is an Array here (or null, which the length read refuses).
ZString* toLocaleString(MethodEnv* env, Atom self) {
  DudCore* core = env->core();
  Toplevel* top = env->toplevel();
  // An array that contains itself comes back here through localeText, so the depth is checked
  // before any element is visited.
  core->checkStack(top);
  const std::uint32_t n = lengthOf(top, self);
  ZString* comma = core->internConstantString(",");
  ZString* r = core->emptyString();
  for (std::uint32_t i = 0; i < n; ++i) {
    const Atom x = compiled::elementOf(top, self, i);
    // Null and undefined are skipped before localeText, which would otherwise look up a method on
    // them. As in join, their separators remain.
    if (!atom::isNullOrUndefined(x)) r = core->concatStrings(r, compiled::localeText(env, x));
    if (i + 1 < n) r = core->concatStrings(r, comma);
  }
  return r;
}

// Appends by plain property writes, so it works on any receiver with a length, Arrays included. A
// receiver of length 2 given two arguments gets the properties "2" and "3", then length 4.
std::uint32_t genericPush(MethodEnv* env, Atom self, ArrayObject* args) {
  DudCore* core = env->core();
  Toplevel* top = env->toplevel();
  std::uint32_t n = lengthOf(top, self);
  const std::uint32_t count = args->getLength();
  for (std::uint32_t i = 0; i < count; ++i) {
    top->setPublicProperty(self, core->internUint(n), args->getUintProperty(i));
    ++n;  // ToUint32(n + 1): wraps at 2^32
  }
  const std::uint32_t length = n;
  // Written even when there were no arguments, so a receiver without a length ends up with length
  // 0. It comes after the elements, so an exception from an element write leaves the old length in
  // place.
  top->setPublicProperty(self, lengthName(core), core->uintToAtom(length));
  return length;
}

// Shifts the existing properties up by count, then writes the arguments into the gap and sets the
// length. With length 3 and two arguments, 2 moves to 4, 1 to 3 and 0 to 2, then 0 and 1 are
// filled and the length becomes 5.
std::uint32_t genericUnshift(MethodEnv* env, Atom self, ArrayObject* args) {
  DudCore* core = env->core();
  Toplevel* top = env->toplevel();
  const std::uint32_t length = lengthOf(top, self);
  const std::uint32_t count = args->getLength();
  // Indices are handled as doubles because a target can pass the uint range: index 4294967294
  // moved by 2 is named 4294967296 rather than wrapping to 0.
  auto nameOf = [&](double index) { return core->internDouble(index); };
  // Goes from the top down so that no source is overwritten before it has been moved. k is one
  // above the index, which lets the unsigned counter stop at 0.
  for (std::uint32_t k = length; k > 0; --k) {
    const double from = double(k - 1);
    const double to = from + double(count);
    // Asks with the `in` operator, so a property inherited from the prototype chain counts as
    // present and is copied to the target as the receiver's own.
    if (atom::toBoolean(top->inOperator(nameOf(from)->toAtom(), self))) {
      top->setPublicProperty(self, nameOf(to), top->getPublicProperty(self, nameOf(from)));
    } else if (atom::isNonNull(self, zemplar::AtomKind::Object)) {
      // A hole moves as a hole: whatever stood at the target is deleted, so that no stale value
      // stays there. Only objects have a property table to delete from.
      atom::pointer<zemplar::ScriptObject>(self)->deleteAtomProperty(nameOf(to)->toAtom());
    }
  }
  for (std::uint32_t j = 0; j < count; ++j) top->setPublicProperty(self, nameOf(double(j)), args->getUintProperty(j));
  // The sum is formed as a double and then reduced, so the stored length wraps although the
  // element names did not: 4294967295 plus 2 gives 1.
  const std::uint32_t result = core->toUint32(core->doubleToAtom(double(length) + double(count)));
  top->setPublicProperty(self, lengthName(core), core->uintToAtom(result));
  return result;
}

// Called without any argument, splice answers undefined and leaves the receiver alone. That is why
// the result is an atom and not an ArrayObject pointer.
Atom splice(MethodEnv* env, Atom self, ArrayObject* rest) {
  if (rest->getLength() == 0) return atom::kUndefined;
  return arrays(env)->splice(self, rest)->toAtom();
}

}  // namespace

// ---- constructor and class initialiser ----

void Array::iinit(MethodEnv* env, ArrayObject* self, ArrayObject* args) {
  Frame frame(env);
  receiverNotNull(env, self);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  DudCore* core = env->core();
  const std::uint32_t n = args->getLength();
  // Only a single argument that is already a number is a length. A String is not converted here:
  // Array("5") makes one element, "5".
  if (n == 1 && atom::isNumber(args->getUintProperty(0))) {
    const double d = core->toNumber(args->getUintProperty(0));
    const std::uint32_t u = core->toUint32(args->getUintProperty(0));
    // Comparing the round trip catches every number that is no uint: -1 becomes 4294967295, 1.5
    // becomes 1, and NaN compares unequal to anything. The check stands before setLength, so a
    // refused length is never applied.
    if (double(u) != d) env->toplevel()->throwRangeErrorArg(1005, core->doubleToString(d));
    self->setLength(u);
    return;
  }
  // All other argument lists are the elements themselves: no arguments give an empty array, and
  // Array(3, 4) gives length 2.
  self->setLength(n);
  for (std::uint32_t i = 0; i < n; ++i) self->setUintProperty(i, args->getUintProperty(i));
}

void Array::cinit(MethodEnv* env, ArrayClass* self) {
  Frame frame(env);
  // These five values must stay equal to the bits of ArraySortOptions, which the sorter tests.
  // Script combines the constants, for example 2 | 16 for a descending numeric sort.
  self->m_slots.CASEINSENSITIVE = 1;
  self->m_slots.DESCENDING = 2;
  self->m_slots.UNIQUESORT = 4;
  self->m_slots.RETURNINDEXEDARRAY = 8;
  self->m_slots.NUMERIC = 16;
  self->m_slots.length = 1;
  // Each name is paired with the index of its prototype function in the builtin block, so a wrong
  // pairing would still compile and install the wrong body.
  compiled::installPrototypeFunctions(
      env, self->prototypeObject(),
      {{"join", method::Array_fn_join},
       {"pop", method::Array_fn_pop},
       {"toString", method::Array_fn_toString},
       {"toLocaleString", method::Array_fn_toLocaleString},
       {"push", method::Array_fn_push},
       {"reverse", method::Array_fn_reverse},
       {"concat", method::Array_fn_concat},
       {"shift", method::Array_fn_shift},
       {"slice", method::Array_fn_slice},
       {"unshift", method::Array_fn_unshift},
       {"splice", method::Array_fn_splice},
       {"sort", method::Array_fn_sort},
       {"sortOn", method::Array_fn_sortOn},
       {"indexOf", method::Array_fn_indexOf},
       {"lastIndexOf", method::Array_fn_lastIndexOf},
       {"every", method::Array_fn_every},
       {"filter", method::Array_fn_filter},
       {"forEach", method::Array_fn_forEach},
       {"map", method::Array_fn_map},
       {"some", method::Array_fn_some}});
}

// The class object is not needed: the receiver to join arrives as the argument o, which may be any
// value with a length.
ZString* Array::s_p__join(MethodEnv* env, ArrayClass* /*self*/, Atom o, Atom sep) {
  Frame frame(env);
  return join(env, o, sep);
}

// ---- AS3 methods ----

ZString* Array::AS3_join(MethodEnv* env, ArrayObject* self, Atom sep) {
  Frame frame(env);
  receiverNotNull(env, self);
  return join(env, self->toAtom(), sep);
}

ArrayObject* Array::AS3_reverse(MethodEnv* env, ArrayObject* self) {
  Frame frame(env);
  receiverNotNull(env, self);
  // The native answers an atom while this method promises an Array, so the result is coerced
  // before the pointer cast below.
  const Atom r = env->toplevel()->coerce(arrays(env)->reverse(self->toAtom()),
                                         env->core()->builtinTraits(zemplar::BuiltinType::Array));
  // Coercion lets null through, and a null atom must become a null pointer rather than be
  // unpacked.
  return atom::isNull(r) ? nullptr : atom::pointer<ArrayObject>(r);
}

ArrayObject* Array::AS3_concat(MethodEnv* env, ArrayObject* self, ArrayObject* rest) {
  Frame frame(env);
  receiverNotNull(env, self);
  return arrays(env)->concat(self->toAtom(), rest);
}

Atom Array::AS3_shift(MethodEnv* env, ArrayObject* self) {
  Frame frame(env);
  receiverNotNull(env, self);
  return arrays(env)->shift(self->toAtom());
}

ArrayObject* Array::AS3_slice(MethodEnv* env, ArrayObject* self, Atom A, Atom B) {
  Frame frame(env);
  receiverNotNull(env, self);
  DudCore* core = env->core();
  // The bounds stay doubles, so fractions, NaN and infinities reach the native without being
  // rounded or wrapped here.
  return arrays(env)->slice(self->toAtom(), core->toNumber(A), core->toNumber(B));
}

Atom Array::AS3_splice(MethodEnv* env, ArrayObject* self, ArrayObject* rest) {
  Frame frame(env);
  receiverNotNull(env, self);
  return splice(env, self->toAtom(), rest);
}

Atom Array::AS3_sort(MethodEnv* env, ArrayObject* self, ArrayObject* rest) {
  Frame frame(env);
  receiverNotNull(env, self);
  // The result is an atom because the sorter can answer the receiver, a new array of indices, or 0
  // when a unique sort finds equal elements.
  return arrays(env)->sort(self->toAtom(), rest);
}

Atom Array::AS3_sortOn(MethodEnv* env, ArrayObject* self, Atom names, Atom options) {
  Frame frame(env);
  receiverNotNull(env, self);
  return arrays(env)->sortOn(self->toAtom(), names, options);
}

std::int32_t Array::AS3_indexOf(MethodEnv* env, ArrayObject* self, Atom searchElement, Atom fromIndex) {
  Frame frame(env);
  receiverNotNull(env, self);
  // ToInt32 drops fractions and wraps large values, so a fromIndex of 4294967295 arrives as -1.
  return arrays(env)->indexOf(self->toAtom(), searchElement, env->core()->toInt32(fromIndex));
}

std::int32_t Array::AS3_lastIndexOf(MethodEnv* env, ArrayObject* self, Atom searchElement, Atom fromIndex) {
  Frame frame(env);
  receiverNotNull(env, self);
  return arrays(env)->lastIndexOf(self->toAtom(), searchElement, env->core()->toInt32(fromIndex));
}

bool Array::AS3_every(MethodEnv* env, ArrayObject* self, FunctionObject* callback, Atom thisObject) {
  Frame frame(env);
  receiverNotNull(env, self);
  // The callback is handed on as it came, null included; nothing is tested at this level.
  return arrays(env)->every(self->toAtom(), callback, thisObject);
}

ArrayObject* Array::AS3_filter(MethodEnv* env, ArrayObject* self, FunctionObject* callback, Atom thisObject) {
  Frame frame(env);
  receiverNotNull(env, self);
  return arrays(env)->filter(self->toAtom(), callback, thisObject);
}

void Array::AS3_forEach(MethodEnv* env, ArrayObject* self, FunctionObject* callback, Atom thisObject) {
  Frame frame(env);
  receiverNotNull(env, self);
  arrays(env)->forEach(self->toAtom(), callback, thisObject);
}

ArrayObject* Array::AS3_map(MethodEnv* env, ArrayObject* self, FunctionObject* callback, Atom thisObject) {
  Frame frame(env);
  receiverNotNull(env, self);
  return arrays(env)->map(self->toAtom(), callback, thisObject);
}

bool Array::AS3_some(MethodEnv* env, ArrayObject* self, FunctionObject* callback, Atom thisObject) {
  Frame frame(env);
  receiverNotNull(env, self);
  return arrays(env)->some(self->toAtom(), callback, thisObject);
}

// ---- prototype functions (any receiver) ----

ZString* Array::fn_join(MethodEnv* env, Atom self, Atom sep) {
  Frame frame(env);
  return join(env, self, sep);
}

Atom Array::fn_pop(MethodEnv* env, Atom self) {
  Frame frame(env);
  return arrays(env)->pop(self);
}

ZString* Array::fn_toString(MethodEnv* env, Atom self) {
  Frame frame(env);
  // asArray refuses other objects before anything is read, unlike join on the prototype, which
  // takes any receiver. A null that passes it is refused by the length read. The separator is
  // fixed, so toString takes no argument for it.
  return join(env, asArray(env, self), env->core()->internConstantString(",")->toAtom());
}

ZString* Array::fn_toLocaleString(MethodEnv* env, Atom self) {
  Frame frame(env);
  return toLocaleString(env, asArray(env, self));
}

std::uint32_t Array::fn_push(MethodEnv* env, Atom self, ArrayObject* rest) {
  Frame frame(env);
  // Takes the generic path for Arrays too, unlike unshift below, which separates them.
  return genericPush(env, self, rest);
}

Atom Array::fn_reverse(MethodEnv* env, Atom self) {
  Frame frame(env);
  return arrays(env)->reverse(self);
}

ArrayObject* Array::fn_concat(MethodEnv* env, Atom self, ArrayObject* rest) {
  Frame frame(env);
  return arrays(env)->concat(self, rest);
}

Atom Array::fn_shift(MethodEnv* env, Atom self) {
  Frame frame(env);
  return arrays(env)->shift(self);
}

ArrayObject* Array::fn_slice(MethodEnv* env, Atom self, Atom A, Atom B) {
  Frame frame(env);
  DudCore* core = env->core();
  return arrays(env)->slice(self, core->toNumber(A), core->toNumber(B));
}

std::uint32_t Array::fn_unshift(MethodEnv* env, Atom self, ArrayObject* rest) {
  Frame frame(env);
  // The null test comes first, then the type test, which also accepts subclasses of Array.
  // Everything else, null included, goes to genericUnshift, whose length read deals with receivers
  // that have no properties.
  if (atom::isNonNull(self, zemplar::AtomKind::Object) &&
      env->core()->istype(self, env->core()->builtinTraits(zemplar::BuiltinType::Array)))
    return arrays(env)->unshift(self, rest);
  return genericUnshift(env, self, rest);
}

Atom Array::fn_splice(MethodEnv* env, Atom self, ArrayObject* rest) {
  Frame frame(env);
  return splice(env, self, rest);
}

Atom Array::fn_sort(MethodEnv* env, Atom self, ArrayObject* rest) {
  Frame frame(env);
  return arrays(env)->sort(self, rest);
}

// Extra arguments are accepted and dropped; only names and options reach the native.
Atom Array::fn_sortOn(MethodEnv* env, Atom self, Atom names, Atom options, ArrayObject* /*rest*/) {
  Frame frame(env);
  return arrays(env)->sortOn(self, names, options);
}

std::int32_t Array::fn_indexOf(MethodEnv* env, Atom self, Atom searchElement, Atom fromIndex) {
  Frame frame(env);
  // Converts fromIndex just as the AS3 method does, so both forms search from the same position.
  return arrays(env)->indexOf(self, searchElement, env->core()->toInt32(fromIndex));
}

std::int32_t Array::fn_lastIndexOf(MethodEnv* env, Atom self, Atom searchElement, Atom fromIndex) {
  Frame frame(env);
  return arrays(env)->lastIndexOf(self, searchElement, env->core()->toInt32(fromIndex));
}

bool Array::fn_every(MethodEnv* env, Atom self, FunctionObject* callback, Atom thisObject) {
  Frame frame(env);
  return arrays(env)->every(self, callback, thisObject);
}

ArrayObject* Array::fn_filter(MethodEnv* env, Atom self, FunctionObject* callback, Atom thisObject) {
  Frame frame(env);
  // The result is a new Array whatever the receiver is; the same holds for map and slice.
  return arrays(env)->filter(self, callback, thisObject);
}

void Array::fn_forEach(MethodEnv* env, Atom self, FunctionObject* callback, Atom thisObject) {
  Frame frame(env);
  arrays(env)->forEach(self, callback, thisObject);
}

ArrayObject* Array::fn_map(MethodEnv* env, Atom self, FunctionObject* callback, Atom thisObject) {
  Frame frame(env);
  return arrays(env)->map(self, callback, thisObject);
}

bool Array::fn_some(MethodEnv* env, Atom self, FunctionObject* callback, Atom thisObject) {
  Frame frame(env);
  return arrays(env)->some(self, callback, thisObject);
}

}  // namespace aot::builtin
