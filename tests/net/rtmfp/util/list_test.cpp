/*
 * Checks a linked list that keeps its nodes in one growing array and names them by index, and a
 * list that also keeps a running total of its elements' sizes. Index 0 is the head: walks in both
 * directions start from it and end when it comes back, and a stale or unknown index answers -1 or
 * false. Objects are counted through the callbacks given to the list, so the tests watch reference
 * counts, destructions and allocator requests to see what each operation did. Growth that the
 * allocator refuses must leave count, total and callbacks untouched.
 */
#include "net/rtmfp/util/list.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using RTMFPUtil::List;
using RTMFPUtil::Object;
using RTMFPUtil::SumList;
using rtmfp_test::CountingAllocator;
using rtmfp_test::Tracked;

// Stops on 0, the head reached again, and also on -1, which an invalid index returns, so a broken
// link cannot lead to a read at a negative index.
std::vector<Object*> elements(const List& list) {
  std::vector<Object*> out;
  for (std::int32_t i = list.nextIndex(0); i > 0; i = list.nextIndex(i)) out.push_back(list.objectAt(i));
  return out;
}

// Follows the previous links but inserts at the front, so the result is in forward order. It
// equals elements() only when both directions agree.
std::vector<Object*> elementsBackwards(const List& list) {
  std::vector<Object*> out;
  for (std::int32_t i = list.previousIndex(0); i > 0; i = list.previousIndex(i)) out.insert(out.begin(), list.objectAt(i));
  return out;
}

TEST(RtmfpListTest, NewListIsEmptyWithOnlyTheHeadValid) {
  List list;
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.nextIndex(0), 0);
  EXPECT_EQ(list.first(), nullptr);
  // The head is a valid position but holds no object, and it cannot be removed.
  EXPECT_EQ(list.objectAt(0), nullptr);
  EXPECT_TRUE(list.isValidIndex(0));
  EXPECT_FALSE(list.isValidIndex(1));
  EXPECT_FALSE(list.isValidIndex(-1));
  EXPECT_EQ(list.nextIndex(1), -1);
  EXPECT_FALSE(list.remove(0));
  EXPECT_FALSE(list.removeFirst());
}

TEST(RtmfpListTest, IndicesGrowthAndReuseOrder) {
  CountingAllocator allocator;
  Tracked a, b, c, d;
  List list;
  // The first element gets index 2; index 1 is not a valid position even later, as the
  // insertBefore below shows.
  EXPECT_EQ(list.append(&a), 2);
  EXPECT_EQ(list.append(&b), 3);
  EXPECT_EQ(list.nodeCapacity(), 4);
  EXPECT_EQ(allocator.requested(), 0);  // two elements live inline
  // The third element does not fit in the four inline nodes, so the array moves to 16.
  EXPECT_EQ(list.append(&c), 4);
  EXPECT_EQ(list.nodeCapacity(), 16);
  EXPECT_TRUE(list.remove(3));
  EXPECT_EQ(list.nextIndex(3), -1);  // a removed index is stale at once
  // The freed node waits behind the never-used nodes 5 to 15.
  EXPECT_EQ(list.append(&d), 5);
  EXPECT_EQ(elements(list), (std::vector<Object*>{&a, &c, &d}));
  EXPECT_EQ(list.insertBefore(&b, 1), -1);
  EXPECT_EQ(list.insertAfter(&b, 99), -1);
}

TEST(RtmfpListTest, CapacitiesGrowByHalfPlusTwo) {
  Tracked t;
  List list;
  std::vector<std::int32_t> capacities{list.nodeCapacity()};
  for (int i = 0; i < 100; ++i) {
    list.append(&t);
    if (list.nodeCapacity() != capacities.back()) capacities.push_back(list.nodeCapacity());
  }
  // Each step adds half the capacity, rounded down, plus 2: 16 + 8 + 2 = 26, 41 + 20 + 2 = 63. The
  // first step would give only 8 and goes to 16. 100 elements use indices up to 101, so 146 is
  // enough.
  EXPECT_EQ(capacities, (std::vector<std::int32_t>{4, 16, 26, 41, 63, 96, 146}));
  EXPECT_EQ(list.count(), 100);
}

TEST(RtmfpListTest, Reorderings) {
  Tracked a, b, c, d;
  struct Case {
    const char* name;
    // The three operations share one signature, so a member pointer lets one loop run them all.
    bool (List::*operation)(std::int32_t);
    int target;  // position of the element acted on
    std::vector<Object*> expected;
  };
  // Rotating makes the target the last element and its successor the first: after b, the order a b
  // c d becomes c d a b. Rotating after the last element changes nothing.
  const Case cases[] = {
      {"rotate_after_b", &List::rotateAfterIndex, 1, {&c, &d, &a, &b}},
      {"rotate_after_last", &List::rotateAfterIndex, 3, {&a, &b, &c, &d}},
      {"front_c", &List::moveToFront, 2, {&c, &a, &b, &d}},
      {"back_a", &List::moveToBack, 0, {&b, &c, &d, &a}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    List list;
    std::int32_t indices[4];
    int n = 0;
    for (Object* o : {&a, &b, &c, &d}) indices[n++] = list.append(o);
    EXPECT_TRUE((list.*row.operation)(indices[row.target]));
    EXPECT_EQ(elements(list), row.expected);
    EXPECT_EQ(elementsBackwards(list), row.expected);
    // The head is accepted and leaves the order as it is, while the invalid index 1 is refused.
    EXPECT_TRUE((list.*row.operation)(0));
    EXPECT_FALSE((list.*row.operation)(1));
    EXPECT_EQ(elements(list), row.expected);
  }
}

TEST(RtmfpListTest, CallbacksSearchesAndAppendList) {
  int destroyed = 0;
  List list(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  auto* a = new Tracked(&destroyed, 1);
  auto* b = new Tracked(&destroyed, 2);
  list.append(a);
  list.prepend(b);
  // Gives up the reference held since creation. From here on the list's own references keep both
  // objects alive.
  a->release();
  b->release();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(list.first(), b);
  EXPECT_EQ(list.last(), a);
  int wanted = 1;
  // The search passes its last two arguments on to the test function unchanged; here the second
  // carries the wanted value.
  const std::int32_t found = list.findIndex(
      [](Object* o, void*, void* value) { return static_cast<Tracked*>(o)->value == *static_cast<int*>(value); },
      nullptr, &wanted);
  EXPECT_EQ(list.objectAt(found), a);
  EXPECT_EQ(list.findIndex(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(list.indexOfObject(b), list.nextIndex(0));
  EXPECT_EQ(list.indexOfObject(nullptr), -1);

  List copy(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  EXPECT_FALSE(copy.appendList(nullptr));
  List empty;
  EXPECT_TRUE(copy.appendList(&empty));
  EXPECT_TRUE(copy.appendList(&list));
  EXPECT_EQ(elements(copy), elements(list));
  // The copy took references of its own, so emptying the first list destroys nothing. The objects
  // go only as the copy lets go of them.
  list.removeAll();
  EXPECT_EQ(destroyed, 0);
  copy.removeLast();
  EXPECT_EQ(destroyed, 1);
  copy.removeAll();
  EXPECT_EQ(destroyed, 2);
}

TEST(RtmfpListTest, FindIndexSurvivesATestThatRemovesElements) {
  // Each visited element with an odd value is removed by the test itself;
  // the search goes on and finds the first even one.
  int destroyed = 0;
  List list(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  for (int value : {1, 3, 4, 5}) {
    auto* element = new Tracked(&destroyed, value);
    list.append(element);
    element->release();
  }
  auto removeOdd = [](Object* o, void* context, void*) {
    auto* self = static_cast<List*>(context);
    auto* tracked = static_cast<Tracked*>(o);
    if (tracked->value % 2 == 0) return true;
    // The test is given the object and not its index, so it has to look the index up before
    // removing.
    self->remove(self->indexOfObject(o));
    return false;
  };
  const std::int32_t found = list.findIndex(removeOdd, &list, nullptr);
  ASSERT_GT(found, 0);
  // 1 and 3 are removed on the way, 4 matches and ends the search, and 5 is not reached, which
  // leaves two elements.
  EXPECT_EQ(static_cast<Tracked*>(list.objectAt(found))->value, 4);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(destroyed, 2);
  // A test that removes every element leaves nothing to find.
  auto removeAll = [](Object*, void* context, void*) {
    static_cast<List*>(context)->removeAll();
    return false;
  };
  EXPECT_EQ(list.findIndex(removeAll, &list, nullptr), -1);
  EXPECT_EQ(list.count(), 0);
}

TEST(RtmfpListTest, AppendingAListToItselfDoublesIt) {
  int destroyed = 0;
  List list(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  for (int value : {1, 2, 3}) {
    auto* element = new Tracked(&destroyed, value);
    list.append(element);
    element->release();
  }
  const auto before = elements(list);
  // The elements being copied arrive in the list being walked, so the copy has to stop at the
  // original end and not at the moving one.
  ASSERT_TRUE(list.appendList(&list));
  auto twice = before;
  twice.insert(twice.end(), before.begin(), before.end());
  EXPECT_EQ(elements(list), twice);
  list.removeAll();
  // Each object was held twice, but must be destroyed once, after its second reference is gone.
  EXPECT_EQ(destroyed, 3);
}

TEST(RtmfpListTest, RefusedGrowthFailsWithoutCallbacks) {
  CountingAllocator allocator;
  int adds = 0;
  // The list takes a plain function pointer, which cannot capture adds, so the callback reaches
  // the counter through this static pointer.
  static int* addCount;
  addCount = &adds;
  List list([](Object* o) {
    ++*addCount;
    return o;
  });
  Tracked t;
  list.append(&t);
  list.append(&t);
  allocator.setRefuseAll(true);
  // Two elements fill the inline nodes, so the third append must grow the array. The count of 2
  // callbacks shows that the new object was not retained before the failure.
  EXPECT_EQ(list.append(&t), -1);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(adds, 2);
  allocator.setRefuseAll(false);
  EXPECT_EQ(list.append(&t), 4);
  // The tracked object is declared after the list and is destroyed first, so the list lets go of
  // its pointers here.
  list.removeAll();
}

std::int32_t sizeOf(Object* o) { return static_cast<Tracked*>(o)->value; }

TEST(RtmfpSumListTest, TotalFollowsInsertionsRemovalsAndRefusals) {
  CountingAllocator allocator;
  Tracked three(nullptr, 3), four(nullptr, 4), five(nullptr, 5);
  SumList list(&sizeOf);
  const std::int32_t first = list.append(&three);
  list.append(&four);
  EXPECT_EQ(list.total(), 7);
  EXPECT_TRUE(list.remove(first));
  EXPECT_EQ(list.total(), 4);
  // A stale index must not take the size off the total a second time.
  EXPECT_FALSE(list.remove(first));
  EXPECT_FALSE(list.remove(0));
  EXPECT_EQ(list.total(), 4);
  // This takes the place freed above, so the two inline elements are full again and the total is 4
  // + 3 = 7.
  list.append(&three);
  allocator.setRefuseAll(true);  // the next append must grow the array
  EXPECT_EQ(list.append(&five), -1);
  EXPECT_EQ(list.insertBefore(&five, 77), -1);
  // Neither the refused growth nor the unknown index may add the 5.
  EXPECT_EQ(list.total(), 7);
  allocator.setRefuseAll(false);
  list.removeAll();
  EXPECT_EQ(list.total(), 0);
}

}  // namespace
