/*
 * Plays both ends of a socket policy fetch on loopback: the test asks the manager for a decision,
 * polls it so that the fetch connects, then accepts, reads and answers as the server by hand.
 * Bytes travel in real time, but the fetch time limits follow the fixture's virtual clock, which
 * moves through advance(). Both sides share one thread, so the order ask, poll, accept, send, poll
 * matters. Results are read from the Decision, from the state of the PolicyFile that the manager
 * lists, and from the logged message numbers.
 */
#include "net/transport/security/policy_file_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/transport/security/policy_file_manager.h"
#include "tests/net/transport/security/security_test_support.h"
#include "tests/net/transport/socket/loopback_support.h"

namespace {

using net_test::Descriptor;
using security_test::policy;
using security_test::SecurityFixture;

// The test's policy server: a listener on a loopback address; each
// connection is accepted, its request read, and answered as the test says.
struct PolicyServer {
  // Port 0 lets the kernel pick a free port, which is then read back into this->port. If bind or
  // listen fails, the member stays 0, and that is how tests notice that the server is unusable.
  explicit PolicyServer(const char* address, std::uint16_t port = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    const int on = 1;
    setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Once listen() succeeds, the kernel completes incoming connections by itself, so the client
    // can connect before accept() is called on the same thread.
    if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(listener.fd, 8) == 0)
      this->port = net_test::boundPort(listener.fd);
  }
  // The next connection and its request; false when none came in time.
  bool accept(std::string* request = nullptr) {
    // Waiting in poll() for at most two seconds makes a client that never connects a failed test
    // instead of a hang.
    pollfd entry{listener.fd, POLLIN, 0};
    if (::poll(&entry, 1, 2000) != 1) return false;
    connection.reset(::accept(listener.fd, nullptr, nullptr));
    if (connection.fd == -1) return false;
    std::string received;
    // The request is 22 characters plus its NUL, 23 bytes, and TCP may deliver it in pieces. A
    // close or a timeout leaves the string shorter while accept() still returns true, so a test
    // that cares must compare the request itself.
    while (received.size() < 23) {
      pollfd in{connection.fd, POLLIN, 0};
      if (::poll(&in, 1, 2000) != 1) break;
      char chunk[64];
      const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      received.append(chunk, std::size_t(n));
    }
    if (request != nullptr) *request = received;
    return true;
  }
  bool send(const std::string& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL turns a connection closed by the client into an error return; without it
      // SIGPIPE could end the whole test program. A partial send goes on from the bytes already
      // taken.
      const ssize_t n = ::send(connection.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += std::size_t(n);
    }
    return true;
  }
  void close() { connection.reset(); }

  // This initializer runs before the constructor body, which binds the socket.
  Descriptor listener{::socket(AF_INET, SOCK_STREAM, 0)};
  Descriptor connection;
  std::uint16_t port = 0;
};

class SocketPolicyTest : public SecurityFixture {
 protected:
  // The base fixture and the server member are complete before this body runs, so the listener's
  // port is known. Pointing m_masterPort at it sends master fetches to the test's own server.
  SocketPolicyTest() {
    requester = movie("http://www.example.com/app/main.swf", 10);
    manager->m_masterPort = server.port;
  }
  // Polls the manager (real time passes, the virtual clock does not) until
  // the decision comes or two seconds went by.
  void pollUntil(const std::shared_ptr<security_test::Decision>& decision) {
    const auto start = std::chrono::steady_clock::now();
    while (!decision->decided && net_test::millisecondsSince(start) < 2000) {
      manager->poll();
      if (!decision->decided) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Polls until the file's fetch has ended.
  void pollWhileFetching(PolicyFile* file) {
    const auto start = std::chrono::steady_clock::now();
    // Running out of time reports nothing here, so callers check the file's state afterwards.
    while (file->m_state == PolicyFile::kFetching && net_test::millisecondsSince(start) < 2000) {
      manager->poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The pointer is borrowed from the manager's list. Null means that no socket file for this host
  // and port has been listed.
  PolicyFile* socketFile(const std::string& host, std::int32_t port) const {
    for (const auto& f : manager->files())
      if (f->m_isSocket && f->m_host == host && f->m_port == port) return f.get();
    return nullptr;
  }
  // Asks for a connection to 127.0.0.1:port and lets the master's fetch
  // reach the server.
  std::shared_ptr<security_test::Decision> askAndConnect(std::int32_t port, std::string* request = nullptr) {
    auto decision = askSocket(requester, "127.0.0.1", port);
    manager->poll();
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that has
    // a result.
    EXPECT_TRUE(server.accept(request));
    return decision;
  }

  PolicyServer server{"127.0.0.1"};
  SecurityContext* requester;
};

TEST_F(SocketPolicyTest, NulEndedReplyGrants) {
  ASSERT_NE(server.port, 0);
  std::string request;
  auto decision = askAndConnect(5000, &request);
  // The explicit length 23 takes in the literal's terminating NUL, which is part of the request.
  EXPECT_EQ(request, std::string("<policy-file-request/>", 23));
  ASSERT_TRUE(server.send(policy("<allow-access-from domain=\"*.example.com\" to-ports=\"4000-6000\"/>") +
                          std::string(1, '\0')));
  pollUntil(decision);
  ASSERT_TRUE(decision->decided);
  EXPECT_TRUE(decision->allowed);
  EXPECT_TRUE(logged(60));
  // The finished fetch has given back its slot.
  EXPECT_EQ(manager->openSocketFetches(), 0);
  // The site's socket meta-policy defaults to "all" without site-control.
  EXPECT_EQ(table->getDomainForHost("127.0.0.1")->m_socketMetaPolicy, kMetaPolicyAll);
  // The loaded file answers later requests itself.
  auto again = askSocket(requester, "127.0.0.1", 4000);
  // There is no poll between asking and checking, so the answer must come during the request. Port
  // 4000 is also the lower bound of the granted range 4000-6000.
  EXPECT_TRUE(again->decided && again->allowed);
}

TEST_F(SocketPolicyTest, ReplyInPiecesIsJoined) {
  auto decision = askAndConnect(5000);
  const std::string reply = policy("<allow-access-from domain=\"*\" to-ports=\"*\"/>") + std::string(1, '\0');
  // Seven bytes at a time, with a poll after each, so the manager meets partial replies. The NUL
  // that ends the reply comes with the last piece.
  for (std::size_t at = 0; at < reply.size(); at += 7) {
    ASSERT_TRUE(server.send(reply.substr(at, 7)));
    manager->poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pollUntil(decision);
  EXPECT_TRUE(decision->decided && decision->allowed);
}

TEST_F(SocketPolicyTest, CompleteTextWithoutNulThenCloseFails) {
  auto decision = askAndConnect(5000);
  ASSERT_TRUE(server.send(policy("<allow-access-from domain=\"*\" to-ports=\"*\"/>")));
  // Lets the client take in text before the connection closes, so the missing NUL is what is
  // tested rather than an empty reply.
  manager->poll();
  server.close();
  PolicyFile* master = socketFile("127.0.0.1", server.port);
  ASSERT_NE(master, nullptr);
  pollWhileFetching(master);
  EXPECT_NE(master->m_state, PolicyFile::kReady);
  EXPECT_FALSE(logged(60));
  // The failed master leaves the socket meta-policy "all": the target's own
  // port is asked next, and nobody answers there.
  pollUntil(decision);
  ASSERT_TRUE(decision->decided);
  EXPECT_FALSE(decision->allowed);
}

TEST_F(SocketPolicyTest, TooBigReplyGives83) {
  auto decision = askAndConnect(5000);
  // The tag has 21 characters, so 21502 bytes go out without a NUL, well past the 20480 that
  // ReplyOfTheLargestSizeGrants sends.
  std::string big = "<cross-domain-policy>" + std::string(20481, ' ');
  // The result is not checked, since the client may drop the connection before all bytes are sent.
  server.send(big);
  PolicyFile* master = socketFile("127.0.0.1", server.port);
  ASSERT_NE(master, nullptr);
  pollWhileFetching(master);
  EXPECT_EQ(master->m_socketError, 1);
  EXPECT_EQ(master->m_state, PolicyFile::kInvalid);
  EXPECT_TRUE(logged(83));
  pollUntil(decision);
  EXPECT_TRUE(decision->decided && !decision->allowed);
}

TEST_F(SocketPolicyTest, ReplyOfTheLargestSizeGrants) {
  auto decision = askAndConnect(5000);
  std::string reply = policy("<allow-access-from domain=\"*\" to-ports=\"*\"/>");
  // Pads with spaces after the closing tag, where white space is allowed. With the NUL the reply
  // is exactly 20480 bytes.
  reply.resize(20479, ' ');
  reply.push_back('\0');
  ASSERT_TRUE(server.send(reply));
  pollUntil(decision);
  EXPECT_TRUE(decision->decided && decision->allowed);
  EXPECT_FALSE(logged(83));
}

TEST_F(SocketPolicyTest, OtherFirstElementFailsAtOnce) {
  auto decision = askAndConnect(5000);
  // The server keeps the connection open: the first data decides.
  ASSERT_TRUE(server.send("<?xml version=\"1.0\"?><html><body>"));
  PolicyFile* master = socketFile("127.0.0.1", server.port);
  ASSERT_NE(master, nullptr);
  pollWhileFetching(master);
  EXPECT_EQ(master->m_socketError, 2);
  EXPECT_EQ(master->m_state, PolicyFile::kInvalid);
  EXPECT_TRUE(logged(56));
}

TEST_F(SocketPolicyTest, ThirdFetchWaits) {
  // All three servers need the same port number, because the manager has a single master port for
  // every host.
  PolicyServer second{"127.0.0.2", server.port};
  PolicyServer third{"127.0.0.3", server.port};
  if (second.port == 0 || third.port == 0) GTEST_SKIP() << "no second loopback address";
  auto a = askSocket(requester, "127.0.0.1", 5000);
  auto b = askSocket(requester, "127.0.0.2", 5000);
  auto c = askSocket(requester, "127.0.0.3", 5000);
  manager->poll();
  EXPECT_EQ(manager->openSocketFetches(), 2);
  PolicyFile* waiting = socketFile("127.0.0.1", server.port);
  ASSERT_NE(waiting, nullptr);
  // Files are listed newest first: the first host's turn comes last.
  EXPECT_EQ(waiting->m_state, PolicyFile::kNew);
  // The third host was asked last and so fetches first. Ending its fetch frees the slot that the
  // first host waits for.
  ASSERT_TRUE(third.accept());
  ASSERT_TRUE(third.send(policy("<allow-access-from domain=\"*\" to-ports=\"*\"/>") + std::string(1, '\0')));
  pollUntil(c);
  EXPECT_TRUE(c->allowed);
  // pollUntil() may stop at the very poll that decided c, so one more lets the waiting file start.
  manager->poll();
  EXPECT_NE(waiting->m_state, PolicyFile::kNew);
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(second.accept());
}

TEST_F(SocketPolicyTest, ImplicitFetchGivesUpAfterThreeSeconds) {
  auto decision = askAndConnect(5000);
  PolicyFile* master = socketFile("127.0.0.1", server.port);
  ASSERT_NE(master, nullptr);
  EXPECT_TRUE(master->m_timeoutEnabled);
  // The limit is 3000 ms and includes its end: at 2999 the fetch still runs, one more millisecond
  // ends it. The clock alone changes nothing; the poll after it notices the time.
  advance(2999);
  manager->poll();
  EXPECT_EQ(master->m_state, PolicyFile::kFetching);
  advance(1);
  manager->poll();
  EXPECT_TRUE(master->m_timedOut);
  EXPECT_TRUE(logged(80));
  EXPECT_EQ(master->m_state, PolicyFile::kFailed);
  pollUntil(decision);
  EXPECT_TRUE(decision->decided && !decision->allowed);
}

// A fetch found to duplicate another file's (same host, port and address)
// keeps the three-second limit: a server that accepts and never answers
// holds neither its connection nor its fetch slot for longer.
TEST_F(SocketPolicyTest, ADuplicateFetchGivesUpAfterThreeSecondsToo) {
  askAndConnect(5000);
  PolicyFile* master = socketFile("127.0.0.1", server.port);
  ASSERT_NE(master, nullptr);
  ASSERT_EQ(master->m_state, PolicyFile::kFetching);
  master->m_state = PolicyFile::kDuplicate;  // as a connect that finds the other file's address marks it
  // A duplicate still occupies a fetch slot while its connection is open.
  EXPECT_EQ(manager->openSocketFetches(), 1);
  advance(2999);
  manager->poll();
  EXPECT_FALSE(master->m_timedOut);
  advance(1);
  manager->poll();
  EXPECT_TRUE(master->m_timedOut);
  EXPECT_EQ(master->m_socket, nullptr);
  EXPECT_EQ(manager->openSocketFetches(), 0);
}

TEST_F(SocketPolicyTest, ExplicitMasterHasNoTimeLimit) {
  // Loading comes first, so that the request for port 5000 meets a master file that is already
  // explicit.
  manager->loadPolicyFile(("xmlsocket://127.0.0.1:" + std::to_string(server.port)).c_str(), requester);
  askAndConnect(5000);
  PolicyFile* master = socketFile("127.0.0.1", server.port);
  ASSERT_NE(master, nullptr);
  EXPECT_TRUE(master->m_explicit);
  EXPECT_FALSE(master->m_timeoutEnabled);
  advance(10000);
  manager->poll();
  EXPECT_EQ(master->m_state, PolicyFile::kFetching);
}

TEST_F(SocketPolicyTest, FileFromAHighPortNeverGrantsALowPort) {
  // The guard on low ports applies to files served from 1024 upwards, so the test means nothing
  // unless the kernel chose such a port.
  ASSERT_GE(server.port, 1024);
  auto low = askAndConnect(80);
  // Neither the wildcard nor the entry naming port 80 may open it. The wildcard still serves high
  // ports, as the request for 5000 below shows.
  ASSERT_TRUE(server.send(policy("<allow-access-from domain=\"*\" to-ports=\"*\"/>"
                                 "<allow-access-from domain=\"*\" to-ports=\"80\"/>") +
                          std::string(1, '\0')));
  pollUntil(low);
  EXPECT_TRUE(logged(85));
  // The low port goes on to its own port, where nobody answers.
  ASSERT_TRUE(low->decided);
  EXPECT_FALSE(low->allowed);
  auto high = askSocket(requester, "127.0.0.1", 5000);
  EXPECT_TRUE(high->decided && high->allowed);
}

TEST_F(SocketPolicyTest, EventsOfADetachedFetchAreIgnored) {
  auto decision = askSocket(requester, "127.0.0.1", 5000);
  PolicyFile* master = socketFile("127.0.0.1", server.port);
  ASSERT_NE(master, nullptr);
  // Null in place of the file makes this a detached fetch. The callbacks must cope with that and
  // leave the pending decision alone, even though the data ends in a NUL like a complete reply.
  PolicyFileSocket socket(player(), manager.get(), nullptr);
  const std::uint8_t bytes[] = {'<', 0};
  socket.onData(false, bytes, 2);
  socket.onConnectResult(false);
  socket.finish();
  EXPECT_FALSE(decision->decided);
}

}  // namespace
