// net/transport/discovery/platform_network_detector.cpp: the address
// questions over the configuration store and the change watcher.
#include "net/transport/discovery/platform_network_detector.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>

#include "net/transport/socket/address_resolution.h"
#include "net/transport/socket/primitive_socket_udp.h"
#include "net/transport/socket/socket_address.h"
#include "platform/host/host_application.h"

namespace {

// The loop lives at least as long as the application that runs on it; once
// that application has gone nothing says the loop is still there.
bool applicationRunsOn(const RunLoop& runLoop) {
  const HostApplication* application = HostApplication::sharedApplication();
  // Compares addresses only and reads nothing from runLoop, so the reference may name a loop that
  // has gone.
  return application != nullptr && &application->runLoop() == &runLoop;
}

}  // namespace

PlatformNetworkDetector::~PlatformNetworkDetector() {
  // The store never touches the loop when a watcher goes, so this is safe
  // even when the loop has gone.
  if (m_watcher != 0) HostNetworkConfiguration::shared().removeWatcher(m_watcher);
  m_watcher = 0;
  if (m_source != 0 && applicationRunsOn(m_runLoop)) m_runLoop.removeSource(m_source);
  m_source = 0;
}

void PlatformNetworkDetector::installChangeNotification() {
  // A repeated call does nothing once a source is installed. If the store gives no watcher,
  // nothing is recorded and a later call tries again.
  if (m_source != 0) return;
  const HostNetworkConfiguration::WatcherId watcher =
      HostNetworkConfiguration::shared().addAddressWatcher(m_runLoop, [this] { reportChange(); });
  if (watcher == 0) return;
  m_watcher = watcher;
  // The source captures the watcher id by value and not this, so its callback does not depend on
  // the detector being alive. The watcher's own callback does use this, which is why the
  // destructor withdraws it.
  m_source = m_runLoop.addSource([watcher] { HostNetworkConfiguration::shared().removeWatcher(watcher); });
}

std::int32_t PlatformNetworkDetector::copyAddressList(int family, std::vector<std::string>& list) {
  // Emptied before the read, so a store error leaves an empty list; getLocalAddresses relies on
  // this when it ignores the result.
  list.clear();
  std::optional<std::vector<std::string>> read = HostNetworkConfiguration::shared().copyAddresses(family);
  if (!read.has_value()) return kStoreError;
  list = std::move(*read);
  return 0;
}

bool PlatformNetworkDetector::isDeviceAddress(const PlatformSocketAddress* address) {
  // A null address counts as the device's own.
  if (address == nullptr) return true;
  // Only IPv4 texts can equal a dotted quad: an IPv6 address is never local.
  if (address->m_addr.generic.sa_family != AF_INET) return false;
  // sin_addr is in network byte order, so its bytes in memory already follow the dotted order on
  // any host: 192, 168, 1, 5 gives 192.168.1.5.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address->m_addr.v4.sin_addr);
  char dotted[16];
  std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  std::vector<std::string> list;
  if (copyAddressList(AF_INET, list) != 0) return false;
  for (const std::string& text : list) {
    if (text == dotted) return true;
  }
  return false;
}

std::int32_t PlatformNetworkDetector::usableIPv4AddressCount() {
  std::vector<std::string> list;
  // A store error gives 0, which callers cannot tell from having no usable address.
  if (copyAddressList(AF_INET, list) != 0) return 0;
  std::int32_t count = 0;
  for (const std::string& text : list) {
    if (text != kUnusableAddress) ++count;
  }
  return count;
}

bool PlatformNetworkDetector::getLocalAddresses(PlatformPrimitiveSocketUDP* socket, std::int32_t family,
                                                PlatformSocketAddress** addresses, std::int32_t* count) {
  // These refusals leave the outputs untouched, while finding no address sets them to null and 0;
  // both return false.
  if (socket == nullptr || addresses == nullptr || count == nullptr || !socket->isOpen()) return false;
  const std::int32_t port = socket->getLocalPort();
  std::vector<std::string> texts;
  std::vector<std::string> ipv6;
  // Family 0 asks for both kinds, IPv4 first. A failed read of one kind still lets the other
  // through.
  if (family == 0 || family == AF_INET) static_cast<void>(copyAddressList(AF_INET, texts));
  if (family == 0 || family == AF_INET6) static_cast<void>(copyAddressList(AF_INET6, ipv6));
  texts.insert(texts.end(), ipv6.begin(), ipv6.end());
  if (texts.empty()) {
    *addresses = nullptr;
    *count = 0;
    return false;
  }
  // The array passes to the caller, who releases it with delete[].
  auto* records = new PlatformSocketAddress[texts.size()];
  for (std::size_t i = 0; i < texts.size(); ++i) {
    addrinfo* result = nullptr;
    // The socket's local port goes into each lookup. A text that does not resolve keeps its
    // default-constructed record and is still counted, so records and texts share their indexes.
    if (resolveHostAddress(texts[i].c_str(), port, 0, &result, false) == 0 && result != nullptr) {
      records[i].setSockaddr(result->ai_addr, std::int32_t(result->ai_addrlen));
    }
    if (result != nullptr) freeaddrinfo(result);
  }
  *addresses = records;
  *count = std::int32_t(texts.size());
  return true;
}

NetworkDetector* PlatformNetworkDetectorFactory::createDetector(CorePlayer& player) {
  // Gives null when there is no application or it runs on another loop; the detector's destructor
  // makes the same test before it touches the loop.
  if (!applicationRunsOn(m_runLoop)) return nullptr;
  return new PlatformNetworkDetector(player, m_runLoop);
}
