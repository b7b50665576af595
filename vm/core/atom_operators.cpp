// vm/core/atom_operators.cpp: the + operator on atoms, which decides at run
// time between integer addition, Number addition, XML concatenation and
// String concatenation.
#include "vm/core/dud_core.h"
#include "vm/core/e4x_services.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

[[nodiscard]] bool isString(Atom a) { return atom::isNonNull(a, AtomKind::String); }

[[nodiscard]] bool isXMLOrList(Atom a) {
  return DudCore::isBuiltinTypeMask(a, builtinTypeBit(BuiltinType::XML) | builtinTypeBit(BuiltinType::XMLList));
}

}  // namespace

Atom DudCore::add(Atom left, Atom right) {
  if (atom::is(left, AtomKind::Integer) && atom::is(right, AtomKind::Integer)) {
    // Two 29-bit values: the sum is exact in 64 bits and needs a Number when
    // it leaves the integer range.
    const std::int64_t sum = std::int64_t(atom::toInteger(left)) + atom::toInteger(right);
    return atom::fitsInteger(sum) ? atom::fromInteger(std::int32_t(sum)) : allocDouble(double(sum));
  }
  if (atom::isNumber(left) && atom::isNumber(right)) return doubleToAtom(toNumber(left) + toNumber(right));
  const bool stringOrDate = isString(left) || isString(right) || isBuiltinTypeObject(left, BuiltinType::Date) ||
                            isBuiltinTypeObject(right, BuiltinType::Date);
  if (!stringOrDate) {
    if (isXMLOrList(left) && isXMLOrList(right)) return concatenateXML(left, right);
    left = toPrimitive(left);
    right = toPrimitive(right);
    if (!isString(left) && !isString(right)) return doubleToAtom(toNumber(left) + toNumber(right));
  }
  return concatStrings(atomToString(left), atomToString(right))->toAtom();
}

}  // namespace zemplar
