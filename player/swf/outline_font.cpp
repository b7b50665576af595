// player/swf/outline_font.cpp: glyph access of outline fonts through the font
// engine.
#include "player/swf/outline_font.h"

#include <cstring>

#include "platform/host/critical_section.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_player.h"

// Serves glyph codes and outlines of outline-font characters from the font engine, building what
// it needs in steps: outlineFont makes the holder, getFontObject parses the file and makes the
// font, getFontInstance makes the instance. Code lookups need the font; outlines and the glyph
// count need the instance. loadGlyphOutline stores commands in the holder and nextOutlineSegment
// walks them with a cursor, so a character has one outline in progress at a time; buildGlyphEdges
// runs both. The destructor undoes the steps backwards, so nothing is released before what was
// made from it.
OutlineFont::~OutlineFont() {
  if (m_glyphToCode != nullptr) m_client->deallocate(m_glyphToCode);
  m_glyphToCode = nullptr;
  m_glyphToCodeSize = 0;
  if (m_instance != nullptr) m_client->releaseInstance(m_instance);
  m_instance = nullptr;
  if (m_fontObject != nullptr && m_ownsFontObject) m_client->releaseFont(m_fontObject);
  m_fontObject = nullptr;
  if (m_parsedFile != nullptr) m_client->disposeFile(m_parsedFile);
  m_parsedFile = nullptr;
}

namespace {

// The engine's guard for the length of an outline request.
class FontEngineGuard {
 public:
  explicit FontEngineGuard(FontEngineClient& client) : m_client(client) { m_client.enterGuard(); }
  ~FontEngineGuard() { m_client.leaveGuard(); }
  FontEngineGuard(const FontEngineGuard&) = delete;
  FontEngineGuard& operator=(const FontEngineGuard&) = delete;

 private:
  FontEngineClient& m_client;
};

class OptionalCriticalSection {
 public:
  explicit OptionalCriticalSection(CoreCriticalSectionBase* lock) : m_lock(lock) {
    if (m_lock != nullptr) m_lock->enter();
  }
  ~OptionalCriticalSection() {
    if (m_lock != nullptr) m_lock->leave();
  }
  OptionalCriticalSection(const OptionalCriticalSection&) = delete;
  OptionalCriticalSection& operator=(const OptionalCriticalSection&) = delete;

 private:
  CoreCriticalSectionBase* m_lock;
};

// Converts to twips first, so the matrix works on twips. Example: x = 65536 (1.0) gives (256 * 20
// + 128) >> 8 = 20 twips.
SPOINT outlinePoint(std::int32_t x, std::int32_t y, const MATRIX* matrix) {
  SPOINT p{outlineUnitsToTwips(x), outlineUnitsToTwips(y)};
  if (matrix == nullptr) return p;
  SPOINT out;
  matrixTransformPoint(*matrix, p, out);
  return out;
}

}  // namespace

// Turns the record into an outline font in place. freeData comes first, while type, flags and
// typeData still describe the old contents.
void SCharacter::initOutlineFont(FontEngineClient& client, const std::uint8_t* fontFile, std::int32_t length) {
  freeData();
  std::memset(&typeData, 0, sizeof typeData);
  rectSetEmpty(edgeBounds);
  rectSetEmpty(bounds);
  scalingGrid = nullptr;
  scalingGridLength = 0;
  // `next` stays: the record is already linked in its movie's dictionary.
  reserved = nullptr;
  streamPosition = 0;
  flags = 0;
  type = kCharFont;
  tagCode = kOutlineFontTag;
  // Only the pointer is stored; getFontObject passes it to openFile on first use, so the bytes
  // must outlive this call.
  data = fontFile;
  dataLength = length;
  auto* font = new OutlineFont(client);
  font->m_fontFlags = 4;
  font->m_fontFile = fontFile;
  typeData.object = font;
  flags |= kOwnsObject;
}

OutlineFont* SCharacter::outlineFont() {
  if (type != kCharFont || tagCode != kOutlineFontTag) return nullptr;
  if (typeData.object != nullptr) return static_cast<OutlineFont*>(typeData.object);
  FontEngineClient* client = player != nullptr ? player->host().fontEngine() : nullptr;
  if (client == nullptr) return nullptr;
  auto* font = new OutlineFont(*client);
  font->m_fontFile = data;
  typeData.object = font;
  flags |= kOwnsObject;
  return font;
}

void* SCharacter::getFontObject() {
  OutlineFont* font = outlineFont();
  if (font == nullptr) return nullptr;
  if (font->m_fontObject != nullptr) return font->m_fontObject;
  if (!hasData()) return nullptr;
  if (font->m_parsedFile == nullptr) font->m_parsedFile = font->m_client->openFile(data, dataLength);
  if (font->m_parsedFile == nullptr) return nullptr;
  // When this fails the parsed file stays cached, so the next call retries from here without
  // parsing again.
  void* object = font->m_client->createFont(font->m_parsedFile);
  if (object == nullptr) return nullptr;
  font->m_client->setFontClientData(object, this);
  font->m_fontObject = object;
  font->m_ownsFontObject = true;  // made here, released with the record
  return object;
}

void* SCharacter::getFontInstance() {
  OutlineFont* font = outlineFont();
  if (font == nullptr) return nullptr;
  if (font->m_instance != nullptr) return font->m_instance;
  void* object = getFontObject();
  if (object == nullptr) return nullptr;
  std::int32_t error = 0;
  void* instance = font->m_client->createInstance(object, 2, 1, error);
  if (instance == nullptr || error != 0) {
    // An instance that comes back together with an error must be released here, as no field refers
    // to it yet.
    if (instance != nullptr) font->m_client->releaseInstance(instance);
    return nullptr;
  }
  const std::int32_t glyphCount = font->m_client->instanceGlyphCount(instance);
  if (font->m_client->setInstanceMode(instance, 1) != 0) {
    font->m_client->releaseInstance(instance);
    return nullptr;
  }
  // Both fields are set only after every step has succeeded, so a cached instance means
  // m_glyphCount is valid too.
  font->m_glyphCount = glyphCount;
  font->m_instance = instance;
  return instance;
}

std::uint16_t SCharacter::glyphIndexForCode(std::uint32_t code) {
  void* object = getFontObject();
  if (object == nullptr) return kNoGlyph;
  std::uint16_t glyph = 0;
  if (outlineFont()->m_client->glyphForCode(object, code, glyph) != 0 || glyph == 0) return kNoGlyph;
  return glyph;
}

// The engine is asked for glyphs by code, so the first call queries all 65536 codes and inverts
// the answers into a table; later calls just index it. Codes above 0xFFFF are not covered.
std::uint16_t SCharacter::codeForGlyphIndex(std::uint16_t glyph) {
  OutlineFont* font = outlineFont();
  if (font == nullptr) return kNoGlyph;
  if (font->m_glyphToCode == nullptr) {
    void* object = getFontObject();
    // getFontInstance is called for its side effect: it fills in m_glyphCount, the size of the
    // table.
    if (object == nullptr || getFontInstance() == nullptr || font->m_glyphCount <= 0) return kNoGlyph;
    const std::int32_t count = font->m_glyphCount;
    auto* table = static_cast<std::uint16_t*>(font->m_client->allocate(std::size_t(count) * sizeof(std::uint16_t)));
    if (table == nullptr) return kNoGlyph;
    for (std::int32_t i = 0; i < count; ++i) table[i] = kNoGlyph;
    // Downward, so that the lowest code of a glyph is the one kept.
    for (std::int32_t code = 0xFFFF; code >= 0; --code) {
      std::uint16_t g = 0;
      if (font->m_client->glyphForCode(object, static_cast<std::uint32_t>(code), g) != 0) {
        font->m_client->deallocate(table);
        return kNoGlyph;
      }
      // Glyphs outside the table are skipped. If codes 0x20 and 0xA0 both give glyph 3, 0xA0 is
      // written first and 0x20 replaces it.
      if (g < count) table[g] = static_cast<std::uint16_t>(code);
    }
    font->m_glyphToCode = table;
    font->m_glyphToCodeSize = count;
  }
  return glyph < font->m_glyphToCodeSize ? font->m_glyphToCode[glyph] : kNoGlyph;
}

void SCharacter::loadGlyphOutline(std::uint16_t glyph, const MATRIX& matrix) {
  OutlineFont* font = outlineFont();
  if (font == nullptr) return;
  // Emptied before the engine is asked for anything, so after a failure nextOutlineSegment reports
  // the end rather than pieces of the previous glyph.
  font->m_outline.clear();
  font->m_outlineCursor = 0;
  void* instance = getFontInstance();
  if (instance == nullptr) return;
  FontEngineGuard guard(*font->m_client);
  MATRIX fixed = matrix;
  if (fixed.form == kMatrixFloat) matrixToFixed(fixed);
  // Negating b and d flips y, because font outlines grow upward and SWF coordinates downward; the
  // translation is left out.
  const std::int32_t engineMatrix[6] = {fixed._fixed.a, -fixed._fixed.b, fixed._fixed.c, -fixed._fixed.d, 0, 0};
  if (font->m_client->instanceOutline(instance, glyph, engineMatrix, font->m_outline) != 0) font->m_outline.clear();
}

// Hands out one command per call. m_currentPoint is kept after the transform, so the same matrix
// must be passed until the end; a move sets only anchor2.
std::int32_t SCharacter::nextOutlineSegment(const MATRIX* matrix, OutlineSegment& out) {
  OutlineFont* font = outlineFont();
  if (font == nullptr || font->m_outlineCursor >= font->m_outline.size()) return kSegmentEnd;
  const OutlineCommand& command = font->m_outline[font->m_outlineCursor++];
  switch (command.kind) {
    case OutlineCommand::kMoveTo:
      font->m_currentPoint = outlinePoint(command.x1, command.y1, matrix);
      out.anchor2 = font->m_currentPoint;
      return kSegmentMove;
    case OutlineCommand::kLineTo: {
      const SPOINT end = outlinePoint(command.x1, command.y1, matrix);
      out.anchor1 = font->m_currentPoint;
      out.anchor2 = end;
      // Halving the sum rounds toward minus infinity.
      out.control = SPOINT{static_cast<std::int32_t>((std::int64_t{out.anchor1.x} + end.x) >> 1),
                           static_cast<std::int32_t>((std::int64_t{out.anchor1.y} + end.y) >> 1)};
      out.straight = true;
      font->m_currentPoint = end;
      return kSegmentEdge;
    }
    case OutlineCommand::kCurveTo:
      out.anchor1 = font->m_currentPoint;
      out.control = outlinePoint(command.x1, command.y1, matrix);
      out.anchor2 = outlinePoint(command.x2, command.y2, matrix);
      out.straight = false;
      font->m_currentPoint = out.anchor2;
      return kSegmentEdge;
    default:
      return kSegmentEnd;
  }
}

// The lock covers both loading and walking, which share the outline, cursor and current point in
// the OutlineFont. If loading fails, the sink still gets beginEdges and no edges.
void SCharacter::buildGlyphEdges(CoreCriticalSectionBase* lock, GlyphEdgeSink& sink, std::uint16_t glyph,
                                 const MATRIX* matrix) {
  OptionalCriticalSection section(lock);
  MATRIX scale;  // 1024 in 16.16
  scale._fixed = {0x4000000, 0, 0, 0x4000000};
  loadGlyphOutline(glyph, scale);
  sink.beginEdges();
  OutlineSegment segment;
  for (;;) {
    const std::int32_t kind = nextOutlineSegment(matrix, segment);
    if (kind == kSegmentEnd) break;
    // Moves are not passed on, since each edge carries its own start in anchor1.
    if (kind == kSegmentEdge) sink.addEdge(segment);
  }
}
