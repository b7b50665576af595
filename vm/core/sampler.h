// vm/core/sampler.h: zemplar::Sampler, the virtual machine's sampling
// profiler. It records into one flat buffer of plain memory: timed snapshots
// of the core's call stack, one record per allocation when asked to record
// them all, a new-object record per script object made while sampling, and
// a deallocation record when an object it recorded is freed. An interval
// timer thread only raises the take-sample flag; the records are written on
// the virtual machine's thread at the take-sample points (call-stack exits,
// fake-name lookups, the collector's allocation and phases).
//
// The sampler is a root over itself (its fake names and callback), made with
// new from the fixed-size malloc, one per core at most, and only for a core
// with a debugger. The page heap reports allocations and frees to it
// through the hooks of gc_heap.h while it has anything to record of them
// (updateHeapHooks); otherwise the hooks are off. Records hold no managed
// pointer that the collector sees: presweep keeps the objects of new-object
// records alive, and the free of such an object clears its record's object
// word, so a record never names freed memory.
//
// Buffer layout, each record 8-byte aligned (sizes are ours, 64-bit):
//   OFFSET SIZE  FIELD
//   0      8     time, microseconds of the performance counter (a reading
//                may serve kRecordsPerReading object records in a row)
//   8      4     kind (Kind below)
//   12     4     depth of the call stack (0 in a deallocation record)
//   16     32*d  stack entries, innermost first (StackEntry)
//   then, allocation and new-object records: id 8, object 8, type 8, size 8;
//         deallocation records:             id 8, size 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "gc/gc_hashtable.h"
#include "gc/gc_roots.h"
#include "gc/gc_sampler.h"
#include "gc/write_barrier.h"
#include "vm/core/call_stack.h"
#include "vm/core/list.h"

struct vmpiIntervalTimer;

namespace zemplar {

class DudCore;
class ScriptObject;
class String;

class Sampler : public Vxgc::GCRoot, public Vxgc::GCSampler {
 public:
  enum class Kind : std::uint32_t {
    kStack = 0x55555555,
    kAllocation = 0xEEEEEEEE,
    kNewObject = 0xAAAAAAAA,
    kDeallocation = 0xDDDDDDDD,
  };

  // One call-stack node: a method (null for a fake-name node; 1 for a node
  // with native words), its line, the fake name or file name String (or the
  // two native words).
  struct StackEntry {
    std::uintptr_t method;
    std::uintptr_t line;
    std::uintptr_t nameOrWord1;
    std::uintptr_t fileOrWord2;
  };

  // A decoded record (readSample); fields a kind does not carry are zero. A
  // deallocation's size takes the place of the stack.
  struct Sample {
    std::uint64_t time;
    Kind kind;
    union {
      struct {
        std::uint32_t depth;
        const StackEntry* entries;
      } stack;
      std::uint64_t deallocatedSize;
    };
    std::uint64_t id;
    std::uintptr_t type;
    void* object;
    std::uint64_t size;
  };

  // The type word of an allocation record (tag 3: not a script type).
  static constexpr std::uintptr_t kAllocationType = 3;
  static constexpr std::size_t kHeaderBytes = 16;
  static constexpr std::size_t kObjectTailBytes = 32;
  static constexpr std::size_t kDeallocationTailBytes = 16;
  // The room one more record may need, beside its stack entries.
  static constexpr std::size_t kRecordRoomBytes = kHeaderBytes + kObjectTailBytes;
  // Buffer sizes tried by startSampling, halved after each failure.
  static constexpr std::size_t kBufferWithCallback = std::size_t(16) << 20;
  static constexpr std::size_t kBufferWithoutCallback = std::size_t(256) << 20;
  static constexpr std::size_t kSmallestBuffer = std::size_t(1) << 20;
  static constexpr std::uint32_t kTableCapacityWords = 2048;
  static constexpr std::uint32_t kFakeNameCapacity = 128;
  static constexpr std::uint32_t kTimerPeriodMillis = 1;
  // Allocation, new-object and deallocation records written in a row share
  // one reading of the performance counter, this many at most.
  static constexpr std::uint32_t kRecordsPerReading = 16;
  // The names registered by initSampling, in order.
  static constexpr const char* kFakeNames[] = {"XML",     "Array",      "Date",       "[mark]",     "[sweep]",
                                               "[reap]",  "[generate]", "[verify]",   "[newclass]", "[activation-object]"};

  // Registers the root over this object, builds both tables, switches the
  // page heap's hooks on and becomes the collector's sampler. Enabled, not
  // sampling, no buffer. Make it with new while the core's thread holds
  // the collector.
  explicit Sampler(DudCore* core);
  // Stops (when enabled; the timer and the buffer go in any case),
  // detaches from the collector, frees the tables and releases the
  // callback and every fake name.
  ~Sampler() override;

  // ---- control ----
  // Nothing when not enabled or already sampling. Gets a buffer when there
  // is none (halving from 16 MB with a callback, else from 256 MB, down to
  // 1 MB; when all fail the sampler disables itself for good), then
  // sampling, with the interval timer running.
  virtual void startSampling();
  // When enabled: frees the buffer, stops the timer, forgets every record.
  virtual void stopSampling();
  // Forgets every record; the buffer stays.
  virtual void clearSamples();
  // Sampling off; the buffer stays, the timer stops until the next start.
  virtual void pauseSampling();

  void init(bool enabled, bool autoStart);
  // When enabled: registers the fake names, then starts when auto start is set.
  void initSampling();
  // When enabled: interns the name and lists it unless listed already.
  void addFakeName(const char* name);
  // The interned String of the name when the core has interned it (nothing
  // is inserted), else null. Takes a pending sample first when found.
  [[nodiscard]] String* getFakeName(const char* name);
  // The first size startSampling tries (0: the defaults above); tests make
  // small buffers with it.
  void setInitialBufferSize(std::size_t bytes) { m_initialBufferSize = bytes; }
  // Called (as a function, no arguments) when a record would fill the
  // buffer beyond two thirds: false stops sampling, anything else resumes it.
  void setCallback(ScriptObject* callback);
  void setRecordAllAllocations(bool on);

  // ---- records ----
  // The buffer's first record and the number of records.
  [[nodiscard]] const std::uint8_t* getSamples(std::uint64_t* count) const {
    *count = m_sampleCount;
    return m_buffer;
  }
  // Decodes the record at the cursor and moves the cursor past it. A
  // script object no longer live reads as null.
  void readSample(const std::uint8_t*& cursor, Sample& out) const;
  // A stack record, when sampling with a non-empty call stack and room.
  void takeSample() override;
  // The same where no script may run: the exit of a call-stack frame, in
  // its destructor (an exception may be unwinding through it). A buffer
  // nearly full leaves its callback to the next take-sample point.
  void takeSampleWithoutCallback();
  // An allocation record (when sampling, and forced or recording all
  // allocations): returns the object's new id, 0 when nothing was recorded.
  std::uint64_t recordAllocation(const void* object, std::uint64_t size, bool callbackAllowed, bool forced);
  // Called by every new script object (type: its vtable) while enabled:
  // when sampling, the object's allocation record becomes a new-object
  // record.
  void recordNewObject(const void* object, std::uintptr_t type);
  // The object is freed: a deallocation record when it was recorded, its
  // new-object record's object word cleared, its id forgotten.
  void recordDeallocation(const void* object, std::uint64_t size);
  // Before every sweep (through the core): the objects of new-object records
  // are kept alive; a mark stack that overflows meanwhile stops sampling.
  void presweep();

  // ---- the collector's phases ----
  void enterPhase(Phase phase) override;
  void leavePhase(Phase phase) override;

  // ---- state ----
  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] bool isEnabled() const { return m_enabled; }
  [[nodiscard]] bool isSampling() const { return m_sampling; }
  [[nodiscard]] bool autoStart() const { return m_autoStart; }
  [[nodiscard]] bool inCallback() const { return m_inCallback; }
  [[nodiscard]] bool recordsAllAllocations() const { return m_recordAllAllocations; }
  [[nodiscard]] bool hasTimer() const { return m_timer != nullptr; }
  [[nodiscard]] std::size_t bufferSize() const { return m_bufferSize; }
  [[nodiscard]] std::uint64_t sampleCount() const { return m_sampleCount; }
  // Bytes of the buffer the records written so far take.
  [[nodiscard]] std::size_t bufferUsed() const { return m_buffer != nullptr ? std::size_t(m_writePosition - m_buffer) : 0; }
  [[nodiscard]] std::uint64_t generation() const { return m_generation; }
  [[nodiscard]] ScriptObject* callback() const { return m_callback; }
  [[nodiscard]] const List<String*, LIST_RCObjects>& fakeNames() const { return m_fakeNames; }
  // Objects with an id: those with a new-object record in the buffer are
  // in the record table (the record holds the id), the others in the id
  // table.
  [[nodiscard]] const Vxgc::GCHashtable& idTable() const { return m_ids; }
  [[nodiscard]] const Vxgc::GCHashtable& recordTable() const { return m_records; }
  [[nodiscard]] std::uint32_t recordedObjectCount() const { return m_ids.liveCount() + m_records.liveCount(); }

 private:
  // Room for one more record with the current call stack; with the
  // callback allowed, a buffer two thirds full first runs the callback.
  // Stops sampling and fails when the record does not fit.
  bool spaceCheck(bool callbackAllowed);
  void writeStackSample(bool callbackAllowed);
  // The space check for the record of an object still being made: the
  // object is kept alive while a callback runs (and a collection with it).
  bool spaceCheckKeeping(const void* object, bool callbackAllowed);
  void runCallback();
  // Sampling off until the next start (a full buffer, the callback's
  // answer): the buffer and its records stay; the timer stops as on a
  // pause (a start runs it again), so no thread wakes every millisecond for
  // a sampler that records nothing.
  void halt();
  // The page heap's hooks are held while they have something to report.
  void updateHeapHooks();
  [[nodiscard]] std::uint32_t callStackDepth() const;
  // The time of a record in microseconds (see kRecordsPerReading).
  std::uint64_t recordTime(Kind kind);
  // Writes time, kind and the stack (none for a deallocation); returns the
  // position after the header.
  std::uint8_t* writeHeader(Kind kind, bool withStack);
  // Writes a new-object or allocation record for the object at the write
  // position and returns its start.
  std::uint8_t* writeObjectRecord(Kind kind, std::uint64_t id, const void* object, std::uintptr_t type,
                                  std::uint64_t size);
  // The new-object record's object word, for the record table.
  static std::uint8_t* objectWordOf(std::uint8_t* record);
  // The id of the record whose object word this is.
  static std::uint64_t idOfRecordWord(const void* word);
  void forgetRecords();

  DudCore* m_core;
  List<String*, LIST_RCObjects> m_fakeNames;
  std::uint64_t m_nextId = 1;
  std::uint64_t m_generation = 0;
  std::uint8_t* m_buffer = nullptr;
  std::uint8_t* m_writePosition = nullptr;
  std::uint8_t* m_lastAllocationRecord = nullptr;
  // The object whose allocation record is being written: a callback may run
  // a collection before the object is even constructed, and this field,
  // scanned with the rest of the sampler's root, keeps it alive meanwhile.
  const void* m_allocationInFlight = nullptr;
  Vxgc::RCPtr<ScriptObject> m_callback;
  vmpiIntervalTimer* m_timer = nullptr;
  // Tables that empty at every reap of the objects they hold: they keep at
  // least their initial size.
  Vxgc::GCHashtable m_ids{kTableCapacityWords, kTableCapacityWords};
  Vxgc::GCHashtable m_records{kTableCapacityWords, kTableCapacityWords};
  std::uint64_t m_sampleCount = 0;
  std::uint64_t m_lastReading = 0;
  std::uint32_t m_recordsSinceReading = 0;
  std::size_t m_bufferSize = 0;
  std::size_t m_initialBufferSize = 0;
  bool m_sampling = false;
  bool m_recordAllAllocations = false;
  bool m_inCallback = false;
  bool m_autoStart = false;
  bool m_enabled = true;
  bool m_holdsHeapHooks = false;
  // The frames of the collector's phases (one each; phases nest strictly).
  std::optional<CallStackNode> m_phaseFrames[3];
  // How often each phase was entered again inside itself.
  std::uint32_t m_phaseReentries[3] = {};
};

// The name of a call-stack frame for a VM activity or a label: the
// sampler's getFakeName, null (an inert frame) without a sampler.
[[nodiscard]] inline String* samplerFakeName(Sampler* sampler, const char* label) {
  return sampler != nullptr ? sampler->getFakeName(label) : nullptr;
}

}  // namespace zemplar
