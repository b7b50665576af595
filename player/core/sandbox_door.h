// player/core/sandbox_door.h: the sandbox bridge between the toplevels of two
// security domains. zemplar::DoorObject stands in one toplevel for an object
// another toplevel published: reads and calls run in the owner's toplevel,
// every value that crosses is copied into the receiving toplevel (functions
// become proxy functions, errors and regular expressions instances of the
// receiver's classes), writes and deletions are ignored, and enumeration
// hands out copies too, so no object of the other sandbox ever reaches the
// receiver: what the owner's code throws arrives as a copy as well. Player
// thread only.
#pragma once

#include <cstdint>

#include "player/core/player_class_closure.h"
#include "vm/core/atom.h"

namespace zemplar {

class ArrayObject;
class Exception;
class PlayerToplevel;

class DoorObject : public PlayerScriptObject {
 public:
  // A door in the receiving toplevel for the target of another toplevel.
  static DoorObject* create(PlayerToplevel* receiver, ScriptObject* target);
  ~DoorObject() override;

  [[nodiscard]] ScriptObject* target() const { return m_target; }

  Atom callProperty(const Multiname* name, std::int32_t argc, Atom* argv) override;
  Atom getAtomProperty(Atom name) override;
  void setAtomProperty(Atom, Atom) override {}
  bool deleteAtomProperty(Atom) override { return false; }
  bool hasAtomProperty(Atom name) override;
  Atom getMultinameProperty(const Multiname* name) override;
  void setMultinameProperty(const Multiname*, Atom) override {}
  bool deleteMultinameProperty(const Multiname*) override { return false; }
  bool hasMultinameProperty(const Multiname* name) override;
  void setUintProperty(std::uint32_t, Atom) override {}
  bool delUintProperty(std::uint32_t) override { return false; }
  // The target's enumeration, its names and values copied.
  Atom nextName(std::int32_t index) override;
  Atom nextValue(std::int32_t index) override;
  std::int32_t nextNameIndex(std::int32_t index) override;

 private:
  DoorObject(VTable* vtable, ScriptObject* target);
  PlayerToplevel* targetToplevel() const;
  // The toplevel of the running code, else the door's own.
  PlayerToplevel* callerToplevel() const;

  Vxgc::WriteBarrierRC<ScriptObject> m_target;
};

// Copies n values from src into dst: functions become proxies, errors and
// regular expressions new instances of dst's classes with their public
// variables, read-write accessors and dynamic properties copied, other
// values copies made in dst (objects as plain objects of the same members).
// Copies nested in one access share what they met. out must lie where the
// collector looks (the machine stack or a collected object).
void copyAcrossSandboxes(std::int32_t n, const Atom* in, PlayerToplevel* src, PlayerToplevel* dst, Atom* out);
[[nodiscard]] Atom copyValueAcrossSandboxes(Atom value, PlayerToplevel* src, PlayerToplevel* dst);
// The workers of Security's duplicateSandboxBridgeInputArguments and
// duplicateSandboxBridgeOutputArgument: null when the function is not an
// object (or the Array is null).
[[nodiscard]] ArrayObject* copyArgumentsAcrossSandboxes(Atom function, ArrayObject* args, PlayerToplevel* caller);
[[nodiscard]] Atom copyResultAcrossSandboxes(Atom function, Atom value, PlayerToplevel* caller);
// A new exception record in dst's core holding the copied value.
[[nodiscard]] Exception* copyExceptionAcrossSandboxes(Exception* exception, PlayerToplevel* src, PlayerToplevel* dst);
// The proxy Security's compiled half makes for a function, or null (not a
// function, the proxy maker unavailable, or an error while making it).
[[nodiscard]] Atom createSandboxBridgeProxy(Atom function, Atom thisValue, PlayerToplevel* src, PlayerToplevel* dst);

}  // namespace zemplar
