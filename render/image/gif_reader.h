// render/image/gif_reader.h: GIFReader, our decoder of the first image of a
// GIF87a or GIF89a file held in memory into an SBitmapCore of 8-bit indexed
// pixels (the logical screen, filled with the background index first) with
// a 256-entry colour table. Only the graphic control extension's
// transparency is honoured. Every read is bounds-checked; the screen is
// checked against the bitmap size limit before anything is allocated, and a
// target that already has pixels is written only inside its own size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/bitmap/sbitmap_core.h"

class CorePlayer;
struct GIFReaderWork;

class GIFReader {
 public:
  // The data is not owned; target null decodes without storing (the size
  // alone is wanted). The player answers which sizes content may make;
  // without one the largest limit of any content holds.
  GIFReader(const std::uint8_t* data, std::size_t length, SBitmapCore* target, const CorePlayer* player = nullptr);
  virtual ~GIFReader();
  GIFReader(const GIFReader&) = delete;
  GIFReader& operator=(const GIFReader&) = delete;

  // Signature, logical screen descriptor and the global colour table.
  [[nodiscard]] bool readHeader();
  // After readHeader: decodes the first image into the target. False for a
  // missing image, a truncated stream, a corrupt code table, a screen the
  // size limit refuses, or a pre-sized target that is not 8-bit indexed;
  // pixels already stored stay. Data that ends (an empty sub-block) before
  // every pixel came is a success.
  [[nodiscard]] bool readImage();

  [[nodiscard]] std::int32_t screenWidth() const { return m_screenWidth; }
  [[nodiscard]] std::int32_t screenHeight() const { return m_screenHeight; }
  [[nodiscard]] std::int32_t transparentIndex() const { return m_transparentIndex; }

 private:
  struct ImageFrame {
    std::int32_t left, top, width, height;
    bool interlaced;
  };
  [[nodiscard]] bool read(std::uint8_t* out, std::size_t count);
  [[nodiscard]] bool readByte(std::uint8_t& out) { return read(&out, 1); }
  [[nodiscard]] bool readColorTable(SColorTable& table, std::int32_t count);
  [[nodiscard]] bool readExtension();
  [[nodiscard]] bool skipSubBlocks();
  [[nodiscard]] bool prepareTarget(SColorTable& table);
  [[nodiscard]] bool decodeImageData(const ImageFrame& frame, const SColorTable& table);
  // The next code of `size` bits: 1 read, 0 end of data, -1 truncated.
  [[nodiscard]] int readCode(std::int32_t size, std::int32_t& code);

  std::size_t m_pos = 0;
  std::size_t m_length;
  const std::uint8_t* m_data;
  SBitmapCore* m_target;
  const CorePlayer* m_player;
  GIFReaderWork* m_work;
  std::uint16_t m_screenWidth = 0, m_screenHeight = 0;
  std::uint8_t m_backgroundIndex = 0;
  std::uint16_t m_globalColorCount = 0;
  std::int16_t m_transparentIndex = -1;
  SColorTable m_globalColors{};
};
