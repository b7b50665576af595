// FLV bytes a script appends to a stream, in pieces, with the append
// actions between them, through the byte stream and its FLV reader. Byte 0
// chooses what the seek point handler does from inside the pump (nothing,
// an append, a reset, a reset that probes again); then a program of
// commands: op & 7 is 0-3 an append of the next (1 + next byte) x (1, 16,
// 256 or 1) bytes, 4 a reset, 5 a reset that probes again (a new file
// header follows), 6 an end of sequence, 7 an append of nothing (the
// pending rest only). A crash, a hang, a sanitizer report, a message longer
// than its buffer, or an unread rest longer than a tag header is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "media/message/vl_message.h"
#include "net/rtmp/stream/byte_stream.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

class Owner final : public ByteStreamOwner {
 public:
  void takeAppendedMessage(VLMessage* message) override {
    check(message->length() <= message->capacity());
    VLMessage::deleteMessage(message);
  }
  std::uint32_t appendedStreamId() override { return 1; }
  void onSeekPoint(std::uint32_t, std::uint64_t) override {
    if (stream == nullptr || ++seekPoints % 7 != 0) return;
    static const std::uint8_t kTag[] = {8, 0, 0, 1, 0, 0, 5, 0, 0, 0, 0, 0x2F, 0, 0, 0, 12};
    switch (reentry % 4) {
      case 1: stream->append(kTag, sizeof kTag); break;
      case 2: stream->reset(); break;
      case 3: stream->resetAndProbe(true); break;
      default: break;
    }
  }

  ByteStream* stream = nullptr;
  std::uint8_t reentry = 0;
  std::uint32_t seekPoints = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Owner owner;
  owner.reentry = data[0];
  ByteStream stream(&owner);
  owner.stream = &stream;
  static const std::size_t kUnit[4] = {1, 16, 256, 1};
  for (std::size_t at = 1; at < size;) {
    const std::uint8_t op = data[at++];
    switch (op & 7) {
      case 0:
      case 1:
      case 2:
      case 3: {
        if (at >= size) break;
        const std::size_t want = (1 + std::size_t(data[at++])) * kUnit[op & 3];
        const std::size_t n = std::min(want, size - at);
        stream.append(data + at, static_cast<std::uint32_t>(n));
        at += n;
        break;
      }
      case 4: stream.reset(); break;
      case 5: stream.resetAndProbe(true); break;
      case 6: stream.endSequence(); break;
      default: stream.append(nullptr, 0); break;
    }
    // Skips and tag data are taken as they come: only a partial file or tag
    // header may stay behind.
    check(stream.m_pendingLength < 11);
  }
  return 0;
}
