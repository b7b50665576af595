// api/net/streaming/net_connection_object.cpp: the natives of
// sprax.net.NetConnection: construction over an older-model connection
// object, connect with its URL and security checks, the properties read
// from and written to that object, and the handler calls the core
// connection asks for.
#include "api/net/streaming/net_connection_object.h"

#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "api/net/streaming/script_connection.h"
#include "gc/gc_roots.h"
#include "gc/system_alloc.h"
#include "net/rtmp/connection/net_connection.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/core/script_value_conversion.h"
#include "player/core/url_resolution.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

// Puts a managed connection object in front of an older-model object held by m_bridge, translating
// values in both directions. The constructor makes that object; connect then validates the URL and
// hands over the owner, the command and the extra arguments in one native call. Plain properties
// are read from the older object by member name each time, while the text and TLS getters run
// native operations through callCore, which insists on a live connection. Calls from the core come
// back through callHandler and land on m_client. The natives guard themselves with requireCore or
// requireConnected, which throw rather than return null.
constexpr std::uint32_t kIOErrorClass = 1;
// Answered by get_maxPeerConnections when the older-model object has no integer under that name.
constexpr std::uint32_t kDefaultMaxPeerConnections = 8;

// Older-model values built for one call: counted and rooted until the
// call is over (the collector sees nothing of a vector's storage).
class ScriptValues {
 public:
  // The root covers the raw storage of m_values, so the vector is sized here once and must never
  // grow or shrink: a reallocation would leave the root on freed memory.
  ScriptValues(Vxgc::GC* gc, std::size_t count) : m_values(count), m_root(gc, m_values.data(), count * sizeof(ScriptAtom)) {}
  // Drops one reference for each one taken in set. The body runs before the members are destroyed,
  // so the values are still rooted while the counts fall.
  ~ScriptValues() {
    for (ScriptObjectBase* object : m_counted) object->decrementRef();
  }
  // A copy would release the same references a second time.
  ScriptValues(const ScriptValues&) = delete;
  ScriptValues& operator=(const ScriptValues&) = delete;

  // Only object values are counted; unwrapped finds the object inside a wrapped value. The index
  // is not checked, so it must be below the count given at construction. m_counted may grow freely
  // because it lies outside the rooted range.
  void set(std::size_t i, const ScriptAtom& value) {
    m_values[i] = value;
    if (ScriptObjectBase* object = value.unwrapped().object()) {
      object->incrementRef();
      m_counted.push_back(object);
    }
  }
  ScriptAtom* data() { return m_values.data(); }

 private:
  // Declaration order matters: m_values must exist before m_root takes its address, and m_root,
  // being last, is destroyed first.
  std::vector<ScriptAtom> m_values;
  std::vector<ScriptObjectBase*> m_counted;
  Vxgc::GCRoot m_root;
};

// Copies the text, so the result stays valid after the temporary view is gone. A null string and a
// failed conversion both give empty text.
std::string utf8(String* s) {
  if (s == nullptr) return {};
  const TempUtf8String text(s);
  return text.c_str() != nullptr ? text.c_str() : "";
}

// Compares only as many characters as the prefix has: "ASFunction:go" matches "asfunction:", while
// the shorter "asfunc" does not, because its end differs from the next prefix character.
bool hasPrefixNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

NetConnectionObject::NetConnectionObject(VTable* ivtable, ScriptObject* prototype, std::uint32_t objectEncoding)
    : EventDispatcherObject(ivtable, prototype),
      m_objectEncoding(objectEncoding),
      m_client(atom::kNullObject),
      m_unconnectedPeerStreams(atom::kNullObject) {
  PlayerDudCore* core = playerCore();
  PlayerCodeContext* code = core->currentCodeContext();
  // The security context and the movie are taken from the code running at construction; both are
  // null when no code context is current.
  m_bridge.initialize(code != nullptr ? code->securityContext() : nullptr);
  m_scriptPlayer = code != nullptr ? code->scriptPlayer() : nullptr;
  Vxgc::GC* gc = core->getGC();
  // The connection is its own client until a script sets another, so handler calls find methods
  // defined on a subclass. The barrier tells the collector about a pointer stored in an existing
  // object.
  DudCore::atomWriteBarrier(gc, this, &m_client, toAtom());
  captureCreationStack();
  m_bridge.constructCoreObject(this, "NetConnection", kCoreClassId, nullptr, 0);
  DudCore::atomWriteBarrier(gc, this, &m_unconnectedPeerStreams, playerToplevel()->newArray(0)->toAtom());
}

NetConnectionObject::~NetConnectionObject() {
  // The core connection outlives this object in unmanaged memory: it lets
  // go of it here, and the older-model object's end tears it down.
  if (m_connection != nullptr) m_connection->ownerDestroyed();
  m_connection = nullptr;
  m_client = atom::kNullObject;
  m_unconnectedPeerStreams = atom::kNullObject;
}

// Does not return, so callers may use their pointers straight after the check that leads here.
void NetConnectionObject::throwInvalid() {
  playerCore()->throwPlayerError(playerToplevel()->errorClass(), 2158);
}

ScriptObjectBase* NetConnectionObject::requireCore() {
  ScriptObjectBase* object = m_bridge.coreObject();
  if (object == nullptr) throwInvalid();
  return object;
}

// get_connected calls requireCore itself, so without an older-model object Error 2158 comes out
// before 2126 is considered.
ScriptObjectBase* NetConnectionObject::requireConnected() {
  if (!get_connected()) playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), 2126);
  return requireCore();
}

// The checks gather their results first and throw afterwards in a fixed order: script URL (2157),
// unusable URL (2004), then denied access. Nothing reaches the older-model object until all of
// them have passed.
void NetConnectionObject::connect(String* command, const Atom* rest, std::int32_t restCount) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  const std::string text = utf8(command);
  bool usable = true;
  bool isScriptUrl = false;
  std::int32_t access = CorePlayer::kAccessAllowed;
  std::string normalized;
  ScriptSecurityContext* context = nullptr;
  // A null command skips every URL check: usable stays true, access stays allowed, and the core
  // receives a null value in place of an address.
  if (command != nullptr) {
    context = toplevel->getCurrentSecurityContext();
    UrlResolution url;
    url.resolve(text.c_str(), nullptr, false);
    isScriptUrl = hasPrefixNoCase(text, "asfunction:");
    UrlResolution base;
    base.resolve(context != nullptr ? context->effectiveURL() : nullptr, nullptr, false);
    usable = ::NetConnection::normalizeUrl(url, base);
    // Read only after normalizeUrl has run, so the access check judges the normalized address and
    // not the text the script passed.
    normalized = url.m_url.text();
    CorePlayer* player = getCorePlayer();
    access = player != nullptr ? player->checkURLAccess(normalized.c_str(), context, CorePlayer::kAccessNetwork, false)
                               : CorePlayer::kAccessAllowed;
  }
  const bool serverless = strcasecmp(text.c_str(), "rtmfp:") == 0;
  if (isScriptUrl) core->throwPlayerError(toplevel->securityErrorClass(), 2157, command);
  if (!usable && !serverless) core->throwPlayerError(toplevel->argumentErrorClass(), 2004);
  if (access != CorePlayer::kAccessAllowed) {
    // Error text needs a caller address, so a missing context or URL becomes empty text.
    const char* callerURL = context != nullptr && context->url() != nullptr ? context->url() : "";
    toplevel->throwURLAccessError(access, "NetConnection.connect", callerURL, text.c_str());
  }

  CorePlayer* player = getCorePlayer();
  ScriptObjectBase* object = requireCore();
  // Having no player counted as allowed access above, but the call ends here with 2158.
  if (player == nullptr) throwInvalid();
  // The connection travels as a holder of this object (its bridged form
  // would be the older-model object itself).
  ScriptValues args(core->getGC(), std::size_t(restCount) + 2);
  ScriptObjectBase* holder = player->newScriptObject(nullptr);
  // If no holder could be made, slot 0 keeps its default value.
  if (holder != nullptr) {
    holder->m_nativeKind = ScriptObjectBase::kKindHolder;
    holder->setHeldAtom(toAtom());
    ScriptAtom value;
    value.setObject(holder);
    args.set(0, value);
  }
  ScriptAtom value;
  if (command != nullptr) m_bridge.toScriptAtom(value, this, command->toAtom());
  else value = ScriptAtom::null();
  args.set(1, value);
  // Slot 0 holds the owner and slot 1 the command, so the script's arguments start at 2. With
  // restCount 3 there are 5 slots and rest[2] lands in slot 4.
  for (std::int32_t i = 0; i < restCount; ++i) {
    m_bridge.toScriptAtom(value, this, rest[i]);
    args.set(std::size_t(i) + 2, value);
  }
  ScriptAtom result;
  callCoreNative(result, *player, kCoreClassId, object, kConnectForOwner, args.data(), restCount + 2);
  const ScriptAtom answer = result.unwrapped();
  // Undefined is tested before the conversion to a boolean, which would otherwise merge it with a
  // plain false: undefined gives 2132, false gives 2129.
  if (answer.isUndefined()) core->throwPlayerError(toplevel->playerClass(kIOErrorClass), 2132);
  if (!player->toBoolean(answer)) {
    core->throwPlayerError(toplevel->playerClass(kIOErrorClass), 2129,
                           command != nullptr ? command : core->internConstantString("null"));
  }
}

// Asks the older-model object each time and does not consult m_connection. A missing player or
// member counts as not connected.
bool NetConnectionObject::get_connected() {
  ScriptObjectBase* object = requireCore();
  CorePlayer* player = getCorePlayer();
  ScriptAtom value;
  if (player == nullptr || !player->getMemberByName(object, "isConnected", value, 0, nullptr)) return false;
  return player->toBoolean(value);
}

// Null unless the member holds text; strings come in two kinds, plain and interned, and both are
// accepted.
String* NetConnectionObject::get_uri() {
  ScriptObjectBase* object = requireCore();
  CorePlayer* player = getCorePlayer();
  ScriptAtom value;
  if (player == nullptr || !player->getMemberByName(object, "uri", value, 0, nullptr)) return nullptr;
  const ScriptAtom v = value.unwrapped();
  if (v.kind() != ScriptAtom::kString && v.kind() != ScriptAtom::kInternedString) return nullptr;
  return playerCore()->atomToString(scriptAtomToAtom(playerToplevel(), &v));
}

// Undefined and primitive values are refused like null. The error leaves the previous client in
// place.
void NetConnectionObject::set_client(Atom object) {
  if (!atom::isNonNull(object, AtomKind::Object))
    playerCore()->throwPlayerError(playerToplevel()->typeErrorClass(), 2004);
  DudCore::atomWriteBarrier(playerCore()->getGC(), this, &m_client, object);
}

// The version is checked before the connection state, so a value of 1 gives 2008 even while
// connected. The accepted value is kept in this object only and is not written to the older-model
// one.
void NetConnectionObject::set_objectEncoding(std::uint32_t version) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  if (version != 0 && version != 3)
    core->throwPlayerError(toplevel->argumentErrorClass(), 2008, core->internConstantString("objectEncoding"));
  if (get_connected()) {
    core->throwPlayerError(toplevel->referenceErrorClass(), 1074, core->internConstantString("objectEncoding"),
                           core->internConstantString("sprax.net.NetConnection"));
  }
  m_objectEncoding = version;
}

// Falls back to "none" when there is no player, no such member, or a member that is not text.
String* NetConnectionObject::get_proxyType() {
  ScriptObjectBase* object = requireCore();
  CorePlayer* player = getCorePlayer();
  ScriptAtom value;
  if (player != nullptr && player->getMemberByName(object, "proxyType", value, 0, nullptr)) {
    const ScriptAtom v = value.unwrapped();
    if (v.kind() == ScriptAtom::kString || v.kind() == ScriptAtom::kInternedString)
      return playerCore()->atomToString(scriptAtomToAtom(playerToplevel(), &v));
  }
  return playerCore()->internConstantString("none");
}

void NetConnectionObject::set_proxyType(String* type) {
  playerToplevel()->checkNull(type, "proxyType");
  // Called only for its error: without an older-model object there is nothing to write the
  // property to.
  static_cast<void>(requireCore());
  m_bridge.setCoreProperty(this, "proxyType", type->toAtom());
}

bool NetConnectionObject::get_usingTLS() {
  ScriptAtom result;
  callCore(result, kGetUsingTLS);
  CorePlayer* player = getCorePlayer();
  return player != nullptr && player->toBoolean(result);
}

std::uint32_t NetConnectionObject::get_maxPeerConnections() {
  ScriptObjectBase* object = requireCore();
  CorePlayer* player = getCorePlayer();
  ScriptAtom value;
  if (player != nullptr && player->getMemberByName(object, "maxPeerConnections", value, 0, nullptr) &&
      value.unwrapped().kind() == ScriptAtom::kInt) {
    return std::uint32_t(value.unwrapped().intValue());
  }
  return kDefaultMaxPeerConnections;
}

void NetConnectionObject::set_maxPeerConnections(std::uint32_t count) {
  static_cast<void>(requireCore());
  // Values beyond the older model's integers are stored as numbers.
  m_bridge.setCoreProperty(this, "maxPeerConnections", playerCore()->uintToAtom(count));
}

// out is reset after the connection check, so with no player the caller gets a default value and
// not whatever it passed in.
void NetConnectionObject::callCore(ScriptAtom& out, std::uint32_t index) {
  ScriptObjectBase* object = requireConnected();
  CorePlayer* player = getCorePlayer();
  out = ScriptAtom();
  if (player != nullptr) callCoreNative(out, *player, kCoreClassId, object, std::int32_t(index), nullptr, 0);
}

// toStringValue hands over a buffer that must be released here with systemFree, once the managed
// string has been made from it. Null when there is no player or no text.
String* NetConnectionObject::coreText(std::uint32_t index) {
  ScriptAtom result;
  callCore(result, index);
  CorePlayer* player = getCorePlayer();
  char* text = player != nullptr ? player->toStringValue(result) : nullptr;
  if (text == nullptr) return nullptr;
  String* s = playerCore()->newStringUTF8CString(text);
  Vxgc::systemFree(text);
  return s;
}

ArrayObject* NetConnectionObject::peerStreamList() const {
  return atom::isNonNull(m_unconnectedPeerStreams, AtomKind::Object) ? atom::pointer<ArrayObject>(m_unconnectedPeerStreams)
                                                                      : nullptr;
}

// Builds a new array on each call, so a script changing the result does not touch the list the
// core fills. Emptied entries are dropped: [a, null, b] comes back as [a, b].
ArrayObject* NetConnectionObject::get_unconnectedPeerStreams() {
  static_cast<void>(requireConnected());
  ArrayObject* out = playerToplevel()->newArray(0);
  if (ArrayObject* list = peerStreamList()) {
    const std::uint32_t n = list->getLength();
    for (std::uint32_t i = 0; i < n; ++i) {
      const Atom entry = list->getUintProperty(i);
      if (atom::isNull(entry) || entry == atom::kUndefined) continue;
      out->push(&entry, 1);
    }
  }
  return out;
}

// Unlike callCore, this does not ask for a live connection, so an operation that must work before
// connecting can pass through.
Atom NetConnectionObject::invoke(std::uint32_t index, const Atom* argv, std::int32_t argc) {
  return m_bridge.invoke(this, std::int32_t(index), argv, argc);
}

Atom NetConnectionObject::invokeWithArgsArray(std::uint32_t index, ArrayObject* args) {
  return m_bridge.invokeWithArgsArray(this, std::int32_t(index), args);
}

bool NetConnectionObject::callHandler(const char* name, const ScriptAtom* args, std::int32_t count,
                                      ScriptObject* target, ScriptAtom* out) {
  ScriptObject* used = target;
  // Only a target equal to this connection is redirected to the client; any other target, such as
  // a stream, is called as given.
  if (used == this && atom::isNonNull(m_client, AtomKind::Object)) used = atom::pointer<ScriptObject>(m_client);
  if (m_bridge.callHandler(this, name, args, count, used, out)) return true;
  // A server closing a connection whose client has no close of its own
  // closes the connection.
  if (used != this && used != nullptr && strcasecmp(name, "close") == 0)
    return m_bridge.callHandler(this, name, args, count, this, out);
  // Reached when neither the target nor the fallback for "close" ran a function.
  return false;
}

NetConnectionClass::NetConnectionClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} {
  createDefaultPrototype();
  NetConnection::install();
}

ScriptObject* NetConnectionClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // Each instance copies the class default (3 at first) when it is made; changing the default
  // later leaves existing connections alone.
  return new (allocScriptObject(ivtable, sizeof(NetConnectionObject)))
      NetConnectionObject(ivtable, prototype, m_defaultObjectEncoding);
}

}  // namespace zemplar
