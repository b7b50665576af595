// tests/api/net/amf_round_trip_test.cpp: random graphs of objects, arrays,
// dates, byte arrays, vectors and dictionaries, with shared and cyclic
// references, written and read back in both encodings (AMF0 only with the
// kinds it carries): the copy has the same shape, and two places hold the
// same object in the copy exactly when they did in the original.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>

#include "api/net/dictionary.h"
#include "tests/api/net/amf_test_support.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"

namespace amf_round_trip_test {

using namespace amf_test;
using zemplar::ArrayObject;
using zemplar::ByteArrayObject;
using zemplar::DateObject;
using zemplar::DictionaryObject;
using zemplar::IntVectorObject;
using zemplar::ObjectVectorObject;

// The order matters: pickKind casts a random number below 3 or 7 straight to this enum, so the
// first three are the kinds an AMF0 graph may hold. A new kind that AMF0 can't carry has to go
// after Date.
enum class Kind { Object, Array, Date, Bytes, IntVector, AnyVector, Dictionary };

// Makes a graph in two passes, first the unlinked nodes and then the references between them. All
// choices are drawn from one generator seeded by the caller, so adding, removing or moving a draw
// changes what a seed stands for.
class GraphBuilder {
 public:
  GraphBuilder(AmfFixture& f, std::uint32_t seed, bool amf0) : f(f), random(seed), amf0(amf0) {}

  // count nodes, each linked to random others (itself included).
  Atom build(std::uint32_t count) {
    // The nodes all exist before the first link is made, so a link can point backward, forward or
    // at its own node, which is where the cycles come from. The count must be at least 1, as
    // nodes[0] and the remainder in pickValue need a node.
    for (std::uint32_t i = 0; i < count; ++i) nodes.push_back(makeNode());
    for (std::uint32_t i = 0; i < count; ++i) link(nodes[i]);
    // Nodes that can't be reached from this root are neither written nor compared.
    return nodes[0];
  }

 private:
  Kind pickKind() {
    const std::uint32_t kinds = amf0 ? 3 : 7;
    return Kind(random() % kinds);
  }
  Atom makeNode() {
    zemplar::Toplevel* top = f.top;
    switch (pickKind()) {
      case Kind::Object:
        return f.newObject()->toAtom();
      case Kind::Array:
        return f.newArray()->toAtom();
      case Kind::Date: {
        auto* dates = static_cast<zemplar::DateClass*>(top->dateClass());
        // Whole seconds from 0 to 99,999,000 ms, which a double holds exactly, so the comparison
        // can ask for equal times.
        return f.p.kept->keep(dates->newDate(zemplar::DateValue(double(random() % 100000) * 1000)))->toAtom();
      }
      case Kind::Bytes:
        return f.newByteArray({std::uint8_t(random()), std::uint8_t(random()), 0, 255})->toAtom();
      case Kind::IntVector: {
        auto* v = static_cast<zemplar::IntVectorClass*>(top->coreClass(zemplar::Toplevel::CoreClass::VectorInt))
                      ->newVector(3);
        // Any 32-bit pattern may come up, negative numbers included.
        for (std::uint32_t i = 0; i < 3; ++i) v->setElementAt(i, std::int32_t(random()));
        return f.p.kept->keep(v)->toAtom();
      }
      case Kind::AnyVector:
        // Left empty here because its elements may be any node; link pushes them in the second
        // pass.
        return f.p.kept
            ->keep(static_cast<zemplar::VectorClass*>(top->coreClass(zemplar::Toplevel::CoreClass::Vector))
                       ->newVector(nullptr, 0))
            ->toAtom();
      case Kind::Dictionary:
        return f.p.kept->keep(f.top->constructWithFormat<"b">(f.playerClass(DictionaryObject::kPlayerClassId), false))
            ->toAtom();
    }
    return atom::kNullObject;
  }
  Atom pickValue() {
    // Cases 3, 4 and 5 share the default, so on average half of the values are references to
    // nodes. That is what makes shared and cyclic objects common even in small graphs.
    switch (random() % 6) {
      case 0: return atom::fromInteger(std::int32_t(random() % 2000) - 1000);
      // Just five different texts, s0 to s4, so strings repeat within a graph as well.
      case 1: return f.strAtom(("s" + std::to_string(random() % 5)).c_str());
      case 2: return atom::kNullObject;
      default: return nodes[random() % nodes.size()];
    }
  }
  void link(Atom node) {
    auto* object = atom::pointer<AS3Object>(node);
    // Drawn before the kind is known, so nodes that take no links, such as dates, byte arrays and
    // int vectors, use up a draw too.
    const std::uint32_t links = random() % 4;
    if (auto* array = dynamic_cast<ArrayObject*>(object)) {
      for (std::uint32_t i = 0; i < links; ++i) {
        const Atom v = pickValue();
        static_cast<void>(array->push(&v, 1));
      }
      return;
    }
    if (auto* vector = dynamic_cast<ObjectVectorObject*>(object)) {
      for (std::uint32_t i = 0; i < links; ++i) {
        const Atom v = pickValue();
        static_cast<void>(vector->push(&v, 1));
      }
      return;
    }
    // With up to three links over the six names k0 to k5, a name can come twice; the later value
    // then replaces the earlier one and the object ends up with fewer members than links.
    if (dynamic_cast<DictionaryObject*>(object) != nullptr || object->builtinType() == zemplar::BuiltinType::Object) {
      for (std::uint32_t i = 0; i < links; ++i)
        object->setAtomProperty(f.str(("k" + std::to_string(random() % 6)).c_str())->toAtom(), pickValue());
    }
  }

  AmfFixture& f;
  std::mt19937 random;
  bool amf0;
  std::vector<Atom> nodes;
};

// Compares a graph with its copy: same values, and identities that match
// one to one.
class GraphComparison {
 public:
  explicit GraphComparison(AmfFixture& f) : f(f) {}

  // Walks both graphs together. An object met for the first time is paired with its counterpart
  // and then compared by content; one met again is checked for identity alone.
  bool same(Atom a, Atom b) {
    // Null counts as a primitive here, so it never enters the identity maps.
    if (!atom::isNonNull(a, AtomKind::Object)) return samePrimitive(a, b);
    if (!atom::isNonNull(b, AtomKind::Object)) return fail("object against a primitive");
    auto known = forward.find(a);
    if (known != forward.end()) return known->second == b || fail("identity differs");
    // Here a is new but b already has a partner: two separate originals came back merged into one
    // object.
    if (backward.count(b) != 0) return fail("two originals share a copy");
    // The pair is recorded before the contents are visited, or a cycle would recurse without end.
    // For an array holding itself, the inner call finds the pair and just compares the two atoms.
    forward[a] = b;
    backward[b] = a;
    auto* x = atom::pointer<AS3Object>(a);
    auto* y = atom::pointer<AS3Object>(b);
    if (auto* ax = dynamic_cast<ArrayObject*>(x)) {
      auto* ay = dynamic_cast<ArrayObject*>(y);
      if (ay == nullptr || ax->getLength() != ay->getLength()) return fail("array length");
      for (std::uint32_t i = 0; i < ax->getLength(); ++i)
        if (!same(ax->getUintProperty(i), ay->getUintProperty(i))) return false;
      return true;
    }
    if (x->builtinType() == zemplar::BuiltinType::Date) {
      return y->builtinType() == zemplar::BuiltinType::Date &&
             static_cast<DateObject*>(x)->date().time() == static_cast<DateObject*>(y)->date().time();
    }
    if (auto* bx = dynamic_cast<ByteArrayObject*>(x)) {
      auto* by = dynamic_cast<ByteArrayObject*>(y);
      return by != nullptr && AmfFixture::bytesOf(bx) == AmfFixture::bytesOf(by);
    }
    if (auto* vx = dynamic_cast<IntVectorObject*>(x)) {
      auto* vy = dynamic_cast<IntVectorObject*>(y);
      if (vy == nullptr || vx->length() != vy->length()) return fail("int vector");
      for (std::uint32_t i = 0; i < vx->length(); ++i)
        if (vx->elementAt(i) != vy->elementAt(i)) return fail("int element");
      return true;
    }
    if (auto* ox = dynamic_cast<ObjectVectorObject*>(x)) {
      auto* oy = dynamic_cast<ObjectVectorObject*>(y);
      if (oy == nullptr || ox->length() != oy->length()) return fail("vector");
      for (std::uint32_t i = 0; i < ox->length(); ++i)
        if (!same(ox->elementAt(i), oy->elementAt(i))) return false;
      return true;
    }
    // Checked apart from the members, since a plain object with the same keys would otherwise pass
    // for a dictionary.
    if ((dynamic_cast<DictionaryObject*>(x) != nullptr) != (dynamic_cast<DictionaryObject*>(y) != nullptr))
      return fail("dictionary against another object");
    // The second direction finds members that exist only in the copy. It calls same with the roles
    // swapped, so the maps then also hold pairs that lead from copy to original.
    return sameMembers(x, y) && sameMembers(y, x);
  }
  // Set by fail; it stays empty when a plain comparison of dates, bytes, strings or numbers gave
  // the false.
  std::string why;

 private:
  bool fail(const char* reason) {
    why = reason;
    return false;
  }
  bool samePrimitive(Atom a, Atom b) {
    zemplar::DudCore* core = f.p.core;
    if (atom::is(a, AtomKind::String)) return atom::is(b, AtomKind::String) && f.text(a) == f.text(b);
    // Compared by value, because an integer may come back as a double: AMF0 has no integer type.
    if (atom::isNumber(a)) return atom::isNumber(b) && core->toNumber(a) == core->toNumber(b);
    return a == b || fail("primitive");
  }
  // Every member of x is in y with the same value.
  bool sameMembers(AS3Object* x, AS3Object* y) {
    // Index 0 both starts the enumeration and marks its end.
    for (std::int32_t i = 0; (i = x->nextNameIndex(i)) != 0;) {
      // The builder uses nothing but string keys, so turning the name into a string loses nothing,
      // for dictionaries too.
      const Atom name = f.p.core->internString(f.p.core->atomToString(x->nextName(i)))->toAtom();
      if (!same(x->nextValue(i), y->getAtomProperty(name))) return false;
    }
    return true;
  }

  AmfFixture& f;
  // Keyed by the atom, which for an object stands for its address, so equal contents in different
  // objects stay apart.
  std::map<Atom, Atom> forward;
  std::map<Atom, Atom> backward;
};

TEST(AmfRoundTripTest, RandomGraphsComeBackWithTheirShapeAndIdentities) {
  AmfFixture f;
  for (const std::uint32_t encoding : {3u, 0u}) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      GraphBuilder builder(f, seed, encoding == 0);
      // Between 5 nodes (seed 30) and 34 (seed 29).
      const Atom root = builder.build(5 + seed % 30);
      const Atom copy = f.decode(f.encode(root, encoding), encoding);
      GraphComparison compare(f);
      EXPECT_TRUE(compare.same(root, copy)) << "encoding " << encoding << ", seed " << seed << ": " << compare.why;
    }
  }
}

TEST(AmfRoundTripTest, EachCallStartsWithEmptyTables) {
  AmfFixture f;
  for (const std::uint32_t encoding : {3u, 0u}) {
    AS3Object* o = f.newObject();
    zemplar::ByteArrayObject* array = f.newByteArray();
    // The encoding is set on the array itself and is used by the writes and the reads below.
    array->file().m_objectEncoding = encoding;
    zemplar::writeObject(array->file(), o->toAtom());
    const std::uint32_t once = array->get_length();
    // Had the first call's reference table survived, this would write a short reference in place
    // of the object, and the length would come out below twice the first.
    zemplar::writeObject(array->file(), o->toAtom());
    EXPECT_EQ(array->get_length(), 2 * once) << "the second call writes the object in full again";
    array->set_position(0);
    const Atom first = zemplar::readObject(array->file());
    const Atom second = zemplar::readObject(array->file());
    EXPECT_NE(first, second) << "and reads it as a new object";
  }
}

}  // namespace amf_round_trip_test
