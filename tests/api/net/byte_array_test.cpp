// tests/api/net/byte_array_test.cpp: ByteArray: its state and natives,
// storage growth, indexed access, text, compression checked against zlib,
// failed uncompression leaving the array as it was, and domain memory.
#include "api/net/byte_array_object.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "gc/gc_heap.h"
#include "gc/system_alloc.h"
#include "tests/api/net/net_test_support.h"
#include "vm/core/domain_env.h"
#include "vm/core/multiname.h"

namespace {

using namespace zemplar;
using net_test::Bytes;
using net_test::NetFixture;

// zlib itself inflating a whole stream (window bits 15: zlib format, -15:
// raw deflate).
Bytes inflateWithZlib(const Bytes& compressed, int windowBits) {
  // Zeroed on purpose: with null allocation members zlib uses its own allocator, and inflateInit2
  // reads them.
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, windowBits), Z_OK);
  // A fixed 1 MB, more than the samples here need. Z_FINISH asks for the whole result in one call,
  // so an output that didn't fit would not end in Z_STREAM_END.
  Bytes out(1 << 20);
  stream.next_in = const_cast<std::uint8_t*>(compressed.data());
  stream.avail_in = uInt(compressed.size());
  stream.next_out = out.data();
  stream.avail_out = uInt(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

Bytes compressWithZlib(const Bytes& bytes) {
  // The length goes into compress2 as the room available and comes back as the size written, hence
  // the resize afterwards.
  uLongf length = compressBound(uLong(bytes.size()));
  Bytes out(length);
  EXPECT_EQ(compress2(out.data(), &length, bytes.data(), uLong(bytes.size()), 9), Z_OK);
  out.resize(length);
  return out;
}

// Text-like bytes that compress well.
Bytes sampleBytes(std::size_t n) {
  Bytes bytes(n);
  // The phrase is 20 characters long. Every 997 bytes the letters move up by 0, 1 or 2, so the
  // data isn't one plain repetition: byte 997 is the 'o' of "fox" plus 1, a 'p'.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = std::uint8_t("the quick brown fox "[i % 20] + (i / 997) % 3);
  return bytes;
}

class ByteArrayTest : public ::testing::Test {
 protected:
  // Runs the action and gives the id of the script error it threw.
  std::int32_t errorOf(const std::function<void()>& action) { return f.thrownBy(action).id; }
  NetFixture f;
};

TEST_F(ByteArrayTest, ANewArrayIsEmptyBigEndianWithTheDefaultEncoding) {
  ByteArrayObject* array = f.newByteArray();
  EXPECT_EQ(array->get_length(), 0u);
  EXPECT_EQ(array->get_position(), 0u);
  EXPECT_EQ(f.text(array->get_endian()), "bigEndian");
  EXPECT_EQ(array->get_objectEncoding(), 3u);
  auto* byteArrayClass = static_cast<ByteArrayClass*>(f.top->playerClass(ByteArrayObject::kPlayerClassId));
  // A new array takes its encoding from this class-wide default. The default's setter accepts 5 as
  // it is, while the array's own setter refuses a bad value such as 2 with error 2008.
  byteArrayClass->set_defaultObjectEncoding(5);
  EXPECT_EQ(f.newByteArray()->get_objectEncoding(), 5u) << "the default is not checked";
  byteArrayClass->set_defaultObjectEncoding(3);
}

TEST_F(ByteArrayTest, StorageStartsAt4096AndDoubles) {
  ByteArrayObject* array = f.newByteArray();
  array->writeByte(1);
  EXPECT_EQ(array->file().capacity(), 4096u);
  // Together with the byte above this writes exactly 4096, filling the first block to its last
  // byte without growing it.
  for (int i = 1; i < 4096; ++i) array->writeByte(i);
  EXPECT_EQ(array->file().capacity(), 4096u);
  array->writeByte(0);
  EXPECT_EQ(array->file().capacity(), 8192u) << "the 4097th byte";
  array->set_length(3);
  EXPECT_EQ(array->file().capacity(), 8192u) << "shortening never shrinks the block";
}

TEST_F(ByteArrayTest, ScriptReadsAndWritesInEitherOrder) {
  ByteArrayObject* array = f.newByteArray();
  array->writeInt(1);
  array->set_endian(f.str("littleEndian"));
  array->writeInt(1);
  // Just the low 16 bits, 0x2345, are written, low byte first in this order: 0x45, 0x23.
  array->writeShort(0x12345);  // low 16 bits
  array->writeByte(-1);
  // 0.5 as a 32-bit float is 0x3F000000, so in little-endian order its last byte is 0x3F.
  array->writeFloat(0.5);
  array->writeUnsignedInt(0xFFFFFFFE);
  EXPECT_EQ(NetFixture::bytesOf(array),
            (Bytes{0, 0, 0, 1, 1, 0, 0, 0, 0x45, 0x23, 0xFF, 0, 0, 0, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF}));
  // Skips the first integer, which was written big-endian; the array is still set to
  // little-endian.
  array->set_position(4);
  EXPECT_EQ(array->readInt(), 1);
  EXPECT_EQ(array->readShort(), 0x2345);
  EXPECT_EQ(array->readByte(), -1) << "sign-extended";
  EXPECT_EQ(array->readFloat(), 0.5);
  // The same four bytes that were written as the unsigned 0xFFFFFFFE, read as a signed number.
  EXPECT_EQ(array->readInt(), -2);
  array->set_position(10);
  EXPECT_EQ(array->readUnsignedByte(), 0xFFu);
  // Bytes 8 and 9 are the short read above as 0x2345; the order in force at the time of the read
  // decides, so big-endian gives 0x4523.
  array->set_position(8);
  array->set_endian(f.str("bigEndian"));
  EXPECT_EQ(array->readUnsignedShort(), 0x4523u);
}

TEST_F(ByteArrayTest, APositionPastTheEnd) {
  ByteArrayObject* array = f.newByteArray();
  // Moving the position past the end doesn't lengthen the array. The write further down does,
  // filling bytes 0 to 9 with zeros and putting 7 at index 10.
  array->set_position(10);
  EXPECT_EQ(array->get_position(), 10u);
  EXPECT_EQ(array->get_bytesAvailable(), 0u);
  EXPECT_EQ(errorOf([&] { static_cast<void>(array->readByte()); }), 2030);
  array->writeByte(7);
  EXPECT_EQ(NetFixture::bytesOf(array), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
  // The setter drops the value without an error, so the position stays where the write left it.
  array->set_position(0x80000000u);
  EXPECT_EQ(array->get_position(), 11u) << "2^31 and above are ignored";
  array->set_position(5);
  array->set_length(2);
  EXPECT_EQ(array->get_position(), 2u) << "lowered with the length";
}

TEST_F(ByteArrayTest, IndexedAccessGoesToTheBytes) {
  ByteArrayObject* array = f.newByteArray();
  // Writing index 5 of an empty array makes it 6 long, and the value keeps its low 8 bits: 300 -
  // 256 = 44.
  array->setAtomProperty(f.p.core->intToAtom(5), f.p.core->intToAtom(300));
  EXPECT_EQ(array->get_length(), 6u);
  EXPECT_EQ(array->getAtomProperty(f.p.core->intToAtom(5)), f.p.core->intToAtom(44));
  EXPECT_EQ(array->getAtomProperty(f.str("5")->toAtom()), f.p.core->intToAtom(44)) << "a canonical index string";
  // Index 6 is one past the end. The atom and integer paths answer undefined there, unlike the
  // multiname path below.
  EXPECT_EQ(array->getAtomProperty(f.p.core->intToAtom(6)), atom::kUndefined);
  EXPECT_EQ(array->getUintProperty(6), atom::kUndefined);
  const Multiname six(f.p.core->findPublicNamespace(), f.str("6"));
  EXPECT_EQ(array->getMultinameProperty(&six), f.p.core->intToAtom(0)) << "the multiname path reads 0";
  EXPECT_FALSE(array->hasMultinameProperty(&six));
  EXPECT_TRUE(array->hasAtomProperty(f.p.core->intToAtom(5)));
  EXPECT_FALSE(array->hasAtomProperty(f.p.core->intToAtom(6)));
  array->setMultinameProperty(&six, f.p.core->intToAtom(-1));
  // The fraction goes first and then the high bits: 258.9 becomes 258, and 258 - 256 = 2.
  array->setUintProperty(7, f.p.core->doubleToAtom(258.9));
  EXPECT_EQ(NetFixture::bytesOf(array), (Bytes{0, 0, 0, 0, 0, 44, 0xFF, 2}));
  EXPECT_EQ(f.p.core->toInt32(f.top->getPublicProperty(array->toAtom(), f.str("length"))), 8)
      << "other names are the class's";
}

TEST_F(ByteArrayTest, ArgumentErrors) {
  ByteArrayObject* array = f.newByteArray();
  struct Case {
    const char* name;
    std::function<void()> action;
    std::int32_t id;
  };
  // The array is empty throughout, so the algorithm name is checked even when there is nothing to
  // compress. Names are case-sensitive: "ZLIB" is unknown where "zlib" works.
  const Case cases[] = {
      {"null_endian", [&] { array->set_endian(nullptr); }, 2007},
      {"other_endian", [&] { array->set_endian(f.str("middleEndian")); }, 2008},
      {"encoding_2", [&] { array->set_objectEncoding(2); }, 2008},
      {"null_bytes", [&] { array->readBytes(nullptr, 0, 0); }, 2007},
      {"null_value", [&] { array->writeUTFBytes(nullptr); }, 2007},
      {"null_char_set", [&] { static_cast<void>(array->readMultiByte(0, nullptr)); }, 2007},
      {"null_algorithm", [&] { array->_compress(nullptr); }, 2007},
      {"unknown_algorithm", [&] { array->_compress(f.str("lzma")); }, 2058},
      {"unknown_algorithm_uncompress", [&] { array->_uncompress(f.str("ZLIB")); }, 2058},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.action), c.id) << c.name;
  // The two refused endian values left the old setting in force.
  EXPECT_EQ(f.text(array->get_endian()), "bigEndian");
  array->set_objectEncoding(0);
  EXPECT_EQ(array->get_objectEncoding(), 0u);
}

TEST_F(ByteArrayTest, TextOfTheBytes) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string expected;
  };
  // A leading mark picks the encoding and is left out of the text. The expected strings show
  // characters outside ASCII as a backslash, u and the decimal code: 0xC3 0xA9 is 3 * 64 + 41 =
  // 233.
  const Case cases[] = {
      {"utf16_little_endian", {0xFF, 0xFE, 0x41, 0x00}, "A"},
      {"utf16_big_endian", {0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}, "AB"},
      {"utf8_mark", {0xEF, 0xBB, 0xBF, 0x41}, "A"},
      {"mark_alone_is_too_short", {0xFE, 0xFF}, "\\u254\\u255"},  // the VM's reading of bad UTF-8
      {"plain_utf8", {0x63, 0x61, 0x66, 0xC3, 0xA9}, "caf\\u233"},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) {
    ByteArrayObject* array = f.newByteArray(c.bytes);
    EXPECT_EQ(f.text(f.call(array, "toString")), c.expected) << c.name;
  }
}

// Text read from the bytes that would pass what the heap's hard limit
// leaves is MemoryError 1000 before any buffer is made, where the heap would
// end the player; the position stays. Text within the bound reads as
// before, and so does all of it once the limit is lifted.
TEST_F(ByteArrayTest, TextPastTheHeapLimitIsTheOutOfMemoryError) {
  // About 8.4 million UTF-16 units, or 16 MB of bytes, far more than the 4 MB of headroom given
  // below.
  constexpr std::uint32_t kUnits = 8u << 20;
  Bytes bytes(2 * std::size_t(kUnits));
  // Every second byte is 'A' and the rest stay 0, so little-endian reading gives the letter A in
  // each unit.
  for (std::size_t i = 0; i < bytes.size(); i += 2) bytes[i] = 'A';
  ByteArrayObject* units = f.newByteArray(bytes);
  // The same units behind a little-endian mark, since toString has no encoding argument and goes
  // by the mark.
  bytes.insert(bytes.begin(), {0xFF, 0xFE});
  ByteArrayObject* marked = f.newByteArray(bytes);

  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  const std::uint32_t hard = heap->getConfig().heapLimit;
  const std::uint32_t soft = heap->getConfig().heapSoftLimit;
  // The limits belong to the one heap shared by the process. The destructor puts them back even if
  // the test is left early, so later tests don't run under the small limit.
  struct Restore {
    Vxgc::GCHeap* heap;
    std::uint32_t hard, soft;
    ~Restore() { heap->setPageLimits(hard, soft); }
  } restore{heap, hard, soft};
  // 4 MB above the pages the heap holds now: texts up to a million units.
  heap->setPageLimits(heap->getTotalHeapSize() + 1024, 0);
  struct Case {
    const char* name;
    std::function<void()> read;
  };
  const Case past[] = {
      {"utf16_little_endian", [&] { static_cast<void>(units->file().readMultiByte(2 * kUnits, f.str("utf-16"))); }},
      {"utf16_big_endian", [&] { static_cast<void>(units->file().readMultiByte(2 * kUnits, f.str("unicodeFFFE"))); }},
      {"utf8_a_unit_a_byte", [&] { static_cast<void>(units->file().readMultiByte(kUnits, f.str("utf-8"))); }},
      {"to_string_after_a_mark", [&] { static_cast<void>(f.call(marked, "toString")); }},
  };
  for (const Case& c : past) {
    const vm_test::ThrownError e = f.thrownBy(c.read);
    EXPECT_EQ(e.id, 1000) << c.name;
    EXPECT_EQ(e.className, "MemoryError") << c.name;
    // A failed read must not use up its input. The last case reads the other array, so there this
    // only confirms that units was left alone.
    EXPECT_EQ(units->get_position(), 0u) << c.name;
  }
  // 2000 bytes are 1000 units. This read succeeds and moves the position, which is why it is set
  // back to 0 before the full read.
  EXPECT_EQ(units->file().readMultiByte(2000, f.str("utf-16"))->length(), 1000) << "within the bound";

  // Lifted here already, as the full reads below need the room; the destructor later sets the same
  // values again.
  heap->setPageLimits(hard, soft);
  units->set_position(0);
  EXPECT_EQ(units->file().readMultiByte(2 * kUnits, f.str("utf-16"))->length(), std::int32_t(kUnits));
  EXPECT_EQ(f.text(f.call(marked, "toString")).size(), kUnits);
}

TEST_F(ByteArrayTest, BorrowedBytesAreCopiedBeforeTheFirstChange) {
  Bytes outside{1, 2, 3};
  ByteArrayObject* array = f.newByteArray();
  // The array now reads straight from memory it doesn't own, which must outlive the loan. The
  // first read leaves the position at 1, so the write changes the second byte.
  array->file().borrow(outside.data(), 3);
  EXPECT_EQ(array->readUnsignedByte(), 1u);
  array->writeByte(9);
  EXPECT_FALSE(array->file().isBorrowed());
  EXPECT_EQ(NetFixture::bytesOf(array), (Bytes{1, 9, 3}));
  EXPECT_EQ(outside, (Bytes{1, 2, 3})) << "the lender's bytes stay";

  Bytes lent{1, 2, 3, 4};
  ByteArrayObject* wide = f.newByteArray();
  wide->file().borrow(lent.data(), 4);
  // Goes through the fixed-width write path, which has to make its own copy before changing bytes,
  // just as the single-byte write does.
  wide->writeInt(0x0A0B0C0D);
  EXPECT_EQ(NetFixture::bytesOf(wide), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
  EXPECT_EQ(lent, (Bytes{1, 2, 3, 4})) << "a fixed-width write copies first too";
}

TEST_F(ByteArrayTest, AnAdoptedBlockBecomesTheArraysOwnBytes) {
  ByteArrayObject* array = f.newByteArray({7, 7});
  // The block must come from the allocator the array uses, because the array frees it once it has
  // taken it over.
  auto* block = static_cast<std::uint8_t*>(Vxgc::systemAlloc(3, 0));
  block[0] = 1, block[1] = 2, block[2] = 3;
  ASSERT_TRUE(array->file().adopt(block, 3));
  EXPECT_EQ(array->file().data(), block) << "no copy";
  EXPECT_EQ(NetFixture::bytesOf(array), (Bytes{1, 2, 3}));
  // The adopted block is exactly 3 bytes with no room to spare, so the next byte forces a new
  // block and the old contents must move along.
  array->set_position(3);
  array->writeByte(4);  // grows past the block, which goes
  EXPECT_EQ(NetFixture::bytesOf(array), (Bytes{1, 2, 3, 4}));
  // A null block of length 0 is accepted and leaves the array empty.
  ASSERT_TRUE(array->file().adopt(nullptr, 0));
  EXPECT_EQ(array->get_length(), 0u);

  // Refused, nothing changed, the block still the caller's: an array of
  // another allocator, and one in use as domain memory.
  static const ByteArray::Allocator other{[](std::size_t size) { return Vxgc::systemAlloc(size, 0); },
                                          &Vxgc::systemFree};
  auto* kept = static_cast<std::uint8_t*>(Vxgc::systemAlloc(1, 0));
  // This allocator also hands out systemAlloc memory, yet the block is refused: what counts is
  // which allocator the array is set to, not where the bytes came from.
  array->file().setAllocator(&other);
  EXPECT_FALSE(array->file().adopt(kept, 1));
  array->file().setAllocator(&ByteArray::kSystemAllocator);
  DomainEnv* domain = f.top->getCurrentDomainEnv();
  ByteArrayObject* memory = f.newByteArray(Bytes(1024));
  // Adopting would swap the storage under the domain, which holds the base address, so an attached
  // array refuses it.
  ASSERT_TRUE(domain->attachGlobalMemory(memory));
  EXPECT_FALSE(memory->file().adopt(kept, 1));
  EXPECT_EQ(memory->get_length(), 1024u);
  EXPECT_TRUE(domain->attachGlobalMemory(nullptr));
  // Both refusals left ownership with the caller, so the block has to be freed here.
  Vxgc::systemFree(kept);
}

TEST_F(ByteArrayTest, FixedWidthWritesCrossTheBlockEnd) {
  ByteArrayObject* array = f.newByteArray();
  // The write covers bytes 4094 to 4097, across the 4096 mark. With nothing allocated yet the
  // capacity is the largest of 4096, twice 0 and the 4098 needed.
  array->set_position(4094);
  array->writeInt(0x01020304);
  EXPECT_EQ(array->get_length(), 4098u);
  EXPECT_EQ(array->file().capacity(), 4098u) << "the minimum, when above twice the old and 4096";
  // Needs 4100 bytes, and twice the old capacity, 2 * 4098 = 8196, is more than that.
  array->writeShort(7);
  EXPECT_EQ(array->file().capacity(), 8196u) << "then doubling";
  array->set_length(4098);
  // Eight bytes from 4090 end exactly at the length of 4098, the last place where a double fits.
  array->set_position(4090);
  array->writeDouble(1.0);
  EXPECT_EQ(array->get_length(), 4098u) << "an overwrite inside the length keeps it";
  array->set_position(4090);
  EXPECT_EQ(array->readDouble(), 1.0);
  array->set_position(4094);
  // A double here would need bytes up to 4102. The read fails as a whole and the position doesn't
  // move.
  EXPECT_EQ(errorOf([&] { static_cast<void>(array->readDouble()); }), 2030);
  EXPECT_EQ(array->get_position(), 4094u);
}

TEST_F(ByteArrayTest, CompressedBytesInflateWithZlib) {
  const Bytes original = sampleBytes(50000);
  ByteArrayObject* zlibArray = f.newByteArray(original);
  f.call(zlibArray, "compress");
  EXPECT_LT(zlibArray->get_length(), original.size() / 4);
  // Compressing leaves the position at the end of the output, while uncompressing, checked further
  // down, leaves it at 0.
  EXPECT_EQ(zlibArray->get_position(), zlibArray->get_length());
  EXPECT_EQ(inflateWithZlib(NetFixture::bytesOf(zlibArray), 15), original);
  // Byte for byte the same, not merely able to be inflated, so a change of level or of other zlib
  // settings shows up here.
  EXPECT_EQ(NetFixture::bytesOf(zlibArray), compressWithZlib(original)) << "zlib's level 9";

  ByteArrayObject* raw = f.newByteArray(original);
  f.call(raw, "deflate");
  EXPECT_EQ(inflateWithZlib(NetFixture::bytesOf(raw), -15), original);

  f.call(zlibArray, "uncompress");
  EXPECT_EQ(NetFixture::bytesOf(zlibArray), original);
  EXPECT_EQ(zlibArray->get_position(), 0u);
  f.call(raw, "inflate");
  EXPECT_EQ(NetFixture::bytesOf(raw), original);
  // The algorithm argument reaches the raw format as well, without the separate deflate and
  // inflate methods.
  f.call(raw, "compress", {f.str("deflate")->toAtom()});
  f.call(raw, "uncompress", {f.str("deflate")->toAtom()});
  EXPECT_EQ(NetFixture::bytesOf(raw), original);

  // A zlib stream of no data would still have a header and a checksum; an empty array skips
  // compression altogether.
  ByteArrayObject* empty = f.newByteArray();
  f.call(empty, "compress");
  f.call(empty, "uncompress");
  EXPECT_EQ(empty->get_length(), 0u) << "an empty array stays empty";
}

TEST_F(ByteArrayTest, AFailedUncompressLeavesTheArrayAsItWas) {
  const Bytes good = compressWithZlib(sampleBytes(30000));
  // Valid up to where it stops, so inflating produces output before it finds that the end is
  // missing.
  Bytes truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
  Bytes corrupt = good;
  corrupt[good.size() / 2] ^= 0x55;
  Bytes badChecksum = good;
  // The last byte belongs to the checksum at the end of the stream. All the data inflates
  // correctly and the failure comes at the very end, when a full output already exists and must be
  // dropped.
  badChecksum.back() ^= 1;
  struct Case {
    const char* name;
    Bytes bytes;
    const char* algorithm;
  };
  const Case cases[] = {
      {"garbage", {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}, "zlib"},
      {"truncated", truncated, "zlib"},
      {"corrupt", corrupt, "zlib"},
      {"bad_checksum", badChecksum, "zlib"},
      {"zlib_header_as_raw", good, "deflate"},
  };
  for (const Case& c : cases) {
    ByteArrayObject* array = f.newByteArray(c.bytes);
    // Neither 0 nor the end, so a position that had been reset or moved on would be noticed.
    array->set_position(3);
    EXPECT_EQ(errorOf([&] { array->_uncompress(f.str(c.algorithm)); }), 2058) << c.name;
    EXPECT_EQ(NetFixture::bytesOf(array), c.bytes) << c.name;
    EXPECT_EQ(array->get_position(), 3u) << c.name;
  }
}

// Memory that runs out halfway through the output: MemoryError, and the
// array as it was.
TEST_F(ByteArrayTest, UncompressOutOfMemoryLeavesTheArrayAsItWas) {
  // Static because the allocator takes plain function pointers, and a lambda can become one only
  // if it captures nothing.
  static int allocationsLeft = 0;
  static const ByteArray::Allocator failing{
      [](std::size_t size) -> void* { return allocationsLeft-- > 0 ? Vxgc::systemAlloc(size, 0) : nullptr; },
      &Vxgc::systemFree};
  const Bytes compressed = compressWithZlib(sampleBytes(200000));
  // The number of allocations that succeed before the next one fails: 0 stops at the first
  // request, 1 and 3 stop while the output is growing.
  for (int allowed : {0, 1, 3}) {
    ByteArrayObject* array = f.newByteArray(compressed);
    array->set_position(7);
    allocationsLeft = allowed;
    // Set after the array has its bytes, so the count covers the uncompression alone. Both
    // allocators free with systemFree, so changing over doesn't strand the existing block.
    array->file().setAllocator(&failing);
    const vm_test::ThrownError e = f.thrownBy([&] { array->_uncompress(f.str("zlib")); });
    array->file().setAllocator(&ByteArray::kSystemAllocator);
    EXPECT_EQ(e.id, 1000) << allowed;
    EXPECT_EQ(e.className, "MemoryError") << allowed;
    EXPECT_EQ(NetFixture::bytesOf(array), compressed) << allowed;
    EXPECT_EQ(array->get_position(), 7u) << allowed;
  }
}

TEST_F(ByteArrayTest, WritesBeyond32BitsAreMemoryErrors) {
  ByteArrayObject* array = f.newByteArray({1});
  array->set_position(0x7FFFFFFF);
  const std::uint8_t bytes[2] = {1, 2};
  // Set on the file directly, since the script setter ignores positions from 2^31. Two bytes from
  // 0xFFFFFFFF would end at 2^32 + 1, which in 32 bits wraps round to 1 and would look like a tiny
  // write.
  array->file().setPosition(0xFFFFFFFF);
  EXPECT_EQ(errorOf([&] { array->file().write(bytes, 2); }), 1000);
  EXPECT_EQ(NetFixture::bytesOf(array), (Bytes{1}));
  // The size is passed as 64 bits so that 2^32 arrives whole and can be refused; cut to 32 bits it
  // would be 0.
  EXPECT_EQ(errorOf([&] { static_cast<void>(array->file().grow(std::uint64_t(1) << 32)); }), 1000);
}

TEST_F(ByteArrayTest, DomainMemory) {
  DomainEnv* domain = f.top->getCurrentDomainEnv();
  // One byte below the smallest size a domain accepts.
  ByteArrayObject* small = f.newByteArray(Bytes(1023));
  EXPECT_FALSE(domain->attachGlobalMemory(small)) << "1023 bytes are refused";
  ByteArrayObject* array = f.newByteArray(Bytes(1024));
  ASSERT_TRUE(domain->attachGlobalMemory(array));
  EXPECT_EQ(domain->globalMemoryBase(), array->file().data());
  EXPECT_EQ(domain->globalMemorySize(), 1024u);
  // Emptying the array would take the storage away from under the domain, so it is error 1506
  // while attached.
  EXPECT_EQ(errorOf([&] { array->clear(); }), 1506);
  // This first shortening, from 1024 to 1000, goes through. After it both a larger and a smaller
  // length are refused, and the length stays 1000.
  array->set_length(1000);
  EXPECT_EQ(domain->globalMemorySize(), 1000u) << "told to the domain";
  EXPECT_EQ(errorOf([&] { array->set_length(4096); }), 1506);
  EXPECT_EQ(errorOf([&] { array->set_length(10); }), 1506);
  EXPECT_EQ(array->get_length(), 1000u);
  // Attaching null detaches the array, and clear works again.
  EXPECT_TRUE(domain->attachGlobalMemory(nullptr));
  array->clear();
  EXPECT_EQ(array->get_length(), 0u) << "free again once detached";
}

TEST_F(ByteArrayTest, DomainMemoryIsToldReallocationsButNotStreamWrites) {
  DomainEnv* domain = f.top->getCurrentDomainEnv();
  ByteArrayObject* array = f.newByteArray(Bytes(1024));
  array->set_length(1024);
  // The next part depends on this spare room: the four bytes written after the first 1024 must fit
  // without a new block.
  ASSERT_EQ(array->file().capacity(), 4096u);
  ASSERT_TRUE(domain->attachGlobalMemory(array));
  array->set_position(1024);
  array->writeInt(5);
  EXPECT_EQ(array->get_length(), 1028u);
  EXPECT_EQ(domain->globalMemorySize(), 1024u) << "a write within the block tells nobody";

  ByteArrayObject* compressible = f.newByteArray(Bytes(2048, 'a'));
  // Takes the place of the array attached before, with no detaching in between.
  ASSERT_TRUE(domain->attachGlobalMemory(compressible));
  // The array is emptied first and then filled with the output. The domain hears of the emptying
  // alone, so its size is 0 although the array holds bytes, and its base still points to the same
  // block.
  f.call(compressible, "compress");
  EXPECT_LT(compressible->get_length(), 100u);
  EXPECT_EQ(domain->globalMemorySize(), 0u) << "told the emptying, not the output that fits the block";
  EXPECT_EQ(domain->globalMemoryBase(), compressible->file().data());

  // A full block with no spare byte, so the single write below has to allocate a new one, and the
  // base the domain holds must follow it.
  ByteArrayObject* growing = f.newByteArray(Bytes(4096));
  ASSERT_TRUE(domain->attachGlobalMemory(growing));
  growing->set_position(4096);
  growing->writeByte(1);
  EXPECT_EQ(domain->globalMemoryBase(), growing->file().data()) << "a reallocation is told";
  EXPECT_TRUE(domain->attachGlobalMemory(nullptr));
}

TEST_F(ByteArrayTest, BorrowedBytesAreCopiedBeforeADomainUsesThem) {
  Bytes outside(2048, 1);
  ByteArrayObject* array = f.newByteArray();
  array->file().borrow(outside.data(), 2048);
  DomainEnv* domain = f.top->getCurrentDomainEnv();
  // Compiled code writes to domain memory directly, not through the array's copy-on-change
  // methods, so the copy has to be made now or the lender's bytes would be changed.
  ASSERT_TRUE(domain->attachGlobalMemory(array));
  EXPECT_NE(domain->globalMemoryBase(), outside.data());
  EXPECT_FALSE(array->file().isBorrowed());
  EXPECT_TRUE(domain->attachGlobalMemory(nullptr));
}

}  // namespace
