// api/display/interactive_object.cpp: the interactive object's construction
// check and the class objects of the interactive classes.
#include "api/display/interactive_object.h"

#include "api/display/display_class_objects.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/class_closure.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

void InteractiveObject::_constructInteractiveObject() {
  PlayerToplevel* toplevel = playerToplevel();
  if (traits() != toplevel->resolvePlayerClass(kPlayerClassId)) return;
  throwNotInstantiable(toplevel->playerClass(kPlayerClassId));
}

void InteractiveObject::setButtonProperty(ButtonProperty which, bool value) {
  const auto bit = std::uint8_t(1u << which);
  m_buttonPropertiesSet |= bit;
  m_buttonPropertyValues = std::uint8_t(value ? m_buttonPropertyValues | bit : m_buttonPropertyValues & ~bit);
}

bool InteractiveObject::getButtonProperty(ButtonProperty which, bool fallback) const {
  const auto bit = std::uint8_t(1u << which);
  return (m_buttonPropertiesSet & bit) != 0 ? (m_buttonPropertyValues & bit) != 0 : fallback;
}

Atom InteractiveObjectClassBase::construct(std::int32_t argc, Atom* argv) {
  if (m_notConstructible && playerCore()->stageCharacter() == nullptr) throwNotInstantiable(this);
  return PlayerClassClosure::construct(argc, argv);
}

Atom InteractiveObjectClass::construct(std::int32_t, Atom*) { throwNotInstantiable(this); }

ScriptObject* InteractiveObjectClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context = prepareDisplayConstruction(ivtable, {InteractiveObject::kPlayerClassId});
  return new (allocScriptObject(ivtable, sizeof(InteractiveObject))) InteractiveObject(ivtable, prototype, context);
}

}  // namespace zemplar
