// Critical sections: recursion, and release by an out-of-memory abort.
#include "platform/host/critical_section.h"

#include <gtest/gtest.h>

#include <thread>

#include "gc/gc_heap.h"
#include "tests/gc/heap_test_support.h"

namespace {

bool otherThreadCanEnter(CoreCriticalSectionBase& section) {
  bool entered = false;
  std::thread([&] {
    entered = section.tryEnter();
    if (entered) section.leave();
  }).join();
  return entered;
}

TEST(CriticalSectionTest, RecursiveEntriesNeedAsManyExits) {
  PlatformCriticalSection section;
  section.enter();
  section.enter();
  EXPECT_EQ(section.recursionDepth(), 2u);
  EXPECT_FALSE(otherThreadCanEnter(section));
  section.leave();
  EXPECT_TRUE(section.isHeldByCurrentThread());
  EXPECT_FALSE(otherThreadCanEnter(section));
  section.leave();
  EXPECT_FALSE(section.isHeldByCurrentThread());
  EXPECT_TRUE(otherThreadCanEnter(section));
  section.leave();  // not held: nothing happens
  EXPECT_TRUE(otherThreadCanEnter(section));
}

TEST(CriticalSectionTest, AbortReleasesEveryLevelOfAHeldSection) {
  vxgc_test::ScopedHeap heap;
  vxgc_test::LogCapture log;
  PlatformCriticalSection held, released;
  Vxgc::EnterFrame frame;
  const bool finished = frame.run([&] {
    CriticalSectionScope outer(held);
    CriticalSectionScope inner(held);
    {
      CriticalSectionScope done(released);
    }
    heap->signalInconsistentHeapState("test");
  });
  EXPECT_FALSE(finished);
  EXPECT_FALSE(held.isHeldByCurrentThread());
  EXPECT_EQ(held.recursionDepth(), 0u);
  EXPECT_TRUE(otherThreadCanEnter(held));
  EXPECT_TRUE(otherThreadCanEnter(released));
  EXPECT_EQ(vxgc_test::LogCapture::text(), "Inconsistent heap state: test\nerror: out of memory\n");
}

TEST(CriticalSectionTest, SectionsEnteredOutsideAFrameAreNotRegistered) {
  vxgc_test::ScopedHeap heap;
  PlatformCriticalSection section;
  section.enter();
  Vxgc::EnterFrame frame;
  {
    vxgc_test::LogCapture log;
    EXPECT_FALSE(frame.run([&] { heap->signalObjectTooLarge(); }));
  }
  EXPECT_TRUE(section.isHeldByCurrentThread()) << "only sections held inside the frame are unwound";
  section.leave();
}

}  // namespace
