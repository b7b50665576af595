// player/display/display_timeline.cpp: the timeline tags' operations on the
// display list.
#include "player/display/display_timeline.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/place_info.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"

namespace {

// How many ancestors of a sprite starting a walk are searched for its own
// character; within a walk the path is known exactly. Deeper cycles grow by
// more than one level a frame, but still by a bounded amount per call.
constexpr std::int32_t kAncestorSearchLimit = 256;

// Set on a node whose name its parent's properties do not carry.
constexpr std::uint32_t kRootClipNotNamed = 0x80000;

// A sprite rooted at its own timeline that has not shown a frame yet.
bool displayTimelineFirstFrameDue(const SObject& object) {
  const ScriptThread* own = object.m_thread;
  return object.m_characterType == kCharSprite && own != nullptr && own->rootObject() == &object &&
         own->m_currentFrame < 0;
}

}  // namespace

DisplayTimeline::DisplayTimeline(CorePlayerMovies& movies, DisplayList& stage) : m_movies(movies), m_stage(stage) {
  m_movies.setTimelineDisplay(this);
}

DisplayTimeline::~DisplayTimeline() {
  if (m_movies.timelineDisplay() == this) m_movies.setTimelineDisplay(nullptr);
}

DisplayList& DisplayTimeline::stageOf(ScriptThread& timeline) const {
  SObject* object = timeline.rootObject();
  DisplayList* stage = object != nullptr ? object->getDisplayList() : nullptr;
  return stage != nullptr ? *stage : m_stage;
}

SObject* DisplayTimeline::placeObject(ScriptThread& timeline, const PlaceInfo& info) {
  SObject* parent = timeline.rootObject();
  if (parent == nullptr) return nullptr;
  SObject* placed = DisplayList::placeObject(m_stage.player(), parent, info);
  if (placed == nullptr) return nullptr;
  if (placed->m_characterType == kCharEditText) stageOf(timeline).noteTextFieldPlaced();
  // A sprite placed by a tag shows its first frame at once; one placed by
  // a first frame being built is shown by the walk that builds it.
  if (displayTimelineFirstFrameDue(*placed) && (m_building == nullptr || placed->parent() != m_building)) {
    showFirstFrames(*placed);
  }
  return placed;
}

void DisplayTimeline::showFirstFrames(SObject& sprite) {
  // The characters of the sprites on the path to the one being built, the
  // walk's start's ancestors included: a sprite among them is inside
  // itself and waits for its first advance, so a sprite within itself
  // grows by one level a frame, not without bound in one call.
  std::unordered_map<const SCharacter*, std::int32_t> open;
  std::int32_t searched = 0;
  for (const SObject* p = sprite.parent(); p != nullptr && searched < kAncestorSearchLimit; p = p->parent()) {
    ++open[p->m_character];
    ++searched;
  }
  // A null sprite marks leaving the character's sprite.
  struct Step {
    SObject* sprite;
    const SCharacter* leaving;
  };
  std::vector<Step> work{{&sprite, nullptr}};
  SObject* const outer = m_building;
  while (!work.empty()) {
    const Step step = work.back();
    work.pop_back();
    if (step.sprite == nullptr) {
      if (--open[step.leaving] == 0) open.erase(step.leaving);
      continue;
    }
    // A frame built changes only its own sprite's children, so the
    // sprites waiting here are still placed.
    SObject& next = *step.sprite;
    if (!displayTimelineFirstFrameDue(next) || open.count(next.m_character) != 0) continue;
    ++open[next.m_character];
    work.push_back({nullptr, next.m_character});
    m_building = &next;
    next.m_thread->gotoFrame(0, false);
    m_building = outer;
    // The sprites the frame placed, the first placed built first.
    const std::size_t placedFrom = work.size();
    for (SObject* child = next.firstChild(); child != nullptr; child = child->nextSibling()) {
      if (displayTimelineFirstFrameDue(*child)) work.push_back({child, nullptr});
    }
    std::reverse(work.begin() + std::ptrdiff_t(placedFrom), work.end());
  }
}

SObject* DisplayTimeline::moveObject(ScriptThread& timeline, const PlaceInfo& info) {
  SObject* parent = timeline.rootObject();
  return parent != nullptr ? DisplayList::moveObject(m_stage.player(), parent, info) : nullptr;
}

void DisplayTimeline::removeObject(ScriptThread& timeline, std::int32_t depth) {
  if (SObject* parent = timeline.rootObject()) DisplayList::removeObject(m_stage.player(), parent, depth, nullptr);
}

void DisplayTimeline::setTabIndex(ScriptThread& timeline, std::int32_t depth, std::int32_t tabIndex) {
  SObject* parent = timeline.rootObject();
  if (parent == nullptr) return;
  for (SObject* child = parent->firstChild(); child != nullptr; child = child->nextSibling()) {
    if (child->m_depth != depth) continue;
    child->setTabIndex(tabIndex);
    return;
  }
}

bool DisplayTimeline::hasDisplayList(ScriptThread&) { return true; }

void DisplayTimeline::setBackgroundColor(ScriptThread& timeline, std::uint32_t argb) {
  stageOf(timeline).setBackgroundColor(argb, 1);
}

SObject* DisplayTimeline::placeRootClip(ScriptThread& timeline, const PlaceInfo& info) {
  SObject* parent = m_stage.root();
  // A movie loaded into a clip shows inside that clip while the clip lives.
  ScriptPlayer* movie = timeline.m_player;
  if (movie != nullptr && static_cast<ScriptThread*>(movie) == &timeline &&
      movie->m_rootPlacement == ScriptPlayer::RootPlacement::kInTargetClip) {
    ScriptThread* clip = movie->loadTargetValue().getThread();
    parent = clip != nullptr && clip != &timeline ? clip->rootObject() : nullptr;
    if (parent == nullptr) return nullptr;
  }
  SObject* object = DisplayList::placeObject(m_stage.player(), parent, info);
  if (object == nullptr) return nullptr;
  // A root clip's display object is the movie's main timeline, never a
  // property of the object above it (the Stage, a Loader): its name
  // ("root1", ...) is not set there.
  object->m_flags |= kRootClipNotNamed;
  object->setThread(&timeline);
  timeline.storeRootObject(object);
  return object;
}

void DisplayTimeline::setFrameContext(ScriptThread& timeline) {
  if (SObject* object = timeline.rootObject()) stageOf(timeline).setFrameContext(*object);
}

void DisplayTimeline::clearFrameContext(ScriptThread& timeline) { stageOf(timeline).clearFrameContext(); }

void DisplayTimeline::pushConstruction(ScriptThread& timeline) {
  stageOf(timeline).pushConstruction(timeline.rootObject());
}

void DisplayTimeline::mergeConstruction(ScriptThread& timeline) { stageOf(timeline).mergeConstruction(); }

namespace {

void displayTimelineSkipTree(SObject& object) {
  ScriptThread* timeline = object.m_thread;
  if (timeline != nullptr && timeline->rootObject() == &object) timeline->m_flags |= ScriptThread::kSkipNext;
  for (SObject* child = object.firstChild(); child != nullptr; child = child->nextSibling())
    displayTimelineSkipTree(*child);
}

}  // namespace

void DisplayTimeline::skipNextAdvanceOfTree(ScriptThread& timeline) {
  if (SObject* root = timeline.rootObject()) displayTimelineSkipTree(*root);
}

bool DisplayTimeline::showsCharacter(const SCharacter& character) { return m_stage.showsCharacter(character); }

void DisplayTimeline::removeMovieRoot(ScriptThread& movie) {
  SObject* root = movie.rootObject();
  if (root == nullptr) return;
  DisplayList& stage = stageOf(movie);
  if (root == stage.root()) {
    root->removeAllChildren();
    root->invalidate(SObject::kContentChanged);
    if (root->m_thread == &movie) root->setThread(nullptr);
    if (static_cast<ScriptThread*>(stage.rootMovie()) == &movie) stage.setRootMovie(nullptr);
    movie.storeRootObject(nullptr);
    return;
  }
  SObject* parent = root->parent();
  const bool removed = parent != nullptr && DisplayList::removeObject(stage.player(), parent, root->m_depth, &movie);
  // An object the stage keeps must not point at a movie that goes.
  if (!removed && root->m_thread == &movie) root->setThread(nullptr);
  movie.storeRootObject(nullptr);
}

void DisplayTimeline::clearTimelineObjects(ScriptThread& timeline) {
  SObject* object = timeline.rootObject();
  if (object == nullptr || object->firstChild() == nullptr) return;
  object->removeAllChildren();
  object->invalidate(SObject::kContentChanged);
}

void DisplayTimeline::attachRootMovie(ScriptPlayer& movie) {
  m_stage.setRootMovie(&movie);
  m_stage.root()->invalidate(SObject::kContentChanged);
}

bool DisplayTimeline::releaseStageRoot(ScriptThread& movie) {
  SObject* root = movie.rootObject();
  if (root == nullptr || !movie.isMovieTimeline() || root != stageOf(movie).root()) return false;
  if (root->m_thread == &movie) root->setThread(nullptr);
  movie.storeRootObject(nullptr);
  return true;
}

SObject* DisplayTimeline::stageRootOf(ScriptThread& timeline) { return stageOf(timeline).root(); }
