// player/core/url_stream.cpp: the request rules every URL stream shares (the
// method of a request and of its redirects, the referrer rule, the final-URL
// path check) and what the base makes of a load's notifications for the
// older model's movie clip loaders and the player core's failure step.
#include "player/core/url_stream.h"

#include <strings.h>

#include <cstring>

#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/script_object_base.h"

namespace {

// Null text matches no prefix, so callers may pass a URL that was never set. The comparison stops
// at the prefix's length, and whatever follows in text is ignored.
bool startsWithIgnoringCase(const char* text, const char* prefix) {
  return text != nullptr && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

bool equalsIgnoringCase(const std::string& text, const char* other) {
  return strcasecmp(text.c_str(), other) == 0;
}

}  // namespace

// Copies a request into the stream and settles the method and body together, since each depends on
// the other. An explicit GET discards the body; a method other than GET and POST is kept as
// written.
void URLStream::setup(const Request& request) {
  m_url = request.url;
  m_requestURL = request.url;
  // Null becomes an empty optional, which keeps "not given" distinct from an empty string and
  // avoids building a std::string from null. The headers and user agent below follow the same
  // rule.
  m_contentURL = request.contentURL != nullptr ? std::optional<std::string>(request.contentURL) : std::nullopt;
  m_domainEnv = request.domainEnv;

  const bool askedGet = request.method != nullptr && strcasecmp(request.method, "GET") == 0;
  bool rawBody = false;
  // Cleared first so that a second setup without a body cannot send the previous one.
  m_postData.clear();
  m_hasPostData = false;
  if (!askedGet && request.body != nullptr) {
    // Length 0: the body is a C string.
    const std::size_t length = request.bodyLength != 0 ? request.bodyLength
                                                       : std::strlen(reinterpret_cast<const char*>(request.body));
    m_postData.assign(request.body, request.body + length);
    m_hasPostData = true;
    rawBody = request.bodyLength != 0;
  }
  m_requestHeaders =
      request.requestHeaders != nullptr ? std::optional<std::string>(request.requestHeaders) : std::nullopt;

  const bool askedPost = request.method != nullptr && strcasecmp(request.method, "POST") == 0;
  if (request.method != nullptr && !askedGet && !askedPost) {
    m_method = request.method;
  } else {
    // A body with an explicit length makes the request a POST whatever the compatibility version,
    // even when no method was named. A request that merely asks for POST gets it only above
    // kLastGetOnlyCompatibility; otherwise it goes out as GET.
    const bool post = (m_compatibilityVersion > kLastGetOnlyCompatibility && askedPost) || rawBody;
    m_method = post ? "POST" : "GET";
  }
  m_userAgent = request.userAgent != nullptr ? std::optional<std::string>(request.userAgent) : std::nullopt;

  m_manageCookies = request.manageCookies;
  m_followRedirects = request.followRedirects;
  m_useCache = request.useCache;
  m_cacheResponse = request.cacheResponse;
  m_idleTimeout = request.idleTimeout;
  m_authenticate = request.authenticate;
  m_synchronous = request.synchronous;
  m_reportStatus = request.reportStatus;
  m_flags = request.flags;
  m_level = request.level;
  m_swfVersion = request.swfVersion;
  // From here the stream holds the entry until it is handed over after completion, or released by
  // the error event or releaseLoad.
  m_movieClipLoader = request.movieClipLoader;
}

// A POST answered with, say, 302 continues as a GET without its body. False, for a POST with 307
// or for a method such as PUT, leaves method and body untouched.
bool URLStream::adjustMethodForRedirect(std::int32_t status) {
  if (equalsIgnoringCase(m_method, "POST") && status != 307) {
    m_method = "GET";
  } else if (!equalsIgnoringCase(m_method, "GET") && !equalsIgnoringCase(m_method, "HEAD")) {
    return false;
  }
  m_postData.clear();
  m_hasPostData = false;
  return true;
}

// An "https:" context is revealed only to "https:" targets: from https to http the answer is
// false. Contexts of "http:", "app:" and "app-storage:" may be named to any target; others, such
// as "file:", to none.
bool URLStream::mayReferTo(const char* targetURL, const char* contextURL) {
  if (startsWithIgnoringCase(targetURL, "https:") && startsWithIgnoringCase(contextURL, "https:")) return true;
  return startsWithIgnoringCase(contextURL, "http:") || startsWithIgnoringCase(contextURL, "app:") ||
         startsWithIgnoringCase(contextURL, "app-storage:");
}

bool URLStream::checkFinalURL(const char* url) {
  if (isClosed()) return true;
  m_loadURL = url != nullptr ? std::optional<std::string>(url) : std::nullopt;
  const char* text = m_contentURL ? m_contentURL->c_str() : url;
  if (text != nullptr && pathEscapesRoot(text, true)) {
    reportPathEscape(text);
    // The load ends here as a failure, so a caller that gets false has a closed-down load and must
    // not continue it.
    notifyError();
    return false;
  }
  return true;
}

bool URLStream::notifyOpen() {
  if (isClosed()) return false;
  return m_corePlayer != nullptr ? m_corePlayer->openURLStream(*this) : true;
}

void URLStream::notifyTotalLength(std::int64_t length) {
  if (isClosed()) return;
  // m_startSent keeps the start event to one per entry. It is set only when the event really goes
  // out, so a call made before the target movie exists does not use it up.
  if (m_movieClipLoader != nullptr && !m_movieClipLoader->m_startSent && isStatusOk()) notifyMovieClipLoader(0);
}

void URLStream::notifyData(const std::uint8_t* bytes, std::int32_t length) {
  if (isClosed()) return;
  if (m_corePlayer != nullptr) m_corePlayer->streamData(*this, bytes, length);
  if (m_movieClipLoader != nullptr && !(hasTargetMovie() && targetMovieFailed())) notifyMovieClipLoader(2);
}

void URLStream::notifyComplete() {
  if (isClosed()) return;
  if (m_movieClipLoader == nullptr) notifyOlderScriptHttpStatus();
  // The status handler runs script, which may close this stream; the state is therefore tested
  // again before the player is told.
  if (isClosed()) return;
  if (m_corePlayer != nullptr) m_corePlayer->streamComplete(*this);
  if (m_movieClipLoader != nullptr) {
    // A 404 reports an error to the loader even though its body arrived in full.
    const bool ended = m_httpStatus == 404 || (hasTargetMovie() && targetMovieFailed());
    notifyMovieClipLoader(ended ? 3 : 1);
  }
  closeOperation();
  releaseLoad();
}

void URLStream::notifyError() {
  if (isClosed()) return;
  if (m_movieClipLoader == nullptr) notifyOlderScriptHttpStatus();
  if (isClosed()) return;
  if (m_corePlayer != nullptr) m_corePlayer->streamFailed(*this);
  if (m_movieClipLoader != nullptr) notifyMovieClipLoader(3);
  closeOperation();
  releaseLoad();
}

// Kinds: 0 start, 1 complete, 2 progress, anything else error. Without a target movie nothing is
// sent and the entry stays held, leaving its release to releaseLoad.
void URLStream::notifyMovieClipLoader(std::int32_t kind) {
  MovieClipLoaderEntry* entry = m_movieClipLoader;
  if (entry == nullptr || !hasTargetMovie()) return;
  switch (kind) {
    case 0:
      entry->onLoadStart();
      entry->m_startSent = true;
      break;
    case 1:
      entry->onLoadComplete(m_httpStatus);
      entry->m_completeSent = true;
      // The handler may have ended the load or unloaded its movie.
      if (m_movieClipLoader == entry && hasTargetMovie() && handOverMovieClipLoader(entry)) m_movieClipLoader = nullptr;
      break;
    case 2:
      entry->onLoadProgress(bytesLoaded(), bytesTotal());
      break;
    default:
      // An entry that already got its completion event hears no error after it, but is released
      // all the same.
      if (!entry->m_completeSent)
        entry->onLoadError(entry->m_startSent ? "LoadNeverCompleted" : "URLNotFound", m_httpStatus);
      // Cleared before the release so that the releaseLoad that follows cannot release the entry
      // twice.
      m_movieClipLoader = nullptr;
      entry->release();
      break;
  }
}

void URLStream::releaseLoad() {
  if (m_movieClipLoader != nullptr) {
    MovieClipLoaderEntry* entry = m_movieClipLoader;
    m_movieClipLoader = nullptr;
    entry->release();
  }
  m_loadURL.reset();
}

bool URLStream::isLevelZeroTarget() const {
  if (hasTargetMovie() || (m_flags & 0x65AC) != 0 || m_targetPath) return false;
  // A level of 0 or more decides by itself; a negative one means the target is given by the
  // requester object, whose numeric value must come to 0.
  if (m_level >= 0) return m_level == 0;
  ScriptObjectBase* object = requesterObject();
  if (object == nullptr || m_corePlayer == nullptr) return true;  // undefined: NaN, whose form is 0
  ScriptAtom value;
  value.setObject(object);
  return doubleToUInt32(m_corePlayer->toNumber(value, false)) == 0;
}

void URLStream::notifyOlderScriptHttpStatus() {
  CorePlayer* player = m_corePlayer;
  if (player == nullptr || player->m_closing || player->hasCorruptContent()) return;
  // Only content above version 7 gets the status event, and only for requests with flag 0x80 and
  // no movie clip loader.
  if (player->getSwfVersion() <= 7 || m_movieClipLoader != nullptr || (m_flags & 0x80) == 0) return;
  if (m_url.m_protocol == UrlResolution::kFile) return;
  ScriptObjectBase* target = requesterObject();
  // Native kinds of the older model: 10 load-variables, 25 XML.
  if (target == nullptr || (target->m_nativeKind != 10 && target->m_nativeKind != 25)) return;
  ScriptAtom status;
  status.setInt(m_httpStatus, *player);
  player->pushScriptArgument(status);
  if (player->callFunctionByName(target, nullptr, "onHTTPStatus", 1)) player->notifyDoActionsManager(true);
  // The pop stands outside the condition because it is due whether or not the call reported
  // success.
  player->stack().pop();
}
