// Libraries bound at their first call: the probe library is not mapped until
// a stub is called; calls racing from several threads all bind it and pass
// register, stack and variadic arguments unchanged; a library that cannot be
// opened ends the process with its name.
#include "platform/host/deferred_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

extern "C" {
double probeWeighted(long a, long b, long c, long d, long e, long f, int count, ...);
long probeSum(long a, long b);
long probeMissing(long value);
}

namespace {

bool probeMapped() {
  void* handle = dlopen(DEFERRED_PROBE_PATH, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(DeferredLibraryTest, FirstCallsFromManyThreadsBindTheLibraryAndPassTheirArguments) {
  ASSERT_FALSE(probeMapped()) << "linking the stubs maps nothing";
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      // Each thread's own values, in every argument register and on the
      // stack: a lost or mixed-up argument shows in the sum.
      const double x = 0.25 * t;
      const double sum = probeWeighted(t, 2, 3, 4, 5, 6 * t, 10, x, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0);
      const double expected = t + 4 + 9 + 16 + 25 + 36.0 * t + 7 * x + 8 + 18 + 30 + 44 + 60 + 78 + 98 + 120 + 144;
      if (sum != expected) wrong.fetch_add(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(probeMapped());
  EXPECT_EQ(probeSum(40, 2), 42) << "every slot of the library was bound";
}

TEST(DeferredLibraryDeathTest, ALibraryThatCannotBeOpenedEndsTheProcessWithItsName) {
  EXPECT_DEATH(static_cast<void>(probeMissing(1)), "cannot load libsprax-absent\\.so\\.0");
}

}  // namespace
