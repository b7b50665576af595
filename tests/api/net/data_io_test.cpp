// tests/api/net/data_io_test.cpp: the data input and output primitives over
// a byte array's stream: byte orders, UTF-8 texts with and without length,
// character sets, copies between byte arrays, and what a failing primitive
// leaves consumed or written.
#include "api/net/data_io.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/api/net/net_test_support.h"
#include "vm/core/string_views.h"

namespace {

using namespace zemplar;
using net_test::Bytes;
using net_test::NetFixture;

class DataIOTest : public ::testing::Test {
 protected:
  ByteArrayFile& stream(ByteArrayObject* array) { return array->file(); }
  NetFixture f;
};

TEST_F(DataIOTest, IntegersAndDoublesFollowTheByteOrder) {
  ByteArrayObject* big = f.newByteArray();
  stream(big).writeU32(0x01020304);
  stream(big).writeDouble(1.0);
  stream(big).writeU16(0xABCD);
  EXPECT_EQ(NetFixture::bytesOf(big), (Bytes{1, 2, 3, 4, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD}));

  ByteArrayObject* little = f.newByteArray();
  stream(little).m_endian = DataIOBase::kLittleEndian;
  stream(little).writeU32(0x01020304);
  stream(little).writeDouble(1.0);
  stream(little).writeU16(0xABCD);
  EXPECT_EQ(NetFixture::bytesOf(little), (Bytes{4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0xCD, 0xAB}));

  for (ByteArrayObject* array : {big, little}) {
    array->set_position(0);
    EXPECT_EQ(stream(array).readU32(), 0x01020304u);
    EXPECT_EQ(stream(array).readDouble(), 1.0);
    EXPECT_EQ(stream(array).readU16(), 0xABCDu);
    EXPECT_EQ(stream(array).available(), 0u);
  }
}

TEST_F(DataIOTest, ReadUTFBytesSkipsTheMarkAndStopsAtAZero) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t length;
    std::string expected;
    std::uint32_t consumed;
  };
  const Case cases[] = {
      {"nothing", {0x41}, 0, "", 0},
      {"byte_order_mark", {0xEF, 0xBB, 0xBF, 0x41}, 4, "A", 4},
      {"zero_ends_the_text", {0x41, 0x00, 0x42}, 3, "A", 3},
      {"two_byte_character", {0xC3, 0xA9, 0x21}, 3, "\\u233!", 3},
  };
  for (const Case& c : cases) {
    ByteArrayObject* array = f.newByteArray(c.bytes);
    EXPECT_EQ(f.text(stream(array).readUTFBytes(c.length)), c.expected) << c.name;
    EXPECT_EQ(array->get_position(), c.consumed) << c.name;
  }
}

TEST_F(DataIOTest, ShortReadsRaiseEndOfFileAndConsumeOnlyWhatWasRead) {
  ByteArrayObject* array = f.newByteArray({0x00, 0x03, 0x41, 0x42});
  vm_test::ThrownError e = f.thrownBy([&] { static_cast<void>(stream(array).readUTF()); });
  EXPECT_EQ(e.id, 2030);
  EXPECT_EQ(e.className, "EOFError");
  EXPECT_EQ(array->get_position(), 2u) << "the length bytes stay read";

  array->set_position(1);
  e = f.thrownBy([&] { static_cast<void>(stream(array).readU32()); });
  EXPECT_EQ(e.id, 2030);
  EXPECT_EQ(array->get_position(), 1u);
  e = f.thrownBy([&] { static_cast<void>(stream(array).readMultiByte(4, f.str("utf-8"))); });
  EXPECT_EQ(e.id, 2030);
  EXPECT_EQ(array->get_position(), 1u);
}

TEST_F(DataIOTest, WriteUTFTakesAtMost65535Bytes) {
  const std::string longest(65535, 'x');
  ByteArrayObject* array = f.newByteArray();
  stream(array).writeUTF(f.p.core->newStringLatin1(longest.c_str()));
  EXPECT_EQ(array->get_length(), 65537u);
  EXPECT_EQ(NetFixture::bytesOf(array)[0], 0xFF);
  EXPECT_EQ(NetFixture::bytesOf(array)[1], 0xFF);

  ByteArrayObject* refused = f.newByteArray();
  // 65534 ASCII bytes and one two-byte character: 65536 bytes of UTF-8.
  String* tooLong = f.p.core->concatStrings(f.p.core->newStringLatin1(std::string(65534, 'x').c_str()),
                                            f.p.core->newStringLatin1("\xE9"));
  const vm_test::ThrownError e = f.thrownBy([&] { stream(refused).writeUTF(tooLong); });
  EXPECT_EQ(e.id, 2006);
  EXPECT_EQ(e.className, "RangeError");
  EXPECT_EQ(refused->get_length(), 0u) << "nothing written";
}

TEST_F(DataIOTest, CharacterSets) {
  struct Case {
    const char* charSet;
    Bytes bytes;
    std::string expected;
    std::uint32_t consumed;
  };
  // Expected texts as vm_test::text prints them (\uNNN for non-ASCII units).
  const Case cases[] = {
      {"utf-16", {0x41, 0x00, 0x42}, "A", 2},  // an odd last byte stays unread
      {"UTF-16", {0x41, 0x00, 0x42, 0x00}, "AB", 4},
      {"unicodeFFFE", {0x00, 0x41, 0x00, 0x42}, "AB", 4},
      {"iso-8859-1", {0x63, 0x61, 0x66, 0xE9}, "caf\\u233", 4},
      {"utf-8", {0xC3, 0xA9}, "\\u233", 2},
  };
  for (const Case& c : cases) {
    ByteArrayObject* array = f.newByteArray(c.bytes);
    EXPECT_EQ(f.text(stream(array).readMultiByte(std::uint32_t(c.bytes.size()), f.str(c.charSet))), c.expected)
        << c.charSet;
    EXPECT_EQ(array->get_position(), c.consumed) << c.charSet;

    ByteArrayObject* out = f.newByteArray();
    const Bytes written(c.bytes.begin(), c.bytes.begin() + c.consumed);
    array->set_position(0);
    stream(out).writeMultiByte(stream(array).readMultiByte(c.consumed, f.str(c.charSet)), f.str(c.charSet));
    EXPECT_EQ(NetFixture::bytesOf(out), written) << c.charSet;
  }
}

TEST_F(DataIOTest, CopiesBetweenByteArrays) {
  ByteArrayObject* three = f.newByteArray({1, 2, 3});
  ByteArrayObject* out = f.newByteArray();
  stream(out).writeBytes(three->file(), 5, 0);
  EXPECT_EQ(out->get_length(), 0u) << "an offset past the end writes nothing";
  stream(out).writeBytes(three->file(), 1, 0);
  EXPECT_EQ(NetFixture::bytesOf(out), (Bytes{2, 3}));
  const vm_test::ThrownError e = f.thrownBy([&] { stream(out).writeBytes(three->file(), 1, 5); });
  EXPECT_EQ(e.id, 2006);
  EXPECT_EQ(out->get_length(), 2u);

  ByteArrayObject* source = f.newByteArray({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  ByteArrayObject* target = f.newByteArray();
  stream(source).readBytes(target->file(), 2, 0);
  EXPECT_EQ(NetFixture::bytesOf(target), (Bytes{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(target->get_position(), 0u) << "the target's position is left alone";
  EXPECT_EQ(source->get_position(), 10u);

  source->set_position(8);
  const vm_test::ThrownError eof = f.thrownBy([&] { stream(source).readBytes(target->file(), 0, 3); });
  EXPECT_EQ(eof.id, 2030);
  EXPECT_EQ(source->get_position(), 8u);
  ByteArrayObject* empty = f.newByteArray();
  const vm_test::ThrownError range = f.thrownBy([&] {
    source->set_position(0);
    stream(source).readBytes(empty->file(), 0xFFFFFFFF, 2);
  });
  EXPECT_EQ(range.id, 2006) << "offset + length beyond 32 bits";
}

TEST_F(DataIOTest, AByteArrayCopiesIntoItself) {
  ByteArrayObject* array = f.newByteArray({1, 2, 3, 4});
  array->set_position(4);
  for (int i = 0; i < 11; ++i) stream(array).writeBytes(array->file(), 0, 0);  // doubles each time, past 4096
  EXPECT_EQ(array->get_length(), 4u << 11);
  const Bytes all = NetFixture::bytesOf(array);
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], std::uint8_t(1 + i % 4)) << i;
}

// Turned on when the AMF codecs land: AMF numbers stay big-endian on a
// little-endian stream, and each call starts with empty reference tables.
TEST_F(DataIOTest, WriteObjectIsBigEndianAndStartsFreshEachCall) {
  ByteArrayObject* array = f.newByteArray();
  stream(array).m_endian = DataIOBase::kLittleEndian;
  writeObject(stream(array), f.p.core->doubleToAtom(1.5));
  EXPECT_EQ(NetFixture::bytesOf(array), (Bytes{0x05, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}));
  ByteArrayObject* twice = f.newByteArray();
  ScriptObject* object = f.top->constructWithFormat<"">(f.top->getBuiltinClass(0));
  writeObject(stream(twice), object->toAtom());
  writeObject(stream(twice), object->toAtom());
  EXPECT_EQ(NetFixture::bytesOf(twice), (Bytes{0x0A, 0x0B, 0x01, 0x01, 0x0A, 0x0B, 0x01, 0x01}));
  twice->set_position(0);
  EXPECT_TRUE(atom::isNonNull(readObject(stream(twice)), AtomKind::Object));
}

}  // namespace
