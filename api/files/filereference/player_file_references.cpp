// api/files/filereference/player_file_references.cpp: the player's file
// references and their host.
#include "api/files/filereference/player_file_references.h"

#include <memory>

#include "net/transport/url/curl_network_thread.h"
#include "platform/host/file_dialogs.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"

namespace zemplar {

using filereference::FileReference;

// Connects the file references to the services of the player they belong to: the shared network
// thread, the URL access decision and the alert. The object is made on the first call and kept in
// the player's field, and the cast relies on that field holding this type.
PlayerFileReferences& PlayerFileReferences::of(CorePlayer& player) {
  if (player.m_fileReferences == nullptr) player.m_fileReferences = std::make_unique<PlayerFileReferences>(player);
  return static_cast<PlayerFileReferences&>(*player.m_fileReferences);
}

CurlNetworkThread& PlayerFileReferences::network() { return CurlNetworkThread::shared(); }

void PlayerFileReferences::decideUpload(FileReference& ref, const std::string& url, std::function<void(bool)> done) {
  auto* context = static_cast<ScriptSecurityContext*>(ref.m_securityContext);
  auto request = std::make_unique<SecurityCallbackData>(&m_player, context, std::move(done));
  request->m_sourceURL = context != nullptr && context->url() != nullptr ? context->url() : "";
  // Without an effective URL the source URL stands in for it, so the source must be set first.
  // With no context both are empty.
  request->m_effectiveURL =
      context != nullptr && context->effectiveURL() != nullptr ? context->effectiveURL() : request->m_sourceURL;
  request->m_targetURL = url;
  request->m_kind = 1;
  request->m_streamId = ref.m_id;
  // Ownership of the request, with the callback inside it, passes to the player; it must be filled
  // in completely before this call.
  m_player.decideURLAccess(std::move(request));
}

void PlayerFileReferences::showAlert(const char* title, const char* message) {
  host::showApplicationAlert(title, message);
}

}  // namespace zemplar
