// player/swf/timeline_display.h: TimelineDisplay, what a timeline's tags ask
// of the display list: placing, moving and removing objects under the
// timeline's own display object, its root clip, the background colour, tab
// indexes and the construction stack of a backward seek. The display list
// sits above the SWF player, so it implements this interface and hangs it on
// the movies' host (MovieHost::timelineDisplay); without one a timeline reads
// its tags and shows nothing.
#pragma once

#include <cstdint>

class SCharacter;
class SObject;
class ScriptPlayer;
class ScriptThread;
struct PlaceInfo;

class TimelineDisplay {
 public:
  virtual ~TimelineDisplay() = default;

  // Place and move under the timeline's own display object (nothing when it
  // has none); the object placed or moved, or null. An object returned
  // takes an image record the player made for the tag (a move that does
  // not show it frees it); with null the caller keeps it.
  virtual SObject* placeObject(ScriptThread& timeline, const PlaceInfo& info) = 0;
  virtual SObject* moveObject(ScriptThread& timeline, const PlaceInfo& info) = 0;
  // Removes the object at the depth under the timeline's own display object.
  virtual void removeObject(ScriptThread& timeline, std::int32_t depth) = 0;
  // The first child at the depth gets the tab index; nothing when none is there.
  virtual void setTabIndex(ScriptThread& timeline, std::int32_t depth, std::int32_t tabIndex) = 0;
  // The stage the timeline draws into exists.
  [[nodiscard]] virtual bool hasDisplayList(ScriptThread& timeline) = 0;
  // The stage's background (0xAARRGGBB) from a SetBackgroundColor tag.
  virtual void setBackgroundColor(ScriptThread& timeline, std::uint32_t argb) = 0;
  // Places the root clip of a timeline that has none under the timeline's
  // display-list parent; the clip, or null when it could not be placed.
  virtual SObject* placeRootClip(ScriptThread& timeline, const PlaceInfo& info) = 0;
  // The frame context of the movie being constructed, filled for a frame
  // change and cleared after it.
  virtual void setFrameContext(ScriptThread& timeline) = 0;
  virtual void clearFrameContext(ScriptThread& timeline) = 0;
  // A backward seek parks the root clip's children on the construction
  // stack, and merges the rebuilt children with them afterwards.
  virtual void pushConstruction(ScriptThread& timeline) = 0;
  virtual void mergeConstruction(ScriptThread& timeline) = 0;
  // An object of the stage's tree (or one parked by an open construction)
  // shows the character: a FreeCharacter tag must not free it then.
  [[nodiscard]] virtual bool showsCharacter(const SCharacter& character) = 0;
  // Sets skip-next-advance on the timeline of the root clip and of every
  // clip below it.
  virtual void skipNextAdvanceOfTree(ScriptThread& timeline) = 0;
  // A movie that unloads leaves the stage: a movie shown on the stage's
  // root loses the root's children and the root; the root clip of another
  // movie is removed. Nothing for a movie without a display object.
  virtual void removeMovieRoot(ScriptThread& movie) {}
  // The movie becomes the one the stage shows on its root object.
  virtual void attachRootMovie(ScriptPlayer& movie) {}
  // A clip that another movie's content replaces loses every object below
  // its own display object. Nothing for a timeline without one.
  virtual void clearTimelineObjects(ScriptThread& timeline) {}
  // A movie timeline shown on the stage's root itself gives the root up:
  // the timeline is left without a root object (the stage keeps it as its
  // root movie). False, changing nothing, for any other timeline.
  virtual bool releaseStageRoot(ScriptThread& movie) { return false; }
  // The root object of the stage the timeline shows on, or null.
  [[nodiscard]] virtual SObject* stageRootOf(ScriptThread& timeline) { return nullptr; }
};
