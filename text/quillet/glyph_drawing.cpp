// text/quillet/glyph_drawing.cpp: the player's renderer and its lock, font
// keys, the text renderer object, glyph placement into glyph runs and the
// paint-time rendering of placed glyphs.
#include "text/quillet/glyph_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/display/csm_settings.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/drawing_builder.h"
#include "player/display/s_object.h"
#include "player/swf/font_tags.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "render/raster/r_color.h"
#include "render/raster/rasterizer.h"
#include "text/quillet/core/cached_placement.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/core/glyph_render.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/csm_tables.h"
#include "text/quillet/csm_text_settings.h"
#include "text/quillet/font_renderer_data.h"
#include "text/quillet/quillet.h"
#include "text/quillet/sadf_path.h"
#include "text/quillet/text_settings.h"

namespace quillet {

namespace {

constexpr std::uint16_t kOutlineFontTag = SCharacter::kOutlineFontTag;
// The last resort of renderGlyph when neither colour has a row. Its size is already in pixels,
// unlike the rows of the built-in sets.
constexpr CSMEntry kBuiltInRow = {16.0f, kDarkText, 0.5f, -0.56f, 1.0f, 0.0f, 0.0f};

// In the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
float nearest(double v) { return float(std::nearbyint(v)); }

// Joins single bytes, so the data may be unaligned and the host's byte order does not matter. Any
// width other than 4 reads two bytes.
std::uint32_t readLittle(const std::uint8_t* p, std::int32_t width) {
  return width == 4 ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                          std::uint32_t(p[3]) << 24
                    : std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

// A version set on the movie goes before the one from its SWF; 0 means none was set.
std::int32_t movieVersion(ScriptPlayer& movie) { return movie.m_version != 0 ? movie.m_version : movie.swfVersion(); }

// The name of a DefineFont2/3 font as its table is looked up by; false when
// the announced length runs past the font's data.
bool fontNameOf(const SCharacter& font, SpraxString& out) {
  // Outline fonts share one fixed name, so they look up their table by the same name whatever the
  // font is called.
  if (font.tagCode == kOutlineFontTag) {
    out = "Builtin-Notdef";
    return true;
  }
  const FontCharacterObject* f = fontCharacterData(font);
  if (f == nullptr || f->fontData == nullptr || f->fontDataLength < 3) {
    out = "";
    // A font without any data passes with an empty name; data too short to hold the length byte
    // fails.
    return f == nullptr || f->fontData == nullptr;
  }
  // Byte 2 is the length and the name starts at byte 3, so a length of 5 needs at least 8 bytes of
  // data.
  const std::int32_t length = f->fontData[2];
  if (3 + length > f->fontDataLength) return false;
  // Going through a C string cuts the name at its first zero byte, so a stored terminator does not
  // spoil the comparison with table names.
  out = SpraxString(std::string(reinterpret_cast<const char*>(f->fontData + 3), std::size_t(length)).c_str());
  return true;
}

// The player's tables for the table's font name and style.
void findPlayerCSMEntries(Quillet* quillet, const CSMTable* table, float size, std::int32_t colorType,
                          const CSMEntry** lower, const CSMEntry** upper) {
  if (quillet == nullptr || table == nullptr) return;
  // Searches again by name and style, because the given table may belong to a movie while the
  // player has its own table of that name.
  if (const CSMTable* own = quillet->m_tables.find(table->name, table->style)) {
    own->findEntries(size, colorType, lower, upper);
  }
}

}  // namespace

// ---- the renderer of a player ----

GlyphLockScope::GlyphLockScope(CorePlayer& player) : m_lock(player.glyphRendererHome().lock()) { m_lock.enter(); }
// Leaving in the destructor releases the lock on each early return of the functions that hold it.
GlyphLockScope::~GlyphLockScope() { m_lock.leave(); }

// Returns the player's renderer, making it on first use. The first check avoids the lock in the
// common case; the second one is made under the lock.
Quillet* getQuilletForPlayer(CorePlayer& player) {
  GlyphRendererHome& home = player.glyphRendererHome();
  if (CoreGlyphRenderer* existing = home.renderer()) return static_cast<Quillet*>(existing);
  GlyphLockScope hold(player);
  // Another thread may have made the renderer while this one waited for the lock; without this
  // check a second one would replace it.
  if (CoreGlyphRenderer* existing = home.renderer()) return static_cast<Quillet*>(existing);
  auto* quillet = new Quillet(&player, player.getSwfVersion());
  home.setRenderer(quillet);
  return quillet;
}

bool hasQuilletForPlayer(CorePlayer& player) { return player.glyphRendererHome().renderer() != nullptr; }

void ageGlyphCaches(CorePlayer& player, std::int32_t now, std::int32_t cutoff) {
  // Asked first, because getQuilletForPlayer would make a renderer just to age its empty caches.
  if (!hasQuilletForPlayer(player)) return;
  Quillet* quillet = getQuilletForPlayer(player);
  GlyphLockScope hold(player);
  // Later lookups and insertions pass this time to the caches.
  quillet->m_now = std::uint32_t(now);
  // A negative cutoff has to become 0 before the conversion: -1 would turn into 4294967295.
  const std::uint32_t at = std::uint32_t(std::max(cutoff, 0));
  // Tests the field itself, so a cache that does not exist yet is skipped.
  if (quillet->m_outlineCache != nullptr) glyphCacheExpire(quillet->m_core, quillet->m_outlineCache, at);
  if (quillet->m_bitmapCache != nullptr) glyphCacheExpire(quillet->m_core, quillet->m_bitmapCache, at);
}

// Derives the cache key from the font's glyph data, so fonts with the same shape bytes share
// cached outlines and bitmaps. A result of 0 means there is no key.
std::uint32_t getFontKey(SCharacter& font, CorePlayer* player) {
  // Outline fonts have no renderer record to remember the key in, so their whole data is hashed on
  // each call.
  if (font.tagCode == kOutlineFontTag) {
    if (!font.hasData()) return 0;
    return hashBytes(font.data, std::uint32_t(font.dataLength), nullptr);
  }
  FontRendererData* data = fontRendererData(font);
  if (data != nullptr && data->fontKey != 0) return data->fontKey;
  const FontCharacterObject* f = fontCharacterData(font);
  if (f == nullptr || !font.hasData()) return 0;
  const std::int32_t width = (f->fontFlags & FontCharacterObject::kWideOffsets) ? 4 : 2;
  // Computed in 64 bits, so a large glyph count cannot overflow before it is compared with the
  // data length.
  const std::int64_t field = std::int64_t(f->glyphCount) * width;
  const auto corrupt = [&] {
    if (player != nullptr) player->flagCorruptContent();
    return std::uint32_t(0);
  };
  if (field > font.dataLength) return corrupt();
  // The offset of the code table follows the glyph offsets. With 10 glyphs and 2-byte offsets it
  // is read at byte 20. When the data ends before it, the value 0 fails the next check and the
  // font counts as corrupt.
  const std::int64_t codeTable = field + width <= font.dataLength ? readLittle(font.data + field, width) : 0;
  // Keeps the hashed range inside the data and its length from going negative.
  if (codeTable > font.dataLength || codeTable < field + width) return corrupt();
  // Hashes the shapes between the offsets and the code table. In the example of 10 glyphs, a code
  // table at 500 gives 478 bytes starting at byte 22.
  const std::uint32_t key =
      hashBytes(font.data + field + width, std::uint32_t(codeTable - field - width), nullptr);
  // A hash of 0 is not stored, as 0 marks a key that was not computed; such a font is hashed again
  // next time.
  if (key != 0 && data != nullptr) data->fontKey = key;
  return key;
}

// ---- glyph runs ----

void appendGlyphRecord(RDensityInfo& run, const GlyphRecord& record, const CSMEntry& row) {
  // A run that was painted starts again.
  if (run.m_isSorted) run.clear();
  // The order of the five values is a contract with renderGlyphRecord, which reads the adjusted
  // cutoffs as values 3 and 4. The colour type travels as an integer in a pointer field.
  RDensityInfo::Style style{row.fontSize, reinterpret_cast<void*>(std::intptr_t(row.colorType)),
                            {row.insideCutoff, row.outsideCutoff, row.factor, row.adjustedInside, row.adjustedOutside}};
  auto* block = static_cast<RunGlyph*>(Vxgc::systemAlloc(sizeof(RunGlyph), Vxgc::kZero));
  block->record = record;
  // Set on the copy, since the index is not known until the run has taken the style.
  block->record.csmIndex = run.addStyle(style);
  GlyphEntry entry{};
  entry.top = record.rowStart;
  // The entry's bottom is the last row, while rowEnd is one past it: rows 10 to 25 give a bottom
  // of 24.
  entry.bottom = std::int16_t(record.rowEnd - 1);
  entry.color = record.color;
  entry.rendererData = block;
  run.addGlyph(entry);
}

GlyphRecord* recordOf(GlyphEntry& entry) {
  return entry.rendererData != nullptr ? &static_cast<RunGlyph*>(entry.rendererData)->record : nullptr;
}

void findCSMEntries(Quillet* quillet, CSMTable* table, SObject* object, ScriptThread* timeline, float size, bool light,
                    const CSMEntry** lower, const CSMEntry** upper) {
  *lower = *upper = nullptr;
  const std::int32_t colorType = light ? kLightText : kDarkText;
  // The override is read from the movie of the object's character, not from the timeline's movie.
  ScriptPlayer* movie = object != nullptr && object->m_character != nullptr ? object->m_character->player : nullptr;
  if (object != nullptr && timeline != nullptr && movie != nullptr &&
      getAntiAliasOverride(*movie) != ScriptPlayer::kNoAntiAliasOverride) {
    // With an override set the player's tables alone are asked, and rows that scripts put into the
    // movie's table are passed over.
    findPlayerCSMEntries(quillet, table, size, colorType, lower, upper);
    return;
  }
  if (table != nullptr) table->findEntries(size, colorType, lower, upper);
  // One row on either side is enough to stay with the table; the player's rows are not mixed in to
  // complete the pair.
  if (*lower == nullptr && *upper == nullptr && object != nullptr) {
    findPlayerCSMEntries(quillet, table, size, colorType, lower, upper);
  }
}

// Rounds a glyph's position to a fraction of a pixel, which also lets nearby positions share one
// bitmap key. x and y are changed in place.
void snapGlyphPosition(bool defineFont4, float angle, std::int32_t gridFit, float& x, float& y) {
  // Rounding to whole degrees absorbs the short value of pi: 1.5708 gives 90.02 and so 90.
  const long degrees = std::lrint(double(angle) / 3.141 * 180.0);
  // Text at any other angle keeps its exact position.
  if (degrees % 90 != 0) return;
  const double dx = x, dy = y;
  if (!defineFont4) {
    // Besides rounding, this adds half a pixel. An x of 10.3 becomes 86 / 8 = 10.75 on the eighth
    // grid, and 43 / 4 = 10.75 on the quarter grid.
    x = gridFit == 1 ? nearest(8 * dx + 4) / 8 : nearest(4 * dx + 2) / 4;
    // With grid fitting the baseline sits on a whole pixel: 7.6 becomes 8, and without it 7.5.
    y = gridFit != 0 ? nearest(dy) : nearest(4 * dy) / 4;
    return;
  }
  // Upright or upside-down text. Outline fonts get no half-pixel shift, so 10.3 becomes 10.25.
  if (degrees % 180 == 0) {
    x = gridFit == 1 ? nearest(8 * dx) / 8 : nearest(4 * dx) / 4;
    y = gridFit != 0 ? nearest(dy) : nearest(4 * dy) / 4;
    return;
  }
  // At a quarter turn the baseline runs vertically, so x is the coordinate that goes to whole
  // pixels.
  x = gridFit != 0 ? nearest(dx) : nearest(4 * dx) / 4;
  y = nearest(4 * dy) / 4;
}

// ---- the text renderer object ----

void* SQuilletRenderer::operator new(std::size_t size) { return Vxgc::systemAlloc(size, Vxgc::kZero); }
void SQuilletRenderer::operator delete(void* block) { Vxgc::systemFree(block); }

SQuilletRenderer::SQuilletRenderer(Quillet* quillet, SObject* object, DisplayTextField* richEdit,
                                   const MATRIX* matrix, const MATRIX* boundsContext)
    : object(object), richEdit(richEdit), matrix(matrix), boundsContext(boundsContext), renderer(quillet) {
  // A starting value that beginGlyphRun replaces with the renderer's default.
  subpixel = 7;
  rectSetEmpty(bounds);
  RRasterizer* raster = object->getRasterizer();
  // At least 1, because the scales below divide by it.
  const std::int32_t factor = raster != nullptr ? std::max(raster->m_antialias, 1) : 1;
  MATRIX copy = *matrix, device;
  // From version 10 on the anti-aliasing factor is taken out in floating point; older content goes
  // through the rasterizer's own pixel matrix.
  if (object->swfVersion() >= 10) {
    MATRIX scale;
    matrixSetFloatScale(1.0f / float(factor), 1.0f / float(factor), scale);
    matrixConcatFloat(copy, scale, device, true);
  } else if (raster != nullptr && factor != 1) {
    raster->toPixelMatrix(copy, device);
  } else {
    device = copy;
  }
  a = float(matrixGetA(device));
  b = float(matrixGetB(device));
  c = float(matrixGetC(device));
  d = float(matrixGetD(device));
  tx = float(device.tx);
  ty = float(device.ty);
  const double ma = matrixGetA(*matrix), mb = matrixGetB(*matrix), mc = matrixGetC(*matrix), md = matrixGetD(*matrix);
  // Negated because glyphs are placed with y pointing up. An unrotated matrix can give -0.0, which
  // still compares equal to 0 in the tests for upright text.
  angle = float(-std::atan2(mb, ma));
  // Taken from the matrix before the factor was removed, hence the division. With a = 0.05, b = 0
  // and a factor of 1 the scale is 1; a = 0.2 with a factor of 4 gives 1 as well.
  xScale = float(std::sqrt(ma * ma + mb * mb) * (20.0 / factor));
  yScale = float(std::sqrt(mc * mc + md * md) * (20.0 / factor));
}

// Chooses between subpixel and grey rendering and returns the colour that carries the glyph run.
// It has to run before renderGlyph, which looks for a colour of the type chosen here.
RColor* SQuilletRenderer::beginGlyphRun(bool forceGrey, std::int32_t& order, bool reuse) {
  // Brings the settings up to the object's current character before gridFitType reads them.
  updateCSMSettings(*object);
  subpixel = renderer->m_subpixelDefault;
  // Rotated text, like forced grey, goes without subpixel rendering.
  if ((forceGrey || angle != 0.0f) && subpixel != 0) subpixel = 0;
  const std::uint8_t wanted = subpixel != 0 ? kColorGlyphSubpixel : kColorGlyph8;
  if (reuse) {
    // Takes the first colour of the wanted type; when there is none, a new one is made below.
    for (RColor* colour = object->m_colors; colour != nullptr; colour = colour->m_next) {
      if (colour->m_type == wanted) return colour;
    }
  }
  RColor* colour = object->newFlagColor(order, subpixel != 0 ? 1 : 0);
  // Has to come before addRectEdges, which turns bounds into the area that the colour fills.
  computeBounds();
  MATRIX identity;
  matrixSetIdentity(identity, false);
  // The identity matrix is right here because computeBounds has already transformed the rectangle.
  addRectEdges(bounds, identity, colour, object->swfVersion(), &object->m_edges, nullptr);
  // The colour's cache is built just when the rasterizer has a display context to draw to.
  if (RRasterizer* raster = object->getRasterizer(); raster != nullptr && raster->m_displayContext != nullptr) {
    colour->buildCache();
  }
  return colour;
}

void SQuilletRenderer::computeBounds() {
  SRECT local;
  if (richEdit != nullptr) {
    richEdit->getAutoSizedBounds(local);
    // Widens the box so that glyph edges reaching past the text bounds are still covered.
    rectInflate(60, local);
    matrixTransformRect(*matrix, local, bounds);
    return;
  }
  // A text line's character is shared by every line: its glyphs bound it.
  if (object->m_characterType == kCharTextLine) {
    object->getLocalBounds(false, local);
  } else {
    // Without a character the box starts as an empty rectangle at the origin.
    local = object->m_character != nullptr ? object->m_character->bounds : SRECT{0, 0, 0, 0};
  }
  rectInflate(60, local);
  matrixTransformRect(*boundsContext, local, bounds);
}

std::int32_t SQuilletRenderer::gridFitType() { return effectiveGridFit(*object->getCSMSettings()); }

// Places one glyph. It finds the cutoff rows for the size and text colour, snaps the position,
// makes sure the outline is cached and adds a record to the run. The pixels are made later, by
// renderGlyphRecord.
void SQuilletRenderer::renderGlyph(SCharacter* font, RColor* colors, std::uint32_t fontKey, std::uint32_t code,
                                   std::uint32_t argb, std::int32_t height, float penX, float penY, bool prepareOnly) {
  ScriptThread* owner = object->getOwnerThread();
  // The object's own thread stands in when it has no owner, but findCSMEntries still gets the
  // owner, so the override applies only to objects that have one.
  ScriptThread* timeline = owner != nullptr ? owner : object->thread();
  const bool defineFont4 = font->tagCode == kOutlineFontTag;
  ScriptPlayer* movie = timeline != nullptr ? timeline->m_player : nullptr;
  if (movie == nullptr && defineFont4 && object->m_character != nullptr) movie = object->m_character->player;
  if (movie == nullptr) return;
  CorePlayer& player = object->player();
  // Held to the end, as the glyph cache slot from the lookup must still be valid at the insertion.
  GlyphLockScope hold(player);

  // The text size in pixels: a height of 240 with a scale of 1 gives 12.
  const float deviceSize = float(height) * yScale / 20.0f;
  const std::int32_t gridFit = gridFitType();
  // Makes nearly upright text exactly upright, so that the later comparisons with 0 hold. The
  // member changes, so the following glyphs see it too.
  if (gridFit != 0 && angle > -0.001f && angle < 0.001f) angle = 0.0f;

  RDensityInfo* run = nullptr;
  const std::uint8_t wanted = subpixel != 0 ? kColorGlyphSubpixel : kColorGlyph8;
  for (RColor* colour = colors; colour != nullptr; colour = colour->m_next) {
    if (colour->m_type != wanted) continue;
    run = colour->densityInfo();
    // renderGlyphRecord gets back to the object, its movie and its player through this owner.
    if (run != nullptr) run->m_owner = object;
    break;
  }

  // The table is the drawing movie's find. Only a find for the font's own
  // movie is remembered on the font: that movie's tables (and the built-in
  // ones) live as long as the font. Fonts reach other movies' text (shared
  // and imported fonts), whose tables may differ and go with their movie.
  FontRendererData* fontData = fontRendererData(*font);
  const bool ownMovie = movie == font->player;
  CSMTable* table = fontData != nullptr && ownMovie ? fontData->csmTable : nullptr;
  if (table == nullptr) {
    SpraxString name;
    if (!fontNameOf(*font, name)) {
      // A name that runs past the font's data marks the content corrupt and drops the glyph.
      player.setCorruptContent(true);
      return;
    }
    table = renderer->findTableForFont(movie, name, *font);
    if (fontData != nullptr && ownMovie) fontData->csmTable = table;
  }
  if (table == nullptr) return;

  // Weighted brightness, with weights that add up to 100. Grey 200 gives exactly 20000 and still
  // counts as dark; grey 201 is light.
  const bool light = 30 * std::int32_t(argb >> 16 & 0xFF) + 59 * std::int32_t(argb >> 8 & 0xFF) +
                         11 * std::int32_t(argb & 0xFF) >
                     20000;
  const CSMEntry* lower = nullptr;
  const CSMEntry* upper = nullptr;
  findCSMEntries(renderer, table, object, owner, deviceSize, light, &lower, &upper);
  // Rows of the other colour are preferred over the built-in row.
  if (lower == nullptr && upper == nullptr) findCSMEntries(renderer, table, object, owner, deviceSize, !light, &lower, &upper);
  if (lower == nullptr && upper == nullptr) lower = &kBuiltInRow;
  CSMEntry result = kBuiltInRow;
  // Without a run nothing will be painted, so the adjusted cutoffs are not needed.
  if (run != nullptr) applyToEntries(*object->getCSMSettings(), deviceSize, result, lower, upper);

  // Takes the pen position to device pixels through the matrix prepared in the constructor.
  float x = a * penX + c * penY + tx;
  float y = b * penX + d * penY + ty;
  snapGlyphPosition(defineFont4, angle, gridFit, x, y);
  const float negY = -y;
  const std::int32_t playerVersion = player.getSwfVersion();
  const std::int32_t version = movieVersion(*movie);
  // The size in quarter units of height / 20, so that it fits an integer in the record: a height
  // of 243 gives 48.6, then 49, and is used as 12.25.
  const float size = nearest(double(height) / 5.0);
  GlyphRequest request{};
  // Measures with the row's plain cutoffs; painting uses the adjusted ones kept in the run's style
  // and computes the bounds again.
  makeGlyphRequest(request, x, negY, size * 0.25f, xScale, yScale, angle, subpixel, gridFit, result.insideCutoff,
                   result.outsideCutoff, playerVersion, version, code);

  OutlineKey key{};
  // Outlines of SWF fonts do not depend on the size, so a scale of 0 lets one cached outline serve
  // them at any size. Outline fonts are hinted, so their key includes the hinting size.
  const float scale = defineFont4 ? hintingSize(size, gridFit, angle, xScale, yScale) : 0.0f;
  makeOutlineKey(key, fontKey, code, scale);
  bool found = false;
  GlyphCache* cache = renderer->outlineCache();
  // The result has two meanings: the cached outline when found is true, otherwise the slot where
  // the new one is to be inserted.
  void* cached = glyphCacheLookup(renderer->m_core, cache, key.words, true, found, renderer->m_now);
  RenderParams params{};
  GlyphBounds glyphBounds{};
  if (found) {
    placeGlyph(renderer->m_core, static_cast<const PreparedOutline*>(cached), request, params, glyphBounds, adjustment,
               nullptr, version > 8);
  } else {
    SADFPath path(renderer, font, code);
    const bool built = defineFont4 ? path.buildFromFontEngine(scale) : path.buildFromSwfFont(&player);
    if (!built) return;
    // Comes before the placement, so the zones measured from the font are there when its first
    // glyph is placed.
    renderer->analyseFont(font, path.outline(), &player);
    // Places from the path itself, so the glyph still gets its bounds when no prepared outline can
    // be made or stored.
    placeGlyphFromPath(renderer->m_core, path.outline(), request, params, glyphBounds, adjustment, nullptr,
                       version > 8);
    if (PreparedOutline* prepared = createPreparedOutline(renderer->m_core, path.outline())) {
      if (glyphCacheInsert(renderer->m_core, cache, static_cast<GlyphCacheSlot>(cached), key.words, prepared,
                           renderer->m_now) != 0) {
        // A non-zero result means that the cache did not take the outline, so it is released here.
        releasePreparedOutline(renderer->m_core, prepared);
      }
    }
  }
  // Preparing ends here: the outline is in the cache, but the run stays as it was.
  if (prepareOnly || run == nullptr) return;
  GlyphRecord record{};
  // Turns bounds with y up into rows counting down: y = -30 and a height of 12 give rows 18 to 30,
  // the end not included.
  record.rowStart = std::int16_t(-glyphBounds.y - glyphBounds.height);
  record.rowEnd = std::int16_t(record.rowStart + glyphBounds.height);
  record.color = argb;
  record.font = font;
  record.angle = angle;
  record.xScale = xScale;
  record.yScale = yScale;
  record.subpixel = std::uint8_t(subpixel);
  record.gridFit = std::uint8_t(gridFit);
  record.charCode = std::uint16_t(code);
  record.fontKey = fontKey;
  record.x = x;
  record.negY = negY;
  record.size = std::int16_t(size);
  appendGlyphRecord(*run, record, result);
}

// ---- paint time ----

void encodeSkipCounts(GlyphBitmap& bitmap) {
  // Only bitmaps with 32-bit pixels have the spare top byte that this uses.
  if (bitmap.kind == 0) return;
  auto* pixels = reinterpret_cast<std::uint32_t*>(bitmap.pixels);
  for (std::uint32_t row = 0; row < bitmap.height; ++row) {
    std::uint32_t* line = pixels + std::size_t(row) * bitmap.width;
    // Goes from right to left and stores in each blank pixel how many more blanks follow it. The
    // row blank, blank, covered, blank gets 1, 0, 0, 255; the 255 at the end means nothing is left
    // to draw in the row.
    std::uint32_t counter = 255;
    for (std::int32_t i = std::int32_t(bitmap.width) - 1; i >= 0; --i) {
      std::uint32_t& p = line[i];
      if ((p >> 24) != 0) {
        // The top byte marked the pixel as covered and is now given up to the count. A second pass
        // would take stored counts for marks, so each bitmap may be encoded once.
        p &= 0x00FFFFFFu;
        counter = 0;
      } else {
        p = (p & 0x00FFFFFFu) | counter << 24;
        // Stops at 255, the most that a byte holds; a longer gap is crossed in several skips.
        counter = std::min<std::uint32_t>(counter + 1, 255);
      }
    }
  }
}

namespace {

void fillRecord(GlyphRecord& record, const GlyphBounds& bounds, GlyphBitmap* bitmap) {
  record.columnStart = std::uint16_t(bounds.x);
  record.columnEnd = std::uint16_t(record.columnStart + bitmap->width);
  record.rowStart = std::int16_t(-bounds.y - bitmap->height);
  record.rowEnd = std::int16_t(record.rowStart + bitmap->height);
  record.bitmap = bitmap;
  // The record holds its own reference, which keeps the bitmap alive even if the cache drops it.
  ++bitmap->refCount;
}

}  // namespace

// Gives a recorded glyph its bitmap, from the cache or freshly rendered, and corrects the record's
// rows and columns to fit it. On an early return the record gets no bitmap.
void renderGlyphRecord(Quillet* quillet, RDensityInfo& run, GlyphRecord& record) {
  auto* owner = static_cast<SObject*>(run.m_owner);
  if (quillet == nullptr || owner == nullptr || owner->m_character == nullptr) return;
  ScriptPlayer* movie = owner->m_character->player;
  if (movie == nullptr) return;
  CorePlayer& player = owner->player();
  const std::int32_t version = movieVersion(*movie);
  const std::int32_t playerVersion = player.getSwfVersion();
  // Guards the array access below against an index that this run does not have.
  if (record.csmIndex >= run.m_styleCount) return;
  const RDensityInfo::Style& row = run.m_styles[record.csmIndex];
  // The slots that appendGlyphRecord filled with the adjusted cutoffs.
  const float adjustedInside = row.values[3], adjustedOutside = row.values[4];
  GlyphRequest request{};
  makeGlyphRequest(request, record.x, record.negY, float(record.size) * 0.25f, record.xScale, record.yScale,
                   record.angle, record.subpixel, record.gridFit, adjustedInside, adjustedOutside, playerVersion,
                   version, record.charCode);
  // The bitmap cache is looked up under the lock that its insertion slot
  // needs, so no other user changes the cache between the two.
  GlyphLockScope hold(player);
  // Rotated glyphs are rendered each time and skip the bitmap cache; their slot stays null.
  const bool axisAligned = record.angle == 0.0f;
  BitmapKey bitmapKey{};
  GlyphCacheSlot slot = nullptr;
  if (axisAligned) {
    // Includes the cutoffs and both versions besides the position and scales, so a change of text
    // settings leads to a new bitmap and not to a stale one.
    makeBitmapKey(bitmapKey, record.fontKey, record.charCode, record.x, record.negY, float(record.size) * 0.25f,
                  record.xScale, record.yScale, record.subpixel, record.gridFit, adjustedInside, adjustedOutside,
                  std::uint16_t(version), std::uint16_t(playerVersion));
    bool found = false;
    void* hit = glyphCacheLookup(quillet->m_core, quillet->bitmapCache(), bitmapKey.words, true, found, quillet->m_now);
    if (found) {
      auto* bitmap = static_cast<GlyphBitmap*>(hit);
      GlyphPlacement placement;
      // The placement was stored behind the pixels when the bitmap was made, so a hit can be
      // positioned without its outline.
      std::memcpy(&placement, bitmap->extra, sizeof placement);
      GlyphBounds bounds{};
      GlyphAdjustment adjustment{};
      placeCachedGlyph(quillet->m_core, request, placement, bounds, adjustment, version > 8);
      fillRecord(record, bounds, bitmap);
      return;
    }
    // On a miss the lookup returned the insertion slot instead of a bitmap.
    slot = static_cast<GlyphCacheSlot>(hit);
  }
  const bool defineFont4 = record.font->tagCode == kOutlineFontTag;
  OutlineKey outlineKey{};
  const float scale =
      defineFont4 ? hintingSize(float(record.size), record.gridFit, record.angle, record.xScale, record.yScale) : 0.0f;
  // Made from the same values as in renderGlyph, so the outline prepared there is normally found
  // here.
  makeOutlineKey(outlineKey, record.fontKey, record.charCode, scale);
  bool outlineFound = false;
  GlyphCache* outlines = quillet->outlineCache();
  void* outlineHit = glyphCacheLookup(quillet->m_core, outlines, outlineKey.words, true, outlineFound, quillet->m_now);
  PreparedOutline* outline = outlineFound ? static_cast<PreparedOutline*>(outlineHit) : nullptr;
  PreparedOutline* uncached = nullptr;
  if (outline == nullptr) {
    SADFPath path(quillet, record.font, record.charCode);
    if (defineFont4) {
      path.buildFromFontEngine(scale);
    } else {
      path.buildFromSwfFont(&player);
    }
    // Also catches a failed build, whose result is not tested above. A single element cannot
    // enclose an area, so there is nothing to paint.
    if (path.outline() == nullptr || path.outline()->elementCount <= 1) return;
    quillet->analyseFont(record.font, path.outline(), &player);
    outline = createPreparedOutline(quillet->m_core, path.outline());
    if (outline == nullptr) return;
    // Outline fonts skip the insertion and keep the outline for this call alone, as does an
    // outline that the cache refuses.
    if (defineFont4 || glyphCacheInsert(quillet->m_core, outlines, static_cast<GlyphCacheSlot>(outlineHit),
                                        outlineKey.words, outline, quillet->m_now) != 0) {
      uncached = outline;
    }
  }
  // Releases an outline that is not in the cache on each of the returns below; for a cached one
  // the pointer is null and nothing happens.
  struct ReleaseOutline {
    Quillet* quillet;
    PreparedOutline* outline;
    ~ReleaseOutline() {
      if (outline != nullptr) releasePreparedOutline(quillet->m_core, outline);
    }
  } release{quillet, uncached};
  RenderParams params{};
  GlyphPlacement placement{};
  GlyphAdjustment adjustment{};
  GlyphBounds bounds{};
  // Unlike in renderGlyph, the placement is asked for too, to be stored with the bitmap.
  placeGlyph(quillet->m_core, outline, request, params, bounds, adjustment, &placement, version > 8);
  // Oversized glyphs are left without a bitmap.
  if (bounds.width > kMaxGlyphBitmapSide || bounds.height > kMaxGlyphBitmapSide) return;
  // The last argument is counted in 32-bit words and reserves the room for the placement copied in
  // below.
  GlyphBitmap* bitmap = createGlyphBitmap(quillet->m_core, record.subpixel != 0 ? 1 : 0, bounds.width,
                                          bounds.height, sizeof(GlyphPlacement) / 4);
  if (bitmap == nullptr) return;
  renderGlyphBitmap(quillet->m_core, outline, params, *bitmap);
  // Has to follow the rendering, which sets the marks, and come before the bitmap is shared
  // through the cache.
  if (bitmap->kind == 1) encodeSkipCounts(*bitmap);
  std::memcpy(bitmap->extra, &placement, sizeof placement);
  if (axisAligned && slot != nullptr &&
      glyphCacheInsert(quillet->m_core, quillet->bitmapCache(), slot, bitmapKey.words, bitmap, quillet->m_now) == 0) {
    // This reference is the cache's; fillRecord adds the one for the record. When the insertion
    // fails, the record's is the only one added.
    ++bitmap->refCount;
  }
  fillRecord(record, bounds, bitmap);
}

}  // namespace quillet
