// tests/api/display/drawing_test_support.h: what the drawing tests share on
// top of the display API fixture: vectors and arrays as script passes them,
// and the commands of a node's drawing list as short texts ("M x y f" a
// move, "L x y f" a line, "C cx cy ax ay" a curve, "F rgb alpha f" a solid
// fill, "S width rgb alpha none flags miter" a line style, "G type line
// stops spread" a gradient, "E" an end of fill, "P" a path, "T" triangles).
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "api/display/graphics_object.h"
#include "player/core/gradient_ramp_cache.h"
#include "player/display/drawing_command_list.h"
#include "tests/api/display/display_api_test_support.h"
#include "tests/player/display/definition_movie.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/array_object.h"

namespace display_api_test {

class DrawingFixture : public DisplayApiFixture {
 public:
  IntVectorObject* ints(std::initializer_list<std::int32_t> values) {
    auto* vectors = static_cast<IntVectorClass*>(top->coreClass(Toplevel::CoreClass::VectorInt));
    IntVectorObject* v = kept->keep(vectors->newVector(std::uint32_t(values.size())));
    std::uint32_t i = 0;
    for (std::int32_t value : values) v->setElementAt(i++, value);
    return v;
  }
  DoubleVectorObject* numbers(const std::vector<double>& values) {
    auto* vectors = static_cast<DoubleVectorClass*>(top->coreClass(Toplevel::CoreClass::VectorDouble));
    DoubleVectorObject* v = kept->keep(vectors->newVector(std::uint32_t(values.size())));
    for (std::uint32_t i = 0; i < values.size(); ++i) v->setElementAt(i, values[i]);
    return v;
  }
  ArrayObject* array(const std::vector<Atom>& values) {
    ArrayObject* a = kept->keep(top->newArray(0));
    for (std::uint32_t i = 0; i < values.size(); ++i) a->setUintProperty(i, values[i]);
    return a;
  }
  Atom newMatrixAtom(double a, double b, double c, double d, double tx, double ty) {
    return kept->keep(top->constructWithFormat<"nnnnnn">(cls(PlayerToplevel::kMatrixClass), a, b, c, d, tx, ty))
        ->toAtom();
  }
  ArrayObject* numberArray(const std::vector<double>& values) {
    std::vector<Atom> atoms;
    for (double v : values) atoms.push_back(num(v));
    return array(atoms);
  }

  // new C(args...) of a player class, as script constructs it.
  ScriptObject* make(std::uint32_t classId, std::vector<Atom> args = {}) {
    ClassClosure* c = cls(classId);
    std::vector<Atom> argv{c->toAtom()};
    argv.insert(argv.end(), args.begin(), args.end());
    return kept->keep(atom::pointer<ScriptObject>(c->construct(std::int32_t(args.size()), argv.data())));
  }
  // A Vector of the class's element type.
  ObjectVectorObject* objects(std::uint32_t elementClassId, const std::vector<Atom>& values) {
    auto* vectors = static_cast<VectorClass*>(top->coreClass(Toplevel::CoreClass::Vector));
    ObjectVectorObject* v = kept->keep(vectors->newVector(cls(elementClassId), std::uint32_t(values.size())));
    for (std::uint32_t i = 0; i < values.size(); ++i) v->setUintProperty(i, values[i]);
    return v;
  }

  // The Graphics of a new Shape, as script reads it.
  GraphicsObject* newGraphics(ShapeObject** owner = nullptr) {
    ShapeObject* shape = newShape();
    if (owner != nullptr) *owner = shape;
    return kept->keep(atom::pointer<GraphicsObject>(get(shape, "graphics")));
  }
  static DrawingCommandList* listOf(GraphicsObject* g) {
    return g->node() != nullptr ? g->node()->drawingCommands() : nullptr;
  }

  static std::vector<std::string> commands(const DrawingCommandList* list) {
    using namespace drawcmd;  // field offsets
    std::vector<std::string> out;
    if (list == nullptr) return out;
    char text[128];
    for (const std::uint32_t* c = list->first(); c != nullptr; c = list->next(c)) {
      switch (code(c)) {
        case kDrawMoveTo:
          std::snprintf(text, sizeof text, "M %d %d %d", drawcmd::get<std::int32_t>(c, kPointX), drawcmd::get<std::int32_t>(c, kPointY),
                        drawcmd::get<std::uint8_t>(c, kMoveFlag));
          break;
        case kDrawLineTo:
          std::snprintf(text, sizeof text, "L %d %d %d", drawcmd::get<std::int32_t>(c, kPointX), drawcmd::get<std::int32_t>(c, kPointY),
                        drawcmd::get<std::uint8_t>(c, kLineFlag));
          break;
        case kDrawCurveTo:
          std::snprintf(text, sizeof text, "C %d %d %d %d", drawcmd::get<std::int32_t>(c, kCurveCx), drawcmd::get<std::int32_t>(c, kCurveCy),
                        drawcmd::get<std::int32_t>(c, kCurveAx), drawcmd::get<std::int32_t>(c, kCurveAy));
          break;
        case kDrawSolidFill:
          std::snprintf(text, sizeof text, "F %06x %u %u", drawcmd::get<std::uint32_t>(c, kSolidRgb),
                        drawcmd::get<std::uint16_t>(c, kSolidAlpha), drawcmd::get<std::uint8_t>(c, kSolidFlag));
          break;
        case kDrawLineStyle:
          std::snprintf(text, sizeof text, "S %u %06x %u %u %x %u", drawcmd::get<std::uint16_t>(c, kStyleWidth),
                        drawcmd::get<std::uint32_t>(c, kStyleRgb), drawcmd::get<std::uint16_t>(c, kStyleAlpha),
                        drawcmd::get<std::uint8_t>(c, kStyleNoStroke), drawcmd::get<std::uint16_t>(c, kStyleFlags),
                        drawcmd::get<std::uint16_t>(c, kStyleMiter));
          break;
        case kDrawGradientFill: {
          const auto* gradient = reinterpret_cast<const GradientRecord*>(drawcmd::get<std::uintptr_t>(c, kGradRecord));
          std::snprintf(text, sizeof text, "G %x %u %u %x", drawcmd::get<std::uint16_t>(c, kGradType),
                        drawcmd::get<std::uint8_t>(c, kGradLineFlag), gradient != nullptr ? gradient->count : 0,
                        drawcmd::get<std::uint32_t>(c, kGradSpread));
          break;
        }
        case kDrawEndFill: std::snprintf(text, sizeof text, "E"); break;
        case kDrawPath: std::snprintf(text, sizeof text, "P"); break;
        case kDrawTriangles: std::snprintf(text, sizeof text, "T"); break;
        default: std::snprintf(text, sizeof text, "?%d", code(c)); break;
      }
      out.emplace_back(text);
    }
    return out;
  }
  static std::vector<std::string> commands(GraphicsObject* g) { return commands(listOf(g)); }

  // The first command of the code in the list, or null.
  static const std::uint32_t* firstOf(const DrawingCommandList* list, std::int32_t code) {
    for (const std::uint32_t* c = list != nullptr ? list->first() : nullptr; c != nullptr; c = list->next(c)) {
      if (drawcmd::code(c) == code) return c;
    }
    return nullptr;
  }
};

}  // namespace display_api_test
