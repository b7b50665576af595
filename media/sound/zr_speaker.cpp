// media/sound/zr_speaker.cpp
#include "media/sound/zr_speaker.h"

#include <cstring>

#include "media/sound/sound_stream_player.h"

ZRSpeaker::ZRSpeaker(SoundStreamPlayer* owner, AudioSink& sink, std::function<std::uint64_t()> nowNs)
    : PlatformSpeakerBase(owner), m_sink(sink), m_nowNs(std::move(nowNs)) {}

ZRSpeaker::~ZRSpeaker() { close(); }

bool ZRSpeaker::prepare() {
  CriticalSectionScope guard(m_lock);
  return true;
}

void ZRSpeaker::pause() {
  CriticalSectionScope guard(m_lock);
  m_paused = true;
}

void ZRSpeaker::resume() {
  CriticalSectionScope guard(m_lock);
  m_paused = false;
  // At the stream's end, nodes that came while paused would wait for
  // another start that never comes (a stream shorter than its jitter
  // buffer): they play now. Lock order: this speaker's, then its player's.
  if (!m_running && m_waiting != nullptr && !m_owner->isPlaying()) createQueue();
}

bool ZRSpeaker::isPaused() {
  CriticalSectionScope guard(m_lock);
  return m_paused;
}

void ZRSpeaker::start(SoundBufferNode* node) {
  CriticalSectionScope guard(m_lock);
  node->queueNext = nullptr;
  SoundBufferNode** tail = &m_waiting;
  while (*tail != nullptr) tail = &(*tail)->queueNext;
  *tail = node;
  ++m_waitingCount;
  if (m_paused || m_running) return;
  int waiting = 0;
  for (SoundBufferNode* n = m_waiting; n != nullptr; n = n->queueNext) ++waiting;
  if (waiting > 1) createQueue();
}

void ZRSpeaker::createQueue() {
  const SoundRecord& record = m_owner->record();
  const std::uint32_t decoded = soundDecodedFormat(record.format);
  AudioStreamFormat format;
  format.sampleRate = m_owner->sampleRate();
  format.channels = soundIsStereo(decoded) ? 2 : 1;
  format.bitsPerChannel = soundIs16Bit(decoded) ? 16 : 8;
  m_bufferCapacity = (kSourceBytes / format.bytesPerFrame()) * 4;
  m_queue = std::make_unique<AudioQueue>(
      format, [this](AudioQueue&, AudioQueueBuffer& buffer) { queueCallback(buffer); }, m_sink, m_nowNs);
  m_queue->setVolume(1.0f);
  for (int i = 0; i < 2; ++i) {
    m_buffers[i] = m_queue->allocateBuffer(std::uint32_t(m_bufferCapacity));
    m_buffers[i]->userData = i;
    queueCallback(*m_buffers[i]);
  }
  if (m_queue->start() != AudioQueue::kOk) {
    m_queue.reset();
    m_buffers[0] = m_buffers[1] = nullptr;
    return;
  }
  m_running = true;
}

void ZRSpeaker::queueCallback(AudioQueueBuffer& buffer) {
  CriticalSectionScope guard(m_lock);
  if (m_paused || m_waiting == nullptr) {
    std::memset(buffer.data.data(), 0, buffer.data.size());
    buffer.byteSize = std::uint32_t(buffer.data.size());
  } else {
    SoundBufferNode* node = m_waiting;
    m_waiting = node->queueNext;
    node->queueNext = nullptr;
    const std::uint32_t length = std::uint32_t(std::max(node->byteLength, 0));
    // A node longer than the buffer plays whole: the buffer grows to it.
    if (length > buffer.data.size()) buffer.data.resize(length);
    std::memcpy(buffer.data.data(), node->samples(), length);
    buffer.byteSize = length;
    m_owner->bufferPlayed(node);
  }
  if (m_queue != nullptr) m_queue->enqueue(&buffer);
}

bool ZRSpeaker::pump() {
  // Held throughout, so that a close on another thread cannot free the
  // queue under the pump; the callback takes the lock again.
  CriticalSectionScope guard(m_lock);
  return m_queue != nullptr && m_queue->pump();
}

void ZRSpeaker::close() {
  std::unique_ptr<AudioQueue> queue;
  CriticalSectionScope guard(m_lock);
  if (m_running) {
    m_running = false;
    m_waitingCount = 0;
    m_queue->stop();
    queue = std::move(m_queue);
    m_buffers[0] = m_buffers[1] = nullptr;
  }
  while (m_waiting != nullptr) {
    SoundBufferNode* node = m_waiting;
    m_waiting = node->queueNext;
    node->queueNext = nullptr;
    m_owner->bufferPlayed(node);
  }
}
