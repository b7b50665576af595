// The sampler of a core made for debugging: its names, its records and ids,
// the take-sample points, a full buffer with and without a callback, and
// the objects its records name across reaps and collections.
#include "vm/core/sampler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "gc/gc_roots.h"
#include "tests/vm/core/debugging_core_test_support.h"
#include "vm/core/call_stack.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/managed_size.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"

namespace {

using zemplar::Atom;
using zemplar::CallStackNode;
using zemplar::Sampler;
using zemplar::ScriptObject;
using Kind = zemplar::Sampler::Kind;

// A function object whose call runs the test's body. Its vtable has no
// traits, so no slot or property area overlaps its own fields.
class CallbackObject : public ScriptObject {
 public:
  explicit CallbackObject(std::function<Atom()> body) : ScriptObject(bareVTable()), m_body(std::move(body)) {}
  static zemplar::VTable* bareVTable() {
    static zemplar::VTable vtable(nullptr);
    return &vtable;
  }
  Atom call(std::int32_t, Atom*) override {
    ++calls;
    return m_body();
  }
  int calls = 0;

 private:
  std::function<Atom()> m_body;
};

std::vector<Sampler::Sample> samplesOfKind(const Sampler* sampler, Kind kind) {
  std::vector<Sampler::Sample> out;
  for (const Sampler::Sample& s : vm_test::samplesOf(sampler)) {
    if (s.kind == kind) out.push_back(s);
  }
  return out;
}

// The first stack sample among the records from index `from` on (the one a
// forced request produced: the timer may add others, never earlier ones).
Sampler::Sample firstStackSampleFrom(const Sampler* sampler, std::uint64_t from) {
  const std::vector<Sampler::Sample> all = vm_test::samplesOf(sampler);
  for (std::size_t i = std::size_t(from); i < all.size(); ++i) {
    if (all[i].kind == Kind::kStack) return all[i];
  }
  return Sampler::Sample{};
}

std::string frameName(const Sampler::StackEntry& entry) {
  return entry.nameOrWord1 != 0 ? vm_test::text(reinterpret_cast<const zemplar::String*>(entry.nameOrWord1)) : "";
}

// The innermost frame names of each stack sample.
std::vector<std::string> innermostFrames(const Sampler* sampler) {
  std::vector<std::string> out;
  for (const Sampler::Sample& s : samplesOfKind(sampler, Kind::kStack)) {
    out.push_back(s.stack.depth > 0 ? frameName(s.stack.entries[0]) : "");
  }
  return out;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

// Allocates until the buffer is past two thirds full for a record of a
// stack one deep (header, one entry, object tail): the next sample point
// that may run the callback runs it. Counted in the buffer's own bytes: the
// interval timer's stack samples, taken when the machine is slow, are
// shorter than allocation records. The tests give the buffer room for 64
// records, so that the samples the timer adds while they collect still fit
// in its last third.
void fillUntilTheNextSampleRunsTheCallback(vm_test::DebuggingCoreFixture& f, Sampler* sampler) {
  constexpr std::size_t kRoom = Sampler::kRecordRoomBytes + sizeof(Sampler::StackEntry);
  while (sampler->bufferUsed() + kRoom + sampler->bufferSize() / 3 <= sampler->bufferSize())
    static_cast<void>(f.kept->keep(f.newObject()));
}

// A listener that asks for a sample before each sweep (inside "[sweep]").
class SampleRequestAtPresweep : public Vxgc::GCCallback {
 public:
  SampleRequestAtPresweep(Vxgc::GC* gc, Sampler* sampler) : GCCallback(gc), m_sampler(sampler) {}
  void presweep() override { m_sampler->requestSample(); }

 private:
  Sampler* m_sampler;
};

TEST(SamplerTest, ADebuggingCoreRegistersItsNamesOnceAndAPlainCoreHasNoSampler) {
  {
    vm_test::DebuggingCoreFixture plain(false);
    EXPECT_EQ(plain.core->debugger(), nullptr);
    EXPECT_EQ(plain.sampler(), nullptr);
    EXPECT_EQ(plain.gc->getSampler(), nullptr);
    EXPECT_EQ(zemplar::samplerFakeName(plain.sampler(), "[mark]"), nullptr);
  }
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  ASSERT_NE(sampler, nullptr);
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < sampler->fakeNames().length(); ++i) names.push_back(vm_test::text(sampler->fakeNames().get(i)));
  EXPECT_EQ(names, (std::vector<std::string>{"XML", "Array", "Date", "[mark]", "[sweep]", "[reap]", "[generate]",
                                              "[verify]", "[newclass]", "[activation-object]"}));
  EXPECT_TRUE(sampler->isEnabled());
  EXPECT_FALSE(sampler->isSampling()) << "no auto start by default";
  EXPECT_EQ(f.gc->getSampler(), sampler);
  sampler->addFakeName("[reap]");
  sampler->addFakeName("[io]");
  sampler->addFakeName("[io]");
  EXPECT_EQ(sampler->fakeNames().length(), 11u);
}

TEST(SamplerTest, AnUnregisteredLabelIsNullAndItsFrameStaysInert) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  sampler->setInitialBufferSize(4096);
  sampler->startSampling();
  const CallStackNode outer(f.core, sampler->getFakeName("[generate]"));
  ASSERT_EQ(f.core->frames().callStack, &outer);

  sampler->requestSample();
  zemplar::String* missing = sampler->getFakeName("[no-such-label]");
  EXPECT_EQ(missing, nullptr);
  {
    const CallStackNode inert(f.core, missing);
    EXPECT_EQ(f.core->frames().callStack, &outer) << "a null name pushes nothing";
    EXPECT_EQ(inert.depth(), 0);
  }
  EXPECT_EQ(sampler->sampleCount(), 0u) << "a missing name takes no sample";
  EXPECT_TRUE(sampler->sampleDue());

  EXPECT_NE(sampler->getFakeName("[reap]"), nullptr);
  EXPECT_EQ(innermostFrames(sampler), std::vector<std::string>{"[generate]"}) << "a found name samples first";
}

TEST(SamplerTest, StartPauseStopAndClearKeepOrDropTheBuffer) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  sampler->setInitialBufferSize(8192);
  sampler->startSampling();
  EXPECT_TRUE(sampler->isSampling());
  EXPECT_TRUE(sampler->hasTimer());
  EXPECT_EQ(sampler->bufferSize(), 8192u);
  static_cast<void>(f.newObject());
  EXPECT_EQ(sampler->sampleCount(), 1u);

  sampler->pauseSampling();
  static_cast<void>(f.newObject());
  EXPECT_EQ(sampler->sampleCount(), 1u) << "nothing recorded while paused";
  EXPECT_FALSE(sampler->hasTimer()) << "no timer ticks for a paused sampler";
  EXPECT_EQ(sampler->bufferSize(), 8192u);

  const std::uint64_t generation = sampler->generation();
  sampler->startSampling();
  EXPECT_TRUE(sampler->hasTimer());
  sampler->clearSamples();
  EXPECT_EQ(sampler->sampleCount(), 0u);
  EXPECT_EQ(sampler->bufferSize(), 8192u) << "clear keeps the buffer";
  EXPECT_EQ(sampler->generation(), generation + 1);

  sampler->stopSampling();
  EXPECT_FALSE(sampler->isSampling());
  EXPECT_FALSE(sampler->hasTimer());
  EXPECT_EQ(sampler->bufferSize(), 0u);
  std::uint64_t count = 7;
  EXPECT_EQ(sampler->getSamples(&count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(sampler->generation(), generation + 2);

  sampler->init(false, true);
  sampler->startSampling();
  sampler->initSampling();
  EXPECT_FALSE(sampler->isSampling()) << "a disabled sampler never starts";
  sampler->init(true, true);
  sampler->initSampling();
  EXPECT_TRUE(sampler->isSampling()) << "auto start";
  sampler->stopSampling();
}

// Disabled while it runs, the sampler must still stop its timer (which
// stores into it every millisecond) and free its buffer when it goes: under
// ASan a store into the freed sampler or the lost buffer is reported.
TEST(SamplerTest, ASamplerDisabledWhileRunningTakesItsTimerAndBufferAlong) {
  {
    vm_test::DebuggingCoreFixture f;
    f.sampler()->setInitialBufferSize(4096);
    f.sampler()->startSampling();
    f.sampler()->init(false, false);
    f.sampler()->stopSampling();
    EXPECT_TRUE(f.sampler()->hasTimer()) << "a disabled sampler does not stop";
    EXPECT_EQ(f.sampler()->bufferSize(), 4096u);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a timer left running would store by now
}

TEST(SamplerTest, IdsStartAtOneAndADeallocationCarriesItsObjectsId) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  sampler->setInitialBufferSize(64 * 1024);
  sampler->startSampling();
  ScriptObject* kept1 = f.kept->keep(f.newObject());
  ScriptObject* dropped = f.newObject();
  ScriptObject* kept2 = f.kept->keep(f.newObject());
  const std::uint64_t droppedSize = zemplar::managedUsableSize(dropped);
  f.gc->reap(false);

  const std::vector<Sampler::Sample> made = samplesOfKind(sampler, Kind::kNewObject);
  ASSERT_EQ(made.size(), 3u);
  const ScriptObject* objects[] = {kept1, nullptr, kept2};  // the dropped one reads as null
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i].id, i + 1);
    EXPECT_EQ(made[i].object, objects[i]) << i;
    EXPECT_EQ(made[i].type, reinterpret_cast<std::uintptr_t>(f.toplevel->objectVTable()));
    EXPECT_EQ(made[i].size, droppedSize);
    EXPECT_EQ(made[i].stack.depth, 0u);
  }
  const std::vector<Sampler::Sample> freed = samplesOfKind(sampler, Kind::kDeallocation);
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(freed[0].id, 2u);
  EXPECT_EQ(freed[0].deallocatedSize, droppedSize);
  EXPECT_EQ(freed[0].object, nullptr);
  EXPECT_EQ(sampler->recordedObjectCount(), 2u) << "the freed object's id is forgotten";
  sampler->stopSampling();
}

TEST(SamplerTest, ThePageHeapsHooksAreOnOnlyWhileThereIsSomethingToRecord) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  Vxgc::GCHeap* heap = f.gc->getHeap();
  EXPECT_FALSE(heap->hooksEnabled());
  sampler->setInitialBufferSize(64 * 1024);
  sampler->startSampling();
  EXPECT_FALSE(heap->hooksEnabled()) << "only new objects are recorded, and none exists yet";
  static_cast<void>(f.newObject());
  EXPECT_TRUE(heap->hooksEnabled()) << "its free must be recorded";
  sampler->pauseSampling();
  EXPECT_TRUE(heap->hooksEnabled()) << "paused, the free is still recorded";
  f.gc->reap(false);
  EXPECT_FALSE(heap->hooksEnabled());
  EXPECT_EQ(samplesOfKind(sampler, Kind::kDeallocation).size(), 1u);
  sampler->startSampling();
  sampler->setRecordAllAllocations(true);
  EXPECT_TRUE(heap->hooksEnabled());
  sampler->stopSampling();
  EXPECT_FALSE(heap->hooksEnabled());
}

TEST(SamplerTest, RecordTimesNeverGoBack) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  sampler->setInitialBufferSize(256 * 1024);
  sampler->startSampling();
  const CallStackNode frame(f.core, sampler->getFakeName("[generate]"));
  for (int i = 0; i < 100; ++i) {
    static_cast<void>(f.newObject());
    if (i % 7 == 0) {
      sampler->requestSample();
      static_cast<void>(sampler->getFakeName("[reap]"));
    }
  }
  f.gc->reap(false);
  std::uint64_t last = 0;
  std::size_t stacks = 0;
  for (const Sampler::Sample& s : vm_test::samplesOf(sampler)) {
    EXPECT_GE(s.time, last);
    last = s.time;
    stacks += s.kind == Kind::kStack ? 1 : 0;
  }
  EXPECT_GE(stacks, 15u);
  sampler->stopSampling();
}

TEST(SamplerTest, AllocationRecordsWhenAllAreRecorded) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  sampler->setInitialBufferSize(64 * 1024);
  sampler->setRecordAllAllocations(true);
  sampler->startSampling();
  auto* block = f.gc->alloc(40, Vxgc::kAllocZeroed);
  ScriptObject* object = f.kept->keep(f.newObject());

  const std::vector<Sampler::Sample> allocations = samplesOfKind(sampler, Kind::kAllocation);
  ASSERT_FALSE(allocations.empty());
  EXPECT_EQ(allocations[0].object, block);
  EXPECT_EQ(allocations[0].id, 1u);
  EXPECT_EQ(allocations[0].type, Sampler::kAllocationType);
  EXPECT_EQ(allocations[0].size, zemplar::managedUsableSize(block));
  const std::vector<Sampler::Sample> made = samplesOfKind(sampler, Kind::kNewObject);
  ASSERT_EQ(made.size(), 1u) << "the object's allocation record became its new-object record";
  EXPECT_EQ(made[0].object, object);
  EXPECT_GT(made[0].id, allocations[0].id);
  for (const Sampler::Sample& a : allocations) EXPECT_NE(a.object, object) << "no second record of the object";

  // An object whose allocation record is no longer the last one keeps its
  // id in its new-object record, and its free carries that id.
  sampler->clearSamples();
  void* first = f.gc->alloc(64, Vxgc::kAllocZeroed);
  void* second = f.gc->alloc(64, Vxgc::kAllocZeroed);
  const std::uint64_t recorded = sampler->recordedObjectCount();
  sampler->recordNewObject(first, 0x1000);
  EXPECT_EQ(sampler->recordedObjectCount(), recorded) << "the object is not counted twice";
  Vxgc::GC::free(first);
  const std::vector<Sampler::Sample> firstAllocation = samplesOfKind(sampler, Kind::kAllocation);
  ASSERT_EQ(firstAllocation.size(), 2u);
  EXPECT_EQ(samplesOfKind(sampler, Kind::kNewObject).at(0).id, firstAllocation[0].id);
  EXPECT_EQ(samplesOfKind(sampler, Kind::kDeallocation).at(0).id, firstAllocation[0].id);
  EXPECT_EQ(sampler->recordedObjectCount(), recorded - 1);
  Vxgc::GC::free(second);
  sampler->stopSampling();
}

TEST(SamplerTest, ForcedSamplesComeAtExitsAndInsideTheCollectorsPhasesInnermostFirst) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  sampler->setInitialBufferSize(256 * 1024);
  sampler->startSampling();

  {  // A method's exit, inside two named frames: the sample shows the callers.
    const CallStackNode outer(f.core, sampler->getFakeName("[generate]"));
    const CallStackNode inner(f.core, sampler->getFakeName("[newclass]"));
    zemplar::MethodEnv* env = f.toplevel->mainScriptEnv();
    ASSERT_NE(env, nullptr);
    CallStackNode method(env, 0, 0, 0);
    EXPECT_EQ(method.depth(), 3);
    const std::uint64_t before = sampler->sampleCount();
    sampler->requestSample();
    method.exit();
    const Sampler::Sample exitSample = firstStackSampleFrom(sampler, before);
    ASSERT_EQ(exitSample.kind, Kind::kStack);
    ASSERT_EQ(exitSample.stack.depth, 2u);
    EXPECT_EQ(frameName(exitSample.stack.entries[0]), "[newclass]");
    EXPECT_EQ(frameName(exitSample.stack.entries[1]), "[generate]");
    EXPECT_EQ(exitSample.stack.entries[0].method, 0u) << "a fake-name frame has no method";
  }
  {  // A method's own entry while it runs.
    CallStackNode method(f.toplevel->mainScriptEnv(), 0, 0, 0);
    const CallStackNode inner(f.core, sampler->getFakeName("[generate]"));
    const std::uint64_t before = sampler->sampleCount();
    sampler->requestSample();
    static_cast<void>(sampler->getFakeName("[reap]"));
    const Sampler::Sample running = firstStackSampleFrom(sampler, before);
    ASSERT_EQ(running.stack.depth, 2u);
    EXPECT_EQ(running.stack.entries[1].method,
              reinterpret_cast<std::uintptr_t>(f.toplevel->mainScriptEnv()->method()));
    EXPECT_EQ(running.stack.entries[1].nameOrWord1, 0u);
  }

  // Marking: with no frame outside, the lookup of "[mark]" takes no sample,
  // so the first one comes from the marking loop.
  sampler->requestSample();
  f.gc->startMarking();
  f.gc->mark();
  EXPECT_TRUE(contains(innermostFrames(sampler), "[mark]"));

  // The sweep: the request comes from a presweep listener.
  {
    const SampleRequestAtPresweep listener(f.gc, sampler);
    vm_test::collectWithoutStack(f.gc);
  }
  EXPECT_TRUE(contains(innermostFrames(sampler), "[sweep]"));

  // The reap: objects in the zero-count table are walked inside "[reap]".
  for (int i = 0; i < 4; ++i) static_cast<void>(f.newObject());
  sampler->requestSample();
  f.gc->reap(false);
  EXPECT_TRUE(contains(innermostFrames(sampler), "[reap]"));
  EXPECT_EQ(f.core->frames().callStack, nullptr) << "every phase frame was popped";
  sampler->stopSampling();
}

TEST(SamplerTest, AFullBufferWithoutCallbackStopsAtTheLastRecord) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  constexpr std::size_t kRecords = 10;
  sampler->setInitialBufferSize(kRecords * Sampler::kRecordRoomBytes);
  sampler->startSampling();
  for (std::size_t i = 0; i < kRecords + 5; ++i) static_cast<void>(f.kept->keep(f.newObject()));
  EXPECT_FALSE(sampler->isSampling());
  EXPECT_FALSE(sampler->hasTimer()) << "stopped sampling has no timer thread waking for it";
  EXPECT_EQ(sampler->sampleCount(), kRecords);
  EXPECT_EQ(samplesOfKind(sampler, Kind::kNewObject).size(), kRecords) << "no record overwritten";
  sampler->startSampling();
  EXPECT_TRUE(sampler->hasTimer());
  static_cast<void>(f.newObject());
  EXPECT_EQ(sampler->sampleCount(), kRecords) << "still no room";
  sampler->stopSampling();
}

TEST(SamplerTest, TheCallbackOfANearlyFullBufferStopsResumesOrThrows) {
  struct Case {
    const char* name;
    std::function<Atom(Sampler*, zemplar::DudCore*)> answer;
    bool samplingAfter;
  };
  const Case cases[] = {
      {"false stops", [](Sampler*, zemplar::DudCore*) { return zemplar::atom::kFalse; }, false},
      {"true resumes", [](Sampler* s, zemplar::DudCore*) {
         s->clearSamples();
         return zemplar::atom::kTrue;
       }, true},
      {"a throw stops", [](Sampler*, zemplar::DudCore* core) -> Atom {
         zemplar::throwAtom(core, core->intToAtom(7));
       }, false},
  };
  for (const Case& c : cases) {
    vm_test::DebuggingCoreFixture f;
    Sampler* sampler = f.sampler();
    auto* callback = new (f.gc) CallbackObject([&] { return c.answer(sampler, f.core); });
    sampler->setCallback(f.kept->keep(callback));
    sampler->setInitialBufferSize(12 * Sampler::kRecordRoomBytes);
    sampler->startSampling();
    for (int i = 0; i < 40; ++i) static_cast<void>(f.kept->keep(f.newObject()));
    EXPECT_GE(callback->calls, 1) << c.name;
    EXPECT_EQ(sampler->isSampling(), c.samplingAfter) << c.name;
    EXPECT_EQ(sampler->hasTimer(), c.samplingAfter) << c.name;
    EXPECT_FALSE(sampler->inCallback()) << c.name;
    EXPECT_EQ(f.core->frames().innermostTryFrame, nullptr) << c.name;
    if (!c.samplingAfter) {
      EXPECT_EQ(callback->calls, 1) << c.name << ": no second call once stopped";
      EXPECT_LE(sampler->sampleCount(), 12u) << c.name;
    }
    sampler->setCallback(nullptr);
    sampler->stopSampling();
  }
}

// The callback runs inside the allocation of an object (all allocations are
// recorded), allocates and collects without the stack: the object being
// allocated must come out whole and distinct from everything the callback
// made.
TEST(SamplerTest, ACallbackInsideAnAllocationMayAllocateAndCollect) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  std::vector<ScriptObject*> made;
  auto* callback = new (f.gc) CallbackObject([&] {
    for (int i = 0; i < 64; ++i) made.push_back(f.kept->keep(f.newObject()));
    vm_test::collectWithoutStack(f.gc);
    sampler->clearSamples();
    return zemplar::atom::kTrue;
  });
  sampler->setCallback(f.kept->keep(callback));
  sampler->setRecordAllAllocations(true);
  sampler->setInitialBufferSize(16 * Sampler::kRecordRoomBytes);
  sampler->startSampling();
  ScriptObject* allocated = nullptr;
  for (int i = 0; i < 64 && callback->calls == 0; ++i) allocated = f.kept->keep(f.newObject());
  ASSERT_EQ(callback->calls, 1);
  for (ScriptObject* other : made) ASSERT_NE(other, allocated);
  EXPECT_EQ(allocated->vtable(), f.toplevel->objectVTable());
  EXPECT_TRUE(f.gc->isFinalizable(allocated));
  vm_test::collectWithoutStack(f.gc);
  EXPECT_EQ(allocated->vtable(), f.toplevel->objectVTable()) << "kept, it lives on";
  sampler->setCallback(nullptr);
  sampler->stopSampling();
}

// A callback that starts sampling again records the allocations it makes
// itself; the object whose allocation ran the callback must stay kept
// through the collection that follows them.
TEST(SamplerTest, ACallbackThatRestartsSamplingKeepsTheObjectBeingAllocated) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  std::vector<ScriptObject*> made;
  auto* callback = new (f.gc) CallbackObject([&] {
    sampler->clearSamples();
    sampler->startSampling();
    for (int i = 0; i < 4; ++i) made.push_back(f.kept->keep(f.newObject()));
    vm_test::collectWithoutStack(f.gc);
    return zemplar::atom::kTrue;
  });
  sampler->setCallback(f.kept->keep(callback));
  sampler->setRecordAllAllocations(true);
  sampler->setInitialBufferSize(16 * Sampler::kRecordRoomBytes);
  sampler->startSampling();
  ScriptObject* allocated = nullptr;
  for (int i = 0; i < 64 && callback->calls == 0; ++i) allocated = f.kept->keep(f.newObject());
  ASSERT_EQ(callback->calls, 1);
  for (ScriptObject* other : made) ASSERT_NE(other, allocated);
  EXPECT_TRUE(f.gc->isFinalizable(allocated)) << "the collection inside the callback kept it";
  EXPECT_EQ(allocated->vtable(), f.toplevel->objectVTable());
  sampler->setCallback(nullptr);
  sampler->stopSampling();
}

// The sample taken when a weak reference is made may run the callback,
// which may ask for a weak reference to the same object: there is still one
// reference per object (a second one would never be cleared).
TEST(SamplerTest, AWeakReferenceMadeByTheCallbackIsTheOneHandedOut) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  const CallStackNode frame(f.core, sampler->getFakeName("[newclass]"));
  sampler->setInitialBufferSize(64 * Sampler::kRecordRoomBytes);
  sampler->startSampling();
  ScriptObject* target = f.kept->keep(f.newObject());
  // Two thirds of the buffer: the next sample runs the callback.
  fillUntilTheNextSampleRunsTheCallback(f, sampler);
  Vxgc::GCWeakRef* inner = nullptr;
  auto* callback = new (f.gc) CallbackObject([&] {
    inner = f.gc->getWeakRef(target);
    return zemplar::atom::kTrue;
  });
  sampler->setCallback(f.kept->keep(callback));
  sampler->requestSample();
  Vxgc::GCWeakRef* outer = f.gc->getWeakRef(target);
  ASSERT_EQ(callback->calls, 1);
  EXPECT_EQ(outer, inner);
  EXPECT_EQ(f.gc->getWeakRef(target), outer);
  sampler->setCallback(nullptr);
  sampler->stopSampling();
}

// A frame's exit runs in its destructor, also while an exception unwinds
// through it: the sample it takes never runs the callback (script, or a
// heap abort, could not leave the destructor). The next take-sample point
// runs it.
TEST(SamplerTest, AFrameExitSamplesWithoutRunningTheCallback) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  const CallStackNode outer(f.core, sampler->getFakeName("[newclass]"));
  sampler->setInitialBufferSize(64 * Sampler::kRecordRoomBytes);
  sampler->startSampling();
  fillUntilTheNextSampleRunsTheCallback(f, sampler);
  auto* callback = new (f.gc) CallbackObject([&] {
    sampler->clearSamples();
    return zemplar::atom::kTrue;
  });
  sampler->setCallback(f.kept->keep(callback));
  const std::uint64_t before = sampler->sampleCount();
  {
    const CallStackNode inner(f.core, sampler->getFakeName("[verify]"));
    sampler->requestSample();
  }
  EXPECT_EQ(callback->calls, 0);
  EXPECT_EQ(sampler->sampleCount(), before + 1) << "the exit's stack sample";
  EXPECT_FALSE(sampler->sampleDue());
  sampler->requestSample();
  static_cast<void>(f.newObject());
  EXPECT_EQ(callback->calls, 1) << "the allocation's take-sample point";
  sampler->setCallback(nullptr);
  sampler->stopSampling();
}

// Asks for one sample after the first sweep's listeners ran (still inside
// "[sweep]", where the callback may run).
class SampleRequestAtPostsweep : public Vxgc::GCCallback {
 public:
  SampleRequestAtPostsweep(Vxgc::GC* gc, Sampler* sampler) : GCCallback(gc), m_sampler(sampler) {}
  void postsweep() override {
    if (m_requested) return;
    m_requested = true;
    m_sampler->requestSample();
  }

 private:
  Sampler* m_sampler;
  bool m_requested = false;
};

// A callback run inside "[sweep]" runs frames of its own and a collection,
// whose phases come again: the call stack comes out as it went in.
TEST(SamplerTest, APhaseEnteredAgainByTheCallbacksCollectionKeepsTheCallStack) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  const CallStackNode outer(f.core, sampler->getFakeName("[generate]"));
  sampler->setInitialBufferSize(64 * Sampler::kRecordRoomBytes);
  sampler->startSampling();
  fillUntilTheNextSampleRunsTheCallback(f, sampler);
  auto* callback = new (f.gc) CallbackObject([&] {
    const CallStackNode scriptFrame(f.core, sampler->getFakeName("[newclass]"));
    sampler->clearSamples();
    vm_test::collectWithoutStack(f.gc);
    return zemplar::atom::kTrue;
  });
  sampler->setCallback(f.kept->keep(callback));
  {
    const SampleRequestAtPostsweep listener(f.gc, sampler);
    vm_test::collectWithoutStack(f.gc);
  }
  ASSERT_EQ(callback->calls, 1);
  EXPECT_EQ(f.core->frames().callStack, &outer);
  EXPECT_EQ(outer.depth(), 1);
  sampler->setCallback(nullptr);
  sampler->stopSampling();
}

TEST(SamplerTest, ClearingRebuildsTheRecordTableOnItsFirstInsertion) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  sampler->setInitialBufferSize(64 * 1024);
  sampler->startSampling();
  static_cast<void>(f.kept->keep(f.newObject()));
  EXPECT_EQ(sampler->recordTable().liveCount(), 1u);
  sampler->clearSamples();
  EXPECT_EQ(sampler->recordTable().getCount(), 0u);
  EXPECT_EQ(sampler->idTable().liveCount(), 1u) << "the first object's id outlives its record";
  ScriptObject* object = f.kept->keep(f.newObject());
  EXPECT_EQ(sampler->recordTable().liveCount(), 1u);
  const std::vector<Sampler::Sample> made = samplesOfKind(sampler, Kind::kNewObject);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].object, object);
  EXPECT_EQ(made[0].id, 2u) << "ids go on across a clear";
  sampler->stopSampling();
}

TEST(SamplerTest, SampledObjectsSurviveCollectionsAndReadNullOnceFreed) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  sampler->setInitialBufferSize(64 * 1024);
  sampler->startSampling();
  // Counted (so no reap takes it) but reachable from nothing the marker sees.
  ScriptObject* unrooted = f.newObject();
  unrooted->incrementRef();
  ScriptObject* freed = f.newObject();
  vm_test::collectWithoutStack(f.gc);

  EXPECT_TRUE(f.gc->isFinalizable(unrooted)) << "presweep kept it";
  EXPECT_EQ(unrooted->vtable(), f.toplevel->objectVTable());
  const std::vector<Sampler::Sample> made = samplesOfKind(sampler, Kind::kNewObject);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].object, unrooted);
  EXPECT_EQ(made[1].object, nullptr) << "the reaped object";
  EXPECT_NE(freed, nullptr);

  sampler->clearSamples();
  unrooted->decrementRef();
  f.gc->reap(false);
  EXPECT_EQ(samplesOfKind(sampler, Kind::kDeallocation).size(), 1u) << "its id outlived the clear";
  sampler->stopSampling();
}

// A stop frees the buffer: objects recorded in it must not touch a later
// buffer (or the freed one) when they are freed.
TEST(SamplerTest, ObjectsOfAStoppedBufferAreFreedWithoutTouchingTheNextOne) {
  vm_test::DebuggingCoreFixture f;
  Sampler* sampler = f.sampler();
  sampler->setInitialBufferSize(64 * 1024);
  sampler->startSampling();
  ScriptObject* object = f.newObject();
  object->incrementRef();
  sampler->stopSampling();
  EXPECT_EQ(sampler->recordTable().getCount(), 0u);
  sampler->startSampling();
  object->decrementRef();
  f.gc->reap(false);
  // The interval timer may have asked for a stack sample meanwhile: only the
  // deallocation records are looked at.
  const std::vector<Sampler::Sample> freed = samplesOfKind(sampler, Kind::kDeallocation);
  ASSERT_FALSE(freed.empty());
  EXPECT_EQ(freed[0].id, 1u);
  sampler->stopSampling();
}

}  // namespace
