// player/swf/player_movies.h: CorePlayerMovies, the SWF player's side of a
// CorePlayer. It owns the root movie, the registry of every timeline of every
// movie (and the lists of timelines with a streaming sound or an owed
// "onLoadInit"), the player's four action lists and the queueing rules. It is
// where the player core and the movies meet: it implements what the frame
// cycle asks of movies (PlayerMovies) and what movies ask of their player
// (MovieHost), and attaches itself to the player for its lifetime. The
// ActionScript 3 code of movies goes to the player's script core, which the
// player's VM host makes on first use once it is attached here; the script
// sides of the security domains of its movies are kept here too.
//
// Work of the later subsystems enters through its virtual operations: the
// timeline advance, the streaming sound's state, the clip-event masks of
// script objects, the loader's "onLoadInit" and the runner of older-model
// actions. ActionScript 1/2 is never interpreted: the base runner drops the
// actions it is given and says so once per movie on the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "gc/gc_roots.h"
#include "player/core/frame_clients.h"
#include "player/core/player_debugger.h"
#include "player/core/player_dud_core.h"
#include "player/core/url_variables.h"
#include "player/swf/action_list.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_thread_lists.h"
#include "render/bitmap/bitmap_cache.h"

class MovieClipLoaderEntry;
class ApplicationLoader;
class AssetCache;
class AssetCacheSource;
class DebugInfoLoader;
class NetStreamDataSink;
class NetStreamFileLoader;
class PolicyFileLoader;
class PolicyRequester;
class CorePlayer;
class CorePlayerVmHost;
class ScriptDomain;
class ScriptPlayer;
struct LoadTarget;
struct ScriptPlayerHandle;

// What the sound layer reports of a timeline's streaming sound.
struct StreamSoundState {
  bool hasChannel = false;
  bool decoderAttached = false;  // the channel is live
  bool ended = false;
  bool held = false;
  bool catchUp = false;  // the timeline may run ahead of its sound
  std::uint32_t samplesPerFrame = 0;
  std::int32_t framePosition = 0;  // the frame the sound has reached
  double timeInFrameMs = 0;
  std::uint32_t sampleCount = 0;  // the sound record's count
  std::int32_t rateCode = 3;
};

// What the newer script model's Loaders answer the movies they load; the
// display API installs it. A movie's m_loader is its Loader's identity.
class LoaderMovieHooks {
 public:
  virtual ~LoaderMovieHooks() = default;
  // An error of the movie's load by number (2190: refused as an attachment).
  virtual void loaderError(ScriptPlayer& movie, std::int32_t errorId) = 0;
  // The movie is about to be deleted (a player reset): its Loader lets go
  // of it and of the load that feeds it.
  virtual void loaderMovieDropped(ScriptPlayer& movie) = 0;
  // The first frame of an older-model movie has been shown: its Loader
  // takes the movie's newer-model stand-in as content and raises "init".
  virtual void olderModelMovieInit(ScriptPlayer& movie) {}
  // The script display objects a movie without a Loader reports its load
  // through: that of a display object and of its parent (null when none),
  // whether one is the stage, whether it belongs to the movie.
  [[nodiscard]] virtual const void* scriptDisplayObjectOf(SObject*) const { return nullptr; }
  [[nodiscard]] virtual const void* parentScriptDisplayObjectOf(SObject*) const { return nullptr; }
  [[nodiscard]] virtual bool isStageScriptObject(const void*) const { return false; }
  [[nodiscard]] virtual bool scriptObjectOwnedBy(const void*, const ScriptPlayer&) const { return false; }
  // "progress" on the display object's loader info.
  virtual void rootContentProgress(const void*) {}
  // The movie's data is complete: "complete" on its root's loader info.
  virtual void rootContentComplete(ScriptPlayer&) {}
  // The movie's data ended without usable content: "ioError" with the id on
  // its root's loader info.
  virtual void rootContentIoError(ScriptPlayer&, std::int32_t) {}
};

class CorePlayerMovies : public PlayerMovies, public MovieHost {
 public:
  // The four action lists, in the player's field order.
  enum ActionListIndex : std::int32_t {
    kInitActions = 0,      // DoInitAction
    kClipInitActions = 1,  // clip initialisation
    kFrameActions = 2,     // DoAction and button transitions
    kNextFrameActions = 3  // queued for the next frame
  };

  // Creates the root movie and the action lists and attaches itself to the
  // player. The player's collector must be entered.
  explicit CorePlayerMovies(CorePlayer& player);
  // Detaches from the player and destroys the root movie.
  ~CorePlayerMovies() override;
  CorePlayerMovies(const CorePlayerMovies&) = delete;
  CorePlayerMovies& operator=(const CorePlayerMovies&) = delete;

  [[nodiscard]] CorePlayer& player() const { return m_player; }
  [[nodiscard]] ScriptPlayer& rootPlayer() const { return *m_rootPlayer; }
  [[nodiscard]] ActionList& actionList(ActionListIndex which) const { return *m_actionLists[which]; }
  [[nodiscard]] ActionQueueRules& queueRules() { return *m_rules; }
  // Null restores the default rules.
  void setQueueRules(ActionQueueRules* rules) { m_rules = rules != nullptr ? rules : &m_defaultRules; }

  // Queues an action on one of the player's lists (ActionList::queueAction).
  bool queueAction(ActionListIndex list, const std::uint8_t* code, std::uintptr_t position, ScriptThread* target,
                   std::int32_t kind, const ScriptSecurityContext* context, Vxgc::GCObject* extra = nullptr,
                   std::int32_t length = ActionEntry::kUnbounded);
  // A dying timeline leaves the action lists (its entries neutralised), the
  // contexts on the player's chain, every timeline list and the older model
  // (its clip object no longer stands for it).
  void forgetObject(ScriptThread& thread);

  NewScriptThreadList m_threads;          // every timeline
  ScriptThreadList m_streamSoundThreads;  // timelines with a streaming-sound channel
  ScriptThreadList m_loadInitThreads;     // timelines whose movie owes "onLoadInit"
  // The clip-loader records the movies hold (owned, released on removal).
  std::map<const ScriptPlayer*, MovieClipLoaderEntry*> m_clipLoaders;
  void releaseClipLoader(const ScriptPlayer* movie);

  // ---- PlayerMovies ----
  [[nodiscard]] double rootFrameInterval() const override;
  [[nodiscard]] bool findStreamSoundSync(StreamSoundSync& out) override;
  // The movies' anti-aliasing tables come from the glyph renderer, which
  // sits above this layer: the holder hands its maker over (none: no tables).
  using CsmTablesMaker = std::unique_ptr<CsmTables> (*)();
  void setCsmTablesMaker(CsmTablesMaker maker) { m_csmTablesMaker = maker; }
  // The font engine of outline fonts, also from above (not owned; null:
  // outline fonts have no glyphs).
  void setFontEngine(FontEngineClient* engine) { m_fontEngine = engine; }
  [[nodiscard]] FontEngineClient* fontEngine() override { return m_fontEngine; }
  [[nodiscard]] std::unique_ptr<CsmTables> createCsmTables(ScriptPlayer&) override {
    return m_csmTablesMaker != nullptr ? m_csmTablesMaker() : nullptr;
  }
  void advanceTimelines(ScriptThread* soundSyncTimeline) override;
  void refreshClipEventMasks() override;
  bool sendClipEventToAll(std::uint32_t event, bool secureInput) override;
  void joinActionLists() override;
  void runQueuedActions() override;
  void sendLoadInits() override;
  void stopTimelineSounds() override;

  // ---- MovieHost ----
  void flagCorruptContent() override;
  [[nodiscard]] bool isCorruptContent() const override;
  [[nodiscard]] bool isShuttingDown() const override;
  void registerTimeline(ScriptThread& thread) override { m_threads.add(&thread); }
  void unregisterTimeline(ScriptThread& thread) override { forgetObject(thread); }
  void orphanTimeline(ScriptThread& thread) override;
  void retireTimeline(ScriptThread& thread) override;
  [[nodiscard]] bool isRootMovie(const ScriptPlayer& movie) const override;
  void rootMovieHeaderRead(ScriptPlayer&, std::uint32_t frameRateTenths, int width, int height) override;
  bool checkCorruptContentQuit() override;
  [[nodiscard]] ActionList* playerActionList(int index) override;
  [[nodiscard]] const ScriptSecurityContext* scriptContextOf(ScriptThread& thread) override {
    return m_rules->contextOfTarget(thread);
  }
  void queueClipActions(ActionList& list, ScriptThread& thread, const std::uint8_t* actions, std::int32_t position,
                        const ScriptSecurityContext* context) override;
  [[nodiscard]] PlayerScriptCore* scriptCore() override;
  // ---- loaded text and variables (movie_variables.cpp) ----
  [[nodiscard]] URLVariableTarget* rootVariables(ScriptPlayer& movie) override;
  void callOnData(ScriptPlayer& loader, const void* object, const std::string* text,
                  std::int32_t swfVersion) override;
  [[nodiscard]] ScriptThread* variablesTarget(ScriptPlayer& loader, const LoadTarget& target) override;
  // A sound load's bytes go to its listener's ID3 handling (the older
  // model's), and its end to the listener's "onLoad".
  void processId3(ScriptPlayer& movie, const std::uint8_t* data, std::int32_t length, std::int32_t mode) override;
  void notifyLoadListener(ScriptPlayer& movie, bool ok) override;
  // A completed clip load's record: the movie owns it (a record it still
  // held goes, its init unsent) and owes its "onLoadInit", which the frame
  // step sends once the movie's timeline has run its frame.
  void adoptClipLoader(ScriptPlayer& movie, MovieClipLoaderEntry* entry);
  // The level movie a sound load for the object goes to; null when none.
  [[nodiscard]] ScriptPlayer* soundLevelOf(const ScriptObjectBase* sound) const;
  void setLoadedVariables(ScriptPlayer& loader, ScriptThread& clip, const std::string& text,
                          std::int32_t swfVersion) override;
  [[nodiscard]] Vxgc::GC* collector() const override;
  [[nodiscard]] int debuggerMode() const override;
  void setDebuggerMode(int mode) override;
  void forgetTimeline(ScriptThread& thread) override { forgetObject(thread); }
  [[nodiscard]] BitmapCache* bitmapCache() override { return &m_bitmapCache; }
  // The player's placed-bitmap services make it; null without them.
  [[nodiscard]] CharacterObject* createSharedBitmapSurface(const SCharacter& bitmap) override;
  // Through the timeline display: character only, the identity transforms.
  void placeBitmapRecord(ScriptThread& timeline, SCharacter* record, std::uint16_t depth) override;
  [[nodiscard]] std::int32_t playerSwfVersion() const override;
  [[nodiscard]] double currentTimeMs() const override;
  // The player's active movie becomes the root movie when it was this one.
  void movieDiscarded(ScriptPlayer& movie) override;
  void addStreamSoundTimeline(ScriptThread& thread) override {
    if (!m_streamSoundThreads.contains(&thread)) m_streamSoundThreads.push(&thread);
  }
  void removeStreamSoundTimeline(ScriptThread& thread) override { m_streamSoundThreads.remove(&thread); }
  // Where the movies' sounds go (not owned; null: nothing is heard). The
  // sound layer sets it and clears it before the mixer goes; the movies
  // stop their sounds in it when they go. The streams that keep the mixer
  // hear of every change.
  void setSoundMixer(SoundMixer* mixer) {
    m_soundMixer = mixer;
    tellSoundMixerUsers();
  }
  [[nodiscard]] SoundMixer* soundMixer() override { return m_soundMixer; }
  [[nodiscard]] SoundPlayerState* soundPlayer() override;
  [[nodiscard]] std::int32_t soundBufferSeconds() const override;
  [[nodiscard]] bool hasScriptEngine() const override;
  // The root content's loader info, through the loader hooks.
  [[nodiscard]] const void* displayObjectOf(SObject* object) const override;
  [[nodiscard]] const void* parentDisplayObjectOf(SObject* object) const override;
  [[nodiscard]] bool isStageDisplayObject(const void* object) const override;
  [[nodiscard]] bool displayObjectOwnedBy(const void* object, const ScriptPlayer& movie) const override;
  void dispatchProgressOfDisplayObject(const void* object) override;
  void loaderInfoLoadComplete(ScriptPlayer& movie) override;
  void loaderInfoIoError(ScriptPlayer& movie, std::int32_t errorId) override;
  void sendClipEvent(ScriptThread& thread, std::uint32_t event) override;
  [[nodiscard]] bool isBoundToOlderScript(const ScriptThread& thread) const override;
  // A movie of the older script model that a newer-model Loader brings in
  // while the player disables such loads is refused once (2111 to its
  // Loader) and takes no more data.
  bool setUpSecurity(ScriptPlayer& movie) override;
  [[nodiscard]] bool firstFrameShown() const override { return m_firstFrameShown; }
  // The root movie goes to its first frame with seeking.
  int gotoFirstFrame(ScriptPlayer& movie) override;
  void showFirstFrame(ScriptPlayer&) override { m_firstFrameShown = true; }
  [[nodiscard]] TimelineDisplay* timelineDisplay() override { return m_timelineDisplay; }
  [[nodiscard]] bool displayShowsCharacter(const SCharacter& character) const override;
  int runPendingActions() override;
  void setScriptLimits(std::uint16_t maxRecursion, std::int32_t timeoutMs) override;
  std::int32_t nextRootNameNumber() override { return ++m_rootNameCounter; }
  void queueTimelineActions(int list, ScriptThread& thread, const std::uint8_t* code, std::int32_t position,
                            std::int32_t kind, std::int32_t length) override;
  bool queueClipEvent(ScriptThread& thread, ActionList* list, std::uint32_t event) override;

  // ---- ActionScript 3 code of movies ----
  // The VM host that makes and owns the player's script core over the class
  // library block; it must outlive this object's movies (null: no core).
  void attachScriptCore(CorePlayerVmHost* vmHost, const zemplar::PlayerDudCore::LibraryBlock& library,
                        bool debugging);
  // The core when it has been made; null otherwise.
  [[nodiscard]] zemplar::PlayerDudCore* dudCore() const;
  void ensureScriptCore() override { static_cast<void>(ensureDudCore()); }
  [[nodiscard]] zemplar::PlayerDudCore* ensureDudCore() override;
  // The player's notices while the script core has a debugger attached.
  [[nodiscard]] PlayerDebugger* activeDebugger() override;
  // One domain for every movie whose security context names the same
  // domain record (movies without a context share one).
  [[nodiscard]] ScriptDomain* scriptDomainOf(ScriptPlayer& movie) override;
  void loadContentAbc(ScriptPlayer& movie, const std::uint8_t* abc, std::int32_t length, bool runEntry) override;
  // An id with no character binds nothing.
  bool bindSymbolClass(ScriptPlayer& movie, std::uint16_t id, SCharacter* character, const char* className) override;
  void frameCodeComplete(ScriptPlayer& movie) override;
  void frameConstructed(ScriptThread& thread) override;

  // ---- movie levels and loader movies (movie_levels.cpp) ----
  // The first movie from `first` along the next links on the level; null
  // when none is.
  [[nodiscard]] static ScriptPlayer* findLevel(ScriptPlayer* first, std::int32_t level);
  // findLevel over the movies of other levels.
  [[nodiscard]] ScriptPlayer* findLayer(std::int32_t level) const { return findLevel(m_layers, level); }
  [[nodiscard]] ScriptPlayer* layers() const { return m_layers; }
  // Movies gone from the player that timelines still name (kept until none does).
  [[nodiscard]] std::size_t retiredMovieCount() const { return m_retiredMovies.size(); }
  // A movie made to hold a level: linked first among the layers; it gets
  // its root clip when its load completes.
  ScriptPlayer* newLayerMovie(std::int32_t level);
  // A movie for a newer-model Loader's content. It stays with the player
  // until a reset or teardown: the content it built may outlive the load
  // (script keeps display objects whose nodes read the movie's characters).
  // The movies of the player core's loads into clips and its plain movies
  // are kept the same way.
  ScriptPlayer* newLoaderMovie();
  // The movie a load into the clip goes to: its root shows inside the clip
  // while the clip lives. One movie per clip: the movie of an earlier load
  // into the same clip leaves the clip and is reset for the new content,
  // or retires for a new movie while text lines keep its fonts.
  // Null when the older model makes no object for the clip.
  ScriptPlayer* newMovieForObject(ScriptThread& clip);
  // A movie nobody places: its timeline plays without a root clip.
  ScriptPlayer* newMovie();
  // A one-shot loader of text or variables for the target (a script object
  // by value, a clip's path or a level): it deletes itself when its load
  // ends; a reset or teardown deletes one still loading.
  ScriptPlayer* newDataLoader(const ScriptAtom& targetValue, const LoadTarget& target);
  // Null: the movies' Loader errors reach nobody.
  void setLoaderHooks(LoaderMovieHooks* hooks) { m_loaderHooks = hooks; }
  [[nodiscard]] LoaderMovieHooks* loaderHooks() const { return m_loaderHooks; }
  void dispatchLoaderError(ScriptPlayer& movie, std::int32_t errorId) override;
  // A movie has a loader info while a newer-model Loader loads it.
  [[nodiscard]] bool hasLoaderInfo(const ScriptPlayer& movie) const override;
  void sendOlderModelInit(ScriptPlayer& movie) override;
  [[nodiscard]] const std::vector<std::unique_ptr<ScriptPlayer>>& loaderMovies() const { return m_loaderMovies; }
  // Player reset and shutdown: every movie goes, the Loaders' movies first
  // (newest first: a Loader's content may hold the Loader of a later
  // movie), each Loader told before its movie goes. An ActionScript 3 root is
  // replaced by a fresh, empty root on the stage (unless the player shuts
  // down or its content is corrupt); an older-model root is unloaded and
  // kept. References to the old movies are dropped with them.
  void unloadAllMovies() override;
  void clearActionLists() override;
  // The movies as StrictModeManager sees them (movie_levels.cpp).
  ScriptPlayerHandle* holdMovie(const void* movie) override;
  const void* heldMovie(ScriptPlayerHandle* handle) override;
  void releaseMovie(ScriptPlayerHandle* handle) override;
  const void* rootMovieIdentity() override { return m_rootPlayer.get(); }
  std::int32_t movieSwfVersion(const void* movie) override;
  ScriptSecurityContext* movieSecurityContext(const void* movie) override;
  const void* movieHoldingCode(const void* code) override;
  // Loader movies: a plain movie, a loader of a movie's debug information
  // (holding the handle of the movie whose timeline the target names), a
  // loader of a net stream's file (its data goes to the stream, none
  // without one), a policy-file loader and an application's file loader.
  ScriptPlayer* newScriptPlayer(const ScriptAtom& target);
  DebugInfoLoader* newDebugInfoLoader(const ScriptAtom& target);
  NetStreamFileLoader* newNetStreamFileLoader(const ScriptAtom& target, NetStreamDataSink* stream = nullptr);
  PolicyFileLoader* newPolicyFileLoader(PolicyRequester* requester);
  ApplicationLoader* newApplicationLoader(std::uint8_t kind);
  // Sets "$version" on the movie's root object to the platform's version
  // text, as code of the movie's own security context.
  void setVersionVariable(ScriptPlayer& movie);
  // ---- PlayerMovies: levels ----
  [[nodiscard]] ScriptThread* levelRoot(std::int32_t level) override;
  ScriptThread* findOrCreateLevel(std::int32_t level, bool keepContent, bool allowEmpty) override;
  void unloadLevel(std::int32_t level) override;
  // Takes the level's movie out of the player as unloadLevel does, but
  // keeps the object until the next frame step: for a caller that runs
  // inside one of that movie's own reports (its stream's data or the end
  // of its load), which goes on using it when the script returns.
  void retireLevel(std::int32_t level);
  // The root of a level is left to the load that follows (it empties the
  // level's movie); another clip stops and loses its objects, among them
  // the root of a movie an earlier load put in it.
  void unloadClip(ScriptThread& clip) override;
  [[nodiscard]] std::int32_t levelOfMainTimeline(ScriptThread& timeline) override;

  // The player's cache of signed libraries, made on first use in the user's
  // cache directory; its limits come from the globals and the settings.
  [[nodiscard]] AssetCache& assetCache();

  // The display list's side of the timeline tags (null: none); the display
  // layer sets it and clears it before it goes.
  void setTimelineDisplay(TimelineDisplay* display) { m_timelineDisplay = display; }

 protected:
  // Advances the timeline by one frame (no seek).
  virtual void advanceTimeline(ScriptThread& thread);
  // The timeline's streaming sound; false when it has none. The frame the
  // sound has reached comes from the mixer that plays its channel.
  [[nodiscard]] virtual bool streamSoundOf(ScriptThread& thread, StreamSoundState& out) const;
  // Recomputes the clip-event mask of the timeline's script object (nothing
  // for a timeline without one).
  virtual void refreshClipEventMask(ScriptThread&) {}
  // Sends the pending "onLoadInit" of the movie whose main timeline this is
  // (its clip loader's record goes afterwards); true when the timeline
  // leaves the list.
  virtual bool sendLoadInit(ScriptThread& thread);
  // Runs one queued entry of older-model code.
  virtual void runAction(const ActionEntry& entry);

 private:
  // Drops the player's references to a movie that goes (active movie, root
  // clip).
  void forgetMovie(ScriptPlayer& movie);
  // Frees the retired timelines (at the top of a frame step, and at the end),
  // then the retired movies no timeline names any more.
  void freeRetiredTimelines();
  // A listed loader movie leaves its clip: reset in place for its next
  // load (true), or, while holders keep its data, taken off the list and
  // retired whole (false; the reference is then to a retired movie).
  bool unloadLoaderMovie(ScriptPlayer& movie);
  // A movie that leaves the player (off the stage, no longer active): freed,
  // unless a timeline other than its own still names it; then it is kept
  // whole, off every list and with its handle dropped (loads let go of it),
  // until no timeline names it.
  void dropMovie(std::unique_ptr<ScriptPlayer> movie);
  // A registered, orphaned or retired timeline other than the movie's own
  // names the movie.
  [[nodiscard]] bool timelinesName(const ScriptPlayer& movie) const;
  // The timeline waits for its streaming sound this frame.
  [[nodiscard]] bool isHeldBySound(ScriptThread& thread, ScriptThread* soundSyncTimeline) const;

  // The default rules take a target's context from its script object.
  class ModelQueueRules : public ActionQueueRules {
   public:
    explicit ModelQueueRules(CorePlayer& player) : m_player(player) {}
    [[nodiscard]] const ScriptSecurityContext* contextOfTarget(ScriptThread& target) override;

   private:
    CorePlayer& m_player;
  };

  CorePlayer& m_player;
  CsmTablesMaker m_csmTablesMaker = nullptr;
  FontEngineClient* m_fontEngine = nullptr;
  // Made before the movies, so that their bitmaps leave it before it goes.
  BitmapCache m_bitmapCache;
  ModelQueueRules m_defaultRules{m_player};
  ActionQueueRules* m_rules = &m_defaultRules;
  ActionList* m_actionLists[4] = {};
  Vxgc::GCRoot m_actionListsRoot;                       // keeps the lists alive
  std::set<const ScriptPlayer*> m_droppedActionMovies;  // told on the console already
  // Sprite timelines whose object is gone, still referred to by other
  // objects; and those nothing refers to any more, freed at the next frame.
  std::set<ScriptThread*> m_orphanTimelines;
  std::vector<ScriptThread*> m_retiredTimelines;
  CorePlayerVmHost* m_vmHost = nullptr;
  zemplar::PlayerDudCore::LibraryBlock m_library;
  PlayerDebugger m_debuggerNotices;
  bool m_debugging = false;
  // Made before the root movie so that they go after it.
  std::map<const void*, std::unique_ptr<ScriptDomain>> m_scriptDomains;
  std::unique_ptr<ScriptPlayer> m_rootPlayer;
  // The movies of other levels, linked by their next links (owned).
  ScriptPlayer* m_layers = nullptr;
  std::vector<std::unique_ptr<ScriptPlayer>> m_loaderMovies;
  // Movies that left (an unloaded level, a reset) while a clip a script took
  // off the display list still named them: off every list but whole, since
  // the clip's timeline plays on through their frames and its shapes draw
  // their characters. Each goes once no timeline names it.
  std::vector<std::unique_ptr<ScriptPlayer>> m_retiredMovies;
  // The one-shot data loaders still loading, by counted handle (a loader
  // that ended has deleted itself and left its handle empty).
  std::vector<ScriptPlayerHandle*> m_dataLoaders;
  // What rootVariables last handed out (valid until its next call).
  std::unique_ptr<URLVariableTarget> m_rootVariables;
  // Deletes the data loaders still loading and lets go of their handles.
  void dropDataLoaders();
  LoaderMovieHooks* m_loaderHooks = nullptr;
  TimelineDisplay* m_timelineDisplay = nullptr;
  SoundMixer* m_soundMixer = nullptr;
  std::unique_ptr<AssetCacheSource> m_assetCacheSource;
  std::unique_ptr<AssetCache> m_assetCache;
  bool m_firstFrameShown = false;
  std::int32_t m_rootNameCounter = 0;  // "root1", "root2", ...
};
