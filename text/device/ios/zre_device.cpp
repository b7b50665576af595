// text/device/ios/zre_device.cpp: device-font text, lines and rectangles on
// the 2D graphics context, and the embedded-font answers of the current
// format.
#include "text/device/ios/zre_device.h"

#include <cmath>
#include <memory>
#include <mutex>

#include "gc/arm_numeric.h"
#include "platform/host/device_font_services.h"
#include "platform/host/ui_font.h"
#include "platform/host/utf_text.h"
#include "player/display/drawing_builder.h"
#include "player/display/s_object.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/raster/r_color.h"
#include "text/device/ios/device_fonts.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// Measures and draws text, lines and rectangles for the selected format. With device fonts it
// works on the canvas's 2D context; with embedded fonts, lines go to strokeLine and clips to the
// owner's edge list. A format has to be selected before text is laid out, because applyFormat sets
// the size and fonts that layoutRun uses. beginDraw finds the canvas and saves the context's
// state, the drawing methods follow, and endDraw restores the state and lets the canvas go.
// Callers pass y downward, and it is subtracted from the canvas height to suit the context.
double red(std::uint32_t c) { return double((c >> 16) & 0xFF) / 255.0; }
double green(std::uint32_t c) { return double((c >> 8) & 0xFF) / 255.0; }
double blue(std::uint32_t c) { return double(c & 0xFF) / 255.0; }

}  // namespace

ZREDevice::ZREDevice(CorePlayer* player, DeviceFontServices* services)
    : m_player(player), m_services(services != nullptr ? services : &deviceFontServices()) {}

ZREDevice::~ZREDevice() {
  if (m_font != nullptr) m_font->release();
}

// Null until beginDraw has found a canvas and again once endDraw has cleared it, which is why the
// drawing methods test it first.
CGContextRef ZREDevice::drawContext() const { return m_drawCanvas != nullptr ? m_drawCanvas->cgContext : nullptr; }
double ZREDevice::canvasHeight() const { return m_drawCanvas != nullptr ? double(m_drawCanvas->height) : 0; }

void ZREDevice::drawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint32_t color,
                         std::int32_t reserved) {
  if (m_mode == kEmbeddedFonts) {
    strokeLine(x1, y1, x2, y2, color);
    return;
  }
  CGContextRef context = drawContext();
  if (context == nullptr) return;
  const double h = canvasHeight();
  CGContextSetRGBStrokeColor(context, red(color), green(color), blue(color), 1.0);
  // Through the centres of the pixels: device row y spans h - y - 1 to
  // h - y in the context's upward coordinates.
  const CGPoint points[2] = {{x1 + 0.5, h - y1 - 0.5}, {x2 + 0.5, h - y2 - 0.5}};
  CGContextStrokeLineSegments(context, points, 2);
}

void ZREDevice::beginDraw(const EDeviceTarget* target) {
  if (m_mode != kDeviceFonts) return;
  if (m_drawCanvas == nullptr) {
    if (target == nullptr) return;
    m_drawCanvas = dynamic_cast<ZRCanvas*>(target->canvas);
  } else {
    // When a canvas is already held, target is not looked at and m_canvas is used instead.
    m_drawCanvas = dynamic_cast<ZRCanvas*>(m_canvas);
  }
  if (CGContextRef context = drawContext()) CGContextSaveGState(context);
}

void ZREDevice::endDraw() {
  // detach() stands first so that it runs in both modes; the mode test then keeps embedded fonts
  // away from the context.
  if (!detach() || m_mode != kDeviceFonts) return;
  if (CGContextRef context = drawContext()) {
    CGContextFlush(context);
    CGContextRestoreGState(context);
  }
  // Cleared after the restore, because drawContext() reads the context through this pointer.
  m_drawCanvas = nullptr;
  reset();
}

std::int32_t ZREDevice::measureText(const EChar* chars, std::int32_t count, std::int32_t contentVersion,
                                    std::int32_t* height) {
  if (m_font == nullptr) {
    if (height != nullptr) *height = 0;
    return 0;
  }
  // The descender is negative on this platform, hence abs. Both parts are truncated separately:
  // 11.9 and -3.4 give 11 + 3 = 14.
  if (height != nullptr) *height = std::int32_t(m_font->ascender()) + std::abs(std::int32_t(m_font->descender()));
  // A null context makes layoutRun measure without drawing, so measured widths come from the same
  // steps as drawn ones.
  return layoutRun(chars, count, contentVersion, nullptr);
}

void ZREDevice::drawText(std::int32_t x, std::int32_t y, const EChar* chars, std::int32_t count, std::uint32_t color,
                         std::int32_t contentVersion) {
  CGContextRef context = drawContext();
  if (context == nullptr) return;
  CGContextSaveGState(context);
  CGContextSetTextDrawingMode(context, kCGTextFill);
  CGContextDrawPath(context, kCGPathStroke);
  // Moves the origin to the start of the baseline, so layoutRun can place its glyphs from 0.
  CGContextTranslateCTM(context, x, canvasHeight() - y);
  CGContextSetTextMatrix(context, CGAffineTransformIdentity);
  CGContextSetFontSize(context, m_fontSize);
  CGContextSetRGBFillColor(context, red(color), green(color), blue(color), 1.0);
  layoutRun(chars, count, contentVersion, context);
  CGContextRestoreGState(context);
}

void ZREDevice::fillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                         std::uint32_t color) {
  CGContextRef context = drawContext();
  if (context == nullptr) return;
  CGContextSetRGBFillColor(context, red(color), green(color), blue(color), 1.0);
  // The height is negative, so the rectangle extends downward from its top edge: on a canvas 100
  // high, top 10 and bottom 30 fill 70 to 90.
  CGContextFillRect(context, CGRectMake(left, canvasHeight() - top, right - left, top - bottom));
}

void ZREDevice::getFontMetrics(std::int32_t* ascent, std::int32_t* descent, std::int32_t* aveCharWidth) {
  static std::once_flag fontsLoaded;
  // The flag is static, so the load happens once for all devices, not once for each.
  std::call_once(fontsLoaded, [] { enumerateDeviceFonts(nullptr); });
  // Without a font the outputs are not written, so callers must give them values beforehand.
  if (m_font == nullptr) return;
  *ascent = std::int32_t(m_font->ascender());
  *descent = std::abs(std::int32_t(m_font->descender()));
  *aveCharWidth = std::int32_t(m_font->pointSize());
}

void ZREDevice::prepareCharFormat(std::int32_t contentVersion) { m_current.updateMetrics(*this, contentVersion); }

SCharacter* ZREDevice::findEmbeddedFont(std::int32_t* codeTableOffset) {
  return findEmbeddedFontFor(m_current, codeTableOffset);
}

std::vector<std::uint16_t> ZREDevice::mapEmbeddedGlyphs(const EChar* chars, std::int32_t count) {
  return mapGlyphsFor(m_current, chars, count);
}

const EKerningTable* ZREDevice::getKerningTable() { return kerningTableFor(m_current); }
bool ZREDevice::isKerning() { return (m_current.m_flags & ECharFormat::kKerning) != 0; }
std::int32_t ZREDevice::getLetterSpacing() { return m_current.m_letterSpacing; }
std::int32_t ZREDevice::getFontHeight() { return m_current.m_height; }

void ZREDevice::selectFormat(const ZRECharFormat& format, std::int32_t contentVersion) {
  // m_formatSelected lets the first selection through even if the format equals the initial
  // m_current.
  if (m_formatSelected && m_current.equals(format)) return;
  applyFormat(format, contentVersion);
}

void ZREDevice::applyFormat(const ZRECharFormat& format, std::int32_t contentVersion) {
  m_formatSelected = true;
  // Assignment drops the platform font held by m_current, so the resolveFont call below makes one
  // for this owner's size.
  m_current = format;
  // Set ahead of the mode test, so the size is also current for embedded fonts.
  m_fontSize = m_current.fontSizeFor(m_owner);
  if (m_mode != kDeviceFonts) return;
  if (m_font != nullptr) m_font->release();
  m_font = m_current.resolveFont(m_owner, contentVersion);
  if (m_font == nullptr) {
    m_engineFont = nullptr;
    return;
  }
  // resolveFont returns m_current's own reference, which goes at the next format change; this one
  // keeps m_font alive until it is released above or in the destructor.
  m_font->retain();
  // The engine font by the name the platform font was made by (the
  // family's PostScript name for the style, when the family table has one);
  // the system font by its family.
  const std::u16string family =
      host::utf8ToUtf16(m_font->fontName().empty() ? m_font->familyName() : m_font->fontName());
  m_engineFont = m_services->findFont(family, (m_current.m_flags & ECharFormat::kBold) != 0,
                                      (m_current.m_flags & ECharFormat::kItalic) != 0);
}

void ZREDevice::clipRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  if (m_mode == kDeviceFonts) {
    // The context's clip can only shrink, so it lasts until a saved graphics state is restored, as
    // endDraw does.
    if (CGContextRef context = drawContext())
      CGContextClipToRect(context, CGRectMake(left, canvasHeight() - top, right - left, top - bottom));
    return;
  }
  if (m_owner == nullptr) return;
  EEdgeList& clip = m_owner->clipEdges();
  // The clip list's colour: one clip colour shared by its rectangles.
  if (clip.colors == nullptr || clip.colors->m_type != kColorClip) {
    SObject* object = m_owner->displayObject();
    auto* colour = new RColor(object != nullptr ? object->getRasterizer() : nullptr);
    colour->setColorType(kColorClip);
    // Placed at the head, where the test above looks, so later rectangles reuse this colour
    // instead of adding another.
    colour->m_next = clip.colors;
    clip.colors = colour;
  }
  const SRECT rect{left, right, top, bottom};
  addRectEdges(rect, m_owner->deviceMatrix(), clip.colors, m_owner->getContentVersion(), &clip.edges, nullptr);
}

// Decides where layoutRun rounds the pen. Line feed (0x0A) and the zero-width space (0x200B) are
// not in the set.
bool ZREDevice::isSpaceChar(std::uint32_t code) {
  return code == 0x09 || code == 0x20 || code == 0xA0 || code == 0x1680 || code == 0x180E ||
         (code >= 0x2000 && code <= 0x200A) || code == 0x202F || code == 0x205F || code == 0x3000;
}

// Gathers glyphs as long as they come from one font, and shows them when the font changes or the
// text ends. pen is where the current run starts and run is its width so far, both in device
// units.
std::int32_t ZREDevice::layoutRun(const EChar* chars, std::int32_t count, std::int32_t contentVersion,
                                  CGContextRef context) {
  if (chars == nullptr || count <= 0) return 0;
  std::vector<CGGlyph> glyphs(std::size_t(count), 0);
  std::vector<CGSize> advances(std::size_t(count), CGSize{0, 0});
  EngineFont* font = m_engineFont;
  double scale = 0, spacing = 0;
  const auto measureFont = [&] {
    const std::int32_t units = m_services->unitsPerEm(font);
    scale = units != 0 ? double(m_fontSize) / units : 0.0;
    spacing = 0;
    // Spacing is converted to font units because it is scaled together with the advance. At size
    // 12 with 1000 units per em, scale is 0.012; a spacing of 2 pixels becomes about 166.7, and a
    // glyph of 500 units advances 6 + 2 = 8.
    if (contentVersion >= 8 && m_owner != nullptr && scale != 0)
      spacing = m_owner->toDeviceUnits(getLetterSpacing(), true) / scale;
  };
  measureFont();
  double pen = 0, run = 0;
  std::size_t n = 0;
  const auto showPending = [&](EngineFont* with) {
    if (context == nullptr || n == 0) return;
    CGFontRef cgFont = nullptr;
    if (m_services->copyCGFont(with, &cgFont) && cgFont != nullptr) {
      CGContextSetFont(context, cgFont);
      CGFontRelease(cgFont);
    }
    // A run starts on a whole pixel, so a pen of 10.7 draws from 10, while pen itself keeps its
    // fraction for the total.
    CGContextSetTextPosition(context, std::trunc(pen), 0);
    CGContextShowGlyphsWithAdvances(context, glyphs.data(), advances.data(), n);
  };
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t code = chars[i].code;
    // The search starts from the font of the previous character, so after a fallback the text
    // stays in that font while it has the glyphs.
    EngineFont* use = font;
    std::uint32_t gid = m_services->glyphForChar(font, code);
    if (gid == 0) {
      // The first candidate with a glyph wins. If none has one, the current font stays and glyph 0
      // is used.
      for (EngineFont* candidate : m_services->fallbackFonts(ucdScript(code), code, preferredLanguage())) {
        const std::uint32_t g = m_services->glyphForChar(candidate, code);
        if (g != 0) {
          use = candidate;
          gid = g;
          break;
        }
      }
    }
    // The pending glyphs are indices into the old font, so they must be shown before font changes.
    // measureFont then runs again because the new font may have other units per em.
    if (use != font) {
      showPending(font);
      pen += run;
      run = 0;
      font = use;
      measureFont();
      n = 0;
    }
    // For a space the advance is then adjusted so that the run's width becomes whole: a run of
    // 10.4 and an advance of 3.3 give ceil(10.4 + 3) = 14, so the advance becomes 3.6.
    double adv = (m_services->glyphAdvance(font, gid) + spacing) * scale;
    // After a space the pen lands on a whole pixel.
    if (isSpaceChar(code)) adv = std::ceil(run + std::round(adv)) - run;
    glyphs[n] = CGGlyph(gid);
    advances[n] = CGSize{adv, 0};
    run += adv;
    ++n;
  }
  showPending(font);
  // pen holds the runs before the last font change, so the last run's width has to be added.
  return vmpi::armConvert<std::int32_t>(pen + run);
}
