// vm/builtins/date_object.cpp: the Date instance and its setter body.
#include "vm/builtins/date_object.h"

#include <array>
#include <cassert>
#include <limits>

#include "vm/core/dud_core.h"
#include "vm/core/math_utils.h"
#include "vm/core/string.h"

namespace zemplar {

// Creates date instances and turns native calls on them into operations on the single DateValue
// held inside. Text requests format into a stack buffer, from which a script string is made.
// Setters convert script arguments to doubles, with NaN standing for a field not given, and hand
// them to the value, which merges and clips them.
DateObject* DateObject::create(VTable* ivtable, ScriptObject* prototype, DateValue value) {
  return new (allocScriptObject(ivtable, sizeof(DateObject))) DateObject(ivtable, prototype, value);
}

DateObject::DateObject(VTable* ivtable, ScriptObject* prototype, DateValue value)
    : ScriptObject(ivtable, prototype), m_date(value) {}

DateObject::~DateObject() { m_date = DateValue(0); }

String* DateObject::format(DudCore* core) {
  String* text = String::append(core->newStringLatin1("<"), _toString(DateValue::kToString));
  text = String::appendBuffer(text, ">@", 2, String::kWidth8);
  return String::append(text, core->intToHexString(core->objectNumber(toAtom())));
}

String* DateObject::_toString(std::int32_t index) {
  std::array<char16_t, DateValue::kFormatUnits> buffer;
  std::int32_t length = 0;
  if (!m_date.format(buffer, index, length)) return core()->emptyString();
  return core()->newStringUTF16(buffer.data(), length);
}

double DateObject::_setTime(double value) {
  m_date.setTime(value);
  return m_date.time();
}

double DateObject::setFields(std::int32_t index, const Atom* argv, std::int32_t argc) {
  assert(index != 0 && index >= -7 && index <= 7 && "field index");
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Year, month, date, hours, minutes, seconds, milliseconds.
  double fields[7] = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  const bool utc = index < 0;
  // Index -4 with arguments (10, 30) gives utc true and first 3, so fields[3] is 10, fields[4] is
  // 30, and the seconds and milliseconds stay NaN.
  const std::int32_t first = (utc ? -index : index) - 1;
  DudCore* core = this->core();
  for (std::int32_t i = 0; i < argc && first + i < 7; ++i) {
    const double value = core->toNumber(argv[i]);
    // A converted NaN must not reach the DateValue setters, which would take it as a field to
    // keep.
    if (MathUtils::isNaN(value)) {
      m_date = DateValue();
      return m_date.time();
    }
    fields[first + i] = value;
  }
  // With argc 0 the fields are still NaN, so the value is rebuilt from its own fields.
  if (first < 3) {
    m_date.setDateFields(fields[0], fields[1], fields[2], utc);
  } else {
    m_date.setTimeFields(fields[3], fields[4], fields[5], fields[6], utc);
  }
  return m_date.time();
}

}  // namespace zemplar
