// api/net/groups/net_group_object.h: the native half of sprax.net.NetGroup.
// NetGroupObject is an event dispatcher bridged to an older-model object
// (native class 2108) whose native data is the core group; NetGroupPlus is
// that core group made for a NetGroupObject: it dispatches the group's
// status reports as "netStatus" events of the object and gives the object
// to the connection's reports about the group. Player thread only.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_object.h"
#include "net/rtmp/connection/net_group.h"
#include "player/core/dud_bridge.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

namespace zemplar {

class ArrayObject;
class NetConnectionObject;
class NetGroupObject;
class String;

// The core group of a script NetGroup.
class NetGroupPlus final : public ::NetGroup {
 public:
  // The factory the core calls at creation: the link object holds the
  // NetGroupObject that creates the group. Installed by NetGroupClass.
  static ::NetGroup* create(CorePlayer* player, ::NetConnection* connection, ScriptObjectBase* link);

  NetGroupPlus(CorePlayer* player, ::NetConnection* connection, NetGroupObject* owner);
  // Reports the close when still attached, then the owner's bridge loses
  // its core object: its natives raise 2154 from then on.
  ~NetGroupPlus() override;

  void sendStatus(const char* code, const char* level, const char* description, const char* details,
                  const char* const* extraNames, const ScriptAtom* extraValues) override;
  // A holder of the owner, or null once the owner is gone.
  ScriptAtom groupValue() override;

  [[nodiscard]] NetGroupObject* owner() const { return m_owner; }
  // The owner is being collected: it is no longer reported or called.
  void forgetOwner() { m_owner = nullptr; }
  // The core object went first: the owner no longer holds it, and the
  // owner (going too) is no longer reported.
  void coreObjectGone() override;

 private:
  NetGroupObject* m_owner;
};

class NetGroupObject final : public EventDispatcherObject, public DudBridgeCarrier {
 public:
  static constexpr std::uint32_t kPlayerClassId = 342;
  static constexpr std::int32_t kCoreClassId = 2108;

  NetGroupObject(VTable* ivtable, ScriptObject* prototype);
  // Takes its core group along: an attached group is left for the
  // connection's next pass to report and end (never inside the collector).
  ~NetGroupObject() override;

  DudBridge& dudBridge() override { return m_bridge; }
  // The core group; null before ctor and after it is gone.
  [[nodiscard]] NetGroupPlus* coreGroup() const;

  // ---- natives ----
  void ctor(NetConnectionObject* connection, String* groupspec);
  // A NetGroupInfo of the eight figures (zeros until joined); null when
  // the core object carries no group. Error 2154 without a core object.
  ScriptObject* get_info();
  String* convertPeerIDToGroupAddress(String* peerID);
  String* get_localCoverageFrom();
  String* get_localCoverageTo();
  Atom invoke(std::uint32_t index, const Atom* argv, std::int32_t argc);
  Atom invokeWithArgsArray(std::uint32_t index, ArrayObject* args);

  // A handler call aimed at the object itself goes to m_handlerTarget.
  bool callHandler(const char* name, const ScriptAtom* args, std::int32_t count, ScriptObject* target,
                   ScriptAtom* out);

 private:
  friend class NetGroupPlus;
  // Error 2154 without a core object; ArgumentError 2126 unless the
  // group's connection is there and connected. The group, or null when the
  // core object carries none.
  NetGroupPlus* requireConnectedGroup();
  [[noreturn]] void throwError(std::int32_t errorClass, std::int32_t id, String* argument = nullptr);

  DudBridge m_bridge;
  ScriptObject* m_handlerTarget = nullptr;  // this object: not traced
};

class NetGroupClass final : public PlayerClassClosure {
 public:
  explicit NetGroupClass(VTable* cvtable);
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  aot::player::sprax_net_NetGroup_ClassSlots m_slots;
};

}  // namespace zemplar
