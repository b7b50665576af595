// vm/core/string_methods.cpp: the natives of String values: searching,
// units by position, comparison, the three ways of cutting a substring and
// case mapping. Positions are code-unit indices; none of these raises.
#include <algorithm>
#include <cmath>

#include "vm/core/dud_core.h"
#include "vm/core/math_utils.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// Natives run with the core made; its strings exist.
DudCore* coreOf(const String* s) { return Vxgc::GC::getGC(s)->getCore(); }

// A null search string stands for "null", as its String conversion.
const String* searchText(const String* s, const String* sub) {
  return sub != nullptr ? sub : coreOf(s)->constantString(DudCore::kNull);
}

// A bound counted from the end when negative, limited to [0, length].
double fromEnd(double bound, double length) {
  if (bound < 0) return std::max(length + bound, 0.0);
  return std::min(bound, length);
}

String* cut(String* s, double start, double end) {
  if (!(end > start)) return coreOf(s)->emptyString();
  return String::substringRange(s, std::int32_t(start), std::int32_t(end));
}

}  // namespace

std::int32_t String::_indexOf(String* sub, std::int32_t i) { return indexOfString(searchText(this, sub), i); }

std::int32_t String::indexOf(String* sub, double i) {
  return indexOfString(searchText(this, sub), MathUtils::normalizeIndex(i, m_length));
}

std::int32_t String::_lastIndexOf(String* sub, std::int32_t i) {
  return lastIndexOfString(searchText(this, sub), i);
}

std::int32_t String::lastIndexOf(String* sub, double i) {
  const std::int32_t start = std::isnan(i) ? m_length : MathUtils::normalizeIndex(i, m_length);
  return lastIndexOfString(searchText(this, sub), start);
}

String* String::_charAt(std::int32_t i) {
  DudCore* core = coreOf(this);
  if (i < 0 || i >= m_length) return core->emptyString();
  const char16_t unit = codeUnitAt(i);
  if (unit < 0x80) return core->singleCharString(unit);
  return core->newStringUTF16(&unit, 1);
}

String* String::charAt(double i) { return _charAt(MathUtils::normalizeIndex(i, m_length)); }

double String::_charCodeAt(std::int32_t i) {
  if (i < 0 || i >= m_length) return std::nan("");
  return double(codeUnitAt(i));
}

double String::charCodeAt(double i) { return _charCodeAt(MathUtils::normalizeIndex(i, m_length)); }

std::int32_t String::localeCompare(String* other) { return compare(this, other); }

String* String::_slice(std::int32_t start, std::int32_t end) { return slice(double(start), double(end)); }

String* String::slice(double start, double end) {
  const double length = double(m_length);
  return cut(this, fromEnd(MathUtils::toInteger(start), length), fromEnd(MathUtils::toInteger(end), length));
}

String* String::_substring(std::int32_t start, std::int32_t end) { return substring(double(start), double(end)); }

String* String::substring(double start, double end) {
  const double length = double(m_length);
  auto clamp = [length](double d) {
    if (!(d > 0)) return 0.0;  // negative and NaN
    const double whole = std::floor(d);
    return whole < length ? whole : length;
  };
  const double a = clamp(start);
  const double b = clamp(end);
  return cut(this, std::min(a, b), std::max(a, b));
}

String* String::_substr(std::int32_t start, std::int32_t count) { return substr(double(start), double(count)); }

String* String::substr(double start, double count) {
  const double length = double(m_length);
  const double first = fromEnd(MathUtils::toInteger(start), length);
  // In double arithmetic, so that the default count 2^31 - 1 reaches the end.
  double end = first + MathUtils::toInteger(count);
  end = end > length ? length : (end < 0 ? std::max(length + end, 0.0) : end);
  return cut(this, first, end);
}

}  // namespace zemplar
