// The group engine's messages from a neighbour on arbitrary bytes. The
// input is a script of messages, each a channel byte, a 16-bit length and
// the message: join messages go to the join reader (whose options must lie
// inside the message), member lists, prune probes and receive modes to the
// neighbour's control handler, announcements, requests and data to its
// posting handlers, have sets, interest, choke state, objects and requests
// to its replication handler; one channel asks for the member's own
// posting (its id is known here, not to the fuzzer) and one moves the
// switch's clock so that timers fire. The top three bits of the channel
// byte repeat the message 1 to 128 times, so that short inputs reach long
// sequences and floods. The neighbour is a real link on the in-process
// switch, with flows to a second instance that acknowledges what comes, so
// that answers queue back and are charged to the neighbour. The group
// lives for the whole run, so what peers send accumulates: after every
// message the bytes charged to the neighbour and to the group stay within
// their budgets, and the member table, the links, the postings and the
// have ranges within their bounds.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/group_link.h"
#include "net/rtmfp/util/sha256.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The member and a peer on the switch; the peer links to the member.
// The adapter outlives the link (it is made before the groups join).
RTMFP::IGroupAPIAdapter* quietAdapter() {
  static auto* adapter = new RTMFP::IGroupAPIAdapter();
  return adapter;
}

struct Engine : fuzz_group_link::GroupLink {
  std::uint8_t postingId[8];
  Engine() : GroupLink("G:fuzz", quietAdapter(), quietAdapter()) {
    check(member.group != nullptr && peer.group != nullptr);
    // A posting the member holds and does not offer: requests for it are
    // answered with 20,000 bytes each.
    std::vector<std::uint8_t> posting(20000, 0x5c);
    check(member.group->post(posting.data(), std::uint32_t(posting.size()), true));
    std::uint8_t digest[32];
    RTMFPUtil::sha256(posting.data(), std::uint32_t(posting.size()), digest);
    std::memcpy(postingId, digest, sizeof postingId);
  }
};

Engine& engine() {
  static Engine* e = new Engine();
  return *e;
}

void checkBounds(Engine& e, RTMFP::Neighbor* link) {
  RTMFP::PeerGroup* group = e.member.group;
  check(link->account()->used() <= RTMFP::PeerGroup::kNeighborBudget);
  check(group->account()->used() <= RTMFP::PeerGroup::kGroupBudget);
  check(group->heardCount() <= RTMFP::PeerGroup::kMaxHeardRecords);
  check(group->linkCount() <= RTMFP::PeerGroup::kMaxLinks);
  check(group->postingCount() <= RTMFP::PeerGroup::kMaxPostings);
  check(group->postingBytes() <= RTMFP::PeerGroup::kMaxPostingBytes);
  check(link->postingsAnnounced() <= RTMFP::Neighbor::kMaxPostingsAnnounced);
  check(link->peerHave().rangeCount() <= RTMFP::Neighbor::kMaxPeerHaveRanges);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Engine& e = engine();
  e.net.forgetTraffic();
  const std::uint8_t* p = data;
  const std::uint8_t* end = data + size;
  while (end - p >= 3) {
    const std::uint8_t channel = p[0];
    std::size_t length = std::size_t(p[1]) << 8 | p[2];
    p += 3;
    if (length > std::size_t(end - p)) length = std::size_t(end - p);
    // A copy of exactly the message, so reads past it show.
    std::uint8_t* message = new std::uint8_t[length + 1];
    std::memcpy(message, p, length);
    p += length;
    const auto n = std::uint32_t(length);
    RTMFP::Neighbor* link = e.link();
    if (link == nullptr) {
      delete[] message;
      break;
    }
    link->retain();
    const int repeats = 1 << (channel >> 5);
    for (int repeat = 0; repeat < repeats && !link->isClosed(); ++repeat) {
      switch (channel % 7) {
        case 0: {
          RTMFP::PeerGroupsController::JoinOptions options;
          if (RTMFP::PeerGroupsController::readJoin(message, n, &options))
            for (int i = 0; i < 4; ++i)
              if (options.value[i] != nullptr)
                check(options.value[i] >= message && options.value[i] + options.length[i] <= message + n);
          break;
        }
        case 1:
          link->onNeighborMessage(message, n);
          break;
        case 2:
          link->onPostingControlMessage(message, n);
          break;
        case 3:
          link->onPostingDataMessage(message, n);
          break;
        case 4:
          link->onReplicationMessage(message, n);
          break;
        case 5: {
          std::uint8_t request[9] = {RTMFP::Neighbor::kRequest};
          std::memcpy(request + 1, e.postingId, sizeof e.postingId);
          link->onPostingControlMessage(request, sizeof request);
          break;
        }
        case 6:
          e.net.runFor(n > 0 ? 100u * (message[0] % 32) : 100u);
          break;
      }
      // The answers go out and are acknowledged as the switch runs.
      e.net.runFor(1);
      checkBounds(e, link);
    }
    link->release();
    delete[] message;
  }
  return 0;
}
