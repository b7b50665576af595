// render/image/png_reader.h: PNGReader, our decoder of PNG files held in
// memory (bitmap tags and loaded images) into an SBitmapCore: 32-bit
// premultiplied pixels, or 16-bit 5-5-5 ones for opaque images when asked.
// Chunks, CRCs, the five row filters and Adam7 follow the PNG format; zlib
// inflates the image data. Every chunk is bounds-checked in 64 bits before
// it is read; a chunk that ends exactly at the end of the data is read.
#pragma once

#include <cstddef>
#include <cstdint>

class CorePlayer;
class SBitmapCore;

class PNGReader {
 public:
  // The data is not owned. The player answers which sizes content may make;
  // without one the largest limit of any content holds.
  PNGReader(const std::uint8_t* data, std::size_t length, SBitmapCore* target, const CorePlayer* player);
  virtual ~PNGReader() = default;
  PNGReader(const PNGReader&) = delete;
  PNGReader& operator=(const PNGReader&) = delete;

  // Signature, IHDR (positive size the player allows, a supported colour
  // type and depth, methods 0, interlace 0 or 1), and whether a tRNS chunk
  // follows. False for anything else.
  [[nodiscard]] bool readHeader();
  // After readHeader: fills the target's pixels (allocating them unless it
  // has some, in which case nothing is written). True also for a file
  // without image data; false for an inflate error, bad PLTE, tRNS or gAMA
  // lengths, a palette image without palette, or pixels that cannot be
  // allocated. A CRC error ends the chunks: what was inflated so far decodes.
  [[nodiscard]] bool decode(bool want16Bit);

  [[nodiscard]] std::int32_t width() const { return m_width; }
  [[nodiscard]] std::int32_t height() const { return m_height; }
  [[nodiscard]] bool hasAlpha() const { return m_hasAlpha; }

  // The data of the next chunk whose CRC matches, and its type; false at a
  // CRC mismatch, IEND, a chunk running past the data, or the end. Advances
  // past the chunk.
  struct Chunk {
    std::uint32_t type;
    const std::uint8_t* data;
    std::uint32_t length;
  };
  [[nodiscard]] bool readChunk(Chunk& chunk);

 private:
  struct PassGeometry;
  [[nodiscard]] PassGeometry passGeometry(std::int32_t pass) const;
  [[nodiscard]] bool readPalette(const Chunk& chunk);
  [[nodiscard]] bool readTransparency(const Chunk& chunk);
  [[nodiscard]] std::uint32_t widenGrey(std::uint32_t sample) const;
  void convertRow(const std::uint8_t* row, std::int32_t columns, std::uint32_t* out) const;
  void writeRow(const std::uint32_t* pixels, const PassGeometry& g, std::int32_t y);
  void unfilterAndWrite(std::uint8_t* buffer);

  SBitmapCore* m_target;
  const CorePlayer* m_player;
  std::size_t m_pos = 0;
  std::size_t m_length;
  const std::uint8_t* m_data;
  std::uint32_t m_colorKey = 0;   // 0xFFRRGGBB of tRNS for grey and truecolour; 0 for none
  bool m_hasAlpha = false;        // an alpha channel or a tRNS chunk
  std::int32_t m_interlace = 0;   // 0, or 1 for Adam7
  std::int32_t m_width = 0, m_height = 0;
  std::int32_t m_colorType = 0;
  std::int32_t m_bitDepth = 0;
  std::int32_t m_channels = 1;
  bool m_to16Bit = false;
  bool m_hasPalette = false;
  std::uint32_t m_palette[256] = {};  // 0xAARRGGBB, straight alpha
};
