// tests/api/media/video_stream_test.cpp: a Video attached to a net stream:
// the frames of a Sorenson clip Debian ffmpeg encodes, fed to the stream tag
// by tag, reach the Video's frame bitmap and sizes; detaching, a second
// Video, a closed stream and a collected Video each leave the other side
// with no pointer to what went.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/media/video_object.h"
#include "media/message/vl_message.h"
#include "net/rtmp/stream/net_stream.h"
#include "player/core/player_toplevel.h"
#include "player/display/object_media.h"
#include "player/display/s_object.h"
#include "render/bitmap/sbitmap_core.h"
#include "tests/api/display/display_api_test_support.h"

namespace video_stream_test {
namespace {

using namespace zemplar;
using display_api_test::DisplayApiFixture;
using Bytes = std::vector<std::uint8_t>;

// The video tags of an FLV clip of one colour that ffmpeg encodes now.
std::vector<Bytes> clipTags(const char* colour, int frames) {
  const std::string command = std::string("ffmpeg -nostdin -loglevel error -f lavfi -i color=c=") + colour +
                              ":size=32x16:rate=10 -frames:v " + std::to_string(frames) +
                              " -c:v flv -f flv pipe:1";
  Bytes file;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::uint8_t block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) file.insert(file.end(), block, block + n);
    pclose(pipe);
  }
  std::vector<Bytes> tags;
  if (file.size() < 13) return tags;
  for (std::size_t at = 13; at + 11 <= file.size();) {
    const std::size_t size = std::size_t(file[at + 1]) << 16 | std::size_t(file[at + 2]) << 8 | file[at + 3];
    if (at + 11 + size > file.size()) break;
    if (file[at] == 9) tags.emplace_back(file.begin() + std::ptrdiff_t(at + 11), file.begin() + std::ptrdiff_t(at + 11 + size));
    at += 11 + size + 4;
  }
  return tags;
}

// Hands the tags to the stream as its play step does with due frames.
void feed(::NetStream& stream, const std::vector<Bytes>& tags) {
  std::uint32_t time = 0;
  for (const Bytes& tag : tags) {
    VLMessage* m = VLMessage::create(std::uint32_t(tag.size()));
    static_cast<void>(m->append(tag.data(), std::uint32_t(tag.size())));
    m->setType(9);
    m->setTimestamp(time += 100);
    m->setStreamId(1);
    static_cast<void>(stream.deliverVideo(m, false, false));
    VLMessage::deleteMessage(m);
  }
}

// A pixel of the frame bitmap, from its pixels or, for a direct view, from
// the decoder it shows.
std::uint32_t pixelAt(const SBitmapCore& b, std::int32_t x, std::int32_t y) {
  std::uint32_t out = 0;
  if (b.m_format == kBitmapVideo) {
    EXPECT_TRUE(b.m_videoSource != nullptr && b.m_videoSource->getPixel32(x, y, &out));
    return out;
  }
  EXPECT_NE(b.m_bits, nullptr);
  if (b.m_bits != nullptr) std::memcpy(&out, b.m_bits + y * b.m_rowBytes + x * 4, 4);
  return out;
}

bool isRed(std::uint32_t argb) { return (argb >> 16 & 0xFF) > 200 && (argb >> 8 & 0xFF) < 60 && (argb & 0xFF) < 60; }
bool isBlue(std::uint32_t argb) { return (argb & 0xFF) > 200 && (argb >> 16 & 0xFF) < 60; }

class VideoStreamTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  // Script Videos get their nodes from the running movie's code.
  VideoStreamTest() {
    stage.movie().m_version = 10;
    auto* code = new (stage.fx.gc) PlayerCodeContext(&stage.movie(), &context, top->ownCodeContext()->domainEnv());
    kept->keepPlain(code);
    movieCode = std::make_unique<CodeContextFrame>(core, code);
  }
  ~VideoStreamTest() override { movieCode.reset(); }
  VideoObject* newVideo() {
    return kept->keep(static_cast<VideoObject*>(top->constructWithFormat<"">(cls(VideoObject::kPlayerClassId))));
  }
  std::int32_t size(VideoObject* v, const char* name) { return core->toInt32(get(v, name)); }
  std::size_t listed(::NetStream& s) {
    std::size_t n = 0;
    for (ConsumerNode* node = s.m_videoConsumers.first(); node != nullptr; node = node->next) ++n;
    return n;
  }
  // A weak reference to a Video attached to the stream that nothing holds.
  [[gnu::noinline]] Vxgc::GCWeakRef* attachedAndDropped(::NetStream& stream) {
    auto* v = static_cast<VideoObject*>(top->constructWithFormat<"">(cls(VideoObject::kPlayerClassId)));
    v->attachStream(&stream);
    return stage.fx.gc->getWeakRef(v);
  }
  std::unique_ptr<CodeContextFrame> movieCode;
};

TEST_F(VideoStreamTest, FramesReachTheAttachedVideoUntilItIsDetachedOrReplaced) {
  const std::vector<Bytes> red = clipTags("red", 3), blue = clipTags("blue", 3);
  ASSERT_EQ(red.size(), 3u) << "ffmpeg encodes the clip";
  ASSERT_EQ(blue.size(), 3u);
  ::NetStream stream(stage.player, nullptr);
  // Turned, the Video gets its frames as 32-bit pixels of its own rather
  // than a direct view of the stream's decoder.
  VideoObject* video = newVideo();
  set(video, "rotation", num(30));
  EXPECT_EQ(size(video, "videoWidth"), 0);
  video->attachStream(&stream);
  video->attachStream(&stream);  // the same stream again changes nothing
  EXPECT_EQ(listed(stream), 1u);
  feed(stream, red);
  EXPECT_EQ(size(video, "videoWidth"), 32);
  EXPECT_EQ(size(video, "videoHeight"), 16);
  const SBitmapCore* frames = video->node()->extra().videoFrameBitmap;
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->m_format, kBitmapArgb32);
  EXPECT_TRUE(isRed(pixelAt(*frames, 5, 5))) << std::hex << pixelAt(*frames, 5, 5);

  // Null through the script method detaches (twice is harmless): frames
  // of another colour no longer reach this Video.
  call(video, "attachNetStream", {atom::kNullObject});
  call(video, "attachNetStream", {atom::kNullObject});
  EXPECT_EQ(video->attachedList(), nullptr);
  EXPECT_EQ(listed(stream), 0u);
  feed(stream, blue);
  EXPECT_TRUE(isRed(pixelAt(*frames, 5, 5)));

  // A second Video takes the stream over: the stream clears the first's slot.
  video->attachStream(&stream);
  VideoObject* second = newVideo();
  second->attachStream(&stream);
  EXPECT_EQ(video->attachedList(), nullptr);
  EXPECT_EQ(listed(stream), 1u);
  feed(stream, blue);
  EXPECT_TRUE(isRed(pixelAt(*frames, 5, 5)));
  const SBitmapCore* secondFrames = second->node()->extra().videoFrameBitmap;
  ASSERT_NE(secondFrames, nullptr);
  EXPECT_TRUE(isBlue(pixelAt(*secondFrames, 5, 5)));

  // Attaching another stream leaves the first.
  ::NetStream other(stage.player, nullptr);
  second->attachStream(&other);
  EXPECT_EQ(listed(stream), 0u);
  EXPECT_EQ(second->attachedList(), static_cast<VideoConsumerThreadList*>(&other));
}

TEST_F(VideoStreamTest, EitherSideMayGoFirst) {
  const std::vector<Bytes> red = clipTags("red", 2);
  ASSERT_EQ(red.size(), 2u);
  // The stream goes first: it clears the Video's slot, and the Video's
  // later detach and its own end touch nothing of the stream.
  VideoObject* video = newVideo();
  {
    auto* stream = new ::NetStream(stage.player, nullptr);
    video->attachStream(stream);
    feed(*stream, red);
    delete stream;
  }
  EXPECT_EQ(video->attachedList(), nullptr);
  call(video, "attachNetStream", {atom::kNullObject});
  EXPECT_EQ(size(video, "videoWidth"), 32) << "the last frame stays";
  // Untransformed, the Video showed a direct view of the stream's decoder,
  // which outlives the stream for it.
  const SBitmapCore* frames = video->node()->extra().videoFrameBitmap;
  ASSERT_NE(frames, nullptr);
  ASSERT_EQ(frames->m_format, kBitmapVideo);
  EXPECT_TRUE(isRed(pixelAt(*frames, 5, 5)));

  // The Video goes first: it leaves the stream's list, which then delivers
  // to no one.
  ::NetStream stream(stage.player, nullptr);
  vm_test::KeptObjects weak(stage.fx.gc);
  auto* dropped = weak.keepPlain(attachedAndDropped(stream));
  ASSERT_EQ(listed(stream), 1u);
  // Without the stack scan no stale stack word can hold the Video.
  stage.fx.gc->collect(false);
  stage.fx.gc->reap(false);
  ASSERT_EQ(dropped->get(), nullptr);
  EXPECT_EQ(listed(stream), 0u);
  feed(stream, red);
}

}  // namespace
}  // namespace video_stream_test
