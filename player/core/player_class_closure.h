// player/core/player_class_closure.h: the bases of the player API's class
// objects (zemplar::PlayerClassClosure) and instances
// (zemplar::PlayerScriptObject), with the ways from any of them to the
// player's core, toplevel and player, and the lookups of bound methods by
// name that natives use. The way to the core is the object's vtable, its
// traits and the traits' core; it is never null for a live object.
#pragma once

#include "vm/core/class_closure.h"
#include "vm/core/script_object.h"

class CorePlayer;

namespace zemplar {

class PlayerDudCore;
class PlayerToplevel;

// The core and toplevel of any object of a player core.
[[nodiscard]] PlayerDudCore* playerCoreOf(const ScriptObject* object);
[[nodiscard]] PlayerToplevel* playerToplevelOf(const ScriptObject* object);

class PlayerClassClosure : public ClassClosure {
 public:
  explicit PlayerClassClosure(VTable* cvtable) : ClassClosure(cvtable) {}
  [[nodiscard]] PlayerDudCore* playerCore() const { return playerCoreOf(this); }
  [[nodiscard]] PlayerToplevel* playerToplevel() const { return playerToplevelOf(this); }
  [[nodiscard]] CorePlayer* getCorePlayer() const;
};

class PlayerScriptObject : public ScriptObject {
 public:
  explicit PlayerScriptObject(VTable* vtable, ScriptObject* delegate = nullptr) : ScriptObject(vtable, delegate) {}
  [[nodiscard]] PlayerDudCore* playerCore() const { return playerCoreOf(this); }
  [[nodiscard]] PlayerToplevel* playerToplevel() const { return playerToplevelOf(this); }
  [[nodiscard]] CorePlayer* getCorePlayer() const;

  // The object's method of that name (Latin-1) bound to it; null when the
  // name is unbound or bound to a variable or an accessor.
  [[nodiscard]] static ScriptObject* getMethodClosure(ScriptObject* object, const char* name);
  // The same without the check, for names the class declares as methods.
  [[nodiscard]] static ScriptObject* getBoundMethod(ScriptObject* object, const char* name);
  // The getter of an accessor of that name bound to the object (call it to
  // read the property); null when the name is not an accessor with a getter.
  [[nodiscard]] static ScriptObject* getGetterClosure(ScriptObject* object, const char* name);
};

}  // namespace zemplar
