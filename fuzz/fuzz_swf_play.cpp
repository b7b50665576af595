// Whole SWF files loaded into a player and played: the header, the streaming
// load, the tag dispatcher with every control tag acting on a stage, a few
// frames of every timeline, seeks back and forth with the construction merge,
// and button tracking over the root clip's children. The first input byte
// chooses how the rest arrives: bit 0 compresses the file here, bit 1 puts
// the movie's clip under the stage's root instead of making it the root, the
// other bits seed the piece sizes and the frames sought. Bitmap characters
// placed as images become records over surfaces sharing their pixels, as
// the display API makes them. A crash, a hang, a read outside the data or a
// leak is a finding.

#include <cstdint>
#include <memory>
#include <vector>

#include "player/core/bitmap_size_limit.h"
#include "player/display/bitmap_data_ref.h"
#include "player/display/display_list.h"
#include "player/display/display_timeline.h"
#include "player/display/s_object.h"
#include "player/swf/player_movies.h"
#include "player/swf/bitmap_tags.h"
#include "player/swf/script_player.h"
#include "fuzz/swf_fuzz_input.h"
#include "tests/render/render_test_support.h"
#include "tests/player/swf/headless_player.h"

namespace {

class PlayFuzzView : public DisplayView {
 public:
  void getVisibleRect(SRECT& out) const override { out = SRECT{0, 0, 0, 0}; }
};

// The image records of placed bitmaps, over memory canvases.
class FuzzPlacedBitmaps final : public PlacedBitmapServices, public BitmapSurfaceHost {
 public:
  bool isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const override {
    return isBitmapSizeAllowedForVersion(10, width, height);
  }
  Canvas* createCanvas(std::int32_t width, std::int32_t height, std::int32_t format, std::uint32_t) override {
    return new render_test::MemoryCanvas(width, height, format);
  }
  CharacterObject* createSharedBitmapSurface(const SCharacter& bitmap) override {
    auto& character = const_cast<SCharacter&>(bitmap);
    BitmapSymbol shared;
    shared.bitmap = bitmapOfCharacter(character);
    shared.decoder = &movieBitmapDecoder();
    shared.character = &character;
    shared.movie = character.player;
    auto* surface = new BitmapDataSurface(this);
    surface->initFromSymbol(shared);
    if (!surface->isValid()) {
      surface->release(nullptr);
      return nullptr;
    }
    auto* ref = new BitmapDataRef(surface);
    ref->attach(nullptr);
    surface->release(nullptr);
    return ref;
  }
};

void playFuzzMovie(CorePlayer& player, const std::vector<std::uint8_t>& file, std::uint8_t mode) {
  // Outlives every record of the movie.
  FuzzPlacedBitmaps placedBitmaps;
  player.m_placedBitmapServices = &placedBitmaps;
  OpenQueueRules rules;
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
      const std::size_t piece = std::min<std::size_t>(file.size() - at, 1 + swfFuzzNextSeed(seed) % 251);
      movie.pushSwfData(file.data() + at, static_cast<std::int32_t>(piece));
      movie.processData();
      at += piece;
    }
    for (int frame = 0; frame < 6 && !player.m_corruptContent; ++frame) {
      movies.advanceTimelines(nullptr);
      movies.runQueuedActions();
    }
    for (int seek = 0; seek < 3 && !player.m_corruptContent; ++seek) {
      movie.gotoFrame(static_cast<std::int32_t>(swfFuzzNextSeed(seed) % 12), true);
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
  player.m_placedBitmapServices = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::vector<std::uint8_t> file = (mode & 1) ? swfFuzzCompressedCopy(data + 1, size - 1)
                                                    : std::vector<std::uint8_t>(data + 1, data + size);
  runHeadlessPlayer([&](CorePlayer& player, VirtualClock&) { playFuzzMovie(player, file, mode); });
  return 0;
}
