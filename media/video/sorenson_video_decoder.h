// media/video/sorenson_video_decoder.h: SorensonVideoDecompressor, the
// VideoDecompressor of codec 2: one H263Decoder, reopened whenever a picture
// of another size arrives, published as a BT.601 studio-range VideoPicture
// that a direct view samples or that each frame converts into the video
// object's 32-bit bitmap. Main thread only.
#pragma once

#include <cstdint>

#include "media/video/h263_decoder.h"
#include "media/video/video_decoder_base.h"

class SorensonVideoDecompressor final : public VideoDecoderBase {
 public:
  // Opens a decoder of 320 x 240.
  SorensonVideoDecompressor(CorePlayer* player, void* owner);
  ~SorensonVideoDecompressor() override;

  [[nodiscard]] std::int32_t codecId(std::int32_t index) const override { return index == 0 ? kCodecSorenson : -1; }
  std::int32_t decodeMessage(SObject* object, VLMessage* message, bool direct, bool skip) override;
  std::int32_t decodeFrame(SObject* object, const std::uint8_t* data, std::int32_t length) override;
  [[nodiscard]] bool isKeyFrame(SObject* object, const std::uint8_t* data, std::int32_t length) override;
  // A disposable picture (H.263 picture type 2) is never a reference for
  // the pictures after it, so a late one may go undecoded. The queries about
  // AVC pictures keep the answer 0: this decoder holds no picture back.
  [[nodiscard]] bool mayDropLateFrame(const VLMessage& message) override;
  [[nodiscard]] const VideoPicture* frameSource() override { return m_decoder != nullptr ? &m_picture : nullptr; }

  // Decodes one picture (no frame-type byte): 1 decoded, 0 failed.
  std::int32_t decodeSorenson(SObject* object, const std::uint8_t* data, std::int32_t length, bool direct, bool skip);
  [[nodiscard]] const H263Decoder* decoder() const { return m_decoder; }

 private:
  bool openDecoder(std::int32_t width, std::int32_t height);
  void closeDecoder();

  H263Decoder* m_decoder = nullptr;
  VideoPicture m_picture;
};
