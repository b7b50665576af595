// vm/core/atom_equality.cpp: loose and strict equality, the relational
// comparison and the type tests of atoms, with the E4X rules for XML values.
#include <cmath>

#include "gc/arm_numeric.h"
#include "vm/core/dud_core.h"
#include "vm/core/e4x_services.h"
#include "vm/core/namespace.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

[[nodiscard]] ScriptObject* objectOf(Atom a) { return atom::pointer<ScriptObject>(a); }
[[nodiscard]] String* stringOf(Atom a) { return atom::pointer<String>(a); }

[[nodiscard]] double numberOf(Atom a) {
  // Expects an Integer or Double atom, since anything but an Integer is read as a boxed double;
  // the callers test isNumber first.
  return atom::is(a, AtomKind::Integer) ? double(atom::toInteger(a)) : atom::doubleValue(a);
}

// Builtin types accepted by the `is` test per atom kind (null counts as kind 0).
constexpr std::uint32_t kAcceptedByKind[8] = {
    builtinTypeBit(BuiltinType::Null),
    builtinTypeBit(BuiltinType::Object),
    builtinTypeBit(BuiltinType::Object) | builtinTypeBit(BuiltinType::String),
    builtinTypeBit(BuiltinType::Namespace) | builtinTypeBit(BuiltinType::Object),
    builtinTypeBit(BuiltinType::Void),
    builtinTypeBit(BuiltinType::Boolean) | builtinTypeBit(BuiltinType::Object),
    builtinTypeBit(BuiltinType::Number) | builtinTypeBit(BuiltinType::Object),
    builtinTypeBit(BuiltinType::Number) | builtinTypeBit(BuiltinType::Object),
};

}  // namespace

// ---- type tests ----

bool DudCore::isBuiltinTypeObject(Atom a, BuiltinType type) {
  return atom::isNonNull(a, AtomKind::Object) && objectOf(a)->builtinType() == type;
}

bool DudCore::isBuiltinTypeMask(Atom a, std::uint32_t mask) {
  return atom::isNonNull(a, AtomKind::Object) && (mask & builtinTypeBit(objectOf(a)->builtinType())) != 0;
}

ScriptObject* DudCore::asXML(Atom a) {
  return isBuiltinTypeObject(a, BuiltinType::XML) ? objectOf(a) : nullptr;
}

ScriptObject* DudCore::asXMLList(Atom a) {
  return isBuiltinTypeObject(a, BuiltinType::XMLList) ? objectOf(a) : nullptr;
}

ScriptObject* DudCore::asQName(Atom a) {
  return isBuiltinTypeObject(a, BuiltinType::QName) ? objectOf(a) : nullptr;
}

E4XNode* DudCore::xmlNodeOf(Atom a) const {
  ScriptObject* xml = asXML(a);
  return xml != nullptr ? m_e4x->nodeOf(xml) : nullptr;
}

bool DudCore::isDictionaryObject(Atom a) {
  if (!atom::isNonNull(a, AtomKind::Object)) return false;
  const Traits* traits = objectOf(a)->traits();
  return traits != nullptr && (traits->flags() & Traits::kDictionary) != 0;
}

bool DudCore::istype(Atom a, const Traits* t) const {
  if (t == nullptr) return true;
  // A null atom of any kind counts as kind 0, so a null string passes for Null but not for String
  // or Object.
  const std::uint32_t k = atom::isNull(a) ? 0 : std::uint32_t(atom::kind(a));
  // The table settles the cases that need no look at the value, such as an integer atom tested
  // against Number or Object. The switch then handles class types and the int and uint ranges.
  if (kAcceptedByKind[k] & builtinTypeBit(t->builtinType())) return true;
  switch (atom::kind(a)) {
    case AtomKind::Object: {
      if (atom::isNull(a)) return false;
      const Traits* own = objectOf(a)->traits();
      return own != nullptr && own->isSubtypeOf(t);
    }
    case AtomKind::Integer:
      if (t->builtinType() == BuiltinType::Int) return true;
      return t->builtinType() == BuiltinType::Uint && atom::toInteger(a) >= 0;
    case AtomKind::Double: {
      // Truncating, saturating conversions: -0 and every integral value in
      // range pass, NaN never does.
      const double d = atom::doubleValue(a);
      // 3000000000.0 converts to itself and passes as Uint, but as Int it saturates to 2147483647
      // and fails; 3.5 truncates to 3 and fails both.
      if (t->builtinType() == BuiltinType::Uint) return double(vmpi::armToUint32(d)) == d;
      if (t->builtinType() == BuiltinType::Int) return double(vmpi::armToInt32(d)) == d;
      return false;
    }
    default:
      return false;
  }
}

// ---- strict equality ----

Atom DudCore::strictEquals(Atom a, Atom b) {
  // Null has several encodings, so a null string and a null object are strictly equal though their
  // atoms differ.
  if (atom::isNull(a)) return atom::fromBoolean(atom::isNull(b));
  if (atom::isNull(b)) return atom::kFalse;
  const AtomKind ka = atom::kind(a);
  const AtomKind kb = atom::kind(b);
  if (ka == kb) {
    switch (ka) {
      case AtomKind::Object: {
        if (a == b) return atom::kTrue;
        ScriptObject* x = asXML(a);
        ScriptObject* y = asXML(b);
        // Two separate XML objects are strictly equal when they stand for the same node. For other
        // objects x or y is null, so identity alone counts.
        return atom::fromBoolean(x != nullptr && y != nullptr && m_e4x->nodeOf(x) == m_e4x->nodeOf(y));
      }
      case AtomKind::String:
        return atom::fromBoolean(a == b || String::equals(stringOf(a), stringOf(b)));
      case AtomKind::Special:
        return atom::kTrue;
      case AtomKind::Double:
        return atom::fromBoolean(atom::doubleValue(a) == atom::doubleValue(b));
      default:  // namespaces, booleans, integers
        return atom::fromBoolean(a == b);
    }
  }
  // Reached for an Integer and a Double atom, such as 0 and -0, since doubleToAtom keeps -0 as a
  // double; compared as numbers they are equal.
  if (atom::isNumber(a) && atom::isNumber(b)) return atom::fromBoolean(numberOf(a) == numberOf(b));
  return atom::kFalse;
}

// ---- loose equality ----

Atom DudCore::equalsSameKind(Atom a, Atom b) {
  // Expects two atoms of one kind with null already turned into 0, as equals does; otherwise a
  // null string could be dereferenced below.
  switch (atom::kind(a)) {
    case AtomKind::None:  // both null
    case AtomKind::Special:
      return atom::kTrue;
    case AtomKind::Object: {
      if (a == b) return atom::kTrue;
      ScriptObject* x = asXML(a);
      ScriptObject* y = asXML(b);
      if (x != nullptr && y != nullptr) {
        constexpr std::uint32_t kSimpleKinds = E4XServices::kAttribute | E4XServices::kText | E4XServices::kCDATA;
        // An attribute, text or CDATA node against simple content compares as text, so an
        // attribute holding 5 equals an element holding 5. Other XML pairs compare their trees
        // through deepEquals.
        if (((m_e4x->nodeKind(x) & kSimpleKinds) && m_e4x->hasSimpleContent(y)) ||
            ((m_e4x->nodeKind(y) & kSimpleKinds) && m_e4x->hasSimpleContent(x))) {
          return atom::fromBoolean(String::equals(atomToString(a), atomToString(b)));
        }
        return atom::fromBoolean(m_e4x->deepEquals(this, m_e4x->nodeOf(x), m_e4x->nodeOf(y)));
      }
      ScriptObject* qa = asQName(a);
      ScriptObject* qb = asQName(b);
      if (qa != nullptr && qb != nullptr) {
        return atom::fromBoolean(m_e4x->qnameUri(qa) == m_e4x->qnameUri(qb) &&
                                 m_e4x->qnameLocalName(qa) == m_e4x->qnameLocalName(qb));
      }
      return atom::kFalse;
    }
    case AtomKind::String:
      return atom::fromBoolean(a == b || String::equals(stringOf(a), stringOf(b)));
    case AtomKind::Namespace:
      // Unlike strictEquals, which compares the atoms, this asks the Namespace's own equals.
      return atom::fromBoolean(atom::pointer<Namespace>(a)->equals(atom::pointer<Namespace>(b)));
    case AtomKind::Double:
      return atom::fromBoolean(atom::doubleValue(a) == atom::doubleValue(b));
    default:  // booleans, integers
      return atom::fromBoolean(a == b);
  }
}

Atom DudCore::equals(Atom a, Atom b) {
  for (;;) {
    // With null in one encoding, two nulls share kind None and end in equalsSameKind, whichever
    // type they came from.
    if (atom::isNull(a)) a = 0;
    if (atom::isNull(b)) b = 0;
    // Lists are handled before the kind test because equalsSameKind has no rule for them. The list
    // is passed first, whichever side it was on.
    if (ScriptObject* list = asXMLList(a)) return m_e4x->xmlListEquals(list, b);
    if (ScriptObject* list = asXMLList(b)) return m_e4x->xmlListEquals(list, a);
    const AtomKind ka = atom::kind(a);
    const AtomKind kb = atom::kind(b);
    if (ka == kb) return equalsSameKind(a, b);

    const bool aNumber = atom::isNumber(a);
    const bool bNumber = atom::isNumber(b);
    const bool aString = atom::isNonNull(a, AtomKind::String);
    const bool bString = atom::isNonNull(b, AtomKind::String);
    const bool aObject = atom::isNonNull(a, AtomKind::Object);
    const bool bObject = atom::isNonNull(b, AtomKind::Object);
    if ((a == 0 && b == atom::kUndefined) || (a == atom::kUndefined && b == 0)) return atom::kTrue;
    if (aNumber && bNumber) return atom::fromBoolean(numberOf(a) == numberOf(b));
    // For 5 == "5" the string becomes integer 5 and the next pass compares two integers. A string
    // that converts to NaN ends unequal.
    if (aNumber && bString) {
      b = toNumericAtom(b);
      continue;
    }
    if (aString && bNumber) {
      a = toNumericAtom(a);
      continue;
    }
    ScriptObject* xa = asXML(a);
    ScriptObject* xb = asXML(b);
    // Tested before the boolean steps, so XML with simple content is compared with a boolean by
    // text instead of by 1 or 0.
    if ((xa != nullptr && m_e4x->hasSimpleContent(xa)) || (xb != nullptr && m_e4x->hasSimpleContent(xb))) {
      return atom::fromBoolean(String::equals(atomToString(a), atomToString(b)));
    }
    // true == "1" takes three passes: true becomes 1, then "1" becomes 1, then two integers
    // compare.
    if (atom::is(a, AtomKind::Boolean)) {
      a = atom::fromInteger(a == atom::kTrue ? 1 : 0);
      continue;
    }
    if (atom::is(b, AtomKind::Boolean)) {
      b = atom::fromInteger(b == atom::kTrue ? 1 : 0);
      continue;
    }
    if ((aString || aNumber) && bObject) {
      b = objectOf(b)->defaultValue();
      continue;
    }
    if (aObject && (bString || bNumber)) {
      a = objectOf(a)->defaultValue();
      continue;
    }
    // Null or undefined against a number or string lands here, so null == 0 is false.
    return atom::kFalse;
  }
}

// ---- relational comparison ----

Atom DudCore::compare(Atom a, Atom b) {
  if (atom::is(a, AtomKind::Integer) && atom::is(b, AtomKind::Integer)) {
    // Both atoms carry the same tag, so as signed numbers they order as their values do; an
    // unsigned compare would place negative integers above positive ones.
    return atom::fromBoolean(std::intptr_t(a) < std::intptr_t(b));
  }
  if (atom::isNonNull(a, AtomKind::Object)) a = objectOf(a)->defaultValue();
  if (atom::isNonNull(b, AtomKind::Object)) b = objectOf(b)->defaultValue();
  // Two strings compare as text, which puts "10" before "9". With one string and one number both
  // go through toNumber, so "10" < 9 compares 10 with 9.
  if (atom::isNonNull(a, AtomKind::String) && atom::isNonNull(b, AtomKind::String)) {
    // Negative: the left operand sorts first.
    return atom::fromBoolean(stringOf(b)->compareRange(stringOf(a), 0, 0) < 0);
  }
  const double x = toNumber(a);
  const double y = toNumber(b);
  // The undefined result keeps a NaN operand apart from a plain false; a caller that negates the
  // answer to get >= would otherwise report true for NaN.
  if (x != x || y != y) return atom::kUndefined;
  return atom::fromBoolean(x < y);
}

}  // namespace zemplar
