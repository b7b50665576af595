// api/display/geom/rectangle_compiled.cpp: the compiled half of
// sprax.geom.Rectangle. The left and top edges are inclusive, the right and
// bottom edges exclusive; a rectangle is empty when its width or height is
// not above 0 (a NaN size is not empty). isEmpty, setEmpty, clone, right and
// bottom are reached by property calls inside the other methods, so
// subclasses that override them are heard.
#include "api/display/geom/geom_compiled_support.h"
#include "api/display/geom/geometry_objects.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"

namespace aot::player {

using zemplar::MethodEnv;
using zemplar::PointObject;
using zemplar::RectangleObject;
using zemplar::String;
namespace geom = zemplar::geom;

namespace {

// Runs the Rectangle class's own constructor with four Numbers, so the result is a plain Rectangle
// even when the calling method's self is a subclass instance.
RectangleObject* newRectangle(MethodEnv* env, double x, double y, double width, double height) {
  zemplar::PlayerToplevel* toplevel = geom::toplevelOf(env);
  return static_cast<RectangleObject*>(toplevel->constructWithFormat<"nnnn">(
      toplevel->playerClass(zemplar::RectangleClass::kPlayerClassId), x, y, width, height));
}

// The null test also serves the callers: once this has returned for an operand, they read its
// m_slots directly. The answer arrives as an Atom, hence the conversion to a boolean.
bool callIsEmpty(MethodEnv* env, zemplar::ScriptObject* rectangle) {
  if (rectangle == nullptr) zemplar::aotThrowNullReference(env);
  return env->core()->toBoolean(zemplar::compiled::callPublic(env, rectangle->toAtom(), "isEmpty", 0, nullptr));
}

// Makes no null test of its own; intersection, its caller, passes the rectangle it has just
// constructed.
void callSetEmpty(MethodEnv* env, zemplar::ScriptObject* rectangle) {
  static_cast<void>(zemplar::compiled::callPublic(env, rectangle->toAtom(), "setEmpty", 0, nullptr));
}

RectangleObject* callClone(MethodEnv* env, zemplar::ScriptObject* rectangle) {
  // clone answers a Rectangle (a subclass's override too: the signatures
  // must match), or null.
  const zemplar::Atom copy = zemplar::compiled::callPublic(env, rectangle->toAtom(), "clone", 0, nullptr);
  // The coercion checks the answer against the Rectangle type before the static_cast, which by
  // itself would accept an object of another class.
  zemplar::Traits* rectangleType = geom::toplevelOf(env)->resolvePlayerClass(zemplar::RectangleClass::kPlayerClassId);
  return static_cast<RectangleObject*>(geom::asObject(env->toplevel()->coerce(copy, rectangleType)));
}

}  // namespace

double sprax_geom_Rectangle::get_left(MethodEnv* env, RectangleObject* self) {
  const zemplar::CompiledFrame frame(env);
  return geom::slotsOf(env, self).x;
}

// The right edge stays where it was.
void sprax_geom_Rectangle::set_left(MethodEnv* env, RectangleObject* self, double value) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  // The width must take up the shift while s.x still holds the old edge. With x = 10, width = 20
  // and value = 15, the width becomes 20 + (10 - 15) = 15 and the right edge stays at 30. A value
  // beyond the right edge leaves a negative width.
  s.width = s.width + (s.x - value);
  s.x = value;
}

double sprax_geom_Rectangle::get_right(MethodEnv* env, RectangleObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return s.x + s.width;
}

// The left edge stays and only the width changes. Nothing is clamped: x = 10 with value = 4 stores
// a width of -6, which isEmpty reports as empty.
void sprax_geom_Rectangle::set_right(MethodEnv* env, RectangleObject* self, double value) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  s.width = value - s.x;
}

double sprax_geom_Rectangle::get_top(MethodEnv* env, RectangleObject* self) {
  const zemplar::CompiledFrame frame(env);
  return geom::slotsOf(env, self).y;
}

// The bottom edge stays where it was.
void sprax_geom_Rectangle::set_top(MethodEnv* env, RectangleObject* self, double value) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  // The height is adjusted before y is overwritten, since the difference needs the old top. With y
  // = 5, height = 10 and value = 8, the height becomes 7 and the bottom stays at 15.
  s.height = s.height + (s.y - value);
  s.y = value;
}

double sprax_geom_Rectangle::get_bottom(MethodEnv* env, RectangleObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return s.y + s.height;
}

// The top edge stays; a value above it stores a negative height.
void sprax_geom_Rectangle::set_bottom(MethodEnv* env, RectangleObject* self, double value) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  s.height = value - s.y;
}

PointObject* sprax_geom_Rectangle::get_topLeft(MethodEnv* env, RectangleObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return zemplar::newPoint(geom::toplevelOf(env), s.x, s.y);
}

// The opposite corner stays fixed, so both sizes are adjusted before x and y are replaced. Moving
// the corner of (0, 0, 10, 10) to (2, 3) gives (2, 3, 8, 7).
void sprax_geom_Rectangle::set_topLeft(MethodEnv* env, RectangleObject* self, PointObject* value) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  const auto& p = geom::slotsOf(env, value);
  s.width = s.width + (s.x - p.x);
  s.height = s.height + (s.y - p.y);
  s.x = p.x;
  s.y = p.y;
}

// Reads right and bottom as properties instead of adding the slots, so an overriding getter shapes
// the corner. The explicit null test stands in front because those reads need an object.
PointObject* sprax_geom_Rectangle::get_bottomRight(MethodEnv* env, RectangleObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  const double right = geom::readNumber(env, self, "right");
  const double bottom = geom::readNumber(env, self, "bottom");
  return zemplar::newPoint(geom::toplevelOf(env), right, bottom);
}

// Keeps the top left corner and writes the sizes straight into the slots; overridden right and
// bottom setters are not called.
void sprax_geom_Rectangle::set_bottomRight(MethodEnv* env, RectangleObject* self, PointObject* value) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  const auto& p = geom::slotsOf(env, value);
  s.width = p.x - s.x;
  s.height = p.y - s.y;
}

// Width travels as x and height as y. The point is a new object, so changing it later does not
// resize the rectangle.
PointObject* sprax_geom_Rectangle::get_size(MethodEnv* env, RectangleObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return zemplar::newPoint(geom::toplevelOf(env), s.width, s.height);
}

void sprax_geom_Rectangle::set_size(MethodEnv* env, RectangleObject* self, PointObject* value) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  const auto& p = geom::slotsOf(env, value);
  s.width = p.x;
  s.height = p.y;
}

// A subclass that does not override clone gets a plain Rectangle holding only these four values.
RectangleObject* sprax_geom_Rectangle::clone(MethodEnv* env, RectangleObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return newRectangle(env, s.x, s.y, s.width, s.height);
}

// One size at or below 0 is enough, so 5 by 0 is empty, and so are negative sizes. NaN compares
// false, which leaves the decision to the other size.
bool sprax_geom_Rectangle::isEmpty(MethodEnv* env, RectangleObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return s.width <= 0 || s.height <= 0;
}

// Clears the position as well as the size; intersection depends on this to drop the x and y it has
// already worked out when there is no overlap.
void sprax_geom_Rectangle::setEmpty(MethodEnv* env, RectangleObject* self) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  s.x = 0;
  s.y = 0;
  s.width = 0;
  s.height = 0;
}

// Each side moves outward by dx or dy, so the centre stays and the size grows by twice the amount.
// (10, 10, 20, 20) inflated by (5, 0) becomes (5, 10, 30, 20). Negative amounts shrink, and can
// take a size below 0.
void sprax_geom_Rectangle::inflate(MethodEnv* env, RectangleObject* self, double dx, double dy) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  s.x = s.x - dx;
  s.width = s.width + 2 * dx;
  s.y = s.y - dy;
  s.height = s.height + 2 * dy;
}

// The point's slots are read at each use, as inflate(p.x, p.y) written out.
void sprax_geom_Rectangle::inflatePoint(MethodEnv* env, RectangleObject* self, PointObject* point) {
  // The arithmetic is repeated here and inflate is not called, so a subclass that overrides only
  // inflate does not change this method.
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  const auto& p = geom::slotsOf(env, point);
  s.x = s.x - p.x;
  s.width = s.width + 2 * p.x;
  s.y = s.y - p.y;
  s.height = s.height + 2 * p.y;
}

// Width and height are untouched, so the right and bottom edges move along with the position.
void sprax_geom_Rectangle::offset(MethodEnv* env, RectangleObject* self, double dx, double dy) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  s.x = s.x + dx;
  s.y = s.y + dy;
}

// Moves the slots itself without calling offset; an override of offset has no effect here.
void sprax_geom_Rectangle::offsetPoint(MethodEnv* env, RectangleObject* self, PointObject* point) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  const auto& p = geom::slotsOf(env, point);
  s.x = s.x + p.x;
  s.y = s.y + p.y;
}

// In (0, 0, 10, 10) the point (0, 0) is inside and (10, 5) is not. A rectangle of zero or negative
// width or height contains no point, and a NaN on either side answers false.
bool sprax_geom_Rectangle::contains(MethodEnv* env, RectangleObject* self, double x, double y) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return x >= s.x && x < s.x + s.width && y >= s.y && y < s.y + s.height;
}

// The same test as contains, written out; a change to the edge rule has to be made in both.
bool sprax_geom_Rectangle::containsPoint(MethodEnv* env, RectangleObject* self, PointObject* point) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& p = geom::slotsOf(env, point);
  return p.x >= s.x && p.x < s.x + s.width && p.y >= s.y && p.y < s.y + s.height;
}

// Emptiness is not tested: the comparisons alone decide.
bool sprax_geom_Rectangle::containsRect(MethodEnv* env, RectangleObject* self, RectangleObject* rect) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& r = geom::slotsOf(env, rect);
  const double right = s.x + s.width, bottom = s.y + s.height;
  const double rr = r.x + r.width, rb = r.y + r.height;
  // The near corner of rect follows the rule for points, while its far corner may lie on the far
  // edges, so a rectangle of positive, finite size contains itself. For self (0, 0, 10, 10), a
  // rect of zero width at x = 0 fails because rr > s.x is 0 > 0, yet one at x = 5 can pass.
  return r.x >= s.x && r.x < right && r.y >= s.y && r.y < bottom && rr > s.x && rr <= right && rb > s.y &&
         rb <= bottom;
}

// Rectangles that only touch have an empty intersection, (0, 0, 0, 0).
RectangleObject* sprax_geom_Rectangle::intersection(MethodEnv* env, RectangleObject* self,
                                                    RectangleObject* toIntersect) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  RectangleObject* result = newRectangle(env, 0, 0, 0, 0);
  // self is asked first and the test stops there if it is empty, so a null toIntersect raises the
  // error only when self is not empty. Past this point both operands are known to be non-null.
  if (callIsEmpty(env, self) || callIsEmpty(env, toIntersect)) {
    callSetEmpty(env, result);
    return result;
  }
  const auto& s = self->m_slots;
  const auto& r = toIntersect->m_slots;
  auto& out = result->m_slots;
  // The overlap starts at the larger near edge and ends at the smaller far edge. (0, 0, 10, 10)
  // with (5, 5, 10, 10) gives x = 5 and width = min(10, 15) - 5 = 5. x and y must be stored first,
  // because the sizes are measured from them.
  out.x = geom::scriptMax(s.x, r.x);
  out.y = geom::scriptMax(s.y, r.y);
  out.width = geom::scriptMin(s.x + s.width, r.x + r.width) - out.x;
  out.height = geom::scriptMin(s.y + s.height, r.y + r.height) - out.y;
  // Rectangles that lie apart arrive here with a negative size: spans 0 to 10 and 20 to 30 give x
  // = 20 and width 10 - 20 = -10.
  if (out.width <= 0 || out.height <= 0) callSetEmpty(env, result);
  return result;
}

// Works out the same overlap as intersection without constructing a result, so the two have to
// change together. Spans 0 to 10 and 10 to 20 give w = 0 and answer false.
bool sprax_geom_Rectangle::intersects(MethodEnv* env, RectangleObject* self, RectangleObject* toIntersect) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  if (callIsEmpty(env, self) || callIsEmpty(env, toIntersect)) return false;
  const auto& s = self->m_slots;
  const auto& r = toIntersect->m_slots;
  const double w = geom::scriptMin(s.x + s.width, r.x + r.width) - geom::scriptMax(s.x, r.x);
  const double h = geom::scriptMin(s.y + s.height, r.y + r.height) - geom::scriptMax(s.y, r.y);
  // The negated form keeps a NaN overlap from counting as empty, in line with the size test in
  // intersection; w > 0 && h > 0 would refuse it.
  return !(w <= 0 || h <= 0);
}

// An empty rectangle adds nothing, wherever it lies; of two empty ones the
// result is a clone of the second.
RectangleObject* sprax_geom_Rectangle::union_(MethodEnv* env, RectangleObject* self, RectangleObject* toUnion) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  if (callIsEmpty(env, self)) {
    // This path never passes toUnion to callIsEmpty, and callClone uses its argument untested, so
    // null has to be caught here.
    if (toUnion == nullptr) zemplar::aotThrowNullReference(env);
    return callClone(env, toUnion);
  }
  // Here callIsEmpty does the null test for toUnion. The clone comes from self's own method, so a
  // subclass may answer an instance of its own class.
  if (callIsEmpty(env, toUnion)) return callClone(env, self);
  const auto& s = self->m_slots;
  const auto& r = toUnion->m_slots;
  RectangleObject* result = newRectangle(env, 0, 0, 0, 0);
  auto& out = result->m_slots;
  out.x = geom::scriptMin(s.x, r.x);
  out.y = geom::scriptMin(s.y, r.y);
  // Measured from the x stored above, so that has to come first. (0, 0, 10, 10) with (20, 5, 10,
  // 10) gives (0, 0, 30, 15): the gap between the two is covered as well.
  out.width = geom::scriptMax(s.x + s.width, r.x + r.width) - out.x;
  out.height = geom::scriptMax(s.y + s.height, r.y + r.height) - out.y;
  return result;
}

// Compares the four slots exactly and gives emptiness no special role: two empty rectangles at
// different positions are unequal, and a NaN in any slot makes the answer false.
bool sprax_geom_Rectangle::equals(MethodEnv* env, RectangleObject* self, RectangleObject* toCompare) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& r = geom::slotsOf(env, toCompare);
  return r.x == s.x && r.y == s.y && r.width == s.width && r.height == s.height;
}

// The sizes are labelled w and h, so the values 1, 2, 3, 4 read (x=1, y=2, w=3, h=4).
String* sprax_geom_Rectangle::toString(MethodEnv* env, RectangleObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return geom::joinText(env, {{"(x=", s.x}, {", y=", s.y}, {", w=", s.width}, {", h=", s.height}}, ")");
}

}  // namespace aot::player
