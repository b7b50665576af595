// Tests of sprax.net.DatagramSocket over loopback: argument checks, the
// receive thread's datagrams delivered through the pump, sends with their
// later errors, and closing (no late datagram, no "close").
#include "api/net/datagram_socket_object.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "api/net/byte_array_object.h"
#include "tests/api/net/async_operation_fixture.h"

namespace {

using namespace zemplar;
using net_async_test::AsyncOperationTest;
using net_test::LoopbackDatagram;

class DatagramSocketTest : public AsyncOperationTest {
 protected:
  DatagramSocketObject* newSocket() { return make<DatagramSocketObject>(DatagramSocketObject::kPlayerClassId); }
  ByteArrayObject* bytes(std::size_t size, std::uint8_t first = 0) {
    ScriptObject* made = f.top->constructWithFormat<"">(f.top->playerClass(ByteArrayObject::kPlayerClassId));
    auto* array = f.p.kept->keep(static_cast<ByteArrayObject*>(made));
    for (std::size_t k = 0; k < size; ++k) {
      const std::uint8_t b = std::uint8_t(first + k);
      array->file().write(&b, 1);
    }
    array->set_position(0);
    return array;
  }
  void recordData(DatagramSocketObject* socket) {
    record(socket, {"data", "ioError", "close"}, [this](EventObject* event) -> std::string {
      if (std::string(text(get(event, "type"))) == "ioError") return ":" + text(get(event, "errorID"));
      if (std::string(text(get(event, "type"))) != "data") return "";
      auto* data = atom::pointer<ByteArrayObject>(get(event, "data"));
      return ":" + std::to_string(data->get_length()) + "@" + std::to_string(data->get_position()) + " from " +
             text(get(event, "srcAddress")) + ":" + text(get(event, "srcPort")) + " to " +
             text(get(event, "dstAddress")) + ":" + text(get(event, "dstPort"));
    });
  }
  static std::string receiveFrom(int fd, std::size_t capacity = 70000) {
    std::string out(capacity, '\0');
    const ssize_t got = ::recv(fd, out.data(), capacity, MSG_DONTWAIT);
    out.resize(got > 0 ? std::size_t(got) : 0);
    return out;
  }
};

TEST_F(DatagramSocketTest, OnlyApplicationAndRuntimeContentMayMakeOne) {
  EXPECT_EQ(f.top->getPublicProperty(f.top->playerClass(DatagramSocketObject::kPlayerClassId)->toAtom(),
                                     f.str("isSupported")),
            atom::kTrue);
  for (int sandbox : {ScriptSecurityContext::kApplication, ScriptSecurityContext::kRuntime}) {
    context.sandbox = sandbox;
    EXPECT_NE(newSocket(), nullptr);
  }
  for (int sandbox : {ScriptSecurityContext::kRemote, ScriptSecurityContext::kLocalTrusted}) {
    context.sandbox = sandbox;
    EXPECT_EQ(thrownId([&] { newSocket(); }), 3205) << sandbox;
  }
}

TEST_F(DatagramSocketTest, BindChecksItsArgumentsAndBindsOnce) {
  struct Case {
    const char* name;
    std::int32_t port;
    const char* address;
    std::int32_t error;
  };
  const Case cases[] = {
      {"port above 65535", 70000, "0.0.0.0", 2003},
      {"negative port", -1, "0.0.0.0", 2003},
      {"host name", 0, "localhost", 2004},
      {"not an address", 0, "1.2.3.4.5", 2004},
  };
  for (const Case& c : cases) {
    DatagramSocketObject* socket = newSocket();
    EXPECT_EQ(thrownId([&] { call(socket, "bind", {i(c.port), s(c.address)}); }), c.error) << c.name;
    EXPECT_EQ(get(socket, "bound"), atom::kFalse) << c.name;
  }
  DatagramSocketObject* socket = newSocket();
  EXPECT_EQ(text(get(socket, "localAddress")), "null");
  call(socket, "bind");
  EXPECT_EQ(get(socket, "bound"), atom::kTrue);
  EXPECT_EQ(text(get(socket, "localAddress")), "0.0.0.0");
  EXPECT_GT(intOf(get(socket, "localPort")), 0);
  EXPECT_EQ(thrownId([&] { call(socket, "bind"); }), 2002);
  // An empty address is the IPv4 any-address.
  DatagramSocketObject* empty = newSocket();
  call(empty, "bind", {i(0), s("")});
  EXPECT_EQ(text(get(empty, "localAddress")), "0.0.0.0");
  // The kernel refuses an address of no interface here; the failed core
  // stays, so the next bind fails as well.
  DatagramSocketObject* refused = newSocket();
  EXPECT_EQ(thrownId([&] { call(refused, "bind", {i(0), s("192.0.2.1")}); }), 2002);
  EXPECT_EQ(get(refused, "bound"), atom::kFalse);
  EXPECT_EQ(thrownId([&] { call(refused, "bind"); }), 2002);
}

TEST(DatagramAllZeroAddressTest, OnlyZerosFullStopsAndColons) {
  struct Case {
    const char* address;
    bool allZero;
  };
  const Case cases[] = {
      {"0.0.0.0", true}, {"::", true},         {"0", true},           {"", true},
      {nullptr, true},   {"0.0.0.1", false},   {"::1", false},        {"127.0.0.1", false},
      {" 0.0.0.0", false}, {"0.0.0.0 ", false}, {"\xEF\xBC\x90", false},  // a full-width zero
  };
  for (const Case& c : cases)
    EXPECT_EQ(DatagramSocketObject::isAllZeroAddress(nullptr, c.address), c.allZero)
        << (c.address != nullptr ? c.address : "null");
}

TEST_F(DatagramSocketTest, ConnectRefusesAnyAddressesBadPortsAndAFamilyChange) {
  DatagramSocketObject* socket = newSocket();
  for (const char* address : {"0.0.0.0", "::", "", "0:0::0"})
    EXPECT_EQ(thrownId([&] { call(socket, "connect", {s(address), i(5000)}); }), 2004) << address;
  EXPECT_EQ(thrownId([&] { call(socket, "connect", {s("127.0.0.1"), i(0)}); }), 2003);
  EXPECT_EQ(thrownId([&] { call(socket, "connect", {s("127.0.0.1"), i(65536)}); }), 2003);
  EXPECT_EQ(get(socket, "bound"), atom::kFalse);

  DatagramSocketObject* v4 = newSocket();
  call(v4, "bind", {i(0), s("127.0.0.1")});
  EXPECT_EQ(thrownId([&] { call(v4, "connect", {s("::1"), i(5000)}); }), 2002);
  EXPECT_EQ(get(v4, "connected"), atom::kFalse);

  // Unbound: binds the family's any-address first.
  LoopbackDatagram peer;
  DatagramSocketObject* implicit = newSocket();
  call(implicit, "connect", {s("127.0.0.1"), i(peer.port)});
  EXPECT_EQ(get(implicit, "bound"), atom::kTrue);
  EXPECT_EQ(get(implicit, "connected"), atom::kTrue);
  EXPECT_EQ(text(get(implicit, "remoteAddress")), "127.0.0.1");
  EXPECT_EQ(intOf(get(implicit, "remotePort")), peer.port);
  DatagramSocketObject* implicit6 = newSocket();
  call(implicit6, "connect", {s("::1"), i(peer.port)});
  // Bound to "::", then connected: the route's own address.
  EXPECT_EQ(text(get(implicit6, "localAddress")), "::1");
}

TEST_F(DatagramSocketTest, AReceivedDatagramIsOneDataEventWithItsBytesAndAddresses) {
  DatagramSocketObject* socket = newSocket();
  recordData(socket);
  call(socket, "bind");
  call(socket, "receive");
  const std::int32_t port = intOf(get(socket, "localPort"));
  LoopbackDatagram sender;
  std::vector<std::uint8_t> payload(1000);
  for (std::size_t k = 0; k < payload.size(); ++k) payload[k] = std::uint8_t(k * 7);
  ASSERT_TRUE(sender.sendTo(std::uint16_t(port), payload.data(), payload.size()));
  ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
  pumpFor(50);
  EXPECT_EQ(events, std::vector<std::string>{"data:1000@0 from 127.0.0.1:" + std::to_string(sender.port) +
                                             " to 0.0.0.0:" + std::to_string(port)});
}

// A burst that is pending before the receive thread wakes is read in one
// pass: every datagram becomes its own event, in the order sent, with all
// its bytes; the largest IPv4 datagram is whole, and an empty one makes no
// event.
TEST_F(DatagramSocketTest, ABurstArrivesWholeAndInOrder) {
  DatagramSocketObject* socket = newSocket();
  std::vector<std::string> received;
  record(socket, {"data"}, [&](EventObject* event) -> std::string {
    auto* data = atom::pointer<ByteArrayObject>(get(event, "data"));
    received.emplace_back(reinterpret_cast<const char*>(data->file().data()), data->get_length());
    return "";
  });
  call(socket, "bind", {i(0), s("127.0.0.1")});
  const auto port = std::uint16_t(intOf(get(socket, "localPort")));
  LoopbackDatagram sender;
  // Sent before the thread starts: all pending at its first read. Their
  // room in the kernel's queue stays under its default limit.
  std::vector<std::string> sent;
  for (std::size_t k = 0; k < 26; ++k) {
    const std::size_t size = k == 0 ? 65507 : k == 13 ? 0 : 40 * k;
    std::string bytes(size, '\0');
    for (std::size_t b = 0; b < size; ++b) bytes[b] = char(k * 37 + b);
    ASSERT_TRUE(sender.sendTo(port, bytes.data(), bytes.size()));
    if (size > 0) sent.push_back(bytes);
  }
  call(socket, "receive");
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= sent.size(); }));
  pumpFor(50);
  ASSERT_EQ(received.size(), sent.size());
  for (std::size_t k = 0; k < sent.size(); ++k) EXPECT_EQ(received[k], sent[k]) << k;
}

// Datagrams from two senders pending before the thread starts come as one
// message: each event names its own sender, and a listener's close during
// the run ends it, quietly, with the rest of the batch dropped.
TEST_F(DatagramSocketTest, AListenersCloseEndsABatchAndEachEventNamesItsSender) {
  DatagramSocketObject* socket = newSocket();
  call(socket, "bind", {i(0), s("127.0.0.1")});
  const auto port = std::uint16_t(intOf(get(socket, "localPort")));
  record(socket, {"data", "close"}, [&](EventObject* event) -> std::string {
    if (std::string(text(get(event, "type"))) != "data") return "";
    auto* data = atom::pointer<ByteArrayObject>(get(event, "data"));
    const std::string line = ":" + std::string(reinterpret_cast<const char*>(data->file().data()), data->get_length()) +
                             " from " + text(get(event, "srcPort"));
    if (events.size() == 3) call(socket, "close");  // at the fourth
    return line;
  });
  LoopbackDatagram first, second;
  const char* payloads[] = {"a", "bb", "ccc", "dddd", "eeeee", "ffffff"};
  for (std::size_t k = 0; k < std::size(payloads); ++k)
    ASSERT_TRUE((k % 2 == 0 ? first : second).sendTo(port, payloads[k], std::strlen(payloads[k])));
  call(socket, "receive");
  const auto start = std::chrono::steady_clock::now();
  while (f.async.queuedMessageCount() == 0 && net_test::millisecondsSince(start) < 2000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(f.async.queuedMessageCount(), 1u);  // one read took them all
  pumpFor(100);
  const std::string a = std::to_string(first.port), b = std::to_string(second.port);
  EXPECT_EQ(events, (std::vector<std::string>{"data:a from " + a, "data:bb from " + b, "data:ccc from " + a,
                                              "data:dddd from " + b}));
  EXPECT_EQ(get(socket, "bound"), atom::kFalse);
}

// A close while datagrams keep arriving ends the receive thread within its
// wait: the core is deleted, and nothing is delivered after the close.
TEST_F(DatagramSocketTest, ACloseDuringAFloodEndsTheThreadPromptly) {
  DatagramSocketObject* socket = newSocket();
  recordData(socket);
  call(socket, "bind", {i(0), s("127.0.0.1")});
  call(socket, "receive");
  const auto port = std::uint16_t(intOf(get(socket, "localPort")));
  LoopbackDatagram sender;
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    const std::vector<char> bytes(200, 'f');
    while (flooding.load()) static_cast<void>(sender.sendTo(port, bytes.data(), bytes.size()));
  });
  ASSERT_TRUE(pumpUntil([&] { return events.size() >= 10; }));
  call(socket, "close");
  const std::size_t delivered = events.size();
  const bool ended = pumpUntil([&] {
    f.async.cleanup(nullptr);
    return f.async.operationCount() == 0;
  });
  flooding.store(false);
  flood.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(events.size(), delivered);
}

// A sender faster than the player: what the receive thread has posted and
// the pump not yet delivered stays under the queue's limit (the rest is
// dropped), a pump run while the flood goes on returns, and once the flood
// ends the queue drains and a later datagram arrives.
TEST_F(DatagramSocketTest, AFloodPastTheQueueLimitIsDroppedAndDeliveryGoesOn) {
  DatagramSocketObject* socket = newSocket();
  std::size_t delivered = 0;
  std::string last;
  record(socket, {"data"}, [&](EventObject* event) -> std::string {
    auto* data = atom::pointer<ByteArrayObject>(get(event, "data"));
    last.assign(reinterpret_cast<const char*>(data->file().data()), data->get_length());
    ++delivered;
    return "";
  });
  call(socket, "bind", {i(0), s("127.0.0.1")});
  call(socket, "receive");
  DatagramSocket* core = socket->core();
  ASSERT_NE(core, nullptr);
  const auto port = std::uint16_t(intOf(get(socket, "localPort")));
  constexpr std::size_t kLimit = DatagramSocket::kReceiveQueueLimit;
  LoopbackDatagram sender;
  const std::vector<char> datagram(1000, 'f');
  // Four limits' worth or more while nothing is delivered, in bursts the
  // kernel's queue holds, paced so that the receive thread reads most of
  // them; a slow thread (whose kernel queue drops the rest) gets more, up
  // to 32 limits, until it has half a limit queued.
  for (std::size_t sent = 0; sent < 4 * kLimit || (core->queuedBytes() < kLimit / 2 && sent < 32 * kLimit);
       sent += 32 * datagram.size()) {
    for (int k = 0; k < 32; ++k) static_cast<void>(sender.sendTo(port, datagram.data(), datagram.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(core->queuedBytes(), kLimit);
  EXPECT_GT(core->queuedBytes(), kLimit / 2) << "the flood reached the limit";

  // A pump while the flood goes on ends; the flood stops by itself only
  // long after.
  std::atomic<bool> flooding{true};
  std::atomic<bool> floodTimedOut{false};
  std::thread flood([&] {
    const auto start = std::chrono::steady_clock::now();
    while (flooding.load()) {
      static_cast<void>(sender.sendTo(port, datagram.data(), datagram.size()));
      if (net_test::millisecondsSince(start) > 20000) {
        floodTimedOut.store(true);
        return;
      }
    }
  });
  f.async.processMessages(ASyncManager::kServiceBudgetMs);
  const bool endedDuringTheFlood = !floodTimedOut.load();
  flooding.store(false);
  flood.join();
  EXPECT_TRUE(endedDuringTheFlood);
  EXPECT_GT(delivered, 0u);
  EXPECT_LE(core->queuedBytes(), kLimit);

  // Drained, the socket delivers again.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(pumpUntil([&] { return core->queuedBytes() == 0; }, 20000));
  const char later[] = "later";
  ASSERT_TRUE(sender.sendTo(port, later, 5));
  ASSERT_TRUE(pumpUntil([&] { return last == "later"; }));
}

// The receive thread cannot have its buffer: an "ioError" instead of a
// process ended by the failed allocation; the socket stays bound, and a
// later receive that gets its buffer delivers.
TEST_F(DatagramSocketTest, AReceiveBufferThatCannotBeHadIsAnIOError) {
  DatagramSocketObject* socket = newSocket();
  recordData(socket);
  call(socket, "bind", {i(0), s("127.0.0.1")});
  DatagramSocket* core = socket->core();
  ASSERT_NE(core, nullptr);
  const DatagramSocket::ReceiveBufferSource working = core->m_takeReceiveBuffer;
  core->m_takeReceiveBuffer = [](std::size_t) -> std::uint8_t* { return nullptr; };
  call(socket, "receive");
  ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"ioError:2031"});
  EXPECT_EQ(get(socket, "bound"), atom::kTrue);

  core->m_takeReceiveBuffer = working;
  events.clear();
  const auto port = std::uint16_t(intOf(get(socket, "localPort")));
  LoopbackDatagram sender;
  // receive again until the failed thread has ended and a new one reads.
  ASSERT_TRUE(pumpUntil([&] {
    call(socket, "receive");
    static_cast<void>(sender.sendTo(port, "again", 5));
    return !events.empty();
  }));
  EXPECT_EQ(events.front(), "data:5@0 from 127.0.0.1:" + std::to_string(sender.port) + " to 127.0.0.1:" +
                                std::to_string(port));
}

TEST_F(DatagramSocketTest, ReceiveBindsAnUnboundSocketAndAClosedOneRefuses) {
  DatagramSocketObject* socket = newSocket();
  call(socket, "receive");
  EXPECT_EQ(get(socket, "bound"), atom::kTrue);
  EXPECT_EQ(text(get(socket, "localAddress")), "0.0.0.0");
  call(socket, "receive");  // the thread runs already: nothing more
  call(socket, "close");
  EXPECT_EQ(thrownId([&] { call(socket, "receive"); }), 2002);
}

TEST_F(DatagramSocketTest, SendChecksItsRangeAndDestination) {
  LoopbackDatagram peer;
  DatagramSocketObject* socket = newSocket();
  // Nothing to send: no bind, no error.
  call(socket, "send", {bytes(0)->toAtom(), i(0), i(0), s("127.0.0.1"), i(peer.port)});
  call(socket, "send", {bytes(5)->toAtom(), i(9), i(0), s("127.0.0.1"), i(peer.port)});
  EXPECT_EQ(get(socket, "bound"), atom::kFalse);
  EXPECT_EQ(thrownId([&] { call(socket, "send", {bytes(5)->toAtom(), i(2), i(10), s("127.0.0.1"), i(peer.port)}); }),
            2006);
  EXPECT_EQ(thrownId([&] { call(socket, "send", {atom::kNullObject}); }), 2007);
  EXPECT_EQ(thrownId([&] { call(socket, "send", {bytes(3)->toAtom(), i(0), i(0), atom::kNullObject, i(1)}); }), 2004);
  EXPECT_EQ(thrownId([&] { call(socket, "send", {bytes(3)->toAtom(), i(0), i(0), s("127.0.0.1"), i(0)}); }), 2003);
  EXPECT_EQ(thrownId([&] { call(socket, "send", {bytes(3)->toAtom(), i(0), i(0), s("localhost"), i(9)}); }), 2004);
  // Offset 1, length 3 of 5 bytes: bytes 1, 2 and 3; the send binds.
  call(socket, "send", {bytes(5, 10)->toAtom(), i(1), i(3), s("127.0.0.1"), i(peer.port)});
  EXPECT_EQ(get(socket, "bound"), atom::kTrue);
  std::string got;
  ASSERT_TRUE(pumpUntil([&] { return !(got = receiveFrom(peer.socket.fd)).empty(); }));
  EXPECT_EQ(got, std::string("\x0b\x0c\x0d"));

  DatagramSocketObject* connected = newSocket();
  call(connected, "connect", {s("127.0.0.1"), i(peer.port)});
  EXPECT_EQ(thrownId([&] { call(connected, "send", {bytes(3)->toAtom(), i(0), i(0), s("127.0.0.1")}); }), 3225);
  EXPECT_EQ(thrownId([&] { call(connected, "send", {bytes(3)->toAtom(), i(0), i(0), atom::kNullObject, i(7)}); }),
            3225);
  call(connected, "send", {bytes(4, 1)->toAtom()});
  ASSERT_TRUE(pumpUntil([&] { return !(got = receiveFrom(peer.socket.fd)).empty(); }));
  EXPECT_EQ(got, std::string("\x01\x02\x03\x04"));
}

TEST_F(DatagramSocketTest, ADatagramTooLongReturnsAndReportsLater) {
  LoopbackDatagram peer;
  DatagramSocketObject* socket = newSocket();
  recordData(socket);
  call(socket, "send", {bytes(70000)->toAtom(), i(0), i(0), s("127.0.0.1"), i(peer.port)});
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"ioError:3224"});
  EXPECT_EQ(receiveFrom(peer.socket.fd), "");
}

TEST_F(DatagramSocketTest, CloseIsQuietFinalAndDropsWhatWasNotDelivered) {
  DatagramSocketObject* socket = newSocket();
  recordData(socket);
  call(socket, "bind", {i(0), s("127.0.0.1")});
  call(socket, "receive");
  const auto port = std::uint16_t(intOf(get(socket, "localPort")));
  LoopbackDatagram sender;
  const char payload[] = "late";
  ASSERT_TRUE(sender.sendTo(port, payload, 4));
  // Received by the thread and queued, not yet delivered.
  const auto start = std::chrono::steady_clock::now();
  while (f.async.queuedMessageCount() == 0 && net_test::millisecondsSince(start) < 2000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(f.async.queuedMessageCount(), 1u);
  call(socket, "close");
  pumpFor(150);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(get(socket, "bound"), atom::kFalse);
  EXPECT_EQ(get(socket, "connected"), atom::kFalse);
  EXPECT_EQ(text(get(socket, "localAddress")), "null");
  EXPECT_EQ(intOf(get(socket, "localPort")), 0);
  EXPECT_EQ(thrownId([&] { call(socket, "close"); }), 2002);
  EXPECT_EQ(thrownId([&] { call(socket, "bind"); }), 2002);
  // The core goes once its thread has left the descriptor.
  ASSERT_TRUE(pumpUntil([&] {
    f.async.cleanup(nullptr);
    return f.async.operationCount() == 0;
  }));
  EXPECT_EQ(thrownId([&] { call(newSocket(), "close"); }), 2002);
}

TEST_F(DatagramSocketTest, ACoreTheRuntimeDiscardsClosesItsObjectWithAnEvent) {
  DatagramSocketObject* socket = newSocket();
  recordData(socket);
  call(socket, "receive");
  f.async.closeAll();
  ASSERT_TRUE(pumpUntil([&] {
    f.async.cleanup(nullptr);
    return f.async.operationCount() == 0;
  }));
  EXPECT_EQ(events, std::vector<std::string>{"close"});
  EXPECT_EQ(get(socket, "bound"), atom::kFalse);
  EXPECT_EQ(thrownId([&] { call(socket, "bind"); }), 2002);
}

// The player shuts down while the receive thread is in its wait: the core
// is closed then, and deleted by the pump once the thread has ended; the
// object forgets it without an event.
TEST_F(DatagramSocketTest, ACoreStillReceivingWhenThePlayerShutsDownIsDeletedOnceItsThreadEnds) {
  DatagramSocketObject* socket = newSocket();
  recordData(socket);
  call(socket, "bind", {i(0), s("127.0.0.1")});
  call(socket, "receive");
  DatagramSocket* core = socket->core();
  ASSERT_NE(core, nullptr);
  f.async.shutdownPlayer(&f.player());
  EXPECT_EQ(socket->core(), nullptr);
  EXPECT_EQ(get(socket, "bound"), atom::kFalse);
  ASSERT_TRUE(pumpUntil([&] { return f.async.operationCount() == 0; }));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(thrownId([&] { call(socket, "bind"); }), 2002);
}

}  // namespace
