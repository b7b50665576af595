// api/display/display_class_objects.cpp: the class objects of DisplayObject
// and of the display classes without children, and the checks the display
// factories run first.
#include "api/display/display_class_objects.h"

#include "api/display/display_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/multiname.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

// The context is fetched before the class tests, so code that would fail both is told of the
// missing context first. Nothing is allocated here; a factory calls this before making its
// instance and passes the returned context to the constructor.
ScriptSecurityContext* prepareDisplayConstruction(VTable* ivtable, std::initializer_list<std::uint32_t> abstractBases) {
  auto* toplevel = static_cast<PlayerToplevel*>(ivtable->toplevel());
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  DisplayObject::checkAbstractBase(ivtable, DisplayObject::kPlayerClassId);
  for (std::uint32_t id : abstractBases) DisplayObject::checkAbstractBase(ivtable, id);
  return context;
}

void throwNotInstantiable(ClassClosure* classObject) {
  auto* toplevel = static_cast<PlayerToplevel*>(classObject->toplevel());
  PlayerDudCore* core = toplevel->playerCore();
  // The error names the class that instances would have, taken from the instance traits; the class
  // object's own traits serve only when it has none.
  Traits* named = classObject->traits()->itraits() != nullptr ? classObject->traits()->itraits() : classObject->traits();
  const Multiname name(named->ns(), named->name());
  core->throwPlayerError(toplevel->argumentErrorClass(), 2012, core->multinameToString(&name));
}

Atom DisplayObjectClassBase::construct(std::int32_t argc, Atom* argv) {
  // throwNotInstantiable does not return, so an abstract class reaches the inherited construct
  // only while stageCharacter() is non-null; other classes always reach it.
  if (m_abstract && playerCore()->stageCharacter() == nullptr) throwNotInstantiable(this);
  return PlayerClassClosure::construct(argc, argv);
}

Atom DisplayObjectClass::construct(std::int32_t, Atom*) { throwNotInstantiable(this); }

ScriptObject* DisplayObjectClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // The empty list leaves just the test against DisplayObject's own class id.
  ScriptSecurityContext* context = prepareDisplayConstruction(ivtable, {});
  return new (allocScriptObject(ivtable, sizeof(DisplayObject))) DisplayObject(ivtable, prototype, context);
}

}  // namespace zemplar
