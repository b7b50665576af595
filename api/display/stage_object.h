// api/display/stage_object.h: zemplar::StageObject, the native half of
// sprax.display.Stage, and its class object. Only the player makes a stage
// (through its internal construction): for each display list, bound to the
// list's root node, which it takes as the pending node. The stage keeps no
// presentation state of its own: alignment, scale mode, size, focus and
// render requests are its display list's, quality, colour correction,
// full screen and frame rate the player's and its root movie's, orientation
// the view client's. Most members first check that the running code may
// access the stage's owner, the root movie (SecurityError 2070).
#pragma once

#include <cstdint>

#include "api/display/display_object_container.h"
#include "gc/write_barrier.h"
#include "player/player_slots.h"

class DisplayList;
class ScriptPlayer;
namespace coreplayer {
class ViewClient;
}

namespace zemplar {

class RectangleObject;
class WindowObject;

class StageObject : public ContainerObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 414;

  StageObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
      : ContainerObject(ivtable, prototype, securityContext) {}
  ~StageObject() override;

  // The display list the stage fronts: the one set by the player, else the
  // one holding its node.
  [[nodiscard]] DisplayList* stageDisplayList();
  void setDisplayList(DisplayList* displayList) { m_displayList = displayList; }
  CoreDisplayList* getDisplayList() override;
  bool isStage() override { return true; }
  // The NativeWindow showing the stage (null until one takes it); the
  // window is told its stage.
  void setNativeWindow(WindowObject* window);

  // ---- natives: presentation ----
  // The letters T, B, L, R of the alignment, in that order.
  String* get_align();
  // TypeError 2007 for null; T, B, L, R of either case set the alignment,
  // other characters are ignored; a change relayouts the stage.
  void set_align(String* value);
  String* get_scaleMode();
  // ArgumentError 2008 for a name outside the table (exact case).
  void set_scaleMode(String* value);
  // "LOW", "MEDIUM", "HIGH" or "BEST".
  String* get_quality();
  // Names of any case; an unknown one changes nothing.
  void set_quality(String* value);
  String* get_displayState();
  // SecurityError 2152 entering full screen where it is not allowed or
  // outside a user action (code of the application sandbox needs none).
  void set_displayState(String* value);
  // IllegalOperationError 3200 without an open NativeWindow.
  void desktop_set_displayState(String* value);
  RectangleObject* get_fullScreenSourceRect();
  void set_fullScreenSourceRect(RectangleObject* value);
  std::uint32_t get_fullScreenWidth();
  std::uint32_t get_fullScreenHeight();
  std::int32_t get_stageWidth();
  std::int32_t get_stageHeight();
  // A value of 0 or less is ignored without any check.
  void set_stageWidth(std::int32_t value);
  void set_stageHeight(std::int32_t value);
  double get_frameRate();
  // 0 or less gives 0.01, 1000 or more gives 1000; NaN changes nothing.
  // The frame timer restarts at the new period.
  void set_frameRate(double value);
  // The render event goes out before the next render.
  void invalidate();
  String* get_colorCorrection();
  void set_colorCorrection(String* value);
  String* get_colorCorrectionSupport();
  bool get_wmodeGPU();
  bool get_stageFocusRect();
  void set_stageFocusRect(bool on);
  bool get_showDefaultContextMenu();
  void set_showDefaultContextMenu(bool value);
  String* get_orientation();
  void set__orientation(String* value);
  void set__aspectRatio(String* value);
  String* get_deviceOrientation();
  bool get_autoOrients();
  WindowObject* get__nativeWindow();

  // ---- natives: focus ----
  // Null when the running code may not access the focused object.
  InteractiveObject* get_focus();
  void set_focus(InteractiveObject* newFocus) { _assignFocus(newFocus, nullptr); }
  // The focus moves to the object (null clears it): "focusOut" to the old
  // object, "focusIn" to the new one.
  void _assignFocus(InteractiveObject* objectToFocus, String* direction);
  bool isFocusInaccessible();

  // ---- natives: children ----
  // RangeError 2006 before any security check; SecurityError 2047 naming
  // "Stage.removeChildAt" for a child the running code may not access.
  DisplayObject* removeChildAt(std::int32_t index);
  void swapChildrenAt(std::int32_t index1, std::int32_t index2);

  // ---- natives: the owner check and inert members ----
  // SecurityError 2070 when the running code may not access the root movie.
  void requireOwnerPermissions();
  Atom codecCapability(const Atom*, std::int32_t) { return atom::kNullObject; }
  String* get_simulatedDisplayState();
  void set_simulatedDisplayState(String*) { requireOwnerPermissions(); }
  std::uint32_t get_simulatedFullScreenWidth();
  std::uint32_t get_simulatedFullScreenHeight();
  RectangleObject* get_simulatedFullScreenSourceRect();
  void set_simulatedFullScreenSourceRect(RectangleObject*) {}

 private:
  // The root movie (the stage's owner), or null.
  [[nodiscard]] ScriptPlayer* rootMovie();
  [[nodiscard]] CorePlayer* corePlayer();
  // The view client of the stage's display list, or null.
  [[nodiscard]] coreplayer::ViewClient* viewClient();
  [[nodiscard]] bool isFullScreen();
  void relayout();
  void resize(std::int32_t width, std::int32_t height);
  // SecurityError 2047 naming the operation for a child of another
  // content the running code may not access.
  void checkStageChild(DisplayObject* child, const char* operation);

  Vxgc::WriteBarrierRC<ScriptObject> m_nativeWindow;
  Vxgc::WriteBarrier<DisplayList> m_displayList;
};

class StageClass final : public PlayerClassClosure {
 public:
  explicit StageClass(VTable* cvtable) : PlayerClassClosure(cvtable), m_slots{} { createDefaultPrototype(); }
  // ArgumentError 2012 unless the player constructs it.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  bool get_supportsOrientationChange() { return true; }

  // kInvalidParamError, set by the class initialiser.
  aot::player::sprax_display_Stage_ClassSlots m_slots;
};

}  // namespace zemplar
