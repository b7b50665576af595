// text/device/text_device.cpp: the device's levels and modes, metrics,
// glyph lookup, colour cache, stroker and box drawing.
#include "text/device/text_device.h"

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/drawing_builder.h"
#include "player/display/s_object.h"
#include "player/display/stroke_builder.h"
#include "player/swf/font_tags.h"
#include "player/swf/s_character.h"
#include "render/raster/r_color.h"
#include "render/raster/rasterizer.h"

namespace {

// The bytes are taken from the last to the first, so the first byte ends up lowest: 0x34 0x12 with
// width 2 gives 0x12, then 0x1234. No bounds are checked here; the caller must know that width
// bytes can be read.
std::uint32_t readLittle(const std::uint8_t* p, std::int32_t width) {
  std::uint32_t v = 0;
  for (std::int32_t i = width - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

constexpr std::uint32_t kAsciiCodes = 128;

// Binary search of a code table of count codes of width bytes; 0xFFFF when
// the code is not found.
std::uint16_t searchCodeTable(const std::uint8_t* table, std::int32_t count, std::int32_t width, std::uint32_t code) {
  // Both bounds are inclusive and the codes must ascend. A count of 0 makes hi -1, so the loop is
  // skipped and nothing is read.
  std::int32_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    const std::int32_t mid = (lo + hi) / 2;
    const std::uint32_t entry = readLittle(table + std::int64_t(mid) * width, width);
    if (entry == code) return std::uint16_t(mid);
    if (code < entry)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 0xFFFF;
}

// The result is packed without clamping, so it relies on applyToRGBI leaving each channel within 8
// bits.
std::uint32_t transformedColor(const ColorTransform& cx, std::uint32_t argb) {
  if (cx.flags == 0) return argb;
  // RGBI lists its channels blue, green, red, alpha, the reverse of how 0xAARRGGBB reads.
  RGBI c{std::uint16_t(argb & 0xFF), std::uint16_t(argb >> 8 & 0xFF), std::uint16_t(argb >> 16 & 0xFF),
         std::uint16_t(argb >> 24)};
  cx.applyToRGBI(&c, 1);
  return std::uint32_t(c.alpha) << 24 | std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
}

}  // namespace

EDevice::EDevice() { rectSetHuge(m_clip); }

EDevice::~EDevice() { delete m_stroker; }

std::int32_t EDevice::contentVersion() { return m_owner != nullptr ? m_owner->getContentVersion() : 10; }

void EDevice::attach(const EDeviceTarget* target) {
  if (target != nullptr) {
    m_canvas = target->canvas;
    setClip(target->clip);
  }
  // Only the step from 0 to 1 chooses the mode. An inner level keeps it, even if the owner's flags
  // have changed since.
  if (++m_nesting != 1) return;
  // Embedded text becomes edges in the owner's lists, so the platform's drawing is not begun for
  // it.
  if (m_owner != nullptr && (m_owner->fieldFlags() & EDeviceOwner::kEmbedFonts) != 0) {
    m_mode = kEmbeddedFonts;
    return;
  }
  // The mode is set before beginDraw, so an override already sees kDeviceFonts.
  m_mode = kDeviceFonts;
  beginDraw(target);
}

// With two levels open, the first call goes from 2 to 1 and returns false, the second reaches 0
// and returns true. Neither endDraw nor reset is called here; the mode stays as it was.
bool EDevice::detach() {
  if (m_nesting <= 0) return false;
  return --m_nesting == 0;
}

// The nesting count, the clip and the stroker are kept. Clearing m_formatSelected makes the next
// drawing select its format afresh.
void EDevice::reset() {
  m_canvas = nullptr;
  m_formatSelected = false;
  m_mode = kIdle;
}

void EDevice::setClip(const SRECT* clip) {
  if (clip != nullptr)
    m_clip = *clip;
  else
    rectSetHuge(m_clip);
}

void EDevice::getMetrics(std::int32_t* ascent, std::int32_t* descent, std::int32_t* aveCharWidth) {
  if (m_mode == kDeviceFonts) {
    getFontMetrics(ascent, descent, aveCharWidth);
    return;
  }
  // When idle the three outputs are left untouched, so a caller can't count on them being set.
  if (m_mode != kEmbeddedFonts) return;
  std::int32_t codeTable = 0;
  SCharacter* font = findEmbeddedFont(&codeTable);
  const FontCharacterObject* f = font != nullptr ? fontCharacterData(*font) : nullptr;
  // The layout's ascent and descent follow the code table; a font whose
  // data ends before them measures as none.
  const std::int64_t at = f != nullptr
                              ? std::int64_t(codeTable) + std::int64_t(f->glyphCount) *
                                                              ((f->fontFlags & FontCharacterObject::kWideCodes) ? 2 : 1)
                              : 0;
  // Ascent and descent take two bytes each. With a code table at 100 and 50 two-byte codes they
  // begin at 200, and the data must be at least 204 bytes long.
  if (f == nullptr || !font->hasData() || at + 4 > font->dataLength) {
    *ascent = *descent = *aveCharWidth = 0;
    return;
  }
  // Fonts of tag 75 use units 20 times finer than the others. A height of 240 and a stored ascent
  // of 18432 give 240 * 18432 / 20480 = 216.
  const std::int64_t units = font->tagCode == 75 ? 20480 : 1024;
  // The font height may be negative, so its size is taken. 64 bits keep the products below from
  // overflowing.
  const std::int64_t h = std::abs(std::int64_t(getFontHeight()));
  *ascent = std::int32_t(h * readLittle(font->data + at, 2) / units);
  *descent = std::int32_t(h * readLittle(font->data + at + 2, 2) / units);
  *aveCharWidth = (*ascent + *descent) / 2;
}

bool EDevice::isSpace(std::uint32_t code) {
  // The zero-width U+200B and U+FEFF count as spaces; tab and line breaks do not.
  return code == 0x20 || code == 0xA0 || (code >= 0x2000 && code <= 0x200B) || code == 0x202F || code == 0x205F ||
         code == 0x3000 || code == 0xFEFF;
}

std::uint16_t EDevice::glyphIndex(const SCharacter* font, std::int32_t codeTableOffset, std::uint32_t code) {
  if (font == nullptr || font->tagCode == SCharacter::kOutlineFontTag) return 0xFFFF;
  FontCharacterObject* f = fontCharacterData(*font);
  if (f == nullptr || f->glyphCount == 0 || !font->hasData() || codeTableOffset < 0) return 0xFFFF;
  const bool wide = (f->fontFlags & FontCharacterObject::kWideCodes) != 0;
  const std::int32_t width = wide ? 2 : 1;
  // The whole table must lie inside the font's data.
  if (std::int64_t(codeTableOffset) + std::int64_t(f->glyphCount) * width > font->dataLength) return 0xFFFF;
  // A table of one-byte codes can't hold a code above 0xFF, so no search is needed.
  if (!wide && code > 0xFF) return 0xFFFF;
  const std::uint8_t* table = font->data + codeTableOffset;
  const std::int32_t count = f->glyphCount;
  if (code >= kAsciiCodes) return searchCodeTable(table, count, width, code);
  // Text is mostly ASCII: those codes' answers are searched once per table.
  if (f->asciiGlyphs == nullptr || f->asciiTable != table || f->asciiCount != count || f->asciiWide != wide) {
    // The array belongs to the font's data and is refilled in place when the table, its count or
    // its code width differs from the last fill.
    if (f->asciiGlyphs == nullptr) f->asciiGlyphs = std::make_unique<std::uint16_t[]>(kAsciiCodes);
    for (std::uint32_t c = 0; c < kAsciiCodes; ++c) f->asciiGlyphs[c] = searchCodeTable(table, count, width, c);
    f->asciiTable = table;
    f->asciiCount = count;
    f->asciiWide = wide;
  }
  // Codes the font lacks were stored as 0xFFFF, so misses are answered from the array too.
  return f->asciiGlyphs[code];
}

RColor* EDevice::getSolidColor(std::uint32_t argb, RColor** head) {
  // The owner's transform comes first, so both the search and a new entry use the colour as it
  // will be drawn.
  if (m_owner != nullptr) argb = transformedColor(m_owner->colorTransform(), argb);
  const std::uint16_t alpha = argb >> 24, red = argb >> 16 & 0xFF, green = argb >> 8 & 0xFF, blue = argb & 0xFF;
  // Entries hold premultiplied channels: the request is compared in that
  // form, so a translucent colour is found again rather than added anew on
  // every call. The list may also hold other kinds of fill (the glyph
  // renderer's run colours, mask colours) whose channels mean something
  // else: only solid colours are matched.
  const auto stored = [alpha](std::uint16_t c) { return alpha < 255 ? std::uint16_t(c * (alpha + 1) >> 8) : c; };
  // Entries of other kinds count here as well, so a new colour gets a depth above that of each
  // entry in the list; the first one gets 1.
  std::int32_t highest = 0;
  for (RColor* c = *head; c != nullptr; c = c->m_next) {
    if (c->m_type == kColorSolid && c->m_rgb.alpha == alpha && c->m_rgb.red == stored(red) &&
        c->m_rgb.green == stored(green) && c->m_rgb.blue == stored(blue))
      return c;
    highest = std::max(highest, c->m_depth);
  }
  SObject* object = m_owner != nullptr ? m_owner->displayObject() : nullptr;
  // No entry is added for a mask. Callers must take null as a sign to draw nothing.
  if (object != nullptr && object->extra().clipDepth != 0) return nullptr;
  RRasterizer* raster = object != nullptr ? object->getRasterizer() : nullptr;
  auto* colour = new RColor(raster);
  colour->m_next = *head;
  *head = colour;
  colour->m_depth = highest + 1;
  colour->m_rgb = RGBI{blue, green, red, alpha};
  colour->m_blendMode = 0;
  // For alpha 128 and red 200 the stored value is 200 * 129 >> 8 = 100. This must be the same
  // formula as in the search above, or the entry would never be found again.
  if (alpha < 255) {
    // Premultiplied as the rasteriser stores it, and drawn source-over.
    colour->m_rgb.red = std::uint16_t(red * (alpha + 1) >> 8);
    colour->m_rgb.green = std::uint16_t(green * (alpha + 1) >> 8);
    colour->m_rgb.blue = std::uint16_t(blue * (alpha + 1) >> 8);
    colour->m_blendMode = 1;
  }
  // The cache is built last, once the channels and blend mode are final, and only when the
  // rasteriser has a display context.
  if (raster != nullptr && raster->m_displayContext != nullptr) colour->buildCache();
  return colour;
}

StrokeBuilder* EDevice::getStroker() {
  // The settings below are read once, at the first call. Later callers get the same stroker and
  // must point m_out at their own edge list before use.
  if (m_stroker != nullptr) return m_stroker;
  SObject* object = m_owner != nullptr ? m_owner->displayObject() : nullptr;
  RRasterizer* raster = object != nullptr ? object->getRasterizer() : nullptr;
  m_stroker = new StrokeBuilder;
  m_stroker->init(contentVersion(), object != nullptr ? object->getDisplayList() : nullptr,
                  m_owner != nullptr ? &m_owner->fillEdges().edges : nullptr, 0, 0,
                  raster != nullptr ? raster->m_antialias : 1);
  return m_stroker;
}

void EDevice::paintRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                        std::uint32_t color) {
  // Any other mode, idle included, adds edges to the owner's drawing.
  if (m_mode == kDeviceFonts) {
    fillRect(left, top, right, bottom, color);
    return;
  }
  if (m_owner == nullptr) return;
  EEdgeList& fill = m_owner->fillEdges();
  RColor* colour = getSolidColor(color, &fill.colors);
  if (colour == nullptr) return;
  // SRECT takes both x values first, then both y values, unlike the parameters here.
  const SRECT rect{left, right, top, bottom};
  addRectEdges(rect, m_owner->deviceMatrix(), colour, contentVersion(), &fill.edges, nullptr);
}

void EDevice::drawBox(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                      std::uint32_t borderColor, std::uint32_t backgroundColor, bool border, bool background) {
  if (!border && !background) return;
  if (m_mode == kDeviceFonts) {
    // The background is filled first so that the border lines stay visible over it.
    if (background) paintRect(left, top, right, bottom, backgroundColor);
    if (border) {
      drawLine(left, top, right, top, borderColor, 0);
      drawLine(right, top, right, bottom, borderColor, 0);
      drawLine(right, bottom, left, bottom, borderColor, 0);
      drawLine(left, bottom, left, top, borderColor, 0);
    }
    return;
  }
  if (m_owner == nullptr) return;
  EEdgeList& fill = m_owner->fillEdges();
  const SRECT rect{left, right, top, bottom};
  // The background's colour is requested before the border's, so when both are new the border's
  // gets the greater depth. If it is refused, the border is still tried.
  if (background) {
    if (RColor* colour = getSolidColor(backgroundColor, &fill.colors))
      addRectEdges(rect, m_owner->deviceMatrix(), colour, contentVersion(), &fill.edges, nullptr);
  }
  if (!border) return;
  RColor* colour = getSolidColor(borderColor, &fill.colors);
  StrokeBuilder* stroker = colour != nullptr ? getStroker() : nullptr;
  if (stroker == nullptr) return;
  stroker->m_out = &fill.edges;
  stroker->begin(stroker->m_aaFactor, colour);
  addRectEdges(rect, m_owner->deviceMatrix(), colour, contentVersion(), &fill.edges, stroker);
}

void EDevice::strokeLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint32_t color) {
  if (m_owner == nullptr) return;
  EEdgeList& fill = m_owner->fillEdges();
  RColor* colour = getSolidColor(color, &fill.colors);
  StrokeBuilder* stroker = colour != nullptr ? getStroker() : nullptr;
  if (stroker == nullptr) return;
  stroker->m_out = &fill.edges;
  // Passing the antialias factor as the width gives a line of one pixel, whatever the
  // oversampling.
  stroker->begin(stroker->m_aaFactor, colour);
  SPOINT from, to;
  // The end points are transformed before the segment is made, since the stroker's edges are in
  // device space.
  matrixTransformPoint(m_owner->deviceMatrix(), SPOINT{x1, y1}, from);
  matrixTransformPoint(m_owner->deviceMatrix(), SPOINT{x2, y2}, to);
  QuadCurve line;
  curveSetLine(line, from, to);
  stroker->addSegment(line);
  stroker->end();
}

std::u16string EDevice::makeTextBuffer(const EChar* chars, std::int32_t count) {
  std::u16string text;
  // A negative count must become 0 here: cast to size_t it would be huge and reserve would throw.
  text.reserve(std::size_t(std::max(count, 0)));
  // Code units are copied one for one, so surrogate pairs stay as they were.
  for (std::int32_t i = 0; i < count; ++i) text.push_back(char16_t(chars[i].code));
  return text;
}
