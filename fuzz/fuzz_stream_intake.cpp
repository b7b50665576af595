// Sequences of received stream messages (types, timestamps, payload bytes)
// mixed with buffer-time changes, clock steps, pauses, flushes, mixer
// pulls and seeks and frame steps served from the buffer (the connection
// announces in-buffer seek) and the server's stream events (truncations
// among them), through a stream's intake, its delivery steps and the
// decoding of its data messages. The first byte of each step picks
// the operation.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "media/message/vl_message.h"
#include "media/sound/core_sound_mix.h"
#include "media/sound/silent_sound_mix.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/net_stream.h"
#include "platform/host/clock.h"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  // Reading past the end yields 0 rather than failing, so an operation cut short by the end of the
  // input still runs, with zeros for its remaining arguments.
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint32_t u16() { return std::uint32_t(byte()) << 8 | byte(); }
};

// A consumer that takes every picture.
class TakingConsumer final : public StreamConsumer {
 public:
  std::int32_t consumeVideo(NetStream&, VLMessage&, bool) override { return 1; }
};

// The elements must stay one byte wide, because the lookup uses sizeof(kTypes) as the number of
// entries.
constexpr std::uint8_t kTypes[] = {8, 9, 18, 15, 23, 20, 40, 41, 50, 4};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VirtualClock clock(1000000000);
  ScopedHostClock scope(clock);
  PlatformCriticalSection lock;
  SilentSoundMix mix(lock);
  {
    // The mixer was built on this lock, which is held just for the start and released before any
    // stream exists.
    CriticalSectionScope hold(lock);
    if (!mix.startOutput()) return 0;
  }
  TakingConsumer consumer;
  NetConnection connection(nullptr, nullptr);
  connection.m_serverCapabilities = 64 | 32;
  {
    // The inner block destroys the stream before the connection, consumer and mixer it points to,
    // and before the mixer is stopped below.
    NetStream stream(nullptr, &connection);
    stream.m_buffer.setMixer(&mix);
    stream.addVideoConsumer(&consumer, nullptr, false);
    Reader in{data, size};
    std::uint32_t time = 0;
    // Each pass consumes at least the operation byte, so the input length bounds the loop as well
    // as the step cap.
    for (int steps = 0; in.more() && steps < 4000; ++steps) {
      const std::uint8_t op = in.byte();
      // The remainder picks the operation, while higher bits of the same byte serve as its flags.
      // For example, 0x61 is 97, remainder 1: a message with bits 0x40 and 0x20 set, which goes to
      // deliverAudio if its type is 8 and to holdReceivedMessage otherwise.
      switch (op % 12) {
        case 0:
        case 1:
        case 2:
        case 3: {
          const std::uint8_t type = kTypes[in.byte() % sizeof(kTypes)];
          const std::uint8_t step = in.byte();
          // The top bit of the step makes time run backwards: 0x05 adds 5 and 0x85 subtracts 5.
          // The arithmetic is unsigned, so going back 5 from 0 wraps to 4294967291.
          time = (step & 0x80) != 0 ? time - (step & 0x7F) : time + step;
          const std::uint32_t n = in.byte() % 48;
          std::vector<std::uint8_t> payload;
          for (std::uint32_t i = 0; i < n; ++i) payload.push_back(in.byte());
          VLMessage* m = VLMessage::create(n);
          if (n != 0) static_cast<void>(m->append(payload.data(), n));
          m->setType(type);
          m->setTimestamp(time);
          m->setStreamId(1);
          m->m_endMark = op >> 7;
          if (type == 8 && (op & 0x40) != 0)
            stream.deliverAudio(m);
          else if ((op & 0x20) != 0)
            stream.holdReceivedMessage(m);
          else
            stream.enqueuePlay(m);
          break;
        }
        case 4:
          // The first value only decides: a multiple of 4 gives a buffer time of 0 and reads
          // nothing more, otherwise a second value is read as the time.
          stream.setBufferTimeCommand(in.u16() % 4 == 0 ? 0 : in.u16());
          break;
        case 5:
          clock.advanceMilliseconds(in.byte() * 4);
          break;
        case 6:
          static_cast<void>(stream.serviceVideo());
          static_cast<void>(stream.nextDueTime());
          break;
        case 7:
          static_cast<void>(stream.serviceData());
          static_cast<void>(stream.deliverDueData());
          break;
        case 8:
          mix.mixBuffer(op & 1);
          break;
        case 9:
          stream.m_paused = !stream.m_paused;
          stream.m_buffer.m_steadyMode = (op & 0x10) != 0;
          stream.m_inBufferSeek = (op & 0x20) != 0;
          stream.m_backBufferTime = std::uint32_t(in.byte()) * 40;
          break;
        case 10:
          if ((op & 0x80) != 0) {
            const std::uint8_t what = in.byte();
            // The signed byte gives offsets from -2560 to 2540 in steps of 20; 0xFF gives -20.
            // Adding it to time as unsigned still moves backwards, through wraparound.
            const auto delta = std::int32_t(std::int8_t(in.byte())) * 20;
            if (what % 3 == 0)
              static_cast<void>(stream.inBufferSeek(time + std::uint32_t(delta), 0, delta > 0, (what & 4) != 0));
            else if (what % 3 == 1)
              stream.step(delta / 20);
            else
              static_cast<void>(stream.m_buffer.rebuildFromBackBuffer());
          } else if ((op & 0x50) == 0x50) {
            // A stream event of the server, with a time or without one.
            static const std::uint16_t kEvents[] = {0, 1, 2, 4, 31, 32, 43, 44, 45};
            // With bit 0x80 clear, both 0x40 and 0x10 must be set to get here: 82 (0x52) sends an
            // event, while 22 (0x16) marks the data complete and 70 (0x46) flushes.
            const std::uint16_t event = kEvents[in.byte() % std::size(kEvents)];
            const auto delta = std::int32_t(std::int8_t(in.byte())) * 20;
            stream.onStreamEvent(event, time + std::uint32_t(delta), (op & 0x20) != 0);
          } else if ((op & 0x10) != 0)
            stream.m_buffer.markDataComplete();
          else
            stream.m_buffer.flush((op & 0x20) != 0, (op & 0x40) != 0);
          break;
        default: {
          const std::uint32_t n = in.byte();
          std::vector<std::uint8_t> payload;
          for (std::uint32_t i = 0; i < n; ++i) payload.push_back(in.byte());
          // This passes raw bytes straight to the decoder, with no message, timestamp or queue
          // involved.
          stream.deliverDataMessage(payload.data(), n, NetStream::kExcludedDataNames);
          break;
        }
      }
      // Status relay and the count check follow every operation, so a trap points at the step that
      // just ran.
      stream.m_buffer.relayStatus(stream);
      // Truncation trusts these counts to find its cut from the newest end.
      if (!stream.m_buffer.verifyOrderCounts()) __builtin_trap();
    }
    mix.stopAll();
  }
  return 0;
}
