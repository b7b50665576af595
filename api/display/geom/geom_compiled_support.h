// api/display/geom/geom_compiled_support.h: what the compiled halves of the
// sprax.geom classes share: the slots of a value argument (TypeError 1009
// for null, as script reading a slot of null gets), property calls on values
// (so subclasses that override a method or getter are heard), the texts of
// toString, and Math.max and Math.min of two Numbers.
#pragma once

#include <cmath>
#include <initializer_list>

#include "player/core/player_toplevel.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"

namespace zemplar::geom {

[[nodiscard]] inline PlayerToplevel* toplevelOf(MethodEnv* env) {
  return static_cast<PlayerToplevel*>(env->toplevel());
}

template <typename Object>
[[nodiscard]] auto& slotsOf(MethodEnv* env, Object* object) {
  if (object == nullptr) aotThrowNullReference(env);
  return object->m_slots;
}

// object.name(args...) with Number arguments / a value argument; the result
// as script sees it.
template <typename... Numbers>
Atom callWithNumbers(MethodEnv* env, ScriptObject* object, const char* name, Numbers... values) {
  const Atom argv[] = {env->core()->doubleToAtom(double(values))..., 0};
  return compiled::callPublic(env, object->toAtom(), name, std::int32_t(sizeof...(values)), argv);
}
inline Atom callWithValue(MethodEnv* env, ScriptObject* object, const char* name, ScriptObject* value) {
  const Atom argv[] = {value != nullptr ? value->toAtom() : atom::kNullObject};
  return compiled::callPublic(env, object->toAtom(), name, 1, argv);
}
// object.name read as a Number / as an object (null for anything else).
inline double readNumber(MethodEnv* env, ScriptObject* object, const char* name) {
  return env->core()->toNumber(compiled::getPublic(env, object->toAtom(), name));
}
inline ScriptObject* asObject(Atom value) {
  return atom::isNonNull(value, AtomKind::Object) ? atom::pointer<ScriptObject>(value) : nullptr;
}

// One piece of a toString text: a literal, then a Number in the script's
// Number-to-String form.
struct TextPiece {
  const char* literal;
  double number;
};
// The pieces in order, then the closing literal.
inline String* joinText(MethodEnv* env, std::initializer_list<TextPiece> pieces, const char* closing) {
  DudCore* core = env->core();
  String* text = core->newConstantStringLatin1("");
  for (const TextPiece& piece : pieces) {
    text = core->concatStrings(text, core->newConstantStringLatin1(piece.literal));
    text = core->concatStrings(text, core->doubleToString(piece.number));
  }
  return core->concatStrings(text, core->newConstantStringLatin1(closing));
}

// Math.max and Math.min of two Numbers: NaN wins, and +0 is above -0.
[[nodiscard]] inline double scriptMax(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) ? x : y;
  if (x == y) return std::signbit(x) ? y : x;
  return x > y ? x : y;
}
[[nodiscard]] inline double scriptMin(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) ? x : y;
  if (x == y) return std::signbit(x) ? x : y;
  return x < y ? x : y;
}

}  // namespace zemplar::geom
