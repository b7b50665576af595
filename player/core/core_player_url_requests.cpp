// player/core/core_player_url_requests.cpp: the queue of URL requests that
// scripts, text-field links and loaders make during a frame, worked off once
// per frame, and the start of each allowed request: a navigation handed to
// the browser, a level unloaded, or a stream made through the network
// layer's URLStreamMaker. Player thread only; the queue takes no lock.
#include <strings.h>

#include <algorithm>
#include <cctype>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/url_request.h"
#include "player/core/url_stream.h"
#include "vm/regexp/multipart_body_check.h"

namespace {

// Native kinds of the older model's objects that receive loaded data (the
// load-variables object and the XML document).
constexpr std::uint8_t kKindLoadVars = 10;
constexpr std::uint8_t kKindXml = 25;
// The older model's network connection object.
constexpr std::uint8_t kKindNetConnection = 24;
// Kinds of a policy decision: the target's domain compared exactly, or by
// the superdomain rule of content before SWF 7.
constexpr std::int32_t kDecisionExactDomain = 1;
constexpr std::int32_t kDecisionSuperdomain = 2;

bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool isDataKind(std::int32_t kind) { return kind == 0x800 || kind == 0x1000 || kind == 0x4000; }

bool isDataReceiver(const ScriptObjectBase* object) {
  return object != nullptr && (object->m_nativeKind == kKindLoadVars || object->m_nativeKind == kKindXml);
}

// The content type a request's header text names: its first line, read as
// the value of "Content-Type: " followed by the text (blanks and line
// breaks after the colon skipped). Empty when there is none.
std::string requestContentType(const std::optional<std::string>& headers) {
  if (!headers) return std::string();
  const std::string& text = *headers;
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  const std::size_t end = text.find_first_of("\r\n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The bytes of a request's body: a length of 0 marks a body of text, which
// runs to its first zero (or the end of the buffer).
std::int32_t postBodyLength(const URLRequest& request) {
  if (request.m_postDataLength != 0) return request.m_postDataLength;
  const auto* text = reinterpret_cast<const char*>(request.m_postData.data());
  return std::int32_t(std::min<std::size_t>(strnlen(text, request.m_postData.size()), INT32_MAX));
}

// The boundary parameter of a multipart content type; empty without one.
std::string multipartBoundary(const std::string& contentType) {
  std::string lower = contentType;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::size_t at = lower.find("boundary=");
  if (at == std::string::npos) return std::string();
  at += std::strlen("boundary=");
  std::string boundary;
  if (at < contentType.size() && contentType[at] == '"') {
    const std::size_t close = contentType.find('"', at + 1);
    if (close == std::string::npos) return std::string();
    return contentType.substr(at + 1, close - at - 1);
  }
  const std::size_t end = contentType.find_first_of("; \t", at);
  return contentType.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

bool CorePlayer::isUnsafePostBody(const char* contentType, const std::uint8_t* body, std::int32_t length) {
  if (length == 0) return false;
  if (contentType == nullptr || *contentType == 0 || body == nullptr || length < 0) return true;
  // A multipart body whose structure is not clean, that uploads a file or
  // that nests another multipart body is what a form could not send.
  if (multipart::isFlaggedMultipartBody(contentType, reinterpret_cast<const char*>(body), length) != 0) return true;
  const std::string type = contentType;
  if (strcasestr(type.c_str(), "multipart") == nullptr) return false;
  const std::string boundary = multipartBoundary(type);
  if (boundary.empty()) return true;
  // Pieces between boundary lines ("--" and the boundary at a line start):
  // the preamble, at least one part, the rest after the closing line.
  const std::string text(reinterpret_cast<const char*>(body), std::size_t(length));
  const std::string marker = "--" + boundary;
  std::vector<std::size_t> starts;
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + marker.size())) {
    if (at == 0 || text[at - 1] == '\n') starts.push_back(at);
  }
  if (starts.size() + 1 < 3) return true;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    // A part: the rest of the boundary line, its header lines up to an
    // empty line, then its content.
    std::size_t at = text.find('\n', starts[i]);
    const std::size_t partEnd = starts[i + 1];
    if (at == std::string::npos || at >= partEnd) return true;
    ++at;
    while (at < partEnd) {
      std::size_t lineEnd = text.find('\n', at);
      if (lineEnd == std::string::npos || lineEnd > partEnd) lineEnd = partEnd;
      std::string line = text.substr(at, lineEnd - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      at = lineEnd + 1;
      if (line.empty()) break;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) return true;
      std::size_t valueAt = colon + 1;
      while (valueAt < line.size() && (line[valueAt] == ' ' || line[valueAt] == '\t')) ++valueAt;
      if (m_securityServices == nullptr ||
          !m_securityServices->isPostPartHeaderAllowed(line.substr(0, colon).c_str(), line.c_str() + valueAt))
        return true;
    }
  }
  return false;
}

URLStream* CorePlayer::startAllowedURLRequest(URLRequest& request, bool policyChecked,
                                              ScriptSecurityContext* context) {
  URLStream* stream = startURLRequest(request, request.m_flags & 0xFFFF, policyChecked, context);
  if (m_removalPending) notifyDoActionsManager(false);
  return stream;
}

namespace {

// Replaces `old` in the list starting at head (whose tail is tail) by
// `replacement`, which takes its place; old is deleted.
void replaceInQueue(URLRequest*& head, URLRequest*& tail, URLRequest* old, URLRequest* replacement) {
  replacement->m_next = old->m_next;
  if (head == old) {
    head = replacement;
  } else {
    for (URLRequest* at = head; at != nullptr; at = at->m_next) {
      if (at->m_next != old) continue;
      at->m_next = replacement;
      break;
    }
  }
  if (tail == old) tail = replacement;
  delete old;
}

}  // namespace

std::size_t CorePlayer::queuedURLRequestCount() const {
  std::size_t count = 0;
  for (const URLRequest* at = m_urlRequestHead; at != nullptr; at = at->m_next) ++count;
  return count;
}

bool CorePlayer::addURLRequest(URLRequest* request) {
  if (request == nullptr) return false;
  if (request->m_headers && request->m_headers->size() > kMaxRequestHeaderLength) {
    delete request;
    return false;
  }
  if (m_globals != nullptr && request->m_url && m_globals->isLocalFileReadDisabled(request->m_securityContext)) {
    UrlResolution resolved;
    resolveURLForContext(resolved, request->m_url->c_str(), request->m_securityContext, true);
    if (resolved.m_protocol == UrlResolution::kFile) {
      delete request;
      return false;
    }
  }
  const std::int32_t version = getSwfVersion();
  ScriptObjectBase* targetObject = request->m_targetObject.resolve();
  if (targetObject != nullptr && (version > 7 || isDataKind(request->m_flags))) {
    for (URLRequest* at = m_urlRequestHead; at != nullptr; at = at->m_next) {
      if (at->m_targetObject.resolve() != targetObject) continue;
      replaceInQueue(m_urlRequestHead, m_urlRequestTail, at, request);
      return true;
    }
  }
  const bool contextHasRoot = request->m_securityContext != nullptr && request->m_securityContext->rootClip() != nullptr;
  // A host command's argument text names no target: commands never replace
  // one another.
  if (request->m_window && !request->m_hostCommand && !contextHasRoot && (version > 8 || request->m_flags == URLRequest::kTargetIsClip) &&
      findRequestTarget(request->m_window->c_str(), request->m_securityContext) == nullptr) {
    for (URLRequest* at = m_urlRequestHead; at != nullptr; at = at->m_next) {
      if (!at->m_window || *at->m_window != *request->m_window) continue;
      replaceInQueue(m_urlRequestHead, m_urlRequestTail, at, request);
      return true;
    }
  }
  request->m_next = nullptr;
  if (m_urlRequestTail != nullptr) {
    m_urlRequestTail->m_next = request;
  } else {
    m_urlRequestHead = request;
  }
  m_urlRequestTail = request;
  return true;
}

void CorePlayer::processURLRequests(bool discard) {
  m_urlRequestCurrent = m_urlRequestHead;
  m_urlRequestHead = m_urlRequestTail = nullptr;
  while (URLRequest* request = m_urlRequestCurrent) {
    m_urlRequestCurrent = request->m_next;
    std::unique_ptr<URLRequest> owned(request);
    if (discard || !request->m_url) continue;
    const std::string& url = *request->m_url;

    if (startsWithIgnoringCase(url, "asfunction:")) {
      // Only a text-field link may call script through its URL, and never
      // one of a context the host reported rather than loaded content.
      ScriptObjectBase* scope = request->m_scopeHandle != nullptr ? request->m_scopeHandle->resolve() : nullptr;
      if (!request->m_allowScriptCall || request->m_refused || scope == nullptr) continue;
      if (request->m_securityContext != nullptr && request->m_securityContext->isHostContext()) continue;
      const std::string call = url.substr(std::strlen("asfunction:"));
      const std::size_t comma = call.find(',');
      const std::string name = call.substr(0, comma);
      std::int32_t argc = 0;
      if (comma != std::string::npos) {
        ScriptAtom argument;
        newStringAtom(argument, call.substr(comma + 1).c_str());
        pushScriptArgument(argument);
        argc = 1;
      }
      {
        CurrentSecurityContextScope switched(*this, scope);
        // Requests the call makes count as the user's when the link was.
        if (request->m_privileged) m_runningPrivilegedRequest = true;
        const bool queued = callFunctionByName(scope, nullptr, name.c_str(), argc);
        m_runningPrivilegedRequest = false;
        if (queued) notifyDoActionsManager(true);
      }
      // The call consumed its argument and left one result.
      stack().pop();
      continue;
    }

    if (request->m_hostCommand && !request->m_refused) {
      // The command with its argument text (none: empty) goes to the
      // platform player, whose answer the queue does not use.
      if (startsWithIgnoringCase(url, "SXCommand:"))
        handleSXCommandWithArguments(url.c_str(), request->m_window ? request->m_window->c_str() : "");
      continue;
    }

    ScriptObjectBase* targetObject = request->m_targetObject.resolve();
    if (targetObject == nullptr && !request->m_window) continue;
    ScriptSecurityContext* targetContext = nullptr;
    if (targetObject != nullptr) {
      targetContext = targetObject->getSecurityContext();
    } else if (ScriptObjectBase* clip = findRequestTarget(request->m_window->c_str(), request->m_securityContext)) {
      targetContext = clip->getSecurityContext();
    }

    UrlResolution resolved;
    if (getSwfVersion() > 5 && !m_baseURL.empty()) {
      resolveMovieURL(resolved, url.c_str(), request->m_securityContext, true);
    } else {
      resolved.resolve(url.c_str(), nullptr, false);
    }
    const bool isLoad = targetObject != nullptr ||
                        (request->m_window && levelNumberFromName(request->m_window->c_str(), false) >= 0) ||
                        (request->m_flags & 0x60) != 0;
    const std::int32_t accessKind =
        isLoad ? ((request->m_flags & 0x7884) != 0 ? kAccessNetwork : kAccessContent) : kAccessNavigate;
    const char* checkedURL = resolved.m_url.text() != nullptr ? resolved.m_url.text() : url.c_str();
    bool allowed = !request->m_refused && request->m_securityContext != nullptr &&
                   checkURLAccess(checkedURL, request->m_securityContext, accessKind, false) == kAccessAllowed;
    if (allowed && targetContext != nullptr && targetContext != request->m_securityContext) {
      // The load resolves the URL against its target's content, whose base
      // may be another place ("app:/" of the application): the requester
      // must be allowed that URL too.
      UrlResolution loaded;
      resolveMovieURL(loaded, url.c_str(), targetContext, true);
      if (loaded.m_url.text() != nullptr && std::strcmp(loaded.m_url.text(), checkedURL) != 0)
        allowed = checkURLAccess(loaded.m_url.text(), request->m_securityContext, accessKind, false) == kAccessAllowed;
    }
    if (allowed && !request->m_postData.empty()) {
      // Bodies a form could not send need the user's action.
      const std::string contentType = requestContentType(request->m_headers);
      if (isUnsafePostBody(contentType.c_str(), request->m_postData.data(), postBodyLength(*request)) &&
          !request->m_privileged) {
        traceSecurityEvent(checkedURL, request->m_securityContext->url(), 0);
        allowed = false;
      }
    }
    if (allowed && (request->m_flags & 0x80) != 0 && targetContext != nullptr) {
      // The decision record takes the request until the decision arrives;
      // a record dropped unanswered deletes it.
      std::shared_ptr<URLRequest> waiting(owned.release());
      auto decision = std::make_unique<SecurityCallbackData>(this, targetContext, nullptr);
      SecurityCallbackData* record = decision.get();
      decision->m_targetURL = checkedURL;
      decision->m_sourceURL = targetContext->url() != nullptr ? targetContext->url() : "";
      decision->m_effectiveURL = targetContext->effectiveURL() != nullptr ? targetContext->effectiveURL() : "";
      // The decision kind says how the policy files compare the target's
      // domain: exactly, or by the older superdomain rule.
      decision->m_kind = targetContext->usesExactDomain() ? kDecisionExactDomain : kDecisionSuperdomain;
      decision->setCompletion([this, waiting, record](bool granted) mutable {
        const std::shared_ptr<URLRequest> done = std::move(waiting);
        onURLPolicyDecision(*record, *done, granted);
      });
      decideURLAccess(std::move(decision));
      continue;
    }
    if (allowed) {
      startAllowedURLRequest(*request, (request->m_flags & 0x80) != 0,
                             targetContext != nullptr ? targetContext : request->m_securityContext);
      continue;
    }
    // Refused: data objects hear "onData" with undefined, clip loaders
    // "onLoadError" with "IllegalRequest".
    if (isDataReceiver(targetObject)) {
      pushScriptArgument(ScriptAtom());
      if (callFunctionByName(targetObject, nullptr, "onData", 1)) notifyDoActionsManager(true);
      stack().pop();
    } else if (request->m_loadListener != nullptr) {
      ScriptAtom args[3];
      if (request->m_window) {
        if (ScriptObjectBase* clip = findRequestTarget(request->m_window->c_str(), request->m_securityContext))
          args[0].setObject(clip);
      }
      newStringAtom(args[1], "IllegalRequest");
      args[2].setInt(0, *this);
      broadcastMessageByName(request->m_loadListener->listenerObject(), "onLoadError", args, 3, false);
      request->m_loadListener.reset();
    }
  }
  m_urlRequestCurrent = nullptr;
}

void CorePlayer::onURLPolicyDecision(SecurityCallbackData& decision, URLRequest& request, bool allowed) {
  if (allowed) {
    CurrentSecurityContextScope switched(*this, decision.m_context);
    startAllowedURLRequest(request, true, decision.m_context);
    return;
  }
  ScriptObjectBase* object = request.m_targetObject.resolve();
  if (isDataReceiver(object)) {
    pushScriptArgument(ScriptAtom());
    if (callFunctionByName(object, nullptr, "onData", 1)) notifyDoActionsManager(true);
    stack().pop();
  } else if (object != nullptr && object->m_nativeKind == kKindNetConnection && decision.m_context != nullptr &&
             decision.m_context->swfVersion() > 6) {
    for (RemotingConnection* connection = m_netConnections; connection != nullptr; connection = connection->m_nextInPlayer) {
      if (!connection->isConnectionObject(object)) continue;
      if (!connection->dispatchSecurityError(2048, decision.m_sourceURL.c_str(), decision.m_targetURL.c_str()))
        connection->onStatus("error", "NetConnection.Call.Prohibited");
      connection->requestRefused(object);
      break;
    }
  }
  request.m_targetObject.reset(nullptr);
}

URLStream* CorePlayer::startURLRequest(URLRequest& request, std::int32_t kind, bool policyChecked,
                                       ScriptSecurityContext* streamContext) {
  if (request.m_securityContext == nullptr || !request.m_url) return nullptr;
  const std::string& url = *request.m_url;
  if (m_globals != nullptr && m_globals->isLocalFileReadDisabled(request.m_securityContext)) {
    UrlResolution resolved;
    resolveURLForContext(resolved, url.c_str(), request.m_securityContext, true);
    if (resolved.m_protocol == UrlResolution::kFile) return nullptr;
  }
  // No printing, and host commands do not travel as loads.
  if (isPrintURL(url.c_str()) || startsWithIgnoringCase(url, "SXCommand:")) return nullptr;
  URLRequestTarget target;
  target.object = request.m_targetObject.resolve();
  if (target.object == nullptr && request.m_window) {
    const std::int32_t level = levelNumberFromName(request.m_window->c_str(), false);
    if (level >= 0) {
      target.level = level;
    } else if ((kind & URLRequest::kTargetIsClip) != 0) {
      target.path = *request.m_window;
    }
  }
  ScriptSecurityContext* context = request.m_securityContext;
  const char* contextURL = context->url() != nullptr ? context->url() : "";
  if (isScriptURL(url.c_str()) &&
      checkURLAccess(url.c_str(), context, kAccessNavigate, false) != kAccessAllowed)
    return nullptr;
  // Navigating the movie's own window replaces the page: the page's
  // script-access rules decide.
  if (target.isNone() && request.m_window && isSelfTarget(request.m_window->c_str()) &&
      !mayScriptPage(context, true)) {
    traceSecurityEvent(url.c_str(), contextURL, 53);
    return nullptr;
  }
  // Local-with-file content names local files only: no query or fragment,
  // forward slashes.
  if (context->sandboxType() == ScriptSecurityContext::kLocalWithFile) request.m_url = localFileForm(url);
  const std::string& text = *request.m_url;
  if (target.isNone() && (kind & 0x20) == 0) {
    UrlResolution resolved;
    resolveURL(resolved, text.c_str(), true);
    // A link the user followed in a text field counts as the user's action;
    // otherwise only a user event being handled now does.
    const bool byUser = request.m_allowScriptCall || m_userEventInProgress;
    if (!isNavigationSchemeAllowed(resolved.m_url.text(), context, byUser)) {
      traceSecurityEvent(text.c_str(), contextURL, 0);
      return nullptr;
    }
    if (!resolved.isEmpty()) {
      std::string mapped;
      if (!mapNavigationURL(resolved, mapped)) mapped = resolved.m_url.text();
      if (getAllowNetworking() != 0 && !context->isExempt()) {
        traceSecurityEvent(mapped.c_str(), contextURL, 0);
        return nullptr;
      }
      request.m_url = mapped;
      openInBrowser(request);
    }
    return nullptr;
  }
  return loadURLIntoTarget(request, target, kind, policyChecked, streamContext);
}

std::string CorePlayer::localFileForm(const std::string& url) {
  std::string out = url.substr(0, url.find_first_of("?#"));
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool CorePlayer::mapNavigationURL(const UrlResolution& url, std::string& out) {
  if (url.isEmpty()) return false;
  std::string mapped;
  if (!mapURL(url.m_url.text(), mapped)) return false;
  out = std::move(mapped);
  return true;
}

std::int32_t CorePlayer::loadImportIntoLevel(const char* url, void* owner, ScriptSecurityContext* context) {
  const std::int32_t number = m_rootCount++;
  std::string level;
  appendLevelName(level, number);
  auto request = std::make_unique<URLRequest>(*this, context);
  if (url != nullptr) request->m_url = url;
  request->m_window = level;
  request->m_loader = owner;
  startURLRequest(*request, URLRequest::kLoadNewLevel, false, context);
  return number;
}

URLStream* CorePlayer::openMovie(const char* url, std::int32_t encodingMode, ScriptSecurityContext* context) {
  m_movieURL.resolve(url, nullptr, false);
  // A fixed stage rectangle belongs to the movie it was set for.
  rectSetEmpty(m_scrollRect);
  if (m_movieURL.isEmpty()) return nullptr;
  // The URL's text follows the content's: UTF-8 from SWF 6 on, the
  // system code page before.
  const std::int32_t version = getSwfVersion();
  if (version > 5 && encodingMode == 0) m_movieURL.convertFromCodePage(true);
  if (version <= 5 && encodingMode == 1) m_movieURL.convertToCodePage(true);
  if (!m_closing && !m_corruptContent) updateStageView(2);
  auto request = std::make_unique<URLRequest>(*this, context);
  request->m_url = m_movieURL.m_url.text() != nullptr ? m_movieURL.m_url.text() : "";
  URLRequestTarget target;
  target.level = 0;
  URLStream* stream = loadURLIntoTarget(*request, target, 0, false, context);
  const std::int32_t now = getSwfVersion();
  if (stream != nullptr && (now > 5) != (version > 5)) {
    if (now <= 5) {
      m_movieURL.convertToCodePage(true);
    } else {
      m_movieURL.convertFromCodePage(true);
    }
  }
  return stream;
}

URLStream* CorePlayer::loadURLIntoTarget(URLRequest& request, const URLRequestTarget& target, std::int32_t kind,
                                         bool policyChecked, ScriptSecurityContext* streamContext) {
  const std::string url = request.m_url.value_or(std::string());
  // The listener record goes here too: it would outlive the request
  // otherwise.
  if (url.size() > kMaxLoadURLLength) {
    request.m_loadListener.reset();
    return nullptr;
  }
  const bool policy = (kind & 0x80) != 0;
  if (target.path) {
    ScriptObjectBase* clip = findRequestTarget(target.path->c_str(), streamContext);
    // From SWF 6 on an empty URL only unloads.
    const bool unloadOnly = getSwfVersion() > 5 && url.empty();
    if (clip != nullptr && !policy) unloadClipForRequest(clip, !unloadOnly);
    if (clip == nullptr || unloadOnly) {
      request.m_loadListener.reset();
      return nullptr;
    }
  } else if (target.object == nullptr && url.empty() && !policy) {
    unloadLevelForRequest(target.level >= 0 ? target.level : 0);
    request.m_loadListener.reset();
    return nullptr;
  }
  UrlResolution resolved;
  resolveMovieURL(resolved, url.c_str(), streamContext, true);
  if (m_urlStreamMaker == nullptr) return nullptr;
  return m_urlStreamMaker->createURLStream(*this, resolved, target, request, kind, streamContext, policyChecked);
}
