// api/events/text_event.cpp: the key record of text events, and the
// compiled halves of sprax.events.TextEvent and IMEEvent.
#include "api/events/text_event.h"

#include <new>

#include "gc/system_alloc.h"
#include "player/core/player_toplevel.h"
#include "player/core/sprax_key.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace zemplar {

// The record was constructed in place in raw system memory, so it goes back through the matching
// system free and not through delete.
TextEventObject::~TextEventObject() {
  Vxgc::systemFreeIfSet(m_keyRecord);
  m_keyRecord = nullptr;
}

void TextEventObject::setKeyRecord(const SpraxKey& key) {
  // The key may be this event's own record: copy it before freeing that.
  auto* copy = new (Vxgc::systemAlloc(sizeof(SpraxKey), 0)) SpraxKey(key);
  // Only the copy is cleared; the caller's key keeps its context. The copy lives as long as this
  // event, so it must not carry that pointer along.
  copy->m_securityContext = nullptr;
  // From here on key may refer to freed memory when it was this event's own record, so it must not
  // be read again.
  Vxgc::systemFreeIfSet(m_keyRecord);
  m_keyRecord = copy;
}

// Passing the event itself is harmless, because setKeyRecord copies before it frees.
void TextEventObject::copyNativeData(TextEventObject* other) {
  if (other != nullptr && other->m_keyRecord != nullptr) setKeyRecord(*other->m_keyRecord);
}

}  // namespace zemplar

namespace aot::player {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::String;
using zemplar::TextEventObject;

namespace {

// A null String pointer cannot be asked for its atom, so it becomes the null string atom. The
// IMEEvent constructor uses this for its text as well as its type.
Atom textEventTypeAtom(String* type) { return type != nullptr ? type->toAtom() : zemplar::atom::kNullString; }

// IMEEvent instances share the native type TextEventObject, which declares no member for this
// slot, so it is reached by its byte offset. The address is meaningful only when self really is an
// IMEEvent.
zemplar::ScriptObject** imeClientSlot(TextEventObject* self) {
  return reinterpret_cast<zemplar::ScriptObject**>(reinterpret_cast<char*>(self) +
                                                    offset::sprax_events_IMEEvent_p_m_imeClient);
}

}  // namespace

void sprax_events_TextEvent::iinit(MethodEnv* env, TextEventObject* self, String* type, bool bubbles, bool cancelable,
                                   String* text) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The base event is set up before the subclass writes its own slot.
  zemplar::constructEventBase(env, self, type, bubbles, cancelable);
  zemplar::aotStoreSlotStr(env, &self->m_slots.m_text, self, text);
}

// A new TextEvent of the same values that takes a copy of this event's key
// record.
zemplar::EventObject* sprax_events_TextEvent::clone(MethodEnv* env, TextEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  const auto read = [&](const char* name) { return zemplar::readEventProperty(env, self, name); };
  // One format letter stands for each constructor argument: three atoms read by property name,
  // then the text taken straight from its slot as a String pointer.
  zemplar::ScriptObject* made = toplevel->constructWithFormat<"aaaS">(
      toplevel->playerClass(zemplar::TextEventClass::kPlayerClassId), read("type"), read("bubbles"),
      read("cancelable"), self->m_slots.m_text);
  // Without an object there is nothing to receive the key record, so null is passed on before the
  // cast.
  if (made == nullptr) return nullptr;
  auto* copy = static_cast<TextEventObject*>(made);
  copy->copyNativeData(self);
  return copy;
}

String* sprax_events_TextEvent::toString(MethodEnv* env, TextEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return zemplar::formatEventText(env, self, "TextEvent", {"type", "bubbles", "cancelable", "eventPhase", "text"});
}

void sprax_events_IMEEvent::iinit(MethodEnv* env, TextEventObject* self, String* type, bool bubbles, bool cancelable,
                                  String* text, zemplar::ScriptObject* imeClient) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The receiver takes the first place and is included in the count of 5. The parent constructor
  // stores type, flags and text, which leaves only imeClient to be stored here.
  Atom superArgs[5] = {self->toAtom(), textEventTypeAtom(type), zemplar::atom::fromBoolean(bubbles),
                       zemplar::atom::fromBoolean(cancelable), textEventTypeAtom(text)};
  zemplar::aotConstructSuper(env, superArgs, 5);
  zemplar::aotStoreSlotObj(env, imeClientSlot(self), self, imeClient);
}

// A new IMEEvent of the same values; it never has a key record.
zemplar::EventObject* sprax_events_IMEEvent::clone(MethodEnv* env, TextEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  const auto read = [&](const char* name) { return zemplar::readEventProperty(env, self, name); };
  // All five values are read by name as atoms, and the IMEEvent class id makes the copy an
  // IMEEvent, not a plain TextEvent. A null result passes through the cast below unchanged.
  zemplar::ScriptObject* made = toplevel->constructWithFormat<"aaaaa">(
      toplevel->playerClass(zemplar::TextEventClass::kIMEEventClassId), read("type"), read("bubbles"),
      read("cancelable"), read("text"), read("imeClient"));
  return static_cast<zemplar::EventObject*>(made);
}

String* sprax_events_IMEEvent::toString(MethodEnv* env, TextEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The list is TextEvent's with imeClient added at the end; eventPhase is printed although no
  // constructor takes it.
  return zemplar::formatEventText(env, self, "IMEEvent",
                                  {"type", "bubbles", "cancelable", "eventPhase", "text", "imeClient"});
}

}  // namespace aot::player
