// player/core/shader_job_service.h: what the player asks of its shader job
// manager (which lives with the display API, above the player): finished
// jobs handed back on every play step, and the shut-down at teardown. The
// manager is a collected, finalised object; the player's root keeps it alive
// through its m_shaderJobManager field.
#pragma once

#include "gc/gc_object.h"

class ShaderJobService : public Vxgc::GCFinalizedObject {
 public:
  // Completes the finished jobs at the head of the queue, with their events.
  virtual void poll() = 0;
  // Stops the workers and drops the queue.
  virtual void shutdown() = 0;
};
