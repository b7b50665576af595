// older/natives/drawing_natives.cpp
#include "older/natives/drawing_natives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "older/natives/bitmap_data_natives.h"
#include "older/natives/clip_conversions.h"
#include "older/natives/clip_points.h"
#include "older/object/script_object.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/sprax_string.h"
#include "player/display/bitmap_data_ref.h"
#include "player/display/drawing_command_list.h"
#include "player/display/s_object.h"
#include "player/swf/script_thread.h"

namespace {

// Turns script calls on a clip into commands for the drawing of its display object. drawingNatives
// finds that object from the receiver, deals first with child creation and the grid, then with pen
// moves and edges, and last with the styles, which work through a DrawCall. Arguments are
// converted before the drawing is fetched through liveDrawing, because a conversion can run script
// that removes the clip. Styles are gathered in locals and handed over in one call, so a rejected
// argument leaves no half-made command behind.
constexpr std::int32_t kGradientStopsSwf8 = 16;
constexpr std::int32_t kGradientStopsSwf7 = 8;
constexpr double kGradientSquare = 32768.0;  // twips on a side of the gradient square
// The inverse of kGradientSquare. As a power of two it is exact in a float, so the float path can
// multiply where the fixed-point path divides.
constexpr float kSquareScale = 1.0f / 32768.0f;
// Gradient kinds as the command list takes them (the SWF fill style types).
constexpr std::uint8_t kLinearGradientFill = 0x10;
constexpr std::uint8_t kRadialGradientFill = 0x12;

// Bundles one call with its player and SWF version so that the style decoders share one set of
// conversion rules. It holds references and is meant to live no longer than the call. The
// accessors do no bounds check: test argc() first.
struct DrawCall {
  NativeCallInfo& call;
  CorePlayer& player;
  std::int32_t version;

  [[nodiscard]] std::int32_t argc() const { return call.argc; }
  [[nodiscard]] const ScriptAtom& arg(std::int32_t i) const { return call.argv[i]; }
  [[nodiscard]] double number(std::int32_t i) const { return clipNumberArgument(player, call.argv[i]); }
  [[nodiscard]] bool isUndefined(std::int32_t i) const { return call.argv[i].unwrapped().isUndefined(); }
  // ToUint32 of the number (integers keep their 32-bit pattern).
  [[nodiscard]] std::uint32_t colour(const ScriptAtom& v) const {
    const ScriptAtom u = v.unwrapped();
    // An integer of -1 becomes 0xFFFFFFFF here without passing through a double.
    if (u.kind() == ScriptAtom::kInt) return std::uint32_t(u.intValue());
    return doubleToUInt32(clipNumberArgument(player, u));
  }
  // Percent: before SWF 8 through the colour conversion as a signed
  // integer, from SWF 8 on the number narrowed to a float.
  [[nodiscard]] double alpha(const ScriptAtom& v) const {
    // 50.7 gives 50 here but keeps its fraction from SWF 8 on. The signed cast turns a wrapped -10
    // back into -10.
    if (version < 8) return double(float(std::int32_t(colour(v))));
    return double(float(clipNumberArgument(player, v)));
  }
  // Converts the argument anew on each call, so a chain of tests on one argument can run an
  // object's toString several times. The comparison is case-sensitive, and a failed conversion
  // matches nothing.
  [[nodiscard]] bool textIs(std::int32_t i, const char* expected) const {
    SpraxString text;
    player.toSpraxString(call.argv[i], text);
    return text.c_str() != nullptr && std::strcmp(text.c_str(), expected) == 0;
  }
};

// The drawing of the receiver's clip, made on first use, or null when the
// clip is gone. Read after the arguments are converted: their valueOf or
// toString may have removed the clip and its drawing with it.
DrawingCommandList* liveDrawing(const NativeCallInfo& call) {
  ScriptThread* thread = call.thisObject != nullptr ? call.thisObject->getThread() : nullptr;
  SObject* object = thread != nullptr ? thread->rootObject() : nullptr;
  if (object == nullptr) return nullptr;
  if (object->drawingCommands() == nullptr) object->setDrawingCommands(new DrawingCommandList(*object));
  return object->drawingCommands();
}

// NaN answers 0 before the conversion is reached, so a NaN thickness or matrix entry counts as 0.
std::int32_t truncateToInt(double v) { return std::isnan(v) ? 0 : vmpi::armToInt32(v); }

void lineStyle(DrawCall& d) {
  // No line still passes a thickness of 1, and the later arguments are still converted; noLine is
  // what tells the command list.
  const bool noLine = d.argc() == 0 || d.isUndefined(0);
  const std::int32_t thickness = noLine ? 1 : truncateToInt(d.number(0));
  const std::uint32_t colour = d.argc() >= 2 ? d.colour(d.arg(1)) : 0;
  const double alpha = d.argc() >= 3 ? d.alpha(d.arg(2)) : 100.0;
  std::uint16_t flags = 0;
  std::int32_t miter = 0;
  // Flags and miter limit need SWF 8 and at least four arguments; otherwise both stay 0.
  if (d.version >= 8 && d.argc() >= 4) {
    flags = d.player.toBoolean(d.arg(3)) ? kLinePixelHinting : 0;
    if (d.argc() >= 5) {
      // The value 6 is both single-direction bits together, so "none" sets what "vertical" and
      // "horizontal" set one at a time. Any other text leaves both clear.
      if (d.textIs(4, "vertical")) flags |= 2;
      else if (d.textIs(4, "horizontal")) flags |= 4;
      else if (d.textIs(4, "none")) flags |= 6;
    }
    if (d.argc() >= 6) {
      // Any other cap text, "round" included, sets no cap bits; the same goes for the joint text
      // below.
      if (d.textIs(5, "none")) flags |= kLineStartCapNone | kLineEndCapNone;
      else if (d.textIs(5, "square")) flags |= kLineStartCapSquare | kLineEndCapSquare;
    }
    if (d.argc() >= 7) {
      if (d.textIs(6, "bevel")) {
        flags |= kLineJointBevel;
      } else if (d.textIs(6, "miter")) {
        flags |= kLineJointMiter;
        // 3.0 in 8.8 fixed point (3 * 256), used when no limit argument follows.
        miter = 0x300;
      }
    }
    if (d.argc() >= 8) {
      // A limit of 3 gives 768 (0x300), and 300 would give 76800 and is held at 0xFFFF. The
      // negated test also sends NaN to 0. A given limit replaces the default whatever the joint
      // is.
      const double limit = d.number(7) * 256.0;
      // The 8.8 field saturates instead of wrapping.
      miter = !(limit > 0) ? 0 : std::int32_t(std::min(vmpi::armToUint32(limit), 0xFFFFu));
    }
  }
  if (DrawingCommandList* list = liveDrawing(d.call)) list->lineStyle(thickness, colour, alpha, noLine, flags, miter);
}

// A number member of the object that must exist.
bool numberMember(DrawCall& d, ScriptObject& object, const char* name, double& out) {
  // On false, out is left unwritten. Callers pass uninitialised doubles and may read them only
  // after every lookup in their chain has succeeded.
  ScriptSlot* slot = object.findSlotByName(name);
  if (slot == nullptr) return false;
  out = clipNumberArgument(d.player, slot->m_value.get());
  return true;
}

// The gradient matrix from a matrix object, a box description or the
// nine-letter form; false when none of them is complete.
bool gradientMatrix(DrawCall& d, const ScriptAtom& value, MATRIX& m) {
  // The matrix is float under SWF 8 rules and fixed point otherwise, and both branches below must
  // keep to that form. m is overwritten even when the answer is false, so a caller must drop it
  // then.
  const bool swf8 = d.player.usesSwf8Rules();
  matrixSetIdentity(m, swf8);
  if (readScriptMatrix(d.player, value, m, 20)) return true;
  auto* object = dynamic_cast<ScriptObject*>(value.unwrapped().object());
  if (object == nullptr) return false;
  if (ScriptSlot* type = object->findSlotByName("matrixType")) {
    SpraxString text;
    d.player.toSpraxString(type->m_value.get(), text);
    // Any matrixType other than "box" is refused outright; it does not fall through to the letter
    // form.
    if (text.c_str() == nullptr || std::strcmp(text.c_str(), "box") != 0) return false;
    double x, y, w, h, r;
    if (!numberMember(d, *object, "x", x) || !numberMember(d, *object, "y", y) || !numberMember(d, *object, "w", w) ||
        !numberMember(d, *object, "h", h) || !numberMember(d, *object, "r", r))
      return false;
    // r is in radians and the rotation helpers take degrees: pi / 2 gives 90, which the
    // fixed-point branch passes as 90 * 65536.
    const double angle = r * 180.0 / std::numbers::pi;
    MATRIX rotation, scale;
    if (swf8) {
      // Pixels become twips and then a share of the gradient square. A width of 200 gives 4000 /
      // 32768, about 0.122; in 16.16 below the same width gives 8000.
      matrixSetFloatScale(float(w) * 20.0f * kSquareScale, float(h) * 20.0f * kSquareScale, scale);
      matrixSetRotation(float(angle), rotation);
    } else {
      matrixSetScale(truncateToInt(w * 20.0 / kGradientSquare * 65536.0),
                     truncateToInt(h * 20.0 / kGradientSquare * 65536.0), scale);
      matrixSetFixedRotation(truncateToInt(angle * 65536.0), rotation);
    }
    matrixConcat(rotation, scale, m);
    // Set after the concatenation so that it has the last word on the translation. The gradient
    // square is centred on its origin, so the offset is the middle of the box: x = 10 and w = 200
    // give (10 + 100) * 20 = 2200 twips.
    m.tx = truncateToInt((x + w * 0.5) * 20.0);
    m.ty = truncateToInt((y + h * 0.5) * 20.0);
    return true;
  }
  // Only six of the nine letters are looked up; c, f and i may be absent. The local is dd because
  // d is the call.
  double a, b, dd, e, g, h;
  if (!numberMember(d, *object, "a", a) || !numberMember(d, *object, "b", b) || !numberMember(d, *object, "d", dd) ||
      !numberMember(d, *object, "e", e) || !numberMember(d, *object, "g", g) || !numberMember(d, *object, "h", h))
    return false;
  const double factors[] = {a, b, dd, e};
  if (swf8) {
    m.form = kMatrixFloat;
    // The letters a, b, d, e land in the matrix entries a, b, c, d in that order, so the two
    // arrays must stay in step.
    float* out[] = {&m._fp.a, &m._fp.b, &m._fp.c, &m._fp.d};
    for (int i = 0; i < 4; ++i) *out[i] = float(factors[i]) * 20.0f * kSquareScale;
  } else {
    m.form = kMatrixFixed;
    std::int32_t* out[] = {&m._fixed.a, &m._fixed.b, &m._fixed.c, &m._fixed.d};
    for (int i = 0; i < 4; ++i) *out[i] = truncateToInt(factors[i] * 20.0 / kGradientSquare * 65536.0);
  }
  // g and h are offsets in pixels and need only the twips factor, not the division by the gradient
  // square.
  m.tx = truncateToInt(g * 20.0);
  m.ty = truncateToInt(h * 20.0);
  return true;
}

// Decodes type, colours, alphas, ratios, matrix, spread, interpolation and focal point, in that
// argument order. lineFlag is only passed on, to tell a line gradient from a fill. A bad argument
// returns without a command.
void gradientStyle(DrawCall& d, bool lineFlag) {
  MATRIX m;
  m.form = kMatrixFixed;
  m._fixed = {0, 0, 0, 0};
  std::uint32_t colours[kGradientStopsSwf8] = {};
  double alphas[kGradientStopsSwf8] = {};
  std::int32_t ratios[kGradientStopsSwf8] = {};
  // A missing or undefined type still appends a command: no stops, the all-zero matrix, and 1
  // where the normal path passes 0.
  if (d.argc() == 0 || d.isUndefined(0)) {
    if (DrawingCommandList* list = liveDrawing(d.call))
      list->gradientStyle(kRadialGradientFill, 0, colours, alphas, ratios, m, 1, 0, lineFlag);
    return;
  }
  // Before SWF 8 the count must be exactly five, so one extra argument makes the call do nothing.
  // From SWF 8 on, five to eight are accepted.
  if (d.version < 8 ? d.argc() != 5 : d.argc() < 5 || d.argc() > 8) return;
  std::uint32_t flags = 0;
  if (d.argc() >= 6) {
    if (d.textIs(5, "reflect")) flags = 0x800;
    else if (d.textIs(5, "repeat")) flags = 0x1000;
  }
  if (d.argc() >= 7 && d.textIs(6, "linearRGB")) flags |= 0x200;
  std::uint8_t type;
  // Must come before the plain radial test: only a radial gradient with all eight arguments has a
  // focal point. A linear one ignores the eighth.
  if (d.textIs(0, "radial") && d.argc() == 8) {
    type = kRadialGradientFill;
    // The focal point is kept as a nine-bit two's complement number: -1 gives -255, stored as
    // 0x101. The mask keeps a negative value from spilling into the interpolation bit 0x200 and
    // the spread bits above it.
    const std::int32_t focal = std::clamp(truncateToInt(d.number(7) * 255.0), -255, 255);
    flags |= std::uint32_t(focal) & 0x1FF;
  } else if (d.textIs(0, "linear")) {
    type = kLinearGradientFill;
  } else if (d.textIs(0, "radial")) {
    type = kRadialGradientFill;
  } else {
    return;
  }
  ScriptObject* arrays[3];
  for (int i = 0; i < 3; ++i) {
    arrays[i] = dynamic_cast<ScriptObject*>(d.arg(1 + i).unwrapped().object());
    if (arrays[i] == nullptr) return;
  }
  const std::int32_t length = arrays[0]->getLength();
  // Lengths are compared before they are cut to the limit: three arrays of 20 give 16 stops in SWF
  // 8, while 20, 20 and 19 are refused.
  if (arrays[1]->getLength() != length || arrays[2]->getLength() != length) return;
  const std::int32_t count = std::min(length, d.version >= 8 ? kGradientStopsSwf8 : kGradientStopsSwf7);
  // Checked ahead of the stops, so a call without a matrix object converts none of them.
  if (d.arg(4).unwrapped().object() == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) {
    ScriptAtom values[3];
    for (int k = 0; k < 3; ++k) arrays[k]->getElement(i, values[k]);
    if (d.version >= 8) {
      colours[i] = d.colour(values[0]);
      alphas[i] = double(float(clipNumberArgument(d.player, values[1])));
      ratios[i] = std::int32_t(doubleToUInt32(clipNumberArgument(d.player, values[2])));
    } else {
      // Only numbers count before SWF 8; anything else is 0.
      std::int32_t whole[3];
      for (int k = 0; k < 3; ++k)
        whole[k] = isNumericValue(values[k]) ? truncateToInt(clipNumberArgument(d.player, values[k])) : 0;
      colours[i] = std::uint32_t(whole[0]);
      alphas[i] = double(float(whole[1]));
      ratios[i] = whole[2];
    }
  }
  // Reading the matrix can run script too, so it comes before the drawing is fetched.
  if (!gradientMatrix(d, d.arg(4), m)) return;
  if (DrawingCommandList* list = liveDrawing(d.call))
    list->gradientStyle(type, count, colours, alphas, ratios, m, 0, flags, lineFlag);
}

// A fill with a bitmap's pixels: under an identity script matrix one bitmap
// pixel covers one pixel of the clip (20 twips); repeating and unsmoothed
// by default.
void bitmapFill(DrawCall& d) {
  if (d.argc() < 1) return;
  MATRIX m;
  matrixSetIdentity(m, d.player.usesSwf8Rules());
  // Only the four scale and skew entries are multiplied by 20; tx and ty go on as read. The
  // fallback writes every entry, so nothing a failed read left in m survives.
  if (d.argc() >= 2 && readMatrixObject(d.player, d.arg(1), m))
    matrixSetValues(m, matrixGetA(m) * 20.0, matrixGetB(m) * 20.0, matrixGetC(m) * 20.0, matrixGetD(m) * 20.0, m.tx,
                    m.ty);
  else
    matrixSetValues(m, 20, 0, 0, 20, 0, 0);
  const bool repeat = d.argc() < 3 || d.player.toBoolean(d.arg(2));
  const bool smooth = d.argc() >= 4 && d.player.toBoolean(d.arg(3));
  // The bitmap and the drawing are read after the matrix's valueOf calls,
  // which may have disposed the one or removed the other.
  BitmapDataSurface* surface = valueToBitmapSurface(d.call, d.arg(0), false);
  DrawingCommandList* list = surface != nullptr ? liveDrawing(d.call) : nullptr;
  if (list == nullptr) return;
  // A non-null list proves that the receiver, its thread and the root object exist, so this chain
  // needs no checks of its own.
  SurfaceDrawingBitmap reference(surface, *d.call.thisObject->getThread()->rootObject());
  list->bitmapStyle(reference, m, repeat, smooth, false);
}

// An empty grid leaves the result untouched. Otherwise edges in twips become position and size in
// pixels: xmin 200 and xmax 1200 give x = 10 and width 50.
void scale9Getter(NativeCallInfo& call, SObject& object) {
  const SRECT& grid = object.extra().scalingGrid;
  if (rectIsEmpty(grid)) return;
  newScriptRectangle(call, vmpi::armDiv(grid.xmin, 20), vmpi::armDiv(grid.ymin, 20),
                     vmpi::armDiv(wrapSub(grid.xmax, grid.xmin), 20), vmpi::armDiv(wrapSub(grid.ymax, grid.ymin), 20));
}

void scale9Setter(NativeCallInfo& call, CorePlayer& player) {
  SRECT grid;
  rectSetEmpty(grid);
  SRECT pixels;
  // Anything but a single readable rectangle leaves the grid empty, and that empty grid is still
  // stored below, which is how a grid is taken off again.
  const bool given = call.argc == 1 && call.argv[0].unwrapped().object() != nullptr;
  if (given && readScriptRectangle(player, call.argv[0], pixels))
    grid = {wrapMul(pixels.xmin, 20), wrapMul(pixels.xmax, 20), wrapMul(pixels.ymin, 20), wrapMul(pixels.ymax, 20)};
  // The rectangle's valueOf may have removed the clip.
  ScriptThread* thread = call.thisObject != nullptr ? call.thisObject->getThread() : nullptr;
  SObject* object = thread != nullptr ? thread->rootObject() : nullptr;
  if (object == nullptr) return;
  // A grid that cannot be laid over the content is still kept; the answer
  // only says whether it can.
  object->setScalingGrid(grid);
  call.result = ScriptAtom(SObject::scale9GridFits(*object, grid));
  object->invalidate(SObject::kContentChanged);
  // The version asked here is the display object's, whereas the drawing methods go by the
  // player's.
  if (object->swfVersion() > 8) object->m_flags |= SObject::kScriptControlled;
}

}  // namespace

void drawingNatives(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  ScriptThread* thread = call.thisObject != nullptr ? call.thisObject->getThread() : nullptr;
  SObject* object = thread != nullptr ? thread->rootObject() : nullptr;
  if (object == nullptr) return;
  // Handled before any drawing is fetched, so creating a child or touching the grid does not give
  // the clip a drawing.
  switch (call.methodIndex) {
    case 0: createChildClip(call, false, thread); return;
    case 12: scale9Getter(call, *object); return;
    case 13: scale9Setter(call, *player); return;
    default: break;
  }
  // Edges first: they come by the thousand and need no version. The
  // coordinates are converted before the drawing is read (made on first
  // use even when too few arguments draw nothing).
  const ScriptAtom* argv = call.argv;
  DrawingCommandList* list = nullptr;
  switch (call.methodIndex) {
    case 3:
    case 4: {
      if (call.argc < 2) {
        static_cast<void>(liveDrawing(call));
        return;
      }
      const std::int32_t x = pixelsToTwips(clipNumberArgument(*player, argv[0]));
      const std::int32_t y = pixelsToTwips(clipNumberArgument(*player, argv[1]));
      if ((list = liveDrawing(call)) == nullptr) return;
      if (call.methodIndex == 3)
        list->moveTo(x, y, 0);
      else
        list->lineTo(x, y, 1);
      return;
    }
    case 5: {
      if (call.argc < 4) {
        static_cast<void>(liveDrawing(call));
        return;
      }
      std::int32_t p[4];
      for (int i = 0; i < 4; ++i) p[i] = pixelsToTwips(clipNumberArgument(*player, argv[i]));
      if ((list = liveDrawing(call)) != nullptr) list->curveTo(p[0], p[1], p[2], p[3]);
      return;
    }
    default: break;
  }
  // Makes the drawing for the remaining methods even when their arguments are then refused. Only
  // endFill and clear may use this pointer directly, as they convert nothing; the others have to
  // fetch the list again after their conversions.
  if ((list = liveDrawing(call)) == nullptr) return;
  DrawCall d{call, *player, player->getSwfVersion()};
  switch (call.methodIndex) {
    case 1: {
      // Without a colour the command is still added, as white with the last argument set to 1, and
      // a given alpha is still read.
      const bool noFill = d.argc() == 0 || d.isUndefined(0);
      const std::uint32_t colour = noFill ? 0xFFFFFF : d.colour(d.arg(0));
      const double alpha = d.argc() >= 2 ? d.alpha(d.arg(1)) : 100.0;
      if ((list = liveDrawing(call)) != nullptr) list->beginFill(colour, alpha, noFill ? 1 : 0);
      return;
    }
    case 2: gradientStyle(d, false); return;
    case 6: lineStyle(d); return;
    case 7: list->endFill(); return;
    case 8: list->clear(true); return;
    case 9: gradientStyle(d, true); return;
    case 11: bitmapFill(d); return;
    default: return;
  }
}
