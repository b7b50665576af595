// player/core/player_format_calls.cpp: construction, method calls and
// geometry values made by native code with format-described arguments. The
// argument areas live on the machine stack, where the collector sees them.
#include <cassert>

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"

namespace zemplar {

// Works left to right and stops at the first argument whose kind differs from its format letter,
// so on false the front of out is already filled and the caller must discard it all. The format
// must hold at least count letters, and out must have room for count atoms.
bool PlayerToplevel::atomsFromFormat(const char* format, const FormatArgument* args, std::int32_t count, Atom* out) {
  DudCore* c = core();
  for (std::int32_t i = 0; i < count; ++i) {
    const FormatArgument& a = args[i];
    const FormatArgument::Kind expected = FormatArgument::kindOfLetter(format[i]);
    if (expected == FormatArgument::Kind::None || a.kind != expected) return false;
    switch (a.kind) {
      case FormatArgument::Kind::String:
        // A null pointer becomes the null atom of its own kind, so a missing string still arrives
        // as a null string and not as a null object.
        out[i] = a.string != nullptr ? a.string->toAtom() : atom::kNullString;
        break;
      case FormatArgument::Kind::Atom: out[i] = a.atom; break;
      case FormatArgument::Kind::Boolean: out[i] = atom::fromBoolean(a.boolean); break;
      case FormatArgument::Kind::Int: out[i] = c->intToAtom(a.integer); break;
      case FormatArgument::Kind::Uint: out[i] = c->uintToAtom(a.unsignedInteger); break;
      case FormatArgument::Kind::Double: out[i] = c->doubleToAtom(a.number); break;
      case FormatArgument::Kind::Object: out[i] = a.object != nullptr ? a.object->toAtom() : atom::kNullObject; break;
      case FormatArgument::Kind::CString:
        // This makes a new string while earlier results sit only in out, which is why out has to
        // be memory the collector scans.
        out[i] = a.text != nullptr ? c->newStringUTF8CString(a.text)->toAtom() : atom::kNullString;
        break;
      case FormatArgument::Kind::None: return false;
    }
  }
  return true;
}

ScriptObject* PlayerToplevel::constructWithFormatV(Atom classValue, const char* format, const FormatArgument* args,
                                                   std::int32_t count) {
  assert(count <= kMaxFormatArguments && "natives describe a handful of arguments");
  if (count < 0 || count > kMaxFormatArguments) return nullptr;
  // Slot 0 is the receiver, null here because the object does not exist yet; two arguments fill
  // slots 1 and 2, and count leaves the receiver out.
  Atom argv[kMaxFormatArguments + 1];
  argv[0] = atom::kNullObject;
  // Arguments are converted before the class is checked, so a mismatch returns null even where the
  // class value would throw. With no arguments the format is never read.
  if (count > 0 && !atomsFromFormat(format, args, count, argv + 1)) return nullptr;
  const AtomKind kind = atom::kind(classValue);
  // This has to come before the pointer is taken: a value of another kind, or one below 4, raises
  // type error 1007.
  if ((kind != AtomKind::None && kind != AtomKind::Object) || classValue < 4) throwTypeError(1007);
  auto* object = atom::pointer<ScriptObject>(classValue);
  const Atom result = object->construct(count, argv);
  // Constructors of the player's classes answer objects; anything else
  // (a primitive of a builtin class) is not an object to hand back.
  return atom::isNonNull(result, AtomKind::Object) ? atom::pointer<ScriptObject>(result) : nullptr;
}

// Answers 0 when the count is out of range, the public name is not bound to a method, or an
// argument mismatches its letter; accessors and variables are therefore not called.
Atom PlayerToplevel::callMethodWithFormatV(Atom object, String* name, const char* format, const FormatArgument* args,
                                           std::int32_t count) {
  assert(count <= kMaxFormatArguments && "natives describe a handful of arguments");
  if (count < 0 || count > kMaxFormatArguments) return 0;
  const Multiname methodName(core()->findPublicNamespace(), name);
  VTable* vtable = toVTable(object);
  const Binding b = getBinding(vtable->traits(), &methodName);
  if (!binding::isMethod(b)) return 0;
  // The binding's index counts within the traits it was found in, so the method must come from the
  // same vtable.
  MethodEnv* env = vtable->methodEnv(binding::index(b));
  Atom argv[kMaxFormatArguments + 1];
  argv[0] = object;
  if (count > 0 && !atomsFromFormat(format, args, count, argv + 1)) return 0;
  return env->invokeAtoms(count, argv);
}

ScriptObject* PlayerToplevel::newRectangle(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  return constructWithFormat<"iiii">(playerClass(kRectangleClass), x, y, width, height);
}

ScriptObject* PlayerToplevel::newMatrix(const MATRIX& m) {
  constexpr double kTwipsPerPixel = 20.0;
  // Only the translation is scaled: a tx of 150 twips becomes 7.5 pixels, the floating-point
  // divisor keeping the fraction.
  return constructWithFormat<"nnnnnn">(playerClass(kMatrixClass), matrixGetA(m), matrixGetB(m), matrixGetC(m),
                                       matrixGetD(m), m.tx / kTwipsPerPixel, m.ty / kTwipsPerPixel);
}

ScriptObject* PlayerToplevel::newColorTransform(const ColorTransform& t) {
  constexpr double kFixedOne = 1.0 / 256.0;
  // Multipliers are in 256ths, so 256 becomes 1.0 and 128 becomes 0.5. Offsets keep their value
  // and are only cast, because each "n" letter takes a double.
  return constructWithFormat<"nnnnnnnn">(playerClass(kColorTransformClass), t.ra * kFixedOne, t.ga * kFixedOne,
                                         t.ba * kFixedOne, t.aa * kFixedOne, double(t.rb), double(t.gb),
                                         double(t.bb), double(t.ab));
}

}  // namespace zemplar
