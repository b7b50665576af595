// player/swf/player_movies.cpp: the SWF player's side of the frame cycle:
// timeline advance with the streaming-sound hold, the sound that paces the
// frames, the action lists' join and run, the loaders' "onLoadInit", and the
// movie host over the player core.
#include "player/swf/player_movies.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "gc/vmpi_diagnostics.h"
#include "platform/host/clock.h"
#include "platform/host/host_settings.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/url_stream.h"
#include "player/core/settings_manager.h"
#include "player/core/url_resolution.h"
#include "player/swf/asset_cache.h"
#include "player/swf/place_info.h"
#include "player/swf/script_player.h"
#include "player/swf/sound_channel.h"
#include "player/swf/timeline_display.h"

// The order of the members matters here. m_actionLists is declared before its root and starts as
// four nulls, so the collector can scan the array while the lists are still being made. The root
// movie is given this object as its host, so the lists are filled before it is made. Attaching to
// the player comes last, when both the lists and the root movie exist.
CorePlayerMovies::CorePlayerMovies(CorePlayer& player)
    : m_player(player), m_actionListsRoot(player.m_gc, m_actionLists, sizeof(m_actionLists)) {
  // Each new list is stored in the rooted array at once, so a collection set off by the next
  // allocation still finds it.
  for (ActionList*& list : m_actionLists) list = new (player.m_gc) ActionList();
  m_rootPlayer = std::make_unique<ScriptPlayer>(*this);
  player.attachMovies(this);
}

CorePlayerMovies::~CorePlayerMovies() {
  // Timelines already retired have nothing left that refers to them, so they are deleted outright.
  // The orphans below are still referred to and are merely cut loose from this host.
  freeRetiredTimelines();
  // Objects that outlive the player still refer to these: the last of them
  // frees each.
  for (ScriptThread* orphan : m_orphanTimelines) orphan->detachFromHost();
  m_orphanTimelines.clear();
  // So do the timelines of clips a script holds off the display list; the
  // movies they name go below.
  for (std::uint32_t i = 0; i < m_threads.length(); ++i) {
    ScriptThread* thread = m_threads.slot(i);
    // Main timelines of movies are passed over because they are the movies themselves, which are
    // deleted further down.
    if (thread == nullptr || thread->isMovieTimeline()) continue;
    // The timeline leaves the registry before it is detached. Once detached it no longer reports
    // to this object, so an entry left behind would dangle when its last holder frees it.
    m_threads.remove(thread);
    thread->detachFromHost();
  }
  // Detaches only if the player still points at this object, so that another PlayerMovies attached
  // in the meantime stays attached.
  if (m_player.movies() == this) m_player.attachMovies(nullptr);
  while (!m_clipLoaders.empty()) releaseClipLoader(m_clipLoaders.begin()->first);
  dropDataLoaders();
  // All movies are destroyed inside this body, while the remaining members still exist. Movies use
  // their host as they go, for instance to leave the timeline lists, the bitmap cache and the
  // script domains.
  m_loaderMovies.clear();
  m_retiredMovies.clear();
  while (ScriptPlayer* layer = m_layers) {
    // The head moves on before the delete, so the chain never leads to a movie that is being
    // destroyed.
    m_layers = layer->m_nextMovie;
    delete layer;
  }
  // Movies linked behind the root are unlinked one at a time in the same way. The root has to
  // outlive this loop because its next link is the head of the chain.
  while (ScriptPlayer* next = m_rootPlayer->m_nextMovie) {
    m_rootPlayer->m_nextMovie = next->m_nextMovie;
    delete next;
  }
  m_rootPlayer.reset();
}

namespace {

// The asset cache's limits: the globals' restriction and configuration, the
// player's setting.
class PlayerAssetCacheSource : public AssetCacheSource {
 public:
  explicit PlayerAssetCacheSource(CorePlayer& player) : m_player(player) {}
  // Without globals there is no restriction to report, so local reading counts as enabled.
  bool localFileReadDisabled() override {
    return m_player.m_globals != nullptr && m_player.m_globals->isLocalFileReadDisabled(nullptr);
  }
  // An empty result means that no size was configured, which differs from a configured size of 0.
  std::optional<std::int32_t> configuredSizeMiB() override {
    const CoreGlobals* globals = m_player.m_globals;
    if (globals == nullptr || !globals->m_assetCacheSizeSet) return std::nullopt;
    return globals->m_assetCacheSize;
  }
  // A negative setting is reported as no setting, while 0 is passed on as a real limit. For
  // example, -1 gives an empty result and 0 gives 0 KiB.
  std::optional<std::int32_t> settingSizeKiB() override {
    const std::int32_t kib = m_player.settings().getInt("secureCrossDomainCacheSize");
    return kib >= 0 ? std::optional<std::int32_t>(kib) : std::nullopt;
  }

 private:
  CorePlayer& m_player;
};

}  // namespace

std::int32_t CorePlayerMovies::playerSwfVersion() const { return m_player.getSwfVersion(); }

double CorePlayerMovies::currentTimeMs() const { return getCurrentTimeMillis(); }

void CorePlayerMovies::movieDiscarded(ScriptPlayer& movie) { forgetMovie(movie); }

AssetCache& CorePlayerMovies::assetCache() {
  if (!m_assetCache) {
    // The source is made first because the cache is built over a reference to it. It is also
    // declared before the cache in the class, so on destruction the cache goes first and never
    // outlives its source.
    m_assetCacheSource = std::make_unique<PlayerAssetCacheSource>(m_player);
    m_assetCache = std::make_unique<AssetCache>(hostUserCacheDirectory(), "AssetCache", *m_assetCacheSource);
  }
  return *m_assetCache;
}

bool CorePlayerMovies::queueAction(ActionListIndex list, const std::uint8_t* code, std::uintptr_t position,
                                   ScriptThread* target, std::int32_t kind, const ScriptSecurityContext* context,
                                   Vxgc::GCObject* extra, std::int32_t length) {
  return m_actionLists[list]->queueAction(m_player.m_gc, *m_rules, code, position, target, kind, context, extra,
                                          length);
}

// Cuts every link from the player to a timeline that goes away, since all of these places hold
// plain pointers. It serves unregisterTimeline, forgetTimeline and orphanTimeline alike. Any new
// list of timelines kept by this class needs its removal added here.
void CorePlayerMovies::forgetObject(ScriptThread& thread) {
  for (ActionListIndex list : {kFrameActions, kNextFrameActions, kInitActions, kClipInitActions})
    m_actionLists[list]->removeTarget(&thread, false, *m_rules);
  // Walks from the running context outwards through the enclosing ones. A context that was running
  // code for this timeline stays on the chain but loses its target. Its own action list, which is
  // separate from the player's four, is purged as well.
  for (ActionContext* context = m_player.m_currentActionContext; context != nullptr; context = context->m_enclosing) {
    if (context->m_thread == &thread) {
      context->m_thread = nullptr;
      context->m_pending = false;
    }
    if (context->m_secondThread == &thread) context->m_secondThread = nullptr;
    if (context->m_actions != nullptr) context->m_actions->removeTarget(&thread, false, *m_rules);
  }
  m_threads.remove(&thread);
  m_streamSoundThreads.remove(&thread);
  m_loadInitThreads.remove(&thread);
  if (OlderScriptModel* model = m_player.model()) model->forgetThread(m_player, &thread);
  // A movie is its own root timeline.
  if (thread.m_player != nullptr && static_cast<ScriptThread*>(thread.m_player) == &thread) {
    // The set is keyed by address. Were the entry left, a later movie allocated at the same
    // address would have its actions dropped without the console message.
    m_droppedActionMovies.erase(thread.m_player);
    // The player core names movies by address and StrictModeManager takes
    // handles of the movies it names: a movie that goes is named no more.
    const void* movie = thread.m_player;
    releaseClipLoader(thread.m_player);
    // The version and context describe the active movie, so they are cleared together with the
    // pointer.
    if (m_player.m_activeMovie == movie) {
      m_player.m_activeMovie = nullptr;
      m_player.m_activeMovieVersion = 0;
      m_player.m_activeMovieContext = nullptr;
    }
    if (m_player.m_executingMovie == movie) m_player.m_executingMovie = nullptr;
  }
}

// ---- PlayerMovies ----

double CorePlayerMovies::rootFrameInterval() const { return m_rootPlayer->m_frameInterval; }

// The first timeline in list order with a live, running sound wins and later ones are not looked
// at. When none qualifies the result is false and `out` is left untouched.
bool CorePlayerMovies::findStreamSoundSync(StreamSoundSync& out) {
  ScriptThreadListIterator it(m_streamSoundThreads);
  while (ScriptThread* thread = it.next()) {
    StreamSoundState sound;
    if (!streamSoundOf(*thread, sound) || !sound.hasChannel || !sound.decoderAttached) continue;
    if (sound.ended || sound.held || sound.samplesPerFrame == 0) continue;
    // Movies loaded with this flag neither pace the frames here nor wait for their sound in
    // isHeldBySound. The two tests have to stay in step.
    if (thread->m_player != nullptr && (thread->m_player->m_loadMethodFlags & ScriptPlayer::kStreamingSoundLoad) != 0)
      continue;
    out.timeline = thread;
    out.framePosition = sound.framePosition;
    out.currentFrame = thread->m_currentFrame;
    out.timeInFrameMs = sound.timeInFrameMs;
    out.sampleCount = sound.sampleCount;
    out.rateCode = sound.rateCode;
    return true;
  }
  return false;
}

SoundPlayerState* CorePlayerMovies::soundPlayer() { return &m_player; }

std::int32_t CorePlayerMovies::soundBufferSeconds() const { return m_player.m_soundBufferTime; }

// Fills `out` from the timeline's stream record, its stream head and the mixer. `held` and
// `catchUp` are not set here and keep their false defaults, so they take effect only through an
// override. The frame position and time are meaningful only when decoderAttached is true.
bool CorePlayerMovies::streamSoundOf(ScriptThread& thread, StreamSoundState& out) const {
  const ScriptThread::StreamSound* stream = thread.streamSound();
  if (stream == nullptr) return false;
  CSoundChannel* channel = stream->channel;
  out.hasChannel = channel != nullptr;
  out.decoderAttached = channel != nullptr && channel->m_mixer != nullptr;
  out.ended = stream->ended;
  out.samplesPerFrame = thread.streamHead().samplesPerFrame;
  // The rate code is bits 2 and 3 of the format byte. For example, 0x0E shifted right by two is 3,
  // and the mask keeps 3.
  out.rateCode = (thread.streamHead().playbackFormat >> 2) & 3;
  // A negative count is raised to 0 first, as the cast would otherwise turn it into a huge
  // unsigned number.
  out.sampleCount = std::uint32_t(std::max(stream->record.sampleCount, 0));
  if (out.decoderAttached) {
    double ms = 0;
    // The mixer counts from where the stream began, so the start frame is added to get a timeline
    // frame. A stream started at frame 10 that has played 5 frames has reached frame 15.
    out.framePosition = stream->startFrame + channel->m_mixer->streamFramePosition(*channel, &ms);
    out.timeInFrameMs = ms;
  }
  return true;
}

bool CorePlayerMovies::isHeldBySound(ScriptThread& thread, ScriptThread* soundSyncTimeline) const {
  // The timeline whose sound paces the frame cycle must not wait for that same sound, or it could
  // hold itself back.
  if (&thread == soundSyncTimeline) return false;
  StreamSoundState sound;
  if (!streamSoundOf(thread, sound) || !sound.hasChannel) return false;
  if (!sound.decoderAttached || sound.ended) return false;
  if (thread.m_player != nullptr && (thread.m_player->m_loadMethodFlags & ScriptPlayer::kStreamingSoundLoad) != 0)
    return false;
  // A timeline waits while it is ahead of its sound. With the sound at frame 4 and the timeline at
  // frame 5 it is held; once the sound reaches 5 it advances again. A live channel with no samples
  // per frame gives no usable position and holds the timeline regardless.
  return sound.samplesPerFrame == 0 || (sound.framePosition < thread.m_currentFrame && !sound.catchUp);
}

// The object stays allocated because others still refer to it, but it is out of the registry and
// so no longer advances. It remains in the orphan set until retireTimeline takes it or the
// destructor detaches it.
void CorePlayerMovies::orphanTimeline(ScriptThread& thread) {
  forgetObject(thread);
  m_orphanTimelines.insert(&thread);
}

// The delete is put off because the caller may still be running inside this timeline. The pointer
// waits for the next freeRetiredTimelines.
void CorePlayerMovies::retireTimeline(ScriptThread& thread) {
  m_orphanTimelines.erase(&thread);
  m_retiredTimelines.push_back(&thread);
}

void CorePlayerMovies::freeRetiredTimelines() {
  std::vector<ScriptThread*> retired;
  // The list is swapped out before anything is deleted. A timeline that is retired while another
  // is being destroyed then lands in the emptied member and waits for the next call, instead of
  // changing the vector under the loop.
  retired.swap(m_retiredTimelines);
  for (ScriptThread* thread : retired) delete thread;
  // This has to follow the deletes, since a timeline freed just above may have been the last one
  // to name a retired movie.
  std::erase_if(m_retiredMovies,
                [this](const std::unique_ptr<ScriptPlayer>& movie) {
                  return !timelinesName(*movie) && !movie->keptByHolders();
                });
}

void CorePlayerMovies::advanceTimelines(ScriptThread* soundSyncTimeline) {
  // No timeline code runs here: the timelines retired since the last frame go.
  freeRetiredTimelines();
  NewScriptThreadListIterator it(m_threads);
  while (ScriptThread* thread = it.next()) {
    // A held timeline simply keeps its current frame for this step; the others advance regardless.
    if (!isHeldBySound(*thread, soundSyncTimeline)) advanceTimeline(*thread);
  }
}

void CorePlayerMovies::advanceTimeline(ScriptThread& thread) { thread.advanceFrame(1, false); }

void CorePlayerMovies::stopTimelineSounds() {
  NewScriptThreadListIterator it(m_threads);
  while (ScriptThread* thread = it.next()) thread->stopStreamSound();
}

void CorePlayerMovies::refreshClipEventMasks() {
  NewScriptThreadListIterator it(m_threads);
  while (ScriptThread* thread = it.next()) refreshClipEventMask(*thread);
}

bool CorePlayerMovies::sendClipEventToAll(std::uint32_t event, bool secureInput) {
  constexpr std::uint32_t kInputEvents = 0x8 | 0x10 | 0x20 | 0x40 | 0x80;
  // The context check applies only to events within the 0xF8 mask, and only when the caller asks
  // for it. With secureInput set, event 0x10 is checked while event 0x1 goes to every timeline.
  const bool checkContext = secureInput && (event & kInputEvents) != 0;
  bool handled = false;
  NewScriptThreadListIterator it(m_threads);
  while (ScriptThread* thread = it.next()) {
    if (checkContext) {
      const ScriptSecurityContext* context = m_rules->contextOfTarget(*thread);
      // A timeline whose script context cannot be found is passed over, just like one without the
      // flag.
      if (context == nullptr || !context->isExactDomainFlagSet()) continue;
    }
    // The loop does not stop at the first taker: the remaining timelines still get the event, and
    // the result says whether at least one handled it.
    if (thread->doClipEvent(event, 0, 0, nullptr)) handled = true;
  }
  return handled;
}

// runQueuedActions works off kFrameActions alone, so entries queued for the next frame do not run
// until this has moved them over. The two init lists are not touched here.
void CorePlayerMovies::joinActionLists() { m_actionLists[kFrameActions]->append(*m_actionLists[kNextFrameActions]); }

// Head first; entries queued while the list is worked off run in the same
// pass, and entries neutralised meanwhile are skipped.
void CorePlayerMovies::runQueuedActions() {
  ActionList& list = *m_actionLists[kFrameActions];
  while (ActionEntry* entry = list.takeHead()) {
    if (entry->isNeutralised()) continue;
    runAction(*entry);
  }
}

void CorePlayerMovies::runAction(const ActionEntry& entry) {
  // Entries made by queueClipEvent carry no code, so they end here without a message.
  if (entry.target == nullptr || entry.code == nullptr) return;
  const ScriptPlayer* movie = entry.target->m_player;
  // The insertion doubles as the test: it succeeds only the first time a movie is seen, so later
  // entries of that movie return silently. Timelines without a movie share the null key and thus a
  // single message, which gives the version as 0.
  if (!m_droppedActionMovies.insert(movie).second) return;
  char line[160];
  std::snprintf(line, sizeof line,
                "[actions] ActionScript 1/2 code is not run; the actions of this SWF %d movie are dropped\n",
                movie != nullptr ? static_cast<int>(movie->swfVersion()) : 0);
  vmpiDebugLog(line);
}

void CorePlayerMovies::releaseClipLoader(const ScriptPlayer* movie) {
  auto found = m_clipLoaders.find(movie);
  if (found == m_clipLoaders.end()) return;
  MovieClipLoaderEntry* entry = found->second;
  // The record leaves the map before its reference is given up, so nothing reached through
  // release() can find it there and release it twice.
  m_clipLoaders.erase(found);
  entry->release();
}

void CorePlayerMovies::adoptClipLoader(ScriptPlayer& movie, MovieClipLoaderEntry* entry) {
  // A movie that still owes an init is already on the list. It is taken off before the push below
  // so that it is not listed twice. The init owed for the earlier record is never sent, because
  // that record is released next.
  if (!movie.m_initSent) m_loadInitThreads.remove(&movie);
  releaseClipLoader(&movie);
  m_clipLoaders[&movie] = entry;
  movie.m_initSent = false;
  m_loadInitThreads.push(&movie);
}

// Each path returns true, so the base version always lets the timeline leave the list. An override
// can return false to keep it for a later frame step.
bool CorePlayerMovies::sendLoadInit(ScriptThread& thread) {
  ScriptPlayer* movie = thread.m_player;
  if (movie == nullptr || static_cast<ScriptThread*>(movie) != &thread) return true;
  auto found = m_clipLoaders.find(movie);
  if (found == m_clipLoaders.end() || movie->m_initSent) return true;
  // Nothing reads the record after its last event: it leaves the map before
  // the listeners run (they may unload the movie).
  MovieClipLoaderEntry* entry = found->second;
  m_clipLoaders.erase(found);
  // Marked before the listeners run, so that a nested call for the same movie finds nothing left
  // to send. After onLoadInit the movie may be gone, and only the record is used from there on.
  movie->m_initSent = true;
  entry->onLoadInit();
  // Gives up the reference taken over from the map. Until this point it kept the record alive
  // through its own callback.
  entry->release();
  return true;
}

void CorePlayerMovies::sendLoadInits() {
  ScriptThreadListIterator it(m_loadInitThreads);
  while (ScriptThread* thread = it.next()) {
    if (sendLoadInit(*thread)) m_loadInitThreads.remove(thread);
  }
}

// ---- MovieHost ----

void CorePlayerMovies::flagCorruptContent() { m_player.flagCorruptContent(); }
bool CorePlayerMovies::isCorruptContent() const { return m_player.m_corruptContent; }
bool CorePlayerMovies::isShuttingDown() const { return m_player.m_closing; }

CharacterObject* CorePlayerMovies::createSharedBitmapSurface(const SCharacter& bitmap) {
  PlacedBitmapServices* services = m_player.m_placedBitmapServices;
  return services != nullptr ? services->createSharedBitmapSurface(bitmap) : nullptr;
}

// Wraps the record in a PlaceInfo whose only flag is kHasCharacter, leaving matrix, colour
// transform and name at their defaults. If there is no timeline display, or it places nothing, the
// record passes to the MovieHost default so that it is still dealt with. A null record is ignored.
void CorePlayerMovies::placeBitmapRecord(ScriptThread& timeline, SCharacter* record, std::uint16_t depth) {
  if (record == nullptr) return;
  PlaceInfo info;
  info.fromTag = true;
  info.flags = PlaceInfo::kHasCharacter;
  info.character = record;
  info.depth = depth;
  // A timeline without a movie has no version of its own, so 10 is used. Leaving 0 would mark the
  // placement as not coming from a movie.
  info.swfVersion = timeline.m_player != nullptr ? timeline.m_player->swfVersion() : 10;
  // The placed object owns the record; nobody else takes it.
  if (m_timelineDisplay == nullptr || m_timelineDisplay->placeObject(timeline, info) == nullptr)
    MovieHost::placeBitmapRecord(timeline, record, depth);
}
bool CorePlayerMovies::isRootMovie(const ScriptPlayer& movie) const { return &movie == m_rootPlayer.get(); }
bool CorePlayerMovies::checkCorruptContentQuit() { return m_player.checkCorruptContentQuit(); }

ActionList* CorePlayerMovies::playerActionList(int index) {
  return index >= 0 && index < 4 ? m_actionLists[index] : nullptr;
}

void CorePlayerMovies::queueClipActions(ActionList& list, ScriptThread& thread, const std::uint8_t* actions,
                                        std::int32_t position, const ScriptSecurityContext* context) {
  // The entry is queued with no length limit and under the context the caller supplies, which may
  // differ from the one the queue rules would find for the timeline.
  list.queueAction(m_player.m_gc, *m_rules, actions, static_cast<std::uintptr_t>(position), &thread,
                   ActionEntry::kFrameActions, context, nullptr, ActionEntry::kUnbounded);
}

PlayerScriptCore* CorePlayerMovies::scriptCore() { return &m_player; }
Vxgc::GC* CorePlayerMovies::collector() const { return m_player.m_gc; }
int CorePlayerMovies::debuggerMode() const { return m_player.m_debuggerMode; }
void CorePlayerMovies::setDebuggerMode(int mode) { m_player.m_debuggerMode = mode; }
bool CorePlayerMovies::hasScriptEngine() const { return m_player.scriptEngine() != nullptr; }

const void* CorePlayerMovies::displayObjectOf(SObject* object) const {
  // The loader hooks are optional. Without them this query and the ones below answer null or
  // false, and the notifications do nothing, so callers need no check of their own.
  return m_loaderHooks != nullptr && object != nullptr ? m_loaderHooks->scriptDisplayObjectOf(object) : nullptr;
}

const void* CorePlayerMovies::parentDisplayObjectOf(SObject* object) const {
  return m_loaderHooks != nullptr && object != nullptr ? m_loaderHooks->parentScriptDisplayObjectOf(object) : nullptr;
}

bool CorePlayerMovies::isStageDisplayObject(const void* object) const {
  return m_loaderHooks != nullptr && m_loaderHooks->isStageScriptObject(object);
}

bool CorePlayerMovies::displayObjectOwnedBy(const void* object, const ScriptPlayer& movie) const {
  return m_loaderHooks != nullptr && m_loaderHooks->scriptObjectOwnedBy(object, movie);
}

void CorePlayerMovies::dispatchProgressOfDisplayObject(const void* object) {
  if (m_loaderHooks != nullptr) m_loaderHooks->rootContentProgress(object);
}

void CorePlayerMovies::loaderInfoLoadComplete(ScriptPlayer& movie) {
  if (m_loaderHooks != nullptr) m_loaderHooks->rootContentComplete(movie);
}

void CorePlayerMovies::loaderInfoIoError(ScriptPlayer& movie, std::int32_t errorId) {
  if (m_loaderHooks != nullptr) m_loaderHooks->rootContentIoError(movie, errorId);
}

// The root movie's header: the player has content, and its version rules.
void CorePlayerMovies::rootMovieHeaderRead(ScriptPlayer& movie, std::uint32_t, int, int) {
  m_player.m_hasContent = true;
  // The player takes the version and root clip from the movie itself; the frame rate and size
  // arguments are not used here.
  m_player.m_rootSwfVersion = movie.m_version;
  m_player.m_rootClip = &movie;
}

const ScriptSecurityContext* CorePlayerMovies::ModelQueueRules::contextOfTarget(ScriptThread& target) {
  // Looks up the timeline's script object in the older model and asks that for its context. With
  // no model or no object the answer is null, which makes sendClipEventToAll skip the timeline
  // when it checks contexts.
  OlderScriptModel* model = m_player.model();
  ScriptObjectBase* object = model != nullptr ? model->clipObject(m_player, &target) : nullptr;
  return object != nullptr ? object->getSecurityContext() : nullptr;
}

// ---- timelines ----

void CorePlayerMovies::sendClipEvent(ScriptThread& thread, std::uint32_t event) {
  thread.doClipEvent(event, 0, 0, nullptr);
}

// A movie with ActionScript 3 code keeps the older model when the player
// plays it as older content: loaded into a level, by an older-model loader,
// or without a loader info to report to.
bool CorePlayerMovies::isBoundToOlderScript(const ScriptThread& thread) const {
  // The order of the tests decides the outcome. The root movie is ruled out first, since it would
  // otherwise count as older content whenever it has no loader info. A level other than 0 then
  // outweighs the newer-loader flag. A timeline with no movie at all counts as older.
  const ScriptPlayer* movie = thread.m_player;
  if (movie == nullptr) return true;
  if (movie == m_rootPlayer.get()) return false;
  if (movie->m_level != 0) return true;
  if (movie->m_loadMethodFlags & ScriptPlayer::kLoadedByNewerLoader) return false;
  return !hasLoaderInfo(*movie);
}

bool CorePlayerMovies::displayShowsCharacter(const SCharacter& character) const {
  return m_timelineDisplay != nullptr && m_timelineDisplay->showsCharacter(character);
}

namespace {

// The sandbox a movie runs in: a local file's by its own choice (the
// network flag of its FileAttributes), anything else's by its context.
// Bytes handed to a Loader run in the context of the code that handed them
// over, whatever their FileAttributes say.
int movieSandbox(const ScriptPlayer& movie) {
  // Both pointers naming the same context is how bytes handed to a Loader are recognised, so this
  // test has to come before the URL is looked at.
  if (movie.m_securityContext != nullptr && movie.m_securityContext == movie.m_requesterContext)
    return movie.m_securityContext->sandboxType();
  UrlResolution url;
  url.resolve(movie.m_url.text.c_str(), nullptr, false);
  if (url.m_protocol == UrlResolution::kFile)
    return (movie.m_fileAttributes & 0x1) != 0 ? ScriptSecurityContext::kLocalWithNetwork
                                               : ScriptSecurityContext::kLocalWithFile;
  // A movie that is not a local file and has no context is treated as remote.
  return movie.m_securityContext != nullptr ? movie.m_securityContext->sandboxType() : ScriptSecurityContext::kRemote;
}

// Local-with-file and local-with-network content may not load each other.
bool mixesLocalSandboxes(int a, int b) {
  // The test is symmetric, so the order of the arguments does not matter. Two equal sandboxes, or
  // a pair in which either side is of another type, are not a mix.
  return (a == ScriptSecurityContext::kLocalWithFile && b == ScriptSecurityContext::kLocalWithNetwork) ||
         (a == ScriptSecurityContext::kLocalWithNetwork && b == ScriptSecurityContext::kLocalWithFile);
}

}  // namespace

// Returns true when the load may go on. A refusal reports its error number, marks the movie
// corrupt and sets m_refused. The sandbox test comes first, so a movie that fails both reports
// 2140 and not 2111. dispatchLoaderError does nothing for a movie without a Loader, yet the
// refusal still stands.
bool CorePlayerMovies::setUpSecurity(ScriptPlayer& movie) {
  constexpr std::int32_t kOlderScriptLoadBlocked = 2111;
  constexpr std::int32_t kLocalSandboxesMixed = 2140;
  // A Loader hears of the refusal; a level's movie is refused all the same.
  if (movie.m_requesterContext != nullptr &&
      mixesLocalSandboxes(movie.m_requesterContext->sandboxType(), movieSandbox(movie))) {
    dispatchLoaderError(movie, kLocalSandboxesMixed);
    movie.m_status = ScriptPlayer::kStatusCorrupt;
    movie.m_refused = true;
    return false;
  }
  // The load is refused only if all three conditions hold: the player disables such loads, the
  // movie is not ActionScript 3, and a newer-model Loader brought it in. If one fails, the movie
  // passes.
  if (!m_player.m_disableDud1Loading || movie.m_isActionScript3 ||
      (movie.m_loadMethodFlags & ScriptPlayer::kLoadedByNewerLoader) == 0)
    return true;
  dispatchLoaderError(movie, kOlderScriptLoadBlocked);
  movie.m_status = ScriptPlayer::kStatusCorrupt;
  movie.m_refused = true;
  return false;
}

ScriptPlayer* CorePlayerMovies::newLoaderMovie() {
  // The vector holds pointers, so the returned address stays valid when later loads make the
  // vector grow.
  m_loaderMovies.push_back(std::make_unique<ScriptPlayer>(*this));
  return m_loaderMovies.back().get();
}

bool CorePlayerMovies::hasLoaderInfo(const ScriptPlayer& movie) const {
  // Both parts are needed. Removing the hooks therefore also changes the answer of
  // isBoundToOlderScript for movies whose outcome rests on their loader info.
  return m_loaderHooks != nullptr && movie.m_loader != nullptr;
}

void CorePlayerMovies::sendOlderModelInit(ScriptPlayer& movie) {
  if (m_loaderHooks != nullptr && movie.m_loader != nullptr) m_loaderHooks->olderModelMovieInit(movie);
}

void CorePlayerMovies::dispatchLoaderError(ScriptPlayer& movie, std::int32_t errorId) {
  if (m_loaderHooks != nullptr && movie.m_loader != nullptr) m_loaderHooks->loaderError(movie, errorId);
}

// Frames count from 0, so this is the first one.
int CorePlayerMovies::gotoFirstFrame(ScriptPlayer& movie) { return movie.gotoFrame(0, true); }

int CorePlayerMovies::runPendingActions() { return m_player.pollDoActions(); }

void CorePlayerMovies::setScriptLimits(std::uint16_t maxRecursion, std::int32_t timeoutMs) {
  m_player.m_maxRecursion = maxRecursion;
  m_player.m_scriptTimeout = timeoutMs;
}

void CorePlayerMovies::queueTimelineActions(int list, ScriptThread& thread, const std::uint8_t* code,
                                            std::int32_t position, std::int32_t kind, std::int32_t length) {
  // The index is checked before the cast to the enum, because queueAction uses it on the array
  // unchecked. An index outside 0 to 3 drops the action silently.
  if (list < 0 || list > 3) return;
  queueAction(static_cast<ActionListIndex>(list), code, static_cast<std::uintptr_t>(position), &thread, kind, nullptr,
              nullptr, length);
}

bool CorePlayerMovies::queueClipEvent(ScriptThread& thread, ActionList* list, std::uint32_t event) {
  // A list given by the caller wins. Otherwise event 0x200 goes to the init actions and any other
  // event to the frame actions.
  ActionList& target = list != nullptr ? *list : *m_actionLists[event == 0x200 ? kInitActions : kFrameActions];
  // The entry's kind is the bit number of the event, so `event` should have exactly one bit set:
  // 0x10 gives 4 and 0x200 gives 9. With several bits set only the lowest would count, and 0 would
  // give 32.
  const auto index = static_cast<std::int32_t>(std::countr_zero(event));
  return target.queueAction(m_player.m_gc, *m_rules, nullptr, 0, &thread, index, nullptr, nullptr,
                            ActionEntry::kUnbounded);
}
