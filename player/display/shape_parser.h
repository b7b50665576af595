// player/display/shape_parser.h: ShapeParser, the reader of the shape
// records of shapes, morph shapes and glyphs (SHAPEWITHSTYLE and SHAPE),
// parsed each time a drawing is built. Fill and line styles become the
// rasteriser's fills (RColor) under the object's matrix, colour transform
// and morph ratio; shape records become edges in device coordinates, handed
// out one at a time. Every read is bounded by the character's data: a read
// past it, an unknown fill type or a style index beyond its table sets the
// reader's error flag, which is the parser's failure report. Style tables
// stay inline up to 255 fills and 127 lines.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "player/swf/s_parser.h"
#include "render/geom/quad_curve.h"

class CorePlayer;
class RColor;
class RRasterizer;
class SBitmapCore;
class SCharacter;
class ScriptPlayer;
struct Scale9Mapping;

// Where bitmap fills find their pixels (the bitmap characters' side
// implements it).
class ShapeBitmapSource {
 public:
  // The decoded header and pixels of a bitmap character; null when there
  // are none (the fill then keeps its fallback colour).
  [[nodiscard]] virtual SBitmapCore* bitmapOfCharacter(SCharacter& character) = 0;

 protected:
  ~ShapeBitmapSource() = default;
};

// What a drawing is built for.
struct ShapeDrawContext {
  CorePlayer* player = nullptr;    // corrupt-content flag, SWF 8 rules; may be null
  RRasterizer* raster = nullptr;   // fills are made for it (may be null: they then paint nothing)
  std::int32_t antialias = 1;      // device units per pixel
  double stageScale = 1.0;         // for strokes that scale in neither direction
  ShapeBitmapSource* bitmaps = nullptr;
};

struct ShapeLineStyle {
  RColor* colour;
  std::uint16_t width;  // device units (through the scaling grid when there is one)
  std::uint16_t plainWidth;  // device units without the grid
  std::uint16_t miter;  // 8.8
  std::uint16_t flags;  // the drawing-command line flags
};

class ShapeParser {
 public:
  static constexpr std::int32_t kInlineFills = 256;
  static constexpr std::int32_t kInlineLines = 128;
  static constexpr std::int32_t kEmptyPoint = 0x7FFFFFF;
  // nextRecord's results besides the style-change flags.
  static constexpr std::int32_t kEdge = 0;
  static constexpr std::int32_t kEnd = 128;
  // Style-change flags.
  static constexpr std::int32_t kNewStyles = 0x10;
  static constexpr std::int32_t kLineStyle = 0x08;
  static constexpr std::int32_t kFillStyle1 = 0x04;
  static constexpr std::int32_t kFillStyle0 = 0x02;
  static constexpr std::int32_t kMoveTo = 0x01;

  ShapeParser() = default;
  // Frees the allocated style tables. The fills made belong to the list
  // given to init.
  ~ShapeParser();
  ShapeParser(const ShapeParser&) = delete;
  ShapeParser& operator=(const ShapeParser&) = delete;

  // Attaches to length bytes of data from start; fills made are linked at
  // the head of *colours. A reader already past its end flags the content
  // corrupt.
  void init(ScriptPlayer* movie, const ShapeDrawContext& context, const std::uint8_t* data, std::int32_t start,
            std::int32_t length, const MATRIX& matrix, RColor** colours);

  // FILLSTYLEARRAY, LINESTYLEARRAY and the NumFillBits/NumLineBits byte.
  [[nodiscard]] bool readStyles();
  // MORPHFILLSTYLEARRAY and MORPHLINESTYLEARRAY, interpolated at the ratio.
  [[nodiscard]] bool readMorphStyles();
  void readFillStyle(RColor& colour);
  void readMorphFillStyle(RColor& colour);
  // The sampling matrix of a gradient or bitmap fill (extra: a further
  // matrix after the shape's); the fill's cache when asked.
  void prepareColour(RColor& colour, bool makeCache, const MATRIX* extra);
  // kEdge with the edge (and its grid-mapped twin when asked), kEnd at the
  // end of the records, else the style-change flags.
  std::int32_t nextRecord(QuadCurve& edge, QuadCurve* mapped);

  [[nodiscard]] bool failed() const { return m_reader.m_error; }
  [[nodiscard]] RColor* fill(std::int32_t index) const { return m_fills[index]; }
  [[nodiscard]] const ShapeLineStyle& line(std::int32_t index) const { return m_lines[index]; }
  [[nodiscard]] std::int32_t fillCount() const { return m_fillCount; }
  [[nodiscard]] std::int32_t lineCount() const { return m_lineCount; }
  // Gives every fill style one colour and takes the colour of every line.
  void useOneFillForAllStyles(RColor* colour);
  void dropLineColours();

  SParser m_reader;
  ShapeDrawContext m_context;
  ScriptPlayer* m_movie = nullptr;
  RColor** m_colours = nullptr;
  MATRIX m_matrix;
  ColorTransform m_colorTransform;
  std::int32_t m_ratio = 0;  // 16.16, 0 .. 65536
  std::int32_t m_lineCount = 0;
  std::int32_t m_fillCount = 0;
  RColor** m_fills = m_inlineFills;
  ShapeLineStyle* m_lines = m_inlineLines;
  std::int32_t m_styleBase = 0;
  std::int32_t m_fillBits = 0;
  std::int32_t m_lineBits = 0;
  std::int32_t m_currentLine = 0;
  std::int32_t m_fill0 = 0;
  std::int32_t m_fill1 = 0;
  SPOINT m_point{0, 0};          // shape coordinates
  SPOINT m_devicePoint{0, 0};
  SPOINT m_mappedPoint{kEmptyPoint, kEmptyPoint};
  // Settings.
  bool m_withAlpha = false;
  bool m_forceSmoothing = false;
  bool m_makeCaches = true;
  std::int32_t m_lineForm = 0;  // 0 LINESTYLE, 1 LINESTYLE2 flags in one byte, 2 LINESTYLE2
  bool m_nonZeroWinding = false;  // single fills use the non-zero rule, not even-odd
  // The records select no styles of their own (a morph shape's end edges):
  // their style indices are read and ignored.
  bool m_ignoreStyleIndices = false;
  const Scale9Mapping* m_scale9 = nullptr;

 private:
  [[nodiscard]] RColor* newColour(std::int32_t order);  // never null
  [[nodiscard]] bool growTables(std::int32_t fills, std::int32_t lines);
  [[nodiscard]] bool readStyleArrays(bool morph);
  [[nodiscard]] std::int32_t readCount();
  void readLineStyle(ShapeLineStyle& line, bool morph);
  // throughGrid: a scaling width goes through the grid's mapping, when set.
  [[nodiscard]] std::uint16_t deviceWidth(std::int32_t width, std::uint16_t flags, std::int32_t scaleDivisor,
                                          bool throughGrid);
  void readSolid(RColor& colour, std::uint32_t argb);
  void readGradient(RColor& colour, std::uint8_t type, bool morph);
  void readBitmap(RColor& colour, std::uint8_t type, bool morph);
  [[nodiscard]] std::int32_t morphValue(std::int32_t start, std::int32_t end) const;
  void checkPosition();
  void moveTo(const SPOINT& p);
  [[nodiscard]] SPOINT toDevice(const SPOINT& p) const;
  [[nodiscard]] SPOINT toMapped(const SPOINT& p) const;

  RColor* m_inlineFills[kInlineFills] = {};
  ShapeLineStyle m_inlineLines[kInlineLines] = {};
};
