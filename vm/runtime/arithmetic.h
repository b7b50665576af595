// vm/runtime/arithmetic.h: the support routines of compiled code for +, -,
// *, /, increment, decrement, negation, & | << >> and the inlined Math
// functions. Numbers are computed as IEEE doubles (int and uint operands
// converted exactly, so sums never wrap) except the int increment and
// decrement, which wrap in 32 bits as a store into an int does. + with a
// String, Boolean, object or untyped operand is the VM's general addition
// (concatenation or numbers, decided at run time). Untyped operands of the
// numeric and bitwise forms convert by ToNumber / ToInt32; shift counts use
// their low five bits. Nothing raises but default-value conversions.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"

namespace zemplar {

class MethodEnv;
class ScriptObject;
class String;

// ---- general addition ----
// Str results: the concatenation; should the sum be no String (two null
// Strings add up to 0), its String conversion.
[[nodiscard]] String* aotAddStrStrToStr(MethodEnv* env, String* a, String* b);
[[nodiscard]] Atom aotAddStrStrToAtom(MethodEnv* env, String* a, String* b);
[[nodiscard]] String* aotAddStrIntToStr(MethodEnv* env, String* a, std::int32_t b);
[[nodiscard]] String* aotAddStrUintToStr(MethodEnv* env, String* a, std::uint32_t b);
[[nodiscard]] String* aotAddStrNumToStr(MethodEnv* env, String* a, double b);
[[nodiscard]] String* aotAddStrBoolToStr(MethodEnv* env, String* a, std::int32_t b);
[[nodiscard]] String* aotAddStrAtomToStr(MethodEnv* env, String* a, Atom b);
[[nodiscard]] String* aotAddAtomStrToStr(MethodEnv* env, Atom a, String* b);
[[nodiscard]] Atom aotAddAtomStrToAtom(MethodEnv* env, Atom a, String* b);
[[nodiscard]] Atom aotAddAtomIntToAtom(MethodEnv* env, Atom a, std::int32_t b);
[[nodiscard]] Atom aotAddAtomObjToAtom(MethodEnv* env, Atom a, ScriptObject* b);
[[nodiscard]] double aotAddUintUintToNum(MethodEnv* env, std::uint32_t a, std::uint32_t b);
[[nodiscard]] double aotAddNumUintToNum(MethodEnv* env, double a, std::uint32_t b);

// ---- machine numbers ----
[[nodiscard]] double aotAddIntIntToNum(MethodEnv* env, std::int32_t a, std::int32_t b);
[[nodiscard]] double aotAddNum(MethodEnv* env, double a, double b);
[[nodiscard]] double aotSubIntIntToNum(MethodEnv* env, std::int32_t a, std::int32_t b);
[[nodiscard]] double aotSubUintUintToNum(MethodEnv* env, std::uint32_t a, std::uint32_t b);
[[nodiscard]] double aotSubIntNum(MethodEnv* env, std::int32_t a, double b);
[[nodiscard]] double aotSubNum(MethodEnv* env, double a, double b);
[[nodiscard]] double aotMulIntIntToNum(MethodEnv* env, std::int32_t a, std::int32_t b);
[[nodiscard]] double aotMulIntNum(MethodEnv* env, std::int32_t a, double b);
[[nodiscard]] double aotMulNumInt(MethodEnv* env, double a, std::int32_t b);
[[nodiscard]] double aotMulNum(MethodEnv* env, double a, double b);
[[nodiscard]] double aotDivIntIntToNum(MethodEnv* env, std::int32_t a, std::int32_t b);
[[nodiscard]] double aotDivIntNum(MethodEnv* env, std::int32_t a, double b);
[[nodiscard]] double aotDivNumInt(MethodEnv* env, double a, std::int32_t b);
[[nodiscard]] double aotDivNum(MethodEnv* env, double a, double b);

// ---- an untyped operand ----
[[nodiscard]] double aotSubIntAtomToNum(MethodEnv* env, std::int32_t a, Atom b);
[[nodiscard]] double aotDivAtomIntToNum(MethodEnv* env, Atom a, std::int32_t b);
[[nodiscard]] double aotDecrementAtomToNum(MethodEnv* env, Atom a);

// ---- increment, decrement, negation ----
[[nodiscard]] std::int32_t aotIncrementInt(MethodEnv* env, std::int32_t a);
[[nodiscard]] std::int32_t aotDecrementInt(MethodEnv* env, std::int32_t a);
[[nodiscard]] double aotIncrementIntToNum(MethodEnv* env, std::int32_t a);
[[nodiscard]] double aotDecrementIntToNum(MethodEnv* env, std::int32_t a);
[[nodiscard]] double aotIncrementUintToNum(MethodEnv* env, std::uint32_t a);
[[nodiscard]] double aotDecrementUintToNum(MethodEnv* env, std::uint32_t a);
[[nodiscard]] double aotIncrementNum(MethodEnv* env, double a);
[[nodiscard]] double aotDecrementNum(MethodEnv* env, double a);
// The sign bit inverted (0 gives -0, NaN stays a NaN).
[[nodiscard]] double aotNegateNum(MethodEnv* env, double a);

// ---- bitwise (the 32-bit pattern as an int) ----
[[nodiscard]] std::int32_t aotBitAndIntInt(MethodEnv* env, std::int32_t a, std::int32_t b);
[[nodiscard]] std::int32_t aotBitAndInt(MethodEnv* env, std::uint32_t a, std::int32_t b);
[[nodiscard]] std::int32_t aotBitAndUintUint(MethodEnv* env, std::uint32_t a, std::uint32_t b);
[[nodiscard]] std::int32_t aotBitAndAtomInt(MethodEnv* env, Atom a, std::int32_t b);
[[nodiscard]] std::int32_t aotBitOrIntInt(MethodEnv* env, std::int32_t a, std::int32_t b);
[[nodiscard]] std::int32_t aotBitOrIntUint(MethodEnv* env, std::int32_t a, std::uint32_t b);
[[nodiscard]] std::int32_t aotBitOrUintInt(MethodEnv* env, std::uint32_t a, std::int32_t b);
[[nodiscard]] std::int32_t aotBitOrUintUint(MethodEnv* env, std::uint32_t a, std::uint32_t b);
[[nodiscard]] std::int32_t aotBitOrIntNum(MethodEnv* env, std::int32_t a, double b);
[[nodiscard]] std::int32_t aotShiftRightInt(MethodEnv* env, std::int32_t a, std::int32_t count);
[[nodiscard]] std::int32_t aotShiftRightNumInt(MethodEnv* env, double a, std::int32_t count);
[[nodiscard]] std::int32_t aotShiftLeftNumInt(MethodEnv* env, double a, std::int32_t count);

// ---- inlined Math functions (the C library's results) ----
[[nodiscard]] double aotMathSqrt(MethodEnv* env, double x);
[[nodiscard]] double aotMathSin(MethodEnv* env, double x);
[[nodiscard]] double aotMathCos(MethodEnv* env, double x);
[[nodiscard]] double aotMathAcos(MethodEnv* env, double x);

}  // namespace zemplar
