// tests/player/display/timeline_test_support.h: a player whose root movie
// plays SWF files written by swfwriter onto one stage. The movies' host
// records what the timelines hand to the script core and the action lists
// (queued with a test security context), so tests can see which frame's
// actions ran and in which order code tags were handled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/display/display_timeline.h"
#include "tests/player/display/display_test_support.h"
#include "tests/player/swf/headless_player.h"
#include "tools/swfwriter/swf_tags.h"

namespace timeline_test {

class RecordingMovies : public CorePlayerMovies {
 public:
  using CorePlayerMovies::CorePlayerMovies;

  void loadContentAbc(ScriptPlayer&, const std::uint8_t* abc, std::int32_t length, bool runEntry) override {
    calls.push_back("abc " + std::string(reinterpret_cast<const char*>(abc), std::size_t(length)) +
                    (runEntry ? "" : " lazy"));
  }
  bool bindSymbolClass(ScriptPlayer&, std::uint16_t id, SCharacter* character, const char* name) override {
    calls.push_back("bind " + std::to_string(id) + (character != nullptr ? "" : "?") + " " + name);
    return !(failOn2136 && character != nullptr && character->type == 8);
  }
  void frameCodeComplete(ScriptPlayer&) override { calls.push_back("complete"); }
  void clipConstructed(ScriptThread& timeline, ActionList&, bool) override {
    constructed.push_back(&timeline);
    if (onConstructed) onConstructed(timeline);
  }

  std::vector<std::string> calls;
  // The timelines sent their construct event, in order.
  std::vector<ScriptThread*> constructed;
  // Runs as the construct event's actions would.
  std::function<void(ScriptThread&)> onConstructed;
  bool failOn2136 = false;
};

// The position of every queued frame action, as movie offsets.
inline std::vector<std::uintptr_t> queuedPositions(CorePlayerMovies& movies, CorePlayerMovies::ActionListIndex list) {
  std::vector<std::uintptr_t> out;
  for (ActionEntry* e = movies.actionList(list).head(); e != nullptr; e = e->next.get()) out.push_back(e->position);
  return out;
}

inline std::string queuedCode(CorePlayerMovies& movies) {
  std::string out;
  for (ActionEntry* e = movies.actionList(CorePlayerMovies::kFrameActions).head(); e != nullptr; e = e->next.get())
    out += std::string(reinterpret_cast<const char*>(e->code), std::size_t(e->length)) + ";";
  return out;
}

class NoView : public DisplayView {
 public:
  void getVisibleRect(SRECT& out) const override { out = SRECT{0, 0, 0, 0}; }
};

struct PlaybackFixture {
  vxgc_test::CollectorFixture fx;
  VirtualClock clock{10000 * 1000};
  ScopedHostClock useClock{clock};
  ASyncManager async;
  player_test::CallLog log;
  player_test::FakePlayer* player;
  std::unique_ptr<RecordingMovies> movies;
  DisplayList* stage = nullptr;
  std::unique_ptr<DisplayTimeline> timeline;
  OpenQueueRules rules;
  NoView view;

  // rootOnStage: the stage's root is the movie's clip; otherwise the movie
  // places a root clip of its own under it.
  // model: the older script model the player lends to clips (none by default).
  explicit PlaybackFixture(bool rootOnStage = true, OlderScriptModel* model = nullptr)
      : player(new player_test::FakePlayer(async, fx.gc, log, model)) {
    movies = std::make_unique<RecordingMovies>(*player);
    movies->setQueueRules(&rules);
    stage = new (fx.gc) DisplayList(*player, fx.gc);
    if (rootOnStage) stage->setRootMovie(&movie());
    stage->setView(&view);
    timeline = std::make_unique<DisplayTimeline>(*movies, *stage);
  }
  ~PlaybackFixture() {
    timeline.reset();
    delete stage;
    movies.reset();
    delete player;
  }
  PlaybackFixture(const PlaybackFixture&) = delete;
  PlaybackFixture& operator=(const PlaybackFixture&) = delete;

  ScriptPlayer& movie() { return movies->rootPlayer(); }
  SObject* rootClip() { return movie().rootObject(); }
  // The root clip's child at the depth, or null.
  SObject* at(std::int32_t depth) {
    SObject* clip = rootClip();
    for (SObject* c = clip != nullptr ? clip->firstChild() : nullptr; c != nullptr; c = c->nextSibling())
      if (c->m_depth == depth) return c;
    return nullptr;
  }

  // Pushes the whole file and shows its first frame.
  void load(const std::vector<std::uint8_t>& file) {
    movie().pushSwfData(file.data(), std::int32_t(file.size()));
    movie().processData();
  }
};

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A 200 x 100 twip red rectangle shape.
inline swfw::Tag rectangleShape(std::uint16_t id) {
  swfw::ShapeBuilder shape;
  swfw::FillStyle red;
  red.color = {255, 0, 0, 255};
  const std::uint32_t fill = shape.addFill(red);
  shape.fill1(fill).rectangle({0, 200, 0, 100});
  return swfw::defineShape(1, id, {0, 200, 0, 100}, shape);
}

}  // namespace timeline_test
