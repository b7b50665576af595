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

namespace Vxgc {
class GC;
}

// What the frame cycle asks of one stage's display list. A collected object:
// the manager's nodes point at its start.
class CoreDisplayList : public Vxgc::GCFinalizedObject {
 public:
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
  virtual void changeTouchListenerCount(std::int32_t delta) {}
  virtual void changeGestureListenerCount(std::int32_t delta) {}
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
