// text/fields/text_s_object.cpp: the text-line node's bounds.
#include "text/fields/text_s_object.h"

#include <algorithm>
#include <cmath>

#include "player/core/core_player.h"
#include "player/swf/s_character.h"
#include "text/engine/font/font_file.h"
#include "text/engine/layout/line_breaks.h"
#include "text/engine/layout/line_iterator.h"

namespace {

struct BoundsWalk {
  vqt::LineGlyphVisitor visitor;  // first: the callback casts back
  bool inRun = false, any = false;
  VQT_FCM_Font_* font = nullptr;
  std::int32_t size = 0, rotation = 0;
  std::int64_t runX0 = 0, runY0 = 0, runX1 = 0, runY1 = 0;
  std::int64_t ux0 = 0, uy0 = 0, ux1 = 0, uy1 = 0;

  void closeRun() {
    if (!inRun) return;
    inRun = false;
    const VQT_BBox box = fontGetBBox(font);
    const std::int32_t units = fontGetUnitsPerEm(font);
    auto scale = [&](std::int32_t v) -> std::int64_t {
      return units > 0 ? fixMulDiv(v, size, units) : 0;  // v * 2048 * size / (units * 2048)
    };
    const std::int64_t xMin = scale(box.xMin), yMin = scale(box.yMin), xMax = scale(box.xMax), yMax = scale(box.yMax);
    std::int64_t x0 = runX0, y0 = runY0, x1 = runX1, y1 = runY1;
    switch (rotation) {
      case 1: x0 -= yMax; y0 += xMin; x1 -= yMin; y1 += xMax; break;
      case 2: x0 -= xMax; y0 -= yMax; x1 -= xMin; y1 -= yMin; break;
      case 3: x0 += yMin; y0 -= xMax; x1 += yMax; y1 -= xMin; break;
      default: x0 += xMin; y0 += yMin; x1 += xMax; y1 += yMax; break;
    }
    if (!any) {
      ux0 = x0; uy0 = y0; ux1 = x1; uy1 = y1;
      any = true;
    } else {
      ux0 = std::min(ux0, x0); uy0 = std::min(uy0, y0); ux1 = std::max(ux1, x1); uy1 = std::max(uy1, y1);
    }
  }

  static std::int32_t glyph(vqt::LineGlyphVisitor* v, std::int32_t, std::uint32_t, std::int32_t x, std::int32_t y,
                            std::int32_t runFlags) {
    auto* self = reinterpret_cast<BoundsWalk*>(v);
    if ((runFlags & vqt::kRunStarts) != 0) self->closeRun();
    if ((runFlags & vqt::kRunChanged) != 0 || !self->inRun) {
      self->font = static_cast<VQT_FCM_Font_*>(glyphRecordsPointer(v->records, v->state->font));
      self->size = v->state->size;
      self->rotation = addTextRotations(v->rotation, v->state->rotation);
    }
    if (!self->inRun) {
      self->inRun = true;
      self->runX0 = self->runX1 = x;
      self->runY0 = self->runY1 = y;
    } else {
      self->runX0 = std::min<std::int64_t>(self->runX0, x);
      self->runY0 = std::min<std::int64_t>(self->runY0, y);
      self->runX1 = std::max<std::int64_t>(self->runX1, x);
      self->runY1 = std::max<std::int64_t>(self->runY1, y);
    }
    return 1;
  }
};

std::int32_t twipsFloor(double v) { return std::int32_t(std::clamp(std::floor(v), -1e9, 1e9)); }
std::int32_t twipsCeil(double v) { return std::int32_t(std::clamp(std::ceil(v), -1e9, 1e9)); }

}  // namespace

TextSObject::TextSObject(CorePlayer& player, const SRECT& lineRect, std::shared_ptr<vqt::LineIterator> line)
    : SObject(player) {
  m_characterType = kCharTextLine;
  matrixSetIdentity(m_matrix, player.usesSwf8Rules());
  m_flags |= kVisible;
  m_xScale = m_yScale = 100.0;
  rectSetEmpty(m_deviceBounds);
  setLine(lineRect, std::move(line));
}

TextSObject::~TextSObject() = default;

void TextSObject::getLocalBounds(bool, SRECT& out) { out = m_glyphBounds; }

void TextSObject::computeDeviceBounds(const MATRIX& m, SRECT& out) {
  if (rectIsEmpty(m_glyphBounds)) {
    rectSetEmpty(out);
    return;
  }
  matrixTransformRect(m, m_glyphBounds, out);
}

void TextSObject::setLine(const SRECT& lineRect, std::shared_ptr<vqt::LineIterator> line) {
  m_lineRect = lineRect;
  m_line = std::move(line);
  computeBounds();
}

void TextSObject::computeBounds() {
  rectSetEmpty(m_glyphBounds);
  if (m_line == nullptr || m_line->records == nullptr) return;
  BoundsWalk walk;
  walk.visitor.glyphCallback = &BoundsWalk::glyph;
  walk.visitor.clusterCallback = vqt::continueWalk;
  const std::int32_t done =
      vqt::forEachLineGlyph(m_line.get(), &walk.visitor, vqt::kWalkDeviceGlyphs | vqt::kWalkEmbeddedGlyphs);
  walk.closeRun();
  if (done < 0 || !walk.any) return;
  constexpr double k = 20.0 / 2048.0;
  m_glyphBounds.xmin = twipsFloor(double(walk.ux0) * k);
  m_glyphBounds.ymin = twipsFloor(double(-walk.uy1) * k);
  m_glyphBounds.xmax = twipsCeil(double(walk.ux1 + 2048) * k);
  m_glyphBounds.ymax = twipsCeil(double(2048 - walk.uy0) * k);
}

std::uint64_t TextSObject::getMemorySize() {
  std::uint64_t size = sizeof(TextSObject);
  if (m_line != nullptr) size += m_line->recordsSize();
  return size;
}
