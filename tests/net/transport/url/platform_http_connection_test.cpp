// The POST exchange: the upload's headers in their order as a loopback
// server receives them, status, progress and the answer polled; a
// synchronous POST against nginx read back to its end; a redirect answer
// kept, not followed; the caller's wait costs no CPU; bad uploads refused.
#include "net/transport/url/platform_http_connection.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <string>
#include <thread>

#include "tests/net/transport/socket/loopback_support.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/net/transport/url/url_test_server.h"

// Every curl_easy_setopt of this binary passes through here to libcurl's,
// except an option a test has libcurl refuse, as an older libcurl refuses
// one it does not know.
namespace {
// The option to refuse, or -1 for none, which no libcurl option equals. It is atomic because the
// function below may run on another thread while a test changes it.
std::atomic<int> g_refusedOption{-1};
}  // namespace

#undef curl_easy_setopt
// Being defined in the test binary, this is found before the shared libcurl's function of the same
// name. The macro that curl's header may define under that name has to be undefined first, or it
// would garble this definition.
extern "C" CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  using Real = CURLcode (*)(CURL*, CURLoption, ...);
  // RTLD_NEXT looks past this binary to the next definition, which is libcurl's; an ordinary
  // lookup would find this function again and recurse without end. The static is set once, even
  // with several threads.
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
  if (int(option) == g_refusedOption.load()) return CURLE_UNKNOWN_OPTION;
  va_list args;
  va_start(args, option);
  CURLcode result;
  // An argument must be taken from the list with the type it was passed as, and libcurl encodes
  // that type in the option's number: below 10000 a long, from 30000 up to 40000 a curl_off_t,
  // otherwise a pointer. CURLOPT_POST is 47, so it takes the long branch.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(easy, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = real(easy, option, va_arg(args, curl_off_t));
  } else {
    // Function pointers come through here too; reading them as void* relies on both having the
    // same size and form, as they do on POSIX systems.
    result = real(easy, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

namespace {

// Reads one request (headers, then Content-Length bytes of body) from a
// connection the listener accepts, waits `delay`, answers `reply`.
std::string serveOnce(const net_test::LoopbackListener& listener, const std::string& reply,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
  net_test::Descriptor connection(listener.accept());
  std::string request;
  char buffer[4096];
  std::size_t bodyLength = 0, headerEnd = std::string::npos;
  // Runs until the blank line has been seen and the whole body is in. With the headers ending at
  // offset 200 and a length of 11, it wants 200 + 4 + 11 = 215 bytes.
  while (headerEnd == std::string::npos || request.size() < headerEnd + 4 + bodyLength) {
    const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
    // A closed or failed connection ends the reading, and whatever came so far is returned.
    if (n <= 0) break;
    request.append(buffer, std::size_t(n));
    if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
      const std::size_t at = request.find("Content-Length: ");
      // 16 is the length of "Content-Length: ", and stoul stops at the carriage return after the
      // digits. A match past the end of the headers belongs to the body and is ignored; without a
      // match the body length stays 0.
      if (at != std::string::npos && at < headerEnd) bodyLength = std::stoul(request.substr(at + 16));
    }
  }
  // The delay starts once the complete request is in, so a client sees it as time spent waiting
  // for the answer.
  std::this_thread::sleep_for(delay);
  ::send(connection.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  return request;
}

TEST(PlatformHttpConnectionTest, AnUploadSendsItsHeadersInOrderAndIsPolled) {
  net_test::LoopbackListener listener;
  ASSERT_NE(listener.port, 0);
  std::string received;
  std::thread server([&] { received = serveOnce(listener, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"); });
  CurlNetworkThread network;
  PlatformHttpConnection connection(network);
  ASSERT_TRUE(connection.setServer("127.0.0.1", listener.port, false));
  ASSERT_TRUE(connection.prepareUpload("/upload", "multipart/form-data; boundary=x", 11));
  const std::string body = "hello world";
  // The chunks of 5, 0 and 6 bytes add up to the 11 announced in prepareUpload; the empty one must
  // add nothing and end nothing.
  connection.appendUploadData(reinterpret_cast<const std::uint8_t*>(body.data()), 5);
  connection.appendUploadData(reinterpret_cast<const std::uint8_t*>(body.data()) + 5, 0);
  connection.appendUploadData(reinterpret_cast<const std::uint8_t*>(body.data()) + 5, 6);
  ASSERT_EQ(connection.startUpload(), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (connection.responseText() != "done" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server.join();
  EXPECT_EQ(connection.getStatus(), 200);
  EXPECT_EQ(connection.responseText(), "done");
  // Counts the body alone, without the request's headers.
  EXPECT_EQ(connection.getBytesWritten(), 11);
  const std::string expected = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(listener.port) +
                               "\r\nConnection: Close\r\nUser-Agent: Quarn Sprax Player 10\r\n"
                               "x-sprax-version: 10,1,0,0\r\nAccept-Types: text/*\r\n"
                               "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 11\r\n\r\nhello world";
  // Compares the whole request byte for byte, so an added, missing or moved header fails the test.
  EXPECT_EQ(received, expected);
  connection.close();
  // The status of the finished exchange can still be read after close.
  EXPECT_EQ(connection.getStatus(), 200);
}

// A body source of patterned bytes.
class Pattern final : public CurlBodySource {
 public:
  std::int64_t length() const override { return kLength; }
  // Hands out at most count bytes and returns how many, with 0 at the end.
  std::int64_t read(std::uint8_t* out, std::size_t count) override {
    std::size_t n = 0;
    // Multiplying by 7 alone would repeat every 256 bytes. The division shifts the pattern: byte 0
    // is 0, while byte 256 is 1792 + 1, cut to 1. The whole then repeats every 64256 bytes, so a
    // lost or doubled 64 KiB block shows up in the comparison.
    for (; n < count && m_at < kLength; ++n, ++m_at) out[n] = std::uint8_t(m_at * 7 + m_at / 251);
    return std::int64_t(n);
  }
  bool rewind() override { m_at = 0; return true; }
  static constexpr std::int64_t kLength = 1100000;
 private:
  std::int64_t m_at = 0;
};

// A body read from a source, larger than any send buffer, sent whole even
// where libcurl refuses the larger upload buffer.
TEST(PlatformHttpConnectionTest, ABodySourceIsSentWholeWhenTheUploadBufferIsRefused) {
  std::string expectedBody(std::size_t(Pattern::kLength), '\0');
  // A separate Pattern fills the expected body; the one being uploaded starts at its own position
  // 0.
  Pattern().read(reinterpret_cast<std::uint8_t*>(expectedBody.data()), expectedBody.size());
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "buffer size refused" : "buffer size taken");
    // Set before the connection exists, so the refusal is in force for every option it sets, and
    // cleared again after the server thread has ended.
    g_refusedOption = refused ? int(CURLOPT_UPLOAD_BUFFERSIZE) : -1;
    net_test::LoopbackListener listener;
    ASSERT_NE(listener.port, 0);
    std::string received;
    // Lets the loop below wait with a time limit, which join cannot do. The received text itself
    // is read after the join.
    std::atomic<bool> served{false};
    std::thread server([&] {
      received = serveOnce(listener, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      served = true;
    });
    CurlNetworkThread network;
    PlatformHttpConnection connection(network);
    ASSERT_TRUE(connection.setServer("127.0.0.1", listener.port, false));
    ASSERT_TRUE(connection.prepareUpload("/upload", "application/octet-stream", std::int32_t(Pattern::kLength)));
    ASSERT_TRUE(connection.setUploadBody(std::make_shared<Pattern>()));
    ASSERT_EQ(connection.startUpload(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!served && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!served) {
      // Nothing reached the server: let its accept return.
      net_test::Descriptor poke(::socket(AF_INET, SOCK_STREAM, 0));
      // Connecting wakes the accept. The socket then closes at the end of this block, so the
      // server's recv returns 0 and the join below can finish.
      const sockaddr_in address = net_test::loopbackV4(listener.port);
      ::connect(poke.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    server.join();
    g_refusedOption = -1;
    // Shares the deadline of the wait above, so both together take at most about ten seconds.
    while (connection.responseText() != "ok" && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(connection.getStatus(), 200);
    EXPECT_EQ(connection.getBytesWritten(), Pattern::kLength);
    const std::size_t bodyAt = received.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    // Compared inside EXPECT_TRUE, so a mismatch does not print over a megabyte of bytes. The 4
    // skips the blank line that ends the headers.
    EXPECT_TRUE(received.compare(bodyAt + 4, std::string::npos, expectedBody) == 0);
    connection.close();
  }
}

// An empty or null content type and a negative length are refused when the upload is prepared; a
// length of 0 is accepted.
TEST(PlatformHttpConnectionTest, BadUploadsAreRefused) {
  CurlNetworkThread network;
  PlatformHttpConnection connection(network);
  EXPECT_EQ(connection.startUpload(), 1);  // nothing prepared
  connection.setServer("127.0.0.1", 1, false);
  EXPECT_FALSE(connection.prepareUpload("/a", "", 3));
  EXPECT_FALSE(connection.prepareUpload("/a", nullptr, 3));
  EXPECT_FALSE(connection.prepareUpload("/a", "text/plain", -1));
  // A refused connection: the upload starts, then its status turns -1.
  ASSERT_TRUE(connection.prepareUpload("/a", "text/plain", 0));
  connection.setServer("127.0.0.1", net_test::refusedPort(), false);
  ASSERT_TRUE(connection.prepareUpload("/a", "text/plain", 0));
  ASSERT_EQ(connection.startUpload(), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // 0 means there is no result yet. A failed connection does not show in startUpload's return
  // value but later, as the status -1.
  while (connection.getStatus() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(connection.getStatus(), -1);
}

TEST(PlatformHttpConnectionTest, APostWaitsWithoutSpinning) {
  net_test::LoopbackListener listener;
  ASSERT_NE(listener.port, 0);
  std::thread server([&] {
    serveOnce(listener, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-RTMPT-Max-Pipelined-Requests: 3\r\n\r\nok",
              std::chrono::milliseconds(400));
  });
  CurlNetworkThread network;
  PlatformHttpConnection connection(network);
  // Both clocks are read just before the request, so the thread helper's start-up is not part of
  // either measurement.
  const double cpuBefore = test_support::threadCpuSeconds();
  const auto started = std::chrono::steady_clock::now();
  const std::uint8_t command[] = {0};
  ASSERT_TRUE(connection.postRequest("127.0.0.1", "/open/1", listener.port, command, 1, false,
                                     "application/x-fcs"));
  const double waited = net_test::millisecondsSince(started);
  const double cpu = (test_support::threadCpuSeconds() - cpuBefore) * 1000;
  server.join();
  // The server waits 400 ms with the whole request in hand, so a call that returns sooner has not
  // waited for the answer. The bound of 350 leaves some slack, and the CPU bound of 50 ms fails a
  // caller that polls in a tight loop.
  EXPECT_GE(waited, 350.0);
  EXPECT_LT(cpu, 50.0) << "the caller burned CPU while it waited";
  std::uint8_t byte = 0;
  std::string answer;
  while (connection.read(&byte, 1) == 1) answer.push_back(char(byte));
  EXPECT_EQ(answer, "ok");
  EXPECT_EQ(connection.getStatus(), 200);
  EXPECT_NE(connection.responseHeaders().find("X-RTMPT-Max-Pipelined-Requests: 3\r\n"), std::string::npos);
  // Once the answer has been read to its end, a further read gives -1, not 0.
  EXPECT_EQ(connection.read(&byte, 1), -1);
}

class PlatformHttpConnectionServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = url_test::HttpServer::fromEnvironment();
    if (server.found()) return;
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  // The buffer of seven bytes forces several reads for a longer answer, so the read position must
  // carry over from call to call. The loop stops at 0 and at -1 alike, so tests judge success by
  // the text and the status.
  std::string readAll(PlatformHttpConnection& connection) {
    std::string out;
    std::uint8_t buffer[7];
    for (std::int32_t n; (n = connection.read(buffer, sizeof buffer)) > 0;) out.append(buffer, buffer + n);
    return out;
  }
  url_test::HttpServer server;
  // Belongs to the fixture and therefore outlives the connections, which are locals of the tests
  // and refer to it.
  CurlNetworkThread network;
};

TEST_F(PlatformHttpConnectionServerTest, APostIsReadBackToItsEnd) {
  PlatformHttpConnection connection(network);
  const std::string body = "x=1";
  ASSERT_TRUE(connection.postRequest("127.0.0.1", "/echo", server.httpPort,
                                     reinterpret_cast<const std::uint8_t*>(body.data()), 3, false, "text/plain"));
  const std::string answer = readAll(connection);
  EXPECT_NE(answer.find("method=POST\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("type=text/plain\nlength=3\n"), std::string::npos) << answer;
  // An empty agent: unlike the upload above, a plain POST sends no player name.
  EXPECT_NE(answer.find("agent=\n"), std::string::npos) << answer;
  EXPECT_EQ(connection.getStatus(), 200);
  connection.close();

  // The same object again: a redirect answer is kept, not followed.
  ASSERT_TRUE(connection.postRequest("127.0.0.1", "/found", server.httpPort, nullptr, 0, false, nullptr));
  readAll(connection);
  // The server's own 302 must come through, and its target is left for the caller in location().
  EXPECT_EQ(connection.getStatus(), 302);
  EXPECT_NE(connection.location().find("/hello.txt"), std::string::npos);
}

// postRequest waits for the exchange, so a refused connection is already known in its return
// value, and there is no answer to read afterwards.
TEST_F(PlatformHttpConnectionServerTest, APostToNoServerFails) {
  PlatformHttpConnection connection(network);
  EXPECT_FALSE(connection.postRequest("127.0.0.1", "/", net_test::refusedPort(), nullptr, 0, false, nullptr));
  std::uint8_t byte;
  EXPECT_EQ(connection.read(&byte, 1), -1);
}

}  // namespace
