// player/display/s_object_destroy.cpp: the destruction of a display object.
// Whether the display list removes it or the collector finalises it, the
// object leaves no reference to itself behind (mask partner, stage, player,
// timeline, text field, script object) and gives back what it owns outside
// the collector, in a fixed order. Children are not destroyed here.
#include "player/display/s_object.h"

#include "gc/gc_roots.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/dragging.h"
#include "player/display/display_object_hooks.h"
#include "player/display/drawing_command_list.h"
#include "player/display/object_media.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/surface/sub_disp.h"

namespace {

// The stage's and the player's references to the object (not for a stage's
// root, whose stage tears it down itself).
void clearReferencesToDying(SObject& o, DisplayList* displayList) {
  CorePlayer& player = o.player();
  const bool guardsHold = !player.hasCorruptContent() && !player.m_closing;
  if (displayList != nullptr && guardsHold && displayList->m_guardedObjectRef == &o) {
    displayList->m_guardedObjectRef = nullptr;
  }
  forgetDraggedObject(player, o);
  if (player.m_displayObjectRef == &o) {
    player.m_displayObjectRef = nullptr;
    player.m_displayObjectRefFlag = 0;
  }
  if (displayList != nullptr) {
    if (displayList->m_focusObject == &o) {
      if (!rectIsEmpty(displayList->m_focusRectBounds)) displayList->invalidateRect(displayList->m_focusRectBounds);
      rectSetEmpty(displayList->m_focusRectBounds);
      displayList->m_focusObject = nullptr;
    }
    if (displayList->m_secondObjectRef == &o) displayList->m_secondObjectRef = nullptr;
    if (displayList->m_textFocus.get() == &o) displayList->m_textFocus = nullptr;
    if (displayList->m_keyFocus == &o) {
      displayList->m_keyFocus = nullptr;
      rectSetEmpty(displayList->m_keyFocusRect);
    }
  }
  for (Vxgc::GCHiddenPointer<void>& hidden : player.m_hiddenDisplayObjects) {
    if (hidden.get() == &o) hidden = nullptr;
  }
  for (Vxgc::GCWeakRef*& weak : player.m_interactive) {
    if (weak != nullptr && weak->get() == &o) weak = nullptr;
  }
  if (displayList != nullptr && displayList->m_hiddenObjectRef.get() == &o) displayList->m_hiddenObjectRef = nullptr;
}

// The timeline's side: a sprite's own timeline (or a button's, edit text's,
// video's) leaves the player's lists with its object and is freed once no
// other object refers to it: a script display object that outlives the
// object reaches the timeline only through it, but a child the script took
// out of the sprite still names the timeline that placed it. Any timeline
// rooted at the object forgets it.
void releaseTimelineOfDying(SObject& o) {
  ScriptThread* t = o.m_thread;
  if (t == nullptr) return;
  const bool counted = o.m_threadCounted;
  o.m_thread = nullptr;
  o.m_threadCounted = false;
  CorePlayer& player = o.player();
  const bool mainTimeline = t->m_player != nullptr && static_cast<ScriptThread*>(t->m_player) == t;
  if (!mainTimeline && t->m_rootObject == &o) {
    t->m_rootObject = nullptr;
    if (counted) t->releaseObjectRef();
    t->orphan();
    return;
  }
  if ((o.m_flags & SObject::kScriptContainer) && t->m_player != nullptr && !t->m_player->m_isActionScript3 &&
      o.getDisplayObject() == nullptr && !player.hasCorruptContent() && !player.m_closing && t->m_rootObject == &o) {
    // A loaded movie's container owns the movie rooted at it (never the
    // movie of the timeline that placed it).
    t->m_rootObject = nullptr;
    delete t->m_player;
    return;
  }
  if (t->m_rootObject == &o) t->m_rootObject = nullptr;
  if (counted) t->releaseObjectRef();
}

}  // namespace

SObject::~SObject() {
  CorePlayer& player = *m_player;
  Vxgc::GC* gc = player.m_gc;
  // A node placed and removed before the queues ran (a goto passing both,
  // a script removing a clip whose frame script waits) leaves them: they
  // hold it for the collector, which never sweeps it while they do.
  if (!gc->isSweeping()) displayObjectHooks(player).nodeDestroyed(*this);
  if (SObject* partner = m_extra->maskPartner) {
    partner->setMaskPartner(nullptr);
    // A mask composited from its cache shows it again where it was placed
    // (see setMask).
    if ((partner->m_flags & kIsMask) && partner->getDisplayList() != nullptr) partner->queueDrawnArea();
    partner->m_flags &= ~kIsMask;
    if (partner->getDisplayList() != nullptr) partner->invalidate(kContentChanged);
    m_extra->maskPartner = nullptr;
  }
  DisplayList* displayList = getDisplayList();
  if (displayList == nullptr || displayList->root() != this) {
    clearReferencesToDying(*this, displayList);
    if (DisplayTextField* field = m_extra->textField) {
      field->detachObject();
      if (field->hasVariableName()) field->removeFromVariableTable();
      m_extra->textField = nullptr;
    }
    releaseTimelineOfDying(*this);
  }
  setVideoDecoder(nullptr);
  if (SBitmapCore* frames = m_extra->videoFrameBitmap) {
    // A video bitmap holds a reference on its decoder of its own.
    if (frames->m_format == kBitmapVideo) frames->setVideoSource(nullptr);
    m_extra->videoFrameBitmap = nullptr;
    delete frames;
  }
  releaseTextRenderingSettings();
  releaseBlendShader();
  if ((m_flags & kOwnsCharacter) && m_character != nullptr) {
    m_character->freeData();
    delete m_character;
  }
  m_character = nullptr;
  m_characterType = kNoCharacterType;
  freeEdgesAndColors();
  clearTextSelection();
  if (hasPrivateExtra()) {
    delete m_extra->drawingCommands;
    m_extra->drawingCommands = nullptr;
    Vxgc::systemFree(m_extra->ownedString);
    m_extra->ownedString = nullptr;
    Vxgc::GC::writeBarrierRC(&m_extra->linkedDisplayObject, nullptr);
    Vxgc::GC::writeBarrierRC(&m_extra->matrix3DObject, nullptr);
  }
  if (m_name.get().word() != ScriptAtom::kUndefinedWord) m_name.set(this, ScriptAtom());
  setSurfaceRef(nullptr);
  setCacheAsBitmapMatrix(nullptr);
  setSurface(nullptr);
  setPerspectiveProjection(nullptr);
  if (hasPrivateExtra()) {
    SObjectExtra* extra = m_extra;
    extra->textField = nullptr;
    extra->maskPartner = nullptr;
    extra->timelineFirstChild = nullptr;
    m_extra = player.m_sharedObjectExtra;
    // While the collector sweeps, the record is as dead as its object and the
    // sweep takes it.
    if (!gc->isSweeping()) Vxgc::GC::free(extra);
  }
  Vxgc::GC::writeBarrierRC(&m_initObject, nullptr);
  if (Vxgc::RCObject* displayObject = getDisplayObject()) displayObjectHooks(player).forgetSObject(displayObject);
  if (m_flags & kWeakDisplayObject) {
    m_displayObject = nullptr;
  } else {
    Vxgc::GC::writeBarrierRC(&m_displayObject, nullptr);
  }
  m_childArray.clear();
  if (m_threadCounted) m_thread->releaseObjectRef();
  m_threadCounted = false;
  m_thread = nullptr;
  m_firstChild = nullptr;
  m_nextSibling = nullptr;
  m_parent = nullptr;
  m_extra = nullptr;
}
