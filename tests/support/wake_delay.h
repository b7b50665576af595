// tests/support/wake_delay.h: WakeDelayProbe, the delay a loaded machine
// adds before a woken thread runs, measured beside an operation whose time
// a test bounds. A thread of its own sleeps a millisecond at a time while
// the operation runs and keeps the longest it overslept. A bound on a close
// or teardown then adds what this machine took at that moment to the time
// the code declares, instead of a margin wide enough for any machine, which
// would also pass code that waits several times too long.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace time_bounds {

class WakeDelayProbe {
 public:
  WakeDelayProbe() : m_thread([this] { run(); }) {}
  ~WakeDelayProbe() { static_cast<void>(stop()); }
  WakeDelayProbe(const WakeDelayProbe&) = delete;
  WakeDelayProbe& operator=(const WakeDelayProbe&) = delete;

  // Ends the probe (once; later calls answer the same): the longest a
  // sleep of the probe's thread overran while it ran.
  std::chrono::milliseconds stop() {
    if (m_thread.joinable()) {
      m_stop.store(true);
      m_thread.join();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest) + std::chrono::milliseconds(1);
  }

 private:
  void run() {
    constexpr auto kStep = std::chrono::milliseconds(1);
    while (!m_stop.load()) {
      const auto before = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(kStep);
      const auto overran = std::chrono::steady_clock::now() - before - kStep;
      m_longest = std::max(m_longest, overran);
    }
  }

  std::atomic<bool> m_stop{false};
  std::chrono::steady_clock::duration m_longest{};
  std::thread m_thread;
};

}  // namespace time_bounds
