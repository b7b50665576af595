// NetStream against the test script's nginx RTMP server: a script
// NetConnection connects, a NetStream gets its server stream through
// "createStream" and onResult, and playing the live clip Debian ffmpeg
// publishes reports "NetStream.Play.Start" as a netStatus event.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/api/net/streaming/net_stream_test_support.h"
#include "tests/net/rtmp/engine/engine_test_support.h"

extern char** environ;

namespace net_stream_test {

namespace {

int rtmpPort() { return rtmp_test::envPort("SPRAX_TEST_RTMP_PORT"); }

// ffmpeg publishing a test clip live, stopped by the destructor.
class Publisher {
 public:
  explicit Publisher(const std::string& url) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                     "testsrc=size=176x144:rate=15:duration=30", "-c:v", "flv", "-g", "30", "-f",
                                     "flv", url};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&m_pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
  }
  ~Publisher() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;
  [[nodiscard]] bool started() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

}  // namespace

TEST_F(NetStreamTest, PlayingAPublishedClipThroughNginxStarts) {
  if (rtmpPort() == 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "the test script's nginx did not start";
    GTEST_SKIP() << "needs the test script's nginx";
  }
  const std::string base = "rtmp://127.0.0.1:" + std::to_string(rtmpPort());
  Publisher publisher(base + "/live/scriptclip");
  ASSERT_TRUE(publisher.started());
  p.context.sandbox = ScriptSecurityContext::kLocalTrusted;
  auto heard = [&](const std::string& line) {
    return std::find(events.events.begin(), events.events.end(), line) != events.events.end();
  };
  auto until = [&](const std::function<bool()>& condition) {
    return rtmp_test::waitFor(
        [&] {
          static_cast<void>(::NetConnection::serviceAll(*player, connections));
          return condition();
        },
        std::chrono::seconds(15));
  };
  auto* c = p.kept->keep(
      static_cast<NetConnectionObject*>(top->constructWithFormat<"">(top->playerClass(kNetConnectionClass))));
  ASSERT_EQ(p.core->toUint32(get(c, "objectEncoding")), 3u) << "the default encoding";
  call(c, "connect", {str((base + "/live").c_str())->toAtom()});
  ASSERT_TRUE(until([&] { return heard("NetConnection.Connect.Success:status"); }))
      << testing::PrintToString(events.events);
  NetStreamObject* s = stream(c);
  // The answer to "createStream" reaches onResult, which binds the id.
  ASSERT_TRUE(until([&] { return s->coreStream() != nullptr && s->coreStream()->m_streamId != 0; }))
      << testing::PrintToString(calls);
  EXPECT_FALSE(callsStarting("2101/201:").empty());
  // The clip plays once ffmpeg has it on the server.
  ASSERT_TRUE(until([&] {
    if (heard("NetStream.Play.Start:status")) return true;
    static int attempts = 0;
    if (attempts++ % 200 == 0) call(s, "play", {str("scriptclip")->toAtom()});
    return false;
  })) << testing::PrintToString(events.events);
}

}  // namespace net_stream_test
