// The group engine's messages from a neighbour on arbitrary bytes. The
// input is a script of messages, each a channel byte, a 16-bit length and
// the message: join messages go to the join reader (whose options must lie
// inside the message), member lists, prune probes and receive modes to a
// joined neighbour's control handler, announcements, requests and data to
// its posting handlers, have sets, interest, choke state, objects and
// requests to its replication handler. The top three bits of the channel
// byte repeat the message up to eight times, so that short inputs reach long
// sequences. The group lives on one instance for the whole run, so what
// peers send accumulates: the member table, the links and the postings must
// stay within their bounds, in count and in bytes.
#include <cstdint>
#include <cstring>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "tests/net/rtmfp/core/core_test_support.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Engine {
  rtmfp_test::RecordingPlatform platform;
  RTMFP::IAPIAdapter api;
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  RTMFP::IGroupAPIAdapter adapter;
  RTMFP::Instance* instance = new RTMFP::Instance(&platform, &api, &crypto, &metadata);
  RTMFP::PeerGroup* group = nullptr;
  Engine() {
    instance->setGroupsControllerFactory(&RTMFP::PeerGroupsController::make);
    group = static_cast<RTMFP::PeerGroup*>(instance->joinGroup("G:fuzz", nullptr, &adapter, nullptr));
    check(group != nullptr);
  }
};

Engine& engine() {
  static Engine* e = new Engine();
  return *e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Engine& e = engine();
  // A fresh joined link for each input: a message may close it.
  // The link retains its descriptor, and postings that name the link as a
  // holder may keep it past this input: both live on the heap.
  std::uint8_t descriptorBytes[34] = {0x21, 0x0f, 0xfe};
  auto* descriptor = new RTMFPUtil::Data(descriptorBytes, sizeof descriptorBytes);
  RTMFPUtil::UINT256 address;
  e.crypto.hashToUINT256(descriptorBytes, sizeof descriptorBytes, &address);
  auto* link = new RTMFP::Neighbor(e.group, descriptor, address, 0);
  descriptor->release();
  link->linkFlags = RTMFP::Neighbor::kJoined | RTMFP::Neighbor::kJoinSent;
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
    for (int repeat = (channel >> 5) + 1; repeat > 0 && !link->isClosed(); --repeat) {
    switch (channel % 5) {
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
    }
    }
    delete[] message;
    check(e.group->heardCount() <= RTMFP::PeerGroup::kMaxHeardRecords);
    check(e.group->linkCount() <= RTMFP::PeerGroup::kMaxLinks);
    check(e.group->postingCount() <= RTMFP::PeerGroup::kMaxPostings);
    check(e.group->postingBytes() <= RTMFP::PeerGroup::kMaxPostingBytes);
    check(link->peerHave().rangeCount() <= RTMFP::Neighbor::kMaxPeerHaveRanges);
  }
  link->close();
  link->release();
  return 0;
}
