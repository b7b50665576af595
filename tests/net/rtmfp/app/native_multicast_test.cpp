// Native IP multicast datagrams: sealed datagrams open with the openssl
// command (AES-128-CBC, zero IV, no padding) and carry its HMAC-SHA-256 cut
// to 8 bytes; lengths, MACs and plaintext options are checked; address
// options are read by their length.
#include "net/rtmfp/app/native_multicast.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "net/rtmfp/util/vlu.h"

namespace rtmfp_native_multicast_test {

using Bytes = std::vector<std::uint8_t>;
using RTMFP::MulticastDatagramCodec;

// Checks the multicast datagram codec against the openssl command, then its length rule, its
// option reader and the address forms. A sealed datagram is the ciphertext followed by an 8-byte
// MAC over that ciphertext; opening gives the plaintext length, or -1 when the check fails. The
// codec needs its keys set before it seals or opens, while the length check and the announcement
// builder are static and need none.
std::string hexOf(const std::uint8_t* bytes, std::size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// Collects raw bytes with their count, so decrypted output may contain zeros. The exit status is
// not looked at: a failed command shows up as empty or wrong output in the comparison.
std::string run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The digest supplies the AES key from its first 16 bytes, and the identity text is the HMAC key.
// The digest bytes run 3, 10, 17 up to 220, all different, so taking the wrong part of it would
// change the key.
struct Keys {
  std::uint8_t digest[32];
  std::string identity = "G:010103010e0121636166";
  MulticastDatagramCodec codec;
  Keys() {
    for (int i = 0; i < 32; ++i) digest[i] = std::uint8_t(i * 7 + 3);
    codec.setKeys(digest, identity);
  }
};

TEST(RtmfpNativeMulticastTest, DatagramsOpenWithTheOpensslCommandAndCarryItsTruncatedMac) {
  Keys k;
  Bytes plain;
  for (int i = 0; i < 48; ++i) plain.push_back(std::uint8_t(i * 13));
  // Three whole blocks need no padding, so the sealed size is 48 + 8 = 56 bytes.
  Bytes sealed(plain.size() + 8);
  ASSERT_TRUE(k.codec.seal(plain.data(), std::uint32_t(plain.size()), sealed.data()));
  const std::string path = testing::TempDir() + "/p143_datagram.bin";
  // Only the ciphertext is written, without the MAC. The temporary stream is destroyed at the end
  // of this statement, which flushes and closes the file before openssl reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(sealed.data()), 48);
  const std::string decrypted = run("openssl enc -d -aes-128-cbc -iv 0 -nopad -K " + hexOf(k.digest, 16) + " -in " +
                                    path + " 2>/dev/null");
  EXPECT_EQ(Bytes(decrypted.begin(), decrypted.end()), plain);
  // The MAC covers the ciphertext, as the input is the same file. With -r the digest comes first
  // in the output, and its first 16 hex digits are the 8 bytes that the datagram keeps.
  const std::string mac = run("openssl dgst -sha256 -hmac '" + k.identity + "' -r " + path + " 2>/dev/null");
  EXPECT_EQ(mac.substr(0, 16), hexOf(sealed.data() + 48, 8));
  std::remove(path.c_str());

  Bytes opened(sealed.size());
  ASSERT_EQ(k.codec.open(sealed.data(), std::uint32_t(sealed.size()), opened.data()), 48);
  EXPECT_EQ(Bytes(opened.begin(), opened.begin() + 48), plain);
  // One bit off in the MAC or in the ciphertext: dropped.
  for (std::size_t at : {std::size_t(50), std::size_t(3)}) {
    Bytes forged = sealed;
    // Offset 50 lies in the MAC, which fills bytes 48 to 55, and offset 3 lies in the first cipher
    // block.
    forged[at] ^= 0x10;
    EXPECT_EQ(k.codec.open(forged.data(), std::uint32_t(forged.size()), opened.data()), -1);
  }
}

TEST(RtmfpNativeMulticastTest, OnlyWholeBlocksAndAMacUpTo8192BytesPass) {
  for (std::uint32_t length = 0; length <= 8200; ++length) {
    // Accepted lengths are 8, 24, 40 and so on up to 8184, which is 511 blocks plus the MAC. The
    // next step would be 8200, beyond the 8192 limit.
    const bool expected = length >= 8 && length <= 8184 && (length - 8) % 16 == 0;
    ASSERT_EQ(MulticastDatagramCodec::acceptableLength(length), expected) << length;
  }
  EXPECT_TRUE(MulticastDatagramCodec::acceptableLength(8));
  EXPECT_TRUE(MulticastDatagramCodec::acceptableLength(8184));
  // Sixteen bytes look like a whole block, but without the MAC only 8 bytes of ciphertext remain.
  EXPECT_FALSE(MulticastDatagramCodec::acceptableLength(16));
  EXPECT_FALSE(MulticastDatagramCodec::acceptableLength(8192));
  Keys k;
  Bytes empty(8);
  Bytes out(8);
  // An empty plaintext is valid and seals to a bare MAC. Opening it gives 0, which callers must
  // keep apart from the -1 of a refused datagram.
  ASSERT_TRUE(k.codec.seal(nullptr, 0, empty.data()));
  EXPECT_EQ(k.codec.open(empty.data(), 8, out.data()), 0);
}

TEST(RtmfpNativeMulticastTest, PlaintextOptionsAreGatheredUntilAMalformedOne) {
  std::uint8_t peer[32];
  for (int i = 0; i < 32; ++i) peer[i] = std::uint8_t(i);
  RTMFPUtil::Data announcement;
  ASSERT_TRUE(MulticastDatagramCodec::buildAnnouncement(peer, true, &announcement));
  // The codec adds no padding of its own, so the announcement has to fill whole blocks already.
  EXPECT_EQ(announcement.length() % 16, 0u);
  RTMFP::MulticastPlaintext read;
  read.read(announcement.bytes(), announcement.length());
  ASSERT_EQ(read.announcedPeers.size(), 1u);
  EXPECT_EQ(read.announcedPeers[0], Bytes(peer, peer + 32));
  EXPECT_TRUE(read.announceRequested);

  RTMFPUtil::Data stream;
  RTMFPUtil::appendOption(1, "cam", 3, &stream);
  RTMFPUtil::appendOption(13, "\x20\x01x", 3, &stream);
  RTMFPUtil::appendOption(13, "\x20\x02y", 3, &stream);
  // The length byte promises nine bytes and two follow. Reading stops there, but the name and both
  // fragments read before it are kept.
  const std::uint8_t broken[] = {0x09, 0x0d, 0x20};  // runs past the end
  stream.appendBytes(broken, sizeof broken);
  RTMFP::MulticastPlaintext fragments;
  fragments.read(stream.bytes(), stream.length());
  EXPECT_TRUE(fragments.haveStreamName);
  EXPECT_EQ(fragments.streamName, (Bytes{'c', 'a', 'm'}));
  EXPECT_EQ(fragments.fragments.size(), 2u);
}

TEST(RtmfpNativeMulticastTest, AddressOptionsAreReadByTheirLength) {
  RTMFP::NativeMulticastAddress address;
  // Six bytes are an IPv4 address and a port: 0x07d0 is 2000.
  const Bytes v4 = {224, 0, 0, 5, 0x07, 0xd0};
  ASSERT_TRUE(address.parse(v4.data(), 6));
  EXPECT_EQ(address.group().getPort(), 2000);
  EXPECT_FALSE(address.hasSource());
  // Four more bytes after the port name a source address. The option has no port for it, so the
  // source's port reads as 0.
  const Bytes v4source = {232, 1, 1, 1, 0x30, 0x39, 10, 0, 0, 1};
  ASSERT_TRUE(address.parse(v4source.data(), 10));
  EXPECT_TRUE(address.hasSource());
  EXPECT_EQ(address.source().getPort(), 0);
  // Eighteen bytes are an IPv6 address and a port, here 0x2710, or 10000.
  Bytes v6(18, 0);
  v6[0] = 0xff;
  v6[1] = 0x0e;
  v6[16] = 0x27;
  v6[17] = 0x10;
  EXPECT_TRUE(address.parse(v6.data(), 18));
  // 0x03ff is 1023, one below the lowest port accepted.
  const Bytes lowPort = {224, 0, 0, 5, 0x03, 0xff};
  EXPECT_FALSE(address.parse(lowPort.data(), 6));
  // The same bytes cut to 17 fit none of the forms, so they are refused by length.
  EXPECT_FALSE(address.parse(v6.data(), 17));
}

}  // namespace rtmfp_native_multicast_test
