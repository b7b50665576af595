// text/quillet/sadf_path.cpp
#include "text/quillet/sadf_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/display/edge_builder.h"
#include "player/display/shape_parser.h"
#include "player/swf/font_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/outline_font.h"
#include "player/swf/script_player.h"
#include "render/geom/quad_curve.h"
#include "text/quillet/core/system_block.h"

namespace quillet {

namespace {

// Collects a glyph's outline into one element list with bounds, either by parsing the glyph shape
// in the font's SWF data or by replaying the font engine's commands. Both builders negate y, bring
// coordinates to a 1024-unit em and gather elements in a vector. newPathData then copies that
// vector into a heap record, which adopt installs in the path. Ownership turns on
// m_dataHandedOver: releaseData frees data the path still owns, while data handed over goes at
// most once to the PathDataStore, whose destructor frees it.
constexpr std::int32_t kMoveElement = 0;
constexpr std::int32_t kLineElement = 1;
constexpr std::int32_t kCurveElement = 2;
constexpr float kEmSize = 1024.0f;
constexpr float kDefineFont3Divisor = 20.0f;  // DefineFont3 glyphs are stored at twenty times the resolution
constexpr std::uint16_t kDefineFont3Tag = 75;

// Path data holding a copy of elements; two allocations, the record zeroed.
SADFPathData* newPathData(const std::vector<SADFPathElement>& elements) {
  // The zero fill matters beyond the fields set below: zoneMask stays 0, which means no alignment
  // zones until someone fills the zone words.
  SystemBlock<SADFPathData> data(
      static_cast<SADFPathData*>(Vxgc::systemAlloc(sizeof(SADFPathData), Vxgc::kZero)));
  auto array = allocateSystemBlock<SADFPathElement>(elements.size() * sizeof(SADFPathElement));
  std::memcpy(array.get(), elements.data(), elements.size() * sizeof(SADFPathElement));
  data->kind = 0;
  data->strokeWidth = 0.0f;
  data->emSize = kEmSize;
  data->elementCount = std::int32_t(elements.size());
  data->elements = array.release();
  // The holders let go only once the record is complete; from here one freePathData call must
  // release both blocks.
  return data.release();
}

// Where a failed build reports corrupt content: the player given, else the
// font's movie.
void reportCorrupt(CorePlayer* player, const SCharacter& font) {
  // The player comes first here and the font's movie is the fallback. flagFontMovieCorrupt asks in
  // the opposite order, so the two are not interchangeable.
  if (player != nullptr) {
    player->setCorruptContent(true);
  } else if (font.player != nullptr) {
    font.player->host().flagCorruptContent();
  }
}

// Used when the offset or code table itself is broken. The font's movie is flagged if there is
// one, and the player only when the font has none.
void flagFontMovieCorrupt(CorePlayer* player, const SCharacter& font) {
  if (font.player != nullptr) {
    font.player->host().flagCorruptContent();
  } else if (player != nullptr) {
    player->flagCorruptContent();
  }
}

}  // namespace

// The element array goes first, because its pointer lives in the record that is freed after it.
void freePathData(SADFPathData* data) {
  if (data == nullptr) return;
  Vxgc::systemFreeIfSet(data->elements);
  Vxgc::systemFree(data);
}

PathDataStore::~PathDataStore() {
  for (SADFPathData* data : m_data) freePathData(data);
}

// Takes ownership even on failure: if the vector cannot grow, the data is freed before the
// exception goes on, so the caller must not free it as well.
void PathDataStore::file(SADFPathData* data) {
  if (data == nullptr) return;
  try {
    m_data.push_back(data);
  } catch (...) {
    freePathData(data);
    throw;
  }
}

// The position is computed in 64 bits, so a large index cannot wrap round and pass the length
// check. Bytes are joined from the highest down: with narrow offsets, entry 3 is bytes 6 and 7,
// and 0x34 0x12 there gives 0x1234. The signed 64-bit result keeps -1 apart from every 32-bit
// offset.
std::int64_t SwfGlyphTable::offset(std::uint32_t i) const {
  const std::uint64_t width = wideOffsets ? 4 : 2;
  const std::uint64_t at = std::uint64_t(i) * width;
  if (at + width > length) return -1;
  std::uint32_t v = 0;
  for (std::uint64_t b = width; b-- > 0;) v = v << 8 | data[at + b];
  return v;
}

// A codeTable of -1, as offset returns on failure, is passed through as -1, so the two calls can
// be chained.
std::int64_t SwfGlyphTable::code(std::int64_t codeTable, std::uint32_t i) const {
  const std::uint64_t width = wideCodes ? 2 : 1;
  if (codeTable < 0) return -1;
  const std::uint64_t at = std::uint64_t(codeTable) + std::uint64_t(i) * width;
  if (at + width > length) return -1;
  return wideCodes ? std::int64_t(data[at] | data[at + 1] << 8) : std::int64_t(data[at]);
}

// The table borrows the font's data pointer and copies no bytes, so it must not outlive that data.
bool swfGlyphTableOf(const SCharacter& font, SwfGlyphTable& out) {
  const FontCharacterObject* object = fontCharacterData(font);
  if (object == nullptr || !font.hasData()) return false;
  out.data = font.data;
  out.length = std::uint32_t(font.dataLength);
  out.glyphCount = object->glyphCount;
  out.wideOffsets = (object->fontFlags & FontCharacterObject::kWideOffsets) != 0;
  out.wideCodes = (object->fontFlags & FontCharacterObject::kWideCodes) != 0;
  return true;
}

// The code is cut to its low 16 bits, so 0x20041 is looked up as 0x41.
SADFPath::SADFPath(Quillet* quillet, SCharacter* font, std::uint32_t code)
    : m_quillet(quillet), m_font(font), m_code(std::uint16_t(code)) {}

SADFPath::~SADFPath() { releaseData(); }

void SADFPath::releaseData() {
  if (m_dataHandedOver) {
    // The data is someone else's: filed (once) with a running analysis,
    // which frees it when it ends; otherwise left to whoever took it.
    if (m_data != nullptr && m_store != nullptr && m_data != m_filed) {
      // Noted before the call, since file frees the data when it throws; a later releaseData, such
      // as the destructor's, then does not file the freed block again.
      m_filed = m_data;
      m_store->file(m_data);
    }
    return;
  }
  freePathData(m_data);
  m_data = nullptr;
}

void SADFPath::adopt(SADFPathData* data) {
  // Must run while the flag still describes the old data. Clearing the flag first would free an
  // outline that someone else now holds.
  releaseData();
  // Data built after a hand-over is the path's again until handed over.
  m_dataHandedOver = false;
  m_data = data;
}

bool SADFPath::buildFromSwfFont(CorePlayer* player) {
  if (m_font == nullptr) return false;
  SwfGlyphTable table;
  if (!swfGlyphTableOf(*m_font, table)) return false;
  // A DefineFont3 coordinate of 20480 becomes 1024, the same em size that other fonts reach with
  // divisor 1.
  const float divisor = m_font->tagCode == kDefineFont3Tag ? kDefineFont3Divisor : 1.0f;

  // The glyph: the first index whose code matches.
  const std::int64_t codeTable = table.offset(table.glyphCount);
  // An offset equal to the length passes here, but the first code read then fails and flags the
  // content, unless the font has no glyphs.
  if (codeTable < 0 || codeTable > std::int64_t(table.length)) {
    flagFontMovieCorrupt(player, *m_font);
    return false;
  }
  std::int64_t glyph = -1;
  for (std::uint32_t i = 0; i < table.glyphCount; ++i) {
    const std::int64_t code = table.code(codeTable, i);
    if (code < 0) {
      // The code table runs out of the font's data.
      flagFontMovieCorrupt(player, *m_font);
      return false;
    }
    if (code == m_code) {
      glyph = i;
      break;
    }
  }
  if (glyph < 0) return false;
  const std::int64_t shape = table.offset(std::uint32_t(glyph));
  if (shape < 0 || shape > std::int64_t(table.length)) {
    reportCorrupt(player, *m_font);
    return false;
  }

  // The glyph's SHAPE: fill and line bit counts, then shape records, one
  // fill style and no line styles.
  RColor* colours = nullptr;
  ShapeDrawContext context;
  context.player = player;
  ShapeParser parser;
  parser.m_makeCaches = false;
  MATRIX identity;
  matrixSetIdentity(identity, player != nullptr && player->usesSwf8Rules());
  // The parser gets only the bytes from the shape to the end of the font's data, which bounds its
  // reading.
  parser.init(m_font->player, context, table.data, std::int32_t(shape), std::int32_t(table.length - shape),
              identity, &colours);
  // Set by hand because a glyph's SHAPE has no style arrays to count. The two 4-bit fields read
  // next must be consumed before the first nextRecord call.
  parser.m_fillCount = 1;
  parser.m_lineCount = 0;
  parser.m_reader.initBits();
  parser.m_fillBits = std::int32_t(parser.m_reader.getBits(4));
  parser.m_lineBits = std::int32_t(parser.m_reader.getBits(4));

  std::vector<SADFPathElement> elements;
  std::int32_t contourCount = 0;
  SRECT bounds;
  rectSetEmpty(bounds);
  bool contourStarted = false;
  float startX = 0.0f, startY = 0.0f;
  // Picks up a failure from the setup and bit-count reads above, before any record is asked for.
  bool corrupt = parser.failed();
  while (!corrupt) {
    QuadCurve edge;
    const std::int32_t result = parser.nextRecord(edge, nullptr);
    if (parser.failed()) {
      corrupt = true;
      break;
    }
    if (result != ShapeParser::kEdge) {
      const float px = float(parser.m_devicePoint.x) / divisor;
      const float py = -float(parser.m_devicePoint.y) / divisor;
      if (contourStarted && px == startX && py == startY) {
        contourStarted = false;
      } else {
        elements.push_back({kMoveElement, px, py, 0.0f, 0.0f});
        ++contourCount;
        if (!contourStarted) {
          startX = px;
          startY = py;
          contourStarted = true;
        }
      }
      if (result == ShapeParser::kEnd) break;
      continue;
    }
    const float x = float(edge.ax2) / divisor;
    const float y = -float(edge.ay2) / divisor;
    if (edge.isLine) {
      elements.push_back({kLineElement, x, y, 0.0f, 0.0f});
    } else {
      elements.push_back({kCurveElement, x, y, float(edge.cx) / divisor, -float(edge.cy) / divisor});
    }
    SRECT edgeRect;
    curveBounds(edge, edgeRect);
    rectUnion(bounds, edgeRect, bounds);
  }
  // Freed ahead of the corrupt test so that both outcomes release the list.
  freeColorList(&colours);
  if (corrupt) {
    reportCorrupt(player, *m_font);
    return false;
  }
  parser.m_reader.returnUnusedBits();
  if (elements.size() < 2) {
    // A blank glyph ends here. The earlier outline is dropped so that hasData does not report a
    // stale one, unlike the corrupt exits, which leave it in place.
    adopt(nullptr);
    return false;
  }
  SADFPathData* data = newPathData(elements);
  data->code = m_code;
  data->contourCount = contourCount;
  data->xMin = float(bounds.xmin) / divisor;
  // Negating y swaps the limits: shape bounds of ymin -700 and ymax 200 with divisor 1 give yMin
  // -200 and yMax 700.
  data->yMin = -float(bounds.ymax) / divisor;
  data->xMax = float(bounds.xmax) / divisor;
  data->yMax = -float(bounds.ymin) / divisor;
  adopt(data);
  return true;
}

bool SADFPath::buildFromFontEngine(float size) {
  if (m_font == nullptr || !(size > 0.0f) || !std::isfinite(size)) return false;
  OutlineFont* font = m_font->outlineFont();
  if (font == nullptr || m_font->getFontInstance() == nullptr) return false;
  const std::uint16_t glyph = m_font->glyphIndexForCode(m_code);
  if (glyph == SCharacter::kNoGlyph) return false;
  // The size in 16.16 fixed point: 12 becomes 786432.
  const std::int32_t scale = vmpi::armToInt32(double(size) * 65536.0);
  MATRIX matrix;
  matrixSetScale(scale, scale, matrix);
  m_font->loadGlyphOutline(glyph, matrix);

  std::int32_t moves = 0;
  std::vector<SADFPathElement> elements;
  const float k = kEmSize / size;
  // Undoes the 16.16 format and the requested size. At size 12, a value of 393216 is 6 units, and
  // 6 * 1024 / 12 gives 512.
  const auto em = [k](std::int32_t v) { return float(v) * (1.0f / 65536.0f) * k; };
  // The bounds of every point the outline names, control points included.
  std::int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  const auto widen = [&](std::int32_t x, std::int32_t y) {
    if (elements.empty() && moves == 0) {
      minX = maxX = x;
      minY = maxY = y;
      return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  };
  for (const OutlineCommand& command : font->m_outline) {
    switch (command.kind) {
      case OutlineCommand::kMoveTo:
        // Called before the push, because an empty element list is how widen knows the first
        // point, which starts the box instead of stretching it from 0, 0.
        widen(command.x1, command.y1);
        elements.push_back({kMoveElement, em(command.x1), -em(command.y1), 0.0f, 0.0f});
        ++moves;
        break;
      case OutlineCommand::kLineTo:
        widen(command.x1, command.y1);
        elements.push_back({kLineElement, em(command.x1), -em(command.y1), 0.0f, 0.0f});
        break;
      case OutlineCommand::kCurveTo:
        widen(command.x1, command.y1);
        widen(command.x2, command.y2);
        elements.push_back({kCurveElement, em(command.x2), -em(command.y2), em(command.x1), -em(command.y1)});
        break;
      default:
        break;  // the engine gives no other commands
    }
  }
  if (elements.empty()) {
    adopt(nullptr);
    return false;
  }
  SADFPathData* data = newPathData(elements);
  data->code = m_code;
  data->contourCount = moves;
  data->xMin = em(minX);
  data->yMin = -em(maxY);
  data->xMax = em(maxX);
  data->yMax = -em(minY);
  adopt(data);
  return true;
}

// Rounding to whole degrees absorbs the coarse divisor: a quarter turn of 1.5708 radians gives
// about 90.02, hence 90. Half turns use scaleY and the other quarter turns scaleX. Unturned text
// of size 48 at scaleY 1 yields 12, while 45 degrees yields 1024.
float hintingSize(float size, std::int32_t gridFitType, float angle, float scaleX, float scaleY) {
  if (gridFitType != 1 && gridFitType != 2) return kEmSize;
  const std::int64_t degrees = vmpi::armToInt64(std::nearbyint(double(angle) / 3.141 * 180.0));
  if (degrees % 180 == 0) return size * scaleY * 0.25f;
  if (degrees % 90 == 0) return size * scaleX * 0.25f;
  return kEmSize;
}

}  // namespace quillet
