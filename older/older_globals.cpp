// older/older_globals.cpp: the global object of a security domain and the
// native-function tables it reaches through "ASnative". The global is built
// once per domain, the first time code of the domain asks for it, with a
// fixed set of members: "ASnative", "ASconstructor", "Object", "Function",
// "NaN", "Infinity", "Date", "System" (with "capabilities" and
// "privateBytes"), "NetConnection" and "SharedObject". Every member of the
// finished global carries attribute 1. The classes are also recorded as the
// domain's built-ins.
#include <cmath>
#include <limits>
#include <memory>

#include "older/natives/date_natives.h"
#include "older/natives/shared_object_natives.h"
#include "older/object/native_table.h"
#include "older/older_model.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"

namespace {

// Rows of the native table the globals use.
constexpr std::uint32_t kCapabilitiesTable = 11;
constexpr std::uint32_t kObjectTable = 101;
constexpr std::uint32_t kNetConnectionTable = 2100;
constexpr std::int32_t kDateNativeData = 256;
constexpr std::uint32_t kLinkAttributes = kSlotDontEnum | kSlotDontDelete;  // 3
constexpr std::uint32_t kFunctionAttributes = 128;
constexpr std::int32_t kNetConnectionMethods = 11;

void standInNative(NativeCallInfo&) {}

ScriptAtom objectValue(ScriptObjectBase* object) {
  ScriptAtom value;
  if (object != nullptr) value.setObject(object);
  return value;
}

void setNamed(CorePlayer& player, ScriptObjectBase* object, const char* name, const ScriptAtom& value,
              std::uint32_t attributes) {
  object->setMember(player.names().constant(name), value, attributes);
}

// A function of the native table, or null for a class id the table lacks.
ScriptObjectBase* tableFunction(CorePlayer& player, std::uint32_t table, std::uint32_t index, bool withPrototype) {
  ScriptAtom made;
  makeNativeFunction(player, table, std::int32_t(index), withPrototype, made);
  return made.object();
}

ScriptObjectBase* nativeMember(CorePlayer& player, ScriptNativeHandler handler, std::int32_t data) {
  ScriptObjectBase* function = player.newScriptObject(nullptr);
  if (function != nullptr) function->setNativeFunction(handler, data);
  return function;
}

void buildCapabilities(CorePlayer& player, ScriptObjectBase* system) {
  ScriptObjectBase* capabilities = player.newScriptObject(nullptr);
  setNamed(player, system, "capabilities", objectValue(capabilities), 0);
  for (const char* name : {"hasAudio", "hasMP3", "hasAudioEncoder", "hasVideoEncoder", "hasAccessibility"})
    setNamed(player, capabilities, name, ScriptAtom(true), kLinkAttributes);
  setNamed(player, capabilities, "hasTLS", ScriptAtom(false), kLinkAttributes);
  ScriptAtom number;
  number.setInt(800, player);
  setNamed(player, capabilities, "screenResolutionX", number, kLinkAttributes);
  number.setInt(600, player);
  setNamed(player, capabilities, "screenResolutionY", number, kLinkAttributes);
  number.setInt(72, player);
  setNamed(player, capabilities, "screenDPI", number, kLinkAttributes);
  ScriptAtom color;
  color.setString(player, "color", player.getSwfVersion());
  setNamed(player, capabilities, "screenColor", color, kLinkAttributes);
  number.setDouble(1.0, player);
  setNamed(player, capabilities, "pixelAspectRatio", number, kLinkAttributes);

  // The player's capabilities overwrite what they share with the values
  // above; "Query" runs once and goes.
  ScriptObjectBase* query = tableFunction(player, kCapabilitiesTable, 0, false);
  setNamed(player, capabilities, "Query", objectValue(query), 0);
  ScriptAtom queryName;
  player.newStringAtom(queryName, "Query");
  static_cast<void>(player.callFunction(capabilities, player.m_globalBuilder, &queryName, 0, false, nullptr, 0));
  static_cast<void>(player.stack().pop());
  static_cast<void>(capabilities->deleteMember(queryName));
}

// A class of the global, recorded as the domain's built-in too: what the
// player makes for ActionScript 3 objects is made by the class the domain
// was given, not by what content later puts under its name.
void setGlobalClass(CorePlayer& player, ScriptObjectBase* global, const char* name, const ScriptAtom& value) {
  setNamed(player, global, name, value, 0);
  player.setDomainBuiltin(player.m_currentSecurityContext, name, value.object());
}

void buildGlobalClasses(CorePlayer& player, ScriptObjectBase* global) {
  setGlobalClass(player, global, "Date", player.newNativeClass(&dateNative, kDateNativeData, nullptr, nullptr));
  ScriptObjectBase* system = player.newScriptObject(nullptr);
  setNamed(player, global, "System", objectValue(system), 0);
  buildCapabilities(player, system);

  ScriptObjectBase* prototype = nullptr;
  setGlobalClass(player, global, "NetConnection",
                 player.newNativeClass(&CorePlayer::initConnectionObject, 0, nullptr, &prototype));
  if (prototype != nullptr) {
    ScriptAtom none;
    none.setString(player, "none", player.getSwfVersion());
    setNamed(player, prototype, "proxyType", none, kLinkAttributes);
    static constexpr const char* kMethods[kNetConnectionMethods] = {
        "connect", "close", "call", "addHeader", "connectedProxyType", "usingTLS",
        "protocol", "nearID", "farID", "nearNonce", "farNonce"};
    for (std::int32_t i = 0; i < kNetConnectionMethods; ++i)
      setNamed(player, prototype, kMethods[i],
               objectValue(tableFunction(player, kNetConnectionTable, std::uint32_t(i), false)), kLinkAttributes);
  }
  setGlobalClass(player, global, "SharedObject", objectValue(buildSharedObjectClass(player)));
}

}  // namespace

ScriptObjectBase* Dud1Model::nativeFunction(PlayerScriptCore& core, std::int32_t classId, std::int32_t index) {
  CorePlayer* player = core.corePlayer();
  if (player == nullptr || classId < 0 || index < 0) return nullptr;
  return tableFunction(*player, std::uint32_t(classId), std::uint32_t(index), false);
}

ScriptNativeHandler Dud1Model::nativeDispatcher(std::uint32_t classId) { return findNativeDispatcher(classId); }

const char* Dud1Model::registeredClassName(ScriptObjectBase* constructor) {
  return constructor != nullptr && !constructor->m_registeredName.empty() ? constructor->m_registeredName.c_str()
                                                                          : nullptr;
}

ScriptObjectBase* Dud1Model::findRegisteredClass(PlayerScriptCore& core, const char* name) {
  CorePlayer* player = core.corePlayer();
  return player != nullptr && name != nullptr ? player->findRegisteredClass(name) : nullptr;
}

void Dud1Model::buildGlobalObject(PlayerScriptCore& core) {
  CorePlayer* player = core.corePlayer();
  ScriptSecurityContext* context = core.m_currentSecurityContext;
  if (player == nullptr || context == nullptr || core.m_buildingGlobals) return;
  core.m_buildingGlobals = true;
  // The builder: a timeline on the level reserved for it, the target of the
  // calls the build makes (the scope chain knows it by that).
  std::unique_ptr<ScriptPlayer> builder;
  if (auto* movies = dynamic_cast<CorePlayerMovies*>(player->movies())) {
    builder = std::make_unique<ScriptPlayer>(*movies);
    builder->m_level = CorePlayer::kGlobalLevel;
    core.m_globalBuilder = builder.get();
  }
  ScriptObjectBase* global = core.newScriptObject(nullptr);
  if (global == nullptr) {
    core.m_globalBuilder = nullptr;
    core.m_buildingGlobals = false;
    return;
  }
  core.setDomainGlobal(context, global);

  setNamed(*player, global, "_global", objectValue(global), 0);
  setNamed(*player, global, "ASnative", objectValue(nativeMember(*player, &asNativeConstructor, 0)), 0);
  setNamed(*player, global, "ASconstructor", objectValue(nativeMember(*player, &asNativeConstructor, 1)), 0);
  ScriptObjectBase* objectClass = tableFunction(*player, kObjectTable, 9, true);
  setNamed(*player, global, "Object", objectValue(objectClass), 0);
  ScriptObjectBase* functionClass = tableFunction(*player, kObjectTable, 9, true);
  setNamed(*player, global, "Function", objectValue(functionClass), kFunctionAttributes);
  // Both were made before "Function" stood on the global: linked again now.
  player->setProtoFromClassName(objectClass, "Function", true);
  player->setProtoFromClassName(functionClass, "Function", true);

  player->buildCapabilityString();
  ScriptAtom number;
  number.setDouble(std::numeric_limits<double>::quiet_NaN(), core);
  setNamed(*player, global, "NaN", number, 0);
  number.setDouble(std::numeric_limits<double>::infinity(), core);
  setNamed(*player, global, "Infinity", number, 0);
  buildGlobalClasses(*player, global);

  static_cast<void>(global->deleteMember(core.m_name.global));
  for (std::int32_t i = 0; i < global->ownSlotCount(); ++i) {
    if (ScriptSlot* slot = global->ownSlotAt(i)) slot->m_attributes |= kSlotDontEnum;
  }
  // System.privateBytes: the process's private memory; writes are ignored.
  if (ScriptSlot* system = global->findSlot(core.names().constant("System"), true)) {
    if (ScriptObjectBase* systemObject = system->m_value.get().object()) {
      systemObject->setAccessor(core.names().constant("privateBytes"),
                                objectValue(nativeMember(*player, &CorePlayer::totalMemoryNative, 0)),
                                objectValue(nativeMember(*player, &standInNative, 1)), 0);
    }
  }
  core.m_globalBuilder = nullptr;
  builder.reset();
  core.m_buildingGlobals = false;
}
