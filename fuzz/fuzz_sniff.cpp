// The routing of a load's stream: the input's first four bytes set up the
// load (sound flags, the parent's SWF version, the target, a Loader, a
// permission hold, whether the stream fails) and seed the sizes of the
// pieces the rest arrives in through streamData; the stream then ends
// (streamDone, swfDataComplete) and, when held, the check finishes. What
// arrived may be SWF data, text, a JPEG, PNG or GIF image or MP3 sound,
// wrapped as a movie of its own. A crash, a read outside the data, a leak, a
// player touched after it deleted itself, or memory beyond what the input
// justifies is a finding.

#include <cstdint>
#include <vector>

#include "fuzz/swf_fuzz_input.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_player.h"

namespace {

class SniffFuzzHost : public MovieHost {
 public:
  void flagCorruptContent() override { corrupt = true; }
  bool isCorruptContent() const override { return corrupt; }
  int parentSwfVersion(const ScriptPlayer&) const override { return parentVersion; }
  ScriptThread* variablesTarget(ScriptPlayer&, const LoadTarget&) override { return clip; }

  bool corrupt = false;
  int parentVersion = 10;
  ScriptThread* clip = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t setup = data[0], versionByte = data[1];
  std::uint32_t seed = 0x9E3779B9u ^ (std::uint32_t(data[2]) << 8 | data[3]);
  SniffFuzzHost host;
  host.parentVersion = 5 + versionByte % 6;
  ScriptPlayer clip(host);
  host.clip = &clip;
  int loader = 0, object = 0;
  auto* movie = new ScriptPlayer(host);
  static constexpr std::uint32_t kFlags[4] = {0, ScriptPlayer::kWholeSoundLoad, ScriptPlayer::kStreamingSoundLoad, 0};
  movie->m_loadMethodFlags = kFlags[setup & 3];
  switch (setup >> 2 & 3) {
    case 1:
      movie->setLoadTarget({LoadTarget::Kind::kObject, &object, "", 0});
      break;
    case 2:
      movie->setLoadTarget({LoadTarget::Kind::kPath, nullptr, "_root.a", 0});
      break;
    case 3:
      movie->setLoadTarget({LoadTarget::Kind::kLevel, nullptr, "", 3});
      break;
    default:
      break;
  }
  if (setup & 0x10) movie->m_loader = &loader;
  if (setup & 0x20) movie->m_holdState = ScriptPlayer::kHoldForPermission;
  if (setup & 0x80) movie->setBytesTotal(std::int32_t(swfFuzzNextSeed(seed) & 0x7FFFFFFF));
  const bool ok = (setup & 0x40) == 0;
  for (std::size_t at = 4; at < size;) {
    const std::size_t piece = std::min<std::size_t>(size - at, 1 + swfFuzzNextSeed(seed) % 700);
    movie->streamData(data + at, static_cast<std::int32_t>(piece));
    at += piece;
  }
  bool alive = movie->finishStream(ok, host.parentVersion);
  if (alive && (setup & 0x20)) alive = movie->goOn((versionByte & 0x80) == 0);
  if (alive) delete movie;
  return 0;
}
