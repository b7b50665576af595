// text/engine/layout/line_dumper.cpp: the line, element and cluster
// elements of the dump and its attribute formats.
#include "text/engine/layout/line_dumper.h"

#include <cinttypes>
#include <cstdio>

#include "text/engine/font/font_file.h"
#include "text/engine/layout/line_breaks.h"

namespace vqt {

namespace {

// Deepest level whose embedded runs are still expanded. A run met at depth 64 gets its embeddedRun
// element with its position but no content, so records that nest very deeply, or contain
// themselves, cannot recurse without end.
constexpr std::int32_t kMaxRunDepth = 64;

// Subtracts in unsigned arithmetic, so the lowest 32-bit value wraps to itself instead of being a
// signed overflow.
std::int32_t negate(std::int32_t v) { return std::int32_t(0u - std::uint32_t(v)); }

struct DumpVisitor {
  VQT_GlyphVisitor_ visitor;  // first: the callbacks get its address
  LineDumper* dumper;
  std::int32_t depth;
};

// Valid only for a visitor that is the first member of a DumpVisitor. The captureless callbacks in
// dumpLine have no other way to reach the dumper.
LineDumper* dumperOf(VQT_GlyphVisitor_* v) { return reinterpret_cast<DumpVisitor*>(v)->dumper; }

}  // namespace

void LineDumper::writeIndent() {
  for (std::int32_t i = 0; i < indent; ++i) out += "  ";
}

void LineDumper::appendIndented(std::string_view text) {
  writeIndent();
  out += text;
}

void LineDumper::intAttr(const char* name, std::int64_t value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
  out += ' ';
  out += name;
  out += "='";
  out += buffer;
  out += '\'';
}

void LineDumper::stringAttr(const char* name, std::string_view value) {
  out += ' ';
  out += name;
  out += "='";
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      // Line breaks and tabs as references, so a parser keeps them; other
      // control characters cannot appear in XML at all.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
        // negative, compare below 0x20 and be replaced. The literal is U+FFFD in UTF-8.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) out += "\xEF\xBF\xBD";
        else out += c;
        break;
    }
  }
  out += '\'';
}

void LineDumper::flagAttr(const char* name, bool value) {
  out += ' ';
  out += name;
  out += value ? "='y'" : "='n'";
}

void LineDumper::colorAttr(const char* name, std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08" PRIX32, value);
  out += ' ';
  out += name;
  out += "='#";
  out += buffer;
  out += '\'';
}

// The codes are those of transform, and the angles fit the flipped y of the output. Under code 1
// the point (1, 0) becomes (0, 1), written as (0, -1), a counterclockwise turn of 270 degrees. A
// code outside 0 to 3 is written as 0, just as transform leaves such a point unrotated.
void LineDumper::rotationAttr(const char* name, std::int32_t code) {
  static constexpr std::int32_t kDegrees[4] = {0, 270, 180, 90};
  intAttr(name, code >= 0 && code <= 3 ? kDegrees[code] : 0);
}

void LineDumper::fixedAttr(const char* name, std::int64_t value) {
  const std::uint64_t magnitude = value < 0 ? std::uint64_t(-value) : std::uint64_t(value);
  // 10^11 / 2048 = 5^11: eleven digits hold every 2048th exactly.
  char buffer[64];
  // The sign is printed apart because the whole part can be zero: -1 gives -0.00048828125. For
  // -3072 the magnitude splits into 1 and 1024, and 1024 * 48828125 = 50000000000 gives
  // -1.50000000000. The product needs the 64-bit type of magnitude, and the zero padding keeps
  // small fractions in place.
  std::snprintf(buffer, sizeof buffer, "%s%" PRIu64 ".%011" PRIu64, value < 0 ? "-" : "", magnitude >> 11,
                (magnitude & 2047) * 48828125u);
  out += ' ';
  out += name;
  out += "='";
  out += buffer;
  out += '\'';
}

// Rotates the point about the current line's origin, then shifts it by that origin, with wrapping
// sums. With rotation 1 and origin (100, 200), the point (10, 5) becomes (95, 210).
void LineDumper::transform(std::int32_t x, std::int32_t y, std::int32_t* outX, std::int32_t* outY) const {
  const auto add = [](std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) + std::uint32_t(b)); };
  switch (rotation) {
    case 1:
      *outX = add(originX, negate(y));
      *outY = add(originY, x);
      break;
    case 2:
      *outX = add(originX, negate(x));
      *outY = add(originY, negate(y));
      break;
    case 3:
      *outX = add(originX, y);
      *outY = add(originY, negate(x));
      break;
    default:
      *outX = add(originX, x);
      *outY = add(originY, y);
      break;
  }
}

void LineDumper::fontAttrs(VQT_FCM_Font_* font) {
  const bool embedded = fontGetSourceKind(font) == 0;
  std::string name;
  bool bold = false, italic = false;
  // fontInfo may have filled some outputs before it failed, so all three are reset. The element
  // then still carries every attribute, with an empty name and both flags off.
  if (host == nullptr || !host->fontInfo(font, &name, &bold, &italic)) {
    name.clear();
    bold = italic = false;
  }
  flagAttr("isEmbedded", embedded);
  stringAttr("fontName", name);
  flagAttr("isBold", bold);
  flagAttr("isItalic", italic);
}

// Origin and rotation start afresh, but out and indent do not: the text is appended to what is
// already there, at the caller's indentation.
void LineDumper::dump(LineDumpHost* dumpHost, const VQT_GlyphRecords_* records, std::int32_t rotationCode) {
  host = dumpHost;
  originX = originY = 0;
  rotation = rotationCode;
  dumpLine(records, 0);
}

// Walks the records twice, since elements and clusters go into separate sections. It calls itself
// through the embedded callback, with originX, originY and rotation describing the line being
// written.
void LineDumper::dumpLine(const VQT_GlyphRecords_* records, std::int32_t depth) {
  if (records == nullptr) return;
  appendIndented("<line");
  fixedAttr("ascent", records->top);
  // Widened before the negation, so the lowest 32-bit value is negated without overflow. The y
  // attributes below do the same.
  fixedAttr("descent", -std::int64_t(records->bottom));
  rotationAttr("rotation", rotation);
  append(">\n");
  ++indent;
  appendIndented("<elements>\n");
  ++indent;
  DumpVisitor elements{{}, this, depth};
  elements.visitor.glyph = [](VQT_GlyphVisitor_* v, VQT_FCM_Font_* font, std::uint32_t id, std::int32_t size,
                              std::uint32_t clientB, std::uintptr_t, std::int32_t x, std::int32_t y,
                              std::int32_t glyphRotation) -> std::int32_t {
    LineDumper* d = dumperOf(v);
    std::int32_t lx = 0, ly = 0;
    d->transform(x, y, &lx, &ly);
    d->appendIndented("<glyph");
    d->fontAttrs(font);
    d->intAttr("gid", id);
    d->fixedAttr("pointSize", size);
    d->fixedAttr("x", lx);
    d->fixedAttr("y", -std::int64_t(ly));
    d->rotationAttr("rotation", addTextRotations(d->rotation, glyphRotation));
    d->colorAttr("color", clientB);
    d->append("/>\n");
    return 0;
  };
  elements.visitor.graphic = [](VQT_GlyphVisitor_* v, std::uint32_t, std::uint32_t, std::uintptr_t clientA,
                                std::int32_t x, std::int32_t y, std::int32_t graphicRotation) -> std::int32_t {
    LineDumper* d = dumperOf(v);
    std::int32_t lx = 0, ly = 0;
    d->transform(x, y, &lx, &ly);
    d->appendIndented("<graphic");
    // -1 stands for a graphic with no client value, or a dump without a host.
    d->intAttr("child", d->host != nullptr && clientA != 0 ? d->host->graphicChild(clientA) : -1);
    d->fixedAttr("x", lx);
    d->fixedAttr("y", -std::int64_t(ly));
    d->rotationAttr("rotation", addTextRotations(d->rotation, graphicRotation));
    d->append("/>\n");
    return 0;
  };
  elements.visitor.embedded = [](VQT_GlyphVisitor_* v, const VQT_GlyphRecords_* run, std::int32_t x, std::int32_t y,
                                 std::int32_t runRotation) -> std::int32_t {
    LineDumper* d = dumperOf(v);
    const std::int32_t depth = reinterpret_cast<DumpVisitor*>(v)->depth;
    std::int32_t lx = 0, ly = 0;
    d->transform(x, y, &lx, &ly);
    d->appendIndented("<embeddedRun");
    d->fixedAttr("x", lx);
    d->fixedAttr("y", -std::int64_t(ly));
    d->append(">\n");
    const std::int32_t savedX = d->originX, savedY = d->originY, savedRotation = d->rotation, savedIndent = d->indent;
    // The run's origin is its position already transformed by the outer line, so nested elements
    // come out in the outermost line's coordinates. transform must therefore run before these
    // members change, and they must be restored for the elements that follow the run.
    d->originX = lx;
    d->originY = ly;
    d->rotation = addTextRotations(savedRotation, runRotation);
    ++d->indent;
    if (depth < kMaxRunDepth) d->dumpLine(run, depth + 1);
    d->originX = savedX;
    d->originY = savedY;
    d->rotation = savedRotation;
    d->indent = savedIndent;
    d->appendIndented("</embeddedRun>\n");
    return 0;
  };
  glyphRecordsWalk(records, &elements.visitor);
  --indent;
  appendIndented("</elements>\n");
  appendIndented("<clusters>\n");
  ++indent;
  // Unlike glyphs and graphics, cluster positions skip transform: they stay in the line's own
  // unrotated coordinates, also inside an embedded run.
  DumpVisitor clusters{{}, this, depth};
  clusters.visitor.cluster = [](VQT_GlyphVisitor_* v, std::int32_t startX, std::int32_t splitX, std::int32_t endX,
                                std::int32_t startIndex, std::int32_t endIndex, std::int32_t startFlag,
                                std::int32_t endFlag) -> std::int32_t {
    LineDumper* d = dumperOf(v);
    d->appendIndented("<cluster");
    d->fixedAttr("xLeft", startX);
    d->fixedAttr("xCenter", splitX);
    d->fixedAttr("xRight", endX);
    d->flagAttr("cursorOnLeft", startIndex != 0);
    d->flagAttr("cursorOnRight", endIndex != 0);
    d->flagAttr("wordBoundaryOnLeft", startFlag != 0);
    d->flagAttr("wordBoundaryOnRight", endFlag != 0);
    d->append("/>\n");
    return 0;
  };
  glyphRecordsWalk(records, &clusters.visitor);
  --indent;
  --indent;
  appendIndented("</line>\n");
}

}  // namespace vqt
