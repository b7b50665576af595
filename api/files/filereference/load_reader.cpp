// api/files/filereference/load_reader.cpp: reading a load's file on a
// reader thread, and the manager's reader threads that stay between loads.
#include "api/files/filereference/load_reader.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "api/files/file_helpers.h"
#include "api/files/filereference/file_reference.h"
#include "api/files/zr_file_manager.h"
#include "gc/system_alloc.h"

namespace filereference {
namespace {

constexpr std::int64_t kReaderStopTimeoutMs = 5000;
// How long a reader stays awake for the next job before it sleeps.
constexpr auto kAwakeAfterJob = std::chrono::microseconds(200);

}  // namespace

LoadJob::~LoadJob() { Vxgc::systemFreeIfSet(block); }

void readLoadJob(LoadJob& job, std::uint32_t readSize) {
  if (job.cancelled.load(std::memory_order_relaxed)) return;
  ZRFileManager files;
  SpraxFileString path(job.path.c_str());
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
  job.block = block;
  if (failed) {
    job.failed.store(true, std::memory_order_release);
    return;
  }
  if (job.cancelled.load(std::memory_order_relaxed)) return;
  job.size = size;
  job.opened.store(true, std::memory_order_release);
  // A read at a time, so that a cancel is seen between reads and the player's
  // thread reports progress while the rest is read. A read takes several of
  // the chunks the progress goes by: each read costs a system call, and
  // fewer, larger reads move the bytes faster.
  std::uint32_t read = 0;
  while (read < size) {
    const std::uint32_t want = std::min(readSize, size - read);
    std::uint32_t count = 0;
    if (!file->read(block + read, want, count) || count == 0 || count > want) {
      // A failed read gives back none of its bytes: one of several chunks
      // is tried again a chunk at a time, so that the chunks before the bad
      // one still reach the player's thread ahead of the failure.
      if (want > FileReference::kChunkSize) {
        readSize = FileReference::kChunkSize;
        continue;
      }
      failed = true;
      break;
    }
    read += count;
    if (job.cancelled.load(std::memory_order_relaxed)) return;
    job.read.store(read, std::memory_order_release);
  }
  file.reset();
  if (failed) job.failed.store(true, std::memory_order_release);
}

LoadReaders::~LoadReaders() {
  // A job still running (its record outlives the manager) is cancelled, so
  // its reader stops after the read it is in.
  for (auto& reader : m_readers) {
    std::lock_guard<std::mutex> hold(reader->slot->lock);
    reader->slot->quit = true;
    reader->slot->handed.store(true, std::memory_order_release);
    if (reader->slot->running != nullptr) reader->slot->running->cancelled.store(true, std::memory_order_relaxed);
    reader->slot->wake.notify_one();
  }
  for (auto& reader : m_readers) {
    // A reader stuck in a read keeps its slot: the thread is left to end
    // on its own, and the slot must outlive it.
    if (!reader->thread.stopWithinRealTime(kReaderStopTimeoutMs)) new std::shared_ptr<Slot>(reader->slot);
  }
}

bool LoadReaders::run(std::shared_ptr<LoadJob> job, std::uint32_t readSize) {
  for (auto& reader : m_readers) {
    Slot& slot = *reader->slot;
    bool sleeping = false;
    {
      std::lock_guard<std::mutex> hold(slot.lock);
      if (slot.busy) continue;
      slot.busy = true;
      slot.job = std::move(job);
      slot.readSize = readSize;
      slot.handedOn = getCurrentProcessor();
      slot.handed.store(true, std::memory_order_release);
      sleeping = slot.sleeping;
    }
    // A reader still awake sees handed; a sleeping one is woken, after the
    // lock is let go, so it does not wake only to wait for it. The slot
    // stays (the set owns it) while the reader runs.
    if (sleeping) slot.wake.notify_one();
    return true;
  }
  auto reader = std::make_unique<Reader>();
  reader->slot->busy = true;
  reader->slot->job = std::move(job);
  reader->slot->readSize = readSize;
  reader->slot->handedOn = getCurrentProcessor();
  reader->slot->handed.store(true, std::memory_order_relaxed);
  if (reader->thread.start(&LoadReaders::readerBody, reader->slot.get()) != 0) return false;
  m_readers.push_back(std::move(reader));
  return true;
}

void LoadReaders::readerBody(void* raw) {
  Slot& slot = *static_cast<Slot*>(raw);
  int handedOn = -1;  // of the last job
  for (;;) {
    // Awake for a short while first (see Slot). It yields while it waits:
    // on a busy processor the thread that hands the next job over may be
    // the one waiting to run. A reader with one processor for the whole
    // process, or on the processor its last job was handed over on, sleeps
    // at once: each of its yields would hand that processor back and forth
    // with the player's thread, which polls the load just read (one chunk a
    // poll) and can hand no job over while the reader holds the processor.
    if (getThreadProcessorCount() > 1 && (handedOn < 0 || getCurrentProcessor() != handedOn)) {
      const auto awakeUntil = std::chrono::steady_clock::now() + kAwakeAfterJob;
      while (!slot.handed.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < awakeUntil) {
        std::this_thread::yield();
      }
    }
    std::shared_ptr<LoadJob> job;
    std::uint32_t readSize = 0;
    {
      std::unique_lock<std::mutex> hold(slot.lock);
      slot.sleeping = true;
      slot.wake.wait(hold, [&] { return slot.quit || slot.job != nullptr; });
      slot.sleeping = false;
      slot.handed.store(false, std::memory_order_relaxed);
      if (slot.quit) return;
      job = std::move(slot.job);
      slot.running = job;
      readSize = slot.readSize;
      handedOn = slot.handedOn;
    }
    readLoadJob(*job, readSize);
    // The job goes before the slot is free again: a cancelled job's block
    // is freed here when the reference has dropped it already.
    job.reset();
    std::lock_guard<std::mutex> hold(slot.lock);
    slot.running.reset();
    slot.busy = false;
  }
}

}  // namespace filereference
