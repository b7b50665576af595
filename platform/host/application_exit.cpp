// platform/host/application_exit.cpp: the recorded exit request.
#include "platform/host/application_exit.h"

#include <atomic>

#include "platform/host/run_loop.h"

namespace {

// Not owned: request() calls stop() through this pointer, so a registered loop must stay alive
// until another or null replaces it.
std::atomic<RunLoop*> applicationMainLoop{nullptr};
std::atomic<bool> applicationExitRequested{false};
std::atomic<std::int32_t> applicationExitStatus{0};
std::atomic<bool> applicationExitAskedByScript{false};

}  // namespace

void ApplicationExit::setMainRunLoop(RunLoop* loop) { applicationMainLoop.store(loop); }

void ApplicationExit::request(std::int32_t status, bool askedByScript) {
  bool expected = false;
  // Only the call that flips false to true stores its values: request(3) and then request(5, true)
  // leave status 3 and no script mark.
  if (applicationExitRequested.compare_exchange_strong(expected, true)) {
    applicationExitStatus.store(status);
    applicationExitAskedByScript.store(askedByScript);
  }
  // Runs for repeated requests too, so a loop registered after the first one can still be stopped.
  if (RunLoop* loop = applicationMainLoop.load()) loop->stop();
}

bool ApplicationExit::isRequested() { return applicationExitRequested.load(); }

bool ApplicationExit::isAskedByScript() { return applicationExitRequested.load() && applicationExitAskedByScript.load(); }

std::int32_t ApplicationExit::status() { return applicationExitStatus.load(); }

// The registered main loop is kept, so a later request still stops it.
void ApplicationExit::reset() {
  applicationExitStatus.store(0);
  applicationExitAskedByScript.store(false);
  applicationExitRequested.store(false);
}
