// vm/runtime/arithmetic.cpp: arithmetic, bitwise operators and the inlined
// Math functions of compiled code. Only the general addition calls into the
// VM; the rest is plain double and 32-bit integer arithmetic.
#include "vm/runtime/arithmetic.h"

#include <bit>
#include <cstdint>

#include "gc/vmpi_math.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/runtime/aot_support.h"
#include "vm/runtime/boxing.h"

namespace zemplar {

namespace {

using namespace aot_support;

// Both operands must already be atoms, which is why the typed forms below box first; the core then
// chooses between concatenating and adding.
Atom add(MethodEnv* env, Atom a, Atom b) { return env->core()->add(a, b); }

// The String form of a sum compiled code types as String. The sum of two
// null Strings is the number 0 (neither operand is a String value), which
// becomes "0" here as it would through coerce_s, rather than a pointer
// made of a number's bits.
String* stringSum(MethodEnv* env, Atom sum) {
  // A String atom needs only its tag removed; the kind is tested first because stringResult
  // asserts when given a number.
  if (atom::is(sum, AtomKind::String)) return stringResult(sum);
  return env->core()->toStringOrNull(sum);
}

// ToNumber of an untyped operand, numbers read directly.
double number(MethodEnv* env, Atom a) {
  if (atom::is(a, AtomKind::Double)) return atom::doubleValue(a);
  if (atom::is(a, AtomKind::Integer)) return atom::toInteger(a);
  // Strings, Booleans, objects, null and undefined end up here; an object may run its
  // default-value conversion, which can raise.
  return env->core()->toNumber(a);
}

// ToInt32 of an untyped operand.
std::int32_t int32(MethodEnv* env, Atom a) {
  if (atom::is(a, AtomKind::Integer)) return atom::toInteger(a);
  // The double is reduced modulo 2^32 as ToInt32 defines, so 4294967297.0 gives 1 and 2147483648.0
  // gives -2147483648.
  if (atom::is(a, AtomKind::Double)) return DudCore::doubleToInt32(atom::doubleValue(a));
  return env->core()->toInt32(a);
}

// Shifting the unsigned pattern lets bits fall off the top without signed overflow. The mask keeps
// the count below 32, as C++ leaves larger shifts undefined: a count of 33 shifts by 1, and -1
// shifts by 31.
std::int32_t shiftLeft(std::int32_t a, std::int32_t count) {
  return std::int32_t(std::uint32_t(a) << (std::uint32_t(count) & 31));
}
// The signed operand makes the shift copy the sign bit in, so -8 shifted by 1 gives -4. A count of
// 32 masks to 0 and returns a unchanged.
std::int32_t shiftRight(std::int32_t a, std::int32_t count) { return a >> (std::uint32_t(count) & 31); }

}  // namespace

// ---- general addition ----

String* aotAddStrStrToStr(MethodEnv* env, String* a, String* b) {
  return stringSum(env, add(env, aotBoxStr(env, a), aotBoxStr(env, b)));
}
// The sum is handed back as it is, so two null Strings give the number 0 here where
// aotAddStrStrToStr gives "0".
Atom aotAddStrStrToAtom(MethodEnv* env, String* a, String* b) { return add(env, aotBoxStr(env, a), aotBoxStr(env, b)); }
String* aotAddStrIntToStr(MethodEnv* env, String* a, std::int32_t b) {
  return stringSum(env, add(env, aotBoxStr(env, a), aotBoxInt(env, b)));
}
// The operand is boxed as unsigned, so 4294967295 is appended with that value and not as -1.
String* aotAddStrUintToStr(MethodEnv* env, String* a, std::uint32_t b) {
  return stringSum(env, add(env, aotBoxStr(env, a), aotBoxUint(env, b)));
}
String* aotAddStrNumToStr(MethodEnv* env, String* a, double b) {
  return stringSum(env, add(env, aotBoxStr(env, a), aotBoxNum(env, b)));
}
// aotBoxBool takes only the word 1 as true, so b must be 0 or 1; a word of 2 would be appended as
// false.
String* aotAddStrBoolToStr(MethodEnv* env, String* a, std::int32_t b) {
  return stringSum(env, add(env, aotBoxStr(env, a), aotBoxBool(env, b)));
}
String* aotAddStrAtomToStr(MethodEnv* env, String* a, Atom b) { return stringSum(env, add(env, aotBoxStr(env, a), b)); }
String* aotAddAtomStrToStr(MethodEnv* env, Atom a, String* b) { return stringSum(env, add(env, a, aotBoxStr(env, b))); }
Atom aotAddAtomStrToAtom(MethodEnv* env, Atom a, String* b) { return add(env, a, aotBoxStr(env, b)); }
// The kind of a decides the result: the number 2 plus 3 gives 5, while the String "2" plus 3 gives
// "23".
Atom aotAddAtomIntToAtom(MethodEnv* env, Atom a, std::int32_t b) { return add(env, a, aotBoxInt(env, b)); }
Atom aotAddAtomObjToAtom(MethodEnv* env, Atom a, ScriptObject* b) { return add(env, a, aotBoxObj(env, b)); }
// Two numbers: what the general addition gives, without boxing.
double aotAddUintUintToNum(MethodEnv*, std::uint32_t a, std::uint32_t b) { return double(a) + double(b); }
double aotAddNumUintToNum(MethodEnv*, double a, std::uint32_t b) { return a + double(b); }

// ---- machine numbers ----

double aotAddIntIntToNum(MethodEnv*, std::int32_t a, std::int32_t b) { return double(a) + double(b); }
double aotAddNum(MethodEnv*, double a, double b) { return a + b; }
// Widening both operands before subtracting keeps the result exact: -2147483648 minus 1 gives
// -2147483649, which 32 bits cannot hold.
double aotSubIntIntToNum(MethodEnv*, std::int32_t a, std::int32_t b) { return double(a) - double(b); }
double aotSubUintUintToNum(MethodEnv*, std::uint32_t a, std::uint32_t b) { return double(a) - double(b); }
double aotSubIntNum(MethodEnv*, std::int32_t a, double b) { return double(a) - b; }
double aotSubNum(MethodEnv*, double a, double b) { return a - b; }
// The product can need more bits than the 53 a double holds, so large ones are rounded: 2147483647
// squared ends in 608, not 609. Zero times a negative gives -0, which an integer product would
// lose.
double aotMulIntIntToNum(MethodEnv*, std::int32_t a, std::int32_t b) { return double(a) * double(b); }
double aotMulIntNum(MethodEnv*, std::int32_t a, double b) { return double(a) * b; }
double aotMulNumInt(MethodEnv*, double a, std::int32_t b) { return a * double(b); }
double aotMulNum(MethodEnv*, double a, double b) { return a * b; }
// Dividing as doubles keeps the fraction, 7 by 2 giving 3.5, and a zero divisor gives an infinity,
// or NaN for 0 by 0, where integer division would be undefined.
double aotDivIntIntToNum(MethodEnv*, std::int32_t a, std::int32_t b) { return double(a) / double(b); }
double aotDivIntNum(MethodEnv*, std::int32_t a, double b) { return double(a) / b; }
double aotDivNumInt(MethodEnv*, double a, std::int32_t b) { return a / double(b); }
double aotDivNum(MethodEnv*, double a, double b) { return a / b; }

// ---- an untyped operand ----

double aotSubIntAtomToNum(MethodEnv* env, std::int32_t a, Atom b) {
  const double left = a;
  return left - number(env, b);
}
double aotDivAtomIntToNum(MethodEnv* env, Atom a, std::int32_t b) { return number(env, a) / double(b); }
double aotDecrementAtomToNum(MethodEnv* env, Atom a) { return number(env, a) + -1.0; }

// ---- increment, decrement, negation ----

std::int32_t aotIncrementInt(MethodEnv*, std::int32_t a) { return std::int32_t(std::uint32_t(a) + 1u); }
// Unsigned arithmetic makes the wrap defined: -2147483648 becomes 2147483647.
std::int32_t aotDecrementInt(MethodEnv*, std::int32_t a) { return std::int32_t(std::uint32_t(a) - 1u); }
double aotIncrementIntToNum(MethodEnv*, std::int32_t a) { return double(a) + 1.0; }
double aotDecrementIntToNum(MethodEnv*, std::int32_t a) { return double(a) + -1.0; }
double aotIncrementUintToNum(MethodEnv*, std::uint32_t a) { return double(a) + 1.0; }
double aotDecrementUintToNum(MethodEnv*, std::uint32_t a) { return double(a) + -1.0; }
double aotIncrementNum(MethodEnv*, double a) { return a + 1.0; }
double aotDecrementNum(MethodEnv*, double a) { return a + -1.0; }
double aotNegateNum(MethodEnv*, double a) {
  // Computing 0 - a instead would turn 0 into +0 and lose a sign that a later division can show,
  // since 1 / -0 is -Infinity.
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) ^ (std::uint64_t(1) << 63));
}

// ---- bitwise ----

std::int32_t aotBitAndIntInt(MethodEnv*, std::int32_t a, std::int32_t b) { return a & b; }
std::int32_t aotBitAndInt(MethodEnv*, std::uint32_t a, std::int32_t b) { return std::int32_t(a & std::uint32_t(b)); }
std::int32_t aotBitAndUintUint(MethodEnv*, std::uint32_t a, std::uint32_t b) { return std::int32_t(a & b); }
std::int32_t aotBitAndAtomInt(MethodEnv* env, Atom a, std::int32_t b) { return int32(env, a) & b; }
std::int32_t aotBitOrIntInt(MethodEnv*, std::int32_t a, std::int32_t b) { return a | b; }
std::int32_t aotBitOrIntUint(MethodEnv*, std::int32_t a, std::uint32_t b) { return std::int32_t(std::uint32_t(a) | b); }
std::int32_t aotBitOrUintInt(MethodEnv*, std::uint32_t a, std::int32_t b) { return std::int32_t(a | std::uint32_t(b)); }
std::int32_t aotBitOrUintUint(MethodEnv*, std::uint32_t a, std::uint32_t b) { return std::int32_t(a | b); }
// NaN and the infinities convert to 0, so they leave a unchanged.
std::int32_t aotBitOrIntNum(MethodEnv*, std::int32_t a, double b) { return a | DudCore::doubleToInt32(b); }
std::int32_t aotShiftRightInt(MethodEnv*, std::int32_t a, std::int32_t count) { return shiftRight(a, count); }
std::int32_t aotShiftRightNumInt(MethodEnv*, double a, std::int32_t count) {
  // The double is cut to 32 bits before the shift, so large values are not simply halved:
  // 2147483648.0 shifted by 1 gives -1073741824.
  return shiftRight(DudCore::doubleToInt32(a), count);
}
std::int32_t aotShiftLeftNumInt(MethodEnv*, double a, std::int32_t count) {
  return shiftLeft(DudCore::doubleToInt32(a), count);
}

// ---- inlined Math functions ----

double aotMathSqrt(MethodEnv*, double x) { return vmpiSqrt(x); }
double aotMathSin(MethodEnv*, double x) { return vmpiSin(x); }
double aotMathCos(MethodEnv*, double x) { return vmpiCos(x); }
// An argument outside -1 to 1 gives NaN.
double aotMathAcos(MethodEnv*, double x) { return vmpiAcos(x); }

}  // namespace zemplar
