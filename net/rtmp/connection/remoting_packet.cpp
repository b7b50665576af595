// net/rtmp/connection/remoting_packet.cpp: the remoting request of an HTTP
// gateway connection: queued headers and calls, the POST, and the answer's
// headers and bodies routed to their handlers.
#include "net/rtmp/connection/remoting_packet.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "api/net/amf/script_variable_parser.h"
#include "net/rtmp/connection/net_connection.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"
#include "player/core/script_object_handle.h"
#include "player/core/url_request.h"

namespace {

void putU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (std::int32_t shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void putText(std::vector<std::uint8_t>& out, const char* text, std::size_t length) {
  putU16(out, std::uint32_t(length));
  out.insert(out.end(), text, text + length);
}

// The context a packet's work runs in: the script object's second context
// when it has one, else the one that created it.
ScriptSecurityContext* packetContext(ScriptObjectBase* object) {
  if (object == nullptr) return nullptr;
  ScriptSecurityContext* second = object->getSecondSecurityContext();
  return second != nullptr ? second : object->getSecurityContext();
}

// The decimal number after the last '/' of path (optional '-', digits up
// to the first other character); 0 when none.
std::int64_t trailingId(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const char* at = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  bool negative = false;
  if (*at == '-') {
    negative = true;
    ++at;
  }
  std::int64_t id = 0;
  while (*at >= '0' && *at <= '9' && id < 0x100000000LL) id = id * 10 + (*at++ - '0');
  return negative ? -id : id;
}

}  // namespace

QAPPacket::QAPPacket(const char* gatewayUrl, CorePlayer* player, ScriptObjectBase* scriptObject,
                     NetConnection* connection)
    : Vxgc::GCRoot(player->m_gc),
      m_player(player),
      m_connection(connection),
      m_version(std::uint16_t(connection->amfVersion())),
      m_gatewayUrl(gatewayUrl != nullptr ? gatewayUrl : "") {
  // Idle until its first call: the object is only known weakly.
  if (scriptObject != nullptr) m_scriptHandle = scriptObject->getHandle();
}

ScriptObjectBase* QAPPacket::scriptObject() {
  if (ScriptObjectBase* held = m_scriptObject.resolve()) return held;
  return m_scriptHandle != nullptr ? m_scriptHandle->resolve(true) : nullptr;
}

QAPPacket::~QAPPacket() {
  if (m_responseObject != nullptr) m_responseObject->setNativeData(nullptr, nullptr);
  delete m_handledIds;
}

void QAPPacket::addCall(const char* target, const char* responseUri, const std::uint8_t* data, std::int32_t length) {
  if (target == nullptr || m_closed || length < 0) return;
  if (responseUri == nullptr) responseUri = "";
  const std::size_t targetLength = std::strlen(target);
  const std::size_t uriLength = std::strlen(responseUri);
  // The format's 16-bit fields cannot carry more: such a call is dropped
  // rather than sent with a wrapped length the gateway would misread.
  if (targetLength > kMaxNameBytes || uriLength > kMaxNameBytes || m_bodyCount >= kMaxParts) return;
  Part body;
  body.data.reserve(8 + targetLength + uriLength + std::size_t(length));
  putText(body.data, target, targetLength);
  putText(body.data, responseUri, uriLength);
  putU32(body.data, std::uint32_t(length));
  if (length > 0) body.data.insert(body.data.end(), data, data + length);
  m_bodyBytes += body.data.size();
  m_bodies.push_back(std::move(body));
  ++m_bodyCount;
  // The call's answer goes to the script object's handlers, whatever else
  // lets go of it meanwhile.
  if (m_scriptObject.resolve() == nullptr) m_scriptObject.reset(scriptObject());
}

void QAPPacket::addHeader(const char* name, bool mustUnderstand, const std::uint8_t* data, std::int32_t length) {
  if (name == nullptr || m_closed) return;
  const std::size_t nameLength = std::strlen(name);
  if (nameLength > kMaxNameBytes) return;
  const bool hasValue = data != nullptr && length > 0;
  Part header;
  if (hasValue) {
    header.name = name;
    header.data.push_back(mustUnderstand ? 1 : 0);
    putU32(header.data, std::uint32_t(length));
    header.data.insert(header.data.end(), data, data + length);
  }
  for (auto it = m_headers.begin(); it != m_headers.end(); ++it) {
    if (strcasecmp(it->name.c_str(), name) != 0) continue;
    if (hasValue) *it = std::move(header);
    else m_headers.erase(it);
    return;
  }
  if (hasValue && m_headers.size() < kMaxParts) m_headers.push_back(std::move(header));
}

void QAPPacket::send() {
  if (m_bodyCount == 0) return;
  CorePlayer& player = *m_player;
  ScriptObjectBase* owner = scriptObject();
  ScriptSecurityContext* context = packetContext(owner);
  CurrentSecurityContextScope scope(player, context);

  auto* request = new URLRequest(player, context);
  request->m_url = m_gatewayUrl;
  request->m_flags = kRequestFlags;
  ScriptObjectBase* response = player.newScriptObject(nullptr);
  response->m_nativeKind = kKindResponseObject;
  response->setNativeData(this, &QAPPacket::onResponseObjectDestroyed);
  // The previous request's object no longer leads here.
  if (m_responseObject != nullptr) m_responseObject->setNativeData(nullptr, nullptr);
  m_responseObject = response;
  request->m_targetObject.reset(response);

  std::vector<std::uint8_t>& out = request->m_postData;
  std::size_t headerBytes = 0;
  for (const Part& header : m_headers) headerBytes += 2 + header.name.size() + header.data.size();
  out.reserve(6 + headerBytes + std::size_t(m_bodyBytes));
  putU16(out, m_version);
  putU16(out, std::uint32_t(m_headers.size()));
  for (const Part& header : m_headers) {
    putText(out, header.name.c_str(), header.name.size());
    out.insert(out.end(), header.data.begin(), header.data.end());
  }
  putU16(out, m_bodyCount);
  for (Part& body : m_bodies) {
    out.insert(out.end(), body.data.begin(), body.data.end());
    std::vector<std::uint8_t>().swap(body.data);
  }
  m_bodies.clear();
  m_bodyCount = 0;
  m_bodyBytes = 0;
  ++m_outstanding;
  request->m_postDataLength = std::int32_t(out.size());
  request->m_securityContext = context;

  if (!player.addURLRequest(request)) return;
  NetConnection* connection = m_connection;
  // A packet sent by its close has no successor: the closed connection
  // takes no more calls, nor does one no script reaches any more.
  if (connection == nullptr || m_closing || connection->m_scriptObject == nullptr) return;
  QAPPacket* next = connection->createPacket(m_gatewayUrl.c_str(), owner);
  if (next == nullptr) return;
  for (const Part& header : m_headers) next->m_headers.push_back(header);
  connection->addPacket(next);
}

void QAPPacket::close() {
  if (m_closed) return;
  m_closing = true;
  send();
  m_closed = true;
  if (statusGuarded("status", "", "", "")) return;
  // Nothing outstanding: the packet is done now, no answer will end it.
  static_cast<void>(retireIfDone());
}

void QAPPacket::appendResponse(const std::uint8_t* data, std::int32_t length) {
  if (data == nullptr || length <= 0 || m_responseDropped) return;
  if (std::int64_t(m_response.size()) + length > kMaxResponseBytes) {
    // An answer this large is not buffered: the call fails instead.
    std::vector<std::uint8_t>().swap(m_response);
    m_responseDropped = true;
    if (m_outstanding > 0) --m_outstanding;
    static_cast<void>(statusGuarded("error", "NetConnection.Call.Failed", "HTTP: Failed", ""));
    return;
  }
  m_response.insert(m_response.end(), data, data + length);
}

bool QAPPacket::processResponse() {
  if (m_responseDropped) {
    m_responseDropped = false;
    m_parsing = true;
    return finishResponse();
  }
  std::vector<std::uint8_t> answer;
  answer.swap(m_response);
  return parseResponse(answer.data(), std::int32_t(answer.size()));
}

bool QAPPacket::parseResponse(const std::uint8_t* data, std::int32_t length) {
  if (m_outstanding > 0) --m_outstanding;
  m_parsing = true;
  // Too short to hold anything: the request is answered all the same, so
  // the packet is not kept waiting for it until its connection goes.
  if (data == nullptr || length <= 6) return finishResponse();
  const std::uint32_t version = std::uint32_t(data[0]) << 8 | data[1];
  NetConnection* connection = m_connection;
  if (connection != nullptr && version > std::uint32_t(connection->amfVersion())) {
    sendStatus("error", "NetConnection.Call.BadVersion", "", "");
    return finishResponse();
  }
  ScriptObjectBase* owner = scriptObject();
  CurrentSecurityContextScope scope(*m_player, owner != nullptr ? owner->getSecurityContext() : nullptr);
  const std::uint32_t headerCount = std::uint32_t(data[2]) << 8 | data[3];
  const std::uint8_t* at = data + 4;
  std::int32_t remaining = length - 4;
  for (std::uint32_t i = 0; i < headerCount && remaining > 0; ++i) {
    const std::int32_t used = parseHeader(at, remaining);
    if (used < 0 || m_orphaned) return finishResponse();
    at += used;
    remaining -= used;
  }
  if (remaining < 2) return finishResponse();
  const std::uint32_t bodyCount = std::uint32_t(at[0]) << 8 | at[1];
  at += 2;
  remaining -= 2;
  m_handledIds = new std::vector<std::int64_t>();
  m_handledIds->reserve(bodyCount);
  for (std::uint32_t i = 0; i < bodyCount && remaining > 0 && !m_orphaned; ++i) {
    const std::int32_t used = parseBody(at, remaining);
    if (used < 0) break;
    at += used;
    remaining -= used;
  }
  std::vector<std::int64_t>* handled = m_handledIds;
  m_handledIds = nullptr;
  if (m_connection != nullptr) {
    for (std::int64_t id : *handled) m_connection->removeResponse(std::uint32_t(id));
  }
  delete handled;
  return finishResponse();
}

bool QAPPacket::finishResponse() {
  m_parsing = false;
  if (m_orphaned) {
    delete this;
    return true;
  }
  return retireIfDone();
}

bool QAPPacket::retireIfDone() {
  // A closed packet, or a sent one that is no longer the current packet,
  // has nothing left to do once no answer is outstanding: it goes now
  // rather than when the collector takes its response object, which the
  // packet's own root keeps reachable.
  if (m_parsing || m_outstanding != 0 || m_bodyCount != 0 || m_connection == nullptr) return false;
  if (!m_closed && m_connection->m_packets == this && m_connection->m_scriptObject != nullptr) {
    // The current packet waits for the script's next calls without
    // keeping the script object alive: a connection object nothing else
    // refers to is collected, and its connection then goes.
    m_scriptObject.reset(nullptr);
    return false;
  }
  m_connection->removePacket(this);
  delete this;
  return true;
}

void QAPPacket::onStatus(const char* level, const char* code, const char* description, const char* details) {
  // The player reports the request failed: no answer will come for it.
  // An answer that overran the bound already failed the call and counted.
  const bool reported = m_responseDropped;
  m_responseDropped = false;
  if (!reported && m_outstanding > 0) --m_outstanding;
  m_parsing = true;
  if (!reported) sendStatus(level, code, description, details);
  static_cast<void>(finishResponse());
}

void QAPPacket::requestRefused() {
  if (m_outstanding > 0) --m_outstanding;
  static_cast<void>(retireIfDone());
}

bool QAPPacket::statusGuarded(const char* level, const char* code, const char* description, const char* details) {
  // A handler that ends the connection leaves this packet to go here.
  const bool outer = m_parsing;
  m_parsing = true;
  sendStatus(level, code, description, details);
  m_parsing = outer;
  if (!m_orphaned || outer) return false;
  delete this;
  return true;
}

VLScriptVariableParser* QAPPacket::newReader(const std::uint8_t* bytes, std::int32_t length) {
  if (m_connection != nullptr) return m_connection->newRemotingReader(bytes, length);
  return new (m_player->m_gc) VLScriptVariableParser(bytes, length, m_player, false);
}

std::int32_t QAPPacket::parseHeader(const std::uint8_t* bytes, std::int32_t length) {
  auto* reader = newReader(bytes, length);
  char* name = reader->readString(VLDataParser::kShortString);
  const bool mustUnderstand = reader->readU8() != 0;
  static_cast<void>(reader->readU32());
  ScriptAtom value;
  std::int32_t used = -1;
  if (!reader->error()) {
    reader->serialize(value, false);
    if (!reader->error()) used = reader->position();
  }
  reader->releaseReferences();
  delete reader;
  if (used >= 0 && !callByTarget(name, value, false, mustUnderstand) && mustUnderstand && !m_orphaned) {
    sendStatus("error", "Client.Header.MustUnderstand", name, "");
    used = -1;
  }
  Vxgc::systemFree(name);
  return used;
}

std::int32_t QAPPacket::parseBody(const std::uint8_t* bytes, std::int32_t length) {
  auto* reader = newReader(bytes, length);
  char* target = reader->readString(VLDataParser::kShortString);
  char* responseUri = reader->readString(VLDataParser::kShortString);
  static_cast<void>(reader->readU32());
  ScriptAtom value;
  std::int32_t used = -1;
  if (!reader->error()) {
    reader->serialize(value, false);
    if (!reader->error()) used = reader->position();
  }
  reader->releaseReferences();
  delete reader;
  if (used < 0) sendStatus("error", "Client.Data.UnderFlow", "", "");
  else {
    m_spreadLimit = used;
    static_cast<void>(callByTarget(target, value, true, false));
    m_spreadLimit = 65535;
  }
  Vxgc::systemFree(target);
  Vxgc::systemFree(responseUri);
  return used;
}

bool QAPPacket::callByTarget(const char* target, const ScriptAtom& value, bool spreadArray, bool mustUnderstand) {
  static_cast<void>(mustUnderstand);
  if (target == nullptr || *target == '\0') return false;
  CorePlayer& player = *m_player;
  ScriptObjectBase* scriptObject = this->scriptObject();
  if (scriptObject == nullptr) return false;
  std::string path;
  std::string method = target;
  bool hasPath = false;
  if (const char* last = std::strrchr(target, '/')) {
    hasPath = true;
    path = last == target ? std::string("/") : std::string(target, std::size_t(last - target));
    method = last + 1;
  }
  enum { kResult, kError, kStatus, kPlain } kind = kPlain;
  if (method == "onResult") {
    kind = kResult;
  } else if (method == "onError") {
    kind = kError;
  } else if (method == "onStatus") {
    kind = kStatus;
    ScriptObjectBase* info = value.unwrapped().object();
    ScriptSlot* slot = info != nullptr ? info->findSlot(player.names().constant("level"), true) : nullptr;
    if (slot != nullptr) {
      char* level = player.toStringValue(slot->m_value.get());
      if (level != nullptr && std::strcmp(level, "error") == 0) kind = kError;
      Vxgc::systemFree(level);
    }
  }

  ScriptObjectBase* receiver = scriptObject;
  if (hasPath) {
    receiver = player.findRequestTarget(path.c_str(), scriptObject->getSecurityContext());
    if (receiver == nullptr) {
      if (path.find('/') == std::string::npos) return false;
      const std::int64_t id = trailingId(path);
      if (id == 0) return false;
      if (m_handledIds != nullptr) m_handledIds->push_back(id);
      receiver = m_connection != nullptr ? m_connection->findResponder(std::uint32_t(id)) : nullptr;
      if (receiver == nullptr) return false;
    }
  }

  // Handlers may drop every other reference to these while they run.
  receiver->incrementRef();
  scriptObject->incrementRef();
  std::int32_t argc = 1;
  ScriptObjectBase* array = value.unwrapped().object();
  if (kind == kPlain && spreadArray) {
    argc = 0;
    if (array != nullptr) {
      ScriptAtom lengthValue;
      double count = 0;
      if (player.getMemberByName(array, "length", lengthValue, 0, nullptr)) count = player.toNumber(lengthValue, false);
      // Arguments beyond what the stack could ever take are not pushed.
      if (count > 0 && count <= 65535) argc = std::min(std::int32_t(count), m_spreadLimit);
      for (std::int32_t i = argc - 1; i >= 0; --i) {
        ScriptAtom element;
        static_cast<void>(player.getMemberByName(array, std::to_string(i).c_str(), element, 0, nullptr));
        player.pushScriptArgument(element);
      }
    }
  } else {
    player.pushScriptArgument(value);
  }
  // Whether a handler runs is whether the object has a function of that
  // name; the call's answer only says that it queued actions.
  bool ran = hasScriptMethod(player, receiver, method.c_str());
  bool queued = player.callFunctionByName(receiver, nullptr, method.c_str(), argc);
  if (!ran && kind == kError) {
    static_cast<void>(player.stack().pop());
    player.pushScriptArgument(value);
    ran = hasScriptMethod(player, scriptObject, "onStatus");
    queued = player.callFunctionByName(scriptObject, nullptr, "onStatus", 1) || queued;
    if (!ran) {
      static_cast<void>(player.stack().pop());
      player.pushScriptArgument(value);
      ScriptObjectBase* system = m_connection != nullptr ? m_connection->getSystemObject() : nullptr;
      if (system != nullptr) {
        ran = hasScriptMethod(player, system, "onStatus");
        queued = player.callFunctionByName(system, nullptr, "onStatus", 1) || queued;
      }
    }
  }
  if (ran || queued) player.notifyDoActionsManager(true);
  if (player.stack().count() > 0) static_cast<void>(player.stack().pop());
  scriptObject->decrementRef();
  receiver->decrementRef();
  return ran;
}

void QAPPacket::sendStatus(const char* level, const char* code, const char* description, const char* details) {
  CorePlayer& player = *m_player;
  ScriptObjectBase* owner = scriptObject();
  CurrentSecurityContextScope scope(player, owner != nullptr ? owner->getSecurityContext() : nullptr);
  ScriptAtom status;
  status.setNewObject(player);
  ScriptObjectBase* info = status.object();
  if (info == nullptr) return;
  info->incrementRef();
  const char* names[] = {"level", "code", "description", "details"};
  const char* texts[] = {level, code, description, details};
  for (std::int32_t i = 0; i < 4; ++i) {
    ScriptAtom text;
    text.setString(player, texts[i] != nullptr ? texts[i] : "", player.getSwfVersion());
    info->setMember(player.names().constant(names[i]), text, 0);
  }
  static_cast<void>(callByTarget("onStatus", status, true, false));
  info->decrementRef();
}

void QAPPacket::onResponseObjectDestroyed(ScriptObjectBase* object, void* data) {
  auto* packet = static_cast<QAPPacket*>(data);
  if (object != nullptr) object->setNativeData(nullptr, nullptr);
  if (packet == nullptr) return;
  packet->m_responseObject = nullptr;
  NetConnection* connection = packet->m_connection;
  if (connection == nullptr || packet->m_parsing || !connection->hasPacket(packet)) return;
  // No answer can find the packet any more; it goes unless it is the
  // current packet of a connection scripts still reach.
  packet->m_outstanding = 0;
  static_cast<void>(packet->retireIfDone());
}
