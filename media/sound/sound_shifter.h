// media/sound/sound_shifter.h: the shifters that shorten decoded stream audio
// so that a late stream catches up: one frame in d goes. SimpleSoundShifter
// drops every d-th frame; DSPSoundShifter shortens by the same ratio with a
// TimeScaler per channel, built lazily and rebuilt when the rate or the
// channel layout changes. Shifters are plain objects in system memory.
#pragma once

#include <cstddef>
#include <cstdint>

class TimeScaler;

class SoundShifter {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  SoundShifter() = default;
  SoundShifter(const SoundShifter&) = delete;
  SoundShifter& operator=(const SoundShifter&) = delete;
  virtual ~SoundShifter() = default;

  // Samples pending inside the shifter, copied to dst (at most max).
  virtual int readOutput(std::int16_t* dst, int max) { return 0; }
  // Shortens frames frames of 16-bit samples in place (capacity bytes of
  // room) by the drop period d, for a sound of the format word; answers the
  // frames now in the buffer.
  virtual int process(std::int16_t* samples, int frames, int d, int capacity, const std::uint32_t* format) = 0;
};

class SimpleSoundShifter : public SoundShifter {
 public:
  int process(std::int16_t* samples, int frames, int d, int capacity, const std::uint32_t* format) override;
};

class DSPSoundShifter : public SoundShifter {
 public:
  static constexpr int kMaxFrames = 4096;

  DSPSoundShifter();
  ~DSPSoundShifter() override;

  int readOutput(std::int16_t* dst, int max) override;
  // Answers the frames produced, or the frames of room needed when capacity
  // is too small (the buffer then unchanged); 0 for more than 4096 frames.
  int process(std::int16_t* samples, int frames, int d, int capacity, const std::uint32_t* format) override;

  [[nodiscard]] const TimeScaler* leftEngine() const { return m_left; }
  [[nodiscard]] const TimeScaler* rightEngine() const { return m_right; }

 private:
  void destroyEngines();
  // Grows the two channel output buffers to hold frames samples each.
  void ensureOutputFrames(std::int32_t frames);

  TimeScaler* m_left = nullptr;
  TimeScaler* m_right = nullptr;
  std::int32_t m_rate = 0;
  std::int16_t* m_input = nullptr;        // 4096 samples
  std::int16_t* m_leftOutput = nullptr;   // m_outputFrames samples
  std::int16_t* m_rightOutput = nullptr;  // m_outputFrames samples
  std::int32_t m_outputFrames = 0;
  double m_factor = 0;
};
