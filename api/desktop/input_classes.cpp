// api/desktop/input_classes.cpp: the natives of sprax.ui.Keyboard and
// sprax.ui.Mouse.
#include "api/desktop/input_classes.h"

#include <cstddef>

#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/display_list_manager.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/player_view.h"
#include "player/core/script_security_context.h"
#include "vm/core/multiname.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

// Serves the static script calls on Keyboard and Mouse. Questions about the keyboard go to the
// input host in m_devices, while isAccessible weighs the caller's security context against that of
// the player's current key. The cursor lives in the player: set_cursor turns a name into a code,
// applyCursor stores it with the matching view kind and has the views update, and get_cursor turns
// the stored code back into a name. Constructing either class ends in refuseConstruction, which
// throws.
[[noreturn]] void refuseConstruction(PlayerClassClosure* classObject) {
  PlayerDudCore* core = classObject->playerCore();
  // The instance traits, where there are any, carry the class's own name, so the message names the
  // class and not the type of its class object.
  Traits* named =
      classObject->traits()->itraits() != nullptr ? classObject->traits()->itraits() : classObject->traits();
  const Multiname name(named->ns(), named->name());
  core->throwPlayerError(classObject->toplevel()->argumentErrorClass(), 2012, core->multinameToString(&name));
}

// The counted references of the key constants: the 144 strings and then the
// array, one after the other after the 99 codes.
using KeyboardSlots = aot::player::sprax_ui_Keyboard_ClassSlots;
constexpr std::size_t kKeyReferenceCount = 145;
static_assert(offsetof(KeyboardSlots, CharCodeStrings) - offsetof(KeyboardSlots, KEYNAME_UPARROW) ==
                  (kKeyReferenceCount - 1) * sizeof(void*),
              "the key strings and the array are contiguous references");
static_assert(offsetof(KeyboardSlots, KEYNAME_UPARROW) > offsetof(KeyboardSlots, UP),
              "the codes come before the references");

// Script cursor names by code.
constexpr const char* kCursorNames[] = {"auto", "arrow", "button", "hand", "ibeam"};
// The kind each view shows for a script cursor; auto (0) lets the view choose.
constexpr std::int32_t kCursorKinds[] = {0, coreplayer::kCursorArrow, coreplayer::kCursorHand,
                                         coreplayer::kCursorHand, coreplayer::kCursorText};

}  // namespace

// ---- Keyboard ----

KeyboardClass::~KeyboardClass() {
  auto* first = reinterpret_cast<std::uint8_t*>(&m_slots.KEYNAME_UPARROW);
  // The condition tests i before lowering it, so the body sees 144 down to 0: index 144 is
  // CharCodeStrings, index 0 is KEYNAME_UPARROW. A slot added between them must raise
  // kKeyReferenceCount, or the static_assert stops the build.
  for (std::size_t i = kKeyReferenceCount; i-- > 0;) Vxgc::GC::releaseRCField(first + i * sizeof(void*));
}

Atom KeyboardClass::construct(std::int32_t, Atom*) { refuseConstruction(this); }

bool KeyboardClass::get_capsLock() { return m_devices->isKeyToggled(kCapsLockKey, 1); }

bool KeyboardClass::get_numLock() { return m_devices->isKeyToggled(kNumLockKey, 1); }

bool KeyboardClass::get_hasVirtualKeyboard() { return m_devices->hasVirtualKeyboard(); }

const char* KeyboardClass::keyboardTypeName(std::uint32_t kinds) {
  if ((kinds & host::InputDevices::kAlphanumericKeyboard) != 0) return "alphanumeric";
  if ((kinds & host::InputDevices::kKeypad) != 0) return "keypad";
  return "none";
}

String* KeyboardClass::get_physicalKeyboardType() {
  return playerCore()->internConstantString(keyboardTypeName(m_devices->physicalKeyboardKinds()));
}

bool KeyboardClass::isAccessible() {
  auto* toplevel = static_cast<PlayerToplevel*>(this->toplevel());
  // Asked for before the key is looked at, so an error raised for want of running code surfaces
  // even when the key has no context.
  ScriptSecurityContext* caller = toplevel->getCurrentSecurityContext();
  CorePlayer* player = playerCore()->corePlayer();
  ScriptSecurityContext* keyContext = player != nullptr ? player->m_currentKey.m_securityContext : nullptr;
  if (keyContext == nullptr) return true;
  if (caller == nullptr) return false;
  return caller->canAccess(keyContext, true);
}

// ---- Mouse ----

Atom MouseClass::construct(std::int32_t, Atom*) { refuseConstruction(this); }

void MouseClass::hide() {
  CorePlayer* player = playerCore()->corePlayer();
  if (player != nullptr) static_cast<void>(player->showCursor(false));
}

void MouseClass::show() {
  CorePlayer* player = playerCore()->corePlayer();
  if (player != nullptr) static_cast<void>(player->showCursor(true));
}

bool MouseClass::get_supportsCursor() { return m_devices->supportsCursor(); }

String* MouseClass::get_cursor() {
  CorePlayer* player = playerCore()->corePlayer();
  std::int32_t code = player != nullptr ? player->m_cursor : kCursorAuto;
  // The check keeps the index inside the five names; a stored 7 is written back as 0 and reads as
  // auto.
  if (code < kCursorAuto || code > kCursorIBeam) {
    code = kCursorAuto;
    if (player != nullptr) player->m_cursor = code;
  }
  return playerCore()->internConstantString(kCursorNames[code]);
}

void MouseClass::set_cursor(String* name) {
  auto* toplevel = static_cast<PlayerToplevel*>(this->toplevel());
  toplevel->checkNull(name, "cursor");
  PlayerDudCore* core = playerCore();
  // Interned strings with equal text share one pointer, so the comparison below is an exact text
  // match: "Hand" matches no name, while "hand" passes arrow and button and stops at code 3.
  String* interned = core->internString(name);
  // The names in the order the player compares them.
  constexpr std::int32_t kOrder[] = {kCursorArrow, kCursorButton, kCursorHand, kCursorIBeam, kCursorAuto};
  for (std::int32_t code : kOrder) {
    if (interned != core->internConstantString(kCursorNames[code])) continue;
    applyCursor(code);
    return;
  }
  core->throwPlayerError(toplevel->argumentErrorClass(), 2008, core->internConstantString("cursor"));
}

std::int32_t MouseClass::cursorCode() {
  CorePlayer* player = playerCore()->corePlayer();
  return player != nullptr ? player->m_cursor : kCursorAuto;
}

// The code indexes kCursorKinds unchecked, so it must be 0 to 4; set_cursor passes codes from
// kOrder. Codes 2 and 3 both store the kind kCursorHand, yet get_cursor still tells button from
// hand because m_cursor keeps the code itself.
void MouseClass::applyCursor(std::int32_t code) {
  CorePlayer* player = playerCore()->corePlayer();
  if (player == nullptr) return;
  // The choice is the player's: every movie's Mouse reads and replaces the
  // same cursor.
  player->m_cursor = code;
  player->m_forcedCursor = kCursorKinds[code];
  // Runs after both fields are stored, so a view that reads them while updating finds the new
  // choice. A display list without a view is passed over.
  forEachDisplayList(player->m_displayListManager, [](CoreDisplayList& displayList) {
    if (coreplayer::View* view = displayList.coreView()) static_cast<void>(view->updateCursor());
  });
}

}  // namespace zemplar
