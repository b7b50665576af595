// DHCP messages: header bounds, option reading faults, the sorted option
// list and the round trip of a request.
#include "net/transport/discovery/dhcp_msg.h"

#include <gtest/gtest.h>

#include <vector>

#include "gc/system_alloc.h"

namespace {

// Builds a zero-filled message of the given size, with the four cookie bytes at 236 to 239. A size
// below 240 gets no cookie, since it would not fit.
std::vector<std::uint8_t> header(std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0);
  if (size >= 240) {
    bytes[236] = 99;
    bytes[237] = 130;
    bytes[238] = 83;
    bytes[239] = 99;
  }
  return bytes;
}

std::vector<std::uint8_t> codesOf(const DhcpMsg& message) {
  std::vector<std::uint8_t> codes;
  for (const DhcpOption* option = message.options(); option != nullptr; option = option->m_next)
    codes.push_back(option->m_code);
  return codes;
}

TEST(DhcpMsgTest, Parse) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool parses;
    std::vector<std::uint8_t> codes;  // options kept, in list order
  };
  auto with = [](std::vector<std::uint8_t> options) {
    std::vector<std::uint8_t> bytes = header(240);
    bytes.insert(bytes.end(), options.begin(), options.end());
    return bytes;
  };
  std::vector<std::uint8_t> badCookie = header(240);
  // Only the last cookie byte differs, so a parser that compared just the first three would
  // wrongly accept this case.
  badCookie[239] = 98;
  // A refused message may still leave options behind: in earlier_options_stay, 53 is read whole,
  // then 60 claims three bytes where one is left, so parse answers false with 53 in the list. Code
  // 255 does not stop the reading, and neither it nor 0 is followed by a length byte.
  const Case cases[] = {
      {"bare_header", header(240), true, {}},
      {"one_byte_short", std::vector<std::uint8_t>(239, 0), false, {}},
      {"wrong_cookie", badCookie, false, {}},
      {"zero_length_option", with({53, 0}), false, {}},
      {"length_past_the_end", with({53, 2, 5}), false, {}},
      {"code_without_length", with({43}), false, {}},
      {"earlier_options_stay", with({53, 1, 5, 60, 3, 'a'}), false, {53}},
      {"pads_and_end_take_no_length", with({0, 53, 1, 5, 255}), true, {53, 255, 0}},
      {"bytes_after_end_are_options", with({255, 60, 1, 'Q'}), true, {60, 255}},
  };
  for (const Case& c : cases) {
    DhcpMsg message;
    EXPECT_EQ(message.parse(c.bytes.data(), c.bytes.size()), c.parses) << c.name;
    // Checked for refused messages too, which pins what a failed parse leaves in the list.
    EXPECT_EQ(codesOf(message), c.codes) << c.name;
  }
}

TEST(DhcpMsgTest, OptionsAreKeptSortedWithPadsLast) {
  DhcpMsg message(1);  // brings 60 and 255
  message.addOption(new DhcpOption(0, 0, nullptr));
  const std::uint8_t one = 1;
  message.addOption(new DhcpOption(53, 1, &one));
  message.addOption(new DhcpOption(55, 1, &one));
  message.addOption(new DhcpOption(43, 1, &one));
  // The pad went in first and comes out last, while 43 went in last and comes out first, so
  // insertion order plays no part between different codes.
  EXPECT_EQ(codesOf(message), (std::vector<std::uint8_t>{43, 53, 55, 60, 255, 0}));
  const std::uint8_t two = 2;
  message.addOption(new DhcpOption(53, 1, &two));
  ASSERT_NE(message.findOption(53), nullptr);
  EXPECT_EQ(message.findOption(53)->m_data[0], 1) << "the first of a code is found first";
  EXPECT_EQ(message.findOption(54), nullptr);
}

TEST(DhcpMsgTest, RequestRoundTrips) {
  DhcpMsg request(1);
  request.m_secs = 0x0102;
  const char text[] = "tag=qpadreq";
  // The size leaves out the closing NUL, giving the 11 bytes counted in the length below.
  request.addOption(new DhcpOption(43, sizeof text - 1, text));
  std::size_t length = 0;
  std::uint8_t* bytes = request.serialize(length);
  ASSERT_NE(bytes, nullptr);
  // 240 + 43 (2 + 11) + 60 (2 + 32) + 255 (1).
  EXPECT_EQ(length, 240u + 13u + 34u + 1u);
  EXPECT_EQ(bytes[240], 43);
  EXPECT_EQ(bytes[length - 1], 255);
  EXPECT_EQ(bytes[8], 0x02) << "secs travel in host (little-endian) order";
  // A default message starts without options, as the bare_header case shows, so 60 and 255 in the
  // copy can only come from the parsed bytes.
  DhcpMsg copy;
  ASSERT_TRUE(copy.parse(bytes, length));
  EXPECT_EQ(copy.m_xid, request.m_xid);
  EXPECT_EQ(copy.m_op, 1);
  EXPECT_EQ(codesOf(copy), (std::vector<std::uint8_t>{43, 60, 255}));
  ASSERT_NE(copy.findOption(60), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.findOption(60)->m_data), copy.findOption(60)->m_length),
            "Quarn Sprax Proxy Auto-Discovery");
  // The caller owns the serialized buffer and gives it back here, after the last read of it.
  Vxgc::systemFree(bytes);
}

}  // namespace
