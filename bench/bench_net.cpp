// The transport's URL and address texts against liburiparser and the C
// library (the peers; never linked into the product), each pair over the
// same texts in the same run:
//   BM_UrlParse: UrlResolution::resolve without a base against
//     uriParseSingleUriA (and uriFreeUriMembersA);
//   BM_UrlJoin: joinURL against uriAddBaseUriA then uriToStringA, the peer's
//     texts parsed once outside the loop;
//   BM_IpParse: IPAddress::parse against inet_pton of the text's family;
//   BM_IsLocalAddress: the network detector's question whether an address
//     is the device's (the host store's getifaddrs read, then the texts
//     compared), asked for the machine's last non-loopback IPv4 address,
//     against a plain getifaddrs walk comparing the address bytes;
// and the asynchronous TCP socket against plain blocking calls:
//   BM_TcpLoopback: 64 MB from one PlatformSocket to another over
//     127.0.0.1, both polled in one loop as the player's services poll them
//     (64 KB appended to the send queue while it runs low), against a
//     thread that sends 64 KB buffers with blocking send while this one
//     receives them with blocking recv, the same bytes;
// and the script datagram socket (our own baseline):
//   BM_UdpReceive: 10,000 datagrams of 1000 bytes sent from 127.0.0.1 by
//     this thread, at most 64 in flight so the kernel drops none. "ours": a
//     DatagramSocket's receive thread reads them, several a call, and posts
//     each call's datagrams as one message; this thread, between its sends,
//     sleeps in the run loop as the player's main thread does until the
//     manager's wake-up runs its pump, which delivers each datagram as a
//     "data" event (a new ByteArray holding the bytes, the two
//     address texts) to a listener that counts the event and the array's
//     bytes. "recvfrom": the same sends, and this thread reads each datagram
//     into a buffer with blocking recvfrom (the sender's address too),
//     counting the datagrams and bytes. Both sides check that every byte
//     arrived. Per datagram, switches_per_datagram is the process's context
//     switches and process_cpu_us_per_datagram its processor time, all
//     threads' (the machine's load does not inflate the latter).
// and the platform URL stream against the curl command-line tool:
//   BM_Download10MB: the 10 MB file of the test script's nginx
//     (.ci/test_servers.sh) through a PlatformURLStream, its messages pumped
//     on this thread as the player pumps them, against `curl -s -o
//     /dev/null` fetching the same URL (process start included). Skipped
//     when the server is not running.
// and, our own baselines, the script URL stream's buffer and Proxy's hooks:
//   BM_UrlStreamRead: 10 MB handed to a URL stream's load in 64 KB blocks
//     as the transport delivers them (progress counted), each block read
//     out as it arrives, as a script reading in its "progress" handler does;
//   BM_ProxyGet: 1,000,000 reads of p.x on an instance of a Proxy subclass
//     whose getProperty hook answers at once (the Proxy tests' block);
//   BM_LocalConnection: one 1 KB message per pump from one movie of the
//     older model to another through the shared scope's slot.
// and a script NetStream against the older model's stream on its core:
//   BM_CreateStream: over one connection to the test script's nginx
//     (skipped when it is not running), a sprax.net.NetStream constructed
//     on a script NetConnection until its onResult has bound the server's
//     stream id ("ours"), against the same steps made directly on the core
//     (an older-model stream object constructed on the connection object,
//     "createStream" called with a responder, its result bound with method
//     201: "core"), both answered by the same server.
// Report the ratio of the medians of repeated runs.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uriparser/Uri.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/events/weak_closures.h"
#include "api/net/data_url_stream.h"
#include "api/net/streaming/net_connection_object.h"
#include "api/net/streaming/net_stream_object.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "net/rtmp/stream/net_stream.h"
#include "tests/player/core/player_models_test_support.h"
#include "api/net/byte_array_object.h"
#include "api/net/datagram_socket_object.h"
#include "api/net/proxy_object.h"
#ifdef BENCH_NET_PROXY_BLOCK
#include "proxyfix/proxyfix_ids.h"
#include "proxyfix/proxyfix_tables.h"
#include "tests/api/net/proxy_fixture/proxy_hooks.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#endif
#include "older/local_connection.h"
#include "older/older_model.h"
#include "gc/gc_heap.h"
#include "gc/system_alloc.h"
#include "net/transport/discovery/platform_network_detector.h"
#include "net/transport/socket/platform_socket.h"
#include "net/transport/socket/socket_address.h"
#include "net/transport/url/platform_url_stream.h"
#include "platform/host/async_manager.h"
#include "platform/host/run_loop.h"
#include "player/core/core_player.h"
#include "player/core/ip_address.h"
#include "player/core/player_dud_core.h"
#include "player/core/url_resolution.h"
#include "platform/host/clock.h"
#include "tests/player/swf/headless_player.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"

namespace {

constexpr const char* kUrls[] = {
    "http://www.example.com/index.html",
    "https://cdn.games.example.net:8443/swf/level2/main.swf?build=1234&lang=en",
    "http://user:secret@media.example.org:8080/videos/intro.flv",
    "https://example.com/",
    "http://203.0.113.5/a/b/c/d/e/f/movie.swf",
    "ftp://files.example.com/pub/assets/pack.zip",
    "rtmp://stream.example.com:1935/live/channel",
    "http://www.example.com/search?q=sprax+runtime&page=2#results",
    "https://api.example.com/v1/items/42?fields=name,price",
    "http://a.b.c.d.example.co.uk/deep/path/to/some/resource.xml",
};

struct JoinCase {
  const char* base;
  const char* rel;
};

constexpr JoinCase kJoins[] = {
    {"http://www.example.com/swf/main.swf", "level2.swf"},
    {"http://www.example.com/swf/main.swf?x=1", "assets/pack.swf"},
    {"https://cdn.example.net:8443/a/b/c/movie.swf", "../d/other.swf"},
    {"https://cdn.example.net:8443/a/b/c/movie.swf", "../../up.swf"},
    {"http://www.example.com/swf/main.swf", "/root/file.xml"},
    {"http://www.example.com/dir/", "page.html?id=7"},
    {"http://media.example.org/videos/", "clips/intro.flv"},
    {"http://www.example.com/a/b/c/d/e.swf", "f/g/h.swf"},
};

constexpr const char* kAddresses[] = {
    "192.168.1.10",  "10.0.0.1",       "203.0.113.254",       "127.0.0.1",         "8.8.4.4",
    "::1",           "fe80::1",        "2001:db8::ff00:42:8329", "::ffff:192.0.2.128", "2001:db8:85a3:0:0:8a2e:370:7334",
};

void BM_UrlParse(benchmark::State& state, bool ours) {
  UrlResolution record;
  for (auto _ : state) {
    for (const char* url : kUrls) {
      if (ours) {
        record.resolve(url, nullptr, false);
        benchmark::DoNotOptimize(record.m_path.c_str());
      } else {
        UriUriA uri;
        const char* errorPos = nullptr;
        benchmark::DoNotOptimize(uriParseSingleUriA(&uri, url, &errorPos));
        benchmark::DoNotOptimize(uri.hostText.first);
        uriFreeUriMembersA(&uri);
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(std::size(kUrls)));
}

void BM_UrlJoin(benchmark::State& state, bool ours) {
  std::vector<UriUriA> bases(std::size(kJoins)), rels(std::size(kJoins));
  for (std::size_t i = 0; i < std::size(kJoins); ++i) {
    const char* errorPos = nullptr;
    uriParseSingleUriA(&bases[i], kJoins[i].base, &errorPos);
    uriParseSingleUriA(&rels[i], kJoins[i].rel, &errorPos);
  }
  char text[512];
  for (auto _ : state) {
    for (std::size_t i = 0; i < std::size(kJoins); ++i) {
      if (ours) {
        char* joined = joinURL(kJoins[i].base, kJoins[i].rel, true);
        benchmark::DoNotOptimize(joined);
        Vxgc::systemFree(joined);
      } else {
        UriUriA absolute;
        benchmark::DoNotOptimize(uriAddBaseUriA(&absolute, &rels[i], &bases[i]));
        int written = 0;
        benchmark::DoNotOptimize(uriToStringA(text, &absolute, int(sizeof text), &written));
        uriFreeUriMembersA(&absolute);
      }
    }
    benchmark::ClobberMemory();
  }
  for (std::size_t i = 0; i < std::size(kJoins); ++i) {
    uriFreeUriMembersA(&bases[i]);
    uriFreeUriMembersA(&rels[i]);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(std::size(kJoins)));
}

void BM_IpParse(benchmark::State& state, bool ours) {
  IPAddress address;
  unsigned char bytes[16];
  for (auto _ : state) {
    for (const char* text : kAddresses) {
      if (ours) {
        benchmark::DoNotOptimize(address.parse(text, false));
      } else {
        const int family = std::strchr(text, ':') != nullptr ? AF_INET6 : AF_INET;
        benchmark::DoNotOptimize(inet_pton(family, text, bytes));
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(std::size(kAddresses)));
}

// The machine's last IPv4 address that is up and not loopback (127.0.0.2
// when it has none: both sides then walk every interface and answer no).
in_addr lastInterfaceAddress() {
  in_addr found{};
  inet_pton(AF_INET, "127.0.0.2", &found);
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    found = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
  }
  freeifaddrs(list);
  return found;
}

void BM_IsLocalAddress(benchmark::State& state, bool ours) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = lastInterfaceAddress();
  PlatformSocketAddress record;
  record.setSockaddr(reinterpret_cast<const sockaddr*>(&address), sizeof address);
  for (auto _ : state) {
    if (ours) {
      benchmark::DoNotOptimize(PlatformNetworkDetector::isDeviceAddress(&record));
    } else {
      bool local = false;
      ifaddrs* list = nullptr;
      if (getifaddrs(&list) == 0) {
        for (const ifaddrs* entry = list; entry != nullptr && !local; entry = entry->ifa_next) {
          if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
          if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
          local = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == address.sin_addr.s_addr;
        }
        freeifaddrs(list);
      }
      benchmark::DoNotOptimize(local);
    }
  }
}

// ---- TCP over loopback ----

constexpr std::size_t kTcpBytes = std::size_t(64) << 20;
constexpr std::size_t kTcpBuffer = 65536;

class CountingSocket final : public PlatformSocket {
 public:
  using PlatformSocket::PlatformSocket;
  void onData(bool error, const std::uint8_t*, std::int32_t length) override {
    if (!error) received += std::size_t(length);
  }
  std::size_t received = 0;
};

// A listener on 127.0.0.1 and its port.
int loopbackListener(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

void tcpOurs(benchmark::State& state) {
  ASyncManager manager;
  std::uint16_t port = 0;
  const int listener = loopbackListener(port);
  CountingSocket sender(manager);
  if (listener == -1 || !sender.connect("127.0.0.1", port)) return state.SkipWithError("no loopback listener");
  CountingSocket receiver(manager, ::accept(listener, nullptr, nullptr));
  ::close(listener);
  while (sender.state() != NetSocket::kConnected) {
    sender.poll();
    if (sender.state() == NetSocket::kClosed) return state.SkipWithError("connect failed");
  }
  const std::vector<std::uint8_t> block(kTcpBuffer, 0x5A);
  for (auto _ : state) {
    receiver.received = 0;
    std::size_t queued = 0;
    while (receiver.received < kTcpBytes) {
      if (queued < kTcpBytes && sender.sendQueue().available() < kTcpBuffer) {
        sender.appendBytes(block.data(), std::uint32_t(kTcpBuffer));
        queued += kTcpBuffer;
      }
      sender.poll();
      receiver.poll();
    }
  }
}

void tcpBlocking(benchmark::State& state) {
  std::uint16_t port = 0;
  const int listener = loopbackListener(port);
  if (listener == -1) return state.SkipWithError("no loopback listener");
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return state.SkipWithError("connect failed");
  const int server = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  std::vector<std::uint8_t> in(kTcpBuffer);
  const std::vector<std::uint8_t> out(kTcpBuffer, 0x5A);
  for (auto _ : state) {
    std::thread sending([&] {
      for (std::size_t sent = 0; sent < kTcpBytes;) {
        const ssize_t n = ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += std::size_t(n);
      }
    });
    std::size_t received = 0;
    while (received < kTcpBytes) {
      const ssize_t n = ::recv(server, in.data(), in.size(), 0);
      if (n <= 0) break;
      received += std::size_t(n);
    }
    sending.join();
  }
  ::close(client);
  ::close(server);
}

void BM_TcpLoopback(benchmark::State& state, bool ours) {
  // The connect thread runs inside the heap's entry protocol.
  Vxgc::GCHeapConfig config;
  Vxgc::GCHeap::defaultConfig(config);
  Vxgc::GCHeap::init(config);
  if (ours) tcpOurs(state);
  else tcpBlocking(state);
  Vxgc::GCHeap::destroyInstance();
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kTcpBytes));
}

// ---- datagrams ----

constexpr std::int64_t kDatagrams = 10000;
constexpr std::size_t kDatagramSize = 1000;
constexpr std::int64_t kDatagramWindow = 64;

// A UDP socket on 127.0.0.1 with a port of the kernel's choice.
int loopbackDatagram(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool sendDatagram(int fd, std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
         ssize_t(bytes.size());
}

// The process's context switches (voluntary and not) and processor time in
// microseconds, every thread's, so far.
struct ProcessUsage {
  std::int64_t switches;
  std::int64_t processorUs;
};

ProcessUsage processUsage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto us = [](const timeval& t) { return std::int64_t(t.tv_sec) * 1000000 + std::int64_t(t.tv_usec); };
  return {std::int64_t(usage.ru_nvcsw) + std::int64_t(usage.ru_nivcsw), us(usage.ru_utime) + us(usage.ru_stime)};
}

void reportUsage(benchmark::State& state, const ProcessUsage& before) {
  const ProcessUsage after = processUsage();
  const double datagrams = double(state.iterations()) * double(kDatagrams);
  if (datagrams <= 0) return;
  state.counters["switches_per_datagram"] = double(after.switches - before.switches) / datagrams;
  state.counters["process_cpu_us_per_datagram"] = double(after.processorUs - before.processorUs) / datagrams;
}

class ApplicationContext final : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  int sandboxType() const override { return kApplication; }
};

void udpOurs(benchmark::State& state) {
  using namespace zemplar;
  events_support::PlayerEventsRuntime rt;
  ApplicationContext context;
  RunLoop loop;
  ASyncManager async(&loop);
  auto player = std::make_unique<TimerlessPlayer>(async, rt.gc);
  rt.attachPlayer(player.get());
  {
    vm_test::KeptObjects kept(rt.gc);
    auto* code = new (rt.gc) PlayerCodeContext(nullptr, &context, rt.toplevel->ownCodeContext()->domainEnv());
    kept.keepPlain(code);
    const CodeContextFrame running(rt.core, code);
    auto* socket = kept.keep(static_cast<DatagramSocketObject*>(
        rt.toplevel->constructWithFormat<"">(rt.toplevel->playerClass(DatagramSocketObject::kPlayerClassId))));
    std::int64_t delivered = 0;
    std::int64_t deliveredBytes = 0;
    String* dataName = kept.keep(rt.str("data"));
    events_support::g_listenerHook = [&](int, EventObject* event) {
      ++delivered;
      const Atom data = rt.toplevel->getPublicProperty(event->toAtom(), dataName);
      if (atom::isNonNull(data, AtomKind::Object))
        deliveredBytes += std::int64_t(atom::pointer<ByteArrayObject>(data)->get_length());
    };
    static_cast<void>(socket->addEventListener(rt.str("data"), kept.keep(rt.newListener(0)), false, 0, false));
    socket->internalBind(0, rt.str("127.0.0.1"));
    socket->internalReceive();
    const auto port = std::uint16_t(socket->internalGetLocalPort());
    std::uint16_t senderPort = 0;
    const int sender = loopbackDatagram(senderPort);
    const std::vector<std::uint8_t> payload(kDatagramSize, 0x5A);
    const ProcessUsage usageBefore = processUsage();
    for (auto _ : state) {
      delivered = 0;
      deliveredBytes = 0;
      std::int64_t sent = 0;
      auto progress = std::chrono::steady_clock::now();
      while (delivered < kDatagrams) {
        while (sent < kDatagrams && sent - delivered < kDatagramWindow && sendDatagram(sender, port, payload)) ++sent;
        const std::int64_t before = delivered;
        // As the player's main thread: asleep until the manager's wake-up
        // runs its pump.
        loop.runOnce(100);
        if (delivered != before) progress = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - progress > std::chrono::seconds(2)) break;
      }
      if (delivered < kDatagrams || deliveredBytes != kDatagrams * std::int64_t(kDatagramSize)) {
        state.SkipWithError("datagrams lost");
        break;
      }
    }
    reportUsage(state, usageBefore);
    ::close(sender);
    events_support::g_listenerHook = nullptr;
    socket->internalClose();
    async.closeAll();
    for (int i = 0; i < 400 && async.operationCount() > 0; ++i) {
      async.cleanup(nullptr);
      if (async.operationCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  rt.attachPlayer(nullptr);
  player.reset();
}

void udpRecvfrom(benchmark::State& state) {
  std::uint16_t port = 0;
  std::uint16_t senderPort = 0;
  const int receiver = loopbackDatagram(port);
  const int sender = loopbackDatagram(senderPort);
  const std::vector<std::uint8_t> payload(kDatagramSize, 0x5A);
  std::vector<std::uint8_t> buffer(65536);
  const ProcessUsage usageBefore = processUsage();
  for (auto _ : state) {
    std::int64_t received = 0;
    std::int64_t receivedBytes = 0;
    std::int64_t sent = 0;
    while (received < kDatagrams) {
      while (sent < kDatagrams && sent - received < kDatagramWindow && sendDatagram(sender, port, payload)) ++sent;
      sockaddr_storage from{};
      socklen_t length = sizeof from;
      const ssize_t got =
          ::recvfrom(receiver, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got <= 0) break;
      ++received;
      receivedBytes += got;
    }
    benchmark::DoNotOptimize(buffer.data());
    if (received < kDatagrams || receivedBytes != kDatagrams * std::int64_t(kDatagramSize)) {
      state.SkipWithError("datagrams lost");
      break;
    }
  }
  reportUsage(state, usageBefore);
  ::close(sender);
  ::close(receiver);
}

void BM_UdpReceive(benchmark::State& state, bool ours) {
  if (ours) udpOurs(state);
  else udpRecvfrom(state);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kDatagrams);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kDatagrams * std::int64_t(kDatagramSize));
}

BENCHMARK_CAPTURE(BM_UrlParse, ours, true);
BENCHMARK_CAPTURE(BM_UrlParse, uriparser, false);
BENCHMARK_CAPTURE(BM_UrlJoin, ours, true);
BENCHMARK_CAPTURE(BM_UrlJoin, uriparser, false);
BENCHMARK_CAPTURE(BM_IpParse, ours, true);
// A stream that only counts what it receives.
class CountingStream final : public PlatformURLStream {
 public:
  using PlatformURLStream::PlatformURLStream;
  void notifyData(const std::uint8_t* bytes, std::int32_t length) override { received += std::size_t(length); }
  void notifyComplete() override {
    completed = !isClosed();
    PlatformURLStream::notifyComplete();
  }
  std::size_t received = 0;
  bool completed = false;
};

void BM_Download10MB(benchmark::State& state, bool ours) {
  const char* port = std::getenv("SPRAX_TEST_HTTP_PORT");
  if (port == nullptr) return state.SkipWithError("no test HTTP server (.ci/test_servers.sh)");
  const std::string url = std::string("http://127.0.0.1:") + port + "/big.bin";
  constexpr std::size_t kBytes = 10 * 1024 * 1024;
  if (!ours) {
    for (auto _ : state) {
      const char* argv[] = {"curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
      pid_t pid = 0;
      if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return state.SkipWithError("no curl command");
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
    return;
  }
  Vxgc::GCHeapConfig config;
  Vxgc::GCHeap::defaultConfig(config);
  Vxgc::GCHeap::init(config);
  {
    CurlNetworkThread network;
    ASyncManager manager;
    for (auto _ : state) {
      CountingStream stream(manager, nullptr, network);
      stream.m_managed = false;
      URLStream::Request request;
      request.url.resolve(url.c_str(), nullptr, false);
      stream.setup(request);
      if (!stream.startRequest(false)) return state.SkipWithError("the request did not start");
      while (!stream.isClosed()) {
        if (manager.queuedMessageCount() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        manager.processMessages(100);
      }
      if (!stream.completed || stream.received != kBytes) return state.SkipWithError("the download failed");
    }
  }
  Vxgc::GCHeap::destroyInstance();
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

BENCHMARK_CAPTURE(BM_IpParse, inet_pton, false);
BENCHMARK_CAPTURE(BM_IsLocalAddress, ours, true);
BENCHMARK_CAPTURE(BM_IsLocalAddress, getifaddrs, false);
BENCHMARK_CAPTURE(BM_TcpLoopback, ours, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TcpLoopback, blocking, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_UdpReceive, ours, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_UdpReceive, recvfrom, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Download10MB, ours, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Download10MB, curl, false)->Unit(benchmark::kMillisecond)->UseRealTime();

// A load's events, counted.
class CountingEvents final : public zemplar::URLStreamEvents {
 public:
  void dispatchOpen() override {}
  void dispatchProgress(std::uint64_t, std::uint64_t) override { ++progress; }
  void dispatchHTTPStatus(std::int32_t) override {}
  void dispatchComplete() override { ++complete; }
  void dispatchIOError(const std::string&) override {}
  void dispatchSecurityError(std::int32_t, const std::string&, const std::string&) override {}
  void dispatchResponseStatus(std::int32_t, const std::string&, const std::string&) override {}
  std::int64_t progress = 0;
  std::int64_t complete = 0;
};

void BM_UrlStreamRead(benchmark::State& state) {
  using namespace zemplar;
  constexpr std::size_t kBytes = 10 * 1024 * 1024;
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::uint8_t> source(kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) source[i] = std::uint8_t(i * 131 + (i >> 9));
  std::vector<std::uint8_t> sink(kBlock);
  Vxgc::GCHeapConfig config;
  Vxgc::GCHeap::defaultConfig(config);
  Vxgc::GCHeap::init(config);
  {
    CurlNetworkThread network;
    ASyncManager manager;
    CountingEvents events;
    for (auto _ : state) {
      URLStreamLoad load(&events);
      auto stream = std::make_unique<DataURLStream>(manager, nullptr, network, &load, nullptr);
      stream->m_managed = false;
      load.attachStream(stream.get());
      load.connect(nullptr);
      stream->notifyOpen();
      stream->notifyTotalLength(std::int64_t(kBytes));
      std::uint64_t checksum = 0;
      for (std::size_t at = 0; at < kBytes; at += kBlock) {
        stream->notifyData(source.data() + at, std::int32_t(kBlock));
        const std::uint32_t n = load.m_buffer->available();
        load.m_buffer->read(sink.data(), n);
        checksum += sink[n - 1];
      }
      stream->notifyComplete();
      benchmark::DoNotOptimize(checksum);
      if (load.m_bytesLoaded != kBytes || load.m_buffer->available() != 0) return state.SkipWithError("bytes lost");
    }
  }
  Vxgc::GCHeap::destroyInstance();
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}
BENCHMARK(BM_UrlStreamRead)->Unit(benchmark::kMillisecond);

#ifdef BENCH_NET_PROXY_BLOCK
void BM_ProxyGet(benchmark::State& state) {
  using namespace zemplar;
  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p(false);
  const Atom answer = p.core->intToAtom(42);
  proxy_fixture::currentHook() = [answer](const char*, const std::vector<Atom>&) { return answer; };
  std::vector<std::uint8_t> stub(4, 0);
  stub.insert(stub.end(), aot::proxyfix::kDigest, aot::proxyfix::kDigest + 20);
  const CompiledAbcInfo* records[] = {&aot::proxyfix::compiledAbcInfo};
  setLoadableRecords(p.core, records, 1);
  p.core->loadContentAbc(stub.data(), stub.size(), p.movie.get(), false);
  {
    auto* code = new (p.gc) PlayerCodeContext(p.movie.get(), &p.context, p.movie->contentEnv());
    p.kept->keepPlain(code);
    const CodeContextFrame running(p.core, code);
    ClassClosure* recorder = p.toplevel->getClassByName(p.core->internConstantString("proxyfix.Recorder"));
    auto* proxy = p.kept->keep(static_cast<ProxyObject*>(p.toplevel->constructWithFormat<"">(recorder)));
    Namespace* publicNs =
        p.core->internNamespace(p.core->newNamespace(p.core->internConstantString(""), Namespace::kPublic));
    const Multiname x(publicNs, p.core->internConstantString("x"));
    for (auto _ : state) {
      std::int64_t sum = 0;
      for (int i = 0; i < 1000000; ++i) sum += atom::toInteger(proxy->getMultinameProperty(&x));
      benchmark::DoNotOptimize(sum);
    }
  }
  proxy_fixture::currentHook() = nullptr;
  setLoadableRecords(p.core, nullptr, 0);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 1000000);
}
BENCHMARK(BM_ProxyGet)->Unit(benchmark::kMillisecond);
#endif

// ---- local connections: one 1 KB message per pump between two movies ----

class LocalBenchContext final : public ScriptSecurityContext {
 public:
  explicit LocalBenchContext(const char* url) : m_url(url) {}
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
  const char* url() const override { return m_url; }
  const char* effectiveURL() const override { return m_url; }
  int swfVersion() const override { return 10; }

 private:
  const char* m_url;
};

std::int64_t g_localMessages = 0;
void countLocalMessage(NativeCallInfo&) { ++g_localMessages; }

ScriptObjectBase* localConnection(CorePlayer& player, Dud1Model& model, ScriptSecurityContext& context) {
  ScriptObjectBase* o = player.newScriptObject(nullptr);
  o->incrementRef();
  o->setSecurityContext(&context);
  NativeCallInfo construct{&player, nullptr, 0, nullptr, 1, ScriptAtom(), o, 6};
  localConnectionNative(construct);
  const auto member = [&](const char* name, ScriptObjectBase* function) {
    ScriptAtom value;
    value.setObject(function);
    o->setMember(player.names().constant(name), value, 0);
  };
  member("connect", model.nativeFunction(player, kLocalConnectionNativeTable, 0));
  member("send", model.nativeFunction(player, kLocalConnectionNativeTable, 1));
  ScriptObjectBase* handler = player.newScriptObject(nullptr);
  handler->setNativeFunction(&countLocalMessage, 0);
  member("onMsg", handler);
  return o;
}

// Our own baseline: no peer speaks this protocol. Each iteration the
// sending movie queues one message with a 1 KB string, its player's pump
// writes it into the slot, and the receiving player's pump takes it, parses
// it and calls the listening object's method.
void BM_LocalConnection(benchmark::State& state) {
  const bool ownHeap = Vxgc::GCHeap::getInstance() == nullptr;
  if (ownHeap) {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
  }
  Vxgc::EnterFrame frame;
  auto* gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
  {
    Vxgc::GCAutoEnter enter(gc);
    VirtualClock clock(1000000000);
    ScopedHostClock useClock(clock);
    ASyncManager async;
    Dud1Model senderModel, receiverModel;
    LocalBenchContext senderContext("http://www.example.com/sender.swf");
    LocalBenchContext receiverContext("http://www.example.com/receiver.swf");
    auto* sender = new HeadlessPlayer(async, gc, &senderModel);
    auto* receiver = new HeadlessPlayer(async, gc, &receiverModel);
    sender->setCurrentSecurityContext(&senderContext);
    receiver->setCurrentSecurityContext(&receiverContext);
    ScriptObjectBase* from = localConnection(*sender, senderModel, senderContext);
    ScriptObjectBase* to = localConnection(*receiver, receiverModel, receiverContext);
    ScriptAtom name;
    name.setString(*receiver, "_bench", 10);
    receiver->pushScriptArgument(name);
    static_cast<void>(receiver->callFunctionByName(to, nullptr, "connect", 1));
    static_cast<void>(receiver->stack().pop());
    ScriptAtom target, method, payload;
    target.setString(*sender, "_bench", 10);
    method.setString(*sender, "onMsg", 10);
    payload.setString(*sender, std::string(1024, 'p').c_str(), 10);
    g_localMessages = 0;
    for (auto _ : state) {
      sender->pushScriptArgument(payload);
      sender->pushScriptArgument(method);
      sender->pushScriptArgument(target);
      static_cast<void>(sender->callFunctionByName(from, nullptr, "send", 3));
      static_cast<void>(sender->stack().pop());
      sender->pumpLocalConnections();
      receiver->pumpLocalConnections();
    }
    if (g_localMessages != std::int64_t(state.iterations())) state.SkipWithError("a message was lost");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 1024);
    from->decrementRef();
    to->decrementRef();
    sender->setCurrentSecurityContext(nullptr);
    receiver->setCurrentSecurityContext(nullptr);
    delete sender;
    delete receiver;
  }
  delete gc;
  if (ownHeap) Vxgc::GCHeap::destroyInstance();
}
BENCHMARK(BM_LocalConnection);

// ---- BM_CreateStream ----

// The older model's "NetConnection" constructor: the object gets its
// connection record and the flag the connection keeps.
void olderConnectionConstructor(NativeCallInfo& call) {
  ScriptAtom self;
  self.setObject(call.thisObject);
  NativeCallInfo init = call;
  init.argc = 1;
  init.argv = &self;
  init.methodIndex = 200;
  ::NetConnection::nativeMethod(init);
  call.thisObject->setMember(call.player->names().constant("isConnected"), ScriptAtom(false), 7);
  call.result = self;
}


// Status events are not listened to here.
class QuietEvents : public PlayerEventServices {
 public:
  bool dispatchNetStatusEvent(zemplar::ScriptObject*, zemplar::String*, bool, bool, zemplar::ScriptObject*) override {
    return true;
  }
  void dispatchAsyncError(zemplar::ScriptObject*, zemplar::String*, bool, bool, const char*,
                          zemplar::Exception*) override {}
};

double g_streamId = 0;
void streamIdResult(NativeCallInfo& call) {
  const ScriptAtom v = call.argc > 0 ? call.argv[0].unwrapped() : ScriptAtom();
  g_streamId = v.kind() == ScriptAtom::kInt ? v.intValue() : v.kind() == ScriptAtom::kNumber ? v.doubleValue() : -1;
}

void BM_CreateStream(benchmark::State& state, bool ours) {
  const char* port = std::getenv("SPRAX_TEST_RTMP_PORT");
  if (port == nullptr || *port == '\0') {
    state.SkipWithError("needs the test script's nginx (SPRAX_TEST_RTMP_PORT)");
    return;
  }
  const std::string url = std::string("rtmp://127.0.0.1:") + port + "/live";
  Dud1Model model;
  RtmpConnectionSet connections;
  {
    player_models_test::TwoModels models(&model);
    player_vm_test::PlayerCoreInstance& p = models.p;
    zemplar::PlayerToplevel* top = p.toplevel;
    player_models_test::ModelPlayer* player = models.player.get();
    zemplar::EventApiServices apiServices;
    QuietEvents eventServices;
    p.core->setApiServices(&apiServices);
    p.core->setEventServices(&eventServices);
    p.context.sandbox = ScriptSecurityContext::kLocalTrusted;
    player->m_rtmpConnectionSet = &connections;
    ScriptObjectBase* global = player->newScriptObject(nullptr);
    ScriptObjectBase* constructor = player->newScriptObject(nullptr);
    constructor->setNativeFunction(&olderConnectionConstructor, 0);
    ScriptAtom name;
    player->newStringAtom(name, "NetConnection");
    ScriptAtom function;
    function.setObject(constructor);
    global->setMember(name, function, 0);
    player->setDomainGlobal(&p.context, global);
    player->setDomainBuiltin(&p.context, "NetConnection", constructor);
    auto* code = new (p.gc) zemplar::PlayerCodeContext(p.movie.get(), &p.context, p.movie->contentEnv());
    p.kept->keepPlain(code);
    {
      const zemplar::CodeContextFrame running(p.core, code);
      auto pumpUntil = [&](const auto& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
          static_cast<void>(::NetConnection::serviceAll(*player, connections));
          if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) return false;
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
      };
      auto publicName = [&](const char* n) { return p.core->internStringLatin1(n); };
      auto* connection = p.kept->keep(static_cast<zemplar::NetConnectionObject*>(
          top->constructWithFormat<"">(top->playerClass(zemplar::NetConnectionObject::kPlayerClassId))));
      top->setPublicProperty(connection->toAtom(), publicName("objectEncoding"), zemplar::atom::kZero);
      {
        zemplar::ScriptObject* connect = zemplar::PlayerScriptObject::getMethodClosure(connection, "connect");
        zemplar::Atom argv[2] = {connection->toAtom(), publicName(url.c_str())->toAtom()};
        static_cast<void>(connect->call(1, argv));
      }
      auto connected = [&] {
        return top->getPublicProperty(connection->toAtom(), publicName("connected")) == zemplar::atom::kTrue;
      };
      const bool opened = pumpUntil(connected);
      if (!opened) {
        state.SkipWithError("the connection to nginx did not open");
      } else if (ours) {
        zemplar::ClassClosure* streamClass = top->playerClass(zemplar::NetStreamObject::kPlayerClassId);
        for (auto _ : state) {
          auto* stream = static_cast<zemplar::NetStreamObject*>(top->constructWithFormat<"o">(streamClass, connection));
          if (!pumpUntil([&] { return stream->coreStream() != nullptr && stream->coreStream()->m_streamId != 0; })) {
            state.SkipWithError("no stream id");
            break;
          }
          // Let go of the core stream as the object's finalizer does (the
          // older-model objects of "core" go when their count drops), so
          // the connection does not carry every earlier stream.
          ScriptObjectBase* coreObject = stream->dudBridge().coreObject();
          ::NetStream::onScriptObjectDestroyed(coreObject, coreObject->nativeData());
        }
      } else {
        auto coreCall = [&](std::int32_t classId, std::int32_t index, ScriptObjectBase* self,
                            std::vector<ScriptAtom> args) {
          ScriptAtom out;
          zemplar::callCoreNative(out, *player, std::uint32_t(classId), self, index, args.data(),
                                  std::int32_t(args.size()));
          return out;
        };
        // The older model's own connection to the same server.
        ScriptObjectBase* core = player->newScriptObject(nullptr);
        core->incrementRef();
        core->setSecurityContext(&p.context);
        {
          NativeCallInfo init{};
          init.player = player;
          init.thisObject = core;
          olderConnectionConstructor(init);
        }
        ScriptAtom coreAtom, urlAtom;
        coreAtom.setObject(core);
        player->newStringAtom(urlAtom, url.c_str());
        static_cast<void>(coreCall(2100, 0, core, {urlAtom}));
        auto coreConnected = [&] {
          ScriptAtom flag;
          return player->getMemberByName(core, "isConnected", flag, 0, nullptr) &&
                 flag.unwrapped().kind() == ScriptAtom::kBoolean && flag.unwrapped().booleanValue();
        };
        ScriptObjectBase* responder = player->newScriptObject(nullptr);
        responder->incrementRef();
        ScriptObjectBase* onResult = player->newScriptObject(nullptr);
        onResult->setNativeFunction(&streamIdResult, 0);
        ScriptAtom resultName;
        player->newStringAtom(resultName, "onResult");
        ScriptAtom resultFunction;
        resultFunction.setObject(onResult);
        responder->setMember(resultName, resultFunction, 0);
        if (!pumpUntil(coreConnected)) state.SkipWithError("the older model's connection did not open");
        else
          for (auto _ : state) {
            ScriptObjectBase* stream = player->newScriptObject(nullptr);
            stream->incrementRef();
            ScriptAtom streamAtom, responderAtom, command;
            streamAtom.setObject(stream);
            responderAtom.setObject(responder);
            static_cast<void>(coreCall(2101, 200, stream, {streamAtom, coreAtom}));
            player->newStringAtom(command, "createStream");
            g_streamId = 0;
            static_cast<void>(coreCall(2100, 2, core, {command, responderAtom}));
            if (!pumpUntil([] { return g_streamId != 0; })) {
              state.SkipWithError("no stream id");
              stream->decrementRef();
              break;
            }
            ScriptAtom id;
            id.setDouble(g_streamId, *player);
            static_cast<void>(coreCall(2101, 201, stream, {streamAtom, id}));
            stream->decrementRef();
          }
        responder->decrementRef();
        core->decrementRef();
      }
    }
    connections.closeAll();
    player->m_rtmpConnectionSet = nullptr;
    p.core->setEventServices(nullptr);
    p.core->setApiServices(nullptr);
  }
}
BENCHMARK_CAPTURE(BM_CreateStream, ours, true)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK_CAPTURE(BM_CreateStream, core, false)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
