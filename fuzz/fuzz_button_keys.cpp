// Button characters with arbitrary condition records and key records
// through the key-press step. The first byte gives the number of keys (1 to
// 8), the next bytes their key values; the rest is the body of a
// DefineButton2 after its id and flags (the action offset, the button
// records, the condition records). The button is placed on a stage and
// every key is offered to the stage's buttons; the condition records are
// also walked on an exact-size copy, so a read past the character's data is
// a finding, as are crashes, hangs and leaks.

#include <cstdint>
#include <memory>
#include <vector>

#include "player/core/sprax_key.h"
#include "player/display/button_keys.h"
#include "player/display/display_list.h"
#include "player/display/display_timeline.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "tests/player/swf/headless_player.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

class KeysFuzzView : public DisplayView {
 public:
  void getVisibleRect(SRECT& out) const override { out = SRECT{0, 0, 0, 0}; }
};

std::vector<std::uint8_t> buttonMovie(const std::uint8_t* body, std::size_t size) {
  swfw::Tag button;
  button.code = 34;
  button.body = {1, 0, 0};  // id 1, flags 0
  button.body.insert(button.body.end(), body, body + size);
  swfw::PlaceObject place;
  place.depth = 1;
  place.characterId = 1;
  swfw::TagStream tags;
  tags.add(button).add(swfw::placeObject2(place)).add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 8;
  return swfw::writeSwf(header, tags);
}

void offerKeys(CorePlayer& player, const std::vector<std::uint8_t>& file, const std::vector<std::int32_t>& keys) {
  OpenQueueRules rules;
  KeysFuzzView view;
  CorePlayerMovies movies(player);
  movies.setQueueRules(&rules);
  auto* stage = new (player.m_gc) DisplayList(player, player.m_gc);
  stage->setView(&view);
  stage->setRootMovie(&movies.rootPlayer());
  {
    DisplayTimeline timeline(movies, *stage);
    ScriptPlayer& movie = movies.rootPlayer();
    movie.pushSwfData(file.data(), static_cast<std::int32_t>(file.size()));
    movie.processData();
    movies.advanceTimelines(nullptr);
    movies.runQueuedActions();
    for (std::int32_t value : keys) {
      if (player.m_corruptContent) break;
      SpraxKey key(value, false, false, false, false, false, false, false, true, 0);
      static_cast<void>(offerKeyToButtons(*stage, key));
      movies.runQueuedActions();
    }
  }
  delete stage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t keyCount = 1 + data[0] % 8;
  if (size < 1 + keyCount) return 0;
  std::vector<std::int32_t> keys(data + 1, data + 1 + keyCount);
  const std::uint8_t* body = data + 1 + keyCount;
  const std::size_t bodySize = size - 1 - keyCount;
  // The walk alone, on a copy of exactly the body's size.
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bodySize > 0 ? bodySize : 1]);
  std::copy(body, body + bodySize, exact.get());
  for (std::int32_t key : keys) {
    ButtonKeyActions actions;
    if (findButtonKeyActions(exact.get(), static_cast<std::int32_t>(bodySize), key, actions)) {
      if (actions.offset < 0 || actions.length < 0 || std::size_t(actions.offset) + std::size_t(actions.length) > bodySize)
        __builtin_trap();
    }
  }
  const std::vector<std::uint8_t> file = buttonMovie(body, bodySize);
  runHeadlessPlayer([&](CorePlayer& player, VirtualClock&) { offerKeys(player, file, keys); });
  return 0;
}
