// tests/api/files/filereference/file_reference_load_save_test.cpp: loading
// a chosen file into a buffer and saving a buffer to a chosen target, each
// through its worker thread, with the events of the player's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <sched.h>

#include "platform/host/file_dialogs.h"
#include "platform/host/file_system_calls.h"
#include "tests/api/files/filereference/file_reference_test_support.h"
#include "tests/gc/heap_test_support.h"

using namespace filereference_test;

namespace {

// Loads and saves run against real files in a scratch directory, with the record and its manager
// driven directly. A load test marks a record as chosen, starts its reader and polls on its own
// thread, where the owner logs the events as strings; a save starts its writer first and gets its
// target from a dialog. Several tests replace the file system calls with a hook that blocks,
// shortens, delays or counts them at a chosen moment. Such a hook has to outlive the threads that
// call it, which decides where managers are declared and what a test waits for before it ends.
class FileReferenceLoadSaveTest : public ::testing::Test {
 protected:
  // Removes the answer a test installed, so it cannot reach a dialog of the next test.
  ~FileReferenceLoadSaveTest() override { host::setFileDialogAnswerer(nullptr); }
  // Puts a record straight into the state that follows a browse, without a dialog. The caller
  // hands it back through manager.destroyFileReference.
  FileReference* chosen(const std::string& path) {
    FileReference* ref = manager.createFileReference(&owner, true);
    ref->setPath(path);
    ref->m_fileState = FileReference::kChosenForReading;
    manager.addActive(ref);
    return ref;
  }
  // Gives every later dialog the same answer; std::nullopt cancels it.
  void answerSaveWith(std::optional<std::vector<std::string>> answer) {
    host::setFileDialogAnswerer([answer](const host::FileDialogRequest&) { return answer; });
  }
  // Looks at the last event alone, so owner.events has to be cleared before another load; an old
  // "complete" would end the wait at once.
  bool ended() {
    return !owner.events.empty() && (owner.events.back() == "complete" || owner.events.back() == "ioError");
  }

  // Members are destroyed in reverse order, so the manager goes before the host it was built with,
  // the directory and the heap.
  vxgc_test::ScopedHeap heap;
  ScratchDir dir;
  TestHost host;
  PlatformFileReferenceManager manager{host};
  RecordingOwner owner;
};

// The term i * 7 alone repeats every 256 bytes and would look the same in each chunk of 524288
// bytes. Adding i / 251 moves the values on by 40 or 41 (mod 256) from one chunk to the next, so
// swapped or repeated chunks show up in a comparison.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = char((i * 7 + i / 251) & 0xff);
  return out;
}

// The process's threads.
std::size_t threadCount() {
  // Linux lists one directory entry here for each thread of the process.
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
}

}  // namespace

TEST_F(FileReferenceLoadSaveTest, ALoadReportsEachChunkAndFillsTheBuffer) {
  struct Case {
    std::size_t size;
    std::vector<std::string> events;
  };
  // 1048577 is two chunks of 524288 bytes and one byte more, so the last report covers a single
  // byte. "progress 0" comes before any byte is handed over, and an empty file reports no progress
  // at all.
  const std::vector<Case> cases = {
      {1048577,
       {"open", "progress 0", "progress 524288", "progress 1048576", "progress 1048577", "complete"}},
      {0, {"open", "complete"}},
  };
  for (const Case& c : cases) {
    owner.events.clear();
    const std::string contents = pattern(c.size);
    FileReference* ref = chosen(dir.file("in.bin", contents));
    ASSERT_TRUE(ref->beginOperation(FileReference::kLoad));
    auto buffer = std::make_shared<VectorBuffer>();
    ASSERT_TRUE(ref->startLoad(buffer));
    // The buffer becomes the record's loaded data only on completion, whatever the reader has
    // already put into it.
    EXPECT_EQ(ref->loadedData(), nullptr);
    ASSERT_TRUE(pumpUntil(manager, [&] { return ended(); }));
    EXPECT_EQ(owner.events, c.events);
    EXPECT_EQ(std::string(buffer->bytes.begin(), buffer->bytes.end()), contents);
    EXPECT_EQ(buffer->position(), 0u);
    EXPECT_EQ(ref->loadedData(), buffer);
    // Completion gives up the operation claimed above, without a call of endOperation by the test.
    EXPECT_EQ(ref->operation(), FileReference::kNoOperation);
    manager.destroyFileReference(ref);
  }
}

TEST_F(FileReferenceLoadSaveTest, EachPollReportsOneChunkWhenTheReaderIsAhead) {
  // The reader has read and closed the whole file before the player's
  // thread polls: the polls still report one chunk each, in order.
  struct ClosedFiles final : host::FileSystemCalls {
    // The count rises after the real close, so closes == 1 means that the reader is done with the
    // file.
    int close(int fd) override {
      const int result = host::FileSystemCalls::close(fd);
      std::lock_guard<std::mutex> hold(lock);
      ++closes;
      changed.notify_all();
      return result;
    }
    std::mutex lock;
    std::condition_variable changed;
    int closes = 0;
  } closed;
  host::ScopedFileSystemCalls calls(closed);
  // A manager of this test's own: its readers end before the hook goes.
  PlatformFileReferenceManager local{host};
  const std::string contents = pattern(3 * FileReference::kChunkSize + 5);
  FileReference* ref = local.createFileReference(&owner, true);
  ref->setPath(dir.file("in.bin", contents));
  ref->m_fileState = FileReference::kChosenForReading;
  local.addActive(ref);
  ASSERT_TRUE(ref->beginOperation(FileReference::kLoad));
  auto buffer = std::make_shared<VectorBuffer>();
  ASSERT_TRUE(ref->startLoad(buffer));
  {
    // Waits without polling, so the reader gets ahead by the whole file while no event has been
    // dispatched.
    std::unique_lock<std::mutex> hold(closed.lock);
    ASSERT_TRUE(closed.changed.wait_for(hold, std::chrono::seconds(10), [&] { return closed.closes == 1; }));
  }
  // One poll reports the open and the empty first hand-over, although all the bytes are already
  // there.
  local.poll();
  EXPECT_EQ(owner.events, (std::vector<std::string>{"open", "progress 0"}));
  // Four polls cover three whole chunks and the last 5 bytes, 3 * 524288 + 5 = 1572869. The poll
  // that reports the last chunk also reports the completion.
  for (int i = 0; i < 4; ++i) local.poll();
  EXPECT_EQ(owner.events, (std::vector<std::string>{"open", "progress 0", "progress 524288", "progress 1048576",
                                                    "progress 1572864", "progress 1572869", "complete"}));
  EXPECT_EQ(std::string(buffer->bytes.begin(), buffer->bytes.end()), contents);
  EXPECT_EQ(ref->operation(), FileReference::kNoOperation);
  local.destroyFileReference(ref);
}

TEST_F(FileReferenceLoadSaveTest, LoadsOneAfterAnotherOnASingleProcessor) {
  // The player's thread and the readers share one processor (taskset, a
  // container): a reader sleeps as soon as its load is read, and the next
  // load, handed over at once by a tight poll loop, wakes it.
  // The test's thread gets its own processors back however the test ends.
  struct OnOneProcessor {
    // Takes the first processor that the thread is allowed to use, since processor 0 may be
    // outside its set. pinned ends up true only if both the reading and the setting of the mask
    // succeeded.
    OnOneProcessor() {
      CPU_ZERO(&before);
      pinned = sched_getaffinity(0, sizeof before, &before) == 0;
      int first = 0;
      while (pinned && !CPU_ISSET(first, &before)) ++first;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(first, &one);
      pinned = pinned && sched_setaffinity(0, sizeof one, &one) == 0;
    }
    // Without a successful pinning the mask was not changed, and there is nothing to put back.
    ~OnOneProcessor() {
      if (pinned) sched_setaffinity(0, sizeof before, &before);
    }
    cpu_set_t before;
    bool pinned = false;
  } onOne;
  ASSERT_TRUE(onOne.pinned);
  {
    // Its readers start on this thread, so they share its processor.
    PlatformFileReferenceManager local{host};
    const std::string contents = pattern(2 * FileReference::kChunkSize + 3);
    const std::string path = dir.file("in.bin", contents);
    // The first load cannot meet a reader that went to sleep after an earlier one; the second and
    // third can.
    for (int load = 0; load < 3; ++load) {
      owner.events.clear();
      FileReference* ref = local.createFileReference(&owner, true);
      ref->setPath(path);
      ref->m_fileState = FileReference::kChosenForReading;
      local.addActive(ref);
      ASSERT_TRUE(ref->beginOperation(FileReference::kLoad));
      auto buffer = std::make_shared<VectorBuffer>();
      ASSERT_TRUE(ref->startLoad(buffer));
      // A wake-up that gets lost would leave the load unfinished for good. The deadline turns that
      // into a failed comparison that names the load.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!ended() && std::chrono::steady_clock::now() < end) {
        local.poll();
        // Offers the only processor to the reader, which this tight loop would otherwise hold
        // until the scheduler steps in.
        std::this_thread::yield();
      }
      EXPECT_EQ(owner.events, (std::vector<std::string>{"open", "progress 0", "progress 524288", "progress 1048576",
                                                        "progress 1048579", "complete"}))
          << "load " << load;
      EXPECT_EQ(std::string(buffer->bytes.begin(), buffer->bytes.end()), contents) << "load " << load;
      local.destroyFileReference(ref);
    }
  }
}

TEST_F(FileReferenceLoadSaveTest, ALoadThatBreaksOffReportsEveryByteReadBeforeTheError) {
  // The file ends early (it shrank while read) or a read fails, 100 bytes
  // into the third chunk or at its start: the bytes read before are reported
  // before the error.
  struct BrokenRead final : host::FileSystemCalls {
    // Below cut the real bytes are read, but never past it; from cut on, the result is 0 for the
    // end of the file or -1 with EIO. With cut at 1048676, a read starting at 1048576 gets at most
    // 100 bytes, and the next one, at 1048676, breaks off.
    ssize_t readAt(int fd, void* buffer, std::size_t length, off_t offset) override {
      if (offset >= cut) {
        if (!error) return 0;
        errno = EIO;
        return -1;
      }
      return host::FileSystemCalls::readAt(fd, buffer, std::min<std::size_t>(length, cut - offset), offset);
    }
    off_t cut = 0;
    bool error = false;
  } broken;
  host::ScopedFileSystemCalls calls(broken);
  PlatformFileReferenceManager local{host};
  struct Case {
    off_t cut;
    bool error;
    std::vector<std::string> events;
  };
  // The first case ends 100 bytes into the third chunk, so these are reported as 2 * 524288 + 100
  // = 1048676. The second breaks off exactly between two chunks, and no further progress comes
  // before the error.
  const std::vector<Case> cases = {
      {2 * FileReference::kChunkSize + 100, false,
       {"open", "progress 0", "progress 524288", "progress 1048576", "progress 1048676", "ioError"}},
      {2 * FileReference::kChunkSize, true, {"open", "progress 0", "progress 524288", "progress 1048576", "ioError"}},
  };
  for (const Case& c : cases) {
    // The hook's fields have no lock, so they change only between loads, when no reader is
    // reading.
    broken.cut = c.cut;
    broken.error = c.error;
    owner.events.clear();
    FileReference* ref = local.createFileReference(&owner, true);
    // The file on disk is complete, so the load can break off only through the hook.
    ref->setPath(dir.file("in.bin", pattern(3 * FileReference::kChunkSize + 5)));
    ref->m_fileState = FileReference::kChosenForReading;
    local.addActive(ref);
    ASSERT_TRUE(ref->beginOperation(FileReference::kLoad));
    ASSERT_TRUE(ref->startLoad(std::make_shared<VectorBuffer>()));
    ASSERT_TRUE(pumpUntil(local, [&] { return ended(); }));
    EXPECT_EQ(owner.events, c.events) << c.error;
    EXPECT_EQ(ref->operation(), FileReference::kNoOperation);
    local.destroyFileReference(ref);
  }
}

TEST_F(FileReferenceLoadSaveTest, AMissingFileOrARefusedLengthFailsTheLoad) {
  FileReference* ref = chosen(dir.path + "/missing.bin");
  // startLoad succeeds even for a missing file; the failure arrives as an event of a later poll,
  // with no "open" before it.
  ASSERT_TRUE(ref->startLoad(std::make_shared<VectorBuffer>()));
  ASSERT_TRUE(pumpUntil(manager, [&] { return ended(); }));
  EXPECT_EQ(owner.events, std::vector<std::string>{"ioError"});

  owner.events.clear();
  ref->setPath(dir.file("some.bin", "12345"));
  auto small = std::make_shared<VectorBuffer>();
  small->limit = 4;  // the buffer cannot take the file
  ASSERT_TRUE(ref->startLoad(small));
  ASSERT_TRUE(pumpUntil(manager, [&] { return ended(); }));
  // The file has 5 bytes and the buffer takes 4. The refusal comes before the open is reported, so
  // the error is the only event.
  EXPECT_EQ(owner.events, std::vector<std::string>{"ioError"});
  manager.destroyFileReference(ref);
}

TEST_F(FileReferenceLoadSaveTest, AStoppedLoadCompletesNever) {
  FileReference* ref = chosen(dir.file("big.bin", pattern(3 * FileReference::kChunkSize)));
  ASSERT_TRUE(ref->startLoad(std::make_shared<VectorBuffer>()));
  // A poll reports one chunk at most, so this wait ends while most of the three chunks are still
  // unreported and the stop falls inside the load.
  ASSERT_TRUE(pumpUntil(manager, [&] { return !owner.events.empty(); }));
  ref->stopLoad();
  // Far more polls than the remaining chunks need, so a completion that was still on its way would
  // show.
  for (int i = 0; i < 20; ++i) manager.poll();
  EXPECT_EQ(std::count(owner.events.begin(), owner.events.end(), "complete"), 0);
  manager.destroyFileReference(ref);
}

TEST_F(FileReferenceLoadSaveTest, ALoadCancelledOrRestartedByItsListenerReportsNothingMoreOfTheOldLoad) {
  // The listener stops the load at one event, and may start it again; the
  // events the same poll had taken for the old load are not dispatched.
  struct StoppingOwner final : FileReferenceOwner {
    bool isLegacy() const override { return false; }
    void fileEvent(FileReference&, std::int32_t, std::int32_t) override {}
    void fileProgress(FileReference&, double, double) override {}
    void uploadEnded(FileReference&, const UploadOutcome&) override {}
    // Logs the event, then acts at the first one whose name equals stopAt, from inside the
    // dispatch of the poll. stopped limits this to one time; otherwise the restarted load would be
    // stopped at the same event again.
    void dataEvent(FileReference& ref, DataEventKind kind, double loaded, double) override {
      const std::string name = kind == DataEventKind::kOpen       ? std::string("open")
                               : kind == DataEventKind::kComplete ? std::string("complete")
                               : kind == DataEventKind::kIOError  ? std::string("ioError")
                                                                  : "progress " + std::to_string(std::int64_t(loaded));
      events.push_back(name);
      if (name != stopAt || stopped) return;
      stopped = true;
      // The old load is stopped and its claim given up first, so that beginOperation can claim the
      // record again for the new load.
      ref.stopLoad();
      ref.endOperation();
      if (restart) {
        ASSERT_TRUE(ref.beginOperation(FileReference::kLoad));
        ref.startLoad(std::make_shared<VectorBuffer>());
      }
    }
    std::string stopAt;
    bool restart = false;
    bool stopped = false;
    std::vector<std::string> events;
  };
  struct Case {
    std::size_t size;
    std::string stopAt;
    bool restart;
    std::vector<std::string> events;
  };
  // A load stopped for good ends its list at stopAt, with no "complete" after it. A restarted one
  // goes on with a full sequence of its own, and nothing of the old load may appear between the
  // two.
  const std::vector<Case> cases = {
      {0, "open", false, {"open"}},
      {100, "progress 100", false, {"open", "progress 0", "progress 100"}},
      {0, "open", true, {"open", "open", "complete"}},
      {100, "progress 100", true, {"open", "progress 0", "progress 100", "open", "progress 0", "progress 100", "complete"}},
  };
  for (const Case& c : cases) {
    StoppingOwner stopping;
    stopping.stopAt = c.stopAt;
    stopping.restart = c.restart;
    FileReference* ref = manager.createFileReference(&stopping, true);
    ref->setPath(dir.file("in.bin", pattern(c.size)));
    ref->m_fileState = FileReference::kChosenForReading;
    manager.addActive(ref);
    ASSERT_TRUE(ref->beginOperation(FileReference::kLoad));
    ASSERT_TRUE(ref->startLoad(std::make_shared<VectorBuffer>()));
    // The result of the wait is not checked, because the comparison below shows the events
    // themselves. The extra polls give surplus events a chance to appear first.
    pumpUntil(manager, [&] { return stopping.events == c.events; }, 2);
    for (int i = 0; i < 10; ++i) manager.poll();
    EXPECT_EQ(stopping.events, c.events) << c.size << " " << c.stopAt << " " << c.restart;
    EXPECT_EQ(ref->operation(), FileReference::kNoOperation);
    manager.destroyFileReference(ref);
  }
}

TEST_F(FileReferenceLoadSaveTest, ALoadStartedByTheCompleteListenerRunsWhileTheLastReaderStillCloses) {
  // The reader has read every byte but is still closing its file when the
  // poll reports complete; the listener's next load must run, not be lost
  // with its operation claimed.
  struct SlowClose final : host::FileSystemCalls {
    // Sleeping before the real close keeps the file open for 200 ms after its last byte was read.
    // The count rises once the file is really closed.
    int close(int fd) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const int result = host::FileSystemCalls::close(fd);
      ++closed;
      return result;
    }
    // Reader threads add to this while the test's thread reads it without a lock.
    std::atomic<int> closed{0};
  } slow;
  struct ReloadingOwner final : FileReferenceOwner {
    bool isLegacy() const override { return false; }
    void fileEvent(FileReference&, std::int32_t, std::int32_t) override {}
    void fileProgress(FileReference&, double, double) override {}
    void uploadEnded(FileReference&, const UploadOutcome&) override {}
    // At the first completion, the listener loads the same record again from inside the dispatch.
    // second also serves as the mark that this has happened, so the next completion is only
    // logged.
    void dataEvent(FileReference& ref, DataEventKind kind, double loaded, double) override {
      events.push_back(kind == DataEventKind::kComplete ? std::string("complete")
                       : kind == DataEventKind::kOpen   ? std::string("open")
                       : kind == DataEventKind::kIOError
                           ? std::string("ioError")
                           : "progress " + std::to_string(std::int64_t(loaded)));
      if (kind != DataEventKind::kComplete || second != nullptr) return;
      second = std::make_shared<VectorBuffer>();
      // This succeeds only if the finished load has given up its operation before its completion
      // is dispatched.
      restarted = ref.beginOperation(FileReference::kLoad) && ref.startLoad(second);
    }
    std::shared_ptr<VectorBuffer> second;
    bool restarted = false;
    std::vector<std::string> events;
  } reloading;
  const std::string contents = pattern(100);
  FileReference* ref = manager.createFileReference(&reloading, true);
  ref->setPath(dir.file("in.bin", contents));
  ref->m_fileState = FileReference::kChosenForReading;
  manager.addActive(ref);
  host::ScopedFileSystemCalls calls(slow);
  ASSERT_TRUE(ref->beginOperation(FileReference::kLoad));
  ASSERT_TRUE(ref->startLoad(std::make_shared<VectorBuffer>()));
  const std::vector<std::string> twice = {"open", "progress 0", "progress 100", "complete",
                                          "open", "progress 0", "progress 100", "complete"};
  // Waits for the number of events and not for their order, so a wrong sequence ends the wait and
  // is shown by the comparison.
  pumpUntil(manager, [&] { return reloading.events.size() >= twice.size(); }, 5);
  EXPECT_TRUE(reloading.restarted);
  EXPECT_EQ(reloading.events, twice);
  ASSERT_NE(reloading.second, nullptr);
  EXPECT_EQ(std::string(reloading.second->bytes.begin(), reloading.second->bytes.end()), contents);
  EXPECT_EQ(ref->operation(), FileReference::kNoOperation);
  manager.destroyFileReference(ref);
  // The readers close their files through the hook: both are done with it
  // before it goes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The fixture's manager outlives the hook, so its end cannot serve to finish the readers in
  // time. The deadline lets a reader that never closes fail the count below.
  while (slow.closed < 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(slow.closed, 2);
}

TEST_F(FileReferenceLoadSaveTest, AReaderStuckInAReadNeitherHoldsUpNorOutlivesItsLoad) {
  // The first read blocks until the test lets it go: the stopped load must
  // not complete later, a new load of the same record runs meanwhile, and
  // the record may go while the stuck reader still reads.
  struct StuckRead final : host::FileSystemCalls {
    // Only the first read after a reset blocks: stuck tells the test that it is inside, released
    // lets it go, and left says that the real read is over. The wait gives up the lock, and the
    // real reads run without it, so the second load can read while the first reader is held.
    ssize_t readAt(int fd, void* buffer, std::size_t length, off_t offset) override {
      std::unique_lock<std::mutex> hold(lock);
      if (!stuck) {
        stuck = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
        hold.unlock();
        const ssize_t result = host::FileSystemCalls::readAt(fd, buffer, length, offset);
        hold.lock();
        left = true;
        changed.notify_all();
        return result;
      }
      hold.unlock();
      return host::FileSystemCalls::readAt(fd, buffer, length, offset);
    }
    int close(int fd) override {
      const int result = host::FileSystemCalls::close(fd);
      std::lock_guard<std::mutex> hold(lock);
      ++closes;
      changed.notify_all();
      return result;
    }
    // done runs with the hook's lock held, so it can read the flags but must not take the lock
    // itself.
    bool waitFor(const std::function<bool()>& done) {
      std::unique_lock<std::mutex> hold(lock);
      return changed.wait_for(hold, std::chrono::seconds(10), done);
    }
    std::mutex lock;
    std::condition_variable changed;
    bool stuck = false;
    bool released = false;
    bool left = false;
    int closes = 0;
  } stuckRead;
  host::ScopedFileSystemCalls calls(stuckRead);
  // A manager of this test's own: its readers end before the hook goes.
  PlatformFileReferenceManager local{host};
  const std::string contents = pattern(2 * FileReference::kChunkSize + 3);
  const std::vector<std::string> whole = {"open", "progress 0", "progress 524288", "progress 1048576",
                                          "progress 1048579", "complete"};
  // The stuck reader is let go while its record still polls, or after the
  // record went.
  for (const bool goneFirst : {false, true}) {
    {
      // The same hook serves both rounds, and clearing stuck makes the next read block again. Both
      // readers of the round before have closed their files by now.
      std::lock_guard<std::mutex> hold(stuckRead.lock);
      stuckRead.stuck = stuckRead.released = stuckRead.left = false;
      stuckRead.closes = 0;
    }
    owner.events.clear();
    FileReference* ref = local.createFileReference(&owner, true);
    ref->setPath(dir.file("in.bin", contents));
    ref->m_fileState = FileReference::kChosenForReading;
    local.addActive(ref);
    ASSERT_TRUE(ref->beginOperation(FileReference::kLoad));
    ASSERT_TRUE(ref->startLoad(std::make_shared<VectorBuffer>()));
    // The reader sets the flag on its own thread, so it is read under the hook's lock.
    ASSERT_TRUE(pumpUntil(local, [&] {
      std::lock_guard<std::mutex> hold(stuckRead.lock);
      return stuckRead.stuck;
    }, 10));
    // The reader is released only further down, so a stopLoad that waited for it would not come
    // back within this second.
    const auto start = std::chrono::steady_clock::now();
    ref->stopLoad();
    ref->endOperation();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    owner.events.clear();
    ASSERT_TRUE(ref->beginOperation(FileReference::kLoad));
    auto second = std::make_shared<VectorBuffer>();
    // The stuck reader is still inside its read and cannot serve this load, which therefore has to
    // run on another thread.
    ASSERT_TRUE(ref->startLoad(second));
    ASSERT_TRUE(pumpUntil(local, [&] { return ended(); }, 10));
    EXPECT_EQ(owner.events, whole) << goneFirst;
    EXPECT_EQ(std::string(second->bytes.begin(), second->bytes.end()), contents);

    owner.events.clear();
    // In the second round the record goes while the first reader is still blocked, so that reader
    // wakes up with no record left to report to.
    if (goneFirst) local.destroyFileReference(ref);
    {
      std::lock_guard<std::mutex> hold(stuckRead.lock);
      stuckRead.released = true;
      stuckRead.changed.notify_all();
    }
    // Both readers have closed their files: the first one has ended.
    ASSERT_TRUE(stuckRead.waitFor([&] { return stuckRead.left && stuckRead.closes == 2; }));
    // Both readers are done, so anything the stopped load could still report would be dispatched
    // by these polls.
    for (int i = 0; i < 10; ++i) local.poll();
    EXPECT_TRUE(owner.events.empty()) << goneFirst;
    if (!goneFirst) {
      // The late reader must not have put its own buffer in the place of the second load's.
      EXPECT_EQ(ref->loadedData(), second);
      local.destroyFileReference(ref);
    }
  }
}

TEST_F(FileReferenceLoadSaveTest, AManagerGoingCancelsTheLoadsItsReadersRun) {
  // The record's owner keeps it past its manager: the manager's reader,
  // let go from a read while the manager goes, reads no further chunk.
  struct HeldRead final : host::FileSystemCalls {
    // The read is counted before it blocks, so reads == 1 means that the reader is inside its
    // first one. After the release nothing blocks any more, and a second read would go through and
    // be counted.
    ssize_t readAt(int fd, void* buffer, std::size_t length, off_t offset) override {
      std::unique_lock<std::mutex> hold(lock);
      ++reads;
      changed.notify_all();
      changed.wait(hold, [&] { return released; });
      hold.unlock();
      return host::FileSystemCalls::readAt(fd, buffer, length, offset);
    }
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int reads = 0;
  } heldRead;
  host::ScopedFileSystemCalls calls(heldRead);
  auto local = std::make_unique<PlatformFileReferenceManager>(host);
  FileReference* ref = local->createFileReference(&owner, true);
  // More than one read's worth, so that a reader that missed the cancel
  // would read again.
  ref->setPath(dir.file("in.bin", pattern(FileReference::kLoadReadSize + FileReference::kChunkSize)));
  ref->m_fileState = FileReference::kChosenForReading;
  ASSERT_TRUE(ref->beginOperation(FileReference::kLoad));
  ASSERT_TRUE(ref->startLoad(std::make_shared<VectorBuffer>()));
  {
    std::unique_lock<std::mutex> hold(heldRead.lock);
    ASSERT_TRUE(heldRead.changed.wait_for(hold, std::chrono::seconds(10), [&] { return heldRead.reads == 1; }));
  }
  // The manager is destroyed on a thread of its own, since its end may wait for the held reader,
  // which this thread has yet to let go.
  std::thread going([&] { local.reset(); });
  // Gives the manager time to cancel the load. A reader released before that would go on to a
  // second read, and the count below would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::lock_guard<std::mutex> hold(heldRead.lock);
    heldRead.released = true;
    heldRead.changed.notify_all();
  }
  going.join();
  EXPECT_EQ(heldRead.reads, 1);
  // The record was not handed to destroyFileReference, so the test deletes it.
  delete ref;
}

TEST_F(FileReferenceLoadSaveTest, AConfirmedSaveReplacesTheTargetThroughATemporaryFile) {
  const std::string target = dir.file("out.bin", "old contents");
  // A file beside the target whose name a fixed temporary name could take.
  const std::string neighbour = dir.file("out.bin.sprax-save", "someone else's");
  answerSaveWith(std::vector<std::string>{target});
  FileReference* ref = manager.createFileReference(&owner, true);
  const std::string contents = pattern(FileReference::kChunkSize + 5);
  auto buffer = std::make_shared<VectorBuffer>();
  buffer->bytes.assign(contents.begin(), contents.end());
  ASSERT_TRUE(ref->beginOperation(FileReference::kSave));
  // The writer starts before the dialog opens and waits for the target that the dialog's answer
  // brings.
  ASSERT_TRUE(ref->startSave(buffer));
  ASSERT_EQ(manager.browseForSave(ref, "out.bin"), FileReferenceManager::kStarted);
  // A save in progress holds its owner once; after the completion the count has to be back at 0.
  EXPECT_EQ(owner.holds, 1);
  ASSERT_TRUE(pumpUntil(manager, [&] { return ended(); }));
  // "event:2:0" stands for the chosen target, where a cancelled dialog gives "event:1:0". A save
  // reports no "progress 0", and its last chunk brings the count to 524288 + 5 = 524293.
  EXPECT_EQ(owner.events, (std::vector<std::string>{"event:2:0", "open", "progress 524288", "progress 524293",
                                                    "complete"}));
  EXPECT_EQ(readFile(target), contents);
  EXPECT_EQ(readFile(neighbour), "someone else's");
  // Only the target and its neighbour are left, so the temporary file has gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
  EXPECT_EQ(owner.holds, 0);
  EXPECT_EQ(ref->operation(), FileReference::kNoOperation);
  manager.destroyFileReference(ref);
}

TEST_F(FileReferenceLoadSaveTest, ACancelledSaveWritesNothingAndItsWriterEnds) {
  answerSaveWith(std::nullopt);
  FileReference* ref = manager.createFileReference(&owner, true);
  auto buffer = std::make_shared<VectorBuffer>();
  buffer->bytes.assign(10, 'x');
  ASSERT_TRUE(ref->beginOperation(FileReference::kSave));
  ASSERT_TRUE(ref->startSave(buffer));
  ASSERT_EQ(manager.browseForSave(ref, "x.bin"), FileReferenceManager::kStarted);
  ASSERT_TRUE(pumpUntil(manager, [&] { return !owner.events.empty(); }));
  // More polls after the cancel, so a writer that went on regardless would have its events
  // dispatched.
  for (int i = 0; i < 10; ++i) manager.poll();
  EXPECT_EQ(owner.events, std::vector<std::string>{"event:1:0"});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 0);
  manager.destroyFileReference(ref);
}

TEST_F(FileReferenceLoadSaveTest, ASaveStoppedAfterItsWriterEndedReportsNoCompletion) {
  // The writer has renamed its file over the target and ended, but no poll
  // has seen it yet when the save is stopped.
  const std::string target = dir.path + "/late.bin";
  answerSaveWith(std::vector<std::string>{target});
  FileReference* ref = manager.createFileReference(&owner, true);
  auto buffer = std::make_shared<VectorBuffer>();
  buffer->bytes.assign(10, 'x');
  ASSERT_TRUE(ref->beginOperation(FileReference::kSave));
  ASSERT_TRUE(ref->startSave(buffer));
  ASSERT_EQ(manager.browseForSave(ref, "late.bin"), FileReferenceManager::kStarted);
  // Polling stops at the report of the last byte, before the completion has been dispatched.
  ASSERT_TRUE(pumpUntil(manager, [&] { return !owner.events.empty() && owner.events.back() == "progress 10"; }));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Watches the target instead of polling, as a poll would report the very completion that has to
  // stay unseen. The ten bytes appear there once the rename is done.
  while (readFile(target) != std::string(10, 'x') && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The rename is not the writer's last step, so this leaves it time to end.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ref->stopSave();
  ref->endOperation();
  for (int i = 0; i < 10; ++i) manager.poll();
  EXPECT_EQ(std::count(owner.events.begin(), owner.events.end(), "complete"), 0);
  // The save itself stands, with the finished target as the one file in the directory; only its
  // completion goes unreported.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
  manager.destroyFileReference(ref);
}

TEST_F(FileReferenceLoadSaveTest, AWriterStuckInAWriteOutlivesItsRecordTouchingNothingOfIt) {
  // The first write blocks until the test lets it go, after the record
  // stopped waiting for its writer and went: the writer then ends its save
  // on its own, leaving neither the target nor its temporary file.
  struct StuckWrite final : host::FileSystemCalls {
    // stuck stays true after the first write, so that one alone blocks. The wait gives up the
    // lock, which lets the test look at the flag and set released.
    ssize_t writeAt(int fd, const void* buffer, std::size_t length, off_t offset) override {
      std::unique_lock<std::mutex> hold(lock);
      if (!stuck) {
        stuck = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
      }
      hold.unlock();
      return host::FileSystemCalls::writeAt(fd, buffer, length, offset);
    }
    // Counts after the real call, so unlinks == 1 means that the temporary file is already gone.
    int unlinkAt(int directoryFd, const char* path, int flags) override {
      const int result = host::FileSystemCalls::unlinkAt(directoryFd, path, flags);
      std::lock_guard<std::mutex> hold(lock);
      ++unlinks;
      changed.notify_all();
      return result;
    }
    std::mutex lock;
    std::condition_variable changed;
    bool stuck = false;
    bool released = false;
    int unlinks = 0;
  } stuckWrite;
  host::ScopedFileSystemCalls calls(stuckWrite);
  const std::string target = dir.file("kept.bin", "old contents");
  answerSaveWith(std::vector<std::string>{target});
  // Taken before the writer starts, so the wait at the end can tell when its thread has gone.
  const std::size_t threads = threadCount();
  FileReference* ref = manager.createFileReference(&owner, true);
  auto buffer = std::make_shared<VectorBuffer>();
  const std::string contents = pattern(2 * FileReference::kChunkSize + 1);
  buffer->bytes.assign(contents.begin(), contents.end());
  ASSERT_TRUE(ref->beginOperation(FileReference::kSave));
  ASSERT_TRUE(ref->startSave(buffer));
  ASSERT_EQ(manager.browseForSave(ref, "kept.bin"), FileReferenceManager::kStarted);
  ASSERT_TRUE(pumpUntil(manager, [&] {
    std::lock_guard<std::mutex> hold(stuckWrite.lock);
    return stuckWrite.stuck;
  }, 10));
  // The write is released only after this call returns, so a destruction that waited without limit
  // for the writer would hang the test.
  manager.destroyFileReference(ref);
  // The lock is kept from setting released until the wait, which gives it up while sleeping, so
  // the writer's unlink cannot slip by unnoticed in between.
  std::unique_lock<std::mutex> hold(stuckWrite.lock);
  stuckWrite.released = true;
  stuckWrite.changed.notify_all();
  ASSERT_TRUE(stuckWrite.changed.wait_for(hold, std::chrono::seconds(10), [&] { return stuckWrite.unlinks == 1; }));
  hold.unlock();
  EXPECT_EQ(readFile(target), "old contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
  // The writer's thread ends before the test's heap goes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threadCount() > threads && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(threadCount(), threads);
}

TEST_F(FileReferenceLoadSaveTest, StoppingASaveThatAwaitsItsDialogNeverWaitsForTheDialog) {
  // No poll answers the dialog: the writer waits for an answer that never
  // comes, and both the stop and the record's destruction return at once.
  FileReference* ref = manager.createFileReference(&owner, true);
  auto buffer = std::make_shared<VectorBuffer>();
  buffer->bytes.assign(10, 'x');
  // browseForSave is not called in this test, so the writer has no target to go on with.
  ASSERT_TRUE(ref->startSave(buffer));
  const auto start = std::chrono::steady_clock::now();
  ref->stopSave();
  // A stopped save can be started again at once with the same buffer. The destruction that follows
  // has to end this second one without a call of stopSave.
  ASSERT_TRUE(ref->startSave(buffer));
  manager.destroyFileReference(ref);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 0);
}
