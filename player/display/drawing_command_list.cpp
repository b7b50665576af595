// player/display/drawing_command_list.cpp: recording script drawing as
// commands: the buffer's growth, the fields of each command, the running
// bounds, the clamps of the style calls, clearing and copying.
#include "player/display/drawing_command_list.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "player/core/gradient_ramp_cache.h"
#include "player/display/path_data_store.h"
#include "player/display/s_object.h"
#include "render/surface/cached_surface.h"
#include "render/geom/quad_curve.h"
#include "render/surface/sub_disp.h"

namespace {

// Rounds a byte offset up to whole 32-bit words: a command whose fields end at byte 13 takes (13 +
// 3) / 4 = 4 words.
constexpr std::int32_t commandWords(std::size_t endOffset) { return std::int32_t((endOffset + 3) / 4); }

// Indexed by command code, so the order here must follow the numeric values of the codes. Finding
// the end of a command depends on these sizes: a wrong entry makes the next command land on top of
// the last one or leave a gap.
constexpr std::array<std::int32_t, kDrawingCommandCodes> kDrawingCommandWords = {
    commandWords(drawcmd::kSolidEnd),  commandWords(drawcmd::kGradEnd),   commandWords(drawcmd::kPointEnd),
    commandWords(drawcmd::kPointEnd),  commandWords(drawcmd::kCurveEnd),  commandWords(drawcmd::kStyleEnd),
    1,                                 commandWords(drawcmd::kBitmapEnd), commandWords(drawcmd::kShaderEnd),
    commandWords(drawcmd::kPathEnd),   commandWords(drawcmd::kTriEnd),    1,
};

// Percent to the stored 0 .. 25500 (NaN records 0).
std::int32_t drawingAlphaValue(double alpha) {
  // Written as a negated comparison so that NaN, for which every comparison is false, leaves here
  // together with the negative values.
  if (!(alpha >= 0)) return 0;
  // 25500 is 100 * 255, the top of the stored scale. It fits the 16-bit alpha fields of the fill
  // and line style commands.
  if (alpha > 100) return 25500;
  // The stored unit is 1/100 of an alpha byte step: 50 percent becomes 50 * 255 = 12750.
  return vmpi::armToInt32(alpha * 255);
}

// Pointers lie in the command's words as plain integers. Nothing checks the type, so T and the
// offset must match what append put there for this command code.
template <class T>
T* drawingCommandPointer(const std::uint32_t* command, std::size_t offset) {
  return reinterpret_cast<T*>(drawcmd::get<std::uintptr_t>(command, offset));
}

}  // namespace

// Size in 32-bit words, not bytes. The code must be a known one: the assert is gone in builds with
// NDEBUG, and the table is then read without a check.
std::int32_t drawingCommandSize(std::int32_t code) {
  assert(code >= 0 && code < kDrawingCommandCodes && "unknown drawing command");
  return kDrawingCommandWords[std::size_t(code)];
}

// Gives 0 for any joint other than a miter, which strokeHalfWidth reads as no miter to allow for.
// A miter limit is held between 256 and 65535, so it is never 0 and still fits the command's
// 16-bit field: 100 becomes 256.
std::int32_t clampMiterLimit(std::int32_t limit, std::uint32_t lineFlags) {
  if ((lineFlags & kLineJointMask) != kLineJointMiter) return 0;
  return std::clamp(limit, 256, 65535);
}

// How far a stroke may reach from its path. The plain half is rounded up (width 5 gives 3), and a
// miter can only enlarge it: width 20 with miter 768 gives 20 * 1024 / 512 = 40 instead of 10. The
// product is formed in 64 bits because two values near 65535 would overflow 32.
std::int32_t strokeHalfWidth(std::int32_t width, std::int32_t miter) {
  std::int32_t half = (width + 1) / 2;
  if (miter > 0) half = std::max(half, std::int32_t(std::int64_t(width) * (miter + 256) / 512));
  return half;
}

// Frees what one command owns: its matrix and gradient, its bitmap reference, or its hold on a
// shader. The other kinds own nothing. It serves stored commands as well as one that append built
// but could not store.
void releaseDrawingCommandData(std::uint32_t* command) {
  switch (drawcmd::code(command)) {
    case kDrawGradientFill:
      delete drawingCommandPointer<MATRIX>(command, drawcmd::kGradMatrix);
      delete drawingCommandPointer<GradientRecord>(command, drawcmd::kGradRecord);
      // The slots are zeroed after the delete, so releasing the same command again does nothing.
      drawcmd::put<std::uintptr_t>(command, drawcmd::kGradMatrix, 0);
      drawcmd::put<std::uintptr_t>(command, drawcmd::kGradRecord, 0);
      break;
    case kDrawBitmapFill:
      delete drawingCommandPointer<MATRIX>(command, drawcmd::kBitmapMatrix);
      delete drawingCommandPointer<DrawingBitmapRef>(command, drawcmd::kBitmapRef);
      drawcmd::put<std::uintptr_t>(command, drawcmd::kBitmapMatrix, 0);
      drawcmd::put<std::uintptr_t>(command, drawcmd::kBitmapRef, 0);
      break;
    case kDrawShaderFill: {
      delete drawingCommandPointer<MATRIX>(command, drawcmd::kShaderMatrix);
      auto* shader = drawingCommandPointer<DrawingShader>(command, drawcmd::kShaderObject);
      void* program = drawingCommandPointer<void>(command, drawcmd::kShaderProgram);
      if (shader != nullptr) {
        // The program is handed back through the shader, so this must come before the list gives
        // up its own reference to that shader.
        if (program != nullptr) shader->releaseProgram(program);
        shader->release();
      }
      drawcmd::put<std::uintptr_t>(command, drawcmd::kShaderMatrix, 0);
      drawcmd::put<std::uintptr_t>(command, drawcmd::kShaderObject, 0);
      drawcmd::put<std::uintptr_t>(command, drawcmd::kShaderProgram, 0);
      break;
    }
    default:
      break;
  }
}

// Uses clear to set the pen, line style and flags to their start values, without a notice to the
// owner since nothing has been drawn yet.
DrawingCommandList::DrawingCommandList(SObject& owner) : m_owner(&owner) {
  rectSetEmpty(m_bounds);
  rectSetEmpty(m_boundsNoStroke);
  clear(false);
}

// The order matters: clear walks the commands to free what they own and also empties the path
// data, so both the buffer and the store must still exist while it runs.
DrawingCommandList::~DrawingCommandList() {
  clear(false);
  Vxgc::systemFree(m_begin);
  delete m_pathData;
}

// Makes sure that words more words fit behind the last command. Growing moves the buffer, so
// pointers to commands taken before the call may no longer be valid afterwards. On false the whole
// list has been emptied, not just the new command refused.
bool DrawingCommandList::makeRoom(std::int32_t words) {
  // m_last points at the start of the last command, so that command's own size is added: a last
  // command at word 10 that is 3 words long means 13 words are used. An empty list uses none, even
  // if it still holds a buffer from before a clear.
  const std::int32_t used = m_count == 0 ? 0 : std::int32_t(m_last - m_begin) + drawingCommandSize(drawcmd::code(m_last));
  if (m_begin != nullptr && used + words <= capacityWords()) return true;
  std::int32_t capacity = m_begin == nullptr ? 0 : capacityWords();
  // Grows by half each time until the request fits, so a capacity of 100 goes to 150, then 225.
  // This keeps the number of copies low while a long drawing is recorded.
  std::int32_t grown = capacity == 0 ? kInitialCapacityWords : capacity * 3 / 2;
  while (grown < used + words) grown = grown * 3 / 2;
  auto* buffer = static_cast<std::uint32_t*>(Vxgc::systemAlloc(std::size_t(grown) * 4, Vxgc::kCanFail));
  if (buffer == nullptr) {
    // The commands are lost with the buffer; what they own goes with them.
    // The list ends as a clear leaves it (no bounds, no path data), and the
    // owner is told, so that it drops the edges it drew from them.
    clear(m_notifyOwner);
    // Only now may the old buffer go, since clear had to read the owned pointers out of it.
    Vxgc::systemFree(m_begin);
    m_begin = m_last = m_limit = nullptr;
    return false;
  }
  if (used > 0) std::memcpy(buffer, m_begin, std::size_t(used) * 4);
  // The offset is taken against the old m_begin, so this has to happen before m_begin is replaced.
  if (m_last != nullptr) m_last = buffer + (m_last - m_begin);
  Vxgc::systemFree(m_begin);
  m_begin = buffer;
  m_limit = buffer + grown;
  return true;
}

// Reaches each place that may hold an older picture of the drawing: the owner's content state, its
// render cache, and the two optional surfaces, which are marked for redrawing only if they exist.
void DrawingCommandList::notifyOwnerOfChange() {
  m_owner->invalidate(SObject::kContentChanged);
  m_owner->freeRenderCache();
  if (SubDisp* surface = m_owner->extra().bitmapSurface) surface->m_redraw = true;
  // The owner's own drawing lies in its own cache, where no dirty area of
  // it is queued: the cache is drawn whole again.
  if (coreplayer::Surface* cache = m_owner->drawSurface()) cache->m_redrawAll = true;
}

// Grows the running bounds by one line or curve under the current line style. From version 8 the
// box without strokes is kept apart and the stroke adds its half width; older content adds the
// full width and leaves the other box to append. A 20-twip line without miter grows the box by 10
// in version 8 and by 20 in version 7.
void DrawingCommandList::addSegmentBounds(const SRECT& geometry, std::int32_t version) {
  SRECT r = geometry;
  if (version >= 8) {
    rectUnion(m_boundsNoStroke, r, m_boundsNoStroke);
    rectInflate(strokeHalfWidth(m_lineWidth, m_miterLimit), r);
  } else {
    rectInflate(m_lineWidth, r);
  }
  rectUnion(m_bounds, r, m_bounds);
}

// The single way into the buffer, also used by copy. The meaning of a1 to a6 depends on the code.
// Pointers passed for a gradient, bitmap or shader fill become the command's property, even when
// it cannot be stored. The command is built in a local block, room is made, the block is copied
// in, and only then do pen, line style and bounds follow.
void DrawingCommandList::append(std::int32_t code, std::intptr_t a1, std::intptr_t a2, std::intptr_t a3,
                                std::intptr_t a4, std::intptr_t a5, std::intptr_t a6) {
  using namespace drawcmd;
  const std::int32_t version = m_owner->swfVersion();
  const std::int32_t words = drawingCommandSize(code);
  // Each command must fit into these 8 words. A longer layout needs a larger block here and in
  // drawTriangles.
  std::uint32_t prepared[8] = {};
  // Triangles have more fields than there are arguments, so a1 points to a finished 8-word block.
  // Its first two bytes need not be set, as code and size are written just below.
  if (code == kDrawTriangles) std::memcpy(prepared, reinterpret_cast<const void*>(a1), sizeof(prepared));
  std::uint32_t* command = prepared;
  put<std::uint8_t>(command, 0, std::uint8_t(code));
  put<std::uint8_t>(command, 1, std::uint8_t(words));
  // Fields first: a command that cannot be stored releases what it owns.
  switch (code) {
    case kDrawSolidFill:
      put<std::uint8_t>(command, kSolidFlag, std::uint8_t(a1));
      put<std::uint16_t>(command, kSolidAlpha, std::uint16_t(a2));
      put<std::uint32_t>(command, kSolidRgb, std::uint32_t(a3));
      break;
    case kDrawGradientFill:
      put<std::uint8_t>(command, kGradFlag, std::uint8_t(a1));
      put<std::uint8_t>(command, kGradLineFlag, std::uint8_t(a2));
      put<std::uint16_t>(command, kGradType, std::uint16_t(a3));
      put<std::uintptr_t>(command, kGradMatrix, std::uintptr_t(a4));
      put<std::uintptr_t>(command, kGradRecord, std::uintptr_t(a5));
      put<std::uint32_t>(command, kGradSpread, std::uint32_t(a6));
      break;
    case kDrawMoveTo:
    case kDrawLineTo:
      put<std::uint8_t>(command, code == kDrawMoveTo ? kMoveFlag : kLineFlag, std::uint8_t(a3));
      put<std::int32_t>(command, kPointX, std::int32_t(a1));
      put<std::int32_t>(command, kPointY, std::int32_t(a2));
      break;
    case kDrawCurveTo:
      put<std::int32_t>(command, kCurveCx, std::int32_t(a1));
      put<std::int32_t>(command, kCurveCy, std::int32_t(a2));
      put<std::int32_t>(command, kCurveAx, std::int32_t(a3));
      put<std::int32_t>(command, kCurveAy, std::int32_t(a4));
      break;
    case kDrawLineStyle:
      put<std::uint8_t>(command, kStyleNoStroke, std::uint8_t(a4));
      // The values stored in 16 bits are limited beforehand by lineStyle: miter to 65535, width to
      // 5100, alpha to 25500.
      put<std::uint16_t>(command, kStyleMiter, std::uint16_t(a6));
      put<std::uint16_t>(command, kStyleFlags, std::uint16_t(a5));
      put<std::uint16_t>(command, kStyleWidth, std::uint16_t(a1));
      put<std::uint16_t>(command, kStyleAlpha, std::uint16_t(a3));
      put<std::uint32_t>(command, kStyleRgb, std::uint32_t(a2));
      break;
    case kDrawBitmapFill:
      put<std::uint8_t>(command, kBitmapOne, 1);
      put<std::uint8_t>(command, kBitmapLineFlag, std::uint8_t(a1));
      put<std::uint8_t>(command, kBitmapRepeat, std::uint8_t(a2));
      put<std::uint8_t>(command, kBitmapSmooth, std::uint8_t(a3));
      put<std::uintptr_t>(command, kBitmapMatrix, std::uintptr_t(a4));
      put<std::uintptr_t>(command, kBitmapRef, std::uintptr_t(a5));
      break;
    case kDrawShaderFill:
      put<std::uint8_t>(command, kShaderOne, 1);
      put<std::uint8_t>(command, kShaderLineFlag, std::uint8_t(a1));
      put<std::uintptr_t>(command, kShaderMatrix, std::uintptr_t(a2));
      put<std::uintptr_t>(command, kShaderObject, std::uintptr_t(a3));
      put<std::uintptr_t>(command, kShaderProgram, std::uintptr_t(a4));
      break;
    case kDrawPath:
      put<std::int32_t>(command, kPathFirstCommand, std::int32_t(a1));
      put<std::int32_t>(command, kPathEndCommand, std::int32_t(a2));
      put<std::int32_t>(command, kPathFirstData, std::int32_t(a3));
      put<std::int32_t>(command, kPathEndData, std::int32_t(a4));
      put<std::uint32_t>(command, kPathWinding, std::uint32_t(a5));
      put<std::int32_t>(command, kPathContinues, std::int32_t(a6));
      break;
    default:
      break;
  }
  // makeRoom has already cleared the stored commands, but this one was not among them, so what it
  // owns is freed here.
  if (!makeRoom(words)) {
    releaseDrawingCommandData(command);
    return;
  }
  // Must follow makeRoom, which may have moved the buffer. m_count and m_last still describe the
  // previous command here; the count is raised further down.
  m_last = m_count == 0 ? m_begin : m_last + drawingCommandSize(drawcmd::code(m_last));
  std::memcpy(m_last, command, std::size_t(words) * 4);

  SRECT geometry, stroke;
  switch (code) {
    // A move draws nothing, so it sets the start of the next segment and leaves the bounds alone.
    case kDrawMoveTo:
      m_penX = std::int32_t(a1);
      m_penY = std::int32_t(a2);
      break;
    case kDrawLineTo: {
      const SPOINT to{std::int32_t(a1), std::int32_t(a2)};
      rectFromTwoPoints({m_penX, m_penY}, to, geometry);
      addSegmentBounds(geometry, version);
      m_penX = to.x;
      m_penY = to.y;
      break;
    }
    case kDrawCurveTo: {
      QuadCurve curve;
      curveSet(curve, {m_penX, m_penY}, {std::int32_t(a1), std::int32_t(a2)}, {std::int32_t(a3), std::int32_t(a4)});
      // The way a curve is measured depends on the owner's version, so the same curve need not
      // give the same box in old and new content.
      if (version >= 8) {
        curveTightBounds(curve, geometry);
      } else {
        curveBounds(curve, geometry);
      }
      addSegmentBounds(geometry, version);
      m_penX = std::int32_t(a3);
      m_penY = std::int32_t(a4);
      break;
    }
    case kDrawLineStyle:
      // Width and miter are remembered for the segments, paths and triangles that come after;
      // bounds already collected are not widened.
      m_lineWidth = std::int32_t(a1);
      m_miterLimit = std::int32_t(a6);
      // Bits 2 and 4 each switch off scaling in one direction. With neither set the line only
      // scales, with both (6) it does not scale at all, and with just one of them both flags are
      // raised.
      if ((a5 & 6) != 0) m_hasNonScalingLine = true;
      if ((a5 & 6) != 6) m_hasScalingLine = true;
      break;
    case kDrawPath:
      if (m_pathData != nullptr) {
        // Coordinates of a path live in the path data store, so the store measures the range. It
        // returns one box without and one with the stroke.
        const PathRange range{std::int32_t(a1), std::int32_t(a2), std::int32_t(a3), std::int32_t(a4)};
        m_pathData->pathBounds(range, m_lineWidth, m_miterLimit, geometry, stroke);
        rectUnion(m_boundsNoStroke, geometry, m_boundsNoStroke);
        rectUnion(m_bounds, stroke, m_bounds);
      }
      break;
    case kDrawTriangles:
      if (m_pathData != nullptr) {
        // The range is read back from the stored command because a1 is only a pointer to the
        // caller's block.
        const TriangleRange range{get<std::int32_t>(m_last, kTriFirstVertex),  get<std::int32_t>(m_last, kTriEndVertex),
                                  get<std::int32_t>(m_last, kTriFirstIndex),   get<std::int32_t>(m_last, kTriEndIndex),
                                  get<std::int32_t>(m_last, kTriFirstTexture), get<std::int32_t>(m_last, kTriEndTexture),
                                  get<std::int32_t>(m_last, kTriCulling)};
        m_pathData->triangleBounds(range, m_lineWidth, m_miterLimit, geometry, stroke);
        rectUnion(m_boundsNoStroke, geometry, m_boundsNoStroke);
        rectUnion(m_bounds, stroke, m_bounds);
      }
      break;
    default:
      break;
  }
  ++m_count;
  // Comes after the command is stored, counted and measured, so the owner is told about a list
  // that already holds it.
  if (m_notifyOwner) notifyOwnerOfChange();
  // Up to version 7 the two boxes are kept equal; this makes up for addSegmentBounds, which
  // touches only m_bounds there.
  if (version <= 7) m_boundsNoStroke = m_bounds;
  // Once a miter line style has been recorded, each further command marks the running bounds
  // stale, since they allow for the miter limit and not for the real corners. m_maxMiter only
  // falls back to 0 in clear.
  if (m_maxMiter > 0) m_boundsStale = true;
}

void DrawingCommandList::beginFill(std::uint32_t rgb, double alpha, std::uint8_t flag) {
  append(kDrawSolidFill, flag, drawingAlphaValue(alpha), rgb);
}

void DrawingCommandList::gradientStyle(std::uint8_t type, std::int32_t count, const std::uint32_t* colours,
                                       const double* alphas, const std::int32_t* ratios, const MATRIX& matrix,
                                       std::uint8_t flag, std::uint32_t spreadFlags, bool lineFlag) {
  // The record has room for 16 stops; later ones are dropped.
  count = std::clamp(count, 0, kMaxGradientStops);
  // Read as unsigned: a negative ratio is as out of range as 256.
  for (std::int32_t i = 0; i < count; ++i) {
    // A single bad ratio drops the whole call. Nothing has been allocated yet, so there is nothing
    // to free.
    if (std::uint32_t(ratios[i]) > 255) return;
  }
  auto* gradient = new GradientRecord{};
  gradient->count = std::uint8_t(count);
  for (std::int32_t i = 0; i < count; ++i) {
    // Gradient stops keep alpha as a byte, not on the 0 to 25500 scale of solid fills: 100 percent
    // gives 255.
    const double alpha = std::isnan(alphas[i]) ? 0.0 : std::clamp(alphas[i], 0.0, 100.0);
    gradient->ratios[i] = std::uint8_t(ratios[i]);
    const auto alphaByte = std::uint32_t(vmpi::armToInt32(alpha / 100 * 255)) & 0xFF;
    // Whatever the caller had in the top 8 bits of the colour is dropped and replaced by the alpha
    // byte.
    gradient->colours[i] = (colours[i] & 0xFFFFFF) | alphaByte << 24;
  }
  // The new matrix and the record now belong to the command; append frees them if it finds no
  // room.
  append(kDrawGradientFill, flag, lineFlag ? 1 : 0, type, reinterpret_cast<std::intptr_t>(new MATRIX(matrix)),
         reinterpret_cast<std::intptr_t>(gradient), spreadFlags);
}

void DrawingCommandList::bitmapStyle(DrawingBitmapRef& bitmap, const MATRIX& matrix, bool repeat, bool smooth,
                                     bool lineFlag) {
  // The list stores its own reference, made for this owner, and deletes it with the command.
  // Without one no fill is recorded, and the style in force before stays.
  DrawingBitmapRef* reference = bitmap.copyFor(*m_owner);
  if (reference == nullptr) return;
  append(kDrawBitmapFill, lineFlag ? 1 : 0, repeat ? 1 : 0, smooth ? 1 : 0,
         reinterpret_cast<std::intptr_t>(new MATRIX(matrix)), reinterpret_cast<std::intptr_t>(reference));
}

void DrawingCommandList::shaderStyle(DrawingShader& shader, const MATRIX& matrix, bool lineFlag) {
  // Pairs with the release in releaseDrawingCommandData. It has to come before append, which may
  // already release the shader if the buffer cannot grow.
  shader.retain();
  append(kDrawShaderFill, lineFlag ? 1 : 0, reinterpret_cast<std::intptr_t>(new MATRIX(matrix)),
         reinterpret_cast<std::intptr_t>(&shader), 0);
}

void DrawingCommandList::lineStyle(std::int32_t thickness, std::uint32_t rgb, double alpha, bool noStroke,
                                   std::uint16_t lineFlags, std::int32_t miter) {
  // Pixels to twips, 20 to the pixel, with the thickness held to 0 .. 255: 3 gives 60, 300 gives
  // 5100, and -1 gives 0.
  const std::int32_t width = thickness < 0 ? 0 : thickness > 255 ? 5100 : thickness * 20;
  const std::int32_t miterValue = clampMiterLimit(miter, lineFlags);
  // Raised before append, which looks at it to decide whether the bounds are stale.
  m_maxMiter = std::max(m_maxMiter, miterValue);
  append(kDrawLineStyle, width, rgb, drawingAlphaValue(alpha), noStroke ? 1 : 0, lineFlags, miterValue);
}

void DrawingCommandList::moveTo(std::int32_t x, std::int32_t y, std::uint8_t flag) { append(kDrawMoveTo, x, y, flag); }

void DrawingCommandList::lineTo(std::int32_t x, std::int32_t y, std::uint8_t flag) { append(kDrawLineTo, x, y, flag); }

void DrawingCommandList::curveTo(std::int32_t cx, std::int32_t cy, std::int32_t ax, std::int32_t ay) {
  append(kDrawCurveTo, cx, cy, ax, ay);
}

// Carries no fields, so append takes its default branches and the pen and line style stay as they
// are.
void DrawingCommandList::endFill() { append(kDrawEndFill); }

// The store is made on the first path or triangle call, so lists of plain lines do without one.
// clear empties it but keeps it.
void DrawingCommandList::ensurePathData() {
  if (m_pathData == nullptr) m_pathData = new PathDataStore(m_owner);
}

namespace {

// Twips as stored: NaN 0, the rest saturated.
float drawingTwips(double pixels) { return std::isnan(pixels) ? 0.0f : float(pixels * 20); }

}  // namespace

// Copies the caller's arrays into the path data store and records only index ranges, so the arrays
// need not outlive the call. A call without commands, or with less than one pair of coordinates,
// records nothing.
void DrawingCommandList::drawPath(const std::int32_t* commands, std::int32_t commandCount, const double* data,
                                  std::int32_t dataCount, std::uint32_t winding) {
  if (dataCount <= 1 || commandCount <= 0) return;
  ensurePathData();
  // One command and two coordinates more than given are reserved, for a closing move to (0, 0)
  // behind the caller's data.
  const std::int32_t firstCommand = m_pathData->m_ints.append(commandCount + 1);
  if (firstCommand < 0) return;
  const std::int32_t firstData = m_pathData->m_coords.append(dataCount + 2);
  if (firstData < 0) {
    // Gives back the command slots just taken, so a failed call leaves no unused entries in the
    // store.
    m_pathData->m_ints.count = firstCommand;
    return;
  }
  std::memcpy(m_pathData->m_ints.data + firstCommand, commands, std::size_t(commandCount) * 4);
  m_pathData->m_ints.data[firstCommand + commandCount] = kPathDataMoveTo;
  float* coords = m_pathData->m_coords.data + firstData;
  for (std::int32_t i = 0; i < dataCount; ++i) coords[i] = drawingTwips(data[i]);
  coords[dataCount] = coords[dataCount + 1] = 0;

  // A path directly behind another with the same winding is marked as its continuation and gets no
  // move of its own. This must be worked out before the move is appended, since that changes
  // m_last.
  const bool continues = m_count > 0 && drawcmd::code(m_last) == kDrawPath &&
                         drawcmd::get<std::uint32_t>(m_last, drawcmd::kPathWinding) == winding;
  if (!continues) append(kDrawMoveTo, 0, 0, 1);
  // End indexes are exclusive and include the closing move: 3 commands with 6 coordinates in an
  // empty store give commands 0 to 4 and data 0 to 8.
  append(kDrawPath, firstCommand, firstCommand + commandCount + 1, firstData, firstData + dataCount + 2, winding,
         continues ? 1 : 0);
}

// The counts are numbers of array elements, not of points: two vertex values make one point. A
// missing index or texture array counts as empty, and negative counts become 0.
void DrawingCommandList::drawTriangles(const double* vertices, std::int32_t vertexCount, const std::int32_t* indices,
                                       std::int32_t indexCount, const double* texture, std::int32_t textureCount,
                                       std::int32_t culling) {
  ensurePathData();
  vertexCount = std::max(vertexCount, 0);
  indexCount = indices != nullptr ? std::max(indexCount, 0) : 0;
  textureCount = texture != nullptr ? std::max(textureCount, 0) : 0;
  PathDataStore& store = *m_pathData;
  // Remembered so that a failure part of the way through can put both arrays back to their former
  // length.
  const std::int32_t intsBefore = store.m_ints.count, coordsBefore = store.m_coords.count;
  const std::int32_t firstVertex = store.m_coords.append(vertexCount);
  // A failed step passes -1 down the chain and skips the later ones, so a single test of
  // firstTexture covers all three. The texture array is last and needs no undoing.
  const std::int32_t firstIndex = firstVertex < 0 ? -1 : store.m_ints.append(indexCount);
  const std::int32_t firstTexture = firstIndex < 0 ? -1 : store.m_texture.append(textureCount);
  if (firstTexture < 0) {
    store.m_ints.count = intsBefore;
    store.m_coords.count = coordsBefore;
    return;
  }
  for (std::int32_t i = 0; i < vertexCount; ++i) store.m_coords.data[firstVertex + i] = drawingTwips(vertices[i]);
  if (indexCount > 0) std::memcpy(store.m_ints.data + firstIndex, indices, std::size_t(indexCount) * 4);
  // Texture coordinates are stored unscaled, unlike the vertices, which become twips.
  for (std::int32_t i = 0; i < textureCount; ++i) store.m_texture.data[firstTexture + i] = float(texture[i]);

  append(kDrawMoveTo, 0, 0, 1);
  // Built in the stored layout because the seven values do not fit append's six arguments. The
  // ends are exclusive: 6 vertex values placed at 8 give the range 8 to 14.
  std::uint32_t prepared[8] = {};
  drawcmd::put<std::int32_t>(prepared, drawcmd::kTriFirstVertex, firstVertex);
  drawcmd::put<std::int32_t>(prepared, drawcmd::kTriEndVertex, firstVertex + vertexCount);
  drawcmd::put<std::int32_t>(prepared, drawcmd::kTriFirstIndex, firstIndex);
  drawcmd::put<std::int32_t>(prepared, drawcmd::kTriEndIndex, firstIndex + indexCount);
  drawcmd::put<std::int32_t>(prepared, drawcmd::kTriFirstTexture, firstTexture);
  drawcmd::put<std::int32_t>(prepared, drawcmd::kTriEndTexture, firstTexture + textureCount);
  drawcmd::put<std::int32_t>(prepared, drawcmd::kTriCulling, culling);
  append(kDrawTriangles, reinterpret_cast<std::intptr_t>(prepared));
}

// Empties the list but keeps the command buffer and the path data store for reuse. The pen returns
// to (0, 0) and the line style to width 0.
void DrawingCommandList::clear(bool notify) {
  // What the commands own is freed first, while the list still knows where they are.
  for (const std::uint32_t* c = first(); c != nullptr; c = next(c)) releaseDrawingCommandData(mutableCommand(c));
  m_count = 0;
  m_last = nullptr;
  if (m_pathData != nullptr) m_pathData->clear();
  rectSetEmpty(m_bounds);
  rectSetEmpty(m_boundsNoStroke);
  m_boundsStale = false;
  if (notify) notifyOwnerOfChange();
  m_penX = m_penY = 0;
  m_lineWidth = m_miterLimit = m_maxMiter = 0;
  m_hasNonScalingLine = m_hasScalingLine = false;
}

// Replays the source's commands through append, so pen, line style and bounds are worked out anew,
// under the new owner's version. Each owned object is duplicated or retained, so either list can
// be deleted on its own.
DrawingCommandList* DrawingCommandList::copy(const DrawingCommandList& source, SObject& newOwner) {
  using namespace drawcmd;
  auto* list = new DrawingCommandList(newOwner);
  if (source.m_pathData != nullptr) {
    // The store is copied whole before the replay: path and triangle commands keep their index
    // ranges unchanged, and append needs the data to measure them.
    list->m_pathData = PathDataStore::copy(*source.m_pathData);
    if (list->m_pathData != nullptr) list->m_pathData->m_owner = &newOwner;
  }
  // The copy's line styles keep their miter values; the largest one marks
  // the bounds stale as in the source.
  list->m_maxMiter = source.m_maxMiter;
  for (const std::uint32_t* c = source.first(); c != nullptr; c = source.next(c)) {
    switch (code(c)) {
      case kDrawSolidFill:
        // Goes straight to append because the alpha is already on the stored scale. Through
        // beginFill, a stored 12750 would be taken as a percentage and end as 25500.
        list->append(kDrawSolidFill, get<std::uint8_t>(c, kSolidFlag), get<std::uint16_t>(c, kSolidAlpha),
                     get<std::uint32_t>(c, kSolidRgb));
        break;
      case kDrawGradientFill: {
        const MATRIX* m = drawingCommandPointer<MATRIX>(c, kGradMatrix);
        const GradientRecord* g = drawingCommandPointer<GradientRecord>(c, kGradRecord);
        list->append(kDrawGradientFill, get<std::uint8_t>(c, kGradFlag), get<std::uint8_t>(c, kGradLineFlag),
                     get<std::uint16_t>(c, kGradType), reinterpret_cast<std::intptr_t>(new MATRIX(*m)),
                     reinterpret_cast<std::intptr_t>(new GradientRecord(*g)), get<std::uint32_t>(c, kGradSpread));
        break;
      }
      case kDrawMoveTo:
        list->append(kDrawMoveTo, get<std::int32_t>(c, kPointX), get<std::int32_t>(c, kPointY),
                     get<std::uint8_t>(c, kMoveFlag));
        break;
      case kDrawLineTo:
        list->append(kDrawLineTo, get<std::int32_t>(c, kPointX), get<std::int32_t>(c, kPointY),
                     get<std::uint8_t>(c, kLineFlag));
        break;
      case kDrawCurveTo:
        list->append(kDrawCurveTo, get<std::int32_t>(c, kCurveCx), get<std::int32_t>(c, kCurveCy),
                     get<std::int32_t>(c, kCurveAx), get<std::int32_t>(c, kCurveAy));
        break;
      case kDrawLineStyle:
        list->append(kDrawLineStyle, get<std::uint16_t>(c, kStyleWidth), get<std::uint32_t>(c, kStyleRgb),
                     get<std::uint16_t>(c, kStyleAlpha), get<std::uint8_t>(c, kStyleNoStroke),
                     get<std::uint16_t>(c, kStyleFlags), get<std::uint16_t>(c, kStyleMiter));
        break;
      case kDrawBitmapFill: {
        auto* reference = drawingCommandPointer<DrawingBitmapRef>(c, kBitmapRef);
        DrawingBitmapRef* copied = reference != nullptr ? reference->copyFor(newOwner) : nullptr;
        // A bitmap that gives no reference for the new owner loses just its fill command; the rest
        // of the drawing is still copied.
        if (copied == nullptr) break;
        list->append(kDrawBitmapFill, get<std::uint8_t>(c, kBitmapLineFlag), get<std::uint8_t>(c, kBitmapRepeat),
                     get<std::uint8_t>(c, kBitmapSmooth),
                     reinterpret_cast<std::intptr_t>(new MATRIX(*drawingCommandPointer<MATRIX>(c, kBitmapMatrix))),
                     reinterpret_cast<std::intptr_t>(copied));
        break;
      }
      case kDrawShaderFill: {
        auto* shader = drawingCommandPointer<DrawingShader>(c, kShaderObject);
        if (shader == nullptr) break;
        // The shader object is shared, not duplicated, so the copy takes a reference of its own.
        shader->retain();
        // The program slot starts at 0 rather than taking over the source's program, which the
        // source list hands back itself.
        list->append(kDrawShaderFill, get<std::uint8_t>(c, kShaderLineFlag),
                     reinterpret_cast<std::intptr_t>(new MATRIX(*drawingCommandPointer<MATRIX>(c, kShaderMatrix))),
                     reinterpret_cast<std::intptr_t>(shader), 0);
        break;
      }
      case kDrawPath:
        // The continuation mark stays valid because the moves in front of paths are commands of
        // their own and are replayed in the same order.
        list->append(kDrawPath, get<std::int32_t>(c, kPathFirstCommand), get<std::int32_t>(c, kPathEndCommand),
                     get<std::int32_t>(c, kPathFirstData), get<std::int32_t>(c, kPathEndData),
                     get<std::uint32_t>(c, kPathWinding), get<std::int32_t>(c, kPathContinues));
        break;
      case kDrawTriangles:
        // The stored command already has the block layout append expects, and append copies it out
        // of the source's buffer.
        list->append(kDrawTriangles, reinterpret_cast<std::intptr_t>(c));
        break;
      default:
        list->append(code(c));
        break;
    }
  }
  return list;
}
