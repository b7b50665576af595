/*
 * Checks reference counting on Object and the delayed release done by ReleasePool. A new object
 * starts with one reference; retain and release return the object while it lives, and the release
 * that drops the last reference runs destroy and returns null. The pool takes over one reference
 * for an added object and gives it up when the pool's scope ends, so an object survives only if
 * something else has retained it.
 */
#include "net/rtmfp/util/object.h"

#include <gtest/gtest.h>

#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/release_pool.h"
#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using RTMFPUtil::List;
using RTMFPUtil::Object;
using RTMFPUtil::ReleasePool;
using rtmfp_test::Tracked;

TEST(RtmfpObjectTest, RetainedTwiceDiesOnTheThirdRelease) {
  int destroyed = 0;
  auto* object = new Tracked(&destroyed);
  EXPECT_EQ(object->retain(), object);
  object->retain();
  EXPECT_EQ(object->release(), object);
  EXPECT_EQ(object->release(), object);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->release(), nullptr);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(Object::retainIfNotNull(nullptr), nullptr);
  EXPECT_EQ(Object::releaseIfNotNull(nullptr), nullptr);
}

TEST(RtmfpObjectTest, ReleaseBelowZeroTouchesNothing) {
  // Records its destruction instead of freeing, so that a release too many
  // can be observed.
  struct Recorded : RTMFPUtil::Object {
    int destroys = 0;
    void destroy() override { ++destroys; }
  } object;
  EXPECT_EQ(object.release(), nullptr);
  EXPECT_EQ(object.destroys, 1);
  EXPECT_EQ(object.release(), nullptr);
  // One release too many leaves the count at -1, and destroy must not run a second time.
  EXPECT_EQ(object.retainCount(), -1);
  EXPECT_EQ(object.destroys, 1);
}

TEST(RtmfpReleasePoolTest, ReleasesInOrderAndKeepsWhatOthersRetained) {
  std::vector<int> order;
  struct Ordered : Tracked {
    Ordered(std::vector<int>* order, int id) : order(order), id(id) {}
    ~Ordered() override { order->push_back(id); }
    std::vector<int>* order;
    int id;
  };
  List keeper(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  Ordered* survivor = nullptr;
  {
    ReleasePool pool;
    EXPECT_EQ(pool.add<Object>(nullptr), nullptr);
    EXPECT_EQ(pool.count(), 0);
    for (int id = 1; id <= 3; ++id) pool.add(new Ordered(&order, id));
    survivor = pool.add(new Ordered(&order, 4));
    // The list retains through its callback, taking object 4 from one reference to two, so the
    // pool's release leaves it alive with one.
    keeper.append(survivor);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(survivor->retainCount(), 1);
  keeper.removeAll();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
