// tests/player/core/time_limit_test_support.h: script that runs past the
// time limit, as the time-limit tests drive it on a virtual clock: a loop
// that moves the clock on a second at a time and meets the limit at its
// stack checks, the two time-outs of `try { loop } catch (e) { loop }`,
// and the script of a timed run that calls a native (a compiled method's
// frame). The core's current toplevel must be set (DudCore::setCurrentCore)
// for the stack checks to see the limit.
#pragma once

#include <functional>

#include "platform/host/clock.h"
#include "player/core/player_dud_core.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "vm/core/method_env.h"
#include "vm/core/method_frame.h"
#include "vm/core/pool_object.h"

namespace time_limit_test {

// A loop of script: at most a minute of the clock, so that a limit that
// never comes fails the test instead of hanging it. What stopped it, if
// anything did (thrown false: it ran the whole minute).
inline vm_test::ThrownError loopUntilStopped(zemplar::PlayerDudCore* core, VirtualClock& clock) {
  return vm_test::thrownBy(core, [&] {
    for (int second = 0; second < 60; ++second) {
      clock.advanceMilliseconds(1000);
      static_cast<void>(core->checkWatchdog());
      zemplar::DudCore::stackCheck();
    }
  });
}

// `try { loop } catch (e) { loop }`: the first loop's time-out (1502) is
// caught, the second loop ends the scripts, and that end is thrown on.
inline void loopPastTheLimitTwice(zemplar::PlayerDudCore* core, VirtualClock& clock) {
  static_cast<void>(loopUntilStopped(core, clock));
  for (int second = 0; second < 60; ++second) {
    clock.advanceMilliseconds(1000);
    static_cast<void>(core->checkWatchdog());
    zemplar::DudCore::stackCheck();
  }
}

// For its life, a compiled method of the running script is on the core's
// frames: the script that called the native under test.
class CallingScript {
 public:
  explicit CallingScript(zemplar::PlayerDudCore* core) : m_core(core) {
    auto* env = new (core->getGC()) zemplar::MethodEnv(core, core->abc().builtinPool->methods.get(0), nullptr);
    m_frame.previous = core->frames().methodFrames;
    m_frame.word = reinterpret_cast<std::uintptr_t>(env);
    core->frames().methodFrames = &m_frame;
  }
  ~CallingScript() { m_core->frames().methodFrames = m_frame.previous; }
  CallingScript(const CallingScript&) = delete;
  CallingScript& operator=(const CallingScript&) = delete;

 private:
  zemplar::PlayerDudCore* m_core;
  zemplar::MethodFrame m_frame;
};

// A frame script's timed run on a virtual clock: for the object's life the
// clock is the host's and the toplevel is the core's current one.
class TimedScript {
 public:
  TimedScript(zemplar::PlayerDudCore* core, zemplar::Toplevel* toplevel) : m_core(core) {
    zemplar::DudCore::setCurrentCore(toplevel);
  }
  ~TimedScript() { zemplar::DudCore::setCurrentCore(m_previous); }
  TimedScript(const TimedScript&) = delete;
  TimedScript& operator=(const TimedScript&) = delete;

  // The run: the script calls the native, then loops. What stopped the
  // loop (thrown false: nothing did, in a minute of the clock).
  vm_test::ThrownError callThenLoop(const std::function<void()>& native) {
    const zemplar::PlayerDudCore::ScriptEntryScope run(m_core);
    const CallingScript script(m_core);
    native();
    return loopUntilStopped(m_core, clock);
  }
  // The first and second time-outs of the run, the second thrown on.
  void loopPastTheLimitTwice() { time_limit_test::loopPastTheLimitTwice(m_core, clock); }

  VirtualClock clock{1000000000};

 private:
  zemplar::PlayerDudCore* m_core;
  ScopedHostClock m_installed{clock};
  zemplar::Toplevel* m_previous = zemplar::DudCore::currentToplevel();
};

}  // namespace time_limit_test
