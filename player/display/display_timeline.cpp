// player/display/display_timeline.cpp: the timeline tags' operations on the
// display list.
#include "player/display/display_timeline.h"

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/place_info.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_thread.h"

namespace {

// An ancestor shows the same character.
bool displayTimelineInsideItself(const SObject& object) {
  for (const SObject* p = object.parent(); p != nullptr; p = p->parent())
    if (p->m_character == object.m_character) return true;
  return false;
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
  // A sprite placed by a tag shows its first frame at once, unless it
  // places itself: a sprite within itself grows by one level a frame, not
  // without bound in one call.
  ScriptThread* own = placed->m_thread;
  if (placed->m_characterType == kCharSprite && own != nullptr && own->rootObject() == placed &&
      own->m_currentFrame < 0 && !displayTimelineInsideItself(*placed)) {
    own->gotoFrame(0, false);
  }
  return placed;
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
  SObject* object = DisplayList::placeObject(m_stage.player(), m_stage.root(), info);
  if (object == nullptr) return nullptr;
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
