// player/display/s_object_children.cpp: the sibling list of a display
// object's children, its indexed copy for the display API, and emptying or
// pruning it. Walks read a child's next sibling before the child can be
// destroyed.
#include "player/display/s_object.h"

#include <cassert>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/swf/s_character.h"
#include "player/swf/script_thread.h"
#include "render/surface/sub_disp.h"

namespace {

// The child's area goes to the dirty list of the surface it draws into, and
// its stage forgets it.
void queueLeavingChildArea(SObject& child) {
  // Its own drawing state gives the area while the child still exists; a child without a display
  // list has no stage to be forgotten by.
  child.queueDrawnArea();
  if (DisplayList* displayList = child.getDisplayList()) displayList->forgetTracked(child);
}

}  // namespace

// The linked list is the authority and the array a copy made afresh from it, in sibling order;
// clearing kChildrenChanged marks the copy as current.
void SObject::rebuildChildArray() {
  m_childArray.clear();
  std::int32_t n = 0;
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    m_childArray.add(child);
    ++n;
  }
  m_childCount = n;
  m_flags &= ~kChildrenChanged;
}

SObject* SObject::childAt(std::int32_t index) const {
  if (index < 0 || std::uint32_t(index) >= m_childArray.length()) return nullptr;
  return m_childArray.get(std::uint32_t(index));
}

// Works depth first, because a child's destructor only drops its m_firstChild and would leave
// grandchildren undestroyed.
void SObject::removeAllChildren() {
  for (SObject* child = m_firstChild; child != nullptr;) {
    SObject* next = child->m_nextSibling;
    child->removeAllChildren();
    queueLeavingChildArea(*child);
    child->destroy();
    child = next;
  }
  m_firstChild = nullptr;
  m_flags |= kChildrenChanged;
}

// Returns whether something below must stay. The variable kept is shared by all siblings and never
// falls back to false, so a sprite with a timeline that follows a kept one stays even when its own
// raiseUnload returns false.
bool SObject::pruneTimelineChildren() {
  bool kept = false;
  SObject* previousKept = nullptr;
  for (SObject* child = m_firstChild; child != nullptr;) {
    SObject* next = child->m_nextSibling;
    const bool subtreeKept = child->pruneTimelineChildren();
    if (subtreeKept) kept = true;
    queueLeavingChildArea(*child);
    bool keep = false;
    const std::int32_t type = child->m_characterType;
    if (type == kCharSprite || type == kCharScriptSprite) {
      if (ScriptThread* timeline = child->m_thread) {
        // The first visit raises the unload and freezes the timeline. A later visit finds it
        // frozen and counts it as kept, so the unload is not raised twice.
        if (!(timeline->m_flags & ScriptThread::kFrozen)) {
          if (displayObjectHooks(*m_player).raiseUnload(*timeline)) kept = true;
          timeline->m_flags |= ScriptThread::kFrozen;
        } else {
          kept = true;
        }
      }
      keep = kept;
    } else if (type == kCharEditText) {
      keep = kept && subtreeKept;
    }
    if (keep) {
      previousKept = child;
    } else {
      // previousKept is the last surviving sibling; null means the leaving child heads the list.
      if (previousKept != nullptr) {
        previousKept->m_nextSibling = next;
      } else {
        m_firstChild = next;
      }
      // The new head is handed on before the child is deleted.
      setTimelineFirstChild(m_firstChild);
      child->destroy();
    }
    child = next;
  }
  m_flags |= kChildrenChanged;
  return kept;
}

// Walks the links rather than the nodes, so inserting at the head needs no special case. A null
// before stops at the tail's empty link and appends.
void SObject::linkChildBefore(SObject* child, SObject* before) {
  assert(child != nullptr && child->m_nextSibling == nullptr && "child already linked");
  Vxgc::WriteBarrier<SObject>* link = &m_firstChild;
  while (link->get() != before) {
    assert(link->get() != nullptr && "insertion point among the children");
    link = &link->get()->m_nextSibling;
  }
  child->m_nextSibling = before;
  *link = child;
  child->m_parent = this;
}

// Returns false when the child is not in the list. It neither destroys the child nor changes its
// m_parent.
bool SObject::unlinkChild(SObject* child) {
  for (Vxgc::WriteBarrier<SObject>* link = &m_firstChild; link->get() != nullptr; link = &link->get()->m_nextSibling) {
    if (link->get() != child) continue;
    *link = child->m_nextSibling.get();
    child->m_nextSibling = nullptr;
    return true;
  }
  return false;
}

bool SObject::subtreeHeldByNative() const {
  if (m_flags & kHeldByNative) return true;
  for (const SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    if (child->subtreeHeldByNative()) return true;
  }
  return false;
}

void SObject::destroy() { delete this; }
