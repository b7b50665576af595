// net/transport/socket/platform_network_detector.cpp: registration of the
// network detector with its run loop.
#include "net/transport/socket/platform_network_detector.h"

PlatformNetworkDetector::~PlatformNetworkDetector() {
  if (m_source != 0) m_runLoop.removeSource(m_source);
  m_source = 0;
}

void PlatformNetworkDetector::installChangeNotification() {
  if (m_source == 0) m_source = m_runLoop.addSource();
}
