// player/display/display_placement.cpp: placing, moving and removing display
// objects under a parent, for the timeline's place and remove tags, the
// older script model's clip operations and the display API's addChild and
// removeChild. Children stay in ascending depth order.
#include <cstdio>

#include "gc/gc_roots.h"
#include "player/core/core_player.h"
#include "player/display/bitmap_data_ref.h"
#include "player/display/debugger_notices.h"
#include "player/display/display_list.h"
#include "player/display/video_drawing.h"
#include "player/display/display_object_hooks.h"
#include "player/display/focus.h"
#include "player/display/loaded_movie_placement.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/surface/cached_surface.h"
#include "render/surface/sub_disp.h"

namespace {

ScriptPlayer* placementMovieOf(const SObject* object) {
  return object != nullptr && object->m_thread != nullptr ? object->m_thread->m_player : nullptr;
}

bool isActionScript3Movie(const ScriptPlayer* movie) { return movie != nullptr && movie->m_isActionScript3; }

// A clip layer leaving its parent uncovers what it clipped: the siblings of
// its range are drawn again whole, not only where the layer was.
void invalidateClippedRange(SObject& clipLayer) {
  const std::int32_t clipDepth = clipLayer.extra().clipDepth;
  if (clipDepth == 0) return;
  for (SObject* s = clipLayer.nextSibling(); s != nullptr && s->m_depth <= clipDepth; s = s->nextSibling()) {
    s->invalidate(SObject::kContentChanged);
  }
}

// The first child whose depth is not below depth (null: past the end).
SObject* firstChildAtOrAbove(SObject* parent, std::int32_t depth) {
  SObject* child = parent->firstChild();
  while (child != nullptr && child->m_depth < depth) child = child->nextSibling();
  return child;
}

// A timeline for a sprite, button, edit text or video, rooted at the object,
// in the movie of the parent's timeline.
ScriptThread* createObjectTimeline(SObject& object, SObject& parent) {
  ScriptThread* parentTimeline = parent.m_thread;
  if (parentTimeline == nullptr) return nullptr;
  auto* timeline = new ScriptThread(parentTimeline->host());
  timeline->setScriptPlayer(parentTimeline->m_player, false);
  timeline->m_rootObject = &object;
  timeline->m_level = parentTimeline->m_level;
  return timeline;
}

void attachSpriteTimeline(SObject& object, SObject& parent) {
  ScriptThread* timeline = createObjectTimeline(object, parent);
  if (timeline == nullptr) return;
  const SCharacter& sprite = *object.m_character;
  if (sprite.hasData()) {
    timeline->attach(sprite.data, 0, sprite.dataLength);
    timeline->m_scriptLength = sprite.dataLength;
  }
  // Positions of the sprite's tags count from its place in the movie.
  timeline->m_scriptOffset = sprite.streamPosition;
  timeline->m_frameCount = sprite.typeData.sprite.frameCount;
  object.setThread(timeline);
}

// A new timeline for a button, edit text or video; the object stays with
// the parent's timeline as its owner.
void attachOwnedTimeline(SObject& object, SObject& parent) {
  ScriptThread* timeline = createObjectTimeline(object, parent);
  if (timeline != nullptr) object.setThread(timeline);
}

// The name of a newly placed object: the record's, interned, or a
// generated "instance<n>" where the content calls for one.
void nameNewObject(CorePlayer& player, SObject& object, const PlaceInfo& info, const ScriptPlayer* movie) {
  if (info.name.kind() == ScriptAtom::kUndefined) {
    const std::int32_t type = object.m_characterType;
    const std::int32_t version = movie != nullptr ? movie->swfVersion() : 10;
    const bool generated = isActionScript3Movie(movie) || type == kCharButton || type == kCharSprite ||
                           type == kCharScriptSprite || (version >= 6 && type == kCharEditText);
    if (!generated) return;
    char text[24];
    std::snprintf(text, sizeof text, "instance%d", ++player.m_instanceNameCounter);
    object.setName(player.names().constant(text));
    return;
  }
  ScriptAtom name = info.name;
  if (StringRep16* rep = info.name.stringRep(); rep != nullptr && info.name.kind() == ScriptAtom::kString) {
    player.names().internName(name, rep);
  }
  object.setName(name);
}

// The stage's touch and gesture listener counts grow (sign 1) or drop (-1)
// by those of the subtree's display objects.
void changeStageListenerCounts(DisplayList& stage, const SObject& subtree, std::int32_t sign) {
  std::int32_t touches = 0, gestures = 0;
  subtree.sumListenerCounts(touches, gestures);
  if (touches != 0) stage.changeTouchListenerCount(sign * touches);
  if (gestures != 0) stage.changeGestureListenerCount(sign * gestures);
}

// The masks in a subtree that left or joined a stage are placed anew (one
// off every stage is placed beside its partner), which the partners' own
// areas never saw: each partner on a stage is drawn again.
void redrawPartnersOfMasks(SObject& subtree) {
  if (SObject* partner = subtree.extra().maskPartner;
      partner != nullptr && (subtree.m_flags & SObject::kIsMask) && partner->getDisplayList() != nullptr) {
    partner->invalidate(SObject::kContentChanged);
  }
  for (SObject* child = subtree.firstChild(); child != nullptr; child = child->nextSibling()) {
    redrawPartnersOfMasks(*child);
  }
}

// The stage a subtree left (by removal, or moved under a parent off it or
// on another stage) forgets the focus, text focus and keyboard focus (the
// player's too) it held there with the rectangle drawn around the focus,
// its tracked buttons there, and the subtree's listeners. The subtree may
// be destroyed later with no stage to clear them then.
void stageForgetsSubtree(DisplayList& oldStage, SObject& subtree) {
  if (oldStage.m_focusObject != nullptr && oldStage.m_focusObject->isDescendantOf(&subtree)) {
    if (!rectIsEmpty(oldStage.m_focusRectBounds)) oldStage.invalidateRect(oldStage.m_focusRectBounds);
    rectSetEmpty(oldStage.m_focusRectBounds);
    oldStage.m_focusObject = nullptr;
  }
  if (SObject* text = oldStage.m_textFocus.get(); text != nullptr && text->isDescendantOf(&subtree)) {
    oldStage.m_textFocus = nullptr;
  }
  if (oldStage.m_keyFocus != nullptr && oldStage.m_keyFocus->isDescendantOf(&subtree)) {
    oldStage.m_keyFocus = nullptr;
    rectSetEmpty(oldStage.m_keyFocusRect);
  }
  // The player's keyboard focus object, which the platform's text input
  // edits, goes with it.
  CorePlayer& player = oldStage.player();
  if (SObject* focus = keyboardFocusObject(player); focus != nullptr && focus->isDescendantOf(&subtree)) {
    player.m_hiddenDisplayObjects[0] = nullptr;
  }
  for (DisplayList::TrackedButton* record : {&oldStage.m_focusButton, &oldStage.m_pressedButton}) {
    auto* tracked = record->object != nullptr ? record->object->get<SObject>() : nullptr;
    if (tracked != nullptr && tracked->isDescendantOf(&subtree)) record->clear();
  }
  changeStageListenerCounts(oldStage, subtree, -1);
}

// The subtree left the stage (already unlinked, without a parent): it is
// updated as a parentless tree, its surfaces follow, and the stage forgets
// it.
void leaveStage(CorePlayer& player, SObject& child, DisplayList* oldStage) {
  MATRIX identity;
  matrixSetIdentity(identity, player.usesSwf8Rules());
  // The pass queues the areas the subtree was drawn in, but it covers
  // nothing now. Its bounds under the identity are not in the stage's
  // units, and would dirty the stage where it never was.
  child.updateSubtree(identity, SObject::kInheritInvisible | SObject::kInheritLeaving);
  DisplayList::propagateDisplayList(child);
  if (oldStage == nullptr) return;
  redrawPartnersOfMasks(child);
  stageForgetsSubtree(*oldStage, child);
}

// A timeline removal that may not destroy the child (a native still uses a
// node of its subtree): the child stays alive outside every tree, as after
// removeChild, and the layers above keep it until they let it go.
void keepDetached(CorePlayer& player, SObject& child) {
  leaveStage(player, child, child.getDisplayList());
  displayObjectHooks(player).keptOutsideTree(child);
}

// A record the player made for one placement (an image over a bitmap
// character), which the object placed with it owns.
// Marks parent and its ancestors as holding a change, up to the first one
// marked already: a child linked with the mark set from off the stage
// stopped its own marking short of its new ancestors.
void markAncestorsChanged(SObject* parent) {
  for (SObject* p = parent; p != nullptr && !(p->m_flags & SObject::kDescendantChanged); p = p->parent()) {
    p->m_flags |= SObject::kDescendantChanged;
  }
}

bool isPlacedImageRecord(const SCharacter& character) {
  return (character.flags & SCharacter::kOwnsObject) && character.id == kCharIdPlacedImage;
}

void freePlacedRecord(SCharacter* record) {
  record->freeData();
  delete record;
}

}  // namespace

SObject* DisplayList::placeObject(CorePlayer& player, SObject* parent, const PlaceInfo& info) {
  SObject* slot = firstChildAtOrAbove(parent, info.depth);
  if (slot != nullptr && slot->m_depth == info.depth && slot->swfVersion() >= 6) return nullptr;
  if (info.character == nullptr) {
    player.setCorruptContent(true);
    return nullptr;
  }
  auto* object = new (player.m_gc) SObject(player);
  parent->linkChildBefore(object, slot);
  parent->m_flags |= SObject::kChildrenChanged;
  object->setSurface(parent->surface());

  SCharacter& character = *info.character;
  object->m_character = &character;
  object->m_characterType = character.type;
  object->m_matrix = info.matrix;
  object->m_depth = info.depth;
  object->setRatio(std::int16_t(info.ratio));
  object->m_flags = (info.flags & PlaceInfo::kPlacedByScript) ? SObject::kPlacedByScriptRecord : 0;
  object->setDisplayObject(info.displayObject);
  object->setInitObject(info.initObject);
  if (info.scriptControlled) object->m_flags |= SObject::kScriptControlled;
  if (info.display) object->m_flags |= SObject::kPlacedDisplay;
  object->m_flags |= SObject::kVisible;
  // Only a record the player made for this placement is the object's: a
  // dictionary character that owns its data (a bitmap, a font, a sound)
  // stays the movie's, however often it is placed and removed.
  if (isPlacedImageRecord(character)) object->m_flags |= SObject::kOwnsCharacter;
  if (character.type == kCharScriptSprite) object->m_flags |= SObject::kScriptContainer;
  object->m_xScale = object->m_yScale = 100.0;
  object->m_rotation = 0;
  object->m_rotationFixed = object->m_skewFixed = 0;
  object->clearTabIndex();
  object->setFocusRect(SObjectExtra::kFocusRectInherit);
  object->setSurfaceRef(nullptr);
  object->setBlendMode(info.blendMode);
  SRECT grid;
  character.getScalingGrid(grid);
  if (!rectIsEmpty(grid)) object->setScalingGrid(grid);
  // The filter bytes were bounded by the tag reader; a list they do not
  // hold leaves the object without filters.
  (void)object->applyPlacedSurface(info, false);
  object->setColorTransform(info.colorTransform);

  ScriptPlayer* movie = placementMovieOf(parent);
  nameNewObject(player, *object, info, movie);
  object->setThread(parent->m_thread);
  object->setClipDepth((info.flags & PlaceInfo::kHasClipDepth) ? std::int16_t(info.clipDepth) : 0);
  object->invalidate(SObject::kContentChanged);

  DisplayList* displayList = parent->getDisplayList();
  const bool constructionOpen = displayList != nullptr && displayList->constructionTop() != nullptr;
  const std::int32_t version = movie != nullptr ? movie->swfVersion() : 10;
  // An image record's pixels tell this object when they change.
  if (character.type == kCharBitmapImage) {
    if (BitmapDataRef* ref = bitmapDataRefOf(*object)) ref->attach(object);
  }
  switch (character.type) {
    case kCharShape:
    case kCharText:
    case kCharMorphShape:
    case kCharBitmapImage:
      if (isActionScript3Movie(movie) && !constructionOpen) static_cast<void>(initialiseObject(player, *object));
      break;
    case kCharButton:
    case kCharEditText:
      // A text field's engine comes from the text layer.
      if (character.type == kCharEditText && player.m_textFieldFactory != nullptr &&
          object->extra().textField == nullptr)
        object->setTextField(player.m_textFieldFactory->createTextField(*object));
      if (version >= 6) attachOwnedTimeline(*object, *parent);
      // A button shows its state's children from the start (its timeline,
      // from SWF 6 on, owns them).
      if (character.type == kCharButton && displayList != nullptr) displayList->setPlacedButtonState(*object);
      if (version >= 6 && !constructionOpen) {
        if (!initialiseObject(player, *object)) return nullptr;
        noticeObjectAdded(*object);
      }
      // The field shows its variable's value (or its initial text) at once;
      // under an open construction the merge refreshes it.
      if (character.type == kCharEditText && !constructionOpen) {
        if (DisplayTextField* field = object->extra().textField) field->refreshFromVariable();
      }
      break;
    case kCharSprite:
      attachSpriteTimeline(*object, *parent);
      if (!constructionOpen) {
        if (!initialiseObject(player, *object)) return nullptr;
        noticeObjectAdded(*object);
      }
      break;
    case kCharScriptSprite:
      // Clip actions belong to the older script model's clip-action setup,
      // which this player does not have.
      switch (attachLoadedMovieTimeline(*object, *parent, info)) {
        case LoadedMovieAttach::kAttached:
          if (!constructionOpen) {
            if (!initialiseObject(player, *object)) return nullptr;
            noticeObjectAdded(*object);
          }
          object->createPerspectiveProjection();
          break;
        case LoadedMovieAttach::kStillLoading:
          object->createPerspectiveProjection();
          break;
        case LoadedMovieAttach::kNoMovie:
          break;
      }
      break;
    case kCharRootClip:
      if (!constructionOpen) noticeObjectAdded(*object);
      break;
    case kCharVideo:
      attachVideoDecoder(*object);
      attachOwnedTimeline(*object, *parent);
      if (!constructionOpen && !initialiseObject(player, *object)) return nullptr;
      break;
    default:
      break;
  }
  return object;
}

SObject* DisplayList::moveObject(CorePlayer& player, SObject* parent, const PlaceInfo& info) {
  SObject* object = firstChildAtOrAbove(parent, info.depth);
  if (object == nullptr || object->m_depth != info.depth || (object->m_flags & SObject::kScriptControlled)) {
    return nullptr;
  }
  object->invalidate(SObject::kContentChanged);
  // A record the player made for this move is the object's from here on:
  // it shows it, or it is freed here.
  SCharacter* unused = info.character != nullptr && isPlacedImageRecord(*info.character) ? info.character : nullptr;
  if ((info.flags & PlaceInfo::kHasCharacter) && info.character != nullptr) {
    SCharacter* character = info.character;
    const std::int32_t oldType = object->m_characterType, newType = character->type;
    const auto isSpriteOrButton = [](std::int32_t t) { return t == kCharSprite || t == kCharButton; };
    if (object->m_character != character &&
        (oldType == newType || (!isSpriteOrButton(oldType) && !isSpriteOrButton(newType)))) {
      // A cached shape shows its new character only when redrawn.
      if (object->drawSurface() != nullptr) object->drawSurface()->m_flags |= coreplayer::Surface::kRedrawRequested;
      SCharacter* replaced = (object->m_flags & SObject::kOwnsCharacter) ? object->m_character : nullptr;
      object->m_character = character;
      object->m_characterType = newType;
      object->m_flags &= ~SObject::kOwnsCharacter;
      if (unused != nullptr) {
        object->m_flags |= SObject::kOwnsCharacter;
        if (BitmapDataRef* ref = bitmapDataRefOf(*object)) ref->attach(object);
        unused = nullptr;
      }
      if (replaced != nullptr) {
        // The drawing may still point at the old record's pixels.
        object->freeRenderCache();
        freePlacedRecord(replaced);
      }
    }
  }
  if (info.flags & PlaceInfo::kHasMatrix) {
    object->m_matrix = info.matrix;
    object->write2DTransformInto3D(info.matrix);
    object->updateScaleCache();
  }
  if (info.flags & PlaceInfo::kHasColorTransform) object->setColorTransform(info.colorTransform);
  if (info.flags & PlaceInfo::kHasRatio) object->setRatio(std::int16_t(info.ratio));
  if (info.flags & PlaceInfo::kHasBlendMode) object->setBlendMode(info.blendMode);
  (void)object->applyPlacedSurface(info, true);
  (void)player;
  if (unused != nullptr) freePlacedRecord(unused);
  return object;
}

bool DisplayList::removeObject(CorePlayer& player, SObject* parent, std::int32_t depth, const ScriptThread* owner) {
  SObject* child = parent->firstChild();
  if (owner == nullptr) {
    while (child != nullptr && child->m_depth < depth) child = child->nextSibling();
  } else {
    while (child != nullptr && child->m_thread != owner) child = child->nextSibling();
  }
  // A child a native is moving or removing is left to that native.
  constexpr std::uint32_t kUnderWay = SObject::kBusy | SObject::kHeldByNative;
  if (child == nullptr || child->m_depth != depth || (child->m_flags & kUnderWay)) return false;
  child->m_flags |= SObject::kBusy;
  {
    // Clearing the name's property may run a setter of the parent's class.
    const NativeHold hold(child);
    displayObjectHooks(player).clearTimelineReference(*child);
  }
  // The setter may have moved the child: script owns it then.
  const bool inPlace = child->parent() == parent && !(child->m_flags & SObject::kDetached) && child->m_depth == depth;
  if (!inPlace || !destroyObject(player, *child, parent->getDisplayList())) {
    child->m_flags &= ~SObject::kBusy;
    return false;
  }
  return true;
}

bool DisplayList::destroyObject(CorePlayer& player, SObject& child, DisplayList* displayList) {
  SObject* parent = child.parent();
  const ScriptPlayer* movie = placementMovieOf(&child);
  const bool actionScript3 = isActionScript3Movie(movie);
  DisplayObjectHooks& hooks = displayObjectHooks(player);
  const std::int32_t type = child.m_characterType;
  if ((type == kCharSprite || type == kCharScriptSprite) && !player.m_closing && !actionScript3) {
    ScriptThread* timeline = child.m_thread;
    if (timeline != nullptr && timeline->m_rootObject == &child) {
      if (timeline->m_flags & ScriptThread::kFrozen) return false;
      const bool handler = hooks.raiseUnload(*timeline);
      timeline->m_flags |= ScriptThread::kFrozen;
      if (handler) {
        if (parent != nullptr) parent->unlinkChild(&child);
        reinsertForUnload(parent, child);
        player.m_removalPending = true;
        return false;
      }
    }
  }
  if (displayList == nullptr || displayList->constructionTop() == nullptr || child.m_depth > 16383) {
    noticeObjectRemoved(child);
  }
  child.queueDrawnArea();
  if (SubDisp* surface = child.surface()) surface->m_contentChanged = true;
  if (displayList != nullptr) {
    displayList->markNeedsUpdate();
    displayList->forgetTracked(child);
  }
  markAncestorsChanged(parent);
  if (parent != nullptr) {
    invalidateClippedRange(child);
    parent->unlinkChild(&child);
  }
  if (actionScript3) {
    if (parent != nullptr) parent->m_flags |= SObject::kChildrenChanged;
    if (displayList != nullptr) displayList->invalidateObjectTree(child);
    // Unlinked, the child is detached while its listeners run (its parent
    // link stays for the bubbling); a listener that adds it anywhere links
    // it again and clears the mark.
    child.m_flags |= SObject::kDetached;
    if (Vxgc::RCObject* displayObject = child.getDisplayObject()) {
      // The parent no longer lists the child, but the child still names it
      // and its timeline goes on removing: a listener that moves another
      // timeline past the parent must not destroy it meanwhile.
      const NativeHold hold(&child);
      const NativeHold holdParent(parent);
      const bool onStage = hooks.isOnStage(displayObject);
      hooks.dispatchEvent(displayObject, "removed", true);
      if (onStage) hooks.dispatchToSubtree(child, "removedFromStage");
      // A listener gave the child a new parent: it lives on there.
      if (!(child.m_flags & SObject::kDetached)) return false;
      if (player.getSwfVersion() >= 10) hooks.leftTree(displayObject);
    }
    child.m_parent = nullptr;
    if (child.subtreeHeldByNative() || hooks.mustOutliveRemoval(child)) {
      keepDetached(player, child);
      return false;
    }
  }
  child.removeAllChildren();
  child.destroy();
  return true;
}

namespace {

// Changes the next update pass has yet to bring to the object's area.
constexpr std::uint32_t kPendingAreaChanges = SObject::kContentChanged | SObject::kTransformChanged |
                                              SObject::kBitmapPixelsChanged | SObject::kDescendantChanged |
                                              SObject::kSurfaceRerender;

// The object shows what its properties say in its device bounds on the
// stage's surface: drawn, nothing pending, no children, no mask relation
// and no surface of its own.
bool showsCurrentPictureInBounds(const SObject& object, const DisplayList& stage) {
  return (object.m_flags & SObject::kDrawn) && !(object.m_flags & (kPendingAreaChanges | SObject::kIsMask)) &&
         object.firstChild() == nullptr && object.extra().clipDepth == 0 && object.extra().maskPartner == nullptr &&
         object.drawSurface() == nullptr && !object.usedSurfaceLastRender() && object.surface() != nullptr &&
         object.surface() == stage.mainSurface();
}

}  // namespace

DisplayList::DrawnArea::~DrawnArea() {
  if (m_surface == nullptr) return;
  m_surface->addDirtyRect(m_bounds, true);
  VuzuverUZ::storeCounted(m_surface, static_cast<SubDisp*>(nullptr));
}

bool DisplayList::drawsSamePicture(const SObject& a, const SObject& b) {
  const std::int32_t type = a.m_characterType;
  if (a.m_character == nullptr || a.m_character != b.m_character || type != b.m_characterType ||
      (type != kCharShape && type != kCharMorphShape)) {
    return false;
  }
  constexpr std::uint32_t kPictureFlags = SObject::kVisible | SObject::kIsMask;
  if (a.firstChild() != nullptr || b.firstChild() != nullptr || ((a.m_flags ^ b.m_flags) & kPictureFlags) ||
      (a.m_flags & SObject::kIsMask) || a.swfVersion() != b.swfVersion()) {
    return false;
  }
  const MATRIX& m = a.m_matrix;
  const MATRIX& n = b.m_matrix;
  if (m.form != n.form || m.tx != n.tx || m.ty != n.ty || m._fixed.a != n._fixed.a || m._fixed.b != n._fixed.b ||
      m._fixed.c != n._fixed.c || m._fixed.d != n._fixed.d) {
    return false;
  }
  const auto plain = [](const SObject& o) {
    const SObjectExtra& x = o.extra();
    return x.clipDepth == 0 && x.maskPartner == nullptr && x.bitmapSurface == nullptr &&
           x.cacheAsBitmapMatrix == nullptr && x.matrix3DObject == nullptr && x.drawingCommands == nullptr &&
           x.blendShader == nullptr && x.textField == nullptr && x.videoFrameBitmap == nullptr &&
           rectIsEmpty(x.scalingGrid) && o.perspectiveProjection() == nullptr;
  };
  const SObjectExtra& x = a.extra();
  const SObjectExtra& y = b.extra();
  return plain(a) && plain(b) && x.colorTransform.equals(y.colorTransform) && x.blendMode == y.blendMode &&
         x.ratio == y.ratio && x.childRenderFlag == y.childRenderFlag;
}

void DisplayList::handOverDrawnArea(DrawnArea& area, const SObject& removed, SObject& successor) {
  if (area.m_surface == nullptr) return;
  // The successor was linked (changed) where the removed object was the
  // only child; the removed one lies off every stage, unchanged since.
  SObject* parent = successor.parent();
  const bool inPlace = parent != nullptr && parent == area.m_parent && parent->firstChild() == &successor &&
                       successor.nextSibling() == nullptr && !(successor.m_flags & (SObject::kDetached | SObject::kDrawn)) &&
                       successor.surface() == area.m_surface && successor.drawSurface() == nullptr &&
                       removed.parent() == nullptr && !(removed.m_flags & kPendingAreaChanges);
  if (!inPlace || !drawsSamePicture(removed, successor)) return;  // the record queues the area
  // Its drawing is made again when next needed; its area is the one on
  // the screen, which shows its picture already.
  successor.freeRenderCache();
  successor.m_deviceBounds = area.m_bounds;
  successor.m_flags = (successor.m_flags & ~kPendingAreaChanges) | SObject::kDrawn;
  VuzuverUZ::storeCounted(area.m_surface, static_cast<SubDisp*>(nullptr));
}

bool DisplayList::removeChild(CorePlayer& player, SObject& child, bool dispatchEvents, DrawnArea* keep) {
  SObject* parent = child.parent();
  if (parent == nullptr) return true;
  if (child.m_flags & SObject::kDisplayApiRemoval) return false;
  child.m_flags |= SObject::kDisplayApiRemoval;
  DisplayObjectHooks& hooks = displayObjectHooks(player);
  // The listeners may move timelines; none destroys the child meanwhile.
  const NativeHold hold(&child);
  if (dispatchEvents) {
    if (Vxgc::RCObject* displayObject = child.getDisplayObject()) {
      const bool onStage = hooks.isOnStage(displayObject);
      hooks.dispatchEvent(displayObject, "removed", true);
      if (onStage) hooks.dispatchToSubtree(child, "removedFromStage");
    }
  }
  // Listeners may have moved the child meanwhile.
  parent = child.parent();
  DisplayList* oldStage = child.getDisplayList();
  if (parent != nullptr) invalidateClippedRange(child);
  const bool keepsArea = keep != nullptr && keep->m_surface == nullptr && parent != nullptr &&
                         parent == keep->m_parent && parent->firstChild() == &child &&
                         child.nextSibling() == nullptr && oldStage != nullptr &&
                         showsCurrentPictureInBounds(child, *oldStage);
  if (parent == nullptr || !parent->unlinkChild(&child)) {
    child.m_flags &= ~SObject::kDisplayApiRemoval;
    return true;
  }
  if (keepsArea) {
    // Not drawn any more as far as the passes below know: the area is the
    // record's to queue or hand over.
    VuzuverUZ::storeCounted(keep->m_surface, child.surface());
    keep->m_bounds = child.m_deviceBounds;
    child.m_flags &= ~SObject::kDrawn;
  }
  child.invalidate(SObject::kContentChanged);
  child.m_flags |= SObject::kScriptControlled;
  child.m_depth = SObject::kScriptDepth;
  parent->m_flags |= SObject::kChildrenChanged;
  if (oldStage != nullptr) oldStage->invalidateObjectTree(child);
  child.m_parent = nullptr;
  child.m_flags |= SObject::kDetached;
  leaveStage(player, child, oldStage);
  child.m_flags &= ~SObject::kDisplayApiRemoval;
  return true;
}

bool DisplayList::addChildAt(SObject& child, SObject* parent, std::int32_t index, bool dispatchEvents) {
  if (parent == nullptr) return true;
  // A stage's root is the top of its stage's tree: no parent takes it.
  if (DisplayList* own = child.getDisplayList(); own != nullptr && own->root() == &child) return false;
  DisplayObjectHooks& hooks = displayObjectHooks(child.player());
  // The listeners may move timelines; none destroys the child or the new
  // parent meanwhile.
  const NativeHold holdChild(&child);
  const NativeHold holdParent(parent);
  // A detached child may still name the parent a timeline removal took it
  // from (its listeners are running): it has no parent to leave.
  SObject* leaving = (child.m_flags & SObject::kDetached) ? nullptr : child.parent();
  // Events go out only when the child changes parents.
  const bool parentChanges = leaving != parent;
  dispatchEvents = dispatchEvents && parentChanges;
  if (leaving != nullptr) {
    if (dispatchEvents) {
      if (Vxgc::RCObject* displayObject = child.getDisplayObject()) {
        const bool onStage = hooks.isOnStage(displayObject);
        hooks.dispatchEvent(displayObject, "removed", true);
        if (onStage) hooks.dispatchToSubtree(child, "removedFromStage");
      }
    }
    // The listeners may have moved the new parent under the child.
    if (parent->isDescendantOf(&child)) return false;
  }
  // The stage the child leaves (the listeners may have moved it).
  DisplayList* oldStage = child.getDisplayList();
  SObject* currentParent = (child.m_flags & SObject::kDetached) ? nullptr : child.parent();
  // The areas the subtree was drawn in lie on the surfaces it draws into
  // now; the new parent may give it others, or none off the stage, where
  // no update pass would queue them.
  if (oldStage != nullptr && currentParent != parent) oldStage->invalidateObjectTree(child);
  // Still linked, the change reaches the parent it leaves: a bitmap cache
  // the child was drawn into is drawn again without it.
  if (currentParent != nullptr && currentParent != parent) child.invalidate(SObject::kContentChanged);
  if (currentParent != nullptr) {
    currentParent->unlinkChild(&child);
    currentParent->m_flags |= SObject::kChildrenChanged;
  }
  // A child appended to a current index array joins it; anything else
  // leaves the array to be rebuilt.
  const std::uint32_t arrayLength = parent->m_childArray.length();
  SObject* arrayLast = arrayLength > 0 ? parent->m_childArray.get(arrayLength - 1) : nullptr;
  const bool arrayCurrent = parentChanges && !(parent->m_flags & SObject::kChildrenChanged) &&
                            std::int32_t(arrayLength) == parent->m_childCount &&
                            (arrayLast != nullptr ? arrayLast->parent() == parent && arrayLast->nextSibling() == nullptr
                                                  : parent->firstChild() == nullptr);
  SObject* before = nullptr;
  if (arrayCurrent && (index < 0 || index >= parent->m_childCount)) {
    // The array's last child is the list's tail: append without a walk.
    if (arrayLast != nullptr) {
      arrayLast->m_nextSibling = &child;
    } else {
      parent->m_firstChild = &child;
    }
    child.m_parent = parent;
  } else {
    before = parent->firstChild();
    for (std::int32_t i = 0; i < index && before != nullptr; ++i) before = before->nextSibling();
    if (index < 0) before = nullptr;
    parent->linkChildBefore(&child, before);
  }
  child.m_flags &= ~SObject::kDetached;
  child.m_depth = SObject::kScriptDepth;
  propagateDisplayList(child);
  if (DisplayList* newStage = child.getDisplayList(); newStage != oldStage) {
    if (oldStage != nullptr) stageForgetsSubtree(*oldStage, child);
    if (newStage != nullptr) changeStageListenerCounts(*newStage, child, 1);
    redrawPartnersOfMasks(child);
  }
  child.invalidate(SObject::kContentChanged);
  child.m_flags |= SObject::kScriptControlled | SObject::kSurfaceRerender;
  if (before == nullptr && arrayCurrent) {
    parent->m_childArray.add(&child);
    ++parent->m_childCount;
  } else {
    parent->m_flags |= SObject::kChildrenChanged;
  }
  markAncestorsChanged(parent);
  if (Vxgc::RCObject* displayObject = child.getDisplayObject(); displayObject != nullptr && dispatchEvents) {
    hooks.dispatchEvent(displayObject, "added", true);
    if (hooks.isOnStage(displayObject)) hooks.dispatchToSubtree(child, "addedToStage");
  }
  return true;
}

void DisplayList::swapDepths(SObject* parentA, std::int32_t depthA, SObject* parentB, std::int32_t depthB) {
  if (parentA == nullptr || parentB == nullptr || (parentA == parentB && depthA == depthB)) return;
  SObject* a = firstChildAtOrAbove(parentA, depthA);
  SObject* b = firstChildAtOrAbove(parentB, depthB);
  if (a == nullptr || a->m_depth != depthA) return;
  const bool bExact = b != nullptr && b->m_depth == depthB;
  parentA->unlinkChild(a);
  if (bExact) {
    parentB->unlinkChild(b);
    b->m_depth = depthA;
    b->invalidate(SObject::kContentChanged);
    b->m_flags |= SObject::kScriptControlled | SObject::kSurfaceRerender;
    parentA->linkChildBefore(b, firstChildAtOrAbove(parentA, depthA));
  }
  a->m_depth = depthB;
  a->invalidate(SObject::kContentChanged);
  a->m_flags |= SObject::kScriptControlled | SObject::kSurfaceRerender;
  parentB->linkChildBefore(a, firstChildAtOrAbove(parentB, depthB));
  parentA->m_flags |= SObject::kChildrenChanged;
  parentB->m_flags |= SObject::kChildrenChanged;
}

void DisplayList::propagateDisplayList(SObject& object) {
  SObject* parent = object.parent();
  object.setSurface(parent != nullptr ? parent->getTargetSurface() : nullptr);
  // A cached surface follows the stage of the surface it draws into, and
  // names that surface as the one it is composited into. The one it was
  // composited into before may come to lie inside this object's subtree (a
  // parent moved under its cached child), and the two counted links would
  // keep both surfaces alive for good; the areas it covered there were
  // queued before the object left. Until the next pass places the cache,
  // bounds followed up the chain (a focus rectangle's) still reach the
  // stage through its new parents rather than ending here.
  if (coreplayer::Surface* cache = object.drawSurface()) {
    cache->m_owner = object.surface() != nullptr ? object.surface()->m_owner : nullptr;
    if (cache->m_parentSurface != object.surface()) VuzuverUZ::storeCounted(cache->m_parentSurface, object.surface());
  }
  for (SObject* child = object.firstChild(); child != nullptr; child = child->nextSibling()) {
    propagateDisplayList(*child);
  }
}

bool DisplayList::initialiseObject(CorePlayer& player, SObject& object) {
  const ScriptPlayer* movie = placementMovieOf(&object);
  DisplayList* displayList = object.getDisplayList();
  const bool constructionOpen = displayList != nullptr && displayList->constructionTop() != nullptr;
  if (isActionScript3Movie(movie)) {
    displayObjectHooks(player).constructDisplayObject(object);
  } else {
    // The older model's construction of clips (their first frame) belongs
    // to the timelines; here the object is marked constructed once and its
    // script object bound to its class (or sent its construct event). The
    // binding runs script, which may destroy the object: never inside an
    // open construction, whose walks must keep their objects.
    const bool first = (object.m_flags & SObject::kConstructed) == 0;
    if (movie == nullptr || movie->swfVersion() > 5) object.m_flags |= SObject::kConstructed;
    ScriptThread* timeline = object.m_thread;
    if (first && !constructionOpen && timeline != nullptr && timeline->rootObject() == &object) {
      Vxgc::GCWeakRef* alive = Vxgc::GC::getGC(&object)->getWeakRef(&object);
      player.bindScriptClass(timeline);
      if (alive->isNull()) return false;
    }
  }
  if (!constructionOpen) return true;
  for (SObject* child = object.firstChild(); child != nullptr; child = child->nextSibling()) {
    static_cast<void>(initialiseObject(player, *child));
  }
  return true;
}

void DisplayList::reinsertForUnload(SObject* parent, SObject& object) {
  object.m_depth = -1 - object.m_depth;
  if (parent == nullptr) return;
  parent->linkChildBefore(&object, firstChildAtOrAbove(parent, object.m_depth));
  object.m_flags &= ~SObject::kDetached;
  parent->m_flags |= SObject::kChildrenChanged;
}
