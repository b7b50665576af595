// api/display/graphics_object.cpp: the Graphics natives: argument checks and
// conversions, the flag words of line styles and gradients, the rectangle
// builders with their curve approximations, paths, triangles, clear and
// copy. Twips are rounded to nearest, ties to even, per coordinate; every
// conversion of a double to an integer saturates as the device's does.
#include "api/display/graphics_object.h"

#include <algorithm>
#include <cmath>

#include "api/display/bitmap_data_object.h"
#include "api/display/display_object.h"
#include "api/display/geom/geometry_objects.h"
#include "api/display/shader_objects.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/bitmap_data_ref.h"
#include "player/display/display_list.h"
#include "player/display/drawing_command_list.h"
#include "player/display/s_object.h"
#include "render/surface/cached_surface.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// The builders' curve constants: cos and sin of 22.5 degrees, cos of 45,
// and 1 - cos 45 and 2 (1 - cos 45) for the corners of drawRoundRectComplex.
constexpr double kCos22 = 0.923879532511;
constexpr double kSin22 = 0.382683432365;
constexpr double kCos45 = 0.707106781187;
constexpr double kCornerP = 0.292893218813453;
constexpr double kCornerQ = 0.585786437626905;

// The gradient types of a gradient command (the SWF fill-style numbers).
constexpr std::uint8_t kLinearGradient = 0x10;
constexpr std::uint8_t kRadialGradient = 0x12;
// Bits of the gradient flag word above the 9-bit focal value.
constexpr std::uint32_t kGradientLinearRgb = 0x200;
constexpr std::uint32_t kGradientReflect = 0x800;
constexpr std::uint32_t kGradientRepeat = 0x1000;
// The matrix of a gradient without one: its square of 32768 twips on
// -100..100 pixels.
constexpr double kDefaultGradientScale = 4000.0 / 32768.0;

// A coordinate in twips to the list's integer.
std::int32_t twips(double v) { return vmpi::armToInt32(std::nearbyint(v)); }

double zeroIfNaN(double v) { return std::isnan(v) ? 0.0 : v; }

bool named(String* value, const char* text) { return value != nullptr && value->equalsLatin1(text); }

// The flag word of a line style.
std::uint16_t lineStyleFlags(bool pixelHinting, String* scaleMode, String* caps, String* joints) {
  std::uint16_t flags = pixelHinting ? kLinePixelHinting : 0;
  if (named(scaleMode, "vertical")) {
    flags |= kLineNoVScale;
  } else if (named(scaleMode, "horizontal")) {
    flags |= kLineNoHScale;
  } else if (named(scaleMode, "none")) {
    flags |= kLineNoVScale | kLineNoHScale;
  }
  if (named(joints, "bevel")) {
    flags |= kLineJointBevel;
  } else if (named(joints, "miter")) {
    flags |= kLineJointMiter;
  }
  if (named(caps, "none")) {
    flags |= kLineStartCapNone | kLineEndCapNone;
  } else if (named(caps, "square")) {
    flags |= kLineStartCapSquare | kLineEndCapSquare;
  }
  return flags;
}

}  // namespace

GraphicsObject::~GraphicsObject() { m_owner = nullptr; }

void GraphicsObject::bind(DisplayObject* owner) { m_owner = owner; }

SObject* GraphicsObject::node() const {
  auto* owner = static_cast<DisplayObject*>(m_owner.get());
  return owner != nullptr ? owner->node() : nullptr;
}

DrawingCommandList* GraphicsObject::ensureCommandList() {
  SObject* target = node();
  if (target == nullptr) return nullptr;
  if (DrawingCommandList* list = target->drawingCommands()) return list;
  auto* list = new DrawingCommandList(*target);
  target->setDrawingCommands(list);
  return list;
}

void GraphicsObject::identityMatrix(MATRIX& out) const {
  SObject* target = node();
  matrixSetIdentity(out, target != nullptr && target->getDisplayList() != nullptr && target->player().usesSwf8Rules());
}

void GraphicsObject::throwArgumentError(std::int32_t id, const char* argument) {
  PlayerDudCore* core = playerCore();
  core->throwPlayerError(playerToplevel()->argumentErrorClass(), id,
                         argument != nullptr ? core->newStringUTF8CString(argument) : nullptr);
}

// ---- fills and line styles ----

void GraphicsObject::clear() {
  if (DrawingCommandList* list = ensureCommandList()) list->clear(true);
}

void GraphicsObject::beginFill(std::uint32_t color, double alpha) {
  DrawingCommandList* list = ensureCommandList();
  if (list == nullptr) return;
  const bool noFill = color == 0xFFFFFFFF;
  list->beginFill(noFill ? 0xFFFFFF : color, double(float(zeroIfNaN(alpha) * 100.0)), noFill ? 1 : 0);
}

void GraphicsObject::endFill() {
  if (DrawingCommandList* list = ensureCommandList()) list->endFill();
}

void GraphicsObject::lineStyle(double thickness, std::uint32_t color, double alpha, bool pixelHinting,
                               String* scaleMode, String* caps, String* joints, double miterLimit) {
  const bool noLine = std::isnan(thickness);
  const std::uint16_t flags = lineStyleFlags(pixelHinting, scaleMode, caps, joints);
  const std::int32_t miter =
      (flags & kLineJointMask) == kLineJointMiter ? vmpi::armToInt32(miterLimit * 256.0) : 3 * 256;
  const std::int32_t width = noLine ? 0 : vmpi::armToInt32(std::nearbyint(thickness));
  DrawingCommandList* list = ensureCommandList();
  if (list == nullptr) return;
  list->lineStyle(width, color, double(float(zeroIfNaN(alpha) * 100.0)), noLine, flags, miter);
}

void GraphicsObject::beginGradientFill(String* type, ArrayObject* colors, ArrayObject* alphas, ArrayObject* ratios,
                                       MatrixObject* matrix, String* spreadMethod, String* interpolationMethod,
                                       double focalPointRatio) {
  applyGradient(false, type, colors, alphas, ratios, matrix, spreadMethod, interpolationMethod, focalPointRatio);
}

void GraphicsObject::lineGradientStyle(String* type, ArrayObject* colors, ArrayObject* alphas, ArrayObject* ratios,
                                       MatrixObject* matrix, String* spreadMethod, String* interpolationMethod,
                                       double focalPointRatio) {
  applyGradient(true, type, colors, alphas, ratios, matrix, spreadMethod, interpolationMethod, focalPointRatio);
}

void GraphicsObject::applyGradient(bool isLine, String* type, ArrayObject* colors, ArrayObject* alphas,
                                   ArrayObject* ratios, MatrixObject* matrix, String* spreadMethod,
                                   String* interpolationMethod, double focalPointRatio) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(type, "type");
  toplevel->checkNull(colors, "colors");
  std::uint32_t flags = 0;
  if (named(spreadMethod, "reflect")) {
    flags |= kGradientReflect;
  } else if (named(spreadMethod, "repeat")) {
    flags |= kGradientRepeat;
  }
  if (named(interpolationMethod, "linearRGB")) flags |= kGradientLinearRgb;
  std::uint8_t kind = kLinearGradient;
  if (named(type, "radial")) {
    kind = kRadialGradient;
    const std::int32_t focal = std::clamp(vmpi::armToInt32(std::nearbyint(focalPointRatio * 255.0)), -255, 255);
    flags |= std::uint32_t(focal) & 0x1FF;
  } else if (!named(type, "linear")) {
    throwArgumentError(2008, "type");
  }
  // Arrays of another length than the colours draw nothing; the full
  // lengths count, not the 16 stops kept.
  const std::uint32_t n = colors->getLength();
  if ((alphas != nullptr && alphas->getLength() != n) || (ratios != nullptr && ratios->getLength() != n)) return;
  const std::int32_t stops = std::int32_t(std::min<std::uint32_t>(n, DrawingCommandList::kMaxGradientStops));
  std::uint32_t stopColors[DrawingCommandList::kMaxGradientStops];
  double stopAlphas[DrawingCommandList::kMaxGradientStops];
  std::int32_t stopRatios[DrawingCommandList::kMaxGradientStops];
  PlayerDudCore* core = playerCore();
  for (std::int32_t i = 0; i < stops; ++i) {
    stopColors[i] = core->toUint32(colors->getUintProperty(std::uint32_t(i)));
    stopAlphas[i] =
        alphas != nullptr ? double(float(core->toNumber(alphas->getUintProperty(std::uint32_t(i)))) * 100.0f) : 100.0;
    stopRatios[i] = ratios != nullptr ? core->toInt32(ratios->getUintProperty(std::uint32_t(i)))
                                      : 255 * i / (stops > 1 ? stops - 1 : 1);
  }
  MATRIX m;
  identityMatrix(m);
  if (matrix == nullptr) {
    matrixSetValues(m, kDefaultGradientScale, 0, 0, kDefaultGradientScale, 0, 0);
  } else {
    const auto& s = matrix->m_slots;
    matrixSetValues(m, s.a, s.b, s.c, s.d, vmpi::armToInt32(s.tx * 20.0), vmpi::armToInt32(s.ty * 20.0));
  }
  DrawingCommandList* list = ensureCommandList();
  if (list == nullptr) return;
  list->gradientStyle(kind, stops, stopColors, stopAlphas, stopRatios, m, 0, flags, isLine);
}

void GraphicsObject::beginBitmapFill(BitmapDataObject* bitmap, MatrixObject* matrix, bool repeat, bool smooth) {
  applyBitmap(false, bitmap, matrix, repeat, smooth);
}

void GraphicsObject::lineBitmapStyle(BitmapDataObject* bitmap, MatrixObject* matrix, bool repeat, bool smooth) {
  applyBitmap(true, bitmap, matrix, repeat, smooth);
}

void GraphicsObject::applyBitmap(bool isLine, BitmapDataObject* bitmap, MatrixObject* matrix, bool repeat,
                                 bool smooth) {
  playerToplevel()->checkNull(bitmap, "bitmap");
  MATRIX m;
  identityMatrix(m);
  if (matrix == nullptr) {
    matrixSetValues(m, 20, 0, 0, 20, 0, 0);
  } else {
    const auto& s = matrix->m_slots;
    matrixSetValues(m, s.a * 20.0, s.b * 20.0, s.c * 20.0, s.d * 20.0, vmpi::armToInt32(s.tx * 20.0),
                    vmpi::armToInt32(s.ty * 20.0));
  }
  DrawingCommandList* list = ensureCommandList();
  if (list == nullptr || bitmap->surface() == nullptr) return;
  // The list keeps its own copy of the reference, tied to the node.
  SurfaceDrawingBitmap reference(bitmap->surface(), *node());
  list->bitmapStyle(reference, m, repeat, smooth, isLine);
}

void GraphicsObject::beginShaderFill(ShaderObject* shader, MatrixObject* matrix) { applyShader(false, shader, matrix); }

void GraphicsObject::lineShaderStyle(ShaderObject* shader, MatrixObject* matrix) { applyShader(true, shader, matrix); }

void GraphicsObject::applyShader(bool, ShaderObject* shader, MatrixObject* matrix) {
  playerToplevel()->checkNull(shader, "shader");
  ShaderDataObject* data = shader->get_data();
  if (data == nullptr) throwArgumentError(2171);
  MATRIX m;
  identityMatrix(m);
  if (matrix == nullptr) {
    matrixSetValues(m, 20, 0, 0, 20, 0, 0);
  } else {
    const auto& s = matrix->m_slots;
    matrixSetValues(m, s.a * 20.0, s.b * 20.0, s.c * 20.0, s.d * 20.0, vmpi::armToInt32(s.tx * 20.0),
                    vmpi::armToInt32(s.ty * 20.0));
  }
  // A service with programs would append the fill with the program here.
  if (findShaderProgram(data, shader->precision()) == nullptr) throwArgumentError(2004);
}

// ---- the pen ----

void GraphicsObject::moveTo(double x, double y) {
  if (DrawingCommandList* list = ensureCommandList()) list->moveTo(twips(zeroIfNaN(x) * 20.0), twips(zeroIfNaN(y) * 20.0), 0);
}

void GraphicsObject::lineTo(double x, double y) {
  if (DrawingCommandList* list = ensureCommandList()) list->lineTo(twips(zeroIfNaN(x) * 20.0), twips(zeroIfNaN(y) * 20.0), 1);
}

void GraphicsObject::curveTo(double controlX, double controlY, double anchorX, double anchorY) {
  DrawingCommandList* list = ensureCommandList();
  if (list == nullptr) return;
  list->curveTo(twips(zeroIfNaN(controlX) * 20.0), twips(zeroIfNaN(controlY) * 20.0), twips(zeroIfNaN(anchorX) * 20.0),
                twips(zeroIfNaN(anchorY) * 20.0));
}

// ---- rectangles ----

void GraphicsObject::drawRect(double x, double y, double width, double height) {
  x = zeroIfNaN(x) * 20.0;
  y = zeroIfNaN(y) * 20.0;
  const double w = width * 20.0, h = height * 20.0;
  if (std::isnan(w) || std::isnan(h)) throwArgumentError(2004);
  DrawingCommandList* list = ensureCommandList();
  if (list == nullptr) return;
  list->moveTo(twips(x), twips(y), 0);
  list->lineTo(twips(x + w), twips(y), 1);
  list->lineTo(twips(x + w), twips(y + h), 1);
  list->lineTo(twips(x), twips(y + h), 1);
  list->lineTo(twips(x), twips(y), 1);
}

void GraphicsObject::drawRoundRect(double x, double y, double width, double height, double ellipseWidth,
                                   double ellipseHeight) {
  x = zeroIfNaN(x) * 20.0;
  y = zeroIfNaN(y) * 20.0;
  const double w = width * 20.0, h = height * 20.0, ew = ellipseWidth * 20.0;
  const double eh = std::isnan(ellipseHeight) ? ew : ellipseHeight * 20.0;
  if (std::isnan(w) || std::isnan(h) || std::isnan(ew) || std::isnan(eh)) throwArgumentError(2004);
  appendRoundRect(x, y, w, h, ew, eh);
}

void GraphicsObject::appendRoundRect(double x, double y, double w, double h, double ew, double eh) {
  if (ew > w) ew = w;
  if (eh > h) eh = h;
  DrawingCommandList* list = ensureCommandList();
  if (list == nullptr) return;
  double rx = 0, ry = 0, kx = 0, ky = 0;
  const bool rounded = ew != 0 && eh != 0;
  if (rounded) {
    rx = ew / 2;
    ry = eh / 2;
    kx = rx / kCos22;
    ky = ry / kCos22;
  }
  const double rightCx = x + w - rx, leftCx = x + rx, bottomCy = y + h - ry, topCy = y + ry;
  const double rightEdge = rightCx + rx, bottomY = bottomCy + ry;
  const auto line = [&](double px, double py) { list->lineTo(twips(px), twips(py), 1); };
  const auto curve = [&](double cx, double cy, double ax, double ay) {
    list->curveTo(twips(cx), twips(cy), twips(ax), twips(ay));
  };
  list->moveTo(twips(rightEdge), twips(bottomCy), 0);
  if (rounded) {
    curve(rightCx + kx * kCos22, bottomCy + ky * kSin22, rightCx + rx * kCos45, bottomCy + ry * kCos45);
    curve(rightCx + kx * kSin22, bottomCy + ky * kCos22, rightCx, bottomY);
    line(leftCx, bottomY);
    curve(leftCx - kx * kSin22, bottomCy + ky * kCos22, leftCx - rx * kCos45, bottomCy + ry * kCos45);
    curve(leftCx - kx * kCos22, bottomCy + ky * kSin22, leftCx - rx, bottomCy);
    line(leftCx - rx, topCy);
    curve(leftCx - kx * kCos22, topCy - ky * kSin22, leftCx - rx * kCos45, topCy - ry * kCos45);
    curve(leftCx - kx * kSin22, topCy - ky * kCos22, leftCx, topCy - ry);
    line(rightCx, topCy - ry);
    curve(rightCx + kx * kSin22, topCy - ky * kCos22, rightCx + rx * kCos45, topCy - ry * kCos45);
    curve(rightCx + kx * kCos22, topCy - ky * kSin22, rightEdge, topCy);
  } else {
    line(x, bottomY);
    line(x, y);
    line(x + w, y);
  }
  line(rightEdge, bottomCy);
}

void GraphicsObject::drawRoundRectComplex(double x, double y, double width, double height, double topLeftRadius,
                                          double topRightRadius, double bottomLeftRadius, double bottomRightRadius) {
  x = zeroIfNaN(x) * 20.0;
  y = zeroIfNaN(y) * 20.0;
  const double w = width * 20.0, h = height * 20.0;
  const double tl = topLeftRadius * 20.0, tr = topRightRadius * 20.0, bl = bottomLeftRadius * 20.0,
               br = bottomRightRadius * 20.0;
  for (double v : {w, h, tl, tr, bl, br}) {
    if (std::isnan(v)) throwArgumentError(2004);
  }
  appendRoundRectComplex(x, y, w, h, tl, tr, bl, br);
}

void GraphicsObject::appendRoundRectComplex(double x, double y, double w, double h, double tl, double tr, double bl,
                                            double br) {
  // A pair too long for its side becomes half the side each, in this order.
  if (tl + tr > w) tl = tr = w / 2;
  if (bl + br > w) bl = br = w / 2;
  if (tl + bl > h) tl = bl = h / 2;
  if (tr + br > h) tr = br = h / 2;
  DrawingCommandList* list = ensureCommandList();
  if (list == nullptr) return;
  const double right = x + w, bottom = y + h;
  const auto line = [&](double px, double py) { list->lineTo(twips(px), twips(py), 1); };
  const auto curve = [&](double cx, double cy, double ax, double ay) {
    list->curveTo(twips(cx), twips(cy), twips(ax), twips(ay));
  };
  // A side is drawn only when its ends differ after rounding.
  const auto differ = [](double a, double b) { return twips(a) != twips(b); };
  list->moveTo(twips(right), twips(bottom - br), 0);
  if (br != 0) {
    curve(right, bottom - br * kCornerQ, right - br * kCornerP, bottom - br * kCornerP);
    curve(right - br * kCornerQ, bottom, right - br, bottom);
  }
  if (differ(x + bl, right - br)) line(x + bl, bottom);
  if (bl != 0) {
    curve(x + bl * kCornerQ, bottom, x + bl * kCornerP, bottom - bl * kCornerP);
    curve(x, bottom - bl * kCornerQ, x, bottom - bl);
  }
  if (differ(y + tl, bottom - bl)) line(x, y + tl);
  if (tl != 0) {
    curve(x, y + tl * kCornerQ, x + tl * kCornerP, y + tl * kCornerP);
    curve(x + tl * kCornerQ, y, x + tl, y);
  }
  if (differ(right - tr, x + tl)) line(right - tr, y);
  if (tr != 0) {
    curve(right - tr * kCornerQ, y, right - tr * kCornerP, y + tr * kCornerP);
    curve(right, y + tr * kCornerQ, right, y + tr);
  }
  if (differ(bottom - br, y + tr)) line(right, bottom - br);
}

// ---- paths and triangles ----

void GraphicsObject::drawPath(IntVectorObject* commands, DoubleVectorObject* data, String* winding) {
  DrawingCommandList* list = ensureCommandList();
  if (commands == nullptr || data == nullptr || commands->length() == 0 || data->length() == 0) return;
  if (data->length() % 2 != 0) throwArgumentError(2004);
  std::uint32_t rule = kWindingEvenOdd;
  if (named(winding, "nonZero")) {
    rule = kWindingNonZero;
  } else if (winding != nullptr && !named(winding, "evenOdd")) {
    throwArgumentError(2008, "winding");
  }
  if (list == nullptr) return;
  list->drawPath(commands->elements(), std::int32_t(commands->length()), data->elements(), std::int32_t(data->length()),
                 rule);
}

void GraphicsObject::drawTriangles(DoubleVectorObject* vertices, IntVectorObject* indices, DoubleVectorObject* uvtData,
                                   String* culling) {
  DrawingCommandList* list = ensureCommandList();
  if (vertices == nullptr || vertices->length() == 0) return;
  const std::uint32_t values = vertices->length();
  if (indices != nullptr ? indices->length() % 3 != 0 : values % 6 != 0) throwArgumentError(2004);
  const std::uint32_t vertexCount = values / 2;
  if (uvtData != nullptr && uvtData->length() != 2 * vertexCount && uvtData->length() != 3 * vertexCount)
    throwArgumentError(2004);
  std::int32_t rule = 0;
  if (named(culling, "positive")) {
    rule = 1;
  } else if (named(culling, "negative")) {
    rule = -1;
  } else if (culling != nullptr && !named(culling, "none")) {
    throwArgumentError(2008, "culling");
  }
  if (list == nullptr) return;
  list->drawTriangles(vertices->elements(), std::int32_t(values), indices != nullptr ? indices->elements() : nullptr,
                      indices != nullptr ? std::int32_t(indices->length()) : 0,
                      uvtData != nullptr ? uvtData->elements() : nullptr,
                      uvtData != nullptr ? std::int32_t(uvtData->length()) : 0, rule);
}

// ---- copy ----

void GraphicsObject::copyFrom(GraphicsObject* source) {
  SObject* target = node();
  if (target == nullptr) return;
  // The own list goes first, so a copy from this Graphics itself empties it;
  // the drawing built from it goes before it.
  if (DrawingCommandList* own = target->drawingCommands()) {
    target->freeRenderCache();
    target->setDrawingCommands(nullptr);
    delete own;
  }
  SObject* from = source != nullptr ? source->node() : nullptr;
  if (DrawingCommandList* list = from != nullptr ? from->drawingCommands() : nullptr)
    target->setDrawingCommands(DrawingCommandList::copy(*list, *target));
  target->invalidate(SObject::kContentChanged);
  target->freeRenderCache();
  // Its own drawing lies in its own cache: drawn whole again.
  if (coreplayer::Surface* cache = target->drawSurface()) cache->m_redrawAll = true;
}

// ---- class object ----

ScriptObject* GraphicsClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  playerCore()->checkInstantiable(toplevel(), traits());
  return new (allocScriptObject(ivtable, sizeof(GraphicsObject))) GraphicsObject(ivtable, prototype);
}

GraphicsObject* createGraphicsFor(DisplayObject* owner) {
  PlayerToplevel* toplevel = owner->playerToplevel();
  auto* made = static_cast<GraphicsObject*>(
      owner->playerCore()->constructInternal<"">(toplevel, toplevel->playerClass(GraphicsObject::kPlayerClassId)->toAtom()));
  if (made != nullptr) made->bind(owner);
  return made;
}

}  // namespace zemplar
