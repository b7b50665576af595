// tests/api/net/groups/net_group_network_test.cpp: two players join one
// group over serverless "rtmfp:" connections and meet by IP multicast, in a
// network namespace of their own (loopback up with multicast on and a route
// for 224.0.0.0/4): with NetGroups that post and route, and with group
// NetStreams of which one publishes and the other plays. Each player runs
// in a process of its own; they write what they saw as lines that the test
// reads back. Skipped where no network namespace can be made.
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "api/net/streaming/net_stream_object.h"
#include "net/rtmfp/player/rtmfp_flows.h"
#include "net/rtmfp/util/sha256.h"
#include "tests/api/net/groups/net_group_test_support.h"

namespace net_group_network_test {

using namespace net_group_test;

constexpr int kSkip = 77;
// "G:" with routing, posting, IP multicast member updates and
// 239.1.2.3:30000.
const char kSpecifier[] = "G:01000103011b070aef0102037530";
// The same with multicast streams instead of posting.
const char kStreamSpecifier[] = "G:01000101011b070aef0102037530";
const char kPosted[] = "hello group";
const char kRouted[] = "to the nearest";

void writeLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  static_cast<void>(write(fd, text.data(), text.size()));
}

// True when the fd has something (or its end) within ms.
bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// One player: joins, and when it is the poster posts and routes to its
// neighbour once it has one, then stays until told to go (its input
// closes); the other reports what it receives.
int runMember(bool poster, int out, int in) {
  GroupFixture f;
  NetConnectionObject* nc = f.serverless();
  NetGroupObject* g = f.group(nc, kSpecifier);
  std::map<std::string, std::string> seen;
  f.onGroupEvent = [&](Atom info) {
    const std::string code = f.text(f.get(info, "code"));
    if (code == "NetGroup.Neighbor.Connect") seen["neighbor"] = f.text(f.get(info, "neighbor"));
    if (code == "NetGroup.Posting.Notify") {
      seen["messageID"] = f.text(f.get(info, "messageID"));
      seen["message"] = f.text(f.get(info, "message"));
    }
    if (code == "NetGroup.SendTo.Notify") {
      seen["routed"] = f.text(f.get(info, "message"));
      seen["fromLocal"] = f.text(f.get(info, "fromLocal"));
    }
  };
  f.listenGroup(g);
  const auto limit = std::chrono::milliseconds(15000);
  if (!f.passUntil("netStatus:NetGroup.Connect.Success", limit)) return 1;
  writeLine(out, "joined");
  if (!f.passUntil("group:NetGroup.Neighbor.Connect", limit)) return 2;
  writeLine(out, "neighbor");
  if (poster) {
    writeLine(out, "post=" + f.text(f.call(g, "post", {f.s(kPosted)})));
    writeLine(out, "nearest=" + f.text(f.call(g, "sendToNearest", {f.s(kRouted), f.s(seen["neighbor"].c_str())})));
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!readable(in, 2) && std::chrono::steady_clock::now() < end) f.pass();
    return 0;
  }
  if (!f.passUntil("group:NetGroup.Posting.Notify", limit)) return 3;
  writeLine(out, "messageID=" + seen["messageID"]);
  writeLine(out, "message=" + seen["message"]);
  if (!f.passUntil("group:NetGroup.SendTo.Notify", limit)) return 4;
  writeLine(out, "routed=" + seen["routed"]);
  writeLine(out, "fromLocal=" + seen["fromLocal"]);
  return 0;
}

// One player with a group NetStream: the publisher publishes "cam" and
// sends numbered data messages until told to go; the player plays "cam"
// and reports the numbers its client receives, up to kCounted of them.
constexpr int kCounted = 20;
int runStreamMember(bool publisher, int out, int in) {
  GroupFixture f;
  NetConnectionObject* nc = f.serverless();
  auto* ns = static_cast<zemplar::NetStreamObject*>(f.p.kept->keep(f.top->constructWithFormat<"oS">(
      f.top->playerClass(zemplar::NetStreamObject::kPlayerClassId), nc, f.str(kStreamSpecifier))));
  auto* listener = f.function([&f](Atom, std::int32_t argc, Atom* args) {
    const Atom info = argc > 0 ? f.get(args[0], "info") : atom::kUndefined;
    f.heard.push_back("stream:" + f.text(f.get(info, "code")));
    return atom::kUndefined;
  });
  if (!ns->addEventListener(f.str("netStatus"), listener, false, 0, false)) return 9;
  std::vector<int> counts;
  zemplar::ScriptObject* client = f.object();
  f.set(client->toAtom(), "onCount", f.function([&](Atom, std::int32_t argc, Atom* args) {
          if (argc > 0) counts.push_back(std::atoi(f.text(args[0]).c_str()));
          return atom::kUndefined;
        })->toAtom());
  f.set(ns->toAtom(), "client", client->toAtom());
  const auto limit = std::chrono::milliseconds(20000);
  if (!f.passUntil("netStatus:NetStream.Connect.Success", limit)) return 1;
  writeLine(out, "connected");
  if (publisher) {
    f.call(ns, "publish", {f.s("cam")});
    if (!f.passUntil("stream:NetStream.Publish.Start", limit)) return 2;
    writeLine(out, "published");
    const auto end = std::chrono::steady_clock::now() + limit;
    for (int n = 1; !readable(in, 20) && std::chrono::steady_clock::now() < end; ++n) {
      f.call(ns, "send", {f.s("onCount"), f.i(n)});
      f.pass();
    }
    return 0;
  }
  f.call(ns, "play", {f.s("cam")});
  if (!f.passUntil("stream:NetStream.Play.Start", limit)) return 2;
  writeLine(out, "playing");
  const auto end = std::chrono::steady_clock::now() + limit;
  while (counts.size() < std::size_t(kCounted) && std::chrono::steady_clock::now() < end) {
    f.pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string list;
  for (int n : counts) list += (list.empty() ? "" : ",") + std::to_string(n);
  writeLine(out, "counts=" + list);
  return counts.size() >= std::size_t(kCounted) ? 0 : 3;
}

// In the namespace: both players, their lines prefixed "poster:" and
// "receiver:", then each one's exit status.
void runBoth(int out, int (*runMember)(bool first, int out, int in)) {
  int posterOut[2], receiverOut[2], posterIn[2];
  if (pipe(posterOut) != 0 || pipe(receiverOut) != 0 || pipe(posterIn) != 0) _exit(1);
  const pid_t poster = fork();
  if (poster == 0) {
    // Each player keeps only its own ends: the relay below sees a
    // player's output end when that player goes.
    for (int fd : {posterOut[0], posterIn[1], receiverOut[0], receiverOut[1]}) close(fd);
    _exit(runMember(true, posterOut[1], posterIn[0]));
  }
  const pid_t receiver = fork();
  if (receiver == 0) {
    for (int fd : {receiverOut[0], posterOut[0], posterOut[1], posterIn[0], posterIn[1]}) close(fd);
    _exit(runMember(false, receiverOut[1], -1));
  }
  close(posterOut[1]);
  close(receiverOut[1]);
  close(posterIn[0]);
  auto relay = [&](int from, const char* who) {
    char buffer[4096];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    std::istringstream lines(std::string(buffer, std::size_t(n)));
    for (std::string line; std::getline(lines, line);) writeLine(out, std::string(who) + ":" + line);
    return true;
  };
  // The receiver ends when it has everything (or gave up); the poster
  // stays until then.
  while (relay(receiverOut[0], "receiver")) {
    while (readable(posterOut[0], 0) && relay(posterOut[0], "poster")) {
    }
  }
  close(posterIn[1]);
  while (relay(posterOut[0], "poster")) {
  }
  int status = 0;
  waitpid(receiver, &status, 0);
  writeLine(out, "receiver-status=" + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  waitpid(poster, &status, 0);
  writeLine(out, "poster-status=" + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  _exit(0);
}

std::string expectedMessageId(const std::string& text) {
  // The message's AMF0 bytes: a string marker, a 16-bit length, the text.
  std::string bytes = {'\x02', char(text.size() >> 8), char(text.size() & 0xff)};
  bytes += text;
  std::uint8_t digest[RTMFPUtil::kSHA256Size];
  EXPECT_TRUE(RTMFPUtil::sha256(bytes.data(), std::uint32_t(bytes.size()), digest));
  return hexEncode(digest, RTMFPUtil::kSHA256Size);
}

// Runs both players in a network namespace of their own; false when none
// could be made. *all is everything they wrote, got the lines by key.
bool runInNamespace(int (*runMember)(bool first, int out, int in), std::string* all,
                    std::map<std::string, std::string>* got) {
  int channel[2];
  EXPECT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    if (unshare(CLONE_NEWNET) != 0) _exit(kSkip);
    if (std::system("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo") != 0)
      _exit(kSkip);
    runBoth(channel[1], runMember);
  }
  close(channel[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) all->append(buffer, std::size_t(n));
  close(channel[0]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip) return false;
  std::istringstream lines(*all);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    (*got)[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
  }
  return true;
}

TEST(NetGroupNetworkTest, TwoPlayersPostAndRouteInOneGroup) {
  std::string all;
  std::map<std::string, std::string> got;
  if (!runInNamespace(&runMember, &all, &got))
    GTEST_SKIP() << "no network namespace with loopback multicast could be made (needs root and ip)";
  SCOPED_TRACE(all);
  EXPECT_EQ(got["receiver-status"], "0");
  EXPECT_EQ(got["poster-status"], "0");
  EXPECT_TRUE(got.count("poster:joined") && got.count("receiver:joined"));
  EXPECT_TRUE(got.count("poster:neighbor") && got.count("receiver:neighbor"));
  const std::string id = expectedMessageId(kPosted);
  EXPECT_EQ(got["poster:post"], id) << "the poster's message id is the digest of the message's AMF0 bytes";
  EXPECT_EQ(got["receiver:messageID"], id);
  EXPECT_EQ(got["receiver:message"], kPosted);
  EXPECT_EQ(got["poster:nearest"], "sent");
  EXPECT_EQ(got["receiver:routed"], kRouted);
  EXPECT_EQ(got["receiver:fromLocal"], "false");
}

// A group NetStream published on one player plays on the other: both join
// ("NetStream.Connect.Success"), and the player's client receives the
// publisher's data messages in the order they were sent, without gaps.
TEST(NetGroupNetworkTest, AGroupStreamPublishedOnOnePlaysOnTheOther) {
  std::string all;
  std::map<std::string, std::string> got;
  if (!runInNamespace(&runStreamMember, &all, &got))
    GTEST_SKIP() << "no network namespace with loopback multicast could be made (needs root and ip)";
  SCOPED_TRACE(all);
  EXPECT_EQ(got["receiver-status"], "0");
  EXPECT_EQ(got["poster-status"], "0");
  EXPECT_TRUE(got.count("poster:connected") && got.count("receiver:connected"));
  EXPECT_TRUE(got.count("poster:published") && got.count("receiver:playing"));
  std::vector<int> counts;
  std::istringstream list(got["receiver:counts"]);
  for (std::string n; std::getline(list, n, ',');) counts.push_back(std::atoi(n.c_str()));
  ASSERT_GE(counts.size(), std::size_t(kCounted));
  for (std::size_t k = 1; k < counts.size(); ++k) EXPECT_EQ(counts[k], counts[k - 1] + 1) << "at " << k;
}

}  // namespace net_group_network_test
