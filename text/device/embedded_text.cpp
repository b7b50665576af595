// text/device/embedded_text.cpp: measuring and drawing with embedded SWF
// fonts (mode 2): the font the format names, glyph indices from its code
// table, advances and kerning from its layout, whole-pixel steps for small
// text, and each glyph drawn through the glyph renderer or as its shape (the
// edges of a shape kept by the device for the next draw of the same glyph).
// Every read of the font's tables is checked against its data: a layout that
// does not fit measures nothing and flags the content corrupt.
#include <algorithm>
#include <cmath>

#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/frame_clients.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/display/shape_parser.h"
#include "player/swf/character_dictionary.h"
#include "player/swf/font_tags.h"
#include "player/swf/movie_assets.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "render/raster/rasterizer.h"
#include "text/device/char_format.h"
#include "text/device/text_device.h"
#include "text/quillet/glyph_drawing.h"
#include "text/quillet/text_settings.h"

namespace {

// Turns a run of characters into a width or into drawn glyphs, using a font stored in the movie.
// Measuring and drawing both start in setUpRun, which finds the font, checks its advance table
// against the data and fills a RunSetup; when it fails, the run measures 0 and draws nothing. The
// loops then walk the glyph list, skip records without a glyph and scale advances from font units
// to twips. Drawing hands glyphs to the renderer when its conditions hold, and otherwise adds
// edges to the display object, asking m_glyphEdges first and parsing the shape only on a miss.
constexpr std::uint16_t kTagDefineFont3 = 75;
constexpr std::uint16_t kNoGlyph = 0xFFFF;

std::uint32_t readLe(const std::uint8_t* p, std::int32_t width) {
  std::uint32_t v = 0;
  // Goes from the last byte down, so the bytes 34 12 give 0x1234. Reading single bytes also means
  // p needs no alignment inside the font data.
  for (std::int32_t i = width - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// What measuring and drawing share for one run.
struct RunSetup {
  SCharacter* font = nullptr;
  const FontCharacterObject* info = nullptr;
  const std::uint8_t* advances = nullptr;  // glyphCount u16 entries, inside the data
  std::vector<std::uint16_t> glyphs;
  // Stays null below version 8 or when the device has kerning off; advance then adds nothing and
  // measureRun leaves *lastKern alone.
  const EKerningTable* kerning = nullptr;
  std::int32_t letterSpacing = 0;
  bool smallText = false;
  std::int32_t units = 1024;
  std::int32_t height = 0;  // |font height|, twips
  std::int32_t version = 10;

  // The advance of glyph g of record i in font units, kerning added.
  [[nodiscard]] std::int32_t advance(const EChar* chars, std::int32_t i, std::uint16_t g, std::int32_t* kern) const {
    // The entry is read as unsigned, 0 to 65535. Nothing is checked here: callers must first make
    // sure that g is below glyphCount, the length setUpRun verified.
    std::int32_t a = std::int32_t(readLe(advances + std::int64_t(g) * 2, 2));
    std::int32_t k = 0;
    if (kerning != nullptr) {
      // The left code is the high half of the key and the right code the low half: 0x41 before
      // 0x56 looks up 0x00410056. The pair of the run's last record reads chars[i + 1] too, so
      // with kerning the array must hold a record after the run.
      const auto found = kerning->find(std::uint32_t(chars[i].code) << 16 | chars[i + 1].code);
      if (found != kerning->end()) k = found->second;
    }
    if (kern != nullptr) *kern = k;
    return a + k;
  }
};

// The steps depend on each other: the code table's offset gives the place of the advances, and
// only advances known to lie inside the data are pointed to. On false, out may be partly filled
// and must not be used.
bool setUpRun(EDevice& device, const EChar* chars, std::int32_t count, RunSetup& out) {
  std::int32_t codeTable = 0;
  out.font = device.findEmbeddedFont(&codeTable);
  if (out.font == nullptr) return false;
  out.info = fontCharacterData(*out.font);
  if (out.info == nullptr) return false;
  const std::int64_t codeWidth = (out.info->fontFlags & FontCharacterObject::kWideCodes) ? 2 : 1;
  // The advances follow the code table and 6 more bytes. With the table at 5000, 100 glyphs and
  // wide codes they start at 5000 + 200 + 6 = 5206, and the data must reach at least 5406. The
  // sums are 64-bit, so a large offset can't wrap past the check.
  const std::int64_t advanceStart = std::int64_t(codeTable) + out.info->glyphCount * codeWidth + 6;
  if (advanceStart + std::int64_t(out.info->glyphCount) * 2 > out.font->dataLength) {
    if (device.m_owner != nullptr && device.m_owner->corePlayer() != nullptr)
      device.m_owner->corePlayer()->flagCorruptContent();
    return false;
  }
  out.advances = out.font->data + advanceStart;
  out.glyphs = device.mapEmbeddedGlyphs(chars, count);
  if (out.glyphs.empty()) return false;
  // Without an owner the rules of version 10 apply, but letter spacing stays 0 because converting
  // it needs the owner.
  out.version = device.m_owner != nullptr ? device.m_owner->getContentVersion() : 10;
  if (out.version >= 8) {
    if (device.isKerning()) out.kerning = device.getKerningTable();
    const std::int32_t spacing = device.getLetterSpacing();
    out.letterSpacing = spacing != 0 && device.m_owner != nullptr ? device.m_owner->toDeviceUnits(spacing, false) : 0;
  }
  out.smallText = out.version >= 7 && (out.info->fontFlags & FontCharacterObject::kSmallText) != 0;
  // Fonts of tag 75 use units 20 times finer. At height 240 an advance of 10240 there and one of
  // 512 in another font both come to 120 twips.
  out.units = out.font->tagCode == kTagDefineFont3 ? 20480 : 1024;
  // The format keeps character heights as negative numbers, so the sign is dropped before the
  // height is used as a scale.
  out.height = std::abs(device.getFontHeight());
  return true;
}

// Scales the kerning to twips with its sign turned: height 240, kern -50 and 1024 units give 12000
// / 1024, cut to 11. The product is 64-bit so that it can't overflow before the division.
std::int16_t lastKernOutput(std::int32_t height, std::int32_t kern, std::int32_t units) {
  return std::int16_t(std::int64_t(height) * -kern / units);
}

// Rounds v to the nearest multiple of step (remainder below half rounds
// down), with truncating division.
std::int32_t roundToMultiple(std::int32_t v, std::int32_t step) {
  // With step 20, 49 leaves 9 and gives 40, while 50 leaves 10 and gives 60. A negative v has a
  // negative remainder and so moves toward zero: -39 gives -20. A step of 1 would return v + 1, so
  // callers must pass at least 2.
  const std::int32_t rest = v % step;
  return rest < step / 2 ? v - rest : v - rest + step;
}

}  // namespace

// Looks the font up by name in the field's own movie first, then in the others, and accepts it
// only if it can be measured. *codeTableOffset is left untouched on the early null returns, so
// callers set it beforehand.
SCharacter* EDevice::findEmbeddedFontFor(const ECharFormat& format, std::int32_t* codeTableOffset) {
  SObject* object = m_owner != nullptr ? m_owner->displayObject() : nullptr;
  ScriptThread* timeline = object != nullptr ? object->thread() : nullptr;
  // A timeline can only have come from an owner, so past this test m_owner is used without another
  // null check.
  if (timeline == nullptr || timeline->m_player == nullptr) return nullptr;
  const std::int32_t version = m_owner->getContentVersion();
  const std::string& name = format.fontNameFor(version);
  // Only bold, italic and Shift-JIS name a font's style: an underlined
  // format finds the same font as a plain one.
  const std::uint32_t style = format.m_flags & (ECharFormat::kBold | ECharFormat::kItalic | ECharFormat::kShiftJis);
  ScriptPlayer* movie = timeline->m_player;
  // The name the movie exports or imports the font under, then the font's
  // own name and style.
  SCharacter* font = findFont(*movie, name);
  // The first lookup takes no style, so a font found by that name is used whatever the format's
  // bold or italic bits say; style counts only from here on.
  if (font == nullptr) font = CharacterDictionary::follow(findFontByStyle(*movie, name, style, false, true));
  if (font == nullptr) {
    // The other movies of the player, in the order of its movie list.
    PlayerMovies* movies = m_owner->corePlayer() != nullptr ? m_owner->corePlayer()->movies() : nullptr;
    if (movies != nullptr) {
      for (std::int32_t i = 0; i < movies->movieCount() && font == nullptr; ++i) {
        ScriptPlayer* m = movies->movieAt(i);
        // The field's own movie has already been searched above.
        if (m == nullptr || m == movie) continue;
        font = CharacterDictionary::follow(findFontByStyle(*m, name, style, false, false));
      }
    }
  }
  // This platform has no embedded fonts of its own to offer.
  const FontCharacterObject* f = font != nullptr ? fontCharacterData(*font) : nullptr;
  // Advances come from the layout, so a font without one is refused. The search isn't resumed
  // after a refusal: the first font found decides, even if another movie has a usable one.
  if (f == nullptr || font->type != kCharFont || font->tagCode == SCharacter::kOutlineFontTag ||
      (f->fontFlags & FontCharacterObject::kHasLayout) == 0)
    return nullptr;
  const std::int32_t offset = getCodeTableOffset(*font);
  // This checks only where the code table starts; setUpRun checks that the advances behind it fit
  // as well.
  if (offset < 0 || !font->hasData() || offset > font->dataLength) {
    *codeTableOffset = 0;
    if (m_owner->corePlayer() != nullptr) m_owner->corePlayer()->flagCorruptContent();
    return nullptr;
  }
  *codeTableOffset = offset;
  return font;
}

// The table still belongs to the font, so the caller must not free it or keep it longer than the
// font. Null means no usable font or no kerning in it.
const EKerningTable* EDevice::kerningTableFor(const ECharFormat& format) {
  std::int32_t offset = 0;
  SCharacter* font = findEmbeddedFontFor(format, &offset);
  const FontCharacterObject* f = font != nullptr ? fontCharacterData(*font) : nullptr;
  return f != nullptr ? f->kerning.get() : nullptr;
}

// The result has one entry for each record, in the same order, so the loops can index it with the
// record's number. It is empty when count isn't positive or no font is found, which setUpRun takes
// as failure.
std::vector<std::uint16_t> EDevice::mapGlyphsFor(const ECharFormat& format, const EChar* chars, std::int32_t count) {
  if (count <= 0) return {};
  std::int32_t offset = 0;
  SCharacter* font = findEmbeddedFontFor(format, &offset);
  if (font == nullptr) return {};
  std::vector<std::uint16_t> glyphs(std::size_t(count), kNoGlyph);
  for (std::int32_t i = 0; i < count; ++i) glyphs[std::size_t(i)] = glyphIndex(font, offset, chars[i].code);
  return glyphs;
}

// Returns the width in twips for embedded fonts, and 0 for modes other than the two handled.
// *lastKern is written only if there is a kerning table and the last record has a glyph, so the
// caller must give it a starting value. x matters only to grid fitting, which is told where each
// glyph will stand.
double EDevice::measureRun(const EChar* chars, std::int32_t count, std::int32_t* lastKern,
                           quillet::SQuilletRenderer* renderer, RColor** colors, double x) {
  if (m_mode == kDeviceFonts) return double(measureText(chars, count, contentVersion(), nullptr));
  if (m_mode != kEmbeddedFonts) return 0;
  RunSetup run;
  if (!setUpRun(*this, chars, count, run)) return 0;
  CorePlayer* player = m_owner != nullptr ? m_owner->corePlayer() : nullptr;
  // A key of 0, as without a renderer, selects the integer loop below. The two loops round
  // differently: this one keeps fractions of a twip, the other cuts each step.
  const std::uint32_t fontKey = renderer != nullptr ? quillet::getFontKey(*run.font, player) : 0;
  if (fontKey != 0) {
    CSMSettings* settings = renderer->object != nullptr ? renderer->object->getCSMSettings() : nullptr;
    const std::int32_t gridFit = settings != nullptr ? quillet::effectiveGridFit(*settings) : 0;
    float w = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint16_t g = run.glyphs[std::size_t(i)];
      // A record without a glyph adds neither an advance nor letter spacing.
      if (g == kNoGlyph || g >= run.info->glyphCount) continue;
      std::int32_t kern = 0;
      const float a = float(run.advance(chars, i, g, &kern));
      if (run.kerning != nullptr && lastKern != nullptr && i == count - 1)
        *lastKern = lastKernOutput(run.height, kern, run.units);
      float adv = float(run.height) * a / float(run.units);
      if (gridFit == 1 && g != 0 && !isSpace(chars[i].code)) {
        // Called for the adjustment it leaves in the renderer, which is read straight afterwards.
        // The glyph is placed at x + w, the pen position reached so far.
        renderer->renderGlyph(run.font, colors != nullptr ? *colors : nullptr, fontKey, chars[i].code, 0, run.height,
                              float(x) + w, 0.0f, true);
        const quillet::GlyphAdjustment& adjust = renderer->adjustment;
        // The advance follows the fitted scale, and the snap is turned from pixels into twips: 100
        // with scale 2 fitted to 2.2 and a snap of 0.5 gives 110 + 10 = 120. A scaleX of 0 would
        // divide by zero, so the advance is then kept.
        if (adjust.scaleX != 0) adv = adv * adjust.fittedScaleX / adjust.scaleX + 20 * adjust.snapDx;
      }
      float step = float(run.letterSpacing) + adv;
      if (run.smallText) step = std::ceil(step / 20) * 20;
      w += step;
    }
    return double(w);
  }
  std::int64_t w = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint16_t g = run.glyphs[std::size_t(i)];
    if (g == kNoGlyph || g >= run.info->glyphCount) continue;
    std::int32_t kern = 0;
    const std::int64_t a = run.advance(chars, i, g, &kern);
    if (run.kerning != nullptr && lastKern != nullptr && i == count - 1)
      *lastKern = lastKernOutput(run.height, kern, run.units);
    std::int64_t step = a * run.height / run.units + run.letterSpacing;
    // Rounds a step up to whole pixels of 20 twips: 101 becomes 120 and 100 stays. drawRun's shape
    // path uses the same formula, so the drawn pen keeps to the measured width.
    if (run.smallText) step = (step + 19) / 20 * 20;
    w += step;
  }
  return double(w);
}

// Device fonts go to drawText; embedded ones go through the renderer or the shape path, never
// both. The null test on m_owner below covers every later use of it.
void EDevice::drawRun(double x, std::int32_t y, const EChar* chars, std::int32_t count, std::uint32_t color,
                      quillet::SQuilletRenderer* renderer, RColor** colors) {
  if (m_mode == kDeviceFonts) {
    drawText(vmpi::armConvert<std::int32_t>(x), y, chars, count, color, contentVersion());
    return;
  }
  if (m_mode != kEmbeddedFonts || m_owner == nullptr) return;
  RunSetup run;
  if (!setUpRun(*this, chars, count, run)) return;
  SObject* object = m_owner->displayObject();
  CorePlayer* player = m_owner->corePlayer();
  prepareCharFormat(run.version);

  const bool swf8Rules = player != nullptr && player->usesSwf8Rules();
  MATRIX glyphMatrix;
  matrixSetIdentity(glyphMatrix, swf8Rules);
  const std::int32_t startX = vmpi::armConvert<std::int32_t>(x);
  glyphMatrix.tx = run.smallText ? roundToMultiple(startX, 20) : startX;
  glyphMatrix.ty = run.smallText ? roundToMultiple(y, 20) : y;
  // The scale from font units to twips is stored in the form the content's rules use. Height 240
  // over 1024 units is 0.234375 as a float, or 15360 in 16.16 fixed point.
  if (swf8Rules) {
    matrixToFloat(glyphMatrix);
    const float scale = float(run.height) / float(run.units);
    glyphMatrix._fp.a = glyphMatrix._fp.d = scale;
  } else {
    matrixToFixed(glyphMatrix);
    glyphMatrix._fixed.a = glyphMatrix._fixed.d = std::int32_t(std::int64_t(run.height) * 65536 / run.units);
  }

  const std::uint32_t fontKey = renderer != nullptr ? quillet::getFontKey(*run.font, player) : 0;
  const DisplayList* displayList = object != nullptr ? object->getDisplayList() : nullptr;
  // If any of these conditions fails, the run is drawn as shapes instead. A display list marked
  // m_plainText is one such case.
  const bool rendererPath =
      renderer != nullptr && renderer->object != nullptr && quillet::usesAdvancedAntiAliasing(*renderer->object) &&
      renderer->object->swfVersion() >= 8 && (displayList == nullptr || displayList->m_plainText == 0) && fontKey != 0;
  if (rendererPath) {
    std::uint32_t argb = color;
    const ColorTransform& cx = m_owner->colorTransform();
    if (cx.flags != 0) {
      RGBI c{std::uint16_t(argb & 0xFF), std::uint16_t(argb >> 8 & 0xFF), std::uint16_t(argb >> 16 & 0xFF),
             std::uint16_t(argb >> 24)};
      cx.applyToRGBI(&c, 1);
      // Packing relies on each channel still being within 0 to 255 after the transform, since a
      // larger one would run into its neighbour.
      argb = std::uint32_t(c.alpha) << 24 | std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
    }
    const std::uint32_t alpha = argb >> 24;
    // Multiplies the colour channels by alpha: at alpha 128 a channel of 200 becomes 200 * 129 >>
    // 8 = 100. Full alpha would change nothing and is skipped.
    if (alpha != 255) {
      std::uint32_t out = argb & 0xFF000000u;
      for (std::int32_t shift = 0; shift < 24; shift += 8)
        out |= (((argb >> shift) & 0xFF) * (alpha + 1) >> 8) << shift;
      argb = out;
    }
    CSMSettings* settings = renderer->object->getCSMSettings();
    const std::int32_t gridFit = settings != nullptr ? quillet::effectiveGridFit(*settings) : 0;
    float penX = float(x);
    const float penY = float(y);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint16_t g = run.glyphs[std::size_t(i)];
      if (g == kNoGlyph || g >= run.info->glyphCount) continue;
      renderer->renderGlyph(run.font, colors != nullptr ? *colors : nullptr, fontKey, chars[i].code, argb, run.height,
                            penX, penY, false);
      float adv = float(run.height) * float(run.advance(chars, i, g, nullptr)) / float(run.units);
      const quillet::GlyphAdjustment& adjust = renderer->adjustment;
      // The adjustment belongs to the glyph just drawn, so it has to be read before the next
      // renderGlyph call. Spaces keep their plain advance.
      if (gridFit == 1 && !isSpace(chars[i].code) && adjust.scaleX != 0)
        adv = adv * adjust.fittedScaleX / adjust.scaleX + 20 * adjust.snapDx;
      penX += float(run.letterSpacing) + adv;
    }
    return;
  }

  // The shape path: each glyph's outline becomes edges of the display
  // object's drawing.
  if (object == nullptr) return;
  RRasterizer* raster = object->getRasterizer();
  const std::int32_t f = raster != nullptr ? raster->m_antialias : 1;
  RColor* fill = getSolidColor(color, &object->m_colors);
  const std::int32_t width = (run.info->fontFlags & FontCharacterObject::kWideOffsets) ? 4 : 2;
  // Glyphs are cut to the field's bounds less a 40-twip margin, in device
  // units (a field too small for the margin shows no glyph).
  SRECT textBounds;
  const bool clipped = object->m_character != nullptr && !rectIsEmpty(object->m_character->bounds);
  if (clipped) {
    SRECT inner = object->m_character->bounds;
    rectDeflate(40, inner);
    matrixTransformRect(m_owner->deviceMatrix(), inner, textBounds);
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint16_t g = run.glyphs[std::size_t(i)];
    if (g == kNoGlyph || g >= run.info->glyphCount) continue;
    MATRIX device;
    MATRIX glyphCopy = glyphMatrix, fieldMatrix = m_owner->deviceMatrix();
    matrixConcat(glyphCopy, fieldMatrix, device);
    // Puts the glyph's origin on a multiple of the anti-alias factor: with f = 4, 10 becomes 12.
    // The test for f > 1 is needed because rounding to a step of 1 would move the glyph by one
    // unit.
    if (run.smallText && f > 1) {
      device.tx = roundToMultiple(device.tx, f);
      device.ty = roundToMultiple(device.ty, f);
    }
    const std::uint32_t offset = readLe(run.font->data + std::int64_t(g) * width, width);
    // Offsets with the top bit set would turn negative in the casts below. A bad one ends the
    // whole run; glyphs already added stay.
    if ((offset & 0x80000000u) != 0 || std::int64_t(offset) >= run.font->dataLength) {
      if (player != nullptr) player->flagCorruptContent();
      return;
    }
    // Whatever can change the resulting edges has to be in the key, or replay would return edges
    // made under other conditions. An input added to the parse below needs a field here too.
    GlyphEdgeCache::Key key;
    key.data = run.font->data;
    key.matrix = device;
    key.offset = std::int32_t(offset);
    key.available = run.font->dataLength - std::int32_t(offset);
    key.antialias = f;
    key.version = object->swfVersion();
    key.clipped = clipped ? 1 : 0;
    if (clipped) key.clip = textBounds;
    key.bypassSplitting = displayList != nullptr && displayList->m_edgeSplitBypass != 0 ? 1 : 0;
    key.filled = fill != nullptr ? 1 : 0;
    key.swf8Rules = swf8Rules ? 1 : 0;
    SRECT bounds;
    rectSetEmpty(bounds);
    if (!m_glyphEdges.replay(key, fill, &object->m_edges, bounds)) {
      ShapeParser shape;
      ShapeDrawContext context;
      context.player = player;
      context.raster = raster;
      context.antialias = f;
      shape.init(object->m_character != nullptr ? object->m_character->player : nullptr, context, run.font->data,
                 std::int32_t(offset), key.available, device, &object->m_colors);
      shape.m_fillCount = 1;
      shape.m_fills[1] = fill;
      // New edges are linked in at the head, so those from the head down to this one are what the
      // current glyph made.
      const REdge* const before = object->m_edges;
      object->drawShapeRecords(shape, false, bounds, true, clipped ? &textBounds : nullptr);
      // Leaving here, before record, keeps a failed parse out of the cache.
      if (shape.failed()) {
        if (player != nullptr) player->flagCorruptContent();
        return;
      }
      // The bytes the parse read, and a few after them in case its bit
      // reader looked ahead.
      const std::int32_t read = shape.m_reader.m_pos - std::int32_t(offset);
      // These are the bytes a later replay compares. The margin stops at the end of the data: 40
      // bytes read with 44 available keeps 44, not 48.
      m_glyphEdges.record(key, std::min(read + 8, key.available), fill, object->m_edges, before, bounds);
    }
    rectUnion(object->m_deviceBounds, bounds, object->m_deviceBounds);
    const std::int64_t adv = std::int64_t(run.advance(chars, i, g, nullptr)) * run.height / run.units;
    const std::int64_t step = run.smallText ? (adv + run.letterSpacing + 19) / 20 * 20 : adv + run.letterSpacing;
    // Adds as unsigned, so that a very long run wraps around instead of overflowing a signed
    // integer, which would be undefined.
    glyphMatrix.tx = std::int32_t(std::uint32_t(glyphMatrix.tx) + std::uint32_t(step));
  }
}
