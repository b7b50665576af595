// player/display/shape_parser.cpp: style arrays, fill styles (plain and
// morph), the sampling matrices of their fills, and shape records.
#include "player/display/shape_parser.h"

#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/display/drawing_command_list.h"
#include "player/display/fill_matrices.h"
#include "player/display/scale9_mapping.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/raster/r_color.h"
#include "render/raster/rasterizer.h"
#include "render/surface/morph_interpolation.h"

namespace {

constexpr std::uint8_t kFillSolid = 0x00;
constexpr std::uint8_t kFillLinear = 0x10;
constexpr std::uint8_t kFillRadial = 0x12;
constexpr std::uint8_t kFillFocal = 0x13;
constexpr std::uint8_t kFillBitmapFirst = 0x40;
constexpr std::uint8_t kFillBitmapLast = 0x43;
// The low bits of a bitmap fill type are switches on top of 0x40: 0x43 is clipped and unsmoothed,
// 0x40 is neither, and 0x41 is clipped but smoothed.
constexpr std::uint8_t kFillBitmapNoSmoothing = 0x02;
constexpr std::uint8_t kFillBitmapClipped = 0x01;
// Miter limits are 8.8 fixed point, so 768 is a limit of 3.0; it stays in force for line styles
// that carry no limit of their own.
constexpr std::int32_t kDefaultMiter = 768;

// Without a player the answer is false, so the matrix code then works by the older rules.
bool shapeSwf8Rules(const ShapeDrawContext& context) {
  return context.player != nullptr && context.player->usesSwf8Rules();
}

}  // namespace

// A table is freed only when growTables has replaced the inline one. The RColor objects are left
// alone: they hang in the list the caller passed to init.
ShapeParser::~ShapeParser() {
  if (m_fills != m_inlineFills) Vxgc::systemFree(m_fills);
  if (m_lines != m_inlineLines) Vxgc::systemFree(m_lines);
}

// Resets the reading state, but not the grid, the line form, the alpha, cache and smoothing
// switches or the style tables. The ratio and colour transform go back to neutral here, so a
// caller that wants others must set them after this call and before any styles are read.
void ShapeParser::init(ScriptPlayer* movie, const ShapeDrawContext& context, const std::uint8_t* data,
                       std::int32_t start, std::int32_t length, const MATRIX& matrix, RColor** colours) {
  m_movie = movie;
  m_context = context;
  m_colours = colours;
  // A negative length counts as zero, so the end never lies before the start.
  const std::int32_t end = start + std::max(length, 0);
  m_reader = SParser{};
  m_reader.attach(data, start, end, data == nullptr ? 0 : end);
  m_reader.initBits();
  m_matrix = matrix;
  m_colorTransform.setIdentity();
  m_ratio = 0;
  m_lineCount = m_fillCount = m_styleBase = 0;
  m_fillBits = m_lineBits = 0;
  m_currentLine = m_fill0 = m_fill1 = 0;
  m_point = {0, 0};
  m_devicePoint = toDevice(m_point);
  // kEmptyPoint marks the mapped point as not yet computed; nextRecord maps the origin on first
  // use, which lets the grid be set after init.
  m_mappedPoint = {kEmptyPoint, kEmptyPoint};
  if (m_reader.m_pos > m_reader.m_end || data == nullptr) {
    m_reader.m_error = true;
    if (context.player != nullptr) context.player->flagCorruptContent();
  }
}

SPOINT ShapeParser::toDevice(const SPOINT& p) const {
  SPOINT out;
  matrixTransformPoint(m_matrix, p, out);
  return out;
}

// Without a grid the point comes back unchanged, still in shape coordinates.
SPOINT ShapeParser::toMapped(const SPOINT& p) const {
  SPOINT out = p;
  if (m_scale9 != nullptr) m_scale9->mapPoint(p, out);
  return out;
}

// Puts the new colour at the head of the caller's list, so the list runs from newest to oldest.
// The order becomes its depth and is unique per style as long as m_styleBase, m_fillCount and
// m_lineCount are kept up to date.
RColor* ShapeParser::newColour(std::int32_t order) {
  auto* colour = new RColor(m_context.raster);
  colour->m_depth = order;
  colour->m_next = *m_colours;
  *m_colours = colour;
  return colour;
}

// Makes room for entries 0 to count, entry 0 standing for no style, hence the +1 and the >= test.
// A count of 0 leaves that table as it is. Old entries are not copied, since readStyleArrays fills
// the table afresh, and a failed allocation leaves the old table in place.
bool ShapeParser::growTables(std::int32_t fills, std::int32_t lines) {
  if (fills >= kInlineFills) {
    auto* table = static_cast<RColor**>(Vxgc::systemAlloc(sizeof(RColor*) * std::size_t(fills + 1), Vxgc::kCanFail | Vxgc::kZero));
    if (table == nullptr) return false;
    if (m_fills != m_inlineFills) Vxgc::systemFree(m_fills);
    m_fills = table;
  }
  if (lines >= kInlineLines) {
    auto* table = static_cast<ShapeLineStyle*>(
        Vxgc::systemAlloc(sizeof(ShapeLineStyle) * std::size_t(lines + 1), Vxgc::kCanFail | Vxgc::kZero));
    if (table == nullptr) return false;
    if (m_lines != m_inlineLines) Vxgc::systemFree(m_lines);
    m_lines = table;
  }
  return true;
}

// A byte of 0xFF is an escape for a count in the following word, so 254 takes one byte while 255
// and above take three.
std::int32_t ShapeParser::readCount() {
  std::int32_t count = m_reader.getByteChecked();
  if (count == 0xFF) count = m_reader.getWordChecked();
  return count;
}

// The bit reader may have taken whole bytes ahead of the bits used, so those are subtracted first:
// with 10 unused bits, one byte comes off the position before it is compared with the end.
void ShapeParser::checkPosition() {
  if (m_reader.m_pos < 0 || m_reader.m_pos - (m_reader.m_bitCount >> 3) > m_reader.m_end) m_reader.m_error = true;
}

// Reads the fills, then the lines, into entries 1 and up, and stops at the first error. The counts
// are raised before each entry is read, so they never cover an entry that has not been set, and
// the depths of line colours build on the final fill count.
bool ShapeParser::readStyleArrays(bool morph) {
  // Style arrays start on a byte boundary, while a preceding style change record may have ended
  // inside a byte.
  m_reader.returnUnusedBits();
  m_reader.initBits();
  const std::int32_t fills = readCount();
  if (m_reader.m_error || !growTables(fills, 0)) return false;
  m_fills[0] = nullptr;
  for (std::int32_t i = 1; i <= fills; ++i) {
    RColor* colour = newColour(m_styleBase + i);
    m_fills[i] = colour;
    m_fillCount = i;
    if (morph) {
      readMorphFillStyle(*colour);
    } else {
      readFillStyle(*colour);
    }
    if (m_reader.m_error) return false;
    // Under a scaling grid the matrices wait for the drawing's outlines.
    if (m_scale9 == nullptr) prepareColour(*colour, m_makeCaches, nullptr);
  }
  // Needed for an empty array: the loop has not run, and the count of the previous array would
  // otherwise stay.
  m_fillCount = fills;
  const std::int32_t lines = readCount();
  if (m_reader.m_error || !growTables(0, lines)) return false;
  m_lines[0] = {};
  for (std::int32_t i = 1; i <= lines; ++i) {
    m_lines[i] = {};
    m_lineCount = i;
    readLineStyle(m_lines[i], morph);
    if (m_reader.m_error) return false;
  }
  m_lineCount = lines;
  return true;
}

// The two index widths follow the arrays, so they apply only to records after this point. Each is
// 0 to 15 bits; with a width of 0 no index bits are stored.
bool ShapeParser::readStyles() {
  if (!readStyleArrays(false)) return false;
  m_reader.returnUnusedBits();
  m_reader.initBits();
  m_fillBits = std::int32_t(m_reader.getBits(4));
  m_lineBits = std::int32_t(m_reader.getBits(4));
  checkPosition();
  return !m_reader.m_error;
}

// Reads no index widths; m_fillBits and m_lineBits keep their values.
bool ShapeParser::readMorphStyles() { return readStyleArrays(true); }

// Turns a stored width into device units. With either no-scale flag the result is at least 1,
// otherwise it may be 0. The divisor counts only when both flags are set: width 40 at stage scale
// 1.0 and divisor 20 gives 2.
std::uint16_t ShapeParser::deviceWidth(std::int32_t width, std::uint16_t flags, std::int32_t scaleDivisor,
                                       bool throughGrid) {
  const bool noH = (flags & kLineNoHScale) != 0, noV = (flags & kLineNoVScale) != 0;
  std::int32_t device = 0;
  if (noH && noV) {
    device = std::int32_t(std::clamp(width * m_context.stageScale / scaleDivisor, 1.0, 65535.0));
  } else if (noH || noV) {
    // With one direction excluded, the width is sent through the matrix as a vector and the other
    // axis is taken: for width 20, x scale 3 and y scale 2, the no-horizontal flag gives 40. The
    // 64-bit absolute value also holds for the lowest 32-bit number.
    SPOINT v;
    matrixDeltaTransformPoint(m_matrix, {width, width}, v);
    device = std::int32_t(std::clamp<std::int64_t>(std::abs(std::int64_t(noH ? v.y : v.x)), 1, 65535));
  } else if (m_scale9 != nullptr && throughGrid) {
    device = m_scale9->mapLength(width);
  } else {
    device = matrixScaleDistance(m_matrix, width);
  }
  return std::uint16_t(std::clamp(device, 0, 0xFFFF));
}

// The fields must be read in stored order, since each form has its own length: width (two when
// morphing), flags, miter limit, then colour or fill. Both the width through the grid and the one
// without it are kept.
void ShapeParser::readLineStyle(ShapeLineStyle& line, bool morph) {
  RColor* colour = newColour(m_styleBase + m_fillCount + m_lineCount);
  std::int32_t width = m_reader.getWordChecked();
  if (morph) width = morphValue(width, m_reader.getWordChecked());
  line.colour = colour;
  line.miter = kDefaultMiter;
  line.flags = 0;
  RColor& target = *colour;
  if (m_lineForm == 0) {
    line.width = deviceWidth(width, 0, 20, true);
    line.plainWidth = deviceWidth(width, 0, 20, false);
    if (morph) {
      const std::uint32_t start = m_reader.getColor(true), end = m_reader.getColor(true);
      readSolid(target, interpolateColor(start, end, m_ratio));
    } else {
      readSolid(target, m_reader.getColor(m_withAlpha));
    }
  } else {
    std::uint16_t flags = 0;
    if (m_lineForm == 1) {
      const std::uint8_t b = m_reader.getByteChecked();
      // The top two bits of the single byte are repeated in bits 8 and 9, where the word form has
      // a field of its own: 0x80 becomes 0x280.
      flags = std::uint16_t((b >> 6) << 8 | b);
    } else {
      flags = m_reader.getWordChecked();
    }
    line.flags = flags;
    // The limit is stored only for miter joints; reading it for others would shift all that
    // follows. Limits below 1.0 (256) are raised to it.
    if ((flags & kLineJointMask) == kLineJointMiter) {
      const std::int32_t miter = m_reader.getWordChecked();
      line.miter = std::uint16_t(std::max(miter, 256));
    }
    if (morph) {
      line.width = deviceWidth(width, flags, 16, true);
      line.plainWidth = deviceWidth(width, flags, 16, false);
      // Unscaled widths never drop below 1, so a morph line under a matrix that flattens the shape
      // in x or y would still show; its widths are set to 0 here.
      if ((flags & (kLineNoHScale | kLineNoVScale)) != 0) {
        SPOINT v;
        matrixDeltaTransformPoint(m_matrix, {100, 100}, v);
        if (v.x == 0 || v.y == 0) line.width = line.plainWidth = 0;
      }
    } else {
      line.width = deviceWidth(width, flags, 20, true);
      line.plainWidth = deviceWidth(width, flags, 20, false);
    }
    if (flags & kLineHasFill) {
      if (morph) {
        readMorphFillStyle(target);
      } else {
        readFillStyle(target);
      }
    } else if (morph) {
      const std::uint32_t start = m_reader.getColor(true), end = m_reader.getColor(true);
      readSolid(target, interpolateColor(start, end, m_ratio));
    } else {
      readSolid(target, m_reader.getColor(m_withAlpha));
    }
  }
  checkPosition();
  if (m_reader.m_error) return;
  if (m_scale9 == nullptr) prepareColour(*colour, m_makeCaches, nullptr);
}

void ShapeParser::readSolid(RColor& colour, std::uint32_t argb) {
  colour.setColorType(kColorSolid);
  colour.setSolidColor(m_colorTransform, std::int32_t(argb >> 16 & 0xFF), std::int32_t(argb >> 8 & 0xFF),
                       std::int32_t(argb & 0xFF), std::int32_t(argb >> 24));
}

// The ratio is 16.16 fixed point, 65536 meaning the end value, and 0x8000 rounds to nearest: from
// 100 to 201 at 32768 gives 151. The 64-bit product keeps large differences from overflowing.
std::int32_t ShapeParser::morphValue(std::int32_t start, std::int32_t end) const {
  return start + std::int32_t((std::int64_t(m_ratio) * (std::int64_t(end) - start) + 0x8000) >> 16);
}

void ShapeParser::readFillStyle(RColor& colour) {
  const std::uint8_t type = m_reader.getByteChecked();
  if (type == kFillSolid) {
    readSolid(colour, m_reader.getColor(m_withAlpha));
  } else if (type == kFillLinear || type == kFillRadial || type == kFillFocal) {
    readGradient(colour, type, false);
  } else if (type >= kFillBitmapFirst && type <= kFillBitmapLast) {
    readBitmap(colour, type, false);
  } else {
    // The length of an unknown fill type cannot be told, so nothing after it could be read
    // correctly.
    m_reader.m_error = true;
  }
  checkPosition();
}

// Each value is stored as a start and end pair, and colours always carry alpha here, whatever
// m_withAlpha says.
void ShapeParser::readMorphFillStyle(RColor& colour) {
  const std::uint8_t type = m_reader.getByteChecked();
  if (type == kFillSolid) {
    const std::uint32_t start = m_reader.getColor(true), end = m_reader.getColor(true);
    readSolid(colour, interpolateColor(start, end, m_ratio));
  } else if (type == kFillLinear || type == kFillRadial || type == kFillFocal) {
    readGradient(colour, type, true);
  } else if (type >= kFillBitmapFirst && type <= kFillBitmapLast) {
    readBitmap(colour, type, true);
  } else {
    m_reader.m_error = true;
  }
  checkPosition();
}

void ShapeParser::readGradient(RColor& colour, std::uint8_t type, bool morph) {
  const bool swf8 = shapeSwf8Rules(m_context);
  MATRIX matrix;
  m_reader.getMatrix(matrix);
  if (morph) {
    MATRIX end;
    m_reader.getMatrix(end);
    MATRIX start = matrix;
    interpolateMatrix(start, end, m_ratio, matrix, swf8);
  }
  const std::uint8_t header = m_reader.getByteChecked();
  GradientRecord gradient{};
  // The low four bits hold the number of stops, the upper four the modes: 0x93 means 3 stops and
  // flags 9.
  const std::int32_t count = header & 0x0F;
  gradient.count = std::uint8_t(count);
  bool transparent = false;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t ratio = m_reader.getByte();
    std::uint32_t argb = m_reader.getColor(m_withAlpha || morph);
    if (morph) {
      const std::int32_t endRatio = m_reader.getByte();
      const std::uint32_t endArgb = m_reader.getColor(true);
      // The ends are tested rather than the blended colour, so a morph counts as transparent at
      // every ratio when either end is.
      transparent = transparent || (argb >> 24) != 0xFF || (endArgb >> 24) != 0xFF;
      ratio = morphValue(ratio, endRatio);
      argb = interpolateColor(argb, endArgb, m_ratio);
    }
    gradient.ratios[i] = std::uint8_t(std::clamp(ratio, 0, 255));
    gradient.colours[i] = argb;
  }
  std::int32_t focal = 0;
  if (type == kFillFocal) {
    focal = m_reader.getSWord();
    if (morph) focal = morphValue(focal, m_reader.getSWord());
  }
  const std::uint8_t flags = std::uint8_t(((header >> 6) & 3) << 2 | ((header >> 4) & 3));
  colour.setGradientFill(m_colorTransform, type == kFillLinear, flags, focal, matrix, gradient);
  // A colour transform that can lower alpha also makes the fill need blending, even when every
  // stop is opaque.
  if (transparent || (m_colorTransform.flags != 0 && (m_colorTransform.aa < 256 || m_colorTransform.ab < 0))) {
    colour.m_blendMode = 1;
  }
}

// The id and matrices are read before the lookup, so a missing bitmap leaves the reader at the
// next style. That case is no error: the colour just stays without a bitmap fill.
void ShapeParser::readBitmap(RColor& colour, std::uint8_t type, bool morph) {
  const std::uint16_t id = m_reader.getWordChecked();
  MATRIX matrix;
  m_reader.getMatrix(matrix);
  if (morph) {
    MATRIX end;
    m_reader.getMatrix(end);
    // The end matrix is in the data for every version and must be read, but before version 8 the
    // fill keeps its start matrix.
    if (m_context.player != nullptr && m_context.player->getSwfVersion() >= 8) {
      MATRIX start = matrix;
      interpolateMatrix(start, end, m_ratio, matrix, shapeSwf8Rules(m_context));
    }
  }
  SCharacter* character = m_movie != nullptr ? m_movie->findCharacter(id) : nullptr;
  if (character == nullptr || character->type != kCharBitmap || m_context.bitmaps == nullptr) return;
  SBitmapCore* bitmap = m_context.bitmaps->bitmapOfCharacter(*character);
  if (bitmap == nullptr) return;
  std::uint8_t fillType = type;
  // Clearing the bit turns type 0x43 into 0x41: smoothed, still clipped.
  if (m_forceSmoothing) fillType &= std::uint8_t(~kFillBitmapNoSmoothing);
  // The fill matrix is kept until prepareColour maps it to the device.
  colour.setBitmapFill(m_colorTransform, bitmap, matrix, (fillType & kFillBitmapClipped) != 0,
                       (fillType & kFillBitmapNoSmoothing) == 0);
  if (character->player != nullptr && character->player->m_status == ScriptPlayer::kStatusCorrupt) m_reader.m_error = true;
}

// Must run once per bitmap colour, because the result overwrites the fill matrix it was computed
// from. Gradients keep their source matrix and write to a separate one. Solid colours need no
// matrix. The cache is built last, from the finished matrices.
void ShapeParser::prepareColour(RColor& colour, bool makeCache, const MATRIX* extra) {
  MATRIX object = m_matrix;
  if (extra != nullptr) {
    MATRIX first = m_matrix, second = *extra;
    matrixConcat(first, second, object);
  }
  const bool swf8 = shapeSwf8Rules(m_context);
  if (colour.m_type == kColorBitmap) {
    RBitmapFill* fill = colour.bitmapFill();
    const MATRIX fillMatrix = fill->m_matrix;
    computeBitmapFillInverse(fillMatrix, object, m_context.antialias, fill->m_matrix, swf8);
  } else if (colour.m_type == kColorGradient) {
    RGradientFill* fill = colour.gradientFill();
    const bool spreads = (fill->spreadInterp & 0x0C) != 0;
    computeGradientInverse(fill->gradientMatrix, spreads, fill->style == kGradientLinear, object,
                           m_context.antialias, fill->deviceMatrix);
  }
  if (makeCache) colour.buildCache();
}

// Only the table entries change; the colours read before stay in the caller's list. Entry 0 still
// means no fill, and a later record with new styles fills the table again.
void ShapeParser::useOneFillForAllStyles(RColor* colour) {
  for (std::int32_t i = 1; i <= m_fillCount; ++i) m_fills[i] = colour;
}

void ShapeParser::dropLineColours() {
  for (std::int32_t i = 1; i <= m_lineCount; ++i) m_lines[i].colour = nullptr;
}

// Device and mapped points are computed from the absolute shape point each time, so rounding does
// not add up along an outline.
void ShapeParser::moveTo(const SPOINT& p) {
  m_point = p;
  m_devicePoint = toDevice(p);
  if (m_scale9 != nullptr) m_mappedPoint = toMapped(p);
}

// Reads one record and answers kEdge with the curve filled in, kEnd, or the flags of a style
// change whose results are in the members. After an error each call answers kEnd. The mapped curve
// is meaningful only with a grid set.
std::int32_t ShapeParser::nextRecord(QuadCurve& edge, QuadCurve* mapped) {
  if (m_reader.m_error) return kEnd;
  if (m_scale9 != nullptr && m_mappedPoint.x == kEmptyPoint) m_mappedPoint = toMapped({0, 0});
  const bool isEdge = m_reader.getBits(1) != 0;
  if (isEdge) {
    const bool straight = m_reader.getBits(1) != 0;
    // The stored width is two less than the real one, giving 2 to 17 bits per delta.
    const std::int32_t bits = std::int32_t(m_reader.getBits(4)) + 2;
    // Copied first, because moveTo replaces both points with the end of the edge.
    const SPOINT start = m_devicePoint, mappedStart = m_mappedPoint;
    if (straight) {
      std::int32_t dx = 0, dy = 0;
      // A set bit means both deltas follow; otherwise one more bit picks a vertical (1) or
      // horizontal (0) line with a single delta.
      if (m_reader.getBits(1) != 0) {
        dx = m_reader.getSBits(bits);
        dy = m_reader.getSBits(bits);
      } else if (m_reader.getBits(1) != 0) {
        dy = m_reader.getSBits(bits);
      } else {
        dx = m_reader.getSBits(bits);
      }
      moveTo({wrapAdd(m_point.x, dx), wrapAdd(m_point.y, dy)});
      curveSetLine(edge, start, m_devicePoint);
      if (mapped != nullptr) curveSetLine(*mapped, mappedStart, m_mappedPoint);
    } else {
      const std::int32_t cdx = m_reader.getSBits(bits), cdy = m_reader.getSBits(bits);
      const std::int32_t adx = m_reader.getSBits(bits), ady = m_reader.getSBits(bits);
      // The control point is relative to the current point and the end to the control point: from
      // (100,100), deltas (50,0) and (0,50) give control (150,100) and end (150,150).
      const SPOINT control{wrapAdd(m_point.x, cdx), wrapAdd(m_point.y, cdy)};
      moveTo({wrapAdd(control.x, adx), wrapAdd(control.y, ady)});
      curveSet(edge, start, toDevice(control), m_devicePoint);
      if (mapped != nullptr) curveSet(*mapped, mappedStart, toMapped(control), m_mappedPoint);
    }
    checkPosition();
    return m_reader.m_error ? kEnd : kEdge;
  }
  const std::int32_t flags = std::int32_t(m_reader.getBits(5));
  if (flags == 0) {
    // Zeros past the data read as an end record: a cut shape is an error.
    checkPosition();
    return kEnd;
  }
  if (flags & kMoveTo) {
    const std::int32_t bits = std::int32_t(m_reader.getBits(5));
    const std::int32_t x = m_reader.getSBits(bits), y = m_reader.getSBits(bits);
    // Unlike edge deltas, these coordinates are absolute in the shape.
    moveTo({x, y});
  }
  // Indices are read with the bit widths in force and checked against the
  // arrays they select, the new ones when the record brings new styles.
  const std::int32_t fill0 = (flags & kFillStyle0) ? std::int32_t(m_reader.getBits(m_fillBits)) : m_fill0;
  const std::int32_t fill1 = (flags & kFillStyle1) ? std::int32_t(m_reader.getBits(m_fillBits)) : m_fill1;
  const std::int32_t line = (flags & kLineStyle) ? std::int32_t(m_reader.getBits(m_lineBits)) : m_currentLine;
  if (flags & kNewStyles) {
    // Done before readStyles replaces the counts, so new styles lie above all earlier ones: after
    // 3 fills and 2 lines at base 0, the next fill gets depth 6.
    m_styleBase += m_lineCount + m_fillCount;
    if (!readStyles()) m_reader.m_error = true;
  }
  // Index 0 is valid and means no style. An index carried over from before is checked too: fill 5
  // kept while the new array has 2 fills is an error. With m_ignoreStyleIndices every index
  // becomes 0 and none is refused.
  const auto valid = [&](std::int32_t i, std::int32_t count) {
    if (m_ignoreStyleIndices) return 0;
    if (i >= 0 && i <= count) return i;
    m_reader.m_error = true;
    return 0;
  };
  m_fill0 = valid(fill0, m_fillCount);
  m_fill1 = valid(fill1, m_fillCount);
  m_currentLine = valid(line, m_lineCount);
  checkPosition();
  // The flags are returned even after an error; the next call then ends the shape.
  return flags;
}
