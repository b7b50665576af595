// vm/builtins/placeholder_classes.cpp: the class objects of the builtin
// classes whose native halves come later.
#include "vm/builtins/placeholder_classes.h"

#include <cmath>
#include <string>

#include "vm/builtins/string.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"

namespace zemplar {

// The prototype is made in the base constructor, so it exists before a derived class registers
// itself with the toplevel.
PlaceholderClass::PlaceholderClass(VTable* cvtable) : ClassClosure(cvtable) { createDefaultPrototype(); }

// Builds the error text as class name, slash, operation: a class named X and "call" give "X/call".
// It must not return, because its callers have no return statement of their own.
void PlaceholderClass::notImplemented(const char* what) {
  DudCore* core = this->core();
  Traits* t = traits();
  // Covers both missing traits and traits without a name, so append always starts from a usable
  // name.
  String* name = t != nullptr && t->name() != nullptr ? t->name() : core->constantString(DudCore::kObject);
  // The length is measured up to the terminating zero and passed with an 8-bit width, so what must
  // be a zero-terminated string of one-byte characters.
  String* text = String::appendBuffer(String::append(name, core->newStringLatin1("/")), what,
                                      std::int32_t(std::char_traits<char>::length(what)), String::kWidth8);
  raiseError(core, toplevel(), ErrorKind::Error, 1001, text);
}

Atom PlaceholderClass::call(std::int32_t, Atom*) { notImplemented("call"); }
Atom PlaceholderClass::construct(std::int32_t, Atom*) { notImplemented("construct"); }
ScriptObject* PlaceholderClass::createInstance(VTable*, ScriptObject*) { notImplemented("createInstance"); }

BooleanClass::BooleanClass(VTable* cvtable) : PlaceholderClass(cvtable), m_slots{} {
  // From here on coreClass(Boolean) finds this object, although calling or constructing it still
  // raises error 1001.
  toplevel()->setCoreClass(Toplevel::CoreClass::Boolean, this);
}

NumberClass::NumberClass(VTable* cvtable) : PlaceholderClass(cvtable), m_slots{} {
  toplevel()->setCoreClass(Toplevel::CoreClass::Number, this);
}

IntClass::IntClass(VTable* cvtable) : PlaceholderClass(cvtable), m_slots{} {
  toplevel()->setCoreClass(Toplevel::CoreClass::Int, this);
}

UIntClass::UIntClass(VTable* cvtable) : PlaceholderClass(cvtable), m_slots{} {
  toplevel()->setCoreClass(Toplevel::CoreClass::Uint, this);
}

StringClass::StringClass(VTable* cvtable) : PlaceholderClass(cvtable), m_slots{} {
  toplevel()->setCoreClass(Toplevel::CoreClass::String, this);
}

// The arguments are ignored: the error is raised whatever is passed, and nothing is converted
// first.
Atom MathClass::call(std::int32_t, Atom*) { raiseError(core(), toplevel(), ErrorKind::TypeError, 1075); }
Atom MathClass::construct(std::int32_t, Atom*) { raiseError(core(), toplevel(), ErrorKind::TypeError, 1076); }

double MathClass::max(double x, double y, const Atom* rest, std::int32_t restCount) {
  // x is tested before y, and both before any rest argument is converted. The tests are also
  // needed because every comparison with a NaN is false, so greater could not pick it out.
  if (std::isnan(x)) return x;
  if (std::isnan(y)) return y;
  // +0 is greater than -0 here.
  auto greater = [](double v, double r) { return v > r || (v == r && v == 0 && !std::signbit(v)); };
  // On a tie x is kept, since greater has to be true for y to replace it.
  double r = greater(y, x) ? y : x;
  for (std::int32_t i = 0; i < restCount; ++i) {
    // Conversion goes one argument at a time, in order. For 1, 5 and the rest 3, NaN, 9: r starts
    // at 5, 3 leaves it, NaN is returned and 9 is never converted.
    const double v = core()->toNumber(rest[i]);
    if (std::isnan(v)) return v;
    if (greater(v, r)) r = v;
  }
  return r;
}

}  // namespace zemplar
