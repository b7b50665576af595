// player/swf/movie_services.h: the objects a movie or timeline keeps for the
// subsystems above the SWF player, declared here so that the movie can hold
// and replace them: the response headers of its network load (network
// layer), the anti-aliasing settings tables of its texts (glyph renderer)
// and the streaming-sound decoder of a timeline (sound layer). Those layers
// derive from them and make them through the movie's host.
#pragma once

#include <cstdint>

class SCharacter;
class ScriptThread;

// The header lines of the response that delivered a movie's data.
class ResponseHeaders {
 public:
  virtual ~ResponseHeaders() = default;
  // The value of the named header (names compare without regard to ASCII
  // case), or null when the response has none.
  [[nodiscard]] virtual const char* find(const char* name) const = 0;
};

// The anti-aliasing settings tables of a movie's texts; made empty on first use.
class CsmTables {
 public:
  virtual ~CsmTables() = default;
};

// The decoder a timeline keeps for one sound.
class SoundDecoder {
 public:
  explicit SoundDecoder(const SCharacter* sound) : m_sound(sound) {}
  virtual ~SoundDecoder() = default;
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  [[nodiscard]] const SCharacter* sound() const { return m_sound; }
  // Decodes the data for the timeline from the sound's source; the sound
  // layer's answer.
  virtual std::int32_t decode(const std::uint8_t* data, ScriptThread& timeline) = 0;

 private:
  const SCharacter* m_sound;
};
