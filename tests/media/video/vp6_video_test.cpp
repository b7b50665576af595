// VP6 and VP6 with alpha behind the decompressor: message checks, crops,
// alpha offsets, the threading decision and decoding ahead against serial
// decoding.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "media/message/vl_message.h"
#include "media/video/vp6_video_decoder.h"
#include "tests/media/video/vp6_frame_writer.h"
#include "tests/player/display/display_test_support.h"

namespace {

using vp6_test::Bytes;

// The caller owns the returned message and has to give it back through VLMessage::deleteMessage,
// which MessageOwner does for the tests here. Type 9 is the video type in FLV and RTMP streams;
// one test passes 8 (audio) to see the message refused.
VLMessage* videoMessage(const Bytes& payload, std::uint32_t timestamp, std::uint8_t type = 9) {
  VLMessage* m = VLMessage::create(std::uint32_t(payload.size()));
  EXPECT_TRUE(m->append(payload.data(), std::uint32_t(payload.size())));
  m->setLength(std::uint32_t(payload.size()));
  m->setType(type);
  m->setTimestamp(timestamp);
  return m;
}

// Deletes every message it handed out when the scope ends. Declare it before the decoder: locals
// are destroyed in reverse order, so the decoder is released while its messages still exist.
struct MessageOwner {
  std::vector<VLMessage*> messages;
  ~MessageOwner() {
    for (VLMessage* m : messages) VLMessage::deleteMessage(m);
  }
  VLMessage* add(const Bytes& payload, std::uint32_t timestamp, std::uint8_t type = 9) {
    messages.push_back(videoMessage(payload, timestamp, type));
    return messages.back();
  }
};

// Holds one reference to a decoder for the length of a scope, taken in the constructor and given
// back in the destructor. The processor count is set before any message is decoded; the default of
// 1 keeps decoding serial.
struct Vp6Ref {
  VP6VideoDecompressor* decoder = new VP6VideoDecompressor(nullptr, nullptr);
  explicit Vp6Ref(std::int32_t processors = 1) {
    decoder->addRef();
    decoder->setProcessorCount(processors);
  }
  ~Vp6Ref() { decoder->release(); }
  VP6VideoDecompressor* operator->() const { return decoder; }
};

TEST(Vp6VideoDecompressor, MessagesCropsAndAlphaOffsets) {
  MessageOwner owner;
  const Bytes key = vp6_test::keyFrame(20, 15);  // 320 x 240
  struct Case {
    const char* name;
    Bytes payload;
    std::uint8_t type;
    std::int32_t result, width, height;
  };
  Bytes pastEnd = vp6_test::message5(key, key, true);
  pastEnd[4] = 0xFF;  // offset beyond the payload
  // The crop byte's high nibble is taken off the width and its low nibble off the height: 0x21
  // turns 320 x 240 into 318 x 239, and 0x12 gives 319 x 238. Refused messages list 0 x 0, but
  // their sizes are never compared.
  const Case cases[] = {
      {"frame type 0", {0x04, 0x00, 0x00}, 9, 0, 0, 0},
      {"not a video message", vp6_test::message4(key, true), 8, 0, 0, 0},
      {"crop 0x21", vp6_test::message4(key, true, 0x21), 9, 1, 318, 239},
      {"no crop", vp6_test::message4(key, true), 9, 1, 320, 240},
      {"alpha offset past the end", pastEnd, 9, 0, 0, 0},
      {"alpha with crop", vp6_test::message5(key, vp6_test::keyFrame(20, 15), true, 0x12), 9, 1, 319, 238},
  };
  for (const Case& c : cases) {
    // A fresh decoder for each case, so that m_framesDecoded can be compared with the result
    // itself (1 or 0) and no earlier picture hides a refusal.
    Vp6Ref d;
    EXPECT_EQ(d->decodeMessage(nullptr, owner.add(c.payload, 0, c.type), false, false), c.result) << c.name;
    EXPECT_EQ(d->m_framesDecoded, c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(d->frameSource(), nullptr) << c.name;
      continue;
    }
    ASSERT_NE(d->frameSource(), nullptr) << c.name;
    EXPECT_EQ(d->frameSource()->width, c.width) << c.name;
    EXPECT_EQ(d->frameSource()->height, c.height) << c.name;
    // 0x15 is a key frame (0x10) with codec 5, the form that carries alpha; a codec 4 picture must
    // leave the fourth plane null.
    EXPECT_EQ(d->frameSource()->planes[3] != nullptr, c.payload[0] == 0x15) << c.name;
  }
}

TEST(Vp6VideoDecompressor, AFailedPictureFrameKeepsTheShownAlphaPlane) {
  MessageOwner owner;
  Vp6Ref d;
  const Bytes key = vp6_test::keyFrame(20, 15);  // 320 x 240
  ASSERT_EQ(d->decodeMessage(nullptr, owner.add(vp6_test::message5(key, key, true), 0), false, false), 1);
  // A copy of the structure, so its plane pointers and strides can be compared with what the
  // decoder shows after the failed message.
  const VideoPicture before = *d->frameSource();
  // A smaller alpha key frame that decodes, with a picture frame that does not.
  const Bytes cut(key.begin(), key.begin() + 8);
  EXPECT_EQ(d->decodeMessage(nullptr, owner.add(vp6_test::message5(cut, vp6_test::keyFrame(5, 4), true), 40), false,
                             false),
            0);
  const VideoPicture& after = *d->frameSource();
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.planes[3], before.planes[3]);
  EXPECT_EQ(after.alphaStride, before.alphaStride);
  // The bottom right pixel (319, 239) is read through the alpha plane too. Had the 80 x 64 alpha
  // frame replaced the shown one, this position would lie outside it.
  std::uint32_t pixel = 0;
  EXPECT_TRUE(d->getPixel32(before.width - 1, before.height - 1, &pixel));
}

TEST(Vp6VideoDecompressor, InterFramesNeedAKeyFrameFirstAndTheWorkerNeedsTwoProcessors) {
  MessageOwner owner;
  for (const std::int32_t processors : {1, 2}) {
    Vp6Ref d(processors);
    EXPECT_EQ(
        d->decodeMessage(nullptr, owner.add(vp6_test::message4(vp6_test::interFrame(4, 3), false), 0), false, false),
        0);
    // Checked straight after the refused inter frame: the choice between worker and no worker
    // depends on the processor count and does not wait for a frame that decodes.
    EXPECT_EQ(d->threadingMode(), processors == 1 ? VP6VideoDecompressor::kNoWorker : VP6VideoDecompressor::kWorker);
    EXPECT_EQ(
        d->decodeMessage(nullptr, owner.add(vp6_test::message4(vp6_test::keyFrame(4, 3), true), 40), false, false), 1);
    EXPECT_EQ(
        d->decodeMessage(nullptr, owner.add(vp6_test::message4(vp6_test::interFrame(4, 3), false), 80), false, false),
        1);
  }
}

// The stream's queue as the look-ahead reads it.
class FakeQueue final : public VideoMessageQueue {
 public:
  // The reader holds the lock from here to unlockVideoQueue, around firstVideoMessage and its walk
  // along m_next. firstVideoMessage takes no lock itself, because std::mutex is not recursive.
  void lockVideoQueue() override { m_lock.lock(); }
  void unlockVideoQueue() override { m_lock.unlock(); }
  VLMessage* firstVideoMessage() override { return m_first; }
  // Moves the head under the same mutex the look-ahead uses, so the head cannot change during a
  // locked read. An index past the last message leaves the queue empty.
  void setQueue(const std::vector<VLMessage*>& messages, std::size_t from) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_first = from < messages.size() ? messages[from] : nullptr;
  }

 private:
  std::mutex m_lock;
  VLMessage* m_first = nullptr;
};

// Frames of changing sizes, so that each decoded picture shows which frame
// it was; information frames (type 5) between them.
std::vector<Bytes> streamPayloads() {
  std::vector<Bytes> out;
  for (int i = 0; i < 12; ++i) {
    // Even entries are key frames with sizes that all differ, such as 2 x 1 macroblocks for 0, 4 x
    // 3 for 2 and 2 x 2 for 4. Entries 1, 5 and 9 are inter frames and reuse the size of the key
    // frame just before them, hence i - 1 below.
    const int cols = 2 + i % 4, rows = 1 + i % 3;
    if (i % 4 == 3) {
      out.push_back({0x54, 0x00, 0x00});
      continue;
    }
    out.push_back(i % 2 == 0 ? vp6_test::message4(vp6_test::keyFrame(cols, rows), true)
                             : vp6_test::message4(vp6_test::interFrame(2 + (i - 1) % 4, 1 + (i - 1) % 3), false));
  }
  return out;
}

struct Shown {
  std::int32_t result, width, height;
  std::uint32_t pixel;
  bool operator==(const Shown&) const = default;
};

// Plays the stream through one decoder and records what is visible after each decoded message. Of
// the 12 payloads, 3, 7 and 11 are information frames, so 9 results come back. decodedAhead is
// only ever set to true, so the caller has to initialise it.
std::vector<Shown> play(std::int32_t processors, bool cancelMidway, bool* decodedAhead = nullptr) {
  display_test::StageFixture f;
  SObject* object = f.place(1, kCharVideo);  // placing gives it its frame bitmap
  MessageOwner owner;
  std::vector<VLMessage*> messages;
  const auto payloads = streamPayloads();
  for (std::size_t i = 0; i < payloads.size(); ++i) messages.push_back(owner.add(payloads[i], std::uint32_t(i * 40)));
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) messages[i]->m_next = messages[i + 1];
  FakeQueue queue;
  Vp6Ref d(processors);
  d->setMessageQueue(&queue);
  std::vector<Shown> shown;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // Information frames are not handed to the decoder, but they stay linked, so the look-ahead
    // finds one at the head of the queue while message 2, 6 or 10 is decoded.
    if (messages[i]->data()[0] >> 4 == 5) continue;
    // Must come before decodeMessage: the queue then starts behind the message being decoded, as
    // if that one had already been taken off.
    queue.setQueue(messages, i + 1);
    VLMessage* given = messages[i];
    // A seek hands over another message than the one decoded ahead.
    if (cancelMidway && i == 6) given = owner.add(vp6_test::message4(vp6_test::interFrame(3, 1), false), 9999);
    const std::int32_t result = d->decodeMessage(object, given, true, true);
    const VideoPicture* p = d->frameSource();
    std::uint32_t pixel = 0;
    // A failed read leaves pixel at 0, so the result can be ignored and the runs still compare.
    static_cast<void>(d->getPixel32(0, 0, &pixel));
    shown.push_back({result, p != nullptr ? p->width : 0, p != nullptr ? p->height : 0, pixel});
    if (decodedAhead != nullptr && d->decodeAheadPending()) *decodedAhead = true;
  }
  return shown;
}

TEST(Vp6VideoDecompressor, DecodingAheadShowsWhatSerialDecodingShows) {
  const auto serial = play(1, false);
  bool decodedAhead = false;
  const auto ahead = play(2, false, &decodedAhead);
  EXPECT_TRUE(decodedAhead);
  ASSERT_EQ(serial.size(), ahead.size());
  for (std::size_t i = 0; i < serial.size(); ++i) {
    EXPECT_EQ(serial[i].result, 1) << i;
    EXPECT_TRUE(serial[i] == ahead[i]) << i << ": " << serial[i].width << "x" << serial[i].height << " against "
                                       << ahead[i].width << "x" << ahead[i].height;
  }
  // A cancelled decode ahead leaves the decoder a frame ahead: the inter
  // frame handed over instead fails, and so does every inter frame up to
  // the next key frame.
  const auto cancelled = play(2, true);
  ASSERT_EQ(cancelled.size(), serial.size());
  for (std::size_t i = 0; i < cancelled.size(); ++i) {
    // Shown index 5 is message 6, as message 3 is skipped. Message 8 is the next one played and is
    // a key frame, so only this one result is 0.
    const bool betweenSeekAndKey = i == 5;  // the 6th shown frame is the replaced inter frame
    EXPECT_EQ(cancelled[i].result, betweenSeekAndKey ? 0 : 1) << i;
  }
}

}  // namespace
