// api/net/groups/net_group_object.cpp: NetGroup's natives and NetGroupPlus.
#include "api/net/groups/net_group_object.h"

#include <string>

#include "api/net/streaming/net_connection_object.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_script_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/core/script_value_conversion.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kNetGroupInfoClass = 183;

// Selectors for throwError, not error numbers. A value other than kTypeError or kArgumentError
// selects the plain Error class.
enum ErrorClass : std::int32_t { kError, kTypeError, kArgumentError };

// Copies the text out, because the temporary's buffer ends with this function. Null and empty
// strings both give "", so a caller that must tell them apart tests the pointer first, as ctor
// does for the groupspec. The copy stops at the first zero byte.
std::string utf8(String* s) {
  if (s == nullptr) return {};
  const TempUtf8String text(s);
  return text.c_str() != nullptr ? text.c_str() : "";
}

// The core connection behind a connection object; null when it has none.
::NetConnection* coreConnectionOf(NetConnectionObject* connection) {
  ScriptObjectBase* core = connection != nullptr ? connection->coreObject() : nullptr;
  // The kind tag is what says which C++ type the native data has. It must be tested before the
  // cast, which checks nothing itself.
  if (core == nullptr || core->m_nativeKind != ::NetGroup::kKindConnection) return nullptr;
  return static_cast<::NetConnection*>(core->nativeData());
}

// The connection can host groups: its RTMFP interface is open and ready.
bool canHostGroups(NetConnectionObject* connection) {
  ::NetConnection* core = coreConnectionOf(connection);
  RTMFPInterface* rtmfp = core != nullptr ? core->rtmfpInterface() : nullptr;
  // All three conditions are needed. A connection that is connected but has no RTMFP interface
  // fails here, and ctor then raises 2129 and not 2126.
  return rtmfp != nullptr && rtmfp->state() == RTMFPInterface::kOpen && rtmfp->isGroupsReady();
}

NetGroupPlus* groupOf(ScriptObjectBase* core) {
  if (core == nullptr || core->m_nativeKind != ::NetGroup::kKindGroup) return nullptr;
  // The native data is read as a NetGroup first and then taken down to NetGroupPlus. The second
  // cast is unchecked, so it holds only for groups that are NetGroupPlus objects, as those made by
  // create are.
  return static_cast<NetGroupPlus*>(static_cast<::NetGroup*>(core->nativeData()));
}

}  // namespace

// ---- NetGroupPlus ----

::NetGroup* NetGroupPlus::create(CorePlayer* player, ::NetConnection* connection, ScriptObjectBase* link) {
  // The held atom has a meaning only on a holder object, so the kind is tested before it is read.
  if (link == nullptr || link->m_nativeKind != ScriptObjectBase::kKindHolder) return nullptr;
  const Atom held = link->heldAtom();
  // The dynamic_cast turns a held script object of another class into null, so the link cannot
  // bind a group to something that is not a NetGroupObject.
  auto* owner = atom::isNonNull(held, AtomKind::Object) ? dynamic_cast<NetGroupObject*>(atom::pointer<ScriptObject>(held))
                                                       : nullptr;
  if (owner == nullptr) return nullptr;
  return new NetGroupPlus(player, connection, owner);
}

// m_owner is a plain pointer that keeps nothing alive. It is cleared by forgetOwner,
// coreObjectGone or the destructor, so code here tests it before use.
NetGroupPlus::NetGroupPlus(CorePlayer* player, ::NetConnection* connection, NetGroupObject* owner)
    : ::NetGroup(player, connection), m_owner(owner) {}

NetGroupPlus::~NetGroupPlus() {
  // Runs while m_owner is still set, so a close report can reach the script object. It belongs in
  // this destructor: once the base destructor runs, virtual calls no longer reach the sendStatus
  // of this class.
  detach();
  // m_owner is tested after detach because a report can run script. It is null too when the owner
  // called forgetOwner from its own destructor, and then its bridge must not be touched.
  if (m_owner != nullptr) m_owner->m_bridge.adoptCoreObject(nullptr, NetGroupObject::kCoreClassId);
  m_owner = nullptr;
}

void NetGroupPlus::sendStatus(const char* code, const char* level, const char* description, const char* details,
                              const char* const* extraNames, const ScriptAtom* extraValues) {
  NetGroupObject* owner = m_owner;
  if (owner == nullptr) return;
  PlayerToplevel* toplevel = owner->playerToplevel();
  // extraNames ends with a null pointer, and extraValues runs parallel to it. The names "a", "b",
  // null give 2; a null list gives 0, and then no array is made.
  std::int32_t extras = 0;
  while (extraNames != nullptr && extraNames[extras] != nullptr) ++extras;
  // The converted values live in an array while the event is made.
  ArrayObject* values = extras > 0 ? toplevel->newArray(std::uint32_t(extras)) : nullptr;
  for (std::int32_t i = 0; i < extras; ++i)
    values->setUintProperty(std::uint32_t(i), scriptAtomToAtom(toplevel, &extraValues[i]));
  Atom atoms[8] = {atom::kUndefined, atom::kUndefined, atom::kUndefined, atom::kUndefined,
                   atom::kUndefined, atom::kUndefined, atom::kUndefined, atom::kUndefined};
  for (std::int32_t i = 0; i < extras && i < 7; ++i) atoms[i] = values->getUintProperty(std::uint32_t(i));
  // A close asked for by a handler waits for the connection's next pass;
  // the owner stays alive while its event runs.
  const std::shared_ptr<bool> alive = liveness();
  // Reports can nest. The earlier value is put back instead of false, so an inner report that ends
  // does not clear the flag while the outer one is still running.
  const bool outer = m_inStatus;
  m_inStatus = true;
  static_cast<void>(owner->m_bridge.dispatchNetStatus(owner, code, level, description, details, nullptr, extraNames,
                                                      atoms, false));
  // A handler may bring about the end of this group. The local shared pointer keeps the flag
  // readable after that, and members are written only when the group still exists.
  if (*alive) m_inStatus = outer;
}

// Drops the link from both sides without a report. Afterwards sendStatus returns at once and
// groupValue gives null; a second call does nothing.
void NetGroupPlus::coreObjectGone() {
  if (m_owner == nullptr) return;
  m_owner->m_bridge.adoptCoreObject(nullptr, NetGroupObject::kCoreClassId);
  m_owner = nullptr;
}

ScriptAtom NetGroupPlus::groupValue() {
  if (m_owner == nullptr || m_player == nullptr) return ScriptAtom::null();
  ScriptObjectBase* holder = m_player->newScriptObject(nullptr);
  if (holder == nullptr) return ScriptAtom::null();
  // Marks the object as a holder, the kind that create also demands before it reads a held atom.
  holder->m_nativeKind = ScriptObjectBase::kKindHolder;
  holder->setHeldAtom(m_owner->toAtom());
  ScriptAtom value;
  value.setObject(holder);
  return value;
}

// ---- NetGroupObject ----

NetGroupObject::NetGroupObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {
  // The bridge is given this object's security context here, before ctor lets it adopt a core
  // object.
  m_bridge.initialize(getSecurityContext());
  captureCreationStack();
  m_handlerTarget = this;
}

NetGroupObject::~NetGroupObject() {
  ScriptObjectBase* core = m_bridge.coreObject();
  if (NetGroupPlus* group = groupOf(core)) {
    // Dying inside the collector: the group neither reports to this object
    // nor reports now; an attached group's close is reported by its
    // connection's next pass.
    group->forgetOwner();
    // The core object is cut off from the group before the group is handed over, so groupOf no
    // longer finds it there. forgetOwner comes earlier still, because otherwise the group's
    // destructor would reach into the bridge of an object that is being destroyed.
    core->m_nativeKind = 0;
    core->setNativeData(nullptr, nullptr);
    ::NetGroup::onCoreObjectDestroyed(nullptr, group);
  }
  m_handlerTarget = nullptr;
}

// Looked up through the bridge on every call and not cached, so it turns null as soon as the
// bridge loses its core object.
NetGroupPlus* NetGroupObject::coreGroup() const { return groupOf(m_bridge.coreObject()); }

void NetGroupObject::throwError(std::int32_t errorClass, std::int32_t id, String* argument) {
  PlayerToplevel* top = playerToplevel();
  ClassClosure* c = errorClass == kTypeError       ? top->typeErrorClass()
                    : errorClass == kArgumentError ? top->argumentErrorClass()
                                                   : top->errorClass();
  // Does not return. Callers depend on that and use the value they have just tested on the
  // following lines.
  playerCore()->throwPlayerError(c, id, argument);
}

void NetGroupObject::ctor(NetConnectionObject* connection, String* groupspec) {
  PlayerToplevel* top = playerToplevel();
  PlayerDudCore* core = playerCore();
  // Must come first, since the next line calls a method on the connection.
  top->checkNull(connection, "connection");
  // The order decides the error: an unconnected connection gives 2126, and a connected one that
  // cannot host groups gives 2129 with the groupspec as its argument.
  if (!connection->get_connected()) throwError(kArgumentError, 2126);
  if (!canHostGroups(connection))
    throwError(kArgumentError, 2129, groupspec != nullptr ? groupspec : core->internConstantString("null"));
  PlayerScriptCore* player = scriptPlayerOf(top);
  CorePlayer* corePlayer = getCorePlayer();
  // Returns without an error. The object then has no core object, and get_info raises 2154 later.
  if (player == nullptr || corePlayer == nullptr) return;
  // Stays in force until ctor returns, so the core's create call also runs under the caller's
  // security context.
  const CurrentSecurityContextScope context(*player, top->getCurrentSecurityContext());
  // The group's core object: a plain object with the older model's
  // NetGroup prototype (when the model has that class).
  ScriptObjectBase* coreObject = player->newScriptObject(nullptr);
  if (coreObject == nullptr) return;
  corePlayer->setProtoFromClassName(coreObject, "NetGroup", false);
  coreObject->setSecurityContext(getSecurityContext());
  // Adopted before the group exists. If the link object below cannot be made, the bridge keeps a
  // core object without a group, and get_info gives null for it instead of 2154.
  m_bridge.adoptCoreObject(coreObject, kCoreClassId);
  ScriptObjectBase* link = player->newScriptObject(nullptr);
  if (link == nullptr) return;
  link->m_nativeKind = ScriptObjectBase::kKindHolder;
  // Wraps this object so that it can travel through the older model's argument list;
  // NetGroupPlus::create unwraps it to find the owner.
  link->setHeldAtom(toAtom());
  ScriptAtom args[4];
  args[0].setObject(link);
  args[1].setObject(coreObject);
  m_bridge.toScriptAtom(args[2], this, connection->toAtom());
  // A null groupspec is sent as a null value and not as an empty text, a difference that utf8
  // alone would lose.
  if (groupspec != nullptr) args[3].setString(*player, utf8(groupspec).c_str(), 9);
  else args[3] = ScriptAtom::null();
  ScriptAtom out;
  // The answer in out is not examined. Whether a group was made shows later, when coreGroup looks
  // at the native data of the core object.
  callCoreNative(out, *player, kCoreClassId, coreObject, ::NetGroup::kCreate, args, 4);
}

NetGroupPlus* NetGroupObject::requireConnectedGroup() {
  ScriptObjectBase* core = m_bridge.coreObject();
  if (core == nullptr) throwError(kError, 2154);
  NetGroupPlus* group = groupOf(core);
  ::NetConnection* connection = group != nullptr ? group->connection() : nullptr;
  auto* connectionObject =
      connection != nullptr ? static_cast<NetConnectionObject*>(static_cast<ScriptObject*>(connection->netConnectionObject()))
                            : nullptr;
  // A core object without a group leaves both connection pointers null and so ends in 2126 as
  // well. A group that is returned is therefore not null, and callers use it without a test.
  if (connectionObject == nullptr || !connectionObject->get_connected()) throwError(kArgumentError, 2126);
  return group;
}

ScriptObject* NetGroupObject::get_info() {
  // Unlike the address and coverage members, this one does not require a live connection, just a
  // core object.
  if (m_bridge.coreObject() == nullptr) throwError(kError, 2154);
  NetGroupPlus* group = coreGroup();
  if (group == nullptr) return nullptr;
  double figures[8];
  group->info(figures);
  PlayerToplevel* top = playerToplevel();
  // One letter n stands for each number, so the format, the array size and the constructor call
  // must stay in step.
  return top->constructWithFormat<"nnnnnnnn">(top->playerClass(kNetGroupInfoClass), figures[0], figures[1],
                                              figures[2], figures[3], figures[4], figures[5], figures[6], figures[7]);
}

String* NetGroupObject::convertPeerIDToGroupAddress(String* peerID) {
  NetGroupPlus* group = requireConnectedGroup();
  // A null peer ID becomes an empty text here, so c_str() below has something to point at.
  const std::string peer = utf8(peerID);
  bool answered = false;
  const std::string address = group->peerGroupAddress(peer.c_str(), &answered);
  return playerCore()->newStringUTF8CString(address.c_str());
}

String* NetGroupObject::get_localCoverageFrom() {
  NetGroupPlus* group = requireConnectedGroup();
  // The argument picks the end of the coverage range: true here, false in get_localCoverageTo. The
  // returned temporary lives until the full expression ends, so its c_str() is valid during the
  // call.
  return playerCore()->newStringUTF8CString(group->localCoverage(true).c_str());
}

String* NetGroupObject::get_localCoverageTo() {
  NetGroupPlus* group = requireConnectedGroup();
  return playerCore()->newStringUTF8CString(group->localCoverage(false).c_str());
}

Atom NetGroupObject::invoke(std::uint32_t index, const Atom* argv, std::int32_t argc) {
  return m_bridge.invoke(this, std::int32_t(index), argv, argc);
}

Atom NetGroupObject::invokeWithArgsArray(std::uint32_t index, ArrayObject* args) {
  return m_bridge.invokeWithArgsArray(this, std::int32_t(index), args);
}

bool NetGroupObject::callHandler(const char* name, const ScriptAtom* args, std::int32_t count, ScriptObject* target,
                                 ScriptAtom* out) {
  // A call aimed at another object keeps its target. The null test falls back to the given target
  // when m_handlerTarget is not set.
  ScriptObject* used = target == this && m_handlerTarget != nullptr ? m_handlerTarget : target;
  return m_bridge.callHandler(this, name, args, count, used, out);
}

// ---- NetGroupClass ----

NetGroupClass::NetGroupClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} {
  // The factory is set along with the prototype while the class is being built, so it is in place
  // before an instance of this class can ask the core for a group.
  createDefaultPrototype();
  ::NetGroup::setScriptGroupFactory(&NetGroupPlus::create);
}

ScriptObject* NetGroupClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The size and the constructed type must name the same class, because placement new builds the
  // object in exactly the storage allocScriptObject returns.
  return new (allocScriptObject(ivtable, sizeof(NetGroupObject))) NetGroupObject(ivtable, prototype);
}

}  // namespace zemplar
