// Tests of the timeline registries: slots that stay stable while iterators
// live, compaction when the last one goes, and iterators of the linked list
// that step past an element removed under them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "player/swf/script_thread.h"
#include "player/swf/script_thread_lists.h"
#include "tests/player/swf/test_movie_host.h"

namespace {

struct Timelines {
  TestMovieHost host;
  std::vector<std::unique_ptr<ScriptThread>> threads;
  explicit Timelines(int n) {
    for (int i = 0; i < n; ++i) threads.push_back(std::make_unique<ScriptThread>(host));
  }
  ScriptThread* operator[](int i) const { return threads[std::size_t(i)].get(); }
};

std::vector<ScriptThread*> walk(NewScriptThreadList& list) {
  std::vector<ScriptThread*> seen;
  NewScriptThreadListIterator it(list);
  while (ScriptThread* t = it.next()) seen.push_back(t);
  return seen;
}

TEST(NewScriptThreadListTest, CompactsWhenThirtyPercentAreEmpty) {
  const struct {
    const char* name;
    std::vector<int> removed;  // of ten
    bool compacts;
  } cases[] = {
      {"three_free", {1, 4, 7}, true},
      {"two_free_eight_live", {0, 9}, false},
      {"seven_free", {0, 1, 2, 4, 5, 7, 8}, true},
      {"all_free", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true},
      {"none_free", {}, false},
  };
  for (const auto& c : cases) {
    Timelines t(10);
    NewScriptThreadList list;
    for (int i = 0; i < 10; ++i) list.add(t[i]);
    for (int i : c.removed) list.remove(t[i]);
    EXPECT_EQ(list.length(), 10u) << c.name << ": removal alone never compacts";
    walk(list);
    const std::uint32_t live = 10 - std::uint32_t(c.removed.size());
    EXPECT_EQ(list.count(), live) << c.name;
    EXPECT_EQ(list.length(), c.compacts ? live : 10u) << c.name;
    // Live timelines keep their order and know their slots.
    std::int32_t previous = -1;
    for (int i = 0; i < 10; ++i) {
      if (std::find(c.removed.begin(), c.removed.end(), i) != c.removed.end()) continue;
      const std::int32_t index = t[i]->m_threadListIndex;
      EXPECT_EQ(list.slot(std::uint32_t(index)), t[i]) << c.name << " " << i;
      EXPECT_GT(index, previous) << c.name;
      previous = index;
    }
  }
}

TEST(NewScriptThreadListTest, IterationToleratesChanges) {
  Timelines t(6);
  NewScriptThreadList list;
  for (int i = 0; i < 5; ++i) list.add(t[i]);
  std::vector<ScriptThread*> seen;
  {
    NewScriptThreadListIterator it(list);
    seen.push_back(it.next());  // slot 4
    list.remove(t[3]);          // the next one to visit
    list.add(t[5]);             // above the iterator: not visited
    {
      NewScriptThreadListIterator inner(list);  // nested walk: no compaction when it ends
    }
    EXPECT_EQ(list.length(), 6u);
    while (ScriptThread* thread = it.next()) seen.push_back(thread);
  }
  EXPECT_EQ(seen, (std::vector<ScriptThread*>{t[4], t[2], t[1], t[0]}));
  EXPECT_EQ(walk(list), (std::vector<ScriptThread*>{t[5], t[4], t[2], t[1], t[0]}));
  EXPECT_EQ(list.length(), 6u) << "one hole in six is below the compaction threshold";
}

TEST(NewScriptThreadListTest, RemoveChecksTheStoredSlot) {
  Timelines t(3);
  NewScriptThreadList list;
  list.add(t[0]);
  list.add(t[1]);
  t[2]->m_threadListIndex = 1;  // claims t[1]'s slot without being listed
  list.remove(t[2]);
  EXPECT_EQ(list.count(), 2u);
  t[2]->m_threadListIndex = 40;  // past the length
  list.remove(t[2]);
  EXPECT_EQ(list.count(), 2u);
  list.remove(t[1]);
  EXPECT_EQ(t[1]->m_threadListIndex, 0);
  list.remove(t[1]);  // twice: nothing
  EXPECT_EQ(list.count(), 1u);
  list.clear();
  EXPECT_EQ(list.length(), 0u);
  EXPECT_EQ(walk(list), std::vector<ScriptThread*>{});
}

TEST(NewScriptThreadListTest, GrowsPastItsInitialSlots) {
  Timelines t(193);
  NewScriptThreadList list;
  EXPECT_EQ(list.capacity(), 128u);
  for (int i = 0; i < 192; ++i) list.add(t[i]);
  EXPECT_EQ(list.capacity(), 192u);
  list.add(t[192]);
  EXPECT_EQ(list.capacity(), 288u);
  EXPECT_EQ(list.slot(192), t[192]);
  EXPECT_EQ(t[192]->m_threadListIndex, 192);
}

TEST(ScriptThreadListTest, IteratorStepsPastARemovedElement) {
  Timelines t(4);
  ScriptThreadList list;
  for (int i = 0; i < 4; ++i) list.push(t[i]);  // head: t3
  std::vector<ScriptThread*> seen;
  {
    ScriptThreadListIterator it(list);
    seen.push_back(it.next());  // t3; the iterator stands on t2
    list.remove(t[2]);
    while (ScriptThread* thread = it.next()) seen.push_back(thread);
  }
  EXPECT_EQ(seen, (std::vector<ScriptThread*>{t[3], t[1], t[0]}));
  EXPECT_FALSE(list.contains(t[2]));
  list.remove(t[2]);  // absent: nothing
  {
    ScriptThreadListIterator outer(list);
    ScriptThreadListIterator inner(list);
    outer.next();       // outer stands on t1
    list.remove(t[1]);  // the outer one moves on
    EXPECT_EQ(outer.next(), t[0]);
    EXPECT_EQ(inner.next(), t[3]);
    EXPECT_EQ(inner.next(), t[0]) << "t1 is gone";
  }
}

}  // namespace
