// The send loop's pacing: the allowance accrues at the peer's bandwidth up
// to one 50-ms share, so messages sent within one millisecond of each other
// keep going out while the connection stays below the bandwidth, and a
// connection above it waits only until a chunk's worth came back.
#include <gtest/gtest.h>

#include "net/rtmp/engine/net_connection_io.h"

namespace {

TEST(SendPacer, SubMillisecondSendsBelowTheBandwidthAreNotHeldBack) {
  SendPacer pacer;
  const std::uint32_t bandwidth = 250000;  // 250 bytes a millisecond
  ASSERT_EQ(pacer.allowance(1000, bandwidth), 12500) << "one 50-ms share to start";
  // 40-byte messages, ten each millisecond (400 bytes a ms): the share runs
  // down, then what accrues each millisecond carries them on.
  std::int32_t sent = 0;
  std::int32_t heldBack = 0;
  for (std::uint32_t ms = 1000; ms < 1200; ++ms) {
    for (int i = 0; i < 10; ++i) {
      if (pacer.allowance(ms, bandwidth) > SendPacer::kMinAllowance) {
        pacer.spend(40);
        ++sent;
      } else {
        ++heldBack;
      }
    }
  }
  // 12500 + 200 ms * 250 bytes = 62500 bytes: about 1560 of the 2000.
  EXPECT_GT(sent, 1500);
  EXPECT_LE(sent * 40, 12500 + 200 * 250 + 64) << "never above the bandwidth";
  EXPECT_GT(heldBack, 0);

  // Far below the bandwidth, every message goes at once, also many within
  // one millisecond and long after the share was spent.
  SendPacer slow;
  for (std::uint32_t ms = 0; ms < 2000; ++ms) {
    for (int i = 0; i < 3; ++i) {
      ASSERT_GT(slow.allowance(ms, 5000000), SendPacer::kMinAllowance) << ms;
      slow.spend(40);
    }
  }
}

TEST(SendPacer, ALowPeerBandwidthStillSends) {
  // A peer that sets a bandwidth under 20 times the minimum allowance still
  // gets output, within twice its rate (a pass may overrun by a chunk).
  for (const std::uint32_t bandwidth : {1u, 500u, 1000u, 1280u}) {
    SendPacer pacer;
    std::int64_t sent = 0;
    for (std::uint32_t ms = 0; ms < 200000; ms += 10) {
      const std::int64_t allowance = pacer.allowance(ms, bandwidth);
      if (allowance <= SendPacer::kMinAllowance) {
        EXPECT_LE(SendPacer::refillMs(allowance, bandwidth), SendPacer::kPaceMs);
        continue;
      }
      pacer.spend(128);
      sent += 128;
    }
    EXPECT_GT(sent, 0) << bandwidth;
    EXPECT_LE(sent, 2 * 200 * std::int64_t(bandwidth) + 2 * 128) << bandwidth;
  }
}

TEST(SendPacer, WaitUntilAChunkAccrued) {
  struct Row {
    std::int64_t allowance;
    std::uint32_t bandwidth;
    std::int64_t ms;
  } rows[] = {
      {0, 5000000, 1},      // 65 bytes come back within the millisecond
      {0, 10000, 7},        // 10 bytes a millisecond
      {-4000, 10000, 50},   // overdrawn: never more than the pace
      {0, 0, 50},
  };
  for (const Row& row : rows)
    EXPECT_EQ(SendPacer::refillMs(row.allowance, row.bandwidth), row.ms) << row.allowance << "/" << row.bandwidth;
}

}  // namespace
