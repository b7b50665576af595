/*
 * Drives pairs of crypto adapters in one process through certificate exchange, session keying and
 * packet protection, and checks what each step accepts or refuses. Bytes that one adapter writes
 * are handed straight to the other, so no network is involved. The helpers run the handshake in
 * its required order: certificates, initiator component, responder component, completion by the
 * initiator. The resulting keys are then judged by whether a packet sealed by one end opens at the
 * other. Keys and certificates go back to the adapter that made them, while byte buffers are
 * copied into vectors and freed at once.
 */
#include "net/rtmfp/crypto/basic_crypto_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/rtmfp/crypto/basic_crypto_key.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "net/rtmfp/util/sha256.h"
#include "net/rtmfp/util/uint256.h"
#include "net/rtmfp/util/vlu.h"
#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using RTMFP::BasicCryptoAdapter;
using RTMFPUtil::Data;
using RTMFPUtil::Object;
using Bytes = std::vector<std::uint8_t>;

// Takes over a buffer the adapter handed out.
Bytes adopt(std::uint8_t* bytes, std::uint32_t length) {
  // The copy must come before the free. Afterwards the vector owns the bytes, so a test may stop
  // early at a failed assertion without leaking the adapter's buffer.
  Bytes out(bytes, bytes + length);
  rtmfpFree(bytes);
  return out;
}

Bytes ownCertificate(BasicCryptoAdapter& adapter) {
  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function that returns
  // void.
  EXPECT_TRUE(adapter.copyOwnCertificate(&bytes, &length));
  return adopt(bytes, length);
}

// Walks a list of options, each a variable-length length, then a type, then the value, where the
// length covers type and value. For the bytes 02 1D 02 the prefix is 1 and the length 2, so the
// type read is 29 and the next option starts 3 bytes further on.
std::vector<std::uint32_t> optionTypes(const Bytes& list) {
  std::vector<std::uint32_t> types;
  const std::uint8_t* at = list.data();
  const std::uint8_t* end = at + list.size();
  while (at < end) {
    std::uint32_t length = 0, type = 0;
    const std::uint32_t prefix = RTMFPUtil::vluDecodeField(at, &length, end);
    // A length that cannot be read gives an empty result, which fails the comparison with the
    // expected types; going on would not be sure to advance the position.
    if (prefix == 0) return {};
    // The type is read up to the end of this option, so it cannot run into the next one.
    RTMFPUtil::vluDecode32(at + prefix, &type, at + prefix + length);
    types.push_back(type);
    at += prefix + length;
  }
  return types;
}

// What one handshake leaves behind. Each key belongs to the adapter of its side and goes back
// through release(); the components are plain copies, kept so that tests can inspect them or send
// them again.
struct Session {
  Object* initiatorKey = nullptr;
  Object* responderKey = nullptr;
  Bytes initiatorComponent, responderComponent;
};

// One handshake's keying between two adapters; false when a step refuses.
bool agree(BasicCryptoAdapter& initiator, BasicCryptoAdapter& responder, Session& session) {
  const Bytes responderCert = ownCertificate(responder);
  const Bytes initiatorCert = ownCertificate(initiator);
  // Each end decodes the other's certificate: rCert describes the responder but is held by the
  // initiator, and iCert the reverse. That is why they are released crosswise at the end.
  Object* rCert = initiator.decodeCertificate(responderCert.data(), std::uint32_t(responderCert.size()));
  Object* iCert = responder.decodeCertificate(initiatorCert.data(), std::uint32_t(initiatorCert.size()));
  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  // ok short-circuits the steps, so a component is adopted only after the call that fills bytes
  // and length has succeeded, and a refusal never feeds stale output to the next step.
  bool ok = rCert != nullptr && iCert != nullptr &&
            initiator.makeInitiatorKeyingComponent(rCert, &session.initiatorKey, &bytes, &length);
  if (ok) {
    session.initiatorComponent = adopt(bytes, length);
    ok = responder.makeResponderKeyingComponent(iCert, session.initiatorComponent.data(),
                                                std::uint32_t(session.initiatorComponent.size()),
                                                &session.responderKey, &bytes, &length);
  }
  if (ok) {
    session.responderComponent = adopt(bytes, length);
    // The initiator's key was made in the first step but can only be finished here, once the
    // responder's component is known. The same key object is completed in place.
    ok = initiator.completeInitiatorKeying(rCert, session.responderComponent.data(),
                                           std::uint32_t(session.responderComponent.size()), session.initiatorKey);
  }
  // The certificates are needed only during keying; the session keys go on working after these
  // releases.
  initiator.releaseCertificate(rCert);
  responder.releaseCertificate(iCert);
  return ok;
}

// Each key must go back to the adapter that made it, so the order of the two adapters has to match
// the one given to agree().
void release(BasicCryptoAdapter& initiator, BasicCryptoAdapter& responder, Session& session) {
  initiator.releaseSessionKey(session.initiatorKey);
  responder.releaseSessionKey(session.responderKey);
}

// A packet from one key opens under the other.
bool crosses(BasicCryptoAdapter& from, Object* fromKey, BasicCryptoAdapter& to, Object* toKey) {
  // The message is 40 bytes, and the 15 bytes behind it are room for the padding that fills the
  // last 16-byte cipher block.
  std::uint8_t plaintext[40 + 15] = "a packet of the session";
  std::uint8_t wire[128], back[128];
  std::uint32_t wireLength = sizeof wire, backLength = sizeof back;
  // The decrypted length may exceed 40 because padding is left on the plaintext, so only the first
  // 40 bytes are compared. Null keys are allowed and select the startup key.
  return from.encryptPacket(fromKey, plaintext, 40, wire, &wireLength) &&
         to.decryptPacket(toKey, wire, wireLength, back, &backLength) && backLength >= 40 &&
         std::memcmp(back, plaintext, 40) == 0;
}

// Runs all four combinations of static and ephemeral ends. The rows show that the form of a
// component depends on the mode of the end that writes it: a static initiator sends 29 and 14
// where an ephemeral one sends 13, and a responder ends its list with 14 or 13 in the same way.
TEST(RtmfpBasicCryptoAdapterTest, EndpointsOfEveryModeAgree) {
  struct Case {
    const char* name;
    bool initiatorEphemeral, responderEphemeral;
    // Option types in the exact order they must appear in each component.
    std::vector<std::uint32_t> initiatorComponent, responderComponent;
  };
  const Case cases[] = {
      {"static", false, false, {29, 14, 26, 30}, {26, 30, 14}},
      {"ephemeral", true, true, {13, 26, 30}, {26, 30, 13}},
      {"static initiator", false, true, {29, 14, 26, 30}, {26, 30, 13}},
      {"ephemeral initiator", true, false, {13, 26, 30}, {26, 30, 14}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    BasicCryptoAdapter initiator(row.initiatorEphemeral, nullptr, nullptr);
    BasicCryptoAdapter responder(row.responderEphemeral, nullptr, nullptr);
    Session session;
    ASSERT_TRUE(agree(initiator, responder, session));
    EXPECT_EQ(optionTypes(session.initiatorComponent), row.initiatorComponent);
    EXPECT_EQ(optionTypes(session.responderComponent), row.responderComponent);
    EXPECT_TRUE(crosses(initiator, session.initiatorKey, responder, session.responderKey));
    EXPECT_TRUE(crosses(responder, session.responderKey, initiator, session.initiatorKey));
    // Ephemeral endpoints pick group 14 over the preferred group only when
    // 2 is not common; both offer 2 here.
    EXPECT_EQ(static_cast<RTMFP::BasicCryptoKey*>(session.initiatorKey)->getGroup(), 2);
    std::uint8_t nearI[32], farI[32], nearR[32], farR[32];
    // The nonces must mirror each other: what one end calls near is what the other calls far. The
    // last comparison rules out the trivial pass in which both nonces are the same.
    EXPECT_EQ(initiator.getNearNonce(nearI, 32, session.initiatorKey), 32u);
    initiator.getFarNonce(farI, 32, session.initiatorKey);
    responder.getNearNonce(nearR, 32, session.responderKey);
    responder.getFarNonce(farR, 32, session.responderKey);
    EXPECT_EQ(0, std::memcmp(nearI, farR, 32));
    EXPECT_EQ(0, std::memcmp(farI, nearR, 32));
    EXPECT_NE(0, std::memcmp(nearI, farI, 32));
    // Keys of another session do not open these packets.
    Session other;
    // The same two adapters key a second time, so a packet that fails to cross shows that keys
    // differ between sessions even when the endpoints do not, static ones included.
    ASSERT_TRUE(agree(initiator, responder, other));
    EXPECT_FALSE(crosses(initiator, session.initiatorKey, responder, other.responderKey));
    release(initiator, responder, other);
    release(initiator, responder, session);
  }
}

// Covers refusals on both sides of keying. A refused call must leave the key pointer null, so that
// a caller has nothing to release.
TEST(RtmfpBasicCryptoAdapterTest, KeyingRefusals) {
  BasicCryptoAdapter staticEnd(false, nullptr, nullptr);
  BasicCryptoAdapter responder(false, nullptr, nullptr);
  // A static initiator cannot key against a certificate without group 2.
  Data noGroup2;
  const std::uint8_t five = 5, fourteen = 14;
  // Two options 21 offer groups 5 and 14. The certificate is well formed and decodes; it is the
  // keying that has to fail.
  RTMFPUtil::appendOption(21, &five, 1, &noGroup2);
  RTMFPUtil::appendOption(21, &fourteen, 1, &noGroup2);
  Object* cert = staticEnd.decodeCertificate(noGroup2.bytes(), noGroup2.length());
  ASSERT_NE(cert, nullptr);
  Object* key = nullptr;
  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  EXPECT_FALSE(staticEnd.makeInitiatorKeyingComponent(cert, &key, &bytes, &length));
  EXPECT_EQ(key, nullptr);
  staticEnd.releaseCertificate(cert);

  // Responder side: a sound static component from the other end, then
  // variations of it.
  const Bytes initiatorCert = ownCertificate(staticEnd);
  Object* iCert = responder.decodeCertificate(initiatorCert.data(), std::uint32_t(initiatorCert.size()));
  // Builds a component from rows whose first byte is the option type and whose remaining bytes are
  // its value. {26, 0x02, 10} becomes an option 26 with flags 0x02 and HMAC length 10, and {26}
  // one with an empty value. Rows must not be empty, since option[0] is read unchecked.
  auto component = [](std::vector<Bytes> options) {
    Data list;
    for (const Bytes& option : options)
      RTMFPUtil::appendOption(option[0], option.data() + 1, std::uint32_t(option.size() - 1), &list);
    return Bytes(list.bytes(), list.bytes() + list.length());
  };
  struct Case {
    const char* name;
    Bytes component;
    bool accepted;
  };
  // An acceptable component names its group through exactly one option 13 or 29, and the group
  // must be one the responder supports. Options 26 and 30 may be missing, but when present they
  // need a value. An HMAC length must be 4 to 32 with an offer and 0 without one, which is why
  // {0x01, 0} passes and {0x01, 10} does not. The truncated list claims 5 bytes where 2 follow.
  const Case cases[] = {
      {"sound", component({{29, 2}, {26, 0x02, 10}, {30, 0x02}}), true},
      {"request without an offer", component({{29, 2}, {26, 0x01, 0}, {30, 0x02}}), true},
      {"no options 26 and 30", component({{29, 2}}), true},
      {"two options 13", component({{13, 2, 5}, {13, 2, 5}}), false},
      {"13 and 29", component({{13, 2, 5}, {29, 2}}), false},
      {"group 1", component({{29, 1}}), false},
      {"no group", component({{26, 0x02, 10}}), false},
      {"HMAC length 3", component({{29, 2}, {26, 0x04, 3}}), false},
      {"HMAC length 33", component({{29, 2}, {26, 0x04, 33}}), false},
      {"HMAC length without an offer", component({{29, 2}, {26, 0x01, 10}}), false},
      {"empty option 26", component({{29, 2}, {26}}), false},
      {"empty option 30", component({{29, 2}, {30}}), false},
      {"truncated list", {0x05, 0x1D, 0x02}, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Object* sessionKey = nullptr;
    const bool accepted = responder.makeResponderKeyingComponent(
        iCert, row.component.data(), std::uint32_t(row.component.size()), &sessionKey, &bytes, &length);
    EXPECT_EQ(accepted, row.accepted);
    if (accepted) {
      // Output bytes exist only after an accepted call, so only this branch frees them.
      rtmfpFree(bytes);
      responder.releaseSessionKey(sessionKey);
    } else {
      EXPECT_EQ(sessionKey, nullptr);
    }
  }
  responder.releaseCertificate(iCert);

  // Far public keys outside 2 … p − 2 are refused by the responder.
  BasicCryptoAdapter ephemeral(true, nullptr, nullptr);
  const Bytes ephemeralCert = ownCertificate(ephemeral);
  BasicCryptoAdapter ephemeralResponder(true, nullptr, nullptr);
  Object* eCert = ephemeralResponder.decodeCertificate(ephemeralCert.data(), std::uint32_t(ephemeralCert.size()));
  for (const std::uint8_t farKey : {0, 1}) {
    // Option 13 carries the group id followed by the public key, here group 2 and a key of one
    // byte.
    const Bytes offer = component({{13, 2, farKey}});
    Object* sessionKey = nullptr;
    EXPECT_FALSE(ephemeralResponder.makeResponderKeyingComponent(eCert, offer.data(), std::uint32_t(offer.size()),
                                                                 &sessionKey, &bytes, &length));
  }
  ephemeralResponder.releaseCertificate(eCert);
}

// A second responder keying chunk for a session whose keys are agreed (a
// copy, or one forged under the shared startup key) is refused and leaves
// the session's packet protection as it was.
TEST(RtmfpBasicCryptoAdapterTest, KeyingAnAgreedKeyAgainChangesNothing) {
  BasicCryptoAdapter initiator(false, nullptr, nullptr);
  BasicCryptoAdapter responder(false, nullptr, nullptr);
  Session session;
  ASSERT_TRUE(agree(initiator, responder, session));
  const Bytes responderCert = ownCertificate(responder);
  Object* rCert = initiator.decodeCertificate(responderCert.data(), std::uint32_t(responderCert.size()));
  Data forged;
  // The forged chunk is well formed and offers a 16-byte HMAC and sequence numbers, which the
  // agreed session may not be using. If any of it were applied before the refusal, the two ends
  // would disagree on the packet layout and the crossings below would fail.
  const std::uint8_t hmac[] = {0x04, 16}, sequence = 0x04;
  RTMFPUtil::appendOption(26, hmac, sizeof hmac, &forged);
  RTMFPUtil::appendOption(30, &sequence, 1, &forged);
  EXPECT_FALSE(initiator.completeInitiatorKeying(rCert, forged.bytes(), forged.length(), session.initiatorKey));
  EXPECT_FALSE(initiator.completeInitiatorKeying(rCert, session.responderComponent.data(),
                                                 std::uint32_t(session.responderComponent.size()),
                                                 session.initiatorKey));
  // Both directions are tried, since sending and receiving are protected separately.
  EXPECT_TRUE(crosses(responder, session.responderKey, initiator, session.initiatorKey));
  EXPECT_TRUE(crosses(initiator, session.initiatorKey, responder, session.responderKey));
  initiator.releaseCertificate(rCert);
  release(initiator, responder, session);
}

// The static end is given a host name and the ephemeral end is not, so each kind of discriminator
// can be seen to select one, the other or neither.
TEST(RtmfpBasicCryptoAdapterTest, CertificatesIdentitiesAndDiscriminators) {
  BasicCryptoAdapter staticEnd(false, "example.org", nullptr);
  BasicCryptoAdapter ephemeral(true, nullptr, nullptr);
  const Bytes cert = ownCertificate(staticEnd);
  EXPECT_EQ(optionTypes(cert), (std::vector<std::uint32_t>{29, 0}));
  EXPECT_EQ(optionTypes(ownCertificate(ephemeral)), (std::vector<std::uint32_t>{10, 14, 21, 21, 21}));
  std::uint8_t peerId[32];
  // The peer id is the SHA-256 of the certificate, here of all its bytes because nothing follows
  // the signed options. The identity text is the same hash in hexadecimal.
  RTMFPUtil::sha256(cert.data(), std::uint32_t(cert.size()), peerId);
  EXPECT_EQ(std::string(staticEnd.getIdentityText()), rtmfp_test::toHex(peerId, 32));

  Object* copy = ephemeral.decodeCertificate(cert.data(), std::uint32_t(cert.size()));
  // Zero means equal, as with memcmp. The certificate was decoded by the other adapter, so the
  // comparison goes by content and not by who holds the object.
  EXPECT_EQ(staticEnd.compareWithOwnCertificate(copy), 0);
  EXPECT_NE(ephemeral.compareWithOwnCertificate(copy), 0);
  Object* second = ephemeral.copyCertificate(copy);
  EXPECT_TRUE(ephemeral.certificatesEqual(copy, second));
  EXPECT_FALSE(ephemeral.certificatesEqual(nullptr, second));

  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 1;
  ASSERT_TRUE(ephemeral.encodeCertificateIdentity(copy, &bytes, &length));
  const Bytes byPeerId = adopt(bytes, length);
  ASSERT_EQ(byPeerId.size(), 34u);
  // The identity is one option of 34 bytes: a length byte of 33, the type byte and the 32-byte
  // peer id, hence the offset of 2.
  EXPECT_EQ(0, std::memcmp(byPeerId.data() + 2, peerId, 32));
  EXPECT_TRUE(staticEnd.isSelectedByDiscriminator(byPeerId.data(), 34));
  EXPECT_FALSE(ephemeral.isSelectedByDiscriminator(byPeerId.data(), 34));
  // Having no certificate is not an error: the call succeeds with a null buffer and length 0,
  // overwriting the values left by the call before.
  ASSERT_TRUE(ephemeral.encodeCertificateIdentity(nullptr, &bytes, &length));
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(length, 0u);
  ASSERT_TRUE(ephemeral.encodeIdentity(nullptr, &bytes, &length));
  EXPECT_EQ(length, 0u);

  struct Case {
    const char* name;
    Bytes discriminator;
    bool selectsStatic, selectsEphemeral;
  };
  // Every part of a discriminator has to match, so host name and ancillary data together select
  // neither end, though each alone selects one. The host name option has length 12, one type byte
  // and 11 characters. An empty list selects nobody, and the malformed one claims 9 bytes where 1
  // follows.
  const Case cases[] = {
      {"empty ancillary data", {0x01, 0x0A}, false, true},
      {"host name", {0x0C, 0x00, 'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'o', 'r', 'g'}, true, false},
      {"other host name", {0x02, 0x00, 'x'}, false, false},
      {"host name and ancillary data", {0x0C, 0x00, 'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'o', 'r', 'g', 0x01, 0x0A},
       false, false},
      {"nothing", {}, false, false},
      {"malformed", {0x09, 0x0F}, false, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // An empty vector may return a null data pointer. Any valid pointer with length 0 keeps this
    // row about an empty list rather than a null argument.
    const std::uint8_t* data = row.discriminator.empty() ? peerId : row.discriminator.data();
    EXPECT_EQ(staticEnd.isSelectedByDiscriminator(data, std::uint32_t(row.discriminator.size())), row.selectsStatic);
    EXPECT_EQ(ephemeral.isSelectedByDiscriminator(data, std::uint32_t(row.discriminator.size())),
              row.selectsEphemeral);
  }

  // Group addresses hash the peer id option.
  RTMFPUtil::UINT256 address, expected;
  ASSERT_TRUE(staticEnd.getOwnGroupAddress(&address));
  // The hash covers all 34 bytes, length and type included, and not just the 32 bytes of the peer
  // id.
  ASSERT_TRUE(staticEnd.hashToUINT256(byPeerId.data(), 34, &expected));
  EXPECT_TRUE(address.isEqual(expected));
  EXPECT_FALSE(staticEnd.hashToUINT256(nullptr, 0, &expected));
  ephemeral.releaseCertificate(copy);
  ephemeral.releaseCertificate(second);
}

TEST(RtmfpBasicCryptoAdapterTest, StartupPacketsNoncesAndKeyObjects) {
  BasicCryptoAdapter a(false, nullptr, nullptr), b(true, nullptr, nullptr);
  // Packets outside sessions open at any endpoint of the profile.
  EXPECT_TRUE(crosses(a, nullptr, b, nullptr));
  const std::uint8_t otherKey[16] = {0xEE};
  // Only b changes its startup key, so a packet from a, still sealed with the default, must no
  // longer open there.
  ASSERT_TRUE(b.setStartupKey(otherKey));
  EXPECT_FALSE(crosses(a, nullptr, b, nullptr));

  // The adapter keeps its own reference to the default key. Releasing that key, or null, through
  // releaseSessionKey must change nothing, so the same object comes back with a count of 1.
  Object* defaultKey = a.getDefaultSessionKey();
  a.releaseSessionKey(defaultKey);
  a.releaseSessionKey(nullptr);
  EXPECT_EQ(a.getDefaultSessionKey(), defaultKey);
  EXPECT_EQ(defaultKey->retainCount(), 1);

  Session session;
  BasicCryptoAdapter c(false, nullptr, nullptr);
  ASSERT_TRUE(agree(a, c, session));
  std::uint8_t buffer[16];
  // The return value is the number of bytes available or written: a null buffer of size 0 asks for
  // the full length of 32, a buffer of 16 gets 16, and without a key there are 0.
  EXPECT_EQ(a.getNearNonce(nullptr, 0, session.initiatorKey), 32u);
  EXPECT_EQ(a.getNearNonce(buffer, 16, session.initiatorKey), 16u);
  EXPECT_EQ(a.getFarNonce(buffer, 16, nullptr), 0u);

  std::uint8_t* signature = nullptr;
  std::uint32_t length = 0;
  ASSERT_TRUE(a.makeSignature(buffer, 16, &signature, &length));
  // The signature is the single byte X whatever is signed, so it proves nothing about the signer.
  EXPECT_EQ(adopt(signature, length), Bytes{'X'});
  release(a, c, session);
}

}  // namespace
