// Tests of watches on names and of the event-handler bits.
#include <gtest/gtest.h>

#include "older/object/script_name_hash_table.h"
#include "older/object/watch_record.h"
#include "tests/older/object/object_test_support.h"

namespace {

using object_test::ObjectFixture;

// Does nothing because the watch test only needs a callback object that counts as callable; no
// value is written to "x" once its watch is set.
void nativeCallback(NativeCallInfo&) {}

TEST(WatchRecordsTest, WatchAndUnwatch) {
  ObjectFixture f;
  ScriptObject* o = f.object();
  ScriptObject* callback = f.object();
  callback->setNativeFunction(nativeCallback);
  const ScriptAtom fn = ObjectFixture::value(callback);

  // Bad names and callbacks that cannot be called make nothing.
  EXPECT_FALSE(o->watch(f.name(""), fn, ScriptAtom(), true));
  EXPECT_FALSE(o->watch(f.name("x"), f.integer(4), ScriptAtom(), true));
  EXPECT_FALSE(o->watch(f.name("x"), ObjectFixture::value(f.object()), ScriptAtom(), true));
  // The refused calls above must leave no table behind, so the non-null check further down shows
  // that a successful watch made it.
  EXPECT_EQ(o->extension().m_watchTable, nullptr);
  EXPECT_FALSE(o->unwatch(f.name("x")));

  o->setMember(f.name("x"), f.integer(1), 0);
  EXPECT_TRUE(o->watch(f.name("x"), fn, f.integer(7), true));
  // Watching the same name again updates its record instead of adding one: the user data goes from
  // 7 to 8 and the count stays 1.
  EXPECT_TRUE(o->watch(f.name("x"), fn, f.integer(8), true));
  ASSERT_NE(o->extension().m_watchTable, nullptr);
  EXPECT_EQ(o->extension().m_watchTable->count(), 1u) << "one record per name";
  WatchRecord* record = o->findWatchRecord(f.name("x"));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->m_userData.get().intValue(), 8);
  EXPECT_NE(o->findSlotByName("x")->getFlags() & kSlotWatched, 0);

  // A name with a getter keeps its watch.
  record->m_getter.set(record, fn);
  EXPECT_FALSE(o->unwatch(f.name("x")));
  EXPECT_NE(o->findWatchRecord(f.name("x")), nullptr);
  // Deleting the property drops the accessors and keeps the watch.
  o->removeWatchOnDelete(f.name("x"));
  // The record pointer fetched earlier is still the live one here, since only its accessors were
  // reset. With the getter undefined, the unwatch that failed before now succeeds.
  EXPECT_TRUE(record->m_getter.get().isUndefined());
  EXPECT_EQ(o->findWatchRecord(f.name("x")), record);
  EXPECT_TRUE(o->unwatch(f.name("x")));
  EXPECT_EQ(o->findWatchRecord(f.name("x")), nullptr);
  // The slot can still be read because removeWatchOnDelete was called directly and "x" itself was
  // never deleted.
  EXPECT_EQ(o->findSlotByName("x")->getFlags() & kSlotWatched, 0);
}

TEST(WatchRecordsTest, EventBitsFromHandlerNames) {
  ObjectFixture f;
  // The Kelvin sign literal is split in two because a hex escape takes in all hex digits that
  // follow it, and the "e" of "eyDown" is one.
  struct Case {
    const char* name;
    std::int32_t bit;  // -1: none
  } const cases[] = {{"onEnterFrame", 1}, {"ONENTERFRAME", 1}, {"onenterframe", 1}, {"onLoad", 0},
                     {"onConstruct", 18}, {"onDragOut", 16}, {"onChanged", -1},   {"onLoadInit", -1},
                     {"on", -1},          {"", -1},
                     // Names whose folded twin is a handler's: the Kelvin sign
                     // folds to "k", the dotted capital I to "i".
                     {"on\xE2\x84\xAA" "eyDown", 6}, {"on\xC4\xB0nitialize", 9}};
  for (const Case& c : cases) {
    // A new object for each case keeps one name's bit out of the next check.
    ScriptObject* o = f.object();
    o->setMember(f.name(c.name), f.integer(1), 0);
    // The test for a negative bit comes before the shift, as shifting by -1 is undefined; bit 6,
    // for example, expects 64.
    EXPECT_EQ(o->m_eventFlags, c.bit < 0 ? 0u : 1u << c.bit) << c.name;
    if (c.bit < 0) continue;
    EXPECT_TRUE(o->deleteMember(f.name(c.name)));
    EXPECT_EQ(o->m_eventFlags, 0u) << c.name;
  }
}

TEST(WatchRecordsTest, InheritedBitsThroughPrototypes) {
  ObjectFixture f;
  ScriptObject* proto = f.object();
  ScriptObject* clip = f.object();
  clip->setPrototype(ObjectFixture::value(proto));
  // Cleared first so that the check after setMember can only pass if storing the handler set it.
  f.core.m_inheritedEventFlags = false;
  proto->setMember(f.name("onPress"), f.integer(1), 0);
  EXPECT_TRUE(f.core.m_inheritedEventFlags) << "storing a handler switches the mode on";
  EXPECT_EQ(clip->getEventFlags(), 1u << 10);
  f.core.m_inheritedEventFlags = false;
  EXPECT_EQ(clip->getEventFlags(), 0u) << "stored bits alone once the mode is off";
  // The refresh finds the prototype's bit 10 (1024) even with the mode switched off, and the plain
  // getter reports it again afterwards.
  EXPECT_EQ(clip->refreshEventFlags(), 1u << 10);
  EXPECT_EQ(clip->getEventFlags(), 1u << 10);
}

}  // namespace
