// The shape record parser over shapes written by the SWF writer and over
// hand-made bytes: style counts, colours, line styles, records, indices and
// truncation.
#include "player/display/shape_parser.h"

#include <gtest/gtest.h>

#include <vector>

#include "player/display/drawing_command_list.h"
#include "player/display/edge_builder.h"
#include "render/raster/r_color.h"
#include "render/raster/rasterizer.h"
#include "tools/swfwriter/shape_builder.h"

namespace {

// Parses one SHAPEWITHSTYLE; the fills made are freed with the fixture.
struct Parse {
  // The parser is given a bare pointer into these bytes, so they are held here for as long as it
  // lives.
  std::vector<std::uint8_t> data;
  RRasterizer raster{nullptr};
  // Head of the list of fill colours made during parsing. The parser gets its address in init and
  // the destructor frees the list.
  RColor* colours = nullptr;
  ShapeParser parser;

  explicit Parse(std::vector<std::uint8_t> bytes, bool withAlpha = true, std::int32_t lineForm = 0,
                 const MATRIX& matrix = MATRIX{})
      : data(std::move(bytes)) {
    ShapeDrawContext context;
    context.raster = &raster;
    parser.m_withAlpha = withAlpha;
    parser.m_lineForm = lineForm;
    // The matrix goes in here, so the edges handed out later are already in device coordinates.
    parser.init(nullptr, context, data.data(), 0, std::int32_t(data.size()), matrix, &colours);
  }
  ~Parse() { freeColorList(&colours); }

  // Every record up to the end: edges as "E", style changes as their flags.
  std::vector<std::int32_t> records() {
    std::vector<std::int32_t> out;
    QuadCurve edge;
    // The limit ends the loop even if the parser never reports an end, so a broken parser fails a
    // test instead of hanging it.
    for (int guard = 0; guard < 10000; ++guard) {
      const std::int32_t r = parser.nextRecord(edge, nullptr);
      if (r == ShapeParser::kEnd) break;
      out.push_back(r);
    }
    return out;
  }
};

TEST(ShapeParserTest, ExtendedFillCountAndSolidColours) {
  // FillStyleCount 0xFF then 3; the third fill is red at alpha 128.
  const std::vector<std::uint8_t> bytes = {0xFF, 0x03, 0x00,                    //
                                           0x00, 0x10, 0x20, 0x30, 0xFF,        //
                                           0x00, 0x00, 0xFF, 0x00, 0xFF,        //
                                           0x00, 0xFF, 0x00, 0x00, 0x80,        //
                                           0x00,                                // no lines
                                           0x22,                                // 2 fill bits, 2 line bits
                                           0x00};                               // end
  // The bytes 0x03 0x00 are the count 3, low byte first. The final zero byte holds the six zero
  // bits of the end record, so no record is handed out and the parse still succeeds.
  Parse p(bytes);
  ASSERT_TRUE(p.parser.readStyles());
  ASSERT_EQ(p.parser.fillCount(), 3);
  // Styles are numbered from 1, as in the records, where 0 means no style.
  EXPECT_EQ(p.parser.fill(1)->m_rgb.red, 0x10);
  EXPECT_EQ(p.parser.fill(1)->m_blendMode, 0);
  EXPECT_EQ(p.parser.fill(2)->m_rgb.green, 0xFF);
  const RColor& half = *p.parser.fill(3);
  EXPECT_EQ(half.m_rgb.red, 128);  // (255 x 129) >> 8
  EXPECT_EQ(half.m_rgb.alpha, 128);
  EXPECT_EQ(half.m_blendMode, 1);  // transparent
  EXPECT_EQ(half.m_depth, 3);      // order number
  EXPECT_TRUE(p.records().empty());
  EXPECT_FALSE(p.parser.failed());
}

TEST(ShapeParserTest, RecordsBecomeDeviceEdges) {
  swfw::ShapeBuilder shape;
  const std::uint32_t red = shape.addFill(swfw::FillStyle::solid({255, 0, 0, 255}));
  shape.moveTo(100, 200).fill1(red).lineBy(400, 0).curveBy(100, 100, -100, 100).lineBy(-400, 0).lineBy(0, -200);
  MATRIX half;
  // Scales are 16.16 fixed point, so 0x8000 is one half. The offset of 1000 is added after
  // scaling: x 100 becomes 50 + 1000 = 1050.
  matrixSetScale(0x8000, 0x8000, half);
  half.tx = 1000;
  Parse p(shape.shapeWithStyle(3), true, 0, half);
  ASSERT_TRUE(p.parser.readStyles());
  QuadCurve edge;
  // The move and the choice of fill share one record, so both flags come back from a single call.
  EXPECT_EQ(p.parser.nextRecord(edge, nullptr), ShapeParser::kMoveTo | ShapeParser::kFillStyle1);
  EXPECT_EQ(p.parser.m_fill1, 1);
  ASSERT_EQ(p.parser.nextRecord(edge, nullptr), ShapeParser::kEdge);
  EXPECT_EQ(edge.ax1, 1050);
  EXPECT_EQ(edge.ay1, 100);
  EXPECT_EQ(edge.ax2, 1250);
  EXPECT_TRUE(edge.isLine);
  EXPECT_EQ(edge.cx, 1150);  // the midpoint
  // The curve starts at (500, 200) with its control point at (600, 300) and its end at (500, 400).
  // Halved and shifted this gives (1300, 150) and (1250, 200).
  ASSERT_EQ(p.parser.nextRecord(edge, nullptr), ShapeParser::kEdge);
  EXPECT_FALSE(edge.isLine);
  EXPECT_EQ(edge.cx, 1300);
  EXPECT_EQ(edge.cy, 150);
  EXPECT_EQ(edge.ax2, 1250);
  EXPECT_EQ(edge.ay2, 200);
  // Two of the four edges have been read above; the two straight ones that close the outline
  // remain.
  EXPECT_EQ(p.records().size(), 2u);
  EXPECT_FALSE(p.parser.failed());
}

TEST(ShapeParserTest, LineStylesOfBothForms) {
  swfw::ShapeBuilder shape;
  swfw::LineStyle miter;
  miter.width = 40;
  miter.flags = 0x2000 | 0x0004;  // miter joints, no close
  miter.miterLimit = 128;         // 0.5: raised to 1.0
  miter.color = {0, 0, 255, 255};
  shape.addLine(miter);
  swfw::LineStyle round;
  round.width = 100;
  round.flags = 0x8000 | 0x0002;  // square start cap, square end cap
  shape.addLine(round);
  shape.moveTo(0, 0).line(1).lineBy(100, 0).line(2).lineBy(0, 100);
  MATRIX twice;
  // 0x20000 is 2.0 in 16.16, so the widths 40 and 100 come out near 80 and 200.
  matrixSetScale(0x20000, 0x20000, twice);
  Parse p(shape.shapeWithStyle(4), true, 2, twice);
  ASSERT_TRUE(p.parser.readStyles());
  ASSERT_EQ(p.parser.lineCount(), 2);
  const ShapeLineStyle& first = p.parser.line(1);
  // Miter limits are 8.8 fixed point: 128 is 0.5 and 256 is 1.0. The second style has no miter
  // joint and reports 768, which is 3.0.
  EXPECT_EQ(first.miter, 256);
  EXPECT_EQ(first.flags, kLineJointMiter | kLineNoClose);
  EXPECT_NEAR(first.width, 80, 1);
  EXPECT_EQ(first.colour->m_rgb.blue, 255);
  const ShapeLineStyle& second = p.parser.line(2);
  EXPECT_EQ(second.miter, 768);
  EXPECT_EQ(second.flags, kLineStartCapSquare | kLineEndCapSquare);
  EXPECT_NEAR(second.width, 200, 1);
  EXPECT_EQ(second.colour->m_depth, 2);
  // Two style changes and two edges; the first change also carries the move.
  EXPECT_EQ(p.records().size(), 4u);
  EXPECT_FALSE(p.parser.failed());
}

TEST(ShapeParserTest, BadStyleIndicesAndTypesFail) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  swfw::ShapeBuilder fifth;
  for (int i = 0; i < 3; ++i) fifth.addFill(swfw::FillStyle::solid({1, 2, 3, 255}));
  // The writer puts out index 5 although there are three fills, which makes the bad record the
  // parser has to refuse.
  fifth.moveTo(0, 0).fill0(5).lineBy(10, 10);
  swfw::ShapeBuilder badLine;
  badLine.moveTo(0, 0).line(1).lineBy(10, 10);
  const Case cases[] = {
      {"fill_5_of_3", fifth.shapeWithStyle(3)},
      {"line_1_of_0", badLine.shapeWithStyle(3)},
      {"unknown_fill_type", {0x01, 0x20, 0, 0, 0, 0, 0x00, 0x11, 0x00}},
  };
  for (const Case& c : cases) {
    Parse p(c.bytes);
    // The unknown fill type may already fail while the styles are read, whereas the two bad
    // indices show up in the records. Either way the failure must be set afterwards.
    if (p.parser.readStyles()) (void)p.records();
    EXPECT_TRUE(p.parser.failed()) << c.name;
    // The refused index must not be kept: fill 5 of 3 leaves the current fill at 0.
    EXPECT_EQ(p.parser.m_fill0, 0) << c.name;
  }
}

TEST(ShapeParserTest, ManyStylesUseAllocatedTables) {
  swfw::ShapeBuilder shape;
  // 300 fills do not fit a one-byte count and take the extended form. The red value is the loop
  // index cut to a byte, so fill 300, made at index 299, has red 299 - 256 = 43.
  for (int i = 0; i < 300; ++i) shape.addFill(swfw::FillStyle::solid({std::uint8_t(i), 0, 0, 255}));
  for (int i = 0; i < 130; ++i) shape.addLine(swfw::LineStyle{});
  shape.moveTo(0, 0).fill0(300).line(130).lineBy(10, 10);
  Parse p(shape.shapeWithStyle(3));
  ASSERT_TRUE(p.parser.readStyles());
  EXPECT_EQ(p.parser.fillCount(), 300);
  EXPECT_EQ(p.parser.lineCount(), 130);
  EXPECT_EQ(p.parser.fill(300)->m_rgb.red, 299 & 0xFF);
  EXPECT_EQ(p.records().size(), 2u);
  EXPECT_EQ(p.parser.m_fill0, 300);
  EXPECT_EQ(p.parser.m_currentLine, 130);
  EXPECT_FALSE(p.parser.failed());
}

TEST(ShapeParserTest, EveryTruncationIsReportedWithoutReadingPastTheData) {
  swfw::ShapeBuilder shape;
  swfw::FillStyle gradient;
  gradient.type = swfw::FillStyle::kRadialGradient;
  gradient.gradient = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 128}}};
  shape.addFill(gradient);
  shape.addFill(swfw::FillStyle::solid({0, 255, 0, 255}));
  shape.addLine(swfw::LineStyle{});
  shape.moveTo(10, 10).fill0(1).fill1(2).line(1).lineBy(300, 0).curveBy(50, 50, -50, 50).lineBy(-300, 0).lineBy(0, -100);
  const std::vector<std::uint8_t> full = shape.shapeWithStyle(4);
  // The loop stops short of the full size, because the complete shape is the one length that must
  // not fail; it is parsed separately below.
  for (std::size_t n = 0; n < full.size(); ++n) {
    // A copy of exactly n bytes: ASan reports any read beyond them.
    const std::vector<std::uint8_t> cut(full.begin(), full.begin() + std::ptrdiff_t(n));
    Parse p(cut, true, 2);
    if (p.parser.readStyles()) (void)p.records();
    EXPECT_TRUE(p.parser.failed()) << n;
  }
  Parse whole(full, true, 2);
  ASSERT_TRUE(whole.parser.readStyles());
  EXPECT_EQ(whole.parser.fill(1)->m_type, kColorGradient);
  EXPECT_EQ(whole.parser.fill(1)->m_blendMode, 1);  // a stop below alpha 255
  // One record with the move and all three styles, then four edges.
  EXPECT_EQ(whole.records().size(), 5u);
  EXPECT_FALSE(whole.parser.failed());
}

}  // namespace
