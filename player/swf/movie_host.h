// player/swf/movie_host.h: MovieHost, what a movie and its timelines ask of
// the player core that owns them (corrupt-content flag, root-movie rules,
// timeline registry, security set-up, first-frame display, the display list's
// use of characters). The player core sits below this layer and knows nothing
// of movies, so an adapter of this layer implements MovieHost over it; tests
// use their own. The defaults describe a player with no root movie, no
// display list and no script core.
#pragma once

#include <cstdint>
#include <memory>

class MovieBuffer;
class SCharacter;
class ScriptPlayer;
class ScriptThread;

class MovieHost {
 public:
  virtual ~MovieHost() = default;

  // Corrupt content: the frame loop quits the content once it is flagged.
  virtual void flagCorruptContent() = 0;
  virtual bool isCorruptContent() const = 0;
  virtual bool isShuttingDown() const { return false; }

  // Timeline registry of the player core.
  virtual void registerTimeline(ScriptThread&) {}
  virtual void unregisterTimeline(ScriptThread&) {}
  // Sends an older-model clip event (0x1 load, 0x100 data, ...) to a timeline.
  virtual void sendClipEvent(ScriptThread&, std::uint32_t event) {}

  // Root-movie rules of the header reader.
  virtual bool isRootMovie(const ScriptPlayer&) const { return false; }
  virtual int maxSwfVersion() const { return 255; }
  virtual int behaviorLevel() const { return 0; }
  virtual void setBehaviorLevel(int) {}
  virtual void setCollectorVersion8() {}
  // After the movie header of the root movie: the frame rate in tenths and
  // the stage size in pixels.
  virtual void rootMovieHeaderRead(ScriptPlayer&, std::uint32_t frameRateTenths, int width, int height) {}

  // First-tag examination: whether the movie must keep the older script model.
  virtual bool isBoundToOlderScript(const ScriptThread&) const { return true; }
  // Security set-up of a movie once its first tag is known; false when the
  // load was refused (the examination then ends without marking the header
  // checked).
  virtual bool setUpSecurity(ScriptPlayer&) { return true; }
  // After the security set-up: query-string variables, start-up parameters,
  // policy-file registration.
  virtual void headerChecked(ScriptPlayer&) {}

  // First-frame display (processData).
  virtual bool firstFrameShown() const { return true; }
  // Goes to frame 0 with seeking; the timeline's result (0: done).
  virtual int gotoFirstFrame(ScriptPlayer&) { return 0; }
  virtual bool checkCorruptContentQuit() { return isCorruptContent(); }
  // The movie's first frame is ready: the core records it as shown and
  // starts the display, the frame clock and the queued script work.
  virtual void showFirstFrame(ScriptPlayer&) {}
  virtual void updateStageView() {}
  // A loaded movie's load step: its root clip's sizing parent learns the
  // stage size.
  virtual void passStageSizeToParent(ScriptPlayer&) {}
  // The SWF version of the parent of the movie's root object; -1 when the
  // movie has no root object or the root no parent.
  virtual int parentSwfVersion(const ScriptPlayer&) const { return -1; }

  // Character services of the display list and the script core.
  virtual bool displayShowsCharacter(const SCharacter&) const { return false; }
  virtual void removeFromSymbolTable(SCharacter&) {}
  virtual void markDeviceTextPresent(ScriptThread&) {}
  virtual void ensureScriptCore() {}

  // Movie life cycle.
  virtual void cancelPendingOperations(ScriptPlayer&) {}
  // A buffer the movie no longer uses; the core may keep it to the end of
  // the frame. The default frees it at once.
  virtual void releaseMovieBuffer(std::unique_ptr<MovieBuffer> buffer);
  virtual void loaderInfoBytesTotal(ScriptPlayer&, std::int32_t) {}
  virtual void loaderInfoComplete(ScriptPlayer&) {}
  // A data load for a script object: its "_bytesLoaded" property.
  virtual void setBytesLoadedProperty(ScriptPlayer&, std::int32_t) {}
};
