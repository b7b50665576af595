// net/rtmfp/groups/heard_record.h: one member of a group as the local peer
// has heard of it: its peer descriptor and group address, the neighbour
// bound to it while one exists, the endpoint addresses learned for it, when
// it was last known alive and the back-off of failed connection attempts.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/sorted_collection.h"
#include "net/rtmfp/util/uint256.h"

namespace RTMFP {

class Neighbor;

class HeardRecord : public RTMFPUtil::Object {
 public:
  static constexpr std::uint8_t kFlagHeardKnown = 2;
  static constexpr std::uint8_t kFlagExplicit = 4;
  static constexpr std::uint8_t kFlagHintOnly = 8;
  static constexpr std::uint32_t kInitialBackoff = 64;
  static constexpr std::uint32_t kMaxBackoff = 900;
  // At most this many endpoint addresses are kept for one member.
  static constexpr std::int32_t kMaxAddresses = 8;

  HeardRecord(RTMFPUtil::Data* descriptor, const RTMFPUtil::UINT256& address, std::int32_t now);
  ~HeardRecord() override;

  [[nodiscard]] RTMFPUtil::Data* descriptor() const { return descriptor_; }
  [[nodiscard]] const RTMFPUtil::UINT256& address() const { return address_; }
  [[nodiscard]] Neighbor* neighbor() const { return neighbor_; }
  // Retains the new neighbour (or none) and lets the former go.
  void setNeighbor(Neighbor* neighbor);
  [[nodiscard]] RTMFPUtil::Set& addresses() { return addresses_; }

  std::int32_t lastHeard = 0;
  std::uint32_t lastFailure = 0;
  std::uint32_t backoff = kInitialBackoff;
  std::uint8_t flags = 0;

 private:
  RTMFPUtil::Data* descriptor_;
  RTMFPUtil::UINT256 address_;
  Neighbor* neighbor_ = nullptr;
  RTMFPUtil::Set addresses_{RTMFPUtil::sockaddrLess, RTMFPUtil::sockaddrEqual, &RTMFPUtil::Object::retainIfNotNull,
                            &RTMFPUtil::Object::releaseIfNotNull};
};

}  // namespace RTMFP
