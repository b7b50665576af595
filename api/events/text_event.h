// api/events/text_event.h: zemplar::TextEventObject, the native half of
// sprax.events.TextEvent and of its subclass IMEEvent, and
// zemplar::TextEventClass. Its one duty of its own: a "textInput" event the
// player makes from a key keeps a private copy of that key's record
// (unmanaged memory it owns and frees), which a clone copies again. The
// copy never reaches scripts. The compiled halves are in text_event.cpp.
#pragma once

#include <cstdint>

#include "api/events/event_class_objects.h"
#include "api/events/event_object.h"

struct SpraxKey;

namespace zemplar {

class TextEventObject : public EventObject {
 public:
  TextEventObject(VTable* ivtable, ScriptObject* prototype) : EventObject(ivtable, prototype) {}
  ~TextEventObject() override;

  // Replaces the event's copy of the key record with a new copy of key
  // (which may be that record itself); the copy names no security context.
  void setKeyRecord(const SpraxKey& key);
  // The copy, or null.
  [[nodiscard]] const SpraxKey* keyRecord() const { return m_keyRecord; }
  // Native "copyNativeData": takes a copy of the other event's key record
  // when it has one; otherwise (or for null) keeps its own.
  void copyNativeData(TextEventObject* other);

  aot::player::sprax_events_TextEvent_InstanceSlots m_slots;

 private:
  SpraxKey* m_keyRecord = nullptr;
};

class TextEventClass final
    : public EventClassObject<TextEventObject, aot::player::sprax_events_TextEvent_ClassSlots> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 260;
  static constexpr std::uint32_t kIMEEventClassId = 381;
  using EventClassObject::EventClassObject;
};

}  // namespace zemplar
