// Stream statistics on a virtual clock: media-time and clock rate meters
// with their gap markers, the frame rate and its decay, the meters a stream
// feeds by message kind, the codec line written on close, and meters read
// while another thread feeds them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/video/video_decoder_base.h"
#include "net/rtmp/stream/stream_statistics.h"
#include "net/rtmp/wire/stream_clock.h"
#include "platform/host/clock.h"
#include "tests/net/rtmp/stream/stream_test_support.h"

namespace stream_test {
namespace {

struct StatsClock {
  VirtualClock clock{1000000000};
  ScopedHostClock scope{clock};
  void advance(std::uint64_t ms) { clock.advanceMilliseconds(ms); }
};

TEST(StreamRateMeter, MediaTimeRate) {
  StreamRateMeter m;
  for (std::uint32_t i = 0; i < 63; ++i) m.addTimed(1000, 5000 + i * 2000 / 63, 9, false);
  EXPECT_EQ(m.rate(), 0) << "63 samples";
  m.addTimed(1000, 7000, 9, false);
  EXPECT_DOUBLE_EQ(m.rate(), 32000);
  EXPECT_EQ(m.averageRate(), 32000u);

  StreamRateMeter same;
  for (int i = 0; i < 64; ++i) same.addTimed(500, 42, 8, false);
  EXPECT_DOUBLE_EQ(same.rate(), 32000) << "one timestamp: the plain sum";
}

// In trace mode the sampled average starts once the rate exists.
TEST(StreamRateMeter, TracedAverageSkipsTheRateBeforeItExists) {
  StreamRateMeter m;
  for (std::uint32_t i = 1; i <= 126; ++i) m.addTimed(1000, i * 1000 / 32, 9, true);
  EXPECT_EQ(m.m_rateCount, 1u);
  EXPECT_NEAR(double(m.averageRate()), 32000, 600);

  // A long stream at 4,000,000 bytes per second: the sum of the sampled
  // rates passes 2^32 long before the stream ends.
  StreamRateMeter hd;
  for (std::uint32_t i = 0; i < 70000; ++i) hd.addTimed(63000, i * 16, 9, true);
  ASSERT_GT(double(hd.m_rateCount) * 4000000, 4294967296.0);
  EXPECT_NEAR(double(hd.averageRate()), 4000000, 100);
}

TEST(StreamRateMeter, ClockRates) {
  StatsClock c;
  StreamRateMeter m;
  m.add(3000, 8);
  c.advance(1500);
  EXPECT_DOUBLE_EQ(m.recentRate(), 3000.0 * 1000 / 1500);
  EXPECT_DOUBLE_EQ(m.total(), 3000);
  c.advance(600);
  EXPECT_EQ(m.recentRate(), 0) << "older than 2 s";

  // 31 at 1000 ms and 32 at 3000 ms with data before and after: the gap
  // leaves the span.
  StreamRateMeter gaps;
  gaps.add(1000, 9);  // t = 0
  c.advance(1000);
  gaps.addMarker(StreamRateMeter::kGapStart);
  c.advance(2000);
  gaps.addMarker(StreamRateMeter::kGapEnd);
  c.advance(1000);
  gaps.add(1000, 9);  // t = 4000
  EXPECT_DOUBLE_EQ(gaps.gapFreeRate(), 2000.0 * 1000 / 2000);
}

TEST(StreamRateMeter, GapStartNeverTakesTheLastSlot) {
  StatsClock c;
  StreamRateMeter m;
  for (int i = 0; i < 126; ++i) m.add(1, 8);
  m.addMarker(StreamRateMeter::kGapStart);
  EXPECT_EQ(m.m_samples[127].kind, 0);
  EXPECT_EQ(m.m_samples[0].kind, StreamRateMeter::kGapStart);
}

TEST(StreamFrameRate, RateDecaysAndRestarts) {
  StatsClock c;
  RecordingStream s;
  for (int i = 0; i < 16; ++i) {
    s.recordFrame(true);
    c.advance(40);
  }
  EXPECT_DOUBLE_EQ(s.currentFps(), 25);
  c.advance(2000 - 40);
  s.recordFrame(false);
  EXPECT_NEAR(s.currentFps(), 6.15, 0.01);
  c.advance(2001);
  s.recordFrame(false);
  EXPECT_EQ(s.currentFps(), 0);
  EXPECT_EQ(s.m_fpsStats.m_frameCount, 0u);

  for (int i = 0; i < 16; ++i) s.recordFrame(true);
  EXPECT_TRUE(std::isfinite(s.currentFps())) << "sixteen frames in one millisecond";
  s.recordFrame(false);
  EXPECT_TRUE(std::isfinite(s.currentFps()));
}

TEST(StreamStatistics, MetersByKind) {
  StatsClock c;
  RecordingStream s;
  s.countMessageBytes(100, 8);
  s.countMessageBytes(1000, 9);
  s.countMessageBytes(10, 18);
  s.countMessageBytes(1, 20);
  struct Case {
    int kind;
    double bytes;
  };
  for (const Case& k : {Case{0, 1111}, Case{8, 100}, Case{40, 100}, Case{9, 1000}, Case{41, 1000}, Case{18, 11},
                        Case{50, 11}, Case{51, 100}, Case{7, 0}})
    EXPECT_EQ(s.bytesByKind(k.kind), k.bytes) << k.kind;
  s.setLossRate(8, 0.25);
  s.setLossRate(20, 0.5);
  EXPECT_EQ(s.lossRate(8), 0.25);
  EXPECT_EQ(s.lossRate(9), 0);
  s.closeStream();
  EXPECT_EQ(s.bytesByKind(0), 0);
  EXPECT_EQ(s.bytesByKind(51), 100) << "the video message count outlives a close";
  EXPECT_EQ(s.lossRate(8), 0);
}

class TracingStream : public RecordingStream {
 public:
  bool statisticsTraceOn() override { return true; }
  void writeTraceLine(const char* line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

TEST(StreamStatistics, CodecLineOnClose) {
  StatsClock c;
  struct Case {
    const char* name;
    int frames;
    bool decoder;
    const char* expected;  // null: no line
  };
  const Case cases[] = {
      {"vp6_stream", 16, true, "avgfps=25.000000,codec=vp6,bitrate=4000000\r\n"},
      {"no_decoder", 16, false, "avgfps=25.000000,\r\n"},
      {"fewer_than_16_frames", 15, true, nullptr},
  };
  for (const Case& k : cases) {
    TracingStream s;
    for (int i = 0; i < k.frames; ++i) {
      s.recordFrame(true);
      c.advance(40);
    }
    // 64 samples of 7875 bytes 16 ms apart: 500,000 bytes per second.
    for (std::uint32_t i = 0; i < 64; ++i) s.addMediaSample(5, 7875, i * 16, 9);
    if (k.decoder) {
      VideoDecoderBase* vp6 = VideoDecoderBase::create(4, nullptr, &s);
      ASSERT_NE(vp6, nullptr);
      vp6->addRef();
      s.m_videoDecoder = vp6;
    }
    s.closeStream();
    if (k.expected == nullptr)
      EXPECT_TRUE(s.lines.empty()) << k.name;
    else
      EXPECT_EQ(s.lines, std::vector<std::string>{k.expected}) << k.name;
  }
}

// The meters and the frame rate are read under the stream's locks while
// other threads feed them (the thread sanitizer build checks the sharing).
TEST(StreamStatistics, ReadWhileFed) {
  RecordingStream s;
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (int i = 0; i < 20000; ++i) {
      s.countMessageBytes(100, std::uint8_t(i % 2 != 0 ? 8 : 9));
      s.addMediaSample(5, 100, std::uint32_t(i), 9);
      s.recordFrame(i % 3 != 0);
    }
    done = true;
  });
  double seen = 0;
  while (!done) {
    seen = s.bytesByKind(0);
    static_cast<void>(s.currentBytesPerSecond() + s.bytesPerSecondByKind(9) + s.mediaRate() + s.currentFps());
  }
  feeder.join();
  EXPECT_LE(seen, 2000000);
  EXPECT_EQ(s.bytesByKind(0), 2000000);
}

}  // namespace
}  // namespace stream_test
