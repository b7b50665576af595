// render/bitmap/bitmap_data_surface.h: BitmapDataSurface, the pixel store
// behind every script bitmap: a 32-bit canvas (premultiplied format 8 for a
// transparent surface, opaque format 7 otherwise) kept locked for the
// surface's whole life so that pixel operations address it directly, a
// count of its users, and the objects that show it, told of every change.
// Also the helpers all pixel code shares: pixel addresses of locked
// canvases, the one rectangle fill, and BitmapBitsView, a short-lived
// uniform view of a canvas's or a bitmap store's pixels. What the surface
// needs of its player (the size rule, canvases, the bitmap cache) comes
// through BitmapSurfaceHost; the player implements it. A surface made from
// an embedded bitmap symbol shares the symbol's bitmap (through its fill
// handle) until detachFromSymbol gives it pixels of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "player/core/geometry.h"
#include "render/bitmap/sbitmap_core.h"

class BitmapCache;
class Canvas;
struct BitmapDrawTransform;
class RasterPlayer;
class ScriptPlayer;
class SCharacter;
class BitmapDataSurface;

// What a surface asks of the player that owns it.
class BitmapSurfaceHost {
 public:
  // A surface made or dropped its GPU copy: a host whose display context
  // goes away before the surfaces has them drop their copies first
  // (BitmapDataSurface::releaseGpuCopy).
  virtual void gpuCopyMade(BitmapDataSurface* surface) {}
  virtual void gpuCopyDropped(BitmapDataSurface* surface) {}
  // Whether the running content may make a bitmap of this size.
  [[nodiscard]] virtual bool isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const = 0;
  // A new canvas of the main view (null when none can be made); the caller
  // owns it.
  [[nodiscard]] virtual Canvas* createCanvas(std::int32_t width, std::int32_t height, std::int32_t format,
                                             std::uint32_t flags) = 0;
  // The player as the rasteriser sees it (rules, allocators); null: the
  // rasteriser's defaults.
  [[nodiscard]] virtual RasterPlayer* rasterPlayer() { return nullptr; }
  // The anti-alias factor of the main display list's rasteriser.
  [[nodiscard]] virtual std::int32_t antialiasFactor() const { return 2; }
  // The player's bitmap cache, which counts the bytes of every canvas a
  // surface holds; null: they are not counted.
  [[nodiscard]] virtual BitmapCache* bitmapCache() { return nullptr; }

 protected:
  ~BitmapSurfaceHost() = default;
};

// An object that shows a surface and redraws the changed part.
class BitmapSurfaceDependent {
 public:
  virtual void surfacePixelsChanged(const SRECT& rect) = 0;

 protected:
  ~BitmapSurfaceDependent() = default;
};

// An embedded bitmap symbol as surfaces share it: the character's bitmap
// and the SWF reader's decoder that brings its pixels.
struct BitmapSymbol {
  SBitmapCore* bitmap = nullptr;
  BitmapCharacterDecoder* decoder = nullptr;
  SCharacter* character = nullptr;
  ScriptPlayer* movie = nullptr;
};

// The address of a pixel of a locked canvas and, when asked, the signed
// step from one row to the next (negative for a bottom-up canvas).
[[nodiscard]] std::uint8_t* canvasPixelAddress(Canvas* canvas, SPOINT point, std::ptrdiff_t* outStride);
// Fills a rectangle (clipped to the canvas) with a raw 32-bit pixel value;
// nothing for a missing or invalid canvas or one of other than 4 bytes a
// pixel.
void canvasFillRect(Canvas* canvas, const SRECT& rect, std::uint32_t color);

class BitmapDataSurface : public SBitmapCore {
 public:
  explicit BitmapDataSurface(BitmapSurfaceHost* host);
  ~BitmapDataSurface() override;

  // A surface of the size, its pixels filled with the colour (alpha forced
  // to 0xFF on an opaque surface, premultiplied on a transparent one). Empty
  // when the size is refused or no canvas comes: isValid tells.
  void init(std::int32_t width, std::int32_t height, bool transparent, std::uint32_t fillColor);
  // A copy of the source's size, transparency and pixels (empty for a null
  // or invalid source). A source that shares a symbol is cloned by sharing
  // it too.
  void initFrom(BitmapDataSurface* source);
  // Shares the symbol's bitmap (decoded first when it has no pixels); no
  // canvas is made. isValid tells whether the symbol has pixels.
  void initFromSymbol(const BitmapSymbol& symbol);
  // Copy on write: gives a surface that shares a symbol a canvas of its own
  // holding the symbol's pixels, lets go of the symbol and announces the
  // whole bitmap. Callers run it before any pixel access, reads included.
  // Nothing for a surface that shares nothing.
  void detachFromSymbol();
  // The shared symbol's bitmap; null when the surface shares none (or the
  // symbol's bitmap has gone).
  [[nodiscard]] SBitmapCore* symbolBitmap() const;
  // Drops the pixels and mip levels; the object lives on with size 0.
  void dispose();
  // Users: script objects and the displays that show the surface.
  void addRef(BitmapSurfaceDependent* dependent);
  // The last release deletes the surface.
  void release(BitmapSurfaceDependent* dependent);

  [[nodiscard]] std::int32_t getWidth() const;
  [[nodiscard]] std::int32_t getHeight() const;
  [[nodiscard]] bool isValid() const;
  [[nodiscard]] bool isTransparent() const;
  // The un-premultiplied colour; 0 outside.
  [[nodiscard]] std::uint32_t getPixel32(std::int32_t x, std::int32_t y) const;
  void setPixel32(std::int32_t x, std::int32_t y, std::uint32_t argb);
  // Every pixel change lands here: derived copies are stale, and unless
  // script has locked the bitmap the mip levels and the dependents learn of
  // the rectangle (pixels, upper bounds exclusive).
  void invalidateRect(const SRECT& rect);
  void setLocked(bool locked) { m_locked = locked; }
  [[nodiscard]] bool isLocked() const { return m_locked; }
  // Whether some object shows the surface (and so needs telling of changes).
  [[nodiscard]] bool hasDependents() const { return !m_dependents.empty(); }

  // ---- queries, noise and scrolling (bitmap_queries.cpp) ----
  // Positions place the bitmap in the caller's coordinates. Thresholds are
  // alpha values, compared with stored words as threshold << 24.
  [[nodiscard]] bool hitTestPoint(std::uint32_t alphaThreshold, SPOINT position, SPOINT point) const;
  [[nodiscard]] bool hitTestRect(std::uint32_t alphaThreshold, SPOINT position, const SRECT& rect) const;
  [[nodiscard]] bool hitTestBitmap(std::uint32_t alphaThreshold, SPOINT position, const BitmapDataSurface& other,
                                   SPOINT otherPosition, std::uint32_t otherAlphaThreshold) const;
  // A new transparent surface of the differences, or null when the pixels
  // are the same or the sizes differ. The caller owns the result.
  [[nodiscard]] BitmapDataSurface* compare(const BitmapDataSurface& other) const;
  // Random channel values low..high (0 <= low <= high <= 255) from the seed.
  void noise(const SRECT& rect, std::int32_t randomSeed, std::uint32_t low, std::uint32_t high,
             std::uint32_t channelOptions, bool grayScale);
  // Moves the pixels by (dx, dy); the uncovered strip keeps its pixels.
  void scroll(std::int32_t dx, std::int32_t dy);

  // ---- pixel operations (bitmap_pixel_ops.cpp) ----
  // Channels are 1 red, 2 green, 4 blue, 8 alpha.
  void copyChannel(Canvas* source, SRECT sourceRect, SPOINT destinationPoint, std::uint32_t sourceChannel,
                   std::uint32_t destinationChannel);
  void merge(Canvas* source, SRECT sourceRect, SPOINT destinationPoint, std::uint32_t redMultiplier,
             std::uint32_t greenMultiplier, std::uint32_t blueMultiplier, std::uint32_t alphaMultiplier);
  // This surface is the source; each array is null or 256 words.
  void paletteMap(Canvas* destination, SRECT sourceRect, SPOINT destinationPoint, const std::uint32_t* redArray,
                  const std::uint32_t* greenArray, const std::uint32_t* blueArray, const std::uint32_t* alphaArray);
  // Operation codes 0 "<", 1 ">", 2 "==", 3 "!=", 4 "<=", 5 ">="; the count
  // of pixels set to the colour.
  [[nodiscard]] std::uint32_t threshold(Canvas* destination, SRECT sourceRect, SPOINT destinationPoint,
                                        std::uint32_t thresholdValue, std::uint32_t color, std::uint32_t mask,
                                        std::int32_t operation, bool copySource);
  // The older model's colour-only write: the pixel keeps its alpha.
  void setPixelRGB(std::int32_t x, std::int32_t y, std::uint32_t rgb);

  // ---- drawing another surface in (bitmap_data_draw.cpp) ----
  // Paints the source's pixels (its canvas, or the symbol it shares) under
  // the transform (twips to device units of the anti-alias factor) within
  // clip (pixels), then announces the part that may have changed. Nothing
  // for a source without pixels or a surface without a canvas.
  void drawBitmap(BitmapDataSurface* source, const BitmapDrawTransform& transform, const SRECT& clip,
                  bool smoothing, std::int32_t antialiasFactor);

  // ---- Perlin noise (perlin_noise.cpp) ----
  // offsetsX and offsetsY hold numOctaves values each. False when the
  // canvas is missing, unusable or cannot be locked.
  bool perlinNoise(const SRECT& rect, double baseX, double baseY, std::int32_t numOctaves, std::int32_t randomSeed,
                   bool stitch, bool fractalNoise, std::uint32_t channelOptions, bool grayScale,
                   const double* offsetsX, const double* offsetsY);

  // The stored word at (x, y), which must be inside.
  [[nodiscard]] std::uint32_t& pixelAt(std::int32_t x, std::int32_t y) const {
    return m_pixels[std::ptrdiff_t(y) * m_stride + x];
  }
  [[nodiscard]] Canvas* canvas() const { return m_canvas; }
  [[nodiscard]] BitmapSurfaceHost* host() const { return m_host; }

  // A copy of the pixels resampled to width x height (a shared symbol is
  // detached first), kept until the pixels change or another size is asked
  // for; null when the surface has no pixels or no canvas can be had. The
  // copy stays the surface's. Used by the displacement map filter.
  Canvas* getScaledCopy(std::int32_t width, std::int32_t height, bool smoothing, std::int32_t antialiasFactor);

  // The creation flag of a GPU copy's canvas (a texture of the display
  // context when the host has one).
  static constexpr std::uint32_t kGpuCopyCanvasFlags = 0x400;
  // A canvas with a GPU side holding the pixels (a shared symbol's drawn
  // in), kept until the pixels change or its texture is lost; null when the
  // surface has no pixels or the host gives no GPU canvas. The copy stays
  // the surface's.
  Canvas* getGpuCopy();
  // Deletes the GPU copy (its texture with it).
  void releaseGpuCopy();

  // Derived copies (the resampled and GPU ones) match the pixels.
  bool m_scaledCopyValid = false;
  bool m_gpuCopyValid = false;

 private:
  // Takes a new canvas for life: locked, pixel pointer and row step set,
  // the bitmap-store part bound to it.
  [[nodiscard]] bool adoptCanvas(Canvas* canvas);
  // A canvas of its own that pixel code may address (a surface that shares
  // a symbol has none until it is detached).
  [[nodiscard]] bool hasValidCanvas() const { return m_canvas != nullptr && isValid(); }
  void releaseCanvas();
  void releaseScaledCopy();
  // Takes a share of a symbol's bitmap: a fill-handle share and a user.
  void shareSymbol(SBitmapCore* bitmap);
  // Gives the share back; with freeUnusedBits, bits the symbol can decode
  // again are freed when no other user holds them.
  void releaseSymbol(bool freeUnusedBits);

  BitmapSurfaceHost* m_host;
  Canvas* m_canvas = nullptr;
  bool m_locked = false;
  std::vector<BitmapSurfaceDependent*> m_dependents;
  std::int32_t m_refCount = 0;
  std::uint32_t* m_pixels = nullptr;  // pixel (0, 0)
  std::ptrdiff_t m_stride = 0;        // words from one row to the next; negative bottom-up
  SBitmapFillHandle* m_symbolRef = nullptr;  // set while the pixels are a symbol's
  Canvas* m_scaledCopy = nullptr;             // owned, locked for its life; see getScaledCopy
  Canvas* m_gpuCopy = nullptr;                // owned; see getGpuCopy
};

// A short-lived view of the pixels of a canvas or of a bitmap store, in the
// canvas numbering of formats (4, 7 or 8). The store's bits are locked for
// the view's life. A palette store has no canvas format (kNoCanvasFormat):
// its view is not valid, and nothing copies from it.
class BitmapBitsView {
 public:
  static constexpr std::int32_t kNoCanvasFormat = 0;

  explicit BitmapBitsView(Canvas* canvas);
  explicit BitmapBitsView(SBitmapCore* bitmap);
  ~BitmapBitsView();
  BitmapBitsView(const BitmapBitsView&) = delete;
  BitmapBitsView& operator=(const BitmapBitsView&) = delete;

  [[nodiscard]] bool isValid() const;
  [[nodiscard]] bool lock(const SRECT& rect);
  void unlock();
  // The address of a pixel inside the locked view and its signed row step.
  [[nodiscard]] std::uint8_t* pixelAddress(SPOINT point, std::ptrdiff_t* outStride);

  std::int32_t m_width = 0, m_height = 0;
  std::int32_t m_format = 0;
  Canvas* m_canvas = nullptr;
  SBitmapCore* m_bitmap = nullptr;
};
