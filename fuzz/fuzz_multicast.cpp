// Multicast streams and the application layer on arbitrary bytes. The
// input is a script of messages, each a channel byte, a 16-bit length and
// the message: stream options into the group's registry, control messages
// (availability maps, push masks, floors, pulls) and fragments from a
// neighbour of a receiving stream and of a publishing stream, specifiers,
// and IP multicast plaintexts sealed with the group's keys (so that they
// pass the MAC) into its manager, and server fill-in messages (fragments,
// availabilities, statistics requests); one channel moves the clock, and one
// makes a run of up to 65,535 fragments from the neighbour (flags, a 16-bit
// count, a payload), numbered on from the last, the shape of a message that
// never ends or of a flood of pushes. Further channels reach a real link on
// the in-process switch, whose flows to a second instance take the answers
// (pushes, pulled fragments, maps) and acknowledge them: its control and
// fragment messages, runs with the first-fragment flag on every fragment,
// many streams opened for one neighbour with a map on each, a flood of IP
// multicast datagrams full of fragments, and the switch's clock. The groups
// live for the whole run; each input gets fresh streams and neighbours on
// either instance. After every message the bytes charged to each party
// (the linked neighbour, the IP-multicast intake) and to each group stay
// within their budgets, and every stream's records within their bounds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/group_link.h"
#include "net/rtmfp/app/group_specifier.h"
#include "net/rtmfp/app/native_multicast.h"
#include "net/rtmfp/app/sprax_groups.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/groups/multicast_stream.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/sha256.h"
#include "net/rtmfp/util/vlu.h"
#include "tests/net/rtmfp/core/core_test_support.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// "G:" with multicast, member updates and 224.0.0.9:10000.
const char kSpecifier[] = "G:0101 011b 070ae00000092710";

struct Engine {
  rtmfp_test::InstanceFixture f;
  RTMFP::ISpraxGroupsControllerAdapter host;
  RTMFP::ISpraxGroupAdapter events;
  RTMFP::SpraxGroupsController* controller = new RTMFP::SpraxGroupsController(f.instance, &host, nullptr);
  RTMFP::SpraxGroup* member = nullptr;
  RTMFP::MulticastDatagramCodec codec;
  std::string specifier;
  Engine() {
    for (const char* c = kSpecifier; *c != 0; ++c)
      if (*c != ' ') specifier += *c;
    member = controller->joinGroup(specifier.c_str(), nullptr, &events);
    check(member != nullptr);
    member->retain();
    std::uint8_t digest[32];
    const std::string& identity = specifier;
    RTMFPUtil::sha256(identity.data(), std::uint32_t(identity.size()), digest);
    codec.setKeys(digest, identity);
  }
  RTMFP::PeerGroup* group() const { return member->manager()->group(); }
};

Engine& engine() {
  static Engine* e = new Engine();
  return *e;
}

// Plays every stream it is offered.
struct Player : RTMFP::IGroupAPIAdapter {
  void onNewStream(RTMFP::PeerGroup*, void*, RTMFP::RecvCast* stream) override { stream->play(this, 0); }
};

// A member and a peer linked on the switch; the peer publishes a stream the
// member plays, so that the member's multicast neighbour for the peer has
// flows both ways.
Player* player() {
  static auto* adapter = new Player();
  return adapter;
}

struct Linked : fuzz_group_link::GroupLink {
  RTMFP::SendCast* cast = nullptr;
  Linked() : GroupLink("G:fuzzlink", player(), player()) { check(member.group != nullptr && peer.group != nullptr); }
  // The member's multicast neighbour for the peer in the peer's stream,
  // linked and published again when a message closed them.
  RTMFP::MulticastPeer* streamPeer() {
    RTMFP::MulticastPeer* found = existing();
    if (found != nullptr) return found;
    if (link() == nullptr) return nullptr;
    if (cast != nullptr) {
      cast->close();
      cast->release();
    }
    cast = peer.group->publish(nullptr, 0);
    if (cast == nullptr) return nullptr;
    cast->attachNeighbors();
    net.runFor(2000);
    return existing();
  }
  // Each input starts with fresh streams on the link: the peer's stream
  // ends and the member's streams of the link (its copy of the peer's, and
  // the ones named "s<i>" a message opened) are removed.
  void freshStreams() {
    if (RTMFP::CastStream* mine = memberStream()) mine->remove();
    if (cast != nullptr) {
      cast->close();
      cast->release();
      cast = nullptr;
    }
    for (int i = 0; i < 64; ++i) {
      const std::string name = "s" + std::to_string(i);
      RTMFP::RecvCast* opened =
          member.group->receiveStreamForId(reinterpret_cast<const std::uint8_t*>(name.data()), std::uint32_t(name.size()));
      if (opened != nullptr) opened->remove();
    }
  }
  RTMFP::CastStream* memberStream() const {
    return cast != nullptr && cast->streamId() != nullptr ? member.group->streamForId(cast->streamId()) : nullptr;
  }
  RTMFP::MulticastPeer* existing() {
    RTMFP::Neighbor* link = neighborOfPeer();
    RTMFP::CastStream* stream = memberStream();
    if (link == nullptr || !link->isConnected() || stream == nullptr || stream->isClosed()) return nullptr;
    RTMFP::MulticastPeer* found = stream->neighborFor(link, false);
    return found != nullptr && !found->isClosed() && found->controlIn() != nullptr ? found : nullptr;
  }
};

Linked& linked() {
  static Linked* l = new Linked();
  return *l;
}

// Every stream of the group holds at most the record bound.
void checkStreams(RTMFP::PeerGroup* group) {
  check(group->account()->used() <= RTMFP::PeerGroup::kGroupBudget);
  check(group->streamCount() <= RTMFP::PeerGroup::kMaxStreams);
}

void checkStream(const RTMFP::CastStream* stream) {
  if (stream == nullptr) return;
  check(stream->fragmentCount() <= std::int32_t(RTMFP::CastStream::kMaxFragments));
}

// A fragment message: flags, number, remaining count when flagged, payload.
void fragmentMessage(std::uint8_t flags, std::uint64_t number, std::uint32_t remaining, const std::uint8_t* payload,
                     std::uint32_t length, RTMFPUtil::Data* out) {
  out->appendBytes(&flags, 1);
  RTMFPUtil::appendVLU(number, out);
  if ((flags & RTMFP::CastStream::kHasRemaining) != 0) RTMFPUtil::appendVLU(remaining, out);
  out->appendBytes(payload, length);
}

RTMFP::Neighbor* newNeighbor(RTMFP::PeerGroup* group, std::uint8_t tag) {
  std::uint8_t bytes[34] = {0x21, 0x0f, 0xfd, tag};
  auto* descriptor = new RTMFPUtil::Data(bytes, sizeof bytes);
  auto* neighbor = new RTMFP::Neighbor(group, descriptor, RTMFPUtil::UINT256(), 0);
  descriptor->release();
  neighbor->linkFlags = RTMFP::Neighbor::kJoined;
  return neighbor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Engine& e = engine();
  linked().net.forgetTraffic();
  linked().freshStreams();
  RTMFP::PeerGroup* group = e.group();
  // The manager lets go of the flood stream when it ends.
  if (RTMFP::RecvCast* flood = group->receiveStreamForId(reinterpret_cast<const std::uint8_t*>("flood"), 5)) {
    RTMFPUtil::ReleasePool hold;
    hold.add(flood->retain());
    flood->end(true);
    flood->remove();
  }
  RTMFPUtil::Data options;
  const std::uint8_t optionsType = 0x21;
  options.appendBytes(&optionsType, 1);
  RTMFPUtil::appendOption(1, "fuzz", 4, &options);
  auto* recv = new RTMFP::RecvCast(group);
  check(recv->initFromOptions(options.bytes(), options.length()));
  recv->play(nullptr, 0);
  auto* send = new RTMFP::SendCast(group);
  auto* id = new RTMFPUtil::Data("sent", 4);
  send->setStreamId(id);
  id->release();
  auto* fillin = new RTMFP::FillinState(e.member->manager(), recv, nullptr);
  RTMFP::Neighbor* link = newNeighbor(group, 1);
  RTMFP::MulticastPeer* recvPeer = recv->neighborFor(link, true);
  RTMFP::MulticastPeer* sendPeer = send->neighborFor(link, true);
  check(recvPeer != nullptr && sendPeer != nullptr);

  std::uint64_t runNumber = 0;
  const std::uint8_t* p = data;
  const std::uint8_t* end = data + size;
  while (end - p >= 3) {
    const std::uint8_t channel = p[0];
    std::size_t length = std::size_t(p[1]) << 8 | p[2];
    p += 3;
    if (length > std::size_t(end - p)) length = std::size_t(end - p);
    std::uint8_t* message = new std::uint8_t[length + 1];
    std::memcpy(message, p, length);
    message[length] = 0;
    p += length;
    const auto n = std::uint32_t(length);
    Linked& l = linked();
    switch (channel % 16) {
      case 0:
        group->openReceiveStream(message, n);
        break;
      case 1:
        if (!recvPeer->isClosed()) recvPeer->onControlMessage(message, n);
        break;
      case 2:
        if (!recvPeer->isClosed()) recvPeer->onDataMessage(message, n);
        break;
      case 3:
        if (!sendPeer->isClosed()) sendPeer->onControlMessage(message, n);
        break;
      case 4: {
        RTMFP::GroupSpecifier specifier;
        const bool valid = specifier.parse(reinterpret_cast<const char*>(message));
        const int kind = RTMFP::checkGroupSpecifier(reinterpret_cast<const char*>(message));
        check(!valid || kind != 0);
        break;
      }
      case 5: {
        std::uint32_t padded = (n + 15) / 16 * 16;
        if (padded + RTMFP::MulticastDatagramCodec::kMacSize > RTMFP::MulticastDatagramCodec::kMaxDatagram) break;
        std::uint8_t* plain = new std::uint8_t[padded + 16]();
        std::memcpy(plain, message, n);
        std::uint8_t* sealed = new std::uint8_t[padded + 16];
        check(e.codec.seal(plain, padded, sealed));
        e.controller->onMulticastDatagram(sealed, padded + RTMFP::MulticastDatagramCodec::kMacSize, nullptr, 1);
        delete[] sealed;
        delete[] plain;
        break;
      }
      case 6:
        e.f.platform.now += 10u * (n > 0 ? message[0] : 1);
        e.f.instance->fireTimers();
        break;
      case 7:
        send->write(message, n);
        break;
      case 8:
        fillin->onMessage(message, n);
        break;
      case 9: {
        if (n < 3 || recvPeer->isClosed()) break;
        const std::uint32_t count = std::uint32_t(message[1]) << 8 | message[2];
        for (std::uint32_t i = 0; i < count && !recvPeer->isClosed(); ++i) {
          const std::uint8_t flags = std::uint8_t((i == 0 ? message[0] : message[0] & ~RTMFP::CastStream::kFirst) |
                                                  RTMFP::CastStream::kHasRemaining);
          RTMFPUtil::Data fragment;
          fragment.appendBytes(&flags, 1);
          RTMFPUtil::appendVLU(++runNumber, &fragment);
          RTMFPUtil::appendVLU(count - 1 - i + (message[0] & 1) * 0xFFFF0000u, &fragment);
          fragment.appendBytes(message + 3, n - 3 < 1100 ? n - 3 : 1100);
          recvPeer->onDataMessage(fragment.bytes(), fragment.length());
        }
        break;
      }
      case 10:
      case 11: {
        // A control or a fragment message from the linked neighbour.
        RTMFP::MulticastPeer* peer = l.streamPeer();
        if (peer == nullptr) break;
        RTMFPUtil::ReleasePool hold;
        hold.add(peer->retain());
        if (channel % 16 == 10)
          peer->onControlMessage(message, n);
        else
          peer->onDataMessage(message, n);
        break;
      }
      case 12: {
        // A run from the linked neighbour with the first-fragment flag on
        // every fragment: flags, a 16-bit count, a 32-bit remaining count,
        // the payload.
        if (n < 7) break;
        RTMFP::MulticastPeer* peer = l.streamPeer();
        if (peer == nullptr) break;
        RTMFPUtil::ReleasePool hold;
        hold.add(peer->retain());
        const std::uint32_t count = std::uint32_t(message[1]) << 8 | message[2];
        const std::uint32_t remaining = std::uint32_t(message[3]) << 24 | std::uint32_t(message[4]) << 16 |
                                        std::uint32_t(message[5]) << 8 | message[6];
        static std::uint64_t number = 0;
        const auto flags = std::uint8_t(message[0] | RTMFP::CastStream::kFirst);
        for (std::uint32_t i = 0; i < count && !peer->isClosed(); ++i) {
          RTMFPUtil::Data one;
          fragmentMessage(flags, ++number, remaining, message + 7, n - 7 < 1100 ? n - 7 : 1100, &one);
          peer->onDataMessage(one.bytes(), one.length());
          check(peer->neighbor()->account()->used() <= RTMFP::PeerGroup::kNeighborBudget);
        }
        break;
      }
      case 13: {
        // Many streams for the linked neighbour: a count, then a map sent on
        // every stream named "s<i>" it opens.
        if (n < 1) break;
        RTMFP::Neighbor* link = l.neighborOfPeer();
        if (l.streamPeer() == nullptr || link == nullptr) break;
        RTMFPUtil::ReleasePool hold;
        hold.add(link->retain());
        for (std::uint32_t i = 0; i < (message[0] % 64) + 1u && link->isConnected(); ++i) {
          RTMFPUtil::Data options;
          const std::uint8_t type = RTMFP::MulticastPeer::kOptions;
          options.appendBytes(&type, 1);
          const std::string name = "s" + std::to_string(i);
          RTMFPUtil::appendOption(1, name.data(), std::uint32_t(name.size()), &options);
          RTMFP::CastStream* stream = l.member.group->openReceiveStream(options.bytes(), options.length(),
                                                                        link->account(), RTMFP::Neighbor::kMaxStreamsOpened);
          check(link->account()->streamsOpened <= RTMFP::Neighbor::kMaxStreamsOpened);
          if (stream == nullptr || stream->isClosed()) continue;
          RTMFP::MulticastPeer* peer = stream->neighborFor(link, true);
          if (peer != nullptr) peer->onControlMessage(message + 1, n - 1);
          checkStream(stream);
        }
        break;
      }
      case 14: {
        // A flood of IP-multicast datagrams: a count, flags, then the
        // payload of every fragment; each datagram carries as many
        // fragments as fit, numbered on.
        if (n < 2) break;
        static std::uint64_t number = 0;
        const std::uint32_t payload = n - 2 < 64 ? n - 2 : 64;
        for (std::uint32_t d = 0; d < (message[0] % 64) + 1u; ++d) {
          RTMFPUtil::Data plain;
          RTMFPUtil::appendOption(RTMFP::MulticastDatagramCodec::kOpenStream, "flood", 5, &plain);
          RTMFPUtil::appendOption(RTMFP::MulticastDatagramCodec::kStreamName, "flood", 5, &plain);
          while (plain.length() + payload + 32 < RTMFP::MulticastDatagramCodec::kMaxDatagram - 32) {
            RTMFPUtil::Data one;
            fragmentMessage(std::uint8_t(message[1] | RTMFP::CastStream::kHasRemaining), ++number, 1, message + 2,
                            payload, &one);
            RTMFPUtil::appendOption(RTMFP::MulticastDatagramCodec::kFragment, one.bytes(), one.length(), &plain);
          }
          std::uint32_t padded = (plain.length() + 15) / 16 * 16;
          std::vector<std::uint8_t> clear(padded, 0);
          std::memcpy(clear.data(), plain.bytes(), plain.length());
          std::vector<std::uint8_t> sealed(padded + RTMFP::MulticastDatagramCodec::kMacSize);
          check(e.codec.seal(clear.data(), padded, sealed.data()));
          e.controller->onMulticastDatagram(sealed.data(), std::uint32_t(sealed.size()), nullptr, 1);
          checkStream(group->receiveStreamForId(reinterpret_cast<const std::uint8_t*>("flood"), 5));
          check(e.member->manager()->multicastIntake()->used() <=
                RTMFP::SpraxGroupManager::kMulticastIntakeBudget);
        }
        break;
      }
      case 15:
        l.net.runFor(n > 0 ? 100u * (message[0] % 32) : 100u);
        break;
    }
    delete[] message;
    check(recv->fragmentCount() <= std::int32_t(RTMFP::CastStream::kMaxFragments));
    // Fragments from the neighbour stay within the byte budget; the server's
    // (fill-in) come from the input itself.
    check(recv->storedBytes() <= RTMFP::CastStream::kMaxStoredBytes + size);
    check(group->streamCount() <= RTMFP::PeerGroup::kMaxStreams);
    check(e.member->manager()->multicastIntake()->used() <= RTMFP::SpraxGroupManager::kMulticastIntakeBudget);
    checkStreams(group);
    // The linked neighbour's answers go out and are acknowledged as the
    // switch runs; what it made the member hold stays within its budget.
    l.net.runFor(1);
    if (RTMFP::Neighbor* link = l.neighborOfPeer()) {
      check(link->account()->used() <= RTMFP::PeerGroup::kNeighborBudget);
      check(link->account()->streamsOpened <= RTMFP::Neighbor::kMaxStreamsOpened);
    }
    checkStreams(l.member.group);
    checkStream(l.memberStream());
  }
  fillin->close();
  fillin->release();
  recv->remove();
  send->remove();
  recv->release();
  send->release();
  link->release();
  return 0;
}
