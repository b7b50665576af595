// vm/builtins/placeholder_classes.h: the class objects of the builtin classes
// whose native halves are written later (Boolean, Number, int, uint, String,
// Math): just enough for the builtin
// scripts to create them through their factories. Each holds its declared
// class slots; Boolean, Number, int, uint and String register with the
// toplevel as their Parts ask. Calling or constructing them raises Error 1001
// ("not implemented") naming the class, except Math, whose class object
// refuses both as Math always does (TypeError 1075, 1076) and which has its
// native max, and String, which has its pattern natives. Each class moves to its own file when its native half is
// written.
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class ArrayObject;

// The shared behaviour: a default prototype and refusals.
class PlaceholderClass : public ClassClosure {
 public:
  explicit PlaceholderClass(VTable* cvtable);
  Atom call(std::int32_t argc, Atom* argv) override;
  Atom construct(std::int32_t argc, Atom* argv) override;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

 protected:
  [[noreturn]] void notImplemented(const char* what);
};

class BooleanClass final : public PlaceholderClass {
 public:
  explicit BooleanClass(VTable* cvtable);
  aot::builtin::Boolean_ClassSlots m_slots;
};

class NumberClass final : public PlaceholderClass {
 public:
  explicit NumberClass(VTable* cvtable);
  aot::builtin::Number_ClassSlots m_slots;
};

class IntClass final : public PlaceholderClass {
 public:
  explicit IntClass(VTable* cvtable);
  aot::builtin::int__ClassSlots m_slots;
};

class UIntClass final : public PlaceholderClass {
 public:
  explicit UIntClass(VTable* cvtable);
  aot::builtin::uint_ClassSlots m_slots;
};

class StringClass final : public PlaceholderClass {
 public:
  explicit StringClass(VTable* cvtable);

  // ---- the pattern natives (string_patterns.cpp); a null s is "null" ----
  // A pattern that is not a RegExp becomes one built from its String form
  // with no flags; then RegExpObject::match.
  ArrayObject* _match(String* s, Atom pattern);
  // A RegExp pattern: RegExpObject::replaceFunction for a Function
  // replacement, else RegExpObject::replace with its String form. Any other
  // pattern: its String form's first occurrence replaced literally (a
  // function is called with (pattern, index, s) and an undefined receiver).
  String* _replace(String* s, Atom pattern, Atom replacement);
  // The pattern as in _match; then RegExpObject::search.
  std::int32_t _search(String* s, Atom pattern);
  // Limit 0: an empty Array; an empty s: [s]; a RegExp delimiter:
  // RegExpObject::split; else the pieces between occurrences of the
  // delimiter's String form (one-unit pieces for the empty one), at most
  // limit of them.
  ArrayObject* _split(String* s, Atom delimiter, std::uint32_t limit);

  aot::builtin::String_ClassSlots m_slots;
};

class MathClass final : public PlaceholderClass {
 public:
  explicit MathClass(VTable* cvtable) : PlaceholderClass(cvtable), m_slots{} {}
  // TypeError 1075 "Math is not a function." / 1076 "Math is not a constructor.".
  Atom call(std::int32_t argc, Atom* argv) override;
  Atom construct(std::int32_t argc, Atom* argv) override;
  // Native "Math$/max": the greatest of the values (NaN wins, +0 over -0).
  double max(double x, double y, const Atom* rest, std::int32_t restCount);
  aot::builtin::Math_ClassSlots m_slots;
};

}  // namespace zemplar
