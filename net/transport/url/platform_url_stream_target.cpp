// net/transport/url/platform_url_stream_target.cpp: the movie a load of the
// player core goes to. The stream finds or makes it in the player's movie
// layer when it opens (or when its final URL is checked first), feeds it
// the data and ends its load with the stream's. The movie is held through
// its counted handle: a player reset may delete it while the load runs.
// Movies the stream makes for clips, sprites, plain loads and data loads
// belong to the player's movie layer, never to the stream.
#include "net/transport/url/platform_url_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "net/transport/url/url_stream_security.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"
#include "player/swf/load_helpers.h"
#include "player/swf/movie_loaders.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"

namespace {

// Kind bits of the request, as attachTarget reads them.
constexpr std::uint32_t kTargetPath = 0x400;
constexpr std::uint32_t kRootMovie = 0x8;
constexpr std::uint32_t kVariablesTarget = 0x4000;
constexpr std::uint32_t kLevelVariant0 = 0x2000;
constexpr std::uint32_t kLevelVariant1 = 0x4;
constexpr std::uint32_t kLevelVariables = 0x80;
constexpr std::uint32_t kPlainMovie = 0x20;
constexpr std::uint32_t kSprite = 0x100;
constexpr std::uint32_t kSpriteByHandle = 0x1000;
// With kSprite and a target object that is no clip: a sound object's file
// (0x1000 whole, 0x800 streamed).
constexpr std::uint32_t kSoundLoad = 0x1800;
// Levels from here up are the player's own: nothing loads into them.
constexpr std::int32_t kFirstReservedLevel = 0x7EFFFFFD;

CorePlayerMovies* moviesOf(CorePlayer* player) {
  return player != nullptr ? dynamic_cast<CorePlayerMovies*>(player->movies()) : nullptr;
}

}  // namespace

ScriptPlayer* PlatformURLStream::targetMovie() const {
  return m_targetHandle != nullptr ? m_targetHandle->player : nullptr;
}

ScriptObjectBase* PlatformURLStream::targetObject() const {
  if (ScriptObjectBase* object = requesterObject()) return object;
  // A clip reference names its clip's object while the clip lives.
  return m_requester.referencedObject();
}

bool PlatformURLStream::targetObjectGone() const {
  return m_weakRequester != nullptr && m_weakRequester->get<ScriptObjectBase>() == nullptr &&
         m_requester.object() == nullptr;
}

bool PlatformURLStream::canAttachTarget() const {
  if (moviesOf(m_corePlayer) == nullptr) return false;
  if ((m_flags & kRootMovie) != 0) return true;
  // A remoting call's reply goes to its connection.
  if ((m_flags & kRemotingCall) != 0) return false;
  // An object that is no clip takes the data itself, unless the load is
  // one of variables for it.
  const ScriptObjectBase* object = targetObject();
  if (object != nullptr && object->getThread() == nullptr && (m_flags & (kVariablesTarget | kLevelVariables)) == 0)
    return soundLoadMovie() != nullptr;
  return true;
}

ScriptPlayer* PlatformURLStream::soundLoadMovie() const {
  // A sound object's file goes to the level movie its load made for it.
  const ScriptObjectBase* object = targetObject();
  CorePlayerMovies* movies = moviesOf(m_corePlayer);
  if (movies == nullptr || object == nullptr || object->getThread() != nullptr || (m_flags & kSprite) == 0 ||
      (m_flags & kSoundLoad) == 0)
    return nullptr;
  return movies->soundLevelOf(object);
}

ScriptThread* PlatformURLStream::targetClip() const {
  if (m_targetPath) return m_corePlayer->findTargetByPath(m_targetPath->c_str(), requesterContext());
  const ScriptObjectBase* object = targetObject();
  return object != nullptr ? object->getThread() : nullptr;
}

ScriptSecurityContext* PlatformURLStream::requesterContext() const {
  return m_security != nullptr ? m_security->context() : nullptr;
}

ScriptPlayer* PlatformURLStream::getLevelMovie(std::int32_t level) const {
  // No level (an undefined target) reads as level 0.
  if (level < 0) level = 0;
  if (level >= kFirstReservedLevel) return nullptr;
  return dynamic_cast<ScriptPlayer*>(m_corePlayer->findOrCreateLevel(level, false, true));
}

ScriptPlayer* PlatformURLStream::movieForClip(CorePlayerMovies& movies, ScriptThread* clip) const {
  if (clip == nullptr) return nullptr;
  // The main timeline of a level's movie stands for the level.
  ScriptPlayer* owner = clip->m_player;
  if (owner != nullptr && static_cast<ScriptThread*>(owner) == clip &&
      CorePlayerMovies::findLevel(&movies.rootPlayer(), owner->m_level) == owner)
    return getLevelMovie(owner->m_level);
  return movies.newMovieForObject(*clip);
}

ScriptPlayer* PlatformURLStream::dataLoader(CorePlayerMovies& movies) const {
  LoadTarget target;
  ScriptAtom value;
  ScriptObjectBase* object = targetObject();
  if (object != nullptr && object->getThread() == nullptr) {
    // A script object takes the text itself ("onData").
    target.kind = LoadTarget::Kind::kObject;
    target.object = object;
    // The loader holds the object itself, whoever runs now.
    value = ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject);
  } else if (m_targetPath || object != nullptr) {
    // Variables for a clip: it must be there now; its path names it when
    // they arrive.
    ScriptThread* clip = targetClip();
    OlderScriptModel* model = m_corePlayer->model();
    std::string path;
    if (clip == nullptr || model == nullptr || !model->clipTargetPath(*m_corePlayer, clip, '.', path) || path.empty())
      return nullptr;
    target.kind = LoadTarget::Kind::kPath;
    target.path = path;
  } else {
    target.kind = LoadTarget::Kind::kLevel;
    target.level = m_level >= 0 ? m_level : 0;
    if (target.level >= kFirstReservedLevel) return nullptr;
  }
  return movies.newDataLoader(value, target);
}

ScriptPlayer* PlatformURLStream::netStreamLoader(CorePlayerMovies& movies, NetStreamDataSink& sink) const {
  ScriptObjectBase* object = targetObject();
  // The loader holds the stream's object while the file loads.
  NetStreamFileLoader* loader =
      movies.newNetStreamFileLoader(ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject), &sink);
  loader->m_rootPlacement = ScriptPlayer::RootPlacement::kNowhere;
  sink.adoptLoader(*loader);
  return loader;
}

ScriptPlayer* PlatformURLStream::findTargetMovie(CorePlayerMovies& movies) {
  // A target object that has gone names nothing: reading it as a level
  // would load into level 0.
  if (targetObjectGone()) return nullptr;
  const std::uint32_t flags = m_flags;
  const bool clipTarget = m_targetPath || targetObject() != nullptr;
  if ((flags & kTargetPath) != 0)
    return clipTarget ? movieForClip(movies, targetClip()) : getLevelMovie(m_level);
  if ((flags & kRootMovie) != 0) return &movies.rootPlayer();
  if ((flags & kVariablesTarget) != 0) {
    // A network stream's file goes to the stream's file source.
    if (NetStreamDataSink* sink = NetStreamDataSink::find(targetObject())) return netStreamLoader(movies, *sink);
    return dataLoader(movies);
  }
  if (ScriptPlayer* sound = soundLoadMovie()) return sound;
  if ((flags & (kLevelVariant0 | kLevelVariant1)) != 0) return getLevelMovie(m_level);
  if ((flags & kLevelVariables) != 0) return dataLoader(movies);
  if ((flags & kPlainMovie) != 0) return movies.newMovie();
  if ((flags & kSprite) != 0) {
    // Without a sprite this is an imported library: its target names the
    // import's number as a level, and taking that level's movie would load
    // the first library over the root movie. It gets a movie of its own.
    ScriptPlayer* movie = (flags & kSpriteByHandle) != 0 ? movieForClip(movies, targetClip()) : movies.newMovie();
    if (movie != nullptr && m_domainEnv != nullptr) movie->setContentEnv(m_domainEnv);
    return movie;
  }
  if (clipTarget) return movieForClip(movies, targetClip());
  return getLevelMovie(m_level);
}

bool PlatformURLStream::willLoadIntoClip(const void* clip) {
  if (clip == nullptr || m_targetLooked || isClosed() || !canAttachTarget() || targetObjectGone()) return false;
  // The kinds for which findTargetMovie takes the movie of a clip.
  const std::uint32_t flags = m_flags;
  const bool clipTarget = m_targetPath || targetObject() != nullptr;
  bool intoClip = clipTarget;
  if ((flags & kTargetPath) == 0) {
    if ((flags & (kRootMovie | kVariablesTarget | kLevelVariant0 | kLevelVariant1 | kLevelVariables | kPlainMovie)) != 0)
      intoClip = false;
    else if ((flags & kSprite) != 0)
      intoClip = (flags & kSpriteByHandle) != 0;
  }
  return intoClip && static_cast<const void*>(targetClip()) == clip;
}

void PlatformURLStream::attachTarget() {
  if (m_targetLooked || isClosed()) return;
  m_targetLooked = true;
  CorePlayerMovies* movies = moviesOf(m_corePlayer);
  if (movies == nullptr || !canAttachTarget()) return;
  ScriptPlayer* movie = findTargetMovie(*movies);
  if (movie == nullptr || isClosed()) return;
  stopEarlierLoad(*movie);
  if (movie->m_requestId != m_id) {
    // What an earlier load held back for its decision, and the requester
    // its check recorded, are not this load's.
    movie->m_holdState = 0;
    movie->m_heldData.clear();
    movie->m_completePending = false;
    movie->m_checkedRequester = nullptr;
  }
  m_targetHandle = movie->getHandle();
  m_targetHandle->addRef();
  m_scriptPlayer = movie;
  // The URLs the movie is known by: the content URL, resolved against the
  // player's base, for both when the request gives one.
  const char* requested = m_requestURL.m_url.text();
  if (m_contentURL) {
    UrlResolution content;
    m_corePlayer->resolveMovieURL(content, m_contentURL->c_str(), nullptr, true);
    const char* text = content.m_url.text() != nullptr ? content.m_url.text() : m_contentURL->c_str();
    movie->m_url.text = text;
    movie->m_requestUrl.text = text;
  } else {
    const char* current = m_url.m_url.text();
    movie->m_url.text = current != nullptr ? current : "";
    movie->m_requestUrl.text = requested != nullptr ? requested : "";
  }
  // The third: the request resolved against the player's base, when the
  // player's own URL is known and is not the request's.
  const char* own = m_corePlayer->m_movieURL.m_url.text();
  if (own != nullptr && *own != 0 && requested != nullptr && std::strcmp(own, requested) != 0) {
    UrlResolution base;
    m_corePlayer->resolveMovieURL(base, requested, nullptr, true);
    movie->m_baseUrl.text = base.m_url.text() != nullptr ? base.m_url.text() : requested;
  } else {
    movie->m_baseUrl.text.clear();
  }
  movie->m_requestId = m_id;
  // Who asked for it: a local movie of the other local sandbox is refused.
  movie->m_requesterContext = requesterContext();
  // Same-host loads: the movie's script object, when the older model has
  // made one, acts for the requester, also once the content's header is
  // read. Other loads leave the object to the content's own context.
  movie->m_scriptContextFromRequester = false;
  if (m_security != nullptr && m_security->kind() == UrlStreamSecurity::kSameHost) {
    OlderScriptModel* model = m_corePlayer->model();
    if (ScriptObjectBase* object = model != nullptr ? model->findClipObject(*m_corePlayer, movie) : nullptr) {
      object->setSecurityContext(m_security->context());
      movie->m_scriptContextFromRequester = m_security->context() != nullptr;
    }
  }
}

void PlatformURLStream::stopEarlierLoad(const ScriptPlayer& movie) {
  if (movie.m_requestId == 0 || movie.m_requestId == m_id || m_corePlayer == nullptr ||
      m_corePlayer->m_asyncManager == nullptr)
    return;
  auto* earlier = dynamic_cast<PlatformURLStream*>(m_corePlayer->m_asyncManager->findByID(movie.m_requestId));
  if (earlier != nullptr && earlier != this && earlier->targetMovie() == &movie) earlier->closeOperation();
}

std::string PlatformURLStream::targetCheckText(const char* url) const {
  std::string text = url != nullptr ? url : "";
  if (m_contentURL) return *m_contentURL;
  const ScriptPlayer* movie = targetMovie();
  if (movie == nullptr) return text;
  // The query the movie was requested with stays with it.
  const std::string& requested = movie->m_requestUrl.text;
  const std::size_t query = requested.find('?');
  if (query != std::string::npos) text = text.substr(0, text.find('?')) + requested.substr(query);
  // An archive's inner address names the archive.
  if (text.compare(0, 6, "mhtml:") == 0) text = text.substr(6, text.find('!') == std::string::npos ? std::string::npos : text.find('!') - 6);
  return text;
}

void PlatformURLStream::recordTargetFinalURL(const char* url) {
  ScriptPlayer* movie = targetMovie();
  if (movie == nullptr || url == nullptr) return;
  // The first approval of the load names the requester; redirects keep it.
  if (movie->m_checkedRequester == nullptr) movie->m_checkedRequester = requesterContext();
  const std::string& asked = movie->m_requestUrl.text;
  movie->m_finalUrl.text = url;
  movie->m_finalUrlSameOrigin = asked == url || CorePlayer::isRedirectAllowed(url, asked.c_str());
  movie->m_finalUrlRecorded = true;
}

void PlatformURLStream::setResponseHeaders(const HttpHeaders& headers) {
  m_httpHeaders = std::make_unique<HttpHeaders>(headers);
  if (ScriptPlayer* movie = targetMovie()) movie->setResponseHeaders(std::make_unique<MovieResponseHeaders>(headers));
}

void PlatformURLStream::startTargetMovieLoad() {
  ScriptPlayer* movie = targetMovie();
  if (movie == nullptr) return;
  movie->m_networkStream = this;
  takeTargetSecurity(*movie);
}

void PlatformURLStream::takeTargetSecurity(ScriptPlayer& movie) {
  // Content is known by its own URL: a movie from elsewhere must not run
  // with its requester's rights, nor keep those of what it held before.
  UrlResolution url;
  url.resolve(movie.m_url.text.c_str(), nullptr, false);
  ScriptSecurityContext* own = m_corePlayer != nullptr ? m_corePlayer->securityContextForURL(url) : nullptr;
  movie.m_securityContext = own != nullptr ? own : (m_security != nullptr ? m_security->context() : nullptr);
}

bool PlatformURLStream::handOverMovieClipLoader(MovieClipLoaderEntry* entry) {
  ScriptPlayer* movie = targetMovie();
  CorePlayerMovies* movies = moviesOf(m_corePlayer);
  if (movie == nullptr || movies == nullptr || entry == nullptr) return false;
  movies->adoptClipLoader(*movie, entry);
  return true;
}

bool PlatformURLStream::targetMovieFailed() const {
  const ScriptPlayer* movie = targetMovie();
  return movie != nullptr && movie->m_status != 0;
}

// The counts a clip loader's progress reports: those its getLoadProgress
// reads for the loading movie.
std::int32_t PlatformURLStream::bytesLoaded() const {
  const ScriptPlayer* movie = targetMovie();
  return movie != nullptr ? std::int32_t(scriptBytesLoaded(*movie)) : 0;
}

std::int32_t PlatformURLStream::bytesTotal() const {
  const ScriptPlayer* movie = targetMovie();
  return movie != nullptr ? std::int32_t(scriptBytesTotal(*movie)) : 0;
}

void PlatformURLStream::notifyTotalLength(std::int64_t length) {
  if (isClosed()) return;
  // A movie's counts are 32-bit (its header's length is): held there.
  if (ScriptPlayer* movie = targetMovie()) movie->setBytesTotal(std::int32_t(std::clamp<std::int64_t>(length, 0, INT32_MAX)));
  URLStream::notifyTotalLength(length);
}

void PlatformURLStream::deliverData(const std::uint8_t* bytes, std::int32_t length) {
  ScriptPlayer* movie = targetMovie();
  if (movie == nullptr || length <= 0) return;
  movie->streamData(bytes, length);
}

void PlatformURLStream::completeTargetMovie() { completeLoader(true, m_corePlayer != nullptr ? m_corePlayer->getSwfVersion() : m_swfVersion); }

void PlatformURLStream::completeLoader(bool ok, std::int32_t swfVersion) {
  ScriptPlayer* movie = targetMovie();
  if (movie == nullptr) return;
  // A movie without a source URL takes the request's.
  if (movie->m_url.text.empty()) {
    const char* requested = m_requestURL.m_url.text();
    if (requested != nullptr) movie->m_url.text = requested;
  }
  if (movie->m_networkStream == this) movie->m_networkStream = nullptr;
  // A failed stream ends the load itself: no decision holds it any more.
  // One that read all its data while the decision on its URL still waits
  // (a local file is read at once) leaves the movie holding that data and
  // its end: the answer lets it go on or stop (goOn).
  if (!ok && movie->m_requestId == m_id && movie->m_holdState == ScriptPlayer::kHoldForPermission)
    movie->m_holdState = 0;
  static_cast<void>(movie->finishStream(ok, swfVersion));
}
