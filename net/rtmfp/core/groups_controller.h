// net/rtmfp/core/groups_controller.h: the group engine of an instance as the
// core drives it. The instance makes one on first use through the factory
// the group layer installs, starts its periodic round, asks it to join
// groups, makes it the application adapter of every new receive flow whose
// metadata marks it as a group flow, and closes it when shutting down.
// This class keeps the joined groups by specifier and runs the round's
// timer; the group layer derives from it to make the groups, to do the
// round and to handle its flows.
#pragma once
#include <cstdint>

#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/sorted_collection.h"
#include "net/rtmfp/util/timer.h"

namespace RTMFP {

class Group;
class Instance;

class GroupsController : public RTMFPUtil::Object, public IAPIAdapter {
 public:
  static constexpr std::int32_t kFirstRoundDelay = 1000;
  static constexpr std::int32_t kRoundPeriod = 10000;

  explicit GroupsController(Instance* instance);
  ~GroupsController() override;

  [[nodiscard]] Instance* getInstance() const { return instance_; }
  // Schedules the periodic round (its timer holds the controller); false
  // when the timer cannot be made.
  bool start();
  // Closes every group held and lets them go; a closed controller joins
  // no more groups.
  void close();
  // A new group registered under the specifier, held by the controller and
  // not retained for the caller; null for a missing specifier, when a group
  // with an equal specifier is already held, when none could be made, or
  // once the controller is closed (a group made while it closed is closed).
  Group* joinGroup(RTMFPUtil::Data* specifier, RTMFPUtil::Data* authorization, void* groupAdapter, void* context);
  [[nodiscard]] Group* groupForSpecifier(const RTMFPUtil::Data* specifier) const;
  // Removes the entry only while it names this very group.
  void forgetGroup(Group* group, const RTMFPUtil::Data* specifier);
  [[nodiscard]] std::int32_t groupCount() const { return groups_.count(); }

 protected:
  // The group layer makes and starts a group (one reference for the
  // caller), or gives null when it does not start.
  virtual Group* makeGroup(RTMFPUtil::Data* specifier, RTMFPUtil::Data* authorization, void* groupAdapter,
                           void* context) {
    return nullptr;
  }
  // One firing of the periodic round.
  virtual void onRound(std::uint32_t now) {}
  // The joined groups, keyed by specifier.
  [[nodiscard]] const RTMFPUtil::Dictionary& groups() const { return groups_; }

 private:
  static void onRoundTimer(RTMFPUtil::Timer* timer, std::uint32_t now, RTMFPUtil::Object* context);

  Instance* const instance_;
  bool closed_ = false;
  RTMFPUtil::Dictionary groups_{RTMFPUtil::dataLess, RTMFPUtil::dataEqual};
};

}  // namespace RTMFP
