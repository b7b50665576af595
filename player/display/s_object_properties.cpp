// player/display/s_object_properties.cpp: the setters of the properties kept
// in a display object's extra record. Each compares first and writes
// nothing for the stored value; otherwise an object still sharing the
// player's default record gets a private copy of the defaults first.
#include "player/display/s_object.h"

#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/csm_settings.h"
#include "player/display/display_object_hooks.h"
#include "player/display/object_media.h"
#include "player/swf/s_character.h"
#include "render/surface/cached_surface.h"
#include "render/surface/sub_disp.h"

namespace {

// The copy-on-write store of a plain field of the extra record.
template <typename T>
void storeExtraField(SObject& object, T SObjectExtra::*field, T value) {
  if (object.extra().*field == value) return;
  object.makeExtraPrivate();
  object.m_extra.get()->*field = value;
}

}  // namespace

void SObject::makeExtraPrivate() {
  if (hasPrivateExtra()) return;
  m_extra = new (m_player->m_gc) SObjectExtra();
}

void SObject::setTimelineFirstChild(SObject* object) {
  if (m_extra->timelineFirstChild == object) return;
  makeExtraPrivate();
  m_extra->timelineFirstChild = object;
}

void SObject::setMaskPartner(SObject* object) {
  if (m_extra->maskPartner == object) return;
  makeExtraPrivate();
  m_extra->maskPartner = object;
}

void SObject::setOwnedString(char* text) { storeExtraField(*this, &SObjectExtra::ownedString, text); }

void SObject::setLinkedDisplayObject(Vxgc::RCObject* object) {
  if (m_extra->linkedDisplayObject == object) return;
  makeExtraPrivate();
  Vxgc::GC::writeBarrierRC(&m_extra->linkedDisplayObject, object);
}

void SObject::setTextField(DisplayTextField* textField) {
  if (m_extra->textField == textField) return;
  makeExtraPrivate();
  m_extra->textField = textField;
  // Text fields on a stage make its renders open the device-text scope.
  if (textField != nullptr && (m_characterType == kCharEditText || m_characterType == kCharTextLine)) {
    if (DisplayList* displayList = getDisplayList()) displayList->noteTextFieldAttached();
  }
}

void SObject::setSurfaceRef(SubDisp* surface) {
  if (m_extra->bitmapSurface == surface) return;
  makeExtraPrivate();
  VuzuverUZ::storeCounted(m_extra->bitmapSurface, surface);
}

void SObject::setCacheAsBitmapMatrix(const MATRIX* matrix) {
  CacheAsBitmapMatrixRecord* record = m_extra->cacheAsBitmapMatrix;
  if (matrix == nullptr) {
    if (record == nullptr) return;
    if (record->registered && getDisplayObject() != nullptr) {
      DisplayList* displayList = getDisplayList();
      if (displayList == nullptr) displayList = static_cast<DisplayList*>(m_player->m_displayList);
      if (displayList != nullptr) displayList->removeCachedMatrixObject(*this);
    }
    delete record;
    m_extra->cacheAsBitmapMatrix = nullptr;
    return;
  }
  MATRIX m = *matrix;
  matrixToFloat(m);
  if (record == nullptr) {
    makeExtraPrivate();
    record = new CacheAsBitmapMatrixRecord();
    m_extra->cacheAsBitmapMatrix = record;
  }
  record->matrix = m;
  if (m_extra->bitmapSurface != nullptr) {
    invalidate(kContentChanged);
    drawSurface()->m_redrawAll = true;
  }
  if (!record->registered && getDisplayObject() != nullptr) {
    if (DisplayList* displayList = getDisplayList()) {
      displayList->addCachedMatrixObject(*this);
      record->registered = true;
    }
  }
}

void SObject::setMatrix3DObject(Vxgc::RCObject* object) {
  if (m_extra->matrix3DObject == object) return;
  makeExtraPrivate();
  Vxgc::GC::writeBarrierRC(&m_extra->matrix3DObject, object);
}

void SObject::setDrawingCommands(DrawingCommandList* list) {
  storeExtraField(*this, &SObjectExtra::drawingCommands, list);
}

void SObject::setVideoFrameBitmap(SBitmapCore* bitmap) {
  storeExtraField(*this, &SObjectExtra::videoFrameBitmap, bitmap);
}

void SObject::setCSMSettings(CSMSettings* settings) { storeExtraField(*this, &SObjectExtra::csmSettings, settings); }

void SObject::setTextSelectionRecord(TextSelectionRecord* record) {
  storeExtraField(*this, &SObjectExtra::textSelection, record);
}

CSMSettings* SObject::getCSMSettings() {
  if (CSMSettings* settings = m_extra->csmSettings) return settings;
  std::int32_t length = 0;
  const std::uint8_t* body = m_character != nullptr ? CSMSettings::bodyOf(*m_character, length) : nullptr;
  CSMSettings* settings = CSMSettings::readFromSWF(body, length, this, m_character != nullptr ? m_character->id : 0);
  setCSMSettings(settings);
  return settings;
}

void SObject::releaseTextRenderingSettings() {
  // Set only on a private record: the shared one holds none.
  if (CSMSettings* settings = m_extra->csmSettings) {
    m_extra->csmSettings = nullptr;
    delete settings;
  }
}

void SObject::clearTextSelection() {
  if (TextSelectionRecord* record = m_extra->textSelection) {
    m_extra->textSelection = nullptr;
    freeTextSelectionRecord(record);
  }
}

void SObject::setVideoDecoder(VideoDecompressor* decoder) {
  VideoDecompressor* old = m_extra->videoDecoder;
  if (old == decoder) return;
  makeExtraPrivate();
  if (decoder != nullptr) decoder->addRef();
  m_extra->videoDecoder = decoder;
  if (old != nullptr) old->release();
}

void SObject::setBlendShader(BlendShader* shader) { storeExtraField(*this, &SObjectExtra::blendShader, shader); }

void SObject::releaseBlendShader() {
  if (BlendShader* shader = m_extra->blendShader) {
    m_extra->blendShader = nullptr;
    shader->returnToCache();
  }
}

void SObject::setTabIndex(std::int32_t index) { storeExtraField(*this, &SObjectExtra::tabIndex, index); }

int SObject::setColorTransform(const ColorTransform& cx) {
  if (m_extra->colorTransform.equals(cx)) return 1;
  makeExtraPrivate();
  m_extra->colorTransform = cx;
  return 0;
}

void SObject::setScalingGrid(const SRECT& grid) {
  const SRECT& stored = m_extra->scalingGrid;
  if (stored.xmin == grid.xmin && stored.xmax == grid.xmax && stored.ymin == grid.ymin && stored.ymax == grid.ymax) {
    return;
  }
  makeExtraPrivate();
  m_extra->scalingGrid = grid;
}

void SObject::setVideoFrameNumber(std::uint16_t frame) { storeExtraField(*this, &SObjectExtra::videoFrameNumber, frame); }

void SObject::setClipDepth(std::int16_t depth) { storeExtraField(*this, &SObjectExtra::clipDepth, depth); }

void SObject::setBlendMode(std::uint8_t mode) {
  if (m_extra->blendMode == mode) return;
  storeExtraField(*this, &SObjectExtra::blendMode, mode);
  // Composited from its surface it shows in the surface's whole area,
  // past its drawing's box (a filter's reach): all of it is repainted.
  if (drawSurface() != nullptr) m_flags |= kSurfaceRerender;
}

void SObject::setFocusRect(std::uint8_t value) { storeExtraField(*this, &SObjectExtra::focusRect, value); }

void SObject::setRatio(std::int16_t ratio) { storeExtraField(*this, &SObjectExtra::ratio, ratio); }

void SObject::setScriptPositioned(std::uint8_t value) { storeExtraField(*this, &SObjectExtra::scriptPositioned, value); }

void SObject::setChildRenderFlag(bool on) {
  storeExtraField(*this, &SObjectExtra::childRenderFlag, std::uint8_t(on ? 1 : 0));
}

int SObject::setMask(SObject* mask) {
  if (mask == this) return 1;
  // An object composited from its cache is hidden as a mask and shown
  // again after, in the area the update pass keeps for the cache, which
  // that pass sees no reason to repaint: the area is queued here.
  const auto setMaskRole = [](SObject& object, bool isMask) {
    if (((object.m_flags & kIsMask) != 0) == isMask) return;
    if (object.getDisplayList() != nullptr) object.queueDrawnArea();
    object.m_flags = isMask ? object.m_flags | kIsMask : object.m_flags & ~kIsMask;
  };
  // A cached object draws its mask into its cache: a mask set, cleared or
  // taken away draws the cache again (the mask's own change marks reach it
  // only while no earlier change marked the mask).
  const auto redrawCache = [](SObject& object) {
    if (coreplayer::Surface* cache = object.drawSurface()) cache->m_flags |= coreplayer::Surface::kRedrawRequested;
  };
  redrawCache(*this);
  if (SObject* oldMask = m_extra->maskPartner) {
    // This object was the mask: its partner is drawn without it.
    if (m_flags & kIsMask) redrawCache(*oldMask);
    oldMask->setMaskPartner(nullptr);
    setMaskRole(*oldMask, false);
    oldMask->invalidate(kContentChanged);
  }
  setMaskPartner(nullptr);
  setMaskRole(*this, false);
  setClipDepth(0);
  if (mask != nullptr) {
    if (SObject* previous = mask->m_extra->maskPartner) {
      // The new mask loses the mask it had: its cache drew that one in.
      if (!(mask->m_flags & kIsMask)) redrawCache(*mask);
      previous->setMaskPartner(nullptr);
      setMaskRole(*previous, false);
      redrawCache(*previous);
      previous->invalidate(kContentChanged);
    }
    mask->setMaskPartner(this);
    setMaskRole(*mask, true);
    mask->setClipDepth(0);
    mask->invalidate(kContentChanged);
  }
  setMaskPartner(mask);
  m_flags &= ~kIsMask;
  setClipDepth(0);
  invalidate(kContentChanged);
  return 1;
}
