/*
 * Covers a byte buffer that either owns its block or works in memory lent by the caller: hashing,
 * comparison, hexadecimal text, growth and refused allocations. The flags given at initialisation
 * decide whether bytes are copied and whether the length may pass the initial capacity. Appending
 * may move an owned block, so pointers from bytes() have to be fetched again afterwards. A failed
 * call is expected to leave length and contents unchanged.
 */
#include "net/rtmfp/util/data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using RTMFPUtil::Data;
using RTMFPUtil::hashBytes;
using rtmfp_test::CountingAllocator;

// Copies the contents out so that one comparison covers both length and bytes.
std::vector<std::uint8_t> bytesOf(const Data& data) { return {data.bytes(), data.bytes() + data.length()}; }

TEST(RtmfpDataTest, HashReadsBytesAsSigned) {
  const std::uint8_t oneTwo[] = {0x01, 0x02};
  const std::uint8_t ff[] = {0xFF};
  EXPECT_EQ(hashBytes(oneTwo, 2), 65589u);
  // 0xFF is read as -1 and widens to 32 set bits; read as unsigned it would give 255.
  EXPECT_EQ(hashBytes(ff, 1), 0xFFFFFFFFu);
  EXPECT_EQ(hashBytes(nullptr, 4), 0u);
  EXPECT_EQ(hashBytes(oneTwo, 0), 0u);
  EXPECT_EQ(Data(oneTwo, 2).hash(), 65589u);
}

TEST(RtmfpDataTest, CompareOrdersBytesThenLength) {
  struct Case {
    const char* mine;
    const char* other;  // null: null bytes
    std::uint32_t otherLength;
    int expected;
  };
  // A prefix sorts before the longer string. Null bytes equal empty data at length 0 but sort
  // below it at length 2. The 0xFF row shows that ordering treats bytes as unsigned, unlike the
  // hash.
  const Case cases[] = {
      {"abc", "abd", 3, -1}, {"ab", "abc", 3, -1}, {"abc", "ab", 2, 1},
      {"", nullptr, 0, 0},   {"", nullptr, 2, 1},  {"\xff", "\x01", 1, 1},
      {"abc", "abc", 3, 0},  {"abc", "xbc", 3, -1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.mine) + " vs " + (row.other ? row.other : "null"));
    Data data(row.mine, std::uint32_t(std::strlen(row.mine)));
    EXPECT_EQ(data.compareBytes(row.other, row.otherLength), row.expected);
    EXPECT_EQ(data.isEqualToBytes(row.other, row.otherLength), row.expected == 0);
    // The constant-time comparison of secret-derived values agrees.
    EXPECT_EQ(data.isEqualToSecretBytes(row.other, row.otherLength), row.expected == 0);
  }
  Data a("x", 1);
  // A null Data sorts after this one, the reverse of null bytes with a length.
  EXPECT_EQ(a.compare(nullptr), -1);
  EXPECT_FALSE(a.isEqual(nullptr));
  EXPECT_TRUE(a.isEqual(&a));
}

TEST(RtmfpDataTest, HexTextInAndOut) {
  struct Case {
    const char* text;
    bool accepted;
    std::vector<std::uint8_t> appended;
  };
  const Case cases[] = {
      {"0aFf", true, {0x0A, 0xFF}}, {"", true, {}},     {nullptr, true, {}},
      {"abc", false, {}},           {"zz", false, {}},  {"00g0", false, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.text ? row.text : "null");
    // The leading byte makes a partial append visible: "00g0" starts with a valid pair, which must
    // not remain after the refusal.
    Data data("\x01", 1);
    EXPECT_EQ(data.appendBytesFromHex(row.text), row.accepted);
    std::vector<std::uint8_t> expected{0x01};
    expected.insert(expected.end(), row.appended.begin(), row.appended.end());
    EXPECT_EQ(bytesOf(data), expected);
  }
  Data hex;
  const std::uint8_t bytes[] = {0x00, 0xAB};
  EXPECT_TRUE(hex.appendHex(bytes, 2));
  // A null source stands for zero bytes, so this adds the digits "00".
  EXPECT_TRUE(hex.appendHex(nullptr, 1));
  EXPECT_FALSE(hex.appendHexOfData(nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hex.bytes()), hex.length()), "00ab00");
}

TEST(RtmfpDataTest, CallerMemoryBoundedAndUnbounded) {
  std::uint8_t memory[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Data bounded;
  ASSERT_TRUE(bounded.init(memory, 8, Data::kNoCopy | Data::kBounded));
  EXPECT_EQ(bounded.bytes(), memory);
  EXPECT_TRUE(bounded.setLength(0));
  EXPECT_TRUE(bounded.setLength(8));
  EXPECT_EQ(memory[7], 8);  // bytes that come back keep their contents
  EXPECT_FALSE(bounded.setLength(9));
  EXPECT_FALSE(bounded.appendBytes("x", 1));
  EXPECT_EQ(bounded.length(), 8u);
  // A buffer that has been initialised refuses a second init.
  EXPECT_FALSE(bounded.init(memory, 8, 0));

  // Caller memory that is neither growable nor bounded is not written past.
  Data wrapped(memory, 4, Data::kNoCopy);
  // The array really has eight bytes, but the buffer was told of four and must not go beyond them.
  EXPECT_FALSE(wrapped.setLength(5));
  EXPECT_EQ(wrapped.length(), 4u);
  // There is nothing to wrap when null is given with a length and copying is off.
  EXPECT_FALSE(Data().init(nullptr, 4, Data::kNoCopy));
}

TEST(RtmfpDataTest, GrowsOwnedBlocksWithZeroes) {
  CountingAllocator allocator;
  {
    Data data;
    EXPECT_TRUE(data.appendBytes(nullptr, 4));
    EXPECT_EQ(bytesOf(data), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Leaves a mark at index 3 that is cut off and then covered again. Owned blocks must show zero
    // there, whereas bounded caller memory shows its old contents.
    data.bytes()[3] = 9;
    EXPECT_TRUE(data.setLength(2));
    EXPECT_TRUE(data.setLength(5));
    EXPECT_EQ(bytesOf(data), (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
    Data other("xy", 2);
    EXPECT_TRUE(data.appendData(&other));
    EXPECT_FALSE(data.appendData(nullptr));
    EXPECT_EQ(data.length(), 7u);
    // In 32 bits 7 + 0xFFFFFFFF wraps to 6, so an unchecked sum would shorten the buffer instead
    // of failing.
    EXPECT_FALSE(data.increaseLengthBy(0xFFFFFFFFu));
    // A copy that is bounded keeps its capacity as the limit.
    Data limited("abcd", 4, Data::kBounded);
    EXPECT_TRUE(limited.setLength(1));
    EXPECT_TRUE(limited.setLength(4));
    EXPECT_FALSE(limited.setLength(5));
  }
  EXPECT_EQ(allocator.outstanding(), 0);
}

TEST(RtmfpDataTest, ManySmallAppendsReallocateALogarithmicNumberOfTimes) {
  // A message joined from 6000 fragments of 32 bytes: a block sized exactly
  // at each append would be copied 6000 times, 576 MB in all.
  CountingAllocator allocator;
  {
    Data joined;
    const std::vector<std::uint8_t> piece(32, 5);
    for (int i = 0; i < 6000; ++i) ASSERT_TRUE(joined.appendBytes(piece.data(), 32));
    EXPECT_EQ(joined.length(), 192000u);
    // Doubling from 32 bytes passes 192000 after 13 steps, at 262144. The limit of 40 leaves room
    // for a gentler growth factor but not for growth at each append.
    EXPECT_LE(allocator.requested(), 40);
    // Shortened and lengthened again within the block, the new bytes are zero.
    joined.bytes()[100] = 7;
    ASSERT_TRUE(joined.setLength(100));
    ASSERT_TRUE(joined.setLength(101));
    EXPECT_EQ(joined.bytes()[100], 0);
  }
  EXPECT_EQ(allocator.outstanding(), 0);
}

TEST(RtmfpDataTest, AppendsFromItsOwnBytes) {
  // Growing moves the bytes: a source inside the buffer must be read where
  // they end up (ASan reports a read of the old block).
  Data data("abc", 3);
  ASSERT_TRUE(data.appendData(&data));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.bytes()), data.length()), "abcabc");
  ASSERT_TRUE(data.appendBytes(data.bytes() + 1, 2));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.bytes()), data.length()), "abcabcbc");
  Data hex("\x01\xab", 2);
  ASSERT_TRUE(hex.appendHexOfData(&hex));
  // Skips the two original bytes, which stay in front of the digits made from them.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hex.bytes()) + 2, hex.length() - 2), "01ab");
  // The NUL ends the text for the hex reader and counts towards the length, so the two decoded
  // bytes land behind it at indexes 5 and 6.
  Data text("0aFf", 5);  // with its NUL
  ASSERT_TRUE(text.appendBytesFromHex(reinterpret_cast<const char*>(text.bytes())));
  ASSERT_EQ(text.length(), 7u);
  EXPECT_EQ(text.bytes()[5], 0x0A);
  EXPECT_EQ(text.bytes()[6], 0xFF);
}

TEST(RtmfpDataTest, RefusedBlocksLeaveTheBufferAsItWas) {
  CountingAllocator allocator;
  Data data("abc", 3);
  // Set only after the buffer has contents, so the refusals hit growth and not construction.
  allocator.setRefuseAll(true);
  EXPECT_FALSE(data.appendBytes("def", 3));
  EXPECT_FALSE(data.appendBytesFromHex("0102"));
  EXPECT_FALSE(data.appendHex("d", 1));
  EXPECT_EQ(bytesOf(data), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  Data empty;
  EXPECT_FALSE(empty.setLength(1));
  // The failed setLength did not count as initialisation with a block: the pointer is still null
  // after this second refusal too.
  EXPECT_FALSE(empty.init("z", 1, 0));
  EXPECT_EQ(empty.bytes(), nullptr);
  allocator.setRefuseAll(false);
  // The same append now succeeds, which shows that the refusals left the buffer usable.
  EXPECT_TRUE(data.appendBytes("def", 3));
  EXPECT_EQ(data.length(), 6u);
}

}  // namespace
