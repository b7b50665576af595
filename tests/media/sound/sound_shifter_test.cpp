// The shifters and the time-scale engine: drop periods, block sizes by
// rate, factor 1, layout changes, clamping, and room that is too small.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include "media/sound/sound_record.h"
#include "media/sound/sound_shifter.h"
#include "media/sound/time_scaler.h"

namespace {

// 16-bit format words at 22050 Hz.
constexpr std::uint32_t kMono22k = 2u | (2u << 2);
// Bit 0 selects stereo, so mono is 10 and stereo 11, with rate and sample size the same. The
// shifters take the word by address.
constexpr std::uint32_t kStereo22k = kMono22k | 1u;

// Each sample equals its own index, so the values left after a call show which frames survived.
// This holds up to 32768 samples, where 16 bits run out.
std::vector<std::int16_t> ramp(int count) {
  std::vector<std::int16_t> v(static_cast<std::size_t>(count));
  std::iota(v.begin(), v.end(), std::int16_t(0));
  return v;
}

TEST(SoundShifter, Cases) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"simple d = 4 keeps all but every fourth frame",
       [] {
         SimpleSoundShifter shifter;
         std::vector<std::int16_t> samples = ramp(10);
         // Frames 0, 4 and 8 go, the first of each group of four, so 10 - 3 = 7 remain, packed to
         // the front of the same buffer. The capacity is in bytes: 10 samples of 2.
         EXPECT_EQ(shifter.process(samples.data(), 10, 4, 20, &kMono22k), 7);
         EXPECT_EQ(std::vector<std::int16_t>(samples.begin(), samples.begin() + 7),
                   (std::vector<std::int16_t>{1, 2, 3, 5, 6, 7, 9}));
         std::vector<std::int16_t> stereo = ramp(8);  // frames (0,1) (2,3) (4,5) (6,7)
         // Counts are in frames, not samples: with d = 2 frames 0 and 2 go, and both channels of a
         // frame go together.
         EXPECT_EQ(shifter.process(stereo.data(), 4, 2, 16, &kStereo22k), 2);
         EXPECT_EQ(std::vector<std::int16_t>(stereo.begin(), stereo.begin() + 4), (std::vector<std::int16_t>{2, 3, 6, 7}));
       }},
      {"22050 Hz d = 16 gives P 730 and L 778, output in that ratio",
       [] {
         auto shifter = std::make_unique<DSPSoundShifter>();
         std::vector<std::int16_t> buffer(4096);
         long in = 0, out = 0;
         for (int call = 0; call < 40; ++call) {
           // The phase runs on from the frames already fed, so the sine has no jump between calls.
           for (int i = 0; i < 2048; ++i) buffer[std::size_t(i)] = std::int16_t(8000 * std::sin(0.05 * (in + i)));
           out += shifter->process(buffer.data(), 2048, 16, 8192, &kMono22k);
           in += 2048;
         }
         ASSERT_NE(shifter->leftEngine(), nullptr);
         EXPECT_EQ(shifter->leftEngine()->outputBlock(), 730);
         EXPECT_EQ(shifter->leftEngine()->inputBlock(), 778);
         // With a null buffer readOutput only reports the frames still pending. The tolerance of
         // 0.01 of 81920 frames is about 819, a little more than one input block of 778.
         EXPECT_NEAR(double(out + shifter->readOutput(nullptr, 0)) / in, 730.0 / 778.0, 0.01);
       }},
      {"overlap values beyond the 16-bit range clamp to plus or minus 32767",
       [] {
         TimeScaler* engine = TimeScaler::init(1.0, 8000);
         std::vector<std::int16_t> out(std::size_t(engine->outputBlock()));
         // The negative limit is -32767, not -32768, so the range is symmetric. The third value
         // shows that fractions are cut toward zero: -1.9 becomes -1, not -2.
         engine->overlap()[0] = -40000;
         engine->overlap()[1] = 40000;
         engine->overlap()[2] = -1.9;
         engine->emitOutput(out.data());
         EXPECT_EQ(out[0], -32767);
         EXPECT_EQ(out[1], 32767);
         EXPECT_EQ(out[2], -1);
         TimeScaler::destroy(engine);
       }},
      {"d = 0 leaves audio alone; once engines exist blocks pass unchanged",
       [] {
         auto shifter = std::make_unique<DSPSoundShifter>();
         std::vector<std::int16_t> samples = ramp(1000);
         // No engine exists yet, so d = 0 returns at full length and builds none.
         EXPECT_EQ(shifter->process(samples.data(), 1000, 0, 2000, &kMono22k), 1000);
         EXPECT_EQ(samples, ramp(1000));
         EXPECT_EQ(shifter->leftEngine(), nullptr);
         std::vector<std::int16_t> first = ramp(2048);
         shifter->process(first.data(), 2048, 16, 8192, &kMono22k);  // builds the engine
         std::vector<std::int16_t> block(4096);
         for (int i = 0; i < 1000; ++i) block[std::size_t(i)] = std::int16_t(i * 7);
         const int pendingBefore = shifter->readOutput(nullptr, 0);
         const int produced = shifter->process(block.data(), 1000, 0, 8192, &kMono22k);
         EXPECT_EQ(shifter->leftEngine()->inputBlock(), 730);
         // Only whole blocks come out, and what was pending counts toward them. With 492 pending
         // (2048 less two blocks of 778), 1492 frames make two blocks of 730 and leave 32.
         EXPECT_EQ(produced, (pendingBefore + 1000) / 730 * 730);
         EXPECT_EQ(shifter->readOutput(nullptr, 0), (pendingBefore + 1000) % 730);
       }},
      {"more than 4096 frames give nothing",
       [] {
         auto shifter = std::make_unique<DSPSoundShifter>();
         std::vector<std::int16_t> samples(5000, 3);
         // One frame over the limit. The 10000 bytes of room would hold 4097 mono frames, so it is
         // the frame count that is refused, not the capacity.
         EXPECT_EQ(shifter->process(samples.data(), 4097, 16, 10000, &kMono22k), 0);
         EXPECT_EQ(samples, std::vector<std::int16_t>(5000, 3));
       }},
      {"mono to stereo rebuilds both engines without the held tail",
       [] {
         auto shifter = std::make_unique<DSPSoundShifter>();
         std::vector<std::int16_t> samples(8192, 100);
         shifter->process(samples.data(), 2048, 16, 8192, &kMono22k);
         EXPECT_EQ(shifter->rightEngine(), nullptr);
         // The mono call must leave something behind, or the layout change below would have no
         // tail to discard.
         EXPECT_GT(shifter->leftEngine()->heldCount() + shifter->leftEngine()->pendingCount(), 0);
         std::vector<std::int16_t> stereo(8192);
         for (int i = 0; i < 1000; ++i) stereo[std::size_t(2 * i)] = 1000, stereo[std::size_t(2 * i + 1)] = -1000;
         const int produced = shifter->process(stereo.data(), 1000, 16, 16384, &kStereo22k);
         ASSERT_NE(shifter->rightEngine(), nullptr);
         EXPECT_EQ(produced, 730);  // a fresh engine: one block of 778 in, 730 out
         // The count alone would not reveal a kept tail: 492 + 1000 frames are still under two
         // blocks of 778. The first frame does, since the mono samples were 100, and the opposite
         // signs also show the channels are not swapped.
         EXPECT_EQ(stereo[0], 1000);
         EXPECT_EQ(stereo[1], -1000);
       }},
      {"too small a capacity reports the room needed and leaves the buffer",
       [] {
         auto shifter = std::make_unique<DSPSoundShifter>();
         std::vector<std::int16_t> samples = ramp(2048);
         // A positive result does not mean that audio was written: the caller has to compare it
         // with its room. Here 1460 frames would need 2920 bytes and only 100 are offered.
         EXPECT_EQ(shifter->process(samples.data(), 2048, 16, 100, &kMono22k), 2 * 730);
         EXPECT_EQ(samples, ramp(2048));
         // The refused input is not kept for a later call either.
         EXPECT_EQ(shifter->readOutput(nullptr, 0), 0);
         std::vector<std::int16_t> stereo(4096, 5);
         // The same 1460 as for mono, as the result counts frames, not samples or bytes.
         EXPECT_EQ(shifter->process(stereo.data(), 2048, 16, 100, &kStereo22k), 2 * 730);
         EXPECT_EQ(stereo, std::vector<std::int16_t>(4096, 5));
       }},
      {"stereo output beyond 4096 frames fits a buffer with room for it, as mono does",
       [] {
         // d = 16 leaves 700 frames pending; at d = 0 (blocks of 730) the
         // next 4096 make six blocks, 4380 frames.
         auto mono = std::make_unique<DSPSoundShifter>();
         auto stereo = std::make_unique<DSPSoundShifter>();
         std::vector<std::int16_t> left(8192), both(16384);
         int in = 0;
         std::vector<int> produced;
         for (const auto& [frames, d] : {std::pair{1478, 16}, std::pair{4096, 0}}) {
           for (int i = 0; i < frames; ++i, ++in) {
             // Both buffers are filled before either shifter runs, because process overwrites its
             // input in place.
             left[std::size_t(i)] = std::int16_t(8000 * std::sin(0.05 * in));
             both[std::size_t(2 * i)] = left[std::size_t(i)];
             both[std::size_t(2 * i + 1)] = std::int16_t(-left[std::size_t(i)]);
           }
           const int m = mono->process(left.data(), frames, d, 8192 * 2, &kMono22k);
           EXPECT_EQ(stereo->process(both.data(), frames, d, 8192 * 4, &kStereo22k), m) << frames;
           produced.push_back(m);
         }
         // 700 + 4096 = 4796 frames hold six blocks of 730, so the output is longer than the 4096
         // frames that one call may take in.
         ASSERT_EQ(produced.back(), 6 * 730);
         for (int i = 0; i < produced.back(); ++i) {
           // The buffers now hold the output of the second call only. Each stereo channel has to
           // match the mono result sample for sample, so neither may lag or leak into the other.
           ASSERT_EQ(both[std::size_t(2 * i)], left[std::size_t(i)]) << i;
           ASSERT_EQ(both[std::size_t(2 * i + 1)], std::int16_t(-left[std::size_t(i)])) << i;
         }
       }},
      {"block lengths by rate",
       [] {
         const std::pair<int, int> rates[] = {{8000, 270}, {11025, 360}, {16000, 510}, {22050, 730},
                                              {44100, 1480}, {5512, 179}, {12000, 370}, {44000, 1200}};
         // Near rates are not merged: 44000 gives 1200 where 44100 gives 1480.
         for (auto [rate, period] : rates) EXPECT_EQ(TimeScaler::periodForRate(rate), period) << rate;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed ASSERT returns from its own lambda only, so the cases after it still run.
    c.run();
  }
}

}  // namespace
