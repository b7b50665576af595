// Porting layer: maths, clocks, virtual memory, threads, the stack and logging.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "gc/vmpi_clock.h"
#include "gc/vmpi_diagnostics.h"
#include "gc/vmpi_math.h"
#include "gc/vmpi_memory.h"
#include "gc/vmpi_spin_lock.h"
#include "gc/vmpi_thread.h"
#include "tests/gc/heap_test_support.h"

namespace {

// Calls the platform layer directly, with no heap: number conversion, clocks, virtual memory,
// thread primitives, stack bounds and logging. The tests do not build on each other and mostly
// compare a call with a value that can be computed or observed another way, such as the bytes in a
// region or the address of a local. Where a test starts a thread of its own, it joins it before
// reading the results.
TEST(VmpiMathTest, FrexpMantissaIsExact) {
  struct Case {
    double x;
    std::uint64_t mantissa;
    std::int32_t exponent;
  };
  // Each mantissa is scaled by 2^53, so the exponent is the one frexp reports less 53: frexp gives
  // 1 for 1.0, hence -52, and 0 for both 0.5 and 0.0, hence -53.
  const Case cases[] = {
      {1.0, std::uint64_t(1) << 52, -52},
      {0.0, 0, -53},
      {0.5, std::uint64_t(1) << 52, -53},
      {-1.0, 0, -52},  // the device's conversion: negative to unsigned is 0
  };
  for (const Case& c : cases) {
    std::int32_t exponent = 0;
    EXPECT_EQ(vmpiFrexpMantissa(c.x, &exponent), c.mantissa) << c.x;
    EXPECT_EQ(exponent, c.exponent) << c.x;
  }
  // 5e-324 is the smallest subnormal double. Each mantissa is below 2^53, so it converts to double
  // without rounding and ldexp restores x exactly.
  for (double x : {0.1, 3.0e300, 5e-324, 123456.789}) {
    std::int32_t exponent = 0;
    std::uint64_t mantissa = vmpiFrexpMantissa(x, &exponent);
    EXPECT_LT(mantissa, std::uint64_t(1) << 53);
    EXPECT_EQ(std::ldexp(double(mantissa), exponent), x);
  }
}

TEST(VmpiClockTest, MillisecondDifferencesSurviveTheWrap) {
  // 4294967 s is just below 2^32 ms: the readings straddle the wrap.
  struct Case {
    std::int64_t seconds, micros;
  };
  for (const Case& c : {Case{4294966, 0}, Case{4294967, 295000}, Case{2147483, 647999}}) {
    std::int64_t a = vmpiMillisFromTime(c.seconds, c.micros);
    std::int64_t b = vmpiMillisFromTime(c.seconds + 1, c.micros);
    EXPECT_GE(a, INT32_MIN);
    EXPECT_LE(a, INT32_MAX);
    // Unsigned subtraction is modulo 2^32. For 4294967 s and 295000 us, a is -1 and b is 999 after
    // the wrap, and 999 - (-1) is 1000.
    EXPECT_EQ(std::int32_t(std::uint32_t(b) - std::uint32_t(a)), 1000) << c.seconds;
  }
  EXPECT_EQ(vmpiMillisFromTime(2147483, 648000), INT32_MIN) << "2^31 ms, sign-extended";
  EXPECT_EQ(vmpiMillisFromTime(4294967, 295000), -1);
  EXPECT_EQ(vmpiMillisFromTime(4294967, 296000), 0) << "2^32 ms wraps to 0";
}

TEST(VmpiClockTest, CountersMoveForward) {
  EXPECT_EQ(vmpiGetPerformanceFrequency(), 1000000000u);
  std::uint64_t before = vmpiGetPerformanceCounter();
  EXPECT_GE(vmpiGetPerformanceCounter(), before);
  double date = vmpiGetDate();
  EXPECT_EQ(date, std::floor(date));
  // time() drops the fraction of a second, so the two may differ by up to 1000 ms; the wider
  // margin covers the delay between the calls.
  EXPECT_NEAR(date, double(std::time(nullptr)) * 1000.0, 2000.0);
}

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) : env("TZ", zone) { tzset(); }
  ~ScopedTimeZone() { tzset(); }

 private:
  vxgc_test::ScopedEnv env;
};

TEST(VmpiClockTest, ZoneOffsetsFollowTheRules) {
  // Central European time, from a POSIX rule: no zone files needed.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(vmpiLocalTimeZoneOffset(), 3600000.0) << "the standard offset, in summer too";
  struct Case {
    const char* name;
    double time;
    double offset;
  };
  // The offset is the daylight part alone, in milliseconds: an hour in July, on top of the
  // standard hour, and nothing in January. Not-a-number must give 0 as well.
  const Case cases[] = {
      {"2020-07-01", 1593561600000.0, 3600000.0},
      {"2020-01-01", 1577836800000.0, 0.0},
      {"2050-07-01, past 2038", 2540246400000.0, 3600000.0},
      {"2050-01-01", 2524608000000.0, 0.0},
      {"not a number", std::nan(""), 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(vmpiDaylightSavingsOffset(c.time), c.offset) << c.name;
}

// The process's address-space size in bytes.
std::size_t addressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  // The first field of statm is the total program size, counted in pages.
  statm >> pages;
  return pages * vmpiGetVMPageSize();
}

TEST(VmpiMemoryTest, ReserveCommitDecommitRelease) {
  const std::size_t size = 16 * 4096;
  auto* region = static_cast<char*>(vmpiReserveMemoryRegion(nullptr, size));
  ASSERT_NE(region, nullptr);
  ASSERT_TRUE(vmpiCommitMemory(region, size));
  region[0] = 1;
  region[size - 1] = 2;
  // Only the second page is given up; the first keeps its contents, which the check of region[0]
  // shows.
  ASSERT_TRUE(vmpiDecommitMemory(region + 4096, 4096));
  ASSERT_TRUE(vmpiCommitMemory(region + 4096, 4096));
  EXPECT_EQ(region[4096], 0) << "a decommitted page comes back empty";
  region[4096] = 3;
  EXPECT_EQ(region[0], 1);
  ASSERT_TRUE(vmpiCommitMemory(region, size));
  EXPECT_EQ(region[0], 1) << "committing committed pages again keeps them";
  EXPECT_EQ(region[4096], 3);
  EXPECT_EQ(region[size - 1], 2);

  // The range is taken: a reservation there cannot be honoured, and leaves
  // no mapping behind (a hundred leaked 1 GiB ranges would show).
  const std::size_t before = addressSpaceBytes();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(vmpiReserveMemoryRegion(region, std::size_t(1) << 30), nullptr);
  EXPECT_LT(addressSpaceBytes(), before + (std::size_t(10) << 30));
  EXPECT_TRUE(vmpiReleaseMemoryRegion(region, size));

  void* aligned = vmpiAllocAligned(3 * 4096);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % vmpiGetVMPageSize(), 0u);
  vmpiReleaseAligned(aligned);
}

TEST(VmpiMemoryTest, ReservationsThatCanHoldALargePageStartOnOne) {
  const std::size_t large = vmpiGetLargePageSize();
  if (large == 0) GTEST_SKIP() << "no large pages on this system";
  // One size is not a multiple of the large page: the start must be aligned even then.
  for (std::size_t size : {large, large + 4096, 3 * large}) {
    auto* region = static_cast<char*>(vmpiReserveMemoryRegion(nullptr, size));
    ASSERT_NE(region, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(region) % large, 0u) << size;
    ASSERT_TRUE(vmpiCommitMemory(region, size)) << size;
    region[size - 1] = 1;
    EXPECT_TRUE(vmpiReleaseMemoryRegion(region, size)) << size;
  }
}

TEST(VmpiMemoryTest, SystemFacts) {
  EXPECT_TRUE(vmpiModernKernel());
  EXPECT_GE(vmpiGetVMPageSize(), 4096u);
  EXPECT_GT(vmpiGetPrivateResidentPageCount(), 0u);
}

TEST(VmpiThreadTest, ThreadLocalSlotsAreSeparatePerThread) {
  GCThreadLocal<int*> slot;
  int mine = 1, theirs = 2;
  EXPECT_EQ(slot.get(), nullptr);
  slot.set(&mine);
  // Starts non-null, so the null found later proves that the other thread read an empty slot of
  // its own.
  int* seenByOther = &theirs;
  std::thread([&] {
    seenByOther = slot.get();
    slot.set(&theirs);
  }).join();
  EXPECT_EQ(seenByOther, nullptr);
  EXPECT_EQ(slot.get(), &mine);
  EXPECT_NE(vmpiCurrentThread(), vmpi_thread_t(0));
}

TEST(VmpiThreadTest, SpinLockExcludesOtherThreads) {
  vmpi_spin_lock_t lock;
  vmpiLockInit(&lock);
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 100000; ++i) {
      vmpiLockAcquire(&lock);
      // The counter is a plain long, so without the lock increments of the two threads could be
      // lost.
      ++counter;
      vmpiLockRelease(&lock);
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(counter, 200000);
  EXPECT_TRUE(vmpiLockTestAndAcquire(&lock));
  // The lock is not recursive: even the thread that holds it fails to take it again.
  EXPECT_FALSE(vmpiLockTestAndAcquire(&lock));
  vmpiLockRelease(&lock);
}

TEST(VmpiThreadTest, IntervalTimerRaisesTheFlagUntilStopped) {
  std::atomic<std::int32_t> flag{0};
  vmpiIntervalTimer* timer = vmpiStartIntervalTimer(1, &flag);
  ASSERT_NE(timer, nullptr);
  // Waits for about two seconds at least before giving up, so that a busy machine does not fail
  // the test; it ends as soon as the flag is seen.
  for (int i = 0; i < 2000 && flag.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(flag.load(), 1);
  vmpiStopIntervalTimer(timer);
  // Cleared only after the stop, so a late store would show up during the 5 ms wait, which spans
  // several periods of the 1 ms timer.
  flag.store(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(flag.load(), 0) << "no store after the stop returned";
}

struct StackProbe {
  const char* callerLocal;
  void* top = nullptr;
};

TEST(VmpiThreadTest, StackTopLiesBelowTheCallerAndAboveNothingOfIt) {
  char local = 0;
  StackProbe probe{&local};
  // The lambda captures nothing, so the probe travels through the data pointer. The stack grows
  // downwards, hence top lies below local and the base above it.
  vmpiCallWithRegistersSaved([](void* top, void* data) { static_cast<StackProbe*>(data)->top = top; }, &probe);
  char* base = static_cast<char*>(vmpiGetStackBase());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(probe.top) % 8, 0u);
  EXPECT_LT(static_cast<char*>(probe.top), &local);
  EXPECT_GT(base, &local);
  std::thread([] {
    char threadLocal = 0;
    EXPECT_GT(static_cast<char*>(vmpiGetStackBase()), &threadLocal);
  }).join();
}

// One query gives both bounds, the same as the two single queries, around
// the caller's frame; on the main thread and on another.
TEST(VmpiThreadTest, StackBoundsEncloseTheCallersFrame) {
  // Runs on both threads, so the bounds must come from the calling thread's own stack.
  const auto check = [] {
    // The frame address, unlike a local, is never on a sanitizer's fake stack.
    const char* frame = static_cast<const char*>(__builtin_frame_address(0));
    void* low = nullptr;
    void* base = nullptr;
    ASSERT_TRUE(vmpiGetStackBounds(&low, &base));
    EXPECT_LT(static_cast<const char*>(low), frame);
    EXPECT_GT(static_cast<const char*>(base), frame);
    EXPECT_EQ(low, vmpiGetStackLow());
    EXPECT_EQ(base, vmpiGetStackBase());
  };
  check();
  std::thread(check).join();
}

TEST(VmpiDiagnosticsTest, LongMessagesAreCutNotRejected) {
  vxgc_test::LogCapture log;
  std::string text(2000, 'x');
  Vxgc::gcLog("%s", text.c_str());
  EXPECT_EQ(vxgc_test::LogCapture::text(), std::string(1023, 'x'));
}

}  // namespace
