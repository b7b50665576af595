// api/events/event_class_objects.cpp: stage coordinates and the
// update-after-event request of pointer events.
#include "api/events/event_class_objects.h"

#include <cmath>

#include "api/events/event_dispatcher_object.h"
#include "api/events/event_object.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/geometry.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

double pointerStageCoordinate(EventObject* event, double localX, double localY, bool vertical) {
  ScriptObject* target = event->target();
  if (target == nullptr) return 0;
  auto* toplevel = static_cast<PlayerToplevel*>(event->toplevel());
  // The class test comes before the cast below: a target that is no InteractiveObject gives 0 and
  // its pointer is never used as an EventDispatcherObject.
  if (!toplevel->isPlayerClassInstance(target->toAtom(), EventDispatcherObject::kInteractiveObjectClass)) return 0;
  // Whole twips, truncated toward zero: the stage has a resolution of 1/20 pixel.
  SPOINT point{vmpi::armToInt32(localX * 20.0), vmpi::armToInt32(localY * 20.0)};
  // The point is converted in place. Both axes go in although one comes back, because under a
  // rotated target each stage axis depends on both local ones. For an unscaled target at the stage
  // origin, localX 10.37 becomes 207 twips and is returned as 10.35.
  static_cast<EventDispatcherObject*>(target)->localToGlobal(point);
  return double(vertical ? point.y : point.x) / 20.0;
}

void requestUpdateAfterEvent(EventObject* event) {
  if (CorePlayer* player = event->playerCore()->corePlayer()) player->m_updateAfterEvent = true;
}

double compiledStageCoordinate(MethodEnv* env, PointerEventObject* self, bool vertical) {
  const CompiledFrame frame(env);
  if (self == nullptr) aotThrowNullReference(env);
  // Tested before the conversion, since whole twips cannot hold NaN. One NaN coordinate is enough
  // to make both stageX and stageY NaN.
  if (std::isnan(self->get_localX()) || std::isnan(self->get_localY())) return std::nan("");
  return vertical ? self->getStageY() : self->getStageX();
}

}  // namespace zemplar
