// net/rtmfp/groups/group_orderers.cpp: comparisons of member records and
// neighbours.
#include "net/rtmfp/groups/group_orderers.h"

#include "net/rtmfp/groups/heard_record.h"
#include "net/rtmfp/groups/neighbor.h"

namespace RTMFP {

using RTMFPUtil::Key;
using RTMFPUtil::UINT256;

namespace {

// Turns collection keys back into member records or neighbours and compares one measure of each.
// The casts check nothing: a key must be the address of the Object part of the type the orderer
// expects. Measures are read from the live objects at each call, so the answer for the same two
// keys can change with a rate, rank or time.
const HeardRecord* record(Key key) {
  return static_cast<const HeardRecord*>(static_cast<const RTMFPUtil::Object*>(key));
}
const Neighbor* neighbor(Key key) { return static_cast<const Neighbor*>(static_cast<const RTMFPUtil::Object*>(key)); }

class SendRateOrderer : public RTMFPUtil::IOrderer {
 public:
  bool isOrderedBefore(Key a, Key b) const override {
    return neighbor(a)->replicationSendRate() < neighbor(b)->replicationSendRate();
  }
};

class ReceiveRateOrderer : public RTMFPUtil::IOrderer {
 public:
  bool isOrderedBefore(Key a, Key b) const override {
    return neighbor(a)->replicationReceiveRate() < neighbor(b)->replicationReceiveRate();
  }
};

class OptimismRankOrderer : public RTMFPUtil::IOrderer {
 public:
  bool isOrderedBefore(Key a, Key b) const override { return neighbor(a)->optimismRank < neighbor(b)->optimismRank; }
};

}  // namespace

// Subtraction wraps, so addresses behind the reference come last: with reference 10, address 12 is
// at distance 2 and sorts before address 5, which is almost a full ring away.
bool RingOrderer::isOrderedBefore(Key a, Key b) const {
  UINT256 da;
  UINT256 db;
  record(a)->address().subtract(reference_, da);
  record(b)->address().subtract(reference_, db);
  return da.isLessThan(db);
}

bool LatencyOrderer::isOrderedBefore(Key a, Key b) const {
  const std::uint32_t ra = record(a)->neighbor()->roundTripTime();
  const std::uint32_t rb = record(b)->neighbor()->roundTripTime();
  if (ra != rb) return ra < rb;
  UINT256 da;
  UINT256 db;
  UINT256::ringDistance(reference_, record(a)->address(), da);
  UINT256::ringDistance(reference_, record(b)->address(), db);
  // The operands are swapped on purpose: at equal round-trip times, distances 9 and 5 put the
  // record at 9 first.
  return db.isLessThan(da);
}

bool LastHeardOrderer::isOrderedBefore(Key a, Key b) const {
  // The signed difference survives clock wrap: 0xFFFFFFF0 against 0x10 gives -32, so the first is
  // older. It holds while the times lie less than 2^31 apart.
  return std::int32_t(record(a)->lastHeard - record(b)->lastHeard) < 0;
}

// Made on first use and kept for the life of the process: controllers on
// any instance share them, and they hold nothing.
RTMFPUtil::IOrderer* sendRateOrderer() {
  static SendRateOrderer* orderer = new SendRateOrderer;
  return orderer;
}
RTMFPUtil::IOrderer* receiveRateOrderer() {
  static ReceiveRateOrderer* orderer = new ReceiveRateOrderer;
  return orderer;
}
RTMFPUtil::IOrderer* optimismRankOrderer() {
  static OptimismRankOrderer* orderer = new OptimismRankOrderer;
  return orderer;
}

}  // namespace RTMFP
