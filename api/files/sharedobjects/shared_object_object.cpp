// api/files/sharedobjects/shared_object_object.cpp: SharedObject's natives
// and the record that writes and reads its data.
#include "api/files/sharedobjects/shared_object_object.h"

#include <cstring>
#include <string>

#include "api/files/sharedobjects/shared_object_locations.h"
#include "api/net/amf0.h"
#include "api/net/amf3.h"
#include "net/transport/security/security_callouts.h"
#include "net/transport/security/security_context.h"
#include "player/core/core_player.h"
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

// Both writers of script values over the record's file image.
class ImageOutput final : public ZemplarObjectOutput, public ClassicObjectOutput {
 public:
  ImageOutput(VLDataParser& out, Toplevel* toplevel)
      : ZemplarObjectOutput(toplevel->core()->getGC()),
        ClassicObjectOutput(toplevel->core()->getGC()),
        m_out(out),
        m_toplevel(toplevel) {}
  void write(const void* buffer, std::uint32_t count) override {
    if (count > std::uint32_t(INT32_MAX) || m_out.writeBytes(buffer, std::int32_t(count)) == 0) {
      throwOutOfMemory(m_toplevel);
    }
  }
  Toplevel* toplevel() override { return m_toplevel; }

 private:
  VLDataParser& m_out;
  Toplevel* m_toplevel;
};

// Both readers of script values over a file image up to the end of its
// header chunk.
class ImageInput final : public ZemplarObjectInput, public ClassicObjectInput {
 public:
  ImageInput(VLDataParser& in, std::int32_t end, Toplevel* toplevel)
      : ZemplarObjectInput(toplevel->core()->getGC()),
        ClassicObjectInput(toplevel->core()->getGC()),
        m_in(in),
        m_end(end),
        m_toplevel(toplevel) {}
  std::uint32_t available() override {
    const std::int32_t left = m_end - m_in.position();
    return left > 0 ? std::uint32_t(left) : 0;
  }
  void read(void* buffer, std::uint32_t count) override {
    if (count > available()) throwEndOfFile(m_toplevel);
    static_cast<void>(m_in.readBytes(buffer, std::int32_t(count)));
  }
  Toplevel* toplevel() override { return m_toplevel; }

 private:
  VLDataParser& m_in;
  std::int32_t m_end;
  Toplevel* m_toplevel;
};

// The names and values of the pairs, taken before anything is written: a
// getter run by the writer may change the data object, and the walk must
// not follow it. Collected, so the values stay alive while they are written.
class PairList final : public Vxgc::GCFinalizedObject {
 public:
  AtomList names;
  AtomList values;
};

SharedObjectManager& managerOf(CorePlayer& player) {
  if (player.m_sharedObjects == nullptr) player.m_sharedObjects = std::make_unique<SharedObjectManager>();
  return static_cast<SharedObjectManager&>(*player.m_sharedObjects);
}

// What the running code's context says about where its objects are filed.
sharedobjects::PathRequest requestFor(ScriptSecurityContext* context) {
  sharedobjects::PathRequest request;
  if (context == nullptr) return request;
  if (const char* url = context->url()) request.movieUrl = url;
  if (const char* effective = context->effectiveURL()) request.effectiveUrl = effective;
  else request.effectiveUrl = request.movieUrl;
  request.sandbox = context->sandboxType();
  request.exactDomainFlag = context->isExactDomainFlagSet();
  request.usesExactDomain = context->usesExactDomain();
  if (const SecurityContext* security = SecurityContext::from(context)) {
    if (auto* callout = dynamic_cast<SandboxDecisionCallout*>(security->getDecisionCallout())) {
      request.storageDirectory = callout->getStoragePath(security);
      request.folderName = callout->getSharedObjectFolderName(security);
    }
  }
  return request;
}

}  // namespace

// ---- AS3SharedObject ----

AS3SharedObject::AS3SharedObject(SharedObjectObject* object) : m_object(object) {
  m_flags = kPersistLocal | kLocal;
  Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(object)));
  m_root = std::make_unique<Vxgc::GCRoot>(object->playerCore()->getGC(), &m_object, sizeof m_object);
  object->m_record = this;
}

AS3SharedObject::~AS3SharedObject() {
  SharedObjectObject* object = m_object;
  m_object = nullptr;
  // A collector torn down first has detached the root and freed the object.
  const bool collectorAlive = m_root != nullptr && m_root->getGC() != nullptr;
  m_root.reset();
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
  // A damaged pair ends the read; what was read stays, and nothing reaches
  // the script.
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
      [](Exception*) {}));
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

std::uint32_t SharedObjectObject::get_objectEncoding() {
  if (m_record == nullptr) throwInvalid();
  return m_objectEncoding;
}

void SharedObjectObject::set_objectEncoding(std::uint32_t version) {
  PlayerToplevel* toplevel = playerToplevel();
  if (version != 0 && version != 3) {
    playerCore()->throwPlayerError(toplevel->argumentErrorClass(), 2008,
                                   playerCore()->internConstantString("objectEncoding"));
  }
  if (m_record == nullptr) throwInvalid();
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
  switch (index) {
    case kConnect:
      // Local objects have no server to connect to.
      return atom::kFalse;
    case kFlush: {
      if (player == nullptr) return atom::kFalse;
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
    case kClear: {
      // The data goes, and with it the file.
      replaceData();
      if (player != nullptr) {
        record->m_dirty = true;
        static_cast<void>(record->flushToDisk(managerOf(*player).files()));
      }
      return atom::kUndefined;
    }
    case kSend:
    case kClose:
    case kSetFps:
    default:
      static_cast<void>(argv);
      static_cast<void>(argc);
      return atom::kUndefined;
  }
}

Atom SharedObjectObject::invokeWithArgsArray(std::uint32_t index, ArrayObject* args) {
  // Only send passes its arguments as an array, and local objects have no
  // server to send them to.
  static_cast<void>(args);
  return invoke(index, nullptr, 0);
}

// ---- SharedObjectClass ----

ScriptObject* SharedObjectClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(SharedObjectObject)))
      SharedObjectObject(ivtable, prototype, m_defaultObjectEncoding);
}

SharedObjectObject* SharedObjectClass::getLocal(String* name, String* localPath, bool secure) {
  PlayerToplevel* toplevel = playerToplevel();
  PlayerDudCore* core = playerCore();
  toplevel->checkNull(name, "name");
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  if (player != nullptr && player->getAllowNetworking() == 2) {
    const char* callerURL = context != nullptr && context->url() != nullptr ? context->url() : "";
    toplevel->throwURLAccessError(8, "SharedObject.getLocal", callerURL, nullptr);
  }
  if (player == nullptr) core->throwPlayerError(toplevel->errorClass(), 2134);
  SharedObjectManager& manager = managerOf(*player);

  sharedobjects::PathRequest request = requestFor(context);
  request.name = sharedObjectText(name);
  const std::string localText = localPath != nullptr ? sharedObjectText(localPath) : std::string();
  request.localPath = localPath != nullptr ? localText.c_str() : nullptr;
  request.secure = secure;
  request.forStorage = false;
  sharedobjects::PathResult lookup;
  if (sharedobjects::buildSharedObjectPaths(manager.files(), manager, request, lookup)) {
    if (SharedObject* found = manager.find(lookup.key, nullptr, false, secure)) {
      if (auto* existing = dynamic_cast<AS3SharedObject*>(found); existing != nullptr && existing->object() != nullptr) {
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
  record->m_key = paths.key;
  std::string storedName = request.name;
  if (!storedName.empty() && storedName.front() == '/') storedName.erase(0, 1);
  record->m_name = storedName;
  record->m_filePath = paths.filePath;
  record->m_legacyFilePath = paths.legacyFilePath;
  record->m_loadedFilePath = paths.loadedFilePath;
  record->m_domainDirectory = paths.domainDirectory;
  record->m_legacyDomainDirectory = paths.legacyDomainDirectory;
  record->m_longNameRecord = paths.longNameRecord;
  record->m_flags = SharedObject::kPersistLocal | SharedObjectRecord::kLocal | (secure ? SharedObject::kSecure : 0);
  record->m_exactDomain = request.exactDomainFlag;
  record->m_creatorUrl = request.movieUrl;
  manager.add(record);
  record->loadFromDisk(manager.files(), paths.migrationSource);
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
  CorePlayer* player = getCorePlayer();
  if (player != nullptr && player->getAllowNetworking() == 2) {
    ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
    const char* callerURL = context != nullptr && context->url() != nullptr ? context->url() : "";
    toplevel->throwURLAccessError(8, "SharedObject.getRemote", callerURL, nullptr);
  }
  // Remote objects live on a server through a NetConnection, which this
  // runtime does not offer yet: none can be made.
  static_cast<void>(remotePath);
  static_cast<void>(secure);
  core->throwPlayerError(toplevel->errorClass(), 2134);
}

std::int32_t SharedObjectClass::deleteAll(String* url) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(url, "url");
  // The older script model's SharedObject class answers these; without it
  // there is no number to return.
  playerCore()->throwPlayerError(toplevel->playerClass(SharedObjectObject::kIllegalOperationErrorClass), 2014);
}

std::int32_t SharedObjectClass::getDiskUsage(String* url) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(url, "url");
  playerCore()->throwPlayerError(toplevel->playerClass(SharedObjectObject::kIllegalOperationErrorClass), 2014);
}

}  // namespace zemplar
