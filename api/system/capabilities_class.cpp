// api/system/capabilities_class.cpp: the capability readers over the older
// model's System.capabilities object.
#include "api/system/capabilities_class.h"

#include <algorithm>
#include <string>

#include "api/net/url_request_object.h"
#include "api/system/system_class.h"
#include "net/transport/security/security_context.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_atom.h"
#include "player/core/script_object_base.h"
#include "player/core/sprax_string.h"
#include "player/core/string_rep16.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"
#include "gc/arm_numeric.h"

namespace zemplar {

namespace {

// System.capabilities[name] of the global object of the player's current
// security context (made when missing); undefined when any step finds
// nothing. The caller has entered the context.
ScriptAtom capabilityValue(CorePlayer& player, const char* name) {
  ScriptAtom value;
  ScriptObjectBase* global = player.getGlobalObject(true);
  if (global == nullptr) return value;
  ScriptAtom system, capabilities;
  // Both hops need the same two tests: the lookup itself can fail, and a found member may hold no
  // object. A script that sets System to a number ends here with undefined instead of passing a
  // null object to the next lookup.
  if (!player.getMemberByName(global, "System", system, 0, nullptr) || system.unwrapped().object() == nullptr)
    return value;
  if (!player.getMemberByName(system.unwrapped().object(), "capabilities", capabilities, 0, nullptr) ||
      capabilities.unwrapped().object() == nullptr)
    return value;
  static_cast<void>(player.getMemberByName(capabilities.unwrapped().object(), name, value, 0, nullptr));
  // Unwrapped here so that the readers can test kind() on the result directly.
  return value.unwrapped();
}

// Reads one capability as code of the calling context (error 2000 without
// one), with the player switched to that context for the lookup.
ScriptAtom readCapability(CapabilitiesClass* self, const char* name) {
  // Taken before the player is tested, so a call without running code raises its error even when
  // there is no player.
  ScriptSecurityContext* context = self->playerToplevel()->getCurrentSecurityContext();
  CorePlayer* player = self->getCorePlayer();
  if (player == nullptr) return ScriptAtom();
  // The switcher has to stay a named local: it must live until capabilityValue has returned,
  // because the choice of global object and both member lookups depend on the player's current
  // context.
  const SecurityContextSwitcher switched(player, SecurityContext::from(context));
  return capabilityValue(*player, name);
}

}  // namespace

// There is no return statement, so this relies on the call never coming back.
Atom CapabilitiesClass::construct(std::int32_t, Atom*) { throwSystemClassNotInstantiable(this); }

double CapabilitiesClass::getNumberCapability(const char* name) {
  const ScriptAtom value = readCapability(this, name);
  // No conversion between kinds takes place: an integer 72 gives 72.0, while the string "72" or
  // the boolean true gives 0.
  switch (value.kind()) {
    case ScriptAtom::kInt: return double(value.intValue());
    case ScriptAtom::kNumber: return value.doubleValue();
    default: return 0.0;
  }
}

bool CapabilitiesClass::getBooleanCapability(const char* name) {
  const ScriptAtom value = readCapability(this, name);
  // The kind is tested first, so a nonzero number or a filled string reads false rather than being
  // treated as truthy.
  return value.kind() == ScriptAtom::kBoolean && value.booleanValue();
}

String* CapabilitiesClass::getStringCapability(const char* name) {
  const ScriptAtom value = readCapability(this, name);
  StringRep16* text = value.stringRep();
  return text != nullptr ? playerCore()->newStringFromRep(text) : nullptr;
}

ArrayObject* CapabilitiesClass::getStringArrayCapability(const char* name) {
  PlayerToplevel* toplevel = playerToplevel();
  // The list is the player's, not the caller's: read it as the toplevel's
  // own code, which also serves callers outside script.
  const CodeContextFrame ownCode(playerCore(), toplevel->ownCodeContext());
  const ScriptAtom value = readCapability(this, name);
  ScriptObjectBase* source = value.object();
  if (source == nullptr || source->m_nativeKind != ScriptObjectBase::kKindArray) return nullptr;
  // Needs no null test: without a player readCapability gives undefined, and the return above has
  // already been taken.
  CorePlayer* player = getCorePlayer();
  ArrayObject* result = toplevel->newArray(0);
  ScriptAtom lengthValue;
  static_cast<void>(player->getMemberByName(source, "length", lengthValue, 0, nullptr));
  lengthValue = lengthValue.unwrapped();
  const double length = lengthValue.kind() == ScriptAtom::kInt      ? double(lengthValue.intValue())
                        : lengthValue.kind() == ScriptAtom::kNumber ? lengthValue.doubleValue()
                                                                    : 0.0;
  // Elements are own members: a length a script raised past them reads no
  // further than the members there are.
  const std::uint32_t count =
      std::min<std::uint32_t>(vmpi::armToUint32(length), std::uint32_t(std::max(source->ownSlotCount(), 0)));
  // Counts the elements stored, not those visited, which keeps the result dense. A source of "en",
  // 5, "fr" stores "en" at 0 and "fr" at 1, and the result has length 2.
  std::uint32_t next = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    ScriptAtom element;
    if (!player->getMemberByName(source, std::to_string(i).c_str(), element, 0, nullptr)) continue;
    StringRep16* text = element.unwrapped().stringRep();
    if (text == nullptr) continue;
    String* converted = playerCore()->newStringFromRep(text);
    if (converted == nullptr) continue;
    result->setUintProperty(next++, converted->toAtom());
  }
  return result;
}

String* CapabilitiesClass::firstLanguage(PlayerToplevel* toplevel) {
  // The downcast rests on the id alone: whatever class is registered under kPlayerClassId must be
  // this one.
  auto* self = static_cast<CapabilitiesClass*>(toplevel->playerClass(kPlayerClassId));
  ArrayObject* languages = self != nullptr ? self->getStringArrayCapability("languages") : nullptr;
  if (languages == nullptr || languages->getLength() == 0) return nullptr;
  const Atom first = languages->getUintProperty(0);
  // The atom is checked before its pointer is taken, so an element that is null or no string gives
  // null.
  return atom::isNonNull(first, AtomKind::String) ? atom::pointer<String>(first) : nullptr;
}

static_assert(URLRequestObject::kCapabilitiesClassId == CapabilitiesClass::kPlayerClassId,
              "the request defaults find this class by its id");

void CapabilitiesClass::formatUserAgent(PlayerToplevel* toplevel, SpraxString& out) {
  String* language = firstLanguage(toplevel);
  // A named local, because the pointer from c_str() must stay valid until format has run.
  const SpraxString text = language != nullptr ? SpraxString(language) : SpraxString("");
  out.format(URLRequestObject::kUserAgentFormat, text.c_str() != nullptr ? text.c_str() : "");
}

String* CapabilitiesClass::get_touchscreenType() {
  const CorePlayer* player = getCorePlayer();
  const std::int32_t kind = player != nullptr ? player->getTouchscreenType() : 0;
  // Kinds other than 1 and 2, and a missing player through kind 0, give "none".
  const char* name = kind == 1 ? "finger" : kind == 2 ? "stylus" : "none";
  return playerCore()->internConstantString(name);
}

// Goes through armToUint32 because C++ leaves a plain cast of a negative or too large double to an
// unsigned integer undefined.
std::uint32_t CapabilitiesClass::get__internal() { return vmpi::armToUint32(getNumberCapability("_internal")); }

}  // namespace zemplar
