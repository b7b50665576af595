// tests/player/display/display_test_support.h: a player with its movies and
// one stage for display-list tests, characters made by hand, and helpers to
// read rectangles and names. The fixture tears the stage down before the
// player, so no display object outlives the objects it refers to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/clock.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/drawing_command_list.h"
#include "player/display/s_object.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/surface/sub_disp.h"
#include "tests/gc/gc_test_support.h"
#include "tests/player/core/fake_player.h"

namespace display_test {

// Adds a filled rectangle (twips, opaque colour 0xRRGGBB) to the object's
// script drawing, which is made when the object has none.
inline void fillRectangle(SObject& object, const SRECT& r, std::uint32_t rgb) {
  DrawingCommandList* list = object.drawingCommands();
  if (list == nullptr) {
    list = new DrawingCommandList(object);
    object.setDrawingCommands(list);
  }
  list->beginFill(rgb, 100, 0);
  list->moveTo(r.xmin, r.ymin, 0);
  list->lineTo(r.xmax, r.ymin, 0);
  list->lineTo(r.xmax, r.ymax, 0);
  list->lineTo(r.xmin, r.ymax, 0);
  list->lineTo(r.xmin, r.ymin, 0);
  list->endFill();
}

inline bool sameRect(const SRECT& a, const SRECT& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

inline std::string rectText(const SRECT& r) {
  if (rectIsEmpty(r)) return "empty";
  return "{" + std::to_string(r.xmin) + "," + std::to_string(r.xmax) + "," + std::to_string(r.ymin) + "," +
         std::to_string(r.ymax) + "}";
}

inline std::string listText(const DirtyRectList& list) {
  std::string out;
  for (std::int32_t i = 0; i < list.count; ++i) out += rectText(list.rects[i]) + " ";
  return out;
}

// The name of an object as narrow text ("" when undefined).
inline std::string nameOf(const SObject& object) {
  StringRep16* rep = object.name().stringRep();
  if (rep == nullptr) return "";
  std::string out;
  const char16_t* units = rep->getBuffer();
  for (std::int32_t i = 0; i < rep->length(); ++i) out += char(units[i]);
  return out;
}

// A text field that records what its object tells it.
class FakeTextField : public DisplayTextField {
 public:
  void checkScrollChanged(std::uint32_t, bool* textChanged) override {
    ++scrollChecks;
    if (textChanged != nullptr) *textChanged = true;
  }
  void dropDeviceTextCache() override { ++cacheDrops; }
  void detachObject() override { detached = true; }
  void getAutoSizedBounds(SRECT& out) override { out = bounds; }
  bool setBounds(const SRECT& b) override {
    const bool changed = !sameRect(b, bounds);
    bounds = b;
    return changed;
  }
  void clearUpdateState() override {}
  bool hasVariableName() const override { return bound; }
  void removeFromVariableTable() override { removedFromTable = true; }

  int scrollChecks = 0, cacheDrops = 0;
  bool detached = false, bound = true, removedFromTable = false;
  SRECT bounds{0, 400, 0, 200};
};

// A counted object standing in for a script display object.
struct FakeDisplayObject : Vxgc::RCObject {};

// The display objects an object search hands over, in order.
struct CollectedHits : HitObjectCollector {
  void add(Vxgc::RCObject* displayObject) override { hits.push_back(displayObject); }
  std::vector<Vxgc::RCObject*> hits;
};

// Records what the display list asks of the script side.
class RecordingHooks : public DisplayObjectHooks {
 public:
  void forgetSObject(Vxgc::RCObject*) override { ++forgotten; }
  void dispatchEvent(Vxgc::RCObject*, const char* type, bool) override { events.emplace_back(type); }
  bool raiseUnload(ScriptThread& timeline) override {
    unloads.push_back(&timeline);
    return unloadHandler;
  }
  int forgotten = 0;
  std::vector<std::string> events;
  std::vector<ScriptThread*> unloads;
  bool unloadHandler = false;
};

struct StageFixture {
  vxgc_test::CollectorFixture fx;
  VirtualClock clock{10000 * 1000};
  ScopedHostClock useClock{clock};
  ASyncManager async;
  player_test::CallLog log;
  player_test::FakePlayer* player;
  std::unique_ptr<CorePlayerMovies> movies;
  DisplayList* stage = nullptr;
  std::vector<std::unique_ptr<SCharacter>> characters;

  // version: the root movie's SWF version.
  // model: the older script model the player makes script objects with.
  explicit StageFixture(std::int32_t version = 9, bool actionScript3 = false, OlderScriptModel* model = nullptr)
      : player(new player_test::FakePlayer(async, fx.gc, log, model)) {
    movies = std::make_unique<CorePlayerMovies>(*player);
    movie().m_version = version;
    movie().m_isActionScript3 = actionScript3;
    player->m_rootUsesSwf8Rules = version >= 8;
    stage = new (fx.gc) DisplayList(*player, fx.gc);
    stage->setRootMovie(&movie());
  }
  ~StageFixture() {
    delete stage;
    characters.clear();
    movies.reset();
    delete player;
  }
  StageFixture(const StageFixture&) = delete;
  StageFixture& operator=(const StageFixture&) = delete;

  ScriptPlayer& movie() { return movies->rootPlayer(); }
  SObject& root() { return *stage->root(); }

  // A character of the type with the given bounds (edge bounds one twip in).
  SCharacter* character(std::int32_t type, const SRECT& bounds = {0, 200, 0, 100}) {
    characters.push_back(std::make_unique<SCharacter>(&movie(), std::uint16_t(characters.size() + 1), type, 0));
    SCharacter* c = characters.back().get();
    c->bounds = bounds;
    c->edgeBounds = {bounds.xmin + 1, bounds.xmax - 1, bounds.ymin + 1, bounds.ymax - 1};
    return c;
  }

  SObject* place(SObject* parent, std::int32_t depth, std::int32_t type = kCharShape,
                 const SRECT& bounds = {0, 200, 0, 100}) {
    PlaceInfo info;
    info.character = character(type, bounds);
    info.depth = depth;
    return DisplayList::placeObject(*player, parent, info);
  }
  SObject* place(std::int32_t depth, std::int32_t type = kCharShape) { return place(&root(), depth, type); }

  // Depths of the parent's children in list order.
  static std::vector<std::int32_t> depths(const SObject& parent) {
    std::vector<std::int32_t> out;
    for (SObject* c = parent.firstChild(); c != nullptr; c = c->nextSibling()) out.push_back(c->m_depth);
    return out;
  }
};

}  // namespace display_test
