// text/fields/text_s_object.h: TextSObject, the display-list node of a line
// of the newer text engine (character type 14). It shares the composed
// engine line with the script's TextLine, works out the line's ink bounds
// from the glyph runs and answers the display list's bounds questions: the
// glyph bounds as local bounds, the layout box as the text-line bounds. Its
// drawing (built by the display list's buildDrawing, kept while the matrix
// stays) holds the embedded-font glyphs as outlines or glyph-renderer
// records, and the device-font glyphs drawn by the platform into a canvas of
// exactly their visible area, composited as a bitmap fill. The canvas lives
// between frames while that area keeps its size; the player's bitmap cache
// may purge it when no stage renders, and the next render makes it again.
#pragma once

#include <cstdint>
#include <memory>

#include "player/display/s_object.h"
#include "render/bitmap/bitmap_cache.h"
#include "render/bitmap/sbitmap_core.h"

namespace vqt {
class EngineDeviceFonts;
class LineIterator;
}
class TextSObject;
class ZRCoreGraphicsCanvas;
class ZREDevice;

// The entry by which the player's bitmap cache may purge a line's canvas:
// never while a stage renders (the canvas may be in the pass).
class TextSObjectTempBitmapCacheItem final : public BitmapCacheItem {
 public:
  TextSObjectTempBitmapCacheItem(BitmapCache* cache, ZRCoreGraphicsCanvas* canvas, TextSObject& node,
                                 CorePlayer* player)
      : BitmapCacheItem(cache, kCacheKindTextBitmap), m_canvas(canvas), m_node(node), m_player(player) {}
  ~TextSObjectTempBitmapCacheItem() override { removeFromCache(); }

  [[nodiscard]] std::uint64_t size() const override;
  [[nodiscard]] bool canPurge() const override;
  // Releases the node's canvas, and this item with it.
  void purge() override;

 private:
  ZRCoreGraphicsCanvas* m_canvas;
  TextSObject& m_node;
  CorePlayer* m_player;
};

class TextSObject : public SObject {
 public:
  // lineRect: the layout box in twips (x from 0 to the width, y from minus
  // the ascent to the descent).
  TextSObject(CorePlayer& player, const SRECT& lineRect, std::shared_ptr<vqt::LineIterator> line);
  ~TextSObject() override;

  void getLocalBounds(bool wantStrokes, SRECT& out) override;
  void getTextLineBounds(SRECT& out) override { out = m_lineRect; }
  void computeDeviceBounds(const MATRIX& m, SRECT& out) override;
  // Embedded-font glyphs (outlines, or the glyph renderer's records for
  // runs in "cff" mode), then, unless the node is a mask or only fills or
  // geometry are asked for, the device-font glyphs through the canvas.
  void buildTextLineDrawing(const RenderTransform& t, bool geometryOnly, bool fillsOnly) override;
  // Device-font glyphs go straight into the stage's own canvas when it is
  // a plain memory canvas with a graphics context and nothing clips the
  // line but rectangles (no mask, no blend or clip layer): what lies below
  // is painted first, then the glyphs are drawn over it; otherwise they go
  // through the node's canvas. Then the drawing and the children as any
  // object's.
  void render(RRasterizer& raster, RenderTransform& t, RColor* clip, const Scale9Mapping* scale9) override;

  // A new line (or a line emptied: null) with its layout box; recomputes the
  // glyph bounds.
  void setLine(const SRECT& lineRect, std::shared_ptr<vqt::LineIterator> line);
  [[nodiscard]] vqt::LineIterator* line() const { return m_line.get(); }
  [[nodiscard]] const SRECT& glyphBounds() const { return m_glyphBounds; }
  // Ink bounds of the glyph runs: each run's font box scaled to its size
  // around the run's glyph origins, turned by its rotation, one pixel
  // added right and down; empty without glyphs.
  void computeBounds();
  // Bytes of the node, its canvas and its line's glyph records.
  [[nodiscard]] std::uint64_t getMemorySize();
  // Drops the drawing that shows the canvas, then the canvas and its cache
  // entry; nothing without a canvas.
  void releaseCanvas();
  [[nodiscard]] bool hasCanvas() const { return m_canvas != nullptr; }
  // The canvas's lock count (0 without a canvas): the node holds one lock
  // while it keeps the canvas.
  [[nodiscard]] std::int32_t canvasLockCount() const;

 private:
  struct Canvas;
  void drawEmbeddedGlyphs(const RenderTransform& t, bool mask);
  void drawDeviceGlyphsToCanvas(const RenderTransform& t);
  [[nodiscard]] bool drawsDeviceGlyphsDirectly(const RRasterizer& raster, const RenderTransform& t,
                                               const RColor* clip) const;
  void drawDeviceGlyphsDirectly(RRasterizer& raster, const RenderTransform& t);
  void ensureDevice();

  SRECT m_lineRect{};
  SRECT m_glyphBounds{};
  std::shared_ptr<vqt::LineIterator> m_line;
  // Made when device-font glyphs are first drawn.
  std::unique_ptr<vqt::EngineDeviceFonts> m_deviceFonts;
  std::unique_ptr<ZREDevice> m_device;
  std::unique_ptr<Canvas> m_canvas;
  // The cached drawing leaves the device-font glyphs out: they are drawn
  // into the target at each render.
  bool m_directDevice = false;
};
