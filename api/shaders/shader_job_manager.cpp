// api/shaders/shader_job_manager.cpp: the queue, the worker threads and
// their bands, and the completion of finished jobs on the main thread.
#include "api/shaders/shader_job_manager.h"

#include <algorithm>

#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "render/shaders/shader_machine.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"

namespace zemplar {

namespace {

// The reference takeHead gave a job, released when its completion is over.
// Completions run without the manager's lock: they run script ("complete"
// listeners, a fixed vector's error), which may start a job and wait for
// it, and the workers of that job need the lock.
struct TakenJob {
  ShaderJobObject* job;
  ~TakenJob() { job->decrementRef(); }
};

}  // namespace

ShaderJobManager::Band ShaderJobManager::bandOf(std::int32_t height, std::int32_t index, std::int32_t workers) {
  const std::int64_t first = std::int64_t(height) * index / workers;
  const std::int64_t end = std::int64_t(height) * (index + 1) / workers;
  return {std::int32_t(first), std::int32_t(end - first)};
}

ShaderJobManager* ShaderJobManager::forPlayer(CorePlayer& player, std::int32_t workers) {
  if (player.m_shaderJobManager == nullptr) {
    player.m_shaderJobManager = new (player.m_gc) ShaderJobManager(workers);
  }
  return static_cast<ShaderJobManager*>(player.m_shaderJobManager);
}

ShaderJobManager::ShaderJobManager(std::int32_t workers) {
  if (workers <= 0) workers = getProcessorCount();
  m_workerCount = std::clamp(workers, 1, kMaxWorkers);
  m_allWorkersMask = m_workerCount >= 32 ? ~0u : (1u << m_workerCount) - 1;
  for (Worker& worker : m_workers) {
    worker.wake.reset();
    worker.idle.reset();
  }
}

ShaderJobManager::~ShaderJobManager() {
  // The workers refer to this object: they end before it goes.
  stopWorkers();
  m_queue = nullptr;
}

ShaderJobObject* ShaderJobManager::head() {
  CriticalSectionScope lock(m_lock);
  return m_queue;
}

void ShaderJobManager::enqueue(ShaderJobObject* job) {
  CriticalSectionScope lock(m_lock);
  job->m_next = nullptr;
  if (m_queue == nullptr) {
    m_queue = job;
  } else {
    ShaderJobObject* last = m_queue;
    while (last->m_next != nullptr) last = last->m_next;
    last->m_next = job;
  }
  startWorkers();
}

void ShaderJobManager::startWorkers() {
  CriticalSectionScope lock(m_lock);
  if (m_queue == nullptr) return;
  for (std::int32_t i = 0; i < m_workerCount; ++i) {
    Worker& worker = m_workers[i];
    if (worker.busy || worker.quit.load()) continue;
    worker.index = i;
    worker.manager = this;
    if (worker.cannotStart) continue;
    if (!worker.thread.isRunning() && worker.thread.start(&ShaderJobManager::workerLoop, &worker) != 0) {
      worker.cannotStart = true;
      continue;
    }
    worker.idle.reset();
    worker.wake.signal();
    worker.busy = true;
  }
}

ShaderJobObject* ShaderJobManager::nextJobForWorker(Worker& worker) {
  CriticalSectionScope lock(m_lock);
  const std::uint32_t bit = 1u << worker.index;
  for (ShaderJobObject* job = m_queue; job != nullptr; job = job->m_next) {
    if ((job->m_doneMask.load(std::memory_order_acquire) & bit) == 0) return job;
  }
  worker.busy = false;
  worker.idle.signal();
  return nullptr;
}

void ShaderJobManager::workerLoop(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  ShaderJobManager& manager = *worker.manager;
  for (;;) {
    if (worker.thread.isQuitRequested() || worker.quit.load()) return;
    worker.wake.wait(-1);
    if (worker.quit.load()) {
      worker.idle.signal();
      return;
    }
    while (!worker.quit.load()) {
      ShaderJobObject* job = manager.nextJobForWorker(worker);
      if (job == nullptr) break;
      manager.runBand(*job, worker);
      job->m_doneMask.fetch_or(1u << worker.index, std::memory_order_acq_rel);
    }
  }
}

void ShaderJobManager::runBand(ShaderJobObject& job, Worker& worker) {
  const Band band = bandOf(job.m_runHeight, worker.index, m_workerCount);
  if (band.rows <= 0 || job.m_program == nullptr || job.m_output == nullptr) return;
  shaders::SSMIR* machine = shaders::buildShaderMachines(0, *job.m_program, false);
  if (machine == nullptr) return;
  const bool eightBit = job.m_bitmapDataTarget != nullptr;
  const std::int32_t pixelBytes = eightBit ? 4 : job.m_channels * 4;
  const std::int32_t width = job.m_runWidth, wide = width & ~3, rest = width - wide;
  std::uint8_t* rows = job.m_output + std::size_t(band.row) * std::size_t(job.m_rowBytes);
  auto describe = [&](std::int32_t firstColumn, std::int32_t columns) {
    ShaderInputDesc& out = machine->m_inputs[0];
    std::uint8_t* data = rows + std::size_t(firstColumn) * std::size_t(pixelBytes);
    if (eightBit) {
      out.set(columns, band.rows, 4, ShaderInputDesc::kChannels8, std::uint32_t(job.m_rowBytes), data);
    } else {
      out.set(columns, band.rows, job.m_channels, ShaderInputDesc::kChannelsFloat, std::uint32_t(job.m_rowBytes),
              data);
    }
    machine->m_coordFlags[0] &= ~ShaderCoordState::kOnGrid;
    machine->m_coords[0].start(float(firstColumn), float(band.row), 1.0f, 1.0f);
    machine->m_coords[0].m_originX = -0.5f;
    machine->m_coords[0].m_originY = -0.5f;
  };
  machine->m_cancel = &job.m_cancelled;
  if (wide > 0) {
    describe(0, wide);
    machine->m_progress = &job.m_progressRows;
    machine->run(wide, band.rows, 4);
  }
  if (rest > 0) {
    describe(wide, rest);
    machine->m_progress = nullptr;
    machine->run(rest, band.rows, rest);
  }
  shaders::destroyShaderMachines(machine);
}

void ShaderJobManager::runOrphanBands(ShaderJobObject& job) {
  for (std::int32_t i = 0; i < m_workerCount; ++i) {
    Worker& worker = m_workers[i];
    const std::uint32_t bit = 1u << i;
    if (!worker.cannotStart || (job.m_doneMask.load(std::memory_order_acquire) & bit) != 0) continue;
    worker.index = i;
    runBand(job, worker);
    job.m_doneMask.fetch_or(bit, std::memory_order_acq_rel);
  }
}

ShaderJobObject* ShaderJobManager::takeHead() {
  CriticalSectionScope lock(m_lock);
  ShaderJobObject* job = m_queue;
  if (job == nullptr) return nullptr;
  // A counted reference keeps the job while it leaves the queue and
  // completes.
  job->incrementRef();
  m_queue = job->m_next;
  job->m_next = nullptr;
  return job;
}

void ShaderJobManager::completeHead(bool dispatch) {
  ShaderJobObject* job = takeHead();
  if (job == nullptr) return;
  const TakenJob taken{job};
  job->complete(dispatch);
}

// Whether the first job is done, starting the workers when it is not;
// false too when the queue is empty.
bool ShaderJobManager::headDone() {
  CriticalSectionScope lock(m_lock);
  ShaderJobObject* job = m_queue;
  if (job == nullptr) return false;
  for (std::int32_t i = 0; i < m_workerCount; ++i) m_workers[i].idle.reset();
  runOrphanBands(*job);
  if (job->m_doneMask.load(std::memory_order_acquire) == m_allWorkersMask) return true;
  startWorkers();
  return false;
}

void ShaderJobManager::poll() {
  while (headDone()) {
    ShaderJobObject* job = takeHead();
    const TakenJob taken{job};
    // An error of a completion (a listener's, a fixed vector's) is reported
    // as uncaught; the queue goes on.
    PlayerDudCore* core = job->playerCore();
    ExceptionFrame frame;
    frame.beginTry(core);
    try {
      job->complete(true);
      frame.endTry();
    } catch (const ThrownException&) {
      frame.beginCatch();
      core->handleUncaughtException(core->frames().exceptionBeingThrown, job->getSecurityContext(),
                                    job->playerToplevel());
    }
  }
}

void ShaderJobManager::waitAll() {
  for (;;) {
    std::int32_t waitFor = -1;
    {
      CriticalSectionScope lock(m_lock);
      ShaderJobObject* job = m_queue;
      if (job == nullptr) return;
      runOrphanBands(*job);
      const std::uint32_t done = job->m_doneMask.load(std::memory_order_acquire);
      if (done != m_allWorkersMask) {
        startWorkers();
        for (std::int32_t i = 0; i < m_workerCount && waitFor < 0; ++i) {
          if ((done & (1u << i)) == 0) waitFor = i;
        }
      }
    }
    if (waitFor < 0) {
      completeHead(false);
      continue;
    }
    // Each wait may end early (a spurious wake-up, a signal meant for an
    // earlier burst): the state is checked again under the lock.
    static_cast<void>(m_workers[waitFor].idle.wait(20));
  }
}

void ShaderJobManager::stopWorkers() {
  for (std::int32_t i = 0; i < m_workerCount; ++i) {
    Worker& worker = m_workers[i];
    worker.quit.store(true);
    if (!worker.thread.isRunning()) continue;
    worker.wake.signal();
    static_cast<void>(worker.thread.stopWithinRealTime(0x7FFFFFFF));
  }
}

void ShaderJobManager::shutdown() {
  // The workers finish the band in hand and end; the jobs still queued are
  // left to the collector (the queue drops its reference) rather than
  // deleted here, so that nothing that still refers to them is left dangling.
  stopWorkers();
  CriticalSectionScope lock(m_lock);
  m_queue = nullptr;
}

}  // namespace zemplar
