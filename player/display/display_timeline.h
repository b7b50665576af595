// player/display/display_timeline.h: DisplayTimeline, the display list's side
// of the timeline tags (TimelineDisplay) for one stage: it places, moves and
// removes the objects of a timeline's tags under the timeline's own display
// object, places the root clips of the stage's movies under the stage's
// root, and opens and merges the construction of a backward seek. It hangs
// itself on the player's movies for its lifetime. Player thread only.
#pragma once

#include "player/swf/timeline_display.h"

class CorePlayer;
class CorePlayerMovies;
class DisplayList;

class DisplayTimeline final : public TimelineDisplay {
 public:
  DisplayTimeline(CorePlayerMovies& movies, DisplayList& stage);
  ~DisplayTimeline() override;
  DisplayTimeline(const DisplayTimeline&) = delete;
  DisplayTimeline& operator=(const DisplayTimeline&) = delete;

  SObject* placeObject(ScriptThread& timeline, const PlaceInfo& info) override;
  SObject* moveObject(ScriptThread& timeline, const PlaceInfo& info) override;
  void removeObject(ScriptThread& timeline, std::int32_t depth) override;
  void setTabIndex(ScriptThread& timeline, std::int32_t depth, std::int32_t tabIndex) override;
  [[nodiscard]] bool hasDisplayList(ScriptThread& timeline) override;
  void setBackgroundColor(ScriptThread& timeline, std::uint32_t argb) override;
  SObject* placeRootClip(ScriptThread& timeline, const PlaceInfo& info) override;
  void setFrameContext(ScriptThread& timeline) override;
  void clearFrameContext(ScriptThread& timeline) override;
  void pushConstruction(ScriptThread& timeline) override;
  void mergeConstruction(ScriptThread& timeline) override;
  void skipNextAdvanceOfTree(ScriptThread& timeline) override;
  [[nodiscard]] bool showsCharacter(const SCharacter& character) override;
  void removeMovieRoot(ScriptThread& movie) override;
  void attachRootMovie(ScriptPlayer& movie) override;
  void clearTimelineObjects(ScriptThread& timeline) override;
  bool releaseStageRoot(ScriptThread& movie) override;
  [[nodiscard]] SObject* stageRootOf(ScriptThread& timeline) override;

 private:
  // The stage of the timeline's display object, or this one's.
  [[nodiscard]] DisplayList& stageOf(ScriptThread& timeline) const;
  // Shows the first frame of a sprite a tag placed, then those of the
  // sprites that frame placed, and so on down, depth first with a work list
  // of its own: a chain of thousands of sprites must not recurse per level.
  void showFirstFrames(SObject& sprite);

  CorePlayerMovies& m_movies;
  DisplayList& m_stage;
  // The sprite whose first frame showFirstFrames is building: the sprites
  // its tags place are left to the walk that builds it.
  SObject* m_building = nullptr;
};
