// player/display/static_text.cpp: static text as glyph records. The drawing
// lays the records out glyph by glyph (through the text layer's glyph
// renderer, or as glyph outlines), the walk hands each glyph to a visitor
// (snapshots, hit tests, selection bounds), and the extraction recovers the
// characters through the fonts' code tables. Every read of the text and of
// the fonts stays within their data: a record that runs past the end stops
// the walk.
#include "player/display/static_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/drawing_builder.h"
#include "player/display/object_media.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/display/shape_parser.h"
#include "player/swf/font_tags.h"
#include "player/swf/s_character.h"
#include "player/swf/s_parser.h"
#include "player/swf/script_player.h"
#include "render/raster/r_color.h"
#include "render/raster/rasterizer.h"

namespace {

constexpr std::uint16_t kTagDefineFont = 10;
constexpr std::uint16_t kTagDefineText2 = 33;
constexpr std::uint16_t kTagDefineFont2 = 48;
constexpr std::uint16_t kTagDefineFontInfo2 = 62;
constexpr std::uint16_t kTagDefineFont3 = 75;
constexpr std::uint8_t kRecordHasFont = 0x08;
constexpr std::uint8_t kRecordHasColor = 0x04;
constexpr std::uint8_t kRecordHasY = 0x02;
constexpr std::uint8_t kRecordHasX = 0x01;
// An ARGB word: alpha, red and green at 255, blue 0. ensureTextSelection uses it when there is no
// earlier record to take a colour from.
constexpr std::uint32_t kDefaultSelectionColor = 0xFFFFFF00;

// Fonts under kOutlineFontTag are refused because the drawing and the walk use glyph tables in the
// font's own data. getStaticText accepts them and asks the font for the codes instead.
bool isGlyphFont(const SCharacter* c) {
  return c != nullptr && c->type == kCharFont && c->tagCode != SCharacter::kOutlineFontTag;
}

// DefineFont3 glyphs are drawn on a grid 20 times finer (1024 * 20 = 20480), so the same text
// height needs a smaller scale.
std::int32_t emSquare(const SCharacter& font) { return font.tagCode == kTagDefineFont3 ? 20480 : 1024; }

// The reader is past the data (a record ran out).
bool readerOverrun(const SParser& r) { return r.m_pos < 0 || r.m_pos > r.m_end || r.m_error; }

// The bits taken so far run past the data. The bit reader fetches four bytes
// at a time, so its position may lie up to three bytes beyond the bits
// actually used: only the bits used count.
bool glyphEntryOverrun(const SParser& r) {
  // Example: four bytes fetched from position 10 with 12 bits used leave m_pos at 14 and
  // m_bitCount at 20, so 14 * 8 - 20 = 92 bits are consumed. With m_end at 12 the limit is 96 bits
  // and the entry is good, although m_pos is already past the end.
  return r.m_pos < 0 || std::int64_t(r.m_pos) * 8 - r.m_bitCount > std::int64_t(r.m_end) * 8 || r.m_error;
}

// Moves the pen by a glyph's advance. Advances come from the data (up to
// 32 bits each): the sum wraps as the device's 32-bit arithmetic does.
void advancePen(MATRIX& glyphMatrix, std::int32_t advance) {
  glyphMatrix.tx = std::int32_t(std::uint32_t(glyphMatrix.tx) + std::uint32_t(advance));
}

// Ends a record's glyph entries: the next record starts on the byte after
// the last one a bit was taken from.
void endGlyphEntries(SParser& r) {
  // The order matters: the whole bytes fetched but not used go back to the position first, and
  // then the bit state is reset. Otherwise the next record's flag byte would be read too far on.
  r.returnUnusedBits();
  r.initBits();
}

// The glyph scale of a record: height / em in float form under SWF 8
// rules, else (65536 / em, an integer quotient) x height in 16.16.
void setGlyphScale(MATRIX& m, std::int32_t height, std::int32_t em, bool swf8Rules) {
  // tx and ty hold the pen, which has to survive a change of font size, so they are kept aside
  // while the scale is rebuilt.
  const std::int32_t tx = m.tx, ty = m.ty;
  if (swf8Rules) {
    const float scale = float(height) / float(em);
    matrixSetFloatScale(scale, scale, m);
  } else {
    // Height 240 on an em of 1024 gives 240 * 64 = 15360, or 0.2344. On an em of 20480 the
    // quotient 3.2 is cut to 3, giving 720 (0.0110) where the float form gives 0.0117. The
    // division has to stay inside the brackets to keep these results.
    const std::int32_t scale = height * (65536 / em);
    matrixSetScale(scale, scale, m);
  }
  m.tx = tx;
  m.ty = ty;
}

// Any width other than 4 reads two bytes. Nothing is checked here, so the caller must have proved
// that the bytes lie within the data.
std::uint32_t readLittle(const std::uint8_t* p, std::int32_t width) {
  return width == 4 ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                          std::uint32_t(p[3]) << 24
                    : std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

// Where a font's code table lies and how its codes read.
struct CodeTable {
  // Points into the font's own data or info record and owns nothing. Null means there is no table,
  // and codeAt then fails for any index.
  const std::uint8_t* data = nullptr;
  std::int64_t length = 0;  // bytes of data from the table's start
  bool wideCodes = false;
  bool shiftJis = false;
};

// The code table of a DefineFont/2/3 font. False (corrupt) when its offset
// or the info record does not fit the font's data; a font without any code
// table answers true with an empty table.
bool codeTableOf(const SCharacter& font, std::int32_t swfVersion, CodeTable& out) {
  const FontCharacterObject* f = fontCharacterData(font);
  if (f == nullptr) return false;
  out = CodeTable{};
  if (font.tagCode == kTagDefineFont) {
    if (f->fontInfoData == nullptr) return true;
    const std::int64_t length = f->fontInfoLength;
    if (length < 1) return false;
    // The info record starts with a length byte and that many name bytes, and the flags follow. A
    // first byte of 5 puts the flags at offset 6.
    std::int64_t at = 1 + f->fontInfoData[0];
    if (at + 1 > length) return false;
    const std::uint8_t flags = f->fontInfoData[at++];
    out.wideCodes = (flags & 0x01) != 0;
    out.shiftJis = (flags & 0x20) != 0;
    // DefineFontInfo2 has a language byte between the flags and the codes. It is stepped over only
    // for movies above version 5.
    if (swfVersion > 5 && f->fontInfoTagCode == kTagDefineFontInfo2) ++at;
    if (at > length) return false;
    out.data = f->fontInfoData + at;
    out.length = length - at;
    return true;
  }
  // A font without data has no table to find, which is acceptable only when it has no glyphs
  // either.
  if (!font.hasData()) return f->glyphCount == 0;
  const std::int32_t width = (f->fontFlags & FontCharacterObject::kWideOffsets) ? 4 : 2;
  // The data opens with one shape offset per glyph, and the code table's offset comes right after
  // them. With 100 glyphs and two-byte offsets that field is at byte 200.
  const std::int64_t field = std::int64_t(f->glyphCount) * width;
  if (field + width > font.dataLength) return false;
  const std::uint32_t offset = readLittle(font.data + field, width);
  // An offset equal to the data length passes and gives a table of length 0, in which each lookup
  // fails. The high bit is tested first so that the offset also fits a signed value.
  if ((offset & 0x80000000u) != 0 || offset > std::uint32_t(font.dataLength)) return false;
  out.wideCodes = (f->fontFlags & FontCharacterObject::kWideCodes) != 0;
  out.shiftJis = (f->fontFlags & FontCharacterObject::kShiftJis) != 0;
  out.data = font.data + offset;
  out.length = font.dataLength - std::int64_t(offset);
  return true;
}

// The code of glyph index in the table; false when it lies outside.
bool codeAt(const CodeTable& table, std::uint32_t index, std::uint32_t& code) {
  // The position is worked out in 64 bits, so a 32-bit glyph index cannot wrap past the length
  // test. Index 3 in a wide table needs bytes 6 and 7, hence a length of at least 8.
  const std::int64_t width = table.wideCodes ? 2 : 1;
  const std::int64_t at = std::int64_t(index) * width;
  if (table.data == nullptr || at + width > table.length) return false;
  code = table.wideCodes ? readLittle(table.data + at, 2) : table.data[at];
  return true;
}

// The offset of a glyph's shape in a DefineFont/2/3 font's data; -1 when
// the entry or the offset lies outside it.
std::int64_t glyphShapeOffset(const SCharacter& font, std::uint32_t index) {
  // The index is held against the data length, not the glyph count, which drawStaticText compares
  // beforehand. Unlike the code table's offset, a shape offset equal to the data length is
  // refused, as a shape needs at least one byte.
  const FontCharacterObject* f = fontCharacterData(font);
  if (f == nullptr || !font.hasData()) return -1;
  const std::int32_t width = (f->fontFlags & FontCharacterObject::kWideOffsets) ? 4 : 2;
  const std::int64_t at = std::int64_t(index) * width;
  if (at + width > font.dataLength) return -1;
  const std::uint32_t offset = readLittle(font.data + at, width);
  if ((offset & 0x80000000u) != 0 || offset >= std::uint32_t(font.dataLength)) return -1;
  return offset;
}

// A colour word of a record; alpha 255 for DefineText.
std::uint32_t readRecordColor(SParser& r, bool withAlpha) { return r.getColor(withAlpha); }

// Premultiplies a colour word for the glyph renderer.
std::uint32_t premultiplied(std::uint32_t argb) {
  // Multiplying by alpha + 1 and shifting by 8 stands in for a division by 255: channel 200 at
  // alpha 127 gives 200 * 128 >> 8 = 100. At alpha 255 the formula would return the channel
  // unchanged, so the early return alters no result.
  const std::uint32_t a = argb >> 24;
  if (a == 255) return argb;
  std::uint32_t out = argb & 0xFF000000u;
  for (std::int32_t shift = 0; shift < 24; shift += 8) out |= ((((argb >> shift) & 0xFF) * (a + 1)) >> 8) << shift;
  return out;
}

// Splits the word into 16-bit channels for the transform and packs them again. The packing does
// not mask, so it relies on each channel coming back within 0 to 255. Transform flags of 0 mean
// there is nothing to apply.
std::uint32_t transformedColor(const ColorTransform& cx, std::uint32_t argb) {
  RGBI c{std::uint16_t(argb & 0xFF), std::uint16_t(argb >> 8 & 0xFF), std::uint16_t(argb >> 16 & 0xFF),
         std::uint16_t(argb >> 24)};
  if (cx.flags != 0) cx.applyToRGBI(&c, 1);
  return std::uint32_t(c.alpha) << 24 | std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
}

// The object or an ancestor masks, or is a mask with a partner.
bool maskedOrMasking(const SObject& object) {
  // The walk starts at the object itself and goes on to the top of the parent chain, so a mask
  // anywhere above counts as well.
  for (const SObject* o = &object; o != nullptr; o = o->parent()) {
    if (o->m_extra->clipDepth != 0) return true;
    if ((o->m_flags & SObject::kIsMask) != 0 && o->m_extra->maskPartner != nullptr) return true;
  }
  return false;
}

// A scale and rotation alone make the matrix (no skew), both scales non-zero.
bool rendererMatrix(const MATRIX& m) {
  SPOINT scale;
  std::int32_t angle = 0;
  bool skewed = false;
  matrixDecompose(m, scale, angle, &skewed);
  return scale.x != 0 && scale.y != 0 && !skewed;
}

}  // namespace

// Font, colour, height and pen carry over from record to record, and each record changes just the
// parts its flags name. A glyph goes either to the text layer's renderer or, parsed as a shape,
// into the object's edges. geometryOnly still builds the edges but leaves out the fill caches.
void SObject::drawStaticText(const RenderTransform& t, bool geometryOnly) {
  SCharacter* c = m_character;
  if (c == nullptr || !c->hasData()) return;
  SParser r;
  r.attach(c->data, 0, c->dataLength);
  const bool withAlpha = c->tagCode == kTagDefineText2;
  MATRIX characterMatrix, transform = t.matrix, textMatrix;
  r.getMatrix(characterMatrix);
  // The character's own matrix applies first, then the object's. The glyph matrix of a record is
  // later put in front of both.
  matrixConcat(characterMatrix, transform, textMatrix);
  const std::int32_t glyphBits = r.getByte();
  const std::int32_t advanceBits = r.getByte();
  // Both widths are bit counts for reads into 32-bit values, so a larger one cannot be honoured
  // and marks the data as corrupt.
  if (glyphBits > 32 || advanceBits > 32 || readerOverrun(r)) {
    m_player->flagCorruptContent();
    return;
  }
  const DisplayList* displayList = getDisplayList();
  const bool plainText = displayList != nullptr && displayList->m_plainText != 0;
  const bool isMask = m_extra->clipDepth != 0;
  const bool swf8Rules = m_player->usesSwf8Rules();
  const std::int32_t version = swfVersion();
  std::int32_t order = 0;
  // A mask is drawn with this one fill. The record colours are still read, to keep the reader in
  // step, but make no fills.
  RColor* maskColour = isMask ? newMaskColor() : nullptr;
  MATRIX glyphMatrix;
  matrixSetIdentity(glyphMatrix, version >= 8);

  const TextSelectionRecord* selection = m_extra->textSelection;
  RColor* selectionColour = nullptr;
  if (selection != nullptr && selection->glyphCount > 0 && !plainText) {
    // The null transform leaves the highlight in its stored colour, while the text fills below
    // take the object's colour transform.
    selectionColour = newSolidColor(selection->color, nullptr, order);
    if (!geometryOnly) selectionColour->buildCache();
  }

  GlyphTextHooks* hooks = m_player->m_glyphTextHooks;
  void* text = nullptr;
  if (hooks != nullptr && !plainText && !isMask && version > 5 && !maskedOrMasking(*this) &&
      rendererMatrix(textMatrix) && hooks->usesAdvancedAntiAliasing(*this)) {
    // If any condition above fails, or beginText answers null, text stays null and the whole text
    // is drawn as outlines.
    text = hooks->beginText(*this, textMatrix, t.matrix, t.hasLayers(), order);
  }
  const float rendererScale = text != nullptr ? hooks->textScale(text) : 0.0f;

  SCharacter* font = nullptr;
  SCharacter* tableFont = nullptr;
  CodeTable codes;
  std::uint32_t recordColour = 0xFF000000u;
  RColor* fill = maskColour;
  std::int32_t height = 0;
  std::int32_t glyphIndex = 0;
  bool corrupt = false;
  for (;;) {
    const std::uint8_t flags = r.getByte();
    if (flags == 0 || readerOverrun(r)) break;
    if (flags & kRecordHasFont) {
      SCharacter* named = c->player != nullptr ? c->player->findCharacter(r.getWord()) : nullptr;
      // An unknown or unsuitable font is not an error here: its glyphs move the pen and draw
      // nothing. walkStaticTextGlyphs gives up in the same case.
      font = isGlyphFont(named) ? named : nullptr;
    }
    if (flags & kRecordHasColor) {
      recordColour = readRecordColor(r, withAlpha);
      if (!isMask) {
        fill = newSolidColor(recordColour, &t.colorTransform, order);
        if (!geometryOnly) fill->buildCache();
      }
    } else if (plainText && !isMask && fill != nullptr) {
      // In plain-text mode a record without a colour of its own still gets a fresh fill, made from
      // the colour carried over.
      fill = newSolidColor(recordColour, &t.colorTransform, order);
      if (!geometryOnly) fill->buildCache();
    }
    // The offsets are absolute and replace the pen position. A record without them goes on where
    // the previous one stopped.
    if (flags & kRecordHasX) glyphMatrix.tx = r.getSWord();
    if (flags & kRecordHasY) glyphMatrix.ty = r.getSWord();
    if (flags & kRecordHasFont) {
      // The height is stored after the colour and the offsets, so the font flag is tested a second
      // time here. Without a usable font an em of 1024 still gives a valid scale.
      height = r.getWord();
      setGlyphScale(glyphMatrix, height, font != nullptr ? emSquare(*font) : 1024, swf8Rules);
    }
    const std::int32_t count = r.getByte();
    // A record with no glyphs ends the drawing, whereas the walk and the extraction go on past it.
    // Data that runs out at this point stops the loop without flagging corruption.
    if (count == 0 || readerOverrun(r)) break;
    const std::uint32_t rendererColour =
        text != nullptr ? premultiplied(transformedColor(t.colorTransform, recordColour)) : 0;
    r.initBits();
    // glyphIndex runs on across records, because the selection's flags are indexed over the whole
    // text.
    for (std::int32_t g = 0; g < count; ++g, ++glyphIndex) {
      const std::uint32_t index = r.getBits(glyphBits);
      const std::int32_t advance = r.getSBits(advanceBits);
      if (glyphEntryOverrun(r)) {
        corrupt = true;
        break;
      }
      const bool selected = selection != nullptr && glyphIndex < selection->glyphCount &&
                            selection->selected != nullptr && selection->selected[glyphIndex] != 0;
      if (font == nullptr) {
        // The pen moves even though nothing is drawn, so later glyphs of the text keep their
        // places.
        advancePen(glyphMatrix, advance);
        continue;
      }
      const FontCharacterObject* fontObject = fontCharacterData(*font);
      // A glyph number beyond the font's table is passed over without moving the pen, though it
      // still takes up one place in the selection's indexing.
      if (fontObject != nullptr && fontObject->glyphCount != 0 && index >= fontObject->glyphCount) continue;
      MATRIX device;
      MATRIX glyphCopy = glyphMatrix, textCopy = textMatrix;
      matrixConcat(glyphCopy, textCopy, device);
      SRECT box;
      // glyphBox fails for a font without layout data, and its selected glyphs then get no
      // highlight. With an em of 1024 and a height of 240 the margin is 32 * 1024 / 240 = 136 font
      // units; the max keeps a height of 0 from dividing by zero.
      if (selected && selectionColour != nullptr && glyphBox(*font, index, box)) {
        // 32 twips on every side, in the font's units.
        rectInflate(std::int32_t(std::int64_t(32) * emSquare(*font) / std::max(height, 1)), box);
        addRectEdges(box, device, selectionColour, version, &m_edges, nullptr);
      }
      // Decided again for each glyph, so one text may mix both paths when a record is too tall for
      // the renderer. fill is null until a first colour is read, unless the object is a mask, and
      // then neither path draws.
      if (text != nullptr && float(height) * rendererScale <= kMaxRendererTextHeight && fill != nullptr) {
        // The located table is kept until the font changes, which saves finding it again for each
        // glyph.
        if (font != tableFont) {
          if (!codeTableOf(*font, version, codes)) {
            corrupt = true;
            break;
          }
          tableFont = font;
        }
        std::uint32_t code = 0;
        // The renderer is addressed by character code, not by glyph index. A glyph without a code,
        // including one from a font with no code table, therefore counts as corrupt on this path,
        // while the outline path needs no code.
        if (!codeAt(codes, index, code)) {
          corrupt = true;
          break;
        }
        // The pen is handed over before the text matrix is applied; beginText has already received
        // that matrix.
        hooks->drawGlyph(text, *font, code, rendererColour, height, float(glyphMatrix.tx), float(glyphMatrix.ty));
      } else if (fill != nullptr) {
        const std::int64_t offset = glyphShapeOffset(*font, index);
        if (offset < 0) {
          corrupt = true;
          break;
        }
        ShapeParser shape;
        shape.m_makeCaches = !geometryOnly;
        ShapeDrawContext context;
        context.player = m_player;
        context.raster = getRasterizer();
        context.antialias = context.raster != nullptr ? context.raster->m_antialias : 1;
        // The length reaches to the end of the font's data, not to the next glyph's shape, so the
        // parser is bounded by the data while the shape's own end record stops it.
        shape.init(c->player, context, font->data, std::int32_t(offset), font->dataLength - std::int32_t(offset),
                   device, &m_colors);
        // A glyph's records select fill style 1: the record's colour.
        shape.m_fillCount = 1;
        // The fill is entered by hand because glyph shapes bring no style tables, and readStyles
        // is not called. Slot 0 keeps its null.
        shape.m_fills[1] = fill;
        SRECT bounds;
        rectSetEmpty(bounds);
        drawShapeRecords(shape, false, bounds, true);
        if (shape.failed()) {
          corrupt = true;
          break;
        }
        rectUnion(m_deviceBounds, bounds, m_deviceBounds);
      }
      // Both paths meet here, so the advance does not depend on how the glyph was drawn.
      advancePen(glyphMatrix, advance);
    }
    // The breaks on corrupt data leave just the glyph loop; this one leaves the record loop too.
    // What was drawn before stays.
    if (corrupt) break;
    endGlyphEntries(r);
  }
  // Pairs with beginText and must run on corrupt data as well, which is why the loops break
  // instead of returning.
  if (text != nullptr) hooks->endText(text);
  if (corrupt) m_player->flagCorruptContent();
}

// The box is in font units with y pointing down: it runs from 0 to the advance across, and from
// minus the ascent to the descent. An ascent of 900, a descent of 200 and an advance of 500 give
// {0, 500, -900, 200}. It spans the line's height, not the glyph's ink.
bool SObject::glyphBox(const SCharacter& font, std::uint32_t glyph, SRECT& out) const {
  if (m_characterType != kCharText) return false;
  const FontCharacterObject* f = fontCharacterData(font);
  if (f == nullptr || font.tagCode == SCharacter::kOutlineFontTag) return false;
  if ((f->fontFlags & FontCharacterObject::kHasLayout) == 0 || !font.hasData() || glyph >= f->glyphCount) return false;
  // The layout block follows the offset table, the code table offset, the
  // shapes and the code table.
  const std::int32_t width = (f->fontFlags & FontCharacterObject::kWideOffsets) ? 4 : 2;
  const std::int64_t field = std::int64_t(f->glyphCount) * width;
  if (field + width > font.dataLength) return false;
  const std::int64_t codeTable = readLittle(font.data + field, width);
  const std::int64_t layout =
      codeTable + std::int64_t(f->glyphCount) * ((f->fontFlags & FontCharacterObject::kWideCodes) ? 2 : 1);
  // Ascent, descent and leading take the first six bytes, then come two bytes per glyph, so glyph
  // 5 is at layout + 16. The ascent and descent lie before the advance, so the one bound below
  // covers all three reads.
  const std::int64_t advanceAt = layout + 6 + 2 * std::int64_t(glyph);
  if (advanceAt + 2 > font.dataLength) return false;
  const auto s16 = [&](std::int64_t at) { return std::int32_t(std::int16_t(readLittle(font.data + at, 2))); };
  out = {0, s16(advanceAt), -s16(layout), s16(layout + 2)};
  return true;
}

// True means that the end record was reached. False covers wrong or exhausted data, an unusable
// font and a visitor that asked to stop, so a caller that stops the walk itself must remember
// that. A null m stands for the object's own matrix.
bool SObject::walkStaticTextGlyphs(const MATRIX* m, StaticTextGlyphVisitor visitor, void* user) {
  SCharacter* c = m_character;
  if (m_characterType != kCharText || c == nullptr || !c->hasData()) return false;
  SParser r;
  r.attach(c->data, 0, c->dataLength);
  MATRIX characterMatrix, outer = m != nullptr ? *m : m_matrix, textMatrix;
  r.getMatrix(characterMatrix);
  matrixConcat(characterMatrix, outer, textMatrix);
  const bool withAlpha = c->tagCode == kTagDefineText2;
  const TextSelectionRecord* selection = m_extra->textSelection;
  // Settled once before the loop, so a text with nothing selected needs no look at the flags.
  const bool activeSelection = selection != nullptr && selection->selectedCount != 0 && selection->selected != nullptr;
  const std::int32_t glyphBits = r.getByte();
  const std::int32_t advanceBits = r.getByte();
  if (glyphBits > 32 || advanceBits > 32 || readerOverrun(r)) return false;
  const bool swf8Rules = m_player->usesSwf8Rules();
  StaticTextGlyph glyph{};
  glyph.object = this;
  glyph.color = 0xFF000000u;
  MATRIX glyphMatrix;
  matrixSetIdentity(glyphMatrix, swf8Rules);
  std::int32_t running = 0;
  for (;;) {
    const std::uint8_t flags = r.getByte();
    if (readerOverrun(r)) return false;
    if (flags == 0) return true;
    if (flags & kRecordHasFont) {
      SCharacter* named = c->player != nullptr ? c->player->findCharacter(r.getWord()) : nullptr;
      // This return also makes the em lookup below valid, since glyph.font is then known to be set
      // whenever the font flag is.
      if (!isGlyphFont(named)) return false;
      glyph.font = named;
    }
    if (flags & kRecordHasColor) glyph.color = readRecordColor(r, withAlpha);
    if (flags & kRecordHasX) glyphMatrix.tx = r.getSWord();
    if (flags & kRecordHasY) glyphMatrix.ty = r.getSWord();
    if (flags & kRecordHasFont) {
      glyph.height = r.getWord();
      setGlyphScale(glyphMatrix, glyph.height, emSquare(*glyph.font), swf8Rules);
    }
    const std::int32_t count = r.getByte();
    if (readerOverrun(r)) return false;
    r.initBits();
    for (std::int32_t g = 0; g < count; ++g) {
      glyph.glyphIndex = std::int32_t(r.getBits(glyphBits));
      glyph.advance = r.getSBits(advanceBits);
      // A glyph entry that ran past the data is not handed out.
      if (glyphEntryOverrun(r)) return false;
      // indexInRun starts again at 0 in each record, while index counts through the whole text and
      // matches the selection's flags.
      glyph.indexInRun = g;
      glyph.index = running;
      glyph.selected = activeSelection && running < selection->glyphCount && selection->selected[running] != 0;
      MATRIX glyphCopy = glyphMatrix, textCopy = textMatrix;
      matrixConcat(glyphCopy, textCopy, glyph.matrix);
      if (!visitor(glyph, user)) return false;
      // The pen moves after the visitor has run, so each glyph is handed out at its own start
      // position.
      advancePen(glyphMatrix, glyph.advance);
      ++running;
    }
    endGlyphEntries(r);
  }
}

namespace {

// One text record as the extraction sees it.
struct TextRun {
  // Each run holds the full state in force for it, inherited values included, so the second pass
  // of getStaticText can treat runs on their own.
  CodeTable codes;
  bool reverseLookup = false;
  SCharacter* font = nullptr;
  std::int32_t y = 0;
  std::int32_t height = 0;
  bool lineBreakBefore = false;
  std::vector<std::uint32_t> glyphs;
};

}  // namespace

// Works in two passes: the first gathers the records as runs of glyph indices, the second turns
// those numbered from through to, both included, into characters. The result is appended to out,
// which is not cleared. Data that runs out keeps the runs completed before it, while a bad code
// table fails the whole call.
bool SObject::getStaticText(std::int32_t from, std::int32_t to, const char16_t* lineEnding, std::u16string& out,
                            bool* usedLineEnding) {
  if (usedLineEnding != nullptr) *usedLineEnding = false;
  SCharacter* c = m_character;
  if (m_characterType != kCharText || c == nullptr || !c->hasData()) return false;
  const std::int32_t version = swfVersion();
  const std::size_t endingLength = lineEnding != nullptr ? std::char_traits<char16_t>::length(lineEnding) : 0;
  SParser r;
  r.attach(c->data, 0, c->dataLength);
  MATRIX skipped;
  r.getMatrix(skipped);
  const std::int32_t glyphBits = r.getByte();
  const std::int32_t advanceBits = r.getByte();
  if (glyphBits > 32 || advanceBits > 32 || readerOverrun(r)) return false;
  const bool withAlpha = c->tagCode == kTagDefineText2;
  std::vector<TextRun> runs;
  bool corrupt = false;
  for (;;) {
    const std::uint8_t flags = r.getByte();
    if (flags == 0 || readerOverrun(r)) break;
    TextRun run;
    if (!runs.empty()) {
      // A record without a font or a y offset keeps the previous one's, so the run starts as a
      // copy of that state.
      run.font = runs.back().font;
      run.codes = runs.back().codes;
      run.reverseLookup = runs.back().reverseLookup;
      run.y = runs.back().y;
      run.height = runs.back().height;
    }
    if (flags & kRecordHasFont) {
      SCharacter* named = c->player != nullptr ? c->player->findCharacter(r.getWord()) : nullptr;
      run.font = named != nullptr && named->type == kCharFont ? named : nullptr;
      run.codes = CodeTable{};
      run.reverseLookup = run.font != nullptr && run.font->tagCode == SCharacter::kOutlineFontTag;
      if (run.font != nullptr && !run.reverseLookup && !codeTableOf(*run.font, version, run.codes)) {
        corrupt = true;
        break;
      }
    }
    // The colour and the x offset do not matter here, but must be read to reach the fields after
    // them.
    if (flags & kRecordHasColor) readRecordColor(r, withAlpha);
    if (flags & kRecordHasX) r.getSWord();
    if (flags & kRecordHasY) run.y = r.getSWord();
    if (flags & kRecordHasFont) run.height = r.getWord();
    const std::int32_t count = r.getByte();
    if (readerOverrun(r)) break;
    // A line break needs a drop of more than the new run's height. After y 400 with height 240, a
    // run at 700 breaks (640 < 700) and one at 600 does not, so small baseline shifts stay on the
    // line. usedLineEnding reports a break anywhere in the text, even outside the range.
    if (lineEnding != nullptr && !runs.empty() && runs.back().y + run.height < run.y) {
      run.lineBreakBefore = true;
      if (usedLineEnding != nullptr) *usedLineEnding = true;
    }
    r.initBits();
    for (std::int32_t g = 0; g < count; ++g) {
      const std::uint32_t index = r.getBits(glyphBits);
      r.getSBits(advanceBits);
      // Leaves the glyph loop only; the same test after it drops the unfinished run.
      if (glyphEntryOverrun(r)) break;
      run.glyphs.push_back(index);
    }
    if (glyphEntryOverrun(r)) break;
    endGlyphEntries(r);
    runs.push_back(std::move(run));
  }
  if (corrupt) {
    m_player->flagCorruptContent();
    return false;
  }
  std::int64_t glyphTotal = 0;
  for (const TextRun& run : runs) glyphTotal += std::int64_t(run.glyphs.size());
  // For a text without glyphs this makes to equal -1, and nothing is appended.
  to = std::int32_t(std::min<std::int64_t>(to, glyphTotal - 1));
  std::int32_t i = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    TextRun& run = runs[k];
    bool first = true;
    for (std::uint32_t index : run.glyphs) {
      if (i >= from && i <= to) {
        // The ending goes before the run's first glyph, and not at the very start of the range, so
        // the output does not open with a line ending.
        if (first && run.lineBreakBefore && i > from) out.append(lineEnding, endingLength);
        first = false;
        std::uint32_t code = 0;
        if (run.reverseLookup) {
          code = run.font->codeForGlyphIndex(std::uint16_t(index));
        } else if (!codeAt(run.codes, index, code)) {
          // A missing code still yields one character, so the glyphs of the range and the
          // characters stay matched one to one.
          code = 0;
        }
        // Codes of 8-bit tables are taken as Latin-1 (no code-page
        // conversion is available on this host).
        out.push_back(char16_t(code));
      }
      ++i;
    }
    // The range ends just before a run that starts a new line.
    if (k + 1 < runs.size() && runs[k + 1].lineBreakBefore && i == to + 1 && i > from) {
      // With two lines of five glyphs and a range of 0 to 4, i is 5 after the first run, so the
      // ending follows the fifth character. The next run's glyphs are out of range and do not add
      // it again.
      out.append(lineEnding, endingLength);
    }
  }
  return true;
}

// A record for the same number of glyphs is kept with its flags. For another number it is replaced
// by one with nothing selected, and just the colour is carried over.
bool SObject::ensureTextSelection(std::int32_t glyphCount) {
  if (m_characterType != kCharText || glyphCount < 0) return false;
  TextSelectionRecord* record = m_extra->textSelection;
  if (record != nullptr && record->glyphCount == glyphCount) return true;
  // Read before clearTextSelection, after which the old record must no longer be used.
  const std::uint32_t color = record != nullptr ? record->color : kDefaultSelectionColor;
  if (record != nullptr) clearTextSelection();
  auto* fresh = new TextSelectionRecord;
  fresh->color = color;
  fresh->glyphCount = glyphCount;
  // The extra byte keeps the request above zero for a text without glyphs, so the readers' null
  // tests on selected do not depend on how an empty allocation is answered.
  fresh->selected = static_cast<std::uint8_t*>(Vxgc::systemAlloc(std::size_t(glyphCount) + 1, Vxgc::kZero));
  setTextSelectionRecord(fresh);
  return true;
}

// True as soon as one glyph from from through to, both included, is selected. A range reaching
// outside the text is refused as a whole, not clipped.
bool SObject::isTextSelected(std::int32_t from, std::int32_t to) const {
  const TextSelectionRecord* record = m_extra->textSelection;
  if (m_characterType != kCharText || record == nullptr || record->selected == nullptr) return false;
  if (from < 0 || from >= record->glyphCount || to >= record->glyphCount || to < from) return false;
  for (std::int32_t i = from; i <= to; ++i) {
    if (record->selected[i] != 0) return true;
  }
  return false;
}

// The record is made or resized before the range is tested, so a call with a bad range still
// leaves a record for glyphCount behind.
void SObject::setTextSelected(std::int32_t glyphCount, std::int32_t from, std::int32_t to, bool selected) {
  if (!ensureTextSelection(glyphCount)) return;
  TextSelectionRecord* record = m_extra->textSelection;
  if (from < 0 || to < from || from >= record->glyphCount || to >= record->glyphCount) return;
  bool changed = false;
  for (std::int32_t i = from; i <= to; ++i) {
    const std::uint8_t value = selected ? 1 : 0;
    if (record->selected[i] != value) {
      record->selected[i] = value;
      changed = true;
    }
  }
  // Without a change no redraw is asked for, so repeating the same selection costs nothing on the
  // stage.
  if (!changed) return;
  // Counted afresh over all flags, not adjusted by the range. walkStaticTextGlyphs reads a count
  // of 0 as no selection, so the count has to agree with the flags.
  record->selectedCount = 0;
  for (std::int32_t i = 0; i < record->glyphCount; ++i) record->selectedCount += record->selected[i] != 0;
  if (DisplayList* displayList = getDisplayList()) displayList->markNeedsUpdate();
  m_flags |= kContentChanged;
  invalidate(kContentChanged);
}

// The flags stay as they are when glyphCount matches the record; another count clears them through
// ensureTextSelection. A redraw is requested even if the colour is the same as before.
void SObject::setTextSelectColor(std::int32_t glyphCount, std::uint32_t color) {
  if (!ensureTextSelection(glyphCount)) return;
  m_extra->textSelection->color = color;
  if (DisplayList* displayList = getDisplayList()) displayList->markNeedsUpdate();
  m_flags |= kContentChanged;
  invalidate(kContentChanged);
}
