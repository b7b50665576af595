// Proxy auto-discovery: the answer checks and the record parse, the choice
// by affinity, the request text's limit, and discovery against a responder
// on loopback (the broadcast address aimed at 127.0.0.1).
#include "net/transport/discovery/qpad_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gc/system_alloc.h"
#include "net/transport/discovery/dhcp_msg.h"
#include "tests/gc/heap_test_support.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace {

// Serializes a reply the way a responder would send it, by default one that parseAnswer keeps if
// the text is a valid record. The options can be added in any order because the message sorts
// them. Both text and vendorClass must stay within 255 bytes, as their lengths are narrowed to one
// byte: 256 would become 0.
std::vector<std::uint8_t> answer(const std::string& text, std::uint8_t type = 5,
                                 const std::string& vendorClass = "Quarn Sprax Proxy Auto-Discovery") {
  DhcpMsg message(2);
  // Drops whatever options the constructor put in, so that the only option 60 is the one with the
  // test's vendor class.
  message.clearOptions();
  message.addOption(new DhcpOption(60, std::uint8_t(vendorClass.size()), vendorClass.data()));
  message.addOption(new DhcpOption(53, 1, &type));
  // Empty text leaves option 43 out altogether instead of sending it with length zero; the
  // no_vendor_text case relies on this.
  if (!text.empty()) message.addOption(new DhcpOption(43, std::uint8_t(text.size()), text.data()));
  std::size_t length = 0;
  std::uint8_t* bytes = message.serialize(length);
  std::vector<std::uint8_t> out(bytes, bytes + length);
  Vxgc::systemFree(bytes);
  return out;
}

TEST(QPADClientTest, AnswerChecks) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> datagram;
    bool kept;
  };
  const std::string good = "tag=qpadresp;proxyinfo=p.test:8080";
  // Each refused case spoils one thing in an otherwise good answer, apart from not_dhcp, whose 100
  // bytes are shorter than the 240-byte header. The vendor class may be a leading part of the
  // known name but not run past it: "Quarn Sprax" is kept, while the full name with one more "!"
  // is refused.
  const Case cases[] = {
      {"ack_with_record", answer(good), true},
      {"inform_echo", answer(good, 8), false},
      {"leading_part_of_the_name", answer(good, 5, "Quarn Sprax"), true},
      {"other_vendor_name", answer(good, 5, "Dorvantine Sprax Proxy Auto-Discovery"), true},
      {"longer_than_the_name", answer(good, 5, "Quarn Sprax Proxy Auto-Discovery!"), false},
      {"foreign_vendor", answer(good, 5, "Other"), false},
      {"no_record_after_tag", answer("tag=qpadresp"), false},
      {"wrong_tag", answer("tag=qpadreq;proxyinfo=p.test:8080"), false},
      {"proxyinfo_without_port", answer("tag=qpadresp;proxyinfo=p.test"), false},
      {"port_zero", answer("tag=qpadresp;proxyinfo=p.test:0"), false},
      {"no_vendor_text", answer(""), false},
      {"not_dhcp", std::vector<std::uint8_t>(100, 7), false},
  };
  for (const Case& c : cases) {
    ProxyInfo* record = QPADClient::parseAnswer(c.datagram.data(), c.datagram.size());
    EXPECT_EQ(record != nullptr, c.kept) << c.name;
    // parseAnswer hands the record to the caller; for a refused datagram this deletes null, which
    // does nothing.
    delete record;
  }
}

TEST(QPADClientTest, RecordFieldsAndExtraPairs) {
  // Besides the known keys the text holds one unknown pair, x=y, and one word without "=". Only
  // x=y is kept as user data, so the count below is 1.
  const std::vector<std::uint8_t> datagram =
      answer("tag=qpadresp;proxyinfo=p.test:8080;affinity=2;x=y;wait=7;timestamp=9;novalue");
  ProxyInfo* record = QPADClient::parseAnswer(datagram.data(), datagram.size());
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->m_host.c_str(), "p.test");
  EXPECT_EQ(record->m_port, 8080);
  EXPECT_EQ(record->m_affinity, 2);
  EXPECT_EQ(record->m_wait, 7);
  EXPECT_EQ(record->m_timestamp, 9);
  ASSERT_EQ(record->userDataCount(), 1);
  EXPECT_STREQ(record->m_userData->m_key.c_str(), "x");
  EXPECT_STREQ(record->m_userData->m_value.c_str(), "y");
  // The original is deleted before the copy is read, so a copy that shared its strings or pairs
  // would be reading freed memory.
  const ProxyInfo copy(*record);
  delete record;
  EXPECT_STREQ(copy.m_host.c_str(), "p.test");
  EXPECT_EQ(copy.userDataCount(), 1) << "the pairs are copied deeply";
  EXPECT_EQ(copy.m_next, nullptr);
}

TEST(QPADClientTest, LowestAffinityIsChosenWhateverTheOrder) {
  // Declared before the clients so that it is destroyed after them.
  vxgc_test::ScopedHeap heap;
  const std::vector<std::uint8_t> five = answer("tag=qpadresp;proxyinfo=five:1;affinity=5");
  const std::vector<std::uint8_t> three = answer("tag=qpadresp;proxyinfo=three:1;affinity=3");
  // With both orders tried, a client that simply took the first or the last answer would fail one
  // of the passes. Each pass makes a new client, so no record carries over.
  for (bool threeFirst : {false, true}) {
    QPADClient client(nullptr);
    EXPECT_EQ(client.chooseProxy(), nullptr);
    const std::vector<std::uint8_t>& first = threeFirst ? three : five;
    const std::vector<std::uint8_t>& second = threeFirst ? five : three;
    client.handleAnswer(first.data(), first.size());
    client.handleAnswer(second.data(), second.size());
    const ProxyInfo* best = client.chooseProxy();
    ASSERT_NE(best, nullptr);
    EXPECT_STREQ(best->m_host.c_str(), "three") << threeFirst;
  }
}

TEST(QPADClientTest, RequestCarriesTheTextCutTo255Bytes) {
  // An option's length is a single byte, so 255 is the most that option 43 can carry; the
  // 400-character URI alone would exceed it.
  const std::string longUri(400, 'u');
  EXPECT_EQ(QPADClient::requestText(longUri.c_str(), 1).length(), 255);
  // rfind with position 0 tests only the beginning of the text, which leaves the timestamp's
  // digits out of the comparison.
  EXPECT_EQ(std::string(QPADClient::requestText("rtmp://h/a", 3).c_str()).rfind("tag=qpadreq;timestamp=", 0), 0u);
  EXPECT_NE(std::string(QPADClient::requestText("rtmp://h/a", 3).c_str()).find(";zone=3;uri=rtmp://h/a"),
            std::string::npos);
  std::size_t length = 0;
  std::uint8_t* bytes = QPADClient::buildRequest(longUri.c_str(), 1, length);
  DhcpMsg request;
  ASSERT_TRUE(request.parse(bytes, length));
  Vxgc::systemFree(bytes);
  std::vector<std::uint8_t> codes;
  for (const DhcpOption* option = request.options(); option != nullptr; option = option->m_next)
    codes.push_back(option->m_code);
  EXPECT_EQ(codes, (std::vector<std::uint8_t>{43, 53, 55, 60, 255}));
  EXPECT_EQ(request.findOption(43)->m_length, 255);
  EXPECT_EQ(request.findOption(53)->m_data[0], 8);
  // The request asks for option 43, the one in which an answer carries its record. Its own type is
  // 8, the value that parseAnswer refuses as an echo in AnswerChecks.
  EXPECT_EQ(request.findOption(55)->m_data[0], 43);
}

// Answers every request with an ACK whose affinity counts down from 5, and
// collects the acknowledgement bytes the client sends back.
struct Responder {
  net_test::Descriptor socket{::socket(AF_INET, SOCK_DGRAM, 0)};
  std::uint16_t port = 0;
  std::atomic<int> requests{0};
  std::atomic<int> acknowledgements{0};
  std::thread thread;
  std::atomic<bool> quit{false};
  // Binding to port 0 lets the system pick a free port; port stays 0 if the bind fails, which the
  // test asserts against. The thread is started in the body, once all members exist, because quit
  // is declared after thread and serve() reads it at once.
  Responder() {
    const sockaddr_in address = net_test::loopbackV4(0);
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
      port = net_test::boundPort(socket.fd);
    // A receive gives up after 20 ms, so that serve() gets to look at quit even when no datagram
    // arrives.
    timeval tick{0, 20000};
    setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    thread = std::thread([this] { serve(); });
  }
  // The join must come before the members are destroyed, as serve() uses the socket and the
  // counters until it returns.
  ~Responder() {
    quit = true;
    thread.join();
  }
  void serve() {
    std::uint8_t buffer[2048];
    while (!quit) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const auto got = recvfrom(socket.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got <= 0) continue;
      // A datagram of one byte is taken as an acknowledgement; anything longer has to parse as a
      // request to be answered.
      if (got == 1) {
        ++acknowledgements;
        continue;
      }
      DhcpMsg request;
      if (!request.parse(buffer, std::size_t(got))) continue;
      // The counter is read before it is raised: the first request gets 5 - 2 * 0 = 5 and the
      // second 5 - 2 * 1 = 3. The later answer is therefore the better one.
      const int affinity = 5 - 2 * requests++;
      const std::vector<std::uint8_t> reply =
          answer("tag=qpadresp;proxyinfo=a" + std::to_string(affinity) + ":8080;affinity=" + std::to_string(affinity));
      // The reply goes to the address the request came from, so each of the client's sockets gets
      // its own answer.
      sendto(socket.fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }
};

TEST(QPADClientTest, DiscoversOverLoopback) {
  vxgc_test::ScopedHeap heap;
  Responder responder;
  ASSERT_NE(responder.port, 0);
  QPADClient client(nullptr);
  client.setBroadcastAddress(INADDR_LOOPBACK);
  client.discover(responder.port, "rtmp://example.test/app", 0, 500);
  EXPECT_EQ(responder.requests.load(), 2) << "one request from each socket";
  const ProxyInfo* best = client.chooseProxy();
  ASSERT_NE(best, nullptr);
  EXPECT_STREQ(best->m_host.c_str(), "a3");
  EXPECT_EQ(best->m_port, 8080);
  // The acknowledgements are counted on the responder's thread and may arrive after discover() has
  // returned, so the test polls for them for up to two seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (responder.acknowledgements.load() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(responder.acknowledgements.load(), 2) << "each answer is acknowledged with one zero byte";
}

TEST(QPADClientTest, DestroyingWhileBothReceiversBlockEndsAtOnce) {
  vxgc_test::ScopedHeap heap;
  // Bound but never read, so the requests have somewhere to go and no answer ever wakes the
  // receivers.
  net_test::Descriptor silent{::socket(AF_INET, SOCK_DGRAM, 0)};
  const sockaddr_in address = net_test::loopbackV4(0);
  ASSERT_EQ(::bind(silent.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  auto* client = new QPADClient(nullptr);
  client->setBroadcastAddress(INADDR_LOOPBACK);
  ASSERT_TRUE(client->broadcastRequest(net_test::boundPort(silent.fd), "rtmp://h/a", 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // both receivers are in their receive
  // The clock starts after the sleep, so that only the destructor is timed.
  const auto start = std::chrono::steady_clock::now();
  delete client;
  // Receivers left blocked would keep the destructor for good: a second
  // holds on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

// A second broadcast while the receivers run leaves their sockets alone:
// answers to the first broadcast's sockets are still heard.
TEST(QPADClientTest, ASecondBroadcastLeavesTheReceiversSocketsOpen) {
  vxgc_test::ScopedHeap heap;
  net_test::Descriptor peer{::socket(AF_INET, SOCK_DGRAM, 0)};
  const sockaddr_in address = net_test::loopbackV4(0);
  ASSERT_EQ(::bind(peer.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  timeval tick{2, 0};
  setsockopt(peer.fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
  QPADClient client(nullptr);
  client.setBroadcastAddress(INADDR_LOOPBACK);
  ASSERT_TRUE(client.broadcastRequest(net_test::boundPort(peer.fd), "rtmp://h/a", 0));
  sockaddr_in senders[2]{};
  std::uint8_t buffer[1024];
  // Keeps the address of each of the two requests, as the replies further down must go to exactly
  // these sockets.
  for (sockaddr_in& sender : senders) {
    socklen_t length = sizeof sender;
    ASSERT_GT(recvfrom(peer.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length), 0);
  }
  // The refusal is part of the check: no new broadcast starts while the receivers of the first are
  // still waiting.
  EXPECT_FALSE(client.broadcastRequest(net_test::boundPort(peer.fd), "rtmp://h/a", 0));
  const std::vector<std::uint8_t> reply = answer("tag=qpadresp;proxyinfo=p.test:8080");
  // Had the second broadcast replaced the sockets, these replies would go to ports nobody reads
  // and no record would appear.
  for (const sockaddr_in& sender : senders)
    sendto(peer.fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&sender), sizeof sender);
  for (int acknowledged = 0; acknowledged < 2; ++acknowledged) {
    if (recvfrom(peer.fd, buffer, sizeof buffer, 0, nullptr, nullptr) != 1) break;  // the zero byte
  }
  ASSERT_NE(client.chooseProxy(), nullptr);  // under the section: after both answers were handled
  int records = 0;
  for (const ProxyInfo* record = client.results(); record != nullptr; record = record->m_next) ++records;
  // Both answers are identical, yet each adds its own record: the list does not merge duplicates.
  EXPECT_EQ(records, 2);
}

TEST(QPADClientTest, WaitOfZeroReturnsAtOnceWithoutResults) {
  vxgc_test::ScopedHeap heap;
  net_test::Descriptor silent{::socket(AF_INET, SOCK_DGRAM, 0)};
  const sockaddr_in address = net_test::loopbackV4(0);
  ASSERT_EQ(::bind(silent.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  QPADClient client(nullptr);
  client.setBroadcastAddress(INADDR_LOOPBACK);
  const auto start = std::chrono::steady_clock::now();
  // The requests go to a peer that stays silent, so with a wait of 0 there is nothing to choose
  // from afterwards.
  client.discover(net_test::boundPort(silent.fd), "rtmp://h/a", 0, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(client.chooseProxy(), nullptr);
}

}  // namespace
