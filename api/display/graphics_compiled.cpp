// api/display/graphics_compiled.cpp: the compiled methods of Graphics: the
// circle and ellipse shorthands over drawRoundRect, and the replay of
// graphics data (paths, fills and strokes read through their properties,
// as script reads them) into the natives.
#include <cmath>
#include <limits>

#include "api/display/geom/geometry_objects.h"
#include "api/display/graphics_object.h"
#include "api/display/shader_objects.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/array_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::GraphicsObject;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
using zemplar::String;

namespace {

// Player class ids of the graphics data.
constexpr std::uint32_t kIGraphicsDataClass = 57;
// These three interface ids choose the handler for an element in drawGraphicsData; a replayed
// element must also be an instance of the data interface above.
constexpr std::uint32_t kIGraphicsFillClass = 58;
constexpr std::uint32_t kIGraphicsPathClass = 59;
constexpr std::uint32_t kIGraphicsStrokeClass = 60;
// The concrete ids choose the native call inside each handler. An object that has the interface
// but none of these classes draws nothing, except as a stroke, where it turns the line off.
constexpr std::uint32_t kGraphicsEndFillClass = 247;
constexpr std::uint32_t kGraphicsGradientFillClass = 255;
constexpr std::uint32_t kGraphicsPathClass = 256;
constexpr std::uint32_t kGraphicsShaderFillClass = 261;
constexpr std::uint32_t kGraphicsSolidFillClass = 262;
constexpr std::uint32_t kGraphicsStrokeClass = 263;
constexpr std::uint32_t kGraphicsTrianglePathClass = 265;

// Reads the properties of one data object.
class DataReader {
 public:
  // Reads nothing yet, so a reader may be built over a null atom as long as the caller tests for
  // null before reading a property.
  DataReader(MethodEnv* env, Atom object)
      : m_env(env), m_object(object), m_toplevel(static_cast<zemplar::PlayerToplevel*>(env->toplevel())) {}

  [[nodiscard]] bool is(std::uint32_t classId) const { return m_toplevel->isPlayerClassInstance(m_object, classId); }
  // An ordinary public property read, made afresh on each call with nothing cached, so a getter
  // runs each time and may throw.
  [[nodiscard]] Atom get(const char* name) const { return zemplar::compiled::getPublic(m_env, m_object, name); }
  // Script conversion rules apply: undefined becomes NaN here and 0 in uint, where -1 wraps to
  // 4294967295.
  [[nodiscard]] double number(const char* name) const { return m_env->core()->toNumber(get(name)); }
  [[nodiscard]] std::uint32_t uint(const char* name) const { return m_env->core()->toUint32(get(name)); }
  [[nodiscard]] bool boolean(const char* name) const { return m_env->core()->toBoolean(get(name)); }
  // A typed property's object (null for null and undefined).
  template <typename T>
  [[nodiscard]] T* object(const char* name) const {
    const Atom value = get(name);
    // Tests only that the value is an object, not that it is a T. The caller must name the type
    // the property is declared with, or the pointer is misread.
    return zemplar::atom::isNonNull(value, zemplar::AtomKind::Object) ? zemplar::atom::pointer<T>(value) : nullptr;
  }
  [[nodiscard]] String* string(const char* name) const {
    const Atom value = get(name);
    return zemplar::atom::isNonNull(value, zemplar::AtomKind::String) ? zemplar::atom::pointer<String>(value) : nullptr;
  }

 private:
  MethodEnv* m_env;
  Atom m_object;
  zemplar::PlayerToplevel* m_toplevel;
};

// The eight values of a GraphicsGradientFill as the gradient natives take them.
void applyGradientFill(GraphicsObject* self, const DataReader& fill, bool isLine) {
  // All eight properties are read before either native runs, so a getter that throws leaves the
  // gradient unset.
  auto* type = fill.string("type");
  auto* colors = fill.object<zemplar::ArrayObject>("colors");
  auto* alphas = fill.object<zemplar::ArrayObject>("alphas");
  auto* ratios = fill.object<zemplar::ArrayObject>("ratios");
  auto* matrix = fill.object<zemplar::MatrixObject>("matrix");
  auto* spread = fill.string("spreadMethod");
  auto* interpolation = fill.string("interpolationMethod");
  const double focal = fill.number("focalPointRatio");
  // Both natives take the same eight values in the same order; the flag only decides whether they
  // colour the line or the fill.
  if (isLine) {
    self->lineGradientStyle(type, colors, alphas, ratios, matrix, spread, interpolation, focal);
  } else {
    self->beginGradientFill(type, colors, alphas, ratios, matrix, spread, interpolation, focal);
  }
}

void drawPathObject(MethodEnv* env, GraphicsObject* self, Atom path) {
  const DataReader data(env, path);
  // Comes before the first property read, so a null path is ignored. Null means something else to
  // the fill and stroke handlers below.
  if (zemplar::atom::isNullOrUndefined(path)) return;
  // Commands with coordinates go to drawPath and vertex lists to drawTriangles. The properties go
  // over as found, with null for a missing vector or string.
  if (data.is(kGraphicsPathClass)) {
    self->drawPath(data.object<zemplar::IntVectorObject>("commands"), data.object<zemplar::DoubleVectorObject>("data"),
                   data.string("winding"));
  } else if (data.is(kGraphicsTrianglePathClass)) {
    self->drawTriangles(data.object<zemplar::DoubleVectorObject>("vertices"),
                        data.object<zemplar::IntVectorObject>("indices"),
                        data.object<zemplar::DoubleVectorObject>("uvtData"), data.string("culling"));
  }
}

void beginFillObject(MethodEnv* env, GraphicsObject* self, Atom fill) {
  const DataReader data(env, fill);
  // A null fill ends the current fill just as an end fill object does. The null test stands first,
  // so the class test never sees a null atom.
  if (zemplar::atom::isNullOrUndefined(fill) || data.is(kGraphicsEndFillClass)) {
    self->endFill();
  } else if (data.is(kGraphicsSolidFillClass)) {
    self->beginFill(data.uint("color"), data.number("alpha"));
  } else if (data.is(kGraphicsGradientFillClass)) {
    applyGradientFill(self, data, false);
  } else if (data.is(kGraphicsShaderFillClass)) {
    // The last kind known here. A fill of another class falls through, and the current fill stays
    // in force.
    self->beginShaderFill(data.object<zemplar::ShaderObject>("shader"), data.object<zemplar::MatrixObject>("matrix"));
  }
}

void beginStrokeObject(MethodEnv* env, GraphicsObject* self, Atom stroke) {
  const DataReader data(env, stroke);
  // Null, or an object that is not a GraphicsStroke, counts as no stroke and takes the branch that
  // turns the line off. A real stroke whose fill is null ends there too.
  const bool isStroke = !zemplar::atom::isNullOrUndefined(stroke) && data.is(kGraphicsStrokeClass);
  const Atom fillAtom = isStroke ? data.get("fill") : zemplar::atom::kNullObject;
  if (zemplar::atom::isNullOrUndefined(fillAtom)) {
    // No stroke: the line goes off.
    self->lineStyle(std::numeric_limits<double>::quiet_NaN(), 0, 1.0, false,
                    env->core()->internConstantString("normal"), nullptr, nullptr, 3);
    return;
  }
  const DataReader fill(env, fillAtom);
  // An end fill leaves the current line style untouched, unlike a null fill, which turns the line
  // off.
  if (fill.is(kGraphicsEndFillClass)) return;
  // Width, caps, joints and the other line settings come from the stroke; colour and alpha come
  // from its fill. Hence the two readers, data and fill.
  const auto lineStyle = [&](std::uint32_t color, double alpha) {
    self->lineStyle(data.number("thickness"), color, alpha, data.boolean("pixelHinting"), data.string("scaleMode"),
                    data.string("caps"), data.string("joints"), data.number("miterLimit"));
  };
  if (fill.is(kGraphicsSolidFillClass)) {
    lineStyle(fill.uint("color"), fill.number("alpha"));
  } else if (fill.is(kGraphicsGradientFillClass)) {
    // The line style goes first because the gradient call carries no width or joints. Black at
    // full alpha only fills the colour arguments until the gradient takes over.
    lineStyle(0, 1.0);
    applyGradientFill(self, fill, true);
  } else if (fill.is(kGraphicsShaderFillClass)) {
    // Same order as for a gradient: the line settings first, then the shader that colours the
    // line.
    lineStyle(0, 1.0);
    self->lineShaderStyle(fill.object<zemplar::ShaderObject>("shader"), fill.object<zemplar::MatrixObject>("matrix"));
  }
}

}  // namespace

void sprax_display_Graphics::drawCircle(MethodEnv* env, GraphicsObject* self, double x, double y, double radius) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // A circle is a rounded rectangle whose corner ellipses are as large as its box. Centre (50, 40)
  // with radius 10 gives a box at (40, 30), 20 by 20, with corner ellipses of 20 by 20.
  self->drawRoundRect(x - radius, y - radius, radius * 2, radius * 2, radius * 2, radius * 2);
}

void sprax_display_Graphics::drawEllipse(MethodEnv* env, GraphicsObject* self, double x, double y, double width,
                                         double height) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Here x and y are the top left corner of the box, not the centre as in drawCircle. Corner
  // ellipses as wide and high as the box leave no straight edge.
  self->drawRoundRect(x, y, width, height, width, height);
}

// The length is read again on every pass: an element's drawing may change
// the vector. An error leaves the drawing of the elements before it.
void sprax_display_Graphics::drawGraphicsData(MethodEnv* env, GraphicsObject* self,
                                              zemplar::ObjectVectorObject* graphicsData) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // A null vector draws nothing and raises no error, whereas a null self throws.
  if (graphicsData == nullptr) return;
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  for (std::uint32_t i = 0; i < graphicsData->length(); ++i) {
    const Atom element = graphicsData->getUintProperty(i);
    // Null elements are skipped, so they neither end a fill nor turn the line off, as a null
    // passed straight to the fill and stroke handlers would.
    if (zemplar::atom::isNullOrUndefined(element)) continue;
    if (!toplevel->isPlayerClassInstance(element, kIGraphicsDataClass)) continue;
    // The first match wins: an object with both the path and the fill interface is drawn as a path
    // only. An element with none of the three is passed over.
    if (toplevel->isPlayerClassInstance(element, kIGraphicsPathClass)) {
      drawPathObject(env, self, element);
    } else if (toplevel->isPlayerClassInstance(element, kIGraphicsFillClass)) {
      beginFillObject(env, self, element);
    } else if (toplevel->isPlayerClassInstance(element, kIGraphicsStrokeClass)) {
      beginStrokeObject(env, self, element);
    }
  }
}

void sprax_display_Graphics::p_drawPathObject(MethodEnv* env, GraphicsObject* self, ScriptObject* path) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The null pointer becomes the null atom, which the handler ignores.
  drawPathObject(env, self, path != nullptr ? path->toAtom() : zemplar::atom::kNullObject);
}

void sprax_display_Graphics::p_beginFillObject(MethodEnv* env, GraphicsObject* self, ScriptObject* fill) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // A null fill arrives as the null atom and ends the current fill.
  beginFillObject(env, self, fill != nullptr ? fill->toAtom() : zemplar::atom::kNullObject);
}

void sprax_display_Graphics::p_beginStrokeObject(MethodEnv* env, GraphicsObject* self, ScriptObject* istroke) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // A null stroke arrives as the null atom and turns the line off.
  beginStrokeObject(env, self, istroke != nullptr ? istroke->toAtom() : zemplar::atom::kNullObject);
}

}  // namespace aot::player
