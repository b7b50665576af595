// tools/videoclips/video_clips.h: test pictures and their encodings by
// libavcodec (Sorenson H.263 through the flv encoder, screen video versions
// 1 and 2 through flashsv and flashsv2), and libavcodec's decodings that the
// video decoders are checked against.
#pragma once

#include <cstdint>
#include <vector>

namespace videoclips {

// A YUV 4:2:0 picture, planes packed (Y width x height, then U and V of
// (width + 1) / 2 x (height + 1) / 2).
struct YuvPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> y, u, v;
};

// Moving test pictures: a gradient, a square that travels and some noise,
// deterministic for a seed.
std::vector<YuvPicture> testPictures(int width, int height, int count, std::uint32_t seed = 1);
// The same as 3-byte blue, green, red pixels, rows top-down.
std::vector<std::vector<std::uint8_t>> testBgrPictures(int width, int height, int count, std::uint32_t seed = 1);

struct FlvOptions {
  int keyInterval = 12;
  bool fourVectors = false;
  int quantiser = 4;  // 0: rate control
};
// One Sorenson H.263 picture per entry (the bytes a video frame carries).
std::vector<std::vector<std::uint8_t>> encodeFlv1(const std::vector<YuvPicture>& pictures, const FlvOptions& options);
// libavcodec's decoding with the integer IDCT, one picture per packet.
std::vector<YuvPicture> decodeFlv1(const std::vector<std::vector<std::uint8_t>>& packets);

// Screen video packets (without the leading frame-type byte); version 1 or 2.
std::vector<std::vector<std::uint8_t>> encodeScreen(const std::vector<std::vector<std::uint8_t>>& bgr, int width,
                                                    int height, int version, int keyInterval = 10);
// libavcodec's decoding as blue, green, red rows top-down.
std::vector<std::vector<std::uint8_t>> decodeScreen(const std::vector<std::vector<std::uint8_t>>& packets, int width,
                                                    int height, int version);

// A decoder kept open, for benchmarks that time the decoding alone.
class AvVideoDecoder {
 public:
  enum Kind { kFlv1, kScreen1, kScreen2, kVp6f, kVp6a };
  explicit AvVideoDecoder(Kind kind);
  ~AvVideoDecoder();
  AvVideoDecoder(const AvVideoDecoder&) = delete;
  AvVideoDecoder& operator=(const AvVideoDecoder&) = delete;
  // Decodes the packet; true when a picture came out.
  bool decode(const std::uint8_t* data, int length);

 private:
  struct State;
  State* m_state;
};

}  // namespace videoclips
