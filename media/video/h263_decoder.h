// media/video/h263_decoder.h: H263Decoder, Sorenson's variant of ITU-T H.263
// baseline: the picture header with its escape versions, intra and inter
// macroblocks with one or four vectors, half-pixel prediction from a
// bordered reference, and the accurate integer inverse DCT. Two frame
// buffers alternate as current and reference; a disposable picture leaves
// the reference alone. The VLC tables are built once per process and never
// freed, so no decoder can outlive them. Not thread-safe per decoder.
#pragma once

#include <cstdint>

// Error codes (0 = success).
inline constexpr std::int32_t kH263EndOfData = 4;
inline constexpr std::int32_t kH263BadCode = 12;
inline constexpr std::int32_t kH263UnknownOption = 16;
inline constexpr std::int32_t kH263NewSize = 30;
inline constexpr std::int32_t kH263BadMacroblockType = 44;

inline constexpr std::int32_t kH263OptionDeblocking = 8;

struct H263PictureHeader {
  std::int32_t version = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t type = 0;  // 0 intra, 1 inter, 2 disposable inter, 3 reserved
  std::int32_t deblocking = 0;
  std::int32_t quantiser = 0;
  std::int64_t headerBits = 0;  // bits the header took
};

// Parses a picture header: 0, or kH263BadCode.
[[nodiscard]] std::int32_t parseH263Header(const std::uint8_t* data, std::int32_t length, H263PictureHeader& out);

class H263Decoder {
 public:
  // A decoder of width x height (both 1 to 32766); check valid().
  H263Decoder(std::int32_t width, std::int32_t height);
  ~H263Decoder();
  H263Decoder(const H263Decoder&) = delete;
  H263Decoder& operator=(const H263Decoder&) = delete;

  [[nodiscard]] bool valid() const { return m_memory != nullptr; }
  // Decodes one picture: 0, or an error code. kH263NewSize when the header's
  // size differs from the decoder's (nothing decoded).
  [[nodiscard]] std::int32_t decodePicture(const std::uint8_t* data, std::int32_t length);
  // Only kH263OptionDeblocking (0 header, 1 off, 2 on) is known.
  [[nodiscard]] std::int32_t setOption(std::int32_t option, std::int32_t value);

  // The planes of the picture last output (null before the first).
  [[nodiscard]] const std::uint8_t* plane(std::int32_t index) const { return m_output[index]; }
  [[nodiscard]] std::int32_t lumaStride() const { return m_lumaStride; }
  [[nodiscard]] std::int32_t chromaStride() const { return m_chromaStride; }
  [[nodiscard]] std::int32_t width() const { return m_width; }
  [[nodiscard]] std::int32_t height() const { return m_height; }
  [[nodiscard]] std::int32_t picturesDecoded() const { return m_picturesDecoded; }
  [[nodiscard]] std::int32_t deblockingMode() const { return m_deblocking; }

 private:
  struct Frame {
    std::uint8_t* planes[3];
  };
  class Reader;

  std::int32_t decodeMacroblocks(Reader& r, const H263PictureHeader& h);
  std::int32_t decodeIntraMacroblock(Reader& r, std::int32_t mbx, std::int32_t mby, std::int32_t cbp,
                                     std::int32_t quant, std::int32_t version);
  std::int32_t decodeInterMacroblock(Reader& r, std::int32_t mbx, std::int32_t mby, std::int32_t type, std::int32_t cbp,
                                     std::int32_t quant, std::int32_t version);
  void predictMotion(std::int32_t mbx, std::int32_t mby, std::int32_t block, std::int32_t& px, std::int32_t& py) const;
  void extendReference();
  void copyMacroblock(std::int32_t mbx, std::int32_t mby);
  std::int32_t* vector(std::int32_t mbx, std::int32_t mby, std::int32_t block) {
    return m_vectors + (std::ptrdiff_t(mby) * m_mbWidth + mbx) * 8 + block * 2;
  }
  const std::int32_t* vector(std::int32_t mbx, std::int32_t mby, std::int32_t block) const {
    return m_vectors + (std::ptrdiff_t(mby) * m_mbWidth + mbx) * 8 + block * 2;
  }

  std::int32_t m_width, m_height;
  std::int32_t m_paddedWidth = 0, m_paddedHeight = 0;
  std::int32_t m_mbWidth = 0, m_mbHeight = 0;
  std::int32_t m_picturesDecoded = 0;
  std::int32_t m_lumaStride = 0, m_chromaStride = 0;
  std::int32_t m_deblocking = 0;
  std::int32_t m_current = 0;
  std::uint8_t* m_memory = nullptr;  // both frames, one allocation
  Frame m_frames[2] = {};
  const std::uint8_t* m_output[3] = {};
  std::int16_t* m_types = nullptr;
  std::int32_t* m_quantisers = nullptr;
  std::int32_t* m_vectors = nullptr;  // 8 per macroblock: (x, y) of blocks 0..3, half pixels
  std::int16_t m_residual[6][64] = {};
};
