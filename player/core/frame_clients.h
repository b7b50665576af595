// player/core/frame_clients.h: what the player's frame cycle asks of the
// layers above the player core, which implement these interfaces and attach
// them to their CorePlayer: the movies and timelines of the SWF player
// (PlayerMovies), the newer script engine (FrameScriptEngine), and the
// per-cycle services of sound, network, files, the older script model and
// the glyph renderer (FrameServices, every operation empty by default, so a
// player without one of those subsystems simply skips its service).
#pragma once

#include <cstdint>
#include <string>

class CoreDisplayList;
// A timeline of the SWF player; the player core holds it by identity only.
class ScriptThread;
// A loaded movie of the SWF player, held by identity only.
class ScriptPlayer;
struct ScriptPlayerHandle;
class ScriptSecurityContext;
namespace zemplar {
class DudCore;
class ScriptObject;
}

// The streaming sound that paces the frames of one cycle.
struct StreamSoundSync {
  ScriptThread* timeline = nullptr;
  std::int32_t framePosition = 0;  // the frame the sound has reached
  std::int32_t currentFrame = 0;   // the timeline's current frame
  double timeInFrameMs = 0;        // time until the sound reaches the next frame
  std::uint32_t sampleCount = 0;   // the stream sound record's sample count
  std::int32_t rateCode = 3;       // its SWF sound-rate code
};

// What the frame statistics line tells of the root movie.
struct RootMovieFacts {
  bool actionScript3 = false;
  bool headerRead = false;
  std::int32_t widthPixels = 0, heightPixels = 0;
  double frameRate = 0;
};

class PlayerMovies {
 public:
  virtual ~PlayerMovies() = default;
  // The root movie's frame interval in ms, which paces the player.
  [[nodiscard]] virtual double rootFrameInterval() const = 0;
  // The first timeline whose streaming sound takes part in synchronising the
  // frames: a live channel, not ended or held, a movie not loaded as a
  // streaming-sound load, and a sound with samples in each frame. False when
  // none does.
  [[nodiscard]] virtual bool findStreamSoundSync(StreamSoundSync& out) = 0;
  // Advances every timeline one frame, except those held back by their
  // streaming sound; soundSyncTimeline (null or the timeline that paced this
  // cycle) is never held back.
  virtual void advanceTimelines(ScriptThread* soundSyncTimeline) = 0;
  // Recomputes the clip-event masks of the timelines' script objects.
  virtual void refreshClipEventMasks() = 0;
  // Sends an older-model clip event (its SWF clip-event bit) to every
  // timeline; with secureInput the input events (mouse move, down and up,
  // key down and up) skip timelines whose context lacks the exact-domain
  // flag. True when any timeline handled it.
  virtual bool sendClipEventToAll(std::uint32_t event, bool secureInput) { return false; }
  // Moves the actions queued for the next frame in front of the frame list.
  virtual void joinActionLists() = 0;
  // Works off the frame list, head first, skipping neutralised entries.
  virtual void runQueuedActions() = 0;
  // Sends "onLoadInit" to the loader listeners of the movies that qualify.
  virtual void sendLoadInits() = 0;
  // Stops the streaming sound of every timeline (the player stops playing).
  virtual void stopTimelineSounds() {}
  // The player's list of loaded movies, in list order, with each movie's URL
  // text (null when it has none).
  [[nodiscard]] virtual std::int32_t movieCount() const { return 0; }
  [[nodiscard]] virtual ScriptPlayer* movieAt(std::int32_t index) const { return nullptr; }
  [[nodiscard]] virtual const char* movieURL(std::int32_t index) const { return nullptr; }
  // False without a root movie.
  [[nodiscard]] virtual bool rootMovieFacts(RootMovieFacts& out) const { return false; }
  // The root timeline of the movie on the level among the root movie and
  // the movies that follow it; null when none is there.
  [[nodiscard]] virtual ScriptThread* levelRoot(std::int32_t level) { return nullptr; }
  // The movie of the level, to load into: the one there (emptied for the
  // new load unless keepContent; a new level-0 load into content resets the
  // player first), or a new movie after the root. Null for the player's
  // reserved levels and for an empty level 0, unless allowEmpty.
  virtual ScriptThread* findOrCreateLevel(std::int32_t level, bool keepContent, bool allowEmpty) { return nullptr; }
  // The movie of a level other than 0 leaves: unlinked from the movies that
  // follow the root and freed (kept whole while clips a script holds still
  // play it). Nothing for a level without a movie.
  virtual void unloadLevel(std::int32_t level) {}
  // A clip about to take a load leaves the content an earlier load put in
  // it. Nothing for a clip whose unload is pending (its timeline frozen).
  virtual void unloadClip(ScriptThread& clip) {}
  // The level whose main timeline the timeline is; -1 for any other.
  [[nodiscard]] virtual std::int32_t levelOfMainTimeline(ScriptThread& timeline) { return -1; }
  // Player reset and teardown: every movie goes (a fresh root replaces an
  // ActionScript 3 root unless the player closes or its content is corrupt).
  virtual void unloadAllMovies() {}
  // The four action lists are emptied (teardown).
  virtual void clearActionLists() {}

  // ---- what StrictModeManager asks of the movies ----
  // Movies are identities in the player core (the addresses of the SWF
  // player's movies). A handle outlives its movie and then answers null.
  // The movie's handle with one reference added; null for a null movie.
  [[nodiscard]] virtual ScriptPlayerHandle* holdMovie(const void* movie) { return nullptr; }
  // The handle's movie, null once it is gone; releaseMovie drops the
  // reference holdMovie added.
  [[nodiscard]] virtual const void* heldMovie(ScriptPlayerHandle* handle) { return nullptr; }
  virtual void releaseMovie(ScriptPlayerHandle* handle) {}
  [[nodiscard]] virtual const void* rootMovieIdentity() { return nullptr; }
  [[nodiscard]] virtual std::int32_t movieSwfVersion(const void* movie) { return 0; }
  [[nodiscard]] virtual ScriptSecurityContext* movieSecurityContext(const void* movie) { return nullptr; }
  // The movie whose SWF data holds the action code: the active movie when
  // it does, else the first such movie of the player's list; null for null
  // code or when none holds it.
  [[nodiscard]] virtual const void* movieHoldingCode(const void* code) { return nullptr; }
};

// The newer script engine's part of a frame.
class FrameScriptEngine {
 public:
  virtual ~FrameScriptEngine() = default;
  // The engine is inside its handler of an uncaught exception.
  [[nodiscard]] virtual bool inUncaughtExceptionHandler() const = 0;
  // Dispatches "enterFrame" to the display list's root object.
  virtual void dispatchEnterFrame(CoreDisplayList& displayList) = 0;
  // Runs the queued frame scripts and the frame events of every stage.
  virtual void executeQueued() = 0;
  // "render" to the objects of the stage that wait for it.
  virtual void dispatchRender(CoreDisplayList& displayList) {}
  // "activate" or "deactivate" to a window's script object.
  virtual void windowEvent(zemplar::ScriptObject* windowObject, bool active) {}
  // The application gained (true) or lost the foreground: "activate" or
  // "deactivate" to the engine's listeners of that event.
  virtual void applicationActivation(bool active) {}
  // The device's network addresses changed (the network detector's report,
  // inside the player's entry guards).
  virtual void networkChanged() {}
  // The script-timeout watchdog stops counting while playback is suspended.
  virtual void suspendWatchdog() {}
  virtual void resumeWatchdog() {}
  // The object is a DisplayObject whose display-list entry has a timeline of
  // the movie.
  [[nodiscard]] virtual bool isDisplayObjectOfMovie(const void* object, const void* movie) { return false; }
  // The display objects of the movie leave the engine's "activate" and
  // "deactivate" lists.
  virtual void removeActivationListenersOf(const void* movie) {}
  // The core whose sampler labels player work ("[pre-render]"); null when
  // the engine has none.
  [[nodiscard]] virtual zemplar::DudCore* samplerCore() { return nullptr; }
  // The URL as the engine's host maps it; false when it maps none.
  virtual bool mapURL(const char* url, std::string& mapped) { return false; }
  // The stage of the display list changed its size: the engine's stage
  // object dispatches its resize event.
  virtual void dispatchStageResize(CoreDisplayList& displayList) {}
};

// Work a layer above hands the player, swept on every step of the player
// (the connect time-outs of the older model's XML sockets). The player owns
// it and deletes it when it closes.
class PlayerStepSweep {
 public:
  virtual ~PlayerStepSweep() = default;
  virtual void sweep() = 0;
};

// The player's shared objects as the player sees them: the shared-object
// layer makes the store on the first getLocal and keeps it in the player's
// field; the player services it every frame, saves every changed object and deletes the store when it
// closes, before its content goes.
class SharedObjectStore {
 public:
  virtual ~SharedObjectStore() = default;
  // Writes every object that changed since it was last written.
  virtual void flushAll() = 0;
  // The player closing, before it drops the store: remote objects send
  // what is pending, then their release, while the store is still the
  // player's (script the encoders run finds it) and the connections are
  // there.
  virtual void closeRemoteObjects() {}
  // Each frame: remote objects send their pending changes.
  virtual void service() {}
};

// The player's file references as the player sees them: the file layer
// makes the store on first use and keeps it in the player's field; the
// player polls it on every tick of its play loop and deletes it when it
// closes.
class FileReferenceStore {
 public:
  virtual ~FileReferenceStore() = default;
  // Handles the file dialog's answer and pumps transfers, loads and saves.
  virtual void poll() = 0;
};

// A local-connection manager of one scope as the player's step sees it.
// The network layer makes the managers on first use and keeps them in the
// player's two fields; the player pumps them on every step (shared scope
// first) and deletes them when it closes.
class LocalConnectionPump {
 public:
  virtual ~LocalConnectionPump() = default;
  // Delivers the message waiting for one of the manager's listeners and
  // writes its oldest queued message.
  virtual void process() = 0;
  // The manager has a listener.
  [[nodiscard]] virtual bool hasListeners() const = 0;
};

class FrameServices {
 public:
  virtual ~FrameServices() = default;

  // ---- between frames (every cycle that is not paused) ----
  virtual void serviceSockets() {}
  virtual void serviceShaderJobs() {}
  virtual void serviceNetConnectionIO() {}
  // Services the net connections; true when a video stream decoded a frame.
  virtual bool serviceNetConnections() { return false; }
  virtual void serviceLocalConnections() {}
  virtual void serviceFileReferences() {}
  // Services the sound mixer for the player and lets it mix; false when no
  // platform mixer is open (frames are then paced by the clock alone).
  virtual bool serviceSoundMixer() { return false; }

  // When the net connections need the player next (ms of the clock; none:
  // 4294967295).
  [[nodiscard]] virtual double nextNetworkEventTime() { return 4294967295.0; }
  // A local connection listens, or connections exist and one was active in
  // the last 500 ms (ms of the clock now).
  [[nodiscard]] virtual bool localConnectionsNeedPolling(double now) { return false; }

  // ---- in the frame ----
  // Advances the bitmap cache's frame stamp, which ages cached bitmaps.
  virtual void stampBitmapCacheFrame() {}
  // "onSoundComplete" of the sounds that finished.
  virtual void deliverSoundCompletions() {}
  // Ages the glyph renderer's caches: entries unused since threshold (ms of
  // the frame clock) go.
  virtual void ageGlyphCaches(std::int32_t now, std::int32_t threshold) {}

  // ---- once per cycle, after the frames ----
  virtual void serviceSharedObjects() {}
  virtual void serviceRemoting() {}
  virtual void deliverAsyncResults() {}
  virtual void processURLRequests() {}
  virtual void servicePolicyFiles() {}
  virtual void refreshBoundTextFields() {}
  // The mouse handler's move (kind 2) at a stage point (twips).
  virtual void sendMouseMove(CoreDisplayList& displayList, std::int32_t x, std::int32_t y) {}
  // Adaptive quality statistics after a rendered cycle.
  virtual void updateAdaptiveQuality() {}

  // ---- player state ----
  // Unloads the content and makes a new root movie (the corrupt-content quit).
  virtual void resetPlayer() {}
  // Lets the globals collect when the heap is at its soft limit.
  virtual void collectAtSoftLimit() {}

  // ---- the player's sounds in the sound mix ----
  // Some channel of this player is playing.
  [[nodiscard]] virtual bool isPlayerSoundPlaying() { return false; }
  virtual void pausePlayerSounds() {}
  virtual void resumePlayerSounds() {}
  virtual void stopPlayerSounds() {}

  // ---- a movie that leaves ----
  // Closes the net connections whose script objects belong to the movie.
  virtual void closeNetConnectionsOf(const void* movie) {}
  // Closes every net connection of the player (reset and teardown).
  virtual void closeNetConnections() {}
};
