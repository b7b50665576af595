// Clip events and behaviour lists: the flag masks, 16- and 32-bit flags by
// SWF version, key-press records, the action list chosen per event, records
// that run past their block, and which queued actions a purge keeps.
#include "platform/host/behavior_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Writes the clip actions of a PlaceObject tag.
class ClipActionsWriter {
 public:
  // The initializer list sets version before the body runs, and flagBytes() needs it to choose the
  // flag width. For version 6 the first record starts at byte 6 (2 + 4), for version 5 at byte 4
  // (2 + 2).
  ClipActionsWriter(int version, std::uint32_t allFlags) : version(version) {
    put(0, 2);  // the leading zero
    put(allFlags, flagBytes());
  }
  // A record with actions of `length` bytes (filled with 0x96) and, for key
  // presses, the key code; sizeAdjust corrupts the size field.
  std::size_t record(std::uint32_t flags, int length, int keyCode = -1, std::int32_t sizeAdjust = 0) {
    // Returns the offset of the first action byte, behind the flags, the size and any key code. A
    // first record in version 6 gives 14 (6 + 4 + 4), or 15 with a key code.
    put(flags, flagBytes());
    // The size covers the key code byte as well as the actions, so 2 action bytes with a key code
    // are written as 3.
    const std::int32_t size = length + (keyCode >= 0 ? 1 : 0) + sizeAdjust;
    // The cast lets a negative size go out as its two's complement bit pattern: 2 - 1000 = -998 is
    // written as 0xFFFFFC1A.
    put(std::uint32_t(size), 4);
    if (keyCode >= 0) bytes.push_back(std::uint8_t(keyCode));
    const std::size_t actions = bytes.size();
    bytes.insert(bytes.end(), std::size_t(length), 0x96);
    return actions;
  }
  // Closes the records with an all-zero flag field. The result refers to the writer's own buffer,
  // so the writer must outlive its users, and a second call would append another end marker.
  std::vector<std::uint8_t>& finish() {
    put(0, flagBytes());
    return bytes;
  }

 private:
  int flagBytes() const { return version < 6 ? 2 : 4; }
  void put(std::uint32_t value, int count) {
    // Little-endian, low byte first; bits above `count` bytes are dropped. A version 5 record
    // therefore can't carry keyPress, which is bit 17.
    for (int i = 0; i < count; ++i) bytes.push_back(std::uint8_t(value >> (8 * i)));
  }
  int version;
  std::vector<std::uint8_t> bytes;
};

struct QueuedAction {
  void* list;
  std::ptrdiff_t offset;  // into the clip actions
  std::int32_t position;
  const void* context;
};

// Stands in for the player side: it counts corruption reports and records what is queued instead
// of running it.
struct RecordingOwner : BehaviorListOwner {
  int corrupt = 0;
  int ownContext = 0;
  // Only the addresses matter: a test tells which list was chosen by comparing pointers. The index
  // must stay within 0 to 3, since playerActionList does not check it.
  int lists[4] = {};
  bool missingLists = false;
  const std::uint8_t* data = nullptr;
  std::vector<QueuedAction> queued;

  void flagCorruptContent() override { ++corrupt; }
  const void* ownerSecurityContext() override { return &ownContext; }
  void* playerActionList(int index) override { return missingLists ? nullptr : &lists[index]; }
  void queueActions(void* list, const std::uint8_t* actions, std::int32_t position, const void* context) override {
    // The subtraction is valid only if `data` is the start of the very buffer the list was given,
    // so each test sets it before dispatching.
    queued.push_back({list, actions - data, position, context});
  }
};

class BehaviorListTest : public ::testing::Test {
 protected:
  // The list hands back pointers into `bytes`, as the offsets checked below show, so the vector
  // must stay alive and unresized until the last dispatch.
  void read(const std::vector<std::uint8_t>& bytes, int version, const void* context = nullptr) {
    owner.data = bytes.data();
    list.setOwner(&owner);
    list.addClipActions(bytes, 1000, version, context);
  }
  // Declared before `list` so that it is destroyed after it; the list has been given its address.
  RecordingOwner owner;
  BehaviorList list;
};

TEST(ClipEventTest, MasksAndIndices) {
  std::uint32_t mask = 0;
  EXPECT_FALSE(clipEventAlreadySent(mask, kClipEventConstruct));
  markClipEventSent(mask, kClipEventConstruct);
  EXPECT_TRUE(clipEventAlreadySent(mask, kClipEventConstruct));
  // Even with every bit set in the mask, mouseMove is not reported as sent, so it can be
  // dispatched again and again.
  EXPECT_FALSE(clipEventAlreadySent(0xFFFFFFFF, kClipEventMouseMove)) << "repeatable";
  // Zero, bit 22 and a two-bit value are not single known events; they count as already sent even
  // against an empty mask.
  for (std::uint32_t other : {0u, 0x400000u, 0x3u}) EXPECT_TRUE(clipEventAlreadySent(0, other)) << other;
  EXPECT_EQ(clipEventBitIndex(kClipEventKeyPress), 17);
  EXPECT_EQ(clipEventBitIndex(0x200000), 21);
  EXPECT_EQ(clipEventBitIndex(0x3), -1);
  EXPECT_EQ(clipEventBitIndex(0), -1);
  EXPECT_EQ(clipEventIndexOfName(16), 16);
  // 17 is the bit of keyPress, yet it gives no index here, while its neighbours 16 and 18 map to
  // themselves.
  EXPECT_EQ(clipEventIndexOfName(17), -1);
  EXPECT_EQ(clipEventIndexOfName(18), 18);
  EXPECT_EQ(clipEventIndexOfName(19), -1);
  EXPECT_EQ(clipEventIndexOfName(-1), -1);
}

TEST_F(BehaviorListTest, FlagWidthFollowsTheVersion) {
  for (int version : {5, 6}) {
    ClipActionsWriter writer(version, kClipEventMouseDown | kClipEventLoad);
    const std::size_t actions = writer.record(kClipEventMouseDown, 3);
    std::vector<std::uint8_t> bytes = writer.finish();
    // A new list for each version, so that no block from the version 5 pass can answer in the
    // version 6 pass.
    BehaviorList fresh;
    fresh.setOwner(&owner);
    owner.data = bytes.data();
    owner.queued.clear();
    fresh.addClipActions(bytes, 1000, version, nullptr);
    EXPECT_EQ(fresh.allEventFlags(), kClipEventMouseDown | kClipEventLoad) << version;
    EXPECT_EQ(fresh.dispatch(kClipEventMouseDown, 0, false, nullptr), 1) << version;
    ASSERT_EQ(owner.queued.size(), 1u);
    // Version 5 gives offset 10 (2 + 2 + 2 + 4), version 6 gives 14 (2 + 4 + 4 + 4).
    EXPECT_EQ(owner.queued[0].offset, std::ptrdiff_t(actions));
    EXPECT_EQ(owner.queued[0].position, 1000 + std::int32_t(actions));
    // No context was passed when the clip actions were added, so the owner's own context is used.
    EXPECT_EQ(owner.queued[0].context, &owner.ownContext);
    EXPECT_EQ(fresh.dispatch(kClipEventMouseUp, 0, false, nullptr), 0);
  }
}

TEST_F(BehaviorListTest, KeyPressMatchesItsKeyCode) {
  ClipActionsWriter writer(6, kClipEventKeyPress | kClipEventMouseDown);
  const std::size_t enter = writer.record(kClipEventKeyPress, 2, 13);
  const std::size_t both = writer.record(kClipEventKeyPress | kClipEventMouseDown, 2, 65);
  read(writer.finish(), 6);
  EXPECT_EQ(list.dispatch(kClipEventKeyPress, 13, false, nullptr), 1);
  ASSERT_EQ(owner.queued.size(), 1u);
  EXPECT_EQ(owner.queued[0].offset, std::ptrdiff_t(enter));
  EXPECT_EQ(list.dispatch(kClipEventKeyPress, 32, false, nullptr), 0);
  // The second record carries both flags and key 65. Asked for mouseDown it matches with key 99
  // too, and the queued offset is 26, behind its key code.
  EXPECT_EQ(list.dispatch(kClipEventMouseDown, 99, false, nullptr), 1) << "key code only matters for keyPress";
  EXPECT_EQ(owner.queued.back().offset, std::ptrdiff_t(both));
}

TEST_F(BehaviorListTest, ActionListPerEvent) {
  ClipActionsWriter writer(6, kClipEventInitialize | kClipEventRelease);
  writer.record(kClipEventInitialize, 1);
  writer.record(kClipEventRelease, 1);
  int given = 0, context = 0;
  read(writer.finish(), 6, &context);
  // Initialize goes to list 0. For release the third argument decides between list 3 (true) and
  // list 2 (false), and a list passed by the caller wins over both.
  list.dispatch(kClipEventInitialize, 0, true, nullptr);
  list.dispatch(kClipEventRelease, 0, true, nullptr);
  list.dispatch(kClipEventRelease, 0, false, nullptr);
  list.dispatch(kClipEventRelease, 0, false, &given);
  ASSERT_EQ(owner.queued.size(), 4u);
  EXPECT_EQ(owner.queued[0].list, &owner.lists[0]);
  EXPECT_EQ(owner.queued[1].list, &owner.lists[3]);
  EXPECT_EQ(owner.queued[2].list, &owner.lists[2]);
  EXPECT_EQ(owner.queued[3].list, &given);
  EXPECT_EQ(owner.queued[3].context, &context);
  owner.missingLists = true;
  // The event still counts as handled when the owner has no list to offer, but nothing is queued.
  EXPECT_EQ(list.dispatch(kClipEventRelease, 0, false, nullptr), 1) << "handled without a list";
  EXPECT_EQ(owner.queued.size(), 4u);
}

TEST_F(BehaviorListTest, RecordsAreWalkedWithinTheirBlock) {
  struct Case {
    const char* name;
    std::int32_t sizeAdjust;  // of the second record
    bool truncate;            // cut the data inside the second record's size field
    int corrupt;
  };
  // Well formed, the data is 30 bytes: the second record's flags start at 16, its size at 20, its
  // actions at 24 and the end flags at 26. A size of 102 runs past 30, and -998 would step
  // backwards.
  const Case cases[] = {
      {"runs_past_the_records", 100, false, 1},
      {"negative_size", -1000, false, 1},
      {"size_cut_short", 0, true, 1},
      {"well_formed", 0, false, 0},
  };
  for (const Case& c : cases) {
    ClipActionsWriter writer(6, kClipEventMouseUp);
    writer.record(kClipEventMouseUp, 2);
    writer.record(kClipEventMouseUp, 2, -1, c.sizeAdjust);
    std::vector<std::uint8_t> bytes = writer.finish();
    // 30 - 8 leaves 22 bytes, so only two of the four size bytes at 20 remain.
    if (c.truncate) bytes.resize(bytes.size() - 4 - 2 - 2);  // end flags, actions, half the size
    RecordingOwner fresh;
    fresh.data = bytes.data();
    BehaviorList checked;
    checked.setOwner(&fresh);
    checked.addClipActions(bytes, 0, 6, nullptr);
    // The well-formed case queues two records and still answers 1: the result says whether the
    // event was handled, not how many records matched.
    EXPECT_EQ(checked.dispatch(kClipEventMouseUp, 0, false, nullptr), 1) << c.name;
    // A bad second record is dropped alone; the first one before it stays usable.
    EXPECT_EQ(fresh.queued.size(), c.corrupt ? 1u : 2u) << c.name;
    EXPECT_EQ(fresh.corrupt, c.corrupt) << c.name;
  }
}

TEST_F(BehaviorListTest, MalformedTagsAndShortData) {
  // Read little-endian, the first two bytes are 0x003F. Low six bits all set announce a four-byte
  // length, of which just one byte is there.
  const std::vector<std::uint8_t> cut = {0x3F, 0x00, 0x10};  // a long tag header cut short
  read(cut, 6);
  EXPECT_EQ(owner.corrupt, 2) << "header, then the flags read from the start";
  EXPECT_EQ(list.allEventFlags(), 0u);
  EXPECT_EQ(list.dispatch(kClipEventLoad, 0, false, nullptr), 0);

  BehaviorList noOwner;
  noOwner.addClipActions(cut, 0, 6, nullptr);
  EXPECT_EQ(noOwner.firstBlockRead(), nullptr);
  EXPECT_EQ(noOwner.dispatch(kClipEventLoad, 0, false, nullptr), 0);
}

TEST_F(BehaviorListTest, ReadingTwiceKeepsOneBlock) {
  ClipActionsWriter writer(6, kClipEventMouseUp);
  writer.record(kClipEventMouseUp, 1);
  std::vector<std::uint8_t> bytes = writer.finish();
  read(bytes, 6);
  // The same buffer is added again. A second block would make the dispatch below queue the action
  // twice.
  read(bytes, 6);
  EXPECT_EQ(list.firstBlockRead()->next, nullptr);
  EXPECT_EQ(list.dispatch(kClipEventMouseUp, 0, false, nullptr), 1);
  EXPECT_EQ(owner.queued.size(), 1u);
}

TEST_F(BehaviorListTest, PurgeKeepsLoadAndUnloadActions) {
  ClipActionsWriter writer(6, kClipEventLoad | kClipEventUnload | kClipEventMouseUp);
  const std::size_t load = writer.record(kClipEventLoad, 2);
  const std::size_t mouseUp = writer.record(kClipEventMouseUp, 2);
  // The key code sits between the size field and the actions, so the writer returns 35 while the
  // data behind the size field starts at 34. The purge check goes by 34; for the load record,
  // which has no key code, both are 14.
  const std::size_t unload = writer.record(kClipEventUnload | kClipEventKeyPress, 2, 9);
  std::vector<std::uint8_t> bytes = writer.finish();
  read(bytes, 6);
  EXPECT_TRUE(list.keepsQueuedAction(bytes.data() + load, -1));
  EXPECT_FALSE(list.keepsQueuedAction(bytes.data() + mouseUp, -1));
  EXPECT_TRUE(list.keepsQueuedAction(bytes.data() + unload - 1, -1)) << "directly behind the size field";
  EXPECT_FALSE(list.keepsQueuedAction(bytes.data() + unload, -1));
  // Without an action address the second argument alone decides: 0 and 2 are kept, 1 is not.
  EXPECT_TRUE(list.keepsQueuedAction(nullptr, 0));
  EXPECT_FALSE(list.keepsQueuedAction(nullptr, 1));
  EXPECT_TRUE(list.keepsQueuedAction(nullptr, 2));
}

}  // namespace
