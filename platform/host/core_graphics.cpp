// platform/host/core_graphics.cpp: colour spaces, bitmap contexts, images,
// and the drawing calls of device text (rectangles, line segments, glyphs
// through FreeType), plus the recording context of the tests.
#include "platform/host/core_graphics.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

// A rendered glyph: its coverage rows and where its top-left pixel lies
// from the origin's pixel (y up).
struct CGGlyphImage {
  std::int32_t left = 0, top = 0;
  std::uint32_t width = 0, rows = 0;
  std::vector<std::uint8_t> coverage;
};

// Holds what decides a glyph's rendered coverage within one font. The fill colour and the
// whole-pixel part of the origin are left out, so the same glyph in another colour or moved by
// whole pixels finds the same entry.
struct CGGlyphKey {
  std::uint32_t glyph;
  FT_Fixed xx, xy, yx, yy;  // the transform at the size
  FT_F26Dot6 size;
  // In FreeType's 1/64 pixel units, so drawGlyph stores 0, 16, 32 or 48 here.
  FT_Pos dx, dy;  // the origin's fraction, in quarters of a pixel
  bool operator==(const CGGlyphKey&) const = default;
};

struct CGGlyphKeyHash {
  // Folds in the same fields that operator== compares, so equal keys get equal hashes. A field
  // added to the key belongs in this list too, or keys that differ only there will all collide.
  std::size_t operator()(const CGGlyphKey& k) const {
    std::size_t h = k.glyph;
    // The casts give the list a single element type, which a braced range-for needs.
    for (const long v : {k.xx, k.xy, k.yx, k.yy, long(k.size), long(k.dx), long(k.dy)})
      h = h * 1000003u ^ std::size_t(v);
    return h;
  }
};

// Owns its FreeType face: CGFontRelease closes the face with the last reference. The cached glyphs
// are copies of FreeType's bitmaps and go with the font.
struct CGFont {
  int references = 1;
  std::string path;
  FT_Face face = nullptr;
  // Glyphs rendered so far and their coverage bytes; emptied when it grows
  // past its budget.
  std::unordered_map<CGGlyphKey, CGGlyphImage, CGGlyphKeyHash> glyphs;
  // Must equal the summed coverage sizes in glyphs; drawGlyph changes the two together.
  std::size_t glyphBytes = 0;
};

namespace {

// Saving and restoring copy this struct whole. The font pointer is the one field with ownership,
// so each copy, current or saved, must hold its own reference.
struct CGGraphicsState {
  CGAffineTransform ctm = CGAffineTransformIdentity;
  // Device clip, in pixels of the y-up space: [left, right) x [bottom, top).
  double clipLeft = -1e9, clipBottom = -1e9, clipRight = 1e9, clipTop = 1e9;
  double fill[4] = {0, 0, 0, 1};
  double stroke[4] = {0, 0, 0, 1};
  double lineWidth = 1;
  CGTextDrawingMode textMode = kCGTextFill;
  CGAffineTransform textMatrix = CGAffineTransformIdentity;
  CGFontRef font = nullptr;  // retained
  double fontSize = 12;
  double characterSpacing = 0;
};

// The name is kept as a bare pointer, so it must outlive the context; the callers here pass string
// literals.
struct RecordedCall {
  const char* name;
  std::vector<CGFloat> arguments;
};

}  // namespace

struct CGColorSpace {
  int references = 1;
};

struct CGContext {
  int references = 1;
  // The caller's memory, never freed here; null in a recording context.
  void* data;
  std::size_t width, height, bitsPerComponent, bitsPerPixel, bytesPerRow;
  std::uint32_t bitmapInfo;
  bool recording = false;
  std::vector<RecordedCall> calls;
  CGGraphicsState state;
  std::vector<CGGraphicsState> saved;
  // Kept outside the graphics state, so CGContextRestoreGState does not bring back an earlier
  // position.
  CGPoint textPosition{0, 0};
};

struct CGImage {
  int references = 1;
  std::size_t width, height, bitsPerPixel, bytesPerRow;
  std::uint32_t bitmapInfo;
  std::vector<std::uint8_t> bytes;
};

namespace {

// Bits per pixel of a supported layout, 0 for a refused one.
std::size_t cgSupportedBitsPerPixel(std::size_t bitsPerComponent, std::uint32_t bitmapInfo) {
  const std::uint32_t alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
  const std::uint32_t order = bitmapInfo & kCGBitmapByteOrderMask;
  // Any bit outside the two masks refuses the layout, so an unknown flag is never silently
  // ignored.
  if ((bitmapInfo & ~(kCGBitmapAlphaInfoMask | kCGBitmapByteOrderMask)) != 0) return 0;
  if (bitsPerComponent == 8 && (alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaNoneSkipFirst) &&
      (order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder32Little))
    return 32;
  // For example 0x1006 at 5 bits per component splits into alpha 6 and order 0x1000 and gives 16;
  // the same word at 8 bits per component gives 0.
  if (bitsPerComponent == 5 && alpha == kCGImageAlphaNoneSkipFirst && order == kCGBitmapByteOrder16Little) return 16;
  return 0;
}

}  // namespace

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return new CGColorSpace; }

void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (space != nullptr && --space->references == 0) delete space;
}

CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                                   std::size_t bytesPerRow, CGColorSpaceRef space, std::uint32_t bitmapInfo) {
  const std::size_t bitsPerPixel = cgSupportedBitsPerPixel(bitsPerComponent, bitmapInfo);
  // The colour space is only tested for presence. The context keeps no pointer to it, so the
  // caller may release it straight after this call.
  if (bitsPerPixel == 0 || space == nullptr || data == nullptr || width == 0 || height == 0) return nullptr;
  // Dividing the row length avoids the overflow that multiplying a huge width could cause. At 32
  // bits per pixel a row of 40 bytes admits a width of 10, and one of 39 bytes only 9.
  if (width > bytesPerRow / (bitsPerPixel / 8)) return nullptr;
  auto* context = new CGContext;
  context->data = data;
  context->width = width;
  context->height = height;
  context->bitsPerComponent = bitsPerComponent;
  context->bitsPerPixel = bitsPerPixel;
  context->bytesPerRow = bytesPerRow;
  context->bitmapInfo = bitmapInfo;
  return context;
}

// The layout fields are filled in so that the getters answer plausibly, but there is no memory
// behind them. Drawing functions must therefore return or skip their pixel work when recording is
// set.
CGContextRef CGRecordingContextCreate(std::size_t width, std::size_t height) {
  auto* context = new CGContext;
  context->data = nullptr;
  context->width = width;
  context->height = height;
  context->bitsPerComponent = 8;
  context->bitsPerPixel = 32;
  context->bytesPerRow = width * 4;
  context->bitmapInfo = kCGImageAlphaPremultipliedFirst;
  context->recording = true;
  return context;
}

CGContextRef CGContextRetain(CGContextRef context) {
  if (context != nullptr) ++context->references;
  return context;
}

void CGContextRelease(CGContextRef context) {
  if (context == nullptr || --context->references != 0) return;
  // The current state and every saved one hold separate font references, so states that were saved
  // but never restored are released here as well.
  CGFontRelease(context->state.font);
  for (CGGraphicsState& s : context->saved) CGFontRelease(s.font);
  delete context;
}

void* CGBitmapContextGetData(CGContextRef context) { return context->data; }
std::size_t CGBitmapContextGetWidth(CGContextRef context) { return context->width; }
std::size_t CGBitmapContextGetHeight(CGContextRef context) { return context->height; }
std::size_t CGBitmapContextGetBytesPerRow(CGContextRef context) { return context->bytesPerRow; }
std::size_t CGBitmapContextGetBitsPerPixel(CGContextRef context) { return context->bitsPerPixel; }
std::uint32_t CGBitmapContextGetBitmapInfo(CGContextRef context) { return context->bitmapInfo; }

CGImageRef CGBitmapContextCreateImage(CGContextRef context) {
  if (context == nullptr) return nullptr;
  auto* image = new CGImage{1, context->width, context->height, context->bitsPerPixel, context->bytesPerRow,
                            context->bitmapInfo, {}};
  // Copies whole rows with their padding, so the caller's buffer must hold the full bytesPerRow
  // for the last row too.
  const auto* first = static_cast<const std::uint8_t*>(context->data);
  image->bytes.assign(first, first + context->bytesPerRow * context->height);
  return image;
}

CGImageRef CGImageRetain(CGImageRef image) {
  if (image != nullptr) ++image->references;
  return image;
}

void CGImageRelease(CGImageRef image) {
  if (image != nullptr && --image->references == 0) delete image;
}

std::size_t CGImageGetWidth(CGImageRef image) { return image->width; }
std::size_t CGImageGetHeight(CGImageRef image) { return image->height; }
std::size_t CGImageGetBytesPerRow(CGImageRef image) { return image->bytesPerRow; }
std::size_t CGImageGetBitsPerPixel(CGImageRef image) { return image->bitsPerPixel; }
std::uint32_t CGImageGetBitmapInfo(CGImageRef image) { return image->bitmapInfo; }
// The bytes are not changed after creation, so the pointer stays good until the image's last
// reference is released.
const std::uint8_t* CGImageGetBytes(CGImageRef image) { return image->bytes.data(); }

// ---- Fonts ----

namespace {

// FreeType's library for the fonts of this process (the player's thread).
FT_Library freeTypeLibrary() {
  // The initialiser runs once, on the first font request. A failure is remembered too: every later
  // call then returns null without another attempt.
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) return FT_Library(nullptr);
    return l;
  }();
  return library;
}

}  // namespace

CGFontRef CGFontCreateWithFile(const char* path, std::int32_t faceIndex) {
  FT_Library library = freeTypeLibrary();
  if (library == nullptr || path == nullptr) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path, faceIndex, &face) != 0) return nullptr;
  // Glyphs are rendered from outlines at arbitrary sizes, so a face with only fixed bitmaps is
  // refused. No CGFont owns the face yet, hence the direct FT_Done_Face.
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto* font = new CGFont;
  font->path = path;
  font->face = face;
  return font;
}

struct CFData {
  std::vector<std::uint8_t> bytes;
};

bool CGFontCopyTableTags(CGFontRef font, std::vector<std::uint32_t>* tags) {
  // Cleared before any check, so a caller that gets false sees an empty list and not its old
  // contents.
  tags->clear();
  if (font == nullptr || !FT_IS_SFNT(font->face)) return false;
  FT_ULong tag = 0, length = 0;
  FT_UInt count = 0;
  // With a null tag pointer the call answers the number of tables.
  if (FT_Sfnt_Table_Info(font->face, 0, nullptr, &length) != 0) return false;
  count = FT_UInt(length);
  // A table whose entry cannot be read is skipped, so the list may be shorter than count.
  for (FT_UInt i = 0; i < count; ++i)
    if (FT_Sfnt_Table_Info(font->face, i, &tag, &length) == 0) tags->push_back(std::uint32_t(tag));
  return !tags->empty();
}

CFDataRef CGFontCopyTableForTag(CGFontRef font, std::uint32_t tag) {
  if (font == nullptr || !FT_IS_SFNT(font->face)) return nullptr;
  FT_ULong length = 0;
  // A length of 0 with no buffer asks FreeType only for the table's size; the second call below
  // then fetches the bytes.
  if (FT_Load_Sfnt_Table(font->face, tag, 0, nullptr, &length) != 0) return nullptr;
  auto* data = new CFData;
  data->bytes.resize(length);
  // A table that exists but is empty skips the second call and yields a data object of length 0,
  // which callers can tell from the null of a missing table.
  if (length > 0 && FT_Load_Sfnt_Table(font->face, tag, 0, data->bytes.data(), &length) != 0) {
    delete data;
    return nullptr;
  }
  return data;
}

const std::uint8_t* CFDataGetBytePtr(CFDataRef data) {
  // An empty vector may return a null data pointer. This byte stands in for it, so that null means
  // only that there is no data object.
  static const std::uint8_t kEmpty = 0;
  return data == nullptr ? nullptr : data->bytes.empty() ? &kEmpty : data->bytes.data();
}

std::int64_t CFDataGetLength(CFDataRef data) { return data != nullptr ? std::int64_t(data->bytes.size()) : 0; }

// Data objects carry no reference count: one release frees the bytes, and pointers from
// CFDataGetBytePtr end with them.
void CFDataRelease(CFDataRef data) { delete data; }

CGFontRef CGFontRetain(CGFontRef font) {
  if (font != nullptr) ++font->references;
  return font;
}

void CGFontRelease(CGFontRef font) {
  if (font == nullptr || --font->references != 0) return;
  // The face must be closed while font still exists to name it; the delete then drops the path and
  // the cached glyphs.
  FT_Done_Face(font->face);
  delete font;
}

std::int32_t CGFontGetUnitsPerEm(CGFontRef font) { return font != nullptr ? font->face->units_per_EM : 0; }
const char* CGFontGetPath(CGFontRef font) { return font != nullptr ? font->path.c_str() : ""; }
std::size_t CGFontGetCachedGlyphBytes(CGFontRef font) {
  // Adds up the cached images themselves and does not read glyphBytes, so the answer does not
  // depend on that running total.
  std::size_t bytes = 0;
  if (font != nullptr)
    for (const auto& [key, image] : font->glyphs) bytes += image.coverage.size();
  return bytes;
}

// ---- Recording ----

namespace {

void record(CGContextRef context, const char* name, std::initializer_list<CGFloat> arguments) {
  context->calls.push_back(RecordedCall{name, std::vector<CGFloat>(arguments)});
}

}  // namespace

std::size_t CGRecordingContextCallCount(CGContextRef context) { return context->calls.size(); }

// An index past the end throws std::out_of_range. The result points into the recorded call's own
// argument storage, so it must not be used after the list is cleared or the context released.
CGRecordedCall CGRecordingContextCall(CGContextRef context, std::size_t index) {
  const RecordedCall& call = context->calls.at(index);
  return CGRecordedCall{call.name, call.arguments.size(), call.arguments.data()};
}

void CGRecordingContextClear(CGContextRef context) { context->calls.clear(); }

// ---- Pixels ----

namespace {

CGPoint apply(const CGAffineTransform& m, double x, double y) {
  return CGPoint{m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty};
}

// a then b (a point goes through a first).
CGAffineTransform concat(const CGAffineTransform& a, const CGAffineTransform& b) {
  // The order matters. Scaling by 2 and then moving by 10 takes x = 3 to 16, with tx = 10; with
  // the arguments swapped tx becomes 20 and the point lands at 26.
  return CGAffineTransform{a.a * b.a + a.b * b.c, a.a * b.b + a.b * b.d,          a.c * b.a + a.d * b.c,
                           a.c * b.b + a.d * b.d, a.tx * b.a + a.ty * b.c + b.tx, a.tx * b.b + a.ty * b.d + b.ty};
}

std::uint8_t channel(double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Blends colour (straight r, g, b, a in 0..1) at coverage (0..1) into the
// pixel at (x, y) of the y-up space, inside the clip.
void blendPixel(CGContextRef context, std::int64_t x, std::int64_t y, const double colour[4], double coverage) {
  const CGGraphicsState& s = context->state;
  // The clip starts far wider than any bitmap here, so the bitmap's own bounds need this separate
  // test before memory is touched.
  if (x < 0 || y < 0 || x >= std::int64_t(context->width) || y >= std::int64_t(context->height)) return;
  // A pixel is drawn only if its whole unit square lies in the clip. With clipLeft at 2.5, pixel 2
  // is dropped and pixel 3 is the first one drawn.
  if (x < s.clipLeft || x + 1 > s.clipRight || y < s.clipBottom || y + 1 > s.clipTop) return;
  const double alpha = std::clamp(colour[3], 0.0, 1.0) * std::clamp(coverage, 0.0, 1.0);
  if (alpha <= 0) return;
  // Memory starts with the top row while y grows upward: in a bitmap 100 rows high, y = 0 is row
  // 99.
  auto* row = static_cast<std::uint8_t*>(context->data) + (context->height - 1 - std::size_t(y)) * context->bytesPerRow;
  const std::uint32_t order = context->bitmapInfo & kCGBitmapByteOrderMask;
  const bool skipAlpha = (context->bitmapInfo & kCGBitmapAlphaInfoMask) == kCGImageAlphaNoneSkipFirst;
  if (context->bitsPerPixel == 16) {
    std::uint8_t* p = row + x * 2;
    // The low byte comes first. Red lies in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; the
    // top bit is not used and is written back as 0.
    const std::uint32_t v = p[0] | p[1] << 8;
    double dst[3] = {double(v >> 10 & 31) / 31, double(v >> 5 & 31) / 31, double(v & 31) / 31};
    std::uint32_t out = 0;
    // Each pass shifts the earlier channels up by five bits, so red, taken first, ends highest:
    // pure red comes out as 31 << 10, or 0x7C00.
    for (int i = 0; i < 3; ++i) {
      const double c = colour[i] * alpha + dst[i] * (1 - alpha);
      out = out << 5 | std::uint32_t(std::lround(std::clamp(c, 0.0, 1.0) * 31));
    }
    p[0] = std::uint8_t(out);
    p[1] = std::uint8_t(out >> 8);
    return;
  }
  // In 32-bit little-endian order the bytes lie in memory as blue, green, red, alpha; in the
  // default order as alpha, red, green, blue.
  std::uint8_t* p = row + x * 4;
  // Byte positions of alpha, red, green, blue.
  const int ia = order == kCGBitmapByteOrder32Little ? 3 : 0;
  const int ir = order == kCGBitmapByteOrder32Little ? 2 : 1;
  const int ig = order == kCGBitmapByteOrder32Little ? 1 : 2;
  const int ib = order == kCGBitmapByteOrder32Little ? 0 : 3;
  // Where alpha is skipped the stored byte means nothing, so the pixel counts as opaque whatever
  // the byte holds.
  const double dstAlpha = skipAlpha ? 1.0 : p[ia] / 255.0;
  const int index[3] = {ir, ig, ib};
  // The stored channels are already multiplied by their alpha, so only the new colour is
  // multiplied here. Red at alpha 0.5 over opaque white leaves red at 255 and gives green and blue
  // 0.5, stored as 128.
  for (int i = 0; i < 3; ++i) p[index[i]] = channel(colour[i] * alpha + p[index[i]] / 255.0 * (1 - alpha));
  p[ia] = skipAlpha ? 255 : channel(alpha + dstAlpha * (1 - alpha));
}

// Fills the device quadrilateral (corners in order) by pixel centres.
void fillQuad(CGContextRef context, const CGPoint corners[4], const double colour[4]) {
  // The corners must form a convex shape and follow its outline, in either direction, because the
  // inside test below compares the side of each edge in turn.
  double left = corners[0].x, right = left, bottom = corners[0].y, top = bottom;
  for (int i = 1; i < 4; ++i) {
    left = std::min(left, corners[i].x);
    right = std::max(right, corners[i].x);
    bottom = std::min(bottom, corners[i].y);
    top = std::max(top, corners[i].y);
  }
  // The bounding box is cut to the bitmap before the loops, so a huge rectangle costs no more than
  // the bitmap's own pixels.
  const auto x0 = std::int64_t(std::floor(std::max(left, 0.0)));
  const auto x1 = std::int64_t(std::ceil(std::min(right, double(context->width))));
  const auto y0 = std::int64_t(std::floor(std::max(bottom, 0.0)));
  const auto y1 = std::int64_t(std::ceil(std::min(top, double(context->height))));
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // A centre is inside when it lies on the same side of all four edges; the first nonzero
      // cross product sets which side that is.
      int sign = 0;
      bool inside = true;
      for (int i = 0; i < 4 && inside; ++i) {
        const CGPoint& a = corners[i];
        const CGPoint& b = corners[(i + 1) % 4];
        const double cross = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        // A centre exactly on an edge's line does not count against the pixel, so shapes that
        // share an edge through pixel centres both paint those pixels.
        if (s == 0) continue;
        if (sign == 0) sign = s;
        inside = s == sign;
      }
      // Coverage is all or nothing: a rectangle from x = 0.4 to 2.6 holds the centres 0.5, 1.5 and
      // 2.5 and paints three full columns, with no softened edges.
      if (inside) blendPixel(context, x, y, colour, 1.0);
    }
  }
}

// Blends a glyph's coverage in the fill colour into a 32-bit bitmap, rows
// clipped once to the bitmap and the clip: the same arithmetic as
// blendPixel in integers (channels and alpha in 0..255, rounded).
void blitCoverage32(CGContextRef context, const CGGlyphImage& image, std::int64_t left, std::int64_t top) {
  const CGGraphicsState& s = context->state;
  // Rounding the low edges up and the high edges down keeps only whole pixels within the clip, the
  // same rule as in blendPixel. A left edge of 2.5 starts at pixel 3.
  const std::int64_t clipLeft = std::max<std::int64_t>(0, std::int64_t(std::ceil(s.clipLeft)));
  const std::int64_t clipRight =
      std::min<std::int64_t>(std::int64_t(context->width), std::int64_t(std::floor(s.clipRight)));
  const std::int64_t clipBottom = std::max<std::int64_t>(0, std::int64_t(std::ceil(s.clipBottom)));
  const std::int64_t clipTop =
      std::min<std::int64_t>(std::int64_t(context->height), std::int64_t(std::floor(s.clipTop)));
  const bool little = (context->bitmapInfo & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
  const bool skipAlpha = (context->bitmapInfo & kCGBitmapAlphaInfoMask) == kCGImageAlphaNoneSkipFirst;
  const int ia = little ? 3 : 0, ir = little ? 2 : 1, ig = little ? 1 : 2, ib = little ? 0 : 3;
  // Converted once per glyph, since the fill colour cannot change between its pixels.
  const std::uint32_t red = channel(s.fill[0]), green = channel(s.fill[1]), blue = channel(s.fill[2]);
  const std::uint32_t colourAlpha = channel(s.fill[3]);
  for (unsigned row = 0; row < image.rows; ++row) {
    // top is the y just above the image, so row 0 lands at top - 1 and later rows go down from
    // there.
    const std::int64_t y = top - 1 - std::int64_t(row);
    if (y < clipBottom || y >= clipTop) continue;
    std::uint8_t* pixels =
        static_cast<std::uint8_t*>(context->data) + (context->height - 1 - std::size_t(y)) * context->bytesPerRow;
    const std::uint8_t* line = image.coverage.data() + std::ptrdiff_t(row) * image.width;
    // The column range is relative to the glyph. With left at -3 and the clip at 0 it starts at
    // column 3; for a glyph wholly outside, from is not below to and the loop does not run.
    const std::int64_t from = std::max<std::int64_t>(0, clipLeft - left);
    const std::int64_t to = std::min<std::int64_t>(image.width, clipRight - left);
    for (std::int64_t column = from; column < to; ++column) {
      if (line[column] == 0) continue;
      // Adding 127 before dividing by 255 rounds to nearest: coverage 128 at colour alpha 128
      // gives 16511 / 255 = 64, where the exact value is 64.25.
      const std::uint32_t a = (line[column] * colourAlpha + 127) / 255;
      if (a == 0) continue;
      std::uint8_t* p = pixels + (left + column) * 4;
      // a and keep add up to 255, so each weighted sum below is at most 255 * 255 and its quotient
      // fits in a byte.
      const std::uint32_t keep = 255 - a;
      p[ir] = std::uint8_t((red * a + p[ir] * keep + 127) / 255);
      p[ig] = std::uint8_t((green * a + p[ig] * keep + 127) / 255);
      p[ib] = std::uint8_t((blue * a + p[ib] * keep + 127) / 255);
      p[ia] = skipAlpha ? 255 : std::uint8_t((255 * a + p[ia] * keep + 127) / 255);
    }
  }
}

// Draws one glyph of the state's font with its origin at text-space point
// (x, y).
void drawGlyph(CGContextRef context, CGGlyph glyph, double x, double y) {
  const CGGraphicsState& s = context->state;
  // Leaving here for invisible text does not stop CGContextShowGlyphsWithAdvances from moving the
  // text position, as it does that itself.
  if (s.font == nullptr || s.textMode == kCGTextInvisible) return;
  FT_Face face = s.font->face;
  // Text space to device: the text matrix, then the CTM; glyph space adds
  // the font size.
  const CGAffineTransform toDevice = concat(s.textMatrix, s.ctm);
  const CGPoint origin = apply(toDevice, x, y);
  const double a = toDevice.a * s.fontSize, b = toDevice.b * s.fontSize;
  const double c = toDevice.c * s.fontSize, d = toDevice.d * s.fontSize;
  // The square root of the area factor is the glyph's size in pixels, whatever the rotation: font
  // size 12 under a CTM that doubles gives a = d = 24 and a scale of 24.
  const double scale = std::sqrt(std::fabs(a * d - b * c));
  // Written as a negated comparison so that NaN is turned away as well.
  if (!(scale > 1e-3) || scale > 4096) return;
  // FreeType takes sizes in 1/64 units, so 24 pixels become 1536. The division below uses this
  // rounded size, which lets the matrix make up for the rounding.
  const FT_F26Dot6 charSize = FT_F26Dot6(std::lround(scale * 64));
  const double size = charSize / 64.0;
  // The size is divided out, leaving rotation, skew, flips and uneven scaling in 16.16 fixed
  // point; a plain upright glyph gets 65536 on the diagonal. FT_Matrix is ordered xx, xy, yx, yy,
  // so c comes before b.
  FT_Matrix matrix{FT_Fixed(std::lround(a / size * 65536)), FT_Fixed(std::lround(c / size * 65536)),
                   FT_Fixed(std::lround(b / size * 65536)), FT_Fixed(std::lround(d / size * 65536))};
  // Origins are placed to a quarter of a pixel, so that a glyph rendered
  // once serves every later use at the same quarter.
  const double quarterX = std::floor(origin.x * 4 + 0.5) / 4, quarterY = std::floor(origin.y * 4 + 0.5) / 4;
  // The whole pixel is taken after rounding to quarters. An x of 10.3 becomes 10.25, base 10 with
  // fraction 16; 10.9 becomes 11, base 11 with fraction 0. Using floor keeps the fraction from
  // going negative left of the origin.
  const double baseX = std::floor(quarterX), baseY = std::floor(quarterY);
  const CGGlyphKey key{glyph,
                       matrix.xx,
                       matrix.xy,
                       matrix.yx,
                       matrix.yy,
                       charSize,
                       FT_Pos((quarterX - baseX) * 64),
                       FT_Pos((quarterY - baseY) * 64)};
  auto found = s.font->glyphs.find(key);
  // Keeps an image too large for the cache alive until it has been blended below.
  CGGlyphImage uncached;
  if (found == s.font->glyphs.end()) {
    // A width of 0 means the same as the height, and at 72 dots per inch a point is one pixel, so
    // charSize is a size in pixels.
    if (FT_Set_Char_Size(face, 0, charSize, 72, 72) != 0) return;
    FT_Vector delta{key.dx, key.dy};
    FT_Set_Transform(face, &matrix, &delta);
    // Embedded bitmaps are ruled out because FreeType applies the transform only to outlines.
    const FT_Error error = FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER);
    // The face is shared by every use of this font, so its transform is reset before the error
    // test, which may return.
    FT_Set_Transform(face, nullptr, nullptr);
    // The copy below takes one byte per pixel, which only the grey mode provides. A failed glyph
    // is not cached and will be tried again at its next use.
    if (error != 0 || face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    CGGlyphImage image;
    image.left = face->glyph->bitmap_left;
    image.top = face->glyph->bitmap_top;
    image.width = bitmap.width;
    image.rows = bitmap.rows;
    image.coverage.resize(std::size_t(bitmap.width) * bitmap.rows);
    // FreeType's rows may be padded to pitch bytes. Copying row by row packs them to exactly width
    // bytes, which is how the blending loops step through coverage.
    for (unsigned row = 0; row < bitmap.rows; ++row)
      std::copy_n(bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch, bitmap.width,
                  image.coverage.begin() + std::ptrdiff_t(row) * bitmap.width);
    // The budget counts glyphs and their bytes: a few glyphs at a large
    // size would otherwise keep hundreds of megabytes. A glyph larger than
    // the whole budget is drawn once and not kept.
    constexpr std::size_t kGlyphBudget = 4096;
    // 8 MiB, or 8388608 bytes, for each font.
    constexpr std::size_t kGlyphByteBudget = std::size_t(8) << 20;
    const std::size_t bytes = image.coverage.size();
    if (bytes > kGlyphByteBudget) {
      uncached = std::move(image);
    } else {
      // The whole cache is emptied at once, with no record of which glyphs are in use. This must
      // come before the emplace, or the new entry and found would be lost too. With 8000000 bytes
      // held, a glyph of 500000 triggers it.
      if (s.font->glyphs.size() >= kGlyphBudget || s.font->glyphBytes + bytes > kGlyphByteBudget) {
        s.font->glyphs.clear();
        s.font->glyphBytes = 0;
      }
      s.font->glyphBytes += bytes;
      found = s.font->glyphs.emplace(key, std::move(image)).first;
    }
  }
  // After a successful render, found is still at the end only for a glyph above the byte budget,
  // so uncached is then filled.
  const CGGlyphImage& image = found != s.font->glyphs.end() ? found->second : uncached;
  // The cached offsets are relative to the origin's pixel; adding the whole-pixel base is what
  // lets one image serve many places.
  const std::int64_t left = std::int64_t(baseX) + image.left;
  const std::int64_t top = std::int64_t(baseY) + image.top;
  if (context->bitsPerPixel == 32) {
    blitCoverage32(context, image, left, top);
    return;
  }
  // 16-bit bitmaps go pixel by pixel through blendPixel, which does the clipping and the packing.
  for (unsigned row = 0; row < image.rows; ++row) {
    const std::uint8_t* line = image.coverage.data() + std::ptrdiff_t(row) * image.width;
    for (unsigned column = 0; column < image.width; ++column) {
      if (line[column] == 0) continue;
      blendPixel(context, left + column, top - 1 - std::int64_t(row), s.fill, line[column] / 255.0);
    }
  }
}

}  // namespace

void CGContextSaveGState(CGContextRef context) {
  if (context->recording) record(context, "SaveGState", {});
  context->saved.push_back(context->state);
  // The copy just pushed duplicated the font pointer, so a second reference is taken for it.
  CGFontRetain(context->state.font);
}

void CGContextRestoreGState(CGContextRef context) {
  if (context->recording) record(context, "RestoreGState", {});
  if (context->saved.empty()) return;
  // The font of the state being dropped loses its reference before it is overwritten. The saved
  // state's reference moves over with the copy, so no retain follows.
  CGFontRelease(context->state.font);
  context->state = context->saved.back();
  context->saved.pop_back();
}

void CGContextClipToRect(CGContextRef context, CGRect rect) {
  if (context->recording)
    record(context, "ClipToRect", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
  CGGraphicsState& s = context->state;
  // All four corners are transformed because under a rotation any of them can be the outermost.
  // They need no particular order here, as only the minimum and maximum are used.
  const CGPoint corners[4] = {apply(s.ctm, rect.origin.x, rect.origin.y),
                              apply(s.ctm, rect.origin.x + rect.size.width, rect.origin.y),
                              apply(s.ctm, rect.origin.x, rect.origin.y + rect.size.height),
                              apply(s.ctm, rect.origin.x + rect.size.width, rect.origin.y + rect.size.height)};
  double left = corners[0].x, right = left, bottom = corners[0].y, top = bottom;
  for (const CGPoint& p : corners) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    bottom = std::min(bottom, p.y);
    top = std::max(top, p.y);
  }
  // The clip can only shrink; going back to a wider one takes CGContextRestoreGState. Rectangles
  // that do not meet leave left beyond right, and then no pixel passes the tests.
  s.clipLeft = std::max(s.clipLeft, left);
  s.clipRight = std::min(s.clipRight, right);
  s.clipBottom = std::max(s.clipBottom, bottom);
  s.clipTop = std::min(s.clipTop, top);
}

void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty) {
  if (context->recording) record(context, "TranslateCTM", {tx, ty});
  CGAffineTransform& m = context->state.ctm;
  // Moves in user space, so the offset goes through the current transform: under a scale of 2, tx
  // = 3 adds 6 device pixels.
  m.tx += m.a * tx + m.c * ty;
  m.ty += m.b * tx + m.d * ty;
}

void CGContextConcatCTM(CGContextRef context, CGAffineTransform t) {
  if (context->recording) record(context, "ConcatCTM", {t.a, t.b, t.c, t.d, t.tx, t.ty});
  // The new transform comes first, so points pass through t and then through what was set before.
  context->state.ctm = concat(t, context->state.ctm);
}

CGAffineTransform CGContextGetCTM(CGContextRef context) { return context->state.ctm; }

void CGContextSetRGBFillColor(CGContextRef context, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  if (context->recording) record(context, "SetRGBFillColor", {red, green, blue, alpha});
  double* f = context->state.fill;
  f[0] = red, f[1] = green, f[2] = blue, f[3] = alpha;
}

void CGContextSetRGBStrokeColor(CGContextRef context, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  if (context->recording) record(context, "SetRGBStrokeColor", {red, green, blue, alpha});
  double* f = context->state.stroke;
  f[0] = red, f[1] = green, f[2] = blue, f[3] = alpha;
}

void CGContextSetLineWidth(CGContextRef context, CGFloat width) {
  if (context->recording) record(context, "SetLineWidth", {width});
  context->state.lineWidth = width;
}

void CGContextFillRect(CGContextRef context, CGRect rect) {
  // State setters go on to change the state after recording, but this call must stop: a recording
  // context has no pixels to fill.
  if (context->recording) {
    record(context, "FillRect", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
    return;
  }
  const CGAffineTransform& m = context->state.ctm;
  const double x0 = rect.origin.x, y0 = rect.origin.y;
  const double x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
  // Listed around the outline, as fillQuad needs; a zigzag order would make its side test fail.
  const CGPoint corners[4] = {apply(m, x0, y0), apply(m, x1, y0), apply(m, x1, y1), apply(m, x0, y1)};
  fillQuad(context, corners, context->state.fill);
}

void CGContextStrokeLineSegments(CGContextRef context, const CGPoint* points, std::size_t count) {
  if (context->recording) {
    RecordedCall call{"StrokeLineSegments", {CGFloat(count)}};
    for (std::size_t i = 0; i < count; ++i) {
      call.arguments.push_back(points[i].x);
      call.arguments.push_back(points[i].y);
    }
    context->calls.push_back(std::move(call));
    return;
  }
  const CGGraphicsState& s = context->state;
  // A negative width counts as 0.
  const double half = std::max(s.lineWidth, 0.0) / 2;
  // An odd last point has no partner and is ignored.
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    const double x0 = points[i].x, y0 = points[i].y, x1 = points[i + 1].x, y1 = points[i + 1].y;
    const double length = std::hypot(x1 - x0, y1 - y0);
    // A segment without length has no direction, and the division below would be by zero.
    if (length == 0) continue;
    // The segment's band: the line widened by half the width on each side.
    const double nx = -(y1 - y0) / length * half, ny = (x1 - x0) / length * half;
    // Out along one side and back along the other, as fillQuad needs. From (0, 5) to (10, 5) at
    // width 2 the band spans y = 4 to 6. Widening happens in user space, so the CTM scales the
    // line's width as well.
    const CGPoint corners[4] = {apply(s.ctm, x0 + nx, y0 + ny), apply(s.ctm, x1 + nx, y1 + ny),
                                apply(s.ctm, x1 - nx, y1 - ny), apply(s.ctm, x0 - nx, y0 - ny)};
    fillQuad(context, corners, s.stroke);
  }
}

void CGContextDrawPath(CGContextRef context, CGPathDrawingMode mode) {
  if (context->recording) record(context, "DrawPath", {CGFloat(mode)});
}

// Drawing writes straight into the caller's memory, so there is nothing pending to push out.
void CGContextFlush(CGContextRef context) {
  if (context->recording) record(context, "Flush", {});
}

void CGContextSetTextDrawingMode(CGContextRef context, CGTextDrawingMode mode) {
  if (context->recording) record(context, "SetTextDrawingMode", {CGFloat(mode)});
  context->state.textMode = mode;
}

void CGContextSetTextMatrix(CGContextRef context, CGAffineTransform t) {
  if (context->recording) record(context, "SetTextMatrix", {t.a, t.b, t.c, t.d, t.tx, t.ty});
  // Replaces the matrix and does not combine with the old one; the text position is held apart and
  // stays as it was.
  context->state.textMatrix = t;
}

void CGContextSetTextPosition(CGContextRef context, CGFloat x, CGFloat y) {
  if (context->recording) record(context, "SetTextPosition", {x, y});
  context->textPosition = CGPoint{x, y};
}

CGPoint CGContextGetTextPosition(CGContextRef context) { return context->textPosition; }

void CGContextSetFont(CGContextRef context, CGFontRef font) {
  if (context->recording) record(context, "SetFont", {});
  // Retain comes before release: setting the font already in use could otherwise drop its last
  // reference and free it. A null font is accepted and makes drawGlyph draw nothing.
  CGFontRetain(font);
  CGFontRelease(context->state.font);
  context->state.font = font;
}

void CGContextSetFontSize(CGContextRef context, CGFloat size) {
  if (context->recording) record(context, "SetFontSize", {size});
  context->state.fontSize = size;
}

void CGContextSetCharacterSpacing(CGContextRef context, CGFloat spacing) {
  if (context->recording) record(context, "SetCharacterSpacing", {spacing});
  // Used only by CGContextShowGlyphsWithAdvances; glyphs drawn at explicit positions ignore it.
  context->state.characterSpacing = spacing;
}

void CGContextShowGlyphsWithAdvances(CGContextRef context, const CGGlyph* glyphs, const CGSize* advances,
                                     std::size_t count) {
  // No return here, unlike the other drawing calls: the loop below must still move the text
  // position, so that CGContextGetTextPosition answers the same on a recording context.
  if (context->recording) {
    RecordedCall call{"ShowGlyphsWithAdvances", {CGFloat(count)}};
    for (std::size_t i = 0; i < count; ++i)
      call.arguments.insert(call.arguments.end(), {CGFloat(glyphs[i]), advances[i].width, advances[i].height});
    context->calls.push_back(std::move(call));
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!context->recording) drawGlyph(context, glyphs[i], context->textPosition.x, context->textPosition.y);
    // Spacing follows every glyph, the last included, and only along x. From x = 100 with advances
    // 10 and 12 and spacing 1, the glyphs stand at 100 and 111 and the position ends at 124.
    context->textPosition.x += advances[i].width + context->state.characterSpacing;
    context->textPosition.y += advances[i].height;
  }
}

void CGContextShowGlyphsAtPositions(CGContextRef context, const CGGlyph* glyphs, const CGPoint* positions,
                                    std::size_t count) {
  if (context->recording) {
    RecordedCall call{"ShowGlyphsAtPositions", {CGFloat(count)}};
    for (std::size_t i = 0; i < count; ++i)
      call.arguments.insert(call.arguments.end(), {CGFloat(glyphs[i]), positions[i].x, positions[i].y});
    context->calls.push_back(std::move(call));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) drawGlyph(context, glyphs[i], positions[i].x, positions[i].y);
}
