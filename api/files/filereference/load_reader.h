// api/files/filereference/load_reader.h: the reader side of a file
// reference's load. LoadJob is one load's state shared by the player's
// thread and the reader thread; LoadReaders is the manager's set of reader
// threads (thread type 100), which stay between loads and wait on a
// condition variable for the next job, so a load starts a thread only when
// every reader is busy.
//
// A job is owned jointly (shared_ptr) by the file reference and the reader
// running it, so a reference stopped or destroyed while its reader is still
// inside a read leaves that reader nothing freed to touch: the reader sees
// the job cancelled, drops it, and the job's block goes with its last owner.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/worker_thread.h"

namespace filereference {

// One load: the reader opens the file, allocates a block of its size and
// publishes the size; it reads the file into the block a read at a time,
// publishing how far it got. Once read is size the block is the player's
// thread's to take; until then only the reader writes it. The player's
// thread may refuse the size (the buffer cannot take it) by cancelling the
// job.
//
// The flags and the count are atomics, so neither side ever waits for the
// other: the reader publishes block and size before opened, and each read
// before failed (release), and the player's thread reads them in the
// opposite order (acquire). A poll that saw failed set has the final read.
struct LoadJob {
  ~LoadJob();  // frees a block nobody took

  std::string path;  // set before the job goes to a reader
  // The reader's until opened is set; then only read (block stays the
  // reader's to fill, the player's thread takes it once read is size).
  std::uint8_t* block = nullptr;  // from Vxgc::systemAlloc; null for an empty file
  std::uint32_t size = 0;
  std::atomic<bool> opened{false};     // size is known and the block allocated
  std::atomic<std::uint32_t> read{0};  // bytes in the block
  std::atomic<bool> failed{false};     // the file could not be opened, held or read to its end
  std::atomic<bool> cancelled{false};  // the reference stopped or dropped the load
};

// Reads the job's file into its block, readSize bytes per read, until it
// is read, fails or is cancelled (seen between reads).
void readLoadJob(LoadJob& job, std::uint32_t readSize);

class LoadReaders {
 public:
  LoadReaders() = default;
  // Tells every reader to quit, cancels the jobs they run, and waits for
  // each (a reader inside a job ends it after its current read; one stuck
  // past the time-out is left to end on its own).
  ~LoadReaders();
  LoadReaders(const LoadReaders&) = delete;
  LoadReaders& operator=(const LoadReaders&) = delete;

  // Hands the job to an idle reader, or to a new one; false when no thread
  // could be started.
  bool run(std::shared_ptr<LoadJob> job, std::uint32_t readSize);

 private:
  // What a reader thread shares with the set: its next job and quit flag,
  // under lock. A reader that finished a job stays awake a little while,
  // watching handed, before it sleeps on wake: a load started right after
  // another (a listener of "complete" loading the next file) then starts
  // without waiting for a sleeping thread to be scheduled again. It stays
  // awake only on a processor of its own: one it shares with the player's
  // thread is the one that thread needs to poll and hand the next job over.
  struct Slot {
    std::mutex lock;
    std::condition_variable wake;
    std::shared_ptr<LoadJob> job;      // handed over, not yet taken
    std::shared_ptr<LoadJob> running;  // taken, so the set can cancel it when it goes
    bool busy = false;                 // a job is handed over or running
    bool quit = false;
    bool sleeping = false;             // the reader waits on wake: a hand-over must wake it
    int handedOn = -1;                 // the processor the job was handed over on, -1 unknown
    std::atomic<bool> handed{false};   // a job or quit is waiting to be seen
    std::uint32_t readSize = 0;
  };
  struct Reader {
    std::shared_ptr<Slot> slot = std::make_shared<Slot>();
    TSafeThread thread{100};
  };
  static void readerBody(void* slot);

  std::vector<std::unique_ptr<Reader>> m_readers;
};

}  // namespace filereference
