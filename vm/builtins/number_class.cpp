// vm/builtins/number_class.cpp: the class objects of Number, int, uint and
// Boolean and the formatting natives of Number.
#include "vm/builtins/number_class.h"

#include <cmath>

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/math_utils.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"

namespace zemplar {

// ---- Number ----

NumberClass::NumberClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  // The compiled half looks this object up with coreClass(Number) and casts it to NumberClass, so
  // it must be registered before anything formats a number.
  toplevel()->setCoreClass(Toplevel::CoreClass::Number, this);
  createDefaultPrototype();
}

Atom NumberClass::construct(std::int32_t argc, Atom* argv) {
  // argc leaves out the receiver in argv[0], so the first argument is argv[1]. Without arguments
  // argv is not read at all.
  if (argc == 0) return atom::fromInteger(0);
  return core()->toNumericAtom(argv[1]);
}

String* NumberClass::_numberToString(double value, std::int32_t radix) {
  DudCore* core = this->core();
  // NaN and the infinities leave before the radix is looked at, so NaN with radix 99 gives text
  // and no error.
  if (radix == 10 || std::isnan(value) || std::isinf(value)) return core->doubleToString(value);
  String* text = MathUtils::convertDoubleToStringRadix(core, value, radix);
  // A null text is how the conversion reports a radix it cannot use.
  if (text == nullptr) raiseError(core, toplevel(), ErrorKind::RangeError, 1003, core->intToString(radix));
  return text;
}

String* NumberClass::_convert(double value, std::int32_t precision, std::int32_t mode) {
  DudCore* core = this->core();
  // Precision mode counts significant digits and needs at least one; the other modes count digits
  // after the point, where none is valid. So 0 passes for toFixed but raises 1002 for toPrecision,
  // naming 0, 1 and 21.
  const std::int32_t lowest = mode == MathUtils::DTOSTR_PRECISION ? 1 : 0;
  const std::int32_t highest = mode == MathUtils::DTOSTR_PRECISION ? 21 : 20;
  if (precision < lowest || precision > highest) {
    raiseError(core, toplevel(), ErrorKind::RangeError, 1002, core->intToString(precision), core->intToString(lowest),
               core->intToString(highest));
  }
  // The helper takes the mode before the precision, the reverse of this method's own order. Both
  // are integers, so a swap would compile.
  return MathUtils::convertDoubleToString(core, value, mode, precision);
}

// ---- int and uint ----

IntClass::IntClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  toplevel()->setCoreClass(Toplevel::CoreClass::Int, this);
  createDefaultPrototype();
}

Atom IntClass::construct(std::int32_t argc, Atom* argv) {
  if (argc == 0) return atom::fromInteger(0);
  DudCore* core = this->core();
  // ToInt32 wraps modulo 2^32 and does not clamp: 4294967295 becomes -1.
  return core->intToAtom(core->toInt32(argv[1]));
}

UIntClass::UIntClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  toplevel()->setCoreClass(Toplevel::CoreClass::Uint, this);
  createDefaultPrototype();
}

Atom UIntClass::construct(std::int32_t argc, Atom* argv) {
  if (argc == 0) return atom::fromInteger(0);
  DudCore* core = this->core();
  // ToUint32 wraps the other way: -1 becomes 4294967295, which needs uintToAtom to stay positive.
  return core->uintToAtom(core->toUint32(argv[1]));
}

// ---- Boolean ----

BooleanClass::BooleanClass(VTable* cvtable) : ClassClosure(cvtable), m_slots{} {
  toplevel()->setCoreClass(Toplevel::CoreClass::Boolean, this);
  createDefaultPrototype();
}

Atom BooleanClass::construct(std::int32_t argc, Atom* argv) {
  if (argc == 0) return atom::kFalse;
  return core()->toBooleanAtom(argv[1]);
}

}  // namespace zemplar
