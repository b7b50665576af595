// A Sound's download over arbitrary bytes: the input is a list of steps
// that append random pieces (and pieces made to look like ID3 v2 headers,
// MP3 frame headers and ID3 v1 blocks) through appendStreamData, read
// length and id3 and extract samples between the pieces, and may complete
// the download at the end. ActionScript errors are expected; a crash, a
// sanitizer report, a hang or a broken check is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "api/media/sound_object.h"
#include "api/net/byte_array_object.h"
#include "fuzz/leak_check_pause.h"
#include "tests/support/player_events_runtime.h"
#include "tests/vm/core/core_test_support.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"

namespace {

using events_support::PlayerEventsRuntime;
using namespace zemplar;
using Bytes = std::vector<std::uint8_t>;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::size_t kMaxBytes = 1 << 17;

PlayerEventsRuntime& fuzzRuntime() {
  static PlayerEventsRuntime runtime;
  return runtime;
}

void raisesOrNot(DudCore* core, const std::function<void()>& f) {
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    f();
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
  }
}

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  [[nodiscard]] bool more() const { return at < size; }
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  // Up to n bytes of the input.
  Bytes take(std::size_t n) {
    n = std::min(n, size - at);
    Bytes out(data + at, data + at + n);
    at += n;
    return out;
  }
};

// Frame headers of the kinds MP3 files have: MPEG-1, 2 and 2.5, layers
// I to III, mono and stereo; the bitrate and rate bits come from the input.
Bytes frameHeader(Input& in) {
  static constexpr std::uint8_t kSecond[] = {0xFB, 0xFA, 0xF3, 0xF2, 0xE3, 0xE2, 0xFD, 0xFC, 0xF5};
  const std::uint8_t second = kSecond[in.next() % sizeof kSecond];
  const std::uint8_t third = std::uint8_t((in.next() & 0xFC) | (in.next() & 0x02));
  const std::uint8_t fourth = std::uint8_t(in.next() & 0xC0) | 0x04;
  return {0xFF, second, third, fourth};
}

Bytes id3v2Header(Input& in) {
  Bytes out = {'I', 'D', '3', std::uint8_t(2 + in.next() % 3), 0, std::uint8_t(in.next() & 0xC0)};
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(in.next() & (i < 2 ? 0x01 : 0x7F)));
  return out;
}

Bytes id3v1Block(Input& in) {
  Bytes out = in.take(125);
  out.resize(125, 0);
  out.insert(out.begin(), {'T', 'A', 'G'});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const LeakCheckPause noLeakCheck;
  PlayerEventsRuntime& rt = fuzzRuntime();
  vm_test::KeptObjects kept(rt.gc);
  PlayerToplevel* top = rt.toplevel;
  auto* sound = kept.keep(
      static_cast<SoundObject*>(top->constructWithFormat<"">(top->playerClass(SoundObject::kPlayerClassId))));
  auto* target = kept.keep(
      static_cast<ByteArrayObject*>(top->constructWithFormat<"">(top->playerClass(ByteArrayObject::kPlayerClassId))));
  Input in{data, size};
  const std::uint8_t flags = in.next();
  sound->beginStreamData(false);
  std::size_t appended = 0;
  while (in.more() && appended < kMaxBytes) {
    Bytes piece;
    switch (in.next() % 8) {
      case 0:
        piece = frameHeader(in);
        break;
      case 1:
        piece = id3v2Header(in);
        break;
      case 2:
        piece = id3v1Block(in);
        break;
      case 3: {
        const double length = sound->get_length();
        check(std::isfinite(length) && length >= 0);
        break;
      }
      case 4:
        raisesOrNot(rt.core, [&] { static_cast<void>(sound->get_id3()); });
        break;
      case 5: {
        const std::uint32_t before = target->get_length();
        const double want = double(in.next() * 64);
        const double start = (in.next() & 1) != 0 ? -1 : double(in.next() * 512);
        const double got = sound->extract(target, want, start);
        check(got >= 0 && got <= std::max(want, 0.0));
        check(target->get_length() == before + std::uint32_t(got) * 8);
        break;
      }
      default:
        piece = in.take(std::size_t(in.next()) * ((flags & 2) != 0 ? 64 : 1) + 1);
        break;
    }
    if (piece.empty()) continue;
    static_cast<void>(sound->appendStreamData(piece.data(), std::int32_t(piece.size())));
    appended += piece.size();
    check(sound->bufferedLength() == std::int32_t(appended));
    const SoundRecord& record = sound->record();
    if (record.data != nullptr) check(record.dataLength == sound->bufferedLength() - sound->dataOffset());
  }
  if ((flags & 1) != 0) {
    sound->completeStream();
    check(std::isfinite(sound->get_length()));
    raisesOrNot(rt.core, [&] { static_cast<void>(sound->get_id3()); });
    static_cast<void>(sound->extract(target, 8192, 0));
  }
  return 0;
}
