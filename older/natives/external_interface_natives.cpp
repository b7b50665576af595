// older/natives/external_interface_natives.cpp
#include "older/natives/external_interface_natives.h"

#include <cstring>
#include <optional>

#include "older/natives/clip_conversions.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/script_stack.h"
#include "player/swf/script_thread.h"

namespace {

// The older model lets content script out as far as the player's page
// scripting rules allow.
class OutboundScriptingSecurityCheckerAS2 final : public OutboundScriptingSecurityChecker {
 public:
  // Connects script with the page around the player: functions the host may call, evaluations and
  // calls out, and text quoting. externalInterfaceNative turns arguments into text, hands them to
  // the shared host operations with the current security context and a checker, and answers null
  // when nothing comes back. In the other direction invoke passes the host's request to the
  // registered function as one string and returns its result as text. Converting a value may run
  // script, so state needed later is read after the conversion.
  bool canScriptOut(CorePlayer& player, ScriptSecurityContext* context) override {
    return player.mayScriptPage(context, false);
  }
};

// A failed conversion and an empty text both come back as the empty string, so callers cannot tell
// them apart.
std::string argumentText(CorePlayer& player, const ScriptAtom& value) {
  ArgumentText text(player, value);
  return text.get() != nullptr ? std::string(text.get()) : std::string();
}

// Only an absent value becomes null; a present but empty text stays a string. The text is passed
// as a C string and so ends at its first zero byte.
void setStringOrNull(CorePlayer& player, NativeCallInfo& call, const std::optional<std::string>& text) {
  if (!text) return call.result.setNull();
  call.result.setString(player, text->c_str(), player.getSwfVersion());
}

bool addCallback(CorePlayer& player, NativeCallInfo& call) {
  OutboundScriptingSecurityCheckerAS2 checker;
  ScriptSecurityContext* context = player.m_currentSecurityContext;
  // Permission and argument count come first, so a refused call converts nothing and runs no
  // script.
  if (!checker.canScriptOut(player, context) || call.argc < 2) return false;
  ScriptObjectBase* function = call.argv[1].unwrapped().object();
  if (function == nullptr) return false;
  // Held while the name's conversion may run script.
  function->incrementRef();
  const std::string name = argumentText(player, call.argv[0]);
  bool added = false;
  // The conversion may have removed the calling timeline: its callbacks
  // have already been dropped, so one registered now would outlive it.
  const bool ownerGone = call.thread != nullptr && call.thread->isOrphaned();
  if (!name.empty() && !ownerGone) {
    // The context is read again from the player instead of reusing the local above, because the
    // name's conversion may have run script.
    auto* callback = new ExternalCallbackAS2(&player, name, player.m_currentSecurityContext, function, call.thread);
    added = addExternalCallback(player, callback, nullptr) == AddCallbackResult::kAdded;
  }
  // There is no return between the increment and this line, so the count balances on the refused
  // paths too.
  function->decrementRef();
  return added;
}

// The quoting helpers answer null for empty output in SWF 8 and earlier
// content.
void setQuotedResult(CorePlayer& player, NativeCallInfo& call, const std::string& out) {
  // An empty input therefore gives null in SWF 8 and "" in SWF 9. A call without arguments ends
  // here as well.
  if (out.empty() && player.getSwfVersion() <= 8) return call.result.setNull();
  call.result.setString(player, out.c_str(), player.getSwfVersion());
}

}  // namespace

std::string ExternalCallbackAS2::invoke(const std::string& request) {
  CorePlayer& player = *m_player;
  ScriptAtom argument;
  argument.setString(player, request.c_str(), player.getSwfVersion());
  // The pushed argument matches the count of 1 in the call below, and the pop afterwards takes the
  // function's result off the stack.
  player.pushScriptArgument(argument);
  // This callback, and the function it holds, outlive the call even when
  // script replaces or removes it meanwhile (ExternalCallback::call).
  static_cast<void>(player.callFunctionAndNotify(nullptr, m_owner, nullptr, 1, false, m_function));
  ScriptAtom result = player.stack().pop();
  return argumentText(player, result);
}

std::string escapeXMLText(const std::string& text) {
  std::string out;
  out.reserve(std::size_t(double(text.size()) * 1.1));
  for (char c : text) {
    // Each input character is looked at once, so an ampersand added here is not escaped again,
    // while one already in the input is: "&lt;" becomes "&amp;lt;".
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string unescapeXMLText(const std::string& text) {
  // No entity is a prefix of another, so the order of the table does not affect the match. Case
  // and semicolon count: "&LT;" stays as it is.
  static constexpr struct {
    const char* entity;
    char character;
  } kEntities[] = {{"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& e : kEntities) {
        const std::size_t n = std::strlen(e.entity);
        if (text.compare(i, n, e.entity) == 0) {
          out += e.character;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    // An ampersand that starts no known entity is copied like any other character, and the scan
    // goes on right behind it.
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string jsQuoteText(const std::string& text) {
  std::string out;
  out.reserve(std::size_t(double(text.size()) * 1.05));
  // No surrounding quotes are added: a"b becomes a\"b.
  for (char c : text) {
    if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

void externalInterfaceNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  OutboundScriptingSecurityCheckerAS2 checker;
  switch (call.methodIndex) {
    case 0:
      return externalInstallGlue(*player, player->m_currentSecurityContext, checker);
    case 1: {
      const std::optional<std::string> id = externalHostObjectID(*player);
      // An empty id is turned into no id first, so script sees null for both.
      return setStringOrNull(*player, call, id && !id->empty() ? id : std::nullopt);
    }
    case 2:
      return call.result.setBoolean(addCallback(*player, call));
    case 3:
    case 4: {
      if (call.argc < 1) return call.result.setNull();
      const std::string text = argumentText(*player, call.argv[0]);
      // The context is read after the conversion, which may run script.
      ScriptSecurityContext* context = player->m_currentSecurityContext;
      return setStringOrNull(*player, call,
                             call.methodIndex == 3 ? externalEvaluate(*player, context, text, checker)
                                                   : externalCallOut(*player, context, text, checker));
    }
    case 5:
    case 6:
    case 7: {
      std::string out;
      if (call.argc >= 1) {
        const std::string text = argumentText(*player, call.argv[0]);
        out = call.methodIndex == 5 ? escapeXMLText(text) : call.methodIndex == 6 ? unescapeXMLText(text) : jsQuoteText(text);
      }
      return setQuotedResult(*player, call, out);
    }
    case 100:
      static_cast<void>(player->getAllowNetworking());
      return call.result.setBoolean(0);
    default:
      return;
  }
}
