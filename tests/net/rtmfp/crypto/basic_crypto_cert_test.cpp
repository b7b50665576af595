/*
 * Checks how certificates and endpoint identities are read from and written to option lists. A
 * certificate yields its groups, static keys, host name and signed part, from which the peer id is
 * hashed. An identity is built from a peer id, host name and ancillary data, encoded as a
 * discriminator and read back. Objects are reused on purpose, since setting new content must
 * replace all of the old.
 */
#include "net/rtmfp/crypto/basic_crypto_cert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/rtmfp/crypto/basic_crypto_identity.h"
#include "net/rtmfp/util/sha256.h"
#include "net/rtmfp/util/vlu.h"

namespace {

using RTMFP::BasicCryptoCert;
using RTMFP::BasicCryptoIdentity;
using RTMFPUtil::Data;
using Bytes = std::vector<std::uint8_t>;

Bytes contentOf(const Data& data) { return Bytes(data.bytes(), data.bytes() + data.length()); }

// The ASSERT ends only this helper, not the calling test. An empty value encodes as length 1 and
// the type alone, so type 10 gives 01 0A.
void option(Data& list, std::uint32_t type, const Bytes& value) {
  ASSERT_TRUE(RTMFPUtil::appendOption(type, value.data(), std::uint32_t(value.size()), &list));
}

TEST(RtmfpBasicCryptoCertTest, ReadsGroupsKeysAndTheSignedPart) {
  // A static key of a group outside the table: keys claimed, none usable.
  Data unknownGroup;
  // The first byte of option 29 is the group, the rest the key. The flag reports that static keys
  // are present, while supportsGroup stays false even for group 7.
  option(unknownGroup, 29, {7, 0xAA, 0xBB});
  BasicCryptoCert cert;
  ASSERT_TRUE(cert.setBytes(unknownGroup.bytes(), unknownGroup.length()));
  EXPECT_EQ(cert.flags(), BasicCryptoCert::kHasStaticKeys);
  for (const std::int32_t group : {2, 5, 7, 14}) EXPECT_FALSE(cert.supportsGroup(group)) << group;

  // Host name, groups and a static key, then a marker and an ignored tail.
  Data signedPart;
  option(signedPart, 0, {'h', 'o', 's', 't'});
  option(signedPart, 29, {2, 0x11, 0x22, 0x33});
  Data whole;
  whole.appendData(&signedPart);
  const std::uint8_t marker = 0;
  // A zero byte reads as an option of length 0 and ends the signed part. The two options before it
  // take 6 bytes each, so signedLength is 12, and the options 10 and 21 behind it must have no
  // effect.
  whole.appendBytes(&marker, 1);
  option(whole, 10, {});
  option(whole, 21, {5});
  ASSERT_TRUE(cert.setBytes(whole.bytes(), whole.length()));
  EXPECT_EQ(cert.signedLength(), signedPart.length());
  EXPECT_FALSE(cert.acceptsAncillaryData());
  EXPECT_STREQ(cert.getHostName(), "host");
  std::uint32_t length = 0;
  const std::uint8_t* key = cert.getStaticKey(2, &length);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Bytes(key, key + length), (Bytes{0x11, 0x22, 0x33}));
  EXPECT_TRUE(cert.supportsGroup(2));
  EXPECT_FALSE(cert.supportsGroup(5));
  std::uint8_t peerId[32], expected[32];
  ASSERT_TRUE(cert.computePeerId(peerId));
  // Hashing only the signed part keeps the peer id the same whatever follows the marker.
  RTMFPUtil::sha256(signedPart.bytes(), signedPart.length(), expected);
  EXPECT_EQ(Bytes(peerId, peerId + 32), Bytes(expected, expected + 32));

  // Options 21 name groups when there are no static keys.
  Data named;
  option(named, 10, {});
  option(named, 21, {5});
  option(named, 21, {14});
  // The same object is loaded again. Group 2 came from the earlier static key, so its absence
  // below shows that old keys are dropped.
  ASSERT_TRUE(cert.setBytes(named.bytes(), named.length()));
  EXPECT_TRUE(cert.acceptsAncillaryData());
  EXPECT_EQ(cert.signedLength(), named.length());
  EXPECT_FALSE(cert.supportsGroup(2));
  EXPECT_TRUE(cert.supportsGroup(14));
  BasicCryptoCert staticOnly;
  ASSERT_TRUE(staticOnly.setBytes(whole.bytes(), whole.length()));
  // One certificate offers 5 and 14, the other only 2, so there is no common group and the result
  // is -1. Against itself the preferred 2 is still missing, and 14 is taken ahead of 5.
  EXPECT_EQ(BasicCryptoCert::chooseGroup(&cert, &staticOnly, 2), -1);
  EXPECT_EQ(BasicCryptoCert::chooseGroup(&cert, &cert, 2), 14);

  const std::uint8_t empty = 0;
  // Zero bytes behind a valid pointer make an empty certificate, while the null pointer in the
  // next test is refused.
  EXPECT_TRUE(cert.setBytes(&empty, 0));
  EXPECT_FALSE(cert.supportsGroup(2));
}

TEST(RtmfpBasicCryptoCertTest, MalformedBytesAndOrdering) {
  const Bytes malformed[] = {
      {0x05, 0x00, 0x01},  // runs past the end
      {0x81},              // truncated length
      {0x01, 0x15},        // option 21 without a group id
      {0x02, 0x81, 0x80},  // type cut off within the option
  };
  for (const Bytes& bytes : malformed) {
    BasicCryptoCert cert;
    EXPECT_FALSE(cert.setBytes(bytes.data(), std::uint32_t(bytes.size()))) << bytes.size();
  }
  BasicCryptoCert cert;
  EXPECT_FALSE(cert.setBytes(nullptr, 0));

  // The longer value only adds a marker, which is outside the signed part, so the ordering has to
  // look at all bytes. A value that is a prefix of another sorts first, and a certificate sorts
  // before null.
  const Bytes shorter{0x02, 0x0A, 0x01}, longer{0x02, 0x0A, 0x01, 0x00};
  BasicCryptoCert a, b;
  ASSERT_TRUE(a.setBytes(shorter.data(), 3));
  ASSERT_TRUE(b.setBytes(longer.data(), 4));
  EXPECT_EQ(BasicCryptoCert::compare(&a, &b), -1);
  EXPECT_EQ(BasicCryptoCert::compare(&b, &a), 1);
  EXPECT_EQ(BasicCryptoCert::compare(&a, nullptr), -1);
  BasicCryptoCert copy;
  ASSERT_TRUE(copy.copyFrom(&b));
  EXPECT_EQ(BasicCryptoCert::compare(&copy, &b), 0);
  EXPECT_FALSE(copy.copyFrom(nullptr));
}

TEST(RtmfpBasicCryptoIdentityTest, PeerIdTextAndDiscriminators) {
  BasicCryptoIdentity identity;
  ASSERT_TRUE(identity.setPeerIdText("ABcd"));
  std::uint32_t length = 0;
  const std::uint8_t* peerId = identity.getPeerId(&length);
  EXPECT_EQ(Bytes(peerId, peerId + length), (Bytes{0xAB, 0xCD}));
  EXPECT_STREQ(identity.getPeerIdText(), "abcd");
  // An odd number of digits, no hexadecimal digit at all, and one bad digit in a pair. A refused
  // text also clears the peer id set before it, rather than leaving the old one in place.
  for (const char* bad : {"ABC", "zz", "0g"}) {
    EXPECT_FALSE(identity.setPeerIdText(bad)) << bad;
    EXPECT_EQ(identity.getPeerId(nullptr), nullptr);
    EXPECT_EQ(identity.getPeerIdText(), nullptr);
  }

  BasicCryptoIdentity ancillary;
  const std::uint8_t nothing = 0;
  // Ancillary data that is set but empty is different from none: it still encodes as an option
  // with no value.
  ancillary.setAncillaryData(&nothing, 0);
  Data encoded;
  ASSERT_TRUE(ancillary.encode(&encoded));
  EXPECT_EQ(contentOf(encoded), (Bytes{0x01, 0x0A}));

  BasicCryptoIdentity full;
  const Bytes id{1, 2, 3};
  full.setPeerId(id.data(), 3);
  full.setHostName("h");
  full.setAncillaryData(id.data(), 1);
  // Emptied so that the bytes of the first identity cannot stand before the new ones.
  encoded.setLength(0);
  ASSERT_TRUE(full.encode(&encoded));
  // Peer id, host name and ancillary data follow in this order, each with its length first: 4
  // covers the type 0x0F and three bytes.
  EXPECT_EQ(contentOf(encoded), (Bytes{0x04, 0x0F, 1, 2, 3, 0x02, 0x00, 'h', 0x02, 0x0A, 1}));
  BasicCryptoIdentity back;
  ASSERT_TRUE(back.setFromDiscriminator(encoded.bytes(), encoded.length()));
  EXPECT_STREQ(back.getHostName(), "h");
  EXPECT_STREQ(back.getPeerIdText(), "010203");
  EXPECT_NE(back.getAncillaryData(&length), nullptr);
  EXPECT_EQ(length, 1u);

  // The option claims 5 bytes but only 2 follow.
  const Bytes overrun{0x05, 0x0F, 0x01};
  EXPECT_FALSE(back.setFromDiscriminator(overrun.data(), 3));
  EXPECT_FALSE(back.setFromDiscriminator(nullptr, 0));
}

}  // namespace
