// net/rtmfp/core/groups_controller.cpp: the joined groups by specifier and
// the timer of the group layer's periodic round.
#include "net/rtmfp/core/groups_controller.h"

#include "net/rtmfp/core/group.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/util/list.h"

namespace RTMFP {

using RTMFPUtil::Object;

GroupsController::GroupsController(Instance* instance) : instance_(instance) {}

GroupsController::~GroupsController() = default;

bool GroupsController::start() {
  return instance_->scheduleTimer(kFirstRoundDelay, kRoundPeriod, &GroupsController::onRoundTimer, this, true) !=
         nullptr;
}

void GroupsController::onRoundTimer(RTMFPUtil::Timer*, std::uint32_t now, Object* context) {
  static_cast<GroupsController*>(context)->onRound(now);
}

namespace {

bool collectGroup(Object*, Object* value, void* context) {
  static_cast<RTMFPUtil::List*>(context)->append(value);
  return true;
}

}  // namespace

void GroupsController::close() {
  // A group's close may reach back into the table: empty it first and
  // close the groups from a list that holds them.
  closed_ = true;
  RTMFPUtil::List closing(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  groups_.enumerateKeysAndValues(&collectGroup, &closing);
  groups_.removeAll();
  for (std::int32_t node = closing.nextIndex(0); node > 0; node = closing.nextIndex(node))
    static_cast<Group*>(closing.objectAt(node))->close();
}

Group* GroupsController::joinGroup(RTMFPUtil::Data* specifier, RTMFPUtil::Data* authorization, void* groupAdapter,
                                   void* context) {
  if (closed_ || specifier == nullptr || groups_.valueForKey(specifier) != nullptr) return nullptr;
  Group* group = makeGroup(specifier, authorization, groupAdapter, context);
  if (group == nullptr) return nullptr;
  // Making the group may have joined another under the same specifier, or
  // closed the controller (the instance shut down from a callback).
  const bool stored =
      !closed_ && groups_.valueForKey(specifier) == nullptr && groups_.setValueForKey(group, specifier);
  if (!stored) group->close();
  group->release();
  return stored ? group : nullptr;
}

Group* GroupsController::groupForSpecifier(const RTMFPUtil::Data* specifier) const {
  return specifier != nullptr ? static_cast<Group*>(groups_.valueForKey(specifier)) : nullptr;
}

void GroupsController::forgetGroup(Group* group, const RTMFPUtil::Data* specifier) {
  if (group != nullptr && groupForSpecifier(specifier) == group) groups_.removeValueForKey(specifier);
}

}  // namespace RTMFP
