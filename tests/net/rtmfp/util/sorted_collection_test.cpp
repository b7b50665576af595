/*
 * Checks the sorted collection and the containers offered with it: Set, Dictionary and
 * SparseArray. An order function places the elements and a separate equality function tells ties
 * apart, so many tests use keys whose hashes collide or an order with few distinct ranks. Long
 * random runs are compared with standard containers as models, some while the allocator refuses
 * blocks. Reference counts, destruction counts and outstanding blocks then show that the
 * containers give back what they took.
 */
#include "net/rtmfp/util/sorted_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/list.h"
#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using RTMFPUtil::Data;
using RTMFPUtil::Dictionary;
using RTMFPUtil::Key;
using RTMFPUtil::Object;
using RTMFPUtil::Set;
using RTMFPUtil::SortedCollection;
using RTMFPUtil::SparseArray;
using rtmfp_test::CountingAllocator;
using rtmfp_test::Tracked;

// Callbacks that retain and release, and count removals of null.
int nullRemovals = 0;
Object* retainChecked(Object* o) { return Object::retainIfNotNull(o); }
// Releasing null would do no harm and so go unnoticed; the counter makes such a call visible to
// the test that expects none.
Object* releaseChecked(Object* o) {
  if (o == nullptr) ++nullRemovals;
  return Object::releaseIfNotNull(o);
}

// Four-byte keys whose hashes collide pairwise, and plain ones.
const char* const kCollidingHex[][2] = {
    {"97eaebf2", "58f4ad47"}, {"934dfb86", "befe780d"}, {"c4e6b174", "167b4121"}};

// Returns a key with one reference, which the caller must release.
Data* newKey(const std::string& hex) {
  auto* data = new Data();
  EXPECT_TRUE(data->appendBytesFromHex(hex.c_str()));
  return data;
}

// The object must be a Data, since the cast is not checked at run time.
std::string hexOf(const Object* o) {
  // Made without the hooks, which may be refusing.
  auto* data = static_cast<const Data*>(o);
  std::string hex;
  char pair[3];
  for (std::uint32_t i = 0; i < data->length(); ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", data->bytes()[i]);
    hex += pair;
  }
  return hex;
}

// Thirty distinct keys: three colliding pairs and 24 plain ones. The small pool makes random steps
// hit the same key often, so that replacing and removing are exercised as well as adding.
std::vector<std::string> keyPool() {
  std::vector<std::string> pool;
  for (const auto& pair : kCollidingHex) {
    pool.push_back(pair[0]);
    pool.push_back(pair[1]);
  }
  for (int i = 0; i < 24; ++i) {
    char text[9];
    // The top byte runs from 1 to 24 and keeps the keys distinct: i = 0 gives 01000000 and i = 1
    // gives 0200004d. Eight digits and the terminator fill the buffer.
    std::snprintf(text, sizeof(text), "%08x", 0x01000000u * unsigned(i + 1) + unsigned(i * 77));
    pool.push_back(text);
  }
  return pool;
}

// An order by a coarse hash: most keys are ties, decided by equality.
bool coarseLess(Key a, Key b) {
  // The key is first cast back to Object, the type it was passed in as, and only then down to
  // Data. The remainder leaves three ranks for all thirty keys.
  return static_cast<const Data*>(static_cast<const Object*>(a))->hash() % 3 <
         static_cast<const Data*>(static_cast<const Object*>(b))->hash() % 3;
}

// Runs the same random steps on a Set and on a std::set of hex strings, which must agree after
// each step. A refused add has to leave the set as it was, or the counts drift apart.
TEST(RtmfpSortedCollectionTest, SetsAgreeWithStdSetUnderRefusals) {
  const std::vector<std::string> pool = keyPool();
  struct Case {
    const char* name;
    RTMFPUtil::LessFunction less;
    int refusalPeriod;  // every n-th block refused; 0 none
  };
  const Case cases[] = {
      {"by_hash", &RTMFPUtil::dataLess, 0},
      {"by_hash_refusing", &RTMFPUtil::dataLess, 5},
      {"coarse_ties", &coarseLess, 0},
      {"coarse_ties_refusing", &coarseLess, 3},
  };
  for (const Case& row : cases) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(row.name) + " seed " + std::to_string(seed));
      CountingAllocator allocator;
      nullRemovals = 0;
      std::mt19937 random(seed);
      std::set<std::string> model;
      {
        // The set lives in an inner scope so that it is destroyed before the outstanding blocks
        // are counted.
        Set set(row.less, &RTMFPUtil::dataEqual, &retainChecked, &releaseChecked);
        allocator.refuseEvery(row.refusalPeriod);
        for (int step = 0; step < 3000; ++step) {
          const std::string& hex = pool[random() % pool.size()];
          // Suspended while the test builds its own key, so that refusals fall on the set's work
          // and not on the probe.
          allocator.setSuspended(true);
          Data* probe = newKey(hex);
          allocator.setSuspended(false);
          switch (random() % 5) {
            case 0:
            case 1: {
              const bool added = set.add(probe);
              // Adding a key already present also returns true, and inserting it again does not
              // change the model. A false result is accepted only if a block has been refused, so
              // the rows with period 0 allow no failure.
              if (added) {
                model.insert(hex);
              } else {
                EXPECT_GT(allocator.refusals(), 0);
              }
              break;
            }
            case 2:
              EXPECT_EQ(set.removeObject(probe), model.erase(hex) == 1);
              break;
            case 3: {
              Object* found = set.member(probe);
              EXPECT_EQ(found != nullptr, model.count(hex) == 1);
              if (found != nullptr) {
                // Finding something is not enough: with colliding hashes or coarse ties the search
                // could stop at a neighbour with other bytes.
                EXPECT_EQ(hexOf(found), hex);
              }
              break;
            }
            case 4:
              // Only one in eight of these steps removes, so the set does not keep draining to
              // empty.
              if (random() % 8 == 0) {
                Object* first = set.anyObject();
                if (first != nullptr) {
                  // The text is taken before the removal because the set may hold the last
                  // reference, and the object would then be gone. The model check also shows that
                  // removeFirst takes the same element anyObject returned.
                  const std::string firstHex = hexOf(first);
                  EXPECT_TRUE(set.removeFirst());
                  model.erase(firstHex);
                } else {
                  EXPECT_FALSE(set.removeFirst());
                }
              }
              break;
          }
          // Drops the test's own reference. If the set took the probe, its retain keeps the object
          // alive.
          probe->release();
          ASSERT_EQ(set.count(), std::int32_t(model.size()));
          if (step % 100 == 0) {
            ASSERT_TRUE(set.verify());
          }
        }
        std::set<std::string> contents;
        set.enumerate(
            [](Object* o, void* context) {
              static_cast<std::set<std::string>*>(context)->insert(hexOf(o));
              return true;
            },
            &contents);
        EXPECT_EQ(contents, model);
        allocator.refuseNone();
      }
      EXPECT_EQ(allocator.outstanding(), 0);
      EXPECT_EQ(nullRemovals, 0);
    }
  }
}

// Follows the same plan for Dictionary with a std::map. Each value carries the number of the step
// that stored it, so a lookup that returns an outdated value is caught.
TEST(RtmfpSortedCollectionTest, DictionariesAgreeWithStdMap) {
  const std::vector<std::string> pool = keyPool();
  CountingAllocator allocator;
  int destroyed = 0;
  int created = 0;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::map<std::string, int> model;
    auto* dictionary = new Dictionary(&RTMFPUtil::dataLess, &RTMFPUtil::dataEqual);
    // Only the last seed runs with refusals, of every fourth block.
    allocator.refuseEvery(seed == 4 ? 4 : 0);
    for (int step = 0; step < 2000; ++step) {
      const std::string& hex = pool[random() % pool.size()];
      allocator.setSuspended(true);
      Data* key = newKey(hex);
      allocator.setSuspended(false);
      switch (random() % 3) {
        case 0: {
          auto* value = new Tracked(&destroyed, step);
          ++created;
          // A refused store leaves the model alone, so the dictionary must still show the earlier
          // value or none.
          if (dictionary->setValueForKey(value, key)) model[hex] = step;
          // After this the dictionary alone keeps the value. If the store failed, the value dies
          // here, which keeps the final totals of created and destroyed equal.
          value->release();
          break;
        }
        case 1:
          EXPECT_EQ(dictionary->removeValueForKey(key), model.erase(hex) == 1);
          break;
        case 2: {
          auto* value = static_cast<Tracked*>(dictionary->valueForKey(key));
          auto it = model.find(hex);
          ASSERT_EQ(value != nullptr, it != model.end());
          if (value != nullptr) {
            EXPECT_EQ(value->value, it->second);
          }
          break;
        }
      }
      key->release();
      ASSERT_EQ(dictionary->count(), std::int32_t(model.size()));
    }
    allocator.refuseNone();
    // Keys come out in hash order, each with its value.
    std::map<std::string, int> contents;
    dictionary->enumerateKeysAndValuesSafely(
        [](Object* key, Object* value, void* context) {
          (*static_cast<std::map<std::string, int>*>(context))[hexOf(key)] = static_cast<Tracked*>(value)->value;
          return true;
        },
        &contents);
    EXPECT_EQ(contents, model);
    dictionary->release();
  }
  EXPECT_EQ(destroyed, created);
  EXPECT_EQ(allocator.outstanding(), 0);
}

TEST(RtmfpSortedCollectionTest, CollidingKeysAreDistinctMembers) {
  Dictionary dictionary(&RTMFPUtil::dataLess, &RTMFPUtil::dataEqual);
  Data* a = newKey(kCollidingHex[0][0]);
  Data* b = newKey(kCollidingHex[0][1]);
  ASSERT_EQ(a->hash(), b->hash());
  Tracked one(nullptr, 1), two(nullptr, 2), three(nullptr, 3);
  EXPECT_TRUE(dictionary.setValueForKey(&one, a));
  EXPECT_TRUE(dictionary.setValueForKey(&two, b));
  EXPECT_EQ(dictionary.count(), 2);
  EXPECT_EQ(dictionary.valueForKey(a), &one);
  EXPECT_EQ(dictionary.valueForKey(b), &two);
  // Replacing a value releases the old one.
  EXPECT_EQ(one.retainCount(), 2);
  // The first value goes from two references, the test's and the dictionary's, to one, while the
  // count of entries stays the same.
  EXPECT_TRUE(dictionary.setValueForKey(&three, a));
  EXPECT_EQ(one.retainCount(), 1);
  EXPECT_EQ(dictionary.valueForKey(a), &three);
  EXPECT_TRUE(dictionary.removeValueForKey(b));
  EXPECT_EQ(dictionary.valueForKey(a), &three);
  // A lookup with no key finds nothing.
  EXPECT_EQ(dictionary.valueForKey(nullptr), nullptr);
  EXPECT_FALSE(dictionary.removeValueForKey(nullptr));
  // The values are locals declared after the dictionary and so are destroyed before it. Its
  // references must be dropped here, while they still exist.
  dictionary.removeAll();
  a->release();
  b->release();
}

TEST(RtmfpSortedCollectionTest, SetKeepsOneElementPerEqualKey) {
  Tracked object;
  {
    Set set(&RTMFPUtil::pointerLess, &RTMFPUtil::pointerEqual, &Object::retainIfNotNull, &Object::releaseIfNotNull);
    EXPECT_TRUE(set.add(&object));
    EXPECT_TRUE(set.add(&object));
    EXPECT_EQ(set.count(), 1);
    // One reference belongs to the test and one to the set; the second add must not leave an extra
    // one behind.
    EXPECT_EQ(object.retainCount(), 2);
    EXPECT_TRUE(set.unionSet(&set));
    EXPECT_FALSE(set.unionSet(nullptr));
    EXPECT_EQ(set.count(), 1);
  }
  EXPECT_EQ(object.retainCount(), 1);

  // An equal buffer replaces the member, which is released.
  int destroyed = 0;
  struct DyingData : Data {
    DyingData(const char* text, int* destroyed) : Data(text, 2), destroyed(destroyed) {}
    ~DyingData() override { ++*destroyed; }
    int* destroyed;
  };
  Set buffers(&RTMFPUtil::dataLess, &RTMFPUtil::dataEqual, &Object::retainIfNotNull, &Object::releaseIfNotNull);
  auto* first = new DyingData("ab", &destroyed);
  auto* second = new DyingData("ab", &destroyed);
  buffers.add(first);
  first->release();
  buffers.add(second);
  // The test had already released the first buffer, so the set's reference was the last and
  // replacing the member destroyed it.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(buffers.member(static_cast<Object*>(second)), second);
  second->release();
  // Identity, not equality: an equal buffer removes nothing.
  Data* equal = newKey("6162");
  EXPECT_FALSE(buffers.removeIdentical(static_cast<Object*>(equal)));
  EXPECT_EQ(buffers.count(), 1);
  // Removal by content finds the second buffer. The test has given up its own reference, so this
  // destroys it.
  EXPECT_TRUE(buffers.removeEqual(static_cast<Object*>(equal)));
  EXPECT_EQ(destroyed, 2);
  equal->release();
}

// Ranks nothing before anything else, so that position depends only on insertion order and
// equality.
bool allTies(Key, Key) { return false; }

TEST(RtmfpSortedCollectionTest, TiesKeepInsertionOrderAndEqualsGoFirst) {
  Tracked a, b, c;
  SortedCollection collection(&allTies, &RTMFPUtil::pointerEqual, &Object::retainIfNotNull, &Object::releaseIfNotNull);
  for (Object* o : {&a, &b, &c, &b}) EXPECT_TRUE(collection.add(o));
  std::vector<Object*> order;
  collection.enumerate(
      [](Object* o, void* context) {
        static_cast<std::vector<Object*>*>(context)->push_back(o);
        return true;
      },
      &order);
  // The first three adds give a, b, c. The second b goes directly before its equal instead of to
  // the end, giving a, b, b, c.
  EXPECT_EQ(order, (std::vector<Object*>{&a, &b, &b, &c}));
  EXPECT_TRUE(collection.verify());
  // An identity search passes the ties before it and unlinks the element
  // from every level it stands on.
  EXPECT_TRUE(collection.removeIdentical(static_cast<Object*>(&c)));
  EXPECT_TRUE(collection.removeEqual(static_cast<Object*>(&b)));
  EXPECT_TRUE(collection.verify());
  EXPECT_EQ(collection.count(), 2);
  // One of the two b entries was removed, so the test's reference and one of the collection's
  // remain.
  EXPECT_EQ(b.retainCount(), 2);
}

TEST(RtmfpSortedCollectionTest, EqualElementsOfManyLevelsUnlinkCleanly) {
  // In a collection that is not unique an element equal to a member goes
  // just before it with a level of its own, so a run holds equal buffers
  // of many levels; removing one that stands behind others (by identity)
  // must unlink it from every level it is on.
  std::vector<Data*> buffers;
  // Twenty-four buffers hold "ab" and twenty-four hold "cd", so the collection consists of two
  // long runs in which only identity tells members apart.
  for (int i = 0; i < 48; ++i) buffers.push_back(new Data(i % 2 == 0 ? "ab" : "cd", 2));
  SortedCollection collection(&RTMFPUtil::dataLess, &RTMFPUtil::dataEqual, &Object::retainIfNotNull,
                              &Object::releaseIfNotNull);
  std::mt19937 random(7);
  // Holds pointers, and as a multiset, because the same buffer can be in the collection several
  // times.
  std::multiset<Object*> model;
  for (int step = 0; step < 6000; ++step) {
    Object* o = buffers[random() % buffers.size()];
    if (random() % 2 == 0) {
      ASSERT_TRUE(collection.add(o));
      model.insert(o);
    } else {
      const bool removed = collection.removeIdentical(static_cast<Key>(o));
      auto it = model.find(o);
      ASSERT_EQ(removed, it != model.end());
      // Erases through the iterator to take out one occurrence; erasing by value would drop all
      // copies of the pointer.
      if (removed) model.erase(it);
    }
    // Verified after each step, since a link left behind on some level might not show in the
    // count.
    ASSERT_TRUE(collection.verify()) << step;
    ASSERT_EQ(collection.count(), std::int32_t(model.size()));
  }
  collection.removeAll();
  // An empty collection must fall back to level 0, which it could not do with an element still
  // linked higher up.
  EXPECT_EQ(collection.topLevel(), 0);
  for (Data* data : buffers) {
    EXPECT_EQ(data->retainCount(), 1);
    data->release();
  }
}

TEST(RtmfpSortedCollectionTest, SparseArrayOrdersByIndex) {
  CountingAllocator allocator;
  {
    Tracked v;
    SparseArray array;
    // Given out of order to show the sorting. The value 2^40 needs more than 32 bits: cut to 32 it
    // would be 0 and come before 5.
    const std::uint64_t indices[] = {~std::uint64_t(0), 5, std::uint64_t(1) << 40};
    for (std::uint64_t index : indices) EXPECT_TRUE(array.setValueAtIndex(&v, index));
    std::vector<std::uint64_t> order;
    array.enumerateIndicesAndValues(
        [](std::uint64_t index, Object*, void* context) {
          static_cast<std::vector<std::uint64_t>*>(context)->push_back(index);
          return true;
        },
        &order);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{5, std::uint64_t(1) << 40, ~std::uint64_t(0)}));
    EXPECT_EQ(array.valueAtIndex(5), &v);
    EXPECT_EQ(array.valueAtIndex(6), nullptr);
    // The safe enumeration lets the visitor empty the array.
    array.enumerateIndicesAndValuesSafely(
        [](std::uint64_t index, Object*, void* context) {
          // Removes the entry being visited, and the true it returns on success keeps the
          // enumeration going to the next one.
          return static_cast<SparseArray*>(context)->removeValueAtIndex(index);
        },
        &array);
    EXPECT_EQ(array.count(), 0);
    EXPECT_FALSE(array.removeValueAtIndex(5));
    EXPECT_EQ(v.retainCount(), 1);
  }
  EXPECT_EQ(allocator.outstanding(), 0);
}

// A union that cannot get memory must say so and leave the target empty, and the same call must
// succeed once blocks are granted again.
TEST(RtmfpSortedCollectionTest, UnionReportsRefusedBlocks) {
  CountingAllocator allocator;
  std::vector<Tracked> objects(8);
  Set source(&RTMFPUtil::pointerLess, &RTMFPUtil::pointerEqual, &Object::retainIfNotNull, &Object::releaseIfNotNull);
  for (Tracked& t : objects) source.add(&t);
  Set target(&RTMFPUtil::pointerLess, &RTMFPUtil::pointerEqual, &Object::retainIfNotNull, &Object::releaseIfNotNull);
  // The snapshot of eight members must grow past its inline nodes.
  allocator.setRefuseAll(true);
  EXPECT_FALSE(target.unionSet(&source));
  EXPECT_EQ(target.count(), 0);
  allocator.setRefuseAll(false);
  EXPECT_TRUE(target.unionSet(&source));
  EXPECT_EQ(target.count(), 8);
  // Both sets are emptied while still in scope, so that the counts read below show only the
  // objects' own reference.
  target.removeAll();
  source.removeAll();
  for (const Tracked& t : objects) EXPECT_EQ(t.retainCount(), 1);
}

TEST(RtmfpSortedCollectionTest, ListsInAndOut) {
  Tracked a, b, c;
  RTMFPUtil::List list(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  for (Object* o : {&c, &a, &b}) list.append(o);
  Set set(&RTMFPUtil::pointerLess, &RTMFPUtil::pointerEqual, &Object::retainIfNotNull, &Object::releaseIfNotNull);
  EXPECT_TRUE(set.addList(&list));
  EXPECT_FALSE(set.addList(nullptr));
  RTMFPUtil::List out;
  EXPECT_TRUE(set.appendToList(&out));
  ASSERT_EQ(out.count(), 3);
  // The set orders by address, and the addresses of locals follow no fixed order, so the expected
  // sequence is sorted here instead of being written as a, b, c.
  std::vector<Object*> sorted{&a, &b, &c};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(out.first(), sorted[0]);
  EXPECT_EQ(out.last(), sorted[2]);
}

}  // namespace
