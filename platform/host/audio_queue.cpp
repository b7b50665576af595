// platform/host/audio_queue.cpp
#include "platform/host/audio_queue.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Plays buffers in order into a sink and keeps a running estimate of when each one starts.
// Enqueuing only records a buffer and its start time; pumping takes the oldest one out, writes it
// to the sink and then hands it to the callback. The WAV sink begins its file with zero sizes in
// the header, counts the bytes that follow and patches the two size fields in place. The queue's
// lock is never held during a call to the sink or the callback; the WAV sink has a lock of its
// own.
void putLE(std::uint8_t* at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = std::uint8_t(v >> (8 * i));
}

// The 44-byte header of a linear PCM WAV whose data chunk holds dataBytes.
std::array<std::uint8_t, 44> wavHeader(const AudioStreamFormat& format, std::uint32_t dataBytes) {
  std::array<std::uint8_t, 44> header = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
  putLE(header.data() + 4, dataBytes + 36, 4);
  putLE(header.data() + 16, 16, 4);
  putLE(header.data() + 20, 1, 2);  // linear PCM
  putLE(header.data() + 22, std::uint32_t(format.channels), 2);
  putLE(header.data() + 24, std::uint32_t(format.sampleRate), 4);
  putLE(header.data() + 28, std::uint32_t(format.sampleRate * format.bytesPerFrame()), 4);
  putLE(header.data() + 32, std::uint32_t(format.bytesPerFrame()), 2);
  putLE(header.data() + 34, std::uint32_t(format.bitsPerChannel), 2);
  std::memcpy(header.data() + 36, "data", 4);
  putLE(header.data() + 40, dataBytes, 4);
  return header;
}

}  // namespace

// Sets the sizes once more, since writes may have followed the last close, which leaves the file
// open.
WavFileSink::~WavFileSink() {
  std::lock_guard<std::mutex> hold(m_lock);
  finishHeader();
  if (m_file != nullptr) std::fclose(m_file);
}

bool WavFileSink::writeEmpty(const std::string& path, const AudioStreamFormat& format) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const std::array<std::uint8_t, 44> header = wavHeader(format, 0);
  const bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  // fclose runs first, so the file is closed even after a short write, and a failed final flush
  // also yields false.
  return (std::fclose(file) == 0) && written;
}

bool WavFileSink::open(const AudioStreamFormat& format) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_file != nullptr) return true;  // one file: later opens append to it
  m_file = std::fopen(m_path.c_str(), "wb");
  if (m_file == nullptr) return false;
  const std::array<std::uint8_t, 44> header = wavHeader(format, 0);
  return std::fwrite(header.data(), 1, header.size(), m_file) == header.size();
}

void WavFileSink::write(const std::uint8_t* bytes, std::size_t length) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_file == nullptr || length == 0) return;
  // Counts what fwrite accepted, not what was asked, so the header matches the file after a short
  // write.
  m_dataBytes += std::fwrite(bytes, 1, length, m_file);
}

void WavFileSink::close() {
  std::lock_guard<std::mutex> hold(m_lock);
  finishHeader();
}

// The caller holds m_lock. Does nothing while no file is open.
void WavFileSink::finishHeader() {
  if (m_file == nullptr) return;
  // A WAV file counts its bytes in 32 bits: longer dumps keep the largest.
  const std::uint32_t data = std::uint32_t(std::min<std::uint64_t>(m_dataBytes, 0xFFFFFFFFu - 36));
  std::uint8_t size[4];
  // The write position is restored after the two patches, so later writes append behind the
  // samples.
  const long end = std::ftell(m_file);
  putLE(size, data + 36, 4);
  std::fseek(m_file, 4, SEEK_SET);
  std::fwrite(size, 1, 4, m_file);
  putLE(size, data, 4);
  std::fseek(m_file, 40, SEEK_SET);
  std::fwrite(size, 1, 4, m_file);
  std::fseek(m_file, end, SEEK_SET);
  std::fflush(m_file);
}

AudioQueue::AudioQueue(const AudioStreamFormat& format, Callback callback, AudioSink& sink,
                       std::function<std::uint64_t()> nowNs)
    : m_format(format), m_callback(std::move(callback)), m_sink(sink), m_nowNs(std::move(nowNs)) {}

AudioQueue::~AudioQueue() { stop(); }

AudioQueueBuffer* AudioQueue::allocateBuffer(std::uint32_t capacity) {
  auto buffer = std::make_unique<AudioQueueBuffer>();
  buffer->data.assign(capacity, 0);
  // The queue owns the buffer; the returned pointer stays valid while m_buffers grows, because
  // only the unique_ptr moves.
  m_buffers.push_back(std::move(buffer));
  return m_buffers.back().get();
}

int AudioQueue::enqueue(AudioQueueBuffer* buffer, std::optional<std::uint64_t>* startNs) {
  std::lock_guard<std::mutex> hold(m_lock);
  const std::uint64_t now = m_nowNs();
  // With nothing queued, or an estimate already past, the buffer starts now; otherwise it starts
  // where the last one ends.
  if (m_queued.empty() || m_playedUntilNs < now) m_playedUntilNs = now;
  if (startNs != nullptr) *startNs = m_playedUntilNs;
  const std::uint64_t frames = buffer->byteSize / std::uint32_t(std::max(m_format.bytesPerFrame(), 1));
  // At 44100 Hz and 4 bytes a frame, 17640 bytes are 4410 frames and move the estimate on by
  // 100000000 ns.
  m_playedUntilNs += frames * 1000000000ull / std::uint64_t(std::max(m_format.sampleRate, 1));
  m_queued.push_back(buffer);
  return kOk;
}

int AudioQueue::start() {
  if (running()) return kOk;
  // Opened before m_running is set, so a refused format leaves the queue stopped.
  if (!m_sink.open(m_format)) return kCannotOpen;
  std::lock_guard<std::mutex> hold(m_lock);
  m_running = true;
  return kOk;
}

void AudioQueue::stop() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // A second stop, such as the destructor's, does not close the sink again. Dropped buffers are
    // not passed to the callback.
    if (!m_running) return;
    m_running = false;
    m_queued.clear();
  }
  m_sink.close();
}

bool AudioQueue::pump() {
  AudioQueueBuffer* buffer;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_running || m_queued.empty()) return false;
    buffer = m_queued.front();
    m_queued.pop_front();
  }
  m_sink.write(buffer->data.data(), std::min<std::size_t>(buffer->byteSize, buffer->data.size()));
  // Called without the lock, which is not recursive, so the callback can enqueue the buffer again.
  m_callback(*this, *buffer);
  return true;
}

std::size_t AudioQueue::queuedCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_queued.size();
}
