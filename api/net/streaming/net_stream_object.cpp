// api/net/streaming/net_stream_object.cpp: NetStream's natives and NetStreamPlus.
#include "api/net/streaming/net_stream_object.h"

#include <strings.h>

#include <cstring>

#include <string>
#include <vector>

#include "api/display/sound_transform_object.h"
#include "api/net/byte_array_object.h"
#include "api/net/net_stream_play_options.h"
#include "api/net/script_variable_bridge.h"
#include "api/net/streaming/net_connection_object.h"
#include "api/net/streaming/peer_stream_lists.h"
#include "api/net/amf/script_variable_parser.h"
#include "api/net/streaming/stream_rtmfp_side.h"
#include "net/rtmp/connection/net_connection.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_script_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/core/script_try.h"
#include "player/core/script_value_conversion.h"
#include "player/core/sound_xform.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace stream_natives {

// Class ids that `playerClass` takes in this file to find a class closure: the connection class
// for its default encoding, the two info classes to construct results, and the privilege class for
// one constant. A wrong id would fetch another class without any check here.
constexpr std::uint32_t kNetConnectionClass = 341;
constexpr std::uint32_t kNetStreamInfoClass = 138;
constexpr std::uint32_t kNetStreamMulticastInfoClass = 148;
constexpr std::uint32_t kSecurityPrivilegeClass = 176;
// Tag a core script object must carry in `m_nativeKind` before its native data is cast to a
// connection; `coreConnectionOf` is its user.
constexpr std::uint8_t kStreamConnectionKind = 15;
constexpr std::uint8_t kKindNetStream = ScriptObjectBase::kKindAudioSource;

// `throwError` maps these to the toplevel's error classes, and a value it doesn't test for falls
// through to the plain Error class, which is how `kError` is served.
enum ErrorClass : std::uint32_t { kError, kTypeError, kArgumentError, kSecurityError };

// Method numbers within the native class `kCoreClassId`: `onResult` calls 201, the play family
// sends its commands through 202, and `ctor` calls 203. They must agree with the numbering of that
// native class, since nothing but the number selects the method.
enum CoreMethod : std::int32_t {
  kStreamId = 201,
  kCommand = 202,
  kConstructForOwner = 203,
};

// Tests the kind before it takes the pointer, so null, undefined, numbers and strings all come
// back as nullptr. Callers lean on this to treat "not an object" and "no object" alike.
ScriptObject* asObject(Atom value) {
  return atom::isNonNull(value, AtomKind::Object) ? atom::pointer<ScriptObject>(value) : nullptr;
}

// The core connection behind a connection object; null when it has none.
::NetConnection* coreConnectionOf(ScriptObject* connection) {
  // The cast goes sideways from the script object to its bridge interface, so it must be dynamic;
  // it also turns a null connection into a null carrier. The kind test below has to come before
  // the `static_cast`, because native data is untyped and the cast itself can't detect a wrong
  // kind.
  auto* carrier = dynamic_cast<DudBridgeCarrier*>(connection);
  ScriptObjectBase* core = carrier != nullptr ? carrier->dudBridge().coreObject() : nullptr;
  if (core == nullptr || core->m_nativeKind != kStreamConnectionKind) return nullptr;
  return static_cast<::NetConnection*>(core->nativeData());
}

// Compares only as many bytes as the prefix has, so "ASFunction:foo" matches "asfunction:", while
// a text shorter than the prefix doesn't match.
bool startsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Copies the text out, because the temporary UTF-8 buffer ends with this function. A null string
// becomes an empty one, so a caller that must tell null from empty has to test the pointer itself,
// as `ctor` does. The copy stops at the first NUL character.
std::string streamText(String* s) {
  if (s == nullptr) return {};
  const TempUtf8String text(s);
  return text.c_str();
}

}  // namespace stream_natives

using namespace stream_natives;

// ---- NetStreamPlus ----

::NetStream* NetStreamPlus::create(CorePlayer* player, ::NetConnection* connection, void* owner) {
  // Without an owner the core gets a plain stream. The `void*` must have started as a
  // `ScriptObject*`: NetStreamObject has more than one base, so a pointer to another of them would
  // be misread by the `static_cast` before the `dynamic_cast` could check it.
  if (owner == nullptr) return new ::NetStream(player, connection);
  auto* object = dynamic_cast<NetStreamObject*>(static_cast<ScriptObject*>(owner));
  if (object == nullptr) return new ::NetStream(player, connection);
  return new NetStreamPlus(player, connection, object);
}

// `m_owner` is a plain back pointer that keeps nothing alive. Whichever side goes first cuts the
// link: this destructor through `coreStreamGone`, the script object's destructor by setting
// `m_owner` to null. That is why the overrides test it before use.
NetStreamPlus::NetStreamPlus(CorePlayer* player, ::NetConnection* connection, NetStreamObject* owner)
    : ::NetStream(player, connection), m_owner(owner) {}

NetStreamPlus::~NetStreamPlus() {
  // Shutting down comes first, while the owner is still set and this class's overrides are still
  // in force. Once this body ends, virtual calls from the base destructor would reach the base
  // versions instead. Only then is the owner told to drop its core object.
  shutdown();
  if (m_owner != nullptr) m_owner->coreStreamGone(this);
  m_owner = nullptr;
}

std::int32_t NetStreamPlus::commandEncoding() {
  if (m_owner == nullptr) return ::NetStream::commandEncoding();
  return std::int32_t(m_owner->get_objectEncoding());
}

// Returns -1 when there is no owner to report to and 0 once the event was dispatched; the
// dispatch's own result is dropped.
std::int32_t NetStreamPlus::callStatusHandler(const char* code, const char* level, const char* description,
                                              const char* details) {
  if (m_owner == nullptr) return -1;
  NetStreamObject* owner = m_owner;
  // The earlier value is saved and put back rather than set to false, since a status handler can
  // cause another status report. With nested reports the inner one then leaves the flag true for
  // the rest of the outer one.
  const bool outer = m_inStatusDispatch;
  m_inStatusDispatch = true;
  static_cast<void>(owner->dudBridge().dispatchNetStatus(owner, code, level, description, details, nullptr, nullptr,
                                                         nullptr, false));
  m_inStatusDispatch = outer;
  return 0;
}

void NetStreamPlus::sendStatusObject(ScriptObjectBase* info) {
  if (m_owner == nullptr) return ::NetStream::sendStatusObject(info);
  NetStreamObject* owner = m_owner;
  // A missing info object is still dispatched, as a script null. The four text arguments stay null
  // here because the info travels as a ready-made value, whereas `callStatusHandler` passes the
  // texts and no value.
  ScriptAtom value = ScriptAtom::null();
  if (info != nullptr) value.setObject(info);
  const bool outer = m_inStatusDispatch;
  m_inStatusDispatch = true;
  static_cast<void>(owner->dudBridge().dispatchNetStatus(owner, nullptr, nullptr, nullptr, nullptr, &value, nullptr,
                                                         nullptr, false));
  m_inStatusDispatch = outer;
}

// The writer is bound to the owner and so is the reader made below; both sides of the exchange
// must use the same pair, or values written in one form would be read in another. Whoever asks for
// a parser must also dispose of it, as `callDataHandler` does with its reader.
VLScriptVariableParser* NetStreamPlus::newCommandWriter() {
  if (m_owner == nullptr) return ::NetStream::newCommandWriter();
  return new (m_player->m_gc) ScriptVariableOutput(m_player, false, m_owner);
}

VLScriptVariableParser* NetStreamPlus::newCommandReader(const std::uint8_t* bytes, std::int32_t length) {
  if (m_owner == nullptr) return ::NetStream::newCommandReader(bytes, length);
  return new (m_player->m_gc) ScriptVariableInput(bytes, length, m_player, false, m_owner);
}

void NetStreamPlus::handleCommand(VLMessage& message) {
  if (m_owner == nullptr) {
    ::NetStream::handleCommand(message);
    return;
  }
  PlayerDudCore* core = m_owner->playerCore();
  // Once scripts have been ended the command is dropped whole, before any of it is decoded. The
  // entry scope below must open before the base method runs, because decoding the values can
  // already call script setters.
  if (core->scriptsTerminated()) return;
  const PlayerDudCore::ScriptEntryScope entry(core);
  ::NetStream::handleCommand(message);
}

void NetStreamPlus::callDataHandler(const char* name, const std::uint8_t* args, std::uint32_t length) {
  if (m_owner == nullptr || m_player == nullptr) return;
  PlayerDudCore* core = m_owner->playerCore();
  if (core->scriptsTerminated()) return;
  // The values' setters and the handler are one entry into script.
  const PlayerDudCore::ScriptEntryScope entry(core);
  // Values are decoded one by one until the bytes run out, the reader reports an error or
  // `kMaxCommandValues` is reached. A value that fails is not added, but those before it are kept:
  // if the third of four values is broken, the handler is still called with two.
  std::vector<ScriptAtom> values;
  VLScriptVariableParser* reader = newCommandReader(args, std::int32_t(length));
  while (values.size() < std::size_t(::NetConnection::kMaxCommandValues) && reader->position() < reader->size()) {
    ScriptAtom v;
    reader->serialize(v, false);
    if (reader->error()) break;
    values.push_back(v);
  }
  // A setter of the values that the time limit ended ends the message: the
  // handler does not run with what was read.
  if (!reader->scriptsEnded())
    static_cast<void>(m_owner->callHandler(name, values.data(), std::int32_t(values.size()), m_owner, nullptr));
  // Runs on every path out of the loop, also when the handler was skipped. The references are
  // released before the delete, in that order, because the reader is gone afterwards.
  reader->releaseReferences();
  delete reader;
}

void NetStreamPlus::callSeekPointHandler(double seconds, double offset) {
  // `m_deleteAfterAppend` marks a stream that is to go once the current append ends, so no more
  // seek points reach script from it. The player is needed as well, since storing a double in a
  // script value takes it.
  if (m_owner == nullptr || m_deleteAfterAppend || m_player == nullptr) return;
  ScriptAtom args[2];
  args[0].setDouble(seconds, *m_player);
  args[1].setDouble(offset, *m_player);
  static_cast<void>(m_owner->callHandler("onSeekPoint", args, 2, m_owner, nullptr));
}

void NetStreamPlus::callPlayStatusComplete() {
  if (m_owner == nullptr) return;
  // The object is made by script code and may be null if that code failed. The client's handler is
  // called even then, with null as its one argument, so completion is not lost.
  ScriptObject* complete = m_owner->createOnPlayStatusCompleteObject();
  ScriptAtom value = ScriptAtom::null();
  if (complete != nullptr) m_owner->dudBridge().toScriptAtom(value, m_owner, complete->toAtom());
  static_cast<void>(m_owner->callHandler("onPlayStatus", &value, 1, m_owner, nullptr));
}

bool NetStreamPlus::peerConnect(::NetStream* subscriber) {
  if (m_owner == nullptr) return ::NetStream::peerConnect(subscriber);
  NetStreamObject* owner = m_owner;
  // The client is read once into a local and serves both as the place to find the handler and as
  // its receiver. If it is not an object the subscriber is accepted, because nobody can refuse.
  const Atom client = owner->get_client();
  if (!atom::isNonNull(client, AtomKind::Object)) return true;
  PlayerDudCore* core = owner->playerCore();
  PlayerToplevel* top = owner->playerToplevel();
  ScriptObject* peer = peer_lists::objectOf(subscriber);
  bool answer = true;
  // The handler may close or free this stream: only locals from here on.
  static_cast<void>(tryScript(
      core,
      [&] {
        String* name = core->internStringLatin1("onPeerConnect");
        const Atom handler = top->getPublicProperty(client, name);
        // Only undefined counts as "no handler" and accepts the peer. A property holding null or a
        // number raises error 1006, which lands in the catch part below and so refuses the peer,
        // just like a handler that throws.
        if (handler == atom::kUndefined) return;
        if (!atom::isNonNull(handler, AtomKind::Object)) top->throwTypeErrorName(1006, "onPeerConnect");
        Atom argv[2] = {client, peer != nullptr ? peer->toAtom() : atom::kNullObject};
        // The count leaves out `argv[0]`, which is the receiver, so 1 means the peer object alone.
        // Only the boolean false refuses: a handler returning 0, null or nothing accepts.
        const Atom result = atom::pointer<ScriptObject>(handler)->call(1, argv);
        if (result == atom::kFalse) answer = false;
      },
      [&](Exception* e) {
        // The refusal is set before anything is reported, so the answer stands whatever the
        // event's listeners do.
        answer = false;
        // Ended scripts report nothing; publish's caller meets the end.
        core->keepEndOfScriptsForScriptBelow();
        core->eventServices().dispatchAsyncError(owner, core->internStringLatin1("asyncError"), false, false,
                                                 "onPeerConnect", e);
      }));
  return answer;
}

std::vector<::NetStream*> NetStreamPlus::peerList() {
  std::vector<::NetStream*> out;
  ArrayObject* list = m_owner != nullptr ? m_owner->peerStreamArray() : nullptr;
  // The length is read once, and entries are skipped when they are not NetStream objects or have
  // lost their core stream. The result can therefore be shorter than the script array, and its
  // positions need not match the array's.
  for (std::uint32_t i = 0, n = list != nullptr ? list->getLength() : 0; i < n; ++i) {
    auto* peer = dynamic_cast<NetStreamObject*>(asObject(list->getUintProperty(i)));
    if (::NetStream* stream = peer != nullptr ? peer->coreStream() : nullptr) out.push_back(stream);
  }
  return out;
}

bool NetStreamPlus::peerListContains(::NetStream* peer) {
  // A peer with no script object can't be in the list, because the elements are script objects;
  // the null test also keeps `toAtom` from being called on nothing.
  ScriptObject* object = peer_lists::objectOf(peer);
  return m_owner != nullptr && object != nullptr && peer_lists::indexOf(m_owner->peerStreamArray(), object->toAtom()) >= 0;
}

void NetStreamPlus::peerListAppend(::NetStream* peer) {
  if (m_owner != nullptr) peer_lists::append(m_owner->peerStreamArray(), peer_lists::objectOf(peer));
}

void NetStreamPlus::peerListRemove(::NetStream* peer) {
  if (m_owner != nullptr) peer_lists::remove(m_owner->peerStreamArray(), peer_lists::objectOf(peer));
}

// ---- NetStreamObject ----

NetStreamObject::NetStreamObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype) {
  // The bridge takes this object's security context before anything can be called through it. No
  // core object exists yet: it arrives in `ctor`, and until then `requireCoreObject` raises error
  // 2154.
  m_bridge.initialize(getSecurityContext());
  // Both fields are stored through the barrier, whose counts keep what
  // they hold alive (the client a script sets may be held by nothing else).
  m_client = atom::kNullObject;
  m_peerStreams = atom::kNullObject;
  Vxgc::GC* gc = playerCore()->getGC();
  // The fields were first set to null because the barrier works on a field that already holds a
  // valid atom. The stream starts as its own client, so handlers defined on the NetStream object
  // itself are found until a script sets another client.
  DudCore::atomWriteBarrier(gc, this, &m_client, toAtom());
  DudCore::atomWriteBarrier(gc, this, &m_peerStreams, playerToplevel()->newArray(0)->toAtom());
}

NetStreamObject::~NetStreamObject() {
  ScriptObjectBase* core = m_bridge.coreObject();
  // The kind and the data are both checked, since a core object exists before its stream does:
  // `ctor` adopts the object first and the native constructor fills it afterwards.
  if (core != nullptr && core->m_nativeKind == kKindNetStream && core->nativeData() != nullptr) {
    ::NetStream* stream = ::NetStream::fromNativeData(core->nativeData());
    // The stream no longer reports to this object while it goes.
    if (auto* plus = dynamic_cast<NetStreamPlus*>(stream)) plus->m_owner = nullptr;
    ::NetStream::onScriptObjectDestroyed(core, core->nativeData());
  }
  m_client = atom::kNullObject;
  m_peerStreams = atom::kNullObject;
}

// Emptying the bridge makes `coreStream` return null and `requireCoreObject` throw, so later
// native calls can't reach the freed stream.
void NetStreamObject::coreStreamGone(NetStreamPlus*) { m_bridge.adoptCoreObject(nullptr, kCoreClassId); }

::NetStream* NetStreamObject::coreStream() const {
  ScriptObjectBase* core = m_bridge.coreObject();
  if (core == nullptr || core->m_nativeKind != kKindNetStream || core->nativeData() == nullptr) return nullptr;
  return ::NetStream::fromNativeData(core->nativeData());
}

void NetStreamObject::throwError(std::uint32_t errorClass, std::int32_t id, const char* argument,
                                 const char* second) {
  PlayerToplevel* top = playerToplevel();
  ClassClosure* c = errorClass == kTypeError       ? top->typeErrorClass()
                    : errorClass == kArgumentError ? top->argumentErrorClass()
                    : errorClass == kSecurityError ? top->securityErrorClass()
                                                   : top->errorClass();
  // A null argument stays a null string rather than becoming empty text, so the error is raised
  // without that part.
  auto text = [&](const char* s) {
    return s != nullptr ? playerCore()->internStringUTF8(reinterpret_cast<const std::uint8_t*>(s),
                                                         std::int32_t(std::strlen(s)))
                        : nullptr;
  };
  playerCore()->throwPlayerError(c, id, text(argument), text(second));
}

void NetStreamObject::requireCoreObject() {
  if (m_bridge.coreObject() == nullptr) throwError(kError, 2154);
}

// Stricter than `coreStream`, which may return null or a plain stream: here both raise error 2154.
// `throwError` never returns, which is what makes the dereference at the end valid.
NetStreamPlus& NetStreamObject::liveStream() {
  requireCoreObject();
  auto* plus = dynamic_cast<NetStreamPlus*>(coreStream());
  if (plus == nullptr) throwError(kError, 2154);
  return *plus;
}

ScriptObject* NetStreamObject::getConnectionObject() {
  // A missing core object throws, but a core object without a stream or connection gives null.
  // Callers have to handle both outcomes; `get_objectEncoding` avoids the throw by testing the
  // bridge first.
  requireCoreObject();
  ::NetStream* stream = coreStream();
  if (stream == nullptr || stream->m_connection == nullptr) return nullptr;
  return static_cast<ScriptObject*>(stream->m_connection->netConnectionObject());
}

// Reads the public "connected" property, the same one script sees, and raises error 2126 when it
// is false or there is no connection object. The result is never null for a caller that gets one
// back.
ScriptObject* NetStreamObject::connectedConnection() {
  ScriptObject* connection = getConnectionObject();
  if (connection == nullptr ||
      !playerCore()->toBoolean(playerToplevel()->getPublicProperty(connection->toAtom(),
                                                                   playerCore()->internStringLatin1("connected"))))
    throwError(kArgumentError, 2126);
  return connection;
}

bool NetStreamObject::callHandler(const char* name, const ScriptAtom* args, std::int32_t count, ScriptObject* target,
                                  ScriptAtom* out) {
  // Data messages name the stream as their target, and both that and a null target are redirected
  // to the client. The owner is still passed on separately as the first argument of the bridge
  // call. If the client is the stream itself, the redirect leads back to the same object.
  if (target == this || target == nullptr) target = asObject(m_client);
  return m_bridge.callHandler(this, name, args, count, target, out);
}

ScriptObject* NetStreamObject::createOnPlayStatusCompleteObject() {
  PlayerToplevel* top = playerToplevel();
  ScriptObject* result = nullptr;
  static_cast<void>(tryScript(
      playerCore(),
      [&] {
        // The method is looked up on the class, not on this instance. An exception from it is
        // swallowed and gives null, since this runs from a completion report with no script caller
        // to take the error.
        const Atom made = top->callMethodWithFormat<"">(top->playerClass(kPlayerClassId)->toAtom(),
                                                         playerCore()->internStringLatin1("createOnPlayStatusCompleteObject"));
        result = asObject(made);
      },
      [&](Exception*) { result = nullptr; }));
  return result;
}

// ---- the bridge natives ----

Atom NetStreamObject::invoke(std::uint32_t index, const Atom* argv, std::int32_t argc) {
  return m_bridge.invoke(this, std::int32_t(index), argv, argc);
}

Atom NetStreamObject::invokeWithArgsArray(std::uint32_t index, ArrayObject* args) {
  return m_bridge.invokeWithArgsArray(this, std::int32_t(index), args);
}

void NetStreamObject::ctor(NetConnectionObject* connection, String* peerID) {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* top = playerToplevel();
  // Must come before the "connected" test, which uses the pointer. Null is a TypeError, while an
  // object that isn't connected is an ArgumentError.
  if (connection == nullptr) throwError(kTypeError, 2007, "connection");
  if (!core->toBoolean(top->getPublicProperty(connection->toAtom(), core->internStringLatin1("connected"))))
    throwError(kArgumentError, 2126);
  ::NetConnection* coreConnection = coreConnectionOf(connection);
  const std::string peer = streamText(peerID);
  StreamRtmfpSide* side = streamRtmfpSideOf(coreConnection);
  // With an RTMFP session up a peer ID is required. Without one, null passes and so does exactly
  // "connectToQMS"; any other text, such as "abc", raises error 2129 with that text in the
  // message. The "connectToQMS" comparison is case-sensitive.
  if (side != nullptr && side->sessionUp()) {
    if (peerID == nullptr) throwError(kArgumentError, 2129, "null");
  } else if (peerID != nullptr && (startsWithNoCase(peer, "G:") || peer != "connectToQMS")) {
    throwError(kArgumentError, 2129, peer.c_str());
  }
  PlayerScriptCore* player = scriptPlayerOf(top);
  if (player == nullptr) return;
  // Holds this object's security context as the current one for the rest of the function, so the
  // older-model objects made below and the native constructor run under it.
  const CurrentSecurityContextScope context(*player, getSecurityContext());
  // The older-model object: a plain object with the prototype of the older
  // model's NetStream class when the domain was given one (not a class
  // content put under the name).
  ScriptObjectBase* prototype = nullptr;
  if (ScriptObjectBase* streamClass = player->getDomainBuiltin("NetStream", true)) {
    ScriptAtom prototypeValue;
    if (player->getMemberByName(streamClass, "prototype", prototypeValue, 0, nullptr))
      prototype = prototypeValue.object();
  }
  ScriptObjectBase* coreObject = player->newScriptObject(prototype);
  if (coreObject == nullptr) return;
  coreObject->setSecurityContext(getSecurityContext());
  // The bridge gets the core object before the native constructor runs, so reports raised during
  // construction already find it through the owner.
  m_bridge.adoptCoreObject(coreObject, kCoreClassId);
  // The holder carries this script object across the older model's argument list, which takes
  // older-model values. The arguments are, in order, the holder, the core object, the converted
  // connection and the peer ID or null.
  ScriptObjectBase* holder = player->newScriptObject(nullptr);
  if (holder == nullptr) return;
  holder->m_nativeKind = ScriptObjectBase::kKindHolder;
  holder->setHeldAtom(toAtom());
  ScriptAtom args[4];
  args[0].setObject(holder);
  args[1].setObject(coreObject);
  m_bridge.toScriptAtom(args[2], this, connection->toAtom());
  if (peerID != nullptr) args[3].setString(*player, peer.c_str(), 9);
  else args[3] = ScriptAtom::null();
  ScriptAtom out;
  callCoreNative(out, *player, kCoreClassId, coreObject, kConstructForOwner, args, 4);
}

// The core object is both the receiver of the native call and its first argument; the stream ID
// follows as the second.
void NetStreamObject::onResult(std::int32_t streamId) {
  requireCoreObject();
  PlayerScriptCore* player = scriptPlayerOf(playerToplevel());
  if (player == nullptr) return;
  ScriptAtom args[2];
  args[0].setObject(m_bridge.coreObject());
  args[1].setInt(streamId, *player);
  ScriptAtom out;
  callCoreNative(out, *player, kCoreClassId, m_bridge.coreObject(), kStreamId, args, 2);
}

void NetStreamObject::play(const Atom* argv, std::int32_t argc) {
  // Error 2001 reports the count given and the count wanted, here 0 and 1. This has to come first
  // because `argv[0]` is read right after.
  if (argc == 0) throwError(kArgumentError, 2001, "0", "1");
  PlayerDudCore* core = playerCore();
  PlayerToplevel* top = playerToplevel();
  ScriptSecurityContext* context = top->getCurrentSecurityContext();
  const std::string name = streamText(core->atomToString(argv[0]));
  requireCoreObject();
  ::NetStream* stream = coreStream();
  if (stream == nullptr || stream->m_connection == nullptr) return;
  if (stream->m_connection->m_isNullConnection) {
    const bool unchecked = context != nullptr && context->swfVersion() >= 10 && !atom::isNonNull(argv[0], AtomKind::String);
    if (!unchecked) {
      if (startsWithNoCase(name, "asfunction:")) throwError(kSecurityError, 2157, name.c_str());
      CorePlayer* player = core->corePlayer();
      const std::int32_t code =
          player != nullptr ? player->checkURLAccess(name.c_str(), context, CorePlayer::kAccessNetwork, false) : 1;
      if (code != CorePlayer::kAccessAllowed)
        top->throwURLAccessError(code, "NetStream.play", context != nullptr ? context->url() : nullptr, name.c_str());
    }
  }
  // The command list starts with the receiver, the command name and a null, then the script's own
  // arguments. Times are turned from seconds into milliseconds: `play("a", 2.5)` sends five
  // values, the last being 2500. Arguments that weren't given are left out rather than filled in,
  // and those after the fourth are ignored.
  std::vector<Atom> args = {toAtom(), core->internStringLatin1("play")->toAtom(), atom::kNullObject, argv[0]};
  if (argc > 1) args.push_back(core->doubleToAtom(core->toNumber(argv[1]) * 1000));
  if (argc > 2) args.push_back(core->doubleToAtom(core->toNumber(argv[2]) * 1000));
  if (argc > 3) args.push_back(argv[3]);
  static_cast<void>(m_bridge.invoke(this, kCommand, args.data(), std::int32_t(args.size())));
}

void NetStreamObject::play2(NetStreamPlayOptionsObject* options) {
  if (options == nullptr) throwError(kArgumentError, 2001, "0", "1");
  PlayerDudCore* core = playerCore();
  PlayerToplevel* top = playerToplevel();
  PlayerScriptCore* player = scriptPlayerOf(top);
  if (player == nullptr) return;
  ScriptSecurityContext* context = top->getCurrentSecurityContext();
  const CurrentSecurityContextScope entered(*player, context);
  // The options are converted once, and both the checks below and the final command use this same
  // converted form.
  ScriptAtom coreForm;
  playOptionsToScriptAtom(coreForm, this, options->toAtom());
  ScriptObjectBase* form = coreForm.object();
  if (form == nullptr) return;
  ScriptAtom streamName;
  ScriptAtom transition;
  const bool hasName = player->getMemberByName(form, "streamName", streamName, 0, nullptr);
  static_cast<void>(player->getMemberByName(form, "transition", transition, 0, nullptr));
  // Values are unwrapped before their kind is tested, and both string kinds must be accepted,
  // since either may hold the text.
  auto isText = [](const ScriptAtom& v) {
    const ScriptAtom u = v.unwrapped();
    return u.kind() == ScriptAtom::kString || u.kind() == ScriptAtom::kInternedString;
  };
  auto textOf = [](const ScriptAtom& v) {
    // The C string is allocated for the caller, so it is copied and then given back with
    // `systemFree`; a null result becomes empty text.
    char* t = v.unwrapped().toNewCString();
    std::string out = t != nullptr ? t : "";
    if (t != nullptr) Vxgc::systemFree(t);
    return out;
  };
  const bool stop = isText(transition) && strcasecmp(textOf(transition).c_str(), "stop") == 0;
  // Without "stop" the options must name a stream; a stop without a name
  // goes on as a null name.
  if (!stop && !(hasName && isText(streamName))) return;
  const std::string name = hasName && isText(streamName) ? textOf(streamName) : std::string();
  requireCoreObject();
  ::NetStream* stream = coreStream();
  if (stream == nullptr || stream->m_connection == nullptr) return;
  // A "stop" skips the access check because it opens nothing. The check applies on a null
  // connection, where the name is treated as a URL to load; on other connections the name goes out
  // with the command.
  if (stream->m_connection->m_isNullConnection && !stop) {
    CorePlayer* corePlayer = core->corePlayer();
    const std::int32_t code =
        corePlayer != nullptr ? corePlayer->checkURLAccess(name.c_str(), context, CorePlayer::kAccessNetwork, false) : 1;
    if (code != CorePlayer::kAccessAllowed)
      top->throwURLAccessError(code, "NetStream.play", context != nullptr ? context->url() : nullptr, name.c_str());
  }
  const Atom args[4] = {toAtom(), core->internStringLatin1("play2")->toAtom(), atom::kNullObject, options->toAtom()};
  static_cast<void>(m_bridge.invokeReplacingLast(this, kCommand, args, 4, &coreForm));
}

void NetStreamObject::preloadEmbeddedData(NetStreamPlayOptionsObject* options) {
  if (options == nullptr) throwError(kArgumentError, 2001, "0", "1");
  PlayerDudCore* core = playerCore();
  PlayerToplevel* top = playerToplevel();
  PlayerScriptCore* player = scriptPlayerOf(top);
  if (player == nullptr) return;
  const CurrentSecurityContextScope entered(*player, top->getCurrentSecurityContext());
  ScriptAtom coreForm;
  playOptionsToScriptAtom(coreForm, this, options->toAtom());
  if (coreForm.object() == nullptr) return;
  requireCoreObject();
  ::NetStream* stream = coreStream();
  if (stream == nullptr || stream->m_connection == nullptr) return;
  // Preloading works only on a null connection; with a real one it raises error 2037. The flag
  // below is set before the command is sent, so the stream sees it while handling "loadMetadata".
  if (!stream->m_connection->m_isNullConnection) throwError(kError, 2037);
  stream->m_preloadingEmbeddedData = true;
  const Atom args[4] = {toAtom(), core->internStringLatin1("loadMetadata")->toAtom(), atom::kNullObject,
                        options->toAtom()};
  static_cast<void>(m_bridge.invokeReplacingLast(this, kCommand, args, 4, &coreForm));
}

void NetStreamObject::appendBytes(ByteArrayObject* bytes) {
  NetStreamPlus& stream = liveStream();
  // One error covers both cases: the stream was not put in append mode, or no array was given. The
  // stream itself is checked before that, by `liveStream`, with error 2154.
  if (!stream.m_appendBytesMode || bytes == nullptr) throwError(kTypeError, 2004);
  // The whole array, whatever its position, copied: a seek point's handler
  // runs script that may change or free the array's buffer while the
  // stream still reads the bytes.
  const std::vector<std::uint8_t> copy(bytes->file().data(), bytes->file().data() + bytes->file().length());
  // The stream may be gone when this returns.
  stream.appendBytes(copy.data(), std::uint32_t(copy.size()));
}

void NetStreamObject::appendBytesAction(String* action) {
  NetStreamPlus& stream = liveStream();
  if (!stream.m_appendBytesMode || action == nullptr) throwError(kTypeError, 2004);
  // Both resets go through the same call; true marks a fresh beginning and false a reset after a
  // seek. The match is exact, so "ResetBegin" or any other text ends in error 2004.
  if (action->equalsLatin1("resetBegin")) stream.m_byteStream.resetAndProbe(true);
  else if (action->equalsLatin1("resetSeek")) stream.m_byteStream.resetAndProbe(false);
  else if (action->equalsLatin1("endSequence")) stream.m_byteStream.endSequence();
  else throwError(kTypeError, 2004);
}

ScriptObject* NetStreamObject::get_info() {
  requireCoreObject();
  ::NetStream* stream = coreStream();
  if (stream == nullptr) return nullptr;
  PlayerDudCore* core = playerCore();
  // In the order of NetStreamInfo's constructor; buffer lengths are in
  // seconds already.
  double values[20] = {};
  stream->infoValues(values);
  ClassClosure* infoClass = playerToplevel()->playerClass(kNetStreamInfoClass);
  // Slot 0 is the receiver, so the array is one longer than the 20 values, and `values[0]` lands
  // in `argv[1]`. Adding a figure means changing both array sizes, the loop bound and the count
  // given to `construct`.
  Atom argv[21];
  argv[0] = infoClass->toAtom();
  for (int i = 0; i < 20; ++i) argv[i + 1] = core->doubleToAtom(values[i]);
  return asObject(infoClass->construct(20, argv));
}

ScriptObject* NetStreamObject::get_multicastInfo() {
  requireCoreObject();
  ::NetStream* stream = coreStream();
  if (stream == nullptr) return nullptr;
  StreamRtmfpSide* side = streamRtmfpSideOf(stream->m_connection);
  // The array is left unset until `multicastInfo` fills it, so its false result must be checked
  // before any figure is read. Null goes back to script when there is no RTMFP side or no figures.
  double figures[StreamRtmfpSide::kMulticastFigures];
  if (side == nullptr || !side->multicastInfo(stream, figures)) return nullptr;
  PlayerDudCore* core = playerCore();
  ClassClosure* infoClass = playerToplevel()->playerClass(kNetStreamMulticastInfoClass);
  Atom argv[StreamRtmfpSide::kMulticastFigures + 1];
  argv[0] = infoClass->toAtom();
  for (std::int32_t i = 0; i < StreamRtmfpSide::kMulticastFigures; ++i) argv[i + 1] = core->doubleToAtom(figures[i]);
  return asObject(infoClass->construct(StreamRtmfpSide::kMulticastFigures, argv));
}

SoundTransformObject* NetStreamObject::get_soundTransform() {
  SoundTransformObject* transform = SoundTransformObject::newFrom(playerToplevel(), SoundXform{});
  requireCoreObject();
  ::NetStream* stream = coreStream();
  if (stream != nullptr && stream->m_soundTransform != nullptr) {
    // The five words are volume, ll, lr, rl and rr, the order in which `set_soundTransform` stores
    // them. The two functions must keep the same order, or channels would be swapped between a set
    // and a get.
    const std::int32_t* w = stream->m_soundTransform->words;
    SoundTransformObject::fromSoundXform(*transform, SoundXform{w[0], w[1], w[2], w[3], w[4]});
  }
  return transform;
}

void NetStreamObject::set_soundTransform(SoundTransformObject* transform) {
  if (transform == nullptr) return;
  requireCoreObject();
  ::NetStream* stream = coreStream();
  if (stream == nullptr) return;
  SoundXform x;
  SoundTransformObject::toSoundXform(x, *transform);
  stream->setSoundTransform(StreamSoundTransform{{x.volume, x.ll, x.lr, x.rl, x.rr}});
}

bool NetStreamObject::get_checkPolicyFile() {
  requireCoreObject();
  ::NetStream* stream = coreStream();
  return stream != nullptr && stream->m_checkPolicyFile;
}

void NetStreamObject::set_checkPolicyFile(bool state) {
  requireCoreObject();
  if (::NetStream* stream = coreStream()) stream->m_checkPolicyFile = state;
}

void NetStreamObject::set_client(Atom object) {
  // Null is refused along with everything else that isn't an object, so a script can't leave the
  // stream without a client. The store goes through the barrier so that the new client is counted.
  if (!atom::isNonNull(object, AtomKind::Object)) throwError(kTypeError, 2004);
  DudCore::atomWriteBarrier(playerCore()->getGC(), this, &m_client, object);
}

std::uint32_t NetStreamObject::get_objectEncoding() {
  PlayerToplevel* top = playerToplevel();
  PlayerDudCore* core = playerCore();
  // The bridge is tested first because `getConnectionObject` would throw without a core object.
  // This function must still answer then, falling back to the connection class's
  // `defaultObjectEncoding`.
  ScriptObject* connection = m_bridge.coreObject() != nullptr ? getConnectionObject() : nullptr;
  if (connection != nullptr)
    return core->toUint32(top->getPublicProperty(connection->toAtom(), core->internStringLatin1("objectEncoding")));
  return core->toUint32(top->getPublicProperty(top->playerClass(kNetConnectionClass)->toAtom(),
                                               core->internStringLatin1("defaultObjectEncoding")));
}

ArrayObject* NetStreamObject::get_peerStreams() {
  // Script gets a new array each time, so changing it doesn't alter the list the core uses. Null
  // and undefined entries are left out: a held list of A, null, B comes back as A, B.
  ArrayObject* out = playerToplevel()->newArray(0);
  ScriptObject* held = asObject(m_peerStreams);
  auto* list = held != nullptr ? static_cast<ArrayObject*>(held) : nullptr;
  for (std::uint32_t i = 0, n = list != nullptr ? list->getLength() : 0; i < n; ++i) {
    const Atom entry = list->getUintProperty(i);
    if (!atom::isNullOrUndefined(entry)) out->push(&entry, 1);
  }
  return out;
}

ArrayObject* NetStreamObject::peerStreamArray() const {
  ScriptObject* held = asObject(m_peerStreams);
  return held != nullptr ? static_cast<ArrayObject*>(held) : nullptr;
}

String* NetStreamObject::peerText(std::int32_t index) {
  // Called for its checks alone: it raises error 2154 or 2126 before the native getter runs. The
  // index is the getter's number in the older-model class, passed on unchanged.
  static_cast<void>(connectedConnection());
  PlayerScriptCore* player = scriptPlayerOf(playerToplevel());
  if (player == nullptr) return nullptr;
  ScriptAtom out;
  callCoreNative(out, *player, kCoreClassId, m_bridge.coreObject(), index, nullptr, 0);
  // Anything but text from the native getter gives null. The text is interned before the C string
  // is freed, as the bytes are gone afterwards.
  const ScriptAtom v = out.unwrapped();
  if (v.kind() != ScriptAtom::kString && v.kind() != ScriptAtom::kInternedString) return nullptr;
  char* text = v.toNewCString();
  if (text == nullptr) return nullptr;
  String* s = playerCore()->internStringUTF8(reinterpret_cast<const std::uint8_t*>(text), std::int32_t(std::strlen(text)));
  Vxgc::systemFree(text);
  return s;
}

bool NetStreamObject::get_dataReliable() { return liveStream().dataReliable(); }
void NetStreamObject::set_dataReliable(bool reliable) { liveStream().setDataReliable(reliable); }
bool NetStreamObject::get_videoReliable() { return liveStream().videoReliable(); }
void NetStreamObject::set_videoReliable(bool reliable) { liveStream().setVideoReliable(reliable); }
// Kept as 1 or 0 on the NetStreamPlus itself, so the setting goes with the core stream. Like the
// other reliability accessors it raises error 2154 once that stream is gone.
bool NetStreamObject::get_audioReliable() { return liveStream().m_audioReliable != 0; }
void NetStreamObject::set_audioReliable(bool reliable) { liveStream().m_audioReliable = reliable ? 1 : 0; }

bool NetStreamObject::sampleAccess(bool video, bool store, bool value) {
  ScriptObject* connection = connectedConnection();
  StreamRtmfpSide* side = streamRtmfpSideOf(coreConnectionOf(connection));
  ::NetStream* stream = coreStream();
  // Sample access is the peer's grant on a stream it publishes to this one.
  if (side == nullptr || !side->sessionUp() || stream == nullptr || !(stream->m_viaPeer || !stream->m_groupSpec.empty()))
    throwError(kArgumentError, 2154);
  // Binding a reference lets one path serve both flags and both directions. Getters pass `store`
  // as false and their `value` is ignored; setters store and then read the flag back. The flags
  // are atomic, so each load or store is whole, even with other threads using them.
  std::atomic<bool>& flag = video ? stream->m_videoSampleAccess : stream->m_audioSampleAccess;
  if (store) flag = value;
  return flag.load();
}

// `which` runs from 0 to 5, as given by the accessors in the class. Without an RTMFP side the
// getter answers 0 and the setter below does nothing, though both still demand a connected
// connection.
double NetStreamObject::multicastParameter(std::int32_t which) {
  ScriptObject* connection = connectedConnection();
  StreamRtmfpSide* side = streamRtmfpSideOf(coreConnectionOf(connection));
  if (side == nullptr) return 0;
  return side->multicastParameter(coreStream(), which);
}

void NetStreamObject::setMulticastParameter(std::int32_t which, double value) {
  ScriptObject* connection = connectedConnection();
  if (StreamRtmfpSide* side = streamRtmfpSideOf(coreConnectionOf(connection)))
    side->setMulticastParameter(coreStream(), which, value);
}

// ---- the class ----

NetStreamClass::NetStreamClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} {
  // Installing the factory here means that streams the core constructs after this class exists are
  // made by `NetStreamPlus::create`. The setting belongs to `::NetStream` as a whole, not to this
  // class object.
  createDefaultPrototype();
  ::NetStream::setFactory(&NetStreamPlus::create);
  PlayerToplevel* top = playerToplevel();
  ClassClosure* privilege = top->playerClass(kSecurityPrivilegeClass);
  // Read once and kept; it stays undefined when the privilege class can't be found.
  m_fileAppStorePrivilege =
      privilege != nullptr
          ? top->getPublicProperty(privilege->toAtom(), playerCore()->internStringLatin1("FILE_APPSTORE"))
          : atom::kUndefined;
}

ScriptObject* NetStreamClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The allocation is given the size of the full native object, and the object is then built in
  // place. A subclass with more native fields would need its own size here.
  return new (allocScriptObject(ivtable, sizeof(NetStreamObject))) NetStreamObject(ivtable, prototype);
}

}  // namespace zemplar
