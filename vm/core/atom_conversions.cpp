// vm/core/atom_conversions.cpp: creation of atoms and the ECMAScript
// conversions ToNumber, ToInt32, ToBoolean, ToPrimitive and ToString, typeof,
// and the text of values in error messages.
#include <cmath>

#include "gc/arm_numeric.h"
#include "vm/core/dud_core.h"
#include "vm/core/math_utils.h"
#include "vm/core/namespace.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"

namespace zemplar {

// ---- creation ----

Atom DudCore::intToAtom(std::int32_t value) {
  if (atom::fitsInteger(value)) return atom::fromInteger(value);
  return allocDouble(value);
}

Atom DudCore::uintToAtom(std::uint32_t value) {
  // An integer atom holds a signed 29-bit value, so 2^28 - 1 = 268435455 is the largest that fits.
  // The unsigned compare also sends values from 2^31 up to allocDouble before the cast could turn
  // them negative.
  if (value < (1u << 28)) return atom::fromInteger(std::int32_t(value));
  return allocDouble(value);
}

Atom DudCore::doubleToAtom(double value) {
  // The conversion truncates and saturates, so fractions, NaN and out-of-range values come back as
  // some other integer and fail the comparison below.
  const std::int32_t i = vmpi::armToInt32(value);
  // i sign-extended from its low 29 bits.
  const auto j = std::int32_t(std::uint32_t(i) << 3) >> 3;
  // 268435456.0 gives i = 2^28, whose low 29 bits extend to j = -268435456, so it stays a double.
  // -0 equals 0 here, and the sign test keeps it a double because an integer atom would lose the
  // sign.
  if (double(j) == value && (i != 0 || !std::signbit(value))) return atom::fromInteger(i);
  return allocDouble(value);
}

Atom DudCore::toNumericAtom(Atom a) {
  switch (atom::kind(a)) {
    case AtomKind::Integer:
    case AtomKind::Double:
      return a;
    case AtomKind::Special:
      return m_nanNumberAtom;
    case AtomKind::Boolean:
      return atom::fromInteger(a == atom::kTrue ? 1 : 0);
    default:
      // A null atom can still carry a pointer kind such as String or Object; it lands here and
      // becomes integer 0.
      if (atom::isNull(a)) return atom::kZero;
      return doubleToAtom(toNumber(a));
  }
}

// ---- conversions ----

double DudCore::toNumber(Atom a) {
  for (;;) {
    // Null is tested before the kind, since the pointer cases below would dereference it.
    if (atom::isNull(a)) return 0;
    switch (atom::kind(a)) {
      case AtomKind::Integer:
        return atom::toInteger(a);
      case AtomKind::Object:
        // The default value may be a string, a boolean or another kind, so the loop classifies it
        // afresh.
        a = atom::pointer<ScriptObject>(a)->defaultValue();
        continue;
      case AtomKind::String:
        return atom::pointer<String>(a)->toNumber();
      case AtomKind::Namespace:
        a = atom::pointer<Namespace>(a)->getURI()->toAtom();
        continue;
      case AtomKind::Special:
        return __builtin_nan("");
      case AtomKind::Boolean:
        return a == atom::kTrue ? 1.0 : 0.0;
      case AtomKind::Double:
        return atom::doubleValue(a);
      case AtomKind::None:
        break;
    }
    assert(false && "an atom of kind 0 with a pointer");
    return 0;
  }
}

std::int32_t DudCore::toInt32(Atom a) {
  if (atom::is(a, AtomKind::Integer) || atom::is(a, AtomKind::Boolean)) return atom::toInteger(a);
  return doubleToInt32(toNumber(a));
}

std::int32_t DudCore::doubleToInt32(double d) {
  const std::int32_t fast = vmpi::armToInt32(d);
  // A saturated result is ambiguous: 2147483647 may be the exact value or stand for something
  // larger, so both limits take the slow path.
  if (fast != INT32_MAX && fast != INT32_MIN) return fast;
  if (!std::isfinite(d) || d == 0) return 0;
  double magnitude = std::floor(std::fabs(d));
  // Reduces modulo 2^32: 4294967301 becomes 5, and for -4294967301 the sign is put back below to
  // give -5.
  if (magnitude > 4294967295.0) magnitude = std::fmod(magnitude, 4294967296.0);
  if (magnitude < 2147483648.0) {
    const auto value = std::int32_t(magnitude);
    return d < 0 ? -value : value;
  }
  // Two's complement of the value modulo 2^32.
  const auto m = std::uint32_t(magnitude - 2147483648.0);
  // 3000000000 gives m = 852516352 and the bits of 3000000000, which read as -1294967296. For
  // -3000000000 the negated sum gives 1294967296. Unsigned arithmetic keeps the wrap well defined.
  const std::uint32_t bits = d > 0 ? m + 0x80000000u : 0u - m - 0x80000000u;
  return std::int32_t(bits);
}

bool DudCore::toBoolean(Atom a) const {
  if (atom::isNullOrUndefined(a)) return false;
  switch (atom::kind(a)) {
    case AtomKind::Object:
    case AtomKind::Namespace:
      return true;
    case AtomKind::String:
      return atom::pointer<String>(a)->length() > 0;
    // The tag fills the low three bits, so false and integer 0 are at most 7, while true and
    // integer 1 add 8 to their tag. One unsigned compare serves both kinds.
    case AtomKind::Boolean:
    case AtomKind::Integer:
      // True, or any integer but 0 (negative ones have the top bits set).
      return a > 7;
    case AtomKind::Double: {
      const double d = atom::doubleValue(a);
      return d == d && d != 0;
    }
    default:
      return false;
  }
}

Atom DudCore::toPrimitive(Atom a) {
  if (atom::isNonNull(a, AtomKind::Object)) return atom::pointer<ScriptObject>(a)->defaultValue();
  return a;
}

String* DudCore::atomToString(Atom a) {
  for (;;) {
    if (atom::isNull(a)) return constantString(kNull);
    switch (atom::kind(a)) {
      case AtomKind::Object:
        // String conversion asks the object for defaultValueString, where toNumber asks for
        // defaultValue; the result goes round the loop again.
        a = atom::pointer<ScriptObject>(a)->defaultValueString();
        continue;
      case AtomKind::String:
        return atom::pointer<String>(a);
      case AtomKind::Namespace:
        return atom::pointer<Namespace>(a)->getURI();
      case AtomKind::Special:
        return constantString(kUndefined);
      case AtomKind::Boolean:
        return booleanString(a);
      case AtomKind::Integer:
        return intToString(atom::toInteger(a));
      case AtomKind::Double:
        return doubleToString(atom::doubleValue(a));
      case AtomKind::None:
        break;
    }
    assert(false && "an atom of kind 0 with a pointer");
    return constantString(kNull);
  }
}

String* DudCore::toStringOrNull(Atom a) {
  if (atom::isNullOrUndefined(a)) return nullptr;
  return atomToString(a);
}

String* DudCore::typeOf(Atom a) {
  if (atom::isNull(a)) return constantString(kObject);
  switch (atom::kind(a)) {
    case AtomKind::Object: {
      const BuiltinType type = atom::pointer<ScriptObject>(a)->builtinType();
      if (type == BuiltinType::XML || type == BuiltinType::XMLList) return constantString(kXml);
      const Traits* function = builtinTraits(BuiltinType::Function);
      // istype accepts everything for null traits, so without the null check a missing Function
      // type would make ordinary objects answer kFunction. Going through istype also covers
      // subclasses of Function.
      if (function != nullptr && istype(a, function)) return constantString(kFunction);
      return constantString(kObject);
    }
    case AtomKind::String:
      return constantString(kString);
    case AtomKind::Special:
      return constantString(kUndefined);
    case AtomKind::Boolean:
      return constantString(kBoolean);
    case AtomKind::Integer:
    case AtomKind::Double:
      return constantString(kNumber);
    default:
      return constantString(kObject);
  }
}

String* DudCore::concatStrings(String* a, String* b) {
  if (a == nullptr) a = constantString(kNull);
  if (b == nullptr) b = constantString(kNull);
  return String::concat(a, b);
}

String* DudCore::intToString(std::int32_t value) {
  return MathUtils::convertIntegerToString(this, value, false);
}

String* DudCore::uintToString(std::uint32_t value) {
  // The bits travel as a signed int, 4294967295 as -1, and the true flag marks them as unsigned.
  return MathUtils::convertIntegerToString(this, std::int32_t(value), true);
}

String* DudCore::intToHexString(std::uint32_t value) {
  return MathUtils::convertIntegerToStringRadix(this, std::int32_t(value), 16, true);
}

String* DudCore::doubleToString(double value) {
  return MathUtils::convertDoubleToString(this, value, MathUtils::DTOSTR_SHORTEST, 15);
}

bool DudCore::getIndexFromString(String* s, std::uint32_t& index) { return s->getIndex(index); }

// ---- text for diagnostics ----

String* DudCore::formatAtom(Atom a) {
  if (atom::isNull(a)) return constantString(kNull);
  switch (atom::kind(a)) {
    case AtomKind::Object:
      return atom::pointer<ScriptObject>(a)->format(this);
    case AtomKind::String: {
      const char quote = '"';
      // The quotes tell a string from a number with the same text; quote characters inside the
      // string are not escaped.
      String* quoted = String::append(singleCharString('"'), atom::pointer<String>(a));
      return String::appendBuffer(quoted, &quote, 1, 0);
    }
    case AtomKind::Namespace:
      return atom::pointer<Namespace>(a)->getURI();
    default:
      return atomToString(a);
  }
}

}  // namespace zemplar
