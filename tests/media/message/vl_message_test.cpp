/*
 * Checks how a VLMessage classifies its type, lays out its header bytes, grows its payload buffer
 * and is cloned. Each test gets its messages from VLMessage::create, or from clone, and hands them
 * back through deleteMessage, one call per message. Expectations read the raw header and payload
 * bytes as well as the accessors, so they pin the byte layout and not just the values read back.
 */
#include "media/message/vl_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes header(const VLMessage& m) { return Bytes(m.header(), m.header() + VLMessage::kHeaderSize); }

TEST(VLMessageTest, KindsByType) {
  const struct {
    std::uint8_t type;
    VLMessageKind kind;
  } cases[] = {
      {8, VLMessageKind::kAudio}, {40, VLMessageKind::kAudio}, {9, VLMessageKind::kVideo},
      {41, VLMessageKind::kVideo}, {23, VLMessageKind::kType23}, {18, VLMessageKind::kData},
      {20, VLMessageKind::kData},  {0, VLMessageKind::kData},    {255, VLMessageKind::kData},
  };
  for (const auto& c : cases) {
    VLMessage* m = VLMessage::create(0);
    m->setType(c.type);
    // The cast makes a failure print the type as a number; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(VLMessage::kind(*m), c.kind) << int(c.type);
    VLMessage::deleteMessage(m);
  }
}

TEST(VLMessageTest, HeaderFieldsInTagOrder) {
  VLMessage* m = VLMessage::create(0);
  m->setType(9);
  m->setLength(0x01020304);  // cut to 24 bits
  m->setTimestamp(0x89ABCDEF);
  m->setStreamId((1u << 24) + 5);
  // Multi-byte fields are big-endian, but the timestamp's top byte follows its low 24 bits:
  // 0x89ABCDEF is stored as AB CD EF 89. The stream id keeps 24 bits, so (1 << 24) + 5 becomes 0,
  // 0, 5.
  EXPECT_EQ(header(*m), (Bytes{9, 0x02, 0x03, 0x04, 0xAB, 0xCD, 0xEF, 0x89, 0, 0, 5}));
  EXPECT_EQ(m->timestamp(), 0x89ABCDEFu);
  EXPECT_EQ(m->streamId(), 5u);
  EXPECT_EQ(m->length(), 0x020304u);
  VLMessage::deleteMessage(m);
}

TEST(VLMessageTest, EmptyMessageHasFourZeroBytesBeyondItsPayload) {
  VLMessage* m = VLMessage::create(0);
  EXPECT_EQ(m->length(), 0u);
  EXPECT_EQ(m->capacity(), 0u);
  EXPECT_EQ(m->leadingU32(), 0u);
  EXPECT_EQ(m->m_savedTimestamp, -1);
  EXPECT_EQ(m->m_savedCompositionTime, -1);
  VLMessage::deleteMessage(m);
}

TEST(VLMessageTest, AppendResizeAndReserve) {
  VLMessage* m = VLMessage::create(2);
  ASSERT_TRUE(m->append("ab", 2));
  ASSERT_TRUE(m->append("cde", 3));  // grows to exactly 5
  EXPECT_EQ(m->capacity(), 5u);
  EXPECT_EQ(Bytes(m->data(), m->data() + 5), (Bytes{'a', 'b', 'c', 'd', 'e'}));
  ASSERT_TRUE(m->append("", 0));
  EXPECT_EQ(m->length(), 5u);
  ASSERT_TRUE(m->resize(3));  // below capacity: only the length moves
  EXPECT_EQ(m->capacity(), 5u);
  EXPECT_EQ(m->length(), 3u);
  ASSERT_TRUE(m->reserve(4));  // keeps the first four bytes, zeros after them
  // Length is 3 here, yet 'd' survives from before the resize because reserve keeps bytes by
  // capacity, not by length. Reading eight bytes covers the four reserved and the four zeros
  // beyond them.
  EXPECT_EQ(Bytes(m->data(), m->data() + 8), (Bytes{'a', 'b', 'c', 'd', 0, 0, 0, 0}));
  VLMessage::deleteMessage(m);
}

TEST(VLMessageTest, CloneCopiesHeaderAndPayloadButNotLinks) {
  VLMessage* source = VLMessage::create(3);
  ASSERT_TRUE(source->append("xyz", 3));
  source->setType(8);
  source->setTimestamp(77);
  VLMessage* copy = source->clone(nullptr);
  EXPECT_EQ(header(*copy), header(*source));
  EXPECT_EQ(std::memcmp(copy->data(), "xyz", 3), 0);

  VLMessage* larger = VLMessage::create(10);
  ASSERT_TRUE(larger->append("0123456789", 10));
  larger->m_savedTimestamp = 5;
  larger->m_next = copy;
  // Given a target, clone fills and returns that same message. Only the source's three bytes are
  // overwritten, so '3' to '9' remain past the new length.
  ASSERT_EQ(source->clone(larger), larger);
  EXPECT_EQ(larger->capacity(), 10u);
  EXPECT_EQ(Bytes(larger->data(), larger->data() + 10), (Bytes{'x', 'y', 'z', '3', '4', '5', '6', '7', '8', '9'}));
  EXPECT_EQ(larger->length(), 3u);
  EXPECT_EQ(larger->m_savedTimestamp, 5);
  EXPECT_EQ(larger->m_next, copy);
  larger->m_next = nullptr;
  for (VLMessage* m : {source, copy, larger}) VLMessage::deleteMessage(m);
}

}  // namespace
