// player/display/construction_merge.cpp: the frame construction stack and
// the seek merge. A backward seek parks a clip's children, lets the target
// frame's tags rebuild them into the empty clip, then compares both lists
// depth by depth: an old object that the new frame shows unchanged is kept
// (its state, script object and timeline survive) and the rebuilt twin is
// destroyed; only what really changed is replaced. Objects placed by script
// (display-API children and depths above 16383) survive the seek.
#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/display/debugger_notices.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/surface/sub_disp.h"

namespace {

constexpr std::int32_t kHighestTimelineDepth = 16383;

bool mergeIsSpriteLike(const SObject& o) {
  return o.m_characterType == kCharSprite || o.m_characterType == kCharScriptSprite;
}

// Transforms compared in float form.
bool mergeSameTransforms(const SObject& a, const SObject& b) {
  MATRIX ma = a.m_matrix, mb = b.m_matrix;
  matrixToFloat(ma);
  matrixToFloat(mb);
  const bool sameMatrix = ma._fp.a == mb._fp.a && ma._fp.b == mb._fp.b && ma._fp.c == mb._fp.c &&
                          ma._fp.d == mb._fp.d && ma.tx == mb.tx && ma.ty == mb.ty;
  return sameMatrix && a.extra().colorTransform.equals(b.extra().colorTransform);
}

// Types that keep their object when only the transform changed.
bool mergeKeepsOnTransformChange(const SObject& o) {
  if (o.m_characterType == kCharSprite) return true;
  const bool later = o.swfVersion() >= 6;
  return later && (o.m_characterType == kCharButton || o.m_characterType == kCharEditText ||
                   o.m_characterType == kCharVideo);
}

void mergeTakeTransforms(SObject& kept, const SObject& rebuilt) {
  if (kept.m_flags & SObject::kScriptControlled) return;
  if (mergeSameTransforms(kept, rebuilt)) return;
  kept.setMatrix(rebuilt.m_matrix);
  kept.setColorTransform(rebuilt.extra().colorTransform);
  kept.invalidate(SObject::kContentChanged | SObject::kTransformChanged);
}

// Blend mode and cached-surface settings of the rebuilt twin.
void mergeTakeSurfaceSettings(SObject& kept, const SObject& rebuilt) {
  if ((kept.m_flags & SObject::kScriptControlled) && kept.swfVersion() >= 9) return;
  bool changed = false;
  if (kept.extra().blendMode != rebuilt.extra().blendMode) {
    kept.setBlendMode(rebuilt.extra().blendMode);
    changed = true;
  }
  if (changed) kept.invalidate(SObject::kContentChanged);
}

// The stage's records that named the rebuilt twin name the kept object.
void mergeRetarget(DisplayList& stage, SObject& rebuilt, SObject& kept) {
  for (DisplayList::TrackedButton* record : {&stage.m_focusButton, &stage.m_pressedButton}) {
    if (record->object != nullptr && record->object->get() == &rebuilt) {
      record->object = Vxgc::GC::getGC(&kept)->getWeakRef(&kept);
    }
  }
}

// Destroys an object outside any unload handling: its area is repainted.
void mergeDestroy(DisplayList& stage, SObject& object) {
  object.queueDrawnArea();
  stage.markNeedsUpdate();
  stage.forgetTracked(object);
  if (SObject* parent = object.parent()) parent->unlinkChild(&object);
  object.removeAllChildren();
  object.destroy();
}

enum class MergeMatch { kKeep, kReplace };

MergeMatch mergeMatch(SObject& old, SObject& rebuilt) {
  if (old.extra().ratio != rebuilt.extra().ratio) return MergeMatch::kReplace;
  const bool sameFlag =
      (old.m_flags & SObject::kPlacedByScriptRecord) == (rebuilt.m_flags & SObject::kPlacedByScriptRecord);
  if (old.m_character == rebuilt.m_character && sameFlag && old.extra().clipDepth == rebuilt.extra().clipDepth) {
    if (mergeSameTransforms(old, rebuilt)) return MergeMatch::kKeep;
    if (!mergeKeepsOnTransformChange(old)) return MergeMatch::kReplace;
    mergeTakeTransforms(old, rebuilt);
    return MergeMatch::kKeep;
  }
  if (sameFlag && mergeIsSpriteLike(old) && mergeIsSpriteLike(rebuilt)) {
    mergeTakeTransforms(old, rebuilt);
    return MergeMatch::kKeep;
  }
  return MergeMatch::kReplace;
}

}  // namespace

void DisplayList::pushConstruction(SObject* clip) {
  m_constructionStack.add(clip);
  if (clip == nullptr) return;
  m_parkedHead = clip->firstChild();
  clip->m_firstChild = nullptr;
  clip->m_flags |= SObject::kChildrenChanged;
  m_textFieldsSeen = false;
}

void DisplayList::mergeConstruction() {
  const std::uint32_t depth = m_constructionStack.length();
  if (depth == 0) return;
  SObject* clip = m_constructionStack.get(depth - 1);
  if (clip == nullptr) {
    m_constructionStack.removeLast();
    return;
  }
  CorePlayer& player = *m_player;
  m_mergeRunning = true;
  // The holder keeps the parked children reachable while they wait.
  auto* holder = new (player.m_gc) SObject(player);
  holder->m_firstChild = m_parkedHead.get();
  m_parkedHead = nullptr;

  SObject* rebuilt = clip->firstChild();
  while (SObject* old = holder->firstChild()) {
    if (rebuilt != nullptr && old->m_depth != SObject::kScriptDepth && rebuilt->m_depth < old->m_depth) {
      static_cast<void>(initialiseObject(player, *rebuilt));
      noticeClipAdded(*rebuilt);
      rebuilt = rebuilt->nextSibling();
      continue;
    }
    holder->unlinkChild(old);
    // Display-API children keep their place among the timeline's children;
    // objects placed by script at high depths stay too.
    if (old->m_depth == SObject::kScriptDepth ||
        ((rebuilt == nullptr || rebuilt->m_depth != old->m_depth) && old->m_depth > kHighestTimelineDepth)) {
      clip->linkChildBefore(old, rebuilt);
      clip->m_flags |= SObject::kChildrenChanged;
      continue;
    }
    // An old object a native still uses (it moves or removes it when it
    // goes on) is not destroyed: it stays in front of its place.
    const auto keptWhileHeld = [&] {
      if (!old->subtreeHeldByNative()) return false;
      clip->linkChildBefore(old, rebuilt);
      clip->m_flags |= SObject::kChildrenChanged;
      return true;
    };
    if (rebuilt == nullptr || rebuilt->m_depth != old->m_depth) {
      if (keptWhileHeld()) continue;
      noticeObjectRemoved(*old);
      mergeDestroy(*this, *old);  // the new frame does not show it
      continue;
    }
    SObject* next = rebuilt->nextSibling();
    if (mergeMatch(*old, *rebuilt) == MergeMatch::kKeep) {
      mergeTakeSurfaceSettings(*old, *rebuilt);
      mergeRetarget(*this, *rebuilt, *old);
      clip->linkChildBefore(old, rebuilt);
      mergeDestroy(*this, *rebuilt);
      clip->m_flags |= SObject::kChildrenChanged;
    } else {
      static_cast<void>(initialiseObject(player, *rebuilt));
      noticeClipAdded(*rebuilt);
      if (!keptWhileHeld()) {
        noticeObjectRemoved(*old);
        mergeDestroy(*this, *old);
      }
    }
    rebuilt = next;
  }
  for (; rebuilt != nullptr; rebuilt = rebuilt->nextSibling()) {
    static_cast<void>(initialiseObject(player, *rebuilt));
    noticeClipAdded(*rebuilt);
  }
  if (m_textFieldsSeen) refreshBoundTextFields(*clip);
  m_constructionStack.removeLast();
  holder->m_firstChild = nullptr;
  holder->destroy();
  m_mergeRunning = false;
}

namespace {

bool mergeSubtreeUses(const SObject* first, const SCharacter& character) {
  for (const SObject* o = first; o != nullptr; o = o->nextSibling()) {
    if (o->m_character == &character || mergeSubtreeUses(o->firstChild(), character)) return true;
  }
  return false;
}

}  // namespace

bool DisplayList::showsCharacter(const SCharacter& character) const {
  if (m_root != nullptr && (m_root->m_character == &character || mergeSubtreeUses(m_root->firstChild(), character)))
    return true;
  return mergeSubtreeUses(m_parkedHead.get(), character);
}

void DisplayList::refreshBoundTextFields(SObject& object) {
  if (object.m_characterType == kCharEditText) {
    if (DisplayTextField* field = object.extra().textField; field != nullptr && field->hasVariableName()) {
      field->refreshFromVariable();
    }
  }
  for (SObject* child = object.firstChild(); child != nullptr; child = child->nextSibling()) {
    refreshBoundTextFields(*child);
  }
}

void DisplayList::setFrameContext(SObject& object) {
  ScriptThread* timeline = object.m_thread;
  const ScriptPlayer* movie = timeline != nullptr ? timeline->m_player : nullptr;
  m_frameContext = FrameContext{};
  if (movie == nullptr) return;
  m_frameContext.url = movie->urlText(false);
  const SRECT& frame = movie->m_frameRect;
  const std::int32_t values[6] = {movie->swfVersion(),   movie->m_level,           movie->m_frameCount,
                                  timeline->m_currentFrame, frame.xmax - frame.xmin, frame.ymax - frame.ymin};
  for (int i = 0; i < 6; ++i) m_frameContext.values[i] = values[i];
  m_frameContext.set = true;
}

void DisplayList::clearFrameContext() { m_frameContext = FrameContext{}; }
