// The video decoders against their peers on the same clips: Sorenson H.263
// (320 x 240, 30 pictures keyed every 12) and screen video version 1
// (320 x 240, 30 frames keyed every 10) against libavcodec's decoders;
// YUV 4:2:0 to 32-bit output against libswscale (BT.601 to BGRA); VP6
// through the VP6 decompressor against libavcodec alone on the same frames.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <memory>
#include <vector>

#include "media/message/vl_message.h"
#include "media/video/h263_decoder.h"
#include "media/video/screen_video_decoder.h"
#include "media/video/vp6_video_decoder.h"
#include "tests/media/video/vp6_frame_writer.h"
#include "tools/videoclips/video_clips.h"

namespace {

using Packets = std::vector<std::vector<std::uint8_t>>;

// Times this project's video decoders and its YUV converter against their libavcodec and
// libswscale peers. Clips are built once, on first use, and kept in function-local statics, so
// encoding stays out of the measured loops. Each benchmark function takes a flag that selects the
// side, and both sides get the same source material. Decoders are constructed inside the loop,
// because inter pictures build on earlier ones and every pass must start from an empty state.
const Packets& h263Clip() {
  static const Packets clip = videoclips::encodeFlv1(videoclips::testPictures(320, 240, 30), {12, false, 4});
  return clip;
}

const Packets& screenClip() {
  static const Packets clip = [] {
    // The 10 is the key interval, and BM_ScreenVideo repeats it when it writes the tag bytes;
    // change both together.
    Packets packets = videoclips::encodeScreen(videoclips::testBgrPictures(320, 240, 30), 320, 240, 1, 10);
    return packets;
  }();
  return clip;
}

void BM_H263Decode(benchmark::State& state, bool ours) {
  const Packets& clip = h263Clip();
  for (auto _ : state) {
    if (ours) {
      // A new decoder per pass means the first key picture is again decoded without a predecessor;
      // its construction is part of the measured time.
      H263Decoder decoder(320, 240);
      for (const auto& p : clip) benchmark::DoNotOptimize(decoder.decodePicture(p.data(), std::int32_t(p.size())));
    } else {
      videoclips::AvVideoDecoder decoder(videoclips::AvVideoDecoder::kFlv1);
      for (const auto& p : clip) benchmark::DoNotOptimize(decoder.decode(p.data(), int(p.size())));
    }
  }
}
BENCHMARK_CAPTURE(BM_H263Decode, ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_H263Decode, libavcodec, false)->Unit(benchmark::kMillisecond);

void BM_ScreenVideo(benchmark::State& state, bool ours) {
  const Packets& clip = screenClip();
  // Our decoder takes packets with a leading tag byte and the peer takes them bare, so the
  // prefixed copies are made here, before timing starts.
  std::vector<Packets::value_type> typed;
  for (std::size_t n = 0; n < clip.size(); ++n) {
    // The high digit follows the clip's keying and the low digit is 3 throughout: packets 0, 10
    // and 20 start with 0x13, the others with 0x23.
    std::vector<std::uint8_t> p{std::uint8_t((n % 10 == 0 ? 0x10 : 0x20) | 3)};
    p.insert(p.end(), clip[n].begin(), clip[n].end());
    typed.push_back(std::move(p));
  }
  std::vector<std::uint32_t> pixels(320 * 240);
  for (auto _ : state) {
    if (ours) {
      auto* decoder = new ZLibVideoDecompressor(nullptr, nullptr);
      // The reference taken here is given back by release() at the end of the pass, so the decoder
      // is not deleted directly.
      decoder->addRef();
      for (const auto& p : typed) {
        benchmark::DoNotOptimize(decoder->decodeFrame(nullptr, p.data(), std::int32_t(p.size())));
        decoder->copyGrid(pixels.data(), 320);  // the copy every frame makes
      }
      decoder->release();
    } else {
      videoclips::AvVideoDecoder decoder(videoclips::AvVideoDecoder::kScreen1);
      for (const auto& p : clip) benchmark::DoNotOptimize(decoder.decode(p.data(), int(p.size())));
    }
  }
}
BENCHMARK_CAPTURE(BM_ScreenVideo, ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScreenVideo, libavcodec, false)->Unit(benchmark::kMillisecond);

void BM_Yuv420ToArgb(benchmark::State& state, bool ours) {
  const auto pictures = videoclips::testPictures(640, 480, 1);
  const videoclips::YuvPicture& p = pictures[0];
  std::vector<std::uint32_t> out(640 * 480);
  // The table is borrowed by the picture below, so it has to outlive the loop; the unique_ptr
  // hands it to freeColorTable on return.
  std::unique_ptr<YUVColorTable, void (*)(YUVColorTable*)> table(buildColorTable(YuvMatrix::kBt601, false),
                                                                 freeColorTable);
  VideoPicture picture;
  picture.colorTable = table.get();
  picture.width = 640, picture.height = 480;
  picture.planes[0] = p.y.data(), picture.planes[1] = p.u.data(), picture.planes[2] = p.v.data();
  // Strides are in bytes. With 4:2:0 each chroma plane has half the luma width, so 640 gives 320,
  // and half the rows.
  picture.lumaStride = 640, picture.chromaStride = 320;
  const VideoOutputTarget target{
      VideoOutputTarget::kFormat32, 640, 480, 0, 640 * 4, reinterpret_cast<std::uint8_t*>(out.data())};
  SwsContext* sws =
      sws_getContext(640, 480, AV_PIX_FMT_YUV420P, 640, 480, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  // Coefficients are BT.601 on both ends with a source range of 0, meaning limited range.
  // Brightness 0 and 1 << 16, which is 1.0 in 16.16 fixed point, for contrast and saturation leave
  // the colours unadjusted.
  sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU601), 0, sws_getCoefficients(SWS_CS_ITU601), 0, 0,
                           1 << 16, 1 << 16);
  const std::uint8_t* const src[3] = {p.y.data(), p.u.data(), p.v.data()};
  const int srcStride[3] = {640, 320, 320};
  std::uint8_t* const dst[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
  const int dstStride[1] = {640 * 4};
  for (auto _ : state) {
    if (ours) {
      benchmark::DoNotOptimize(convertFrame(&picture, &target));
    } else {
      benchmark::DoNotOptimize(sws_scale(sws, src, srcStride, 0, 480, dst, dstStride));
    }
    // Makes the compiler treat the pixels in out as observed, so the stores of a pass cannot be
    // dropped as dead.
    benchmark::ClobberMemory();
  }
  sws_freeContext(sws);
}
BENCHMARK_CAPTURE(BM_Yuv420ToArgb, ours, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Yuv420ToArgb, libswscale, false)->Unit(benchmark::kMicrosecond);

// Key and inter frames of 320 x 240 as the VP6 writer makes them.
const Packets& vp6Frames() {
  static const Packets frames = [] {
    Packets out;
    // Sizes are in 16-pixel macroblocks: 20 x 15 gives 320 x 240. Frames 0, 10 and 20 are key
    // frames, the other 27 inter frames.
    for (int n = 0; n < 30; ++n) out.push_back(n % 10 == 0 ? vp6_test::keyFrame(20, 15) : vp6_test::interFrame(20, 15));
    return out;
  }();
  return frames;
}

void BM_Vp6Decode(benchmark::State& state, bool ours) {
  const Packets& frames = vp6Frames();
  std::vector<VLMessage*> messages;
  for (std::size_t n = 0; n < frames.size(); ++n) {
    // The key flag must use the same n % 10 rule as vp6Frames(), or the wrapper would contradict
    // the frame inside it.
    const auto payload = vp6_test::message4(frames[n], n % 10 == 0);
    VLMessage* m = VLMessage::create(std::uint32_t(payload.size()));
    static_cast<void>(m->append(payload.data(), std::uint32_t(payload.size())));
    m->setLength(std::uint32_t(payload.size()));
    m->setType(9);
    m->setTimestamp(std::uint32_t(n * 40));
    messages.push_back(m);
  }
  std::int64_t decoded = 0;
  for (auto _ : state) {
    // Reset on each pass, so after the loop it holds the count of one pass and not a running
    // total.
    decoded = 0;
    if (ours) {
      auto* decoder = new VP6VideoDecompressor(nullptr, nullptr);
      decoder->addRef();
      decoder->setProcessorCount(1);
      for (VLMessage* m : messages) decoded += decoder->decodeMessage(nullptr, m, true, false);
      decoder->release();
    } else {
      videoclips::AvVideoDecoder decoder(videoclips::AvVideoDecoder::kVp6f);
      for (const auto& f : frames) decoded += decoder.decode(f.data(), int(f.size())) ? 1 : 0;
    }
    benchmark::DoNotOptimize(decoded);
  }
  // The messages are reused by every pass and held by raw pointers, so they are freed by hand only
  // after the loop.
  for (VLMessage* m : messages) VLMessage::deleteMessage(m);
  // Both sides count the pictures that came out: the same 30 frames decoded.
  state.counters["frames"] = double(decoded);
  // One pass's count times the passes: 30 pictures over 100 iterations report 3000 items.
  state.SetItemsProcessed(state.iterations() * decoded);
}
BENCHMARK_CAPTURE(BM_Vp6Decode, ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Vp6Decode, libavcodec, false)->Unit(benchmark::kMillisecond);

}  // namespace
