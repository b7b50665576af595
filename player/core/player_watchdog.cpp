// player/core/player_watchdog.cpp: the script-timeout watchdog, the core's
// interrupt operation and its stack-overflow error. The watchdog thread only
// reads the deadline under the lock and requests an interrupt; the running
// script meets the interrupt at its next stack check, on its own thread.
//
// The deadline is armed by the outermost script entry of the player's
// natives (ScriptEntryScope) and disarmed when it returns, so a script that
// runs past the player's time limit gets ScriptTimeoutError, and one that
// goes on for another limit after that is terminated: the scripts are then
// ended for good.
#include "platform/host/clock.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/class_closure.h"
#include "vm/core/error_class.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"

namespace zemplar {

// ---- the thread ----

void PlayerDudCore::watchdogThread(void* core) { static_cast<PlayerDudCore*>(core)->runWatchdog(); }

void PlayerDudCore::runWatchdog() {
  while (!m_watchdogThread.isQuitRequested() && !m_watchdogStopping.load()) {
    static_cast<void>(checkWatchdog());
    // A signal ends the thread; a wake-up without one only polls again.
    if (!m_watchdogEvent.wait(kWatchdogPollMs) && m_watchdogStopping.load()) return;
  }
}

bool PlayerDudCore::stopWatchdog() {
  m_watchdogStopping.store(true);
  m_watchdogEvent.signal();
  return m_watchdogThread.stopWithinRealTime(kWatchdogStopMs);
}

void PlayerDudCore::abandonWatchdog() {
  static_cast<void>(stopWatchdog());
  m_watchdogThread.abandon();
}

bool PlayerDudCore::checkWatchdog() {
  const CriticalSectionScope lock(m_watchdogLock);
  if (!m_armed || m_suspended || getMillisecondClock() <= m_deadline || isWatchdogPaused()) return false;
  setPendingInterrupt(kInterruptTimeout);
  return true;
}

bool PlayerDudCore::isWatchdogPaused() const { return m_host->scriptTimeoutDisabled(); }

// ---- the deadline ----

void PlayerDudCore::armWatchdog() {
  const std::int64_t limit = m_host->scriptTimeLimitMs();
  const CriticalSectionScope lock(m_watchdogLock);
  m_deadline = getMillisecondClock() + limit;
  m_armed = true;
  m_timedOutOnce = false;
}

// A time-out the watchdog requested for the run that ends here but that
// run never met (it returned before its next stack check) is withdrawn, so
// it cannot reach a later, unrelated script. Timed-out-once stays as it is.
void PlayerDudCore::disarmWatchdog() {
  const CriticalSectionScope lock(m_watchdogLock);
  m_armed = false;
  withdrawInterrupt(kInterruptTimeout);
}

void PlayerDudCore::suspendWatchdog() {
  const CriticalSectionScope lock(m_watchdogLock);
  if (m_suspended) return;
  m_suspensionStart = getMillisecondClock();
  m_suspended = true;
}

void PlayerDudCore::resumeWatchdog() {
  const CriticalSectionScope lock(m_watchdogLock);
  if (!m_suspended) return;
  const std::int64_t now = getMillisecondClock();
  if (m_armed && now > m_suspensionStart) m_deadline += now - m_suspensionStart;
  m_suspended = false;
}

bool PlayerDudCore::isWatchdogArmed() {
  const CriticalSectionScope lock(m_watchdogLock);
  return m_armed;
}

std::int64_t PlayerDudCore::watchdogDeadline() {
  const CriticalSectionScope lock(m_watchdogLock);
  return m_armed ? m_deadline : 0;
}

PlayerDudCore::ScriptEntryScope::ScriptEntryScope(PlayerDudCore* core) : m_core(core) {
  if (m_core->m_scriptEntryDepth++ == 0) m_core->armWatchdog();
}

PlayerDudCore::ScriptEntryScope::~ScriptEntryScope() {
  if (--m_core->m_scriptEntryDepth != 0) return;
  m_core->disarmWatchdog();
  // An end of the scripts left for a script that never met it (it returned
  // first) ends with the run, as a time-out does.
  if (m_core->m_scriptsTerminated) m_core->withdrawInterrupt(kInterruptTerminate);
}

// ---- interrupts and stack overflow ----

Toplevel* PlayerDudCore::interruptToplevel(MethodEnv* env) const {
  if (env != nullptr && env->toplevel() != nullptr) return env->toplevel();
  return DudCore::currentToplevel();
}

void PlayerDudCore::interrupt(MethodEnv* env, std::int32_t kind) {
  disarmWatchdog();
  Toplevel* toplevel = interruptToplevel(env);
  if (kind == kInterruptTerminate) {
    m_scriptsTerminated = true;
    throwTermination(toplevel);
  }
  bool again;
  {
    const std::int64_t limit = m_host->scriptTimeLimitMs();
    const CriticalSectionScope lock(m_watchdogLock);
    again = m_timedOutOnce;
    if (!again) {
      m_timedOutOnce = true;
      m_deadline = getMillisecondClock() + limit;
      m_armed = true;
      m_suspended = false;
    }
  }
  // The second time-out ends the scripts as a termination does: the entries
  // into script that ask refuse from here, since the watchdog stays off.
  if (again) {
    m_scriptsTerminated = true;
    throwTermination(toplevel);
  }
  if (toplevel == nullptr) throwErrorV(ErrorKind::Error, 1502);
  ErrorClass::throwError(static_cast<PlayerToplevel*>(toplevel)->playerClass(kScriptTimeoutErrorClass), 1502);
}

void PlayerDudCore::throwTermination(Toplevel* toplevel) {
  if (toplevel == nullptr) throwErrorV(ErrorKind::Error, 1503);
  ClassClosure* timeoutClass = static_cast<PlayerToplevel*>(toplevel)->playerClass(kScriptTimeoutErrorClass);
  Atom argv[2] = {atom::kNullObject, getErrorMessage(1503)->toAtom()};
  const Atom error = timeoutClass->construct(1, argv);
  auto* record = new (getGC()) Exception(this, error, nullptr);
  record->setFlags(Exception::kNotCatchable);
  throwException(this, record);
}

void PlayerDudCore::stackOverflow(MethodEnv* env) {
  Toplevel* toplevel = interruptToplevel(env);
  // The hook may not return: an overflow met while the error is being built
  // raises the virtual machine's own error instead of a second one.
  if (m_stackOverflowDepth >= 1 || toplevel == nullptr) DudCore::stackOverflow(env);
  ++m_stackOverflowDepth;
  // The error is built on the stack that remains below the limit: the limit
  // gives way by the reserve kept for it, and comes back before the throw.
  const std::uintptr_t limit = stackLimit();
  setStackLimit(limit > kStackSlack ? limit - kStackSlack : 0);
  Atom error = 0;
  ExceptionFrame frame;
  frame.beginTry(this);
  try {
    Atom argv[2] = {atom::kNullObject, getErrorMessage(1023)->toAtom()};
    error = static_cast<PlayerToplevel*>(toplevel)->playerClass(kStackOverflowErrorClass)->construct(1, argv);
    frame.endTry();
  } catch (const ThrownException& e) {
    frame.beginCatch();
    error = e.exception()->atom();
  }
  setStackLimit(limit);
  --m_stackOverflowDepth;
  throwException(this, new (getGC()) Exception(this, error, nullptr));
}

}  // namespace zemplar
