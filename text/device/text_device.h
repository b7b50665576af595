// text/device/text_device.h: EDevice, the drawing device of classic text
// fields, with what it reads of its owner (EDeviceOwner, which the text
// field implements) and the records it takes. A device opens nested drawing
// levels; the first chooses the mode for all of them: 1 draws device-font
// text through the platform's overrides, 2 (the owner embeds its fonts)
// measures and draws with the SWF font the current format names, rectangles
// becoming edges of the owner's display object. The base virtuals do
// nothing; the platform's device overrides them. Owner, canvas and target
// are not owned; the border stroker is.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "player/core/geometry.h"
#include "text/device/glyph_edge_cache.h"

class Canvas;
struct ColorTransform;
class CorePlayer;
class ECharFormat;
class RColor;
class SCharacter;
class SObject;
class StrokeBuilder;
struct REdge;
namespace quillet {
class SQuilletRenderer;
}

// The text engine's character record; the device reads only the code unit
// (and, for kerning, the code unit of the record after a run).
struct EChar {
  std::uint16_t code;
  std::uint16_t formatIndex;  // the text engine's
  std::uint16_t flags;        // the text engine's
};
static_assert(sizeof(EChar) == 6, "the text engine's records are 6 bytes");

// Where a drawing level draws: the canvas and the clip rectangle (null:
// none).
struct EDeviceTarget {
  std::uintptr_t reserved = 0;
  Canvas* canvas = nullptr;
  const SRECT* clip = nullptr;
};

// One drawing of a text field: its edges and the colours they use.
struct EEdgeList {
  REdge* edges = nullptr;
  RColor* colors = nullptr;
};

// (left code << 16 | right code) to the signed adjustment in font units.
using EKerningTable = std::unordered_map<std::uint32_t, std::int16_t>;

// What the device reads of the text field that owns it.
class EDeviceOwner {
 public:
  static constexpr std::uint32_t kEmbedFonts = 0x100;

  virtual ~EDeviceOwner() = default;
  [[nodiscard]] virtual std::uint32_t fieldFlags() = 0;
  // The SWF version the field behaves by.
  [[nodiscard]] virtual std::int32_t getContentVersion() = 0;
  // The value unchanged when 0 or when the field embeds its fonts; else
  // scaled by the device matrix's a (horizontal) or d (vertical), rounded.
  [[nodiscard]] virtual std::int32_t toDeviceUnits(std::int32_t value, bool vertical) = 0;
  // The SWF language code of the field's font (1 Latin ... 5 traditional
  // Chinese).
  [[nodiscard]] virtual std::int32_t getFontLanguageCode() = 0;
  // The field's display object and player; either may be null.
  [[nodiscard]] virtual SObject* displayObject() = 0;
  [[nodiscard]] virtual CorePlayer* corePlayer() = 0;
  [[nodiscard]] virtual const MATRIX& deviceMatrix() = 0;
  [[nodiscard]] virtual const ColorTransform& colorTransform() = 0;
  [[nodiscard]] virtual EEdgeList& fillEdges() = 0;
  [[nodiscard]] virtual EEdgeList& clipEdges() = 0;
};

class EDevice {
 public:
  enum Mode : std::int32_t { kIdle = 0, kDeviceFonts = 1, kEmbeddedFonts = 2 };

  EDevice();
  // Frees the stroker (made on first use).
  virtual ~EDevice();
  EDevice(const EDevice&) = delete;
  EDevice& operator=(const EDevice&) = delete;

  // ---- the platform's operations (integer pixels, y down; 0xAARRGGBB) ----
  virtual void drawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint32_t color,
                        std::int32_t reserved) {}
  virtual void reserved3() {}
  virtual void beginDraw(const EDeviceTarget* target) {}
  virtual void endDraw() {}
  // Width in pixels; height (may be null) gets ascent plus descent.
  virtual std::int32_t measureText(const EChar* chars, std::int32_t count, std::int32_t contentVersion,
                                   std::int32_t* height) {
    return 0;
  }
  virtual void drawText(std::int32_t x, std::int32_t y, const EChar* chars, std::int32_t count, std::uint32_t color,
                        std::int32_t contentVersion) {}
  virtual void fillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                        std::uint32_t color) {}
  virtual void getFontMetrics(std::int32_t* ascent, std::int32_t* descent, std::int32_t* aveCharWidth) {}
  virtual void prepareCharFormat(std::int32_t contentVersion) {}
  // The current format's embedded font and its code table offset.
  virtual SCharacter* findEmbeddedFont(std::int32_t* codeTableOffset) { return nullptr; }
  // Glyph indices of the records (0xFFFF: none); empty: no font.
  virtual std::vector<std::uint16_t> mapEmbeddedGlyphs(const EChar* chars, std::int32_t count) { return {}; }
  virtual const EKerningTable* getKerningTable() { return nullptr; }
  virtual bool isKerning() { return false; }
  virtual std::int32_t getLetterSpacing() { return 0; }
  virtual std::int32_t getFontHeight() { return 0; }

  // ---- levels and modes ----
  // Opens a level; the first chooses the mode and, in mode 1, begins the
  // platform's drawing. A target replaces canvas and clip.
  void attach(const EDeviceTarget* target);
  // Closes a level: true when it was the last; false, changing nothing,
  // when none is open.
  bool detach();
  void reset();
  void setClip(const SRECT* clip);

  // ---- shared helpers ----
  void getMetrics(std::int32_t* ascent, std::int32_t* descent, std::int32_t* aveCharWidth);
  [[nodiscard]] static bool isSpace(std::uint32_t code);
  // Binary search of the font's code table; 0xFFFF when not found, for no
  // font, an outline font, or a table that does not fit the font's data.
  [[nodiscard]] static std::uint16_t glyphIndex(const SCharacter* font, std::int32_t codeTableOffset,
                                                std::uint32_t code);
  // The colour list's entry for the colour (made when missing); null when
  // the owner's display object is a mask.
  RColor* getSolidColor(std::uint32_t argb, RColor** head);
  StrokeBuilder* getStroker();
  void paintRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint32_t color);
  void drawBox(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint32_t borderColor,
               std::uint32_t backgroundColor, bool border, bool background);
  // A one-pixel line between two points in layout units, as edges of the
  // owner's drawing (mode 2).
  void strokeLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint32_t color);
  [[nodiscard]] static std::u16string makeTextBuffer(const EChar* chars, std::int32_t count);

  // ---- embedded fonts (embedded_text.cpp) ----
  SCharacter* findEmbeddedFontFor(const ECharFormat& format, std::int32_t* codeTableOffset);
  const EKerningTable* kerningTableFor(const ECharFormat& format);
  std::vector<std::uint16_t> mapGlyphsFor(const ECharFormat& format, const EChar* chars, std::int32_t count);
  // Twips (mode 2) or pixels (mode 1). chars[count] must exist (kerning
  // reads it); lastKern (may be null) gets the negated kerning of the last
  // record in twips.
  double measureRun(const EChar* chars, std::int32_t count, std::int32_t* lastKern, quillet::SQuilletRenderer* renderer,
                    RColor** colors, double x);
  void drawRun(double x, std::int32_t y, const EChar* chars, std::int32_t count, std::uint32_t color,
               quillet::SQuilletRenderer* renderer, RColor** colors);

  EDeviceOwner* m_owner = nullptr;
  Canvas* m_canvas = nullptr;
  SRECT m_clip;
  StrokeBuilder* m_spareStroker = nullptr;  // never set
  StrokeBuilder* m_stroker = nullptr;
  std::int32_t m_mode = kIdle;
  bool m_formatSelected = false;
  std::int32_t m_nesting = 0;
  // Edges of the glyphs the shape path drew, for the next draw of the same.
  GlyphEdgeCache m_glyphEdges;

 private:
  [[nodiscard]] std::int32_t contentVersion();
};
