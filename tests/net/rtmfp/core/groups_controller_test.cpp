// The groups controller as the instance drives it: made through the group
// layer's factory on first use, its periodic round, joins by specifier,
// closing at shutdown, and a start that fails.
#include "net/rtmfp/core/groups_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/rtmfp/core/group.h"
#include "tests/net/rtmfp/core/core_test_support.h"
#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using rtmfp_test::InstanceFixture;

// The factory is a plain function that gets only the instance, so it and the logged classes below
// reach this record through gGroupsLog.
struct GroupsLog {
  // One entry for each call of makeGroup, as specifier|authorization with - for null, so G:01
  // joined with key reads G:01|key.
  std::vector<std::string> joins;
  std::vector<std::uint32_t> rounds;
  int controllersMade = 0;
  int controllersDestroyed = 0;
  int groupsClosed = 0;
  int groupsDestroyed = 0;
  bool refuseGroups = false;
  // Runs inside the group layer's making of a group, as its callbacks may.
  std::function<void()> duringMake;
  // Runs inside the factory, before the controller is made.
  std::function<void()> duringFactory;
};

// Must be set whenever a logged group or controller is made or destroyed, because even their
// destructors write through it. A test therefore declares GroupsFixture before InstanceFixture,
// and the instance is torn down while the record is still there.
GroupsLog* gGroupsLog = nullptr;

class LoggedGroup : public RTMFP::Group {
 public:
  using Group::Group;
  ~LoggedGroup() override { ++gGroupsLog->groupsDestroyed; }
  void close() override { ++gGroupsLog->groupsClosed; }
};

std::string specifierText(const RTMFPUtil::Data* data) {
  return data == nullptr ? "-" : std::string(reinterpret_cast<const char*>(data->bytes()), data->length());
}

class LoggedController : public RTMFP::GroupsController {
 public:
  using GroupsController::GroupsController;
  ~LoggedController() override { ++gGroupsLog->controllersDestroyed; }

 protected:
  // The join is recorded before the hook runs or a refusal takes effect, so joins refused here
  // show up in the log too.
  RTMFP::Group* makeGroup(RTMFPUtil::Data* specifier, RTMFPUtil::Data* authorization, void*, void*) override {
    gGroupsLog->joins.push_back(specifierText(specifier) + "|" + specifierText(authorization));
    // The exchange empties the hook before calling it, so a join made from inside the hook cannot
    // run it again.
    if (gGroupsLog->duringMake) std::exchange(gGroupsLog->duringMake, nullptr)();
    return gGroupsLog->refuseGroups ? nullptr : new LoggedGroup(getInstance());
  }
  void onRound(std::uint32_t now) override { gGroupsLog->rounds.push_back(now); }
};

// While set, the controller is made with every block given and then left
// to meet the allocator's refusals when it starts.
rtmfp_test::CountingAllocator* gStartAllocator = nullptr;

RTMFP::GroupsController* makeLoggedController(RTMFP::Instance* instance) {
  ++gGroupsLog->controllersMade;
  if (gGroupsLog->duringFactory) std::exchange(gGroupsLog->duringFactory, nullptr)();
  // Suspended only around the construction: the new below succeeds, and refusals resume by the
  // time the instance starts the controller.
  if (gStartAllocator != nullptr) gStartAllocator->setSuspended(true);
  auto* controller = new LoggedController(instance);
  if (gStartAllocator != nullptr) gStartAllocator->setSuspended(false);
  return controller;
}

struct GroupsFixture {
  GroupsLog log;
  GroupsFixture() { gGroupsLog = &log; }
  ~GroupsFixture() { gGroupsLog = nullptr; }
};

TEST(RtmfpGroupsControllerTest, JoinsGoToOneControllerHeldUntilTheInstanceEnds) {
  GroupsFixture g;
  {
    InstanceFixture f;
    // Only its address matters, as a non-null argument; LoggedController ignores it.
    int adapter = 0;
    // Without the group layer's factory there are no groups.
    EXPECT_FALSE(f.instance->enableGroups());
    EXPECT_EQ(f.instance->joinGroup("G:01", nullptr, &adapter, nullptr), nullptr);

    f.instance->setGroupsControllerFactory(&makeLoggedController);
    EXPECT_EQ(f.instance->joinGroup(nullptr, nullptr, &adapter, nullptr), nullptr);
    EXPECT_EQ(f.instance->joinGroup("G:01", nullptr, nullptr, nullptr), nullptr);
    // A join without specifier or adapter is turned down before the factory is called.
    EXPECT_EQ(g.log.controllersMade, 0);

    RTMFP::Group* first = f.instance->joinGroup("G:01", "key", &adapter, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getInstance(), f.instance);
    EXPECT_EQ(first->retainCount(), 1);  // held by the controller alone
    // An equal specifier is refused before any group is made.
    EXPECT_EQ(f.instance->joinGroup("G:01", nullptr, &adapter, nullptr), nullptr);
    EXPECT_NE(f.instance->joinGroup("G:02", nullptr, &adapter, nullptr), nullptr);
    g.log.refuseGroups = true;
    EXPECT_EQ(f.instance->joinGroup("G:03", nullptr, &adapter, nullptr), nullptr);
    // The second G:01 is missing because it never got as far as makeGroup, while G:03 is listed
    // because makeGroup itself refused it.
    EXPECT_EQ(g.log.joins, (std::vector<std::string>{"G:01|key", "G:02|-", "G:03|-"}));
    EXPECT_TRUE(f.instance->enableGroups());
    EXPECT_EQ(g.log.controllersMade, 1);
    RTMFP::GroupsController* controller = f.instance->groupsController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->groupCount(), 2);
    const RTMFPUtil::Data key("G:01", 4);
    // Found by content: key is a separate object holding the same four bytes.
    EXPECT_EQ(controller->groupForSpecifier(&key), first);

    // The round runs 1000 ms after the controller started, then every 10 s.
    for (std::uint32_t now : {999u, 1000u, 10999u, 11000u, 21000u}) {
      f.platform.now = now;
      f.instance->fireTimers();
    }
    // 999 and 10999 each come one millisecond early and leave no entry.
    EXPECT_EQ(g.log.rounds, (std::vector<std::uint32_t>{1000, 11000, 21000}));

    // Shutting down closes every group once; nothing joins afterwards.
    f.instance->shutdown();
    EXPECT_EQ(g.log.groupsClosed, 2);
    EXPECT_EQ(g.log.groupsDestroyed, 2);
    EXPECT_EQ(controller->groupCount(), 0);
    EXPECT_EQ(f.instance->joinGroup("G:04", nullptr, &adapter, nullptr), nullptr);
    f.instance->shutdown();
    // A closed controller stays with the instance, so the pointer taken above remains usable until
    // the inner scope ends.
    EXPECT_EQ(g.log.controllersDestroyed, 0);
  }
  EXPECT_EQ(g.log.groupsClosed, 2);
  EXPECT_EQ(g.log.controllersDestroyed, 1);
}

TEST(RtmfpGroupsControllerTest, AControllerThatCannotStartIsDropped) {
  GroupsFixture g;
  InstanceFixture f;
  f.instance->setGroupsControllerFactory(&makeLoggedController);
  {
    rtmfp_test::CountingAllocator allocator;
    allocator.setRefuseAll(true);
    gStartAllocator = &allocator;
    EXPECT_FALSE(f.instance->enableGroups());
    // Cleared before allocator leaves its scope, or the next run of the factory would use a
    // dangling pointer.
    gStartAllocator = nullptr;
    // Shows that an allocation really was refused during the attempt.
    EXPECT_GT(allocator.refusals(), 0);
  }
  EXPECT_EQ(g.log.controllersMade, 1);
  EXPECT_EQ(g.log.controllersDestroyed, 1);
  EXPECT_EQ(f.instance->groupsController(), nullptr);
  // A failed start leaves nothing behind that bars a second attempt once memory is available
  // again.
  EXPECT_TRUE(f.instance->enableGroups());
  EXPECT_EQ(g.log.controllersMade, 2);

  // While shutting down no controller is made any more.
  InstanceFixture late;
  late.instance->setGroupsControllerFactory(&makeLoggedController);
  late.instance->shutdown();
  EXPECT_FALSE(late.instance->enableGroups());
  EXPECT_EQ(g.log.controllersMade, 2);
}

TEST(RtmfpGroupsControllerTest, AGroupMadeAsTheControllerClosesIsClosedAndNotKept) {
  GroupsFixture g;
  InstanceFixture f;
  int adapter = 0;
  f.instance->setGroupsControllerFactory(&makeLoggedController);
  // Made beforehand to get hold of the controller, which is still questioned after the shutdown.
  ASSERT_TRUE(f.instance->enableGroups());
  RTMFP::GroupsController* controller = f.instance->groupsController();
  // The instance shuts down while the group is being made.
  g.log.duringMake = [&] { f.instance->shutdown(); };
  // makeGroup still returns a group, but by then the controller has closed, so the group is closed
  // and released once and the caller gets null.
  EXPECT_EQ(f.instance->joinGroup("G:01", nullptr, &adapter, nullptr), nullptr);
  EXPECT_EQ(controller->groupCount(), 0);
  EXPECT_EQ(g.log.groupsClosed, 1);
  EXPECT_EQ(g.log.groupsDestroyed, 1);
  // A closed controller joins nothing, even when asked directly.
  const RTMFPUtil::Data specifier("G:02", 4);
  EXPECT_EQ(controller->joinGroup(const_cast<RTMFPUtil::Data*>(&specifier), nullptr, &adapter, nullptr), nullptr);
  EXPECT_EQ(controller->groupCount(), 0);
}

TEST(RtmfpGroupsControllerTest, AFactoryThatReentersTheInstanceLeavesNoStrayController) {
  // shutsDown picks what the hook does, and enabled is the result expected from enableGroups.
  struct Case {
    const char* name;
    bool shutsDown;
    bool enabled;
  };
  for (const Case& c : {Case{"asks_for_a_group", false, true}, Case{"shuts_the_instance_down", true, false}}) {
    SCOPED_TRACE(c.name);
    GroupsFixture g;
    {
      InstanceFixture f;
      int adapter = 0;
      f.instance->setGroupsControllerFactory(&makeLoggedController);
      // When it does not shut down, the hook joins while the factory is still running; that join
      // must fail without calling the factory again, which controllersMade staying at 1 confirms.
      g.log.duringFactory = [&] {
        if (c.shutsDown)
          f.instance->shutdown();
        else
          EXPECT_EQ(f.instance->joinGroup("G:00", nullptr, &adapter, nullptr), nullptr);
      };
      EXPECT_EQ(f.instance->enableGroups(), c.enabled);
      EXPECT_EQ(f.instance->groupsController() != nullptr, c.enabled);
      EXPECT_EQ(g.log.controllersMade, 1);
      // A controller returned to an instance that shut down meanwhile is dropped at once;
      // otherwise it lives until the instance ends, so both cases reach 1 after the scope.
      EXPECT_EQ(g.log.controllersDestroyed, c.enabled ? 0 : 1);
    }
    EXPECT_EQ(g.log.controllersDestroyed, 1);
  }
}

TEST(RtmfpGroupsControllerTest, ShuttingDownClosesEveryGroupWhileMemoryIsRefused) {
  GroupsFixture g;
  InstanceFixture f;
  int adapter = 0;
  f.instance->setGroupsControllerFactory(&makeLoggedController);
  for (const char* specifier : {"G:01", "G:02", "G:03"})
    ASSERT_NE(f.instance->joinGroup(specifier, nullptr, &adapter, nullptr), nullptr);
  {
    rtmfp_test::CountingAllocator allocator;
    // Set only after the joins, which need memory; closing the groups then has to manage without
    // new blocks.
    allocator.setRefuseAll(true);
    f.instance->shutdown();
  }
  EXPECT_EQ(g.log.groupsClosed, 3);
  EXPECT_EQ(g.log.groupsDestroyed, 3);
  EXPECT_EQ(f.instance->groupsController()->groupCount(), 0);
}

}  // namespace
