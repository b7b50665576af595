// Iteration-safe list: removal during iteration and compaction afterwards.
#include "gc/iteration_safe_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Vxgc::IterationSafeList;

// Checks that removing entries during an iteration leaves empty slots in place and that the list
// closes them once the iteration ends. The helper collects the filled slots in order and skips the
// holes.
std::vector<int*> contents(const IterationSafeList<int>& list) {
  std::vector<int*> items;
  for (std::uint32_t i = 0; i < list.capacity(); ++i)
    if (list.at(i) != nullptr) items.push_back(list.at(i));
  return items;
}

TEST(IterationSafeListTest, RemovalDuringIterationLeavesHolesUntilItEnds) {
  int a = 0, b = 0, c = 0, d = 0, e = 0;
  IterationSafeList<int> list;
  for (int* item : {&a, &b, &c, &d, &e}) ASSERT_TRUE(list.add(item));
  EXPECT_EQ(list.capacity(), 8u) << "grows by four";
  list.setCursor(3);  // on d
  list.beginIteration();
  list.remove(&b);
  EXPECT_EQ(list.at(1), nullptr) << "slots keep their places while iterating";
  EXPECT_EQ(list.at(3), &d);
  // Closing b's hole moves d from slot 3 to slot 2, and the cursor goes with it. Removing d then
  // puts e there, and removing e leaves nothing at 2.
  list.endIteration();
  EXPECT_EQ(contents(list), (std::vector<int*>{&a, &c, &d, &e}));
  EXPECT_EQ(list.at(list.getCursor()), &d) << "compaction keeps the cursor on its entry";
  list.remove(&d);
  EXPECT_EQ(list.at(list.getCursor()), &e) << "removing the cursor's entry moves it on";
  list.remove(&e);
  EXPECT_EQ(list.getCursor(), 0u) << "past the end it wraps to 0";
  EXPECT_EQ(list.size(), 2u);
  list.destroy();
  EXPECT_EQ(list.capacity(), 0u);
}

}  // namespace
