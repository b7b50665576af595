// api/files/filereference/load_reader.cpp: reading a load's file on a
// reader thread, and the manager's reader threads that stay between loads.
#include "api/files/filereference/load_reader.h"

#include <algorithm>
#include <utility>

#include "api/files/file_helpers.h"
#include "api/files/zr_file_manager.h"
#include "gc/system_alloc.h"

namespace filereference {
namespace {

constexpr std::int64_t kReaderStopTimeoutMs = 5000;

}  // namespace

LoadJob::~LoadJob() { Vxgc::systemFreeIfSet(block); }

void readLoadJob(LoadJob& job, std::uint32_t chunkSize) {
  std::string pathText;
  {
    std::lock_guard<std::mutex> hold(job.lock);
    if (job.cancelled) return;
    pathText = job.path;
  }
  ZRFileManager files;
  SpraxFileString path(pathText.c_str());
  std::unique_ptr<ISpraxFileReadOnly> file(files.openForRead(path));
  std::uint32_t size = 0;
  bool failed = true;
  if (file != nullptr) {
    std::uint64_t wide = 0;
    failed = !file->getSize(wide) || clampFileSize(wide, size) || size > 0x7fffffffu;
  }
  // The block the buffer takes over at the end; the file's bytes are read
  // straight into it. The reader allocates it as the player's thread would
  // (no reclaim: out of memory fails the load as an unreadable file does),
  // so a load waits for the player's thread nowhere.
  std::uint8_t* block = nullptr;
  if (!failed && size != 0) {
    block = static_cast<std::uint8_t*>(Vxgc::systemAlloc(size, Vxgc::kCanFail));
    failed = block == nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(job.lock);
    job.block = block;
    if (failed) {
      job.failed = true;
      return;
    }
    if (job.cancelled) return;
    job.size = size;
    job.fileOpen = true;
  }
  // Chunk by chunk, so that a cancel is seen between chunks and each poll
  // has a chunk's progress to report.
  std::uint32_t read = 0;
  while (read < size) {
    const std::uint32_t want = std::min(chunkSize, size - read);
    std::uint32_t count = 0;
    if (!file->read(block + read, want, count) || count == 0 || count > want) {
      failed = true;
      break;
    }
    read += count;
    std::lock_guard<std::mutex> hold(job.lock);
    if (job.cancelled) return;
    job.read = read;
  }
  file.reset();
  if (failed) {
    std::lock_guard<std::mutex> hold(job.lock);
    job.failed = true;
  }
}

LoadReaders::~LoadReaders() {
  // A job still running (its record outlives the manager) is cancelled, so
  // its reader stops after the chunk it reads.
  for (auto& reader : m_readers) {
    std::lock_guard<std::mutex> hold(reader->slot->lock);
    reader->slot->quit = true;
    if (reader->slot->running != nullptr) {
      std::lock_guard<std::mutex> holdJob(reader->slot->running->lock);
      reader->slot->running->cancelled = true;
    }
    reader->slot->wake.notify_one();
  }
  for (auto& reader : m_readers) {
    // A reader stuck in a read keeps its slot: the thread is left to end
    // on its own, and the slot must outlive it.
    if (!reader->thread.stopWithinRealTime(kReaderStopTimeoutMs)) new std::shared_ptr<Slot>(reader->slot);
  }
}

bool LoadReaders::run(std::shared_ptr<LoadJob> job, std::uint32_t chunkSize) {
  for (auto& reader : m_readers) {
    Slot& slot = *reader->slot;
    {
      std::lock_guard<std::mutex> hold(slot.lock);
      if (slot.busy) continue;
      slot.busy = true;
      slot.job = std::move(job);
      slot.chunkSize = chunkSize;
    }
    // Woken after the lock is let go, so the reader does not wake only to
    // wait for it. The slot stays (the set owns it) while the reader runs.
    slot.wake.notify_one();
    return true;
  }
  auto reader = std::make_unique<Reader>();
  reader->slot->busy = true;
  reader->slot->job = std::move(job);
  reader->slot->chunkSize = chunkSize;
  if (reader->thread.start(&LoadReaders::readerBody, reader->slot.get()) != 0) return false;
  m_readers.push_back(std::move(reader));
  return true;
}

void LoadReaders::readerBody(void* raw) {
  Slot& slot = *static_cast<Slot*>(raw);
  for (;;) {
    std::shared_ptr<LoadJob> job;
    std::uint32_t chunkSize = 0;
    {
      std::unique_lock<std::mutex> hold(slot.lock);
      slot.wake.wait(hold, [&] { return slot.quit || slot.job != nullptr; });
      if (slot.quit) return;
      job = std::move(slot.job);
      slot.running = job;
      chunkSize = slot.chunkSize;
    }
    readLoadJob(*job, chunkSize);
    // The job goes before the slot is free again: a cancelled job's block
    // is freed here when the reference has dropped it already.
    job.reset();
    std::lock_guard<std::mutex> hold(slot.lock);
    slot.running.reset();
    slot.busy = false;
  }
}

}  // namespace filereference
