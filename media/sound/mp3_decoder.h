// media/sound/mp3_decoder.h: Mp3Decoder, MPEG audio (Layers I to III, MPEG-1,
// 2 and 2.5) decoded one frame at a time to 16-bit PCM by libmpg123 in feed
// mode. libmpg123 copies what it is fed and keeps an incomplete frame until
// the next bytes complete it, so the decoder never reads the caller's bytes
// once feed returned: nothing has to follow data that moves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/critical_section.h"

struct mpg123_handle_struct;

class Mp3Decoder {
 public:
  // Statuses of decodeFrame.
  enum Status : int {
    kFrame = 0,     // a frame was processed
    kNeedInput = 1, // feed more bytes
    kFailed = 3,    // decoding cannot go on
    kNoSamples = 4, // the frame gave no samples, or memory ran out
  };

  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  Mp3Decoder() = default;
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;
  ~Mp3Decoder();

  // Starts a new stream; the next decodeFrame asks for input.
  void reset();
  // Releases the library's stream.
  void finish();
  // Hands len bytes to the library (copied there); answers the bytes
  // accepted, 0 when len < 1 or the library refused them.
  int feed(int len, const std::uint8_t* src);
  // Decodes the next frame into out (16-bit interleaved), at most capacity
  // bytes; reports the frame's rate and channel count.
  int decodeFrame(std::int16_t* out, int capacity, int* outBytes, int* rate, int* channels);
  // Where the frame decodeFrame last returned starts, counted in the bytes
  // fed since the last reset; -1 when the library cannot tell.
  [[nodiscard]] std::int64_t lastFrameOffset();
  // Always false: the library holds copies of what it was fed.
  bool usesBuffer(const std::uint8_t* p, int len);
  // Nothing to move for the same reason; kept for callers whose data moves.
  void rebase(const std::uint8_t* oldData, const std::uint8_t* newData);

 private:
  mpg123_handle_struct* m_handle = nullptr;
  std::int32_t m_state = 0;  // 0 reset, 1 decoding
  std::int32_t m_rate = 0;
  std::int32_t m_channels = 0;
  bool m_initialised = false;
  PlatformCriticalSection m_lock;
};
