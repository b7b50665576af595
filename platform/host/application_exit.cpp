// platform/host/application_exit.cpp: the recorded exit request.
#include "platform/host/application_exit.h"

#include <atomic>

#include "platform/host/run_loop.h"

namespace {

std::atomic<RunLoop*> applicationMainLoop{nullptr};
std::atomic<bool> applicationExitRequested{false};
std::atomic<std::int32_t> applicationExitStatus{0};

}  // namespace

void ApplicationExit::setMainRunLoop(RunLoop* loop) { applicationMainLoop.store(loop); }

void ApplicationExit::request(std::int32_t status) {
  bool expected = false;
  if (applicationExitRequested.compare_exchange_strong(expected, true)) applicationExitStatus.store(status);
  if (RunLoop* loop = applicationMainLoop.load()) loop->stop();
}

bool ApplicationExit::isRequested() { return applicationExitRequested.load(); }

std::int32_t ApplicationExit::status() { return applicationExitStatus.load(); }

void ApplicationExit::reset() {
  applicationExitStatus.store(0);
  applicationExitRequested.store(false);
}
