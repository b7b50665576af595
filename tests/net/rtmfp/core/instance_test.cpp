// Tests of the RTMFP instance: its session table, settings, shutdown, work
// items and timers.
#include "net/rtmfp/core/instance.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/net/rtmfp/core/core_test_support.h"
#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using rtmfp_test::InstanceFixture;
using rtmfp_test::RecordingSession;

TEST(RtmfpInstanceTest, SessionTableAnswersIdZeroWithTheStartupHandler) {
  InstanceFixture f;
  EXPECT_EQ(f.instance->sessionCount(), 0);
  EXPECT_EQ(f.instance->sessionForId(0), f.instance->startupHandler());
  // Id 0 belongs to the startup handler, so registerSession can return it to mean that nothing was
  // registered.
  EXPECT_EQ(f.instance->registerSession(nullptr), 0u);
  // The last two ids would be negative as signed numbers; the lookup has to treat them as out of
  // range, not as an index.
  for (std::uint32_t id : {1u, 2u, 5u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(f.instance->sessionForId(id), nullptr) << id;

  auto* session = new RecordingSession(f.instance);
  const std::uint32_t id = f.instance->registerSession(session);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(f.instance->sessionForId(id), session);
  // One reference is the creator's, the other the table's, which is why the tests release a
  // session right after registering it.
  EXPECT_EQ(session->retainCount(), 2);
  session->release();
}

TEST(RtmfpInstanceTest, RemovedSessionIdsAreHandedOutAgain) {
  InstanceFixture f;
  int destroyed = 0;
  struct Counted : RecordingSession {
    Counted(RTMFP::Instance* i, int* d) : RecordingSession(i), destroyed(d) {}
    ~Counted() override { ++*destroyed; }
    int* destroyed;
  };
  auto* first = new Counted(f.instance, &destroyed);
  const std::uint32_t firstId = f.instance->registerSession(first);
  first->release();
  // The table held the last reference, so removal destroys the session at once.
  f.instance->removeSession(firstId);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(f.instance->sessionForId(firstId), nullptr);

  // Freed ids wait at the back of the free nodes: the id comes back once
  // the nodes before it are used, without removing anything else.
  bool reused = false;
  for (int i = 0; i < 16 && !reused; ++i) {
    auto* session = new RecordingSession(f.instance);
    reused = f.instance->registerSession(session) == firstId;
    session->release();
  }
  EXPECT_TRUE(reused);
}

TEST(RtmfpInstanceTest, SessionDefaultsTreatZeroAsTheDefault) {
  InstanceFixture f;
  EXPECT_EQ(f.instance->defaultRetransmitLimit(), 120000u);
  EXPECT_EQ(f.instance->defaultIdleLimit(), 300000u);
  EXPECT_EQ(f.instance->defaultCloseLinger(), 90000u);
  EXPECT_EQ(f.instance->defaultKeepalivePeriod(), 3600000u);
  f.instance->setDefaultRetransmitLimit(45000);
  f.instance->setDefaultKeepalivePeriod(20000);
  EXPECT_EQ(f.instance->defaultRetransmitLimit(), 45000u);
  EXPECT_EQ(f.instance->defaultKeepalivePeriod(), 20000u);
  // Zero brings the default back; it does not switch the limit off or make it expire immediately.
  f.instance->setDefaultRetransmitLimit(0);
  f.instance->setDefaultKeepalivePeriod(0);
  EXPECT_EQ(f.instance->defaultRetransmitLimit(), 120000u);
  EXPECT_EQ(f.instance->defaultKeepalivePeriod(), 3600000u);
}

TEST(RtmfpInstanceTest, ShutdownPostsTheStopItemOnceTheLastSessionLeaves) {
  InstanceFixture f;
  auto* session = new RecordingSession(f.instance);
  const std::uint32_t id = f.instance->registerSession(session);
  session->release();

  f.instance->shutdown();
  EXPECT_TRUE(f.instance->isShuttingDown());
  // A registered session holds the stop back: shutdown has so far only set the state that
  // isShuttingDown reports.
  EXPECT_TRUE(f.platform.work.empty());
  f.instance->removeSession(id);
  f.instance->shutdown();
  // Removing the last session and calling shutdown again must leave one stop item between them, or
  // the host would be told to stop twice.
  ASSERT_EQ(f.platform.work.size(), 1u);
  EXPECT_EQ(f.platform.work[0].type, RTMFP::Instance::kWorkStop);
  EXPECT_EQ(f.platform.work[0].item, nullptr);

  EXPECT_EQ(f.platform.stops, 0);
  // Posting the item stops nothing. The platform is told when the host hands the item back through
  // doWorkItem, and from then on groups can be neither enabled nor joined.
  f.instance->doWorkItem(f.platform.work[0].type, nullptr, 0);
  EXPECT_EQ(f.platform.stops, 1);
  EXPECT_FALSE(f.instance->enableGroups());
  EXPECT_EQ(f.instance->joinGroup("G:01", nullptr, &f, nullptr), nullptr);
}

TEST(RtmfpInstanceTest, KeptWorkItemsLiveUntilAReleaseItemNamesThem) {
  InstanceFixture f;
  int destroyed = 0;
  auto* kept = new rtmfp_test::Tracked(&destroyed);
  auto* stranger = new rtmfp_test::Tracked(&destroyed);
  // The third argument makes the instance keep a reference until a release item arrives, so kept
  // survives the release below. The stranger is posted without one, stays the test's to release
  // and is not counted as outstanding.
  f.instance->postWorkItem(11, kept, true, 7);
  f.instance->postWorkItem(12, stranger, false, 0);
  kept->release();
  ASSERT_EQ(f.platform.work.size(), 2u);
  EXPECT_EQ(f.platform.work[0].argument, 7u);
  EXPECT_EQ(f.instance->outstandingWorkItemCount(), 1);

  // Unknown types, an item never kept and a null item change nothing.
  for (int type : {15, 16, -1, 1000}) f.instance->doWorkItem(type, kept, 0);
  // A release item is checked against the kept items first. Releasing the stranger here would drop
  // the test's own reference and destroy it too early.
  f.instance->doWorkItem(RTMFP::Instance::kWorkReleaseItem, stranger, 0);
  f.instance->doWorkItem(RTMFP::Instance::kWorkReleaseItem, nullptr, 0);
  EXPECT_EQ(f.instance->outstandingWorkItemCount(), 1);
  EXPECT_EQ(f.platform.stops, 0);
  EXPECT_EQ(destroyed, 0);

  f.instance->doWorkItem(RTMFP::Instance::kWorkReleaseItem, kept, 0);
  EXPECT_EQ(f.instance->outstandingWorkItemCount(), 0);
  EXPECT_EQ(destroyed, 1);
  stranger->release();
}

// The context must be a Tracked, since the cast is unchecked; its value serves as the count of
// firings.
void countFiring(RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object* context) {
  ++static_cast<rtmfp_test::Tracked*>(context)->value;
}

TEST(RtmfpInstanceTest, EarlierTimersWakeAnArmedHostOnce) {
  InstanceFixture f;
  rtmfp_test::Tracked fired;
  EXPECT_EQ(f.instance->scheduleTimer(10, 0, nullptr, &fired, false), nullptr);

  // The instance's own once-a-second timer comes first.
  EXPECT_EQ(f.instance->getTimeToNextTimer(true), 1000);
  // Passing true above armed the host: it is taken to sleep for those 1000 ms. A timer at 4000 can
  // wait for that wake-up, but one at 100 cannot, so the host is told once that its schedule
  // changed.
  EXPECT_NE(f.instance->scheduleTimer(4000, 0, &countFiring, &fired, false), nullptr);
  EXPECT_EQ(f.platform.scheduleChanges, 0);
  EXPECT_NE(f.instance->scheduleTimer(100, 0, &countFiring, &fired, false), nullptr);
  EXPECT_EQ(f.platform.scheduleChanges, 1);
  // This one is also earlier than the 1000 ms the host was given, but the host has already been
  // told and has not armed again, so no second notice follows.
  EXPECT_NE(f.instance->scheduleTimer(500, 0, &countFiring, &fired, false), nullptr);
  EXPECT_EQ(f.platform.scheduleChanges, 1);
  EXPECT_EQ(f.instance->getTimeToNextTimer(false), 100);

  f.platform.now = 100;
  f.instance->fireTimers();
  EXPECT_EQ(fired.value, 1);
  // Due before every other timer, yet no notice is sent, because the host has not asked for a wait
  // with true since the last one.
  EXPECT_NE(f.instance->scheduleTimer(1, 0, &countFiring, &fired, false), nullptr);
  EXPECT_EQ(f.platform.scheduleChanges, 1);

  f.platform.now = 5000;
  f.instance->fireTimers();
  // The timers due at 101, 500 and 4000 fire now, added to the one at 100. The once-a-second timer
  // fires a single time in this call and does not catch up on the seconds missed, so its counter
  // is 1.
  EXPECT_EQ(fired.value, 4);
  EXPECT_EQ(f.instance->secondsCounter(), 1u);
}

TEST(RtmfpInstanceTest, TimerWaitIsCappedAtFiveSeconds) {
  InstanceFixture f;
  // Far behind the clock the instance's timers are all due; ahead of them
  // by a wrapped distance nothing is, and the wait is capped.
  f.platform.now = 0x80000000u;
  // The first timer is due at 1000. Subtracting the clock gives 0x800003E8, negative as a signed
  // 32-bit difference, so it counts as overdue and the wait is 0.
  EXPECT_EQ(f.instance->getTimeToNextTimer(false), 0);
  f.platform.now = 0xFFFFE0C0u;  // the first timer 9000 ms ahead, across the wrap
  EXPECT_EQ(f.instance->getTimeToNextTimer(false), 5000);
}

#ifndef NDEBUG
TEST(RtmfpInstanceDeathTest, EntriesFromAForeignThreadAreCaught) {
  // This style runs the binary afresh for the child process instead of continuing from a fork,
  // which suits a statement that starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        InstanceFixture f;
        std::thread other([&f] { f.instance->fireTimers(); });
        other.join();
      },
      "foreign thread");
}

// The services sessions and flows call are entries too: a foreign thread
// posting work through the instance instead of the host's queue, or
// scheduling a timer, would race the instance's own thread.
TEST(RtmfpInstanceDeathTest, ServicesCalledFromAForeignThreadAreCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using Entry = void (*)(RTMFP::Instance*);
  const Entry entries[] = {
      [](RTMFP::Instance* instance) { instance->postWorkItem(11, nullptr, false, 0); },
      [](RTMFP::Instance* instance) {
        // The callback does nothing but must not be null: scheduleTimer answers a null one with
        // nullptr, as tested above.
        instance->scheduleTimer(10, 0, [](RTMFPUtil::Timer*, std::uint32_t, RTMFPUtil::Object*) {}, nullptr, false);
      },
      [](RTMFP::Instance* instance) { instance->requestInterfaceWrite(instance->startupHandler(), 3, 1); },
  };
  // The child process dies at the first entry caught, so each entry needs a death assertion and a
  // fixture of its own.
  for (const Entry entry : entries) {
    EXPECT_DEATH(
        {
          InstanceFixture f;
          std::thread other([&f, entry] { entry(f.instance); });
          other.join();
        },
        "foreign thread");
  }
}
#endif

}  // namespace
