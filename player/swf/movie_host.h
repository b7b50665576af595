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
#include <mutex>
#include <string>
#include <vector>

#include "player/swf/movie_services.h"

class ActionList;
class BitmapCache;
class CharacterObject;
class FontEngineClient;
struct LoadTarget;
class MovieBuffer;
class MovieBufferSpare;
class PlayerDebugger;
class PlayerScriptCore;
class SCharacter;
class SObject;
class SoundMixer;
class SoundMixerUser;
class SoundPlayerState;
class ScriptDomain;
class ScriptPlayer;
class TimelineDisplay;
class ScriptSecurityContext;
class ScriptThread;
class URLVariableTarget;
namespace Vxgc {
class GC;
}
namespace zemplar {
class PlayerDudCore;
}

// Made by the layer that owns script bitmaps and installed on the player
// (CorePlayer::m_placedBitmapServices): the pixels of the bitmaps a movie
// places itself, shared with their bitmap characters.
class PlacedBitmapServices {
 public:
  virtual ~PlacedBitmapServices() = default;
  // A bitmap surface that shares the bitmap character's pixels until it is
  // first written, with the reference that shows it (holding the surface);
  // null when it cannot be made.
  [[nodiscard]] virtual CharacterObject* createSharedBitmapSurface(const SCharacter& bitmap) = 0;
};

class MovieHost {
 public:
  // Keepers of the mixer still registered hear that it is gone.
  virtual ~MovieHost();

  // Corrupt content: the frame loop quits the content once it is flagged.
  virtual void flagCorruptContent() = 0;
  virtual bool isCorruptContent() const = 0;
  virtual bool isShuttingDown() const { return false; }

  // Timeline registry of the player core.
  virtual void registerTimeline(ScriptThread&) {}
  virtual void unregisterTimeline(ScriptThread&) {}
  // A sprite's timeline whose object is gone: it leaves the registry and
  // waits for the last object that refers to it.
  virtual void orphanTimeline(ScriptThread& t) { unregisterTimeline(t); }
  // An orphaned timeline no object refers to any more. A host with a frame
  // loop frees it when no timeline code can be running (its frame code may
  // be what removed the object); this one frees it at once.
  virtual void retireTimeline(ScriptThread& t);
  // Sends an older-model clip event (0x1 load, 0x100 data, ...) to a timeline.
  virtual void sendClipEvent(ScriptThread&, std::uint32_t event) {}
  // The player's action list 0..3 (init, clip init, frame, next frame); null
  // without a player.
  [[nodiscard]] virtual ActionList* playerActionList(int) { return nullptr; }
  // The security context of the timeline's script object (an identity); null
  // when it has none.
  [[nodiscard]] virtual const ScriptSecurityContext* scriptContextOf(ScriptThread&) { return nullptr; }
  // Queues a block of clip actions on an action list for the timeline, as
  // frame actions of unbounded length, under the context (null: the
  // timeline's own).
  virtual void queueClipActions(ActionList&, ScriptThread&, const std::uint8_t* actions, std::int32_t position,
                                const ScriptSecurityContext* context) {}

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
  virtual void markDeviceTextPresent(ScriptThread&) {}
  virtual void ensureScriptCore() {}

  // Movie life cycle.
  virtual void cancelPendingOperations(ScriptPlayer&) {}
  // The movie's pending network operation has its data (debug information).
  virtual void networkOperationDone(ScriptPlayer&) {}
  // A buffer the movie no longer uses; the core may keep it to the end of
  // the frame. The default frees it at once.
  virtual void releaseMovieBuffer(std::unique_ptr<MovieBuffer> buffer);
  // Where this host's movie buffers keep a released region for the next.
  [[nodiscard]] const std::shared_ptr<MovieBufferSpare>& movieBufferSpare();
  virtual void loaderInfoBytesTotal(ScriptPlayer&, std::int32_t) {}
  virtual void loaderInfoComplete(ScriptPlayer&) {}
  // A data load for a script object: its "_bytesLoaded" property.
  virtual void setBytesLoadedProperty(ScriptPlayer&, std::int32_t) {}
  // A movie that used another movie's buffer lost it: its clips made from
  // that data release it.
  virtual void releaseSharedData(ScriptPlayer&) {}

  // ---- what timelines ask while they play ----
  // The display list's side of the timeline tags; null without a stage.
  [[nodiscard]] virtual TimelineDisplay* timelineDisplay() { return nullptr; }
  // The player runs the actions it holds back (a modal host command); non-zero
  // when the timeline must not move now.
  virtual int runPendingActions() { return 0; }
  // The script limits of a ScriptLimits tag: recursion depth, timeout in ms.
  virtual void setScriptLimits(std::uint16_t maxRecursion, std::int32_t timeoutMs) {}
  // The next number of the generated names "root1", "root2", ... of the
  // root clips of ActionScript 3 movies.
  virtual std::int32_t nextRootNameNumber() { return 1; }
  // The movie's security context forbids the actions of its timelines.
  [[nodiscard]] virtual bool timelineActionsDisabled(ScriptThread&) { return false; }
  // Queues a block of actions on the player's action list 0..3 for the
  // timeline, with its movie position, kind and length (ActionList).
  virtual void queueTimelineActions(int list, ScriptThread&, const std::uint8_t* code, std::int32_t position,
                                    std::int32_t kind, std::int32_t length) {}
  // The timeline's script object handles the clip event (older model), and
  // the timeline's root clip has the keyboard focus.
  [[nodiscard]] virtual bool clipHandlesEvent(ScriptThread&, std::uint32_t event) { return false; }
  [[nodiscard]] virtual bool clipHasFocus(ScriptThread&) { return false; }
  // StartSound2 (89) of a timeline, the reader at the body: the sound is
  // found by its class name in the script domain.
  virtual void soundTag(ScriptThread&, std::uint16_t code) {}
  // Where started sounds go; null without sound (nothing is heard).
  [[nodiscard]] virtual SoundMixer* soundMixer() { return nullptr; }
  // A keeper of the mixer registers (told the current mixer at once) and
  // leaves before it goes. Player thread; the keeper's callback runs with
  // the registry's lock held, so a keeper never goes during one.
  void addSoundMixerUser(SoundMixerUser* user);
  void removeSoundMixerUser(SoundMixerUser* user);
  // The player whose pause, volume and stops the timelines' sounds follow;
  // null for a movie without a player.
  [[nodiscard]] virtual SoundPlayerState* soundPlayer() { return nullptr; }
  // How long a loading movie's starved streaming sound buffers before it
  // plays on, in seconds.
  [[nodiscard]] virtual std::int32_t soundBufferSeconds() const { return 5; }
  // The player's sound output runs (streams start only then).
  [[nodiscard]] virtual bool soundOutputRunning() const { return true; }
  // The object a movie designates for its sounds (an identity of the
  // layers above); null when none.
  [[nodiscard]] virtual const void* soundOwnerOf(ScriptPlayer&) { return nullptr; }
  // The player's list of timelines with a streaming-sound channel.
  virtual void addStreamSoundTimeline(ScriptThread&) {}
  virtual void removeStreamSoundTimeline(ScriptThread&) {}
  // A button transition starts a sound character with its SOUNDINFO bytes.
  virtual void startButtonSound(ScriptThread&, SCharacter& sound, const std::uint8_t* soundInfo,
                                std::int32_t length) {}
  // After a ShowFrame of an ActionScript 3 movie that is not seeking: the
  // script core makes the root's script object or queues the frame's
  // construction (a timeline with a display object only).
  virtual void frameConstructed(ScriptThread&) {}
  // After a ShowFrame of an older-model movie's root timeline that a
  // newer-model loader loads: its loader info receives the content and its
  // init notification, once.
  virtual void sendOlderModelInit(ScriptPlayer&) {}
  // Queues a clip event's handlers for the timeline (kind: the event's bit
  // index, unbounded length) on the list, or without one on the player's
  // init list for initialize (0x200) and its frame list otherwise; true
  // when queued.
  virtual bool queueClipEvent(ScriptThread&, ActionList* list, std::uint32_t event) { return false; }
  // The construct clip event (0x40000) went to a new action list; when it
  // was queued the player runs the list in an action context of its own.
  virtual void clipConstructed(ScriptThread&, ActionList& list, bool queued) {}

  // ---- ActionScript 3 code of a movie ----
  // The player's script core, made on first use; null when the player has
  // none (or its class library failed to load).
  [[nodiscard]] virtual zemplar::PlayerDudCore* ensureDudCore() { return nullptr; }
  // The player's debugger notices while the script core has a debugger
  // attached; null otherwise (then nothing is told).
  [[nodiscard]] virtual PlayerDebugger* activeDebugger() { return nullptr; }
  // The script side of the movie's security domain; null without a core.
  [[nodiscard]] virtual ScriptDomain* scriptDomainOf(ScriptPlayer&) { return nullptr; }
  // The movie's owner lets its code run (the code-enabled flag).
  [[nodiscard]] virtual bool codeEnabled(const ScriptPlayer&) const { return true; }
  // One DoABC block (its bytes inside the movie buffer); runEntry false for
  // a lazily initialised block.
  virtual void loadContentAbc(ScriptPlayer&, const std::uint8_t* abc, std::int32_t length, bool runEntry) {}
  // One SymbolClass entry: the class name for a character (null: none
  // defined; for id 0 the movie's main timeline).
  // False when the core raised an error (2136, 2023): the rest of the
  // tag's entries are then abandoned.
  virtual bool bindSymbolClass(ScriptPlayer&, std::uint16_t id, SCharacter* character, const char* className) {
    return true;
  }
  // The character of the symbol that the class of this name (in the movie's
  // script domain) is bound to; null when there is none or the lookup threw
  // (the exception is reported as uncaught).
  [[nodiscard]] virtual SCharacter* characterForClassName(ScriptPlayer&, const char* className) { return nullptr; }
  // The frame's code tags are all handled: queued entry scripts run.
  virtual void frameCodeComplete(ScriptPlayer&) {}

  // ---- the player core ----
  // The older script model's share of the player (active movie, security
  // contexts); null for a movie without a player.
  [[nodiscard]] virtual PlayerScriptCore* scriptCore() { return nullptr; }
  // The player's collector; null for a movie without a player.
  [[nodiscard]] virtual Vxgc::GC* collector() const { return nullptr; }
  // The player's use-code-page setting (text of data loads is read in the
  // system code page), and the note that the code page was used.
  [[nodiscard]] virtual bool usesCodePage() const { return false; }
  virtual void recordCodePageUsed() {}
  // Older-model variables of the movie's root object; null without one.
  [[nodiscard]] virtual URLVariableTarget* rootVariables(ScriptPlayer&) { return nullptr; }
  // The player's debugger mode: 2 undecided, 1 ActionScript 3, 0 the older model.
  [[nodiscard]] virtual int debuggerMode() const { return 2; }
  virtual void setDebuggerMode(int) {}
  // Queues the URL request (of the debug-information kind) for a movie's
  // debug file; the player's URL requests decide what becomes of it.
  virtual void requestDebugInfo(ScriptPlayer&, const char* url) {}

  // ---- routing and completion of loads ----
  // The player core's SWF version; -1 for a movie without a player core.
  [[nodiscard]] virtual std::int32_t playerSwfVersion() const { return -1; }
  // The millisecond clock of the player.
  [[nodiscard]] virtual double currentTimeMs() const { return 0; }
  // Before each piece of a stream: the player's list of movies to preload
  // is serviced.
  virtual void servicePreloads() {}
  // A warning of the player core for the movie (category 3, message 100: a
  // movie refused as an attachment), with the movie's URL.
  virtual void reportContentWarning(ScriptPlayer&, std::int32_t category, std::int32_t message) {}
  // The security set-up of an image or sound load (its context, its
  // domain and, for a Loader, its application domain).
  virtual void setUpMediaSecurity(ScriptPlayer&) {}
  // A load that ended without recognised content gets a security context
  // for its URL all the same.
  virtual void assignSecurityContext(ScriptPlayer&) {}
  // Bytes of a sound load for its listener's ID3 handling (modes 2 a
  // streamed piece, 3 a whole file, 4 the last 128 bytes of the ring);
  // nothing when the load has no listener.
  virtual void processId3(ScriptPlayer&, const std::uint8_t* data, std::int32_t length, std::int32_t mode) {}
  // Text loaded for a script object: its "onData" is called with the text,
  // null for undefined (a failed load). swfVersion converts it.
  virtual void callOnData(ScriptPlayer&, const void* object, const std::string* text, std::int32_t swfVersion) {}
  // The clip that variables loaded for the target go to: the clip at the
  // path, or the movie of the level (made, with a root clip, when the level
  // is empty); null when there is none.
  [[nodiscard]] virtual ScriptThread* variablesTarget(ScriptPlayer&, const LoadTarget&) { return nullptr; }
  // Sets the variables of the URL-encoded text on the clip, under the
  // clip's security context.
  virtual void setLoadedVariables(ScriptPlayer&, ScriptThread& clip, const std::string& text,
                                  std::int32_t swfVersion) {}
  // The end of a movie load for its listener (a sound object's "onLoad",
  // or "soundComplete" of its newer-model sound); nothing without one.
  virtual void notifyLoadListener(ScriptPlayer&, bool ok) {}
  // The movie's Loader (the newer model) completes its load.
  virtual void loaderLoadComplete(ScriptPlayer&) {}
  // The root content finished loading: the native application object hears.
  virtual void rootContentFinished(ScriptPlayer&, bool ok) {}
  // The movie's loader info without a Loader: "complete" (and the "all
  // content complete" step of the script core), or an I/O error event.
  virtual void loaderInfoLoadComplete(ScriptPlayer&) {}
  virtual void loaderInfoIoError(ScriptPlayer&, std::int32_t errorId) {}
  // The player's flag that content may be invalid: failures raise no error.
  [[nodiscard]] virtual bool possiblyInvalidContent() const { return false; }
  // A loaded SWF movie for the profiler, when it collects them.
  virtual void profileLoadedMovie(ScriptPlayer&) {}
  // A movie is being destroyed: the player core stops pointing at it (its
  // active and executing movies become the root).
  virtual void movieDiscarded(ScriptPlayer&) {}
  // The frame clock starts when it has not yet (debug information of a
  // movie that was waiting for it).
  virtual void startFrameClock() {}

  // ---- assets shared between movies ----
  // The URL check of an import (the player's request kind 2); false refuses it.
  [[nodiscard]] virtual bool allowImportUrl(ScriptPlayer&, const char* url) { return true; }
  // The movie loaded from the URL; null when none is.
  [[nodiscard]] virtual ScriptPlayer* findMovieByUrl(const char* url) { return nullptr; }
  // Requests a load of the URL into a new internal level for an import; the
  // level, or -1 when no request could be made (the movie then waits for a
  // level that never comes).
  virtual std::int32_t loadImportSource(ScriptPlayer& importer, const char* url) { return -1; }
  // The movie of a level; null when none.
  [[nodiscard]] virtual ScriptPlayer* movieAtLevel(std::int32_t level) { return nullptr; }
  // The two movies have one security identity (exact domain, URLs and final
  // URLs); the default compares their security contexts.
  [[nodiscard]] virtual bool sameSecurityIdentity(const ScriptPlayer& importer, const ScriptPlayer& source);
  // Asks whether the importer may use the source's assets; the answer comes
  // back through importer.importAccessDecided, now or later. The default
  // refuses at once.
  virtual void requestImportAccess(ScriptPlayer& importer, ScriptPlayer& source);
  // A refused import: a security error event with both movies' URLs.
  virtual void reportImportRefused(ScriptPlayer& importer, const ScriptPlayer& source) {}
  // The actions the timeline has queued on the player's four lists move into
  // its held-actions record while it waits, and back onto the lists after.
  virtual void holdQueuedActions(ScriptThread&) {}
  virtual void releaseHeldActions(ScriptThread&) {}
  // The movies loaded into this one, and the movie this one is loaded into.
  [[nodiscard]] virtual std::vector<ScriptPlayer*> childMovies(const ScriptPlayer&) { return {}; }
  [[nodiscard]] virtual ScriptPlayer* parentMovie(const ScriptPlayer&) { return nullptr; }

  // ---- the movie's loader info and display objects (display API) ----
  [[nodiscard]] virtual bool hasLoaderInfo(const ScriptPlayer&) const { return false; }
  // The loader info is marked as loaded from bytes and its loader context
  // does not allow code import.
  [[nodiscard]] virtual bool loadedBytesForbidCode(const ScriptPlayer&) const { return false; }
  [[nodiscard]] virtual bool loadedFromBytesMarked(const ScriptPlayer&) const { return false; }
  virtual void cancelLoaderLoad(ScriptPlayer&) {}
  // Error events and errors of the movie's loading, by error number. The
  // security error is thrown as a script exception in the movie's toplevel.
  virtual void dispatchLoaderError(ScriptPlayer&, std::int32_t errorId) {}
  virtual void throwLoaderSecurityError(ScriptPlayer&, std::int32_t errorId) {}
  virtual void clearLoaderInfo(ScriptPlayer&) {}
  virtual void loaderInfoBytesLoaded(ScriptPlayer&, std::int32_t) {}
  // A dying or stopped movie leaves the action lists, contexts and timeline
  // lists of the player.
  virtual void forgetTimeline(ScriptThread&) {}
  [[nodiscard]] virtual bool hasScriptEngine() const { return false; }
  // The script display object of a display object and of its parent (null
  // when there is none), whether a script display object is the stage, and
  // whether it belongs to the movie.
  [[nodiscard]] virtual const void* displayObjectOf(SObject*) const { return nullptr; }
  [[nodiscard]] virtual const void* parentDisplayObjectOf(SObject*) const { return nullptr; }
  [[nodiscard]] virtual bool isStageDisplayObject(const void*) const { return false; }
  [[nodiscard]] virtual bool displayObjectOwnedBy(const void*, const ScriptPlayer&) const { return false; }
  // A progress event on the loader info of a script display object, with that
  // loader info's bytes loaded and total.
  virtual void dispatchProgressOfDisplayObject(const void*) {}

  // ---- objects of the layers above ----
  // The player's bitmap cache, where decoded bitmap characters may be purged
  // and restored; null without one (bitmaps are then decoded whole at once
  // and kept).
  [[nodiscard]] virtual BitmapCache* bitmapCache() { return nullptr; }
  // The text engine's font engine, for outline fonts; null when none.
  [[nodiscard]] virtual FontEngineClient* fontEngine() { return nullptr; }
  [[nodiscard]] virtual std::unique_ptr<CsmTables> createCsmTables(ScriptPlayer&) { return nullptr; }
  // Null when the sound layer cannot decode the sound.
  [[nodiscard]] virtual std::unique_ptr<SoundDecoder> createSoundDecoder(ScriptThread&, const SCharacter&) {
    return nullptr;
  }
  // A bitmap surface that shares a bitmap character's pixels until it is
  // first written, with its reference; null when it cannot be made.
  [[nodiscard]] virtual CharacterObject* createSharedBitmapSurface(const SCharacter& bitmap) { return nullptr; }
  // Places a player-made bitmap record (type 12) at a depth of the
  // timeline's own display object: character only, the identity transforms
  // filled in but not flagged, the player's name value for placed bitmaps.
  // The placed object takes the record; without a display list it is freed.
  virtual void placeBitmapRecord(ScriptThread&, SCharacter* record, std::uint16_t depth);

 protected:
  // Tells every keeper the mixer soundMixer() answers now.
  void tellSoundMixerUsers();

 private:
  std::shared_ptr<MovieBufferSpare> m_movieBufferSpare;  // made on first use
  std::mutex m_soundMixerUsersLock;
  std::vector<SoundMixerUser*> m_soundMixerUsers;
};
