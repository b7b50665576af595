// net/rtmfp/groups/group_posting.h: one posting of a group: a message
// flooded to every member, named by the first 8 bytes of the SHA-256 of
// its bytes, with the neighbours known to hold it and the fetch under way.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/party_account.h"
#include "net/rtmfp/util/sorted_collection.h"

namespace RTMFPUtil {
class Timer;
}

namespace RTMFP {

class Neighbor;

class GroupPosting : public RTMFPUtil::Object {
 public:
  static constexpr std::uint32_t kIdLength = 8;
  static constexpr std::uint32_t kFetchWindow = 120000;
  static constexpr std::uint8_t kHasData = 1;
  static constexpr std::uint8_t kQueued = 2;

  GroupPosting(RTMFPUtil::Data* id, std::uint32_t createdTime);
  ~GroupPosting() override;

  [[nodiscard]] RTMFPUtil::Data* id() const { return id_; }
  [[nodiscard]] RTMFPUtil::Data* data() const { return data_; }
  [[nodiscard]] std::uint32_t createdTime() const { return createdTime_; }
  [[nodiscard]] bool hasData() const { return (flags & kHasData) != 0; }
  // Keeps a copy of the first bytes given; false when it cannot.
  bool setData(const std::uint8_t* bytes, std::uint32_t length);
  // No data, no fetch running, and younger than 120 s.
  [[nodiscard]] bool needsFetch(std::uint32_t now) const;
  [[nodiscard]] RTMFPUtil::Set& holders() { return holders_; }
  [[nodiscard]] Neighbor* fetcher() const { return fetcher_; }
  void setFetcher(Neighbor* neighbor);
  [[nodiscard]] RTMFPUtil::Timer* fetchTimer() const { return fetchTimer_; }
  void setFetchTimer(RTMFPUtil::Timer* timer);

  // Charges the bytes the entry holds to the party that made it kept (a
  // neighbour announcing it or sending it unasked); given back when the
  // posting goes. Charges to one account only: a second party's charge
  // adds nothing.
  bool charge(RTMFPUtil::PartyAccount* account, std::uint32_t bytes);
  [[nodiscard]] RTMFPUtil::PartyAccount* chargedTo() const { return account_; }

  std::uint8_t flags = 0;
  // Its nodes in the group's age list, fetch queue and list of postings
  // without data (0 when not in it).
  std::int32_t ageNode = 0;
  std::int32_t fetchNode = 0;
  std::int32_t withoutDataNode = 0;
  // The neighbour whose announcement made the entry, while it waits for
  // data, and its node in that neighbour's list (not retained: the
  // neighbour clears both when it closes).
  Neighbor* announcer = nullptr;
  std::int32_t announcerNode = 0;

 private:
  RTMFPUtil::Data* id_;
  RTMFPUtil::Data* data_ = nullptr;
  std::uint32_t createdTime_;
  Neighbor* fetcher_ = nullptr;
  RTMFPUtil::Timer* fetchTimer_ = nullptr;
  RTMFPUtil::PartyAccount* account_ = nullptr;
  std::uint32_t charged_ = 0;
  RTMFPUtil::Set holders_{RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &RTMFPUtil::Object::retainIfNotNull,
                          &RTMFPUtil::Object::releaseIfNotNull};
};

}  // namespace RTMFP
