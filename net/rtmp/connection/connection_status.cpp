// net/rtmp/connection/connection_status.cpp: what a connection does between
// the script's connect and the script learning the outcome: the URL's full
// form, the start of the engine, the "connect" command, "isConnected", and
// the status objects of success, failure, closing and the codes the
// engine's threads post.
#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

#include "api/net/amf/script_variable_parser.h"
#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/net_group.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"
#include "player/core/url_resolution.h"

namespace {

// Each entry includes its colon, so "rtmp:" does not match a URL that starts with "rtmpt:" and the
// order of the table does not matter.
constexpr const char* kSchemes[] = {"http:", "https:", "rtmp:", "rtmpt:", "rtmps:", "rtmfp:"};
constexpr std::uint32_t kUriAttributes = 0x47;

// Null text matches nothing, so callers may pass a string they failed to get.
bool startsWithNoCase(const char* text, const char* prefix) {
  return text != nullptr && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

void setText(CorePlayer& player, ScriptObjectBase* object, const char* name, const char* text) {
  ScriptAtom value;
  value.setString(player, text, player.getSwfVersion());
  object->setMember(player.names().constant(name), value, 0);
}

}  // namespace

// True when the member is found and unwraps to an object; whether that object can be called is not
// tested here.
bool hasScriptMethod(CorePlayer& player, ScriptObjectBase* object, const char* name) {
  ScriptAtom function;
  return object != nullptr && player.getMemberByName(object, name, function, 0, nullptr) &&
         function.unwrapped().object() != nullptr;
}

bool NetConnection::normalizeUrl(UrlResolution& url, const UrlResolution& base) {
  const std::string text = url.m_url.c_str() != nullptr ? url.m_url.c_str() : "";
  const char* scheme = nullptr;
  for (const char* candidate : kSchemes) {
    if (startsWithNoCase(text.c_str(), candidate)) {
      scheme = candidate;
      break;
    }
  }
  if (scheme == nullptr) {
    // No known scheme: the text is taken as an "http:" URL.
    url.resolve(("http:" + text).c_str(), nullptr, false);
    scheme = "http:";
  }
  const bool rtmpFamily = std::strcmp(scheme, "http:") != 0 && std::strcmp(scheme, "https:") != 0;
  // Read again instead of reusing text, because the resolve above may have changed the URL.
  const std::string source = url.m_url.c_str() != nullptr ? url.m_url.c_str() : "";
  const std::string rest = source.substr(std::min(source.size(), std::strlen(scheme)));
  if (rest.empty()) return false;
  if (rest.compare(0, 2, "//") == 0) return true;
  // The scheme is cut from the source, not taken from the table, so its letter case stays as
  // written.
  std::string result = source.substr(0, std::strlen(scheme)) + "//";
  std::size_t pathStart = 0;
  std::string portText;
  if (rest[0] == ':') {
    // The port text keeps its colon: for ":1935/app" the scan stops at 5, which gives ":1935" and
    // the path "/app".
    pathStart = 1;
    while (pathStart < rest.size() && rest[pathStart] >= '0' && rest[pathStart] <= '9') ++pathStart;
    portText = rest.substr(0, pathStart);
  }
  const std::string path = rest.substr(pathStart);
  if (!path.empty() && path[0] == '/') {
    // A movie loaded from a file has no host to borrow, so "localhost" takes its place.
    const char* host = base.m_protocol == UrlResolution::kFile ? "localhost" : base.getHost();
    result += (host != nullptr ? host : "") + portText + path;
  } else {
    // A path without a leading slash is completed only for "http:" and "https:", and only against
    // a base that is not a file; "rtmp:app" fails here.
    if (rtmpFamily || base.m_protocol == UrlResolution::kFile) return false;
    const std::string baseText = base.m_url.c_str() != nullptr ? base.m_url.c_str() : "";
    const std::size_t slash = baseText.rfind('/');
    result = (slash != std::string::npos ? baseText.substr(0, slash) : baseText) + portText + "/" + path;
  }
  url.resolve(result.c_str(), nullptr, false);
  return true;
}

bool NetConnection::startConnect(const char* host, std::int32_t port, TransportKind kind) {
  // Gateway and null connections start no connect thread, so this counts as success and not as a
  // failure to start.
  if (m_isRemoting || m_isNullConnection) return true;
  if (m_io == nullptr) return false;
  ConnectOptions options;
  if (m_scriptObject != nullptr) {
    ScriptAtom value;
    if (m_player->getMemberByName(m_scriptObject, "uri", value, 0, nullptr)) {
      char* text = m_player->toStringValue(value);
      // The string from toStringValue is this caller's to free, once the options have been given
      // it.
      options.uri = text;
      Vxgc::systemFree(text);
    }
  }
  return m_io->startConnectThread(host, port, kind, options);
}

// Writes the "connect" command in the order name, transaction number, command object, then the
// script's remaining arguments. Returns null when the writer reports an error; otherwise the
// caller gets the message, which is not sent here.
VLMessage* NetConnection::buildConnectCommand(const ScriptAtom* args, std::int32_t argc, const char* tcUrl,
                                              const char* app, bool qpad, std::int32_t lastConsumed) {
  CorePlayer& player = *m_player;
  const std::int32_t version = player.getSwfVersion();
  VLScriptVariableParser* writer = newCommandWriter();
  ScriptAtom value;
  value.setString(player, "connect", version);
  writer->serialize(value, false);
  // The number is read but not advanced here; that is left to the code around this call.
  value.setDouble(double(m_nextTransactionId), player);
  writer->serialize(value, false);

  ScriptAtom command;
  command.setNewObject(player);
  if (ScriptObjectBase* object = command.object()) {
    // Held while its members are set and it is serialized, and let go right after.
    object->incrementRef();
    const char* appText = app != nullptr ? app : "";
    // Drops a single leading slash, so "/live" is sent as "live".
    if (appText[0] == '/') ++appText;
    setText(player, object, "app", appText);
    setText(player, object, "spraxVer", player.platformVersionText().c_str());
    const char* swfUrl = m_scriptObject != nullptr && m_scriptObject->getSecurityContext() != nullptr
                             ? m_scriptObject->getSecurityContext()->url()
                             : nullptr;
    // A local file's address is not sent to the server. The member is still set, to undefined, so
    // the object has the same members either way.
    if (swfUrl != nullptr && !startsWithNoCase(swfUrl, "file:")) setText(player, object, "swfUrl", swfUrl);
    else object->setMember(player.names().constant("swfUrl"), ScriptAtom(), 0);
    setText(player, object, "tcUrl", tcUrl != nullptr ? tcUrl : "");
    object->setMember(player.names().constant("qpad"), ScriptAtom(qpad), 0);
    const std::pair<const char*, std::int32_t> numbers[] = {
        {"capabilities", 232}, {"audioCodecs", 119}, {"videoCodecs", 124}, {"videoFunction", 1}};
    for (const auto& [name, number] : numbers) {
      ScriptAtom n;
      n.setDouble(double(number), player);
      object->setMember(player.names().constant(name), n, 0);
    }
    std::string page;
    // A result of 0 means the page's address was obtained. A local page is withheld in the same
    // way as swfUrl.
    if (player.getPageURL(page, false) == 0 && !startsWithNoCase(page.c_str(), "file:")) {
      setText(player, object, "pageUrl", page.c_str());
    } else {
      object->setMember(player.names().constant("pageUrl"), ScriptAtom(), 0);
    }
    // A connection of an ActionScript 3 object names its encoding (0 or 3):
    // the server answers with the encoding it was asked for, which the
    // answer's check compares. The older model's connect is unchanged.
    if (netConnectionObject() != nullptr) {
      ScriptAtom n;
      n.setDouble(double(objectEncoding()), player);
      object->setMember(player.names().constant("objectEncoding"), n, 0);
    }
    writer->serialize(command, false);
    object->decrementRef();
  }
  // lastConsumed is the index of the last argument already used up. With lastConsumed 0 and three
  // arguments, args[1] and args[2] are sent.
  for (std::int32_t i = lastConsumed + 1; i < argc; ++i) {
    ScriptAtom argument = args[i];
    writer->serialize(argument, false);
  }
  writer->releaseReferences();
  VLMessage* message = nullptr;
  if (!writer->error()) {
    message = m_controlStream.makeMessage(20, writer->buffer(), std::uint32_t(writer->position()),
                                          std::uint32_t(getMillisecondClock()));
  }
  delete writer;
  return message;
}

// The state is kept in the script object's "isConnected" property and not in a field here. Without
// a script object or that property, or with a value that is not a boolean, the answer is false.
bool NetConnection::isConnected() {
  if (m_scriptObject == nullptr) return false;
  ScriptSlot* slot = m_scriptObject->findSlot(m_player->names().constant("isConnected"), true);
  if (slot == nullptr) return false;
  const ScriptAtom value = slot->m_value.get().unwrapped();
  return value.kind() == ScriptAtom::kBoolean && value.booleanValue();
}

void NetConnection::setConnectedFlag(bool connected) {
  if (m_scriptObject == nullptr) return;
  ScriptSlot* slot = m_scriptObject->findSlot(m_player->names().constant("isConnected"), true);
  if (slot == nullptr) return;
  // The property is read-only to scripts; the connection writes it in
  // place. A value that holds a count (a script stored an object there)
  // goes through the object's own store.
  if (!slot->m_value.get().isCounted()) {
    RCScriptAtom::writeBarrier(nullptr, nullptr, &slot->m_value, ScriptAtom(connected));
    return;
  }
  // The read-only bit is cleared only for the length of the store, which would otherwise meet a
  // read-only property. The saved attributes are then put back on a slot that is looked up again,
  // so the code does not rely on the old pointer after the store.
  const std::uint32_t attributes = slot->m_attributes;
  slot->m_attributes &= ~std::uint32_t(kSlotReadOnly);
  m_scriptObject->setMember(m_player->names().constant("isConnected"), ScriptAtom(connected), attributes);
  if (ScriptSlot* again = m_scriptObject->findSlot(m_player->names().constant("isConnected"), true))
    again->m_attributes = attributes;
}

// The flag is set first, so an onStatus handler already reads the new state. When a status handler
// is already running under m_inStatus, only the flag changes and no nested event is sent.
void NetConnection::notifyConnectResult(bool success) {
  setConnectedFlag(success);
  if (m_inStatus) return;
  m_inStatus = true;
  static_cast<void>(sendStatus(success ? "NetConnection.Connect.Success" : "NetConnection.Connect.Failed",
                               success ? "status" : "error", nullptr, nullptr, nullptr, nullptr, nullptr, false));
  m_inStatus = false;
}

void NetConnection::notifyClosed() {
  // The groups report their closes while the script object still hears
  // the connection (it lets go of it below).
  NetGroup::destroyConnectionGroups(this);
  // Cleared before the event, so the handler already sees the connection as down.
  setConnectedFlag(false);
  if (!m_inStatus) {
    m_inStatus = true;
    static_cast<void>(
        sendStatus("NetConnection.Connect.Closed", "status", nullptr, nullptr, nullptr, nullptr, nullptr, false));
    m_inStatus = false;
  }
  // Connections with server capability 32 keep their script object after a close; the others let
  // go of it here.
  if (!hasServerCapability32() && m_scriptObject != nullptr) {
    // The link is cleared only while it still points here, so an object that a handler has since
    // tied to another connection keeps its new link.
    if (m_scriptObject->nativeData() == this) m_scriptObject->setNativeData(nullptr, nullptr);
    detachScriptObject();
  }
}

// Calls onStatus on the script object with info, or with a status object built from the other
// arguments when info is null. An error that finds no onStatus there goes to the System object
// instead. The return value is the handler's boolean answer, and false unless wantResult is set.
bool NetConnection::sendStatus(const char* code, const char* level, const char* description, const char* details,
                               ScriptObjectBase* info, const char* const* extraNames, const ScriptAtom* extraValues,
                               bool wantResult) {
  ScriptObjectBase* target = m_scriptObject;
  if (target == nullptr) return false;
  CorePlayer& player = *m_player;
  // The handler may close, reconnect or drop the object: it stays alive
  // for the call, and nothing of this connection is read after it.
  target->incrementRef();
  CurrentSecurityContextScope scope(player, target);
  ScriptAtom status;
  bool isError = false;
  // When info is given, the code, level, description, details and extra pairs are ignored, and
  // whether this is an error is read from the object's own "level".
  if (info != nullptr) {
    status.setObject(info);
    ScriptAtom levelValue;
    if (player.getMemberByName(info, "level", levelValue, 0, nullptr)) {
      char* text = player.toStringValue(levelValue);
      isError = strcasecmp(text, "error") == 0;
      Vxgc::systemFree(text);
    }
  } else {
    status.setNewObject(player);
    if (ScriptObjectBase* object = status.object()) {
      setText(player, object, "code", code != nullptr ? code : "");
      setText(player, object, "level", level != nullptr ? level : "status");
      // extraNames must end with a null; extraValues has no end mark and needs one value for each
      // name.
      for (std::int32_t i = 0; extraNames != nullptr && extraNames[i] != nullptr; ++i)
        object->setMember(player.names().constant(extraNames[i]), extraValues[i], 0);
      if (description != nullptr) setText(player, object, "description", description);
      if (details != nullptr) setText(player, object, "details", details);
    }
    isError = level != nullptr && strcasecmp(level, "error") == 0;
  }
  ScriptObjectBase* statusObject = status.object();
  // Held across both calls, because the same object may be pushed a second time for the System
  // object.
  if (statusObject != nullptr) statusObject->incrementRef();
  // Looked up before the call, since the handler may itself remove or replace onStatus.
  const bool handled = hasScriptMethod(player, target, "onStatus");
  player.pushScriptArgument(status);
  if (player.callFunctionByName(target, nullptr, "onStatus", 1)) player.notifyDoActionsManager(true);
  if (!handled && isError) {
    // Takes the first call's result off the stack before the status is pushed again, so one value
    // is left for the pop below.
    static_cast<void>(player.stack().pop());
    player.pushScriptArgument(status);
    ScriptObjectBase* system = getSystemObject();
    if (system != nullptr &&
        player.callFunctionByName(system, nullptr, "onStatus", 1)) {
      player.notifyDoActionsManager(true);
    }
  }
  bool result = false;
  const ScriptAtom answer = player.stack().pop();
  // An answer that is not a boolean counts as false, even one that script would treat as true.
  if (wantResult) result = answer.kind() == ScriptAtom::kBoolean && answer.booleanValue();
  if (statusObject != nullptr) statusObject->decrementRef();
  target->decrementRef();
  return result;
}

void NetConnection::clearUri(ScriptObjectBase* object) {
  if (object == nullptr) return;
  // The property is overwritten with undefined and not deleted, and its attributes are set anew
  // with it.
  object->setMember(m_player->names().constant("uri"), ScriptAtom(), kUriAttributes);
}

// Falls back to the global object when no System object is found, so an unhandled error still has
// a target. Null is returned only when there is no global object.
ScriptObjectBase* NetConnection::getSystemObject() {
  ScriptObjectBase* global = m_player->getGlobalObject(true);
  if (global == nullptr) return nullptr;
  ScriptSlot* slot = global->findSlot(m_player->names().constant("System"), true);
  ScriptObjectBase* system = slot != nullptr ? slot->m_value.get().unwrapped().object() : nullptr;
  return system != nullptr ? system : global;
}

void NetConnection::deliverStatusCodes() {
  std::string code;
  // Codes posted while a handler runs wait for the next pass.
  for (std::int32_t i = 0; i < kCommandsPerPass && takeStatusCode(code); ++i) {
    // The code has already been taken from the queue, so one that arrives here during a status
    // handler, or without a script object, is dropped and not kept for later.
    if (m_inStatus || m_scriptObject == nullptr) continue;
    // Only a serverless connection reports its success this way (a server
    // answers the connect command): the connection is up from here.
    if (code == "NetConnection.Connect.Success") setConnectedFlag(true);
    ScriptAtom info;
    info.setNewObject(*m_player);
    ScriptObjectBase* object = info.object();
    if (object == nullptr) continue;
    object->incrementRef();
    setText(*m_player, object, "code", code.c_str());
    setText(*m_player, object, "level", "status");
    // While this is set, a connect result or close caused by the handler changes the flag but
    // sends no event of its own.
    m_inStatus = true;
    static_cast<void>(sendStatus(nullptr, nullptr, nullptr, nullptr, object, nullptr, nullptr, false));
    m_inStatus = false;
    object->decrementRef();
  }
}
