// render/image/jpeg_decoder.h: JPEGDecoder, the layer around libjpeg that
// decodes JPEG data (bitmap tags, JPEG data with a separate alpha plane,
// loaded files) into an SBitmapCore as 32-bit opaque or 16-bit 5-5-5 pixels,
// at full size or at the library's reduced scales 1/2, 1/4 and 1/8, with an
// optional deblocking filter in YCbCr space. Bytes come from a JPEGByteSource
// 512 at a time; a stream that ends early is completed with an end-of-image
// marker. Library errors come back as negative codes (jpeg_library.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/image/jpeg_library.h"

class SBitmapCore;

// Where the decoder's bytes come from (the SWF reader's tag stream, or
// memory). readBytes copies up to `count` bytes and answers how many; 0 or
// less means the data has ended. It must not throw: libjpeg calls it.
class JPEGByteSource {
 public:
  virtual std::int32_t readBytes(std::uint8_t* destination, std::int32_t count) noexcept = 0;

 protected:
  ~JPEGByteSource() = default;
};

// A source over bytes in memory; the bytes are not owned.
class JPEGMemorySource final : public JPEGByteSource {
 public:
  JPEGMemorySource(const std::uint8_t* data, std::size_t length) : m_data(data), m_length(length) {}
  std::int32_t readBytes(std::uint8_t* destination, std::int32_t count) noexcept override;

 private:
  const std::uint8_t* m_data;
  std::size_t m_length;
  std::size_t m_pos = 0;
};

class JPEGDecoder {
 public:
  static constexpr std::int32_t kInputBufferSize = 512;
  // The library's working memory (coefficient buffers of progressive images
  // and the like) is limited so that a hostile header cannot make it grow.
  static constexpr long kLibraryMemoryLimit = 256L << 20;

  // The library's source manager with our reader and input buffer.
  struct SourceManager {
    jpeg_source_mgr pub;
    JPEGByteSource* source;
    std::uint8_t buffer[kInputBufferSize];
  };

  JPEGDecoder() : m_library{}, m_source{} { reset(); }
  ~JPEGDecoder() { destroy(); }
  JPEGDecoder(const JPEGDecoder&) = delete;
  JPEGDecoder& operator=(const JPEGDecoder&) = delete;

  // Ends any library context and clears everything.
  void reset();
  // Reads from `source` from now on (the buffer starts empty).
  void setSource(JPEGByteSource* source);
  // Reads the header from `source`; a stream of tables only is accepted.
  // With library code -8 (bad Huffman table) *outFlag is set.
  [[nodiscard]] bool start(JPEGByteSource* source, bool* outFlag);
  // Reads the header (an image required) and describes the target without
  // pixels: format 4 with row bytes width x 2 when to16Bit, else format 5.
  [[nodiscard]] bool getInfo(SBitmapCore& target, bool to16Bit);
  // Decodes the image at 1 / scaleDenominator of its size (1, 2, 4 or 8)
  // into the target, allocating its pixels unless it has some already (a
  // pre-sized target is written only inside its own size and format, which
  // must be 4 or 5). deblocking scales the stream's deblocking strength
  // (256 = 1.0; 0 keeps the stream's own). On an error the target's bits are
  // freed; code -54 (memory, or a size the bitmap limit refuses) sets
  // *outFlag.
  [[nodiscard]] bool decode(SBitmapCore& target, bool* outFlag, std::int32_t deblocking, bool to16Bit,
                            std::int32_t scaleDenominator);
  // Ends the library context.
  void destroy();

  // The last negative code (0 when none).
  [[nodiscard]] std::int32_t lastError() const { return m_lastError; }
  // The deblocking strength of the stream's last version-0 "Sprax" APP14
  // segment, read with the header.
  [[nodiscard]] bool strengthPresent() const { return m_strengthPresent; }
  [[nodiscard]] std::uint16_t strength() const { return m_strength; }
  [[nodiscard]] const jpeg_decompress_struct& library() const { return m_library.cinfo; }

  // The source manager's callbacks, open for tests: fill reads up to 512
  // bytes (or puts the end-of-image marker 0xFF 0xD9 when nothing came) and
  // skip drops n bytes, refilling as needed.
  static boolean fillInputBuffer(j_decompress_ptr cinfo) noexcept;
  static void skipInputData(j_decompress_ptr cinfo, long count) noexcept;
  [[nodiscard]] SourceManager& sourceManager() { return m_source; }

 private:
  [[nodiscard]] bool ensureCreated();
  // The header with or without an image; reads the deblocking segment.
  [[nodiscard]] std::int32_t readHeader(bool requireImage);
  void readDeblockingSegments();
  [[nodiscard]] std::int32_t decodeRows(SBitmapCore& target, bool deblock, std::uint32_t strength);
  [[nodiscard]] bool fail(std::int32_t code) {
    m_lastError = code;
    return false;
  }

  JpegLibraryContext m_library;
  SourceManager m_source;
  std::int32_t m_lastError;
  bool m_strengthPresent;
  std::uint16_t m_strength;
  bool m_imageHeaderRead;  // the library is past an image's header
};

// One line of the deblocking filter across a block edge: p points at the
// sample right of the edge (p[-7] .. p[6] are read); out receives p[-4] ..
// p[3] (out[-4] .. out[3]). threshold is the plane's t.
void deblockEdgeLine(const std::uint8_t* p, std::ptrdiff_t step, std::uint8_t* out, std::int32_t threshold);
// Filters a plane of width x height samples (both multiples of 8): vertical
// block edges from plane into work, then horizontal ones back into plane.
void deblockPlane(std::uint8_t* plane, std::uint8_t* work, std::int32_t width, std::int32_t height,
                  std::int32_t threshold);
// A YCbCr sample triple as an opaque 0xFFRRGGBB pixel.
[[nodiscard]] std::uint32_t jpegYCbCrToArgb(std::int32_t y, std::int32_t cb, std::int32_t cr);
// A CMYK sample as the library delivers it, as an opaque pixel.
[[nodiscard]] std::uint32_t jpegCmykToArgb(std::uint32_t c, std::uint32_t m, std::uint32_t y, std::uint32_t k);
