// api/files/filereference/file_reference_load_save.cpp: load and save of a
// file reference's data, in chunks of 524,288 bytes. A load's job goes to
// one of the manager's reader threads (load_reader.h), which reads the whole
// file straight into one block that the buffer takes over at the end, so its
// bytes are copied once; the player's thread reports one chunk of it per
// poll. A save's writer thread moves the bytes through two alternating
// buffers, so the disk transfer and the copy on the player's thread overlap;
// the player's thread fills at most one per poll. The player's thread
// dispatches the events. A save writes a temporary file beside its target
// and renames it over the target only when every byte was written.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <utility>

#include "api/files/filereference/file_reference.h"
#include "api/files/filereference/file_reference_manager.h"
#include "api/files/filereference/load_reader.h"
#include "api/files/file_helpers.h"
#include "api/files/zr_file_manager.h"
#include "gc/system_alloc.h"

namespace filereference {
namespace {

constexpr std::int64_t kStopTimeoutMs = 5000;

// A worker waits for the player's thread at most 10 ms at a time, so that a
// stop request is seen soon even when no hand-over wakes it.
void waitForHandOver(std::condition_variable& changed, std::unique_lock<std::mutex>& hold) {
  changed.wait_for(hold, std::chrono::milliseconds(10));
}

struct Buffers {
  Buffers() {
    for (auto& buffer : chunks) buffer.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(FileReference::kChunkSize);
  }
  FileReference::ChunkBuffer chunks[2];
};

}  // namespace

// ---- load ----

bool FileDataBuffer::takeBlock(std::uint8_t* block, std::uint32_t length) {
  const bool sized = setLength(length);
  if (sized) {
    setPosition(0);
    writeBytes(block, length);
    setPosition(0);
  }
  Vxgc::systemFreeIfSet(block);
  return sized;
}

bool FileReference::startLoad(std::shared_ptr<FileDataBuffer> data) {
  if (data == nullptr || m_loadState == kRunning) return false;
  // A reader still closing the file of a load that completed (a listener of
  // "complete" loads again at once) has no hold on this one, which goes to
  // another reader; a stopped load's job is dropped already.
  stopLoad();
  ++m_loadRun;
  auto job = std::make_shared<LoadJob>();
  job->path = m_path;
  m_load = job;
  m_loadData = std::move(data);
  m_loadState = kRunning;
  m_loadCount = 0;
  m_loadOpened = false;
  if (!m_manager.loadReaders().run(job, kLoadReadSize)) job->failed.store(true, std::memory_order_release);
  return true;
}

std::shared_ptr<FileDataBuffer> FileReference::loadedData() {
  return m_loadState == kDone ? m_loadData : nullptr;
}

std::int32_t FileReference::loadState() { return m_loadState; }

void FileReference::stopLoad() {
  ++m_loadRun;
  // A failure the reader met just before the stop is dropped with it; a
  // finished load keeps its data. The reader sees the cancel between
  // reads and ends the job itself.
  if (m_load != nullptr) m_load->cancelled.store(true, std::memory_order_relaxed);
  m_load.reset();
  if (m_loadState == kRunning) m_loadState = kIdle;
}

// ---- save ----

// One save: what its writer shares with the player's thread, under lock.
// The record and the writer each hold it, so either may go first.
struct SaveJob {
  static constexpr std::int32_t kAnswerPending = 0;
  static constexpr std::int32_t kAnswerConfirmed = 1;
  static constexpr std::int32_t kAnswerRefused = 2;

  std::mutex lock;
  std::condition_variable changed;  // an answer came, a chunk was filled, or the save was stopped
  bool stopped = false;
  std::int32_t answer = kAnswerPending;
  std::string path;  // the writer's copy of the target
  std::int32_t state = FileReference::kRunning;
  FileReference::ChunkBuffer* chunk = nullptr;  // the buffer the player's thread fills next
  std::uint32_t size = 0;
  std::uint32_t count = 0;
};

bool FileReference::startSave(std::shared_ptr<FileDataBuffer> data) {
  if (data == nullptr) return false;
  stopSave();
  ++m_saveRun;
  auto job = std::make_shared<SaveJob>();
  job->size = data->length() - std::min(data->position(), data->length());
  m_save = job;
  m_saveData = std::move(data);
  m_saveOpened = false;
  auto* held = new std::shared_ptr<SaveJob>(job);
  if (m_saveThread == nullptr) m_saveThread = std::make_unique<TSafeThread>(101);
  if (m_saveThread->start(&FileReference::saveWorker, held) != 0) {
    delete held;
    std::lock_guard<std::mutex> hold(job->lock);
    job->state = kFailed;
  }
  return true;
}

void FileReference::answerSave(bool confirmed) {
  if (m_save == nullptr) return;
  std::lock_guard<std::mutex> hold(m_save->lock);
  if (m_save->answer != SaveJob::kAnswerPending) return;
  m_save->path = m_path;
  m_save->answer = confirmed && !m_path.empty() ? SaveJob::kAnswerConfirmed : SaveJob::kAnswerRefused;
  m_save->changed.notify_one();
}

void FileReference::saveWorker(void* held) {
  const std::shared_ptr<SaveJob> owned = std::move(*static_cast<std::shared_ptr<SaveJob>*>(held));
  delete static_cast<std::shared_ptr<SaveJob>*>(held);
  SaveJob& job = *owned;
  auto stopped = [&] {
    std::lock_guard<std::mutex> hold(job.lock);
    return job.stopped;
  };
  // The dialog's answer first.
  std::string target;
  while (true) {
    std::unique_lock<std::mutex> hold(job.lock);
    if (job.stopped) return;
    if (job.answer == SaveJob::kAnswerRefused) {
      job.state = kIdle;
      return;
    }
    if (job.answer == SaveJob::kAnswerConfirmed) {
      target = job.path;
      break;
    }
    waitForHandOver(job.changed, hold);
  }
  ZRFileManager files;
  SpraxFileString targetPath(target.c_str());
  // The bytes go to a new file of their own beside the target (created
  // exclusively, so no file already there is overwritten or removed), which
  // then replaces the target.
  const std::size_t slash = target.rfind('/');
  SpraxFileString directory(slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash).c_str());
  SpraxFileString tempPath;
  const bool madeTemp = files.createTempFileIn(directory, tempPath);
  std::unique_ptr<ISpraxFileAppendOnly> file(madeTemp ? files.openForAppend(tempPath, 1) : nullptr);
  bool writeFailed = file == nullptr;
  bool done = false;
  auto buffers = std::make_unique<Buffers>();
  int current = 0;  // the buffer handed to the player's thread
  while (true) {
    std::unique_lock<std::mutex> hold(job.lock);
    if (job.stopped) break;
    if (writeFailed) {
      job.state = kFailed;
      job.chunk = nullptr;
      break;
    }
    if (job.count == job.size && job.chunk == nullptr) {
      hold.unlock();
      auto& last = buffers->chunks[current];
      if (last.length != 0 && !file->append(last.bytes.get(), last.length)) writeFailed = true;
      last.length = 0;
      if (!writeFailed) {
        done = true;
        break;
      }
      continue;
    }
    if (job.chunk != nullptr) {
      waitForHandOver(job.changed, hold);
      continue;
    }
    // The player's thread filled buffers[current]: it is written while the
    // other one goes to be filled.
    const int filled = current;
    current ^= 1;
    buffers->chunks[current].length = 0;
    job.chunk = &buffers->chunks[current];
    hold.unlock();
    auto& chunk = buffers->chunks[filled];
    if (chunk.length != 0 && !file->append(chunk.bytes.get(), chunk.length)) writeFailed = true;
    chunk.length = 0;
  }
  // The new file is whole on disk before it replaces the target.
  if (done && file != nullptr && !file->commit()) {
    done = false;
    writeFailed = true;
  }
  file.reset();
  // A save stopped after its last byte leaves the target as it was.
  if (done && stopped()) done = false;
  if (done && !files.replaceFile(targetPath, tempPath)) {
    done = false;
    writeFailed = true;
  }
  if (!done && madeTemp) files.deleteFile(tempPath);
  std::lock_guard<std::mutex> hold(job.lock);
  job.chunk = nullptr;
  if (done) {
    job.state = kDone;
  } else if (writeFailed) {
    job.state = kFailed;
  }
}

void FileReference::stopSave() {
  ++m_saveRun;
  // A stopped save reports nothing more: an end its writer reached just
  // before the stop is dropped with its job. The writer is given 5 s to
  // end; one stuck longer ends the job on its own.
  if (m_save != nullptr) {
    std::lock_guard<std::mutex> hold(m_save->lock);
    m_save->stopped = true;
    m_save->chunk = nullptr;
    m_save->changed.notify_one();
  }
  m_save.reset();
  if (m_saveThread != nullptr && m_saveThread->isRunning()) m_saveThread->stopWithinRealTime(kStopTimeoutMs);
}

// ---- the player's side ----

void FileReference::pollLoadSave() {
  // Load: open once the reader has the file, then at most one chunk of what
  // it has read per poll; the last chunk hands the block over.
  bool opened = false;
  bool progress = false;
  bool complete = false;
  bool failed = false;
  std::uint32_t count = 0;
  std::uint32_t size = 0;
  if (const std::shared_ptr<LoadJob> job = m_load) {
    // failed before read (see LoadJob): a failure seen here comes after
    // every byte the reader will publish.
    const bool readerFailed = job->failed.load(std::memory_order_acquire);
    const bool readerOpened = m_loadOpened || job->opened.load(std::memory_order_acquire);
    const std::uint32_t read = readerOpened ? job->read.load(std::memory_order_acquire) : 0;
    if (readerOpened) size = job->size;
    if (!m_loadOpened && readerOpened) {
      m_loadOpened = true;
      if (m_loadData->canTake(size)) {
        opened = true;
        progress = size != 0;
      } else {
        failed = true;
      }
    } else if (m_loadOpened && m_loadCount < read &&
               (read == size || read - m_loadCount >= kChunkSize || readerFailed)) {
      // A whole chunk, or the last bytes. A reader that failed has the
      // bytes it read before the failure reported first, a short last
      // piece included.
      m_loadCount += std::min(kChunkSize, read - m_loadCount);
      progress = true;
    } else if (readerFailed) {
      failed = true;
    }
    count = m_loadCount;
    if ((opened || progress) && m_loadCount == size) {
      // The reader is done with the block (every byte is read): it is the
      // buffer's now.
      if (m_loadData->takeBlock(std::exchange(job->block, nullptr), size)) {
        m_loadState = kDone;
        complete = true;
      } else {
        failed = true;
        opened = progress = false;
      }
    }
  }
  if (complete) m_load.reset();
  if (failed) {
    stopLoad();
    endOperation();
    if (m_owner != nullptr) m_owner->dataEvent(*this, DataEventKind::kIOError, 0, 0);
  }
  // A listener that cancels or starts another load ends this poll's events.
  const std::uint32_t loadRun = m_loadRun;
  if (opened && m_owner != nullptr) m_owner->dataEvent(*this, DataEventKind::kOpen, 0, 0);
  if (progress && m_owner != nullptr && m_loadRun == loadRun)
    m_owner->dataEvent(*this, DataEventKind::kProgress, count, size);
  if (complete && m_loadRun == loadRun) {
    endOperation();
    if (m_owner != nullptr) m_owner->dataEvent(*this, DataEventKind::kComplete, count, size);
  }

  // Save.
  opened = progress = complete = failed = false;
  count = 0;
  if (const std::shared_ptr<SaveJob> job = m_save) {
    std::lock_guard<std::mutex> hold(job->lock);
    if (job->state == kFailed) {
      job->chunk = nullptr;
      job->state = kIdle;
      failed = true;
    } else if (job->state == kDone) {
      job->state = kIdle;
      complete = true;
    } else if (job->state == kRunning && job->chunk != nullptr && m_saveData != nullptr) {
      auto* chunk = job->chunk;
      const std::uint32_t length = m_saveData->length();
      const std::uint32_t position = std::min(m_saveData->position(), length);
      const std::uint32_t take = std::min({kChunkSize, length - position, job->size - job->count});
      m_saveData->readBytes(chunk->bytes.get(), take);
      chunk->length = take;
      job->chunk = nullptr;
      job->count += take;
      if (!m_saveOpened) {
        m_saveOpened = true;
        opened = true;
      }
      // A buffer whose length shrank under the save ends it short: what is
      // left is treated as sent.
      if (take == 0) job->count = job->size;
      progress = true;
      count = job->count;
      size = job->size;
    }
    job->changed.notify_one();
  }
  if (failed) {
    stopSave();
    endOperation();
    if (m_owner != nullptr) m_owner->dataEvent(*this, DataEventKind::kIOError, 0, 0);
    releaseSaveOwner();
    return;
  }
  if (complete) {
    endOperation();
    if (m_owner != nullptr) m_owner->dataEvent(*this, DataEventKind::kComplete, 0, 0);
    releaseSaveOwner();
    return;
  }
  const std::uint32_t saveRun = m_saveRun;
  if (opened && m_owner != nullptr) m_owner->dataEvent(*this, DataEventKind::kOpen, 0, 0);
  if (progress && m_owner != nullptr && m_saveRun == saveRun)
    m_owner->dataEvent(*this, DataEventKind::kProgress, count, size);
}

}  // namespace filereference
