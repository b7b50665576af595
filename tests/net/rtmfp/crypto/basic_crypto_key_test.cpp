/*
 * Tests the protection of single packets and the negotiation that decides its form. A key either
 * has a packet key set directly, as for startup packets, or is negotiated with a second key so
 * that both ends derive matching session keys. Plaintexts are then sealed by one key and opened by
 * the other, with packets damaged, cut, repeated or delayed on the way. A packet carries a
 * checksum or an HMAC, and a sequence number when that was agreed.
 */
#include "net/rtmfp/crypto/basic_crypto_key.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/rtmfp/util/aes_context.h"
#include "net/rtmfp/util/diffie_hellman.h"
#include "net/rtmfp/util/index_set.h"

namespace {

using RTMFP::BasicCryptoKey;
using RTMFPUtil::AESContext;
using RTMFPUtil::Data;
using Bytes = std::vector<std::uint8_t>;

const std::uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Two session keys negotiated with each other: HMACs of `macLength` bytes
// both ways (0: checksums) and sequence numbers when asked.
struct Pair {
  BasicCryptoKey* initiator = new BasicCryptoKey();
  BasicCryptoKey* responder = new BasicCryptoKey();
  // The order matters: policies first, because negotiation judges the peer's flags against them,
  // then the private keys and components, and the session keys last, because they depend on all of
  // these. EXPECT is used throughout since a gtest ASSERT cannot be used in a constructor.
  Pair(std::uint32_t macLength, bool sequences) {
    for (BasicCryptoKey* key : {initiator, responder}) {
      if (macLength != 0)
        key->setHMACPolicy(std::int32_t(macLength), 1, 2);
      else
        key->setHMACPolicy(0, 2, 0);
      // The first argument is the sending mode, the second the receiving mode. Receiving mode 2
      // demands the feature from the peer, and sending mode 2 refuses to provide it.
      key->setSequencePolicy(sequences ? 1 : 2, sequences ? 2 : 0);
    }
    // Both ends have the same policy, so the flags each would receive are the same too: 0x05 joins
    // the request bit 0x01 with the offer bit 0x04.
    const std::uint8_t hmacFlags = macLength != 0 ? 0x05 : 0x00;
    const std::uint8_t sequenceFlags = sequences ? 0x05 : 0x00;
    EXPECT_TRUE(responder->negotiateHMACAsResponder(hmacFlags, macLength));
    EXPECT_TRUE(responder->negotiateSequenceAsResponder(sequenceFlags));
    EXPECT_TRUE(initiator->negotiateHMACAsInitiator(hmacFlags, macLength));
    EXPECT_TRUE(initiator->negotiateSequenceAsInitiator(sequenceFlags));
    // Fixed, different private keys make the run repeatable.
    const std::uint8_t privateA[16] = {7}, privateB[16] = {9};
    EXPECT_TRUE(initiator->setStaticKey(2, privateA, 16));
    EXPECT_TRUE(responder->setStaticKey(2, privateB, 16));
    const Bytes publicA = publicKeyOf(*initiator);
    const Bytes publicB = publicKeyOf(*responder);
    auto* near = new Data("near", 4);
    auto* far = new Data("far", 3);
    // The components mirror each other: what is near for the initiator is far for the responder.
    // With the two swapped at one end, the derived keys would not match.
    initiator->setNearComponent(near);
    initiator->setFarComponent(far->bytes(), far->length());
    responder->setNearComponent(far);
    responder->setFarComponent(near->bytes(), near->length());
    // Drops the test's own references, and only after the bytes have been passed on as far
    // components.
    near->release();
    far->release();
    EXPECT_TRUE(initiator->computeSessionKeys(publicB.data(), std::uint32_t(publicB.size())));
    EXPECT_TRUE(responder->computeSessionKeys(publicA.data(), std::uint32_t(publicA.size())));
  }
  ~Pair() {
    // The keys are reference counted, so they are released and not deleted.
    initiator->release();
    responder->release();
  }
  static Bytes publicKeyOf(BasicCryptoKey& key) {
    std::uint32_t length = 0;
    const std::uint8_t* bytes = key.getPublicKey(&length);
    return Bytes(bytes, bytes + length);
  }
};

// Takes the plaintext by value because encrypt needs room for padding behind the message, while
// the length passed stays that of the message. The 64 extra bytes of wire hold up to 15 bytes of
// padding, a 32-byte MAC and the sequence number.
Bytes seal(BasicCryptoKey& key, Bytes plaintext) {
  const std::size_t n = plaintext.size();
  plaintext.resize(n + BasicCryptoKey::kMaximumPadding);
  Bytes wire(n + 64);
  // The length goes in as the capacity of the destination and comes out as the size of the packet.
  std::uint32_t length = std::uint32_t(wire.size());
  EXPECT_TRUE(key.encrypt(plaintext.data(), std::uint32_t(n), wire.data(), &length));
  wire.resize(length);
  return wire;
}

// A buffer as long as the packet is enough, since decryption only takes bytes away. The plaintext
// returned still has its padding, and callers that want only the verdict pass no destination.
bool open(BasicCryptoKey& key, const Bytes& wire, Bytes* plaintext = nullptr) {
  Bytes out(wire.size());
  std::uint32_t length = std::uint32_t(out.size());
  if (!key.decrypt(wire.data(), std::uint32_t(wire.size()), out.data(), &length)) return false;
  out.resize(length);
  if (plaintext != nullptr) *plaintext = out;
  return true;
}

TEST(RtmfpPacketProtectionTest, ChecksumOfWordsAndOddTail) {
  // Words are read high byte first, summed with the carry folded back, and inverted. An odd last
  // byte counts as the low half of a word: 0x0102 + 0x03 = 0x0105, inverted 0xFEFA. In the row of
  // eight words 0x8000 the sum 0x40000 folds to 4, giving 0xFFFB.
  const struct {
    Bytes bytes;
    std::uint16_t checksum;
  } cases[] = {
      {{0x01, 0x02, 0x03}, 0xFEFA},
      {{}, 0xFFFF},
      {{0xFF, 0xFF}, 0x0000},
      {{0x80, 0x00, 0x80, 0x00}, 0xFFFE},  // the carry folds back in
      // Past sixteen bytes words are summed in wider steps: the same sums.
      {Bytes(11, 0xFF), 0xFF00},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11}, 0xBFA6},
      {{0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00}, 0xFFFB},
      {{0x76, 0x70, 0xEB, 0x94, 0x0B, 0xD5, 0x33, 0x5F, 0x97, 0x3D, 0xAA, 0xD8, 0x61, 0x9B, 0x91, 0xFF, 0xC9,
        0x11, 0xF5, 0x7C, 0xCE, 0xD4, 0x58, 0xBB, 0xBF, 0x2C, 0xE0, 0x37, 0x53, 0xC9, 0xBD, 0xFA, 0x0F},
       0x91BE},
      {{0xF0, 0x16, 0x9D, 0xC9, 0x57, 0x56, 0x74, 0x06, 0x66, 0x76, 0xCF, 0xB0, 0xB4, 0xEB, 0x89, 0x02,
        0xC4, 0x42, 0x69, 0xDA, 0x1C, 0xF6, 0xBA, 0x66, 0xD3, 0xF8, 0xB6, 0xD4, 0xB1, 0x00, 0xA9, 0xEA,
        0x0E, 0x75, 0x5A, 0x5C, 0x2E, 0x82, 0x10, 0x24},
       0xA002},
  };
  for (const auto& row : cases)
    EXPECT_EQ(RTMFPUtil::packetChecksum(row.bytes.data(), std::uint32_t(row.bytes.size())), row.checksum);
}

TEST(RtmfpPacketProtectionTest, StartupLayoutAndLengths) {
  BasicCryptoKey key;
  ASSERT_TRUE(key.setPacketKey(kKey, 0));
  const Bytes one = seal(key, {0x42});
  // Two checksum bytes and one message byte are filled up to a single block with 13 bytes of 0xFF.
  ASSERT_EQ(one.size(), 16u);
  AESContext cipher;
  cipher.setKey(kKey, AESContext::kAES128, AESContext::kDecrypt);
  std::uint8_t block[16];
  // A packet of one block can be opened with the bare cipher, which shows the layout without
  // relying on decrypt itself.
  ASSERT_TRUE(cipher.decryptBlock(one.data(), block));
  Bytes body{0x42};
  body.insert(body.end(), 13, 0xFF);
  // The checksum covers the padding as well as the message, and stands in front with its high byte
  // first.
  const std::uint16_t checksum = RTMFPUtil::packetChecksum(body.data(), 14);
  EXPECT_EQ(block[0], checksum >> 8);
  EXPECT_EQ(block[1], checksum & 0xFF);
  EXPECT_EQ(Bytes(block + 2, block + 16), body);
  Bytes back;
  ASSERT_TRUE(open(key, one, &back));
  EXPECT_EQ(back, body);  // the padding stays for the packet parser

  // With the 2 checksum bytes, 14 bytes fill one block exactly and 15 spill over into a second.
  EXPECT_EQ(seal(key, Bytes(14, 1)).size(), 16u);
  EXPECT_EQ(seal(key, Bytes(15, 1)).size(), 32u);

  Bytes wire = seal(key, Bytes(40, 7));
  // 17 bytes are not a whole number of 16-byte blocks.
  EXPECT_FALSE(open(key, Bytes(wire.begin(), wire.begin() + 17)));
  wire[20] ^= 1;
  EXPECT_FALSE(open(key, wire));  // the checksum catches it
  // A destination too small for the result is never written past.
  Bytes plaintext(20 + 15, 3), destination(16);
  std::uint32_t length = 16;
  // 20 bytes and the checksum make 22, which needs 32 bytes on the wire where only 16 are offered.
  EXPECT_FALSE(key.encrypt(plaintext.data(), 20, destination.data(), &length));
  Bytes empty(16);
  EXPECT_FALSE(key.encrypt(empty.data(), 0, destination.data(), &length));
}

TEST(RtmfpPacketProtectionTest, NegotiatedHmacLengthsRoundTrip) {
  for (std::uint32_t macLength = 4; macLength <= 32; ++macLength) {
    SCOPED_TRACE(macLength);
    Pair pair(macLength, false);
    ASSERT_EQ(pair.initiator->hmacSendLength(), std::int32_t(macLength));
    const Bytes message{'h', 'e', 'l', 'l', 'o'};
    const Bytes wire = seal(*pair.initiator, message);
    // The five letters are padded to one block, and the MAC is added behind it without padding of
    // its own.
    EXPECT_EQ(wire.size(), 16 + macLength);
    Bytes back;
    ASSERT_TRUE(open(*pair.responder, wire, &back));
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 5), message);
    ASSERT_TRUE(open(*pair.initiator, seal(*pair.responder, message)));
    Bytes forged = wire;
    // The last byte belongs to the MAC, so the message itself is intact and only the MAC
    // comparison can refuse it.
    forged.back() ^= 0x80;
    EXPECT_FALSE(open(*pair.responder, forged));
    EXPECT_FALSE(open(*pair.responder, Bytes(wire.begin(), wire.end() - 1)));
  }
  // Sixteen bytes cannot carry a block and a 10-byte MAC.
  Pair pair(10, false);
  // Taking off the MAC would leave 6 bytes, less than one block.
  EXPECT_FALSE(open(*pair.responder, Bytes(16, 0)));
}

TEST(RtmfpPacketProtectionTest, SequenceNumbersRefuseReplaysAndLatePackets) {
  // The two rounds lie on either side of the edge of the receive window. With 36 as the newest
  // number, the missing 5 is 31 behind and still accepted; once 37 has arrived it is 32 behind and
  // refused as too late.
  for (const bool thirtySevenArrives : {false, true}) {
    SCOPED_TRACE(thirtySevenArrives);
    Pair pair(0, true);
    std::vector<Bytes> sent;
    // Sealing in order gives packet i the sequence number i, starting at 0.
    for (int i = 0; i <= 37; ++i) sent.push_back(seal(*pair.initiator, {std::uint8_t(i)}));
    for (int i = 0; i <= (thirtySevenArrives ? 37 : 36); ++i) {
      if (i == 5) continue;
      ASSERT_TRUE(open(*pair.responder, sent[i])) << i;
    }
    EXPECT_FALSE(open(*pair.responder, sent[3]));  // a replay
    EXPECT_EQ(open(*pair.responder, sent[5]), !thirtySevenArrives);
  }
  // The first packet carries sequence number 0 in one byte.
  Pair pair(0, true);
  const Bytes first = seal(*pair.initiator, {0x42});
  Bytes plaintext;
  ASSERT_TRUE(open(*pair.responder, first, &plaintext));
  // One block less the one-byte sequence number and the two checksum bytes leaves 13 bytes: the
  // message byte and 12 of padding.
  EXPECT_EQ(plaintext.size(), 16u - 1 - 2);
  EXPECT_EQ(plaintext[0], 0x42);
  EXPECT_TRUE(pair.responder->receivedSequence()->containsIndex(0));
}

TEST(RtmfpPacketProtectionTest, RefusedPacketLeavesTheReceiveSetAlone) {
  for (const std::uint32_t macLength : {0u, 10u}) {
    SCOPED_TRACE(macLength);
    Pair pair(macLength, true);
    const Bytes wire = seal(*pair.initiator, Bytes(30, 9));
    Bytes damaged = wire;
    damaged[20] ^= 0x10;  // MAC or checksum
    EXPECT_FALSE(open(*pair.responder, damaged));
    // A number may be recorded only after the packet has been verified. Otherwise a damaged copy
    // would use up the number, and the sound packet opened next would be refused as a replay.
    EXPECT_TRUE(pair.responder->receivedSequence()->isEmpty());
    EXPECT_TRUE(open(*pair.responder, wire));
    EXPECT_EQ(pair.responder->receivedSequence()->indexCount(), 1u);
  }
}

TEST(RtmfpPacketProtectionTest, NegotiationRefusals) {
  struct Case {
    const char* name;
    bool responder;
    std::int32_t receiveMode;
    std::uint8_t flags;
    std::uint32_t length;
    bool accepted;
  };
  // The flags and length are those received from the peer. A receiving mode of 2 is met by 0x02,
  // an offer to send on request, but not by 0x00 or by 0x01, which only asks for HMACs.
  const Case hmacCases[] = {
      {"a required HMAC the initiator never sends", true, 2, 0x00, 0, false},
      {"a required HMAC offered on request", true, 2, 0x02, 10, true},
      {"the initiator's request alone", true, 0, 0x01, 0, true},
      {"a required HMAC the responder does not send", false, 2, 0x01, 0, false},
  };
  for (const Case& row : hmacCases) {
    SCOPED_TRACE(row.name);
    BasicCryptoKey key;
    // Sending mode 0 lets the key honour a request, so the third row passes with a receiving mode
    // of 0.
    key.setHMACPolicy(10, 0, row.receiveMode);
    EXPECT_EQ(row.responder ? key.negotiateHMACAsResponder(row.flags, row.length)
                            : key.negotiateHMACAsInitiator(row.flags, row.length),
              row.accepted);
  }
  // Sequence numbers: the initiator refuses a request it will not honour.
  BasicCryptoKey never;
  never.setSequencePolicy(2, 0);
  EXPECT_FALSE(never.negotiateSequenceAsInitiator(0x01));
  BasicCryptoKey demanding;
  demanding.setSequencePolicy(0, 2);
  EXPECT_FALSE(demanding.negotiateSequenceAsResponder(0x01));
  EXPECT_TRUE(demanding.negotiateSequenceAsResponder(0x02));
  // Once sequence numbers are demanded and agreed, the set that tracks received numbers has to
  // exist before the first packet.
  EXPECT_NE(demanding.receivedSequence(), nullptr);
}

}  // namespace
