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
// never ends or of a flood of pushes. The group lives for the whole run; each
// input gets fresh streams and neighbours, whose records must stay within
// their bounds, in count and in bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "net/rtmfp/app/group_specifier.h"
#include "net/rtmfp/app/native_multicast.h"
#include "net/rtmfp/app/sprax_groups.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/groups/multicast_stream.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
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
  RTMFP::PeerGroup* group = e.group();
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
    switch (channel % 10) {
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
    }
    delete[] message;
    check(recv->fragmentCount() <= std::int32_t(RTMFP::CastStream::kMaxFragments));
    // Fragments from the neighbour stay within the byte budget; the server's
    // (fill-in) come from the input itself.
    check(recv->storedBytes() <= RTMFP::CastStream::kMaxStoredBytes + size);
    check(group->streamCount() <= RTMFP::PeerGroup::kMaxStreams);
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
