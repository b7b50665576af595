// Tests of sprax.filesystem.FileStream as script code uses it: the
// synchronous stream's buffering (runs end on 4096-byte boundaries, small
// writes wait for the posted flush, large ones go straight through) checked
// against a stdio reference; the argument checks; failures as error codes,
// thrown or as "ioError"; the asynchronous stream's events, read-ahead and
// queued writes with its worker thread; and the write-segment queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "api/files/file_object.h"
#include "api/files/file_stream_async.h"
#include "api/files/file_stream_object.h"
#include "api/files/file_write_queue.h"
#include "api/net/byte_array_object.h"
#include "tests/api/files/file_test_support.h"
#include "tests/api/net/async_operation_fixture.h"

namespace {

using namespace zemplar;
using files_test::readFile;
using files_test::writeFile;
using net_async_test::AsyncOperationTest;

constexpr std::uint32_t kByteArrayClass = 304;

// Records the sizes of the writes that reach the descriptors, from any
// thread.
class RecordingWrites : public host::FileSystemCalls {
 public:
  ssize_t writeAt(int fd, const void* b, std::size_t n, off_t o) override {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_sizes.push_back(n);
    }
    return FileSystemCalls::writeAt(fd, b, n, o);
  }
  std::vector<std::size_t> sizes() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_sizes;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::size_t> m_sizes;
};

// Counts the reads that reach the descriptors, from any thread, and holds
// the first one until the test releases it.
class GatedReads final : public host::FileSystemCalls {
 public:
  ~GatedReads() override { release(); }
  ssize_t readAt(int fd, void* b, std::size_t n, off_t o) override {
    ++reads;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_released; });
    lock.unlock();
    return FileSystemCalls::readAt(fd, b, n, o);
  }
  void release() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }
  std::atomic<int> reads{0};

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_released = false;
};

class FileStreamTest : public AsyncOperationTest {
 protected:
  std::string path(const std::string& name) { return dir.path + "/" + name; }
  FileObject* file(const std::string& name) {
    // A copy: a constant string would keep pointing into the temporary.
    const std::string full = path(name);
    String* text = f.p.core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(full.data()), std::int32_t(full.size()));
    ScriptObject* made = f.top->constructWithFormat<"S">(f.top->playerClass(FileObject::kPlayerClassId), text);
    return f.p.kept->keep(static_cast<FileObject*>(made));
  }
  FileStreamObject* stream() { return make<FileStreamObject>(FileStreamObject::kPlayerClassId); }
  FileStreamObject* opened(const std::string& name, const char* mode, bool async = false) {
    FileStreamObject* s = stream();
    call(s, async ? "openAsync" : "open", {file(name)->toAtom(), this->s(mode)});
    return s;
  }
  ByteArrayObject* bytes(const std::string& content) {
    auto* array = make<ByteArrayObject>(kByteArrayClass);
    for (char c : content) call(array, "writeByte", {i(std::uint8_t(c))});
    return array;
  }
  void writeBytes(FileStreamObject* s, const std::string& content) { call(s, "writeBytes", {bytes(content)->toAtom()}); }
  double number(ScriptObject* o, const char* name) { return f.p.core->toNumber(get(o, name)); }
  // The error id a property store throws, 0 when it does not.
  std::int32_t setThrows(ScriptObject* o, const char* name, Atom value) {
    return thrownId([&] { set(o, name, value); });
  }
  Atom n(double value) { return f.p.core->doubleToAtom(value); }
  // Pumps until an event of the type was recorded.
  bool pumpUntilEvent(const std::string& type) {
    return pumpUntil([&] {
      for (const std::string& e : events)
        if (e.rfind(type, 0) == 0) return true;
      return false;
    }, 5000);
  }

  TempDirectory dir;
};

// ---- synchronous ----

TEST_F(FileStreamTest, SmallWritesWaitForTheFlushMessage) {
  FileStreamObject* s = opened("a", "write");
  for (int k = 0; k < 3; ++k) call(s, "writeByte", {i(k + 1)});
  EXPECT_EQ(number(s, "position"), 3);
  EXPECT_EQ(readFile(path("a")).size(), 0u);
  pumpFor(20);
  EXPECT_EQ(readFile(path("a")), std::string("\1\2\3"));
}

TEST_F(FileStreamTest, RunsEndOnBlockBoundariesAndLargeWritesGoStraightThrough) {
  FileStreamObject* s = opened("a", "update");
  set(s, "position", n(4000));
  writeBytes(s, std::string(200, 'x'));
  // 96 bytes reach the boundary at 4096 and are written; 104 wait.
  EXPECT_EQ(readFile(path("a")).size(), 4096u);
  call(s, "close");
  EXPECT_EQ(readFile(path("a")).size(), 4200u);

  FileStreamObject* t = opened("b", "write");
  writeBytes(t, std::string(5000, 'y'));
  EXPECT_EQ(number(t, "position"), 5000);
  EXPECT_EQ(readFile(path("b")), std::string(5000, 'y'));
}

TEST_F(FileStreamTest, UpdateWritesAfterAReadLandAtThePosition) {
  std::string content(10000, '.');
  writeFile(path("a"), content);
  FileStreamObject* s = opened("a", "update");
  EXPECT_EQ(intOf(call(s, "readByte")), '.');
  call(s, "writeByte", {i('W')});
  call(s, "close");
  content[1] = 'W';
  EXPECT_EQ(readFile(path("a")), content);
}

TEST_F(FileStreamTest, RandomWritesSeeksReadsAndTruncatesMatchStdio) {
  FileStreamObject* s = opened("ours", "update");
  FILE* reference = std::fopen(path("theirs").c_str(), "w+b");
  ASSERT_NE(reference, nullptr);
  std::mt19937 random(132);
  std::uint64_t position = 0;
  for (int step = 0; step < 400; ++step) {
    const int what = int(random() % 10);
    std::fseek(reference, 0, SEEK_END);
    const long size = std::ftell(reference);
    if (what < 5) {
      const std::size_t length = random() % 3 == 0 ? 1 + random() % 9000 : 1 + random() % 300;
      std::string data(length, char('a' + step % 26));
      writeBytes(s, data);
      std::fseek(reference, long(position), SEEK_SET);
      std::fwrite(data.data(), 1, length, reference);
      position += length;
    } else if (what < 8) {
      position = random() % std::uint64_t(size + 5000);
      set(s, "position", n(double(position)));
    } else if (what < 9) {
      call(s, "truncate");
      std::fflush(reference);
      ASSERT_EQ(ftruncate(fileno(reference), off_t(position)), 0);
    } else {
      const long available = size > long(position) ? size - long(position) : 0;
      const std::uint32_t length = std::uint32_t(std::min<long>(available, long(random() % 6000)));
      if (length == 0) continue;
      auto* into = make<ByteArrayObject>(kByteArrayClass);
      call(s, "readBytes", {into->toAtom(), i(0), i(std::int32_t(length))});
      std::string expected(length, '\0');
      std::fseek(reference, long(position), SEEK_SET);
      ASSERT_EQ(std::fread(expected.data(), 1, length, reference), length);
      std::string got;
      for (std::uint32_t k = 0; k < length; ++k) got += char(into->file().byteAt(k));
      ASSERT_EQ(got, expected) << "step " << step;
      position += length;
    }
    ASSERT_EQ(number(s, "position"), double(position)) << "step " << step;
  }
  call(s, "close");
  std::fclose(reference);
  EXPECT_EQ(files_test::run("cmp -s '" + path("ours") + "' '" + path("theirs") + "'"), 0);
}

TEST_F(FileStreamTest, AppendWritesAtTheEndAndRefusesPositions) {
  writeFile(path("a"), "abc");
  FileStreamObject* s = opened("a", "append");
  EXPECT_EQ(number(s, "position"), 3);
  writeBytes(s, "de");
  pumpFor(20);
  EXPECT_EQ(readFile(path("a")), "abcde");
  EXPECT_EQ(number(s, "position"), 5);
  EXPECT_EQ(setThrows(s, "position", n(0)), 2037);
  writeBytes(s, std::string(5000, 'f'));
  EXPECT_EQ(readFile(path("a")), "abcde" + std::string(5000, 'f'));
}

// ---- failures ----

TEST_F(FileStreamTest, AWriteOnAFullVolumeThrowsItsCode) {
  FileStreamObject* s = opened("a", "write");
  files_test::VolumeCalls full(0);
  host::ScopedFileSystemCalls seam(full);
  EXPECT_EQ(thrownId([&] { writeBytes(s, std::string(5000, 'z')); }), 3004);
}

TEST_F(FileStreamTest, FlushesGoOnAfterAFailedFlushMessage) {
  FileStreamObject* s = opened("a", "write");
  call(s, "writeByte", {i(1)});
  {
    files_test::VolumeCalls full(0);
    host::ScopedFileSystemCalls seam(full);
    pumpFor(20);  // the flush fails: reported as an uncaught error
  }
  EXPECT_TRUE(f.p.consoleHas("3004"));
  EXPECT_EQ(number(s, "position"), 0);  // the run's byte is gone
  call(s, "writeByte", {i(2)});
  pumpFor(20);
  EXPECT_EQ(readFile(path("a")), std::string("\2"));
}

TEST_F(FileStreamTest, ArgumentChecksThrowBeforeAnythingChanges) {
  FileStreamObject* s = stream();
  const struct {
    const char* property;
    double value;
    std::int32_t error;
  } stores[] = {
      {"position", -0.5, 2006}, {"readAhead", -1, 2006}, {"readAhead", NAN, 2006}, {"objectEncoding", 1, 2008},
  };
  for (const auto& store : stores)
    EXPECT_EQ(setThrows(s, store.property, n(store.value)), store.error) << store.property << " " << store.value;
  EXPECT_TRUE(std::isinf(number(s, "readAhead")));
  set(s, "readAhead", n(1.5));
  EXPECT_EQ(number(s, "readAhead"), 1);
  EXPECT_EQ(setThrows(s, "readAhead", n(-1)), 2006);
  EXPECT_EQ(number(s, "readAhead"), 1);
  set(s, "readAhead", n(1e20));
  EXPECT_TRUE(std::isinf(number(s, "readAhead")));

  auto thrown = f.thrownBy([&] { set(s, "endian", this->s("LITTLEENDIAN")); });
  EXPECT_EQ(thrown.id, 2008);
  EXPECT_NE(thrown.message.find("type"), std::string::npos) << thrown.message;
  EXPECT_EQ(text(get(s, "endian")), "bigEndian");

  EXPECT_EQ(thrownId([&] { call(s, "open", {file("a")->toAtom(), this->s("READ")}); }), 2004);
  EXPECT_EQ(thrownId([&] { call(s, "open", {atom::kNullObject, this->s("read")}); }), 2007);
  EXPECT_EQ(thrownId([&] { call(s, "open", {file("missing")->toAtom(), atom::kNullObject}); }), 3003);
  EXPECT_EQ(thrownId([&] { get(s, "bytesAvailable"); }), 2029);
  call(s, "close");  // nothing to close: no error
}

TEST_F(FileStreamTest, AccessFollowsTheModeAndClose) {
  writeFile(path("a"), "abc");
  const struct {
    const char* mode;
    bool reads;
    bool writes;
  } modes[] = {{"read", true, false}, {"write", false, true}, {"append", false, true}, {"update", true, true}};
  for (const auto& m : modes) {
    FileStreamObject* s = opened("a", m.mode);
    EXPECT_EQ(thrownId([&] { get(s, "bytesAvailable"); }), m.reads ? 0 : 2029) << m.mode;
    EXPECT_EQ(thrownId([&] { call(s, "readBoolean"); }), m.reads ? 0 : 2029) << m.mode;
    EXPECT_EQ(thrownId([&] { call(s, "writeBoolean", {atom::kTrue}); }), m.writes ? 0 : 2029) << m.mode;
    call(s, "close");
    call(s, "close");
    EXPECT_EQ(thrownId([&] { get(s, "position"); }), 2029) << m.mode;
    writeFile(path("a"), "abc");
  }
}

// A native that runs script while it holds the core (writeObject calling
// writeExternal, readObject calling readExternal) may see the script close
// the stream or open it again; its further reads and writes on that core
// throw 2029 instead of reaching a handle that is gone.
TEST_F(FileStreamTest, ACoreClosedUnderANativeRefusesItsReadsAndWrites) {
  writeFile(path("a"), std::string(100, 'a'));
  const struct {
    const char* mode;
    bool async;
    bool reopen;  // else closed
  } cases[] = {{"update", false, false}, {"update", false, true}, {"read", true, true}};
  for (const auto& c : cases) {
    FileStreamObject* s = opened("a", c.mode, c.async);
    FileStream* core = s->m_stream;
    if (c.reopen) {
      call(s, "open", {file("b")->toAtom(), this->s("write")});
    } else {
      call(s, "close");
    }
    std::string buffer(5000, 'w');
    // More than the file holds: the asynchronous core may have read it all.
    EXPECT_EQ(thrownId([&] { core->readBytes(buffer.data(), 200); }), c.async ? 2030 : 2029) << c.mode;
    if (!c.async) EXPECT_EQ(thrownId([&] { core->writeBytes(buffer.data(), 5000); }), 2029) << c.mode;
    EXPECT_EQ(readFile(path("a")), std::string(100, 'a'));
  }
}

// ---- asynchronous ----

TEST_F(FileStreamTest, AsyncOpenOfAMissingFileReportsOneIOError) {
  FileStreamObject* s = stream();
  record(s, {"ioError", "complete", "close"}, [&](EventObject* e) {
    return " " + text(get(e, "errorID"));
  });
  call(s, "openAsync", {file("missing")->toAtom(), this->s("read")});
  ASSERT_TRUE(pumpUntilEvent("ioError"));
  pumpFor(50);
  EXPECT_EQ(events, (std::vector<std::string>{"ioError 3003"}));
  EXPECT_EQ(thrownId([&] { get(s, "position"); }), 2029);
}

TEST_F(FileStreamTest, AsyncReadReportsProgressToTheEndThenComplete) {
  std::string content(20000, '\0');
  for (std::size_t k = 0; k < content.size(); ++k) content[k] = char(k * 7);
  writeFile(path("a"), content);
  FileStreamObject* s = stream();
  record(s, {"progress"}, [&](EventObject* e) {
    return " " + text(get(e, "bytesLoaded")) + "/" + text(get(e, "bytesTotal"));
  });
  record(s, {"complete", "close"});
  call(s, "openAsync", {file("a")->toAtom(), this->s("read")});
  ASSERT_TRUE(pumpUntilEvent("complete"));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "progress 20000/20000");
  EXPECT_EQ(events.back(), "complete");
  EXPECT_EQ(get(s, "bytesAvailable"), i(20000));
  auto* into = make<ByteArrayObject>(kByteArrayClass);
  call(s, "readBytes", {into->toAtom()});
  EXPECT_EQ(into->file().length(), 20000u);
  EXPECT_EQ(into->file().byteAt(19999), std::uint8_t(content[19999]));
  // Past what was read. (Right after openAsync the worker may already have
  // read ahead: the main thread reads its queue without waiting for an
  // event, so an early read is no fixed end of file.)
  EXPECT_EQ(thrownId([&] { call(s, "readInt"); }), 2030);
}

TEST_F(FileStreamTest, AsyncCloseWritesEveryQueuedByteThenCloses) {
  FileStreamObject* s = stream();
  std::string expected;
  std::int32_t inClose = -1;
  record(s, {"ioError", "outputProgress"}, [&](EventObject* e) {
    return " " + text(get(e, "bytesPending")) + "/" + text(get(e, "bytesTotal"));
  });
  f.add(s, "close", f.listener(int(f.scripts.size()), [&](EventObject*) {
    events.push_back("close");
    inClose = thrownId([&] { get(s, "position"); });
  }));
  call(s, "openAsync", {file("a")->toAtom(), this->s("write")});
  for (int k = 0; k < 40; ++k) {
    const std::string piece(1 + k * 97, char('A' + k % 26));
    writeBytes(s, piece);
    expected += piece;
  }
  call(s, "close");
  ASSERT_TRUE(pumpUntilEvent("close"));
  EXPECT_EQ(readFile(path("a")), expected);
  EXPECT_EQ(events.back(), "close");
  EXPECT_EQ(events[events.size() - 2], "outputProgress 0/" + std::to_string(expected.size()));
  EXPECT_EQ(inClose, 2029);
}

TEST_F(FileStreamTest, AsyncSegmentsAreWrittenInPassesOf65536) {
  RecordingWrites recording;
  host::ScopedFileSystemCalls seam(recording);
  FileStreamObject* s = stream();
  record(s, {"close"});
  call(s, "openAsync", {file("a")->toAtom(), this->s("write")});
  writeBytes(s, std::string(200000, 'q'));
  call(s, "close");
  ASSERT_TRUE(pumpUntilEvent("close"));
  EXPECT_EQ(recording.sizes(), (std::vector<std::size_t>{65536, 65536, 65536, 3392}));
  EXPECT_EQ(readFile(path("a")).size(), 200000u);
}

TEST_F(FileStreamTest, AsyncWriteFailureIsAnIOErrorNeverAClose) {
  files_test::VolumeCalls full(0);
  host::ScopedFileSystemCalls seam(full);
  FileStreamObject* s = stream();
  record(s, {"ioError", "close"}, [&](EventObject* e) {
    return e->type() != nullptr && f.text(e->type()) == "ioError" ? " " + text(get(e, "errorID")) : "";
  });
  call(s, "openAsync", {file("a")->toAtom(), this->s("write")});
  writeBytes(s, "lost");
  ASSERT_TRUE(pumpUntilEvent("ioError"));
  pumpFor(50);
  EXPECT_EQ(events, (std::vector<std::string>{"ioError 3004"}));
}

TEST_F(FileStreamTest, AReopenedObjectGetsNoEventOfItsFirstStream) {
  FileStreamObject* s = stream();
  record(s, {"close", "outputProgress"});
  call(s, "openAsync", {file("a")->toAtom(), this->s("write")});
  writeBytes(s, std::string(30000, 'r'));
  call(s, "open", {file("b")->toAtom(), this->s("write")});
  call(s, "close");
  pumpUntil([&] { return readFile(path("a")).size() == 30000; }, 5000);
  pumpFor(50);
  EXPECT_EQ(readFile(path("a")).size(), 30000u);
  EXPECT_TRUE(events.empty());
}

// A chunk the worker reads while the script overwrites its range holds the
// file's old bytes: it is dropped, and the bytes read back are the new ones.
TEST_F(FileStreamTest, AsyncUpdateReadsBackWhatWasJustWrittenOverAReadInFlight) {
  // The worker's first read waits until the script has written.
  writeFile(path("a"), std::string(100, 'o'));
  GatedReads calls;
  host::ScopedFileSystemCalls installed(calls);
  FileStreamObject* s = opened("a", "update", true);
  record(s, {"complete"});
  // Reading starts once the open is reported.
  ASSERT_TRUE(pumpUntil([&] { return calls.reads.load() > 0; }, 5000));
  writeBytes(s, "NEW!");
  set(s, "position", n(0));
  calls.release();
  ASSERT_TRUE(pumpUntilEvent("complete"));
  ASSERT_EQ(get(s, "bytesAvailable"), i(100));
  auto* into = make<ByteArrayObject>(kByteArrayClass);
  call(s, "readBytes", {into->toAtom(), i(0), i(6)});
  EXPECT_EQ(into->file().byteAt(0), std::uint8_t('N'));
  EXPECT_EQ(into->file().byteAt(3), std::uint8_t('!'));
  EXPECT_EQ(into->file().byteAt(4), std::uint8_t('o'));
  call(s, "close");
  pumpFor(50);
  EXPECT_EQ(readFile(path("a")), "NEW!" + std::string(96, 'o'));
}

// Bytes read ahead past the position are cut with the file.
TEST_F(FileStreamTest, AsyncTruncateDropsTheBytesReadAhead) {
  writeFile(path("a"), std::string(100, 't'));
  FileStreamObject* s = opened("a", "update", true);
  record(s, {"complete", "close"});
  ASSERT_TRUE(pumpUntilEvent("complete"));
  EXPECT_EQ(get(s, "bytesAvailable"), i(100));
  EXPECT_EQ(call(s, "readByte"), i('t'));
  call(s, "truncate");
  EXPECT_EQ(get(s, "bytesAvailable"), i(0));
  EXPECT_EQ(thrownId([&] { call(s, "readByte"); }), 2030);
  call(s, "close");
  ASSERT_TRUE(pumpUntilEvent("close"));
  EXPECT_EQ(readFile(path("a")), "t");
}

// A read queue that refuses a chunk (past 2 GiB it cannot grow; a small
// limit stands in for the size here) is full: the worker waits for the
// script to take bytes instead of reading the same chunk again and again,
// and the whole file arrives as the script reads.
TEST_F(FileStreamTest, AsyncReadWaitsWhenItsQueueRefusesAChunk) {
  std::string content(100000, '\0');
  for (std::size_t k = 0; k < content.size(); ++k) content[k] = char(k * 13);
  writeFile(path("a"), content);
  GatedReads calls;
  host::ScopedFileSystemCalls installed(calls);
  FileStreamObject* s = stream();
  record(s, {"complete"});
  call(s, "openAsync", {file("a")->toAtom(), this->s("read")});
  auto* core = dynamic_cast<FileStreamAsync*>(s->m_stream);
  ASSERT_NE(core, nullptr);
  core->setQueueLimit(20000);
  calls.release();
  pumpFor(200);
  // At most the chunks the limit holds, and the one refused.
  EXPECT_LE(calls.reads.load(), 2 + 20000 / int(FileStreamAsync::kReadChunk) + 2);
  auto* into = make<ByteArrayObject>(kByteArrayClass);
  ASSERT_TRUE(pumpUntil([&] {
    const std::int32_t held = f.p.core->toInt32(get(s, "bytesAvailable"));
    if (held > 0) call(s, "readBytes", {into->toAtom(), i(std::int32_t(into->file().length())), i(held)});
    return into->file().length() == content.size() && !events.empty();
  }, 5000));
  EXPECT_EQ(events, (std::vector<std::string>{"complete"}));
  for (std::size_t k = 0; k < content.size(); k += 997) {
    ASSERT_EQ(into->file().byteAt(std::uint32_t(k)), std::uint8_t(content[k])) << k;
  }
}

// Bytes the write queue cannot take (a segment holds less than 4 GiB; a
// small limit stands in here) are an IOError, not a silent loss.
TEST_F(FileStreamTest, AsyncWriteTheQueueRefusesIsAnError) {
  FileStreamObject* s = opened("a", "write", true);
  auto* core = dynamic_cast<FileStreamAsync*>(s->m_stream);
  ASSERT_NE(core, nullptr);
  core->setQueueLimit(1000);
  EXPECT_EQ(thrownId([&] { writeBytes(s, std::string(1500, 'w')); }), 2038);
  writeBytes(s, std::string(500, 'k'));
  record(s, {"close"});
  call(s, "close");
  ASSERT_TRUE(pumpUntilEvent("close"));
  EXPECT_EQ(readFile(path("a")), std::string(500, 'k'));
}

// ---- the write-segment queue ----

TEST(FileWriteQueueTest, SegmentsMergeUpTo8192AndTruncateMarksCloseThem) {
  FileWriteQueue queue;
  const std::string kilobyte(1000, 'k');
  for (int k = 0; k < 10; ++k) EXPECT_TRUE(queue.appendData(kilobyte.data(), 1000, std::uint64_t(k) * 1000, false));
  EXPECT_TRUE(queue.appendData("x", 1, 50000, false));  // not contiguous: a new segment
  queue.addTruncateMark(50001);                          // the tail ends there: marked
  queue.addTruncateMark(7);                              // elsewhere: an empty marked segment
  EXPECT_TRUE(queue.appendData("y", 1, 8, false));
  std::vector<std::string> seen;
  while (FileWriteQueue::Segment* segment = queue.popSegment()) {
    seen.push_back(std::to_string(segment->m_position) + ":" + std::to_string(segment->m_data.available()) +
                   (segment->m_flags != 0 ? "T" : ""));
    queue.recycleSegment(segment);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0:9000", "9000:1000", "50000:1T", "7:0T", "8:1"}));
  EXPECT_EQ(queue.m_bytesTotal, 10002u);
}

// Bytes a segment refuses (its queue cannot grow past 32 bits; a small
// limit stands in here) are neither queued nor counted: the caller hears of
// it instead of losing them.
TEST(FileWriteQueueTest, ARefusedAppendQueuesAndCountsNothing) {
  FileWriteQueue queue;
  queue.setSegmentLimit(1500);
  const std::string bytes(2000, 'b');
  EXPECT_TRUE(queue.appendData(bytes.data(), 1000, 0, false));
  EXPECT_TRUE(queue.appendData(bytes.data(), 1000, 1000, false));  // the tail is full: a segment of its own
  EXPECT_FALSE(queue.appendData(bytes.data(), 2000, 2000, false));
  EXPECT_EQ(queue.m_bytesTotal, 2000u);
  EXPECT_EQ(queue.m_bytesPending, 2000u);
  std::vector<std::string> seen;
  while (FileWriteQueue::Segment* segment = queue.popSegment()) {
    seen.push_back(std::to_string(segment->m_position) + ":" + std::to_string(segment->m_data.available()));
    queue.recycleSegment(segment);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0:1000", "1000:1000"}));
}

}  // namespace
