// The segment of a local-connection scope: the listener table's lookup,
// kind filter, removal and bounds, the slot's message writes and reads, the
// stale-message rule, and hostile bytes in the slot and the table.
#include "net/transport/local/lcd_accessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A segment of its own with a clock the test sets.
class TestAccessor final : public CoreLcdAccessor {
 public:
  TestAccessor() : m_bytes(kSegmentSize, 0xEE) { setMemory(m_bytes.data(), true); }
  long lock() override { return 1; }
  void unlock() override {}
  std::uint32_t getLockTime() override { return now; }
  std::uint32_t getStaleTimeout() override { return 300; }
  std::uint8_t* table() { return m_bytes.data() + kTableOffset; }
  std::uint8_t* segment() { return m_bytes.data(); }
  void setLength(std::uint32_t length) { std::memcpy(segment() + kLengthOffset, &length, 4); }
  std::uint32_t length() {
    std::uint32_t value;
    std::memcpy(&value, segment() + kLengthOffset, 4);
    return value;
  }
  std::uint32_t now = 1000;

 private:
  std::vector<std::uint8_t> m_bytes;
};

// An AMF0 message: the target name as a short string, then filler bytes.
std::vector<std::uint8_t> message(const std::string& target, std::size_t total = 0) {
  std::vector<std::uint8_t> out = {2, std::uint8_t(target.size() >> 8), std::uint8_t(target.size())};
  out.insert(out.end(), target.begin(), target.end());
  if (out.size() < total) out.resize(total, 5);
  return out;
}

int write(TestAccessor& a, const std::vector<std::uint8_t>& bytes, int swf, int expected, int sandbox) {
  return a.writeMessage(bytes.data(), std::int32_t(bytes.size()), swf, expected, sandbox);
}

TEST(LcdAccessorTest, LookupIgnoresCaseAndFiltersByKind) {
  TestAccessor a;
  ASSERT_TRUE(a.addListener("foo", 0, 0, '3'));       // K '1', remote
  ASSERT_TRUE(a.addListener("fileonly", 1, 1, '3'));  // K '2', local with file
  ASSERT_TRUE(a.addListener("network", 2, 2, '3'));   // K '3', local with network
  EXPECT_EQ(a.getListenerVersion("Foo", 0), 3);
  EXPECT_EQ(a.getListenerVersion("FOO", 1), 0) << "K '1' is hidden from kind 1";
  struct Case {
    const char* name;
    int kind;
    int expected;
  };
  const Case cases[] = {
      {"fileonly", 0, 0}, {"fileonly", 2, 0}, {"fileonly", 1, 3}, {"fileonly", 4, 3},
      {"network", 1, 0},  {"network", 0, 3},  {"network", 3, 3},  {"nobody", 3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(a.getListenerVersion(c.name, c.kind), c.expected) << c.name << c.kind;
  EXPECT_FALSE(a.addListener("FOO", 0, 0, '3')) << "the name is taken for that kind";
  EXPECT_EQ(a.listListenerNames("f", "o"), (std::vector<std::string>{"foo"}));
  EXPECT_EQ(a.listListenerNames(nullptr, nullptr), (std::vector<std::string>{"foo", "fileonly", "network"}));
}

TEST(LcdAccessorTest, NameOnlyRecordsAndRemoval) {
  TestAccessor a;
  std::memcpy(a.table(), "bare\0", 6);  // a record without tails, then the end
  EXPECT_EQ(a.getListenerVersion("BARE", 1), 1);
  ASSERT_TRUE(a.addListener("next", 0, 0, '3'));
  EXPECT_TRUE(a.removeListener("bare", 1));
  EXPECT_EQ(a.getListenerVersion("bare", 1), 0);
  EXPECT_EQ(a.getListenerVersion("next", 0), 3) << "the rest moved down intact";
  EXPECT_TRUE(a.removeListener("next", 0));
  EXPECT_FALSE(a.removeListener("next", 0));
  EXPECT_EQ(a.table()[0], 0) << "the table is empty again";
}

TEST(LcdAccessorTest, FullTableRefusesAndLookupsStayInside) {
  TestAccessor a;
  // Names of one length: each record is the name, its NUL and two tails.
  const auto nameOf = [](int i) { return std::string(200, 'x') + char('A' + i / 26) + char('a' + i % 26); };
  const std::size_t record = 202 + 1 + 8;
  int added = 0;
  while (a.addListener(nameOf(added).c_str(), 0, 0, '3')) ++added;
  ASSERT_EQ(std::size_t(added), (ILcdAccessor::kTableSize - 1) / record);
  // What is left holds one more record and the closing NUL exactly.
  const std::size_t left = ILcdAccessor::kTableSize - added * record;
  EXPECT_FALSE(a.addListener(std::string(left - 9, 'y').c_str(), 0, 0, '3'));
  EXPECT_TRUE(a.addListener(std::string(left - 10, 'y').c_str(), 0, 0, '3'));
  EXPECT_EQ(a.table()[ILcdAccessor::kTableSize - 1], 0);
  EXPECT_EQ(a.getListenerVersion(nameOf(added - 1).c_str(), 0), 3);

  // A table without its closing NUL, one name running to the segment's end.
  TestAccessor hostile;
  std::memset(hostile.table(), 'z', ILcdAccessor::kTableSize);
  EXPECT_EQ(hostile.getListenerVersion("z", 3), 0);
  EXPECT_FALSE(hostile.addListener("a", 0, 0, '3'));
  EXPECT_FALSE(hostile.removeListener("z", 3));
  EXPECT_TRUE(hostile.listListenerNames(nullptr, nullptr).empty());
  // A name whose tails would run past the table's end is a name alone.
  std::memset(hostile.table(), 'q', ILcdAccessor::kTableSize - 4);
  std::memcpy(hostile.table() + ILcdAccessor::kTableSize - 4, "\0::", 4);
  EXPECT_EQ(hostile.getListenerVersion(std::string(ILcdAccessor::kTableSize - 4, 'q').c_str(), 3), 1);
}

TEST(LcdAccessorTest, TailWithoutDigitEndsTheTable) {
  // "n", then "::" whose NUL is followed by the table's closing NUL; bytes
  // after the end look like a second tail.
  TestAccessor a;
  std::memcpy(a.table(), "n\0::\0\0::3\0", 10);
  EXPECT_EQ(a.getListenerVersion("n", 3), 1) << "a tail without its digit is no tail";
  EXPECT_TRUE(a.removeListener("n", 3));
  EXPECT_TRUE(a.listListenerNames(nullptr, nullptr).empty());
  EXPECT_EQ(a.getListenerVersion("n", 3), 0);
}

TEST(LcdAccessorTest, MessageSizesAndTargetNames) {
  TestAccessor a;
  ASSERT_TRUE(a.addListener("t", 0, 0, '3'));
  EXPECT_EQ(write(a, message("t", ILcdAccessor::kMaxMessage), 8, 3, 0), ILcdAccessor::kDelivered);
  const std::uint8_t* data = nullptr;
  std::int32_t length = 0;
  ASSERT_TRUE(a.getMessage(data, length));
  EXPECT_EQ(length, ILcdAccessor::kMaxMessage);
  EXPECT_EQ(write(a, message("t"), 8, 3, 0), ILcdAccessor::kSlotBusy);
  a.clearMessage();
  EXPECT_EQ(write(a, message("t", ILcdAccessor::kMaxMessage + 1), 8, 3, 0), ILcdAccessor::kRefused);
  EXPECT_EQ(a.length(), 0u);

  // Names read back from the slot, and hostile slots.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t lengthWord;
    std::size_t capacity;
    const char* expected;  // null: refused
  };
  const Case cases[] = {
      {"short_string", {2, 0, 3, 'a', 'b', 'c'}, 6, 1024, "abc"},
      {"long_string", {12, 0, 0, 0, 2, 'h', 'i'}, 7, 1024, "hi"},
      {"name_past_message", {2, 0, 9, 'a', 'b', 'c'}, 6, 1024, nullptr},
      {"long_name_past_message", {12, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 6, 1024, nullptr},
      {"no_room_for_nul", {2, 0, 3, 'a', 'b', 'c'}, 6, 3, nullptr},
      {"other_marker", {0, 0, 3, 'a', 'b', 'c'}, 6, 1024, nullptr},
      {"one_byte", {2}, 1, 1024, nullptr},
      {"length_above_slot", {2, 0, 1, 'a'}, 40961, 1024, nullptr},
  };
  for (const Case& c : cases) {
    std::memcpy(a.segment() + ILcdAccessor::kMessageOffset, c.bytes.data(), c.bytes.size());
    a.setLength(c.lengthWord);
    char name[1024];
    const bool read = a.readTargetName(name, c.capacity);
    EXPECT_EQ(read, c.expected != nullptr) << c.name;
    if (read && c.expected != nullptr) EXPECT_STREQ(name, c.expected) << c.name;
  }
  a.setLength(40961);
  EXPECT_FALSE(a.getMessage(data, length)) << "a length above the slot is no message";
}

TEST(LcdAccessorTest, WriteMessageAnswersByListenerAndVersion) {
  struct Case {
    const char* name;
    bool listening;
    int swf;
    int expected;  // the sender's expected listener version
    int answer;
    bool kept;
  };
  const Case cases[] = {
      {"no_listener", false, 10, 3, ILcdAccessor::kRefused, false},
      {"same_version", true, 11, 3, ILcdAccessor::kDelivered, true},
      {"other_version_swf8", true, 8, 2, ILcdAccessor::kDelivered, true},
      {"other_version_swf10", true, 10, 2, ILcdAccessor::kRefused, true},
      {"other_version_swf11", true, 11, 2, ILcdAccessor::kRefused, false},
  };
  for (const Case& c : cases) {
    TestAccessor a;
    if (c.listening) ASSERT_TRUE(a.addListener("t", 0, 0, '3'));
    EXPECT_EQ(write(a, message("t", 10), c.swf, c.expected, 0), c.answer) << c.name;
    EXPECT_EQ(a.length() != 0, c.kept) << c.name;
  }
  // A target name that cannot be read back counts as delivered.
  TestAccessor a;
  const std::vector<std::uint8_t> unreadable = {2, 0, 50, 'x'};
  EXPECT_EQ(write(a, unreadable, 10, 3, 0), ILcdAccessor::kDelivered);
}

TEST(LcdAccessorTest, StaleMessageRemovesItsTargetsRecords) {
  TestAccessor a;
  ASSERT_TRUE(a.addListener("gone", 0, 0, '3'));
  ASSERT_TRUE(a.addListener("GONE", 1, 1, '3'));
  ASSERT_TRUE(a.addListener("stays", 0, 0, '3'));
  ASSERT_EQ(write(a, message("gone"), 10, 3, 0), ILcdAccessor::kDelivered);
  a.now += 300;
  EXPECT_FALSE(a.discardStaleMessage()) << "300 ms is not yet stale";
  a.now += 1;
  EXPECT_TRUE(a.discardStaleMessage());
  EXPECT_EQ(a.length(), 0u);
  EXPECT_EQ(a.getListenerVersion("gone", 3), 0) << "every record of the name went";
  EXPECT_EQ(a.getListenerVersion("stays", 0), 3);
  EXPECT_FALSE(a.discardStaleMessage());
}

// Another writer's stamp from the future would hold the slot for weeks.
TEST(LcdAccessorTest, AStampAheadOfTheLockTimeIsStale) {
  TestAccessor a;
  ASSERT_TRUE(a.addListener("ahead", 0, 0, '3'));
  ASSERT_EQ(write(a, message("ahead"), 10, 3, 0), ILcdAccessor::kDelivered);
  const std::uint32_t future = a.now + 0x40000000u;
  std::memcpy(a.segment() + ILcdAccessor::kTimeOffset, &future, 4);
  EXPECT_TRUE(a.discardStaleMessage());
  EXPECT_EQ(a.length(), 0u);
}

TEST(LcdAccessorTest, PerUserKeyOfUserZero) {
  EXPECT_EQ(hashUserId(0), 3071522579u);
  EXPECT_NE(hashUserId(1000), 0u);
}

}  // namespace
