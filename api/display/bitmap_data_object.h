// api/display/bitmap_data_object.h: zemplar::BitmapDataObject, the native
// half of sprax.display.BitmapData, and its class object. The object holds
// one reference of its BitmapDataSurface (render/bitmap), which owns the
// pixels or shares an embedded bitmap's until the first native that needs
// them. The natives test and convert the script's arguments (rectangles by
// rounding to the nearest integer, points by truncation, colours
// premultiplied for transparent surfaces), run the surface's pixel
// operation and say which rectangle changed. The object is without a
// surface only until its native constructor ran, or when that threw; after
// dispose it keeps a surface without pixels. Every testing native throws
// ArgumentError 2015 on such an object.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "player/core/player_class_closure.h"

class BitmapDataSurface;

namespace zemplar {

class ArrayObject;
class BitmapFilterObject;
class ByteArrayObject;
class ColorTransformObject;
class MatrixObject;
class ObjectVectorObject;
class PointObject;
class RectangleObject;
class UIntVectorObject;

class BitmapDataObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 249;
  static constexpr std::uint32_t kByteArrayClassId = 304;

  BitmapDataObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  // Gives the object's reference of the surface back.
  ~BitmapDataObject() override;
  // The pixels count as the object's: width x height x 4 bytes.
  [[nodiscard]] std::uint32_t bytesUsed() const override;

  // Null before construction.
  [[nodiscard]] BitmapDataSurface* surface() const { return m_surface; }
  // Releases the current surface and stores this one, taking over one
  // reference the caller holds.
  void setSurface(BitmapDataSurface* surface);
  // The surface, tested: ArgumentError 2015 without one, or without pixels
  // of its own (needsPixels: a symbol's shared pixels are copied first).
  BitmapDataSurface* checkValid(bool needsPixels);
  // A new plain BitmapData showing the surface (one more reference taken).
  static BitmapDataObject* wrapSurface(PlayerToplevel* toplevel, BitmapDataSurface* surface);

  // ---- natives: construction, size and lifetime ----
  void ctor(std::int32_t width, std::int32_t height, bool transparent, std::uint32_t fillColor);
  // A plain BitmapData (never a subclass) with a copy of the pixels.
  BitmapDataObject* clone();
  // Nothing without a surface; twice is harmless.
  void dispose();
  std::int32_t get_width();
  std::int32_t get_height();
  // Takes the pixels of a symbol-backed bitmap (width and height do not).
  bool get_transparent();
  // Changes are held back until unlock, which announces the rectangle (the
  // whole bitmap for null). Not counted: one unlock ends any lock calls.
  void lock();
  void unlock(RectangleObject* changeRect);

  // ---- natives: single pixels (0 outside; writes outside do nothing) ----
  std::uint32_t getPixel(std::int32_t x, std::int32_t y);
  std::uint32_t getPixel32(std::int32_t x, std::int32_t y);
  // Keeps the pixel's alpha on a transparent bitmap.
  void setPixel(std::int32_t x, std::int32_t y, std::uint32_t color);
  void setPixel32(std::int32_t x, std::int32_t y, std::uint32_t color);

  // ---- natives: rectangles and colours ----
  void fillRect(RectangleObject* rect, std::uint32_t color);
  void floodFill(std::int32_t x, std::int32_t y, std::uint32_t color);
  void colorTransform(RectangleObject* rect, ColorTransformObject* colorTransform);
  // Null when the canvas cannot be searched.
  RectangleObject* getColorBoundsRect(std::uint32_t mask, std::uint32_t color, bool findColor);
  // Four Vector.<Number> of 256 counts: red, green, blue, alpha.
  ObjectVectorObject* histogram(RectangleObject* hRect);
  void scroll(std::int32_t dx, std::int32_t dy);

  // ---- natives: block transfers (bitmap_data_natives.cpp) ----
  // The part inside the bitmap, unpremultiplied, as big-endian A, R, G, B.
  ByteArrayObject* getPixels(RectangleObject* rect);
  // Words in the array's byte order. EOFError 2030 when the bytes run out:
  // the rows written stay, nothing is announced.
  void setPixels(RectangleObject* rect, ByteArrayObject* inputByteArray);
  // The rectangle is clipped to the bitmap, and the vector must hold its
  // pixels (RangeError 1125 otherwise): the compiled callers clip with the
  // overridable rect, which cannot be trusted.
  void _getVector(UIntVectorObject* vector, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
  void _setVector(UIntVectorObject* vector, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

  // ---- natives: copies between bitmaps (bitmap_data_natives.cpp) ----
  void copyPixels(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                  BitmapDataObject* alphaBitmapData, PointObject* alphaPoint, bool mergeAlpha);
  void copyChannel(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                   std::uint32_t sourceChannel, std::uint32_t destChannel);
  void merge(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
             std::uint32_t redMultiplier, std::uint32_t greenMultiplier, std::uint32_t blueMultiplier,
             std::uint32_t alphaMultiplier);
  void paletteMap(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                  ArrayObject* redArray, ArrayObject* greenArray, ArrayObject* blueArray, ArrayObject* alphaArray);
  // The state to continue the dissolve from.
  std::int32_t pixelDissolve(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                             std::int32_t randomSeed, std::int32_t numPixels, std::uint32_t fillColor);
  // ArgumentError 2005 ("Operation") for an operation outside "<", ">",
  // "==", "!=", "<=", ">="; the count of pixels set.
  std::uint32_t threshold(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                          String* operation, std::uint32_t thresholdValue, std::uint32_t color, std::uint32_t mask,
                          bool copySource);

  // The filter's output for sourceRect, placed so that the source
  // rectangle's corner lands on destPoint; it may reach beyond that corner
  // (a blur's margins). IllegalOperationError 2077 when the filter cannot
  // run on these bitmaps.
  void applyFilter(BitmapDataObject* sourceBitmapData, RectangleObject* sourceRect, PointObject* destPoint,
                   BitmapFilterObject* filterObject);
  // The area the filter's output covers for sourceRect clipped to this
  // bitmap; (0, 0, 0, 0) when nothing of it lies inside.
  RectangleObject* generateFilterRect(RectangleObject* sourceRect, BitmapFilterObject* filterObject);

  // ---- natives: generated pixels and questions (bitmap_data_natives.cpp) ----
  // low above 255 counts as 255; a high below low as low.
  void noise(std::int32_t randomSeed, std::uint32_t low, std::uint32_t high, std::uint32_t channelOptions,
             bool grayScale);
  // At most 255 octaves; offsets that are no Point count as (0, 0).
  void perlinNoise(double baseX, double baseY, std::uint32_t numOctaves, std::int32_t randomSeed, bool stitch,
                   bool fractalNoise, std::uint32_t channelOptions, bool grayScale, ArrayObject* offsets);
  // -3 for other widths, -4 for other heights, 0 for equal pixels, else a
  // new BitmapData of the differences.
  Atom compare(BitmapDataObject* otherBitmapData);
  bool hitTest(PointObject* firstPoint, std::uint32_t firstAlphaThreshold, Atom secondObject,
               PointObject* secondBitmapDataPoint, std::uint32_t secondAlphaThreshold);
  // A BitmapData or a display object drawn into this bitmap
  // (bitmap_data_draw.cpp). SecurityError ("BitmapData.draw") when the
  // caller may not read the display object's content; nothing is drawn then.
  void draw(ScriptObject* source, MatrixObject* matrix, ColorTransformObject* colorTransform, String* blendMode,
            RectangleObject* clipRect, bool smoothing);

 private:
  // The named argument must not be null (TypeError 2007).
  void checkNull(const void* value, const char* name);
  // ArgumentError 2015.
  [[noreturn]] void throwInvalid();
  // The three tests of the operations copying from a source bitmap: the
  // names, then the source's own pixel test. Returns the source's surface.
  BitmapDataSurface* checkSourceArguments(BitmapDataObject* source, RectangleObject* sourceRect,
                                          PointObject* destPoint);
  // Announces a changed rectangle on this object's surface.
  void invalidate(const SRECT& rect);

  BitmapDataSurface* m_surface = nullptr;
};

class BitmapDataClass final : public PlayerClassClosure {
 public:
  explicit BitmapDataClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

// ---- conversions of script geometry for the pixel natives ----
// A Rectangle's integer rectangle: each edge rounded to the nearest integer
// (ties to even; NaN gives 0, the infinities saturate), not normalised,
// each limited to +-2^29.
[[nodiscard]] SRECT intRectOf(const RectangleObject* rect);
// A Point's coordinates truncated toward zero (NaN gives 0), each limited
// to +-2^29.
[[nodiscard]] SPOINT intPointOf(const PointObject* point);
// The whole rectangle of a surface.
[[nodiscard]] SRECT surfaceRect(const BitmapDataSurface* surface);
// premultiply(c): the colour with full alpha scaled by its alpha byte.
[[nodiscard]] std::uint32_t premultiplyColor(std::uint32_t argb);
// The pixel word to store for a script colour on the surface's canvas.
[[nodiscard]] std::uint32_t storedColor(const BitmapDataSurface* surface, std::uint32_t argb);

}  // namespace zemplar
