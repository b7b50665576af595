// tools/abcwriter/abc_model.cpp: value helpers and comparisons of the symbolic
// ABC model.
#include "tools/abcwriter/abc_model.h"

#include <algorithm>
#include <bit>

namespace abc {

// Supplies the ordering of multinames, the factories for constants and names, and the comparison
// of two whole models. Comparisons look at all fields whatever the kind, so each factory fills
// just what its kind uses and leaves the rest at defaults; a stray leftover would make equal
// values differ. Multiname equality is defined through this ordering, so sorting and equality
// agree, and type arguments are compared recursively.
std::strong_ordering Multiname::operator<=>(const Multiname& o) const {
  if (auto c = kind <=> o.kind; c != 0) return c;
  if (auto c = ns <=> o.ns; c != 0) return c;
  if (auto c = set <=> o.set; c != 0) return c;
  if (auto c = name <=> o.name; c != 0) return c;
  return std::lexicographical_compare_three_way(typeArgs.begin(), typeArgs.end(), o.typeArgs.begin(),
                                                o.typeArgs.end());
}

Value Value::utf8(std::string v) {
  Value r;
  r.kind = ValueKind::Utf8;
  r.s = std::move(v);
  return r;
}

Value Value::integer(std::int32_t v) {
  Value r;
  r.kind = ValueKind::Int;
  r.i = v;
  return r;
}

Value Value::uinteger(std::uint32_t v) {
  Value r;
  r.kind = ValueKind::UInt;
  r.u = v;
  return r;
}

Value Value::number(double v) {
  Value r;
  r.kind = ValueKind::Double;
  // Comparing bits keeps 0.0 and -0.0 apart, as two different constants.
  r.dbits = std::bit_cast<std::uint64_t>(v);
  return r;
}

Value Value::boolean(bool v) {
  Value r;
  r.kind = v ? ValueKind::True : ValueKind::False;
  return r;
}

Value Value::null() {
  Value r;
  r.kind = ValueKind::Null;
  return r;
}

Value Value::ns_(Ns v) {
  Value r;
  // The cast relies on both enums giving the namespace kinds the same numbers, e.g. Protected is
  // 0x18 in each.
  r.kind = static_cast<ValueKind>(v.kind);
  r.ns = std::move(v);
  return r;
}

double Value::asDouble() const { return std::bit_cast<double>(dbits); }

bool sameDefinitions(const AbcFile& a, const AbcFile& b) {
  return a.minorVersion == b.minorVersion && a.majorVersion == b.majorVersion && a.methods == b.methods &&
         a.metadata == b.metadata && a.instances == b.instances && a.classes == b.classes &&
         a.scripts == b.scripts && a.bodies == b.bodies;
}

Multiname qname(Ns ns, std::string name) {
  Multiname m;
  m.kind = MnKind::QName;
  m.ns = std::move(ns);
  m.name = std::move(name);
  return m;
}

Multiname multiname(NsSet set, std::string name) {
  Multiname m;
  m.kind = MnKind::Multiname;
  m.set = std::move(set);
  m.name = std::move(name);
  return m;
}

Multiname typeName(Multiname base, Multiname param) {
  Multiname m;
  m.kind = MnKind::TypeName;
  // Order matters: base first, then parameter, as the reader also builds it.
  m.typeArgs.push_back(std::move(base));
  m.typeArgs.push_back(std::move(param));
  return m;
}

}  // namespace abc
