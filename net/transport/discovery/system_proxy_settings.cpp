// net/transport/discovery/system_proxy_settings.cpp: the process-wide proxy
// record over the host's configuration store.
#include "net/transport/discovery/system_proxy_settings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/critical_section.h"
#include "platform/host/network_configuration.h"
#include "platform/host/run_loop.h"

namespace {

struct ProxyRecord {
  bool httpEnabled = false;
  std::optional<std::string> httpProxy;
  std::int32_t httpPort = 0;
  bool httpsEnabled = false;
  std::optional<std::string> httpsProxy;
  std::int32_t httpsPort = 0;
  std::optional<std::vector<std::string>> exceptions;
  std::optional<HostProxySettings> dictionary;  // the store's last answer
  bool initialised = false;
  void* context = nullptr;
  RunLoop* loop = nullptr;
  HostNetworkConfiguration::WatcherId watcher = 0;
  RunLoop::SourceId source = 0;
};

// One record for the process; its section lives as long as the process, so
// a query racing a release never meets a destroyed lock.
struct ProxyState {
  PlatformCriticalSection section;
  ProxyRecord record;
};

ProxyState& state() {
  static ProxyState proxies;
  return proxies;
}

// A host name ending in the root's dot ("a.test.") names the same host as
// without it: the dot is left out of the comparison on either side.
std::string_view withoutRootDot(std::string_view name) {
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  return name;
}

bool sameHostIgnoringAsciiCase(const std::string& exception, const char* host) {
  const std::string_view a = withoutRootDot(exception);
  const std::string_view b = withoutRootDot(host);
  if (a.size() != b.size()) return false;
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool isAscii(const char* text) {
  for (; *text != '\0'; ++text)
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  return true;
}

// The loop the record watches on has ended: its watcher goes with it.
void loopEnded(HostNetworkConfiguration::WatcherId watcher) {
  HostNetworkConfiguration::shared().removeWatcher(watcher);
  ProxyState& proxies = state();
  CriticalSectionScope scope(proxies.section);
  if (proxies.record.watcher != watcher) return;
  proxies.record.watcher = 0;
  proxies.record.loop = nullptr;
  proxies.record.source = 0;
}

// The store's change callback: the context set at initialisation.
void proxiesChanged(void* context) {
  if (context != nullptr) refreshSystemProxySettings();
}

}  // namespace

void initSystemProxySettings(void* context, RunLoop* loop) {
  ProxyState& proxies = state();
  CriticalSectionScope scope(proxies.section);
  if (proxies.record.initialised) return;
  proxies.record.initialised = true;
  proxies.record.context = context;
  refreshSystemProxySettings();
  if (loop == nullptr) return;
  // Without a watcher the settings read now stay in force.
  const auto watcher = HostNetworkConfiguration::shared().addProxyWatcher(*loop, [context] { proxiesChanged(context); });
  if (watcher == 0) return;
  proxies.record.watcher = watcher;
  proxies.record.loop = loop;
  proxies.record.source = loop->addSource([watcher] { loopEnded(watcher); });
}

void refreshSystemProxySettings() {
  ProxyState& proxies = state();
  CriticalSectionScope scope(proxies.section);
  std::optional<HostProxySettings> read = HostNetworkConfiguration::shared().copyProxies();
  if (!read.has_value()) return;
  ProxyRecord& record = proxies.record;
  record.dictionary = read;
  if (read->httpEnable.has_value()) record.httpEnabled = *read->httpEnable == 1;
  if (read->httpProxy.has_value()) record.httpProxy = read->httpProxy;
  if (read->httpPort.has_value()) record.httpPort = *read->httpPort;
  if (read->httpsEnable.has_value()) record.httpsEnabled = *read->httpsEnable == 1;
  if (read->httpsProxy.has_value()) record.httpsProxy = read->httpsProxy;
  if (read->httpsPort.has_value()) record.httpsPort = *read->httpsPort;
  if (read->exceptions.has_value()) record.exceptions = read->exceptions;
}

bool getSystemProxy(const char* host, bool secure, SpraxString& proxyHost, std::int32_t& proxyPort) {
  ProxyState& proxies = state();
  CriticalSectionScope scope(proxies.section);
  const ProxyRecord& record = proxies.record;
  if (!(secure ? record.httpsEnabled : record.httpEnabled)) return false;
  // A host that is no ASCII text matches no exception.
  if (record.exceptions.has_value() && host != nullptr && isAscii(host)) {
    for (const std::string& exception : *record.exceptions) {
      if (sameHostIgnoringAsciiCase(exception, host)) return false;
    }
  }
  const std::optional<std::string>& proxy = secure ? record.httpsProxy : record.httpProxy;
  const std::int32_t port = secure ? record.httpsPort : record.httpPort;
  if (!proxy.has_value() || port == 0) return false;
  proxyHost = proxy->c_str();
  proxyPort = port;
  return true;
}

void releaseSystemProxySettings() {
  ProxyState& proxies = state();
  CriticalSectionScope scope(proxies.section);
  ProxyRecord& record = proxies.record;
  if (record.watcher != 0) HostNetworkConfiguration::shared().removeWatcher(record.watcher);
  if (record.loop != nullptr && record.source != 0 && record.loop->isLoopThread()) record.loop->removeSource(record.source);
  record = ProxyRecord();
}
