// api/display/graphics_data_compiled.cpp: the compiled halves of the
// graphics data classes: constructors that check their enumeration strings
// in the order of the class, the checked setters and their getters, and the
// path building methods of GraphicsPath. A string property takes only the
// names of its set; any other value, null included, is ArgumentError 2008
// naming the property, and the stored value stays.
#include <initializer_list>

#include "api/display/geom/geometry_objects.h"
#include "api/display/shader_objects.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/array_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/traits.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"
#include "vm/runtime/type_operations.h"

namespace aot::player {

using zemplar::MethodEnv;
using zemplar::ScriptObject;
using zemplar::String;

namespace {

// Checks self before its atom is taken, then runs the super constructor with the receiver as the
// only argument. The constructors below call it before they store their own arguments.
void constructObjectBase(MethodEnv* env, ScriptObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

// The offset counts bytes from the start of the object, hence the step through char*. Nothing
// checks it: an offset of another class would address the wrong slot.
template <typename T>
T* slotAt(ScriptObject* self, std::size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(self) + offset);
}

// The value when it is one of the names; ArgumentError 2008 naming the
// property otherwise.
String* acceptedName(MethodEnv* env, String* value, std::initializer_list<const char*> names, const char* property) {
  // A null value matches no name and so reaches the throw below. No return follows that throw, so
  // throwPlayerError must not come back.
  for (const char* name : names) {
    if (value != nullptr && value->equalsLatin1(name)) return value;
  }
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  zemplar::PlayerDudCore* core = toplevel->playerCore();
  core->throwPlayerError(toplevel->argumentErrorClass(), 2008, core->newStringUTF8CString(property));
}

// A checked string property: stored after the check, read as stored.
void storeName(MethodEnv* env, ScriptObject* self, std::size_t offset, String* value,
               std::initializer_list<const char*> names, const char* property) {
  // Checked first, so a null receiver is reported before a bad name.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The check throws before the store is reached. Setting caps to "bevel", for example, gives
  // error 2008 with "caps", and the slot keeps its earlier name.
  String* accepted = acceptedName(env, value, names, property);
  // Stores go through the runtime helper with the owning object, not through a plain pointer
  // write, so that the runtime sees the reference.
  zemplar::aotStoreSlotStr(env, slotAt<void>(self, offset), self, accepted);
}

// No name test on the way out: the class constructors and setters write these slots through
// storeName, which has already checked the value.
String* loadName(MethodEnv* env, ScriptObject* self, std::size_t offset) {
  return zemplar::aotLoadSlotStrChecked(env, slotAt<void>(self, offset), self);
}

// At namespace scope the arrays behind these lists last as long as the program, and passing a list
// by value copies no names. The order within a list affects only the search, never the result.
constexpr std::initializer_list<const char*> kGradientTypes = {"linear", "radial"};
constexpr std::initializer_list<const char*> kSpreadMethods = {"none", "pad", "reflect", "repeat"};
constexpr std::initializer_list<const char*> kInterpolationMethods = {"linearRGB", "rgb"};
constexpr std::initializer_list<const char*> kWindings = {"evenOdd", "nonZero"};
constexpr std::initializer_list<const char*> kCullings = {"none", "positive", "negative"};
// Each property has its own set, even where names overlap: "round" is both a cap and a joint,
// while "square" is only a cap and "miter" only a joint.
constexpr std::initializer_list<const char*> kScaleModes = {"normal", "none", "vertical", "horizontal"};
constexpr std::initializer_list<const char*> kCaps = {"none", "round", "square"};
constexpr std::initializer_list<const char*> kJoints = {"bevel", "miter", "round"};

// ---- GraphicsPath building ----

// The path's vectors, made empty when missing, then the command and its
// numbers pushed.
void pushPathCommand(MethodEnv* env, ScriptObject* self, std::int32_t command, std::initializer_list<double> numbers) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::Toplevel* toplevel = env->toplevel();
  zemplar::DudCore* core = env->core();
  void* commandsSlot = slotAt<void>(self, offset::sprax_display_GraphicsPath_commands);
  void* dataSlot = slotAt<void>(self, offset::sprax_display_GraphicsPath_data);
  // The two vectors are tested separately, so a path built with only one of them keeps that one
  // and gains an empty partner.
  if (zemplar::aotLoadSlotObj(env, commandsSlot) == nullptr) {
    auto* vectors = static_cast<zemplar::IntVectorClass*>(toplevel->coreClass(zemplar::Toplevel::CoreClass::VectorInt));
    zemplar::aotStoreSlotObj(env, commandsSlot, self, vectors->newVector(0));
  }
  if (zemplar::aotLoadSlotObj(env, dataSlot) == nullptr) {
    auto* vectors =
        static_cast<zemplar::DoubleVectorClass*>(toplevel->coreClass(zemplar::Toplevel::CoreClass::VectorDouble));
    zemplar::aotStoreSlotObj(env, dataSlot, self, vectors->newVector(0));
  }
  // Loaded again from the slots, so the pushes reach the given vectors and the ones just made
  // alike.
  auto* commands = static_cast<zemplar::IntVectorObject*>(zemplar::aotLoadSlotObj(env, commandsSlot));
  auto* data = static_cast<zemplar::DoubleVectorObject*>(zemplar::aotLoadSlotObj(env, dataSlot));
  const zemplar::Atom commandAtom = core->intToAtom(command);
  // One command goes in for each call, then its numbers into the other vector. After moveTo(10,
  // 20) and lineTo(30, 40) on an empty path, commands holds 1, 2 and data holds 10, 20, 30, 40.
  // The two must stay in step, since drawPath receives them as a pair.
  static_cast<void>(commands->push(&commandAtom, 1));
  // Room for four numbers, the most that a path method here passes. A command with more would
  // write past the array, so enlarge it first.
  zemplar::Atom values[4];
  std::int32_t count = 0;
  for (double n : numbers) values[count++] = core->doubleToAtom(n);
  static_cast<void>(data->push(values, count));
}

}  // namespace

// ---- GraphicsGradientFill ----

void sprax_display_GraphicsGradientFill::iinit(MethodEnv* env, ScriptObject* self, String* type,
                                               zemplar::ArrayObject* colors, zemplar::ArrayObject* alphas,
                                               zemplar::ArrayObject* ratios, zemplar::Atom matrix,
                                               zemplar::Atom spreadMethod, String* interpolationMethod,
                                               double focalPointRatio) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Gives the slots their default values before the super constructor and the argument checks. If
  // a check below throws, the slots not yet reached still hold those defaults.
  iinit_defaults(env, self);
  constructObjectBase(env, self);
  // The untyped arguments take their declared types first: the matrix a
  // Matrix (TypeError 1034 for another class), the spread method a String.
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  zemplar::Traits* matrixTraits = toplevel->resolvePlayerClass(zemplar::PlayerToplevel::kMatrixClass);
  // Both conversions come before the first name check, so when the matrix has the wrong class and
  // the type is unknown too, the caller sees 1034 and not 2008.
  ScriptObject* matrixObject = zemplar::aotCoerceAtomToObj(env, &matrixTraits, matrix);
  // Conversion alone does not make the name valid: the number 5 becomes the string "5" and is
  // refused later by storeName.
  String* spread = zemplar::aotCoerceAtomToStr(env, spreadMethod);
  // The names are checked in the order type, spreadMethod, interpolationMethod, and the first bad
  // one decides which property the error names.
  storeName(env, self, offset::sprax_display_GraphicsGradientFill_p__type, type, kGradientTypes, "type");
  // The three arrays are stored without comparing their lengths or looking at their elements; null
  // is accepted as well.
  zemplar::aotStoreSlotArray(env, slotAt<void>(self, offset::sprax_display_GraphicsGradientFill_colors), self, colors);
  zemplar::aotStoreSlotArray(env, slotAt<void>(self, offset::sprax_display_GraphicsGradientFill_alphas), self, alphas);
  zemplar::aotStoreSlotArray(env, slotAt<void>(self, offset::sprax_display_GraphicsGradientFill_ratios), self, ratios);
  zemplar::aotStoreSlotObj(env, slotAt<void>(self, offset::sprax_display_GraphicsGradientFill_matrix), self,
                           matrixObject);
  // By now the type, the arrays and the matrix are stored, so a bad spread method throws with
  // those slots already filled.
  storeName(env, self, offset::sprax_display_GraphicsGradientFill_p__spreadMethod, spread, kSpreadMethods,
            "spreadMethod");
  storeName(env, self, offset::sprax_display_GraphicsGradientFill_p__interpolationMethod, interpolationMethod,
            kInterpolationMethods, "interpolationMethod");
  // Stored as given, without a range check, and only after all three names have passed.
  zemplar::aotStoreSlotNum(env, slotAt<void>(self, offset::sprax_display_GraphicsGradientFill_focalPointRatio), self,
                           focalPointRatio);
}

String* sprax_display_GraphicsGradientFill::get_type(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  return loadName(env, self, offset::sprax_display_GraphicsGradientFill_p__type);
}

void sprax_display_GraphicsGradientFill::set_type(MethodEnv* env, ScriptObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  // Uses the same set and property name as the constructor, so both accept and report alike. Keep
  // the two calls in step when a name is added.
  storeName(env, self, offset::sprax_display_GraphicsGradientFill_p__type, value, kGradientTypes, "type");
}

String* sprax_display_GraphicsGradientFill::get_spreadMethod(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  return loadName(env, self, offset::sprax_display_GraphicsGradientFill_p__spreadMethod);
}

void sprax_display_GraphicsGradientFill::set_spreadMethod(MethodEnv* env, ScriptObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  // The value is already a String here; only the constructor receives an untyped spread method and
  // has to convert it.
  storeName(env, self, offset::sprax_display_GraphicsGradientFill_p__spreadMethod, value, kSpreadMethods,
            "spreadMethod");
}

String* sprax_display_GraphicsGradientFill::get_interpolationMethod(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  return loadName(env, self, offset::sprax_display_GraphicsGradientFill_p__interpolationMethod);
}

void sprax_display_GraphicsGradientFill::set_interpolationMethod(MethodEnv* env, ScriptObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  // Only "linearRGB" and "rgb" pass; the slot is separate from that of the spread method, so
  // neither setter affects the other.
  storeName(env, self, offset::sprax_display_GraphicsGradientFill_p__interpolationMethod, value,
            kInterpolationMethods, "interpolationMethod");
}

// ---- GraphicsPath ----

void sprax_display_GraphicsPath::iinit(MethodEnv* env, ScriptObject* self, zemplar::IntVectorObject* commands,
                                       zemplar::DoubleVectorObject* data, String* winding) {
  const zemplar::CompiledFrame frame(env);
  // Also checks self for null, so this constructor needs no test of its own.
  constructObjectBase(env, self);
  // Null vectors are stored as null. The first building call, such as moveTo, replaces them with
  // empty ones through pushPathCommand.
  zemplar::aotStoreSlotObj(env, slotAt<void>(self, offset::sprax_display_GraphicsPath_commands), self, commands);
  zemplar::aotStoreSlotObj(env, slotAt<void>(self, offset::sprax_display_GraphicsPath_data), self, data);
  // Checked last, so a bad winding throws after both vectors are in their slots.
  storeName(env, self, offset::sprax_display_GraphicsPath_p__winding, winding, kWindings, "winding");
}

String* sprax_display_GraphicsPath::get_winding(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  return loadName(env, self, offset::sprax_display_GraphicsPath_p__winding);
}

void sprax_display_GraphicsPath::set_winding(MethodEnv* env, ScriptObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  // Replaces only the winding name; the commands and numbers gathered so far stay.
  storeName(env, self, offset::sprax_display_GraphicsPath_p__winding, value, kWindings, "winding");
}

void sprax_display_GraphicsPath::moveTo(MethodEnv* env, ScriptObject* self, double x, double y) {
  const zemplar::CompiledFrame frame(env);
  // Command 1 takes two numbers. The building methods only append to the vectors: nothing is drawn
  // until the path is handed to a Graphics object.
  pushPathCommand(env, self, 1, {x, y});
}

void sprax_display_GraphicsPath::lineTo(MethodEnv* env, ScriptObject* self, double x, double y) {
  const zemplar::CompiledFrame frame(env);
  // Command 2, with two numbers like moveTo.
  pushPathCommand(env, self, 2, {x, y});
}

void sprax_display_GraphicsPath::curveTo(MethodEnv* env, ScriptObject* self, double controlX, double controlY,
                                         double anchorX, double anchorY) {
  const zemplar::CompiledFrame frame(env);
  // Command 3 takes four numbers, the control point before the anchor: curveTo(5, 0, 10, 10)
  // appends 5, 0, 10, 10.
  pushPathCommand(env, self, 3, {controlX, controlY, anchorX, anchorY});
}

void sprax_display_GraphicsPath::wideMoveTo(MethodEnv* env, ScriptObject* self, double x, double y) {
  const zemplar::CompiledFrame frame(env);
  // Command 4 pads the point to four numbers with two leading zeros: wideMoveTo(5, 7) appends 0,
  // 0, 5, 7. The point thus sits where curveTo has its anchor, and a reader must step over four
  // numbers, not two.
  pushPathCommand(env, self, 4, {0, 0, x, y});
}

void sprax_display_GraphicsPath::wideLineTo(MethodEnv* env, ScriptObject* self, double x, double y) {
  const zemplar::CompiledFrame frame(env);
  // Command 5, padded in the same way as wideMoveTo, so the point is again the last pair.
  pushPathCommand(env, self, 5, {0, 0, x, y});
}

// ---- GraphicsTrianglePath ----

void sprax_display_GraphicsTrianglePath::iinit(MethodEnv* env, ScriptObject* self,
                                               zemplar::DoubleVectorObject* vertices,
                                               zemplar::IntVectorObject* indices,
                                               zemplar::DoubleVectorObject* uvtData, String* culling) {
  const zemplar::CompiledFrame frame(env);
  constructObjectBase(env, self);
  // The vectors are stored unchecked, null included. Unlike those of GraphicsPath, a missing one
  // is not made later and reaches drawTriangles as null.
  zemplar::aotStoreSlotObj(env, slotAt<void>(self, offset::sprax_display_GraphicsTrianglePath_vertices), self,
                           vertices);
  zemplar::aotStoreSlotObj(env, slotAt<void>(self, offset::sprax_display_GraphicsTrianglePath_indices), self, indices);
  zemplar::aotStoreSlotObj(env, slotAt<void>(self, offset::sprax_display_GraphicsTrianglePath_uvtData), self, uvtData);
  // The only checked argument, tested after the three vectors are stored. Null is refused as well,
  // so a caller must pass one of the three names.
  storeName(env, self, offset::sprax_display_GraphicsTrianglePath_p__culling, culling, kCullings, "culling");
}

String* sprax_display_GraphicsTrianglePath::get_culling(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  return loadName(env, self, offset::sprax_display_GraphicsTrianglePath_p__culling);
}

void sprax_display_GraphicsTrianglePath::set_culling(MethodEnv* env, ScriptObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  // Shares its set with the constructor. A refused name leaves the earlier culling, and the
  // vectors are not touched.
  storeName(env, self, offset::sprax_display_GraphicsTrianglePath_p__culling, value, kCullings, "culling");
}

// ---- GraphicsStroke ----

void sprax_display_GraphicsStroke::iinit(MethodEnv* env, ScriptObject* self, double thickness, bool pixelHinting,
                                         String* scaleMode, String* caps, String* joints, double miterLimit,
                                         ScriptObject* fill) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Runs before the super constructor and the checks, so a refused scale mode leaves every later
  // slot, miterLimit and fill among them, at its default.
  iinit_defaults(env, self);
  constructObjectBase(env, self);
  // Any number is accepted, NaN too. NaN is also the thickness that beginStrokeObject passes to
  // lineStyle to turn the line off.
  zemplar::aotStoreSlotNum(env, slotAt<void>(self, offset::sprax_display_GraphicsStroke_thickness), self, thickness);
  zemplar::aotStoreSlotBool(env, slotAt<void>(self, offset::sprax_display_GraphicsStroke_pixelHinting), self,
                            pixelHinting ? 1 : 0);
  // Three checks in a fixed order: with caps and joints both wrong, the error names caps, and the
  // scale mode is already stored.
  storeName(env, self, offset::sprax_display_GraphicsStroke_p__scaleMode, scaleMode, kScaleModes, "scaleMode");
  storeName(env, self, offset::sprax_display_GraphicsStroke_p__caps, caps, kCaps, "caps");
  storeName(env, self, offset::sprax_display_GraphicsStroke_p__joints, joints, kJoints, "joints");
  zemplar::aotStoreSlotNum(env, slotAt<void>(self, offset::sprax_display_GraphicsStroke_miterLimit), self, miterLimit);
  // Taken as any object or null. Its kind matters only when the stroke is drawn: beginStrokeObject
  // turns the line off for null and ignores a fill class it does not know.
  zemplar::aotStoreSlotObj(env, slotAt<void>(self, offset::sprax_display_GraphicsStroke_fill), self, fill);
}

String* sprax_display_GraphicsStroke::get_scaleMode(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  return loadName(env, self, offset::sprax_display_GraphicsStroke_p__scaleMode);
}

void sprax_display_GraphicsStroke::set_scaleMode(MethodEnv* env, ScriptObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  // "none" is valid here and for caps, but not for joints; the set passed in makes the difference,
  // not the slot.
  storeName(env, self, offset::sprax_display_GraphicsStroke_p__scaleMode, value, kScaleModes, "scaleMode");
}

String* sprax_display_GraphicsStroke::get_caps(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  return loadName(env, self, offset::sprax_display_GraphicsStroke_p__caps);
}

void sprax_display_GraphicsStroke::set_caps(MethodEnv* env, ScriptObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  // Takes "none", "round" or "square"; null is refused, although lineStyle itself is called with
  // null caps when the line is turned off.
  storeName(env, self, offset::sprax_display_GraphicsStroke_p__caps, value, kCaps, "caps");
}

String* sprax_display_GraphicsStroke::get_joints(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  return loadName(env, self, offset::sprax_display_GraphicsStroke_p__joints);
}

void sprax_display_GraphicsStroke::set_joints(MethodEnv* env, ScriptObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  // Takes "bevel", "miter" or "round". The miter limit is a separate slot and stays as it is when
  // the joint style changes.
  storeName(env, self, offset::sprax_display_GraphicsStroke_p__joints, value, kJoints, "joints");
}

}  // namespace aot::player
