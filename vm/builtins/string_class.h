// vm/builtins/string_class.h: zemplar::StringClass, the class object of
// String. String values are primitive strings (no instance objects exist):
// calling or constructing the class converts its first argument to a String.
// It carries the class natives of String: fromCharCode and the pattern
// natives (string_patterns.cpp), which take the string as an argument.
#pragma once

#include <cstdint>

#include "builtin/builtin_slots.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class ArrayObject;

class StringClass final : public ClassClosure {
 public:
  explicit StringClass(VTable* cvtable);
  // The String conversion of the first argument; the empty string without one.
  Atom construct(std::int32_t argc, Atom* argv) override;
  Atom call(std::int32_t argc, Atom* argv) override { return construct(argc, argv); }

  // Native "String$/fromCharCode": the low 16 bits of each code's ToInt32 as
  // one unit, in order.
  String* fromCharCode(const Atom* codes, std::int32_t count);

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

}  // namespace zemplar
