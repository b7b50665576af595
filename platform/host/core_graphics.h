// platform/host/core_graphics.h: the host's stand-in for the phone's 2D
// graphics library, reduced to what memory canvases use: the device RGB
// colour space, bitmap contexts over caller memory, and images made of them.
// Objects are reference counted (Create gives one reference, Release drops
// one). A bitmap context never owns its pixels; an image owns a copy.
// Drawing into a context is done by the renderer, not here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CGColorSpace;
struct CGContext;
struct CGImage;
using CGColorSpaceRef = CGColorSpace*;
using CGContextRef = CGContext*;
using CGImageRef = CGImage*;

// Alpha layout (low five bits of a bitmap-info word).
inline constexpr std::uint32_t kCGImageAlphaNone = 0;
inline constexpr std::uint32_t kCGImageAlphaPremultipliedLast = 1;
inline constexpr std::uint32_t kCGImageAlphaPremultipliedFirst = 2;
inline constexpr std::uint32_t kCGImageAlphaLast = 3;
inline constexpr std::uint32_t kCGImageAlphaFirst = 4;
inline constexpr std::uint32_t kCGImageAlphaNoneSkipLast = 5;
inline constexpr std::uint32_t kCGImageAlphaNoneSkipFirst = 6;
inline constexpr std::uint32_t kCGBitmapAlphaInfoMask = 0x1F;
// Byte order of a bitmap-info word.
inline constexpr std::uint32_t kCGBitmapByteOrderDefault = 0;
inline constexpr std::uint32_t kCGBitmapByteOrder16Little = 0x1000;
inline constexpr std::uint32_t kCGBitmapByteOrder32Little = 0x2000;
inline constexpr std::uint32_t kCGBitmapByteOrder16Big = 0x3000;
inline constexpr std::uint32_t kCGBitmapByteOrder32Big = 0x4000;
inline constexpr std::uint32_t kCGBitmapByteOrderMask = 0x7000;

[[nodiscard]] CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
void CGColorSpaceRelease(CGColorSpaceRef space);

// A context over `data` (rows of `bytesPerRow`). Null (refused) unless the
// layout is one the host supports: 8 bits per component in 32-bit pixels
// with the alpha first (premultiplied or skipped) in the default or 32-bit
// little-endian order, or 5 bits per component in 16-bit pixels with the
// alpha skipped in the 16-bit little-endian order; an RGB colour space; a
// non-empty size; rows long enough for the width; and pixel data.
[[nodiscard]] CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height,
                                                 std::size_t bitsPerComponent, std::size_t bytesPerRow,
                                                 CGColorSpaceRef space, std::uint32_t bitmapInfo);
CGContextRef CGContextRetain(CGContextRef context);
void CGContextRelease(CGContextRef context);  // null is allowed
[[nodiscard]] void* CGBitmapContextGetData(CGContextRef context);
[[nodiscard]] std::size_t CGBitmapContextGetWidth(CGContextRef context);
[[nodiscard]] std::size_t CGBitmapContextGetHeight(CGContextRef context);
[[nodiscard]] std::size_t CGBitmapContextGetBytesPerRow(CGContextRef context);
[[nodiscard]] std::size_t CGBitmapContextGetBitsPerPixel(CGContextRef context);
[[nodiscard]] std::uint32_t CGBitmapContextGetBitmapInfo(CGContextRef context);

// An image holding a copy of the context's pixels as they are now; null for
// a null context.
[[nodiscard]] CGImageRef CGBitmapContextCreateImage(CGContextRef context);
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);  // null is allowed
[[nodiscard]] std::size_t CGImageGetWidth(CGImageRef image);
[[nodiscard]] std::size_t CGImageGetHeight(CGImageRef image);
[[nodiscard]] std::size_t CGImageGetBytesPerRow(CGImageRef image);
[[nodiscard]] std::size_t CGImageGetBitsPerPixel(CGImageRef image);
[[nodiscard]] std::uint32_t CGImageGetBitmapInfo(CGImageRef image);
// The image's pixel bytes (height rows of bytes-per-row each).
[[nodiscard]] const std::uint8_t* CGImageGetBytes(CGImageRef image);

// ---- Drawing (device text, lines and rectangles) ----
// User space starts as the bitmap's pixel space with y growing upward from
// the bottom row. Each context keeps a graphics-state stack (transform,
// clip, colours, line width, text settings); the clip is the bounding box
// of the rectangles clipped to, in device pixels. Glyphs are drawn by
// FreeType from the font's file, unhinted, with grey-level coverage, over
// 32-bit (and 16-bit) bitmaps. A recording context has no pixels: every
// drawing call on it is appended to its call list for tests to read.

struct CGFont;
using CGFontRef = CGFont*;
using CGFloat = double;
using CGGlyph = std::uint16_t;

struct CGPoint {
  CGFloat x, y;
};
struct CGSize {
  CGFloat width, height;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
struct CGAffineTransform {
  CGFloat a, b, c, d, tx, ty;
};
inline constexpr CGAffineTransform CGAffineTransformIdentity{1, 0, 0, 1, 0, 0};
[[nodiscard]] inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  return CGRect{{x, y}, {width, height}};
}

enum CGTextDrawingMode : std::int32_t {
  kCGTextFill = 0,
  kCGTextStroke = 1,
  kCGTextFillStroke = 2,
  kCGTextInvisible = 3
};
enum CGPathDrawingMode : std::int32_t { kCGPathFill = 0, kCGPathEOFill = 1, kCGPathStroke = 2 };

// A font from a font file (face index within it); null when FreeType cannot
// open it. Reference counted like the other objects.
[[nodiscard]] CGFontRef CGFontCreateWithFile(const char* path, std::int32_t faceIndex);
CGFontRef CGFontRetain(CGFontRef font);
void CGFontRelease(CGFontRef font);  // null is allowed
[[nodiscard]] std::int32_t CGFontGetUnitsPerEm(CGFontRef font);
// The file the font came from.
[[nodiscard]] const char* CGFontGetPath(CGFontRef font);
// The coverage bytes of the rendered glyphs the font keeps for reuse.
[[nodiscard]] std::size_t CGFontGetCachedGlyphBytes(CGFontRef font);

// A font by PostScript name (UTF-8): the platform's names resolve through
// the host's alias table (ArialMT, Thonburi, ...), other names through an
// exact family match; null when the host has no such face.
[[nodiscard]] CGFontRef CGFontCreateWithFontName(const char* postScriptName);
// The SFNT table tags of the font, in directory order; false when it has none.
bool CGFontCopyTableTags(CGFontRef font, std::vector<std::uint32_t>* tags);
// A table's bytes as a data object (released with CFDataRelease); null when
// the font lacks the table.
struct CFData;
using CFDataRef = CFData*;
[[nodiscard]] CFDataRef CGFontCopyTableForTag(CGFontRef font, std::uint32_t tag);
[[nodiscard]] const std::uint8_t* CFDataGetBytePtr(CFDataRef data);
[[nodiscard]] std::int64_t CFDataGetLength(CFDataRef data);
void CFDataRelease(CFDataRef data);  // null is allowed

// A context of the size that draws nothing and records its calls.
[[nodiscard]] CGContextRef CGRecordingContextCreate(std::size_t width, std::size_t height);
// One recorded call: its function name without the "CGContext" prefix and
// its numeric arguments in order (glyph runs: count, then glyph and x, y
// pairs of advances or positions).
struct CGRecordedCall {
  const char* name;
  std::size_t argumentCount;
  const CGFloat* arguments;
};
[[nodiscard]] std::size_t CGRecordingContextCallCount(CGContextRef context);
[[nodiscard]] CGRecordedCall CGRecordingContextCall(CGContextRef context, std::size_t index);
void CGRecordingContextClear(CGContextRef context);

void CGContextSaveGState(CGContextRef context);
void CGContextRestoreGState(CGContextRef context);  // an empty stack is left as it is
void CGContextClipToRect(CGContextRef context, CGRect rect);
void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty);
void CGContextConcatCTM(CGContextRef context, CGAffineTransform transform);
[[nodiscard]] CGAffineTransform CGContextGetCTM(CGContextRef context);
void CGContextSetRGBFillColor(CGContextRef context, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
void CGContextSetRGBStrokeColor(CGContextRef context, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
void CGContextSetLineWidth(CGContextRef context, CGFloat width);
void CGContextFillRect(CGContextRef context, CGRect rect);
// count points, taken in pairs: one segment per pair.
void CGContextStrokeLineSegments(CGContextRef context, const CGPoint* points, std::size_t count);
// Draws the current path (this host keeps none) and clears it.
void CGContextDrawPath(CGContextRef context, CGPathDrawingMode mode);
void CGContextFlush(CGContextRef context);
void CGContextSetTextDrawingMode(CGContextRef context, CGTextDrawingMode mode);
void CGContextSetTextMatrix(CGContextRef context, CGAffineTransform transform);
void CGContextSetTextPosition(CGContextRef context, CGFloat x, CGFloat y);
[[nodiscard]] CGPoint CGContextGetTextPosition(CGContextRef context);
void CGContextSetFont(CGContextRef context, CGFontRef font);  // the state retains it
void CGContextSetFontSize(CGContextRef context, CGFloat size);
void CGContextSetCharacterSpacing(CGContextRef context, CGFloat spacing);
// Each glyph at the text position, which then moves by its advance (in
// text space).
void CGContextShowGlyphsWithAdvances(CGContextRef context, const CGGlyph* glyphs, const CGSize* advances,
                                     std::size_t count);
// Each glyph at its own position in text space; the text position stays.
void CGContextShowGlyphsAtPositions(CGContextRef context, const CGGlyph* glyphs, const CGPoint* positions,
                                    std::size_t count);
