// tests/api/files/filereference/file_reference_upload_test.cpp: uploads to
// the test script's nginx, whose /upload location keeps each body in a file
// and answers its path: the body is read back with Python's email parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "api/files/filereference/multipart_upload.h"

#include "tests/api/files/filereference/file_reference_test_support.h"
#include "platform/host/file_system_calls.h"
#include "tests/net/transport/socket/loopback_support.h"
#include "tests/net/transport/url/url_test_server.h"

using namespace filereference_test;

namespace {

// Splits a kept multipart body into name -> (filename, value) lines,
// through Python's email parser.
constexpr const char* kParser = R"PY(
import sys, email, email.policy
raw = open(sys.argv[1], 'rb').read()
boundary = sys.argv[2]
msg = email.message_from_bytes(b'Content-Type: multipart/form-data; boundary="' + boundary.encode() + b'"\r\n\r\n' + raw, policy=email.policy.HTTP)
out = open(sys.argv[3], 'wb')
for part in msg.iter_parts():
    name = part.get_param('name', header='content-disposition')
    filename = part.get_filename() or ''
    body = part.get_payload(decode=True)
    out.write(('%s|%s|%d\n' % (name, filename, len(body))).encode())
    open(sys.argv[3] + '.' + name.replace('/', '_'), 'wb').write(body)
)PY";

class FileReferenceUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = url_test::HttpServer::fromEnvironment();
    if (!server.found()) {
      if (std::getenv("CI") != nullptr) FAIL() << "the test HTTP server is not running";
      GTEST_SKIP() << "no test HTTP server (start it with .ci/test_servers.sh)";
    }
  }
  FileReference* chosen(const std::string& name, const std::string& contents, RecordingOwner& who) {
    FileReference* ref = manager.createFileReference(&who, true);
    ref->setPath(dir.file(name, contents));
    ref->m_fileState = FileReference::kChosenForReading;
    ref->beginOperation(FileReference::kBrowseOrUpload);
    return ref;
  }
  bool upload(FileReference* ref, RecordingOwner& who, const std::string& path) {
    ref->m_url = server.url(path);
    ref->startUploadCheck();
    return pumpUntil(manager, [&] {
      return !who.events.empty() &&
             (who.events.back().rfind("uploaded", 0) == 0 || who.events.back().rfind("failed", 0) == 0);
    });
  }
  // "name|filename|length" lines of the kept body; the parts' bodies in
  // parsed + "." + name.
  std::string parse(const std::string& kept, const std::string& boundary) {
    const std::string script = dir.file("parse.py", kParser);
    parsed = dir.path + "/parsed";
    const std::string command = "python3 " + script + " " + kept + " '" + boundary.substr(0) + "' " + parsed;
    if (std::system(command.c_str()) != 0) return "python failed";
    return readFile(parsed);
  }

  url_test::HttpServer server;
  ScratchDir dir;
  TestHost host;
  PlatformFileReferenceManager manager{host};
  RecordingOwner owner;
  std::string parsed;
};

}  // namespace

TEST_F(FileReferenceUploadTest, AFileArrivesAsTheFormsPartsWithItsEvents) {
  const std::string contents("line one\r\n--not a boundary\r\n\0binary\xff", 37);
  FileReference* ref = chosen("a.txt", contents, owner);
  ref->m_postData = "a=1&b&c=3";
  ASSERT_TRUE(upload(ref, owner, "/upload"));
  ASSERT_GE(owner.events.size(), 3u);
  EXPECT_EQ(owner.events.front(), "event:6:0");
  EXPECT_EQ(owner.events[1].rfind("progress:", 0), 0u);
  EXPECT_EQ(owner.events.back(), "uploaded:200");
  EXPECT_EQ(owner.holds, 0);
  EXPECT_EQ(ref->operation(), FileReference::kNoOperation);

  const std::string& boundary = ref->m_lastBoundary;
  EXPECT_EQ(boundary.size(), 40u);
  EXPECT_EQ(boundary.substr(0, 10), std::string(10, '-'));
  const std::string kept = owner.last.response;
  EXPECT_EQ(parse(kept, boundary),
            "Filename||5\na||1\nc||1\nFiledata|a.txt|" + std::to_string(contents.size()) + "\nUpload||12\n");
  EXPECT_EQ(readFile(parsed + ".Filename"), "a.txt");
  EXPECT_EQ(readFile(parsed + ".Filedata"), contents);  // byte for byte, as cmp compares
  EXPECT_EQ(readFile(parsed + ".Upload"), "Submit Query");
  EXPECT_EQ(readFile(parsed + ".c"), "3");
  manager.destroyFileReference(ref);
}

TEST_F(FileReferenceUploadTest, AnEmptyFileSendsTheHeadAndTheTailOnly) {
  FileReference* ref = chosen("empty.txt", "", owner);
  ref->m_boundarySeed = 99;
  ASSERT_TRUE(upload(ref, owner, "/upload"));
  EXPECT_EQ(owner.events.back(), "uploaded:200");
  const std::string boundary = filereference::makeBoundary(99);
  const std::string body = readFile(owner.last.response);
  EXPECT_EQ(body, filereference::makeMultipartHead(boundary, "empty.txt", "Filedata", "") +
                      filereference::makeMultipartTail(boundary));
  manager.destroyFileReference(ref);
}

TEST_F(FileReferenceUploadTest, HostileNamesStayInsideTheirQuotedValues) {
  // A quote, CR and LF in the file name, the field name and a variable name.
  FileReference* ref = chosen("x", "data", owner);
  ref->setPath(dir.file("q\"\r\nX-Evil 1.txt", "data"));
  ref->m_uploadFieldName = "F\"\r\nX-Evil: 2";
  ref->m_postData = "v%22%0D%0AX-Evil%3A%203=1";
  ASSERT_TRUE(upload(ref, owner, "/upload"));
  EXPECT_EQ(owner.events.back(), "uploaded:200");
  const std::string parts = parse(owner.last.response, ref->m_lastBoundary);
  EXPECT_EQ(parts,
            "Filename||22\nv%22%0D%0AX-Evil: 3||1\nF%22%0D%0AX-Evil: 2|q%22%0D%0AX-Evil 1.txt|4\nUpload||12\n");
  manager.destroyFileReference(ref);
}

TEST_F(FileReferenceUploadTest, TheCallersHeadersAndMethodAreCheckedBeforeTheyAreSent) {
  // /echo answers what it got; a header line with a bare CR is refused.
  struct Case {
    std::string headers;
    std::string method;
    std::string expect;
  };
  for (const Case& c : {Case{"X-Custom: fine", "", "custom=fine\n"}, Case{"X-Custom: a\rb", "", "custom=\n"},
                        Case{"", "PUT", "method=PUT\n"}}) {
    RecordingOwner who;
    FileReference* ref = chosen("h.txt", "abc", who);
    ref->m_requestHeaders = c.headers;
    ref->m_method = c.method;
    ref->m_unencoded = !c.method.empty();
    ASSERT_TRUE(upload(ref, who, "/echo"));
    EXPECT_NE(who.last.response.find(c.expect), std::string::npos) << who.last.response;
    manager.destroyFileReference(ref);
  }
}

TEST_F(FileReferenceUploadTest, FailuresAndRefusalsEndTheUpload) {
  FileReference* ref = chosen("a.txt", "abc", owner);
  ASSERT_TRUE(upload(ref, owner, "/missing"));
  EXPECT_EQ(owner.events.back(), "failed:404");
  EXPECT_EQ(owner.last.status, 404);
  manager.destroyFileReference(ref);

  // Refused by the security decision: kind 7, code -6, nothing sent.
  RecordingOwner refused;
  host.allow = false;
  FileReference* other = chosen("a.txt", "abc", refused);
  other->m_url = server.url("/upload");
  other->startUploadCheck();
  EXPECT_EQ(refused.events, std::vector<std::string>{"event:7:-6"});
  EXPECT_EQ(refused.holds, 0);
  EXPECT_FALSE(manager.isActive(other));
  manager.destroyFileReference(other);

  // A cancelled upload reports nothing and releases its owner.
  RecordingOwner cancelled;
  host.allow = true;
  FileReference* third = chosen("a.txt", std::string(1 << 20, 'z'), cancelled);
  third->m_url = server.url("/upload");
  third->startUploadCheck();
  third->m_cancelled = true;
  third->cancelUpload();
  for (int i = 0; i < 5; ++i) manager.poll();
  EXPECT_EQ(cancelled.events, std::vector<std::string>{});
  EXPECT_EQ(cancelled.holds, 0);
  manager.destroyFileReference(third);
}

namespace {

// One request: the server takes its header, then reads none of its body
// until released, so the sender stalls with most of a large file unread;
// it answers 200 only to a body of the announced length.
struct StallingServer {
  StallingServer() {
    // A small receive window keeps the unread part of the body large.
    const int window = 16384;
    ::setsockopt(listener.socket.fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    thread = std::thread([this] { serve(); });
  }
  ~StallingServer() {
    released = true;
    if (thread.joinable()) thread.join();
  }
  void serve() {
    net_test::Descriptor connection(listener.accept());
    std::string request;
    char buffer[65536];
    std::size_t headerEnd = std::string::npos;
    while (headerEnd == std::string::npos) {
      const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, std::size_t(n));
      headerEnd = request.find("\r\n\r\n");
    }
    const std::size_t at = request.find("Content-Length: ");
    announced = at < headerEnd ? std::stoul(request.substr(at + 16)) : 0;
    body = request.substr(headerEnd + 4);
    headerRead = true;
    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (body.size() < announced) {
      const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      body.append(buffer, std::size_t(n));
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    ::send(connection.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  net_test::LoopbackListener listener;
  std::thread thread;
  std::atomic<bool> headerRead{false};
  std::atomic<bool> released{false};
  std::size_t announced = 0;
  std::string body;  // the server thread's until it is joined
};

// Reads of the file past its first MiB fail as a bad disk fails them.
struct FailingReads final : host::FileSystemCalls {
  ssize_t readAt(int fd, void* buffer, std::size_t length, off_t offset) override {
    if (offset >= (1 << 20)) {
      errno = EIO;
      return -1;
    }
    return host::FileSystemCalls::readAt(fd, buffer, length, offset);
  }
};

}  // namespace

// The file is read while it is sent: its size is the one it had when the
// upload started. A file that shrinks, or cannot be read, fails the upload
// (an I/O error, no completion) instead of sending a short body; one that
// grows sends the bytes it had.
TEST(FileReferenceStreamedUploadTest, AFileThatChangesWhileItIsSentNeverGivesAShortBody) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;  // while the sender stalls
    bool failReads;
    bool completes;
  };
  const Case cases[] = {
      {"shrinks", [](const std::string& path) { std::filesystem::resize_file(path, 1 << 20); }, false, false},
      {"grows", [](const std::string& path) { std::ofstream(path, std::ios::app) << std::string(1 << 20, 'g'); },
       false, true},
      {"unreadable", [](const std::string&) {}, true, false},
  };
  std::string contents(12 << 20, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = char(i * 13 + (i >> 16));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    TestHost host;
    PlatformFileReferenceManager manager{host};
    RecordingOwner owner;
    StallingServer server;
    ASSERT_NE(server.listener.port, 0);
    FailingReads failing;
    std::optional<host::ScopedFileSystemCalls> calls;
    if (c.failReads) calls.emplace(failing);

    FileReference* ref = manager.createFileReference(&owner, true);
    ref->setPath(dir.file("big.bin", contents));
    ref->m_fileState = FileReference::kChosenForReading;
    ref->m_boundarySeed = 7;
    ASSERT_TRUE(ref->beginOperation(FileReference::kBrowseOrUpload));
    ref->m_url = "http://127.0.0.1:" + std::to_string(server.listener.port) + "/up";
    ref->startUploadCheck();
    ASSERT_TRUE(pumpUntil(manager, [&] { return server.headerRead.load(); }));
    c.change(ref->path());
    server.released = true;
    ASSERT_TRUE(pumpUntil(manager, [&] {
      return !owner.events.empty() &&
             (owner.events.back().rfind("uploaded", 0) == 0 || owner.events.back().rfind("failed", 0) == 0);
    }));
    server.thread.join();
    calls.reset();

    EXPECT_EQ(owner.events.front(), "event:6:0");
    EXPECT_EQ(owner.events.back(), c.completes ? "uploaded:200" : "failed:0");
    EXPECT_EQ(std::count(owner.events.begin(), owner.events.end(), "uploaded:200"), c.completes ? 1 : 0);
    EXPECT_EQ(owner.holds, 0);
    EXPECT_EQ(ref->operation(), FileReference::kNoOperation);
    const std::string boundary = filereference::makeBoundary(7);
    const std::string sent = filereference::makeMultipartHead(boundary, "big.bin", "Filedata", "") + contents +
                             filereference::makeMultipartTail(boundary);
    EXPECT_EQ(server.announced, sent.size());
    if (c.completes) {
      EXPECT_TRUE(server.body == sent);
    } else {
      EXPECT_LT(server.body.size(), sent.size());
    }
    manager.destroyFileReference(ref);
  }
}

namespace {

// One request, answered 200 as soon as its body is in.
struct PromptServer {
  PromptServer() {
    thread = std::thread([this] { serve(); });
  }
  ~PromptServer() {
    if (thread.joinable()) thread.join();
  }
  void serve() {
    net_test::Descriptor connection(listener.accept());
    std::string request;
    char buffer[65536];
    std::size_t headerEnd = std::string::npos;
    std::size_t length = 0;
    while (headerEnd == std::string::npos || request.size() < headerEnd + 4 + length) {
      const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, std::size_t(n));
      if (headerEnd != std::string::npos) continue;
      headerEnd = request.find("\r\n\r\n");
      const std::size_t at = request.find("Content-Length: ");
      if (headerEnd != std::string::npos && at < headerEnd) length = std::stoul(request.substr(at + 16));
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    ::send(connection.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    answered = true;
  }

  net_test::LoopbackListener listener;
  std::thread thread;
  std::atomic<bool> answered{false};
};

}  // namespace

// The answer arrives while the "open" listener runs: the upload still ends
// with the status of that answer, not as a failure with status 0.
TEST(FileReferencePromptUploadTest, AnAnswerDuringTheOpenListenerEndsTheUploadWithItsStatus) {
  ScratchDir dir;
  TestHost host;
  PlatformFileReferenceManager manager{host};
  RecordingOwner owner;
  PromptServer server;
  ASSERT_NE(server.listener.port, 0);
  owner.duringEvent = [&](std::int32_t kind) {
    if (kind != 6) return;
    for (int k = 0; k < 500 && !server.answered.load(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Time for the network thread to take the answer in.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  FileReference* ref = manager.createFileReference(&owner, true);
  ref->setPath(dir.file("small.txt", "payload"));
  ref->m_fileState = FileReference::kChosenForReading;
  ASSERT_TRUE(ref->beginOperation(FileReference::kBrowseOrUpload));
  ref->m_url = "http://127.0.0.1:" + std::to_string(server.listener.port) + "/up";
  ref->startUploadCheck();
  ASSERT_TRUE(pumpUntil(manager, [&] {
    return !owner.events.empty() &&
           (owner.events.back().rfind("uploaded", 0) == 0 || owner.events.back().rfind("failed", 0) == 0);
  }));
  EXPECT_TRUE(server.answered.load());
  EXPECT_EQ(owner.events.front(), "event:6:0");
  EXPECT_EQ(owner.events.back(), "uploaded:200");
  manager.destroyFileReference(ref);
}
