// net/transport/url/platform_url_stream_target.cpp: the movie a load of the
// player core goes to. The stream finds or makes it in the player's movie
// layer when it opens (or when its final URL is checked first), feeds it
// the data and ends its load with the stream's. The movie is held through
// its counted handle: a player reset may delete it while the load runs.
#include "net/transport/url/platform_url_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "net/transport/url/url_stream_security.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"

namespace {

// Kind bits whose targets this stream leaves to other consumers: a clip by
// path, a variables target, a level's variables target, a plain new movie,
// a sprite.
constexpr std::uint32_t kUnattachedKinds = 0x400 | 0x4000 | 0x80 | 0x20 | 0x100;
constexpr std::uint32_t kRootMovie = 0x8;
// Levels from here up are the player's own: nothing loads into them.
constexpr std::int32_t kFirstReservedLevel = 0x7EFFFFFD;

CorePlayerMovies* moviesOf(CorePlayer* player) {
  return player != nullptr ? dynamic_cast<CorePlayerMovies*>(player->movies()) : nullptr;
}

}  // namespace

ScriptPlayer* PlatformURLStream::targetMovie() const {
  return m_targetHandle != nullptr ? m_targetHandle->player : nullptr;
}

bool PlatformURLStream::canAttachTarget() const {
  if (moviesOf(m_corePlayer) == nullptr) return false;
  if ((m_flags & kRootMovie) != 0) return true;
  return (m_flags & kUnattachedKinds) == 0 && !m_targetPath && requesterObject() == nullptr;
}

void PlatformURLStream::attachTarget() {
  if (m_targetLooked || isClosed()) return;
  m_targetLooked = true;
  CorePlayerMovies* movies = moviesOf(m_corePlayer);
  if (movies == nullptr || !canAttachTarget()) return;
  ScriptPlayer* movie = nullptr;
  if ((m_flags & kRootMovie) != 0) {
    movie = &movies->rootPlayer();
  } else {
    // A level number; no level (an undefined target) reads as level 0.
    const std::int32_t level = m_level >= 0 ? m_level : 0;
    if (level >= kFirstReservedLevel) return;
    movie = dynamic_cast<ScriptPlayer*>(m_corePlayer->findOrCreateLevel(level, false, true));
  }
  if (movie == nullptr || isClosed()) return;
  stopEarlierLoad(*movie);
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
  movie->m_requestId = m_id;
  // Who asked for it: a local movie of the other local sandbox is refused.
  movie->m_requesterContext = m_security != nullptr ? m_security->context() : nullptr;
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

bool PlatformURLStream::targetMovieFailed() const {
  const ScriptPlayer* movie = targetMovie();
  return movie != nullptr && movie->m_status != 0;
}

std::int32_t PlatformURLStream::bytesLoaded() const {
  const ScriptPlayer* movie = targetMovie();
  return movie != nullptr ? movie->bytesReceived() : 0;
}

std::int32_t PlatformURLStream::bytesTotal() const {
  const ScriptPlayer* movie = targetMovie();
  if (movie == nullptr) return 0;
  return movie->m_bytesTotalHint > 0 ? movie->m_bytesTotalHint : std::max(movie->m_totalLength, 0);
}

void PlatformURLStream::notifyTotalLength(std::int32_t length) {
  if (isClosed()) return;
  if (ScriptPlayer* movie = targetMovie()) movie->setBytesTotal(length < 0 ? 0 : length);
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
  static_cast<void>(movie->finishStream(ok, swfVersion));
}
