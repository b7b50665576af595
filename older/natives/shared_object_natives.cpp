// older/natives/shared_object_natives.cpp: the older model's SharedObject
// natives and the record of one of its objects.
#include "older/natives/shared_object_natives.h"

#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/files/sharedobjects/rtmp_shared_objects.h"
#include "api/files/sharedobjects/shared_object_locations.h"
#include "api/files/sharedobjects/shared_object_paths.h"
#include "api/files/sharedobjects/shared_object_storage.h"
#include "api/net/amf/script_variable_parser.h"
#include "older/object/native_table.h"
#include "older/object/script_object.h"
#include "gc/gc.h"
#include "net/transport/security/security_callouts.h"
#include "net/transport/security/security_context.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"
#include "player/core/shared_object_links.h"

namespace {

constexpr std::int32_t kConnect = 0;
constexpr std::int32_t kSend = 1;
constexpr std::int32_t kFlush = 2;
constexpr std::int32_t kClose = 3;
constexpr std::int32_t kGetSize = 4;
constexpr std::int32_t kSetFps = 5;
constexpr std::int32_t kClear = 6;
constexpr std::int32_t kLookupLocal = 202;
constexpr std::int32_t kLookupRemote = 203;
constexpr std::int32_t kCreateLocal = 302;
constexpr std::int32_t kCreateRemote = 303;
constexpr std::uint32_t kMethodAttributes = kSlotDontEnum | kSlotDontDelete;  // 3
constexpr std::uint32_t kDataAttributes = kSlotDontDelete | kSlotReadOnly;

// The prototype's methods and their rows of table 2106.
struct Method {
  const char* name;
  std::int32_t index;
};
constexpr Method kMethods[] = {{"connect", 0}, {"send", 1},    {"flush", 2}, {"close", 3},
                               {"getSize", 4}, {"setFps", 5}, {"clear", 6}};

// The "prototype" of the global class of that name; null when missing.
ScriptObjectBase* classPrototype(CorePlayer& player, const char* className) {
  ScriptObjectBase* global = player.getGlobalObject(false);
  ScriptAtom value;
  if (global == nullptr || !player.getMemberByName(global, className, value, 0, nullptr)) return nullptr;
  ScriptObjectBase* constructor = value.object();
  ScriptAtom prototype;
  if (constructor == nullptr || !player.getMemberByName(constructor, "prototype", prototype, 0, nullptr))
    return nullptr;
  return prototype.object();
}

}  // namespace

// The player's manager, with the data graph's hooks installed.
SharedObjectManager& sharedObjectManager(CorePlayer& player);

namespace {

// The arguments of a lookup or creation, converted once before anything is
// looked up (the conversions may run script).
struct LocalArguments {
  std::string name;
  std::optional<std::string> localPath;
  bool secure = false;
};

std::optional<LocalArguments> localArguments(CorePlayer& player, const ScriptAtom* argv, std::int32_t argc) {
  if (argc < 1) return std::nullopt;
  const ScriptAtom name = argv[0].unwrapped();
  if (name.isUndefined() || name.isNull()) return std::nullopt;
  LocalArguments out;
  char* text = player.toStringValue(name);
  if (text == nullptr) return std::nullopt;
  out.name = text;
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
  auto* record = new OlderSharedObject(player, owner);
  record->takeNameAndPaths(paths, args.name, true);
  record->m_flags =
      SharedObject::kPersistLocal | SharedObjectRecord::kLocal | (args.secure ? SharedObject::kSecure : 0);
  record->m_exactDomain = request.exactDomainFlag;
  record->m_creatorUrl = request.movieUrl;
  manager.add(record);
  record->clearData();
  record->loadFromDisk(manager.files(), paths.migrationSource);
  return record;
}

// The arguments of a remote lookup or creation: name, server URI,
// persistence (false, true, or a local path: kept on disk there) and the
// secure flag.
struct RemoteArguments {
  std::string name;
  std::string uri;
  std::optional<std::string> localPath;
  bool persistent = false;
  bool secure = false;
};

std::optional<RemoteArguments> remoteArguments(CorePlayer& player, const ScriptAtom* argv, std::int32_t argc) {
  // Without network access there is no server to share with.
  if (argc < 2 || player.getAllowNetworking() == 2) return std::nullopt;
  const std::optional<LocalArguments> named = localArguments(player, argv, 1);
  const ScriptAtom uri = argv[1].unwrapped();
  if (!named || uri.kind() != ScriptAtom::kString) return std::nullopt;
  RemoteArguments out;
  out.name = named->name;
  char* text = player.toStringValue(uri);
  if (text == nullptr) return std::nullopt;
  out.uri = sharedobjects::extractRtmpUri(text);
  Vxgc::systemFreeIfSet(text);
  const ScriptAtom persistence = argc > 2 ? argv[2].unwrapped() : ScriptAtom();
  if (persistence.kind() == ScriptAtom::kString) {
    char* path = player.toStringValue(persistence);
    if (path == nullptr) return std::nullopt;
    out.localPath = path;
    Vxgc::systemFreeIfSet(path);
    out.persistent = true;
  } else if (persistence.kind() == ScriptAtom::kBoolean) {
    out.persistent = persistence.booleanValue();
  }
  out.secure = argc > 3 && player.toBoolean(argv[3]);
  return out;
}

std::uint16_t remoteFlags(const RemoteArguments& args) {
  std::uint16_t flags = args.secure ? SharedObject::kSecure : 0;
  if (args.localPath) flags |= SharedObject::kPersistRemote | SharedObject::kPersistLocal;
  else if (args.persistent) flags |= SharedObject::kPersistRemote;
  return flags;
}

sharedobjects::PathRequest remoteRequest(CorePlayer& player, const RemoteArguments& args, bool forStorage) {
  sharedobjects::PathRequest request = sharedobjects::pathRequestFor(player.m_currentSecurityContext);
  request.name = args.name;
  request.remoteUri = args.uri.c_str();
  request.localPath = args.localPath ? args.localPath->c_str() : nullptr;
  request.secure = args.secure;
  request.forStorage = forStorage;
  // The URI must name a server; connect checks it is the connection's.
  request.originAllows = [](const std::string& uri, const std::string&) {
    const std::size_t scheme = uri.find("://");
    return scheme != std::string::npos && scheme + 3 < uri.size() && uri[scheme + 3] != '/';
  };
  return request;
}

// The remote object of the name, server, persistence and secure flag; one
// found with the other stored-on-disk mode reports "BadPersistence" and is
// still the answer.
OlderSharedObject* findRemote(CorePlayer& player, const RemoteArguments& args) {
  SharedObjectManager& manager = sharedObjectManager(player);
  sharedobjects::PathRequest request = remoteRequest(player, args, false);
  sharedobjects::PathResult lookup;
  if (!sharedobjects::buildSharedObjectPaths(manager.files(), manager, request, lookup)) return nullptr;
  const std::uint16_t flags = remoteFlags(args);
  auto* found = dynamic_cast<OlderSharedObject*>(
      manager.find(lookup.key, args.uri.c_str(), (flags & SharedObject::kPersistRemote) != 0, args.secure));
  if (found == nullptr || found->owner() == nullptr) return nullptr;
  if ((found->m_flags & SharedObject::kPersistLocal) != (flags & SharedObject::kPersistLocal))
    found->dispatchStatus("SharedObject.BadPersistence", "error");
  return found;
}

OlderSharedObject* createRemote(CorePlayer& player, ScriptObjectBase* owner, const RemoteArguments& args) {
  if (owner == nullptr || owner->m_nativeKind != 0 || owner->nativeData() != nullptr) return nullptr;
  SharedObjectManager& manager = sharedObjectManager(player);
  sharedobjects::PathRequest request = remoteRequest(player, args, true);
  sharedobjects::PathResult paths;
  if (!sharedobjects::buildSharedObjectPaths(manager.files(), manager, request, paths)) return nullptr;
  auto* record = new OlderSharedObject(player, owner);
  // Only an object kept on disk has files.
  record->takeNameAndPaths(paths, args.name, args.localPath.has_value());
  record->m_remoteUri = args.uri;
  record->m_flags = remoteFlags(args);
  record->m_exactDomain = request.exactDomainFlag;
  record->m_creatorUrl = request.movieUrl;
  manager.add(record);
  record->clearData();
  if ((record->m_flags & SharedObject::kPersistLocal) != 0) record->loadFromDisk(manager.files(), paths.migrationSource);
  return record;
}

// The class's constructor: its objects come from getLocal.
void sharedObjectConstructor(NativeCallInfo&) {}

// A parser of the player's collector, rooted while it is used and deleted
// after (its reference table holds the objects it met).
class HeldParser {
 public:
  HeldParser(Vxgc::GC* gc, VLScriptVariableParser* parser) : m_parser(parser), m_root(gc, &m_parser, sizeof m_parser) {}
  ~HeldParser() { delete m_parser; }
  HeldParser(const HeldParser&) = delete;
  HeldParser& operator=(const HeldParser&) = delete;
  VLScriptVariableParser* operator->() const { return m_parser; }

 private:
  VLScriptVariableParser* m_parser;
  Vxgc::GCRoot m_root;
};

void setObjectResult(NativeCallInfo& call, ScriptObjectBase* object) {
  if (object != nullptr) call.result.setObject(object);
  else call.result = ScriptAtom::null();
}

// System.onStatus hears that an object could not be made.
void reportCreateFailure(CorePlayer& player) {
  ScriptAtom system;
  ScriptObjectBase* global = player.getGlobalObject(false);
  if (global == nullptr || !player.getMemberByName(global, "System", system, 0, nullptr) || system.object() == nullptr)
    return;
  ScriptObjectBase* info = player.newScriptObject(nullptr);
  ScriptAtom value;
  player.newStringAtom(value, "SharedObject.Failed");
  info->setMember(player.names().constant("code"), value, 0);
  player.newStringAtom(value, "error");
  info->setMember(player.names().constant("level"), value, 0);
  player.newStringAtom(value, "Could not create shared object.");
  info->setMember(player.names().constant("description"), value, 0);
  ScriptAtom argument;
  argument.setObject(info);
  player.pushScriptArgument(argument);
  static_cast<void>(player.callFunctionByName(system.object(), nullptr, "onStatus", 1));
  static_cast<void>(player.stack().pop());
}

// The object made before for the same arguments, else a new one; null, with
// the failure reported to System.onStatus, when the arguments are refused or
// the object cannot be made.
template <typename Arguments, typename Read, typename Find, typename Create>
void findOrCreateNative(NativeCallInfo& call, Read read, Find find, Create create) {
  CorePlayer* player = call.player->corePlayer();
  if (player == nullptr) return;
  const std::optional<Arguments> args = read(*player, call.argv, call.argc);
  call.result = ScriptAtom::null();
  if (!args) return;
  if (OlderSharedObject* found = find(*player, *args)) {
    call.result.setObject(found->owner());
    return;
  }
  ScriptObjectBase* owner = player->newScriptObject(classPrototype(*player, "SharedObject"));
  if (owner == nullptr) return;
  // Held while the creation runs script (the file's values are read).
  owner->incrementRef();
  OlderSharedObject* record = create(*player, owner, *args);
  if (record != nullptr) call.result.setObject(owner);
  owner->decrementRef();
  if (record == nullptr) reportCreateFailure(*player);
}

// SharedObject.getLocal(name, localPath, secure), by name, path and secure
// flag.
void getLocalNative(NativeCallInfo& call) {
  findOrCreateNative<LocalArguments>(call, localArguments, findLocal, createLocal);
}

// SharedObject.getRemote(name, uri, persistence, secure), by name, server,
// persistence and secure flag.
void getRemoteNative(NativeCallInfo& call) {
  findOrCreateNative<RemoteArguments>(call, remoteArguments, findRemote, createRemote);
}

// SharedObject.deleteAll(url) and SharedObject.getDiskUsage(url): the stored
// data of the URL's domain deleted (the usage after is answered) or
// measured, for the calling context; undefined without a URL.
void storedDataNative(NativeCallInfo& call, bool deleting) {
  CorePlayer* player = call.player->corePlayer();
  call.result = ScriptAtom();
  if (player == nullptr || call.argc < 1) return;
  const ScriptAtom url = call.argv[0].unwrapped();
  if (url.isUndefined() || url.isNull()) return;
  char* text = player->toStringValue(url);
  if (text == nullptr) return;
  const std::string given = text;
  Vxgc::systemFreeIfSet(text);
  const std::int32_t usage =
      sharedobjects::storedDataFor(sharedObjectManager(*player), player->m_currentSecurityContext, given, deleting);
  call.result.setDouble(double(usage), *player);
}
void deleteAllNative(NativeCallInfo& call) { storedDataNative(call, true); }
void getDiskUsageNative(NativeCallInfo& call) { storedDataNative(call, false); }


// ---- the data graph ----

// Values that join a data graph: plain objects and arrays (not functions,
// clips, nor a shared object's own objects).
bool isGraphValue(ScriptObjectBase* o) {
  return o != nullptr && (o->m_nativeKind == 0 || o->m_nativeKind == ScriptObjectBase::kKindArray) &&
         !o->isNativeFunction() && o->functionDefinition() == nullptr;
}

template <typename Visit>
void forEachObjectMember(ScriptObjectBase* o, Visit visit) {
  const std::int32_t count = o->ownSlotCount();
  for (std::int32_t i = 0; i < count; ++i) {
    ScriptSlot* slot = o->ownSlotAt(i);
    if (slot == nullptr) continue;
    if (ScriptObjectBase* child = slot->m_value.get().unwrapped().object()) visit(child);
  }
}

// Links value to container (a counted reference to the container, so a
// walk up the links never meets a freed object); the first link also links
// the value's own object members to it. Walked with a work list: chains of
// any length take no stack.
void linkValue(ScriptObjectBase* value, ScriptObjectBase* container) {
  std::vector<std::pair<ScriptObjectBase*, ScriptObjectBase*>> work{{value, container}};
  while (!work.empty()) {
    ScriptObjectBase* const v = work.back().first;
    ScriptObjectBase* const c = work.back().second;
    work.pop_back();
    if (!isGraphValue(v)) continue;
    SharedObjectLinks*& links = v->sharedObjectLinks();
    const bool first = links == nullptr;
    if (first) links = new SharedObjectLinks();
    static_cast<void>(links->add(reinterpret_cast<std::uintptr_t>(c)));
    c->incrementRef();
    if (first) forEachObjectMember(v, [&](ScriptObjectBase* child) { work.emplace_back(child, v); });
  }
}

ScriptObjectBase* holderAt(const SharedObjectLinks& links, std::size_t i) {
  return reinterpret_cast<ScriptObjectBase*>(links.at(i).holder);
}

// Whether a walk up the links from o meets a data object; when not, the
// objects walked (all that hold o, directly or not) are in visited. Depth
// first, one link at a time: an object still in the graph is usually found
// so after a few steps, however many holders it has.
bool reachesData(ScriptObjectBase* o, std::vector<ScriptObjectBase*>& visited) {
  std::unordered_set<ScriptObjectBase*> seen{o};
  // Each object on the path with the position of its next holder.
  std::vector<std::pair<const SharedObjectLinks*, std::size_t>> path{{o->extension().m_sharedObjectLinks, 0}};
  visited.assign(1, o);
  while (!path.empty()) {
    auto& [links, next] = path.back();
    if (links == nullptr || next >= links->size()) {
      path.pop_back();
      continue;
    }
    ScriptObjectBase* holder = holderAt(*links, next++);
    if (holder->m_nativeKind == ScriptObjectBase::kKindSharedObjectData) return true;
    if (!seen.insert(holder).second) continue;
    visited.push_back(holder);
    path.emplace_back(holder->extension().m_sharedObjectLinks, 0);
  }
  return false;
}

// Removes one link of value to container; the last one going also unlinks
// the value's own object members from it. Links that remain but lead to no
// data object any more (the value is held only by a cycle out of the
// graph, or by itself) are all removed: the collector may free such a
// holder while the value lives on, and a link must never name it then.
void unlinkValue(ScriptObjectBase* value, ScriptObjectBase* container) {
  std::vector<std::pair<ScriptObjectBase*, ScriptObjectBase*>> work{{value, container}};
  std::vector<ScriptObjectBase*> orphans;
  while (!work.empty()) {
    ScriptObjectBase* const v = work.back().first;
    ScriptObjectBase* const c = work.back().second;
    work.pop_back();
    if (!isGraphValue(v) || v->extension().m_sharedObjectLinks == nullptr) continue;
    SharedObjectLinks*& links = v->sharedObjectLinks();
    if (!links->remove(reinterpret_cast<std::uintptr_t>(c))) continue;
    c->decrementRef();
    if (links->empty()) {
      delete links;
      links = nullptr;
      forEachObjectMember(v, [&](ScriptObjectBase* child) { work.emplace_back(child, v); });
      continue;
    }
    if (reachesData(v, orphans)) continue;
    // Out of the graph: every object above v loses its links, and their
    // members are unlinked from them as for a last link (read first: a
    // count dropping to zero may let the collector reap).
    for (ScriptObjectBase* o : orphans)
      forEachObjectMember(o, [&](ScriptObjectBase* child) { work.emplace_back(child, o); });
    for (ScriptObjectBase* o : orphans) {
      if (o->extension().m_sharedObjectLinks == nullptr) continue;
      SharedObjectLinks*& held = o->sharedObjectLinks();
      SharedObjectLinks* gone = held;
      held = nullptr;
      for (std::size_t i = 0; i < gone->size(); ++i) {
        for (std::uint32_t n = gone->at(i).count; n > 0; --n) holderAt(*gone, i)->decrementRef();
      }
      delete gone;
    }
  }
}

// The records whose data object is data.
template <typename Visit>
void forEachRecordOf(CorePlayer& player, ScriptObjectBase* data, Visit visit) {
  if (player.m_sharedObjects == nullptr) return;
  auto& manager = static_cast<SharedObjectManager&>(*player.m_sharedObjects);
  for (SharedObject* o = manager.head(); o != nullptr; o = o->m_next) {
    auto* record = dynamic_cast<OlderSharedObject*>(o);
    if (record != nullptr && record->dataObject() == data) visit(*record);
  }
}

ScriptSlot* memberSlot(ScriptObjectBase* object, const ScriptAtom& name) {
  ScriptSlot* slot = object->findSlot(name, true);
  return slot != nullptr ? slot : object->findSlot(name, false);
}

// A member of object changed: the walk goes up the links to every data
// object above it (each object once); there every member that leads down
// to the change (through any holder met) gets the "changed" mark, and a
// remote shared object has changes to send.
void markChange(CorePlayer& player, ScriptObjectBase* object, const ScriptAtom& name) {
  std::vector<ScriptObjectBase*> work{object};
  std::unordered_set<ScriptObjectBase*> visited{object};
  // Each data object met, with the holders met just below it.
  std::vector<std::pair<ScriptObjectBase*, std::unordered_set<ScriptObjectBase*>>> reached;
  std::unordered_map<ScriptObjectBase*, std::size_t> reachedAt;
  while (!work.empty()) {
    ScriptObjectBase* const o = work.back();
    work.pop_back();
    if (o->m_nativeKind == ScriptObjectBase::kKindSharedObjectData) {
      if (o == object) reached.emplace_back(o, std::unordered_set<ScriptObjectBase*>{});
      continue;
    }
    const SharedObjectLinks* links = o->extension().m_sharedObjectLinks;
    for (std::size_t i = 0; links != nullptr && i < links->size(); ++i) {
      ScriptObjectBase* holder = holderAt(*links, i);
      if (holder->m_nativeKind == ScriptObjectBase::kKindSharedObjectData) {
        auto [at, added] = reachedAt.try_emplace(holder, reached.size());
        if (added) reached.emplace_back(holder, std::unordered_set<ScriptObjectBase*>{});
        reached[at->second].second.insert(o);
        continue;
      }
      if (visited.insert(holder).second) work.push_back(holder);
    }
  }
  for (const auto& pair : reached) {
    ScriptObjectBase* const data = pair.first;
    const std::unordered_set<ScriptObjectBase*>& holders = pair.second;
    forEachRecordOf(player, data, [&](OlderSharedObject& record) {
      if (record.m_applyingSync) return;
      if (data == object) {
        if (ScriptSlot* slot = memberSlot(data, name)) slot->m_syncState |= SharedObjectRecord::kChanged;
      } else {
        const std::int32_t count = data->ownSlotCount();
        for (std::int32_t i = 0; i < count; ++i) {
          ScriptSlot* slot = data->ownSlotAt(i);
          if (slot != nullptr && holders.count(slot->m_value.get().unwrapped().object()) != 0)
            slot->m_syncState |= SharedObjectRecord::kChanged;
        }
      }
      // Whether the file needs writing is told by the snapshot (a value
      // changed and changed back writes nothing).
      if (!record.keepsSnapshot() && (record.m_flags & SharedObject::kPersistLocal) != 0) record.m_dirty = true;
      if ((record.m_flags & SharedObjectRecord::kLocal) == 0) record.m_pendingRemoteChanges = true;
    });
  }
}

CorePlayer* playerOf(ScriptObjectBase* object) {
  auto* older = dynamic_cast<ScriptObject*>(object);
  return older != nullptr ? older->player()->corePlayer() : nullptr;
}

// The data object of a remote shared object keeps a deleted member, hidden
// and undefined, until the server accepts the removal.
bool isRemoteData(CorePlayer& player, ScriptObjectBase* object) {
  bool remote = false;
  if (object->m_nativeKind == ScriptObjectBase::kKindSharedObjectData) {
    forEachRecordOf(player, object, [&](OlderSharedObject& record) {
      if ((record.m_flags & SharedObjectRecord::kLocal) == 0) remote = true;
    });
  }
  return remote;
}

class DataGraphHooks final : public SharedObjectDataHooks {
 public:
  bool deleteDataMember(ScriptObjectBase* object, const ScriptAtom& name) override {
    CorePlayer* player = playerOf(object);
    ScriptSlot* slot = memberSlot(object, name);
    if (player == nullptr || slot == nullptr) return object->deleteMember(name);
    const ScriptAtom value = slot->m_value.get().unwrapped();
    // A member already deleted on a remote object is gone for the script.
    if ((slot->m_attributes & kSlotDontEnum) != 0 && value.isUndefined()) return false;
    if ((slot->m_attributes & kSlotDontDelete) != 0) return false;
    if (isRemoteData(*player, object)) {
      // The set records the change and unlinks an object value.
      const ScriptAtom own = slot->m_name.get();
      if (!object->setMember(own, ScriptAtom(), 0)) return false;
      if (ScriptSlot* kept = memberSlot(object, own)) kept->m_attributes |= kSlotDontEnum;
      return true;
    }
    markChange(*player, object, name);
    if (ScriptObjectBase* o = value.object()) unlinkValue(o, object);
    return object->deleteMember(name);
  }

  void dataMemberSet(ScriptObjectBase* object, const ScriptAtom& name, const ScriptAtom& previous,
                     const ScriptAtom& value) override {
    CorePlayer* player = playerOf(object);
    if (player == nullptr) return;
    ScriptObjectBase* before = previous.object();
    ScriptObjectBase* after = value.object();
    if (before != after) {
      if (before != nullptr) unlinkValue(before, object);
      if (after != nullptr && after != object) linkValue(after, object);
    }
    // A member deleted on a remote object and set again is visible again.
    if (previous.isUndefined() && object->m_nativeKind == ScriptObjectBase::kKindSharedObjectData) {
      if (ScriptSlot* slot = memberSlot(object, name)) slot->m_attributes &= ~std::uint32_t(kSlotDontEnum);
    }
    markChange(*player, object, name);
  }
};

DataGraphHooks g_dataGraphHooks;



void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

}  // namespace

SharedObjectManager& sharedObjectManager(CorePlayer& player) {
  player.m_sharedObjectData = &g_dataGraphHooks;
  return playerSharedObjects(player);
}

// ---- OlderSharedObject ----

OlderSharedObject::OlderSharedObject(CorePlayer& player, ScriptObjectBase* owner) : m_player(player), m_owner(owner) {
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
  m_root.reset();
  if (collectorAlive && owner != nullptr) {
    owner->setNativeData(nullptr, nullptr);
    owner->m_nativeKind = 0;
    owner->decrementRef();
  }
}

void OlderSharedObject::clearData() {
  ScriptObjectBase* owner = m_owner;
  if (owner == nullptr) return;
  // The old data's values leave the graph.
  if (ScriptObjectBase* old = dataObject()) {
    forEachObjectMember(old, [&](ScriptObjectBase* child) { unlinkValue(child, old); });
  }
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

bool OlderSharedObject::writeData(VLDataParser& out) {
  // Getters the encoder runs run as the movie that made the object.
  const CurrentSecurityContextScope context(m_player, m_owner);
  Vxgc::GC* gc = m_player.collector();
  HeldParser writer(gc, new (gc) VLScriptVariableParser(&m_player, false));
  const bool wrote = writer->writeSharedObjectData(*this, true);
  static_cast<void>(out.writeBytes(writer->buffer(), writer->position()));
  return wrote;
}

void OlderSharedObject::readData(VLDataParser& in, std::int32_t end, bool fromFile) {
  static_cast<void>(fromFile);
  // Until the section is read to its end, the read counts as stopped (also
  // when it is left by unwinding).
  m_readStopped = true;
  const std::int32_t length = end - in.position();
  if (length <= 0) {
    m_readStopped = false;
    return;
  }
  // The section is copied, so the values' reader never reads past it.
  std::vector<std::uint8_t> section(static_cast<std::size_t>(length));
  if (!in.readBytes(section.data(), length)) return;
  Vxgc::GC* gc = m_player.collector();
  HeldParser reader(gc, new (gc) VLScriptVariableParser(section.data(), length, &m_player, false));
  // Script the values run when stored (a watcher or setter of data) runs
  // as the movie that made the object.
  const CurrentSecurityContextScope context(m_player, m_owner);
  // The values read join the graph; their marks are the file's.
  const bool applying = std::exchange(m_applyingSync, true);
  m_readStopped = !reader->readSharedObjectData(*this, length, true);
  m_applyingSync = applying;
}

ScriptObjectBase* OlderSharedObject::dataObject() const {
  if (m_owner == nullptr) return nullptr;
  ScriptSlot* slot = m_owner->findSlot(m_player.names().constant("data"), true);
  ScriptObjectBase* data = slot != nullptr ? slot->m_value.get().unwrapped().object() : nullptr;
  return data != nullptr && data->m_nativeKind == ScriptObjectBase::kKindSharedObjectData ? data : nullptr;
}

bool OlderSharedObject::writeChangeEvents(std::vector<std::uint8_t>& events, bool& amf3) {
  amf3 = false;
  // Getters the encoder runs run as the movie that made the object.
  const CurrentSecurityContextScope context(m_player, m_owner);
  Vxgc::GC* gc = m_player.collector();
  HeldParser writer(gc, new (gc) VLScriptVariableParser(&m_player, false));
  const bool wrote = writer->serializeSharedObjectData(*this, true);
  events.insert(events.end(), writer->buffer(), writer->buffer() + writer->position());
  return wrote;
}

void OlderSharedObject::remarkSent() {
  ScriptObjectBase* data = dataObject();
  if (data == nullptr) return;
  const std::int32_t count = data->ownSlotCount();
  for (std::int32_t i = 0; i < count; ++i) {
    ScriptSlot* slot = data->ownSlotAt(i);
    if (slot == nullptr || (slot->m_syncState & kSent) == 0) continue;
    slot->m_syncState = kChanged;
    m_pendingRemoteChanges = true;
  }
}

void OlderSharedObject::detachFromConnection() {
  SharedObject::detachFromConnection();
  remarkSent();
}

bool OlderSharedObject::callScriptMethod(const char* name, const std::vector<ScriptAtom>& args) {
  ScriptObjectBase* owner = m_owner;
  if (owner == nullptr) return false;
  for (auto it = args.rbegin(); it != args.rend(); ++it) m_player.pushScriptArgument(*it);
  const SharedObjectDispatchScope dispatching(this);
  // The handler runs as the movie that made the object.
  const CurrentSecurityContextScope context(m_player, owner);
  const bool ran = m_player.callFunctionByName(owner, nullptr, name, std::int32_t(args.size()));
  static_cast<void>(m_player.stack().pop());
  return ran;
}

void OlderSharedObject::dispatchStatus(const char* code, const char* level) {
  ScriptObjectBase* info = m_player.newScriptObject(classPrototype(m_player, "Object"));
  if (info == nullptr) return;
  info->incrementRef();
  ScriptAtom value;
  m_player.newStringAtom(value, code);
  info->setMember(m_player.names().constant("code"), value, 0);
  m_player.newStringAtom(value, level);
  info->setMember(m_player.names().constant("level"), value, 0);
  ScriptAtom argument;
  argument.setObject(info);
  const bool ran = callScriptMethod("onStatus", {argument});
  info->decrementRef();
  if (!ran && m_connection != nullptr && sharedobjects::equalsIgnoringAsciiCase(level, "error"))
    m_connection->reportStatus(code, level, nullptr);
}

void OlderSharedObject::onSync(std::uint8_t messageType, const std::uint8_t* events, std::uint32_t length) {
  static_cast<void>(messageType);
  ScriptObjectBase* owner = m_owner;
  if (owner == nullptr || events == nullptr || dataObject() == nullptr) return;
  // Handlers run by the events may drop the message the bytes live in.
  const std::vector<std::uint8_t> bytes(events, events + length);
  // A close asked for by script the message runs waits for its end.
  const SharedObjectDispatchScope dispatching(this);
  // Script the message runs (watchers and setters of data, handlers) runs
  // as the movie that made the object, whatever the pass runs under.
  const CurrentSecurityContextScope context(m_player, owner);
  owner->incrementRef();
  ScriptObjectBase* changes = m_player.newArrayObject();
  changes->incrementRef();
  bool forced = false;
  bool answered = false;
  std::int32_t entries = 0;
  auto entry = [&](const char* code, const std::string* name, const ScriptAtom* oldValue) {
    ScriptObjectBase* item = m_player.newScriptObject(classPrototype(m_player, "Object"));
    if (item == nullptr) return;
    ScriptAtom value;
    m_player.newStringAtom(value, code);
    item->setMember(m_player.names().constant("code"), value, 0);
    if (name != nullptr) {
      m_player.newStringAtom(value, name->c_str());
      item->setMember(m_player.names().constant("name"), value, 0);
    }
    if (oldValue != nullptr) item->setMember(m_player.names().constant("oldValue"), *oldValue, 0);
    value.setObject(item);
    changes->appendElement(value);
    ++entries;
  };
  auto nameAtom = [&](const std::string& text) { return m_player.names().constant(text.c_str()); };
  // Values are stored as the server's, not as local changes.
  const bool applying = std::exchange(m_applyingSync, true);
  Vxgc::GC* gc = m_player.collector();
  std::uint32_t at = 0;
  while (bytes.size() - at >= 5) {
    const std::uint8_t kind = bytes[at];
    const std::uint32_t size = SharedObject::readU32At(bytes.data() + at + 1);
    at += 5;
    // An event longer than what is left ends the message.
    if (size > bytes.size() - at) break;
    const std::uint8_t* body = bytes.data() + at;
    at += size;
    if (m_awaitingUseSuccess) {
      if (kind == kUseSuccess) {
        m_awaitingUseSuccess = false;
        answered = true;
        forced = true;
      }
      continue;
    }
    // A handler may have closed the object: the rest is not for it.
    ScriptObjectBase* data = dataObject();
    if (m_connection == nullptr || data == nullptr) break;
    HeldParser in(gc, new (gc) VLScriptVariableParser(body, std::int32_t(size), &m_player, false));
    const auto end = std::int32_t(size);
    switch (kind) {
      case kChange: {
        std::string text;
        if (!SharedObject::readEventName(*in.operator->(), end, text)) break;
        // A marker of an AMF3 value is skipped: this model reads AMF0.
        if (in->position() < end && body[in->position()] == VLScriptVariableParser::kAmf3Value)
          static_cast<void>(in->readU8());
        ScriptAtom value;
        static_cast<void>(in->serialize(value, false));
        if (in->error()) break;
        const ScriptAtom name = nameAtom(text);
        ScriptSlot* slot = memberSlot(data, name);
        const bool exists = slot != nullptr && !((slot->m_attributes & kSlotDontEnum) != 0 && slot->m_value.get().isUndefined());
        if (exists) {
          const std::uint8_t mark = slot->m_syncState;
          const ScriptAtom oldValue = slot->m_value.get().unwrapped();
          entry(mark == 0 ? "change" : "reject", &text, &oldValue);
          if ((mark & kSent) != 0) answered = true;
        } else {
          entry("change", &text, nullptr);
        }
        static_cast<void>(data->setMember(name, value, 0));
        if (ScriptSlot* stored = memberSlot(data, name)) {
          stored->m_syncState = 0;
          stored->m_attributes &= ~std::uint32_t(kSlotDontEnum);
        }
        m_dirty = true;
        break;
      }
      case kSuccess: {
        if (end == 0) forced = true;
        std::string text;
        while (in->position() < end && SharedObject::readEventName(*in.operator->(), end, text)) {
          const ScriptAtom name = nameAtom(text);
          ScriptSlot* slot = memberSlot(data, name);
          if (slot == nullptr) continue;
          if (slot->m_syncState == kSent) {
            entry("success", &text, nullptr);
            // A member deleted by the script goes once the server agrees.
            if ((slot->m_attributes & kSlotDontEnum) != 0 && slot->m_value.get().isUndefined()) {
              slot->m_attributes &= ~std::uint32_t(kSlotDontEnum | kSlotDontDelete);
              static_cast<void>(data->deleteMember(name));
            } else {
              slot->m_syncState = 0;
            }
          } else if (slot->m_syncState == (kChanged | kSent)) {
            slot->m_syncState = kChanged;
            m_pendingRemoteChanges = true;
          }
        }
        m_dirty = true;
        answered = true;
        break;
      }
      case kSendMessage: {
        ScriptAtom called;
        static_cast<void>(in->serialize(called, false));
        if (in->error() || called.kind() != ScriptAtom::kString) break;
        char* handlerText = m_player.toStringValue(called);
        const std::string handler = handlerText != nullptr ? handlerText : "";
        Vxgc::systemFreeIfSet(handlerText);
        if (handler.empty() || SharedObject::isReservedHandler(handler)) break;
        std::vector<ScriptAtom> args;
        while (in->position() < end && !in->error()) {
          ScriptAtom value;
          static_cast<void>(in->serialize(value, false));
          if (in->error()) break;
          args.push_back(value);
        }
        m_applyingSync = applying;
        static_cast<void>(callScriptMethod(handler.c_str(), args));
        m_applyingSync = true;
        break;
      }
      case kStatus: {
        std::string code;
        std::string level;
        if (!SharedObject::readEventName(*in.operator->(), end, code) ||
            !SharedObject::readEventName(*in.operator->(), end, level))
          break;
        answered = true;
        m_applyingSync = applying;
        dispatchStatus(code.c_str(), level.c_str());
        m_applyingSync = true;
        break;
      }
      case kClear:
        clearData();
        entry("clear", nullptr, nullptr);
        m_dirty = true;
        answered = true;
        forced = true;
        break;
      case kRemove: {
        std::string text;
        if (!SharedObject::readEventName(*in.operator->(), end, text)) break;
        const ScriptAtom name = nameAtom(text);
        if (ScriptSlot* slot = memberSlot(data, name)) {
          if ((slot->m_syncState & kSent) != 0) answered = true;
          const ScriptAtom value = slot->m_value.get().unwrapped();
          slot->m_attributes &= ~std::uint32_t(kSlotDontEnum | kSlotDontDelete);
          if (ScriptObjectBase* o = value.object()) unlinkValue(o, data);
          static_cast<void>(data->deleteMember(name));
          entry("delete", &text, nullptr);
        }
        m_dirty = true;
        break;
      }
      default:
        break;
    }
  }
  m_applyingSync = applying;
  // What answered the update counts once, after the last event.
  if (answered) m_awaitingAck = false;
  if (entries > 0 || forced) {
    if ((m_flags & kPersistLocal) != 0) m_dirty = true;
    ScriptAtom list;
    list.setObject(changes);
    static_cast<void>(callScriptMethod("onSync", {list}));
  }
  changes->decrementRef();
  owner->decrementRef();
}

OlderSharedObject* sharedObjectOf(ScriptObjectBase* owner) {
  if (owner == nullptr || owner->m_nativeKind != kKindSharedObject) return nullptr;
  return static_cast<OlderSharedObject*>(owner->nativeData());
}

// ---- natives ----

namespace {

// Closes a remote object: saved when kept on disk, its pending changes
// sent, then released. The script's close asked for by a handler of the
// object waits for the dispatch's end, and the manager's pass that closes
// it then saves it; with now (a connect to another connection) everything
// is done at once.
void closeRemote(CorePlayer& player, OlderSharedObject& record, bool now = false) {
  if (!now && record.m_connection != nullptr && record.m_inDispatch) {
    record.closeRemote();
    return;
  }
  if ((record.m_flags & SharedObject::kPersistLocal) != 0)
    static_cast<void>(record.flushToDisk(sharedObjectManager(player).files()));
  if (!now) {
    record.closeRemote();
    return;
  }
  record.sendRemoteUpdate(true);
  record.releaseConnection();
}

// connect(connection, parameters): a remote object starts using the
// NetConnection of its server; false for anything else.
bool connectRemote(CorePlayer& player, OlderSharedObject& record, const ScriptAtom* argv, std::int32_t argc) {
  if (argc < 1 || (record.m_flags & SharedObjectRecord::kLocal) != 0) return false;
  NetConnection* connection = RtmpSharedObjects::connectionOf(argv[0].unwrapped().object());
  if (connection == nullptr || player.m_rtmpConnectionSet == nullptr) return false;
  // Parameters given (neither null nor undefined) follow the name; read
  // before anything changes, as the conversion may run script.
  std::string parameters;
  if (argc >= 2 && !argv[1].unwrapped().isUndefined() && !argv[1].unwrapped().isNull()) {
    char* text = player.toStringValue(argv[1]);
    if (text != nullptr) parameters = text;
    Vxgc::systemFreeIfSet(text);
  }
  SharedObjectConnection* link =
      sharedObjectManager(player).rtmp(&player.m_rtmpConnectionSet).connectionFor(*connection);
  // A close asked for in a handler and not done yet is taken back.
  if (record.m_connection == link && record.m_deferredClose) {
    record.m_deferredClose = false;
    return true;
  }
  // Another connection is let go of at once: the new one follows.
  if (record.m_connection != nullptr) closeRemote(player, record, true);
  if (!RtmpSharedObjects::sameServer(record.m_remoteUri, link->uri(), record.m_creatorUrl)) {
    record.dispatchStatus("SharedObject.UriMismatch", "error");
    return false;
  }
  record.attachToConnection(link, parameters);
  return true;
}

// send(handler, ...): the handler's name and arguments, each one AMF0
// value, to every user of the object on the server.
void sendToUsers(CorePlayer& player, OlderSharedObject& record, const ScriptAtom* argv, std::int32_t argc) {
  if (argc < 1 || record.m_connection == nullptr) return;
  Vxgc::GC* gc = player.collector();
  HeldParser writer(gc, new (gc) VLScriptVariableParser(&player, false));
  for (std::int32_t i = 0; i < argc; ++i) {
    ScriptAtom value = argv[i];
    static_cast<void>(writer->serialize(value, false));
  }
  // Script run by the writer (a getter) may have closed the object.
  SharedObjectConnection* link = record.m_connection;
  if (link == nullptr) return;
  std::vector<std::uint8_t> message;
  record.writeMessageHeader(message, false);
  message.push_back(SharedObject::kSendMessage);
  putU32(message, std::uint32_t(writer->position()));
  message.insert(message.end(), writer->buffer(), writer->buffer() + writer->position());
  link->queueMessage(SharedObject::kAmf0Message, message.data(), std::uint32_t(message.size()));
}

}  // namespace

void sharedObjectNative(NativeCallInfo& call) {
  CorePlayer* player = call.player->corePlayer();
  if (player == nullptr) return;
  switch (call.methodIndex) {
    case kLookupLocal: {
      const std::optional<LocalArguments> args = localArguments(*player, call.argv, call.argc);
      OlderSharedObject* found = args ? findLocal(*player, *args) : nullptr;
      setObjectResult(call, found != nullptr ? found->owner() : nullptr);
      return;
    }
    case kCreateLocal: {
      ScriptObjectBase* owner = call.argc > 0 ? call.argv[0].unwrapped().object() : nullptr;
      const std::optional<LocalArguments> args =
          call.argc > 1 ? localArguments(*player, call.argv + 1, call.argc - 1) : std::nullopt;
      call.result = ScriptAtom(args.has_value() && createLocal(*player, owner, *args) != nullptr);
      return;
    }
    case kLookupRemote: {
      const std::optional<RemoteArguments> args = remoteArguments(*player, call.argv, call.argc);
      OlderSharedObject* found = args ? findRemote(*player, *args) : nullptr;
      setObjectResult(call, found != nullptr ? found->owner() : nullptr);
      return;
    }
    case kCreateRemote: {
      ScriptObjectBase* owner = call.argc > 0 ? call.argv[0].unwrapped().object() : nullptr;
      const std::optional<RemoteArguments> args =
          call.argc > 1 ? remoteArguments(*player, call.argv + 1, call.argc - 1) : std::nullopt;
      const bool made = args.has_value() && createRemote(*player, owner, *args) != nullptr;
      if (!made) reportCreateFailure(*player);
      call.result = ScriptAtom(made);
      return;
    }
    default: break;
  }
  OlderSharedObject* record = sharedObjectOf(call.thisObject);
  if (record == nullptr) return;
  const bool remote = (record->m_flags & SharedObjectRecord::kLocal) == 0;
  switch (call.methodIndex) {
    case kConnect: call.result = ScriptAtom(connectRemote(*player, *record, call.argv, call.argc)); return;
    case kSend:
      if (remote) sendToUsers(*player, *record, call.argv, call.argc);
      return;
    case kFlush:
      if (remote) record->sendRemoteUpdate(true);
      call.result = ScriptAtom((record->m_flags & SharedObject::kPersistLocal) == 0 ||
                               record->flushToDisk(sharedObjectManager(*player).files()));
      return;
    case kClose:
      // A local object is saved as a flush with no minimum saves it.
      if (remote) closeRemote(*player, *record);
      else if ((record->m_flags & SharedObject::kPersistLocal) != 0)
        static_cast<void>(record->flushToDisk(sharedObjectManager(*player).files()));
      return;
    case kGetSize: {
      VLDataParser out;
      out.initWriter();
      bool empty = false;
      const std::int32_t length = record->writeHeader(out, empty);
      call.result.setDouble(empty ? 0.0 : double(length), *player);
      return;
    }
    case kSetFps: {
      if (!remote) return;
      // Updates per second: none automatic at 0, every frame for a
      // negative count.
      const double fps = call.argc >= 1 ? player->toNumber(call.argv[0], false) : -1.0;
      if (fps > 0) record->m_sendInterval = 1000.0 / fps;
      else if (fps == 0) record->m_sendInterval = std::numeric_limits<double>::infinity();
      else record->m_sendInterval = 0;
      record->sendRemoteUpdate(true);
      return;
    }
    case kClear:
      // A remote object is closed first: its pending changes and the
      // release go before the data is emptied.
      if (remote) closeRemote(*player, *record);
      // The data goes, and with it the file.
      record->clearData();
      record->m_version = 0;
      record->m_dirty = true;
      if ((record->m_flags & SharedObject::kPersistLocal) != 0)
        static_cast<void>(record->flushToDisk(sharedObjectManager(*player).files()));
      return;
    default: return;
  }
}

ScriptObjectBase* buildSharedObjectClass(CorePlayer& player) {
  ScriptObjectBase* constructor = nullptr;
  ScriptObjectBase* prototype = nullptr;
  static_cast<void>(player.newNativeClass(&sharedObjectConstructor, 0, &constructor, &prototype));
  if (constructor == nullptr) return nullptr;
  const struct {
    const char* name;
    ScriptNativeHandler handler;
  } statics[] = {{"getLocal", &getLocalNative},
                 {"getRemote", &getRemoteNative},
                 {"deleteAll", &deleteAllNative},
                 {"getDiskUsage", &getDiskUsageNative}};
  for (const auto& method : statics) {
    ScriptObjectBase* function = player.newScriptObject(nullptr);
    if (function == nullptr) continue;
    function->setNativeFunction(method.handler, 0);
    ScriptAtom value;
    value.setObject(function);
    constructor->setMember(player.names().constant(method.name), value, kMethodAttributes);
  }
  if (prototype != nullptr) {
    for (const Method& method : kMethods) {
      ScriptAtom made;
      makeNativeFunction(player, kSharedObjectNativeTable, method.index, false, made);
      if (made.object() != nullptr) prototype->setMember(player.names().constant(method.name), made, kMethodAttributes);
    }
  }
  return constructor;
}
