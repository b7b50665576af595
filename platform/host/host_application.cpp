// platform/host/host_application.cpp: the application object.
#include "platform/host/host_application.h"

#include "platform/host/run_loop.h"

namespace {
HostApplication* hostSharedApplication = nullptr;
}

HostApplication::HostApplication(RunLoop& runLoop) : m_runLoop(runLoop), m_previous(hostSharedApplication) {
  hostSharedApplication = this;
}

HostApplication::~HostApplication() {
  if (hostSharedApplication == this) hostSharedApplication = m_previous;
}

HostApplication* HostApplication::sharedApplication() { return hostSharedApplication; }

void HostApplication::finishLaunching() {
  if (m_delegate != nullptr) m_delegate->applicationDidFinishLaunching(*this);
}

void HostApplication::terminate() {
  if (m_terminating) return;
  m_terminating = true;
  if (m_delegate != nullptr) m_delegate->applicationWillTerminate(*this);
  m_runLoop.stop();
}

bool HostApplication::openURL(const std::string& url) {
  if (url.empty()) return false;
  m_openedURLs.push_back(url);
  if (m_headless && m_output != nullptr) {
    std::fprintf(m_output, "open URL: %s\n", url.c_str());
    std::fflush(m_output);
  }
  return true;
}
