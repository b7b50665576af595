// tests/player/core/player_sampler_test.cpp: the sampler and debugger of the
// player's core: made only for debugging, the player's labels registered
// before the sampler's own names, and the label frames of player work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/sampler_label.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/debugger.h"
#include "vm/core/sampler.h"
#include "vm/core/string.h"

namespace player_sampler_test {

using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;
using zemplar::Sampler;

// Lists the sampler's label names in the order of their index, so a comparison with the result
// checks each name's position as well as its presence.
std::vector<std::string> namesOf(const Sampler* sampler) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < sampler->fakeNames().length(); ++i) out.push_back(vm_test::text(sampler->fakeNames().get(i)));
  return out;
}

TEST(PlayerSamplerTest, ADebuggingCoreHasThePlayersLabelsThenTheSamplersNames) {
  PlayerCoreHeap heap;
  PlayerCoreInstance p(true);
  ASSERT_NE(dynamic_cast<zemplar::PlayerDudDebugger*>(p.core->debugger()), nullptr);
  Sampler* sampler = p.core->sampler();
  ASSERT_NE(sampler, nullptr);
  // The order is part of what is tested: the player's 25 labels come first and the names added by
  // initSampling follow. A new player label therefore belongs before "XML" here.
  const std::vector<std::string> expected = {
      "[swf]", "[update-screen]", "[render]", "[pre-render]", "[dud1]", "[abc-decode]", "[parse-query-string]",
      "[mouseEvent]", "[enter-frame]", "[vorpel]", "[io]", "[focusEvent]", "[keyboardEvent]", "[textEvent]",
      "[openEvent]", "[progressEvent]", "[stageEvent]", "[fullScreenEvent]", "[enterFrameEvent]", "[activateEvent]",
      "[all-complete]", "[builtins]", "[player-library.abc]", "[execute-queued]", "[connectEvent]",
      // initSampling's names
      "XML", "Array", "Date", "[mark]", "[sweep]", "[reap]", "[generate]", "[verify]", "[newclass]",
      "[activation-object]"};
  EXPECT_EQ(namesOf(sampler), expected);
  EXPECT_TRUE(sampler->isEnabled());
  EXPECT_FALSE(sampler->isSampling()) << "the globals' switches: enabled, no auto start";
}

TEST(PlayerSamplerTest, WithoutDebuggingThereIsNeitherDebuggerNorSampler) {
  PlayerCoreHeap heap;
  PlayerCoreInstance p(false);
  EXPECT_EQ(p.core->debugger(), nullptr);
  EXPECT_EQ(p.core->sampler(), nullptr);
  EXPECT_EQ(p.gc->getSampler(), nullptr);
  // The label is one that a debugging core knows, so the missing frame below is due to the missing
  // sampler and not to an unknown name.
  const zemplar::SamplerLabelScope frame(p.core, "[pre-render]");
  EXPECT_EQ(p.core->frames().callStack, nullptr) << "a label frame without a sampler is inert";
}

TEST(PlayerSamplerTest, LabelFramesOfPlayerWorkAreSampledAndUnknownLabelsAreInert) {
  PlayerCoreHeap heap;
  PlayerCoreInstance p(true);
  Sampler* sampler = p.core->sampler();
  sampler->setInitialBufferSize(64 * 1024);
  sampler->startSampling();
  {
    const zemplar::SamplerLabelScope unknown(p.core, "[renderEvent]");
    EXPECT_EQ(p.core->frames().callStack, nullptr) << "a label the sampler was never told of";
  }
  {
    const zemplar::SamplerLabelScope frame(p.core, "[pre-render]");
    ASSERT_NE(p.core->frames().callStack, nullptr);
    // The samples already in the buffer are counted first, so the new one can be found behind
    // them.
    const std::uint64_t before = sampler->sampleCount();
    sampler->requestSample();
    // The request alone records nothing. The sample is taken at the next allocation, which has to
    // happen while the label's scope is still open.
    static_cast<void>(p.core->newStringLatin1("an allocation takes the sample"));
    std::uint64_t count = 0;
    const std::uint8_t* cursor = sampler->getSamples(&count);
    ASSERT_GT(count, before);
    Sampler::Sample sample{};
    // Each read moves the cursor on by one sample. Reading before + 1 times leaves the first new
    // sample in the variable: with none recorded earlier the loop runs once, with two it runs
    // three times.
    for (std::uint64_t i = 0; i <= before; ++i) sampler->readSample(cursor, sample);
    ASSERT_EQ(sample.kind, Sampler::Kind::kStack);
    // No method is running, so the label's frame is the whole stack. Its entry holds a pointer to
    // the name, which is why the next check casts that word to a String.
    ASSERT_EQ(sample.stack.depth, 1u);
    EXPECT_EQ(vm_test::text(reinterpret_cast<const zemplar::String*>(sample.stack.entries[0].nameOrWord1)), "[pre-render]");
  }
  EXPECT_EQ(p.core->frames().callStack, nullptr);
  sampler->stopSampling();
}

}  // namespace player_sampler_test
