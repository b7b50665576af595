// tests/player/core/player_profiler_test.cpp: the player's answer to the
// virtual machine's profiler hook: made only for debugging, and which events
// reach the player's profile recorder while a sampler is enabled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/core_globals.h"
#include "player/core/player_profiler.h"
#include "player/core/profiler.h"
#include "tests/player/core/player_vm_test_support.h"
#include "tests/vm/core/object_model_test_support.h"
#include "vm/core/method_info.h"
#include "vm/core/pool_object.h"
#include "vm/core/sampler.h"
#include "vm/core/string.h"

namespace player_profiler_test {

using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;
using Bytes = std::vector<std::uint8_t>;

void turnProfilingOn(CoreGlobals& globals, bool scriptSections = true) {
  globals.m_profilingEnabled = true;
  globals.m_profileScriptSections = scriptSections;
}

TEST(PlayerProfilerTest, WithoutTheDebuggerFlagThereIsNoProfiler) {
  PlayerCoreHeap heap;
  CoreGlobals globals;
  turnProfilingOn(globals);
  ::Profiler recorder(&globals);
  PlayerCoreInstance p(false, &recorder);
  EXPECT_EQ(p.core->profiler(), nullptr);
  EXPECT_EQ(recorder.vmProfiler(), nullptr);
  EXPECT_EQ(recorder.pr.count(), 0u);
}

TEST(PlayerProfilerTest, AnEnabledSamplerSilencesTimedEventsOnly) {
  PlayerCoreHeap heap;
  CoreGlobals globals;
  turnProfilingOn(globals);
  ::Profiler recorder(&globals);
  PlayerCoreInstance p(true, &recorder);
  auto* profiler = dynamic_cast<zemplar::PlayerProfiler*>(p.core->profiler());
  ASSERT_NE(profiler, nullptr);
  EXPECT_TRUE(profiler->profilingDataWanted);
  EXPECT_FALSE(profiler->profileSwitch) << "copied from the recorder";
  ASSERT_NE(p.core->sampler(), nullptr);
  ASSERT_TRUE(p.core->sampler()->isEnabled());
  zemplar::MethodInfo* method = p.core->playerPool()->methods.get(0);
  recorder.pr.reset();

  profiler->methodEntry(method);
  profiler->methodExit();
  profiler->exceptionCaught(method);
  profiler->numberEvent(7);
  profiler->timeEventA();
  profiler->timeEventB();
  profiler->countedTimeEvent(3);
  EXPECT_EQ(recorder.pr.count(), 0u);

  profiler->stringEvent(p.core->newStringLatin1("s"));
  profiler->profileSwitchEvent(true);
  profiler->currentMovie("m");
  const Bytes& bytes = recorder.pr.bytes();
  ASSERT_EQ(bytes.size(), 6u + 9u + 4u + 2u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes{61, 0, 's', 0, 51, 0}));
  EXPECT_EQ(bytes[6], 59);
  EXPECT_EQ(Bytes(bytes.begin() + 15, bytes.end()), (Bytes{61, 1, 'm', 0, 69, 1}));
  EXPECT_TRUE(profiler->profileSwitch) << "the recorder keeps the switch in step";

  // Without a sampler the timed events are recorded, named by receiver
  // type and method.
  zemplar::Sampler* sampler = p.core->sampler();
  p.core->setSampler(nullptr);
  recorder.pr.reset();
  std::string typeName, methodName;
  profiler->nameMethod(method, typeName, methodName);
  EXPECT_FALSE(methodName.empty());
  profiler->methodEntry(method);
  profiler->methodExit();
  p.core->setSampler(sampler);
  ASSERT_GT(recorder.pr.count(), 0u);
  const Bytes& named = recorder.pr.bytes();
  // Definitions of the two names (ids 2 and 3 unless a name repeats), then
  // the entry of 1 + 8 + 2 bytes and the exit of 1 + 8.
  ASSERT_GE(named.size(), 20u);
  EXPECT_EQ(named[named.size() - 20], 49);
  EXPECT_EQ(named[named.size() - 9], 50);
}

// A method with no name in its block (as a function expression's) is
// recorded under the empty name, not the VM's "MethodInfo-N" stand-in.
TEST(PlayerProfilerTest, ANamelessMethodIsRecordedUnderTheEmptyName) {
  PlayerCoreHeap heap;
  CoreGlobals globals;
  turnProfilingOn(globals);
  ::Profiler recorder(&globals);
  PlayerCoreInstance p(true, &recorder);
  auto* profiler = dynamic_cast<zemplar::PlayerProfiler*>(p.core->profiler());
  ASSERT_NE(profiler, nullptr);
  vm_test::BlockBuilder block;
  block.file().methods.emplace_back();  // no name index
  const std::uint32_t nameless = std::uint32_t(block.file().methods.size() - 1);
  const std::uint32_t named = block.method("f");
  zemplar::PoolObject* pool = p.kept->keepPlain(block.load(p.core, p.core->getAPI()));
  ASSERT_NE(pool, nullptr);
  zemplar::Sampler* sampler = p.core->sampler();
  p.core->setSampler(nullptr);  // method entries are recorded only without one

  // The name of the last entry record: its method id is the last byte
  // while fewer than 128 strings are defined.
  const auto recordedName = [&](std::uint32_t index) {
    profiler->methodEntry(pool->methods.get(index));
    const Bytes& bytes = recorder.pr.bytes();
    EXPECT_LT(recorder.stringTableIndex, 128u);
    EXPECT_EQ(bytes.at(bytes.size() - 11), 49) << "an entry record";
    for (const auto& [text, id] : recorder.stringTable)
      if (id == bytes.back()) return text;
    return std::string("(undefined id)");
  };
  EXPECT_EQ(recordedName(nameless), "");
  EXPECT_EQ(recordedName(named), "f");
  p.core->setSampler(sampler);
  EXPECT_EQ(p.text(pool->methods.get(nameless)->getMethodName()), "MethodInfo-" + std::to_string(nameless))
      << "other callers keep the stand-in";
}

}  // namespace player_profiler_test
