// api/files/sharedobjects/shared_object_object.cpp: SharedObject's natives
// and the record that writes and reads its data.
#include "api/files/sharedobjects/shared_object_object.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "api/files/sharedobjects/rtmp_shared_objects.h"
#include "api/files/sharedobjects/shared_object_image_io.h"
#include "api/files/sharedobjects/shared_object_locations.h"
#include "api/files/sharedobjects/shared_object_paths.h"
#include "api/files/sharedobjects/shared_object_storage.h"
#include "api/net/amf0.h"
#include "api/net/amf3.h"
#include "api/net/data_io.h"
#include "net/transport/security/security_callouts.h"
#include "net/transport/security/security_context.h"
#include "player/core/core_player.h"
#include "player/core/dud_bridge.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "player/core/vl_data_parser.h"
#include "vm/core/array_object.h"
#include "vm/core/atom_list.h"
#include "vm/core/dud_core.h"
#include "vm/core/exception.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

std::string sharedObjectText(String* s) {
  const TempUtf8String text(s);
  return std::string(text.c_str(), std::size_t(text.length()));
}

// The names and values of the pairs, taken before anything is written: a
// getter run by the writer may change the data object, and the walk must
// not follow it. Collected, so the values stay alive while they are written.
class PairList final : public Vxgc::GCFinalizedObject {
 public:
  AtomList names;
  AtomList values;
};

SharedObjectManager& managerOf(CorePlayer& player) { return playerSharedObjects(player); }

}  // namespace

// ---- AS3SharedObject ----

AS3SharedObject::AS3SharedObject(SharedObjectObject* object) : m_object(object) {
  m_flags = kPersistLocal | kLocal;
  Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(object)));
  m_root = std::make_unique<Vxgc::GCRoot>(object->playerCore()->getGC(), &m_object, sizeof m_object);
  m_loadErrorRoot = std::make_unique<Vxgc::GCRoot>(object->playerCore()->getGC(), &m_loadError, sizeof m_loadError);
  object->m_record = this;
}

AS3SharedObject::~AS3SharedObject() {
  SharedObjectObject* object = m_object;
  m_object = nullptr;
  // A collector torn down first has detached the root and freed the object.
  const bool collectorAlive = m_root != nullptr && m_root->getGC() != nullptr;
  m_root.reset();
  m_loadError = nullptr;
  m_loadErrorRoot.reset();
  if (collectorAlive && object != nullptr) {
    object->m_record = nullptr;
    Vxgc::GC::decrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(object)));
  }
}

ScriptObject* AS3SharedObject::dataObject() { return m_object != nullptr ? m_object->dataObject() : nullptr; }

bool AS3SharedObject::writeData(VLDataParser& out) {
  SharedObjectObject* object = m_object;
  const std::uint32_t encoding = object != nullptr ? object->encoding() : 0;
  out.writeU32(encoding);
  ScriptObject* data = object != nullptr ? object->dataObject() : nullptr;
  if (data == nullptr) return false;
  PlayerToplevel* toplevel = object->playerToplevel();
  DudCore* core = toplevel->core();
  auto* pairs = new (core->getGC()) PairList();
  for (std::int32_t i = 0; (i = data->nextNameIndex(i)) != 0;) {
    const Atom value = data->nextValue(i);
    if (isFunctionValue(core, value)) continue;
    pairs->names.push(core->internString(core->atomToString(data->nextName(i)))->toAtom());
    pairs->values.push(value);
  }
  const bool local = (m_flags & kLocal) != 0;
  ImageOutput writer(out, toplevel);
  for (std::uint32_t i = 0; i < pairs->names.length(); ++i) {
    String* name = atom::pointer<String>(pairs->names.get(i));
    if (encoding >= 3) {
      writer.ZemplarObjectOutput::writeDynamicProperty(name, pairs->values.get(i));
    } else {
      writer.ClassicObjectOutput::writeDynamicProperty(name, pairs->values.get(i));
    }
    out.writeU8(local ? 0 : (object->propertyMark(name) & 0xFF));
  }
  return pairs->names.length() != 0;
}

void AS3SharedObject::readData(VLDataParser& in, std::int32_t end, bool fromFile) {
  const std::uint32_t encoding = in.readU32();
  m_version = 0;
  SharedObjectObject* object = m_object;
  if (object == nullptr || in.error()) return;
  PlayerToplevel* toplevel = object->playerToplevel();
  DudCore* core = toplevel->core();
  const bool local = (m_flags & kLocal) != 0;
  ImageInput reader(in, end, toplevel);
  // A damaged pair ends the read; what was read stays. A file's error is
  // kept for the operation that asked for the object.
  m_loadError = nullptr;
  static_cast<void>(tryScript(
      core,
      [&] {
        while (!in.error() && in.position() < end) {
          String* name = nullptr;
          Atom value = atom::kUndefined;
          if (encoding >= 3) {
            name = reader.ZemplarObjectInput::readString();
            value = reader.ZemplarObjectInput::readAtom();
          } else {
            name = reader.ClassicObjectInput::readUTF();
            std::uint8_t marker = 0;
            value = reader.ClassicObjectInput::readAtom(&marker);
            if (marker == amf0::kObjectEnd) break;
          }
          const std::uint8_t flag = reader.ClassicObjectInput::readU8();
          ScriptObject* data = object->dataObject();
          if (data == nullptr) break;
          String* interned = core->internString(name);
          toplevel->setPublicProperty(data->toAtom(), interned, value);
          if (!local && fromFile) {
            object->setPropertyMark(interned, flag);
            if (flag != 0) m_pendingRemoteChanges = true;
          }
        }
      },
      [&](Exception* caught) {
        if (caught == nullptr) return;
        // What no script may catch (the end of a script that ran out of
        // time) ends the load and goes on: kept, it would leave the script
        // running with its time limit spent.
        if ((caught->flags() & Exception::kNotCatchable) != 0) throwException(core, caught);
        // Any other error stops the load, whatever it carries (an error
        // without an errorID, a thrown string): the file was not read whole.
        if (fromFile) m_loadError = caught;
      }));
}

void AS3SharedObject::closeWithoutErrors() {
  if (m_object == nullptr) {
    closeNow();
    return;
  }
  // A writer's error leaves the changes unsent; the release still goes.
  static_cast<void>(tryScript(
      m_object->playerCore(), [&] { closeNow(); }, [](Exception*) {}));
  if (m_connection != nullptr) releaseConnection();
}

bool AS3SharedObject::flushWithoutErrors(CoreFileManager& files) {
  if (m_object == nullptr) return flushToDisk(files);
  bool written = false;
  static_cast<void>(tryScript(
      m_object->playerCore(), [&] { written = flushToDisk(files); }, [](Exception*) {}));
  return written;
}

// ---- SharedObjectObject ----

SharedObjectObject::SharedObjectObject(VTable* ivtable, ScriptObject* prototype, std::uint32_t objectEncoding)
    : EventDispatcherObject(ivtable, prototype),
      m_objectEncoding(objectEncoding),
      m_client(atom::kNullObject),
      m_data(atom::kNullObject),
      m_marks(atom::kNullObject) {
  PlayerToplevel* toplevel = playerToplevel();
  Vxgc::GC* gc = playerCore()->getGC();
  DudCore::atomWriteBarrier(gc, this, &m_data, toplevel->objectClass()->newInstance()->toAtom());
  DudCore::atomWriteBarrier(gc, this, &m_marks, toplevel->objectClass()->newInstance()->toAtom());
  DudCore::atomWriteBarrier(gc, this, &m_client, toAtom());
}

SharedObjectObject::~SharedObjectObject() {
  m_objectEncoding = 0;
  DudCore::clearAtomField(&m_client);
  DudCore::clearAtomField(&m_data);
  DudCore::clearAtomField(&m_marks);
}

ScriptObject* SharedObjectObject::dataObject() const {
  return atom::isNonNull(m_data, AtomKind::Object) ? atom::pointer<ScriptObject>(m_data) : nullptr;
}

void SharedObjectObject::throwInvalid() {
  playerCore()->throwPlayerError(playerToplevel()->errorClass(), 2159);
}

std::uint32_t SharedObjectObject::effectiveEncoding() {
  if (m_record == nullptr || (m_record->m_flags & SharedObjectRecord::kLocal) != 0) return m_objectEncoding;
  if (m_record->m_connection != nullptr) return m_record->m_connection->objectEncoding();
  auto* sharedObjectClass = dynamic_cast<SharedObjectClass*>(playerToplevel()->playerClass(kPlayerClassId));
  return sharedObjectClass != nullptr ? sharedObjectClass->get_defaultObjectEncoding() : 3;
}

std::uint32_t SharedObjectObject::get_objectEncoding() {
  if (m_record == nullptr) throwInvalid();
  return effectiveEncoding();
}

void SharedObjectObject::set_objectEncoding(std::uint32_t version) {
  PlayerToplevel* toplevel = playerToplevel();
  if (version != 0 && version != 3) {
    playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2008,
                                   playerCore()->internConstantString("objectEncoding"));
  }
  if (m_record == nullptr) throwInvalid();
  // A remote object speaks its connection's encoding.
  if ((m_record->m_flags & SharedObjectRecord::kLocal) == 0) {
    playerCore()->throwPlayerError(toplevel->referenceErrorClass(), 1074,
                                   playerCore()->internConstantString("objectEncoding"),
                                   playerCore()->internConstantString("sprax.net.SharedObject"));
  }
  m_objectEncoding = version;
}

void SharedObjectObject::set_client(Atom object) {
  if (!atom::isNonNull(object, AtomKind::Object)) {
    playerCore()->throwPlayerError(playerToplevel()->typeErrorClass(), 2004);
  }
  DudCore::atomWriteBarrier(playerCore()->getGC(), this, &m_client, object);
}

std::uint32_t SharedObjectObject::propertyMark(String* name) {
  if (!atom::isNonNull(m_marks, AtomKind::Object)) return 0;
  const Atom mark = atom::pointer<ScriptObject>(m_marks)->getAtomProperty(name->toAtom());
  return atom::is(mark, AtomKind::Integer) ? std::uint32_t(atom::toInteger(mark)) : 0;
}

void SharedObjectObject::setPropertyMark(String* name, std::uint32_t mark) {
  if (!atom::isNonNull(m_marks, AtomKind::Object)) return;
  auto* marks = atom::pointer<ScriptObject>(m_marks);
  if (mark == 0) {
    static_cast<void>(marks->deleteAtomProperty(name->toAtom()));
  } else {
    marks->setAtomProperty(name->toAtom(), atom::fromInteger(std::int32_t(mark & 0xFF)));
  }
}

ScriptObject* SharedObjectObject::marks() const {
  return atom::isNonNull(m_marks, AtomKind::Object) ? atom::pointer<ScriptObject>(m_marks) : nullptr;
}

void SharedObjectObject::clearMarks() {
  DudCore::atomWriteBarrier(playerCore()->getGC(), this, &m_marks,
                            playerToplevel()->objectClass()->newInstance()->toAtom());
}

void SharedObjectObject::dispatchStatus(const char* code, const char* level) {
  PlayerToplevel* toplevel = playerToplevel();
  DudCore* core = playerCore();
  ScriptObject* info = toplevel->objectClass()->newInstance();
  toplevel->setPublicProperty(info->toAtom(), core->internConstantString("code"), core->newStringUTF8CString(code)->toAtom());
  toplevel->setPublicProperty(info->toAtom(), core->internConstantString("level"),
                              core->newStringUTF8CString(level)->toAtom());
  const bool wasInDispatch = m_record != nullptr && m_record->m_inDispatch;
  if (m_record != nullptr) m_record->m_inDispatch = true;
  static_cast<void>(tryScript(
      core, [&] { static_cast<void>(dispatchNetStatusEvent(core->internConstantString("netStatus"), false, false, info)); },
      [&](Exception* e) { playerCore()->handleUncaughtException(e, nullptr, toplevel); }));
  if (m_record != nullptr) m_record->m_inDispatch = wasInDispatch;
}

bool SharedObjectObject::callClientHandler(const char* name, ArrayObject* args) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  const Atom client = m_client;
  if (!atom::isNonNull(client, AtomKind::Object)) return false;
  const bool wasInDispatch = m_record != nullptr && m_record->m_inDispatch;
  if (m_record != nullptr) m_record->m_inDispatch = true;
  bool ran = false;
  static_cast<void>(tryScript(
      core,
      [&] {
        const Atom handler = toplevel->getPublicProperty(client, core->internStringLatin1(name));
        if (!isFunctionValue(core, handler)) return;
        std::vector<Atom> argv;
        argv.push_back(client);
        for (std::uint32_t i = 0; i < args->getLength(); ++i) argv.push_back(args->getUintProperty(i));
        ran = true;
        static_cast<void>(atom::pointer<ScriptObject>(handler)->call(std::int32_t(argv.size() - 1), argv.data()));
      },
      // A missing handler of a sealed client, or the handler's own error.
      [&](Exception* e) {
        // Ended scripts report nothing; a script that sent the call meets the end.
        core->keepEndOfScriptsForScriptBelow();
        core->eventServices().dispatchAsyncError(this, core->internConstantString("asyncError"), false, false, name, e);
      }));
  if (m_record != nullptr) m_record->m_inDispatch = wasInDispatch;
  return ran;
}

void SharedObjectObject::setDirty(String* propertyName) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(propertyName, "propertyName");
  if (m_record == nullptr) throwInvalid();
  String* name = playerCore()->internString(propertyName);
  const std::uint32_t old = propertyMark(name);
  setPropertyMark(name, old | 1u);
  if ((m_record->m_flags & SharedObject::kPersistLocal) != 0) m_record->m_dirty = true;
  if ((m_record->m_flags & SharedObjectRecord::kLocal) == 0) m_record->m_pendingRemoteChanges = true;
}

void SharedObjectObject::replaceData() {
  DudCore::atomWriteBarrier(playerCore()->getGC(), this, &m_data,
                            playerToplevel()->objectClass()->newInstance()->toAtom());
  if (m_record != nullptr) {
    m_record->m_snapshot.clear();
    m_record->m_hasSnapshot = false;
    m_record->m_snapshotEmpty = false;
  }
}

Atom SharedObjectObject::invoke(std::uint32_t index, const Atom* argv, std::int32_t argc) {
  AS3SharedObject* record = m_record;
  if (record == nullptr) throwInvalid();
  CorePlayer* player = getCorePlayer();
  const bool remote = (record->m_flags & SharedObjectRecord::kLocal) == 0;
  switch (index) {
    case kConnect: {
      // Local objects have no server to connect to; a remote one needs a
      // connection the connection classes know.
      if (!remote || player == nullptr || argc < 1) return atom::kFalse;
      SharedObjectManager& manager = managerOf(*player);
      SharedObjectConnection* link = manager.m_resolveConnection ? manager.m_resolveConnection(argv[0]) : nullptr;
      if (link == nullptr) return atom::kFalse;
      if (record->m_connection == link) {
        // A close asked for in a handler and not done yet is taken back.
        record->m_deferredClose = false;
        return atom::kTrue;
      }
      if (record->m_connection != nullptr) record->releaseConnection();
      // The connection must go to the server the object was made for.
      if (!RtmpSharedObjects::sameServer(record->m_remoteUri, link->uri(), record->m_creatorUrl)) {
        dispatchStatus("SharedObject.UriMismatch", "error");
        return atom::kFalse;
      }
      // Parameters given (neither null nor undefined) follow the name.
      std::string parameters;
      if (argc >= 2 && !atom::isNullOrUndefined(argv[1]))
        parameters = sharedObjectText(playerCore()->atomToString(argv[1]));
      record->attachToConnection(link, parameters);
      return atom::kTrue;
    }
    case kClose:
      // What is pending goes before the release (after the dispatch, when
      // a handler of the object asks; the manager's pass that closes it
      // then saves it).
      if (remote) record->closeRemote();
      if (remote && record->m_deferredClose) return atom::kUndefined;
      // An object kept on disk is saved as a flush with no minimum saves
      // it; the script hears of an encoding error as from flush.
      if (player != nullptr && (record->m_flags & SharedObject::kPersistLocal) != 0)
        static_cast<void>(record->flushToDisk(managerOf(*player).files()));
      return atom::kUndefined;
    case kFlush: {
      if (player == nullptr) return atom::kFalse;
      if (remote) record->sendRemoteUpdate(true);
      if ((record->m_flags & SharedObject::kPersistLocal) == 0) return atom::kTrue;
      SharedObjectManager& manager = managerOf(*player);
      return atom::fromBoolean(record->flushToDisk(manager.files()));
    }
    case kGetSize: {
      VLDataParser out;
      out.initWriter();
      bool empty = false;
      const std::int32_t length = record->writeHeader(out, empty);
      return playerCore()->uintToAtom(empty ? 0u : std::uint32_t(length));
    }
    case kSetFps: {
      // Updates per second: none automatic at 0, as often as the frames go
      // for a negative or unusable count.
      const double fps = argc >= 1 ? playerCore()->toNumber(argv[0]) : -1.0;
      if (fps > 0) record->m_sendInterval = 1000.0 / fps;
      else if (fps == 0) record->m_sendInterval = std::numeric_limits<double>::infinity();
      else record->m_sendInterval = 0;
      record->sendRemoteUpdate(true);
      return atom::kUndefined;
    }
    case kClear: {
      // A remote object is closed first: its pending changes and the
      // release go before the data is emptied.
      if (remote) record->closeRemote();
      // The data goes, and with it the file.
      replaceData();
      if (remote) clearMarks();
      if (player != nullptr && (record->m_flags & SharedObject::kPersistLocal) != 0) {
        record->m_dirty = true;
        static_cast<void>(record->flushToDisk(managerOf(*player).files()));
      }
      return atom::kUndefined;
    }
    case kSend:
    default:
      return atom::kUndefined;
  }
}

Atom SharedObjectObject::invokeWithArgsArray(std::uint32_t index, ArrayObject* args) {
  // Only send passes its arguments as an array: the handler's name, then
  // its arguments, to every user of the object on the server.
  AS3SharedObject* record = m_record;
  if (record == nullptr) throwInvalid();
  if (index != kSend || args == nullptr || args->getLength() == 0) return atom::kUndefined;
  SharedObjectConnection* link = record->m_connection;
  if (link == nullptr) return atom::kUndefined;
  PlayerToplevel* toplevel = playerToplevel();
  VLDataParser body;
  body.initWriter();
  ImageOutput writer(body, toplevel);
  // The handler's name and its arguments, each one AMF0 value.
  for (std::uint32_t i = 0; i < args->getLength(); ++i) writer.ClassicObjectOutput::writeAtom(args->getUintProperty(i));
  // Script run by the writer (a getter) may have closed the object.
  link = record->m_connection;
  if (link == nullptr) return atom::kUndefined;
  std::vector<std::uint8_t> message;
  record->writeMessageHeader(message, false);
  const auto length = std::uint32_t(body.position());
  message.push_back(SharedObject::kSendMessage);
  for (int shift = 24; shift >= 0; shift -= 8) message.push_back(std::uint8_t(length >> shift));
  message.insert(message.end(), body.buffer(), body.buffer() + length);
  link->queueMessage(SharedObject::kAmf0Message, message.data(), std::uint32_t(message.size()));
  return atom::kUndefined;
}

// ---- SharedObjectClass ----

ScriptObject* SharedObjectClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(SharedObjectObject)))
      SharedObjectObject(ivtable, prototype, m_defaultObjectEncoding);
}

SharedObjectObject* SharedObjectClass::getLocal(String* name, String* localPath, bool secure) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(name, "name");
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  if (player != nullptr && player->getAllowNetworking() == 2) {
    const char* callerURL = context != nullptr && context->url() != nullptr ? context->url() : "";
    toplevel->throwURLAccessError(8, "SharedObject.getLocal", callerURL, nullptr);
  }
  sharedobjects::PathRequest request = sharedobjects::pathRequestFor(context);
  request.name = sharedObjectText(name);
  const std::string localText = localPath != nullptr ? sharedObjectText(localPath) : std::string();
  request.localPath = localPath != nullptr ? localText.c_str() : nullptr;
  request.secure = secure;
  return findOrCreate(request, SharedObject::kPersistLocal | SharedObjectRecord::kLocal);
}

SharedObjectObject* SharedObjectClass::findOrCreate(sharedobjects::PathRequest& request, std::uint16_t flags) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  CorePlayer* player = getCorePlayer();
  if (player == nullptr) core->throwPlayerError(toplevel->errorClass(), 2134);
  SharedObjectManager& manager = managerOf(*player);
  if (request.secure) flags |= SharedObject::kSecure;
  const bool remote = (flags & SharedObjectRecord::kLocal) == 0;

  request.forStorage = false;
  sharedobjects::PathResult lookup;
  if (sharedobjects::buildSharedObjectPaths(manager.files(), manager, request, lookup)) {
    if (SharedObject* found = manager.find(lookup.key, request.remoteUri,
                                           (flags & SharedObject::kPersistRemote) != 0, request.secure)) {
      if (auto* existing = dynamic_cast<AS3SharedObject*>(found); existing != nullptr && existing->object() != nullptr) {
        // A remote object asked for again with the other stored-on-disk
        // mode is still that object; the script hears of the mismatch.
        if (remote && (found->m_flags & SharedObject::kPersistLocal) != (flags & SharedObject::kPersistLocal))
          existing->object()->dispatchStatus("SharedObject.BadPersistence", "error");
        return existing->object();
      }
    }
  }

  request.forStorage = true;
  sharedobjects::PathResult paths;
  if (!sharedobjects::buildSharedObjectPaths(manager.files(), manager, request, paths)) {
    core->throwPlayerError(toplevel->errorClass(), 2134);
  }
  ScriptObject* made = core->constructInternal<"">(toplevel, toAtom());
  auto* object = dynamic_cast<SharedObjectObject*>(made);
  if (object == nullptr) core->throwPlayerError(toplevel->errorClass(), 2134);
  auto* record = new AS3SharedObject(object);
  record->takeNameAndPaths(paths, request.name, true);
  if (remote) record->m_remoteUri = request.remoteUri;
  record->m_flags = flags;
  record->m_exactDomain = request.exactDomainFlag;
  record->m_creatorUrl = request.movieUrl;
  manager.add(record);
  if ((flags & SharedObject::kPersistLocal) != 0) {
    record->loadFromDisk(manager.files(), paths.migrationSource);
    // The object stays with what was read; the script learns why the rest
    // is missing, from the error that stopped the read.
    if (Exception* error = record->takeLoadError(); error != nullptr) throwException(core, error);
  }
  return object;
}

SharedObjectObject* SharedObjectClass::getRemote(String* name, String* remotePath, Atom persistence, bool secure) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  toplevel->checkNull(name, "name");
  const bool isBoolean = atom::is(persistence, AtomKind::Boolean);
  const bool isString = atom::isNonNull(persistence, AtomKind::String);
  if (!isBoolean && !isString) {
    core->throwPlayerError(toplevel->argumentErrorClass(), 2005, core->internConstantString("2"),
                           core->internConstantString("String or Boolean"));
  }
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  if (player != nullptr && player->getAllowNetworking() == 2) {
    const char* callerURL = context != nullptr && context->url() != nullptr ? context->url() : "";
    toplevel->throwURLAccessError(8, "SharedObject.getRemote", callerURL, nullptr);
  }
  // Without a server URI there is nothing to share the object with.
  if (remotePath == nullptr) core->throwPlayerError(toplevel->errorClass(), 2134);
  sharedobjects::PathRequest request = sharedobjects::pathRequestFor(context);
  request.name = sharedObjectText(name);
  const std::string remoteUri = sharedobjects::extractRtmpUri(sharedObjectText(remotePath));
  request.remoteUri = remoteUri.c_str();
  // The server's URI must name a server; any server may be used.
  request.originAllows = [](const std::string& uri, const std::string&) {
    const std::size_t scheme = uri.find("://");
    return scheme != std::string::npos && scheme + 3 < uri.size() && uri[scheme + 3] != '/';
  };
  std::string localText;
  std::uint16_t flags = 0;
  if (isString) {
    localText = sharedObjectText(atom::pointer<String>(persistence));
    request.localPath = localText.c_str();
    flags = SharedObject::kPersistRemote | SharedObject::kPersistLocal;
  } else if (persistence == atom::kTrue) {
    flags = SharedObject::kPersistRemote;
  }
  request.secure = secure;
  return findOrCreate(request, flags);
}

std::int32_t SharedObjectClass::storedData(String* url, bool deleting) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(url, "url");
  CorePlayer* player = getCorePlayer();
  if (player == nullptr) return 0;
  return sharedobjects::storedDataFor(managerOf(*player), toplevel->getCurrentSecurityContext(), sharedObjectText(url),
                                      deleting);
}

void setSharedObjectConnectionResolver(CorePlayer& player, std::function<SharedObjectConnection*(Atom connection)> resolver) {
  managerOf(player).m_resolveConnection = std::move(resolver);
}

}  // namespace zemplar
