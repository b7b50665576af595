// net/rtmfp/core/groups_controller.cpp: the joined groups by specifier and
// the timer of the group layer's periodic round.
#include "net/rtmfp/core/groups_controller.h"

#include "net/rtmfp/core/group.h"
#include "net/rtmfp/core/instance.h"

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

// Stops at the first entry: its key and group.
struct FirstEntry {
  Object* key = nullptr;
  Object* value = nullptr;
};

bool takeFirst(Object* key, Object* value, void* context) {
  auto* first = static_cast<FirstEntry*>(context);
  first->key = key;
  first->value = value;
  return false;
}

}  // namespace

void GroupsController::close() {
  // A group's close may reach back into the table: each group leaves the
  // table, held here, before it is closed. Nothing is allocated, so no
  // group is let go unclosed when memory is short.
  closed_ = true;
  for (;;) {
    FirstEntry first;
    groups_.enumerateKeysAndValues(&takeFirst, &first);
    if (first.value == nullptr) break;
    first.key->retain();
    first.value->retain();
    const bool removed = groups_.removeValueForKey(first.key);
    first.key->release();
    static_cast<Group*>(first.value)->close();
    first.value->release();
    if (!removed) break;
  }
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
