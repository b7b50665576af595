// net/transport/socket/platform_network_detector.cpp: registration of the
// network detector with its run loop.
#include "net/transport/socket/platform_network_detector.h"

#include "platform/host/host_application.h"

namespace {

// The loop lives at least as long as the application that runs on it; once
// that application has gone nothing says the loop is still there.
bool applicationRunsOn(const RunLoop& runLoop) {
  const HostApplication* application = HostApplication::sharedApplication();
  return application != nullptr && &application->runLoop() == &runLoop;
}

}  // namespace

PlatformNetworkDetector::~PlatformNetworkDetector() {
  if (m_source != 0 && applicationRunsOn(m_runLoop)) m_runLoop.removeSource(m_source);
  m_source = 0;
}

void PlatformNetworkDetector::installChangeNotification() {
  if (m_source == 0) m_source = m_runLoop.addSource();
}

NetworkDetector* PlatformNetworkDetectorFactory::createDetector(CorePlayer& player) {
  if (!applicationRunsOn(m_runLoop)) return nullptr;
  return new PlatformNetworkDetector(player, m_runLoop);
}
