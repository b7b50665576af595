// player/core/core_player_url_requests.cpp: the queue of URL requests that
// scripts, text-field links and loaders make during a frame, worked off once
// per frame, and the start of each allowed request: a navigation handed to
// the browser, a level unloaded, or a stream made through the network
// layer's URLStreamMaker. Player thread only; the queue takes no lock.
#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/url_request.h"

namespace {

// Native kinds of the older model's objects that receive loaded data (the
// load-variables object and the XML document).
constexpr std::uint8_t kKindLoadVars = 10;
constexpr std::uint8_t kKindXml = 25;

bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool isDataKind(std::int32_t kind) { return kind == 0x800 || kind == 0x1000 || kind == 0x4000; }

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
  if (request->m_window && (version > 8 || request->m_flags == URLRequest::kTargetIsClip) &&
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
      // Only a text-field link may call script through its URL.
      ScriptObjectBase* scope = request->m_scopeHandle != nullptr ? request->m_scopeHandle->resolve() : nullptr;
      if (!request->m_allowScriptCall || scope == nullptr) continue;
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
      if (callFunctionByName(scope, nullptr, name.c_str(), argc)) notifyDoActionsManager(true);
      stack().pop();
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
    const bool allowed = request->m_securityContext != nullptr &&
                         checkURLAccess(checkedURL, request->m_securityContext, accessKind, false) == kAccessAllowed;
    if (allowed && (request->m_flags & 0x80) != 0 && targetContext != nullptr) {
      // The decision record takes the request until the decision arrives;
      // a record dropped unanswered deletes it.
      std::shared_ptr<URLRequest> waiting(owned.release());
      auto decision = std::make_unique<SecurityCallbackData>(
          this, targetContext, [this, waiting, targetContext](bool granted) mutable {
            const std::shared_ptr<URLRequest> done = std::move(waiting);
            if (granted) {
              startURLRequest(*done, done->m_flags & 0xFFFF, true, targetContext);
            } else if (ScriptObjectBase* object = done->m_targetObject.resolve();
                       object != nullptr &&
                       (object->m_nativeKind == kKindLoadVars || object->m_nativeKind == kKindXml)) {
              pushScriptArgument(ScriptAtom());
              if (callFunctionByName(object, nullptr, "onData", 1)) notifyDoActionsManager(true);
              stack().pop();
            }
          });
      decision->m_targetURL = checkedURL;
      decision->m_sourceURL = targetContext->url() != nullptr ? targetContext->url() : "";
      decision->m_kind = 1;
      decideURLAccess(std::move(decision));
      continue;
    }
    if (allowed) {
      startURLRequest(*request, request->m_flags & 0xFFFF, (request->m_flags & 0x80) != 0,
                      targetContext != nullptr ? targetContext : request->m_securityContext);
      continue;
    }
    // Refused: data objects hear "onData" with undefined, clip loaders
    // "onLoadError" with "IllegalRequest".
    if (targetObject != nullptr &&
        (targetObject->m_nativeKind == kKindLoadVars || targetObject->m_nativeKind == kKindXml)) {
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
  if (isScriptURL(url.c_str()) &&
      checkURLAccess(url.c_str(), request.m_securityContext, kAccessNavigate, false) != kAccessAllowed)
    return nullptr;
  if (target.isNone() && (kind & 0x20) == 0) {
    UrlResolution resolved;
    resolveURL(resolved, url.c_str(), true);
    if (!isNavigationSchemeAllowed(resolved.m_url.text(), request.m_securityContext, request.m_privileged))
      return nullptr;
    if (!resolved.isEmpty()) {
      request.m_url = resolved.m_url.text();
      openInBrowser(request);
    }
    return nullptr;
  }
  return loadURLIntoTarget(request, target, kind, policyChecked, streamContext);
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
    if (clip == nullptr || (getSwfVersion() > 5 && url.empty())) {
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
