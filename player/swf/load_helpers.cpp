// player/swf/load_helpers.cpp: load-time helpers of a movie.
#include "player/swf/load_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "player/core/player_script_core.h"
#include "player/core/url_variables.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_player.h"

namespace {

// Answers questions about a loading movie from its load fields and response headers, and carries
// out the side effects of the load through the movie's host. Whether the content is an image
// decides which counters older scripts read; whether the root object sits on the stage decides if
// a movie without loader info sends a progress event. Nothing is kept here between calls, but some
// functions change host or script core state as they go, and there the order of calls matters.
bool containsAttachmentWord(const char* value) {
  std::string lower(value);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("attachment") != std::string::npos;
}

bool endsWithSwfIgnoringCase(const std::string& path) {
  // Shorter paths leave first, since the tail pointer below would otherwise start before the
  // string.
  if (path.size() < 4) return false;
  const char* tail = path.c_str() + path.size() - 4;
  return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 's' &&
         std::tolower(static_cast<unsigned char>(tail[2])) == 'w' &&
         std::tolower(static_cast<unsigned char>(tail[3])) == 'f';
}

// The bytes of a loaded image received so far (64-bit count, held at the
// 32-bit limit).
double imageBytesReceived(const ScriptPlayer& movie) {
  return double(std::min<std::int64_t>(movie.bytesReceived(), INT32_MAX));
}

}  // namespace

bool holdsLoadedImage(const ScriptPlayer& movie) {
  const std::int32_t kind = movie.m_loadKind;
  return kind == ScriptPlayer::kContentJpeg || kind == ScriptPlayer::kContentPng || kind == ScriptPlayer::kContentGif;
}

double scriptBytesLoaded(const ScriptPlayer& movie) {
  if (holdsLoadedImage(movie)) return imageBytesReceived(movie);
  return std::max(movie.m_bytesLoaded, 0);
}

double scriptBytesTotal(const ScriptPlayer& movie) {
  if (holdsLoadedImage(movie)) {
    // A hint of zero or less counts as no announced length. With 5000 bytes received and no hint,
    // the total reads 0 during the load and 5000 once it is complete.
    if (movie.m_bytesTotalHint > 0) return movie.m_bytesTotalHint;
    return movie.m_loadComplete ? imageBytesReceived(movie) : 0;
  }
  return std::max(movie.m_totalLength, 0);
}

bool isAttachment(const ScriptPlayer& movie) {
  if (movie.m_networkStream == nullptr || movie.responseHeaders() == nullptr) return false;
  const char* value = movie.responseHeaders()->find("Content-Disposition");
  return value != nullptr && containsAttachmentWord(value);
}

bool checkLoadedBytesCode(ScriptPlayer& movie) {
  MovieHost& host = movie.host();
  if (!host.hasLoaderInfo(movie) || !host.loadedBytesForbidCode(movie)) return false;
  constexpr std::int32_t kCodeImportForbidden = 3015;
  host.cancelLoaderLoad(movie);
  host.forgetTimeline(movie);
  if (host.loadedFromBytesMarked(movie)) {
    // The throw leaves this function: the link goes first.
    host.clearLoaderInfo(movie);
    host.throwLoaderSecurityError(movie, kCodeImportForbidden);
    return true;
  }
  // The event goes out on the loader info, so here the link is cleared after the dispatch, the
  // reverse of the throwing branch.
  host.dispatchLoaderError(movie, kCodeImportForbidden);
  host.clearLoaderInfo(movie);
  return true;
}

bool isStageRoot(const ScriptPlayer& movie, SObject* object) {
  const MovieHost& host = movie.host();
  const void* displayObject = host.displayObjectOf(object);
  if (displayObject == nullptr) return false;
  const void* parent = host.parentDisplayObjectOf(object);
  return parent != nullptr && host.isStageDisplayObject(parent) && host.displayObjectOwnedBy(displayObject, movie);
}

void reportProgress(ScriptPlayer& movie, std::int32_t bytesLoaded) {
  MovieHost& host = movie.host();
  if (host.hasLoaderInfo(movie)) {
    host.loaderInfoBytesLoaded(movie, bytesLoaded);
    return;
  }
  // On this path bytesLoaded is not passed on: the host is given the display object alone.
  if (!host.hasScriptEngine() || !isStageRoot(movie, movie.rootObject())) return;
  host.dispatchProgressOfDisplayObject(host.displayObjectOf(movie.rootObject()));
}

void applyQueryVariables(ScriptPlayer& movie, const char* address) {
  if (address == nullptr) return;
  const char* query = std::strchr(address, '?');
  if (query == nullptr) return;
  MovieHost& host = movie.host();
  URLVariableTarget* target = host.rootVariables(movie);
  if (target == nullptr) return;
  PlayerScriptCore* core = host.scriptCore();
  ScriptSecurityContext* saved = core != nullptr ? core->m_currentSecurityContext : nullptr;
  // The early returns all come before this switch, so every return path leaves the caller's
  // context in place. Without the restore below, later script work would run under this movie's
  // context.
  if (core != nullptr) core->setCurrentSecurityContext(movie.m_securityContext);
  parseURLVariables(target, query + 1, host.usesCodePage(), movie.swfVersion(), false, false, nullptr);
  if (core != nullptr) core->setCurrentSecurityContext(saved);
}

std::string debugInfoUrl(const std::string& movieUrl) {
  if (movieUrl.rfind("res://RESOURCE_ID_", 0) == 0) return {};
  const std::size_t queryAt = movieUrl.find('?');
  std::string path = movieUrl.substr(0, queryAt);
  const std::string query = queryAt == std::string::npos ? std::string() : movieUrl.substr(queryAt);
  // The ending is tested without the query. "a.swf?x=1" becomes "a.swd?x=1" by changing one
  // letter, and "a?x=1" becomes "a.swd?x=1" by appending.
  if (endsWithSwfIgnoringCase(path))
    path.back() = 'd';
  else
    path += ".swd";
  return path + query;
}
