// vm/builtins/number_compiled.cpp: the compiled halves of Number, int, uint
// and Boolean: the class initialisers, which give each prototype its
// functions and make them non-enumerable, the AS3 instance methods and the
// prototype functions. Formatting is Number's natives' (int and uint format
// as Numbers).
#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "vm/builtins/compiled_support.h"
#include "vm/builtins/number_class.h"
#include "vm/core/dud_core.h"
#include "vm/core/math_utils.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"

namespace aot::builtin {

namespace {

using zemplar::Atom;
using zemplar::DudCore;
using zemplar::MathUtils;
using zemplar::MethodEnv;
using zemplar::Toplevel;
using zemplar::compiled::Frame;
using ZString = zemplar::String;
using Core = zemplar::Toplevel::CoreClass;

// The cast relies on the NumberClass constructor having registered itself under Core::Number.
zemplar::NumberClass* numbers(MethodEnv* env) {
  return static_cast<zemplar::NumberClass*>(env->toplevel()->coreClass(Core::Number));
}

// The radix goes through ToInt32, so 16.9 counts as 16 and undefined as 0, which is then refused
// with RangeError 1003 unless the value is NaN or infinite. The radix is converted even for those
// values, as that happens before the native is entered.
ZString* toStringRadix(MethodEnv* env, double value, Atom radix) {
  return numbers(env)->_numberToString(value, env->core()->toInt32(radix));
}

// An undefined precision becomes 0 here. That is a valid digit count for the fixed and exponential
// modes, but not for DTOSTR_PRECISION, which is why toPrecision tests for it first.
ZString* convert(MethodEnv* env, double value, Atom precision, std::int32_t mode) {
  return numbers(env)->_convert(value, env->core()->toInt32(precision), mode);
}

// A precision equal (==) to undefined gives the shortest text.
ZString* toPrecision(MethodEnv* env, double value, Atom precision) {
  // Must come before the conversion: null and undefined would both turn into 0 and raise
  // RangeError 1002. Radix 10 selects the shortest text.
  if (zemplar::atom::isNullOrUndefined(precision)) return numbers(env)->_numberToString(value, 10);
  return convert(env, value, precision, MathUtils::DTOSTR_PRECISION);
}

// Tests the type of the value as it stands and converts nothing, so the callers can reject a
// receiver before they call toNumber on it.
bool isA(MethodEnv* env, Atom value, zemplar::BuiltinType type) {
  DudCore* core = env->core();
  return core->istype(value, core->builtinTraits(type));
}

using zemplar::compiled::PrototypeFunction;

// Takes the prototype object from the class, so the class constructor must already have made it
// with createDefaultPrototype.
void fillPrototype(MethodEnv* env, zemplar::ClassClosure* cls, std::span<const PrototypeFunction> functions) {
  zemplar::compiled::fillPrototype(env, cls->prototypeObject(), functions);
}

// The number prototype functions of int and uint: the receiver's type test,
// then the Number text of the receiver.
ZString* integerPrototypeToString(MethodEnv* env, Atom self, Atom radix, Core cls, zemplar::BuiltinType type,
                                  const char* name) {
  // The prototype is tested first because it is an object and not an integer value, so the type
  // test below is not meant for it. It reads as "0" whatever the radix, which is not even
  // converted.
  if (zemplar::compiled::isPrototypeOf(env, self, cls)) return zemplar::compiled::text(env, "0");
  if (!isA(env, self, type)) zemplar::compiled::incompatibleReceiver(env, name);
  // Number(this).toString(radix), both as property calls.
  Atom argv[2] = {zemplar::atom::kNullObject, self};
  // argv[0] is the receiver slot and argv[1] the argument, while the count of 1 covers the
  // argument only. This is the layout NumberClass::construct reads.
  const Atom number = env->toplevel()->coreClass(Core::Number)->call(1, argv);
  // toString is looked up by name on the number, so a function put in its place on the prototype
  // is the one that runs. The radix is handed over unconverted and the called function deals with
  // it: 255 with radix 16 gives "ff".
  const Atom result = zemplar::compiled::callPublic(env, number, "toString", 1, &radix);
  // A call by name gives back an atom, while this function has to return a String.
  return env->core()->atomToString(result);
}

// Follows the same order as integerPrototypeToString: prototype, type test, value. The result is a
// double for both classes, which holds each 32-bit signed or unsigned integer exactly.
double integerPrototypeValueOf(MethodEnv* env, Atom self, Core cls, zemplar::BuiltinType type, const char* name) {
  if (zemplar::compiled::isPrototypeOf(env, self, cls)) return 0;
  if (!isA(env, self, type)) zemplar::compiled::incompatibleReceiver(env, name);
  return env->core()->toNumber(self);
}

}  // namespace

// ---- Number ----

void Number::cinit(zemplar::MethodEnv* env, zemplar::NumberClass* self) {
  Frame frame(env);
  cinit_defaults(env, self);
  // toLocaleString is bound to the same method as toString, so it does no locale formatting and
  // takes a radix too.
  const PrototypeFunction functions[] = {
      {"toLocaleString", method::Number_fn_toString}, {"toString", method::Number_fn_toString},
      {"valueOf", method::Number_fn_valueOf},         {"toExponential", method::Number_fn_toExponential},
      {"toPrecision", method::Number_fn_toPrecision}, {"toFixed", method::Number_fn_toFixed},
  };
  fillPrototype(env, self, functions);
}

// The receiver arrives as a double, so no prototype or type test is needed here, unlike in
// fn_toString.
zemplar::String* Number::AS3_toString(zemplar::MethodEnv* env, double self, zemplar::Atom radix) {
  Frame frame(env);
  return toStringRadix(env, self, radix);
}

double Number::AS3_valueOf(zemplar::MethodEnv* env, double self) {
  Frame frame(env);
  return self;
}

// The precision is the count of digits after the point, 0 to 20: 1234 with 2 gives "1.23e+3".
zemplar::String* Number::AS3_toExponential(zemplar::MethodEnv* env, double self, zemplar::Atom p) {
  Frame frame(env);
  return convert(env, self, p, MathUtils::DTOSTR_EXPONENTIAL);
}

// A missing precision (null or undefined) gives the same text as toString in radix 10.
zemplar::String* Number::AS3_toPrecision(zemplar::MethodEnv* env, double self, zemplar::Atom p) {
  Frame frame(env);
  return toPrecision(env, self, p);
}

// The precision is the count of digits after the point, and zeros fill it up: 1.5 with 3 gives
// "1.500".
zemplar::String* Number::AS3_toFixed(zemplar::MethodEnv* env, double self, zemplar::Atom p) {
  Frame frame(env);
  return convert(env, self, p, MathUtils::DTOSTR_FIXED);
}

// Three steps whose order matters: the prototype itself reads as "0", any other receiver that is
// not a Number is refused, and only then is the value converted and formatted. The receiver is
// never coerced to make it fit.
zemplar::String* Number::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom radix) {
  Frame frame(env);
  if (zemplar::compiled::isPrototypeOf(env, self, Core::Number)) return zemplar::compiled::text(env, "0");
  if (!isA(env, self, zemplar::BuiltinType::Number))
    zemplar::compiled::incompatibleReceiver(env, "Number.prototype.toString");
  return toStringRadix(env, env->core()->toNumber(self), radix);
}

// Same order of tests as fn_toString; the prototype counts as 0.
double Number::fn_valueOf(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  if (zemplar::compiled::isPrototypeOf(env, self, Core::Number)) return 0;
  if (!isA(env, self, zemplar::BuiltinType::Number))
    zemplar::compiled::incompatibleReceiver(env, "Number.prototype.valueOf");
  return env->core()->toNumber(self);
}

// There is no prototype or type test here: any receiver goes through ToNumber, so the string "12"
// is formatted as 12. The receiver is converted before the precision, so if both conversions fail,
// the receiver's error is the one raised.
zemplar::String* Number::fn_toExponential(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom p) {
  Frame frame(env);
  return convert(env, env->core()->toNumber(self), p, MathUtils::DTOSTR_EXPONENTIAL);
}

// Converts any receiver, as fn_toExponential does, and that happens even when the precision is
// undefined and the shortest text is chosen.
zemplar::String* Number::fn_toPrecision(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom p) {
  Frame frame(env);
  return toPrecision(env, env->core()->toNumber(self), p);
}

// Converts any receiver, as fn_toExponential does; an undefined precision counts as 0 digits.
zemplar::String* Number::fn_toFixed(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom p) {
  Frame frame(env);
  return convert(env, env->core()->toNumber(self), p, MathUtils::DTOSTR_FIXED);
}

// ---- int ----

void int_::cinit(zemplar::MethodEnv* env, zemplar::IntClass* self) {
  Frame frame(env);
  cinit_defaults(env, self);
  // The same six names as for Number, but bound to int's own methods, because toString and valueOf
  // must test for an int receiver.
  const PrototypeFunction functions[] = {
      {"toLocaleString", method::int__fn_toString}, {"toString", method::int__fn_toString},
      {"valueOf", method::int__fn_valueOf},         {"toExponential", method::int__fn_toExponential},
      {"toPrecision", method::int__fn_toPrecision}, {"toFixed", method::int__fn_toFixed},
  };
  fillPrototype(env, self, functions);
}

// Widening to double is exact for every 32-bit integer, so Number's native gives the right digits
// without an integer version.
zemplar::String* int_::AS3_toString(zemplar::MethodEnv* env, std::int32_t self, zemplar::Atom radix) {
  Frame frame(env);
  return toStringRadix(env, double(self), radix);
}

// Stays an integer, while fn_valueOf returns a double.
std::int32_t int_::AS3_valueOf(zemplar::MethodEnv* env, std::int32_t self) {
  Frame frame(env);
  return self;
}

zemplar::String* int_::AS3_toExponential(zemplar::MethodEnv* env, std::int32_t self, zemplar::Atom p) {
  Frame frame(env);
  return convert(env, double(self), p, MathUtils::DTOSTR_EXPONENTIAL);
}

zemplar::String* int_::AS3_toPrecision(zemplar::MethodEnv* env, std::int32_t self, zemplar::Atom p) {
  Frame frame(env);
  return toPrecision(env, double(self), p);
}

// The value has no fraction, so the digits after the point are all zeros: 5 with 2 gives "5.00".
zemplar::String* int_::AS3_toFixed(zemplar::MethodEnv* env, std::int32_t self, zemplar::Atom p) {
  Frame frame(env);
  return convert(env, double(self), p, MathUtils::DTOSTR_FIXED);
}

// Goes through Number's public toString, so replacing that function changes this result;
// AS3_toString calls the native directly and is not affected.
zemplar::String* int_::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom radix) {
  Frame frame(env);
  return integerPrototypeToString(env, self, radix, Core::Int, zemplar::BuiltinType::Int, "int.prototype.toString");
}

double int_::fn_valueOf(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  return integerPrototypeValueOf(env, self, Core::Int, zemplar::BuiltinType::Int, "int.prototype.valueOf");
}

// Like Number's version it accepts any receiver and does not truncate it to an integer: 1.5 is
// formatted as 1.5.
zemplar::String* int_::fn_toExponential(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom p) {
  Frame frame(env);
  return convert(env, env->core()->toNumber(self), p, MathUtils::DTOSTR_EXPONENTIAL);
}

zemplar::String* int_::fn_toPrecision(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom p) {
  Frame frame(env);
  return toPrecision(env, env->core()->toNumber(self), p);
}

zemplar::String* int_::fn_toFixed(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom p) {
  Frame frame(env);
  return convert(env, env->core()->toNumber(self), p, MathUtils::DTOSTR_FIXED);
}

// ---- uint ----

void uint::cinit(zemplar::MethodEnv* env, zemplar::UIntClass* self) {
  Frame frame(env);
  cinit_defaults(env, self);
  // The methods are uint's own, so that a failed receiver test names uint.prototype in its error.
  const PrototypeFunction functions[] = {
      {"toLocaleString", method::uint_fn_toString}, {"toString", method::uint_fn_toString},
      {"valueOf", method::uint_fn_valueOf},         {"toExponential", method::uint_fn_toExponential},
      {"toPrecision", method::uint_fn_toPrecision}, {"toFixed", method::uint_fn_toFixed},
  };
  fillPrototype(env, self, functions);
}

// The double is made straight from the unsigned value: 4294967295 stays 4294967295, where a step
// through int32 would give -1.
zemplar::String* uint::AS3_toString(zemplar::MethodEnv* env, std::uint32_t self, zemplar::Atom radix) {
  Frame frame(env);
  return toStringRadix(env, double(self), radix);
}

std::uint32_t uint::AS3_valueOf(zemplar::MethodEnv* env, std::uint32_t self) {
  Frame frame(env);
  return self;
}

zemplar::String* uint::AS3_toExponential(zemplar::MethodEnv* env, std::uint32_t self, zemplar::Atom p) {
  Frame frame(env);
  return convert(env, double(self), p, MathUtils::DTOSTR_EXPONENTIAL);
}

zemplar::String* uint::AS3_toPrecision(zemplar::MethodEnv* env, std::uint32_t self, zemplar::Atom p) {
  Frame frame(env);
  return toPrecision(env, double(self), p);
}

zemplar::String* uint::AS3_toFixed(zemplar::MethodEnv* env, std::uint32_t self, zemplar::Atom p) {
  Frame frame(env);
  return convert(env, double(self), p, MathUtils::DTOSTR_FIXED);
}

// Differs from int's version only in the class whose prototype counts as "0", the type tested and
// the name in the error.
zemplar::String* uint::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom radix) {
  Frame frame(env);
  return integerPrototypeToString(env, self, radix, Core::Uint, zemplar::BuiltinType::Uint,
                                  "uint.prototype.toString");
}

// The double result keeps values above 2147483647 positive.
double uint::fn_valueOf(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  return integerPrototypeValueOf(env, self, Core::Uint, zemplar::BuiltinType::Uint, "uint.prototype.valueOf");
}

// The receiver goes through ToNumber and not ToUint32, so a negative receiver keeps its sign and
// does not wrap.
zemplar::String* uint::fn_toExponential(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom p) {
  Frame frame(env);
  return convert(env, env->core()->toNumber(self), p, MathUtils::DTOSTR_EXPONENTIAL);
}

zemplar::String* uint::fn_toPrecision(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom p) {
  Frame frame(env);
  return toPrecision(env, env->core()->toNumber(self), p);
}

// As in toExponential, the receiver is neither tested nor wrapped to 32 bits; only the precision
// is limited, by _convert.
zemplar::String* uint::fn_toFixed(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::Atom p) {
  Frame frame(env);
  return convert(env, env->core()->toNumber(self), p, MathUtils::DTOSTR_FIXED);
}

// ---- Boolean ----

void Boolean::cinit(zemplar::MethodEnv* env, zemplar::BooleanClass* self) {
  Frame frame(env);
  cinit_defaults(env, self);
  // Only two functions are needed here, as Boolean has no digit formatting and no toLocaleString
  // of its own.
  const PrototypeFunction functions[] = {
      {"toString", method::Boolean_fn_toString},
      {"valueOf", method::Boolean_fn_valueOf},
  };
  fillPrototype(env, self, functions);
}

zemplar::String* Boolean::AS3_toString(zemplar::MethodEnv* env, bool self) {
  Frame frame(env);
  // booleanString takes an atom, so the native bool is boxed first.
  return env->core()->booleanString(zemplar::atom::fromBoolean(self));
}

bool Boolean::AS3_valueOf(zemplar::MethodEnv* env, bool self) {
  Frame frame(env);
  return self;
}

zemplar::String* Boolean::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  DudCore* core = env->core();
  // The prototype stands for false, so this must come before the kind test, which would refuse an
  // object.
  if (zemplar::compiled::isPrototypeOf(env, self, Core::Boolean)) return core->booleanString(zemplar::atom::kFalse);
  // Looks at the atom's kind and not at builtin traits as isA does. Nothing is coerced: 0 or "" as
  // receiver is an error, not false.
  if (!zemplar::atom::is(self, zemplar::AtomKind::Boolean))
    zemplar::compiled::incompatibleReceiver(env, "Boolean.prototype.toString");
  return core->booleanString(self);
}

bool Boolean::fn_valueOf(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  if (zemplar::compiled::isPrototypeOf(env, self, Core::Boolean)) return false;
  if (!zemplar::atom::is(self, zemplar::AtomKind::Boolean))
    zemplar::compiled::incompatibleReceiver(env, "Boolean.prototype.valueOf");
  // The kind test has left only the two Boolean atoms, so comparing with kTrue gives the value
  // without a conversion.
  return self == zemplar::atom::kTrue;
}

}  // namespace aot::builtin
