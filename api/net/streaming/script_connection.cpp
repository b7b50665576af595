// api/net/streaming/script_connection.cpp: the core connection of an
// ActionScript 3 NetConnection and its remoting packet: what the core
// reports reaches the owning script object as events and calls.
#include "api/net/streaming/script_connection.h"

#include <cstring>
#include <string>
#include <vector>

#include "api/net/responder_object.h"
#include "api/net/script_variable_bridge.h"
#include "api/net/streaming/net_connection_object.h"
#include "api/net/streaming/net_stream_object.h"
#include "api/net/streaming/peer_stream_lists.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/stream/net_stream.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "player/core/script_value_conversion.h"
#include "vm/core/array_object.h"
#include "vm/core/function_object.h"
#include "vm/core/string.h"
#include "vm/core/script_object.h"

namespace zemplar {

namespace {

// ownerOfCoreObject compares an object's kind tag with this before an unchecked cast of its native
// data to a core connection, so the value must stay the tag that connections carry.
constexpr std::uint8_t kKindNetConnection = 15;
constexpr std::uint32_t kNetStreamClassId = 343;

// Unwraps a holder in three steps: its kind, then a non-null object atom, then the object's class.
// Failing one gives null, which callers treat as no Responder to answer.
ResponderObject* responderOf(ScriptObjectBase* holder) {
  if (holder == nullptr || holder->m_nativeKind != ScriptObjectBase::kKindHolder) return nullptr;
  const Atom held = holder->heldAtom();
  if (!atom::isNonNull(held, AtomKind::Object)) return nullptr;
  return dynamic_cast<ResponderObject*>(atom::pointer<ScriptObject>(held));
}

}  // namespace

ScriptObject* ownerOfCoreObject(ScriptObjectBase* object) {
  if (object == nullptr || object->nativeData() == nullptr) return nullptr;
  // The kind tag alone tells what nativeData points to, so it must be tested before the cast. A
  // connection whose owner was released gives null here, since netConnectionObject returns
  // m_owner.
  if (object->m_nativeKind == kKindNetConnection)
    return static_cast<ScriptObject*>(static_cast<::NetConnection*>(object->nativeData())->netConnectionObject());
  if (object->m_nativeKind == ScriptObjectBase::kKindAudioSource)
    return static_cast<ScriptObject*>(::NetStream::fromNativeData(object->nativeData())->getNetStreamObject());
  return nullptr;
}

// ---- NetConnection ----

::NetConnection* NetConnection::create(CorePlayer* player, Atom owner) {
  auto* object = atom::isNonNull(owner, AtomKind::Object)
                     ? dynamic_cast<NetConnectionObject*>(atom::pointer<ScriptObject>(owner))
                     : nullptr;
  // An owner atom that is null, no object, or an object of another class ends here with a plain
  // connection.
  if (object == nullptr) return new ::NetConnection(player, player->m_rtmpConnectionSet);
  return new NetConnection(player, object);
}

void NetConnection::install() { ::NetConnection::setScriptConnectionFactory(&NetConnection::create); }

NetConnection::NetConnection(CorePlayer* player, NetConnectionObject* owner)
    : ::NetConnection(player, player->m_rtmpConnectionSet), m_owner(owner) {
  // This replaces a connection the owner already had, while that older one still points at the
  // owner. releaseOwner therefore compares before clearing the owner's field.
  if (owner != nullptr) owner->m_connection = this;
}

NetConnection::~NetConnection() {
  releaseNewPeerStream();
  // Shutdown runs while m_owner is set and this class's overrides are in force; from the base
  // destructor, virtual calls would reach the base versions.
  shutdown();
  ::NetConnection::detachScriptObject();
  releaseOwner();
}

void NetConnection::releaseOwner() {
  // Several paths lead here for one connection (detaching, the owner's destructor, an unheard
  // close, this destructor). A repeat stops here and leaves the saved encoding as it was.
  if (m_owner == nullptr) return;
  // Must be read before m_owner is cleared: objectEncoding answers from this copy afterwards.
  m_detachedObjectEncoding = std::int32_t(m_owner->m_objectEncoding);
  // A newer connection of the owner stays its connection.
  if (m_owner->m_connection == this) m_owner->m_connection = nullptr;
  m_owner = nullptr;
}

void NetConnection::appendUnconnectedPeerStream(RtmpStreamLink* stream) {
  if (m_owner == nullptr) return;
  // A link that is no ::NetStream casts to null, objectOf passes the null on, and append ignores
  // it.
  peer_lists::append(m_owner->peerStreamList(), peer_lists::objectOf(dynamic_cast<::NetStream*>(stream)));
}

void NetConnection::removeUnconnectedPeerStream(RtmpStreamLink* stream) {
  if (m_owner == nullptr) return;
  peer_lists::remove(m_owner->peerStreamList(), peer_lists::objectOf(dynamic_cast<::NetStream*>(stream)));
}

bool NetConnection::hasUnconnectedPeerStream(RtmpStreamLink* stream) {
  if (m_owner == nullptr) return false;
  ScriptObject* object = peer_lists::objectOf(dynamic_cast<::NetStream*>(stream));
  // The null test has to come first because toAtom is called on the object here; append and remove
  // make that test themselves.
  return object != nullptr && peer_lists::indexOf(m_owner->peerStreamList(), object->toAtom()) >= 0;
}

// Runs the script constructor, holds the new object against collection, then looks for its core
// stream among this connection's own streams. The caller gets a link from that list, or null when
// the stream is not on it.
RtmpStreamLink* NetConnection::constructPeerStream(const std::string& peerId) {
  NetConnectionObject* owner = m_owner;
  if (owner == nullptr) return nullptr;
  PlayerToplevel* top = owner->playerToplevel();
  PlayerDudCore* core = owner->playerCore();
  ScriptObject* made = nullptr;
  static_cast<void>(tryScript(
      core,
      [&] {
        String* peer = core->internStringUTF8(reinterpret_cast<const std::uint8_t*>(peerId.c_str()),
                                              std::int32_t(peerId.size()), false);
        made = top->constructWithFormat<"oS">(top->playerClass(kNetStreamClassId), owner, peer);
      },
      [&](Exception* e) {
        core->keepEndOfScriptsForScriptBelow();
        core->eventServices().dispatchAsyncError(owner, core->internStringLatin1("asyncError"), false, false,
                                                 "NetStream", e);
      }));
  auto* stream = dynamic_cast<NetStreamObject*>(made);
  // A constructor that threw leaves made null, so it returns here too, before the previously held
  // stream is given up.
  if (stream == nullptr) return nullptr;
  // One stream is held at a time. The earlier one must go before m_newPeerStream is overwritten,
  // or its reference would never be dropped.
  releaseNewPeerStream();
  Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(made));
  m_newPeerStream = made;
  // The root covers the member field, not the object, so the field must hold the pointer for as
  // long as the object needs keeping.
  m_newPeerStreamRoot = std::make_unique<Vxgc::GCRoot>(core->getGC(), &m_newPeerStream, sizeof m_newPeerStream);
  // The stream of this connection whose object is the new one.
  CriticalSectionScope hold(m_lock1);
  // Walked under m_lock1 and compared by address only. Casting coreStream() to the link type makes
  // both sides pointers to the same base.
  for (RtmpStreamLink* link = m_streams; link != nullptr; link = link->m_nextStream)
    if (link == static_cast<RtmpStreamLink*>(stream->coreStream())) return link;
  return nullptr;
}

void NetConnection::releaseNewPeerStream() {
  ScriptObject* held = m_newPeerStream;
  if (held == nullptr) return;
  // A collector torn down first has detached the root and freed the object.
  const bool collectorAlive = m_newPeerStreamRoot != nullptr && m_newPeerStreamRoot->getGC() != nullptr;
  // The field and its root are cleared before the count drops, as that drop may free the object;
  // from here only the local copy is used.
  m_newPeerStream = nullptr;
  m_newPeerStreamRoot.reset();
  if (collectorAlive) Vxgc::GC::decrementRef(reinterpret_cast<std::uintptr_t>(held));
}

void NetConnection::detachScriptObject() {
  ::NetConnection::detachScriptObject();
  // Comes after the base's detaching, which therefore still finds the owner in place.
  releaseOwner();
}

void NetConnection::ownerDestroyed() {
  // Letting go first means that whatever closing the transport reports finds no owner: sendStatus
  // then returns false and reaches no script.
  releaseOwner();
  if (m_io != nullptr) m_io->closeTransport(1, false);
}

bool NetConnection::isOwnedBy(const void* movie) {
  // Compares addresses as void pointers, so the key must be made from the same type scriptPlayer()
  // returns. A null movie matches nothing, even if the owner has none.
  return m_owner != nullptr && movie != nullptr && static_cast<const void*>(m_owner->scriptPlayer()) == movie;
}

void NetConnection::closeFromOwner(bool heard) {
  // The local copy is needed because releaseOwner clears m_owner, while close is still invoked on
  // the script object below.
  NetConnectionObject* owner = m_owner;
  if (owner == nullptr) return;
  // Unheard, the owner lets go first: the close's reports then reach none
  // of its handlers (which could make yet another connection).
  if (!heard) releaseOwner();
  PlayerDudCore* core = owner->playerCore();
  // The unload runs outside script: what a close handler throws is the
  // owner's uncaught error, not the unloader's.
  static_cast<void>(tryScript(
      core, [&] { static_cast<void>(owner->invoke(NetConnectionObject::kClose, nullptr, 0)); },
      [&](Exception* e) { core->handleUncaughtException(e, owner->getSecurityContext(), owner->playerToplevel()); }));
}

// Converted to ScriptObject* before it becomes void*, because ownerOfCoreObject casts it back to
// exactly that type; a void pointer carries no base-class adjustment.
void* NetConnection::netConnectionObject() { return static_cast<ScriptObject*>(m_owner); }

VLScriptVariableParser* NetConnection::newCommandWriter() {
  if (m_owner == nullptr) return ::NetConnection::newCommandWriter();
  return new (m_player->m_gc) ScriptVariableOutput(m_player, false, m_owner);
}

VLScriptVariableParser* NetConnection::newCommandReader(const std::uint8_t* bytes, std::int32_t length) {
  if (m_owner == nullptr) return ::NetConnection::newCommandReader(bytes, length);
  return new (m_player->m_gc) ScriptVariableInput(bytes, length, m_player, false, m_owner);
}

VLScriptVariableParser* NetConnection::newRemotingWriter() {
  if (m_owner == nullptr) return ::NetConnection::newRemotingWriter();
  // Differs from the command writer only in the true flag.
  return new (m_player->m_gc) ScriptVariableOutput(m_player, true, m_owner);
}

VLScriptVariableParser* NetConnection::newRemotingReader(const std::uint8_t* bytes, std::int32_t length) {
  // Remoting answers use the command reader, which makes the owner test itself.
  return newCommandReader(bytes, length);
}

std::int32_t NetConnection::objectEncoding() {
  const std::int32_t encoding =
      m_owner != nullptr ? std::int32_t(m_owner->m_objectEncoding) : m_detachedObjectEncoding;
  // Narrows the setting to two answers: 3 stays 3, 0 stays 0, and the initial -1 of a connection
  // that never had an owner gives 0.
  return encoding > 2 ? 3 : 0;
}

void NetConnection::handleCommand(const VLMessage& message) {
  if (m_owner == nullptr) {
    ::NetConnection::handleCommand(message);
    return;
  }
  PlayerDudCore* core = m_owner->playerCore();
  // After script termination the whole command is dropped, the base's handling included.
  if (core->scriptsTerminated()) return;
  // The scope needs a name: it lasts to the end of the function and so spans the base call, where
  // a temporary would end at once.
  const PlayerDudCore::ScriptEntryScope entry(core);
  ::NetConnection::handleCommand(message);
}

void NetConnection::callScriptMethod(ScriptObjectBase* object, const char* name, const ScriptAtom* args,
                                     std::int32_t count) {
  ScriptObject* owner = ownerOfCoreObject(object);
  if (auto* connection = dynamic_cast<NetConnectionObject*>(owner)) {
    static_cast<void>(connection->callHandler(name, args, count, connection, nullptr));
  } else if (auto* stream = dynamic_cast<NetStreamObject*>(owner)) {
    static_cast<void>(stream->callHandler(name, args, count, stream, nullptr));
  } else if (auto* carrier = dynamic_cast<DudBridgeCarrier*>(owner)) {
    static_cast<void>(carrier->dudBridge().callHandler(owner, name, args, count, owner, nullptr));
  }
}

bool NetConnection::callMethodByPath(ScriptObjectBase* object, const char* path, const ScriptAtom* args,
                                     std::int32_t count) {
  // A path with a slash is refused before anything runs, so only a plain method name of the owner
  // can be called.
  if (object == nullptr || path == nullptr || std::strchr(path, '/') != nullptr) return false;
  ScriptObject* owner = ownerOfCoreObject(object);
  if (owner == nullptr) return false;
  ScriptAtom result;
  bool called = false;
  if (auto* connection = dynamic_cast<NetConnectionObject*>(owner)) {
    called = connection->callHandler(path, args, count, connection, &result);
  } else if (auto* stream = dynamic_cast<NetStreamObject*>(owner)) {
    called = stream->callHandler(path, args, count, stream, &result);
  } else if (auto* carrier = dynamic_cast<DudBridgeCarrier*>(owner)) {
    called = carrier->dudBridge().callHandler(owner, path, args, count, owner, &result);
  }
  // The core takes the answer of a method that ran from the stack (and
  // pops nothing otherwise).
  if (called) m_player->pushScriptArgument(result);
  return called;
}

bool NetConnection::dispatchResult(ScriptObjectBase* responder, bool isResult, const ScriptAtom& value) {
  ResponderObject* target = responderOf(responder);
  // False tells the core that the holder carried no Responder, and nothing was converted or
  // called.
  if (target == nullptr) return false;
  const Atom converted = scriptAtomToAtom(target->playerToplevel(), &value);
  return target->invokeResponder(isResult ? target->resultFunction() : target->statusFunction(), converted);
}

::QAPPacket* NetConnection::createPacket(const char* gatewayUrl, ScriptObjectBase* scriptObject) {
  return new QAPPacket(gatewayUrl, m_player, scriptObject, this);
}

bool NetConnection::sendStatus(const char* code, const char* level, const char* description, const char* details,
                               ScriptObjectBase* info, const char* const* extraNames, const ScriptAtom* extraValues,
                               bool wantResult) {
  NetConnectionObject* owner = m_owner;
  if (owner == nullptr) return false;
  PlayerToplevel* toplevel = owner->playerToplevel();
  ScriptAtom infoValue;
  if (info != nullptr) infoValue.setObject(info);
  std::int32_t extras = 0;
  while (extraNames != nullptr && extraNames[extras] != nullptr) ++extras;
  // Each converted value is parked in a script array, which keeps it reachable while later
  // conversions allocate; a std::vector's buffer is ordinary heap memory.
  ArrayObject* values = extras > 0 ? toplevel->newArray(std::uint32_t(extras)) : nullptr;
  // A stream or connection named by a status is the script's own object,
  // not the older-model object behind it.
  for (std::int32_t i = 0; i < extras; ++i) {
    ScriptObject* owned = ownerOfCoreObject(extraValues[i].unwrapped().object());
    values->setUintProperty(std::uint32_t(i),
                            owned != nullptr ? owned->toAtom() : scriptAtomToAtom(toplevel, &extraValues[i]));
  }
  // One slot more than needed: two extras give three atoms, the last undefined, and no extras
  // still give data() a valid element.
  std::vector<Atom> extraAtoms(std::size_t(extras) + 1, atom::kUndefined);
  for (std::int32_t i = 0; i < extras; ++i) extraAtoms[std::size_t(i)] = values->getUintProperty(std::uint32_t(i));
  return owner->dudBridge().dispatchNetStatus(owner, code, level != nullptr ? level : "status", description, details,
                                              info != nullptr ? &infoValue : nullptr, extraNames, extraAtoms.data(),
                                              wantResult);
}

// ---- QAPPacket ----

QAPPacket::QAPPacket(const char* gatewayUrl, CorePlayer* player, ScriptObjectBase* scriptObject,
                     NetConnection* connection)
    : ::QAPPacket(gatewayUrl, player, scriptObject, connection) {}

NetConnectionObject* QAPPacket::owner() const {
  // The static_cast relies on the constructor, which accepts only this namespace's NetConnection.
  return m_connection != nullptr ? static_cast<NetConnection*>(m_connection)->owner() : nullptr;
}

void QAPPacket::sendStatus(const char* level, const char* code, const char* description, const char* details) {
  if (NetConnectionObject* target = owner()) {
    // Code and level trade places between the two signatures. Both are plain strings, so the
    // compiler would not notice a mix-up.
    static_cast<void>(target->dudBridge().dispatchNetStatus(target, code, level, description, details, nullptr,
                                                            nullptr, nullptr, false));
  }
}

bool QAPPacket::callByTarget(const char* target, const ScriptAtom& value, bool spreadArray, bool mustUnderstand) {
  static_cast<void>(spreadArray);
  // An array is not spread: dispatchMessage passes the value on as a single argument.
  return dispatchMessage(target, value, mustUnderstand);
}

// Handles two target forms: a bare name calls a client method, and one with a slash answers an
// earlier call. True means handled, even when the value was dropped or a handler threw.
bool QAPPacket::dispatchMessage(const char* target, const ScriptAtom& value, bool force) {
  NetConnectionObject* connection = owner();
  PlayerDudCore* core = connection != nullptr ? connection->playerCore() : nullptr;
  if (core == nullptr || target == nullptr) return true;
  PlayerToplevel* toplevel = connection->playerToplevel();
  static_cast<void>(tryScript(
      core,
      [&] {
        const char* last = std::strrchr(target, '/');
        if (last == nullptr) {
          // A method of the client, called when the client has it (or
          // when the answer insists).
          if (!force) {
            const Atom client = connection->get_client();
            if (!atom::isNonNull(client, AtomKind::Object)) return;
            // Read as callHandler reads it: a target that is no valid
            // UTF-8 still names something (never nothing at all).
            String* name = core->internStringUTF8(reinterpret_cast<const std::uint8_t*>(target), -1, false);
            // An optional message the client has no method for is dropped silently; a forced one
            // skips this test and goes straight to callHandler.
            if (!atom::pointer<ScriptObject>(client)->hasAtomProperty(name->toAtom())) return;
          }
          static_cast<void>(connection->callHandler(target, &value, 1, connection, nullptr));
          return;
        }
        // "<...>/<id>/<method>": the answer to the call of that id.
        const char* idStart = last;
        while (idStart > target && idStart[-1] != '/') --idStart;
        // For "/12/onResult", last is the second slash and idStart the "1", so id is "12" and the
        // method is what follows last.
        const std::string id(idStart, std::size_t(last - idStart));
        // "/onResult" gives an empty id and "a/b/onStatus" gives "b"; both are ignored.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return;
        std::int64_t number = 0;
        for (const char c : id) {
          number = number * 10 + (c - '0');
          // Checking after each digit keeps the sum far below the 64-bit limit however long the
          // id: 4294967295 passes, 4294967296 stops here.
          if (number > 0xFFFFFFFFLL) return;
        }
        if (number == 0) return;
        ScriptObjectBase* holder =
            m_connection != nullptr ? m_connection->findResponder(std::uint32_t(number)) : nullptr;
        // Noted after the lookup but before the Responder checks, so an id counts as answered even
        // when nobody takes the answer.
        noteAnsweredId(number);
        ResponderObject* responder = responderOf(holder);
        if (responder == nullptr) return;
        const char* method = last + 1;
        FunctionObject* function = std::strcmp(method, "onResult") == 0   ? responder->resultFunction()
                                   : std::strcmp(method, "onStatus") == 0 ? responder->statusFunction()
                                                                          : nullptr;
        // Reached with null for another method name, or when the Responder has no function for
        // this outcome.
        if (function == nullptr) return;
        static_cast<void>(responder->invokeResponder(function, scriptAtomToAtom(toplevel, &value)));
      },
      [&](Exception* e) {
        core->handleUncaughtException(e, connection->getSecurityContext(), toplevel);
      }));
  return true;
}

}  // namespace zemplar
