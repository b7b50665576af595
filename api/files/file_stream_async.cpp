// api/files/file_stream_async.cpp: the asynchronous file-stream core: its
// main-thread operations, the delivery of the worker's reports as events,
// the keep-alive, and the worker thread.
#include "api/files/file_stream_async.h"

#include <algorithm>
#include <memory>

#include "api/files/file_stream_object.h"
#include "api/files/zr_file_manager.h"
#include "api/net/net_script_support.h"
#include "gc/gc.h"

namespace zemplar {

namespace {

constexpr std::int32_t kAsyncOriginStart = 1;
constexpr std::int32_t kAsyncOriginEnd = 2;
// The worker's waits end at least this often to look at the manager's
// close hook, which cannot signal (it runs under the manager's lock).
constexpr std::int64_t kPollMs = 50;
// Reports the worker makes while an earlier one is pending before it waits.
constexpr std::int32_t kReportsAhead = 3;

// The handle's code; a failure without one still is a failure.
std::int32_t failureCode(ISpraxFileReadOnly& handle) {
  const std::int32_t code = handle.getErrorCode();
  return code != 0 ? code : FileStreamAsync::kGeneralFileError;
}

}  // namespace

FileStreamAsync::FileStreamAsync(CorePlayer* player, FileStreamObject* owner, std::int32_t mode,
                                 const std::string& path)
    : Vxgc::GCRoot(Vxgc::GC::getGC(owner), &m_keepAlive, sizeof(m_keepAlive)),
      FileStream(player, owner, mode),
      m_path(path) {}

FileStreamAsync::~FileStreamAsync() {
  // The manager deletes the stream only once its worker has ended, so the
  // stream's lock is not taken here: what is left is joining the thread.
  static_cast<void>(m_thread.stopWithinRealTime(2000));
}

void FileStreamAsync::onPlayerGone() {
  // The collector may be gone before this core: the root leaves it now and
  // the count it held goes with the player's heap.
  m_keepAlive = nullptr;
  Vxgc::GCRoot::destroy();
}

bool FileStreamAsync::closing() { return m_closed.load() || m_managerClosed.load(); }

void FileStreamAsync::waitForSignal() { static_cast<void>(m_condition.waitFor(m_state, kPollMs)); }

void FileStreamAsync::postNotify() {
  if (m_state.m_notifyPending) return;
  m_state.m_notifyPending = true;
  postMessage(new NotifyMessage());
}

void FileStreamAsync::nudge() {
  if (canRead() && canWrite()) postNotify();
}

void FileStreamAsync::setKeepAlive(FileStreamObject* object) {
  if (object == m_keepAlive) return;
  FileStreamObject* old = m_keepAlive;
  if (object != nullptr) static_cast<Vxgc::RCObject*>(object)->incrementRef();
  m_keepAlive = object;
  if (old != nullptr) static_cast<Vxgc::RCObject*>(old)->decrementRef();
}

void FileStreamAsync::releaseKeepAlive() { setKeepAlive(nullptr); }

void FileStreamAsync::updateKeepAlive() {
  FileStreamObject* object = owner();
  bool keep = false;
  if (object != nullptr && !m_closed.load()) {
    State& s = m_state;
    keep = s.m_notifyPending || !s.m_writeQueue.empty() || s.m_opening;
    keep = keep || (object->m_closeListened && (s.m_closeRequested || s.m_closePending));
    keep = keep || ((object->m_ioErrorListened || object->m_completeListened || object->m_progressListened) &&
                    canRead() && !s.m_atEnd && !s.m_readQueueFull && s.m_readQueue.available() < s.m_readAhead);
  }
  setKeepAlive(keep ? object : nullptr);
}

void FileStreamAsync::startWorker() {
  m_workerDone.store(false);
  MonitorScope scope(m_state);
  m_state.m_opening = true;
  nudge();
  updateKeepAlive();
  if (m_thread.start(&FileStreamAsync::workerEntry, this) != 0) {
    // No worker will ever end: the stream is done from here.
    m_workerDone.store(true);
    m_state.m_opening = false;
    m_state.m_errorCode = kThreadError;
    postNotify();
  }
}

// ---- main thread ----

std::uint32_t FileStreamAsync::bytesAvailable() {
  MonitorScope scope(m_state);
  return m_state.m_readQueue.available();
}

void FileStreamAsync::readBytes(void* destination, std::uint32_t count) {
  {
    MonitorScope scope(m_state);
    State& s = m_state;
    const std::uint32_t held = s.m_readQueue.available();
    if (held >= count) {
      s.m_readQueue.read(destination, count, false);
      s.m_readPosition += count;
      const bool wasFull = s.m_readQueueFull || held >= s.m_readAhead;
      if (count > 0) s.m_readQueueFull = false;
      if (wasFull && !s.m_readQueueFull && s.m_readQueue.available() < s.m_readAhead) m_condition.signal();
      return;
    }
  }
  throwEndOfFile(toplevel());
}

void FileStreamAsync::writeBytes(const void* source, std::uint32_t count) {
  if (count == 0) return;
  {
    MonitorScope scope(m_state);
    State& s = m_state;
    const bool wasEmpty = s.m_writeQueue.empty();
    const bool queued = s.m_writeQueue.appendData(source, count, isAppend() ? 0 : s.m_readPosition, isAppend());
    if (queued && !isAppend()) {
      // The read-ahead of the overwritten range is stale now, and so is a
      // chunk the worker is reading.
      const std::uint32_t held = s.m_readQueue.available();
      if (held > count) {
        s.m_readQueue.skip(count);
      } else {
        s.m_readQueue.skip(held);
      }
      s.m_readQueueFull = false;
      ++s.m_writeGeneration;
      s.m_readPosition += count;
    }
    if (queued) {
      if (wasEmpty) m_condition.signal();
      updateKeepAlive();
      return;
    }
  }
  // Bytes the queue cannot take are an error, raised without the lock.
  raise(kIOErrorClass, kGeneralFileError);
}

void FileStreamAsync::setPosition(std::uint64_t position) {
  if (isAppend()) raise(kIllegalOperationErrorClass, kInvalidCallError);
  MonitorScope scope(m_state);
  State& s = m_state;
  const std::int64_t ahead = std::int64_t(position - s.m_readPosition);
  if (ahead > 0 && ahead < std::int64_t(s.m_readQueue.available())) {
    s.m_readQueue.skip(std::uint32_t(ahead));
    s.m_progressPending = true;
    postNotify();
  } else {
    s.m_readQueue.skip(s.m_readQueue.available());
  }
  s.m_readQueueFull = false;
  s.m_atEnd = false;
  s.m_completePending = false;
  s.m_readPosition = position;
  m_condition.signal();
  nudge();
  updateKeepAlive();
}

std::uint64_t FileStreamAsync::getPosition() {
  MonitorScope scope(m_state);
  return m_state.m_readPosition;
}

void FileStreamAsync::truncate() {
  MonitorScope scope(m_state);
  State& s = m_state;
  s.m_writeQueue.addTruncateMark(s.m_readPosition);
  // Everything read ahead lies past the cut, as does a chunk in flight.
  s.m_readQueue.skip(s.m_readQueue.available());
  s.m_readQueueFull = false;
  ++s.m_writeGeneration;
  m_condition.signal();
  updateKeepAlive();
}

void FileStreamAsync::setQueueLimit(std::uint32_t bytes) {
  MonitorScope scope(m_state);
  m_state.m_readQueue.setStoreLimit(bytes);
  m_state.m_writeQueue.setSegmentLimit(bytes);
}

void FileStreamAsync::listenersChanged() {
  MonitorScope scope(m_state);
  updateKeepAlive();
}

void FileStreamAsync::setReadAhead(std::uint64_t limit) {
  MonitorScope scope(m_state);
  m_state.m_readAhead = limit;
  m_condition.signal();
}

void FileStreamAsync::close() {
  {
    MonitorScope scope(m_state);
    m_state.m_closeRequested = true;
    m_condition.signal();
    updateKeepAlive();
  }
  if (owner() == nullptr) m_closed.store(true);
  m_closedByScript = true;
}

void FileStreamAsync::processMessage(NotifyMessage&) {
  FileStreamObject* object = owner();
  std::int32_t error = 0;
  bool progress = false, outputProgress = false, complete = false, closeEvent = false, finish = false;
  std::uint64_t loaded = 0, pending = 0, total = 0, size = 0;
  {
    MonitorScope scope(m_state);
    State& s = m_state;
    s.m_notifyPending = false;
    if (object == nullptr) return;
    size = m_fileSize;
    if (canRead() && canWrite() && !s.m_readingEnabled && s.m_writeQueue.empty()) {
      s.m_readingEnabled = true;
      m_condition.signal();
    }
    if (s.m_errorCode != 0) {
      error = s.m_errorCode;
      s.m_errorCode = 0;
      s.m_progressPending = s.m_completePending = s.m_outputProgressPending = false;
      finish = true;
    }
    if (s.m_progressPending || s.m_completePending) {
      progress = s.m_readQueue.available() > 0 || (s.m_progressPending && s.m_completePending);
      loaded = s.m_readPosition + s.m_readQueue.available();
      s.m_progressPending = false;
    }
    if (s.m_outputProgressPending) {
      s.m_outputProgressPending = false;
      outputProgress = true;
      pending = s.m_writeQueue.m_bytesPending;
      total = s.m_writeQueue.m_bytesTotal;
    }
    if (s.m_completePending) {
      s.m_completePending = false;
      complete = true;
    }
    if (s.m_closePending) {
      s.m_closePending = false;
      closeEvent = true;
      finish = true;
    }
  }
  // In the listeners of the final event the object already has no stream.
  if (finish) detach();
  runDelivery(object, [&] {
    PlayerDudCore* core = object->playerCore();
    auto type = [core](const char* name) { return core->internConstantString(name); };
    if (error != 0) object->dispatchFileIOErrorEvent(type("ioError"), false, false, error, m_path.c_str());
    if (progress) object->dispatchProgressEvent(type("progress"), false, false, loaded, size);
    if (outputProgress) object->dispatchProgressEvent(type("outputProgress"), false, false, pending, total);
    if (complete) object->dispatchSimpleEvent(type("complete"), false, false);
    if (closeEvent) object->dispatchSimpleEvent(type("close"), false, false);
  });
  {
    MonitorScope scope(m_state);
    if (m_state.m_workerWaiting) m_condition.signal();
    if (!finish) {
      updateKeepAlive();
      return;
    }
  }
  dispose();
}

// ---- worker ----

void FileStreamAsync::workerEntry(void* self) {
  auto* stream = static_cast<FileStreamAsync*>(self);
  {
    ZRFileManager manager;
    manager.configureManager(CoreFileManager::kConfigureWord, nullptr);
    stream->workerMain(manager);
  }
  // The last touch of the stream: from here it may be deleted.
  stream->m_workerDone.store(true);
}

void FileStreamAsync::workerMain(CoreFileManager& manager) {
  SpraxFileString path(m_path.c_str());
  if (canWrite()) static_cast<void>(createParentDirectory(manager, path));
  std::unique_ptr<ISpraxFileReadWriteTemp> handle(manager.open(path, m_mode));
  {
    MonitorScope scope(m_state);
    State& s = m_state;
    s.m_opening = false;
    if (handle == nullptr) {
      const std::int32_t code = manager.getLastError();
      s.m_errorCode = code != 0 ? code : kGeneralFileError;
      postNotify();
      return;
    }
    s.m_readingEnabled = canRead() && !canWrite();
    std::uint64_t size = 0;
    if (canRead() && handle->getSize(size)) m_fileSize = size;
    postNotify();
  }

  bool idleNotified = false;
  for (;;) {
    FileWriteQueue::Segment* segment = nullptr;
    bool readNow = false;
    std::uint64_t target = 0;
    std::uint64_t generation = 0;
    {
      MonitorScope scope(m_state);
      State& s = m_state;
      while (!m_loopEnds && !s.m_stopRequested) {
        segment = s.m_writeQueue.popSegment();
        if (segment != nullptr) {
          idleNotified = false;
          break;
        }
        if (s.m_closeRequested || closing()) {
          m_loopEnds = true;
          break;
        }
        if (s.m_readingEnabled && !s.m_atEnd && !s.m_readQueueFull && s.m_readQueue.available() < s.m_readAhead) {
          readNow = true;
          target = s.m_readPosition + s.m_readQueue.available();
          generation = s.m_writeGeneration;
          break;
        }
        // Writes done: the main thread's handling enables reading ("update")
        // and lets the keep-alive go. Once per idle spell.
        if (canWrite() && !s.m_readingEnabled && !idleNotified) {
          idleNotified = true;
          postNotify();
        }
        waitForSignal();
      }
      if (s.m_stopRequested) {
        delete segment;
        return;
      }
    }
    if (segment != nullptr) {
      writeSegment(*handle, segment);
      if (m_loopEnds) break;
      continue;
    }
    if (m_loopEnds) break;
    if (readNow) readOnce(*handle, target, generation);
  }
  handle.reset();
  MonitorScope scope(m_state);
  State& s = m_state;
  if (!s.m_eventsOff && !closing()) {
    if (m_loopError != 0) {
      s.m_errorCode = m_loopError;
    } else {
      s.m_closePending = true;
    }
    postNotify();
  }
}

void FileStreamAsync::writeSegment(ISpraxFileReadWriteTemp& handle, FileWriteQueue::Segment* segment) {
  std::uint64_t reached = 0;
  bool placed = true;
  if (isAppend()) {
    placed = handle.seek(0, kAsyncOriginEnd, reached);
  } else if (segment->m_position != m_knownOffset) {
    placed = handle.seek(std::int64_t(segment->m_position), kAsyncOriginStart, reached);
  } else {
    reached = m_knownOffset;
  }
  if (!placed) {
    m_loopError = failureCode(handle);
    m_loopEnds = true;
    MonitorScope scope(m_state);
    m_state.m_writeQueue.notePartWritten(segment->m_data.available());
    delete segment;
    return;
  }
  m_knownOffset = reached;
  for (;;) {
    const std::uint32_t had = segment->m_data.available();
    std::uint32_t written = 0;
    if (had > 0) {
      std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kWritePass]);
      while (segment->m_data.available() > 0 && written < kWritePass) {
        const std::uint32_t n = std::min(segment->m_data.available(), kWritePass - written);
        segment->m_data.read(block.get(), n, false);
        if (!handle.write(block.get(), n)) break;
        m_knownOffset += n;
        written += n;
      }
    }
    MonitorScope scope(m_state);
    State& s = m_state;
    s.m_readingEnabled = false;
    s.m_writeQueue.notePartWritten(written);
    if (had > 0 && written == 0) {
      // A failed write loses data: it is reported, never taken for a close.
      m_loopError = failureCode(handle);
      m_loopEnds = true;
      s.m_writeQueue.notePartWritten(segment->m_data.available());
      delete segment;
      return;
    }
    if (segment->m_data.available() == 0 && (segment->m_flags & FileWriteQueue::kTruncateMark) != 0)
      static_cast<void>(handle.truncate());
    if (written > 0 && !s.m_eventsOff) reportProgress(true);
    if (segment->m_data.available() > 0) continue;
    s.m_writeQueue.recycleSegment(segment);
    return;
  }
}

void FileStreamAsync::readOnce(ISpraxFileReadWriteTemp& handle, std::uint64_t target, std::uint64_t writeGeneration) {
  if (target != m_knownOffset) {
    std::uint64_t reached = 0;
    if (!handle.seek(std::int64_t(target), kAsyncOriginStart, reached)) {
      MonitorScope scope(m_state);
      m_state.m_atEnd = true;
      m_state.m_completePending = true;
      postNotify();
      return;
    }
    m_knownOffset = reached;
  }
  std::uint8_t buffer[kReadChunk];
  std::uint32_t got = 0;
  if (!handle.read(buffer, kReadChunk, got)) {
    m_loopError = failureCode(handle);
    m_loopEnds = true;
    return;
  }
  m_knownOffset += got;
  MonitorScope scope(m_state);
  State& s = m_state;
  // A write or truncation queued while the chunk was read may cover it:
  // the bytes are read again once the queued work is on the file.
  if (s.m_writeGeneration != writeGeneration) return;
  if (got == 0) {
    s.m_atEnd = true;
    s.m_completePending = true;
    postNotify();
    return;
  }
  const std::int64_t overlap = std::int64_t(s.m_readPosition + s.m_readQueue.available() - target);
  if (overlap < 0 || overlap >= std::int64_t(got)) return;
  // A queue that cannot take the chunk (it cannot grow past 2 GiB) is full
  // as a reached read-ahead is: reading waits for the main thread to take
  // bytes, and the chunk is read again then.
  if (!s.m_readQueue.write(buffer + overlap, got - std::uint32_t(overlap))) {
    s.m_readQueueFull = true;
    return;
  }
  reportProgress(false);
}

void FileStreamAsync::reportProgress(bool output) {
  State& s = m_state;
  bool& pending = output ? s.m_outputProgressPending : s.m_progressPending;
  if (!pending) {
    pending = true;
    postNotify();
    m_busyReports = 0;
    return;
  }
  if (++m_busyReports <= kReportsAhead) return;
  // The main thread has fallen behind: wait for it to handle the report.
  s.m_workerWaiting = true;
  while (s.m_notifyPending && !s.m_stopRequested && !closing()) waitForSignal();
  s.m_workerWaiting = false;
}

}  // namespace zemplar
