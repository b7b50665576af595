// media/video/screen_video_decoder.h: ZLibVideoDecompressor, the decoder of
// screen video (codec 3) and screen video version 2 (codec 6): a grid of
// blocks, each compressed with zlib on its own and kept between frames, which
// every frame copies whole into the video object's 32-bit bitmap (screen
// video never offers a direct view). BlockedCodec owns the grid, the
// palette, the 15-bit colour table and the scratch buffer. Main thread only.
#pragma once

#include <cstdint>

#include "media/video/video_decoder_base.h"

// One grid cell. Pixels are 3 bytes (blue, green, red), lines bottom-up.
struct ScreenVideoBlock {
  std::uint8_t* pixels = nullptr;
  std::int32_t pixelLength = 0;
  std::int32_t pixelCapacity = 0;
  // The last image decoded without a preset window: the window of later frames.
  std::uint8_t* baseImage = nullptr;
  std::int32_t baseImageLength = 0;
  std::int32_t baseImageCapacity = 0;
  // The last decompressed hybrid colour data (version 2, colour depth not 0).
  std::uint8_t* baseColorData = nullptr;
  std::int32_t baseColorDataLength = 0;
  std::int32_t baseColorDataCapacity = 0;
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::uint8_t formatFlags = 0;
  std::uint8_t bandStart = 0;
  std::uint8_t bandHeight = 0;
  std::uint8_t decoded = 0;
};

// The block grid with its buffers. Row 0 is the bottom block row.
class BlockedCodec {
 public:
  BlockedCodec() = default;
  virtual ~BlockedCodec();
  BlockedCodec(const BlockedCodec&) = delete;
  BlockedCodec& operator=(const BlockedCodec&) = delete;

  // Decompresses source into destination (capacity in *length; the size
  // made on return). The base refuses.
  virtual bool decompressBlock(std::uint8_t* destination, std::int32_t* length, const std::uint8_t* source,
                               std::int32_t sourceLength);

  // Rebuilds the grid unless it already has exactly these four values. False
  // when no memory could be had (the grid is then empty).
  [[nodiscard]] bool configureGrid(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t blockWidth,
                                   std::int32_t blockHeight);
  [[nodiscard]] ScreenVideoBlock* block(std::int32_t column, std::int32_t row) const {
    return m_blocks[column + row * m_columns];
  }

  std::uint32_t* m_colorTable15 = nullptr;  // 32768 entries 0xRRGGBB
  std::uint32_t* m_palette = nullptr;       // 128 entries 0xRRGGBB
  std::uint8_t* m_scratch = nullptr;
  std::int32_t m_scratchSize = 0;
  std::int32_t m_imageWidth = 0, m_imageHeight = 0;
  std::int32_t m_columns = 0, m_rows = 0;
  std::int32_t m_blockWidth = 64, m_blockHeight = 64;
  ScreenVideoBlock** m_blocks = nullptr;

 protected:
  void freeGrid();
};

class ZLibVideoDecompressor final : public VideoDecoderBase, public BlockedCodec {
 public:
  ZLibVideoDecompressor(CorePlayer* player, void* owner) : VideoDecoderBase(player, owner) {}

  [[nodiscard]] std::int32_t codecId(std::int32_t index) const override;
  std::int32_t decodeMessage(SObject* object, VLMessage* message, bool direct, bool skip) override;
  std::int32_t decodeFrame(SObject* object, const std::uint8_t* data, std::int32_t length) override;
  [[nodiscard]] bool isKeyFrame(SObject* object, const std::uint8_t* data, std::int32_t length) override;
  bool decompressBlock(std::uint8_t* destination, std::int32_t* length, const std::uint8_t* source,
                       std::int32_t sourceLength) override;

  // Decodes one packet (from its first byte): 1 decoded, 0 failed (the frame
  // counter and the bitmap untouched).
  std::int32_t decodeScreen(SObject* object, const std::uint8_t* data, std::int32_t length, bool skip);
  // Writes the grid as 0xFFRRGGBB words, top row first (rowWords apart);
  // pixels a block has no data for are opaque black.
  void copyGrid(std::uint32_t* out, std::int32_t rowWords) const;

 private:
  // Decodes a set of image blocks from data[at]; the bytes consumed or -1.
  std::int32_t decodeBlocks(const std::uint8_t* data, std::int32_t at, std::int32_t end, bool version2);
  bool decodeVersion2Block(ScreenVideoBlock& block, const std::uint8_t* data, std::int32_t length, std::int32_t limit);
  bool decodePresetBlock(ScreenVideoBlock& block, const std::uint8_t* data, std::int32_t length, std::int32_t limit);
  // Expands hybrid colour bytes into 3-byte pixels: the bytes written.
  std::int32_t expandHybrid(const std::uint8_t* source, std::int32_t count, std::uint8_t* destination,
                            std::int32_t capacity, std::uint8_t formatFlags) const;
  std::int32_t readPalette(const std::uint8_t* data, std::int32_t at, std::int32_t end);
  bool ensureVersion2Tables();
};
