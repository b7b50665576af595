// text/device/ios/zre_device.h: ZREDevice, the text device of this
// platform: device-font text, lines and rectangles drawn with the 2D
// graphics context of the target canvas (y mapped to canvas height - y),
// text measured and shaped glyph by glyph through the font services with
// fallback fonts; the embedded-font questions answered from the current
// format; and text lines of the newer text engine drawn run by run.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/core_graphics.h"
#include "text/device/ios/zre_char_format.h"
#include "text/device/text_device.h"

class CorePlayer;
class DeviceFontServices;
class RRasterizer;
class UIFont;
class ZRCanvas;
struct EngineFont;
struct ZRGlyphRun;

// The record of one run of a text line, as the line walk gives it.
struct ZRTextRun {
  EngineFont* font = nullptr;
  std::int32_t size = 0;      // pixels, 21.11 fixed point
  std::uint32_t color = 0;    // 0xAARRGGBB
  std::int32_t rotation = 0;  // quarter turns
};

// A transform record of the object drawing the line: a matrix whose
// factors are read as floats, and its colour transform.
struct ZRRenderTransform {
  float a = 1, b = 0, c = 0, d = 1;
  std::int32_t tx = 0, ty = 0;
  ColorTransform colorTransform;
};

// Flags of a glyph of the walk.
inline constexpr std::int32_t kGlyphShowBefore = 1;
inline constexpr std::int32_t kGlyphNewRun = 2;
inline constexpr std::int32_t kGlyphShowAfter = 4;

using ZRGlyphCallback = std::int32_t (*)(ZRGlyphRun& run, void* unused, std::uint32_t glyph, std::int32_t x,
                                         std::int32_t y, std::int32_t flags);

// The state of one line walk.
struct ZRGlyphRun {
  ZRGlyphCallback callback = nullptr;
  std::int32_t lineRotation = 0;   // set by the walk
  const ZRTextRun* run = nullptr;  // set by the walk
  const ZRRenderTransform* transform = nullptr;
  CGContextRef context = nullptr;
  DeviceFontServices* services = nullptr;
  std::int32_t rotation = 0;  // effective rotation of the current run
  bool noFont = false;        // the current run has no graphics font: its glyphs are dropped
  std::int32_t count = 0;
  std::int32_t capacity = 0;  // glyphs the arrays hold
  CGGlyph* glyphs = nullptr;
  CGPoint* positions = nullptr;
};

// A laid-out line of the newer text engine: its glyph count and its walk,
// which sets the state's line rotation and run and calls the state's
// callback per glyph (x and y in 21.11 fixed point).
class ZRTextLine {
 public:
  virtual ~ZRTextLine() = default;
  [[nodiscard]] virtual std::int32_t glyphCount() const = 0;
  virtual void forEachLineGlyph(ZRGlyphRun& state, std::int32_t flags) = 0;
};

class ZREDevice : public EDevice {
 public:
  // services: the font engine's calls (the host's by default).
  explicit ZREDevice(CorePlayer* player, DeviceFontServices* services = nullptr);
  ~ZREDevice() override;

  void drawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint32_t color,
                std::int32_t reserved) override;
  void beginDraw(const EDeviceTarget* target) override;
  void endDraw() override;
  std::int32_t measureText(const EChar* chars, std::int32_t count, std::int32_t contentVersion,
                           std::int32_t* height) override;
  void drawText(std::int32_t x, std::int32_t y, const EChar* chars, std::int32_t count, std::uint32_t color,
                std::int32_t contentVersion) override;
  void fillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                std::uint32_t color) override;
  void getFontMetrics(std::int32_t* ascent, std::int32_t* descent, std::int32_t* aveCharWidth) override;
  void prepareCharFormat(std::int32_t contentVersion) override;
  SCharacter* findEmbeddedFont(std::int32_t* codeTableOffset) override;
  std::vector<std::uint16_t> mapEmbeddedGlyphs(const EChar* chars, std::int32_t count) override;
  const EKerningTable* getKerningTable() override;
  bool isKerning() override;
  std::int32_t getLetterSpacing() override;
  std::int32_t getFontHeight() override;

  // Applies the format unless it equals the one selected in this drawing.
  void selectFormat(const ZRECharFormat& format, std::int32_t contentVersion);
  void clipRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  [[nodiscard]] static bool isSpaceChar(std::uint32_t code);

  // Draws a line of the newer text engine into the draw canvas; the
  // rasteriser gives the antialias factor (null: 1). The rectangle is not
  // used.
  void drawTextLine(const RRasterizer* raster, const ZRRenderTransform& transform, const SRECT* rect, ZRTextLine& line);
  static std::int32_t glyphCallback(ZRGlyphRun& run, void* unused, std::uint32_t glyph, std::int32_t x, std::int32_t y,
                                    std::int32_t flags);
  static void flushGlyphRun(ZRGlyphRun& run);

  [[nodiscard]] const ZRECharFormat& currentFormat() const { return m_current; }
  [[nodiscard]] UIFont* platformFont() const { return m_font; }
  [[nodiscard]] EngineFont* engineFont() const { return m_engineFont; }
  [[nodiscard]] float fontSize() const { return m_fontSize; }
  [[nodiscard]] ZRCanvas* drawCanvas() const { return m_drawCanvas; }

 private:
  void applyFormat(const ZRECharFormat& format, std::int32_t contentVersion);
  std::int32_t layoutRun(const EChar* chars, std::int32_t count, std::int32_t contentVersion, CGContextRef context);
  [[nodiscard]] CGContextRef drawContext() const;
  [[nodiscard]] double canvasHeight() const;

  ZRECharFormat m_current;
  UIFont* m_font = nullptr;  // a reference of ours
  EngineFont* m_engineFont = nullptr;
  CorePlayer* m_player;
  DeviceFontServices* m_services;
  ZRCanvas* m_drawCanvas = nullptr;
  float m_fontSize = 0;
};
