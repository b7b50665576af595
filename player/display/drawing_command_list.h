// player/display/drawing_command_list.h: DrawingCommandList, the drawing
// that script puts on a display object (the display API's Graphics methods,
// the older model's clip drawing): compact commands in twips back to back in
// one buffer of 32-bit words, the bulk data of path and triangle calls in a
// PathDataStore beside it, the pen, the current line settings and running
// bounds. Addresses inside commands take 64-bit slots (read and written
// through memcpy, so a command may start on any word). Turning the commands
// into edges is the drawing builder's (drawing_builder.h). Owned by its
// object's extra record; system heap. Player thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "player/core/geometry.h"

class PathDataStore;
class SBitmapCore;
class SObject;
struct GradientRecord;

enum DrawingCommandCode : std::uint8_t {
  kDrawSolidFill = 0,
  kDrawGradientFill = 1,
  kDrawMoveTo = 2,
  kDrawLineTo = 3,
  kDrawCurveTo = 4,
  kDrawLineStyle = 5,
  kDrawEndFill = 6,
  kDrawBitmapFill = 7,
  kDrawShaderFill = 8,
  kDrawPath = 9,
  kDrawTriangles = 10,
  kDrawReserved = 11,  // size 1; never appended here
};
inline constexpr std::int32_t kDrawingCommandCodes = 12;

// Byte offsets of the fields of each command (byte 0 the code, byte 1 the
// size in words). Address fields are 8 bytes wide.
namespace drawcmd {
// 0 solid fill
inline constexpr std::size_t kSolidFlag = 4, kSolidAlpha = 6, kSolidRgb = 8, kSolidEnd = 12;
// 1 gradient fill (or line gradient)
inline constexpr std::size_t kGradFlag = 4, kGradLineFlag = 5, kGradType = 6, kGradMatrix = 8, kGradRecord = 16,
                             kGradSpread = 24, kGradEnd = 28;
// 2 move to, 3 line to
inline constexpr std::size_t kMoveFlag = 2, kLineFlag = 3, kPointX = 4, kPointY = 8, kPointEnd = 12;
// 4 curve to
inline constexpr std::size_t kCurveCx = 4, kCurveCy = 8, kCurveAx = 12, kCurveAy = 16, kCurveEnd = 20;
// 5 line style
inline constexpr std::size_t kStyleNoStroke = 2, kStyleMiter = 4, kStyleFlags = 6, kStyleWidth = 8, kStyleAlpha = 10,
                             kStyleRgb = 12, kStyleEnd = 16;
// 7 bitmap fill (or line bitmap)
inline constexpr std::size_t kBitmapOne = 4, kBitmapLineFlag = 5, kBitmapRepeat = 6, kBitmapSmooth = 7,
                             kBitmapMatrix = 8, kBitmapRef = 16, kBitmapEnd = 24;
// 8 shader fill (or line shader)
inline constexpr std::size_t kShaderOne = 4, kShaderLineFlag = 5, kShaderMatrix = 8, kShaderObject = 16,
                             kShaderProgram = 24, kShaderEnd = 32;
// 9 path data: element ranges of the path store, winding, continuation
inline constexpr std::size_t kPathFirstCommand = 4, kPathEndCommand = 8, kPathFirstData = 12, kPathEndData = 16,
                             kPathWinding = 20, kPathContinues = 24, kPathEnd = 28;
// 10 triangle data
inline constexpr std::size_t kTriFirstVertex = 4, kTriEndVertex = 8, kTriFirstIndex = 12, kTriEndIndex = 16,
                             kTriFirstTexture = 20, kTriEndTexture = 24, kTriCulling = 28, kTriEnd = 32;

template <class T>
[[nodiscard]] inline T get(const std::uint32_t* command, std::size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(command) + offset, sizeof(T));
  return value;
}
template <class T>
inline void put(std::uint32_t* command, std::size_t offset, T value) {
  std::memcpy(reinterpret_cast<std::uint8_t*>(command) + offset, &value, sizeof(T));
}
[[nodiscard]] inline std::uint8_t code(const std::uint32_t* command) { return get<std::uint8_t>(command, 0); }
}  // namespace drawcmd

// Windings of path commands.
inline constexpr std::uint32_t kWindingEvenOdd = 0;
inline constexpr std::uint32_t kWindingNonZero = 1;

// Line flags of line-style commands and stroke builders.
inline constexpr std::uint16_t kLinePixelHinting = 0x1;
inline constexpr std::uint16_t kLineNoVScale = 0x2;
inline constexpr std::uint16_t kLineNoHScale = 0x4;
inline constexpr std::uint16_t kLineHasFill = 0x8;
inline constexpr std::uint16_t kLineJointMask = 0x30;
inline constexpr std::uint16_t kLineJointBevel = 0x10;
inline constexpr std::uint16_t kLineJointMiter = 0x20;
inline constexpr std::uint16_t kLineStartCapMask = 0xC0;
inline constexpr std::uint16_t kLineStartCapNone = 0x40;
inline constexpr std::uint16_t kLineStartCapSquare = 0x80;
inline constexpr std::uint16_t kLineEndCapMask = 0x300;
inline constexpr std::uint16_t kLineEndCapNone = 0x100;
inline constexpr std::uint16_t kLineEndCapSquare = 0x200;
inline constexpr std::uint16_t kLineNoClose = 0x400;

// Words taken by a command of the code (derived from the field layouts).
[[nodiscard]] std::int32_t drawingCommandSize(std::int32_t code);
// 0 unless the joint is a miter (flag 0x20); else the 8.8 limit clamped to
// 256 .. 65535.
[[nodiscard]] std::int32_t clampMiterLimit(std::int32_t limit, std::uint32_t lineFlags);
// The half-width a stroke adds to bounds: (width + 1) / 2, or for a miter
// value m > 0 at least width * (m + 256) / 512.
[[nodiscard]] std::int32_t strokeHalfWidth(std::int32_t width, std::int32_t miter);

// The bitmap a bitmap command draws, tied to the list's owner; made and
// implemented by the bitmap side of the display API. Owned by its command.
class DrawingBitmapRef {
 public:
  virtual ~DrawingBitmapRef() = default;
  // A new reference to the same bitmap tied to owner (null when none can
  // be made).
  [[nodiscard]] virtual DrawingBitmapRef* copyFor(SObject& owner) = 0;
  // The pixels to fill with; null when there are none (the fill then
  // paints nothing).
  [[nodiscard]] virtual SBitmapCore* bitmap() = 0;
};

// The shader of a shader command: counted; the program is made by the
// shader side on first use and kept in the command.
class DrawingShader {
 public:
  virtual void retain() = 0;
  // Drops one count; the last deletes the shader.
  virtual void release() = 0;
  virtual void releaseProgram(void* program) = 0;

 protected:
  ~DrawingShader() = default;
};

class DrawingCommandList {
 public:
  static constexpr std::int32_t kInitialCapacityWords = 280;
  static constexpr std::int32_t kMaxGradientStops = 16;

  explicit DrawingCommandList(SObject& owner);
  // clear without notification; frees the buffer and the path store.
  ~DrawingCommandList();
  DrawingCommandList(const DrawingCommandList&) = delete;
  DrawingCommandList& operator=(const DrawingCommandList&) = delete;

  // Appends one command; the arguments per code:
  //   0: flag byte, alpha (0..25500), RGB
  //   1: flag byte, line flag, type, MATRIX* (owned), GradientRecord* (owned), spread/interpolation flags
  //   2, 3: x, y, flag byte        4: control x, y, anchor x, y
  //   5: width (twips), RGB, alpha, no-stroke flag, line flags, miter value
  //   6: none
  //   7: line flag, repeat, smooth, MATRIX* (owned), DrawingBitmapRef* (owned)
  //   8: line flag, MATRIX* (owned), DrawingShader* (one count owned), program
  //   9: first command, end command, first data, end data, winding, continues
  //   10: the address of a prepared 8-word triangle command
  // When the buffer cannot grow, the list is cleared (its owned data
  // released, the owner told) and the command's owned data is released
  // instead of stored.
  void append(std::int32_t code, std::intptr_t a1 = 0, std::intptr_t a2 = 0, std::intptr_t a3 = 0,
              std::intptr_t a4 = 0, std::intptr_t a5 = 0, std::intptr_t a6 = 0);

  // alpha in percent: below 0 gives 0, above 100 gives 25500.
  void beginFill(std::uint32_t rgb, double alpha, std::uint8_t flag);
  // Stops beyond 16 are dropped (the record holds 16); a ratio above 255
  // (read as unsigned, so negative ones too) records nothing. Alphas in percent, clamped to 0 .. 100.
  void gradientStyle(std::uint8_t type, std::int32_t count, const std::uint32_t* colours, const double* alphas,
                     const std::int32_t* ratios, const MATRIX& matrix, std::uint8_t flag, std::uint32_t spreadFlags,
                     bool lineFlag);
  // Records a reference of bitmap tied to the owner; nothing when none can
  // be made.
  void bitmapStyle(DrawingBitmapRef& bitmap, const MATRIX& matrix, bool repeat, bool smooth, bool lineFlag);
  void shaderStyle(DrawingShader& shader, const MATRIX& matrix, bool lineFlag);
  // thickness in pixels: below 0 gives 0, above 255 gives 5100 twips.
  void lineStyle(std::int32_t thickness, std::uint32_t rgb, double alpha, bool noStroke, std::uint16_t lineFlags,
                 std::int32_t miter);
  void moveTo(std::int32_t x, std::int32_t y, std::uint8_t flag);
  void lineTo(std::int32_t x, std::int32_t y, std::uint8_t flag);
  void curveTo(std::int32_t cx, std::int32_t cy, std::int32_t ax, std::int32_t ay);
  void endFill();
  // Coordinates in pixels; nothing unless dataCount > 1 and commandCount > 0.
  void drawPath(const std::int32_t* commands, std::int32_t commandCount, const double* data, std::int32_t dataCount,
                std::uint32_t winding);
  // Vertices in pixels; indices and texture data may be absent (count 0).
  void drawTriangles(const double* vertices, std::int32_t vertexCount, const std::int32_t* indices,
                     std::int32_t indexCount, const double* texture, std::int32_t textureCount, std::int32_t culling);
  // Releases what the commands own and empties the list (capacity kept).
  void clear(bool notify);
  // A new list for newOwner with the same commands and copies of what they
  // own.
  [[nodiscard]] static DrawingCommandList* copy(const DrawingCommandList& source, SObject& newOwner);

  // Walks the commands: first() then next(command) until null.
  [[nodiscard]] const std::uint32_t* first() const { return m_count > 0 ? m_begin : nullptr; }
  [[nodiscard]] const std::uint32_t* next(const std::uint32_t* command) const {
    return command == m_last ? nullptr : command + drawingCommandSize(drawcmd::code(command));
  }
  [[nodiscard]] std::uint32_t* mutableCommand(const std::uint32_t* command) { return const_cast<std::uint32_t*>(command); }

  [[nodiscard]] std::int32_t count() const { return m_count; }
  [[nodiscard]] std::int32_t capacityWords() const { return std::int32_t(m_limit - m_begin); }
  [[nodiscard]] SObject& owner() const { return *m_owner; }
  [[nodiscard]] PathDataStore* pathData() const { return m_pathData; }

  PathDataStore* m_pathData = nullptr;
  std::uint32_t* m_begin = nullptr;
  std::uint32_t* m_last = nullptr;
  std::uint32_t* m_limit = nullptr;
  std::int32_t m_count = 0;
  SRECT m_bounds;
  SRECT m_boundsNoStroke;
  SObject* m_owner;
  std::int32_t m_penX = 0, m_penY = 0;
  std::int32_t m_lineWidth = 0;
  std::int32_t m_miterLimit = 0;
  std::int32_t m_maxMiter = 0;
  bool m_notifyOwner = true;
  bool m_boundsStale = false;
  bool m_hasNonScalingLine = false;
  bool m_hasScalingLine = false;

 private:
  // Room for a command of `words` after the last one; false (and the list
  // emptied) when the buffer cannot grow.
  bool makeRoom(std::int32_t words);
  void notifyOwnerOfChange();
  void addSegmentBounds(const SRECT& geometry, std::int32_t version);
  void ensurePathData();
};

// Releases what one command owns (matrix copies, gradient records, bitmap
// references, shader counts and programs).
void releaseDrawingCommandData(std::uint32_t* command);
