// gc/zero_count_table.h: Vxgc::ZeroCountTable, a collector's table of
// reference-counted objects whose count is zero. Entries live in one-page
// blocks found through a block directory; an object's count word holds the
// index of its entry, so leaving the table needs no search. A reap deletes
// every entry that nothing on the machine stack or in a reference-counted
// root segment points to, and keeps (re-enters) the pinned ones.
// Invariant: an object has kInTable set exactly when the slot at its index
// holds it; slots of objects that left the table hold null.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gc/gc_heap_constants.h"

namespace Vxgc {

class GC;
class RCObject;

class ZeroCountTable {
 public:
  // 64-bit layout: a block of one page holds 512 entries; the count word's
  // 20-bit index field bounds the table, and the directory covers it.
  static constexpr std::uint32_t kEntriesPerBlock = kBlockSize / sizeof(RCObject*);
  static constexpr std::uint32_t kEntryShift = 9;
  static constexpr std::uint32_t kMaxEntries = 1u << 20;
  static constexpr std::uint32_t kDirectoryEntries = kMaxEntries / kEntriesPerBlock;
  static constexpr std::uint32_t kDirectoryPages = kDirectoryEntries * sizeof(RCObject**) / kBlockSize;
  static_assert(1u << kEntryShift == kEntriesPerBlock);
  static_assert(kDirectoryPages * kBlockSize == kDirectoryEntries * sizeof(RCObject**));

  void init(GC* gc);
  void destroy();

  // Enters an object whose count became zero (defined with RCObject).
  inline void enter(RCObject* object);
  // The slow path of enter.
  void add(RCObject* object);
  // The object at `index` left the table.
  void clearEntry(std::uint32_t index) { directory[index >> kEntryShift][index & (kEntriesPerBlock - 1)] = nullptr; }
  [[nodiscard]] RCObject* entryAt(std::uint32_t index) const {
    RCObject** block = directory[index >> kEntryShift];
    return block != nullptr ? block[index & (kEntriesPerBlock - 1)] : nullptr;
  }

  // Deletes the unpinned objects of the table.
  void reap(bool scanStack);
  // Pins every counted object that a word of the range points into.
  void pinRange(const void* start, std::size_t length);
  // Stack visitor of vmpiCallWithRegistersSaved: pins from the stack.
  static void pinStack(void* stackTop, void* table);

  void startSweep();
  void endSweep();
  void resetAfterAbort();
  void releaseSpareBlocks();

  [[nodiscard]] bool isReaping() const { return reaping; }
  // Entry slots used (including slots of objects that left).
  [[nodiscard]] std::uint32_t getCount() const { return sweepMode ? sweepCount : count; }
  [[nodiscard]] std::uint32_t blocksInUse() const { return std::uint32_t(directoryTop - directory); }
  [[nodiscard]] std::uint32_t spareBlockCount() const;
  // Objects still in the table (non-null slots).
  [[nodiscard]] std::uint32_t liveEntries() const;
  // Checks that every non-null entry names its own slot; "" or the first violation.
  [[nodiscard]] const char* verify() const;

  // Set by tests to refuse new blocks (as when the heap cannot give one).
  bool refuseBlocksForTesting = false;

 private:
  friend class RCObject;
  RCObject** takeBlock();
  void giveSpare(RCObject** block);
  void keepPinned(RCObject* object);
  void reenterKept();
  bool deleteOrKeep(RCObject* object, std::size_t* bytes);

  GC* gc = nullptr;
  RCObject*** directory = nullptr;
  RCObject*** directoryTop = nullptr;  // one past the current block
  bool reaping = false;
  std::uint32_t growthAllowance = 0;
  RCObject** blockStart = nullptr;
  RCObject** top = nullptr;
  RCObject** limit = nullptr;
  std::uint32_t count = 0;
  bool sweepMode = false;
  RCObject** sweepBlockStart = nullptr;
  RCObject** sweepTop = nullptr;
  RCObject** sweepLimit = nullptr;
  std::uint32_t sweepCount = 0;
  // Objects a reap keeps, collected out of the table while the walk runs
  // and entered again after it (see reap).
  RCObject** keptTop = nullptr;
  RCObject** keptLimit = nullptr;
  RCObject** keptFirst = nullptr;
  RCObject** keptLast = nullptr;
  RCObject** spareBlocks = nullptr;
};

}  // namespace Vxgc
