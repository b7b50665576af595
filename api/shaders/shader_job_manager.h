// api/shaders/shader_job_manager.h: zemplar::ShaderJobManager, the player's
// runner of shader jobs. Started jobs wait in a queue; every worker thread
// takes every job in turn and computes its own band of rows with a machine
// of its own; the play step (poll) or a waiting start (waitAll) completes
// the jobs in queue order on the main thread, each once all workers have
// done their band. One per player, made by the first start and kept in the
// player's m_shaderJobManager; shut down at the player's teardown.
//
// Locking: m_lock (recursive) guards the queue and the workers' busy flags.
// It is never held while a job completes: completions run script, which may
// start a job and wait for it.
// Workers read a queued job's program, sizes and buffer without it (none of
// them changes while the job is queued) and write only their band's rows,
// the job's progress and their bit of its done mask (atomics).
#pragma once

#include <atomic>
#include <cstdint>

#include "api/display/shader_objects.h"
#include "platform/host/critical_section.h"
#include "platform/host/worker_thread.h"
#include "player/core/shader_job_service.h"

class CorePlayer;

namespace zemplar {

class ShaderJobManager : public ShaderJobService {
 public:
  static constexpr std::int32_t kMaxWorkers = 16;
  static constexpr std::int32_t kWorkerThreadType = 97;

  // The first `row` and the number of rows of worker `index` of `workers`
  // for a job of `height` rows.
  struct Band {
    std::int32_t row;
    std::int32_t rows;
  };
  [[nodiscard]] static Band bandOf(std::int32_t height, std::int32_t index, std::int32_t workers);

  // The player's manager, made (with that many workers; 0: one for each
  // processor, at most 16) when it has none.
  static ShaderJobManager* forPlayer(CorePlayer& player, std::int32_t workers = 0);

  explicit ShaderJobManager(std::int32_t workers);
  ~ShaderJobManager() override;

  // Appends a started job and wakes the workers.
  void enqueue(ShaderJobObject* job);
  // Completes every queued job (those started without waiting too), without
  // events; an error of a completion leaves through here.
  void waitAll();
  void poll() override;
  void shutdown() override;

  [[nodiscard]] std::int32_t workerCount() const { return m_workerCount; }
  [[nodiscard]] ShaderJobObject* head();

 private:
  struct Worker {
    std::atomic<bool> quit{false};
    bool busy = false;  // under m_lock
    bool cannotStart = false;  // its thread could not be made: the main thread does its bands
    std::int32_t index = 0;
    TSafeThread thread{kWorkerThreadType};
    TThreadWait wake;
    TThreadWait idle;
    ShaderJobManager* manager = nullptr;
  };

  void startWorkers();
  ShaderJobObject* nextJobForWorker(Worker& worker);
  static void workerLoop(void* worker);
  void runBand(ShaderJobObject& job, Worker& worker);
  // Takes the first job off the queue (counted; null when empty).
  ShaderJobObject* takeHead();
  // Takes the first job off the queue and completes it, without the lock.
  void completeHead(bool dispatch);
  // Whether the first job is done (false for an empty queue); the workers
  // are started when it is not.
  bool headDone();
  // The bands of the job whose workers have no thread, done here.
  void runOrphanBands(ShaderJobObject& job);
  void stopWorkers();

  Vxgc::WriteBarrierRC<ShaderJobObject> m_queue;
  PlatformCriticalSection m_lock;
  std::int32_t m_workerCount = 1;
  std::uint32_t m_allWorkersMask = 1;
  Worker m_workers[kMaxWorkers];
};

}  // namespace zemplar
