// api/files/file_stream_async.h: zemplar::FileStreamAsync, the core of a
// FileStream opened with openAsync. A worker thread of the stream's own
// opens the file, writes the segments the main thread queues, reads ahead
// into a queue the main thread reads from, and closes the file; the main
// thread never waits for the file. The threads share only the State under
// the stream's monitor. The worker reports by setting flags there and
// posting one NotifyMessage at a time; its delivery dispatches "ioError",
// "progress", "outputProgress", "complete" and "close", coalesced.
//
// Lock order: the stream's monitor, then (inside postNotify) the
// manager's queue lock; never the reverse. The manager's close hook runs
// under its queue lock, so it only sets atomics that the worker polls.
//
// The core is a collector root over its keep-alive, a counted reference to
// the script object held while events may still be due. It is finished,
// and deleted by the manager, once its worker has ended and it is closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "api/files/core_file_manager.h"
#include "api/files/file_stream.h"
#include "api/files/file_write_queue.h"
#include "gc/gc_roots.h"
#include "net/transport/socket/byte_chunk_queue.h"
#include "platform/host/monitor.h"
#include "platform/host/worker_thread.h"
#include "player/core/sprax_file_string.h"

namespace zemplar {

class FileStreamAsync final : public Vxgc::GCRoot, public FileStream {
 public:
  static constexpr std::uint64_t kUnlimited = ~std::uint64_t(0);
  static constexpr std::uint32_t kReadChunk = 8192;
  static constexpr std::uint32_t kWritePass = 65536;
  static constexpr std::int32_t kThreadError = 3005;
  // An open that failed without a code of the file manager's.
  static constexpr std::int32_t kGeneralFileError = 2038;

  struct State {
    ByteChunkQueue m_readQueue;   // the file's bytes from m_readPosition on
    FileWriteQueue m_writeQueue;
    bool m_closeRequested = false;
    bool m_atEnd = false;
    bool m_readingEnabled = false;
    bool m_opening = false;
    std::uint64_t m_readPosition = 0;
    std::uint64_t m_readAhead = 0;
    bool m_notifyPending = false;
    bool m_workerWaiting = false;
    bool m_eventsOff = false;
    bool m_stopRequested = false;
    bool m_progressPending = false;
    bool m_closePending = false;
    bool m_completePending = false;
    bool m_outputProgressPending = false;
    // The read queue refused the last chunk (it cannot grow past 2 GiB):
    // reading waits as with the read-ahead reached, until the main thread
    // takes bytes or moves the position.
    bool m_readQueueFull = false;
    // Counts the writes and truncations the main thread queued: a chunk read
    // while one was queued may hold the file's old bytes, and is dropped.
    std::uint64_t m_writeGeneration = 0;
    std::int32_t m_errorCode = 0;
  };

  class NotifyMessage final : public NetworkASyncMessage<NotifyMessage, FileStreamAsync> {};

  FileStreamAsync(CorePlayer* player, FileStreamObject* owner, std::int32_t mode, const std::string& path);
  // Joins the worker, which has ended by then (isFinished).
  ~FileStreamAsync() override;

  [[nodiscard]] bool isFinished() override { return m_managed && m_closed.load() && m_workerDone.load(); }
  // The manager closed the stream (player shutdown): no more events; the
  // worker writes what is queued and ends.
  void onClosed() override { m_managerClosed.store(true); }
  // The player goes: the root is let go without touching the collector.
  void onPlayerGone() override;

  // Starts the worker; a thread that cannot start reports 3005.
  void startWorker();

  std::uint32_t bytesAvailable() override;
  void readBytes(void* destination, std::uint32_t count) override;
  void writeBytes(const void* source, std::uint32_t count) override;
  void setPosition(std::uint64_t position) override;
  std::uint64_t getPosition() override;
  void truncate() override;
  void listenersChanged() override;
  void close() override;
  void setReadAhead(std::uint64_t limit) override;

  void processMessage(NotifyMessage& message);

  // The file size the worker saw at opening (modes with read).
  [[nodiscard]] std::uint64_t fileSize() const { return m_fileSize; }
  // The most bytes the read queue and each write segment hold before they
  // refuse (0: only their queues' own limits, near 2 GiB); lets a test meet
  // the refusals without gigabytes of data.
  void setQueueLimit(std::uint32_t bytes);

 protected:
  void closeQuietly() override { close(); }
  void releaseKeepAlive() override;

 private:
  static void workerEntry(void* self);
  void workerMain(CoreFileManager& manager);
  // Lock held.
  void postNotify();
  void nudge();
  void updateKeepAlive();
  void reportProgress(bool output);
  // The worker's waits poll the close hook's flag as well.
  void waitForSignal();
  [[nodiscard]] bool closing();
  void setKeepAlive(FileStreamObject* object);

  // Worker side.
  void writeSegment(ISpraxFileReadWriteTemp& handle, FileWriteQueue::Segment* segment);
  void readOnce(ISpraxFileReadWriteTemp& handle, std::uint64_t target, std::uint64_t writeGeneration);

  FileStreamObject* m_keepAlive = nullptr;  // counted; the root covers this field
  std::string m_path;
  Monitor<State> m_state;
  Condition m_condition;
  TSafeThread m_thread;
  std::uint64_t m_fileSize = 0;
  std::atomic<bool> m_workerDone{true};
  std::atomic<bool> m_managerClosed{false};
  // The worker's own: the handle's offset as it knows it, the error that
  // ends its loop, and the reports made while an earlier one was pending.
  std::uint64_t m_knownOffset = 0;
  std::int32_t m_loopError = 0;
  bool m_loopEnds = false;
  std::int32_t m_busyReports = 0;
};

}  // namespace zemplar
