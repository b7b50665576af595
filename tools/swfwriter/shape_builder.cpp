// tools/swfwriter/shape_builder.cpp: style arrays and shape records.
#include "tools/swfwriter/shape_builder.h"

#include <algorithm>
#include <cassert>

namespace swfw {

namespace {

// Alpha is written from version 3 on; earlier versions drop it.
void writeShapeColor(SwfBytes& out, Rgba c, int version) {
  if (version >= 3)
    out.rgba(c);
  else
    out.rgb(c);
}

// 0xFF is the escape for a 16-bit count, so 254 takes one byte while 255 already needs the long
// form.
void writeStyleCount(SwfBytes& out, std::size_t count, int version) {
  if (count < 0xFF) {
    out.u8(static_cast<std::uint8_t>(count));
    return;
  }
  assert(version >= 2 && count <= 0xFFFF && "too many styles for the shape version");
  out.u8(0xFF);
  out.u16(static_cast<std::uint16_t>(count));
}

void writeFillStyle(SwfBytes& out, const FillStyle& f, int version) {
  out.u8(f.type);
  switch (f.type) {
    case FillStyle::kSolid:
      writeShapeColor(out, f.color, version);
      return;
    case FillStyle::kLinearGradient:
    case FillStyle::kRadialGradient:
    case FillStyle::kFocalGradient:
      assert(f.gradient.size() <= 15 && "a gradient has at most 15 records");
      writeMatrix(out, f.matrix);
      // Spread mode goes in the top two bits, interpolation mode in the next two and the record
      // count in the low four. Spread 1, interpolation 0 and 3 records give 0x43. A count above 15
      // would spill into the mode bits.
      out.u8(static_cast<std::uint8_t>((f.spreadMode & 3) << 6 | (f.interpolationMode & 3) << 4 |
                                       f.gradient.size()));
      for (const GradientRecord& g : f.gradient) {
        out.u8(g.ratio);
        writeShapeColor(out, g.color, version);
      }
      if (f.type == FillStyle::kFocalGradient) out.s16(f.focalPoint);
      return;
    default:
      assert(f.type >= FillStyle::kRepeatingBitmap && f.type <= FillStyle::kClippedBitmapHard &&
             "unknown fill style type");
      out.u16(f.bitmapId);
      writeMatrix(out, f.matrix);
  }
}

void writeLineStyle(SwfBytes& out, const LineStyle& l, int version) {
  out.u16(l.width);
  if (version < 4) {
    writeShapeColor(out, l.color, version);
    return;
  }
  assert((l.flags & 0x0800) == 0 && "line fills are not supported");
  // The flag word is a run of bit fields, start cap first: its high byte
  // comes first.
  out.u8(std::uint8_t(l.flags >> 8));
  out.u8(std::uint8_t(l.flags));
  // Bits 12 and 13 hold the join style, and 2 is a miter join. The limit is present only then, so
  // flags of 0x2000 add two bytes before the colour.
  if ((l.flags >> 12 & 3) == 2) out.u16(l.miterLimit);
  out.rgba(l.color);
}

// Finds one width that fits all deltas of an edge. The 4-bit field holds the width minus 2, which
// gives the range 2 to 17.
int swfEdgeBits(std::initializer_list<std::int32_t> values) {
  int n = 2;  // the field stores n - 2
  for (std::int32_t v : values) n = std::max(n, signedBits(v));
  assert(n <= 17 && "edge delta needs more than 17 bits");
  return n;
}

}  // namespace

std::uint32_t ShapeBuilder::addFill(const FillStyle& f) {
  fills_.push_back(f);
  return static_cast<std::uint32_t>(fills_.size());
}

std::uint32_t ShapeBuilder::addLine(const LineStyle& l) {
  lines_.push_back(l);
  return static_cast<std::uint32_t>(lines_.size());
}

// Returns the style change that the next edge will follow, adding one if the last record is an
// edge or there is none. Setting the same field twice before an edge keeps the later value. The
// reference is only good until records_ grows.
ShapeBuilder::StyleChange& ShapeBuilder::pendingChange() {
  if (records_.empty() || !records_.back().change) records_.push_back(Record{StyleChange{}});
  return *records_.back().change;
}

ShapeBuilder& ShapeBuilder::moveTo(std::int32_t x, std::int32_t y) {
  pendingChange().moveTo = std::pair{x, y};
  return *this;
}

ShapeBuilder& ShapeBuilder::fill0(std::uint32_t index) {
  pendingChange().fill0 = index;
  return *this;
}

ShapeBuilder& ShapeBuilder::fill1(std::uint32_t index) {
  pendingChange().fill1 = index;
  return *this;
}

ShapeBuilder& ShapeBuilder::line(std::uint32_t index) {
  pendingChange().line = index;
  return *this;
}

ShapeBuilder& ShapeBuilder::lineBy(std::int32_t dx, std::int32_t dy) {
  records_.push_back(Record{std::nullopt, Edge{true, 0, 0, dx, dy}});
  return *this;
}

ShapeBuilder& ShapeBuilder::curveBy(std::int32_t controlDx, std::int32_t controlDy, std::int32_t anchorDx,
                                    std::int32_t anchorDy) {
  records_.push_back(Record{std::nullopt, Edge{false, controlDx, controlDy, anchorDx, anchorDy}});
  return *this;
}

// The move joins any style change already pending, so styles chosen just before apply to the whole
// outline. The four deltas sum to zero, which closes the path.
ShapeBuilder& ShapeBuilder::rectangle(const Rect& r) {
  std::int32_t w = r.xmax - r.xmin;
  std::int32_t h = r.ymax - r.ymin;
  return moveTo(r.xmin, r.ymin).lineBy(w, 0).lineBy(0, h).lineBy(-w, 0).lineBy(0, -h);
}

// Starts from the number of fills and rises to the largest index any record names. With 2 fills
// and a fill1(5), the highest is 5, so the width is 3 bits.
int ShapeBuilder::fillBits() const {
  std::uint32_t highest = static_cast<std::uint32_t>(fills_.size());
  for (const Record& r : records_) {
    if (!r.change) continue;
    highest = std::max({highest, r.change->fill0.value_or(0), r.change->fill1.value_or(0)});
  }
  return unsignedBits(highest);
}

int ShapeBuilder::lineBits() const {
  std::uint32_t highest = static_cast<std::uint32_t>(lines_.size());
  for (const Record& r : records_)
    if (r.change) highest = std::max(highest, r.change->line.value_or(0));
  return unsignedBits(highest);
}

// Writes both index widths, the records and the end marker. The widths must cover every index in
// records_, which fillBits and lineBits ensure.
void ShapeBuilder::writeRecords(SwfBytes& out, int fillBits, int lineBits) const {
  assert(fillBits <= 15 && lineBits <= 15 && "style index needs more than 15 bits");
  out.ub(4, static_cast<std::uint32_t>(fillBits));
  out.ub(4, static_cast<std::uint32_t>(lineBits));
  for (const Record& r : records_) {
    if (r.change) {
      const StyleChange& c = *r.change;
      if (!c.moveTo && !c.fill0 && !c.fill1 && !c.line) continue;  // would read as the end record
      out.ub(1, 0);
      out.bit(false);  // StateNewStyles
      // The flags run line, fill1, fill0, move, while the values below follow in the reverse
      // order. A reader relies on both orders.
      out.bit(c.line.has_value());
      out.bit(c.fill1.has_value());
      out.bit(c.fill0.has_value());
      out.bit(c.moveTo.has_value());
      if (c.moveTo) {
        // Both coordinates share one width, stored as it is in 5 bits, without the minus 2 that
        // edges use.
        int n = std::max(signedBits(c.moveTo->first), signedBits(c.moveTo->second));
        assert(n <= 31 && "move needs more than 31 bits");
        out.ub(5, static_cast<std::uint32_t>(n));
        out.sb(n, c.moveTo->first);
        out.sb(n, c.moveTo->second);
      }
      // A field that is set to 0 is still written, since 0 selects no style; an unset field leaves
      // the current style alone.
      if (c.fill0) out.ub(fillBits, *c.fill0);
      if (c.fill1) out.ub(fillBits, *c.fill1);
      if (c.line) out.ub(lineBits, *c.line);
      continue;
    }
    const Edge& e = r.edge;
    out.ub(1, 1);
    out.bit(e.straight);
    if (!e.straight) {
      int n = swfEdgeBits({e.controlDx, e.controlDy, e.anchorDx, e.anchorDy});
      out.ub(4, static_cast<std::uint32_t>(n - 2));
      out.sb(n, e.controlDx);
      out.sb(n, e.controlDy);
      out.sb(n, e.anchorDx);
      out.sb(n, e.anchorDy);
      continue;
    }
    int n = swfEdgeBits({e.anchorDx, e.anchorDy});
    out.ub(4, static_cast<std::uint32_t>(n - 2));
    // A line along one axis stores a single delta and a direction bit. lineBy(0, 40) writes a
    // width field of 5, then not general, vertical, and 40 in 7 bits. A line with both deltas zero
    // takes the vertical form.
    bool general = e.anchorDx != 0 && e.anchorDy != 0;
    out.bit(general);
    if (general) {
      out.sb(n, e.anchorDx);
      out.sb(n, e.anchorDy);
      continue;
    }
    bool vertical = e.anchorDx == 0;
    out.bit(vertical);
    out.sb(n, vertical ? e.anchorDy : e.anchorDx);
  }
  // Six zero bits are a style change with no flags set, which is what marks the end of the
  // records.
  out.ub(6, 0);  // EndShapeRecord
  out.align();
}

std::vector<std::uint8_t> ShapeBuilder::shapeWithStyle(int version) const {
  assert(version >= 1 && version <= 4 && "shape versions are 1 to 4");
  SwfBytes out;
  writeStyleCount(out, fills_.size(), version);
  for (const FillStyle& f : fills_) writeFillStyle(out, f, version);
  writeStyleCount(out, lines_.size(), version);
  for (const LineStyle& l : lines_) writeLineStyle(out, l, version);
  // The widths come from the whole shape and hold for every record, since no record brings new
  // style arrays.
  writeRecords(out, fillBits(), lineBits());
  return out.take();
}

std::vector<std::uint8_t> ShapeBuilder::shape() const {
  assert(fills_.empty() && lines_.empty() && "a SHAPE has no style arrays");
  SwfBytes out;
  // Without style arrays the widths come from the records alone: a glyph that only names fill1(1)
  // gets 1 fill bit.
  writeRecords(out, fillBits(), lineBits());
  return out.take();
}

}  // namespace swfw
