// Tests of the instance's lookup tables from tags, discriminators, far
// addresses and peer keys to sessions.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/sockaddr.h"
#include "tests/net/rtmfp/core/core_test_support.h"

namespace {

using RTMFPUtil::Data;
using rtmfp_test::InstanceFixture;
using rtmfp_test::RecordingSession;

// Tests declare this before InstanceFixture, so the sessions outlive the instance and any table
// entries that still point to them.
struct Sessions {
  explicit Sessions(RTMFP::Instance* instance) : a(instance, "A"), b(instance, "B") {}
  RecordingSession a, b;
};

// The caller holds the reference to the new address and must release it.
RTMFPUtil::Sockaddr* ipv4(const char* text, std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  inet_pton(AF_INET, text, &in.sin_addr);
  auto* address = new RTMFPUtil::Sockaddr();
  address->setSockaddr(reinterpret_cast<sockaddr*>(&in));
  return address;
}

TEST(RtmfpInstanceLookupTest, RemovalsSpareASuccessorUnderTheSameKey) {
  Sessions s(nullptr);
  InstanceFixture f;
  // makeTag draws a tag and registers the session under it in one step; the caller gets a
  // reference of its own to release.
  Data* tag = f.instance->makeTag(&s.a);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->length(), 16u);
  EXPECT_EQ(f.instance->sessionForTag(tag), &s.a);
  f.instance->removeSessionForTag(&s.b, tag);
  EXPECT_EQ(f.instance->sessionForTag(tag), &s.a);
  // A null session removes whatever stands under the tag, whereas a session that is not the
  // registered one, as above, removes nothing.
  f.instance->removeSessionForTag(nullptr, tag);
  EXPECT_EQ(f.instance->sessionForTag(tag), nullptr);
  tag->release();

  auto* discriminator = new Data("peer", 4);
  f.instance->setSessionForDiscriminator(&s.a, discriminator);
  f.instance->setSessionForDiscriminator(&s.b, discriminator);
  // A's late removal must leave B, which has since taken over the key.
  f.instance->removeSessionForDiscriminator(&s.a, discriminator);
  EXPECT_EQ(f.instance->sessionForDiscriminator(discriminator), &s.b);
  f.instance->removeSessionForDiscriminator(&s.b, discriminator);
  EXPECT_EQ(f.instance->sessionForDiscriminator(discriminator), nullptr);
  discriminator->release();

  RTMFPUtil::Sockaddr* address = ipv4("127.0.0.1", 1935);
  f.instance->setSessionForAddress(&s.a, address);
  // Setting null does not clear the entry, as the lookup after the port is restored shows.
  f.instance->setSessionForAddress(nullptr, address);
  address->setPort(1936);  // the table keeps its own copy
  EXPECT_EQ(f.instance->sessionForAddress(address), nullptr);
  address->setPort(1935);
  EXPECT_EQ(f.instance->sessionForAddress(address), &s.a);
  f.instance->removeSessionForAddress(&s.b, address);
  EXPECT_EQ(f.instance->sessionForAddress(address), &s.a);
  address->release();
}

TEST(RtmfpInstanceLookupTest, PeersHoldSeveralSessionsAndFindSessionPrefersTheKey) {
  Sessions s(nullptr);
  InstanceFixture f;
  auto* peer = new Data("peer-key", 8);
  EXPECT_EQ(f.instance->sessionForPeer(peer), nullptr);
  ASSERT_TRUE(f.instance->addSessionForPeer(&s.a, peer));
  ASSERT_TRUE(f.instance->addSessionForPeer(&s.b, peer));
  f.instance->removeSessionForPeer(&s.a, peer);
  EXPECT_EQ(f.instance->sessionForPeer(peer), &s.b);

  RTMFPUtil::Sockaddr* unknown = ipv4("10.0.0.1", 1);
  RTMFPUtil::Sockaddr* known = ipv4("10.0.0.2", 2);
  f.instance->setSessionForAddress(&s.a, known);
  RTMFPUtil::List addresses(&RTMFPUtil::Object::retainIfNotNull, &RTMFPUtil::Object::releaseIfNotNull);
  addresses.append(unknown);
  addresses.append(known);
  // The first address leads to no session, so the search goes on to the second.
  EXPECT_EQ(f.instance->findSession(nullptr, &addresses), &s.a);
  // The key leads to B and wins, although the address list still leads to A.
  EXPECT_EQ(f.instance->findSession(peer, &addresses), &s.b);
  EXPECT_EQ(f.instance->findSession(nullptr, nullptr), nullptr);

  f.instance->removeSessionForPeer(&s.b, peer);
  EXPECT_EQ(f.instance->sessionForPeer(peer), nullptr);
  // A key without sessions ends the search: it does not fall back to the addresses, though known
  // still leads to A.
  EXPECT_EQ(f.instance->findSession(peer, &addresses), nullptr);
  unknown->release();
  known->release();
  peer->release();
}

// A session that owns the peer key it was registered under.
class KeyedSession : public RecordingSession {
 public:
  // Takes over the caller's reference to key and gives it up in the destructor.
  KeyedSession(RTMFP::Instance* instance, Data* key) : RecordingSession(instance), peerKey(key) {}
  ~KeyedSession() override { peerKey->release(); }
  Data* const peerKey;
};

// A closing session names itself and its own key; when the peer set held
// its last reference, both die with the removal and must not be used after.
TEST(RtmfpInstanceLookupTest, PeerRemovalOutlivesTheSessionItReleases) {
  InstanceFixture f;
  RecordingSession first(nullptr, "A");
  auto* firstKey = new Data("peer-key", 8);
  ASSERT_TRUE(f.instance->addSessionForPeer(&first, firstKey));
  // Equal bytes in a separate object, so both sessions share one peer entry while this key belongs
  // to last.
  auto* last = new KeyedSession(f.instance, new Data("peer-key", 8));
  ASSERT_TRUE(f.instance->addSessionForPeer(last, last->peerKey));
  f.instance->removeSessionForPeer(&first, firstKey);
  firstKey->release();
  // Leaves the peer set with the only reference, so the removal below destroys last and its key
  // during the call.
  last->release();
  f.instance->removeSessionForPeer(last, last->peerKey);
  Data probe("peer-key", 8);
  EXPECT_EQ(f.instance->sessionForPeer(&probe), nullptr);
}

TEST(RtmfpInstanceLookupTest, TagDrawsThatAlwaysCollideGiveUp) {
  Sessions s(nullptr);
  InstanceFixture f;
  f.crypto.fixedRandom = true;
  Data* first = f.instance->makeTag(&s.a);
  ASSERT_NE(first, nullptr);
  // Every draw gives the same tag, already taken by A, so makeTag returns null rather than replace
  // that entry or draw for ever.
  EXPECT_EQ(f.instance->makeTag(&s.b), nullptr);
  EXPECT_EQ(f.instance->sessionForTag(first), &s.a);
  first->release();
}

}  // namespace
