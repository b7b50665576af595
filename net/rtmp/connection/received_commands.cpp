// net/rtmp/connection/received_commands.cpp: the commands a server sends on
// the control channel, drained once per service pass on the main thread:
// results of calls go to their responders, the connect result turns into
// the connection's status, "onStatus" to the script object's handler, and
// any other name is a call of a script method whose answer goes back as
// "_result" or "_error". Also the pending calls and the older model's
// forms of the script calls.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "api/net/amf/script_variable_parser.h"
#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/transport/discovery/proxy_info.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"

namespace {

// A command's decoded values, all undefined at first.
struct CommandValues {
  ScriptAtom values[NetConnection::kMaxCommandValues];
  std::int32_t count = 0;
};

std::uint32_t transactionId(const ScriptAtom& value) {
  const std::uint32_t kind = value.kind();
  if (kind == ScriptAtom::kInt) return std::uint32_t(value.intValue());
  if (kind != ScriptAtom::kNumber) return 0;
  const double number = value.doubleValue();
  // Ids past the 32-bit range (and NaN) count as 0: converting them would
  // be undefined.
  if (!(number > -2147483649.0 && number < 4294967296.0)) return 0;
  return std::uint32_t(std::int64_t(number));
}

// A server's number as a 32-bit integer, wrapping as script integers do;
// NaN and infinities give 0 (a plain conversion of them, or of numbers out
// of range, would be undefined).
std::int32_t wrapToInt32(double number) {
  if (!std::isfinite(number)) return 0;
  const double wrapped = std::fmod(std::trunc(number), 4294967296.0);
  return std::int32_t(std::uint32_t(std::int64_t(wrapped < 0 ? wrapped + 4294967296.0 : wrapped)));
}

bool ownIntegerMember(CorePlayer& player, ScriptObjectBase* object, const char* name, std::int32_t& out) {
  ScriptSlot* slot = object->findSlot(player.names().constant(name), true);
  if (slot == nullptr) return false;
  const ScriptAtom value = slot->m_value.get().unwrapped();
  if (value.kind() == ScriptAtom::kInt) out = value.intValue();
  else if (value.kind() == ScriptAtom::kNumber) out = wrapToInt32(value.doubleValue());
  else return false;
  return true;
}

void setCommandText(CorePlayer& player, ScriptObjectBase* object, const char* name, const char* text) {
  ScriptAtom value;
  value.setString(player, text, player.getSwfVersion());
  object->setMember(player.names().constant(name), value, 0);
}

}  // namespace

void NetConnection::addResponse(ResponseObject* response) {
  response->m_next = m_responses;
  m_responses = response;
}

ScriptObjectBase* NetConnection::findResponder(std::uint32_t id) {
  for (ResponseObject* response = m_responses; response != nullptr; response = response->m_next)
    if (response->m_id == id) return response->m_responder.resolve();
  return nullptr;
}

bool NetConnection::removeResponse(std::uint32_t id) {
  for (ResponseObject** link = &m_responses; *link != nullptr; link = &(*link)->m_next) {
    ResponseObject* response = *link;
    if (response->m_id != id) continue;
    *link = response->m_next;
    delete response;
    return true;
  }
  return false;
}

void NetConnection::deleteAllResponses() {
  while (ResponseObject* response = m_responses) {
    m_responses = response->m_next;
    delete response;
  }
}

void NetConnection::detachScriptObject() {
  if (hasServerCapability32() && m_scriptObject != nullptr && m_scriptObject->nativeData() == this)
    m_scriptObject->setNativeData(nullptr, nullptr);
  m_scriptObject = nullptr;
}

void NetConnection::callScriptMethod(ScriptObjectBase* object, const char* name, const ScriptAtom* args,
                                     std::int32_t count) {
  CorePlayer& player = *m_player;
  for (std::int32_t i = count - 1; i >= 0; --i) player.pushScriptArgument(args[i]);
  if (player.callFunctionByName(object, nullptr, name, count)) player.notifyDoActionsManager(true);
  static_cast<void>(player.stack().pop());
}

bool NetConnection::callMethodByPath(ScriptObjectBase* object, const char* path, const ScriptAtom* args,
                                     std::int32_t count) {
  CorePlayer& player = *m_player;
  CurrentSecurityContextScope scope(player, object);
  ScriptObjectBase* target = object;
  const char* method = path;
  std::string targetPath;
  if (const char* last = std::strrchr(path, '/')) {
    // "/a/b/m": m of the object the text before the last '/' names, from
    // the root timeline when the path starts with '/'. A lone leading '/'
    // names no target.
    if (last == path) return false;
    targetPath.assign(path, std::size_t(last - path));
    target = player.findRequestTarget(targetPath.c_str(), object->getSecurityContext());
    method = last + 1;
    if (target == nullptr || *method == '\0') return false;
  }
  if (!hasScriptMethod(player, target, method)) return false;
  for (std::int32_t i = count - 1; i >= 0; --i) player.pushScriptArgument(args[i]);
  if (player.callFunctionByName(target, nullptr, method, count)) player.notifyDoActionsManager(true);
  return true;
}

bool NetConnection::dispatchResult(ScriptObjectBase* responder, bool isResult, const ScriptAtom& value) {
  CorePlayer& player = *m_player;
  // One name for the look-up and the call. Interned straight from its
  // characters: a responder's handler name is in the table already, and
  // then each answer costs no string of its own.
  ScriptAtom method;
  const std::int32_t version = player.m_activeMovieVersion != 0 ? player.m_activeMovieVersion : player.getSwfVersion();
  player.names().internChars(method, isResult ? u"onResult" : u"onStatus", version < 6);
  ScriptAtom function;
  const bool handled =
      player.getMember(responder, method, function, 0, nullptr) && function.unwrapped().object() != nullptr;
  player.pushScriptArgument(value);
  static_cast<void>(player.callFunctionAndNotify(responder, nullptr, &method, 1, false, nullptr));
  static_cast<void>(player.stack().pop());
  return handled;
}

void NetConnection::processMessages() {
  deliverPostedEvents();
  // A server sending faster than the passes drain loses its oldest
  // commands beyond the bound instead of growing the queue without end.
  std::int32_t queued = m_controlStream.countIncoming(20);
  while (queued-- > kMaxQueuedCommands) VLMessage::deleteMessage(m_controlStream.takeIncoming(20));
  for (std::int32_t i = 0; i < kCommandsPerPass; ++i) {
    VLMessage* message = m_controlStream.takeIncoming(20);
    if (message == nullptr) break;
    if (m_scriptObject != nullptr) handleCommand(*message);
    VLMessage::deleteMessage(message);
    // A handler may have closed or detached this connection; later
    // commands then go unhandled.
  }
}

VLScriptVariableParser* NetConnection::newCommandWriter() {
  return new (m_player->m_gc) VLScriptVariableParser(m_player, false);
}

VLScriptVariableParser* NetConnection::newCommandReader(const std::uint8_t* bytes, std::int32_t length) {
  return new (m_player->m_gc) VLScriptVariableParser(bytes, length, m_player, false);
}

VLScriptVariableParser* NetConnection::newRemotingWriter() {
  return new (m_player->m_gc) VLScriptVariableParser(m_player, true);
}

VLScriptVariableParser* NetConnection::newRemotingReader(const std::uint8_t* bytes, std::int32_t length) {
  return newCommandReader(bytes, length);
}

void NetConnection::handleCommand(const VLMessage& message) {
  CorePlayer& player = *m_player;
  ScriptObjectBase* scriptObject = m_scriptObject;
  // The handlers may drop the object's last reference: it stays alive
  // until the command is done.
  scriptObject->incrementRef();
  CurrentSecurityContextScope scope(player, scriptObject);
  const std::uint8_t* payload = message.data();
  std::int32_t length = std::int32_t(message.length());
  bool usable = true;
  if (message.type() == 17 && objectEncoding() > 2) {
    usable = length > 0 && payload[0] == 0;
    ++payload;
    --length;
  }
  VLScriptVariableParser* reader = usable ? newCommandReader(payload, length) : nullptr;
  CommandValues command;
  while (reader != nullptr && command.count < kMaxCommandValues && reader->position() < reader->size()) {
    reader->serialize(command.values[command.count], false);
    if (reader->error()) break;
    ++command.count;
  }
  const ScriptAtom first = command.values[0].unwrapped();
  const bool isString = command.count >= 3 &&
                        (first.kind() == ScriptAtom::kString || first.kind() == ScriptAtom::kInternedString);
  char* name = isString ? first.toNewCString() : nullptr;
  // When the time limit ended a setter of the values, the message runs no
  // script with what was read: no client method, responder or status
  // handler. What the connection does on its own still happens, as after
  // a handler that ran out of time.
  const bool ended = reader != nullptr && reader->scriptsEnded();
  if (name != nullptr) {
    const std::uint32_t id = transactionId(command.values[1].unwrapped());
    const bool isResult = strcasecmp(name, "_result") == 0;
    const bool isErrorName = strcasecmp(name, "_error") == 0;
    if (id == 1) {
      handleConnectResult(command.values, command.count, isErrorName, ended);
    } else if (isResult || isErrorName) {
      ScriptObjectBase* responder = findResponder(id);
      if (responder != nullptr) {
        responder->incrementRef();
        if (!ended) {
          const bool handled = dispatchResult(responder, isResult, command.values[3]);
          if (!handled && isErrorName) {
            static_cast<void>(sendStatus(nullptr, nullptr, nullptr, nullptr, command.values[3].unwrapped().object(),
                                         nullptr, nullptr, false));
          }
        }
        // The call is answered either way.
        static_cast<void>(removeResponse(id));
        responder->decrementRef();
      }
    } else if (strcasecmp(name, "onStatus") == 0) {
      if (!ended) {
        static_cast<void>(sendStatus(nullptr, nullptr, nullptr, nullptr, command.values[3].unwrapped().object(),
                                     nullptr, nullptr, false));
      }
    } else {
      // The call failed: it is answered as such.
      answerClientCall(scriptObject, name, id, command.values + 3, command.count - 3, ended);
    }
  }
  if (name != nullptr) Vxgc::systemFree(name);
  if (reader != nullptr) {
    reader->releaseReferences();
    delete reader;
  }
  scriptObject->decrementRef();
}

void NetConnection::answerClientCall(ScriptObjectBase* scriptObject, const char* name, std::uint32_t id,
                                     const ScriptAtom* args, std::int32_t count, bool failed) {
  CorePlayer& player = *m_player;
  const bool success = !failed && name[0] != '\0' && callMethodByPath(scriptObject, name, args, count);
  if (id == 0) {
    if (success && player.stack().count() > 0) static_cast<void>(player.stack().pop());
    return;
  }
  ScriptAtom answer;
  if (success) {
    answer = player.stack().count() > 0 ? player.stack().pop() : ScriptAtom();
  } else {
    answer.setNewObject(player);
    if (ScriptObjectBase* object = answer.object()) {
      setCommandText(player, object, "code", "NetConnection.Call.Failed");
      setCommandText(player, object, "level", "error");
    }
  }
  ScriptObjectBase* held = answer.object();
  if (held != nullptr) held->incrementRef();
  VLScriptVariableParser* writer = newCommandWriter();
  std::uint8_t type = 20;
  if (objectEncoding() > 2) {
    writer->writeU8(0);
    type = 17;
  }
  ScriptAtom value;
  value.setString(player, success ? "_result" : "_error", player.getSwfVersion());
  writer->serialize(value, false);
  value.setDouble(double(id), player);
  writer->serialize(value, false);
  value = ScriptAtom::null();
  writer->serialize(value, false);
  writer->serialize(answer, false);
  writer->releaseReferences();
  // An answer whose writer the time limit ended (a getter or writeExternal
  // of the returned value) is cut short: none goes.
  if (!writer->scriptsEnded()) {
    m_controlStream.send(type, writer->buffer(), std::uint32_t(writer->position()),
                         std::uint32_t(getMillisecondClock()));
  }
  delete writer;
  if (held != nullptr) held->decrementRef();
}

void NetConnection::handleConnectResult(ScriptAtom* values, std::int32_t count, bool isError, bool scriptsEnded) {
  CorePlayer& player = *m_player;
  ScriptObjectBase* scriptObject = m_scriptObject;
  const ScriptAtom connectedName = player.names().constant("isConnected");
  if (scriptObject == nullptr || scriptObject->findSlot(connectedName, true) == nullptr) return;
  const bool connected = !isError;
  setConnectedFlag(connected);
  if (connected) {
    if (m_io != nullptr) {
      std::string host;
      std::int32_t port = 0;
      bool hasProxy = false;
      {
        CriticalSectionScope hold(m_io->m_stateLock);
        if (m_io->m_proxyInfo != nullptr) {
          hasProxy = true;
          host = m_io->m_proxyInfo->m_host.c_str() != nullptr ? m_io->m_proxyInfo->m_host.c_str() : "";
          port = m_io->m_proxyInfo->m_port;
        }
      }
      if (hasProxy) {
        ScriptAtom info;
        info.setNewObject(player);
        if (ScriptObjectBase* object = info.object()) {
          setCommandText(player, object, "ip", host.c_str());
          ScriptAtom number;
          number.setDouble(double(port), player);
          object->setMember(player.names().constant("port"), number, 0);
          scriptObject->setMember(player.names().constant("qpadInfo"), info, 0x44);
        }
      }
    }
    clearPendingConnect();
  }
  if (m_inStatus) return;
  // The value a setter's time-out cut short (the one at count) and any
  // after it say nothing.
  const auto objectAt = [&](std::int32_t i) {
    return scriptsEnded && i >= count ? nullptr : values[i].unwrapped().object();
  };
  ScriptObjectBase* info = objectAt(3);
  if (connected && info != nullptr) {
    std::int32_t serverEncoding = 0;
    static_cast<void>(ownIntegerMember(player, info, "objectEncoding", serverEncoding));
    if (serverEncoding != objectEncoding()) {
      m_inStatus = true;
      clearUri(scriptObject);
      if (!scriptsEnded) {
        static_cast<void>(sendStatus("NetConnection.Connect.Failed", "error", "objectEncoding error", nullptr,
                                     nullptr, nullptr, nullptr, false));
      }
      notifyClosed();
      if (m_io != nullptr) m_io->closeTransport(1, false);
      m_inStatus = false;
      return;
    }
  }
  if (ScriptObjectBase* properties = objectAt(2)) {
    std::int32_t capabilities = 0;
    if (ownIntegerMember(player, properties, "capabilities", capabilities))
      m_serverCapabilities = std::uint32_t(capabilities);
  }
  // The answer's handler does not run with values the time limit cut
  // short; the connection stays as that handler's time-out leaves it.
  if (scriptsEnded) return;
  m_inStatus = true;
  static_cast<void>(sendStatus(nullptr, nullptr, nullptr, nullptr, info, nullptr, nullptr, false));
  m_inStatus = false;
}
