// player/core/display_list_manager.cpp: the player's list of stages.
#include "player/core/display_list_manager.h"

#include "gc/gc.h"
#include "gc/system_alloc.h"
#include "gc/write_barrier.h"
#include "player/core/player_view.h"

// Both links are write barriers, so a pointer stored into a node the collector has already marked
// is still noticed.
struct DisplayListManager::Node : Vxgc::GCObject {
  Vxgc::WriteBarrier<CoreDisplayList> displayList;
  Vxgc::WriteBarrier<Node> next;
};

CoreDisplayList::~CoreDisplayList() {
  // A collector that is being destroyed finalises in no order: the view may
  // be gone already, and is not told.
  if (m_coreView != nullptr && !Vxgc::GC::getGC(this)->isDestroying()) m_coreView->forgetDisplayList();
  m_coreView = nullptr;
}

// On false, with no view attached, out is left untouched.
bool CoreDisplayList::stageRectTwips(SRECT& out) const {
  if (m_coreView == nullptr) return false;
  m_coreView->getViewRect(out);
  return true;
}

DisplayListManager::~DisplayListManager() {
  // The cursor cell is system memory, which the collector does not reclaim; the nodes are left to
  // it.
  Vxgc::systemFreeIfSet(m_cursor);
  m_cursor = nullptr;
  m_head = nullptr;
}

// Inserts at the head without looking for duplicates: adding A, B, then C iterates as C, B, A, and
// a list added twice needs two removals.
void DisplayListManager::add(CoreDisplayList* displayList) {
  Node* node = new (m_gc) Node;
  node->displayList = displayList;
  node->next = m_head;
  m_head = node;
  clearCursor();
}

void DisplayListManager::remove(CoreDisplayList* displayList) {
  // The cursor may hold the very node freed below, so it is cleared first.
  clearCursor();
  Node* previous = nullptr;
  for (Node* node = m_head; node != nullptr; previous = node, node = node->next.get()) {
    if (node->displayList.get() != displayList) continue;
    if (previous == nullptr) {
      m_head = node->next.get();
    } else {
      previous->next = node->next.get();
    }
    // Frees the unlinked node alone, not its display list. A list that is not found changes no
    // links.
    Vxgc::GC::free(node);
    return;
  }
}

DisplayListManager::Cursor DisplayListManager::beginIteration() {
  // One cell serves every iteration, so a second begin restarts a walk still under way.
  if (m_cursor == nullptr) m_cursor = static_cast<Node**>(Vxgc::systemAlloc(sizeof(Node*), 0));
  *m_cursor = m_head;
  return m_cursor;
}

CoreDisplayList* DisplayListManager::nextDisplayList(Cursor cursor) {
  // The cursor holds the node to return next, and null at the end.
  Node* node = *cursor;
  if (node == nullptr) return nullptr;
  *cursor = node->next.get();
  return node->displayList.get();
}

void DisplayListManager::endIteration(Cursor cursor) { *cursor = nullptr; }

// Walks with its own pointer, leaving a running iteration undisturbed.
bool DisplayListManager::contains(const CoreDisplayList* displayList) const {
  for (Node* node = m_head; node != nullptr; node = node->next.get())
    if (node->displayList.get() == displayList) return true;
  return false;
}
