// older/natives/clip_init_object.cpp
#include "older/natives/clip_init_object.h"

#include <vector>

#include "older/natives/clip_properties.h"
#include "older/object/script_object.h"
#include "older/object/script_property_iterator.h"
#include "gc/gc_roots.h"
#include "player/core/core_player.h"
#include "player/display/s_object.h"
#include "player/swf/script_thread.h"

namespace {

// The names of the enumerated own members, in slot order.
std::vector<ScriptAtom> enumeratedNames(ScriptObject& object) {
  std::vector<ScriptAtom> names;
  ScriptPropertyIterator walk(&object, false);
  while (ScriptSlot* slot = walk.next()) {
    if ((slot->getFlags() & kSlotDontEnum) == 0) names.push_back(slot->m_name.get());
  }
  return names;
}

// The member's stored value (an accessor member's getter is not called: its
// slot's own value is copied). False when it is gone or no longer enumerated.
bool storedValue(ScriptObject& object, const ScriptAtom& name, ScriptAtom& out) {
  ScriptSlot* slot = object.findSlot(name, true);
  if (slot == nullptr || (slot->getFlags() & kSlotDontEnum) != 0) return false;
  out = slot->m_value.get();
  return true;
}

}  // namespace

void copyClipInitObject(CorePlayer& player, ScriptThread* timeline, ScriptObjectBase* init) {
  auto* source = dynamic_cast<ScriptObject*>(init);
  OlderScriptModel* model = player.model();
  if (source == nullptr || timeline == nullptr || model == nullptr) return;
  ScriptObjectBase* target = model->clipObject(player, timeline);
  if (target == nullptr) return;
  // Script run by the copy may add members to the init object (moving its
  // slots), so the names are taken first and held for the collector.
  const std::vector<ScriptAtom> names = enumeratedNames(*source);
  if (names.empty()) return;
  Vxgc::GCRoot keepNames(player.m_gc, names.data(), names.size() * sizeof(ScriptAtom));
  source->incrementRef();
  target->incrementRef();
  for (const ScriptAtom& name : names) {
    ScriptAtom value;
    if (!storedValue(*source, name, value)) continue;
    // Script an earlier member ran (a clip property's valueOf, a setter)
    // may have removed the clip: its object then names no timeline (and
    // the timeline may be freed).
    if (target->getThread() != timeline || timeline->rootObject() == nullptr) break;
    ScriptAtom held;
    held.assign(value);
    const std::int32_t index = getClipPropertyIndex(player, name);
    if (index < 0)
      static_cast<void>(target->setMember(name, held, 0));
    else
      setClipProperty(player, timeline->rootObject(), index, held);
    held.release();
    if (target->getThread() != timeline) break;
  }
  target->decrementRef();
  source->decrementRef();
}
