// platform/host/host_audio_output.cpp
#include "platform/host/host_audio_output.h"

#if defined(RUNTIME_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

namespace {

#if defined(RUNTIME_HAVE_ALSA)
constexpr unsigned kLatencyMicroseconds = 100000;  // what the device buffers ahead
snd_pcm_t* pcm(void* device) { return static_cast<snd_pcm_t*>(device); }
// The library's own messages (no card, no configuration) would go to the
// program's standard error; a missing device is an expected case here.
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

}  // namespace

DeviceAudioSink::DeviceAudioSink() = default;

DeviceAudioSink::~DeviceAudioSink() { close(); }

bool DeviceAudioSink::open(const AudioStreamFormat& format) {
  close();
  m_bytesPerFrame = std::size_t(format.bytesPerFrame() > 0 ? format.bytesPerFrame() : 4);
#if defined(RUNTIME_HAVE_ALSA)
  if (format.bitsPerChannel != 16 || format.channels < 1 || format.sampleRate <= 0) return true;
  snd_lib_error_set_handler(&quietAlsaError);
  snd_pcm_t* handle = nullptr;
  if (snd_pcm_open(&handle, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return true;
  if (snd_pcm_set_params(handle, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(format.channels),
                         unsigned(format.sampleRate), 1, kLatencyMicroseconds) < 0) {
    snd_pcm_close(handle);
    return true;
  }
  m_device = handle;
#endif
  return true;
}

void DeviceAudioSink::write(const std::uint8_t* bytes, std::size_t length) {
#if defined(RUNTIME_HAVE_ALSA)
  if (m_device == nullptr) return;
  // The output is paced by the player's clock: what the device has no room
  // for now is dropped rather than waited for, and an underrun restarts it.
  snd_pcm_uframes_t frames = snd_pcm_uframes_t(length / m_bytesPerFrame);
  while (frames > 0) {
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm(m_device), bytes, frames);
    if (n == -EAGAIN) return;
    if (n < 0) {
      if (snd_pcm_recover(pcm(m_device), int(n), 1) < 0) return;
      continue;
    }
    frames -= snd_pcm_uframes_t(n);
    bytes += std::size_t(n) * m_bytesPerFrame;
  }
#else
  static_cast<void>(bytes);
  static_cast<void>(length);
#endif
}

void DeviceAudioSink::close() {
#if defined(RUNTIME_HAVE_ALSA)
  if (m_device != nullptr) snd_pcm_close(pcm(m_device));
#endif
  m_device = nullptr;
}

std::unique_ptr<AudioSink> makeHostAudioSink(const std::string& dumpPath) {
  if (!dumpPath.empty()) return std::make_unique<WavFileSink>(dumpPath);
  return std::make_unique<DeviceAudioSink>();
}
