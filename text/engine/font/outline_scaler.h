// text/engine/font/outline_scaler.h: glyph outlines of CFF fonts: the CFF
// table parsed in place (INDEXes, Top and Private DICTs, CID Font DICTs),
// Type 2 charstrings interpreted with bounded nesting, operators and path
// size, optional hinting at the requested transform (whole-pixel origins;
// the hint mask's horizontal stems aligned to the blue zones, with family
// zones, overshoot suppression below BlueScale and BlueShift above it; its
// vertical stems on whole pixels), optional stem darkening (upper and right
// edges moved out by an amount from the stem width and pixel size), curves
// converted to the renderer's form and the path written into the
// renderer's growable buffer. TrueType outlines are not the scaler's: a
// font without CFF is refused (kind 4).
#pragma once

#include <cstdint>
#include <vector>

#include "text/engine/font/font_file.h"

// The renderer's outline record. Points are 16.16 device units; the path is
// words: kind (1 move, 2 line, 3 quadratic, 4 cubic) then 1, 1, 2 or 3 points.
struct VQT_FCM_Outline_ {
  std::int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::int32_t endX = 0, endY = 0;  // origin plus the transformed advance
  std::int32_t moveCount = 0, lineCount = 0, quadCount = 0, cubicCount = 0;
  std::int32_t wordCount = 0;
  std::int32_t bufferSize = 0;  // bytes
  std::int32_t* buffer = nullptr;
};

enum OutlinePathKind : std::int32_t { kPathMove = 1, kPathLine = 2, kPathQuad = 3, kPathCubic = 4 };

// {a, b, c, d, tx, ty} in 16.16.
struct VQT_Transform {
  std::int32_t a = 65536, b = 0, c = 0, d = 65536, tx = 0, ty = 0;
};

// A glyph's path may hold at most this many words: 20,000,000 operators
// could otherwise fill hundreds of megabytes (kind 15 beyond it).
inline constexpr std::int32_t kMaxOutlineWords = 1 << 20;

struct VQT_FCM_Scaler_;

// flags: bit 0 hinting, bit 1 stem darkening (mode < 3, flags < 16).
[[nodiscard]] VQT_FCM_Scaler_* outlineScalerCreate(VQT_Memory_* memory, VQT_Error* err, VQT_FCM_Font_* font,
                                                   VQT_Memory_* bufferMemory, std::int32_t mode, std::int32_t flags);
void outlineScalerDestroy(VQT_FCM_Scaler_* scaler);
// 0 as produced, 1 quadratics only, 2 cubics only, 3 lines only.
void outlineSetCurveMode(VQT_FCM_Scaler_* scaler, VQT_Error* err, std::int32_t mode);
[[nodiscard]] std::int32_t outlineGetGlyphCount(VQT_FCM_Scaler_* scaler);
// Fills the record (zeroed, end point at the origin, on any error).
void outlineGetGlyph(VQT_FCM_Scaler_* scaler, VQT_Error* err, std::uint32_t glyph, const VQT_Transform& transform,
                     VQT_FCM_Outline_* outline);
