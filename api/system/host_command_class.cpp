// api/system/host_command_class.cpp: the caller's check and the queueing of
// a host command.
#include "api/system/host_command_class.h"

#include <cstring>
#include <memory>

#include "api/system/system_class.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/core/sprax_string.h"
#include "player/core/url_request.h"

namespace zemplar {

namespace {

constexpr const char* kCommandPrefix = "SXCommand:";

bool isExemptCommand(const std::string& command) {
  for (const char* exempt : SXCommandClass::kExemptCommands) {
    if (command == exempt) return true;
  }
  return false;
}

// The host page's URL for the refusal; "<unknown>" when there is none.
const char* hostPageURL(CorePlayer& player) {
  std::int32_t status = 0;
  ScriptSecurityContext* page = player.getPageContext(status, false);
  if (status != 0 || page == nullptr || page->url() == nullptr) return "<unknown>";
  return page->url();
}

}  // namespace

Atom SXCommandClass::construct(std::int32_t, Atom*) { throwSystemClassNotInstantiable(this); }

void SXCommandClass::_sxcommand(String* command, String* args) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  toplevel->checkNull(command, "command");
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  const SpraxString commandUTF8(command);
  const std::string commandText = commandUTF8.c_str() != nullptr ? commandUTF8.c_str() : "";
  if (!isExemptCommand(commandText) && (player == nullptr || !player->mayScriptPage(context, false))) {
    const char* callerURL = context != nullptr && context->url() != nullptr ? context->url() : "";
    const char* hostURL = player != nullptr ? hostPageURL(*player) : "<unknown>";
    const char* access = player != nullptr ? player->getAllowScriptAccessName() : "";
    core->throwPlayerError(toplevel->securityErrorClass(), 2149, core->newStringUTF8CString(callerURL),
                           core->newStringUTF8CString(hostURL), core->newStringUTF8CString(access));
  }
  if (player == nullptr) return;
  // The request's constructor marks it privileged for application or
  // privileged content and during an input event's handlers; a host
  // command is a user's as well while a context-menu item is handled.
  auto request = std::make_unique<URLRequest>(*player, context);
  if (player->m_contextMenuEventInProgress) request->m_privileged = true;
  request->m_url = std::string(kCommandPrefix) + commandText;
  request->m_hostCommand = true;
  if (args != nullptr) {
    const SpraxString argsText(args);
    request->m_window = argsText.c_str() != nullptr ? argsText.c_str() : "";
  }
  // The queue owns the request from here, also when it drops it.
  static_cast<void>(player->addURLRequest(request.release()));
}

}  // namespace zemplar
