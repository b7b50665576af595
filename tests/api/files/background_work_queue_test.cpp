// The queue of waiting background work: order of appends, the answer that
// wakes the worker, handing over the whole chain and destroying what is
// still queued, first to last.
#include "api/files/background_work_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "api/files/background_work_manager.h"

namespace {

class Item final : public BackgroundWork {
 public:
  Item(int id, std::vector<int>* destroyed) : id(id), destroyed(destroyed) {}
  ~Item() override {
    if (destroyed != nullptr) destroyed->push_back(id);
  }
  void run(BackgroundServices&) override {}
  int id;
  std::vector<int>* destroyed;
};

TEST(BackgroundWorkQueueTest, ItemsLeaveInTheOrderTheyCame) {
  Item a(1, nullptr), b(2, nullptr), c(3, nullptr);
  BackgroundWorkQueue queue;
  EXPECT_EQ(queue.popFront(), nullptr);
  c.m_next = &a;  // a stale link is cleared by append
  EXPECT_TRUE(queue.append(&a)) << "an empty queue wakes the worker";
  EXPECT_FALSE(queue.append(&b));
  EXPECT_EQ(queue.popFront(), &a);
  EXPECT_EQ(a.m_next, nullptr);
  EXPECT_FALSE(queue.append(&c));
  EXPECT_EQ(queue.popFront(), &b);
  EXPECT_EQ(queue.popFront(), &c);
  EXPECT_EQ(queue.popFront(), nullptr);
  EXPECT_TRUE(queue.empty());
  EXPECT_TRUE(queue.append(&a)) << "emptied by pops, the queue is empty again";
  EXPECT_EQ(queue.popFront(), &a);
}

TEST(BackgroundWorkQueueTest, TakeAllHandsOverTheChainAndClearDestroysFirstToLast) {
  std::vector<int> destroyed;
  BackgroundWorkQueue queue;
  EXPECT_EQ(queue.takeAll(), nullptr);
  Item a(1, nullptr), b(2, nullptr);
  queue.append(&a);
  queue.append(&b);
  EXPECT_EQ(queue.takeAll(), &a);
  EXPECT_EQ(a.m_next, &b);
  EXPECT_EQ(queue.popFront(), nullptr);

  for (int id : {1, 2, 3}) queue.append(new Item(id, &destroyed));
  queue.clear();
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(queue.empty());
  {
    BackgroundWorkQueue owner;
    owner.append(new Item(4, &destroyed));
  }
  EXPECT_EQ(destroyed.back(), 4) << "the queue's end destroys what it still holds";
}

}  // namespace
