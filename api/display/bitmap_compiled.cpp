// api/display/bitmap_compiled.cpp: the compiled halves of Bitmap and
// BitmapData: the constructors, rect, and the vector transfers, which find
// their rectangle through the (overridable) rect and intersection, as
// script would.
#include "api/display/bitmap_data_object.h"
#include "api/display/bitmap_object.h"
#include "api/display/display_compiled_support.h"
#include "api/display/geom/geometry_objects.h"
#include "gc/arm_numeric.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"

namespace aot::player {

using zemplar::MethodEnv;
namespace display_compiled = zemplar::display_compiled;

namespace {

// An unchecked downcast, valid as long as the environment belongs to a player toplevel.
zemplar::PlayerToplevel* bitmapToplevelOf(MethodEnv* env) { return static_cast<zemplar::PlayerToplevel*>(env->toplevel()); }

// this.rect.intersection(rect), read as script reads it.
zemplar::RectangleObject* clippedVectorRect(MethodEnv* env, zemplar::BitmapDataObject* self,
                                            zemplar::RectangleObject* rect) {
  // Looked up by public name instead of calling get_rect, so a subclass that overrides rect
  // decides the bounds. The lookup comes before the null check of the argument, so in getVector an
  // override runs even when the argument is null.
  const zemplar::Atom whole = zemplar::compiled::getPublic(env, self->toAtom(), "rect");
  // Has to come before the next line, which calls a method on the argument.
  bitmapToplevelOf(env)->checkNull(rect, "rect");
  const zemplar::Atom argv[] = {rect->toAtom()};
  const zemplar::Atom clipped = zemplar::compiled::callPublic(env, whole, "intersection", 1, argv);
  zemplar::PlayerToplevel* toplevel = bitmapToplevelOf(env);
  // An overridden intersection may return anything, and the cast at the end of this function
  // checks nothing. The coercion is what makes sure that the value is a Rectangle or null.
  const zemplar::Atom coerced =
      toplevel->coerce(clipped, toplevel->resolvePlayerClass(zemplar::RectangleClass::kPlayerClassId));
  // Null can pass the coercion, so it is stopped here; both callers read the slots of the result
  // at once.
  if (!zemplar::atom::isNonNull(coerced, zemplar::AtomKind::Object)) zemplar::aotThrowNullReference(env);
  return zemplar::atom::pointer<zemplar::RectangleObject>(coerced);
}

}  // namespace

void sprax_display_Bitmap::iinit(MethodEnv* env, zemplar::BitmapObject* self, zemplar::BitmapDataObject* bitmapData,
                                 zemplar::String* pixelSnapping, bool smoothing) {
  const zemplar::CompiledFrame frame(env);
  // The base is constructed before ctor runs, so ctor can rely on the inherited part.
  display_compiled::constructBase(env, self);
  self->ctor(bitmapData, pixelSnapping, smoothing);
}

void sprax_display_BitmapData::iinit(MethodEnv* env, zemplar::BitmapDataObject* self, std::int32_t width,
                                     std::int32_t height, bool transparent, std::uint32_t fillColor) {
  const zemplar::CompiledFrame frame(env);
  display_compiled::constructBase(env, self);
  self->ctor(width, height, transparent, fillColor);
}

zemplar::RectangleObject* sprax_display_BitmapData::get_rect(MethodEnv* env, zemplar::BitmapDataObject* self) {
  const zemplar::CompiledFrame frame(env);
  display_compiled::checkReceiver(env, self);
  // Width and height are also read as public properties, so overrides of them change the
  // rectangle. A bitmap that reports 100 by 50 gives x 0, y 0, width 100, height 50.
  const double width = env->core()->toNumber(zemplar::compiled::getPublic(env, self->toAtom(), "width"));
  const double height = env->core()->toNumber(zemplar::compiled::getPublic(env, self->toAtom(), "height"));
  zemplar::PlayerToplevel* toplevel = bitmapToplevelOf(env);
  // Each "n" of the format stands for one number, so the four values after the class must stay
  // four doubles in the order x, y, width, height.
  return static_cast<zemplar::RectangleObject*>(toplevel->constructWithFormat<"nnnn">(
      toplevel->playerClass(zemplar::RectangleClass::kPlayerClassId), 0.0, 0.0, width, height));
}

zemplar::UIntVectorObject* sprax_display_BitmapData::getVector(MethodEnv* env, zemplar::BitmapDataObject* self,
                                                               zemplar::RectangleObject* rect) {
  const zemplar::CompiledFrame frame(env);
  display_compiled::checkReceiver(env, self);
  // These are the slots of the clipped rectangle, not of the argument, so position and size below
  // are already limited by the bitmap's rect.
  const auto& i = clippedVectorRect(env, self, rect)->m_slots;
  const std::int32_t w = vmpi::armToInt32(i.width), h = vmpi::armToInt32(i.height);
  const std::int64_t count = std::int64_t(w) * std::int64_t(h);
  auto* vectors =
      static_cast<zemplar::UIntVectorClass*>(env->toplevel()->coreClass(zemplar::Toplevel::CoreClass::VectorUint));
  // A count of zero or less gives an empty vector. Without the test a count of -1 would turn into
  // 4294967295 in the unsigned cast.
  zemplar::UIntVectorObject* vector = vectors->newVector(count > 0 ? std::uint32_t(count) : 0);
  self->_getVector(vector, vmpi::armToInt32(i.x), vmpi::armToInt32(i.y), w, h);
  return vector;
}

void sprax_display_BitmapData::setVector(MethodEnv* env, zemplar::BitmapDataObject* self,
                                         zemplar::RectangleObject* rect, zemplar::UIntVectorObject* inputVector) {
  const zemplar::CompiledFrame frame(env);
  display_compiled::checkReceiver(env, self);
  zemplar::PlayerToplevel* toplevel = bitmapToplevelOf(env);
  // Both arguments are checked before any overridable property is read. When both are null, the
  // error names rect.
  toplevel->checkNull(rect, "rect");
  toplevel->checkNull(inputVector, "inputVector");
  const auto& i = clippedVectorRect(env, self, rect)->m_slots;
  const std::int32_t w = vmpi::armToInt32(i.width), h = vmpi::armToInt32(i.height);
  // Widened before multiplying: 65536 by 65536 is 4294967296, which does not fit in 32 bits and
  // would make the length test below meaningless.
  const std::int64_t count = std::int64_t(w) * std::int64_t(h);
  // A 4 by 3 area needs 12 entries. A vector of 12 or 20 passes; one of 10 throws 1125 with the
  // arguments 11, the last index needed, and 10, the length. Nothing has been written to the
  // bitmap at that point. A count of 0 passes even with an empty vector.
  if (count > std::int64_t(inputVector->get_length())) {
    zemplar::DudCore* core = env->core();
    // The subtraction cannot go below zero, because a count that exceeds an unsigned length is at
    // least 1.
    toplevel->throwRangeErrorArgs(1125, core->newStringLatin1(std::to_string(count - 1).c_str()),
                                  core->uintToString(inputVector->get_length()));
  }
  self->_setVector(inputVector, vmpi::armToInt32(i.x), vmpi::armToInt32(i.y), w, h);
}

}  // namespace aot::player
