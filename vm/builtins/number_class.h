// vm/builtins/number_class.h: the class objects of Number, int, uint and
// Boolean. Their values are atoms (no instance objects exist): calling or
// constructing a class converts its first argument to the class's type (no
// argument: the type's zero). Number also carries the two natives that do
// all number formatting; int and uint format through Number.
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class NumberClass final : public ClassClosure {
 public:
  explicit NumberClass(VTable* cvtable);
  // ToNumber of the first argument as a number atom; 0 without one.
  Atom construct(std::int32_t argc, Atom* argv) override;
  Atom call(std::int32_t argc, Atom* argv) override { return construct(argc, argv); }

  // Native "Number$/_numberToString": the shortest text for radix 10 and for
  // NaN and the infinities (whatever the radix); the integral part in a
  // radix of 2-36; RangeError 1003 naming any other radix.
  String* _numberToString(double value, std::int32_t radix);
  // Native "Number$/_convert": toFixed (mode 1), toPrecision (2) or
  // toExponential (3) text; RangeError 1002 for a precision outside 1-21
  // (mode 2) or 0-20 (the others).
  String* _convert(double value, std::int32_t precision, std::int32_t mode);

  aot::builtin::Number_ClassSlots m_slots;
};

class IntClass final : public ClassClosure {
 public:
  explicit IntClass(VTable* cvtable);
  // ToInt32 of the first argument; 0 without one.
  Atom construct(std::int32_t argc, Atom* argv) override;
  Atom call(std::int32_t argc, Atom* argv) override { return construct(argc, argv); }

  aot::builtin::int__ClassSlots m_slots;
};

class UIntClass final : public ClassClosure {
 public:
  explicit UIntClass(VTable* cvtable);
  // ToUint32 of the first argument; 0 without one.
  Atom construct(std::int32_t argc, Atom* argv) override;
  Atom call(std::int32_t argc, Atom* argv) override { return construct(argc, argv); }

  aot::builtin::uint_ClassSlots m_slots;
};

class BooleanClass final : public ClassClosure {
 public:
  explicit BooleanClass(VTable* cvtable);
  // ToBoolean of the first argument; false without one.
  Atom construct(std::int32_t argc, Atom* argv) override;
  Atom call(std::int32_t argc, Atom* argv) override { return construct(argc, argv); }

  aot::builtin::Boolean_ClassSlots m_slots;
};

}  // namespace zemplar
