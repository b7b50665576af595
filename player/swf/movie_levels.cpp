// player/swf/movie_levels.cpp: the player's movies by level (the root movie
// and the movies that follow it, the movies of other levels), unloading them
// all on reset, the movies loaders need, and the "$version" variable of the
// older script model.
#include <algorithm>
#include <cassert>
#include <memory>
#include <vector>

#include "gc/gc.h"
#include "gc/gc_roots.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/swf/action_list.h"
#include "player/swf/movie_loaders.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "player/swf/sound_channel.h"
#include "player/swf/timeline_display.h"

void ScriptPlayer::setLoadTargetValue(const ScriptAtom& value) {
  if (loadTargetValue().unwrapped() == value.unwrapped()) return;
  Vxgc::GC* gc = host().collector();
  if (gc == nullptr) return;
  if (!m_loadTargetValue) m_loadTargetValue = std::make_unique<LoadTargetValue>(gc);
  RCScriptAtom::writeBarrier(gc, nullptr, &m_loadTargetValue->value, value);
}

ScriptAtom ScriptPlayer::loadTargetValue() const {
  return m_loadTargetValue ? m_loadTargetValue->value.get() : ScriptAtom();
}

void ScriptPlayer::setSoundListener(ScriptObjectBase* object) {
  if (object == nullptr) {
    m_soundListener.reset();
    return;
  }
  Vxgc::GC* gc = host().collector();
  if (gc == nullptr) return;
  if (!m_soundListener) m_soundListener = std::make_unique<SoundListener>(gc);
  m_soundListener->ref = gc->getWeakRef(object);
}

ScriptObjectBase* ScriptPlayer::soundListener() const {
  return m_soundListener && m_soundListener->ref != nullptr ? m_soundListener->ref->get<ScriptObjectBase>() : nullptr;
}

namespace {

// An ActionScript 3 movie that leaves: off the stage, its data and tables
// dropped (the object can load again).
void unloadMovie(CorePlayerMovies& movies, ScriptPlayer& movie) {
  if (TimelineDisplay* display = movies.timelineDisplay()) display->removeMovieRoot(movie);
  movie.reset();
}

}  // namespace

ScriptPlayer* CorePlayerMovies::findLevel(ScriptPlayer* first, std::int32_t level) {
  for (ScriptPlayer* movie = first; movie != nullptr; movie = movie->m_nextMovie) {
    if (movie->m_level == level) return movie;
  }
  return nullptr;
}

ScriptThread* CorePlayerMovies::levelRoot(std::int32_t level) { return findLevel(m_rootPlayer.get(), level); }

ScriptThread* CorePlayerMovies::findOrCreateLevel(std::int32_t level, bool keepContent, bool allowEmpty) {
  // Levels from here up are the player's own (the global builder's among them).
  constexpr std::int32_t kFirstReservedLevel = 0x7EFFFFFD;
  if (level >= kFirstReservedLevel && !allowEmpty) return nullptr;
  if (level == 0 && !m_player.m_hasContent && !allowEmpty && !m_player.m_closing) return nullptr;
  // A new movie for level 0 replaces the content: the player starts afresh.
  if (level == 0 && m_player.m_hasContent && !keepContent && !m_player.m_resetting) m_player.resetPlayer(false);
  if (ScriptPlayer* found = findLevel(m_rootPlayer.get(), level)) {
    if (keepContent) return found;
    // Clearing a movie frees its characters, whose fonts text lines may
    // still read: such a movie leaves the level and a new one takes it.
    if (!found->keptByHolders() || found == m_rootPlayer.get()) {
      found->reset();
      return found;
    }
    for (ScriptPlayer* before = m_rootPlayer.get(); before->m_nextMovie != nullptr; before = before->m_nextMovie) {
      if (before->m_nextMovie != found) continue;
      before->m_nextMovie = found->m_nextMovie;
      found->m_nextMovie = nullptr;
      dropMovie(std::unique_ptr<ScriptPlayer>(found));
      break;
    }
  }
  auto* movie = new ScriptPlayer(*this);
  movie->m_level = level;
  movie->m_nextMovie = m_rootPlayer->m_nextMovie;
  m_rootPlayer->m_nextMovie = movie;
  return movie;
}

void CorePlayerMovies::unloadLevel(std::int32_t level) {
  if (level == 0) return;
  for (ScriptPlayer* before = m_rootPlayer.get(); before->m_nextMovie != nullptr; before = before->m_nextMovie) {
    ScriptPlayer* movie = before->m_nextMovie;
    if (movie->m_level != level) continue;
    before->m_nextMovie = movie->m_nextMovie;
    movie->m_nextMovie = nullptr;
    dropMovie(std::unique_ptr<ScriptPlayer>(movie));
    return;
  }
}

void CorePlayerMovies::retireLevel(std::int32_t level) {
  if (level == 0) return;
  for (ScriptPlayer* before = m_rootPlayer.get(); before->m_nextMovie != nullptr; before = before->m_nextMovie) {
    ScriptPlayer* movie = before->m_nextMovie;
    if (movie->m_level != level) continue;
    before->m_nextMovie = movie->m_nextMovie;
    movie->m_nextMovie = nullptr;
    std::unique_ptr<ScriptPlayer> owned(movie);
    if (TimelineDisplay* display = timelineDisplay()) display->removeMovieRoot(*owned);
    forgetMovie(*owned);
    forgetObject(*owned);
    owned->dropHandle();
    // Freed by the frame step once no timeline names it.
    m_retiredMovies.push_back(std::move(owned));
    return;
  }
}

std::int32_t CorePlayerMovies::levelOfMainTimeline(ScriptThread& timeline) {
  ScriptPlayer* movie = timeline.m_player;
  if (movie == nullptr || static_cast<ScriptThread*>(movie) != &timeline) return -1;
  return findLevel(m_rootPlayer.get(), movie->m_level) == movie ? movie->m_level : -1;
}

void CorePlayerMovies::unloadClip(ScriptThread& clip) {
  if ((clip.m_flags & ScriptThread::kFrozen) != 0 || clip.isMovieTimeline()) return;
  for (const std::unique_ptr<ScriptPlayer>& kept : m_loaderMovies) {
    ScriptPlayer& movie = *kept;
    if (movie.m_rootPlacement != ScriptPlayer::RootPlacement::kInTargetClip ||
        movie.loadTargetValue().getThread() != &clip)
      continue;
    // A load still feeding the movie ends: what it brings would show in
    // the clip again.
    if (m_player.m_asyncManager != nullptr) m_player.m_asyncManager->closeForScriptPlayer(&movie, false);
    unloadLoaderMovie(movie);
    break;
  }
  // So does one asked for earlier whose stream has not reached its movie
  // yet: it would fill the clip once it opens.
  if (m_player.m_asyncManager != nullptr) m_player.m_asyncManager->closeForTargetClip(&m_player, &clip);
  // The clip's own content goes too: what loads shows in its place, and its
  // timeline stops so that it does not place its frames again.
  clip.stopPlaying();
  if (TimelineDisplay* display = timelineDisplay()) display->clearTimelineObjects(clip);
}

ScriptPlayer* CorePlayerMovies::newLayerMovie(std::int32_t level) {
  auto* movie = new ScriptPlayer(*this);
  movie->m_levelMovie = true;
  movie->m_level = level;
  movie->m_nextMovie = m_layers;
  m_layers = movie;
  return movie;
}

void CorePlayerMovies::unloadAllMovies() {
  // Loads of text and variables still under way end without their data.
  dropDataLoaders();
  // Their roots sit inside the trees of the movies below: they leave first.
  while (!m_loaderMovies.empty()) {
    std::unique_ptr<ScriptPlayer> movie = std::move(m_loaderMovies.back());
    m_loaderMovies.pop_back();
    if (m_loaderHooks != nullptr && movie->m_loader != nullptr) m_loaderHooks->loaderMovieDropped(*movie);
    movie->m_loader = nullptr;
    dropMovie(std::move(movie));
  }
  while (ScriptPlayer* next = m_rootPlayer->m_nextMovie) {
    m_rootPlayer->m_nextMovie = next->m_nextMovie;
    next->m_nextMovie = nullptr;
    dropMovie(std::unique_ptr<ScriptPlayer>(next));
  }

  ScriptPlayer& root = *m_rootPlayer;
  if (!root.m_isActionScript3 || m_player.m_closing || m_player.m_corruptContent) {
    unloadMovie(*this, root);
  } else {
    if (TimelineDisplay* display = timelineDisplay()) display->removeMovieRoot(root);
    std::unique_ptr<ScriptPlayer> old = std::move(m_rootPlayer);
    m_rootPlayer = std::make_unique<ScriptPlayer>(*this);
    m_rootPlayer->m_level = old->m_level;
    dropMovie(std::move(old));
    if (TimelineDisplay* display = timelineDisplay()) display->attachRootMovie(*m_rootPlayer);
  }
  m_player.m_activeMovie = m_rootPlayer.get();
  m_player.m_activeMovieVersion = m_rootPlayer->swfVersion();
  // The root, fresh or unloaded, has shown nothing of what it loads next.
  m_firstFrameShown = false;

  // Every layer goes: a layer has nothing to keep once its movie unloads.
  while (ScriptPlayer* layer = m_layers) {
    m_layers = layer->m_nextMovie;
    layer->m_nextMovie = nullptr;
    dropMovie(std::unique_ptr<ScriptPlayer>(layer));
  }
  m_player.m_pointerHidden = false;
}

void CorePlayerMovies::dropMovie(std::unique_ptr<ScriptPlayer> movie) {
  // Off the stage first, so that no display object on it keeps pointing at
  // the movie (the timelines of the clips it showed go with them).
  if (TimelineDisplay* display = timelineDisplay()) display->removeMovieRoot(*movie);
  forgetMovie(*movie);
  const bool named = timelinesName(*movie);
  if (!named && !movie->keptByHolders()) return;
  // Kept only for its data, the movie is as silent as a freed one, and it
  // lets go of its root content's LoaderInfo as a reset does: that content
  // may hold the very text lines that keep the movie, and the movie would
  // then keep itself for ever.
  if (!named) {
    if (SoundMixer* mixer = soundMixer()) mixer->stopMovieSounds(movie.get());
    if (movie->rootLoaderInfo() != nullptr) movie->setRootLoaderInfo(nullptr);
  }
  // A clip a script took off the display list plays on through the movie's
  // frames and its shapes draw the movie's characters, and text lines may
  // still draw with its fonts: the movie is kept whole, but nothing reaches
  // it as a movie of the player any more.
  forgetObject(*movie);
  movie->dropHandle();
  m_retiredMovies.push_back(std::move(movie));
}

bool CorePlayerMovies::timelinesName(const ScriptPlayer& movie) const {
  auto names = [&movie](const ScriptThread* thread) {
    return thread != nullptr && thread->m_player == &movie && thread != static_cast<const ScriptThread*>(&movie);
  };
  for (std::uint32_t i = 0; i < m_threads.length(); ++i) {
    if (names(m_threads.slot(i))) return true;
  }
  return std::any_of(m_orphanTimelines.begin(), m_orphanTimelines.end(), names) ||
         std::any_of(m_retiredTimelines.begin(), m_retiredTimelines.end(), names);
}

void CorePlayerMovies::clearActionLists() {
  for (ActionList* list : m_actionLists) list->clear();
}

// The player's references to a movie that goes: the root movie becomes the
// active and the executing one again (none when the root itself goes).
void CorePlayerMovies::forgetMovie(ScriptPlayer& movie) {
  ScriptPlayer* root = m_rootPlayer.get() != &movie ? m_rootPlayer.get() : nullptr;
  if (m_player.m_activeMovie == static_cast<const void*>(&movie)) {
    m_player.m_activeMovie = root;
    m_player.m_activeMovieVersion = root != nullptr ? root->swfVersion() : 0;
    m_player.m_activeMovieContext = root != nullptr ? root->m_securityContext : nullptr;
  }
  if (m_player.m_executingMovie == static_cast<const void*>(&movie)) m_player.m_executingMovie = root;
  if (m_player.m_rootClip == static_cast<ScriptThread*>(&movie)) m_player.m_rootClip = nullptr;
}

bool CorePlayerMovies::unloadLoaderMovie(ScriptPlayer& movie) {
  if (!movie.keptByHolders()) {
    unloadMovie(*this, movie);
    return true;
  }
  // Clearing the movie would free its characters, whose fonts text lines
  // may still read: it leaves the list whole and retires.
  const auto found = std::find_if(m_loaderMovies.begin(), m_loaderMovies.end(),
                                  [&movie](const std::unique_ptr<ScriptPlayer>& m) { return m.get() == &movie; });
  assert(found != m_loaderMovies.end() && "a loader movie is listed");
  std::unique_ptr<ScriptPlayer> owned = std::move(*found);
  m_loaderMovies.erase(found);
  if (m_loaderHooks != nullptr && owned->m_loader != nullptr) m_loaderHooks->loaderMovieDropped(*owned);
  owned->m_loader = nullptr;
  dropMovie(std::move(owned));
  return false;
}

ScriptPlayer* CorePlayerMovies::newMovieForObject(ScriptThread& clip) {
  OlderScriptModel* model = m_player.model();
  ScriptObjectBase* object = model != nullptr ? model->clipObject(m_player, &clip) : nullptr;
  if (object == nullptr) return nullptr;
  for (const std::unique_ptr<ScriptPlayer>& kept : m_loaderMovies) {
    ScriptPlayer& movie = *kept;
    const bool sameClip = movie.loadTargetValue().getThread() == &clip;
    if (movie.m_rootPlacement != ScriptPlayer::RootPlacement::kInTargetClip || !sameClip) continue;
    if (unloadLoaderMovie(movie)) return &movie;
    break;  // retired: a new movie takes the clip
  }
  ScriptPlayer* movie = newLoaderMovie();
  movie->m_rootPlacement = ScriptPlayer::RootPlacement::kInTargetClip;
  // A reference to the clip, whoever runs now: it names no timeline once
  // the clip has gone.
  const ScriptAtom value =
      ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object->getStrongHandle()) | ScriptAtom::kTagClip);
  movie->setLoadTargetValue(value);
  return movie;
}

ScriptPlayer* CorePlayerMovies::newMovie() {
  ScriptPlayer* movie = newLoaderMovie();
  movie->m_rootPlacement = ScriptPlayer::RootPlacement::kNowhere;
  return movie;
}

ScriptPlayer* CorePlayerMovies::newDataLoader(const ScriptAtom& targetValue, const LoadTarget& target) {
  // Handles of loaders that have ended go first: the list holds only loads
  // under way.
  std::erase_if(m_dataLoaders, [](ScriptPlayerHandle* handle) {
    if (handle->player != nullptr) return false;
    handle->release();
    return true;
  });
  ScriptPlayer* loader = newScriptPlayer(targetValue);
  loader->m_rootPlacement = ScriptPlayer::RootPlacement::kNowhere;
  loader->setLoadTarget(target);
  ScriptPlayerHandle* handle = loader->getHandle();
  handle->addRef();
  m_dataLoaders.push_back(handle);
  return loader;
}

void CorePlayerMovies::dropDataLoaders() {
  std::vector<ScriptPlayerHandle*> loaders = std::move(m_dataLoaders);
  m_dataLoaders.clear();
  for (ScriptPlayerHandle* handle : loaders) {
    if (ScriptPlayer* loader = handle->player) {
      forgetMovie(*loader);
      delete loader;
    }
    handle->release();
  }
}

ScriptPlayer* CorePlayerMovies::newScriptPlayer(const ScriptAtom& target) {
  auto* movie = new ScriptPlayer(*this);
  movie->setLoadTargetValue(target);
  return movie;
}

DebugInfoLoader* CorePlayerMovies::newDebugInfoLoader(const ScriptAtom& target) {
  auto* loader = new DebugInfoLoader(*this);
  loader->setLoadTargetValue(target);
  // Also when the target was already held: the loader takes its own
  // reference on the handle of the movie whose timeline the target names.
  if (ScriptThread* timeline = target.getThread(); timeline != nullptr && timeline->m_player != nullptr)
    loader->holdDebuggedMovie(timeline->m_player->getHandle());
  return loader;
}

NetStreamFileLoader* CorePlayerMovies::newNetStreamFileLoader(const ScriptAtom& target, NetStreamDataSink* stream) {
  auto* loader = new NetStreamFileLoader(*this, stream);
  loader->setLoadTargetValue(target);
  return loader;
}

PolicyFileLoader* CorePlayerMovies::newPolicyFileLoader(PolicyRequester* requester) {
  return new PolicyFileLoader(*this, requester);
}

ApplicationLoader* CorePlayerMovies::newApplicationLoader(std::uint8_t kind) {
  auto* loader = new ApplicationLoader(*this);
  loader->m_kind = kind;
  return loader;
}

void CorePlayerMovies::setVersionVariable(ScriptPlayer& movie) {
  OlderScriptModel* model = m_player.model();
  ScriptObjectBase* object = model != nullptr ? model->clipObject(m_player, &movie) : nullptr;
  if (object == nullptr) return;
  ScriptSecurityContext* saved = m_player.m_currentSecurityContext;
  m_player.setCurrentSecurityContext(movie.m_securityContext);
  ScriptAtom value;
  m_player.newStringAtomForVersion(value, m_player.platformVersionText().c_str(), movie.swfVersion());
  object->setMember(m_player.names().constant("$version"), value, 0);
  m_player.setCurrentSecurityContext(saved);
}

namespace {

// Identities the player core holds are the addresses of movies.
ScriptPlayer* movieOf(const void* identity) { return static_cast<ScriptPlayer*>(const_cast<void*>(identity)); }

bool holdsCode(const ScriptPlayer* movie, const void* code) {
  const std::uint8_t* data = movie->buffer();
  if (data == nullptr) return false;
  const auto* at = static_cast<const std::uint8_t*>(code);
  return at >= data && at < data + movie->bufferCapacity();
}

}  // namespace

ScriptPlayerHandle* CorePlayerMovies::holdMovie(const void* movie) {
  if (movie == nullptr) return nullptr;
  ScriptPlayerHandle* handle = movieOf(movie)->getHandle();
  handle->addRef();
  return handle;
}

const void* CorePlayerMovies::heldMovie(ScriptPlayerHandle* handle) {
  return handle != nullptr ? static_cast<const void*>(handle->player) : nullptr;
}

void CorePlayerMovies::releaseMovie(ScriptPlayerHandle* handle) {
  if (handle != nullptr) handle->release();
}

std::int32_t CorePlayerMovies::movieSwfVersion(const void* movie) {
  return movie != nullptr ? movieOf(movie)->swfVersion() : 0;
}

ScriptSecurityContext* CorePlayerMovies::movieSecurityContext(const void* movie) {
  return movie != nullptr ? movieOf(movie)->scriptSecurityContext() : nullptr;
}

const void* CorePlayerMovies::movieHoldingCode(const void* code) {
  if (code == nullptr) return nullptr;
  if (const void* active = m_player.m_activeMovie; active != nullptr && holdsCode(movieOf(active), code)) return active;
  for (ScriptPlayer* movie = m_rootPlayer.get(); movie != nullptr; movie = movie->m_nextMovie)
    if (holdsCode(movie, code)) return movie;
  return nullptr;
}
