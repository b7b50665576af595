// vm/builtins/vector_compiled.cpp: the compiled half of the four vector
// specialisations (Vector.<*> and the object vectors, Vector.<int>,
// Vector.<uint>, Vector.<Number>): constructors, class initialisers with
// their nineteen prototype functions, the conversions castToThisType and
// newThisType, and the AS3 methods with their private helpers. Positions and
// counts become indices by clamp; every change of the element storage is one
// call of the natives (_spliceHelper, _reverse, _filter, _map, the generic
// every/forEach/some/sort). The four classes share one template, VectorHalf,
// and differ only in the element kind (Kind<V>).
#include <cmath>
#include <cstdint>
#include <vector>

#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "gc/arm_numeric.h"
#include "vm/builtins/array_class.h"
#include "vm/builtins/array_compiled_support.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_compiled.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/runtime/AotRuntime.h"

namespace zemplar {

// All comparisons on doubles; within [0, bound] the saturating conversion
// only drops the fraction.
std::uint32_t vectorClamp(double value, std::uint32_t bound) {
  // A negative value counts back from bound: -2 with bound 5 gives 3, and -0.5 gives 4.5, which
  // the conversion cuts to 4. A value that reaches past the front, such as -7 with bound 5 or
  // negative infinity, stops at 0. Because clamp also serves for splice's delete count, a negative
  // count there means "all but the last n" of what follows the start.
  if (value < 0) return value + double(bound) < 0 ? 0 : vmpi::armToUint32(value + double(bound));
  // Anything past the end, positive infinity included, becomes bound itself, not bound - 1. The
  // result is therefore a position between elements, from 0 to bound inclusive, and a caller that
  // reads an element at it must first rule out bound.
  if (value > double(bound)) return bound;
  // NaN fails both comparisons above and would reach the conversion, so it is sorted out here and
  // becomes 0. The prototype functions rely on this: an undefined fromIndex, start or deleteCount
  // turns into NaN through toNumber and ends up as 0.
  if (!std::isnan(value)) return vmpi::armToUint32(value);
  return 0;
}

}  // namespace zemplar

namespace aot::builtin {

namespace {

using compiled::Frame;
using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::DudCore;
using zemplar::FunctionObject;
using zemplar::MethodEnv;
using zemplar::Toplevel;
using ZString = zemplar::String;
namespace atom = zemplar::atom;
using CoreClass = zemplar::Toplevel::CoreClass;

// What differs between the element kinds: the element type E of indexOf's
// value (its conversion), the class, and how elements compare.
template <class V>
struct Kind;

// The int kind. convert is used just by the prototype functions indexOf and lastIndexOf, which
// receive the searched value untyped; the AS3 methods already receive a machine int32 and skip it.
template <>
struct Kind<zemplar::IntVectorObject> {
  using Element = std::int32_t;
  // Selects the class object in VectorHalf::classOf, and with it both the type a value is cast to
  // and the object on which every, forEach, some and sort are called.
  static constexpr CoreClass kClass = CoreClass::VectorInt;
  // ToInt32 wraps and truncates as ECMAScript defines it, so searching an int vector for
  // 4294967295 finds -1, and searching for 1.5 finds 1.
  static Element convert(DudCore* core, Atom a) { return core->toInt32(a); }
  static bool same(DudCore*, Element a, Element b) { return a == b; }
};

// The uint kind. It differs from the int kind in signedness, which matters for the conversion of
// the searched value and not for the comparison of equal bit patterns.
template <>
struct Kind<zemplar::UIntVectorObject> {
  using Element = std::uint32_t;
  static constexpr CoreClass kClass = CoreClass::VectorUint;
  // ToUint32 wraps negative values, so a search for -1 looks for 4294967295 in a uint vector.
  static Element convert(DudCore* core, Atom a) { return core->toUint32(a); }
  static bool same(DudCore*, Element a, Element b) { return a == b; }
};

// The Number kind. The searched value is kept as a double, so no fraction is lost: a search for
// 1.5 matches 1.5 and not 1.
template <>
struct Kind<zemplar::DoubleVectorObject> {
  using Element = double;
  static constexpr CoreClass kClass = CoreClass::VectorDouble;
  static Element convert(DudCore* core, Atom a) { return core->toNumber(a); }
  // Being the plain double comparison, this also treats 0 and -0 as equal.
  static bool same(DudCore*, Element a, Element b) { return a == b; }  // NaN is never found
};

// The kind of Vector.<*> and of the object vectors alike. Elements stay tagged atoms, so comparing
// them needs the core, which the other three kinds ignore in same.
template <>
struct Kind<zemplar::ObjectVectorObject> {
  using Element = Atom;
  // One class stands for all object vectors, whatever their element type. What must keep the
  // receiver's own element type, such as a new result vector, has to go through the receiver
  // (newThisType) and not through this class.
  static constexpr CoreClass kClass = CoreClass::VectorObject;
  // To Object: undefined becomes null.
  static Element convert(DudCore*, Atom a) { return a == atom::kUndefined ? atom::kNullObject : a; }
  // strictEquals answers with a boolean atom, not a C++ bool, so it has to be compared with kTrue;
  // used directly as a condition, the atom for false could count as true if its bits are not zero.
  static bool same(DudCore* core, Element a, Element b) { return core->strictEquals(a, b) == atom::kTrue; }
};

// thisObject when it is an object value, null for null and undefined.
Atom thisObjectOrNull(Atom thisObject) { return atom::isNullOrUndefined(thisObject) ? atom::kNullObject : thisObject; }

// A callback given untyped becomes a Function here (TypeError 1034).
FunctionObject* asCallback(MethodEnv* env, Atom callback) {
  // The coercion to the Function traits raises the error for a value of another type, so after
  // this line the atom is either null or a Function and the pointer can be taken without a further
  // type test.
  const Atom f = env->toplevel()->coerce(callback, env->core()->builtinTraits(zemplar::BuiltinType::Function));
  // A null callback is passed on as nullptr instead of raising an error here; what to do without a
  // callback is left to the native that receives it.
  return atom::isNull(f) ? nullptr : atom::pointer<FunctionObject>(f);
}

// Loose equality with undefined: null and undefined.
bool absent(Atom a) { return atom::isNullOrUndefined(a); }

// Holds no state: each function is static and gets the receiver as a parameter. There are two ways
// in. The typed methods (join, indexOf, splice and so on) take a V* and check it for null; the fn
// functions take an untyped receiver, cast it with receiver(), fill in defaults, convert the
// arguments and then use the typed ones or the native push and unshift. Apart from iinit, the
// functions open no Frame and expect the member that calls them to have done so.
template <class V>
struct VectorHalf {
  using K = Kind<V>;
  using Element = typename K::Element;

  // The class is looked up through the toplevel of the calling method's environment and not
  // through the vector. The static_cast is unchecked, so K::kClass must name a class derived from
  // VectorElementClass; the four classes in use here are.
  static zemplar::VectorElementClass* classOf(MethodEnv* env) {
    return static_cast<zemplar::VectorElementClass*>(env->toplevel()->coreClass(K::kClass));
  }
  // Callers dereference the pointer right after this call, so it must come before the first use of
  // self and depends on the throw not returning.
  static void notNull(MethodEnv* env, const void* self) {
    if (self == nullptr) zemplar::aotThrowNullReference(env);
  }

  // Reached directly from the generated member, which opens no Frame for it, unlike the other
  // members; that is why the Frame is made here.
  static void iinit(MethodEnv* env, V* self, std::uint32_t length, bool fixed) {
    Frame frame(env);
    notNull(env, self);
    // The receiver is the only entry, so the super constructor gets no arguments from the script:
    // length and fixed are consumed below.
    Atom superArgs[1] = {self->toAtom()};
    zemplar::aotConstructSuper(env, superArgs, 1);
    // The length has to be set while the vector is still growable. With the two calls swapped, new
    // Vector.<int>(3, true) would be fixed at length 0 before it got its three elements.
    self->set_length(length);
    self->set_fixed(fixed);
  }

  // The value as a vector of this class: null and undefined give null, a
  // vector of another kind TypeError 1034.
  static V* castToThisType(MethodEnv* env, Atom value) {
    // The check is made against the instance traits of the class that K::kClass names, so for
    // object vectors no element type is compared at this point.
    const Atom v = env->toplevel()->coerce(value, classOf(env)->itraits());
    // The null atom still carries its type tag, so it is mapped to nullptr explicitly. Callers
    // that need a vector have to follow up with notNull, as receiver and concat do.
    return atom::isNull(v) ? nullptr : atom::pointer<V>(v);
  }
  // A new vector of the receiver's element type holding `length` default
  // elements, never fixed.
  static V* newThisType(V* self, std::uint32_t length) { return static_cast<V*>(self->newVector(length)); }
  // Used on the results of concat, filter, slice and splice, which come back as atoms because the
  // untyped members return them unchanged; the typed AS3 members need the V* and get it by the
  // same checked cast as a foreign value.
  static V* asThisType(MethodEnv* env, Atom value) { return castToThisType(env, value); }

  // The arithmetic does not depend on the element kind, so it lives once outside the template;
  // this name serves the functions below and the p_clamp members.
  static std::uint32_t clamp(double value, std::uint32_t bound) { return zemplar::vectorClamp(value, bound); }

  // Builds the string from left to right, with a separator between elements and none after the
  // last: 1, 2, 3 with "," gives "1,2,3", and an empty vector gives the empty string. toString is
  // this function with a comma, both for the AS3 method and for the prototype function.
  static ZString* join(MethodEnv* env, V* self, ZString* separator) {
    notNull(env, self);
    DudCore* core = env->core();
    // A vector that holds itself joins itself again: Error 1023, no crash.
    core->checkStack(env->toplevel());
    // Only a null separator passed to the typed AS3 join gets here as nullptr and is then written
    // out as the word "null". The prototype function replaces null and undefined with a comma
    // beforehand, so the two differ on purpose of their signatures: v.join(null) against the same
    // call through the prototype.
    ZString* sep = separator != nullptr ? separator : core->internConstantString("null");
    // The length is read once, before any element is turned into a string. Converting an object
    // can run script code, and elements which that code appends are not joined.
    const std::uint32_t n = self->get_length();
    ZString* s = core->emptyString();
    for (std::uint32_t i = 0; i < n; ++i) {
      s = core->concatStrings(s, core->atomToString(self->getUintProperty(i)));
      // Written as i + 1 < n and not as i < n - 1, because n is unsigned and n - 1 would wrap for
      // 0.
      if (i + 1 < n) s = core->concatStrings(s, sep);
    }
    return s;
  }
  // Differs from join in two ways: each element is converted by localeText, and null or undefined
  // elements contribute no text.
  static ZString* toLocaleString(MethodEnv* env, V* self) {
    notNull(env, self);
    DudCore* core = env->core();
    ZString* comma = core->internConstantString(",");
    const std::uint32_t n = self->get_length();
    ZString* s = core->emptyString();
    for (std::uint32_t i = 0; i < n; ++i) {
      const Atom x = self->getUintProperty(i);
      // Only the text is skipped for an absent element, not the comma after it, so the number of
      // fields still equals the length: 1, null, 2 gives "1,,2" when neither number is changed by
      // its locale form.
      if (!atom::isNullOrUndefined(x)) s = core->concatStrings(s, compiled::localeText(env, x));
      if (i + 1 < n) s = core->concatStrings(s, comma);
    }
    return s;
  }

  // Starts from an empty vector of the receiver's element type and appends the receiver and then
  // each argument; neither the receiver nor the arguments are changed. With receiver [1, 2] and
  // arguments [3] and [4, 5], the inserts happen at 0, 2 and 3, and the result has length 5.
  static Atom concat(MethodEnv* env, V* self, ArrayObject* items) {
    notNull(env, self);
    V* v = newThisType(self, 0);
    // The arguments of _spliceHelper are the position, the number of elements to insert, the
    // number to delete, the source and the offset in the source. Here the whole receiver is copied
    // in and nothing is deleted.
    v->_spliceHelper(0, self->get_length(), 0, self->toAtom(), 0);
    const std::uint32_t n = items->getLength();
    for (std::uint32_t j = 0; j < n; ++j) {
      // Each argument has to be a vector of this class: concat does not accept single values the
      // way Array's concat does. The cast is made per argument inside the loop, so a bad one
      // raises its error after earlier ones were copied, which only affects the new vector.
      V* item = castToThisType(env, items->getUintProperty(j));
      // The cast lets null and undefined through as nullptr, so concat(null) raises the null
      // reference error here.
      notNull(env, item);
      // The insert position is the current length of v, read anew on each pass, which keeps the
      // arguments in order.
      v->_spliceHelper(v->get_length(), item->get_length(), 0, item->toAtom(), 0);
    }
    return v->toAtom();
  }

  // The native lives on the class object and not on the vector, so the vector goes along as an
  // atom, as it does for forEach, some and sort. The callback is already typed here; the prototype
  // function coerces it beforehand.
  static bool every(MethodEnv* env, V* self, FunctionObject* callback, Atom thisObject) {
    notNull(env, self);
    return classOf(env)->_every(self->toAtom(), callback, thisObjectOrNull(thisObject));
  }
  static void forEach(MethodEnv* env, V* self, FunctionObject* callback, Atom thisObject) {
    notNull(env, self);
    classOf(env)->_forEach(self->toAtom(), callback, thisObjectOrNull(thisObject));
  }
  // Unlike every and forEach, this takes the callback untyped and coerces it itself. The AS3
  // method and the prototype function therefore both hand it on as they got it, and a wrong type
  // raises its error only after the receiver was checked.
  static bool some(MethodEnv* env, V* self, Atom callback, Atom thisObject) {
    notNull(env, self);
    return classOf(env)->_some(self->toAtom(), asCallback(env, callback), thisObjectOrNull(thisObject));
  }
  // map and filter build a new vector, so they are natives of the vector itself and not of the
  // class object. The result is an atom, and it is also returned as one by the AS3 method, without
  // the cast that filter's result gets.
  static Atom map(MethodEnv* env, V* self, FunctionObject* callback, Atom thisObject) {
    notNull(env, self);
    return self->_map(callback, thisObjectOrNull(thisObject));
  }
  // Hands thisObject on unchanged, where map, every, forEach and some normalise undefined to null.
  // The prototype function does that normalising before it calls this, the AS3 method does not.
  static Atom filter(MethodEnv* env, V* self, FunctionObject* callback, Atom thisObject) {
    notNull(env, self);
    return self->_filter(callback, thisObject);
  }

  // Searches forward from the clamped start and returns the first match. In a vector of length 5,
  // fromIndex -2 starts at 3; a fromIndex of 5 or more gives start 5, so the loop does not run and
  // the result is -1.
  static double indexOf(MethodEnv* env, V* self, Element searchElement, double fromIndex) {
    notNull(env, self);
    DudCore* core = env->core();
    const std::uint32_t start = clamp(fromIndex, self->get_length());
    const std::uint32_t n = self->get_length();
    // elementAt delivers the element in its machine form, so the comparison for the three numeric
    // kinds works without making atoms.
    for (std::uint32_t i = start; i < n; ++i)
      if (K::same(core, self->elementAt(i), searchElement)) return double(i);
    return -1;
  }
  // Searches backward from the clamped start. In a vector of length 5, fromIndex -1 starts at 4
  // and fromIndex 2 starts at 2; NaN and anything below -5 clamp to 0, so only the first element
  // is looked at.
  static double lastIndexOf(MethodEnv* env, V* self, Element searchElement, double fromIndex) {
    notNull(env, self);
    DudCore* core = env->core();
    const std::uint32_t length = self->get_length();
    std::uint32_t start = clamp(fromIndex, length);
    // clamp may return length, which is no valid element index, so it is moved to the last
    // element. For length 0 the unsigned subtraction wraps to 4294967295, which the cast in the
    // loop header turns into -1, so no element is read.
    if (start == length) start = start - 1;  // an empty vector: -1 below
    // The counter has to be signed: with an unsigned one, i >= 0 would hold for every value and
    // the loop would run on past the first element.
    for (std::int32_t i = std::int32_t(start); i >= 0; --i)
      if (K::same(core, self->elementAt(std::uint32_t(i)), searchElement)) return double(i);
    return -1;
  }

  // Works in place and returns the receiver, not a copy, so that the caller sees the same object
  // under both references.
  static V* reverse(MethodEnv* env, V* self) {
    notNull(env, self);
    self->_reverse();
    return self;
  }
  static Atom shift(MethodEnv* env, V* self) {
    notNull(env, self);
    // Tested before the empty case, so shift on a fixed vector raises the RangeError even when the
    // vector has no elements.
    if (self->isFixed()) env->toplevel()->throwRangeError(1126);
    // The undefined then goes through the result conversion of the typed members: it arrives as 0
    // for int and uint, as NaN for Number and stays undefined for object vectors. The untyped
    // p__shift returns it as it is.
    if (self->get_length() == 0) return atom::kUndefined;
    // The element has to be read before the removal, since afterwards index 0 holds what was the
    // second element.
    const Atom x = self->getUintProperty(0);
    // Inserts nothing and deletes one element at the front, so the source atom only fills its
    // place in the call.
    self->_spliceHelper(0, 0, 1, atom::kNullObject, 0);
    return x;
  }
  // Copies a range into a new vector and leaves the receiver alone. For length 5, slice(1, -1)
  // gives first 1 and limit 4, so three elements are copied starting from offset 1.
  static Atom slice(MethodEnv* env, V* self, double start, double end) {
    notNull(env, self);
    const std::uint32_t length = self->get_length();
    const std::uint32_t first = clamp(start, length);
    const std::uint32_t limit = clamp(end, length);
    V* r = newThisType(self, 0);
    // The test also guards the unsigned subtraction: slice(3, 1) would otherwise ask for 1 - 3, a
    // huge count after wrapping. An empty or reversed range leaves r empty instead.
    if (limit > first) r->_spliceHelper(0, limit - first, 0, self->toAtom(), std::int32_t(first));
    return r->toAtom();
  }
  static Atom sortBy(MethodEnv* env, V* self, Atom compareArgument) {
    notNull(env, self);
    // The native takes its arguments as one array, as for a variable argument list, so the single
    // compare argument, a function or an options value, is wrapped in an array of length 1.
    ArrayObject* args = env->toplevel()->arrayClass()->newArrayFromAtoms(&compareArgument, 1);
    // The atom the native returns is passed on by the prototype function, while the AS3 method
    // drops it and returns the receiver.
    return classOf(env)->_sort(self->toAtom(), args);
  }
  // Returns the removed elements in a new vector and puts items in their place. For length 5,
  // splice(-2, 10, x) gives startIndex 3 and count 2: elements 3 and 4 are returned, and the
  // receiver ends up with its first three elements followed by x, length 4.
  static Atom splice(MethodEnv* env, V* self, double start, double deleteCount, ArrayObject* items) {
    notNull(env, self);
    const std::uint32_t length = self->get_length();
    const std::uint32_t startIndex = clamp(start, length);
    // The bound is what remains after startIndex, so startIndex + count cannot exceed the length.
    // The subtraction cannot wrap, because clamp keeps startIndex at or below length. With length
    // 5 and start 1, a count of -1 becomes 3, which leaves the last element in place.
    const std::uint32_t count = clamp(deleteCount, length - startIndex);
    V* r = newThisType(self, 0);
    // The removed elements have to be copied before the receiver is changed in the next call; in
    // the other order this would copy the new contents.
    r->_spliceHelper(0, count, 0, self->toAtom(), std::int32_t(startIndex));
    // Deletes and inserts in one call, with the items array itself as the source. An empty items
    // array makes this a pure removal, and a count of 0 a pure insertion.
    self->_spliceHelper(startIndex, items->getLength(), count, items->toAtom(), 0);
    return r->toAtom();
  }

  // ---- prototype functions: `this` cast to the class first ----
  static V* receiver(MethodEnv* env, Atom self) {
    // A receiver of a foreign type fails in this cast with TypeError 1034, while null and
    // undefined pass it as nullptr and fail in the next line with the null reference error.
    V* v = castToThisType(env, self);
    notNull(env, v);
    return v;
  }
  static ZString* fnJoin(MethodEnv* env, Atom self, Atom separator) {
    V* v = receiver(env, self);
    DudCore* core = env->core();
    // A missing separator is replaced here, because join itself would write a null separator as
    // the word "null".
    return join(env, v, absent(separator) ? core->internConstantString(",") : core->atomToString(separator));
  }
  static double fnIndexOf(MethodEnv* env, Atom self, Atom searchElement, Atom fromIndex) {
    V* v = receiver(env, self);
    DudCore* core = env->core();
    // fromIndex needs no default: a missing one, undefined, becomes NaN, and clamp turns that into
    // 0, the start of the vector. convert gives the searched value the form in which the elements
    // are stored.
    return indexOf(env, v, K::convert(core, searchElement), core->toNumber(fromIndex));
  }
  static double fnLastIndexOf(MethodEnv* env, Atom self, Atom searchElement, Atom fromIndex) {
    V* v = receiver(env, self);
    DudCore* core = env->core();
    // Here a default is needed, since an undefined turned into NaN would clamp to 0 and only the
    // first element would be searched. Infinity clamps to the length instead, and lastIndexOf
    // moves that to the last element.
    const double from = absent(fromIndex) ? HUGE_VAL : core->toNumber(fromIndex);
    return lastIndexOf(env, v, K::convert(core, searchElement), from);
  }
  static Atom fnSlice(MethodEnv* env, Atom self, Atom start, Atom end) {
    V* v = receiver(env, self);
    DudCore* core = env->core();
    // The default end only has to be large: clamp lowers it to the length. An explicit 0 for end
    // is not absent and gives an empty result.
    return slice(env, v, absent(start) ? 0 : core->toNumber(start), absent(end) ? 2147483647.0 : core->toNumber(end));
  }
  static Atom fnSplice(MethodEnv* env, Atom self, Atom start, Atom deleteCount, ArrayObject* rest) {
    V* v = receiver(env, self);
    DudCore* core = env->core();
    // There are no defaults for the two numbers. A deleteCount that arrives as undefined becomes
    // NaN and then 0, so nothing is removed.
    return splice(env, v, core->toNumber(start), core->toNumber(deleteCount), rest);
  }
  static std::uint32_t fnPush(MethodEnv* env, Atom self, ArrayObject* rest) {
    V* v = receiver(env, self);
    // The temporary that restAtoms returns lives until the end of the whole expression, so its
    // data pointer stays valid during the native push. With no arguments the pointer may be null,
    // but the count passed along is then 0.
    return v->push(VectorHalf::restAtoms(rest).data(), std::int32_t(rest->getLength()));
  }
  static std::uint32_t fnUnshift(MethodEnv* env, Atom self, ArrayObject* rest) {
    V* v = receiver(env, self);
    // Same lifetime as in fnPush: storing the data pointer in a variable and calling unshift in a
    // later statement would leave it dangling.
    return v->unshift(VectorHalf::restAtoms(rest).data(), std::int32_t(rest->getLength()));
  }
  // push and unshift of the vector want a contiguous run of atoms and a count, so the elements of
  // the argument array are copied out in order.
  static std::vector<Atom> restAtoms(ArrayObject* rest) {
    std::vector<Atom> atoms(rest->getLength());
    for (std::uint32_t i = 0; i < atoms.size(); ++i) atoms[i] = rest->getUintProperty(i);
    return atoms;
  }

  // The nineteen prototype functions, in the order the initialiser makes them.
  static void installPrototype(MethodEnv* env, zemplar::ClassClosure* self, const std::uint32_t (&methods)[19]) {
    // The names are tied to the method ids by index alone, so this list and the one in the cinit
    // members must keep the same order: index 10 is "pop" here and fn_pop there. An id list that
    // is too long does not compile, but a shorter one does, and its last entries would be 0.
    static constexpr const char* kNames[19] = {"toString", "toLocaleString", "join", "concat", "every",
                                               "filter", "forEach", "indexOf", "lastIndexOf", "map",
                                               "pop", "push", "reverse", "shift", "slice",
                                               "some", "sort", "splice", "unshift"};
    // The functions go onto the prototype object of the class, where untyped calls find them. That
    // is why they take the receiver as an atom and cast it, unlike the AS3 methods.
    compiled::installPrototypeFunctions(
        env, self->prototypeObject(),
        {{kNames[0], methods[0]},   {kNames[1], methods[1]},   {kNames[2], methods[2]},   {kNames[3], methods[3]},
         {kNames[4], methods[4]},   {kNames[5], methods[5]},   {kNames[6], methods[6]},   {kNames[7], methods[7]},
         {kNames[8], methods[8]},   {kNames[9], methods[9]},   {kNames[10], methods[10]}, {kNames[11], methods[11]},
         {kNames[12], methods[12]}, {kNames[13], methods[13]}, {kNames[14], methods[14]}, {kNames[15], methods[15]},
         {kNames[16], methods[16]}, {kNames[17], methods[17]}, {kNames[18], methods[18]}});
  }
};

}  // namespace

// Each specialisation's members hand over to VectorHalf of its object type.
// S: the generated struct; V: the native instance type; C: the native class
// type; E: the machine form of the element; R: of the element result.
#define VECTOR_MEMBERS(S, V, C, E, R, toR)                                                                           \
  void S::iinit(MethodEnv* env, zemplar::V* self, std::uint32_t length, bool fixed) {                               \
    VectorHalf<zemplar::V>::iinit(env, self, length, fixed);                                                         \
  }                                                                                                                  \
  void S::cinit(MethodEnv* env, zemplar::C* self) {                                                                  \
    Frame frame(env);                                                                                                \
    VectorHalf<zemplar::V>::installPrototype(                                                                        \
        env, self,                                                                                                   \
        {method::S##_fn_toString, method::S##_fn_toLocaleString, method::S##_fn_join, method::S##_fn_concat,        \
         method::S##_fn_every, method::S##_fn_filter, method::S##_fn_forEach, method::S##_fn_indexOf,               \
         method::S##_fn_lastIndexOf, method::S##_fn_map, method::S##_fn_pop, method::S##_fn_push,                    \
         method::S##_fn_reverse, method::S##_fn_shift, method::S##_fn_slice, method::S##_fn_some,                    \
         method::S##_fn_sort, method::S##_fn_splice, method::S##_fn_unshift});                                      \
  }                                                                                                                  \
  zemplar::V* S::s_p_castToThisType(MethodEnv* env, zemplar::C* /*self*/, Atom value) {                              \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::castToThisType(env, value);                                                       \
  }                                                                                                                  \
  ZString* S::AS3_toString(MethodEnv* env, zemplar::V* self) {                                                       \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::join(env, self, env->core()->internConstantString(","));                          \
  }                                                                                                                  \
  ZString* S::AS3_toLocaleString(MethodEnv* env, zemplar::V* self) {                                                 \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::toLocaleString(env, self);                                                        \
  }                                                                                                                  \
  ZString* S::AS3_join(MethodEnv* env, zemplar::V* self, ZString* separator) {                                       \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::join(env, self, separator);                                                       \
  }                                                                                                                  \
  zemplar::V* S::AS3_concat(MethodEnv* env, zemplar::V* self, ArrayObject* items) {                                  \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::asThisType(env, VectorHalf<zemplar::V>::concat(env, self, items));                \
  }                                                                                                                  \
  Atom S::p__concat(MethodEnv* env, zemplar::V* self, ArrayObject* items) {                                          \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::concat(env, self, items);                                                         \
  }                                                                                                                  \
  bool S::AS3_every(MethodEnv* env, zemplar::V* self, FunctionObject* callback, Atom thisObject) {                   \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::every(env, self, callback, thisObject);                                           \
  }                                                                                                                  \
  void S::AS3_forEach(MethodEnv* env, zemplar::V* self, FunctionObject* callback, Atom thisObject) {                 \
    Frame frame(env);                                                                                                \
    VectorHalf<zemplar::V>::forEach(env, self, callback, thisObject);                                                \
  }                                                                                                                  \
  Atom S::AS3_map(MethodEnv* env, zemplar::V* self, FunctionObject* callback, Atom thisObject) {                     \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::map(env, self, callback, thisObject);                                             \
  }                                                                                                                  \
  bool S::AS3_some(MethodEnv* env, zemplar::V* self, Atom callback, Atom thisObject) {                               \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::some(env, self, callback, thisObject);                                            \
  }                                                                                                                  \
  zemplar::V* S::AS3_filter(MethodEnv* env, zemplar::V* self, FunctionObject* callback, Atom thisObject) {           \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::asThisType(env, VectorHalf<zemplar::V>::filter(env, self, callback, thisObject)); \
  }                                                                                                                  \
  double S::AS3_indexOf(MethodEnv* env, zemplar::V* self, E searchElement, double fromIndex) {                      \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::indexOf(env, self, searchElement, fromIndex);                                     \
  }                                                                                                                  \
  double S::AS3_lastIndexOf(MethodEnv* env, zemplar::V* self, E searchElement, double fromIndex) {                  \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::lastIndexOf(env, self, searchElement, fromIndex);                                 \
  }                                                                                                                  \
  zemplar::V* S::AS3_reverse(MethodEnv* env, zemplar::V* self) {                                                     \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::reverse(env, self);                                                               \
  }                                                                                                                  \
  R S::AS3_shift(MethodEnv* env, zemplar::V* self) {                                                                 \
    Frame frame(env);                                                                                                \
    return toR(env->core(), VectorHalf<zemplar::V>::shift(env, self));                                              \
  }                                                                                                                  \
  Atom S::p__shift(MethodEnv* env, zemplar::V* self) {                                                               \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::shift(env, self);                                                                 \
  }                                                                                                                  \
  zemplar::V* S::AS3_slice(MethodEnv* env, zemplar::V* self, double start, double end) {                             \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::asThisType(env, VectorHalf<zemplar::V>::slice(env, self, start, end));            \
  }                                                                                                                  \
  Atom S::p__slice(MethodEnv* env, zemplar::V* self, double start, double end) {                                     \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::slice(env, self, start, end);                                                     \
  }                                                                                                                  \
  zemplar::V* S::AS3_sort(MethodEnv* env, zemplar::V* self, Atom compareArgument) {                                  \
    Frame frame(env);                                                                                                \
    static_cast<void>(VectorHalf<zemplar::V>::sortBy(env, self, compareArgument));                                   \
    return self;                                                                                                     \
  }                                                                                                                  \
  zemplar::V* S::AS3_splice(MethodEnv* env, zemplar::V* self, double start, double deleteCount, ArrayObject* items) {\
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::asThisType(env,                                                                   \
                                              VectorHalf<zemplar::V>::splice(env, self, start, deleteCount, items)); \
  }                                                                                                                  \
  Atom S::p__splice(MethodEnv* env, zemplar::V* self, Atom start, Atom deleteCount, ArrayObject* items) {            \
    Frame frame(env);                                                                                                \
    DudCore* core = env->core();                                                                                     \
    return VectorHalf<zemplar::V>::splice(env, self, core->toNumber(start), core->toNumber(deleteCount), items);     \
  }                                                                                                                  \
  std::uint32_t S::p_clamp(MethodEnv* env, zemplar::V* /*self*/, double value, std::uint32_t bound) {               \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::clamp(value, bound);                                                              \
  }                                                                                                                  \
  ZString* S::fn_toString(MethodEnv* env, Atom self) {                                                               \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::join(env, VectorHalf<zemplar::V>::receiver(env, self),                            \
                                        env->core()->internConstantString(","));                                     \
  }                                                                                                                  \
  ZString* S::fn_toLocaleString(MethodEnv* env, Atom self) {                                                         \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::toLocaleString(env, VectorHalf<zemplar::V>::receiver(env, self));                 \
  }                                                                                                                  \
  ZString* S::fn_join(MethodEnv* env, Atom self, Atom separator) {                                                   \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::fnJoin(env, self, separator);                                                     \
  }                                                                                                                  \
  Atom S::fn_concat(MethodEnv* env, Atom self, ArrayObject* rest) {                                                  \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::concat(env, VectorHalf<zemplar::V>::receiver(env, self), rest);                   \
  }                                                                                                                  \
  bool S::fn_every(MethodEnv* env, Atom self, Atom callback, Atom thisObject) {                                      \
    Frame frame(env);                                                                                                \
    zemplar::V* v = VectorHalf<zemplar::V>::receiver(env, self);                                                     \
    return VectorHalf<zemplar::V>::every(env, v, asCallback(env, callback), thisObject);                             \
  }                                                                                                                  \
  Atom S::fn_filter(MethodEnv* env, Atom self, Atom callback, Atom thisObject) {                                     \
    Frame frame(env);                                                                                                \
    zemplar::V* v = VectorHalf<zemplar::V>::receiver(env, self);                                                     \
    return VectorHalf<zemplar::V>::filter(env, v, asCallback(env, callback), thisObjectOrNull(thisObject));         \
  }                                                                                                                  \
  void S::fn_forEach(MethodEnv* env, Atom self, Atom callback, Atom thisObject) {                                    \
    Frame frame(env);                                                                                                \
    zemplar::V* v = VectorHalf<zemplar::V>::receiver(env, self);                                                     \
    VectorHalf<zemplar::V>::forEach(env, v, asCallback(env, callback), thisObject);                                  \
  }                                                                                                                  \
  double S::fn_indexOf(MethodEnv* env, Atom self, Atom searchElement, Atom fromIndex) {                              \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::fnIndexOf(env, self, searchElement, fromIndex);                                   \
  }                                                                                                                  \
  double S::fn_lastIndexOf(MethodEnv* env, Atom self, Atom searchElement, Atom fromIndex) {                          \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::fnLastIndexOf(env, self, searchElement, fromIndex);                               \
  }                                                                                                                  \
  Atom S::fn_map(MethodEnv* env, Atom self, Atom callback, Atom thisObject) {                                        \
    Frame frame(env);                                                                                                \
    zemplar::V* v = VectorHalf<zemplar::V>::receiver(env, self);                                                     \
    return VectorHalf<zemplar::V>::map(env, v, asCallback(env, callback), thisObject);                               \
  }                                                                                                                  \
  R S::fn_pop(MethodEnv* env, Atom self) {                                                                           \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::receiver(env, self)->pop();                                                       \
  }                                                                                                                  \
  std::uint32_t S::fn_push(MethodEnv* env, Atom self, ArrayObject* rest) {                                           \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::fnPush(env, self, rest);                                                          \
  }                                                                                                                  \
  Atom S::fn_reverse(MethodEnv* env, Atom self) {                                                                    \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::reverse(env, VectorHalf<zemplar::V>::receiver(env, self))->toAtom();              \
  }                                                                                                                  \
  R S::fn_shift(MethodEnv* env, Atom self) {                                                                         \
    Frame frame(env);                                                                                                \
    return toR(env->core(), VectorHalf<zemplar::V>::shift(env, VectorHalf<zemplar::V>::receiver(env, self)));        \
  }                                                                                                                  \
  Atom S::fn_slice(MethodEnv* env, Atom self, Atom start, Atom end) {                                                \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::fnSlice(env, self, start, end);                                                   \
  }                                                                                                                  \
  bool S::fn_some(MethodEnv* env, Atom self, Atom callback, Atom thisObject) {                                       \
    Frame frame(env);                                                                                                \
    zemplar::V* v = VectorHalf<zemplar::V>::receiver(env, self);                                                     \
    return VectorHalf<zemplar::V>::some(env, v, callback, thisObject);                                               \
  }                                                                                                                  \
  Atom S::fn_sort(MethodEnv* env, Atom self, Atom compareArgument) {                                                 \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::sortBy(env, VectorHalf<zemplar::V>::receiver(env, self), compareArgument);        \
  }                                                                                                                  \
  Atom S::fn_splice(MethodEnv* env, Atom self, Atom start, Atom deleteCount, ArrayObject* rest) {                    \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::fnSplice(env, self, start, deleteCount, rest);                                    \
  }                                                                                                                  \
  std::uint32_t S::fn_unshift(MethodEnv* env, Atom self, ArrayObject* rest) {                                        \
    Frame frame(env);                                                                                                \
    return VectorHalf<zemplar::V>::fnUnshift(env, self, rest);                                                       \
  }

namespace {
// The four result conversions share one signature, so that the member macro can call its toR
// argument the same way for each class. They are applied to what shift returns; pop needs none, as
// the native already gives the machine form. For object vectors the atom is the result itself.
Atom resultAsAtom(DudCore*, Atom a) { return a; }
// Also settles what an empty int vector gives: shift returns undefined for it, which ToInt32 makes
// 0.
std::int32_t resultAsInt(DudCore* core, Atom a) { return core->toInt32(a); }
std::uint32_t resultAsUint(DudCore* core, Atom a) { return core->toUint32(a); }
// An undefined from an empty vector becomes NaN here, which keeps it apart from a stored 0; the
// int and uint vectors cannot make that distinction.
double resultAsNumber(DudCore* core, Atom a) { return core->toNumber(a); }
}  // namespace

// Each line defines the full set of members for one generated struct, and the struct name also
// forms the names of its method ids. A further element kind would need a Kind specialisation, a
// result conversion, a line here and its own newThisType below.
VECTOR_MEMBERS(__AS3___vec_Vector_object, ObjectVectorObject, ObjectVectorClass, Atom, Atom, resultAsAtom)
VECTOR_MEMBERS(__AS3___vec_Vector_int, IntVectorObject, IntVectorClass, std::int32_t, std::int32_t, resultAsInt)
VECTOR_MEMBERS(__AS3___vec_Vector_uint, UIntVectorObject, UIntVectorClass, std::uint32_t, std::uint32_t, resultAsUint)
VECTOR_MEMBERS(__AS3___vec_Vector_double, DoubleVectorObject, DoubleVectorClass, double, double, resultAsNumber)

#undef VECTOR_MEMBERS

// newThisType: an instance method of the object vectors (the element type is
// the receiver's), a class method of the typed ones.
zemplar::ObjectVectorObject* __AS3___vec_Vector_object::p_newThisType(MethodEnv* env,
                                                                       zemplar::ObjectVectorObject* self,
                                                                       std::uint32_t length) {
  Frame frame(env);
  // Needed because self is a vector given by the caller, and its newVector is what knows the
  // element type: called on a Vector.<String>, this gives another vector of that type and not a
  // Vector.<*>.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return VectorHalf<zemplar::ObjectVectorObject>::newThisType(self, length);
}

// For the typed vectors the class alone fixes the element type, so no vector is needed as a
// receiver: self is the class object, and its newVector makes the instance. The uint and Number
// versions below work the same way.
zemplar::IntVectorObject* __AS3___vec_Vector_int::s_p_newThisType(MethodEnv* env, zemplar::IntVectorClass* self,
                                                                  std::uint32_t length) {
  Frame frame(env);
  return self->newVector(length);
}

// VectorHalf::newThisType is not used here, as it asks an existing vector for the new one, and a
// class method has none at hand.
zemplar::UIntVectorObject* __AS3___vec_Vector_uint::s_p_newThisType(MethodEnv* env, zemplar::UIntVectorClass* self,
                                                                    std::uint32_t length) {
  Frame frame(env);
  return self->newVector(length);
}

// The new elements have the default value that the class's newVector gives them; callers that want
// an empty vector to fill pass length 0, as concat, slice and splice do with their own helper.
zemplar::DoubleVectorObject* __AS3___vec_Vector_double::s_p_newThisType(MethodEnv* env,
                                                                        zemplar::DoubleVectorClass* self,
                                                                        std::uint32_t length) {
  Frame frame(env);
  return self->newVector(length);
}

}  // namespace aot::builtin
