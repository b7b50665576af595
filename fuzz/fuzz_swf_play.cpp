// Whole SWF files loaded into a player and played: the header, the streaming
// load, the tag dispatcher with every control tag acting on a stage, a few
// frames of every timeline, seeks back and forth with the construction merge,
// and button tracking over the root clip's children. The first input byte
// chooses how the rest arrives: bit 0 compresses the file here, bit 1 puts
// the movie's clip under the stage's root instead of making it the root, the
// other bits seed the piece sizes and the frames sought. A crash, a hang, a
// read outside the data or a leak is a finding.

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gc/enter_frame.h"
#include "gc/gc.h"
#include "gc/gc_auto_enter.h"
#include "gc/gc_heap.h"
#include "platform/host/async_manager.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/display_timeline.h"
#include "player/display/s_object.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"

namespace {

class PlayFuzzPlayer : public CorePlayer {
 public:
  using CorePlayer::CorePlayer;
  void schedulePlay() override {}
  void startPlayerTimer(std::int32_t, std::int32_t) override {}
  void stopPlayerTimer() override {}
  void handleSXCommand(const char*) override {}
};

class PlayFuzzContext : public ScriptSecurityContext {
 public:
  bool canAccess(ScriptSecurityContext*, bool) override { return true; }
};

// Actions are queued (and dropped when run), so the queueing paths run too.
class PlayFuzzRules : public ActionQueueRules {
 public:
  const ScriptSecurityContext* contextOfTarget(ScriptThread&) override { return &context; }
  PlayFuzzContext context;
};

class PlayFuzzView : public DisplayView {
 public:
  void getVisibleRect(SRECT& out) const override { out = SRECT{0, 0, 0, 0}; }
};

std::uint32_t playFuzzNext(std::uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

std::vector<std::uint8_t> playFuzzCompressed(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out(data, data + size);
  if (size < 8) return out;
  uLongf packedSize = compressBound(static_cast<uLong>(size - 8));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, data + 8, static_cast<uLong>(size - 8), 1) != Z_OK) return out;
  out.resize(8);
  out[0] = 'C';
  out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
  return out;
}

Vxgc::GCHeap* playFuzzHeap() {
  if (Vxgc::GCHeap::getInstance() == nullptr) {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
  }
  return Vxgc::GCHeap::getInstance();
}

void playFuzzMovie(CorePlayer& player, const std::vector<std::uint8_t>& file, std::uint8_t mode) {
  PlayFuzzRules rules;
  PlayFuzzView view;
  CorePlayerMovies movies(player);
  movies.setQueueRules(&rules);
  auto* stage = new (player.m_gc) DisplayList(player, player.m_gc);
  stage->setView(&view);
  ScriptPlayer& movie = movies.rootPlayer();
  if (!(mode & 2)) stage->setRootMovie(&movie);
  {
    DisplayTimeline timeline(movies, *stage);
    std::uint32_t seed = 0x9E3779B9u ^ mode;
    for (std::size_t at = 0; at < file.size();) {
      const std::size_t piece = std::min<std::size_t>(file.size() - at, 1 + playFuzzNext(seed) % 251);
      movie.pushSwfData(file.data() + at, static_cast<std::int32_t>(piece));
      movie.processData();
      at += piece;
    }
    for (int frame = 0; frame < 6 && !player.m_corruptContent; ++frame) {
      movies.advanceTimelines(nullptr);
      movies.runQueuedActions();
    }
    for (int seek = 0; seek < 3 && !player.m_corruptContent; ++seek) {
      movie.gotoFrame(static_cast<std::int32_t>(playFuzzNext(seed) % 12), true);
      movies.runQueuedActions();
    }
    if (SObject* clip = movie.rootObject(); clip != nullptr && !player.m_corruptContent) {
      bool down = false;
      for (SObject* child = clip->firstChild(); child != nullptr; child = child->nextSibling()) {
        stage->updateButtonTracking(child, down, 0);
        down = !down;
      }
      stage->updateButtonTracking(nullptr, false, 0);
    }
    movies.runQueuedActions();
  }
  delete stage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::vector<std::uint8_t> file = (mode & 1) ? playFuzzCompressed(data + 1, size - 1)
                                                    : std::vector<std::uint8_t>(data + 1, data + size);
  Vxgc::GCHeap* heap = playFuzzHeap();
  Vxgc::EnterFrame frame;
  auto* gc = new Vxgc::GC(heap, Vxgc::CollectorMode::kIncremental);
  {
    Vxgc::GCAutoEnter enter(gc);
    VirtualClock clock(1000000000);
    ScopedHostClock useClock(clock);
    ASyncManager async;
    auto* player = new PlayFuzzPlayer(async, gc);
    playFuzzMovie(*player, file, mode);
    delete player;
  }
  delete gc;
  return 0;
}
