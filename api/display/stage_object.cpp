// api/display/stage_object.cpp: the Stage object and its class object.
#include "api/display/stage_object.h"

#include "api/display/display_class_objects.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "vm/core/vtable.h"

namespace zemplar {

DisplayList* StageObject::stageDisplayList() {
  if (DisplayList* set = m_displayList) return set;
  SObject* own = node();
  return own != nullptr ? own->getDisplayList() : nullptr;
}

CoreDisplayList* StageObject::getDisplayList() { return stageDisplayList(); }

ScriptObject* StageClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context =
      prepareDisplayConstruction(ivtable, {InteractiveObject::kPlayerClassId, ContainerObject::kPlayerClassId});
  playerCore()->checkInstantiable(toplevel(), traits());
  DisplayObject::checkAbstractBase(ivtable, StageObject::kPlayerClassId);
  return new (allocScriptObject(ivtable, sizeof(StageObject))) StageObject(ivtable, prototype, context);
}

}  // namespace zemplar
