// api/display/interactive_object.cpp: the interactive object's construction
// check and the class objects of the interactive classes.
#include "api/display/interactive_object.h"

#include "api/display/display_api_services.h"
#include "api/display/display_class_objects.h"
#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/s_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

void InteractiveObject::_constructInteractiveObject() {
  PlayerToplevel* toplevel = playerToplevel();
  if (traits() != toplevel->resolvePlayerClass(kPlayerClassId)) return;
  throwNotInstantiable(toplevel->playerClass(kPlayerClassId));
}

// ---- tab order, focus rectangle, context menu ----

bool InteractiveObject::get_tabEnabled() {
  PlayerToplevel* toplevel = playerToplevel();
  const Atom self = toAtom();
  if (toplevel->isPlayerClassInstance(self, DisplayObject::kMovieClipClass) ||
      toplevel->isPlayerClassInstance(self, kSpriteClass)) {
    return getButtonProperty(kTabEnabled, (flags() & kButtonMode) != 0);
  }
  if (toplevel->isPlayerClassInstance(self, kSimpleButtonClass)) return getButtonProperty(kTabEnabled, true);
  return getButtonProperty(kTabEnabled, false);
}

void InteractiveObject::set_tabEnabled(bool value) {
  const bool old = get_tabEnabled();
  setButtonProperty(kTabEnabled, value);
  if (value != old) static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("tabEnabledChange"), true, false));
}

std::int32_t InteractiveObject::get_tabIndex() {
  SObject* own = node();
  return own != nullptr ? own->extra().tabIndex : SObjectExtra::kNoTabIndex;
}

void InteractiveObject::set_tabIndex(std::int32_t index) {
  if (index != SObjectExtra::kNoTabIndex) playerToplevel()->checkNonNegative(index, "tabIndex");
  SObject* own = node();
  if (own == nullptr || own->extra().tabIndex == index) return;
  own->setTabIndex(index);
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("tabIndexChange"), true, false));
}

Atom InteractiveObject::get_focusRect() {
  SObject* own = node();
  const std::uint8_t setting = own != nullptr ? own->extra().focusRect : SObjectExtra::kFocusRectInherit;
  if (setting == SObjectExtra::kFocusRectInherit) return atom::kNullObject;
  return setting != 0 ? atom::kTrue : atom::kFalse;
}

void InteractiveObject::set_focusRect(Atom focusRect) {
  SObject* own = node();
  if (own == nullptr) return;
  std::uint8_t setting = 0;
  if (atom::isNullOrUndefined(focusRect)) {
    setting = SObjectExtra::kFocusRectInherit;
  } else if (focusRect == atom::kTrue) {
    setting = 1;
  }
  own->setFocusRect(setting);
}

void InteractiveObject::_setContextMenuOwner() {
  CorePlayer* player = playerCore()->corePlayer();
  if (player != nullptr) player->m_contextMenuOwner = Vxgc::GC::getGC(this)->getWeakRef(this);
}

// One text input at a time: a listener's own text input is refused.
bool InteractiveObject::dispatchTextInput(String* text, const SpraxKey* key) {
  DisplayApiServices* services = DisplayApiServices::of(playerCore());
  if (services == nullptr || services->m_textInputDispatching) return false;
  services->m_textInputDispatching = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{services->m_textInputDispatching};
  return dispatchTextEvent(playerCore()->internConstantString("textInput"), true, true, text, key);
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
