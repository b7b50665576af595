// tools/swfwriter/shape_builder.h: fill and line styles and shape records,
// written as SHAPEWITHSTYLE (shape tags) or SHAPE (font glyphs). Edges are
// given as deltas in twips; consecutive style changes before an edge merge
// into one record. Style indices are 1-based and not checked against the
// arrays, so a fixture can name a style that does not exist (the field width
// grows to hold it).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/swfwriter/swf_records.h"

namespace swfw {

struct GradientRecord {
  std::uint8_t ratio = 0;
  Rgba color;
};

struct FillStyle {
  enum Type : std::uint8_t {
    kSolid = 0x00,
    kLinearGradient = 0x10,
    kRadialGradient = 0x12,
    kFocalGradient = 0x13,
    kRepeatingBitmap = 0x40,
    kClippedBitmap = 0x41,
    kRepeatingBitmapHard = 0x42,  // not smoothed
    kClippedBitmapHard = 0x43,
  };
  std::uint8_t type = kSolid;
  Rgba color;                   // solid fills
  Matrix matrix;                // gradient and bitmap fills
  std::uint8_t spreadMode = 0;  // gradients: 2 bits
  std::uint8_t interpolationMode = 0;
  std::vector<GradientRecord> gradient;  // at most 15
  std::int16_t focalPoint = 0;           // 8.8, focal gradients only
  std::uint16_t bitmapId = 0;            // bitmap fills

  static FillStyle solid(Rgba c) {
    FillStyle f;
    f.color = c;
    return f;
  }
  static FillStyle bitmap(std::uint16_t id, const Matrix& m, std::uint8_t type = kClippedBitmap) {
    FillStyle f;
    f.type = type;
    f.matrix = m;
    f.bitmapId = id;
    return f;
  }
};

// LINESTYLE (shape versions 1-3) or LINESTYLE2 (version 4, where flags and,
// for a miter join, miterLimit are written too; a fill in place of the colour
// is not supported).
struct LineStyle {
  std::uint16_t width = 20;
  Rgba color;
  // LINESTYLE2 bit fields, first field highest: start cap 0xC000, join
  // 0x3000 (miter 0x2000), has fill 0x0800, no horizontal scale 0x0400, no
  // vertical scale 0x0200, pixel hinting 0x0100, no close 0x0004, end cap 0x0003.
  std::uint16_t flags = 0;
  std::uint16_t miterLimit = 0x0300;
};

class ShapeBuilder {
 public:
  // Adds a style to the current arrays; returns its 1-based index.
  std::uint32_t addFill(const FillStyle& f);
  std::uint32_t addLine(const LineStyle& l);

  ShapeBuilder& moveTo(std::int32_t x, std::int32_t y);
  ShapeBuilder& fill0(std::uint32_t index);
  ShapeBuilder& fill1(std::uint32_t index);
  ShapeBuilder& line(std::uint32_t index);
  ShapeBuilder& lineBy(std::int32_t dx, std::int32_t dy);
  ShapeBuilder& curveBy(std::int32_t controlDx, std::int32_t controlDy, std::int32_t anchorDx,
                        std::int32_t anchorDy);
  // A closed rectangle path from (xmin, ymin), clockwise in screen terms.
  ShapeBuilder& rectangle(const Rect& r);

  // SHAPEWITHSTYLE for DefineShape<version> (1 to 4): version 1 has RGB
  // colours and at most 255 styles per array, 2 adds extended counts, 3 and 4
  // RGBA colours, 4 LINESTYLE2.
  std::vector<std::uint8_t> shapeWithStyle(int version) const;
  // SHAPE (font glyphs): no style arrays, only the bit counts and records.
  std::vector<std::uint8_t> shape() const;

 private:
  struct StyleChange {
    std::optional<std::pair<std::int32_t, std::int32_t>> moveTo;
    std::optional<std::uint32_t> fill0, fill1, line;
  };
  struct Edge {
    bool straight;
    std::int32_t controlDx, controlDy, anchorDx, anchorDy;  // straight: anchor only
  };
  struct Record {
    std::optional<StyleChange> change;  // else an edge
    Edge edge{};
  };

  StyleChange& pendingChange();
  void writeRecords(SwfBytes& out, int fillBits, int lineBits) const;
  int fillBits() const;
  int lineBits() const;

  std::vector<FillStyle> fills_;
  std::vector<LineStyle> lines_;
  std::vector<Record> records_;
};

}  // namespace swfw
