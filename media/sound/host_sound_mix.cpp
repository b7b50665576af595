// media/sound/host_sound_mix.cpp
#include "media/sound/host_sound_mix.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxBuffersPerService = 4;  // a stalled shell catches up slowly rather than all at once

}  // namespace

HostSoundMix::HostSoundMix(CoreCriticalSectionBase& soundLock, AudioSink& sink, std::function<std::int32_t()> clockMs,
                           std::function<std::uint64_t()> nowNs)
    : CoreSoundMix(soundLock, std::move(clockMs)), m_sink(sink), m_nowNs(std::move(nowNs)) {}

HostSoundMix::~HostSoundMix() { close(); }

// The queue is made, replaced and pumped under the sound lock, so that an
// output thread pumping it never meets a queue being freed. Lock order: the
// sound lock, then the queue's.
bool HostSoundMix::platformStartOutput() {
  CriticalSectionScope guard(m_soundLock);
  AudioStreamFormat format;  // 44100 Hz, 16-bit stereo
  m_queue = std::make_unique<AudioQueue>(
      format, [this](AudioQueue&, AudioQueueBuffer& buffer) { queueCallback(buffer); }, m_sink, m_nowNs);
  m_buffers[0] = m_queue->allocateBuffer(kBufferBytes);
  m_buffers[1] = m_queue->allocateBuffer(kBufferBytes);
  m_buffers[0]->userData = kFree;
  m_buffers[1]->userData = kFreeFirstUse;
  const int status = m_queue->start();
  if (status != AudioQueue::kOk) {
    m_queue.reset();
    m_buffers[0] = m_buffers[1] = nullptr;
    m_failureCode = status;
    return false;
  }
  m_running = true;
  if (m_failureCode == 0) {
    fillBuffer(0, true);
    fillBuffer(1, true);
  } else {
    fillBuffer(0, true);
  }
  if (m_savedVolume < 0)
    m_savedVolume = m_queue->volume();
  else
    m_queue->setVolume(m_savedVolume);
  return true;
}

void HostSoundMix::platformStopOutput() {
  CriticalSectionScope guard(m_soundLock);
  m_running = false;
  if (m_queue) m_queue->stop();
  m_queue.reset();
  m_buffers[0] = m_buffers[1] = nullptr;
  m_failureCode = 0;
  m_serviceStartNs = 0;
  m_framesPlayed = 0;
}

void HostSoundMix::platformEnqueue(int index) {
  if (!m_running || !m_queue) return;
  AudioQueueBuffer* buffer = nullptr;
  for (AudioQueueBuffer* candidate : m_buffers) {
    if (candidate->userData == kFree || candidate->userData == kFreeFirstUse) {
      buffer = candidate;
      break;
    }
  }
  if (buffer == nullptr) return;  // both are queued: this one is not played
  const std::uint32_t bytes = std::min<std::uint32_t>(std::uint32_t(outputSamples()) * 2, std::uint32_t(buffer->data.size()));
  const std::uint32_t n = buffer->userData == kFreeFirstUse ? kPrimeBytes : bytes;
  std::memcpy(buffer->data.data(), outputBuffer(index), n);
  buffer->byteSize = n;
  buffer->userData = index;
  std::optional<std::uint64_t> startNs;
  m_queue->enqueue(buffer, &startNs);
  std::int64_t delayMs = 0;
  if (startNs) delayMs = std::max<std::int64_t>(0, (std::int64_t(*startNs) - std::int64_t(m_nowNs())) / 1000000);
  bufferQueued(index, std::int32_t(std::min<std::int64_t>(delayMs, INT32_MAX)));
}

void HostSoundMix::queueCallback(AudioQueueBuffer& buffer) {
  CriticalSectionScope guard(m_soundLock);
  if (!m_running) return;
  const std::intptr_t index = buffer.userData;
  buffer.userData = kFree;
  if (index == 0 || index == 1) fillBuffer(int(index), false);
}

bool HostSoundMix::pumpOutput() {
  CriticalSectionScope guard(m_soundLock);
  return m_queue != nullptr && m_queue->pump();
}

void HostSoundMix::serviceOutput() {
  if (!outputRunning()) return;
  const std::uint64_t now = m_nowNs();
  if (m_serviceStartNs == 0) m_serviceStartNs = now;
  // Whole seconds and the rest apart: nanoseconds times 44100 would leave
  // 64 bits after 4.84 days of output.
  const std::uint64_t elapsed = now - m_serviceStartNs;
  const std::uint64_t due = elapsed / 1000000000ull * 44100 + elapsed % 1000000000ull * 44100 / 1000000000ull;
  for (int i = 0; i < kMaxBuffersPerService && m_framesPlayed < due; ++i) {
    if (!pumpOutput()) break;
    m_framesPlayed += kFramesPerBuffer;
  }
  // Behind by more than the queue holds: what is late is not owed.
  if (due > m_framesPlayed + 4 * kFramesPerBuffer) m_framesPlayed = due;
}
