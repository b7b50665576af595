// The download stream with a stand-in file machinery: progress only past
// eleven written bytes, write failures, and against the test script's nginx
// a completion held by a pending decision that finishes when the decision
// allows it and fails with a security error when it does not.
#include "net/transport/url/download_url_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/security_decisions.h"
#include "tests/gc/heap_test_support.h"
#include "tests/net/transport/url/url_test_server.h"

namespace {

// Stands in for the file on disk. The factory owns it and each writer refers to it, so a test can
// still inspect it after a writer is gone, and can change its switches in the middle of a
// download.
struct FileStandIn {
  std::vector<std::uint8_t> bytes;
  bool countOnly = false;  // count the bytes instead of keeping them
  // Grows in both modes, by the length of every write that is accepted.
  std::int64_t counted = 0;
  bool failWrites = false;
  bool closed = false;
  // Writer creations and commits go into one list in the order they happen, so a test can show
  // that a writer was made and no commit followed.
  std::vector<std::string> commits;
};

// Holds a reference, not a copy: the FileStandIn must outlive the writer.
class MemoryWriter final : public DownloadFileWriter {
 public:
  explicit MemoryWriter(FileStandIn& file) : m_file(file) {}
  bool write(const std::uint8_t* bytes, std::int32_t length) override {
    // Checked before anything is counted or kept, so a refused write leaves both counted and bytes
    // as they were.
    if (m_file.failWrites) return false;
    m_file.counted += length;
    if (m_file.countOnly) return true;
    m_file.bytes.insert(m_file.bytes.end(), bytes, bytes + length);
    return true;
  }
  void close() override { m_file.closed = true; }

 private:
  FileStandIn& m_file;
};

class MemoryFactory final : public DownloadFileFactory {
 public:
  std::unique_ptr<DownloadFileWriter> createWriter(CorePlayer*, const std::string& path) override {
    file.commits.push_back("writer:" + path);
    return std::make_unique<MemoryWriter>(file);
  }
  bool commitDownload(CorePlayer*, const char* url, const char* contextURL) override {
    // Both strings are read as C strings, so neither may be null here. The bar separates them in
    // the recorded entry.
    file.commits.push_back(std::string("commit:") + url + "|" + contextURL);
    return true;
  }
  FileStandIn file;
};

// Turns each of the three callbacks into text in one list, so a test can compare the order across
// them: notify(4, -7) becomes "4,-7" and setProgress(12, 20) becomes "progress:12/20".
class RecordingOwner final : public DownloadOwner {
 public:
  void notify(std::int32_t kind, std::int32_t code) override {
    heard.push_back(std::to_string(kind) + "," + std::to_string(code));
  }
  void setProgress(std::int64_t loaded, std::int64_t total) override {
    heard.push_back("progress:" + std::to_string(loaded) + "/" + std::to_string(total));
  }
  void dropPending() override { heard.push_back("dropped"); }
  // The stream under test has to manage without a player and, below, without a security context.
  CorePlayer* player() const override { return nullptr; }
  ScriptSecurityContext* securityContext() const override { return nullptr; }
  std::vector<std::string> heard;
};

// A download whose final URL waits for a decision the test gives.
class DecidedDownload final : public DownloadURLStream {
 public:
  using DownloadURLStream::DownloadURLStream;
  bool canAskForDecision() const override { return asks; }
  // Keeps the request instead of answering it, so the download stays undecided until the test
  // calls complete() on it. A second request would replace the first.
  void requestDecision(std::unique_ptr<SecurityCallbackData> request) override { pending = std::move(request); }
  bool asks = true;
  std::unique_ptr<SecurityCallbackData> pending;
};

class DownloadURLStreamTest : public ::testing::Test {
 protected:
  std::unique_ptr<DecidedDownload> makeDownload() {
    auto stream = std::make_unique<DecidedDownload>(manager, nullptr, network, &owner, "/downloads/file.txt", &factory);
    stream->m_managed = false;
    return stream;
  }
  // Members are destroyed in reverse order, so the heap outlives the rest. The streams are locals
  // of the test bodies and go before all of these, which matters because they are given the
  // manager, network, owner and factory by reference or pointer.
  vxgc_test::ScopedHeap heap;
  ASyncManager manager;
  CurlNetworkThread network;
  RecordingOwner owner;
  MemoryFactory factory;
};

// Eleven bytes bring no report; the twelfth brings "progress:12/20". The failing write of four
// bytes afterwards is reported as "4,-7" and leaves the count at 12.
TEST_F(DownloadURLStreamTest, ProgressOnlyPastElevenBytes) {
  auto stream = makeDownload();
  stream->notifyTotalLength(20);
  stream->notifyTotalLength(99);  // the first length stays
  const std::uint8_t bytes[12] = {};
  stream->notifyData(bytes, 11);
  EXPECT_TRUE(owner.heard.empty());
  stream->notifyData(bytes, 1);
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"progress:12/20"}));
  // Two blocks of data have arrived, yet there is one entry: the writer is made once and used
  // again.
  EXPECT_EQ(factory.file.commits, (std::vector<std::string>{"writer:/downloads/file.txt"}));
  factory.file.failWrites = true;
  stream->notifyData(bytes, 4);
  EXPECT_EQ(owner.heard.back(), "4,-7");
  EXPECT_EQ(stream->bytesWritten(), 12);
}

// Past 2 GiB the byte count goes on growing: progress keeps up and the
// finished download is committed (a 32-bit count overflowed there).
TEST_F(DownloadURLStreamTest, ADownloadOfThreeGibibytesCompletes) {
  auto stream = makeDownload();
  stream->asks = false;
  factory.file.countOnly = true;
  const std::int64_t threeGiB = std::int64_t(3) << 30;
  stream->notifyTotalLength(threeGiB);
  const std::vector<std::uint8_t> chunk(std::size_t(1) << 20);
  // 3 * 1024 blocks of 1 MiB make 3072 * 1048576 = 3221225472 bytes, well past the 32-bit signed
  // limit of 2147483647. Each single length still fits the int32 parameter.
  for (int i = 0; i < 3 * 1024; ++i) stream->notifyData(chunk.data(), std::int32_t(chunk.size()));
  EXPECT_EQ(stream->bytesWritten(), threeGiB);
  EXPECT_EQ(stream->expectedLength(), threeGiB);
  EXPECT_EQ(factory.file.counted, threeGiB);
  ASSERT_FALSE(owner.heard.empty());
  EXPECT_EQ(owner.heard.back(), "progress:3221225472/3221225472");
  // No decision is asked for here, so the completion is reported within this call.
  stream->notifyComplete();
  EXPECT_EQ(owner.heard.back(), "5,0");
}

TEST_F(DownloadURLStreamTest, AFailedWriteEndsTheDownloadWithoutACommit) {
  auto stream = makeDownload();
  stream->asks = false;
  const std::uint8_t bytes[12] = {};
  stream->notifyData(bytes, 12);
  factory.file.failWrites = true;
  stream->notifyData(bytes, 4);
  // The file would accept data again from here on, so the size of 12 checked below shows that the
  // stream itself turns the later data away.
  factory.file.failWrites = false;
  stream->notifyData(bytes, 4);  // later data finds the download over
  stream->notifyComplete();
  EXPECT_TRUE(stream->isClosed());
  // No length was announced, hence the total of 0. The list ends at the error: notifyComplete adds
  // no "5,0" after a failure.
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"progress:12/0", "4,-7"}));
  EXPECT_EQ(factory.file.bytes.size(), 12u);
  EXPECT_EQ(factory.file.commits, (std::vector<std::string>{"writer:/downloads/file.txt"}));
}

// The query of the original request replaces the one in the final URL: "?other=2" gives way to
// "?token=1", while host and path come from the new address.
TEST_F(DownloadURLStreamTest, TheFinalUrlTakesTheRequestsQuery) {
  auto stream = makeDownload();
  URLStream::Request request;
  request.url.resolve("http://a.example/file?token=1", nullptr, false);
  stream->setup(request);
  EXPECT_TRUE(stream->checkFinalURL("http://b.example/moved?other=2"));
  EXPECT_STREQ(stream->resolvedURL().m_url.text(), "http://b.example/moved?token=1");
  EXPECT_TRUE(stream->awaitingDecision());
  ASSERT_NE(stream->pending, nullptr);
  // The decision is asked about the rewritten URL, not the one handed to checkFinalURL.
  EXPECT_EQ(stream->pending->m_targetURL, "http://b.example/moved?token=1");
}

class DownloadURLStreamServerTest : public DownloadURLStreamTest {
 protected:
  // A missing server skips these tests on a developer's machine but fails them where CI is set, so
  // they cannot drop out there unnoticed.
  void SetUp() override {
    server = url_test::HttpServer::fromEnvironment();
    if (server.found()) return;
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  // Starts the download and pumps until its transfer has ended (the stream
  // itself may still wait for its decision).
  void runTransfer(DecidedDownload& stream, const std::string& url) {
    URLStream::Request request;
    request.url.resolve(url.c_str(), nullptr, false);
    stream.setup(request);
    // A failed ASSERT leaves this helper, not the test that called it; the caller's own checks
    // still run.
    ASSERT_TRUE(stream.startRequest(true));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // 17 is the length of "hello from nginx\n". A stream held by its decision does not close, so
    // the byte count is what ends the loop for it; the deadline covers a transfer that stalls.
    while (!stream.isClosed() && factory.file.bytes.size() < 17 && std::chrono::steady_clock::now() < deadline) {
      manager.processMessages(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The completion message follows the data closely.
    for (int i = 0; i < 50; ++i) {
      // A held stream gives no outward sign that its completion arrived, so this pumps a fixed 50
      // rounds, at least 100 ms in all.
      manager.processMessages(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  url_test::HttpServer server;
};

TEST_F(DownloadURLStreamServerTest, AHeldCompletionFinishesWhenTheDecisionAllows) {
  auto stream = makeDownload();
  runTransfer(*stream, server.url("/hello.txt"));
  EXPECT_FALSE(stream->isClosed());
  ASSERT_NE(stream->pending, nullptr);
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"3,0", "progress:17/17"}));
  // Nothing is pumped between this call and the checks below: the answer itself closes the file,
  // commits it and reports "5,0".
  stream->pending->complete(true);
  EXPECT_TRUE(stream->isClosed());
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"3,0", "progress:17/17", "5,0"}));
  EXPECT_EQ(std::string(factory.file.bytes.begin(), factory.file.bytes.end()), "hello from nginx\n");
  EXPECT_TRUE(factory.file.closed);
  EXPECT_EQ(factory.file.commits.back(), "commit:" + server.url("/hello.txt") + "|");
}

// All 17 bytes are already written when the answer comes. The owner hears "dropped" before the
// error "4,-6", and this order is part of the check.
TEST_F(DownloadURLStreamServerTest, ADeniedDecisionFailsWithASecurityError) {
  auto stream = makeDownload();
  runTransfer(*stream, server.url("/hello.txt"));
  ASSERT_NE(stream->pending, nullptr);
  stream->pending->complete(false);
  EXPECT_TRUE(stream->isClosed());
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"3,0", "progress:17/17", "dropped", "4,-6"}));
  EXPECT_EQ(factory.file.commits.size(), 1u);  // the writer only: nothing committed
}

TEST_F(DownloadURLStreamServerTest, WithoutADecisionItCommitsAndAFailedResponseIsAnError) {
  auto stream = makeDownload();
  stream->asks = false;
  runTransfer(*stream, server.url("/hello.txt"));
  EXPECT_TRUE(stream->isClosed());
  EXPECT_EQ(owner.heard.back(), "5,0");

  // A second owner keeps the events of the two downloads apart.
  RecordingOwner missingOwner;
  auto missing = std::make_unique<DecidedDownload>(manager, nullptr, network, &missingOwner, "/x", &factory);
  missing->m_managed = false;
  missing->asks = false;
  runTransfer(*missing, server.url("/missing"));
  EXPECT_TRUE(missing->isClosed());
  // A failed response ends with the same "4,-7" as a failed write, and no progress is reported
  // before it.
  EXPECT_EQ(missingOwner.heard, (std::vector<std::string>{"3,0", "4,-7"}));
}

}  // namespace
