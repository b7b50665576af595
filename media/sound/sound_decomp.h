// media/sound/sound_decomp.h: CSoundDecomp, the interface every sound format's
// decompressor implements, the factory that picks one by format code, and
// the four-slot cache a net stream keeps. Decompressors are plain objects in
// system memory (zero-filled), used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/sound/sound_record.h"

class CSoundDecomp {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  CSoundDecomp() = default;
  CSoundDecomp(const CSoundDecomp&) = delete;
  CSoundDecomp& operator=(const CSoundDecomp&) = delete;
  virtual ~CSoundDecomp() = default;

  // Binds the decompressor to sound (the data pointer too) and resets its
  // per-format state.
  virtual void setup(SoundRecord* sound, bool reset, bool recount);
  // Plays again from the beginning (only MP3 keeps anything to redo).
  virtual void restart(SoundRecord* sound) {}
  // Writes up to n sample frames to dst and answers the frames it accounts
  // for; with dst null, skips n frames.
  virtual int decompress(void* dst, int n) { return 0; }
  // Frames that can be had now (script sound limits it).
  virtual int samplesAvailable() { return 0x40000000; }
  // For stream formats with a configuration header; none here has one.
  virtual void getConfig(SoundRecord* out) {}
  // Whether the decompressor still reads from p..p+len after its first byte.
  virtual bool usesBuffer(const std::uint8_t* p, int len) { return false; }
  // Script-supplied samples: the script said no more will come. Other
  // sounds end with their data.
  [[nodiscard]] virtual bool samplesEnded() const { return true; }

 protected:
  virtual void reset(SoundRecord* sound, bool reset) {}

  // The rate converter of MP3: phase and a ring of the last 32 input frames.
  double m_resamplePhase = 0;
  std::int32_t m_historyIndex = 0;
  float m_history[32][2] = {};
  const std::uint8_t* m_data = nullptr;  // ADPCM advances it as its read position
  SoundRecord* m_sound = nullptr;
};

// A new decompressor for the format code (the format word & 0xFFF0), or
// null for a code none serves. The caller owns it.
[[nodiscard]] CSoundDecomp* createSoundDecompressor(std::int32_t formatCode);

// One decompressor per slot (PCM, ADPCM, MP3, Nellymoser), owned by the cache
// and rebound for each sound of a stream.
class SoundDecompCache {
 public:
  SoundDecompCache() = default;
  SoundDecompCache(const SoundDecompCache&) = delete;
  SoundDecompCache& operator=(const SoundDecompCache&) = delete;
  ~SoundDecompCache() { destroyAll(); }

  // The slot's decompressor for the code, created when empty and create is
  // set; null for codes outside the four slots.
  CSoundDecomp* get(std::int32_t formatCode, bool create);
  void destroyAll();
  [[nodiscard]] bool contains(const CSoundDecomp* decomp) const;

 private:
  CSoundDecomp* m_slots[4] = {};
};
