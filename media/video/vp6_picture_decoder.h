// media/video/vp6_picture_decoder.h: Vp6PictureDecoder, one VP6 (Flash
// variant) decoder: libavcodec decodes the frames, single-threaded and
// without frame delay, behind the few operations the VP6 decompressor needs:
// decode one frame, the key-frame bit and size of a frame header, and the
// planes of the last decoded frame. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// The raw fields of a VP6 frame header that the wrapper reads.
struct Vp6FrameInfo {
  bool keyFrame = false;
  std::int32_t width = 0;   // key frames only: macroblock columns x 16
  std::int32_t height = 0;  // macroblock rows x 16
};

// Reads the key-frame bit and, for key frames, the coded size. False for
// too few bytes, a version above 8, interlacing, or a size of 0.
[[nodiscard]] bool parseVp6FrameInfo(const std::uint8_t* data, std::int32_t length, Vp6FrameInfo& out);

class Vp6PictureDecoder {
 public:
  Vp6PictureDecoder();
  ~Vp6PictureDecoder();
  Vp6PictureDecoder(const Vp6PictureDecoder&) = delete;
  Vp6PictureDecoder& operator=(const Vp6PictureDecoder&) = delete;

  [[nodiscard]] bool valid() const { return m_context != nullptr; }
  // Decodes one frame; false (and lastFailed) when it did not decode.
  bool decode(const std::uint8_t* data, std::int32_t length);
  [[nodiscard]] bool lastFailed() const { return m_lastFailed; }
  // The size of the last decoded frame (0 before the first).
  [[nodiscard]] std::int32_t width() const;
  [[nodiscard]] std::int32_t height() const;
  // Keeps the last decoded frame as the shown one: its planes stay valid
  // while later frames are decoded (a decode ahead runs while the shown
  // frame is drawn), until the next show. False without a decoded frame.
  bool show();
  [[nodiscard]] const std::uint8_t* plane(std::int32_t index) const;
  [[nodiscard]] std::int32_t stride(std::int32_t index) const;

 private:
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;  // the last decoded
  AVFrame* m_shown = nullptr;  // a reference of the frame shown
  AVPacket* m_packet = nullptr;
  std::vector<std::uint8_t> m_padded;
  bool m_hasFrame = false;
  bool m_lastFailed = true;
};
