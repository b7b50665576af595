// dud1/natives/shared_object_natives.cpp: the older model's SharedObject
// natives and the record of one of its objects.
#include "dud1/natives/shared_object_natives.h"

#include <optional>
#include <string>
#include <vector>

#include "api/files/sharedobjects/shared_object_locations.h"
#include "api/net/amf/script_variable_parser.h"
#include "dud1/object/native_table.h"
#include "gc/gc.h"
#include "net/transport/security/security_callouts.h"
#include "net/transport/security/security_context.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"

namespace {

// Implements local shared objects for the older script model: script asks by name, path and secure
// flag and gets one script object per combination. The class's getLocal and the numbered natives
// convert their arguments once, search the player's manager, and create a record when nothing is
// filed. A record and its script owner point at each other, the owner being tagged with a native
// kind so that later calls can get back to the record. Values live in the owner's "data" member,
// which is read from and written to disk through a script variable parser. Remote objects are
// answered with null or false.
constexpr std::int32_t kConnect = 0;
constexpr std::int32_t kFlush = 2;
constexpr std::int32_t kGetSize = 4;
constexpr std::int32_t kClear = 6;
constexpr std::int32_t kLookupLocal = 202;
constexpr std::int32_t kLookupRemote = 203;
constexpr std::int32_t kCreateLocal = 302;
constexpr std::int32_t kCreateRemote = 303;
constexpr std::uint32_t kMethodAttributes = kSlotDontEnum | kSlotDontDelete;  // 3
// kSlotDontEnum is left out, so unlike the methods "data" shows up when script enumerates the
// object.
constexpr std::uint32_t kDataAttributes = kSlotDontDelete | kSlotReadOnly;

// The prototype's methods and their rows of table 2106.
struct Method {
  const char* name;
  std::int32_t index;
};
// The indexes must agree with the cases of sharedObjectNative, which receives them as methodIndex.
constexpr Method kMethods[] = {{"connect", 0}, {"send", 1},    {"flush", 2}, {"close", 3},
                               {"getSize", 4}, {"setFps", 5}, {"clear", 6}};

// The "prototype" of the global class of that name; null when missing.
ScriptObjectBase* classPrototype(CorePlayer& player, const char* className) {
  // Looked up by name at each call, so a class that script has replaced supplies its current
  // prototype.
  ScriptObjectBase* global = player.getGlobalObject(false);
  ScriptAtom value;
  if (global == nullptr || !player.getMemberByName(global, className, value, 0, nullptr)) return nullptr;
  ScriptObjectBase* constructor = value.object();
  ScriptAtom prototype;
  if (constructor == nullptr || !player.getMemberByName(constructor, "prototype", prototype, 0, nullptr))
    return nullptr;
  return prototype.object();
}

// Creates the manager on first use and stores it in the player. The static_cast relies on
// m_sharedObjects holding nothing but a SharedObjectManager.
SharedObjectManager& sharedObjectManager(CorePlayer& player) {
  if (player.m_sharedObjects == nullptr) {
    auto manager = std::make_unique<SharedObjectManager>();
    // Capturing the player by reference works because the player holds the manager, and with it
    // this callback.
    manager->m_ownContext = [&player] { return player.playerUIContext(); };
    player.m_sharedObjects = std::move(manager);
  }
  return static_cast<SharedObjectManager&>(*player.m_sharedObjects);
}

// The arguments of a lookup or creation, converted once before anything is
// looked up (the conversions may run script).
struct LocalArguments {
  std::string name;
  // Empty when the argument is missing, undefined or null; that is distinct from an empty string,
  // which is passed on as a path.
  std::optional<std::string> localPath;
  bool secure = false;
};

// Converts in the order name, path, secure, and gives nothing when the name is missing, undefined
// or null, or a conversion fails. A call with just "a" yields name "a", no path and secure false.
std::optional<LocalArguments> localArguments(CorePlayer& player, const ScriptAtom* argv, std::int32_t argc) {
  if (argc < 1) return std::nullopt;
  const ScriptAtom name = argv[0].unwrapped();
  if (name.isUndefined() || name.isNull()) return std::nullopt;
  LocalArguments out;
  char* text = player.toStringValue(name);
  if (text == nullptr) return std::nullopt;
  out.name = text;
  // The converted text belongs to the caller, so it is freed once it has been copied into the
  // string.
  Vxgc::systemFreeIfSet(text);
  if (argc > 1) {
    const ScriptAtom path = argv[1].unwrapped();
    if (!path.isUndefined() && !path.isNull()) {
      char* pathText = player.toStringValue(path);
      if (pathText == nullptr) return std::nullopt;
      out.localPath = pathText;
      Vxgc::systemFreeIfSet(pathText);
    }
  }
  out.secure = argc > 2 && player.toBoolean(argv[2]);
  return out;
}

// The request points into args for its path, so args must outlive it. forStorage is false for a
// lookup and true for a creation.
sharedobjects::PathRequest localRequest(CorePlayer& player, const LocalArguments& args, bool forStorage) {
  sharedobjects::PathRequest request = sharedobjects::pathRequestFor(player.m_currentSecurityContext);
  request.name = args.name;
  request.localPath = args.localPath ? args.localPath->c_str() : nullptr;
  request.secure = args.secure;
  request.forStorage = forStorage;
  return request;
}

// The local object of the name, path and secure flag, when one was made.
OlderSharedObject* findLocal(CorePlayer& player, const LocalArguments& args) {
  SharedObjectManager& manager = sharedObjectManager(player);
  sharedobjects::PathRequest request = localRequest(player, args, false);
  sharedobjects::PathResult lookup;
  if (!sharedobjects::buildSharedObjectPaths(manager.files(), manager, request, lookup)) return nullptr;
  // The cast gives null when the record under this key is of another class, so such a record is
  // never handed to the older model's script.
  auto* found = dynamic_cast<OlderSharedObject*>(manager.find(lookup.key, nullptr, false, args.secure));
  return found != nullptr && found->owner() != nullptr ? found : nullptr;
}

// A record for owner, filed under the name, path and secure flag, with the
// file's values loaded; null when the name or place is refused.
OlderSharedObject* createLocal(CorePlayer& player, ScriptObjectBase* owner, const LocalArguments& args) {
  // An owner takes one record, and an object another class serves keeps its
  // native data.
  if (owner == nullptr || owner->m_nativeKind != 0 || owner->nativeData() != nullptr) return nullptr;
  SharedObjectManager& manager = sharedObjectManager(player);
  sharedobjects::PathRequest request = localRequest(player, args, true);
  sharedobjects::PathResult paths;
  if (!sharedobjects::buildSharedObjectPaths(manager.files(), manager, request, paths)) return nullptr;
  // The constructor tags the owner, so from here on a second creation for the same owner is turned
  // away by the check above.
  auto* record = new OlderSharedObject(player, owner);
  record->m_key = paths.key;
  std::string storedName = args.name;
  // Only one leading slash goes, and only from the stored name: "/a" is kept as "a" and "//a" as
  // "/a". The key and file paths were built from the name as given.
  if (!storedName.empty() && storedName.front() == '/') storedName.erase(0, 1);
  record->m_name = storedName;
  record->m_filePath = paths.filePath;
  record->m_legacyFilePath = paths.legacyFilePath;
  record->m_loadedFilePath = paths.loadedFilePath;
  record->m_domainDirectory = paths.domainDirectory;
  record->m_legacyDomainDirectory = paths.legacyDomainDirectory;
  record->m_longNameRecord = paths.longNameRecord;
  record->m_flags =
      SharedObject::kPersistLocal | SharedObjectRecord::kLocal | (args.secure ? SharedObject::kSecure : 0);
  record->m_exactDomain = request.exactDomainFlag;
  record->m_creatorUrl = request.movieUrl;
  // Filed before its values are loaded, so a lookup of the same key by script that runs during the
  // load can already meet this record.
  manager.add(record);
  // Gives the owner a fresh "data" object first, so that the load has somewhere to put its values.
  record->clearData();
  // The outcome of the load does not decide the result: the record is returned either way.
  record->loadFromDisk(manager.files(), paths.migrationSource);
  return record;
}

// The class's constructor: its objects come from getLocal.
void sharedObjectConstructor(NativeCallInfo&) {}

// A parser of the player's collector, rooted while it is used and deleted
// after (its reference table holds the objects it met).
class HeldParser {
 public:
  // The root covers the address of the m_parser member itself, which is why the holder can be
  // neither copied nor assigned.
  HeldParser(Vxgc::GC* gc, VLScriptVariableParser* parser) : m_parser(parser), m_root(gc, &m_parser, sizeof m_parser) {}
  ~HeldParser() { delete m_parser; }
  HeldParser(const HeldParser&) = delete;
  HeldParser& operator=(const HeldParser&) = delete;
  VLScriptVariableParser* operator->() const { return m_parser; }

 private:
  // Must stay declared before m_root: members are initialised in this order, and the root is given
  // this pointer's address.
  VLScriptVariableParser* m_parser;
  Vxgc::GCRoot m_root;
};

void setObjectResult(NativeCallInfo& call, ScriptObjectBase* object) {
  if (object != nullptr) call.result.setObject(object);
  else call.result = ScriptAtom::null();
}

// SharedObject.getLocal(name, localPath, secure): the object made before for
// the same name, path and secure flag, else a new one; null, with the
// failure reported to System.onStatus, when the name or place is refused.
void getLocalNative(NativeCallInfo& call) {
  CorePlayer* player = call.player->corePlayer();
  if (player == nullptr) return;
  const std::optional<LocalArguments> args = localArguments(*player, call.argv, call.argc);
  // Set before the arguments are checked, so every early return below leaves null and not
  // undefined.
  call.result = ScriptAtom::null();
  // A missing, undefined or null name ends here, without an onStatus call.
  if (!args) return;
  if (OlderSharedObject* found = findLocal(*player, *args)) {
    // Repeated calls return the same script object, so all callers see the same "data".
    call.result.setObject(found->owner());
    return;
  }
  ScriptObjectBase* owner = player->newScriptObject(classPrototype(*player, "SharedObject"));
  if (owner == nullptr) return;
  // Held while the creation runs script (the file's values are read).
  owner->incrementRef();
  OlderSharedObject* record = createLocal(*player, owner, *args);
  if (record != nullptr) call.result.setObject(owner);
  // On success the record has taken its own reference and the owner lives on; on failure this
  // gives up the hold taken above.
  owner->decrementRef();
  if (record == nullptr) {
    // System.onStatus hears of it.
    ScriptAtom system;
    ScriptObjectBase* global = player->getGlobalObject(false);
    // Without a System object there is nobody to tell, and the script just gets null.
    if (global == nullptr || !player->getMemberByName(global, "System", system, 0, nullptr) ||
        system.object() == nullptr)
      return;
    ScriptObjectBase* info = player->newScriptObject(nullptr);
    ScriptAtom value;
    player->newStringAtom(value, "SharedObject.Failed");
    info->setMember(player->names().constant("code"), value, 0);
    player->newStringAtom(value, "error");
    info->setMember(player->names().constant("level"), value, 0);
    player->newStringAtom(value, "Could not create shared object.");
    info->setMember(player->names().constant("description"), value, 0);
    ScriptAtom argument;
    argument.setObject(info);
    player->pushScriptArgument(argument);
    static_cast<void>(player->callFunctionByName(system.object(), nullptr, "onStatus", 1));
    // Takes the call's value off the script stack, which would otherwise be left one entry deeper.
    static_cast<void>(player->stack().pop());
  }
}

}  // namespace

// ---- OlderSharedObject ----

OlderSharedObject::OlderSharedObject(CorePlayer& player, ScriptObjectBase* owner) : m_player(player), m_owner(owner) {
  // The owner is held twice over: by its reference count and by a collector root on m_owner. Its
  // pointer back to the record is a plain one, which the destructor has to clear.
  owner->incrementRef();
  m_root = std::make_unique<Vxgc::GCRoot>(player.collector(), &m_owner, sizeof m_owner);
  owner->m_nativeKind = kKindSharedObject;
  owner->setNativeData(this, nullptr);
}

OlderSharedObject::~OlderSharedObject() {
  ScriptObjectBase* owner = m_owner;
  m_owner = nullptr;
  // A collector torn down first has detached the root and freed the object.
  const bool collectorAlive = m_root != nullptr && m_root->getGC() != nullptr;
  // The root is asked for its collector before this reset, since afterwards there is no way to
  // tell whether the owner still exists.
  m_root.reset();
  if (collectorAlive && owner != nullptr) {
    // Unlinks the owner, which script may still hold: with kind 0 sharedObjectOf gives null for
    // it, and its methods do nothing.
    owner->setNativeData(nullptr, nullptr);
    owner->m_nativeKind = 0;
    owner->decrementRef();
  }
}

// Replaces the "data" object instead of emptying it, so script that kept the old one still sees
// the old values. If no new object can be made, the old member stays.
void OlderSharedObject::clearData() {
  ScriptObjectBase* owner = m_owner;
  if (owner == nullptr) return;
  ScriptObjectBase* data = m_player.newScriptObject(classPrototype(m_player, "Object"));
  if (data == nullptr) return;
  data->m_nativeKind = ScriptObjectBase::kKindSharedObjectData;
  ScriptAtom value;
  value.setObject(data);
  const ScriptAtom name = m_player.names().constant("data");
  // The member is read-only for scripts: the old one goes first.
  if (ScriptSlot* slot = owner->findSlot(name, true)) slot->m_attributes &= ~std::uint32_t(kDataAttributes);
  static_cast<void>(owner->deleteMember(name));
  owner->setMember(name, value, kDataAttributes);
}

// The values are written into a parser of their own and then appended to out as one run of bytes.
// Whatever was produced is appended even when the result is false.
bool OlderSharedObject::writeData(VLDataParser& out) {
  Vxgc::GC* gc = m_player.collector();
  HeldParser writer(gc, new (gc) VLScriptVariableParser(&m_player, false));
  const bool wrote = writer->writeSharedObjectData(*this, true);
  static_cast<void>(out.writeBytes(writer->buffer(), writer->position()));
  return wrote;
}

void OlderSharedObject::readData(VLDataParser& in, std::int32_t end, bool fromFile) {
  static_cast<void>(fromFile);
  // end is an absolute position in the input: with the reader at 20 and end at 64, the section is
  // 44 bytes. An empty or negative section leaves the data as it is.
  const std::int32_t length = end - in.position();
  if (length <= 0) return;
  // The section is copied, so the values' reader never reads past it.
  std::vector<std::uint8_t> section(static_cast<std::size_t>(length));
  // A section that cannot be read in full is ignored as a whole, so no partial values reach the
  // object.
  if (!in.readBytes(section.data(), length)) return;
  Vxgc::GC* gc = m_player.collector();
  HeldParser reader(gc, new (gc) VLScriptVariableParser(section.data(), length, &m_player, false));
  reader->readSharedObjectData(*this, length, true);
}

OlderSharedObject* sharedObjectOf(ScriptObjectBase* owner) {
  // The kind has to be checked first, because native data is untyped and another class's object
  // would carry a different record.
  if (owner == nullptr || owner->m_nativeKind != kKindSharedObject) return nullptr;
  return static_cast<OlderSharedObject*>(owner->nativeData());
}

// ---- natives ----

void sharedObjectNative(NativeCallInfo& call) {
  CorePlayer* player = call.player->corePlayer();
  if (player == nullptr) return;
  // These four indexes work without a receiver, so they are handled before the record of
  // thisObject is looked up.
  switch (call.methodIndex) {
    case kLookupLocal: {
      const std::optional<LocalArguments> args = localArguments(*player, call.argv, call.argc);
      OlderSharedObject* found = args ? findLocal(*player, *args) : nullptr;
      setObjectResult(call, found != nullptr ? found->owner() : nullptr);
      return;
    }
    case kCreateLocal: {
      // The object to fill comes first and the lookup arguments follow, hence the shift by one:
      // with four arguments, localArguments sees three and its argv[0] is the name.
      ScriptObjectBase* owner = call.argc > 0 ? call.argv[0].unwrapped().object() : nullptr;
      const std::optional<LocalArguments> args =
          call.argc > 1 ? localArguments(*player, call.argv + 1, call.argc - 1) : std::nullopt;
      // The && keeps createLocal from running, and args from being dereferenced, when the
      // arguments were refused.
      call.result = ScriptAtom(args.has_value() && createLocal(*player, owner, *args) != nullptr);
      return;
    }
    case kLookupRemote: setObjectResult(call, nullptr); return;
    case kCreateRemote: call.result = ScriptAtom(false); return;
    default: break;
  }
  OlderSharedObject* record = sharedObjectOf(call.thisObject);
  // A receiver without a record leaves the result untouched.
  if (record == nullptr) return;
  switch (call.methodIndex) {
    case kConnect: call.result = ScriptAtom(false); return;
    case kFlush: call.result = ScriptAtom(record->flushToDisk(sharedObjectManager(*player).files())); return;
    case kGetSize: {
      VLDataParser out;
      out.initWriter();
      bool empty = false;
      // The size is found by writing the object into memory, with no file touched. An object
      // flagged empty reports 0 whatever length its header took.
      const std::int32_t length = record->writeHeader(out, empty);
      call.result.setDouble(empty ? 0.0 : double(length), *player);
      return;
    }
    case kClear:
      // The data goes, and with it the file.
      record->clearData();
      record->m_dirty = true;
      static_cast<void>(record->flushToDisk(sharedObjectManager(*player).files()));
      return;
    default: return;  // send, close and setFps: nothing for a local object
  }
}

ScriptObjectBase* buildSharedObjectClass(CorePlayer& player) {
  ScriptObjectBase* constructor = nullptr;
  ScriptObjectBase* prototype = nullptr;
  static_cast<void>(player.newNativeClass(&sharedObjectConstructor, 0, &constructor, &prototype));
  if (constructor == nullptr) return nullptr;
  ScriptObjectBase* getLocal = player.newScriptObject(nullptr);
  if (getLocal != nullptr) {
    // getLocal is bound straight to its function and sits on the constructor, whereas the
    // prototype's methods go through the native table by index.
    getLocal->setNativeFunction(&getLocalNative, 0);
    ScriptAtom value;
    value.setObject(getLocal);
    constructor->setMember(player.names().constant("getLocal"), value, kMethodAttributes);
  }
  if (prototype != nullptr) {
    for (const Method& method : kMethods) {
      ScriptAtom made;
      // Each function carries its table index, so one dispatcher serves them all; a function that
      // could not be made is left off the prototype.
      makeNativeFunction(player, kSharedObjectNativeTable, method.index, false, made);
      if (made.object() != nullptr) prototype->setMember(player.names().constant(method.name), made, kMethodAttributes);
    }
  }
  return constructor;
}
