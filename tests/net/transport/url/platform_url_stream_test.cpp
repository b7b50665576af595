// The platform URL stream: request headers, time-outs and libcurl's result
// codes without a server; against the test script's nginx the notification
// order of a large download, failed and redirected responses, POST
// redirects, basic authentication, TLS with the test CA and with a foreign
// one, the referrer rules as the server sees them, credentials that stay
// with their server, and the bound on unhandled blocks. A loopback listener
// that never answers shows the idle time-out.
#include "net/transport/url/platform_url_stream.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/app_urls.h"
#include "platform/host/host_settings.h"
#include "tests/gc/heap_test_support.h"
#include "tests/platform/host/temp_directory.h"
#include "gc/system_alloc.h"
#include "player/core/text_encoding.h"
#include "tests/net/transport/socket/loopback_support.h"
#include "tests/net/transport/url/url_test_server.h"

namespace {

using url_test::RecordingStream;

// Joins the values stored under name with '|', so a header sent twice reads "a|b". Names are
// compared exactly, letter case included. A missing header and one with an empty value both give
// "", which is why the tests also compare headerNames.
std::string headerValue(const CurlRequestSpec& spec, const char* name) {
  std::string out;
  for (const auto& [key, value] : spec.headers)
    if (key == name) out += (out.empty() ? "" : "|") + value;
  return out;
}

// Lists the names in sending order with repeats kept, so one string comparison checks presence,
// order and duplicates together.
std::string headerNames(const CurlRequestSpec& spec) {
  std::string out;
  for (const auto& header : spec.headers) out += (out.empty() ? "" : ",") + header.first;
  return out;
}

class PlatformURLStreamTest : public ::testing::Test {
 protected:
  // The unique_ptr owns the stream in these tests, so m_managed is cleared before the stream is
  // started. The network thread is passed by reference and has to outlive the stream; the tests
  // declare it first for that reason.
  std::unique_ptr<RecordingStream> makeStream(CurlNetworkThread& network) {
    auto stream = std::make_unique<RecordingStream>(manager, nullptr, network);
    stream->m_managed = false;
    return stream;
  }
  // Sets up a request the way the script loaders do.
  static void setup(RecordingStream& stream, const std::string& url, URLStream::Request request = {}) {
    // The request is a by-value copy, so writing the URL here leaves the caller's request as it
    // was. There is no base URL, so a test has to pass the full text it means.
    request.url.resolve(url.c_str(), nullptr, false);
    stream.setup(request);
  }

  // Members are built in this order and destroyed in reverse, so the heap exists before the
  // manager and goes after it. Streams are locals of the test bodies and are gone before either.
  vxgc_test::ScopedHeap heap;
  ASyncManager manager;
};

TEST_F(PlatformURLStreamTest, RequestHeadersFollowTheHeaderText) {
  CurlNetworkThread network;
  struct Case {
    const char* name;
    // The first line of the text is the value for Content-Type, the lines after it are headers. A
    // text such as "t\r\nX-Custom: a" therefore starts with a throwaway type.
    const char* headerText;  // null: none
    const char* body;        // null: none
    std::uint32_t flags;
    std::string contentType, names, custom;
  };
  // Content-Type goes out when there is a body: "text/xml" is dropped without one, while a text
  // that begins with a line break sends the type empty instead of falling back to the form type. A
  // bare LF splits lines as CR LF does, and the three blanks before "two" are removed.
  const Case cases[] = {
      {"body_without_text", nullptr, "a=1", 0, "application/x-www-form-urlencoded", "Content-Type,User-Agent,x-sprax-version", ""},
      {"amf_body", nullptr, "x", URLStream::kAmfBody, "application/x-amf", "Content-Type,User-Agent,x-sprax-version", ""},
      {"no_body_no_type", "text/xml\r\nX-Custom: 1", nullptr, 0, "", "X-Custom,User-Agent,x-sprax-version", "1"},
      {"type_with_body", "text/xml\nX-Custom:   two", "b", 0, "text/xml", "Content-Type,X-Custom,User-Agent,x-sprax-version", "two"},
      {"leading_break_sends_empty_type", "\r\nX-Custom: 3", "b", 0, "", "Content-Type,X-Custom,User-Agent,x-sprax-version", "3"},
      {"repeated_names_keep_both", "t\r\nX-Custom: a\r\nX-Custom: b", nullptr, 0, "", "X-Custom,X-Custom,User-Agent,x-sprax-version", "a|b"},
      {"line_without_colon_skipped", "t\r\nbroken line\r\n\r\nX-Custom: c\r\n", nullptr, 0, "", "X-Custom,User-Agent,x-sprax-version", "c"},
  };
  for (const Case& c : cases) {
    auto stream = makeStream(network);
    URLStream::Request request;
    request.requestHeaders = c.headerText;
    request.body = reinterpret_cast<const std::uint8_t*>(c.body);
    // Without a body the method stays null, which leaves the choice to the stream.
    request.method = c.body != nullptr ? "POST" : nullptr;
    request.flags = c.flags;
    setup(*stream, "http://example.com/x", request);
    CurlRequestSpec spec;
    // Fills the spec without starting the stream, so example.com is not contacted and the headers
    // can be read directly.
    stream->prepareRequest(spec);
    EXPECT_EQ(headerValue(spec, "Content-Type"), c.contentType) << c.name;
    EXPECT_EQ(headerNames(spec), c.names) << c.name;
    EXPECT_EQ(headerValue(spec, "X-Custom"), c.custom) << c.name;
    EXPECT_EQ(headerValue(spec, "User-Agent"), PlatformURLStream::kDefaultUserAgent) << c.name;
    EXPECT_EQ(headerValue(spec, "x-sprax-version"), "10,1,0,0") << c.name;
    // Neither the body nor X-Custom turns the cache off; the test of the conditional headers below
    // covers the names that do.
    EXPECT_TRUE(stream->usesCache()) << c.name;
  }
}

// A stream the player leaves behind (a reader thread still running) is
// deleted later, maybe after the player: it lets go of a clip loader's
// record when the player goes, and only once.
TEST_F(PlatformURLStreamTest, AClipLoadersRecordGoesWithThePlayer) {
  // Counts the releases and ignores the notifications, since this test is about ownership of the
  // record and not about loading.
  struct Entry final : MovieClipLoaderEntry {
    int released = 0;
    void onLoadStart() override {}
    void onLoadProgress(std::int32_t, std::int32_t) override {}
    void onLoadComplete(std::int32_t) override {}
    void onLoadError(const char*, std::int32_t) override {}
    void release() override { ++released; }
  };
  CurlNetworkThread network;
  // Lives outside the inner block, so the count can still be read after the stream is destroyed.
  Entry entry;
  {
    auto stream = makeStream(network);
    URLStream::Request request;
    request.movieClipLoader = &entry;
    setup(*stream, "http://example.com/x", request);
    // Stands in for the end of the player while the stream is still alive. The record has to be
    // let go here, because in real use it may not exist any more when the stream is deleted.
    stream->onPlayerGone();
    EXPECT_EQ(entry.released, 1);
  }
  // The stream's destructor has run by now. A second release there would make this 2.
  EXPECT_EQ(entry.released, 1);
}

TEST_F(PlatformURLStreamTest, ConditionalHeadersBypassTheCacheAndAreStillSent) {
  CurlNetworkThread network;
  // The lower-case "if-modified-since" shows that the names are recognised whatever their letter
  // case.
  for (const char* line : {"Range: bytes=0-1", "if-modified-since: x", "If-None-Match: y"}) {
    auto stream = makeStream(network);
    URLStream::Request request;
    // A named string keeps the pointer stored in the request valid through prepareRequest; a
    // temporary would be gone after the statement that made it.
    const std::string text = std::string("t\r\n") + line;
    request.requestHeaders = text.c_str();
    setup(*stream, "http://example.com/x", request);
    CurlRequestSpec spec;
    stream->prepareRequest(spec);
    EXPECT_FALSE(stream->usesCache()) << line;
    // With no body the type "t" is not sent, so the conditional header is the first one. Putting
    // name and value together again has to give the line as written, with its letter case
    // unchanged.
    EXPECT_EQ(spec.headers.front().first + ": " + spec.headers.front().second, line);
  }
}

TEST_F(PlatformURLStreamTest, RefererByRequesterAndHeaderText) {
  CurlNetworkThread network;
  struct Case {
    const char* name;
    const char* target;
    const char* requester;  // null: no requesting context
    // Copied into the recording stream's headerRefererAllowed, so the case fixes the answer and no
    // real requesting context is asked.
    bool calloutAllowsHeaderReferer;
    std::string expected;
  };
  // The requester's own URL is the referrer, except where that would tell an http server about an
  // https page or name a local file. Going from https to https, it is still named. For the
  // application the Referer line of the header text is used instead of "app:/main.swf".
  const Case cases[] = {
      {"remote_content_names_itself", "http://b.com/x", "http://a.com/movie.swf", false, "http://a.com/movie.swf"},
      {"https_to_http_names_nothing", "http://b.com/x", "https://a.com/m.swf", false, ""},
      {"https_to_https", "https://b.com/x", "https://a.com/m.swf", false, "https://a.com/m.swf"},
      {"local_file_names_nothing", "http://b.com/x", "file:///m.swf", false, ""},
      {"application_uses_header_text", "http://b.com/x", "app:/main.swf", true, "http://script.example/"},
      {"no_context_no_referer", "http://b.com/x", nullptr, false, ""},
  };
  for (const Case& c : cases) {
    auto stream = makeStream(network);
    URLStream::Request request;
    // This line is present in all the cases, so an expected value other than the script's URL also
    // proves that the script could not set the referrer itself.
    request.requestHeaders = "t\r\nReferer: http://script.example/";
    setup(*stream, c.target, request);
    // Nothing starts the stream in this test, so the request for the target is created by hand
    // before its headers are prepared. A result of 0 means that the URL was accepted.
    ASSERT_EQ(stream->createRequest(c.target), 0) << c.name;
    // Null leaves the stream's requester as it was made, which is the case without a requesting
    // context.
    if (c.requester != nullptr) stream->requester = c.requester;
    stream->headerRefererAllowed = c.calloutAllowsHeaderReferer;
    CurlRequestSpec spec;
    stream->prepareRequest(spec);
    EXPECT_EQ(headerValue(spec, "Referer"), c.expected) << c.name;
  }
}

TEST_F(PlatformURLStreamTest, TimeoutByCompatibilityVersion) {
  CurlNetworkThread network;
  struct Case {
    std::int32_t compatibility;
    double idleMs, seconds;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Version 665 waits 60 s and 666 and 667 wait 3600 s, whatever idleTimeout says. From 668 on the
  // milliseconds count: 2500 gives 2.5 s. Zero, a negative number and NaN fall back to 60 s, and
  // larger values stop at 2147483647 ms, the largest signed 32-bit number, which is 2147483.647 s.
  const Case cases[] = {{665, 2500, 60},         {666, 2500, 3600},          {667, 0, 3600},
                        {668, 0, 60},            {668, 2500, 2.5},           {668, nan, 60},
                        {668, -5, 60},           {668, 1e300, 2147483.647},  {668, inf, 2147483.647}};
  for (const Case& c : cases) {
    auto stream = makeStream(network);
    // Set before setup, so the version is in place whichever later step works out the time-out.
    stream->m_compatibilityVersion = c.compatibility;
    URLStream::Request request;
    request.idleTimeout = c.idleMs;
    setup(*stream, "http://example.com/", request);
    EXPECT_DOUBLE_EQ(stream->timeoutSeconds(), c.seconds) << c.compatibility << "/" << c.idleMs;
  }
}

TEST_F(PlatformURLStreamTest, UrlsThatFormNoRequest) {
  CurlNetworkThread network;
  auto stream = makeStream(network);
  // A null URL has its own code. Text without a scheme and a scheme without a host both count as
  // not absolute. A blank and a byte outside ASCII do not stop a request from being formed.
  EXPECT_EQ(stream->createRequest(nullptr), url_error::kCreateFailed);
  EXPECT_EQ(stream->createRequest("no scheme at all"), url_error::kNotAbsolute);
  EXPECT_EQ(stream->createRequest("http://"), url_error::kNotAbsolute);
  EXPECT_EQ(stream->createRequest("http://example.com/a b\xE9"), 0);
}

// The application this test executable carries, as the sprax executable
// carries its own: a read-only section the linker keeps.
__attribute__((section("__ic"), used)) const std::uint8_t kEmbeddedApplication[] = {'F', 'W', 'S', 10, 8, 0, 0, 0};

TEST_F(PlatformURLStreamTest, TheEmbeddedApplicationArrivesWholeInOneNotification) {
  CurlNetworkThread network;
  // Checks first that the section can be found in this executable with its 8 bytes, so a lost
  // section fails here and not as a puzzling load error.
  ASSERT_EQ(host::embeddedInitialContent().size(), sizeof kEmbeddedApplication);
  // The second spelling shows that both the scheme and the path of this one URL are matched
  // without regard to letter case.
  for (const char* url : {"app:/initialContent", "APP:/INITIALCONTENT"}) {
    auto stream = makeStream(network);
    setup(*stream, url);
    EXPECT_TRUE(stream->startRequest(true)) << url;
    // Unlike a file of the bundle, this content brings no "status:0" and no "final:" entry, and no
    // empty last block follows the data.
    EXPECT_EQ(stream->log, (std::vector<std::string>{"open", "length:8", "data", "complete"})) << url;
    EXPECT_EQ(stream->blocks, 1) << url;
    EXPECT_EQ(stream->data, std::vector<std::uint8_t>(std::begin(kEmbeddedApplication), std::end(kEmbeddedApplication)));
  }
}

class LocalFileLoadTest : public PlatformURLStreamTest {
 protected:
  // The base class and the directory member are complete before this body runs, so the temporary
  // path can be used here. The app: scheme is pointed at bundle and app-storage: at storage.
  LocalFileLoadTest() {
    std::filesystem::create_directories(directory.path + "/bundle/d");
    std::filesystem::create_directories(directory.path + "/storage");
    host::setAppURLDirectories(directory.path + "/bundle", directory.path + "/storage");
  }
  // The directories are set outside this object and would outlast it. They are put back here, in
  // the destructor body, before the directory member itself is destroyed.
  ~LocalFileLoadTest() override { host::setAppURLDirectories(host::appBundleDirectory(), ""); }
  // The path is relative to the temporary directory and starts with a slash. The bytes written are
  // returned for comparison with what a stream delivers.
  std::vector<std::uint8_t> write(const std::string& path, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // The term i * 7 alone repeats every 256 bytes, so swapped or repeated blocks would look
    // alike. i / 251 shifts the pattern: byte 0 is 0, while byte 65536, the start of the second
    // block, is 5.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);
    // The temporary ofstream is closed at the end of this statement, so the file is complete on
    // disk before a load opens it.
    std::ofstream(directory.path + path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  std::streamsize(size));
    return bytes;
  }
  std::unique_ptr<RecordingStream> start(const std::string& url, bool synchronous = false) {
    auto stream = makeStream(network);
    URLStream::Request request;
    request.synchronous = synchronous;
    setup(*stream, url, request);
    // Overwritten by the next call, so a test has to check it before starting another stream.
    started = stream->startRequest(true);
    return stream;
  }

  TempDirectory directory;
  // Declared after the directory and destroyed before it, and before the base fixture's manager
  // and heap as well.
  CurlNetworkThread network;
  bool started = false;
};

TEST_F(LocalFileLoadTest, SmallFilesAreReadInTheStartAndLargeOnesByTheReader) {
  // The two sizes lie on either side of the limit: 65536 bytes, one full block, is still read
  // inside the start, and a single byte more moves the load to the reader thread.
  const std::vector<std::uint8_t> block = write("/bundle/d/block.bin", 65536);
  const std::vector<std::uint8_t> more = write("/storage/more.bin", 65537);
  write("/bundle/empty", 0);

  // The "." segment is dropped when the file is looked up, but the final URL in the log keeps it
  // as written.
  auto small = start("app:/d/./block.bin");
  EXPECT_TRUE(started);
  EXPECT_TRUE(small->ended()) << "delivered inside the start";
  // A local file has no HTTP status and reports 0. Status and final URL come before "open" here,
  // while a server load logs them after it. Two blocks arrived but "data" stands once: the log
  // does not repeat it for consecutive blocks.
  EXPECT_EQ(small->log, (std::vector<std::string>{"status:0", "final:app:/d/./block.bin", "open", "length:65536",
                                                  "data", "complete"}));
  EXPECT_EQ(small->blocks, 2) << "the full block, then the empty last read";
  EXPECT_TRUE(small->data == block);

  auto large = start("app-storage:/more.bin");
  EXPECT_TRUE(started);
  EXPECT_FALSE(large->ended()) << "the reader thread delivers";
  // The reader's blocks reach the stream as messages of the manager, so nothing is delivered until
  // the queue is pumped.
  ASSERT_TRUE(url_test::pumpUntilEnded(manager, *large));
  EXPECT_EQ(large->log.back(), "complete");
  // 65537 bytes are a full block of 65536 and a last one of 1 byte. The short read already marks
  // the end, so no empty block follows as it did for the file of exactly one block.
  EXPECT_EQ(large->blocks, 2);
  EXPECT_TRUE(large->data == more);
  EXPECT_TRUE(large->isFinished() || !large->m_managed);

  auto synchronous = start("app-storage:/more.bin", true);
  EXPECT_TRUE(synchronous->ended()) << "a synchronous stream reads here whatever the size";
  EXPECT_TRUE(synchronous->data == more);

  // A file of no bytes still gets a "data" notification, with one empty block, and completes. What
  // is left out is the "length" entry.
  auto empty = start("app:/empty");
  EXPECT_EQ(empty->log, (std::vector<std::string>{"status:0", "final:app:/empty", "open", "data", "complete"}));
  EXPECT_EQ(empty->blocks, 1);
}

TEST_F(LocalFileLoadTest, FileUrlsAndUrlsThatNameNoFile) {
  const std::vector<std::uint8_t> bytes = write("/bundle/a b.txt", 10);
  // The host may be "localhost" or empty, and "%20" has to be decoded to find "a b.txt".
  for (const std::string& url : {"file://localhost" + directory.path + "/bundle/a%20b.txt",
                                 "file://" + directory.path + "/bundle/a%20b.txt"}) {
    auto stream = start(url);
    EXPECT_TRUE(started) << url;
    EXPECT_TRUE(stream->data == bytes) << url;
  }
  // One name of 1100 characters is far above the 255 bytes that common Linux file systems allow,
  // so the load has to fail cleanly on a path that cannot exist.
  const std::string tooLong = "file://" + directory.path + "/" + std::string(1100, 'x');
  // None of these may deliver a byte: a missing file, a path that climbs out of the bundle, a
  // directory, and the overlong name.
  for (const std::string& url : {std::string("app:/missing"), std::string("app:/../storage/more.bin"),
                                 std::string("app:/d"), tooLong}) {
    auto stream = start(url);
    EXPECT_FALSE(started) << url;
    EXPECT_TRUE(stream->data.empty()) << url;
    // rfind with position 0 tests only the start of the entry, so an error of whatever code is
    // accepted.
    EXPECT_EQ(stream->log.back().rfind("error", 0), 0u) << url;
  }
}

// Devices and FIFOs report no size and may never end (or, for a FIFO, never
// open): only regular files load, the rest fail at once.
TEST_F(LocalFileLoadTest, DevicesAndFifosAreRefused) {
  ASSERT_EQ(::mkfifo((directory.path + "/bundle/fifo").c_str(), 0600), 0);
  // /dev/zero would be read without end and /dev/null ends at once, yet both are refused, so the
  // decision rests on the kind of file and not on what reading gives. The FIFO is tried through
  // both schemes.
  for (const std::string& url : {std::string("file:///dev/zero"), std::string("file:///dev/null"),
                                 std::string("app:/fifo"), "file://" + directory.path + "/bundle/fifo"}) {
    // A synchronous load reads on the calling thread, so opening the FIFO there would hang the
    // test itself.
    for (const bool synchronous : {false, true}) {
      auto stream = start(url, synchronous);
      EXPECT_FALSE(started) << url;
      EXPECT_TRUE(stream->ended()) << url;
      EXPECT_TRUE(stream->data.empty()) << url;
      // An assertion that leaves the test, because back() on an empty log in the next line would
      // be undefined.
      ASSERT_FALSE(stream->log.empty()) << url;
      EXPECT_EQ(stream->log.back().rfind("error", 0), 0u) << url;
    }
  }
}

// Such a file is refused before it is opened: opening is itself an act on
// it. A writer waiting for the FIFO's reader goes on waiting.
TEST_F(LocalFileLoadTest, AFifoIsNeverOpened) {
  const std::string fifo = directory.path + "/bundle/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Written by the writer thread and read by the test while that thread is still running, hence
  // atomic.
  std::atomic<bool> writerWent{false};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for a reader
    writerWent.store(true);
    if (fd >= 0) ::close(fd);
  });
  // Gives the writer time to reach its blocking open before the load is tried. The second pause
  // below gives it time to set the flag, had the load let it through.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto stream = start("app:/fifo");
  EXPECT_FALSE(started);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // EXPECT and not ASSERT: leaving the test here would destroy a thread that is still joinable,
  // which terminates the program.
  EXPECT_FALSE(writerWent.load()) << "the load opened the FIFO";
  // Opening for reading with O_NONBLOCK succeeds at once and releases the writer. It has to come
  // before the join, which would otherwise wait forever.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
  writer.join();
  // Closed only after the join, so the FIFO keeps its reader until the writer is through.
  if (reader >= 0) ::close(reader);
}

// A closed load stops its reader thread: a huge file is not read on to its
// end, which the stream's end would wait for.
TEST_F(LocalFileLoadTest, AClosedLoadStopsItsReader) {
  const std::string path = directory.path + "/bundle/huge.bin";
  { std::ofstream created(path); }
  // 16 << 30 is 17179869184 bytes, 16 GiB. The shift is done in 64 bits because the result does
  // not fit into an int.
  ASSERT_EQ(::truncate(path.c_str(), std::int64_t(16) << 30), 0);  // sparse: no disk is used
  auto stream = start("app:/huge.bin");
  ASSERT_TRUE(started);
  // At this size the load belongs to the reader thread. Were it read inside the start, there would
  // be nothing left to stop.
  ASSERT_FALSE(stream->ended());
  // Lets the reader get into the file, so that the close meets it at work and not before its first
  // read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto before = std::chrono::steady_clock::now();
  stream->closeOperation();
  // Part of the measured time on purpose: a reader that ignored the close would show as a long
  // wait here.
  stream.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

// A system file that reports no size may hold far more than that, here the
// page map of the whole address space (hundreds of gigabytes): the start
// reads a block, the reader thread the rest in pieces across frames, and a
// close stops it. Only the byte count is kept.
TEST_F(LocalFileLoadTest, AFileThatReportsNoSizeIsReadInPiecesAcrossFrames) {
  const char* const path = "/proc/self/pagemap";
  struct stat status {};
  // Tries the page map the way a load would. The test needs one full block from it, since the file
  // may exist and still refuse to be opened or read.
  const int probe = ::open(path, O_RDONLY | O_CLOEXEC);
  std::vector<std::uint8_t> first(static_cast<std::size_t>(PlatformURLStream::kLocalReadSize));
  const bool readable = probe >= 0 && ::read(probe, first.data(), first.size()) == ssize_t(first.size());
  if (probe >= 0) ::close(probe);
  // Runs only where the file has the traits under test: regular, with a reported size of 0, and
  // readable. Otherwise the test is skipped, not failed.
  if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != 0 || !readable)
    GTEST_SKIP() << "no readable page map";
  class CountingStream : public RecordingStream {
   public:
    using RecordingStream::RecordingStream;
    // Calls the platform stream's method directly and passes over RecordingStream's, so the bytes
    // are counted but not collected; the whole map would not fit into memory.
    void notifyData(const std::uint8_t* bytes, std::int32_t length) override {
      received += std::size_t(length);
      PlatformURLStream::notifyData(bytes, length);
    }
    std::size_t received = 0;
  };
  // Built by hand because makeStream makes plain RecordingStreams; m_managed is cleared for the
  // same reason as there.
  auto stream = std::make_unique<CountingStream>(manager, nullptr, network);
  stream->m_managed = false;
  setup(*stream, std::string("file://") + path);
  ASSERT_TRUE(stream->startRequest(true));
  EXPECT_FALSE(stream->ended());
  EXPECT_LT(stream->received, 2 * std::size_t(PlatformURLStream::kLocalReadSize)) << "the start reads about a block";
  // Ends the loop if the reader stalls, so a fault shows as a failed expectation and not as a
  // hanging test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The start delivers less than two blocks, so passing eight takes several further pieces from
  // the reader thread.
  while (stream->received <= 8 * std::size_t(PlatformURLStream::kLocalReadSize) &&
         std::chrono::steady_clock::now() < deadline) {
    // Sleeps only while nothing is queued, which leaves the processor to the reader without
    // slowing the delivery of waiting blocks.
    if (manager.queuedMessageCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manager.processMessages(100);
  }
  EXPECT_GT(stream->received, 8 * std::size_t(PlatformURLStream::kLocalReadSize)) << "the reader goes on";
  const auto before = std::chrono::steady_clock::now();
  stream->closeOperation();
  stream.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

// Content of SWF 5 and earlier names files in the system code page; newer
// content in UTF-8.
TEST_F(LocalFileLoadTest, OldContentNamesItsFilesInTheSystemCodePage) {
  char* utf8 = convertToUTF8("caf\xE9.txt", kSelectorSystemCodePage);
  // Copied into a string before the converted text is freed in the next line. A failed conversion
  // returns null and becomes an empty name here.
  const std::string name = utf8 != nullptr ? utf8 : "";
  Vxgc::systemFreeIfSet(utf8);
  // If the conversion left the byte E9 as it is, old and new content would name the same file and
  // the cases below could not tell them apart.
  ASSERT_NE(name, "caf\xE9.txt") << "the system code page is no UTF-8";
  const std::vector<std::uint8_t> bytes = write("/bundle/" + name, 12);
  // "%E9" decodes to the single byte E9. Versions 4 and 5 read it in the system code page and find
  // the file written above; 6 and 10 take the byte as it stands and find none.
  const struct {
    std::int32_t version;
    bool loads;
  } cases[] = {{5, true}, {4, true}, {6, false}, {10, false}};
  for (const auto& c : cases) {
    auto stream = makeStream(network);
    URLStream::Request request;
    request.swfVersion = c.version;
    setup(*stream, "app:/caf%E9.txt", request);
    EXPECT_EQ(stream->startRequest(true), c.loads) << c.version;
    // Checked in both directions: where the load must fail, the data must not equal the file
    // either.
    EXPECT_EQ(stream->data == bytes, c.loads) << c.version;
  }
}

// Only the content's own part of an application path is code-page text:
// the directory the scheme names is the file system's, whatever its letters.
TEST_F(LocalFileLoadTest, OldContentConvertsOnlyItsOwnPartOfAnApplicationPath) {
  HostSettings settings = currentHostSettings();
  // In code page 1252 the byte E9 is the letter whose UTF-8 form is C3 A9, the name the file gets
  // below.
  settings.systemCodePage = 1252;
  const ScopedHostSettings westernEuropean(settings);
  // The name holds letters outside ASCII so that a wrong conversion shows. Read as 1252 and
  // converted again, C3 BC would turn into C3 83 C2 BC, a directory that does not exist.
  const std::string bundle = directory.path + "/b\xC3\xBCndle";  // UTF-8, as the file system names it
  std::filesystem::create_directories(bundle);
  // Replaces the bundle set by the fixture for this test; the fixture's destructor resets it like
  // the first one.
  host::setAppURLDirectories(bundle, directory.path + "/storage");
  const std::vector<std::uint8_t> bytes = write("/b\xC3\xBCndle/caf\xC3\xA9.txt", 12);
  // Both spellings lead to the same file: version 5 gives its name in the code page, version 10 in
  // UTF-8.
  const struct {
    std::int32_t version;
    const char* url;
  } cases[] = {{5, "app:/caf%E9.txt"}, {10, "app:/caf%C3%A9.txt"}};
  for (const auto& c : cases) {
    auto stream = makeStream(network);
    URLStream::Request request;
    request.swfVersion = c.version;
    setup(*stream, c.url, request);
    EXPECT_TRUE(stream->startRequest(true)) << c.version;
    EXPECT_TRUE(stream->data == bytes) << c.version;
  }
}

TEST(UrlErrorFromCurlTest, MapsResultsToTheStreamCodes) {
  struct Case {
    CURLcode code;
    // OpenSSL's verification result. It decides the code where libcurl reports just that the peer
    // failed verification, and is 0 in the other cases.
    long verify;
    std::int32_t expected;
  };
  // Several libcurl results share one code: lost connections and a failed TLS connect all give
  // -1005. A failed verification is split by its cause into expired, untrusted, self-signed and
  // not yet valid. An unknown issuer and a wrong host name both count as untrusted, -1202.
  const Case cases[] = {
      {CURLE_OK, 0, 0},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, -1002},
      {CURLE_URL_MALFORMAT, 0, -1002},
      {CURLE_COULDNT_RESOLVE_HOST, 0, -1003},
      {CURLE_COULDNT_CONNECT, 0, -1004},
      {CURLE_RECV_ERROR, 0, -1005},
      {CURLE_SEND_ERROR, 0, -1005},
      {CURLE_PARTIAL_FILE, 0, -1005},
      {CURLE_SSL_CONNECT_ERROR, 0, -1005},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, -1006},
      {CURLE_OPERATION_TIMEDOUT, 0, -1001},
      {CURLE_TOO_MANY_REDIRECTS, 0, -1007},
      {CURLE_REMOTE_ACCESS_DENIED, 0, -1008},
      {CURLE_GOT_NOTHING, 0, -1011},
      {CURLE_WEIRD_SERVER_REPLY, 0, -1011},
      {CURLE_LOGIN_DENIED, 0, -1013},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_HAS_EXPIRED, -1201},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, -1202},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_HOSTNAME_MISMATCH, -1202},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, -1203},
      {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_NOT_YET_VALID, -1204},
      {CURLE_SSL_CACERT_BADFILE, 0, -1202},
      {CURLE_OUT_OF_MEMORY, 0, -108},
  };
  for (const Case& c : cases) EXPECT_EQ(urlErrorFromCurl(c.code, c.verify), c.expected) << curl_easy_strerror(c.code);
}

TEST(ResponseHeaderReaderTest, ReadsBlocksAsLibcurlHandsThemOver) {
  ResponseHeaderReader reader;
  // Five lines, three stored headers: the status line and the line without a colon are not kept.
  // The blanks around "/next" are trimmed, so the location can be used as it is.
  const char* lines[] = {"HTTP/1.1 302 Found\r\n", "Location:  /next \r\n", "no colon here\r\n",
                         "WWW-Authenticate: Basic realm=\"a\"\r\n", "X-Odd: a\rb\r\n"};
  // False means that the header block goes on; the empty line below is the one that answers true.
  for (const char* line : lines) EXPECT_FALSE(reader.readLine(line)) << line;
  EXPECT_EQ(reader.response.status, 302);
  EXPECT_EQ(reader.response.location, "/next");
  EXPECT_EQ(reader.response.authenticate, "Basic realm=\"a\"");
  ASSERT_EQ(reader.response.headers.size(), 3u);
  // A bare CR inside a line cannot split it in the block built later.
  EXPECT_EQ(reader.response.headers[2].second, "a b");
  EXPECT_TRUE(reader.readLine("\r\n"));
  // A new status line starts a new response; a short status reads as far as it goes.
  EXPECT_FALSE(reader.readLine("HTTP/1.1 20\r\n"));
  EXPECT_EQ(reader.response.status, 20);
  EXPECT_TRUE(reader.response.headers.empty());
}

TEST_F(PlatformURLStreamTest, ALoopbackServerThatNeverAnswersTimesOut) {
  // The connection itself succeeds, because the kernel completes it for a listening socket. What
  // runs out is the wait for an answer and not the connect.
  net_test::LoopbackListener silent;  // the kernel accepts; nobody answers
  ASSERT_NE(silent.port, 0);
  CurlNetworkThread network;
  auto stream = makeStream(network);
  // The oldest version in the time-out test that takes idleTimeout into account; with 667 this
  // would wait 3600 s.
  stream->m_compatibilityVersion = 668;
  URLStream::Request request;
  request.idleTimeout = 2500;
  setup(*stream, "http://127.0.0.1:" + std::to_string(silent.port) + "/", request);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(stream->startRequest(true));
  // The limit is above the 8 s accepted below, so a late time-out fails on its duration with a
  // clear number.
  ASSERT_TRUE(url_test::pumpUntilEnded(manager, *stream, std::chrono::seconds(10)));
  // The lower bound of 2450 ms leaves 50 ms below the 2500 requested for differences between the
  // clocks.
  const double elapsed = net_test::millisecondsSince(started);
  // Well short of the 60 s a request without its own time-out waits, with
  // room for a loaded machine.
  EXPECT_GE(elapsed, 2450.0);
  EXPECT_LT(elapsed, 8000.0);
  // "open" comes from the start of the load and not from an answer. -1001 is the code that
  // libcurl's CURLE_OPERATION_TIMEDOUT maps to.
  EXPECT_EQ(stream->log, (std::vector<std::string>{"open", "error:-1001"}));
}

TEST_F(PlatformURLStreamTest, ACredentialChallengeOfTheServerARedirectLedToIsNotAnswered) {
  url_test::CannedServer other(
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"other\"\r\nContent-Length: 0\r\n"
      "Connection: close\r\n\r\n");
  url_test::CannedServer first("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(other.port()) +
                     "/login\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  CurlNetworkThread network;
  auto stream = makeStream(network);
  setup(*stream, "http://127.0.0.1:" + std::to_string(first.port()) + "/start");
  // The credentials belong to the server first asked. They are put in after setup, directly into
  // the stream.
  stream->m_userName = "sprax";
  stream->m_password = "secret";
  ASSERT_TRUE(stream->startRequest(true));
  ASSERT_TRUE(url_test::pumpUntilEnded(manager, *stream));
  EXPECT_EQ(stream->m_httpStatus, 401);
  // The transfer itself worked, so there is no transport code to report: an HTTP failure ends in
  // "error:0" and the status has to be read from m_httpStatus.
  EXPECT_EQ(stream->log.back(), "error:0");
  const std::vector<std::string> seen = other.requests();
  // Without a recorded request the loop below would check nothing and the test would pass for the
  // wrong reason.
  ASSERT_FALSE(seen.empty());
  for (const std::string& request : seen) EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
}

TEST_F(PlatformURLStreamTest, ACookieOfTheHeaderTextStaysWithItsServerAcrossRedirects) {
  url_test::CannedServer other("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  url_test::CannedServer first("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(other.port()) +
                     "/next\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  CurlNetworkThread network;
  auto stream = makeStream(network);
  URLStream::Request request;
  request.requestHeaders = "t\r\nCookie: session=secret\r\nX-Custom: 1";
  setup(*stream, "http://127.0.0.1:" + std::to_string(first.port()) + "/start", request);
  stream->trusted = true;  // application content: custom headers follow redirects
  ASSERT_TRUE(stream->startRequest(true));
  ASSERT_TRUE(url_test::pumpUntilEnded(manager, *stream));
  EXPECT_EQ(stream->log.back(), "complete");
  const std::vector<std::string> sent = first.requests(), seen = other.requests();
  ASSERT_EQ(sent.size(), 1u);
  // The first server has to get the cookie; otherwise its absence at the second would prove
  // nothing.
  EXPECT_NE(sent[0].find("Cookie: session=secret"), std::string::npos) << sent[0];
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].find("session=secret"), std::string::npos) << seen[0];
  // The other custom header does arrive, so the cookie was taken out by itself and not lost with
  // the whole header text.
  EXPECT_NE(seen[0].find("X-Custom: 1"), std::string::npos) << seen[0];
}

// A one-file FTP server on a thread for one session in passive mode: it
// answers the commands libcurl sends and serves `content` for any RETR.
class OneFileFtpServer {
 public:
  explicit OneFileFtpServer(std::string content) : m_content(std::move(content)) {
    // Started in the constructor body, when the listener and the content that serve() reads are
    // already in place.
    m_thread = std::thread([this] { serve(); });
  }
  // Waits for serve() to return. That happens at QUIT, when the control connection closes, or
  // after 5 s without input, so the join does not hang on a client that went quiet.
  ~OneFileFtpServer() { m_thread.join(); }
  [[nodiscard]] std::uint16_t port() const { return m_listener.port; }

 private:
  // False on a time-out as well as on an error; the callers treat both as the end of the session.
  static bool waitReadable(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, 5000) > 0;
  }
  static void say(int fd, const std::string& line) {
    // MSG_NOSIGNAL keeps a client that has already closed from ending the test program with
    // SIGPIPE. The lost reply itself is ignored.
    static_cast<void>(::send(fd, line.data(), line.size(), MSG_NOSIGNAL));
  }
  void serve() {
    if (!waitReadable(m_listener.socket.fd)) return;
    net_test::Descriptor control(m_listener.accept());
    if (control.fd == -1) return;
    // Opened before the greeting, so its port is known when EPSV is answered. The kernel completes
    // the client's data connection even though accept is called later, at RETR.
    net_test::LoopbackListener data;
    say(control.fd, "220 ready\r\n");
    // TCP keeps no command boundaries: one recv may bring half a command or several. "USER
    // a\r\nPA" yields USER and leaves "PA" here for the next read.
    std::string pending;
    char buffer[512];
    while (waitReadable(control.fd)) {
      const ssize_t got = ::recv(control.fd, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      pending.append(buffer, std::size_t(got));
      for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
        const std::string command = pending.substr(0, end);
        pending.erase(0, end + 2);
        // For a command without an argument find gives npos, and substr then returns the whole
        // text, so "PWD" is matched too.
        const std::string verb = command.substr(0, command.find(' '));
        if (verb == "USER") {
          say(control.fd, "331 password please\r\n");
        } else if (verb == "PASS") {
          say(control.fd, "230 welcome\r\n");
        } else if (verb == "PWD") {
          say(control.fd, "257 \"/\"\r\n");
        } else if (verb == "EPSV") {
          // The extended reply carries a port and no address; the client connects to the host it
          // already talks to.
          say(control.fd, "229 Entering Extended Passive Mode (|||" + std::to_string(data.port) + "|)\r\n");
        } else if (verb == "SIZE") {
          say(control.fd, "213 " + std::to_string(m_content.size()) + "\r\n");
        } else if (verb == "RETR") {
          // The client connects to the port it got from EPSV, so a connection is expected to be
          // waiting here. The wait is limited in case none comes.
          if (!waitReadable(data.socket.fd)) return;
          net_test::Descriptor transfer(data.accept());
          say(control.fd, "150 here it comes\r\n");
          say(transfer.fd, m_content);
          // In FTP's stream mode the closing of the data connection marks the end of the file, so
          // it is closed before the 226 that reports success.
          transfer.reset();
          say(control.fd, "226 done\r\n");
        } else if (verb == "QUIT") {
          say(control.fd, "221 bye\r\n");
          return;
        } else {
          // Enough for commands that just need a positive answer, such as TYPE.
          say(control.fd, "200 ok\r\n");
        }
      }
    }
  }

  // The thread is declared last because it uses the two members above it from its first moment.
  net_test::LoopbackListener m_listener;
  std::string m_content;
  std::thread m_thread;
};

TEST_F(PlatformURLStreamTest, AnFtpLoadDeliversItsFile) {
  // Declared first and so destroyed last, after the stream and the network thread that are its
  // client.
  OneFileFtpServer server("hello over ftp\n");
  CurlNetworkThread network;
  auto stream = makeStream(network);
  setup(*stream, "ftp://127.0.0.1:" + std::to_string(server.port()) + "/hello.txt");
  ASSERT_TRUE(stream->startRequest(true));
  ASSERT_TRUE(url_test::pumpUntilEnded(manager, *stream));
  EXPECT_EQ(stream->text(), "hello over ftp\n");
  EXPECT_EQ(stream->log.back(), "complete");
  stream.reset();
}

// ---- against the test script's nginx ----

class PlatformURLStreamServerTest : public PlatformURLStreamTest {
 protected:
  void SetUp() override {
    server = url_test::HttpServer::fromEnvironment();
    if (server.found()) {
      // Made here and not as a plain member, because the CA file is known only once the server has
      // been found.
      network = std::make_unique<CurlNetworkThread>(CurlSettings{server.caFile});
      return;
    }
    // On a CI machine a missing server is an error; skipping there would let these tests drop out
    // unnoticed.
    if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
    // A skip or a fatal failure in SetUp keeps the test body from running, so the bodies can use
    // network without checking it for null.
    GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
  }
  // Loads url to its end.
  std::unique_ptr<RecordingStream> load(const std::string& url, URLStream::Request request = {},
                                        std::int32_t swfVersion = 10) {
    auto stream = makeStream(*network);
    // The parameter replaces whatever version the caller put into the request.
    request.swfVersion = swfVersion;
    setup(*stream, url, request);
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns a stream.
    EXPECT_TRUE(stream->startRequest(true)) << url;
    EXPECT_TRUE(url_test::pumpUntilEnded(manager, *stream)) << url;
    return stream;
  }

  url_test::HttpServer server;
  std::unique_ptr<CurlNetworkThread> network;
};

TEST_F(PlatformURLStreamServerTest, TenMegabytesArriveByteExactInOrder) {
  const std::string url = server.url("/big.bin");
  auto stream = load(url);
  const std::vector<std::uint8_t> expected = server.file("big.bin");
  // Checks the fixture file itself: 10 * 1024 * 1024 is the 10485760 in the expected log.
  ASSERT_EQ(expected.size(), 10u * 1024 * 1024);
  EXPECT_TRUE(stream->data == expected);
  EXPECT_EQ(stream->log, (std::vector<std::string>{"open", "length:10485760", "status:200", "final:" + url, "data",
                                                   "complete"}));
  EXPECT_EQ(stream->m_httpStatus, 200);
  // The header block has to stay readable after the load has ended.
  ASSERT_NE(stream->responseHeaders(), nullptr);
  std::string length;
  EXPECT_TRUE(stream->responseHeaders()->getHeaderValue("Content-Length", length));
  EXPECT_EQ(length, "10485760");
}

TEST_F(PlatformURLStreamServerTest, ANotFoundBodyReachesOnlyNewerContentAndTheLoadFails) {
  const std::string url = server.url("/missing");
  // Version 9 hears of the status but gets neither "length" nor "data". Version 10 gets the 14
  // bytes of the body. Both loads still end as failures.
  auto older = load(url, {}, 9);
  EXPECT_EQ(older->log, (std::vector<std::string>{"open", "status:404", "final:" + url, "error:0"}));
  EXPECT_TRUE(older->data.empty());
  auto newer = load(url, {}, 10);
  EXPECT_EQ(newer->log, (std::vector<std::string>{"open", "length:14", "status:404", "final:" + url, "data", "error:0"}));
  EXPECT_EQ(newer->text(), "no such thing\n");
  URLStream::Request anyStatus;
  auto delivered = makeStream(*network);
  delivered->m_deliverAnyStatus = true;
  setup(*delivered, url);
  delivered->m_deliverAnyStatus = true;
  ASSERT_TRUE(delivered->startRequest(true));
  ASSERT_TRUE(url_test::pumpUntilEnded(manager, *delivered));
  // With m_deliverAnyStatus set, the same 404 ends in "complete".
  EXPECT_EQ(delivered->log.back(), "complete");
}

TEST_F(PlatformURLStreamServerTest, RedirectsAreFollowedByTheStreamsRules) {
  auto found = load(server.url("/found"));
  EXPECT_EQ(found->text(), "hello from nginx\n");
  EXPECT_EQ(found->m_httpStatus, 200);
  EXPECT_EQ(found->log.back(), "complete");
  // Entry 3 follows "open", "length" and "status". It names the target of the redirect and not the
  // URL that was asked for.
  EXPECT_EQ(found->log[3], "final:" + server.url("/hello.txt"));

  // Not following: the 302 is the final response, and no success.
  auto stream = makeStream(*network);
  URLStream::Request request;
  request.followRedirects = false;
  setup(*stream, server.url("/found"), request);
  ASSERT_TRUE(stream->startRequest(true));
  ASSERT_TRUE(url_test::pumpUntilEnded(manager, *stream));
  EXPECT_EQ(stream->m_httpStatus, 302);
  EXPECT_EQ(stream->log.back(), "error:0");
}

TEST_F(PlatformURLStreamServerTest, APostAnswered303GoesOnAsGetAnd307IsNotFollowed) {
  URLStream::Request post;
  post.method = "POST";
  // Nothing but the pointer is set, so the body's length comes from its terminating zero; the
  // server's echo below reports 7.
  post.body = reinterpret_cast<const std::uint8_t*>("a=1&b=2");
  auto seeOther = load(server.url("/see-other"), post);
  // The stream's own method changes with the redirect. The empty length in the echo shows that the
  // body was dropped along with POST.
  EXPECT_EQ(seeOther->m_method, "GET");
  EXPECT_NE(seeOther->text().find("method=GET\n"), std::string::npos) << seeOther->text();
  EXPECT_NE(seeOther->text().find("length=\n"), std::string::npos) << seeOther->text();
  EXPECT_EQ(seeOther->log.back(), "complete");

  auto temporary = load(server.url("/temporary"), post);
  // A 307 asks for the same POST to be sent again elsewhere. The stream does not do so: the 307
  // stays the final response and the method stays POST.
  EXPECT_EQ(temporary->m_httpStatus, 307);
  EXPECT_EQ(temporary->m_method, "POST");
  EXPECT_EQ(temporary->log.back(), "error:0");

  // The POST itself reached the server with its body and form type.
  auto echoed = load(server.url("/echo"), post);
  EXPECT_NE(echoed->text().find("method=POST\n"), std::string::npos);
  EXPECT_NE(echoed->text().find("type=application/x-www-form-urlencoded\nlength=7\n"), std::string::npos)
      << echoed->text();
}

TEST_F(PlatformURLStreamServerTest, BasicAuthenticationAnswersAChallengeOnce) {
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    bool authenticate;
    std::int32_t status;
    const char* last;
  };
  // Only matching credentials with authentication switched on get through. A wrong password ends
  // with the second 401 instead of being tried again, and correct credentials are of no use when
  // authenticate is false.
  const Case cases[] = {
      {"credentials", "sprax", "secret", true, 200, "complete"},
      {"none", "", "", true, 401, "error:0"},
      {"wrong_password", "sprax", "wrong", true, 401, "error:0"},
      {"authentication_off", "sprax", "secret", false, 401, "error:0"},
  };
  for (const Case& c : cases) {
    auto stream = makeStream(*network);
    URLStream::Request request;
    request.authenticate = c.authenticate;
    setup(*stream, server.url("/protected.txt"), request);
    // Filled in after setup and before the start, the same order as in the redirect test above.
    stream->m_userName = c.user;
    stream->m_password = c.password;
    ASSERT_TRUE(stream->startRequest(true));
    ASSERT_TRUE(url_test::pumpUntilEnded(manager, *stream)) << c.name;
    EXPECT_EQ(stream->m_httpStatus, c.status) << c.name;
    EXPECT_EQ(stream->log.back(), c.last) << c.name;
    if (c.status == 200) EXPECT_EQ(stream->text(), "welcome\n");
  }
}

TEST_F(PlatformURLStreamServerTest, TlsWithTheTestCaWorksAndAForeignCaFails) {
  auto trusted = load(server.secureURL("/"));
  EXPECT_EQ(trusted->text(), "sprax test server\n");
  EXPECT_EQ(trusted->log.back(), "complete");

  // A second network thread with another CA file, since the CA belongs to the thread's settings
  // and not to the single stream.
  CurlNetworkThread foreign(CurlSettings{server.foreignCaFile});
  auto stream = makeStream(foreign);
  setup(*stream, server.secureURL("/"));
  ASSERT_TRUE(stream->startRequest(true));
  ASSERT_TRUE(url_test::pumpUntilEnded(manager, *stream));
  // The handshake fails before a request is sent, so no status and no final URL appear between the
  // two entries.
  EXPECT_EQ(stream->log, (std::vector<std::string>{"open", "error:-1202"}));
  EXPECT_EQ(stream->getErrorCode(), url_error::kCertificateUntrusted);
}

TEST_F(PlatformURLStreamServerTest, TheServerSeesAgentVersionAndReferer) {
  auto plain = load(server.url("/echo"));
  // The echo page answers in lines of "name=value". Including the line break in the search makes
  // the comparison cover the whole value and not just its beginning.
  EXPECT_NE(plain->text().find(std::string("agent=") + PlatformURLStream::kDefaultUserAgent + "\n"), std::string::npos);
  EXPECT_NE(plain->text().find("version=10,1,0,0\n"), std::string::npos);
  EXPECT_NE(plain->text().find("referer=\n"), std::string::npos);

  struct Case {
    const char* name;
    const char* requester;
    bool headerReferer;
    std::string expected;
  };
  // The rules of the referrer test above, this time read from what the server received: the
  // requester's URL, nothing for https or local content, and the script's line for the
  // application.
  const Case cases[] = {
      {"remote", "http://a.example/movie.swf", false, "http://a.example/movie.swf"},
      {"https_content", "https://a.example/movie.swf", false, ""},
      {"local_file", "file:///movie.swf", false, ""},
      {"application", "app:/main.swf", true, "http://script.example/"},
  };
  for (const Case& c : cases) {
    auto stream = makeStream(*network);
    URLStream::Request request;
    request.requestHeaders = "t\r\nReferer: http://script.example/";
    request.userAgent = "sprax-test-agent";
    request.swfVersion = 10;
    setup(*stream, server.url("/echo"), request);
    stream->requester = c.requester;
    stream->headerRefererAllowed = c.headerReferer;
    ASSERT_TRUE(stream->startRequest(true));
    ASSERT_TRUE(url_test::pumpUntilEnded(manager, *stream)) << c.name;
    EXPECT_NE(stream->text().find("referer=" + c.expected + "\n"), std::string::npos) << c.name << "\n" << stream->text();
    EXPECT_NE(stream->text().find("agent=sprax-test-agent\n"), std::string::npos) << c.name;
  }
}

TEST_F(PlatformURLStreamServerTest, AuthorizationStaysWithItsServerAcrossRedirects) {
  struct Case {
    const char* name;
    std::string url;
    std::string expected;
  };
  // Both URLs answer with a redirect. The header survives the one that stays on the server, while
  // the one that starts under the name localhost leads elsewhere and arrives with an empty value.
  const Case cases[] = {
      {"same_server", server.url("/found").replace(server.url("/found").find("/found"), 6, "/see-other"), "Basic c3ByYXg6c2VjcmV0"},
      {"other_server", server.url("/elsewhere", "localhost"), ""},
  };
  for (const Case& c : cases) {
    auto stream = makeStream(*network);
    URLStream::Request request;
    request.requestHeaders = "t\r\nAuthorization: Basic c3ByYXg6c2VjcmV0";
    request.swfVersion = 10;
    setup(*stream, c.url, request);
    stream->trusted = true;  // application content: custom headers follow redirects
    ASSERT_TRUE(stream->startRequest(true));
    ASSERT_TRUE(url_test::pumpUntilEnded(manager, *stream)) << c.name;
    EXPECT_EQ(stream->log.back(), "complete") << c.name;
    EXPECT_NE(stream->text().find("authorization=" + c.expected + "\n"), std::string::npos) << c.name << "\n"
                                                                                            << stream->text();
  }
  // Remote content with custom headers: a redirect to another server needs
  // a decision, which this stream (no requesting context) cannot get, so it
  // fails.
  auto stream = makeStream(*network);
  URLStream::Request request;
  request.requestHeaders = "t\r\nX-Custom: 1";
  setup(*stream, server.url("/elsewhere", "localhost"), request);
  ASSERT_TRUE(stream->startRequest(true));
  ASSERT_TRUE(url_test::pumpUntilEnded(manager, *stream));
  // The trusted flag is not set on this stream, which is the difference from the cases above,
  // where the same redirect was followed.
  EXPECT_EQ(stream->log.back(), "error:0");
  EXPECT_TRUE(stream->data.empty());
}

TEST_F(PlatformURLStreamServerTest, LineBreaksInTheUserAgentAddNoHeader) {
  URLStream::Request request;
  // Sent as written, the CR LF would end the User-Agent line and make the rest a header of its
  // own.
  request.userAgent = "agent\r\nX-Custom: injected";
  auto stream = load(server.url("/echo"), request);
  EXPECT_EQ(stream->log.back(), "complete");
  // An empty value in the echo means that the server saw no X-Custom header at all.
  EXPECT_NE(stream->text().find("custom=\n"), std::string::npos) << stream->text();
}

TEST_F(PlatformURLStreamServerTest, AStreamThatIsNotPumpedHoldsAtMostFourBlocks) {
  auto stream = makeStream(*network);
  setup(*stream, server.url("/big.bin"));
  ASSERT_TRUE(stream->startRequest(true));
  // Long enough for a local server to send far more than four blocks if nothing held the transfer
  // back.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The response and at most four blocks wait; the transfer is paused.
  EXPECT_LE(manager.queuedMessageCount(), 1u + PlatformURLStream::kMaxQueuedBlocks);
  // Pumping frees places in the queue and the transfer goes on. The comparison that follows shows
  // that the pause lost and repeated nothing.
  ASSERT_TRUE(url_test::pumpUntilEnded(manager, *stream));
  EXPECT_TRUE(stream->data == server.file("big.bin"));
}

TEST_F(PlatformURLStreamServerTest, ClosingAStreamMidwayStopsItsTransfer) {
  auto stream = makeStream(*network);
  setup(*stream, server.url("/big.bin"));
  ASSERT_TRUE(stream->startRequest(true));
  // Lets blocks queue up without being handled, so the close has waiting messages to deal with.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stream->closeOperation();
  // Delivers whatever is still queued. After the close none of it may reach the stream, so the log
  // stays at the "open" from the start.
  manager.processMessages(100);
  EXPECT_TRUE(stream->data.empty());
  EXPECT_EQ(stream->log, (std::vector<std::string>{"open"}));
  stream.reset();  // the network thread may still hold the transfer's events
  // Leaves time for late events of the transfer to arrive while the network thread still runs and
  // the stream is already gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Records the thread each block of data was delivered on.
class ThreadRecordingStream final : public RecordingStream {
 public:
  using RecordingStream::RecordingStream;
  void notifyData(const std::uint8_t* bytes, std::int32_t length) override {
    threads.insert(std::this_thread::get_id());
    // Passes the block on, so data and log are filled as in a plain RecordingStream.
    RecordingStream::notifyData(bytes, length);
  }
  std::set<std::thread::id> threads;
};

TEST_F(PlatformURLStreamServerTest, ASynchronousLoadEndsInsideItsStartOnTheStartingThread) {
  struct Case {
    const char* name;
    const char* path;
    const char* file;  // what arrives
    bool background;
  };
  const Case cases[] = {
      {"big_file", "/big.bin", "big.bin", false},
      {"redirect_on_a_background_thread", "/found", "hello.txt", true},
  };
  for (const Case& c : cases) {
    auto stream = std::make_unique<ThreadRecordingStream>(manager, nullptr, *network);
    stream->m_managed = false;
    URLStream::Request request;
    request.synchronous = true;
    request.swfVersion = 10;
    setup(*stream, server.url(c.path), request);
    bool started = false;
    std::thread::id starter;
    // Used directly or as the body of a thread, so both cases run the same code; the starter's id
    // is taken on the thread that makes the call.
    auto run = [&] {
      starter = std::this_thread::get_id();
      started = stream->startRequest(true);
    };
    if (c.background) {
      // Joined within the same statement, so started, starter and the stream's records can be read
      // afterwards without a lock.
      std::thread(run).join();
    } else {
      run();
    }
    EXPECT_TRUE(started) << c.name;
    // Nothing was left for the player's pump: the load ended in the call.
    EXPECT_TRUE(stream->ended()) << c.name;
    EXPECT_EQ(manager.queuedMessageCount(), 0u) << c.name;
    EXPECT_EQ(stream->log.back(), "complete") << c.name;
    // Equality with a set of one id demands two things: at least one block was delivered, and no
    // block came in on another thread, such as the network's.
    EXPECT_EQ(stream->threads, std::set<std::thread::id>{starter}) << c.name;
    EXPECT_TRUE(stream->data == server.file(c.file)) << c.name;
  }
}

}  // namespace
