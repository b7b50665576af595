// YUV output: the packed colour table against per-channel clamping, the
// output forms, frame conversion, the decoders' getters, row cache and
// factories.
#include "media/video/yuv_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "media/video/video_decoder_base.h"

namespace {

// Lets unique_ptr give tables back through freeColorTable, the counterpart of buildColorTable,
// instead of delete.
struct TableDeleter {
  void operator()(YUVColorTable* t) const { freeColorTable(t); }
};
using TablePtr = std::unique_ptr<YUVColorTable, TableDeleter>;

std::int32_t clamp255(std::int32_t v) { return std::clamp(v, 0, 255); }

// Recomputes each colour from the ten-bit fields of the table words and compares it with the
// packed sum, for all 256 x 256 x 256 inputs. Mismatches are counted and checked once, which keeps
// 16.7 million assertions out of the loop.
TEST(YuvOutput, PackedSumEqualsChannelClampingForEveryInput) {
  TablePtr table(buildColorTable(YuvMatrix::kBt601, false));
  ASSERT_NE(table, nullptr);
  const YUVColorTable& t = *table;
  std::int64_t mismatches = 0;
  for (std::int32_t y = 0; y < 256; ++y) {
    const std::int32_t luma = std::int32_t((t.luma[y] >> 2) & 0x3FF);
    for (std::int32_t v = 0; v < 256; ++v) {
      // Red and blue each come from one chroma word, while green has a share in both the cr and
      // the cb word, at bit 12 in each.
      const std::int32_t red = std::int32_t(t.cr[v] >> 22), greenR = std::int32_t((t.cr[v] >> 12) & 0x3FF);
      for (std::int32_t u = 0; u < 256; ++u) {
        const std::int32_t blue = std::int32_t((t.cb[u] >> 2) & 0x3FF), greenB = std::int32_t((t.cb[u] >> 12) & 0x3FF);
        // Chroma fields are stored with 256 added so that they stay positive; red and blue take
        // off one such bias and green two, hence 512. With luma 255 and a red field of 300 the sum
        // is 299 and clamps to 255; with luma 10 and a field of 200 it is -46 and clamps to 0.
        const std::uint32_t expected = 0xFF000000u | std::uint32_t(clamp255(luma + red - 256)) << 16 |
                                       std::uint32_t(clamp255(luma + greenB + greenR - 512)) << 8 |
                                       std::uint32_t(clamp255(luma + blue - 256));
        mismatches += yuvToArgb(t, std::uint8_t(y), std::uint8_t(u), std::uint8_t(v)) != expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(YuvOutput, StudioRangeEndsAndAlphaForms) {
  TablePtr table(buildColorTable(YuvMatrix::kBt601, false));
  struct Case {
    const char* name;
    std::uint8_t y, u, v;
    std::uint32_t expected;
  };
  // With neutral chroma (128), luma 16 is black and 235 is white. Values outside that range must
  // clamp to the same ends and not wrap round.
  const Case cases[] = {
      {"black", 16, 128, 128, 0xFF000000u},
      {"white", 235, 128, 128, 0xFFFFFFFFu},
      {"below studio black", 0, 128, 128, 0xFF000000u},
      {"above studio white", 255, 128, 128, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(yuvToArgb(*table, c.y, c.u, c.v), c.expected) << c.name;
  EXPECT_EQ(applyVideoAlpha(0xFF123456u, 0), 0u);
  EXPECT_EQ(applyVideoAlpha(0xFFFFFFFFu, 128), 0x80808080u);
  // Alpha limits each channel and does not scale it: with alpha 0x40, 0xFF drops to 0x40 while
  // 0x10 and 0x20 stay as they are. Scaling would have turned 0x10 into 0x04.
  EXPECT_EQ(applyVideoAlpha(0xFF10FF20u, 0x40), 0x40104020u);
  // Without the flag white fills five bits per channel and leaves the top bit clear. With it, red
  // and green move up one bit and blue stays in bits 0 to 4, which leaves the gap at bit 5.
  EXPECT_EQ(argbTo16(0xFFFFFFFFu, false), 0x7FFF);
  EXPECT_EQ(argbTo16(0xFFFFFFFFu, true), 0xFFDF);  // bit 5 stays clear
}

// A 3 x 3 picture with its own planes and an optional alpha plane.
struct SmallPicture {
  TablePtr table{buildColorTable(YuvMatrix::kBt601, false)};
  std::uint8_t y[9] = {16, 60, 100, 140, 180, 220, 235, 30, 90};
  std::uint8_t u[4] = {128, 90, 200, 60};
  std::uint8_t v[4] = {128, 240, 70, 150};
  std::uint8_t a[9] = {255, 0, 128, 255, 255, 255, 10, 255, 255};
  VideoPicture picture;
  // The picture points into this object's own arrays and table, so the object has to stay in place
  // and outlive every use of the picture.
  explicit SmallPicture(bool alpha) {
    picture.colorTable = table.get();
    picture.width = picture.height = 3;
    picture.planes[0] = y, picture.planes[1] = u, picture.planes[2] = v, picture.planes[3] = alpha ? a : nullptr;
    picture.lumaStride = 3, picture.chromaStride = 2, picture.alphaStride = 3;
  }
  // Works out one pixel from the planes without convertFrame. Each chroma sample covers 2 x 2
  // pixels, so pixel (2, 2) takes y[8] = 90 with u[3] = 60 and v[3] = 150; the odd last column and
  // row have a chroma sample to themselves.
  std::uint32_t expected(std::int32_t x, std::int32_t row, bool alpha) const {
    const std::uint32_t rgb = yuvToArgb(*table, y[row * 3 + x], u[(row / 2) * 2 + x / 2], v[(row / 2) * 2 + x / 2]);
    return alpha ? applyVideoAlpha(rgb, a[row * 3 + x]) : rgb;
  }
};

TEST(YuvOutput, ConvertFrameConvertsEveryPixelOfAnOddPictureAndHonoursTheTarget) {
  for (const bool alpha : {false, true}) {
    for (const bool bottomUp : {false, true}) {
      SmallPicture p(alpha);
      // The fourth word of each row is padding. It keeps the filler value unless a conversion
      // writes past the width of 3, which the check after the inner loop would catch.
      std::vector<std::uint32_t> pixels(4 * 3, 0xDEADBEEFu);  // stride of 4 words
      // The stride is given in bytes: 16 for four 32-bit words. The bottom-up flag turns the rows
      // round, so picture row 0 lands in target row 2.
      const VideoOutputTarget target{
          VideoOutputTarget::kFormat32, 3, 3, bottomUp ? 1 : 0, 16, reinterpret_cast<std::uint8_t*>(pixels.data())};
      ASSERT_EQ(convertFrame(&p.picture, &target), 0);
      for (std::int32_t row = 0; row < 3; ++row) {
        const std::int32_t targetRow = bottomUp ? 2 - row : row;
        for (std::int32_t x = 0; x < 3; ++x)
          EXPECT_EQ(pixels[targetRow * 4 + x], p.expected(x, row, alpha)) << x << "," << row << " alpha " << alpha;
        EXPECT_EQ(pixels[targetRow * 4 + 3], 0xDEADBEEFu);
      }
    }
  }
  SmallPicture p(false);
  std::vector<std::uint32_t> pixels(9, 7);
  // Format 2 is refused before anything is written, so all nine words keep their 7. A null target,
  // by contrast, is not an error and returns 0.
  const VideoOutputTarget bad{2, 3, 3, 0, 12, reinterpret_cast<std::uint8_t*>(pixels.data())};
  EXPECT_EQ(convertFrame(&p.picture, &bad), kConvertBadFormat);
  EXPECT_EQ(pixels, std::vector<std::uint32_t>(9, 7));
  EXPECT_EQ(convertFrame(&p.picture, nullptr), 0);
}

// Rows converted in vector lanes match the packed table pixel for pixel: every
// (U, V) pair of every table kind, with random luma including the clamp ends,
// in a picture whose width leaves a tail for the per-pixel path and whose last
// row has no partner.
TEST(YuvOutput, VectorRowsMatchThePackedTableForEveryChromaPairAndTableKind) {
  // The chroma planes round up: (517 + 1) / 2 = 259 columns and (511 + 1) / 2 = 256 rows. That
  // gives one chroma row for each V value, and more than 256 columns to hold each U value.
  constexpr std::int32_t kWidth = 517, kHeight = 511, kChromaStride = 259;
  std::vector<std::uint8_t> y(std::size_t(kWidth) * kHeight), u(std::size_t(kChromaStride) * 256),
      v(std::size_t(kChromaStride) * 256);
  // A fixed seed makes each run use the same luma. The top byte is taken because the low bits of
  // such a generator repeat after short periods.
  std::uint32_t seed = 12345;
  for (auto& b : y) {
    seed = seed * 1103515245u + 12345u;
    b = std::uint8_t(seed >> 24);
  }
  for (std::int32_t row = 0; row < 256; ++row) {
    for (std::int32_t col = 0; col < kChromaStride; ++col) {
      u[std::size_t(row) * kChromaStride + col] = std::uint8_t(col);
      // Columns 0 to 255 of a row pair its V with each U, which covers all 65536 pairs. Columns
      // 256 to 258 start over at U = 0 with the next V, and in row 255 that V wraps to 0.
      v[std::size_t(row) * kChromaStride + col] = std::uint8_t(row + col / 256);
    }
  }
  for (std::int32_t kind = 0; kind < 8; ++kind) {
    // The low two bits choose the matrix and the upper half of the range sets the flag, so kind 5
    // is matrix 1 with the flag true.
    TablePtr table(buildColorTable(YuvMatrix(kind & 3), kind >= 4));
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->terms.exact) << "table kind " << kind;
    VideoPicture picture;
    picture.colorTable = table.get();
    picture.width = kWidth, picture.height = kHeight;
    picture.planes[0] = y.data(), picture.planes[1] = u.data(), picture.planes[2] = v.data();
    picture.lumaStride = kWidth, picture.chromaStride = kChromaStride;
    std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight);
    const VideoOutputTarget target{VideoOutputTarget::kFormat32, kWidth, kHeight, 0, kWidth * 4,
                                   reinterpret_cast<std::uint8_t*>(pixels.data())};
    ASSERT_EQ(convertFrame(&picture, &target), 0);
    std::int64_t mismatches = 0;
    for (std::int32_t row = 0; row < kHeight; ++row) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        // The last pixel (516, 510) uses index 255 * 259 + 258 = 66303, the final byte of the
        // 66304-byte chroma planes.
        const std::size_t c = std::size_t(row / 2) * kChromaStride + std::size_t(x / 2);
        mismatches += pixels[std::size_t(row) * kWidth + x] != yuvToArgb(*table, y[std::size_t(row) * kWidth + x], u[c], v[c]);
      }
    }
    EXPECT_EQ(mismatches, 0) << "table kind " << kind;
  }
}

// Vector rows land where the target says: bottom-up, clipped to a target
// narrower or shorter than the picture, and inside padded rows, with nothing
// written past the clipped width or height.
TEST(YuvOutput, VectorRowsHonourTheTargetGeometry) {
  // 75 pixels need 38 chroma samples, so a stride of 40 leaves two unused bytes per row. Code that
  // took the stride for half the width would read the wrong samples from the second chroma row on.
  constexpr std::int32_t kWidth = 75, kHeight = 9, kChromaStride = 40;
  TablePtr table(buildColorTable(YuvMatrix::kBt601, false));
  std::vector<std::uint8_t> y(std::size_t(kWidth) * kHeight), u(std::size_t(kChromaStride) * 5), v(u.size());
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = std::uint8_t(i * 7);
  for (std::size_t i = 0; i < u.size(); ++i) u[i] = std::uint8_t(i * 13), v[i] = std::uint8_t(255 - i * 5);
  VideoPicture picture;
  picture.colorTable = table.get();
  picture.width = kWidth, picture.height = kHeight;
  picture.planes[0] = y.data(), picture.planes[1] = u.data(), picture.planes[2] = v.data();
  picture.lumaStride = kWidth, picture.chromaStride = kChromaStride;
  struct Case {
    std::int32_t width, height, bottomUp, rowWords;
  };
  // In order: exact fit; bottom-up with five words of padding; clipped both ways and bottom-up;
  // clipped with three words of padding; and a target larger than the picture.
  const Case cases[] = {{75, 9, 0, 75}, {75, 9, 1, 80}, {40, 6, 1, 40}, {33, 3, 0, 36}, {90, 12, 1, 90}};
  for (const Case& c : cases) {
    std::vector<std::uint32_t> pixels(std::size_t(c.rowWords) * c.height, 0xDEADBEEFu);
    const VideoOutputTarget target{VideoOutputTarget::kFormat32, c.width, c.height, c.bottomUp, c.rowWords * 4,
                                   reinterpret_cast<std::uint8_t*>(pixels.data())};
    ASSERT_EQ(convertFrame(&picture, &target), 0);
    for (std::int32_t row = 0; row < c.height; ++row) {
      // Bottom-up counts from the target's height, not the picture's. In the 40 x 6 target, row 0
      // shows picture row 5; in the 90 x 12 one, rows 0 to 2 map to picture rows 11 to 9, which do
      // not exist, and so must keep the filler.
      const std::int32_t pictureRow = c.bottomUp ? c.height - 1 - row : row;
      for (std::int32_t x = 0; x < c.rowWords; ++x) {
        std::uint32_t expected = 0xDEADBEEFu;
        if (x < std::min(c.width, kWidth) && pictureRow < kHeight) {
          const std::size_t at = std::size_t(pictureRow / 2) * kChromaStride + std::size_t(x / 2);
          expected = yuvToArgb(*table, y[std::size_t(pictureRow) * kWidth + x], u[at], v[at]);
        }
        ASSERT_EQ(pixels[std::size_t(row) * c.rowWords + x], expected)
            << "target " << c.width << "x" << c.height << " bottom-up " << c.bottomUp << " at " << x << "," << row;
      }
    }
  }
}

// A decoder that shows a given picture.
class PictureDecoder final : public VideoDecoderBase {
 public:
  explicit PictureDecoder(const VideoPicture* picture) : VideoDecoderBase(nullptr, nullptr), m_shown(picture) {}
  std::int32_t codecId(std::int32_t) const override { return -1; }
  std::int32_t decodeMessage(SObject*, VLMessage*, bool, bool) override { return 0; }
  std::int32_t decodeFrame(SObject*, const std::uint8_t*, std::int32_t) override { return 0; }
  bool isKeyFrame(SObject*, const std::uint8_t*, std::int32_t) override { return false; }
  const VideoPicture* frameSource() override { return m_shown; }

 private:
  const VideoPicture* m_shown;
};

TEST(VideoDecoderBase, GettersAnswerBlackAtAndBeyondThePictureAndNothingWithoutOne) {
  SmallPicture p(false);
  auto* decoder = new PictureDecoder(&p.picture);
  decoder->addRef();
  std::uint32_t word = 1;
  struct Case {
    std::int32_t x, y;
    bool inside;
  };
  // Coordinates outside the picture, negative ones included, still succeed and give opaque black,
  // which is 0 in the 16-bit form. Only a decoder without a picture answers false.
  const Case cases[] = {{0, 0, true}, {2, 2, true}, {3, 0, false}, {0, 3, false}, {5, 9, false}, {-1, 0, false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(decoder->getPixel32(c.x, c.y, &word));
    EXPECT_EQ(word, c.inside ? p.expected(c.x, c.y, false) : 0xFF000000u) << c.x << "," << c.y;
    std::uint16_t half = 1;
    ASSERT_TRUE(decoder->getPixel16(c.x, c.y, &half, true));
    EXPECT_EQ(half, c.inside ? argbTo16(p.expected(c.x, c.y, false), true) : 0) << c.x << "," << c.y;
  }
  // A row from an odd column runs past the width into black.
  std::uint32_t row[4];
  // Row positions are 16.16 fixed point, so 1 << 16 is column 1. The row reads (1, 2) and (2, 2),
  // then column 3, which is already outside the width of 3.
  ASSERT_TRUE(decoder->getRow32(1 << 16, 2 << 16, 4, row));
  EXPECT_EQ(row[0], p.expected(1, 2, false));
  EXPECT_EQ(row[1], p.expected(2, 2, false));
  EXPECT_EQ(row[2], 0xFF000000u);
  ASSERT_TRUE(decoder->getRow32(0, 3 << 16, 2, row));
  EXPECT_EQ(row[0], 0xFF000000u);
  decoder->release();

  auto* empty = new PictureDecoder(nullptr);
  empty->addRef();
  // A value that no getter would give here, to show that a failed read leaves the caller's word
  // untouched.
  word = 5;
  EXPECT_FALSE(empty->getPixel32(0, 0, &word));
  EXPECT_EQ(word, 5u);
  empty->release();
}

TEST(VideoDecoderBase, RowCacheStaleness) {
  auto* decoder = new PictureDecoder(nullptr);
  decoder->addRef();
  ASSERT_NE(decoder->rowCacheBuffer(64), nullptr);
  // A key of -1 is stale however often it is asked for, so it never counts as cached.
  EXPECT_TRUE(decoder->rowCacheStale(-1, 1));
  EXPECT_TRUE(decoder->rowCacheStale(-1, 1));
  // Asking also records: the first call with key 4 and extent 10 is stale, and the same call is
  // then fresh. A smaller extent (8) is covered by the recorded 10, while 11 is not and becomes
  // the new extent.
  EXPECT_TRUE(decoder->rowCacheStale(4, 10));
  EXPECT_FALSE(decoder->rowCacheStale(4, 10));
  EXPECT_FALSE(decoder->rowCacheStale(4, 8));
  EXPECT_TRUE(decoder->rowCacheStale(4, 11));
  // A smaller request keeps the 64-byte buffer, so asking for 64 again returns the same pointer
  // and the recorded key stays valid.
  std::uint8_t* buffer = decoder->rowCacheBuffer(32);
  EXPECT_EQ(decoder->rowCacheBuffer(64), buffer);
  EXPECT_FALSE(decoder->rowCacheStale(4, 11));
  EXPECT_NE(decoder->rowCacheBuffer(128), nullptr);  // grown: the key is forgotten
  EXPECT_TRUE(decoder->rowCacheStale(4, 11));
  decoder->release();
}

TEST(VideoDecoderBase, FactoryAndCodecIds) {
  struct Case {
    std::int32_t id;
    std::vector<std::int32_t> accepted;  // empty: no decoder
  };
  // Ids 3 and 6 share one decoder, as do 4 and 5, so either id of a pair must report both. 0x102
  // is answered like 2, so the bit above the low byte plays no part in the choice.
  const Case cases[] = {{2, {2}}, {3, {3, 6}}, {6, {3, 6}}, {4, {4, 5}}, {5, {4, 5}}, {1, {}}, {7, {}}, {0x102, {2}}};
  for (const Case& c : cases) {
    VideoDecoderBase* decoder = VideoDecoderBase::create(c.id, nullptr, nullptr);
    if (c.accepted.empty()) {
      EXPECT_EQ(decoder, nullptr) << c.id;
      continue;
    }
    ASSERT_NE(decoder, nullptr) << c.id;
    decoder->addRef();
    std::vector<std::int32_t> ids;
    // codecId lists the accepted ids by index and ends the list with -1.
    for (std::int32_t i = 0; decoder->codecId(i) != -1; ++i) ids.push_back(decoder->codecId(i));
    EXPECT_EQ(ids, c.accepted) << c.id;
    // The count is 1 after a single addRef, so create hands the decoder over with no reference
    // counted. The caller has to take the first one, and release then gives it back.
    EXPECT_EQ(decoder->refCount(), 1);
    decoder->release();
  }
}

}  // namespace
