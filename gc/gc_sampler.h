// gc/gc_sampler.h: Vxgc::GCSampler, what a collector tells the sampling
// profiler that lives above it (zemplar::Sampler): its phases (marking,
// sweeping, reaping), which the profiler shows as frames of the sampled call
// stack, and the points inside them where a pending sample is taken. The
// collector only holds the pointer (GC::getSampler); a collector without a
// sampler skips every call, so the inert cost is one load and one branch.
//
// The take-sample flag is the one word shared between threads: the
// profiler's interval timer stores 1 into it, the collector's thread reads
// it and the profiler clears it when it writes a record. It lives in
// memory of its own, never inside the sampler: a profiler the collector
// scans as a root (word by word) then reads only words no thread writes.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace Vxgc {

class GC;

class GCSampler {
 public:
  enum class Phase : std::uint8_t { kMark, kSweep, kReap };

  GCSampler(const GCSampler&) = delete;
  GCSampler& operator=(const GCSampler&) = delete;

  // The timer asked for a sample that no record has answered yet.
  [[nodiscard]] bool sampleDue() const { return m_takeSample->load(std::memory_order_relaxed) != 0; }
  // Sets the flag as the timer does (tests force samples this way).
  void requestSample() { m_takeSample->store(1, std::memory_order_relaxed); }
  // The word the interval timer stores into.
  [[nodiscard]] std::atomic<std::int32_t>* takeSampleFlag() { return m_takeSample.get(); }

  // Records the call stack when the profiler is sampling; clears the flag
  // when it writes a record.
  virtual void takeSample() = 0;
  // A phase begins and ends: a frame named after it is pushed and popped.
  // Phases of one collector nest strictly; a phase may come again inside
  // itself (a collection run by script that a sample point ran).
  virtual void enterPhase(Phase phase) = 0;
  virtual void leavePhase(Phase phase) = 0;

 protected:
  GCSampler() = default;
  ~GCSampler() = default;
  void clearSampleRequest() { m_takeSample->store(0, std::memory_order_relaxed); }

 private:
  const std::unique_ptr<std::atomic<std::int32_t>> m_takeSample = std::make_unique<std::atomic<std::int32_t>>(0);
};

// A take-sample point: a sample when one is due (no sampler: nothing).
inline void takeSampleIfDue(GCSampler* sampler) {
  if (sampler != nullptr && sampler->sampleDue()) sampler->takeSample();
}

// The frame of one collector phase, popped also when the phase is left by
// an exception (an out-of-memory abort).
class SamplerPhaseScope {
 public:
  SamplerPhaseScope(GCSampler* sampler, GCSampler::Phase phase) : m_sampler(sampler), m_phase(phase) {
    if (m_sampler != nullptr) m_sampler->enterPhase(phase);
  }
  ~SamplerPhaseScope() {
    if (m_sampler != nullptr) m_sampler->leavePhase(m_phase);
  }
  SamplerPhaseScope(const SamplerPhaseScope&) = delete;
  SamplerPhaseScope& operator=(const SamplerPhaseScope&) = delete;

 private:
  GCSampler* m_sampler;
  GCSampler::Phase m_phase;
};

}  // namespace Vxgc
