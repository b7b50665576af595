// player/core/display_list_manager.h: CoreDisplayList, a stage's display list
// as the player core drives it (the display list layer above implements it),
// and DisplayListManager, the player's list of them (the main stage and each
// window) with one reusable iteration cursor. Adding or removing a stage ends
// an iteration in progress: the next call returns null. The manager's nodes
// are collected and scanned, so a listed display list stays alive while it
// is listed (the manager lies inside the player, a collector root). Player
// thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "player/core/geometry.h"

namespace Vxgc {
class GC;
}
class SBitmapCore;
struct GestureEventData;
struct TouchEventData;
namespace coreplayer {
class DisplayContext;
class View;
}

// What the frame cycle asks of one stage's display list. A collected object:
// the manager's nodes point at its start.
struct SpraxKey;

class CoreDisplayList : public Vxgc::GCFinalizedObject {
 public:
  // A view still showing the stage forgets it.
  ~CoreDisplayList() override;
  // The stage has a view to draw into.
  [[nodiscard]] virtual bool hasView() const = 0;
  // The view's render target (its display context) is busy; nothing is
  // drawn or re-evaluated for it this cycle.
  [[nodiscard]] virtual bool isRenderTargetBusy() const = 0;
  // An object holds the mouse capture.
  [[nodiscard]] virtual bool hasCapture() const = 0;
  // Updates the view's cursor for the stage point (twips).
  virtual void updateCursor(std::int32_t x, std::int32_t y) = 0;
  // Updates the view between frames (a new video frame).
  virtual void updateView() = 0;
  // Renders the dirty areas into the view.
  virtual void render() = 0;
  // Drops the cached drawings of the objects (memory-pressure relief).
  virtual void releaseCachedDrawings() = 0;

  // ---- registrations of event dispatchers (the events API makes them) ----
  // The broadcast lists of the frame events; a dispatcher joins a list when
  // its first listener of the event is added and leaves it with the last.
  enum class FrameEventList : std::uint8_t { kEnterFrame, kFrameConstructed, kExitFrame };
  virtual void addFrameEventListener(FrameEventList list, Vxgc::RCObject* dispatcher) {}
  virtual void removeFrameEventListener(FrameEventList list, Vxgc::RCObject* dispatcher) {}
  // A "render" registration of the dispatcher for a security context
  // (identity only); dropping one that is not there does nothing.
  virtual void addRenderListener(Vxgc::RCObject* dispatcher, const void* securityContext) {}
  virtual void removeRenderListener(Vxgc::RCObject* dispatcher, const void* securityContext) {}
  // The counts of touch and gesture listeners, changed by one per listener.
  // Listeners of touch and gesture event types on the stage's objects: a
  // stage without any takes no touch or gesture input.
  virtual void changeTouchListenerCount(std::int32_t delta) { m_touchListenerCount += delta; }
  virtual void changeGestureListenerCount(std::int32_t delta) { m_gestureListenerCount += delta; }
  [[nodiscard]] std::int32_t touchListenerCount() const { return m_touchListenerCount; }
  [[nodiscard]] std::int32_t gestureListenerCount() const { return m_gestureListenerCount; }

  // ---- pointers of the stage's view (the display list's pointer
  // handling; points are stage twips, the view has checked the player's
  // input conditions) ----
  // The older model's share of a pointer happening: the clip event (its
  // bit; 0 sends none), the broadcast to the "Mouse" listeners (null sends
  // none), the text fields that style their links after the pointer, and
  // with dragFollows a running drag follows the point. True when anything
  // reacted.
  virtual bool viewPointerScript(std::uint32_t clipEvent, const char* broadcast, const SPOINT& point,
                                 bool dragFollows) {
    return false;
  }
  // The focused text field's share of a player tick.
  virtual void tickTextFocus() {}
  // The focused text field takes the pointer at the point; true when it did.
  virtual bool viewOfferToTextFocus(const SPOINT& point, bool down, std::int32_t clickCount) { return false; }
  // Button and focus tracking under the point; true when a button or the
  // focus changed (the view then renders when asked).
  virtual bool viewUpdateMouse(coreplayer::View& view, const SPOINT& point, bool down, std::int32_t clickCount,
                               bool render) {
    return false;
  }
  // The ActionScript 3 mouse event of the kind (player/display's
  // MouseEventKind) at the point; true when a listener prevented a default.
  virtual bool viewMouseEvent(std::int32_t kind, const SPOINT& point, std::int32_t clickCount) { return false; }
  // The touch events of one touch phase (position in stage twips): whether
  // any went out; handledOut receives the last dispatch's answer.
  virtual bool viewTouchEvent(const TouchEventData& touch, bool& handledOut) { return false; }
  // The object a touch point drags follows it.
  virtual void viewTouchDragMove(std::int32_t touchId, const SPOINT& point) {}
  // Whether a drag of the mouse runs.
  [[nodiscard]] virtual bool hasDragTarget() { return false; }
  // The gesture step (position in stage twips): whether it was dispatched.
  virtual bool viewGestureEvent(const GestureEventData& gesture) { return false; }
  // The orientation event to the stage's script object: false without one
  // (or when nobody prevented a cancelable "orientationChanging").
  virtual bool viewOrientationEvent(bool changing, const char* before, const char* after) { return false; }
  // A pressed object is tracked, or the focused text field keeps its focus:
  // a press then starts no stage pan.
  [[nodiscard]] virtual bool pressTakesPointer() { return false; }
  // The root movie's stage rectangle (twips); false without a root movie.
  [[nodiscard]] virtual bool movieStageRect(SRECT& out) { return false; }
  // The part of the stage the view shows while the stage is larger than the
  // view (stage twips; empty: the stage fits and cannot be panned).
  SRECT m_stageDragArea{0, 0, 0, 0};

  // ---- keys of the stage's view (the display list's keyboard handling;
  // without one no key reaches anything) ----
  // After the view's entry checks: "keyDown", the clip event and the "Key"
  // listeners; suppressOut receives whether the next press is dropped.
  virtual bool viewKeyDown(coreplayer::View& view, const SpraxKey& key, bool& suppressOut) { return false; }
  // The press after the view's checks: buttons, edit commands, focus keys,
  // text fields and "textInput".
  virtual bool viewKeyPress(coreplayer::View& view, const SpraxKey& key, std::int32_t* wrapOut) { return false; }
  virtual bool viewKeyUp(coreplayer::View& view, const SpraxKey& key) { return false; }
  // A confirmed composition goes to the text focus or the focused object.
  virtual void viewConfirmComposition(coreplayer::View& view, const char16_t* text, std::int32_t length,
                                      bool confirm) {}

  // ---- what the core view of the stage asks (player_view.cpp) ----
  // The view that shows this stage, or null; set by the view itself.
  [[nodiscard]] coreplayer::View* coreView() const { return m_coreView; }
  void setCoreView(coreplayer::View* view) { m_coreView = view; }
  // Brings the tree up to date and copies out the dirty device rectangles
  // (out holds four; the list merges more); returns their count.
  virtual std::int32_t collectPresentRects(SRECT* out) { return 0; }
  // The dirty state after a render or a flush.
  virtual void clearPresentRects() {}
  // Everything is drawn again at the next render.
  virtual void invalidateAll() {}
  // The context the stage renders into (null: none), and the render of the
  // area that waits since it was attached.
  virtual void setDisplayContext(coreplayer::DisplayContext* context) {}
  virtual void renderPendingArea() {}
  // Display objects wait for the "render" event; the list is emptied after
  // the dispatch.
  [[nodiscard]] virtual bool hasRenderWaiters() const { return false; }
  virtual void clearRenderWaiters() {}
  // What a view without a display context presents.
  [[nodiscard]] virtual SBitmapCore* presentationBitmap() { return nullptr; }
  // The object the stage tracks under the pointer (the button-tracking slot
  // of SWF 8 and lower content, else the SWF 9 slot), or null.
  [[nodiscard]] virtual void* trackedObject(bool swf9Slot) { return nullptr; }
  // The object shows the hand: a button character, a clip or sprite acting
  // as a button, or an object of ActionScript 3 content below one in
  // buttonMode.
  [[nodiscard]] virtual bool showsButtonCursor(void* object) { return false; }
  // The object's useHandCursor property (true when it has none).
  [[nodiscard]] virtual bool useHandCursor(void* object) { return true; }
  [[nodiscard]] virtual bool hasStageDragArea() {
    return m_stageDragArea.xmax > m_stageDragArea.xmin && m_stageDragArea.ymax > m_stageDragArea.ymin;
  }
  // The render quality bytes the player's quality gives the stage.
  virtual void setQualityBytes(std::uint8_t quality, std::uint8_t smoothing) {}
  // The stage matrix maps the root movie's frame into the view again; with
  // a fixed rectangle (twips, not empty) it shows the frame unscaled with
  // the rectangle's origin at the view's origin instead.
  virtual void refreshStageMatrix(const SRECT* fixedRect) {}
  // 0 none, 1 over a link, 2 over selectable text.
  [[nodiscard]] virtual std::int32_t textCursorState() { return 0; }
  // The last pointer state becomes the saved one (the window was deactivated).
  virtual void saveLastPointerState() {}
  // The focused text field is being edited; false without one.
  [[nodiscard]] virtual bool isFocusTextEditing() const { return false; }
  // The focused text field's input-area record and its caret and selection
  // rectangle in stage twips (empty when it has none); false without a
  // focused text field.
  virtual bool focusedTextInputArea(std::int32_t area[4], SRECT& caret) { return false; }

  // ---- stage size and the player's reset and teardown ----
  // The stage rectangle of the view in twips; false without a view. The
  // stage's size in pixels is its width and height divided by
  // stageScaleFactor (twips per pixel).
  [[nodiscard]] virtual bool stageRectTwips(SRECT& out) const;
  [[nodiscard]] virtual float stageScaleFactor() const { return 20.0f; }
  // The stage's focus rectangle follows its focused object again.
  virtual void refreshFocusRect() {}
  // The root object's rotation 0 and scales 100 (the player resets).
  virtual void resetRootGeometry() {}
  // Every child of the root goes; the focus, tracking and drag references
  // and the root's display object are cleared.
  virtual void clearForReset() {}
  // A fresh, empty root object.
  virtual void recreateRoot() {}
  // The last stage size reported by the player's resize check, in pixels;
  // both 0 until the first report.
  std::int32_t m_reportedStageWidth = 0;
  std::int32_t m_reportedStageHeight = 0;

 private:
  coreplayer::View* m_coreView = nullptr;
  std::int32_t m_touchListenerCount = 0;
  std::int32_t m_gestureListenerCount = 0;
};

class DisplayListManager {
 public:
  struct Node;
  // The cursor word: the next node of the iteration in progress.
  using Cursor = Node**;

  explicit DisplayListManager(Vxgc::GC* gc) : m_gc(gc) {}
  // Frees the cursor word and forgets the list (nodes are the collector's).
  ~DisplayListManager();
  DisplayListManager(const DisplayListManager&) = delete;
  DisplayListManager& operator=(const DisplayListManager&) = delete;

  // A new node at the head; ends an iteration in progress.
  void add(CoreDisplayList* displayList);
  // Unlinks and frees the node of the display list (nothing when absent);
  // ends an iteration in progress.
  void remove(CoreDisplayList* displayList);

  // Points the cursor (made on first use) at the head.
  Cursor beginIteration();
  // The display list under the cursor, moving the cursor on; null at the end
  // or after the iteration was ended.
  CoreDisplayList* nextDisplayList(Cursor cursor);
  void endIteration(Cursor cursor);

  [[nodiscard]] bool contains(const CoreDisplayList* displayList) const;

 private:
  void clearCursor() {
    if (m_cursor != nullptr) *m_cursor = nullptr;
  }

  Node* m_head = nullptr;
  Vxgc::GC* m_gc;
  Node** m_cursor = nullptr;  // one system-heap word
};

// Walks every display list once in list order; the walk ends early when a
// stage is added or removed meanwhile.
template <typename Fn>
void forEachDisplayList(DisplayListManager& manager, Fn&& fn) {
  DisplayListManager::Cursor cursor = manager.beginIteration();
  while (CoreDisplayList* displayList = manager.nextDisplayList(cursor)) fn(*displayList);
  manager.endIteration(cursor);
}
