// tests/api/net/amf3_test.cpp: AMF3 through readObject and writeObject of a
// byte array: the bytes of integers at each U29 width, numbers, strings and
// their references, objects and their traits references, arrays, dates,
// dictionaries and vectors; what the reader refuses (markers, references,
// collections before SWF 10) and what it checks before making anything.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>

#include "api/net/amf3.h"
#include "api/net/dictionary.h"
#include "tests/api/net/amf_test_support.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/namespace.h"

namespace amf3_test {

using namespace amf_test;
using zemplar::ArrayObject;
using zemplar::DateObject;
using zemplar::DictionaryObject;

class Amf3Test : public ::testing::Test {
 protected:
  Atom integer(std::int32_t v) { return atom::fromInteger(v); }
  // A function value (Object.prototype.toString).
  Atom function() { return f.get(f.newObject()->toAtom(), "toString"); }
  AS3Object* newDictionary(bool weakKeys = false) {
    return f.p.kept->keep(f.top->constructWithFormat<"b">(f.playerClass(DictionaryObject::kPlayerClassId), weakKeys));
  }
  AmfFixture f;
};

TEST_F(Amf3Test, IntegersTakeOneToFourBytesAndLargerNumbersADouble) {
  struct Case {
    const char* name;
    double value;
    Bytes expected;
  };
  const Case cases[] = {
      {"zero", 0, {0x04, 0x00}},
      {"one_byte_max", 127, {0x04, 0x7F}},
      {"two_bytes_min", 128, {0x04, 0x81, 0x00}},
      {"two_bytes_max", 16383, {0x04, 0xFF, 0x7F}},
      {"three_bytes_min", 16384, {0x04, 0x81, 0x80, 0x00}},
      {"minus_one", -1, {0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"largest_integer", 268435455, {0x04, 0xBF, 0xFF, 0xFF, 0xFF}},
      {"two_to_28", 268435456, {0x05, 0x41, 0xB0, 0, 0, 0, 0, 0, 0}},
      {"fraction", 1.5, {0x05, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Bytes bytes = f.encode(f.num(c.value));
    EXPECT_EQ(bytes, c.expected) << c.name;
    EXPECT_EQ(f.p.core->toNumber(f.decode(bytes)), c.value) << c.name;
  }
}

TEST_F(Amf3Test, SimpleValuesAndStrings) {
  EXPECT_EQ(f.encode(atom::kUndefined), Bytes{0x00});
  EXPECT_EQ(f.encode(atom::kNullObject), Bytes{0x01});
  EXPECT_EQ(f.encode(atom::kFalse), Bytes{0x02});
  EXPECT_EQ(f.encode(atom::kTrue), Bytes{0x03});
  EXPECT_EQ(f.encode(f.strAtom("")), (Bytes{0x06, 0x01}));
  EXPECT_EQ(f.encode(f.strAtom("ab")), (Bytes{0x06, 0x05, 0x61, 0x62}));
  // The same string again is a reference; the empty string never is.
  ArrayObject* twice = f.newArray({f.strAtom("ab"), f.strAtom("ab"), f.strAtom(""), f.strAtom("")});
  EXPECT_EQ(f.encode(twice->toAtom()),
            (Bytes{0x09, 0x09, 0x01, 0x06, 0x05, 0x61, 0x62, 0x06, 0x00, 0x06, 0x01, 0x06, 0x01}));
  // Zero bytes and a byte-order mark stay in a string read.
  const Atom read = f.decode({0x06, 0x0B, 0xEF, 0xBB, 0xBF, 0x61, 0x00});
  ASSERT_TRUE(atom::isNonNull(read, AtomKind::String));
  EXPECT_EQ(atom::pointer<zemplar::String>(read)->length(), 3);
}

TEST_F(Amf3Test, AnonymousObjectsShareTheirTraits) {
  AS3Object* first = f.newObject();
  f.set(first->toAtom(), "a", integer(1));
  EXPECT_EQ(f.encode(first->toAtom()), (Bytes{0x0A, 0x0B, 0x01, 0x03, 0x61, 0x04, 0x01, 0x01}));
  AS3Object* second = f.newObject();
  f.set(second->toAtom(), "a", integer(2));
  ArrayObject* both = f.newArray({first->toAtom(), second->toAtom()});
  // The second object: a traits reference, and "a" as a string reference.
  EXPECT_EQ(f.encode(both->toAtom()), (Bytes{0x09, 0x05, 0x01, 0x0A, 0x0B, 0x01, 0x03, 0x61, 0x04, 0x01, 0x01, 0x0A,
                                             0x01, 0x00, 0x04, 0x02, 0x01}));
}

TEST_F(Amf3Test, ArraysWriteTheirDensePartLast) {
  EXPECT_EQ(f.encode(f.newArray({integer(1), integer(2)})->toAtom()), (Bytes{0x09, 0x05, 0x01, 0x04, 0x01, 0x04, 0x02}));
  // A function ends the dense part; what follows goes by name.
  ArrayObject* withFunction = f.newArray({integer(1), function(), integer(3)});
  EXPECT_EQ(f.encode(withFunction->toAtom()), (Bytes{0x09, 0x03, 0x03, 0x32, 0x04, 0x03, 0x01, 0x04, 0x01}));
  // Named members round-trip beside the elements.
  ArrayObject* mixed = f.newArray({integer(7)});
  f.set(mixed->toAtom(), "name", f.strAtom("x"));
  const Atom back = f.decode(f.encode(mixed->toAtom()));
  ArrayObject* array = f.top->asArray(back);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->getLength(), 1u);
  EXPECT_EQ(array->getUintProperty(0), integer(7));
  EXPECT_EQ(f.text(f.get(back, "name")), "x");
}

TEST_F(Amf3Test, DatesCarryTheirTimeAndReadInvalidPastTheRange) {
  auto* dates = static_cast<zemplar::DateClass*>(f.top->dateClass());
  DateObject* epoch = f.p.kept->keep(dates->newDate(zemplar::DateValue(0)));
  EXPECT_EQ(f.encode(epoch->toAtom()), (Bytes{0x08, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}));
  struct Case {
    const char* name;
    Bytes time;
    double expected;  // NaN: invalid
  };
  const Case cases[] = {
      {"fraction_truncated", {0xC0, 0x5E, 0xE0, 0, 0, 0, 0, 0}, -123},  // -123.5
      {"largest", {0x43, 0x3E, 0xB2, 0x08, 0xC2, 0xDC, 0x00, 0x00}, 8.64e15},
      {"past_the_largest", {0x43, 0x3E, 0xB2, 0x08, 0xC2, 0xDC, 0x00, 0x01}, NAN},
      {"infinity", {0x7F, 0xF0, 0, 0, 0, 0, 0, 0}, NAN},
  };
  for (const Case& c : cases) {
    Bytes bytes{0x08, 0x01};
    bytes.insert(bytes.end(), c.time.begin(), c.time.end());
    const Atom read = f.decode(bytes);
    ASSERT_EQ(f.p.core->istype(read, f.p.core->builtinTraits(zemplar::BuiltinType::Date)), true) << c.name;
    const double t = atom::pointer<DateObject>(read)->date().time();
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(t)) << c.name;
    } else {
      EXPECT_EQ(t, c.expected) << c.name;
    }
  }
}

TEST_F(Amf3Test, DictionariesTwiceInOneValueAreAReferenceTheSecondTime) {
  AS3Object* d = newDictionary();
  d->setAtomProperty(f.strAtom("k"), integer(1));
  const Bytes bytes = f.encode(f.newArray({d->toAtom(), d->toAtom()})->toAtom());
  // 11, count 1, strong keys, "k" -> 1; then 11 and the reference to object 1.
  EXPECT_EQ(bytes, (Bytes{0x09, 0x05, 0x01, 0x11, 0x03, 0x00, 0x06, 0x03, 0x6B, 0x04, 0x01, 0x11, 0x02}));
  const Atom back = f.decode(bytes);
  EXPECT_EQ(f.top->asArray(back)->getUintProperty(0), f.top->asArray(back)->getUintProperty(1));

  // An integer key goes as the string of its digits; object keys stay objects.
  AS3Object* keys = newDictionary(true);
  AS3Object* key = f.newObject();
  keys->setAtomProperty(integer(5), f.strAtom("five"));
  keys->setAtomProperty(key->toAtom(), integer(9));
  const Bytes written = f.encode(keys->toAtom());
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 3), (Bytes{0x11, 0x05, 0x01}));
  const Bytes digitKey{0x06, 0x03, 0x35};
  EXPECT_NE(std::search(written.begin(), written.end(), digitKey.begin(), digitKey.end()), written.end());
  auto* read = atom::pointer<AS3Object>(f.decode(written));
  EXPECT_EQ(f.text(read->getAtomProperty(f.strAtom("5"))), "five");
  std::int32_t objectKeys = 0;
  for (std::int32_t i = 0; (i = read->nextNameIndex(i)) != 0;)
    if (atom::isNonNull(read->nextName(i), AtomKind::Object)) ++objectKeys;
  EXPECT_EQ(objectKeys, 1);
}

TEST_F(Amf3Test, VectorsOfEachKindRoundTrip) {
  zemplar::Toplevel* top = f.top;
  auto* ints = static_cast<zemplar::IntVectorClass*>(top->coreClass(zemplar::Toplevel::CoreClass::VectorInt))->newVector(2);
  ints->setElementAt(0, -2);
  ints->setElementAt(1, 3);
  ints->set_fixed(true);
  EXPECT_EQ(f.encode(ints->toAtom()), (Bytes{0x0D, 0x05, 0x01, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x03}));
  auto* read = atom::pointer<zemplar::IntVectorObject>(f.decode(f.encode(ints->toAtom())));
  EXPECT_TRUE(read->isFixed());
  EXPECT_EQ(read->elementAt(0), -2);

  auto* any = static_cast<zemplar::VectorClass*>(top->coreClass(zemplar::Toplevel::CoreClass::Vector))->newVector(nullptr, 1);
  any->setUintProperty(0, f.strAtom("s"));
  EXPECT_EQ(f.encode(any->toAtom()), (Bytes{0x10, 0x03, 0x00, 0x03, 0x2A, 0x06, 0x03, 0x73}));

  // A vector of a class without alias names no type and reads back as a
  // vector of Object.
  auto* typed = static_cast<zemplar::VectorClass*>(top->coreClass(zemplar::Toplevel::CoreClass::Vector))
                    ->newVector(f.fixtureClass("Point2"), 0);
  const Bytes bytes = f.encode(typed->toAtom());
  EXPECT_EQ(bytes, (Bytes{0x10, 0x01, 0x00, 0x01}));
  auto* back = atom::pointer<zemplar::ObjectVectorObject>(f.decode(bytes));
  EXPECT_EQ(back->elementType(), f.top->objectClass());
}

TEST_F(Amf3Test, AnObjectVectorNamingANumericElementClassReadsAsThatVectorKind) {
  // Marker 0x10 whose type name is the alias of int, uint or Number: those
  // element types have vectors of their own kind, which the reader makes.
  zemplar::Toplevel* top = f.top;
  f.registerAlias("i", top->coreClass(zemplar::Toplevel::CoreClass::Int));
  f.registerAlias("u", top->coreClass(zemplar::Toplevel::CoreClass::Uint));
  f.registerAlias("n", top->coreClass(zemplar::Toplevel::CoreClass::Number));
  const Atom ints = f.decode({0x10, 0x05, 0x01, 0x03, 'i', 0x04, 0x07, 0x04, 0x7F});
  auto* i = dynamic_cast<zemplar::IntVectorObject*>(atom::pointer<zemplar::ScriptObject>(ints));
  ASSERT_NE(i, nullptr);
  EXPECT_TRUE(i->isFixed());
  ASSERT_EQ(i->length(), 2u);
  EXPECT_EQ(i->elementAt(0), 7);
  EXPECT_EQ(i->elementAt(1), 127);
  const Atom uints = f.decode({0x10, 0x03, 0x00, 0x03, 'u', 0x04, 0x05});
  auto* u = dynamic_cast<zemplar::UIntVectorObject*>(atom::pointer<zemplar::ScriptObject>(uints));
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(u->length(), 1u);
  EXPECT_EQ(u->elementAt(0), 5u);
  const Atom numbers = f.decode({0x10, 0x03, 0x00, 0x03, 'n', 0x05, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0});
  auto* n = dynamic_cast<zemplar::DoubleVectorObject*>(atom::pointer<zemplar::ScriptObject>(numbers));
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->length(), 1u);
  EXPECT_EQ(n->elementAt(0), 1.5);
}

TEST_F(Amf3Test, AnObjectThatHoldsItselfReadsBackAsItself) {
  AS3Object* loop = f.newObject();
  f.set(loop->toAtom(), "self", loop->toAtom());
  const Atom back = f.decode(f.encode(loop->toAtom()));
  EXPECT_EQ(f.get(back, "self"), back);
}

TEST_F(Amf3Test, ByteArraysCarryTheirBytesNotTheirPosition) {
  zemplar::ByteArrayObject* bytes = f.newByteArray({1, 2, 3});
  bytes->set_position(2);
  EXPECT_EQ(f.encode(bytes->toAtom()), (Bytes{0x0C, 0x07, 1, 2, 3}));
  // Written into itself at its end: the marker just written is part of it.
  bytes->set_position(3);
  zemplar::writeObject(bytes->file(), bytes->toAtom());
  EXPECT_EQ(AmfFixture::bytesOf(bytes), (Bytes{1, 2, 3, 0x0C, 0x09, 1, 2, 3, 0x0C}));
}

TEST_F(Amf3Test, TheReaderRefusesMarkersAndReferencesItCannotResolve) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t id;
    const char* className;
  };
  const Case cases[] = {
      {"marker_0x12", {0x12}, 2006, "RangeError"},
      {"marker_0xFF", {0xFF}, 2006, "RangeError"},
      {"string_reference_past_table", {0x06, 0x00}, 2006, "RangeError"},
      {"object_reference_past_table", {0x0A, 0x02}, 2006, "RangeError"},
      {"traits_reference_past_table", {0x0A, 0x01}, 2006, "RangeError"},
      {"dictionary_key_number", {0x11, 0x03, 0x00, 0x04, 0x01, 0x04, 0x02}, 2004, "ArgumentError"},
      {"dictionary_key_null", {0x11, 0x03, 0x00, 0x01, 0x04, 0x02}, 2004, "ArgumentError"},
      {"ends_early", {0x05, 0x3F}, 2030, "EOFError"},
      {"unregistered_externalizable", {0x0A, 0x07, 0x03, 0x61}, 2173, "ArgumentError"},
  };
  for (const Case& c : cases) {
    const auto e = f.thrownBy([&] { static_cast<void>(f.decode(c.bytes)); });
    EXPECT_EQ(e.id, c.id) << c.name;
    EXPECT_EQ(e.className, c.className) << c.name;
  }
}

TEST_F(Amf3Test, CountsAreCheckedAgainstTheBytesLeftBeforeAnythingIsMade) {
  // Each declares far more than the few bytes that follow (2^28 - 1 items).
  const Bytes huge{0xBF, 0xFF, 0xFF, 0xFF};
  const std::uint8_t markers[] = {0x06, 0x09, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x07, 0x0B};
  for (const std::uint8_t marker : markers) {
    Bytes bytes{marker};
    bytes.insert(bytes.end(), huge.begin(), huge.end());
    bytes.insert(bytes.end(), {0x00, 0x01, 0x01});
    const auto e = f.thrownBy([&] { static_cast<void>(f.decode(bytes)); });
    EXPECT_EQ(e.id, 2030) << int(marker);
  }
  // Sealed names: 0x0FFFFFFF >> 4 of them.
  const auto e = f.thrownBy([&] { static_cast<void>(f.decode({0x0A, 0xBF, 0xFF, 0xFF, 0xF3, 0x01})); });
  EXPECT_EQ(e.id, 2030);
}

TEST_F(Amf3Test, NestingPastTheBoundIsAnErrorNotAStackOverflow) {
  // Arrays each holding the next, far deeper than the bound.
  Bytes deep;
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x09, 0x03, 0x01});
  deep.push_back(0x01);
  const auto e = f.thrownBy([&] { static_cast<void>(f.decode(deep)); });
  EXPECT_EQ(e.id, 1023);
  // Within the bound the same shape reads.
  Bytes shallow;
  for (std::uint32_t i = 0; i + 1 < zemplar::kMaxObjectNesting; ++i) shallow.insert(shallow.end(), {0x09, 0x03, 0x01});
  shallow.push_back(0x01);
  EXPECT_FALSE(f.thrownBy([&] { static_cast<void>(f.decode(shallow)); }).thrown);
  // Writing a graph as deep fails the same way.
  ArrayObject* outer = f.newArray();
  ArrayObject* current = outer;
  for (std::uint32_t i = 0; i < zemplar::kMaxObjectNesting + 10; ++i) {
    ArrayObject* next = f.top->newArray(0);
    const Atom element = next->toAtom();
    current->push(&element, 1);
    current = next;
  }
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(f.encode(outer->toAtom())); }).id, 1023);
}

TEST_F(Amf3Test, WritingFailsForValuesAMF3CannotCarry) {
  const auto ns = f.thrownBy([&] { static_cast<void>(f.encode(f.p.core->findPublicNamespace()->toAtom())); });
  EXPECT_EQ(ns.id, 2004);
  EXPECT_EQ(ns.className, "ArgumentError");
  // Functions go as undefined.
  EXPECT_EQ(f.encode(function()), Bytes{0x00});
}


// A byte array whose length needs more than 28 bits cannot be written: its
// length must not be shifted into a small wrong one. The bytes are a
// reserved mapping that nothing reads (the refusal comes first).
TEST_F(Amf3Test, AByteArrayTooLongForItsLengthFieldIsARangeErrorWithNothingWritten) {
  for (const std::uint32_t length : {0x10000000u, 0x80000005u, 0x8FFFFFFFu}) {
    void* reserved = ::mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    zemplar::ByteArrayObject* huge = f.newByteArray();
    huge->file().borrow(static_cast<std::uint8_t*>(reserved), length);
    zemplar::ByteArrayObject* out = f.newByteArray();
    const auto e = f.thrownBy([&] { zemplar::writeObject(out->file(), huge->toAtom()); });
    EXPECT_EQ(e.id, 2006) << std::hex << length;
    EXPECT_EQ(e.className, "RangeError") << std::hex << length;
    EXPECT_EQ(out->file().length(), 0u) << std::hex << length;
    huge->file().borrow(nullptr, 0);
    ::munmap(reserved, length);
  }
  // The longest that fits still goes.
  zemplar::ByteArrayObject* small = f.newByteArray(Bytes{1, 2, 3});
  EXPECT_EQ(f.encode(small->toAtom()), (Bytes{0x0C, 0x07, 1, 2, 3}));
}

TEST_F(Amf3Test, BeforeSWF10VectorsAndDictionariesDoNotTravel) {
  f.player->m_rootSwfVersion = 9;
  for (const std::uint8_t marker : {0x0D, 0x0E, 0x0F, 0x10, 0x11}) {
    const auto e = f.thrownBy([&] { static_cast<void>(f.decode({marker, 0x01, 0x00})); });
    EXPECT_EQ(e.id, 2006) << int(marker);
    EXPECT_EQ(e.className, "RangeError") << int(marker);
  }
  // A dictionary is written as an ordinary object then.
  AS3Object* d = newDictionary();
  d->setAtomProperty(f.str("k")->toAtom(), integer(1));
  const Bytes bytes = f.encode(d->toAtom());
  EXPECT_EQ(bytes[0], 0x0A);
  f.player->m_rootSwfVersion = 10;
  EXPECT_EQ(f.encode(d->toAtom())[0], 0x11);
}

TEST_F(Amf3Test, XMLAndXMLDocumentsTravelAsText) {
  // Read where no script set a default XML namespace: the public one.
  const Bytes text{0x0B, 0x11, '<', 'a', '>', '1', '<', '/', 'a', '>'};
  const Atom xml = f.decode(text);
  EXPECT_EQ(f.p.text(f.p.core->toXMLString(xml)), "<a>1</a>");
  EXPECT_EQ(f.encode(xml), text);
  // Text that does not parse is an ActionScript error of the reader.
  const auto e = f.thrownBy([&] { static_cast<void>(f.decode({0x0B, 0x07, '<', 'a', '/'})); });
  EXPECT_TRUE(e.thrown);
  EXPECT_EQ(e.className, "TypeError");

  // XMLDocument through the data services that stand in for its class.
  FakeDataServices services;
  f.p.core->setDataServices(&services);
  AS3Object* document = f.p.kept->keep(services.newXMLDocument(f.top, f.str("<b/>")));
  const Bytes bytes = f.encode(f.newArray({document->toAtom(), document->toAtom()})->toAtom());
  // 07, its text, then a reference to it.
  EXPECT_EQ(bytes, (Bytes{0x09, 0x05, 0x01, 0x07, 0x09, '<', 'b', '/', '>', 0x07, 0x02}));
  zemplar::ArrayObject* read = f.top->asArray(f.decode(bytes));
  EXPECT_EQ(f.text(read->getUintProperty(0)), "<b/>");
  EXPECT_TRUE(services.isXMLDocument(f.top, read->getUintProperty(0)));
  EXPECT_EQ(read->getUintProperty(0), read->getUintProperty(1));
  f.p.core->setDataServices(nullptr);
}

}  // namespace amf3_test
