// tests/api/net/amf0_test.cpp: AMF0 of ActionScript 3 values through a byte
// array with object encoding 0: numbers, strings at the 16-bit boundary,
// ECMA arrays, references, typed objects by alias, dates and their zone,
// markers read as undefined without reading on, and what the reader and
// writer refuse (references outside the table or past 16 bits, counts beyond
// the bytes, nesting past the bound).
#include <gtest/gtest.h>

#include <string>

#include "api/net/amf0.h"
#include "tests/api/net/amf_test_support.h"
#include "tests/vm/builtins/date_test_support.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/date_object.h"
#include "vm/core/namespace.h"

namespace amf0_test {

using namespace amf_test;
using zemplar::ArrayObject;

// Checks the writer against literal byte lists and the reader against hand-made bytes, so a
// mistake shared by both directions cannot cancel out as it could in a plain round trip. The two
// helpers fix the encoding argument at 0, and errors are observed through the fixture's thrownBy,
// which reports their id. Several tests rest on the reference table: within one encoded value,
// objects take indexes in the order they are written, a container before its members. GoogleTest
// builds a new test object, and so a new AmfFixture, for each test.
class Amf0Test : public ::testing::Test {
 protected:
  Bytes encode(Atom value) { return f.encode(value, 0); }
  // When given, unread receives the count of bytes left after the value: three bytes of which one
  // is consumed give 2.
  Atom decode(const Bytes& bytes, std::uint32_t* unread = nullptr) { return f.decode(bytes, 0, unread); }
  // Marker 00, then a big-endian double of which only the top two bytes can be chosen. That
  // suffices for values whose low 48 bits are zero: 3F F0 is 1, 40 00 is 2, 3F E0 is 0.5.
  static Bytes number(std::uint8_t high, std::uint8_t second = 0) { return {0x00, high, second, 0, 0, 0, 0, 0, 0}; }
  AmfFixture f;
};

TEST_F(Amf0Test, NumbersAndStrings) {
  EXPECT_EQ(encode(atom::fromInteger(1)), number(0x3F, 0xF0));
  EXPECT_EQ(encode(f.num(0.5)), number(0x3F, 0xE0));
  EXPECT_EQ(encode(atom::kTrue), (Bytes{0x01, 0x01}));
  EXPECT_EQ(encode(atom::kNullObject), Bytes{0x05});
  EXPECT_EQ(encode(atom::kUndefined), Bytes{0x06});
  EXPECT_EQ(f.p.core->toNumber(decode(number(0x3F, 0xF0))), 1);
  // 65535 is the last length that fits the 16-bit field after marker 02; one more character must
  // switch to marker 0C with a 32-bit length, here 00 01 00 00.
  for (const std::size_t length : {std::size_t(65535), std::size_t(65536)}) {
    const std::string text(length, 'y');
    const Bytes bytes = encode(f.strAtom(text.c_str()));
    if (length == 65535) {
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{0x02, 0xFF, 0xFF}));
    } else {
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0x0C, 0x00, 0x01, 0x00, 0x00}));
    }
    EXPECT_EQ(f.text(decode(bytes)), text);
  }
  // A namespace has no AMF0 form: 0D.
  EXPECT_EQ(encode(f.p.core->findPublicNamespace()->toAtom()), Bytes{0x0D});
}

TEST_F(Amf0Test, ArraysAreECMAArraysOfNamedMembers) {
  ArrayObject* a = f.newArray({atom::fromInteger(1), atom::fromInteger(2)});
  // Marker 08, a 32-bit count of 2, then the first member's name: a 16-bit length of 1 and the
  // digit "0".
  Bytes expected{0x08, 0, 0, 0, 2, 0x00, 0x01, '0'};
  const Bytes one = number(0x3F, 0xF0);
  const Bytes two = number(0x40);
  expected.insert(expected.end(), one.begin(), one.end());
  expected.insert(expected.end(), {0x00, 0x01, '1'});
  expected.insert(expected.end(), two.begin(), two.end());
  // An empty name followed by 09 closes the member list.
  expected.insert(expected.end(), {0x00, 0x00, 0x09});
  EXPECT_EQ(encode(a->toAtom()), expected);
  ArrayObject* back = f.top->asArray(decode(expected));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getLength(), 2u);
  EXPECT_EQ(back->getUintProperty(1), atom::fromInteger(2));
  // A strict array reads as the array of its values.
  ArrayObject* strict = f.top->asArray(decode({0x0A, 0, 0, 0, 2, 0x05, 0x06}));
  // The values 05 (null) and 06 (undefined) follow the count directly, without names or an end
  // marker.
  ASSERT_NE(strict, nullptr);
  EXPECT_EQ(strict->getLength(), 2u);
  EXPECT_EQ(strict->getUintProperty(0), atom::kNullObject);
}

TEST_F(Amf0Test, TheSameObjectTwiceIsAReference) {
  AS3Object* o = f.newObject();
  const Bytes bytes = encode(f.newArray({o->toAtom(), o->toAtom()})->toAtom());
  // Nine bytes: three for the name, three for the reference and three for the end of the list.
  const Bytes tail(bytes.end() - 9, bytes.end());
  // "1" then 07 00 01 (the array is entry 0), then the end.
  EXPECT_EQ(tail, (Bytes{0x00, 0x01, '1', 0x07, 0x00, 0x01, 0x00, 0x00, 0x09}));
  ArrayObject* back = f.top->asArray(decode(bytes));
  // Equal atoms mean the same object here, not merely two objects with equal contents.
  EXPECT_EQ(back->getUintProperty(0), back->getUintProperty(1));
}

TEST_F(Amf0Test, AliasedClassesGoAsTypedObjects) {
  f.registerAlias("pt", f.fixtureClass("Point2"));
  AS3Object* point = f.newInstance("Point2");
  f.set(point->toAtom(), "x", f.num(1));
  const Bytes bytes = encode(point->toAtom());
  // 70 74 is the alias "pt" after its 16-bit length; the class's own name does not appear.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0x10, 0x00, 0x02, 0x70, 0x74}));
  const Atom back = decode(bytes);
  EXPECT_TRUE(f.p.core->istype(back, f.fixtureClass("Point2")->itraits()));
  EXPECT_EQ(f.p.core->toNumber(f.get(back, "x")), 1);
  // An alias nobody registered reads as a plain Object.
  const Atom plain = decode({0x10, 0x00, 0x01, 0x71, 0x00, 0x01, 0x61, 0x05, 0x00, 0x00, 0x09});
  // Compares the traits exactly, because an istype check against Object would also accept an
  // instance of a subclass.
  EXPECT_EQ(atom::pointer<AS3Object>(plain)->traits(), f.top->objectClass()->itraits());
  EXPECT_EQ(f.get(plain, "a"), atom::kNullObject);
}

TEST_F(Amf0Test, MarkersWithoutAFormReadAsUndefinedAndReadNothingMore) {
  // Two more bytes follow each marker; both must stay unread, so a marker that swallowed a payload
  // would show up in the count.
  for (const std::uint8_t marker : {0x04, 0x06, 0x09, 0x0D, 0x0E, 0x11, 0x12, 0xFF}) {
    std::uint32_t unread = 0;
    EXPECT_EQ(decode({marker, 0x04, 0x01}, &unread), atom::kUndefined) << int(marker);
    EXPECT_EQ(unread, 2u) << int(marker);
  }
}

TEST_F(Amf0Test, DatesCarryTheMinutesEastOfUTC) {
  auto* dates = static_cast<zemplar::DateClass*>(f.top->dateClass());
  zemplar::DateObject* date = f.p.kept->keep(dates->newDate(zemplar::DateValue(0)));
  struct Case {
    const char* zone;
    Bytes zoneBytes;
  };
  // POSIX zone strings count hours west of UTC, so CET-1 lies one hour east: 60 minutes, 00 3C.
  // EST5 lies west and is expected as zero, not as a negative offset.
  const Case cases[] = {{"CET-1", {0x00, 0x3C}}, {"EST5", {0x00, 0x00}}, {"UTC0", {0x00, 0x00}}};
  for (const Case& c : cases) {
    const zemplar::test::ScopedTimeZone zone(c.zone);
    Bytes expected{0x0B, 0, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), c.zoneBytes.begin(), c.zoneBytes.end());
    EXPECT_EQ(encode(date->toAtom()), expected) << c.zone;
  }
  // 40 59 followed by zeros is the double 100. The zone bytes 12 34 must not shift the time that
  // is read.
  const Atom back = decode({0x0B, 0x40, 0x59, 0, 0, 0, 0, 0, 0, 0x12, 0x34});
  EXPECT_EQ(atom::pointer<zemplar::DateObject>(back)->date().time(), 100);
}

TEST_F(Amf0Test, TheReaderRefusesWhatItCannotResolve) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t id;
  };
  // The reference names entry 0 while the table is still empty; the last case stops after the name
  // "a", before its value.
  const Case cases[] = {
      {"reference_past_table", {0x07, 0x00, 0x00}, 2006},
      {"strict_array_count_past_the_bytes", {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x05}, 2030},
      {"long_string_past_the_bytes", {0x0C, 0x7F, 0xFF, 0xFF, 0xFF, 0x61}, 2030},
      {"member_list_ends_early", {0x03, 0x00, 0x01, 0x61}, 2030},
  };
  for (const Case& c : cases) EXPECT_EQ(f.thrownBy([&] { static_cast<void>(decode(c.bytes)); }).id, c.id) << c.name;
  // An ECMA array's count is only its length: nothing is made for it.
  ArrayObject* sparse = f.top->asArray(decode({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x09}));
  ASSERT_NE(sparse, nullptr);
  EXPECT_EQ(sparse->getLength(), 0xFFFFFFFFu);
  // Nesting past the bound.
  Bytes deep;
  // Each four bytes open an object whose member "a" is the next one. Nothing is ever closed, so
  // error 1023 rather than 2030 shows that the bound stops the reader before the input runs out.
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {0x03, 0x00, 0x01, 0x61});
  EXPECT_EQ(f.thrownBy([&] { static_cast<void>(decode(deep)); }).id, 1023);
}

TEST_F(Amf0Test, AReferencePast16BitsIsRefusedNotWrappedAround) {
  // 257 arrays of 256 objects, then the last object again.
  ArrayObject* tree = f.newArray();
  Atom last = 0;
  // The tree is entry 0 and each branch takes 257 entries, itself and its objects, so the last
  // object is entry 257 * 257 = 66049. Cut to 16 bits that would be 513, a different object.
  for (int i = 0; i < 257; ++i) {
    ArrayObject* branch = f.top->newArray(0);
    for (int k = 0; k < 256; ++k) {
      last = f.top->constructWithFormat<"">(f.top->objectClass())->toAtom();
      static_cast<void>(branch->push(&last, 1));
    }
    const Atom element = branch->toAtom();
    static_cast<void>(tree->push(&element, 1));
  }
  static_cast<void>(tree->push(&last, 1));
  const auto e = f.thrownBy([&] { static_cast<void>(encode(tree->toAtom())); });
  EXPECT_EQ(e.id, 2006);
  EXPECT_EQ(e.className, "RangeError");
  // Within 16 bits the same shape writes and reads back with its identity.
  ArrayObject* small = f.newArray();
  AS3Object* shared = f.newObject();
  // The array and these 1000 objects fill entries 0 to 1000, which puts the shared object at 1001
  // (03 E9), an index that needs both bytes.
  for (int i = 0; i < 1000; ++i) {
    const Atom element = f.top->constructWithFormat<"">(f.top->objectClass())->toAtom();
    static_cast<void>(small->push(&element, 1));
  }
  const Atom s = shared->toAtom();
  static_cast<void>(small->push(&s, 1));
  static_cast<void>(small->push(&s, 1));
  ArrayObject* back = f.top->asArray(decode(encode(small->toAtom())));
  EXPECT_EQ(back->getUintProperty(1000), back->getUintProperty(1001));
}


TEST_F(Amf0Test, XMLDocumentsGoAsTheirTextAndTakeAnIndex) {
  FakeDataServices services;
  f.p.core->setDataServices(&services);
  AS3Object* document = f.p.kept->keep(services.newXMLDocument(f.top, f.str("<b/>")));
  const Bytes bytes = encode(f.newArray({document->toAtom(), document->toAtom()})->toAtom());
  // Skips marker 08 and the four count bytes. The eleven bytes taken are the name "0", marker 0F,
  // a 32-bit length of 4 and the first three characters of the text.
  const Bytes head(bytes.begin() + 5, bytes.begin() + 16);
  EXPECT_EQ(head, (Bytes{0x00, 0x01, '0', 0x0F, 0, 0, 0, 4, '<', 'b', '/'}));
  ArrayObject* back = f.top->asArray(decode(bytes));
  EXPECT_EQ(f.text(back->getUintProperty(0)), "<b/>");
  EXPECT_EQ(back->getUintProperty(0), back->getUintProperty(1));
  // The services object is local to this test while the core belongs to the fixture, so the
  // pointer is cleared before the object goes out of scope.
  f.p.core->setDataServices(nullptr);
}

}  // namespace amf0_test
