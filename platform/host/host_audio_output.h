// platform/host/host_audio_output.h: the sink the player's sound output plays
// into: the sound device through ALSA when one opens (and the build has
// ALSA), otherwise a null sink that keeps nothing, so the output runs paced by
// the player's clock either way. A dump path replaces both with a WAV file of
// exactly what the output hands over.
#pragma once

#include <memory>
#include <string>

#include "platform/host/audio_queue.h"

// Plays to the default ALSA device; when that cannot be opened (no device,
// no ALSA in this build), behaves as a null sink. open never fails.
class DeviceAudioSink final : public AudioSink {
 public:
  DeviceAudioSink();
  ~DeviceAudioSink() override;
  DeviceAudioSink(const DeviceAudioSink&) = delete;
  DeviceAudioSink& operator=(const DeviceAudioSink&) = delete;
  bool open(const AudioStreamFormat& format) override;
  void write(const std::uint8_t* bytes, std::size_t length) override;
  void close() override;
  // A device was opened by the last open.
  [[nodiscard]] bool deviceOpen() const { return m_device != nullptr; }

 private:
  void* m_device = nullptr;  // the ALSA handle
  std::size_t m_bytesPerFrame = 4;
};

// The WAV sink for a non-empty dumpPath, the device sink otherwise.
[[nodiscard]] std::unique_ptr<AudioSink> makeHostAudioSink(const std::string& dumpPath);
