// older/natives/movie_clip_natives.cpp
#include "older/natives/movie_clip_natives.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "older/natives/bitmap_data_natives.h"
#include "older/natives/clip_conversions.h"
#include "older/natives/clip_init_object.h"
#include "older/natives/clip_points.h"
#include "older/natives/transform_natives.h"
#include "gc/arm_numeric.h"
#include "media/message/vl_message.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/script_security_context.h"
#include "player/core/sprax_string.h"
#include "player/display/bitmap_data_ref.h"
#include "player/display/display_list.h"
#include "player/display/drawing_command_list.h"
#include "player/display/dragging.h"
#include "player/display/filter_script_arrays.h"
#include "player/display/player_display_properties.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/display/script_paths.h"
#include "player/swf/audio_source.h"
#include "player/swf/load_helpers.h"
#include "player/swf/place_info.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/surface/cached_surface.h"
#include "render/surface/surface_filter_list.h"

namespace {

// Display-list depths at and above this are refused for script clips.
constexpr std::int32_t kRemoveLimitSwf9 = 2130706416;
constexpr std::int32_t kRemoveLimitSwf8 = 1064960;
constexpr std::uint32_t kRootLockFlag = SObject::kPlacedDisplay;  // 0x80
// The character id and defining tag of a bitmap attached by script.
constexpr std::uint16_t kAttachedBitmapId = 65535;
constexpr std::uint16_t kAttachedBitmapTag = 255;

struct ClipCall {
  NativeCallInfo& call;
  CorePlayer& player;
  ScriptThread* thread;  // the receiving timeline, or null
  SObject* object;       // its display object, or null

  [[nodiscard]] std::int32_t integer(std::int32_t i) const { return clipIntegerArgument(player, call.argv[i]); }
  [[nodiscard]] double number(std::int32_t i) const { return clipNumberArgument(player, call.argv[i]); }
  [[nodiscard]] bool boolean(std::int32_t i) const { return player.toBoolean(call.argv[i]); }
  void setNumber(double v) { call.result.setDouble(v, player); }
  // The receiver's timeline and display object read again: script run by a
  // conversion (valueOf, toString) may have removed the clip meanwhile.
  SObject* refresh() {
    thread = call.thisObject != nullptr ? call.thisObject->getThread() : nullptr;
    object = thread != nullptr ? thread->rootObject() : nullptr;
    return object;
  }
  void setBoolean(bool v) { call.result = ScriptAtom(v); }
};

bool isNullOrUndefined(const ScriptAtom& v) {
  const std::uint32_t kind = v.unwrapped().kind();
  return kind == ScriptAtom::kUndefined || kind == ScriptAtom::kNull;
}

// The common finish of the display setters: the object is redrawn and,
// from SWF 9 content on, taken over by script.
void finishDisplayChange(SObject& object, bool invalidate = true) {
  if (invalidate) object.invalidate(SObject::kContentChanged);
  if (object.swfVersion() > 8) object.m_flags |= SObject::kScriptControlled;
}

// ---- timeline control ----

void seekAndMaybePlay(ClipCall& c, bool play) {
  if (c.call.argc < 1) return;
  ArgumentText text(c.player, c.call.argv[0]);
  if (c.refresh() == nullptr) return;
  const FrameTarget target = playerResolveFrame(c.player, c.thread, text.get());
  if (target.timeline == nullptr || target.frame < 0) return;
  target.timeline->seekFrame(target.frame);
  if (play) target.timeline->play(true);
}

void timelineControl(ClipCall& c, std::int32_t index) {
  ScriptThread* t = c.thread;
  switch (index) {
    case 12: t->play(true); break;
    case 13: t->stopPlaying(); break;
    case 14: t->seekFrame(std::max(0, wrapAdd(t->m_currentFrame, 1))); break;
    case 15: t->seekFrame(std::max(0, wrapSub(t->m_currentFrame, 1))); break;
    case 16: seekAndMaybePlay(c, true); break;
    case 17: seekAndMaybePlay(c, false); break;
    default: break;
  }
}

// ---- loading and version ----

void bytesTotal(ClipCall& c) {
  if (c.thread != nullptr && c.thread->m_player != nullptr) c.setNumber(timelineBytesTotal(*c.thread));
}

void bytesLoaded(ClipCall& c) {
  if (c.thread != nullptr && c.thread->m_player != nullptr) c.setNumber(timelineBytesLoaded(*c.thread));
}

void clipSwfVersion(ClipCall& c) {
  ScriptPlayer* movie = c.thread->m_player;
  if (movie == nullptr || movie->m_loadKind > ScriptPlayer::kContentSwfOrText) {
    c.setNumber(-1);
    return;
  }
  c.setNumber(movie->m_version != 0 ? movie->m_version : movie->swfVersion());
}

// ---- geometry ----

void hitTest(ClipCall& c) {
  c.setBoolean(false);
  NativeCallInfo& call = c.call;
  if (call.argc >= 2) {
    const double x = c.number(0);
    const double y = c.number(1);
    const bool shape = call.argc >= 3 && c.boolean(2);
    ScriptThread* clip = findTargetFromValue(call, callThisValue(call));
    SObject* node = clip != nullptr ? clip->rootObject() : nullptr;
    if (node == nullptr) return;
    SPOINT p{pixelsToTwips(x), pixelsToTwips(y)};
    if (!shape) {
      SRECT bounds;
      playerGetGlobalBounds(c.player, node, bounds, false);
      c.setBoolean(!rectIsEmpty(bounds) && rectPointIn(bounds, p));
      return;
    }
    // A clip without a parent (a movie's root) has no world transform.
    if (node->parent() == nullptr) return;
    if (DisplayList* displayList = node->getDisplayList()) {
      playerLocalToGlobal(c.player, displayList->root(), p, true);
      const std::int32_t a = displayList->antialias();
      p = {wrapMul(p.x, a), wrapMul(p.y, a)};
    }
    RenderTransform parent;
    SObject::concatAncestorTransform(*node, parent.matrix);
    const bool hit = node->findObjectsAt(parent, p, false, nullptr) != nullptr;
    parent.freeLayerRecords();
    c.setBoolean(hit);
    return;
  }
  if (call.argc == 1) {
    // Both paths are made before either is resolved: a toString of one may
    // remove the other's clip.
    ArgumentText pathA(c.player, callThisValue(call));
    ArgumentText pathB(c.player, call.argv[0]);
    ScriptThread* a = playerFindTargetChecked(c.player, call.thread, pathA.get(), c.player.m_currentSecurityContext);
    ScriptThread* b = playerFindTargetChecked(c.player, call.thread, pathB.get(), c.player.m_currentSecurityContext);
    if (a == nullptr || b == nullptr || a->rootObject() == nullptr || b->rootObject() == nullptr) return;
    SRECT ra, rb;
    playerGetGlobalBounds(c.player, a->rootObject(), ra, false);
    playerGetGlobalBounds(c.player, b->rootObject(), rb, false);
    c.setBoolean(!rectIsEmpty(ra) && !rectIsEmpty(rb) && rectTestOverlap(ra, rb));
  }
}

void clipStartDrag(ClipCall& c) {
  NativeCallInfo& call = c.call;
  const bool lockCenter = call.argc >= 1 && c.boolean(0);
  // Lock centre and two coordinates alone (or an undefined top) leave the
  // drag free; a rectangle needs at least its right edge as well.
  const bool constrained = call.argc >= 4 && !call.argv[2].unwrapped().isUndefined();
  DragBounds bounds{0, 0, 0, 0};
  if (constrained) {
    bounds.left = call.argc > 1 ? c.integer(1) : 0;
    bounds.top = call.argc > 2 ? c.integer(2) : 0;
    bounds.right = call.argc > 3 ? c.integer(3) : 0;
    bounds.bottom = call.argc > 4 ? c.integer(4) : 0;
  }
  if (c.refresh() == nullptr) return;
  startDrag(c.player, c.object, lockCenter, constrained ? &bounds : nullptr);
}

// A mask may be neither the clip itself nor inside the clip's subtree or
// above it: drawing or hit-testing such a pair would recurse through it.
void assignMask(ClipCall& c) {
  if (c.call.argc < 1) return;
  if (c.object == nullptr) {
    c.setBoolean(false);
    return;
  }
  const ScriptAtom v = c.call.argv[0].unwrapped();
  if (isNullOrUndefined(v)) {
    c.setBoolean(c.object->setMask(nullptr) != 0);
    return;
  }
  ArgumentText path(c.player, v);
  // From the root a lookup without context starts at, asked for with the
  // running code's context.
  ScriptThread* target = playerFindTargetChecked(c.player, c.player.getContextRootClip(true, nullptr), path.get(),
                                                 c.player.m_currentSecurityContext);
  SObject* mask = target != nullptr ? target->rootObject() : nullptr;
  if (c.refresh() == nullptr || mask == nullptr || mask->isDescendantOf(c.object) || c.object->isDescendantOf(mask)) {
    c.setBoolean(false);
    return;
  }
  c.setBoolean(c.object->setMask(mask) != 0);
}

// ---- depths and removal ----

void exchangeDepth(ClipCall& c) {
  NativeCallInfo& call = c.call;
  if (call.argc < 1) return;
  // Both paths are made before either is resolved: a toString of the
  // argument may remove the receiver's clip.
  ArgumentText path(c.player, callThisValue(call));
  const bool numeric = isNumericValue(call.argv[0]);
  const std::optional<ArgumentText> otherPath =
      numeric ? std::nullopt : std::make_optional<ArgumentText>(c.player, call.argv[0]);
  ScriptThread* clip = playerFindTargetChecked(c.player, call.thread, path.get(), c.player.m_currentSecurityContext);
  SObject* object = clip != nullptr ? clip->rootObject() : nullptr;
  if (object == nullptr) return;
  std::int32_t depth;
  SObject* parent = object->parent();
  if (numeric) {
    depth = wrapAdd(c.integer(0), kScriptDepthOffset);
  } else {
    ScriptThread* other =
        playerFindTargetChecked(c.player, call.thread, otherPath->get(), c.player.m_currentSecurityContext);
    SObject* otherObject = other != nullptr ? other->rootObject() : nullptr;
    if (otherObject == nullptr || otherObject->parent() != parent) return;
    depth = otherObject->m_depth;
  }
  if (std::uint32_t(object->m_depth) > std::uint32_t(kMaxScriptDisplayDepth) ||
      std::uint32_t(depth) > std::uint32_t(kMaxScriptDisplayDepth))
    return;
  DisplayList::swapDepths(parent, object->m_depth, parent, depth);
}

// A copy of the clip beside it at the display-list depth: its character,
// transform, colour, ratio, blend mode, mask depth and drawing, under the
// new name. Refused for a clip without a display object or parent, for a
// movie's root timeline and above the script depth limit; whatever sits at
// the depth is replaced. The copy receives the init object (null: none)
// when it is constructed.
SObject* copyClip(CorePlayer& player, ScriptThread* clip, const ScriptAtom& name, std::int32_t depth,
                  ScriptObjectBase* initObject) {
  SObject* source = clip->rootObject();
  if (source == nullptr || source->parent() == nullptr || source->m_character == nullptr) return nullptr;
  if (clip == static_cast<ScriptThread*>(clip->m_player) || depth > kMaxScriptDisplayDepth) return nullptr;
  SObject* parent = source->parent();
  PlaceInfo info;
  info.character = source->m_character;
  info.depth = depth;
  info.name = name;
  info.initObject = initObject;
  info.matrix = source->m_matrix;
  info.colorTransform = source->extra().colorTransform;
  info.ratio = std::uint16_t(source->extra().ratio);
  info.blendMode = source->extra().blendMode;
  info.flags = PlaceInfo::kHasCharacter | PlaceInfo::kHasName | PlaceInfo::kPlacedByScript | PlaceInfo::kHasMatrix |
               PlaceInfo::kHasColorTransform;
  if (source->extra().clipDepth != 0) {
    info.flags |= PlaceInfo::kHasClipDepth;
    info.clipDepth = std::uint16_t(source->extra().clipDepth);
  }
  DisplayList::removeObject(player, parent, depth, nullptr);
  SObject* copy = DisplayList::placeObject(player, parent, info);
  // The source may have gone with the object it replaced.
  if (copy != nullptr && clip->rootObject() == source) {
    if (const DrawingCommandList* drawing = source->drawingCommands())
      copy->setDrawingCommands(DrawingCommandList::copy(*drawing, *copy));
  }
  return copy;
}

void cloneClip(ClipCall& c) {
  NativeCallInfo& call = c.call;
  if (call.argc < 1) return;
  const ScriptAtom first = call.argv[0].unwrapped();
  const ScriptAtom name = first.stringRep() != nullptr ? first : c.player.toStringAtom(first);
  const std::int32_t depth = call.argc >= 2 ? c.integer(1) : 0;
  const InitObjectHold initObject(call.argc >= 3 ? c.player.toScriptObject(call.argv[2]) : nullptr);
  if (name.stringRep() == nullptr || c.refresh() == nullptr) return;
  SObject* copy = copyClip(c.player, c.thread, name, wrapAdd(depth, kScriptDepthOffset), initObject.get());
  const std::int32_t version = c.player.codeVersion();
  if (copy != nullptr && copy->thread() != nullptr && copy->thread()->rootObject() == copy &&
      (version == 0 || version > 5))
    call.result.setClip(copy->thread(), c.player);
}

void removeClip(ClipCall& c) {
  if (c.object == nullptr || c.object->parent() == nullptr) return;
  const std::int32_t limit = c.player.getSwfVersion() > 8 ? kRemoveLimitSwf9 : kRemoveLimitSwf8;
  const std::int32_t depth = c.object->m_depth;
  if (depth < kScriptDepthOffset || depth >= limit) return;
  DisplayList::removeObject(c.player, c.object->parent(), depth, nullptr);
}

void nextFreeDepth(ClipCall& c) {
  // In 64 bits: a clip waiting for its unload event sits at -1 - depth,
  // which may be the lowest int32.
  std::int64_t highest = -1;
  for (SObject* child = c.object->firstChild(); child != nullptr; child = child->nextSibling())
    if (child->m_depth <= kMaxScriptDisplayDepth)
      highest = std::max(highest, std::int64_t(child->m_depth) - kScriptDepthOffset);
  c.setNumber(double(std::max<std::int64_t>(0, highest + 1)));
}

void clipAtDepth(ClipCall& c) {
  if (c.call.argc < 1 || c.call.argv[0].unwrapped().isUndefined()) return;
  const std::int32_t depth = wrapAdd(c.integer(0), kScriptDepthOffset);
  if (depth > kMaxScriptDisplayDepth || c.refresh() == nullptr) return;
  SObject* child = c.object->firstChild();
  while (child != nullptr && child->m_depth != depth) child = child->nextSibling();
  if (child == nullptr || child->thread() == nullptr || child->thread()->rootObject() != child) return;
  ScriptThread* timeline = child->thread();
  OlderScriptModel* model = c.player.model();
  ScriptObjectBase* object = model != nullptr ? model->findClipObject(c.player, timeline) : nullptr;
  if (object != nullptr) {
    ScriptSecurityContext* current = c.player.m_currentSecurityContext;
    if (!ScriptSecurityContext::sameOrSameDomain(current, object->getSecurityContext()) &&
        !c.player.mayAccessObject(object, 0))
      return;
  }
  c.call.result.setClip(timeline, c.player);
}

// A pixel snapping name: "auto" 2, "always" 1, "never" 0 (case matters);
// any other text 2.
std::int32_t pixelSnappingMode(CorePlayer& player, const ScriptAtom& value) {
  SpraxString text;
  player.toSpraxString(value, text);
  const char* name = text.c_str() != nullptr ? text.c_str() : "";
  if (std::strcmp(name, "always") == 0) return BitmapDataRef::kSnapAlways;
  if (std::strcmp(name, "never") == 0) return BitmapDataRef::kSnapNever;
  return BitmapDataRef::kSnapAuto;
}

// Shows a bitmap in a new object at the depth under the clip, replacing
// what was there. The record made for it is the placed object's and goes
// with it; through it the object redraws when the pixels change.
void attachBitmapClip(ClipCall& c) {
  NativeCallInfo& call = c.call;
  call.result.setUndefined();
  if (call.argc < 2) return;
  // Every argument is converted before the bitmap and the clip are read:
  // a valueOf or toString may dispose the one or remove the other.
  const std::int32_t depth = wrapAdd(c.integer(1), kScriptDepthOffset);
  const std::int32_t snapping = call.argc >= 3 ? pixelSnappingMode(c.player, call.argv[2]) : BitmapDataRef::kSnapAuto;
  const bool smoothing = call.argc >= 4 && c.boolean(3);
  if (depth < 0 || c.refresh() == nullptr) return;
  BitmapDataSurface* surface = valueToBitmapSurface(call, call.argv[0], false);
  if (shownBitmapOf(surface) == nullptr) return;
  // The record names the movie of the clip that holds the object, not the
  // calling one: code of another movie (a level that unloads later) would
  // leave the record naming a freed movie while the object still shows.
  ScriptPlayer* movie = c.thread->m_player;
  auto* character = new SCharacter(movie, kAttachedBitmapId, kCharBitmapImage, kAttachedBitmapTag);
  character->flags |= SCharacter::kOwnsObject;
  character->bounds = {0, wrapMul(surface->getWidth(), 20), 0, wrapMul(surface->getHeight(), 20)};
  character->edgeBounds = character->bounds;
  // The record takes its reference now: the unload of what the depth held
  // may run script that drops the bitmap's others.
  auto* ref = new BitmapDataRef(surface);
  ref->attach(nullptr);
  ref->pixelSnapping = snapping;
  ref->smoothing = smoothing ? 1 : 0;
  character->typeData.object = ref;
  PlaceInfo info;
  matrixSetIdentity(info.matrix, c.player.usesSwf8Rules());
  info.colorTransform.setIdentity();
  info.flags = PlaceInfo::kHasCharacter | PlaceInfo::kHasName | PlaceInfo::kPlacedByScript;
  info.character = character;
  info.depth = depth;
  info.blendMode = SObjectExtra::kBlendNormal;
  DisplayList::removeObject(c.player, c.object, depth, nullptr);
  // The removed object's unload may have taken the clip with it.
  SObject* placed = c.refresh() != nullptr ? DisplayList::placeObject(c.player, c.object, info) : nullptr;
  if (placed == nullptr) {
    character->freeData();
    delete character;
    return;
  }
  placed->m_flags |= SObject::kOwnsCharacter;
  ref->attach(placed);
  c.player.m_surfacesInUse = true;
}

// ---- display properties ----

void cacheAsBitmap(ClipCall& c, bool set) {
  coreplayer::Surface& surface = c.object->ensureDrawSurface();
  if (!set) {
    constexpr std::uint32_t kCaching = coreplayer::Surface::kModeCacheAsBitmap | coreplayer::Surface::kModeFilters;
    c.setBoolean((surface.m_state.mode & kCaching) != 0);
    return;
  }
  if (c.call.argc < 1) return;
  const bool on = c.boolean(0);
  const bool was = (surface.m_state.mode & coreplayer::Surface::kModeCacheAsBitmap) != 0;
  if (on != was) {
    c.object->setCacheAsBitmap(on);
    if (on) c.player.m_surfacesInUse = true;
    surface.m_redrawAll = true;
  }
  finishDisplayChange(*c.object, on != was);
}

void opaqueBackground(ClipCall& c, bool set) {
  coreplayer::Surface& surface = c.object->ensureDrawSurface();
  if (!set) {
    if (surface.m_state.mode & coreplayer::Surface::kModeOpaqueBackground)
      c.setNumber(surface.m_state.background & 0xFFFFFF);
    return;
  }
  if (c.call.argc >= 1 && isNumericValue(c.call.argv[0])) {
    c.player.m_surfacesInUse = true;
    c.object->setOpaqueBackground(true, std::uint32_t(c.integer(0)) & 0xFFFFFF);
  } else {
    c.object->setOpaqueBackground(false, 0);
  }
  surface.m_redrawAll = true;
  finishDisplayChange(*c.object);
}

void scrollRect(ClipCall& c, bool set) {
  coreplayer::Surface& surface = c.object->ensureDrawSurface();
  const coreplayer::SurfaceState& state = surface.m_state;
  if (!set) {
    c.call.result.setUndefined();
    if (state.mode & coreplayer::Surface::kModeScrollRect)
      newScriptRectangle(c.call, vmpi::armDiv(state.scrollX, 20), vmpi::armDiv(state.scrollY, 20),
                         vmpi::armDiv(state.scrollWidth, 20), vmpi::armDiv(state.scrollHeight, 20));
    return;
  }
  if (c.call.argc < 1 || c.call.argv[0].unwrapped().object() == nullptr) {
    c.object->setScrollRect(nullptr);
    surface.m_redrawAll = true;
    finishDisplayChange(*c.object);
    return;
  }
  c.player.m_surfacesInUse = true;
  surface.m_state.mode |= coreplayer::Surface::kModeScrollRect;
  SRECT pixels;
  // A member missing ends the setter with the flag set over the previous
  // rectangle, nothing redrawn.
  if (!readScriptRectangle(c.player, c.call.argv[0], pixels) || c.refresh() == nullptr) return;
  coreplayer::Surface& drawSurface = c.object->ensureDrawSurface();
  const std::int32_t width = wrapSub(pixels.xmax, pixels.xmin);
  const std::int32_t height = wrapSub(pixels.ymax, pixels.ymin);
  const std::int32_t x = wrapMul(pixels.xmin, 20);
  const std::int32_t y = wrapMul(pixels.ymin, 20);
  const SRECT twips{x, wrapAdd(x, wrapMul(width, 20)), y, wrapAdd(y, wrapMul(height, 20))};
  c.object->setScrollRect(&twips);
  drawSurface.m_redrawAll = true;
  finishDisplayChange(*c.object);
}

void filters(ClipCall& c, bool set) {
  if (!set) {
    coreplayer::Surface* surface = c.object->drawSurface();
    if (surface == nullptr) {
      c.call.result.setNewArray(c.player);
      return;
    }
    toScriptArray(c.call.result, surface->m_filters, c.player, c.player.m_currentSecurityContext);
    return;
  }
  if (c.call.argc < 1) return;
  coreplayer::Surface& surface = c.object->ensureDrawSurface();
  c.player.m_surfacesInUse = true;
  SurfaceFilterList list;
  setFromScriptArray(list, c.call.argv[0]);
  c.object->setFilters(list);
  surface.m_flags |= coreplayer::Surface::kRefilter;
  finishDisplayChange(*c.object);
}

void transformGetter(ClipCall& c) {
  c.call.result.setUndefined();
  ScriptAtom self = callThisValue(c.call);
  newScriptObjectOfClass(c.call, "sprax.geom.Transform", &self, 1);
}

// The matrix and colour transform of the clip a transform object was made
// for become the receiver's.
void transformSetter(ClipCall& c) {
  if (c.call.argc < 1) return;
  SObject* source = transformSourceClip(c.call.argv[0]);
  if (source == nullptr) return;
  const MATRIX matrix = source->m_matrix;
  const ColorTransform colorTransform = source->extra().colorTransform;
  c.object->setMatrix(matrix);
  static_cast<void>(c.object->setColorTransform(colorTransform));
  finishDisplayChange(*c.object);
}

void blendMode(ClipCall& c, bool set) {
  if (!set) {
    const std::uint32_t mode = c.object->extra().blendMode;
    if (mode >= 1 && mode <= 14) c.call.result.setString(c.player, blendModeName(mode), c.player.getSwfVersion());
    return;
  }
  std::uint8_t mode = 0;
  if (!parseBlendMode(c.player, c.call.argv[0], mode)) return;
  if (mode != c.object->extra().blendMode) {
    c.object->setBlendMode(std::uint8_t(mode));
    c.object->invalidate(SObject::kContentChanged);
    if (c.object->drawSurface() != nullptr && (c.object->drawSurface()->m_state.mode & coreplayer::Surface::kModeUsed))
      c.object->m_flags |= SObject::kSurfaceRerender;
  }
  finishDisplayChange(*c.object, false);
}

void tabIndex(ClipCall& c, bool set) {
  if (!set) {
    const std::int32_t index = c.object->extra().tabIndex;
    if (index != SObjectExtra::kNoTabIndex) c.setNumber(index);
    return;
  }
  if (c.call.argc < 1) return;
  if (isNullOrUndefined(c.call.argv[0])) {
    c.object->clearTabIndex();
    return;
  }
  const double v = c.number(0);
  if (c.refresh() == nullptr) return;
  c.object->setTabIndex(std::isnan(v) ? 0 : vmpi::armToInt32(v));
}

void rootLock(ClipCall& c, bool set) {
  if (!set) {
    c.setBoolean((c.object->m_flags & kRootLockFlag) != 0);
    return;
  }
  if (c.call.argc < 1) return;
  if (c.boolean(0))
    c.object->m_flags |= kRootLockFlag;
  else
    c.object->m_flags &= ~kRootLockFlag;
}

// ---- sound ----

constexpr std::uint8_t kAudioMessageType = 8;

// Tells the timeline's audio source (if any) that the attachment changed:
// an empty audio message on stream 0.
void sendAudioNotice(ScriptThread& timeline) {
  VLMessage* message = VLMessage::create(0);
  message->setType(kAudioMessageType);
  message->setTimestamp(std::uint32_t(getMillisecondClock()));
  message->setStreamId(0);
  timeline.queueAudioMessage(AudioMessagePtr(message, &VLMessage::deleteMessage));
}

// An audio source object replaces the attached source (the same one again
// changes nothing); an object of another kind changes nothing; any other
// value detaches the attached source.
void attachAudio(ClipCall& c) {
  if (c.call.argc < 1) return;
  ScriptThread& timeline = *c.thread;
  if (ScriptObjectBase* object = c.call.argv[0].unwrapped().object()) {
    if (object->m_nativeKind != ScriptObjectBase::kKindAudioSource || object->nativeData() == nullptr) return;
    auto* source = static_cast<AudioSource*>(object->nativeData());
    if (source == timeline.m_audioSource) return;
    if (AudioSource* previous = timeline.m_audioSource) previous->detach(&timeline);
    timeline.m_audioSource = source;
    source->attach(&timeline, &timeline.m_audioSource, c.player.getSwfVersion() > 7);
  } else {
    AudioSource* previous = timeline.m_audioSource;
    if (previous == nullptr) return;
    previous->detach(&timeline);
    timeline.m_audioSource = nullptr;
  }
  sendAudioNotice(timeline);
}

bool needsObject(std::int32_t index) {
  switch (index) {
    case 10: case 22: case 23: case 200: case 201: case 300: case 301: case 401: case 402: case 403: case 404:
    case 405: case 406: case 417: case 418: case 419: case 420: case 500: case 501: case 503: case 20: case 25:
      return true;
    default: return false;
  }
}

}  // namespace

double timelineBytesTotal(const ScriptThread& thread) {
  const ScriptPlayer* movie = thread.m_player;
  if (movie == nullptr) return 0;
  if (&thread == static_cast<const ScriptThread*>(movie) || holdsLoadedImage(*movie)) return scriptBytesTotal(*movie);
  const SObject* object = thread.rootObject();
  const SCharacter* character = object != nullptr ? object->m_character : nullptr;
  return character != nullptr && character->type == kCharSprite ? character->typeData.sprite.byteCount : 0;
}

// A movie's root timeline counts the bytes its movie holds; a nested
// clip's timeline the bytes of its sprite it may read.
double timelineBytesLoaded(const ScriptThread& thread) {
  const ScriptPlayer* movie = thread.m_player;
  if (movie == nullptr) return 0;
  if (&thread == static_cast<const ScriptThread*>(movie) || holdsLoadedImage(*movie)) return scriptBytesLoaded(*movie);
  return std::max(thread.m_scriptLength, 0);
}

void movieClipNatives(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  ScriptThread* thread = call.thisObject != nullptr ? call.thisObject->getThread() : nullptr;
  ClipCall c{call, *player, thread, thread != nullptr ? thread->rootObject() : nullptr};
  const std::int32_t index = call.methodIndex;
  // Natives that find their clip by the receiver's target path.
  switch (index) {
    case 1: exchangeDepth(c); return;
    case 2: convertClipPoint(call, false); return;
    case 3: convertClipPoint(call, true); return;
    case 4: hitTest(c); return;
    case 5: newClipBoundsObject(call, false); return;
    case 26: newClipBoundsObject(call, true); return;
    case 21: stopDrag(*player); return;
    default: break;
  }
  if (thread == nullptr) return;
  if (needsObject(index) && c.object == nullptr) return;
  switch (index) {
    case 0: createChildClip(call, true, thread); return;
    case 6: bytesTotal(c); return;
    case 7: bytesLoaded(c); return;
    case 8: attachAudio(c); return;
    case 10: c.setNumber(c.object->m_depth - double(kScriptDepthOffset)); return;
    case 11: assignMask(c); return;
    case 12: case 13: case 14: case 15: case 16: case 17: timelineControl(c, index); return;
    case 18: cloneClip(c); return;
    case 19: removeClip(c); return;
    case 20: clipStartDrag(c); return;
    case 22: nextFreeDepth(c); return;
    case 23: clipAtDepth(c); return;
    case 24: clipSwfVersion(c); return;
    case 25: attachBitmapClip(c); return;
    case 200: case 201: tabIndex(c, index == 201); return;
    case 300: case 301: rootLock(c, index == 301); return;
    case 401: case 402: cacheAsBitmap(c, index == 402); return;
    case 403: case 404: opaqueBackground(c, index == 404); return;
    case 405: case 406: scrollRect(c, index == 406); return;
    case 417: case 418: filters(c, index == 418); return;
    case 419: transformGetter(c); return;
    case 420: transformSetter(c); return;
    case 500: blendMode(c, false); return;
    case 501: if (call.argc >= 1) blendMode(c, true); return;
    case 503: c.object->setChildRenderFlag(call.argc >= 1 && c.boolean(0)); return;
    default: return;
  }
}
