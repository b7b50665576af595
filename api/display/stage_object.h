// api/display/stage_object.h: zemplar::StageObject, the native half of
// sprax.display.Stage, and its class object. Only the player makes a stage
// (through its internal construction): for each display list, bound to the
// list's root node, which it takes as the pending node. The presentation
// members are the stage's own issue.
#pragma once

#include <cstdint>

#include "api/display/display_object_container.h"
#include "gc/write_barrier.h"

class DisplayList;

namespace zemplar {

class StageObject : public ContainerObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 414;

  StageObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
      : ContainerObject(ivtable, prototype, securityContext) {}

  // The display list the stage fronts: the one set by the player, else the
  // one holding its node.
  [[nodiscard]] DisplayList* stageDisplayList();
  void setDisplayList(DisplayList* displayList) { m_displayList = displayList; }
  CoreDisplayList* getDisplayList() override;
  bool isStage() override { return true; }

 private:
  Vxgc::WriteBarrier<DisplayList> m_displayList;
};

class StageClass final : public PlayerClassClosure {
 public:
  explicit StageClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // ArgumentError 2012 unless the player constructs it.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
