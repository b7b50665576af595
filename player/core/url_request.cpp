// player/core/url_request.cpp: the URL request record, opening a URL at once
// and the player's window-name aliases.
#include "player/core/url_request.h"

#include "player/core/c_string_utils.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"

// Defined here, where URLRequest is a complete type, so that delete runs its destructor.
void URLRequestDeleter::operator()(URLRequest* request) const { delete request; }

bool URLRequest::playerGrantsPrivilege(const CorePlayer& player) {
  if (player.m_alwaysPrivileged) return true;
  if (player.m_globals != nullptr && player.m_globals->m_privilegedRequests) return true;
  return player.m_runningPrivilegedRequest;
}

// The rights follow the context that made the request: judging every
// request by the player's own user-interface context would make content's
// requests as privileged as the player's.
URLRequest::URLRequest(CorePlayer& player, ScriptSecurityContext* context)
    : Vxgc::GCRoot(player.m_gc), m_securityContext(context) {
  // Settled once, at construction: a user event that ends while the request waits does not take
  // the privilege away, and one that starts later does not grant it.
  m_privileged = (context != nullptr && context->isPrivilegedOrApplication()) || player.m_userEventInProgress ||
                 playerGrantsPrivilege(player);
}

void CorePlayer::openURLNow(const char* url, const char* window, const std::uint8_t* data,
                            std::int32_t dataLength, const char* headers) {
  auto* request = new URLRequest(*this, nullptr);
  // Replaces the constructor's answer, which would also have counted a user event in progress. The
  // user-interface context is set further down and does not raise the privilege either.
  request->m_privileged = URLRequest::playerGrantsPrivilege(*this);
  if (url != nullptr) request->m_url = url;
  if (window != nullptr) request->m_window = window;
  if (data != nullptr && dataLength > 0) request->m_postData.assign(data, data + dataLength);
  request->m_postDataLength = data != nullptr ? dataLength : 0;
  if (headers != nullptr) request->m_headers = headers;
  request->m_securityContext = playerUIContext();
  openInBrowser(*request);
  // The request never enters the queue, so it is freed here, and openInBrowser must be finished
  // with it on return.
  delete request;
}

// The list runs from newest to oldest. A name keeps its alias, compared without regard to case,
// until it is pushed out; a hit does not move it forward. A null name shares the alias of the
// empty one.
std::string CorePlayer::getWindowAlias(const char* name) {
  const char* key = name != nullptr ? name : "";
  std::int32_t count = 0;
  WindowNameMapElt* beforeOldest = nullptr;
  for (WindowNameMapElt* node = m_windowAliases.get(); node != nullptr; node = node->next.get()) {
    if (equalsIgnoreCase(node->name.c_str(), key)) return node->alias;
    ++count;
    // Ends up at the last node but one, whose next is the oldest entry; it stays null for a list
    // of fewer than two.
    if (node->next != nullptr && node->next->next == nullptr) beforeOldest = node;
  }
  // Dropping the oldest before adding the new one keeps a full list at kMaxWindowAliases.
  if (count >= kMaxWindowAliases && beforeOldest != nullptr) beforeOldest->next.reset();
  TRandomFast& random = m_globals != nullptr ? m_globals->m_random : m_localRandom;
  const auto value = static_cast<std::uint32_t>(random.next());
  std::string alias = "_sprax";
  // Writes the low byte first, high digit first within each byte: 0x12345678 gives
  // "_sprax78563412".
  for (int shift = 0; shift < 32; shift += 8) {
    alias += hexDigitChar(value >> (shift + 4));
    alias += hexDigitChar(value >> shift);
  }
  auto node = std::make_unique<WindowNameMapElt>();
  node->name = key;
  node->alias = alias;
  node->next = std::move(m_windowAliases);
  m_windowAliases = std::move(node);
  return alias;
}
