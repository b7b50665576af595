// Embedded video characters of a swfwriter movie placed on a stage and
// rendered: Sorenson H.263 shown direct (a format-6 bitmap the rasteriser
// samples through the decoder) and VP6 with alpha rotated (a 32-bit copy),
// against libavcodec's frames and a golden image; going to a frame decodes
// from the key frame before it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "media/video/video_decoder_base.h"
#include "player/swf/definition_tags.h"
#include "tests/media/video/vp6_frame_writer.h"
#include "tests/player/display/definition_movie.h"
#include "tests/render/raster/golden_png.h"
#include "tools/videoclips/video_clips.h"

namespace {

using display_test::pixelAt;
using display_test::placeCharacter;
using display_test::StageFixture;

struct Stage {
  StageFixture f{10, true};
  EmbeddedVideoFactory factory;
  render_test::MemoryCanvas canvas{128, 96, kCanvasArgb32Premultiplied};
  Stage() {
    f.player->m_videoDecoderFactory = &factory;
    f.stage->mainSurface()->setCanvas(&canvas);
    f.stage->setStageMatrix({0, 2560, 0, 1920}, {0, 128, 0, 96}, 0, DisplayList::kScaleExactFit);
  }
  ~Stage() { f.player->m_videoDecoderFactory = nullptr; }
};

SObject* placeAt(Stage& s, SCharacter* c, std::int32_t depth, MATRIX m, std::int16_t ratio) {
  PlaceInfo info;
  info.character = c;
  info.depth = depth;
  info.matrix = m;
  info.ratio = ratio;
  info.flags |= PlaceInfo::kHasCharacter | PlaceInfo::kHasMatrix | PlaceInfo::kHasRatio;
  return DisplayList::placeObject(*s.f.player, &s.f.root(), info);
}

bool within(std::uint32_t a, std::uint32_t b, int tolerance) { return display_test::closeTo(a, b, tolerance); }

TEST(EmbeddedVideo, DirectAndCopiedVideoRenderTheDecodedFrames) {
  // Sorenson H.263, 64 x 48, 8 frames keyed every 5.
  const auto pictures = videoclips::testPictures(64, 48, 8);
  const auto h263 = videoclips::encodeFlv1(pictures, {5, false, 4});
  const auto reference = videoclips::decodeFlv1(h263);
  // VP6 with alpha, 32 x 32: one key frame (picture and alpha plane).
  const vp6_test::Bytes key = vp6_test::keyFrame(2, 2);
  vp6_test::Bytes vp6a{std::uint8_t(key.size() >> 16), std::uint8_t(key.size() >> 8), std::uint8_t(key.size())};
  vp6a.insert(vp6a.end(), key.begin(), key.end());
  vp6a.insert(vp6a.end(), key.begin(), key.end());
  // Screen video version 2, which embedded video does not decode.
  const auto screen = videoclips::encodeScreen(videoclips::testBgrPictures(32, 16, 1), 32, 16, 2);
  vp6_test::Bytes screenFrame{0x16};
  screenFrame.insert(screenFrame.end(), screen[0].begin(), screen[0].end());

  std::vector<swfw::Tag> tags{swfw::defineVideoStream(1, 8, 64, 48, 0, 2), swfw::defineVideoStream(2, 1, 32, 32, 0, 5),
                              swfw::defineVideoStream(3, 1, 32, 16, 0, 6)};
  for (std::size_t n = 0; n < h263.size(); ++n) tags.push_back(swfw::videoFrame(1, std::uint16_t(n), h263[n]));
  tags.push_back(swfw::videoFrame(2, 0, vp6a));
  tags.push_back(swfw::videoFrame(3, 0, screenFrame));
  display_test::DefinitionMovie movie(tags);

  Stage s;
  SObject* direct = placeAt(s, movie.character(1), 1, MATRIX{}, 7);
  MATRIX rotated;  // a quarter turn about the origin, then to (112, 8) px
  matrixSetScale(0, 0, rotated);
  rotated._fixed = {0, 1 << 16, -(1 << 16), 0};
  rotated.tx = 112 * 20, rotated.ty = 8 * 20;
  SObject* copied = placeAt(s, movie.character(2), 2, rotated, 0);
  MATRIX below;
  below.tx = 0, below.ty = 60 * 20;
  SObject* screenVideo = placeAt(s, movie.character(3), 3, below, 0);
  ASSERT_NE(direct, nullptr);
  ASSERT_NE(copied, nullptr);
  ASSERT_NE(screenVideo, nullptr);
  ASSERT_NE(direct->extra().videoDecoder, nullptr);
  ASSERT_NE(copied->extra().videoDecoder, nullptr);
  EXPECT_EQ(screenVideo->extra().videoDecoder, nullptr);

  s.f.stage->render();
  EXPECT_FALSE(s.f.player->hasCorruptContent());

  // Frame 7 of a stream keyed every 5: frames 5, 6 and 7 were decoded.
  auto* decoder = static_cast<VideoDecoderBase*>(direct->extra().videoDecoder);
  EXPECT_EQ(decoder->m_framesDecoded, 3);
  EXPECT_EQ(direct->extra().videoFrameNumber, 7);
  EXPECT_EQ(direct->extra().videoFrameBitmap->m_format, kBitmapVideo);
  EXPECT_EQ(copied->extra().videoFrameBitmap->m_format, kBitmapArgb32);

  // The direct view shows libavcodec's frame 7 (±1 in YUV).
  std::unique_ptr<YUVColorTable, void (*)(YUVColorTable*)> table(buildColorTable(YuvMatrix::kBt601, false),
                                                                 freeColorTable);
  const videoclips::YuvPicture& frame7 = reference[7];
  int mismatches = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::size_t c = std::size_t(y / 2) * 32 + std::size_t(x / 2);
      const std::uint32_t expected = yuvToArgb(*table, frame7.y[std::size_t(y) * 64 + x], frame7.u[c], frame7.v[c]);
      if (!within(pixelAt(s.canvas, x, y), expected, 4) && mismatches++ < 10)
        ADD_FAILURE() << x << "," << y << " " << std::hex << pixelAt(s.canvas, x, y) << " expected " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The rotated copy covers (80..112, 8..40); the screen video draws nothing.
  EXPECT_EQ(pixelAt(s.canvas, 96, 24) >> 24, 0xFFu);
  EXPECT_NE(pixelAt(s.canvas, 96, 24), 0xFFFFFFFFu);
  EXPECT_EQ(pixelAt(s.canvas, 10, 70), 0xFFFFFFFFu);
  EXPECT_EQ(raster_test::compareWithGolden(s.canvas, "embedded_video"), "");
}

}  // namespace
