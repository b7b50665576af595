// sprax.sampler and sprax.trace over the core's sampler and debugger:
// neutral answers without them, the trust check of the controls, sizes,
// the sample iterator across a clear, saved receivers and the callback
// wrapper that setSamplerCallback installs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/system/sampler_natives.h"
#include "tests/api/display/display_api_test_support.h"
#include "vm/core/call_stack.h"
#include "vm/core/debugger.h"
#include "vm/core/function_object.h"
#include "vm/core/sampler.h"
#include "vm/e4x/qname_object.h"

namespace display_api_test {
namespace {

// A sampler callback that runs a body of the test's choosing.
class CallbackObject : public ScriptObject {
 public:
  // The default vtable is enough here, since the tests reach the object through call alone.
  explicit CallbackObject(std::function<void()> body) : ScriptObject(bareVTable()), m_body(std::move(body)) {}
  // The function-local static is built on the first call and lives until the process ends, so all
  // callback objects share one table.
  static VTable* bareVTable() {
    static VTable vtable(nullptr);
    return &vtable;
  }
  // Answers true whatever the body did, because a false answer asks for sampling to stop. Any stop
  // a test sees therefore comes from the body itself.
  Atom call(std::int32_t, Atom*) override {
    m_body();
    return atom::kTrue;
  }

 private:
  std::function<void()> m_body;
};

// The bytes the sampler's records take so far.
std::size_t recordedBytes(const Sampler* sampler) {
  // getSamples sets count through the pointer and returns the first record, and the walk below
  // must start there.
  std::uint64_t count = 0;
  const std::uint8_t* start = sampler->getSamples(&count);
  const std::uint8_t* cursor = start;
  Sampler::Sample sample{};
  // readSample moves cursor past the record it reads. After count steps the distance to start is
  // the byte total, and with no samples the loop does not run and the total is 0.
  for (std::uint64_t i = 0; i < count; ++i) sampler->readSample(cursor, sample);
  return std::size_t(cursor - start);
}

// Joins gtest with the display fixture, whose top, core, context and kept members the helpers use.
// The sampler functions are static and take the global object as their first argument, hence
// global().
class SamplerClassesTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  ScriptObject* global() { return top->global(); }
  // Makes a name in the public namespace. It goes through kept because the calls it is passed to
  // may allocate.
  QNameObject* qname(const char* name) {
    auto* qnames = static_cast<QNameClass*>(top->qnameClass());
    return kept->keep(qnames->newQName(Multiname(core->findPublicNamespace(), str(name))));
  }
  // Samples collected with the content trusted.
  void collectSamples() {
    // Trust comes first: startSampling called from untrusted content is ignored, and the ASSERT
    // below would then fail.
    context.sandbox = ScriptSecurityContext::kLocalTrusted;
    core->sampler()->setInitialBufferSize(256 * 1024);
    SamplerFunctions::startSampling(global());
    // A fatal ASSERT returns from the enclosing function without a value, so this helper has to
    // return void.
    ASSERT_TRUE(core->sampler()->isSampling());
    // The sprites are made only for their allocations, which the running sampler records, so the
    // results are dropped.
    for (int i = 0; i < 20; ++i) static_cast<void>(newSprite());
    ASSERT_GT(core->sampler()->sampleCount(), 0u);
  }
};

TEST_F(SamplerClassesTest, WithoutSamplerOrDebuggerEveryAnswerIsNeutral) {
  // Both pointers are saved before they are nulled and put back at the end, so the core leaves the
  // test as it entered it.
  Sampler* sampler = core->sampler();
  Debugger* debugger = core->debugger();
  core->setSampler(nullptr);
  core->setDebugger(nullptr);
  // With trust granted, the neutral answers below can only come from the absent sampler and
  // debugger, not from the trust check.
  context.sandbox = ScriptSecurityContext::kLocalTrusted;
  auto* trace = static_cast<TraceClass*>(cls(TraceClass::kPlayerClassId));
  EXPECT_EQ(SamplerFunctions::getSampleCount(global()), -1);
  EXPECT_EQ(SamplerFunctions::getSize(global(), num(1.5)), 0);
  EXPECT_EQ(SamplerFunctions::getSamples(global()), atom::kUndefined);
  EXPECT_EQ(SamplerFunctions::getMemberNames(global(), newSprite()->toAtom(), false), atom::kUndefined);
  EXPECT_EQ(SamplerFunctions::_getInvocationCount(global(), newSprite()->toAtom(), qname("x"), 0), -1);
  // The integer 5 would raise ArgumentError 1508 with the debugger and sampler in place. False
  // here shows that their absence is checked before the argument.
  EXPECT_FALSE(SamplerFunctions::isGetterSetter(global(), core->intToAtom(5), qname("x")));
  // Without a debugger the level is dropped: 3 is set for target 1 and 0 is read back.
  trace->setLevel(3, 1);
  EXPECT_EQ(trace->getLevel(1), 0);
  EXPECT_EQ(trace->getListener(), nullptr);
  core->setSampler(sampler);
  core->setDebugger(debugger);
}

TEST_F(SamplerClassesTest, SizesAndGetterSetterChecks) {
  ASSERT_NE(core->sampler(), nullptr);
  // A double counts its 8 bytes, while true and null count 4. An object must come out above 4, as
  // its own storage is counted.
  EXPECT_EQ(SamplerFunctions::getSize(global(), num(1.5)), 8);
  EXPECT_EQ(SamplerFunctions::getSize(global(), atom::kTrue), 4);
  EXPECT_EQ(SamplerFunctions::getSize(global(), atom::kNullObject), 4);
  EXPECT_GT(SamplerFunctions::getSize(global(), newSprite()->toAtom()), 4);

  const vm_test::ThrownError e =
      thrownBy([&] { static_cast<void>(SamplerFunctions::isGetterSetter(global(), core->intToAtom(5), qname("x"))); });
  EXPECT_EQ(e.className + " " + std::to_string(e.id), "ArgumentError 1508");
  EXPECT_NE(e.message.find("object"), std::string::npos) << e.message;
  // Only an accessor answers true: buttonMode is one, startDrag is a method, and a name the object
  // lacks gives false instead of an error.
  SpriteObject* sprite = newSprite();
  EXPECT_TRUE(SamplerFunctions::isGetterSetter(global(), sprite->toAtom(), qname("buttonMode")));
  EXPECT_FALSE(SamplerFunctions::isGetterSetter(global(), sprite->toAtom(), qname("startDrag")));
  EXPECT_FALSE(SamplerFunctions::isGetterSetter(global(), sprite->toAtom(), qname("noSuchMember")));
}

TEST_F(SamplerClassesTest, ControlsNeedTrustedContent) {
  Sampler* sampler = core->sampler();
  sampler->setInitialBufferSize(256 * 1024);
  // Sandbox 0 is the untrusted caller. Each control is tried with it first and then with the
  // trusted value, so the sandbox is all that differs between the two calls.
  context.sandbox = 0;
  SamplerFunctions::startSampling(global());
  EXPECT_FALSE(sampler->isSampling()) << "remote content may not start sampling";
  context.sandbox = ScriptSecurityContext::kLocalTrusted;
  SamplerFunctions::startSampling(global());
  EXPECT_TRUE(sampler->isSampling());
  context.sandbox = 0;
  SamplerFunctions::stopSampling(global());
  EXPECT_TRUE(sampler->isSampling()) << "nor stop it";
  // Reading is guarded as well: sampling is still on at this point, yet the untrusted caller gets
  // undefined.
  EXPECT_EQ(SamplerFunctions::getSamples(global()), atom::kUndefined);
  context.sandbox = ScriptSecurityContext::kLocalTrusted;
  SamplerFunctions::stopSampling(global());
  EXPECT_FALSE(sampler->isSampling());
}

TEST_F(SamplerClassesTest, TheSampleIteratorEndsWhenSamplesAreCleared) {
  collectSamples();
  // The result is walked with the index protocol: nextNameIndex takes the previous index, 0 to
  // begin, and returns the next one, or 0 at the end.
  const Atom iterator = SamplerFunctions::getSamples(global());
  ASSERT_TRUE(atom::isNonNull(iterator, AtomKind::Object));
  ScriptObject* it = kept->keep(atom::pointer<ScriptObject>(iterator));
  const std::int32_t first = it->nextNameIndex(0);
  ASSERT_EQ(first, 1);
  const Atom sample = it->nextValue(first);
  ASSERT_TRUE(atom::isNonNull(sample, AtomKind::Object));
  EXPECT_NE(dynamic_cast<SampleObject*>(atom::pointer<ScriptObject>(sample)), nullptr);
  SamplerFunctions::clearSamples(global());
  // The iterator was made before the clear, so it must notice that its samples are gone. Index 1
  // now leads to 0, and asking for the value at 2 gives undefined.
  EXPECT_EQ(it->nextNameIndex(first), 0);
  EXPECT_EQ(it->nextValue(first + 1), atom::kUndefined);
  SamplerFunctions::stopSampling(global());
}

// The objects made for a sample's stack are themselves sampled: when that
// runs the callback and it stops sampling, the sample's stack entries went
// with the buffer, and no sample object is made from them.
TEST_F(SamplerClassesTest, ACallbackStoppingSamplingWhileAStackIsBuiltEndsTheIteration) {
  context.sandbox = ScriptSecurityContext::kLocalTrusted;
  Sampler* sampler = core->sampler();
  // A small buffer, filled to three quarters (49152 of 65536 bytes) by the loop below.
  constexpr std::size_t kBuffer = 64 * 1024;
  sampler->setInitialBufferSize(kBuffer);
  SamplerFunctions::startSampling(global());
  ASSERT_TRUE(sampler->isSampling());
  {
    // With two frames on the call stack, the sprites' samples carry stack entries that must later
    // be turned into objects. The block pops both frames before the iteration starts.
    const CallStackNode outer(core, sampler->getFakeName("[generate]"));
    const CallStackNode inner(core, sampler->getFakeName("[newclass]"));
    while (recordedBytes(sampler) < kBuffer * 3 / 4) static_cast<void>(newSprite());
  }
  // No collection under way: the callback waits for the end of marking.
  core->getGC()->collect();
  ASSERT_TRUE(sampler->isSampling());
  ASSERT_FALSE(core->getGC()->isMarking());
  // The callback may run at many allocations, so it does nothing until armed. It disarms itself
  // before stopping, which keeps stops at 1 even if it is entered again.
  bool armed = false;
  int stops = 0;
  auto* callback = new (core->getGC()) CallbackObject([&] {
    if (!armed) return;
    armed = false;
    ++stops;
    SamplerFunctions::stopSampling(global());
  });
  sampler->setCallback(kept->keep(callback));

  const Atom iterator = SamplerFunctions::getSamples(global());
  ASSERT_TRUE(atom::isNonNull(iterator, AtomKind::Object));
  ScriptObject* it = kept->keep(atom::pointer<ScriptObject>(iterator));
  ASSERT_EQ(it->nextNameIndex(0), 1);
  armed = true;
  // Building the stack's objects runs the armed callback inside this very call, so undefined comes
  // back instead of a sample, and the next index is 0.
  EXPECT_EQ(it->nextValue(1), atom::kUndefined);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(it->nextNameIndex(1), 0);
  // The callback captures armed and stops by reference, so it is taken out of the sampler before
  // those locals go.
  sampler->setCallback(nullptr);
  SamplerFunctions::stopSampling(global());
}

TEST_F(SamplerClassesTest, SavedReceiversAndTheCallbackWrapper) {
  // Reading a method as a property gives a closure bound to its object, which is the receiver
  // getSavedThis reports.
  const Atom method = get(stageObject, "isFocusInaccessible");
  auto* closure = kept->keep(dynamic_cast<FunctionObject*>(atom::pointer<ScriptObject>(method)));
  ASSERT_NE(closure, nullptr);
  EXPECT_EQ(SamplerFunctions::getSavedThis(global(), closure), stageObject->toAtom());
  EXPECT_EQ(SamplerFunctions::getSavedThis(global(), nullptr), atom::kUndefined);

  context.sandbox = ScriptSecurityContext::kLocalTrusted;
  const Atom setter = top->getDefinitionByName(str("sprax.sampler.setSamplerCallback"));
  ASSERT_TRUE(atom::isNonNull(setter, AtomKind::Object));
  auto* setSamplerCallback = atom::pointer<ScriptObject>(setter);
  auto wrapperFor = [&](Atom f) {
    // Slot 0 is the receiver and argc counts only what follows it, so one argument needs an array
    // of two.
    Atom argv[2] = {atom::kNullObject, f};
    static_cast<void>(setSamplerCallback->call(1, argv));
    return core->sampler()->callback();
  };
  // A callback answering false still keeps sampling: the wrapper answers true.
  ScriptObject* wrapper = wrapperFor(method);
  ASSERT_NE(wrapper, nullptr);
  Atom receiver = atom::kNullObject;
  EXPECT_EQ(wrapper->call(0, &receiver), atom::kTrue);
  // One that throws (a missing argument) stops it: false.
  wrapper = wrapperFor(get(stageObject, "hasEventListener"));
  ASSERT_NE(wrapper, nullptr);
  // hasEventListener is called with argc 0 and throws. The wrapper turns that into false and does
  // not let the error out.
  EXPECT_EQ(wrapper->call(0, &receiver), atom::kFalse);
  // A null function installs no wrapper and removes the one from before.
  static_cast<void>(wrapperFor(atom::kNullObject));
  EXPECT_EQ(core->sampler()->callback(), nullptr);
}

TEST_F(SamplerClassesTest, TraceLevelsAndListener) {
  auto* trace = static_cast<TraceClass*>(cls(TraceClass::kPlayerClassId));
  trace->setLevel(3, 1);
  // The second argument picks the target whose level is set or read: target 1 holds 3 while target
  // 2 stays at 0.
  EXPECT_EQ(trace->getLevel(1), 3);
  EXPECT_EQ(trace->getLevel(2), 0) << "the listener level is apart";
  auto* f = kept->keep(dynamic_cast<FunctionObject*>(atom::pointer<ScriptObject>(get(stageObject, "isFocusInaccessible"))));
  trace->setListener(f);
  EXPECT_EQ(trace->getListener(), f);
  trace->setListener(nullptr);
  EXPECT_EQ(trace->getListener(), nullptr);
}

}  // namespace
}  // namespace display_api_test
