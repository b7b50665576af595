// vm/core/sampler.cpp: the sampler's control, its records and the page
// heap's allocation hooks that feed it.
#include "vm/core/sampler.h"

#include <cassert>
#include <cstring>

#include "gc/enter_frame.h"
#include "gc/gc_heap.h"
#include "gc/gc_layout.h"
#include "gc/system_alloc.h"
#include "gc/vmpi_clock.h"
#include "gc/vmpi_thread.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/managed_size.h"
#include "vm/core/script_object.h"
#include "vm/core/vm_error.h"

namespace zemplar {

namespace {

static_assert(sizeof(Sampler::StackEntry) == 4 * sizeof(std::uintptr_t), "a stack entry is four words");
static_assert(Sampler::kHeaderBytes % 8 == 0 && Sampler::kObjectTailBytes % 8 == 0 &&
                  Sampler::kDeallocationTailBytes % 8 == 0 && sizeof(Sampler::StackEntry) % 8 == 0,
              "records stay 8-byte aligned without padding");

template <typename T>
void put(std::uint8_t*& at, T value) {
  std::memcpy(at, &value, sizeof value);
  at += sizeof value;
}

template <typename T>
T take(const std::uint8_t*& at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

// Microseconds of the performance counter. The counter times a million
// would wrap within hours of a nanosecond counter, so a frequency of whole
// megahertz divides once; any other goes through a 128-bit product.
std::uint64_t sampleTime() {
  const std::uint64_t counter = vmpiGetPerformanceCounter();
  const std::uint64_t frequency = vmpiGetPerformanceFrequency();
  if (frequency % 1000000u == 0) return counter / (frequency / 1000000u);
  return std::uint64_t(static_cast<unsigned __int128>(counter) * 1000000u / frequency);
}

std::size_t recordBytes(Sampler::Kind kind, std::uint32_t depth) {
  if (kind == Sampler::Kind::kDeallocation) return Sampler::kHeaderBytes + Sampler::kDeallocationTailBytes;
  const std::size_t stack = Sampler::kHeaderBytes + std::size_t(depth) * sizeof(Sampler::StackEntry);
  return kind == Sampler::Kind::kStack ? stack : stack + Sampler::kObjectTailBytes;
}

// The sampler of the item's collector; for an item of the fixed-size
// malloc, of the collector this thread has entered. Null when none.
Sampler* samplerFor(Vxgc::GC* owner) {
  if (owner == nullptr) {
    Vxgc::EnterFrame* frame = Vxgc::EnterFrame::current();
    owner = frame != nullptr ? frame->getCollector() : nullptr;
  }
  // Only the virtual machine's sampler attaches itself to a collector.
  return owner != nullptr ? static_cast<Sampler*>(owner->getSampler()) : nullptr;
}

void sampleAllocation(Vxgc::GC* owner, const void* item, std::size_t, std::size_t actual) {
  Sampler* sampler = samplerFor(owner);
  // Only a sampler recording every allocation writes a record here.
  if (sampler == nullptr || !sampler->isEnabled() || !sampler->isSampling() || !sampler->recordsAllAllocations()) return;
  // The fixed-size malloc reports under its size class's lock: a callback
  // run from there would deadlock on that class's next allocation.
  static_cast<void>(sampler->recordAllocation(item, actual, owner != nullptr, false));
}

void sampleFree(Vxgc::GC* owner, const void* item, std::size_t size) {
  Sampler* sampler = samplerFor(owner);
  // Only an object with an id has anything to record.
  if (sampler != nullptr && sampler->recordedObjectCount() != 0) sampler->recordDeallocation(item, size);
}

const char* phaseName(Vxgc::GCSampler::Phase phase) {
  switch (phase) {
    case Vxgc::GCSampler::Phase::kMark: return "[mark]";
    case Vxgc::GCSampler::Phase::kSweep: return "[sweep]";
    case Vxgc::GCSampler::Phase::kReap: return "[reap]";
  }
  return nullptr;
}

}  // namespace

Sampler::Sampler(DudCore* core)
    : GCRoot(core->getGC()), m_core(core), m_fakeNames(core->getGC(), kFakeNameCapacity) {
  core->getGC()->setSampler(this);
}

Sampler::~Sampler() {
  if (m_enabled) stopSampling();
  // A sampler disabled after it started still has its timer, which stores
  // into this object, and its buffer.
  vmpiStopIntervalTimer(m_timer);
  m_timer = nullptr;
  Vxgc::systemFreeIfSet(m_buffer);
  m_buffer = nullptr;
  Vxgc::GC* gc = m_core->getGC();
  if (gc->getSampler() == this) gc->setSampler(nullptr);
  if (m_holdsHeapHooks) gc->getHeap()->releaseAllocationHooks();
  m_holdsHeapHooks = false;
  for (std::optional<CallStackNode>& frame : m_phaseFrames) frame.reset();
  m_ids.destroy();
  m_records.destroy();
  m_callback = nullptr;
  m_fakeNames.destroy();
}

// ---- control ----

void Sampler::updateHeapHooks() {
  // The allocation hook records only while sampling every allocation, the
  // free hook only for objects that have an id.
  const bool needed = (m_sampling && m_recordAllAllocations) || recordedObjectCount() != 0;
  if (needed == m_holdsHeapHooks) return;
  m_holdsHeapHooks = needed;
  Vxgc::GCHeap* heap = m_core->getGC()->getHeap();
  if (needed) heap->retainAllocationHooks(Vxgc::AllocationHooks{&sampleAllocation, &sampleFree});
  else heap->releaseAllocationHooks();
}

void Sampler::setRecordAllAllocations(bool on) {
  m_recordAllAllocations = on;
  updateHeapHooks();
}

void Sampler::init(bool enabled, bool autoStart) {
  m_enabled = enabled;
  m_autoStart = autoStart;
}

void Sampler::initSampling() {
  if (!m_enabled) return;
  for (const char* name : kFakeNames) addFakeName(name);
  if (m_autoStart) startSampling();
}

void Sampler::addFakeName(const char* name) {
  if (!m_enabled) return;
  String* interned = m_core->internConstantString(name);
  for (std::uint32_t i = 0; i < m_fakeNames.length(); ++i) {
    if (m_fakeNames.get(i) == interned) return;
  }
  m_fakeNames.add(interned);
}

String* Sampler::getFakeName(const char* name) {
  String* found = m_core->findInternedLatin1(name);
  if (found != nullptr && sampleDue()) takeSample();
  return found;
}

void Sampler::setCallback(ScriptObject* callback) { m_callback = callback; }

void Sampler::startSampling() {
  if (!m_enabled || m_sampling) return;
  if (m_buffer == nullptr) {
    std::size_t size = m_initialBufferSize != 0 ? m_initialBufferSize
                       : m_callback != nullptr  ? kBufferWithCallback
                                                : kBufferWithoutCallback;
    const std::size_t smallest = size < kSmallestBuffer ? size : kSmallestBuffer;
    for (; size >= smallest; size /= 2) {
      m_buffer = static_cast<std::uint8_t*>(Vxgc::systemAlloc(size, Vxgc::kCanFail));
      if (m_buffer != nullptr) break;
    }
    if (m_buffer == nullptr) {
      m_autoStart = false;
      m_enabled = false;
      return;
    }
    m_bufferSize = size;
    m_writePosition = m_buffer;
  }
  m_sampling = true;
  if (m_timer == nullptr) m_timer = vmpiStartIntervalTimer(kTimerPeriodMillis, takeSampleFlag());
  updateHeapHooks();
}

// The timer only serves sampling: a paused sampler's thread would wake
// every millisecond for nothing. A start runs it again.
void Sampler::pauseSampling() { halt(); }

void Sampler::halt() {
  m_sampling = false;
  vmpiStopIntervalTimer(m_timer);
  m_timer = nullptr;
  updateHeapHooks();
}

void Sampler::stopSampling() {
  if (!m_enabled) return;
  // The record table points into the buffer: its ids move to the id table
  // first, and a later buffer never has words cleared by the frees of
  // objects recorded in this one.
  forgetRecords();
  Vxgc::systemFreeIfSet(m_buffer);
  m_buffer = nullptr;
  m_bufferSize = 0;
  vmpiStopIntervalTimer(m_timer);
  m_timer = nullptr;
  m_sampling = false;
  m_sampleCount = 0;
  m_writePosition = nullptr;
  ++m_generation;
  updateHeapHooks();
}

void Sampler::clearSamples() {
  m_writePosition = m_buffer;
  forgetRecords();
  m_sampleCount = 0;
  ++m_generation;
}

void Sampler::forgetRecords() {
  // An object with a record keeps its id in the record (the word before
  // the object word); without the record it moves to the id table.
  m_records.forEach([this](const void* object, const void* word) {
    m_ids.put(object, reinterpret_cast<const void*>(std::uintptr_t(idOfRecordWord(word))));
  });
  // The table's storage goes; the next insertion builds it again.
  m_records.destroy();
  m_lastAllocationRecord = nullptr;
}

std::uint64_t Sampler::idOfRecordWord(const void* word) {
  const auto* at = static_cast<const std::uint8_t*>(word) - sizeof(std::uint64_t);
  return take<std::uint64_t>(at);
}

// ---- space and the callback ----

std::uint32_t Sampler::callStackDepth() const {
  const CallStackNode* top = m_core->frames().callStack;
  return top != nullptr ? std::uint32_t(top->depth()) : 0;
}

bool Sampler::spaceCheck(bool callbackAllowed) {
  if (m_buffer == nullptr) return false;
  const std::size_t room = kRecordRoomBytes + std::size_t(callStackDepth()) * sizeof(StackEntry);
  Vxgc::GC* gc = m_core->getGC();
  if (callbackAllowed && m_callback != nullptr && !m_inCallback &&
      std::size_t(m_writePosition - m_buffer) + room + m_bufferSize / 3 > m_bufferSize && !gc->isMarking() &&
      !gc->getZeroCountTable().isReaping()) {
    runCallback();
  }
  // The callback may have stopped sampling and freed the buffer.
  if (m_buffer == nullptr) return false;
  if (std::size_t(m_writePosition - m_buffer) + room <= m_bufferSize) return true;
  halt();
  return false;
}

bool Sampler::spaceCheckKeeping(const void* object, bool callbackAllowed) {
  // A callback that starts sampling again records allocations of its own,
  // nested inside this one: each restores the object it found here, so the
  // outer object stays kept for the rest of the callback.
  const void* outer = m_allocationInFlight;
  m_allocationInFlight = object;
  struct Restore {
    const void*& field;
    const void* value;
    ~Restore() { field = value; }
  } const restore{m_allocationInFlight, outer};
  return spaceCheck(callbackAllowed);
}

void Sampler::runCallback() {
  m_inCallback = true;
  // Cleared on every way out, an out-of-memory abort included.
  struct InCallback {
    bool& flag;
    ~InCallback() { flag = false; }
  } const inCallback{m_inCallback};
  // Paused for the callback; the timer runs on for the sampling it resumes.
  m_sampling = false;
  updateHeapHooks();
  // The callback may be the last holder of itself (it may clear the
  // callback): keep it counted while it runs.
  const Vxgc::RCPtr<ScriptObject> callback(m_callback.get());
  Atom argv[1] = {atom::kNullObject};
  ExceptionFrame frame;
  frame.beginTry(m_core);
  try {
    const Atom answer = callback->call(0, argv);
    frame.endTry();
    if (answer == atom::kFalse) halt();
    else startSampling();
  } catch (const ThrownException&) {
    frame.beginCatch();
    halt();
  } catch (const VMErrorException&) {
    frame.beginCatch();
    halt();
  }
}

// ---- records ----

std::uint64_t Sampler::recordTime(Kind kind) {
  // Reading the counter costs as much as writing a record: object records
  // share one reading among a few; a stack sample always reads it afresh.
  if (kind == Kind::kStack || m_recordsSinceReading == 0 || m_recordsSinceReading >= kRecordsPerReading) {
    m_lastReading = sampleTime();
    m_recordsSinceReading = 0;
  }
  ++m_recordsSinceReading;
  return m_lastReading;
}

std::uint8_t* Sampler::writeHeader(Kind kind, bool withStack) {
  std::uint8_t* at = m_writePosition;
  put(at, recordTime(kind));
  put(at, std::uint32_t(kind));
  if (!withStack) {
    put(at, std::uint32_t(0));
    return at;
  }
  const std::uint32_t depth = callStackDepth();
  put(at, depth);
  std::uint32_t written = 0;
  for (const CallStackNode* n = m_core->frames().callStack; n != nullptr && written < depth; n = n->next(), ++written) {
    StackEntry entry;
    if (n->nativeWord(0) != 0 || n->nativeWord(1) != 0) {
      entry = {1, std::uintptr_t(std::uint32_t(n->line())), n->nativeWord(0), n->nativeWord(1)};
    } else {
      entry = {reinterpret_cast<std::uintptr_t>(n->method()), std::uintptr_t(std::uint32_t(n->line())),
               reinterpret_cast<std::uintptr_t>(n->fakeName()), reinterpret_cast<std::uintptr_t>(n->fileName())};
    }
    put(at, entry);
  }
  // A depth larger than the nodes found (never for a consistent stack):
  // the entries stay zero rather than unwritten.
  for (; written < depth; ++written) put(at, StackEntry{});
  return at;
}

std::uint8_t* Sampler::writeObjectRecord(Kind kind, std::uint64_t id, const void* object, std::uintptr_t type,
                                         std::uint64_t size) {
  std::uint8_t* start = m_writePosition;
  std::uint8_t* at = writeHeader(kind, true);
  put(at, id);
  put(at, reinterpret_cast<std::uintptr_t>(object));
  put(at, type);
  put(at, size);
  m_writePosition = at;
  clearSampleRequest();
  ++m_sampleCount;
  return start;
}

std::uint8_t* Sampler::objectWordOf(std::uint8_t* record) {
  std::uint32_t depth;
  std::memcpy(&depth, record + 12, sizeof depth);
  return record + kHeaderBytes + std::size_t(depth) * sizeof(StackEntry) + sizeof(std::uint64_t);
}

void Sampler::takeSample() { writeStackSample(true); }

void Sampler::takeSampleWithoutCallback() { writeStackSample(false); }

void Sampler::writeStackSample(bool callbackAllowed) {
  if (!m_sampling) {
    // Paused or stopped: the request is dropped, so that the take-sample
    // points do not call in again until the timer's next tick.
    clearSampleRequest();
    return;
  }
  if (m_core->frames().callStack == nullptr || !spaceCheck(callbackAllowed)) return;
  m_writePosition = writeHeader(Kind::kStack, true);
  clearSampleRequest();
  ++m_sampleCount;
}

std::uint64_t Sampler::recordAllocation(const void* object, std::uint64_t size, bool callbackAllowed, bool forced) {
  if (!m_sampling || !(forced || m_recordAllAllocations)) return 0;
  if (!spaceCheckKeeping(object, callbackAllowed)) return 0;
  const std::uint64_t id = m_nextId++;
  m_lastAllocationRecord = writeObjectRecord(Kind::kAllocation, id, object, kAllocationType, size);
  m_ids.put(object, reinterpret_cast<const void*>(std::uintptr_t(id)));
  if (!m_holdsHeapHooks) updateHeapHooks();
  return id;
}

void Sampler::recordNewObject(const void* object, std::uintptr_t type) {
  if (!m_sampling) return;
  // The object's allocation record, when it is the buffer's last record
  // (recording all allocations made it); otherwise one is made now.
  std::uint8_t* record = m_lastAllocationRecord;
  bool isLast = false;
  if (record != nullptr) {
    std::uint32_t depth;
    std::memcpy(&depth, record + 12, sizeof depth);
    std::uintptr_t recorded;
    std::memcpy(&recorded, objectWordOf(record), sizeof recorded);
    isLast = record + recordBytes(Kind::kAllocation, depth) == m_writePosition &&
             recorded == reinterpret_cast<std::uintptr_t>(object);
  }
  std::uint64_t id;
  std::uint64_t size;
  if (isLast) {
    // Rewritten in place with a fresh time and stack: the record is the
    // last one, so only the end of the buffer limits a deeper stack.
    m_lastAllocationRecord = nullptr;
    if (m_bufferSize - std::size_t(record - m_buffer) < recordBytes(Kind::kNewObject, callStackDepth())) {
      halt();
      return;
    }
    const std::uint8_t* at = objectWordOf(record) - sizeof(std::uint64_t);
    id = take<std::uint64_t>(at);
    at += 2 * sizeof(std::uintptr_t);
    size = take<std::uint64_t>(at);
    m_writePosition = record;
    --m_sampleCount;
    // From here on the record holds the id.
    static_cast<void>(m_ids.remove(object));
  } else {
    const std::uint64_t allocated = managedUsableSize(object);
    if (!spaceCheckKeeping(object, true)) return;
    // Recording every allocation, the object's own allocation record may lie
    // further back: the new-object record keeps its id.
    const auto known = m_recordAllAllocations ? reinterpret_cast<std::uintptr_t>(m_ids.remove(object)) : 0;
    id = known != 0 ? known : m_nextId++;
    size = allocated;
  }
  std::uint8_t* written = writeObjectRecord(Kind::kNewObject, id, object, type, size);
  m_records.put(object, objectWordOf(written));
  if (!m_holdsHeapHooks) updateHeapHooks();
}

void Sampler::recordDeallocation(const void* object, std::uint64_t size) {
  // An object with a new-object record finds its id there; any other
  // recorded object in the id table. Each table is probed once, and the
  // removals come first: nothing between them and the record can run a
  // callback or reach the tables.
  auto* word = static_cast<std::uint8_t*>(const_cast<void*>(m_records.remove(object)));
  const std::uint64_t id =
      word != nullptr ? idOfRecordWord(word) : std::uint64_t(reinterpret_cast<std::uintptr_t>(m_ids.remove(object)));
  if (id == 0) return;
  if (recordedObjectCount() == 0) updateHeapHooks();
  if (spaceCheck(false)) {
    std::uint8_t* at = writeHeader(Kind::kDeallocation, false);
    put(at, std::uint64_t(id));
    put(at, size);
    m_writePosition = at;
    clearSampleRequest();
    ++m_sampleCount;
  }
  if (word != nullptr && m_buffer != nullptr) std::memset(word, 0, sizeof(std::uintptr_t));
}

void Sampler::readSample(const std::uint8_t*& cursor, Sample& out) const {
  out = Sample{};
  out.time = take<std::uint64_t>(cursor);
  out.kind = Kind(take<std::uint32_t>(cursor));
  const std::uint32_t depth = take<std::uint32_t>(cursor);
  if (out.kind == Kind::kDeallocation) {
    out.id = take<std::uint64_t>(cursor);
    out.deallocatedSize = take<std::uint64_t>(cursor);
    return;
  }
  out.stack.depth = depth;
  out.stack.entries = reinterpret_cast<const StackEntry*>(cursor);
  cursor += std::size_t(depth) * sizeof(StackEntry);
  if (out.kind == Kind::kStack) return;
  out.id = take<std::uint64_t>(cursor);
  out.object = reinterpret_cast<void*>(take<std::uintptr_t>(cursor));
  out.type = take<std::uintptr_t>(cursor);
  out.size = take<std::uint64_t>(cursor);
  if (out.object != nullptr && (out.type & 7) != kAllocationType) {
    const Vxgc::GC* gc = m_core->getGC();
    if (gc->pageType(out.object) == Vxgc::kPageUnmanaged || !gc->isFinalizable(out.object)) out.object = nullptr;
  }
}

void Sampler::presweep() {
  if (m_buffer == nullptr) return;
  Vxgc::GC* gc = m_core->getGC();
  const std::uint32_t overflowsBefore = gc->getMarkOverflowCount();
  auto keep = [gc](const void* object) {
    if (object != nullptr && !gc->isMarked(object)) gc->queueWorkItem(object, managedUsableSize(object) | 1);
  };
  for (std::uint8_t* record = m_buffer; record != nullptr && record < m_writePosition;) {
    const std::uint8_t* at = record + sizeof(std::uint64_t);
    const auto kind = Kind(take<std::uint32_t>(at));
    const auto depth = take<std::uint32_t>(at);
    if (kind == Kind::kNewObject) {
      const std::uint8_t* word = objectWordOf(record);
      keep(reinterpret_cast<const void*>(take<std::uintptr_t>(word)));
    }
    record += recordBytes(kind, depth);
  }
  if (gc->getMarkOverflowCount() != overflowsBefore) halt();
}

// ---- the collector's phases ----

// A phase may come again inside itself: the sweep's last take-sample point
// may run the callback, whose script may collect. The inner one keeps the
// outer frame (rebuilding it in place would leave the frames the callback
// pushed in between pointing at a destroyed node).
void Sampler::enterPhase(Phase phase) {
  const auto i = std::size_t(phase);
  if (m_phaseFrames[i].has_value()) {
    ++m_phaseReentries[i];
    return;
  }
  m_phaseFrames[i].emplace(m_core, getFakeName(phaseName(phase)));
}

void Sampler::leavePhase(Phase phase) {
  const auto i = std::size_t(phase);
  if (m_phaseReentries[i] > 0) {
    --m_phaseReentries[i];
    return;
  }
  m_phaseFrames[i].reset();
}

}  // namespace zemplar
