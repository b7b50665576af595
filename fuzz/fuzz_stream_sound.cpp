// Stream audio and mixed channels on outside bytes. The first byte chooses
// the road. Messages: each is a length byte, a flags byte (bit 0: the stream
// id that carries a transform, bit 1: an explicit transform, bit 2: the
// speaker takes a node now) and that many payload bytes, played through a
// stream player with format changes, short payloads and trailers as they
// come. Mixing: a sound info (in and out points, loops, envelope points)
// and a sound's format and data, mixed into a few buffers. Reads outside
// the data are caught by ASan; the counts must stay in their ranges.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "media/sound/core_sound_mix.h"
#include "media/sound/silent_sound_mix.h"
#include "media/sound/sound_stream_player.h"
#include "media/message/vl_message.h"
#include "player/swf/script_thread.h"
#include "tests/player/swf/test_movie_host.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  [[nodiscard]] bool more() const { return at < size; }
};

struct TakingSpeaker final : PlatformSpeakerBase {
  explicit TakingSpeaker(SoundStreamPlayer* owner) : PlatformSpeakerBase(owner) {}
  bool prepare() override { return true; }
  void close() override {
    for (SoundBufferNode* n : waiting) m_owner->bufferPlayed(n);
    waiting.clear();
  }
  void stop() override { close(); }
  void pause() override { paused = true; }
  void resume() override { paused = false; }
  bool isPaused() override { return paused; }
  void start(SoundBufferNode* node) override {
    check(node->byteLength >= 0 && node->byteLength <= node->capacity);
    waiting.push_back(node);
  }
  void takeOne() {
    if (waiting.empty()) return;
    m_owner->bufferPlayed(waiting.front());
    waiting.erase(waiting.begin());
  }
  bool paused = false;
  std::vector<SoundBufferNode*> waiting;
};

void playMessages(Reader& in) {
  TakingSpeaker* speaker = nullptr;
  std::uint32_t now = 1000;
  SoundStreamPlayer player(
      nullptr, nullptr,
      [&](SoundStreamPlayer* p) {
        auto s = std::make_unique<TakingSpeaker>(p);
        speaker = s.get();
        return s;
      },
      (in.byte() & 1) != 0, [&] { return now; });
  TestMovieHost host;
  ScriptThread timeline(host);
  int placed = 0;
  timeline.storeRootObject(reinterpret_cast<SObject*>(&placed));
  for (int count = 0; in.more() && count < 64; ++count) {
    const std::uint32_t length = in.byte() * 4u + in.byte() % 4;
    const std::uint8_t flags = in.byte();
    VLMessage* m = VLMessage::create(length);
    check(m->resize(length));
    for (std::uint32_t i = 0; i < length; ++i) m->data()[i] = in.byte();
    m->setTimestamp(now + flags);
    m->setStreamId(flags & 1 ? SoundStreamPlayer::kTransformStreamId : 1);
    const SoundXform explicitTransform{std::int32_t(flags), 100, 0, 0, 100};
    // The timeline stands placed without a real display object: it goes
    // only with messages whose transform comes with them.
    const bool carried = (flags & 3) != 0;
    player.playMessage(m, carried ? &timeline : nullptr, flags & 2 ? &explicitTransform : nullptr);
    if (flags & 4) speaker->takeOne();
    check(player.buffered() >= -10000);
    static_cast<void>(player.getTime());
    now += 20;
  }
  timeline.storeRootObject(nullptr);
}

void mixChannel(Reader& in) {
  PlatformCriticalSection lock;
  SilentSoundMix mix(lock);
  auto* channel = new CSoundChannel(nullptr);
  SoundChannelSettings& s = channel->settings;
  s.inPoint = in.u32() % 200000;
  s.outPoint = in.byte() < 128 ? 0x7FFFFFFF : in.u32();
  s.loopCount = std::uint16_t(in.byte() | in.byte() << 8);
  s.envelopeCount = std::uint8_t(in.byte() % 12);
  for (int i = 0; i < SoundChannelSettings::kMaxEnvelopePoints; ++i) {
    s.envelope[i].position44 = in.u32() >> (in.byte() % 24);
    s.envelope[i].leftLevel = std::uint16_t(in.byte() << 8 | in.byte());
    s.envelope[i].rightLevel = std::uint16_t(in.byte() << 8 | in.byte());
  }
  if (in.byte() & 1) channel->setTransform(SoundXform{std::int32_t(in.u32()), std::int32_t(in.u32()), 0, 0, 100});
  SoundRecord record;
  record.format = std::uint32_t(in.byte() & 0x3F);
  std::vector<std::uint8_t> data(in.data + std::min(in.at, in.size), in.data + in.size);
  record.data = data.data();
  record.dataLength = std::int32_t(data.size());
  record.sampleCount = std::int32_t(std::min<std::size_t>(data.size() * 2, 1u << 20));
  channel->m_record = &record;
  if (mix.addChannel(*channel, 10))
    for (int i = 0; i < 3; ++i) mix.mixBuffer(i & 1);
  mix.stopAll();
  channel->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Reader in{data + 1, size - 1};
  if (data[0] & 1)
    playMessages(in);
  else
    mixChannel(in);
  return 0;
}
