// System proxy settings: the per-host answer over the store's record (enable
// values, exceptions, ports, a key the store lacks), and a POST that goes
// through the test script's tinyproxy to nginx's echo, or direct for an
// exception host.
#include "net/transport/discovery/system_proxy_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>

#include "net/transport/url/platform_http_connection.h"
#include "platform/host/network_configuration.h"
#include "tests/net/transport/socket/loopback_support.h"
#include "tests/net/transport/url/url_test_server.h"

namespace {

// Sets the store's proxies for one test and forgets them after.
struct StoreProxies {
  // The record goes into the store before the settings are initialized, so that the first read
  // already finds it.
  explicit StoreProxies(const HostProxySettings& proxies) {
    HostNetworkConfiguration::shared().setProxiesForTesting(proxies);
    initSystemProxySettings(nullptr, nullptr);
  }
  // The store is shared by the whole process. Availability is restored here as well, because a
  // test may have switched it off and later tests would otherwise find no store.
  ~StoreProxies() {
    releaseSystemProxySettings();
    HostNetworkConfiguration::shared().setProxiesForTesting({});
    HostNetworkConfiguration::shared().setAvailableForTesting(true);
  }
};

// Fills in the HTTP settings only. The HTTPS ones stay unset, which is why a secure request finds
// no proxy in these records.
HostProxySettings httpProxy(std::int32_t enable, std::int32_t port) {
  HostProxySettings proxies;
  proxies.httpEnable = enable;
  proxies.httpProxy = "proxy.test";
  proxies.httpPort = port;
  return proxies;
}

TEST(SystemProxySettingsTest, AnswersPerHost) {
  struct Case {
    const char* name;
    HostProxySettings proxies;
    const char* host;
    bool secure;
    bool proxied;
  };
  HostProxySettings excepted = httpProxy(1, 8080);
  excepted.exceptions = std::vector<std::string>{"other.test", "Direct.TEST"};
  HostProxySettings secureOnly;
  secureOnly.httpsEnable = 1;
  secureOnly.httpsProxy = "secure.test";
  secureOnly.httpsPort = 3128;
  // Enabled and with a port but without a proxy name, which must count as no proxy.
  HostProxySettings noHost = httpProxy(1, 8080);
  noHost.httpProxy.reset();
  // Only an enable value of 1 switches a proxy on; 2 is off just like 0. Exceptions match whole
  // names regardless of case and of a final dot: "Direct.TEST" covers "direct.test" and
  // "direct.test." but not "sub.direct.test".
  const Case cases[] = {
      {"enabled", httpProxy(1, 8080), "example.test", false, true},
      {"enable_2_is_off", httpProxy(2, 8080), "example.test", false, false},
      {"enable_0_is_off", httpProxy(0, 8080), "example.test", false, false},
      {"port_0_is_unused", httpProxy(1, 0), "example.test", false, false},
      {"exception_in_other_case", excepted, "direct.test", false, false},
      {"exceptions_are_whole_names", excepted, "sub.direct.test", false, true},
      {"host_written_with_the_root_dot", excepted, "direct.test.", false, false},
      {"secure_uses_the_https_settings", httpProxy(1, 8080), "example.test", true, false},
      {"https_settings", secureOnly, "example.test", true, true},
      {"no_proxy_host", noHost, "example.test", false, false},
  };
  for (const Case& c : cases) {
    StoreProxies store(c.proxies);
    // Values that no case yields, so that a write to the outputs on a direct answer shows up
    // below.
    SpraxString host("untouched");
    std::int32_t port = -1;
    EXPECT_EQ(getSystemProxy(c.host, c.secure, host, port), c.proxied) << c.name;
    if (c.proxied) {
      EXPECT_STREQ(host.c_str(), c.secure ? "secure.test" : "proxy.test") << c.name;
      EXPECT_EQ(port, c.secure ? 3128 : 8080) << c.name;
    } else {
      EXPECT_STREQ(host.c_str(), "untouched") << c.name;
      EXPECT_EQ(port, -1) << c.name;
    }
  }
}

TEST(SystemProxySettingsTest, ARefreshKeepsWhatTheStoreLacks) {
  StoreProxies store(httpProxy(1, 8080));
  // This record replaces the first one in the store and has neither an enable value nor a host.
  // The refresh takes the port 9090 from it and keeps enable 1 and "proxy.test" from before.
  HostProxySettings portOnly;
  portOnly.httpPort = 9090;
  HostNetworkConfiguration::shared().setProxiesForTesting(portOnly);
  refreshSystemProxySettings();
  SpraxString host;
  std::int32_t port = 0;
  ASSERT_TRUE(getSystemProxy("example.test", false, host, port));
  EXPECT_STREQ(host.c_str(), "proxy.test");
  EXPECT_EQ(port, 9090);
  // An unavailable store changes nothing.
  HostNetworkConfiguration::shared().setProxiesForTesting(httpProxy(0, 1));
  // The store now holds a switched-off proxy with port 1. If the refresh still read it, the next
  // answer would be direct, so a proxied answer with port 9090 shows that it was not taken.
  HostNetworkConfiguration::shared().setAvailableForTesting(false);
  refreshSystemProxySettings();
  EXPECT_TRUE(getSystemProxy("example.test", false, host, port));
  EXPECT_EQ(port, 9090);
}

// A stand-in proxy: the first request (up to the end mark) that reaches the
// listener within 5 s, answered 200 "ok".
std::string acceptOneRequest(int listener, const char* end = "\r\n\r\nx") {
  // Stays empty when nobody connects in time, so the thread running this ends and the test's join
  // cannot hang on the accept. The default end mark includes the one-byte body "x", so the reply
  // is not sent before the body has arrived.
  std::string request;
  pollfd wait{listener, POLLIN, 0};
  if (poll(&wait, 1, 5000) != 1) return request;
  net_test::Descriptor connection(::accept(listener, nullptr, nullptr));
  char buffer[4096];
  // Searches all the bytes gathered so far, since the end mark may be split over two receives.
  while (request.find(end) == std::string::npos) {
    const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, std::size_t(n));
  }
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  ::send(connection.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  return request;
}

// A proxy given as an IPv6 literal in brackets, as the environment writes
// it, is reached: a stand-in proxy on [::1] sees the absolute request.
TEST(SystemProxySettingsTest, AProxyWrittenAsABracketedIPv6LiteralIsReached) {
  // The address keeps port 0, so the system picks one, and boundPort reads it back for the proxy's
  // URL.
  net_test::Descriptor listener{::socket(AF_INET6, SOCK_STREAM, 0)};
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd, 4) != 0)
    GTEST_SKIP() << "no IPv6 loopback";
  const std::uint16_t port = net_test::boundPort(listener.fd);
  StoreProxies store(HostNetworkConfiguration::proxiesFromEnvironment(
      ("http://[::1]:" + std::to_string(port)).c_str(), nullptr, nullptr));
  std::string request;
  // The thread writes request and the test reads it only after the join, so the string needs no
  // lock.
  std::thread proxy([&] { request = acceptOneRequest(listener.fd); });
  CurlNetworkThread network;
  PlatformHttpConnection connection(network);
  const bool answered = connection.postRequest("origin.test", "/echo", 8123,
                                               reinterpret_cast<const std::uint8_t*>("x"), 1, false, "text/plain");
  proxy.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(request.rfind("POST http://origin.test:8123/echo HTTP/1.1\r\n", 0), 0u) << request;
}

// An upload asks about the host its request was prepared for, even when
// the server changed before it started.
TEST(SystemProxySettingsTest, AnUploadIsProxiedForTheHostItGoesTo) {
  net_test::LoopbackListener listener;
  ASSERT_NE(listener.port, 0);
  HostProxySettings proxies;
  proxies.httpEnable = 1;
  proxies.httpProxy = "127.0.0.1";
  proxies.httpPort = listener.port;
  proxies.exceptions = std::vector<std::string>{"excepted.test"};
  StoreProxies store(proxies);
  std::string request;
  // No body byte follows this request's headers, so the end mark stops at the blank line; the
  // default one would wait for an "x".
  std::thread proxy([&] { request = acceptOneRequest(listener.socket.fd, "\r\n\r\n"); });
  CurlNetworkThread network;
  PlatformHttpConnection connection(network);
  ASSERT_TRUE(connection.setServer("origin.test", 8123, false));
  ASSERT_TRUE(connection.prepareUpload("/up", "text/plain", 0));
  ASSERT_TRUE(connection.setServer("excepted.test", 8123, false));
  EXPECT_EQ(connection.startUpload(), 0);
  proxy.join();
  EXPECT_EQ(request.rfind("POST http://origin.test:8123/up HTTP/1.1\r\n", 0), 0u) << request;
}

// Fixture for the tests that need the real HTTP server and proxy. Without them the tests are
// skipped on a developer's machine but fail where CI is set, so that a missing server there cannot
// pass unnoticed.
class SystemProxyServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = url_test::HttpServer::fromEnvironment();
    const char* port = std::getenv("SPRAX_TEST_PROXY_PORT");
    if (server.found() && port != nullptr) {
      proxyPort = std::atoi(port);
      return;
    }
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server or proxy is not running";
    GTEST_SKIP() << "no test HTTP server or proxy (start them with .ci/test_servers.sh)";
  }
  // Returns the echoed body, or "(failed)" when the request did not succeed. That text contains
  // none of the lines the tests look for, so a failure shows up in their expectations.
  std::string post(const char* host) {
    PlatformHttpConnection connection(network);
    if (!connection.postRequest(host, "/echo", server.httpPort, reinterpret_cast<const std::uint8_t*>("x"), 1, false,
                                "text/plain"))
      return "(failed)";
    std::string out;
    std::uint8_t buffer[256];
    // A single read may return only part of the body, so reading goes on until a count of zero or
    // less.
    for (std::int32_t n; (n = connection.read(buffer, sizeof buffer)) > 0;) out.append(buffer, buffer + n);
    return out;
  }
  url_test::HttpServer server;
  std::int32_t proxyPort = 0;
  // Belongs to the fixture and so outlives each connection that post() creates on it.
  CurlNetworkThread network;
};

TEST_F(SystemProxyServerTest, APostGoesThroughTheProxyUnlessItsHostIsAnException) {
  HostProxySettings proxies;
  proxies.httpEnable = 1;
  proxies.httpProxy = "127.0.0.1";
  proxies.httpPort = proxyPort;
  // Written in capitals to check the comparison through a real request. Both posts use the same
  // server port and differ in how the host is written, and only "localhost" matches the exception.
  proxies.exceptions = std::vector<std::string>{"LOCALHOST"};
  StoreProxies store(proxies);
  const std::string proxied = post("127.0.0.1");
  EXPECT_NE(proxied.find("method=POST\n"), std::string::npos) << proxied;
  EXPECT_NE(proxied.find("tinyproxy"), std::string::npos) << "nginx saw tinyproxy's Via header: " << proxied;
  const std::string direct = post("localhost");
  EXPECT_NE(direct.find("method=POST\n"), std::string::npos) << direct;
  // An empty via value means that the request reached nginx without passing a proxy.
  EXPECT_NE(direct.find("via=\n"), std::string::npos) << direct;
}

TEST_F(SystemProxyServerTest, WithoutASystemProxyTheEnvironmentsIsNotTaken) {
  // An empty record means that the system names no proxy, so only the environment variable set
  // below could bring one in.
  StoreProxies store(HostProxySettings{});
  // libcurl would take this one by itself; the transfer names no proxy.
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxyPort)).c_str(), 1);
  const std::string direct = post("127.0.0.1");
  // Removed before the check, so that the variable does not stay in the process for other tests.
  unsetenv("http_proxy");
  EXPECT_NE(direct.find("via=\n"), std::string::npos) << direct;
}

}  // namespace
