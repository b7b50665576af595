// older/natives/clip_conversions.cpp
#include "older/natives/clip_conversions.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "older/object/script_object.h"
#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/display/player_display_properties.h"
#include "player/display/s_object.h"
#include "player/display/script_paths.h"
#include "player/swf/script_thread.h"

namespace {

// The own member of the object by name (no prototype chain), or null.
ScriptSlot* ownMember(ScriptObjectBase* object, const char* name) {
  // An object that is not a ScriptObject counts as having no members, so the readers below fail on
  // it just as on a missing name.
  auto* model = dynamic_cast<ScriptObject*>(object);
  return model != nullptr ? model->findSlotByName(name) : nullptr;
}

// The value at a dotted path ("sprax.geom.Rectangle") from the calling
// timeline: the first name as a variable, the rest as members.
bool lookupDottedPath(CorePlayer& player, ScriptThread* thread, const char* path, ScriptAtom& out) {
  const char* dot = std::strchr(path, '.');
  std::string first = dot != nullptr ? std::string(path, dot) : std::string(path);
  ScriptAtom name;
  player.newStringAtom(name, first.c_str());
  if (!player.getVariable(thread, name, out, nullptr, 0)) return false;
  // dot marks the separator before the next name: "sprax.geom.Rectangle" reads sprax as the
  // variable, then geom, then Rectangle, where dot becomes null and the loop ends. A step that
  // holds no object fails the lookup and leaves out at that intermediate value, so callers use out
  // only after true.
  while (dot != nullptr) {
    const char* start = dot + 1;
    dot = std::strchr(start, '.');
    const std::string member = dot != nullptr ? std::string(start, dot) : std::string(start);
    ScriptObjectBase* object = out.unwrapped().referencedObject();
    if (object == nullptr) return false;
    ScriptAtom next;
    if (!player.getMemberByName(object, member.c_str(), next, 0, nullptr)) return false;
    out = next;
  }
  return true;
}

void constructGeometryObject(NativeCallInfo& call, const char* classPath, const double* numbers, std::int32_t count) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  // Room for eight arguments, which the colour transform fills completely; count must not go above
  // that.
  ScriptAtom args[8];
  for (std::int32_t i = 0; i < count; ++i) args[i].setDouble(numbers[i], *player);
  newScriptObjectOfClass(call, classPath, args, count);
}

}  // namespace

ArgumentText::ArgumentText(CorePlayer& player, const ScriptAtom& value) : m_text(player.toStringValue(value)) {}
ArgumentText::~ArgumentText() { Vxgc::systemFree(m_text); }

void newScriptObjectOfClass(NativeCallInfo& call, const char* classPath, const ScriptAtom* args, std::int32_t count) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  ScriptAtom classValue;
  if (!lookupDottedPath(*player, call.thread, classPath, classValue)) return;
  ScriptObjectBase* classObject = classValue.unwrapped().object();
  if (classObject == nullptr) return;
  // Pushed from last to first, so the first argument ends on top of the stack. The class is
  // checked before this, so the early returns leave nothing pushed.
  for (std::int32_t i = count - 1; i >= 0; --i) player->pushScriptArgument(args[i]);
  player->callFunctionAndNotify(nullptr, call.thread, nullptr, count, true, classObject);
  // Takes the constructed object off the stack, which the call's result then holds.
  call.result = player->stack().pop();
}

// The inline caller tests only the value's own tag, so a number behind a wrapper arrives here; it
// is unwrapped and tested again before the general conversion, which may run script.
double clipNumberArgumentSlow(CorePlayer& player, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() == ScriptAtom::kInt) return v.intValue();
  if (v.kind() == ScriptAtom::kNumber) return v.doubleValue();
  return player.toNumber(v, false);
}

std::int32_t clipIntegerArgument(CorePlayer& player, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() == ScriptAtom::kInt) return v.intValue();
  // Numbers beyond the signed range wrap instead of saturating: 4294967295 comes out as -1.
  return std::int32_t(doubleToUInt32(clipNumberArgument(player, v)));
}

CorePlayer* callPlayer(const NativeCallInfo& call) {
  return call.player != nullptr ? call.player->corePlayer() : nullptr;
}

ScriptAtom callThisValue(const NativeCallInfo& call) {
  ScriptAtom v;
  if (call.thisObject != nullptr) v.setObject(call.thisObject);
  return v;
}

ScriptThread* findTargetFromValue(NativeCallInfo& call, const ScriptAtom& value) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return nullptr;
  // The conversion to text can run script, so the target is looked up only after it, against the
  // clips that exist by then.
  ArgumentText path(*player, value);
  return playerFindTargetChecked(*player, call.thread, path.get(), player->m_currentSecurityContext);
}

bool readMatrixObject(CorePlayer& player, const ScriptAtom& value, MATRIX& out) {
  ScriptObjectBase* object = value.unwrapped().object();
  if (object == nullptr) return false;
  static constexpr const char* kNames[] = {"a", "b", "c", "d", "tx", "ty"};
  // Values gather here first, so a member missing halfway leaves out untouched. Each slot is
  // looked up only in its own turn, because converting the previous value may run script that
  // changes the object's slots.
  double v[6] = {};
  for (int i = 0; i < 6; ++i) {
    ScriptSlot* slot = ownMember(object, kNames[i]);
    if (slot == nullptr) return false;
    v[i] = clipNumberArgument(player, slot->m_value.get());
  }
  matrixSetIdentity(out, player.usesSwf8Rules());
  matrixSetValues(out, v[0], v[1], v[2], v[3], pixelsToTwips(v[4]), pixelsToTwips(v[5]));
  return true;
}

bool readScriptRectangle(CorePlayer& player, const ScriptAtom& value, SRECT& out) {
  ScriptObjectBase* object = value.unwrapped().object();
  if (object == nullptr) return false;
  static constexpr const char* kNames[] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    ScriptSlot* slot = ownMember(object, kNames[i]);
    if (slot == nullptr) return false;
    const double v = clipNumberArgument(player, slot->m_value.get());
    // NaN is caught before the conversion and counts as 0.
    const auto whole = [](double d) { return std::isnan(d) ? 0 : vmpi::armToInt32(d); };
    switch (i) {
      case 0: out.xmin = whole(v); break;
      case 1: out.ymin = whole(v); break;
      // The edge is the untruncated width plus the already truncated xmin, cut once: x 1.7 and
      // width 2.5 give xmin 1 and xmax 3. This is why x and y must be read before width and
      // height.
      case 2: out.xmax = whole(v + out.xmin); break;
      default: out.ymax = whole(v + out.ymin); break;
    }
  }
  return true;
}

ColorTransform colorTransformFromNumbers(const double v[8]) {
  // Saturating at the term's range: a wrapped value would turn a large
  // multiplier or offset negative.
  const auto term = [](double d) { return saturatedColorTerm(vmpi::armToInt32(d)); };
  ColorTransform cx;
  // Multipliers are in 1/256 steps: 0.5 becomes 128 and 1.0 becomes 256, while 200 would be 51200
  // and stops at 32767.
  cx.ra = term(v[0] * 256.0);
  cx.rb = term(v[1]);
  cx.ga = term(v[2] * 256.0);
  cx.gb = term(v[3]);
  cx.ba = term(v[4] * 256.0);
  cx.bb = term(v[5]);
  cx.aa = term(v[6] * 256.0);
  cx.ab = term(v[7]);
  // The flags derive from the terms, so this follows the last of them.
  cx.updateFlags();
  return cx;
}

bool parseBlendMode(CorePlayer& player, const ScriptAtom& value, std::uint8_t& code) {
  const ScriptAtom v = value.unwrapped();
  if (v.isUndefined() || v.isNull()) {
    code = SObjectExtra::kBlendNormal;
    return true;
  }
  if (isNumericValue(v)) {
    const double d = clipNumberArgument(player, v);
    // The negated test sends NaN to 0 together with zero and the negatives, which the range check
    // below then refuses.
    const std::uint32_t n = !(d > 0) ? 0 : vmpi::armToUint32(d);
    // Only the low byte is judged: 257 becomes 1 and is accepted, 300 becomes 44 and is refused.
    const std::uint32_t low = n & 0xFF;
    if (low < 1 || low > 15) return false;
    code = std::uint8_t(low);
    return true;
  }
  if (v.stringRep() == nullptr) return false;
  SpraxString text;
  player.toSpraxString(v, text);
  const char* name = text.c_str() != nullptr ? text.c_str() : "";
  // Mode numbers run upward from 0 until the name table answers null, so the matching index is
  // itself the code.
  for (std::uint32_t mode = 0; blendModeName(mode) != nullptr; ++mode) {
    if (std::strcmp(blendModeName(mode), name) == 0) {
      code = std::uint8_t(mode);
      return true;
    }
  }
  return false;
}

void newNumberArrayFromFloats(ScriptAtom& out, CorePlayer& player, const float* values, std::int32_t count) {
  // Cleared first, so a failed array creation leaves undefined and not the caller's old value.
  out = ScriptAtom();
  out.setNewArray(player);
  ScriptObjectBase* array = out.object();
  if (array == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) {
    ScriptAtom element;
    element.setDouble(double(values[i]), player);
    array->appendElement(element);
  }
}

bool readScriptPoint(CorePlayer& player, const ScriptAtom& value, SPOINT& out) {
  ScriptObjectBase* object = value.unwrapped().object();
  if (object == nullptr) return false;
  ScriptSlot* x = ownMember(object, "x");
  // y is checked before x is converted, so an incomplete point runs none of the script a
  // conversion could start.
  if (x == nullptr || ownMember(object, "y") == nullptr) return false;
  const auto whole = [](double d) { return std::isnan(d) ? 0 : vmpi::armToInt32(d); };
  // The conversion of x may run script that removes y: it is looked up
  // again afterwards.
  const std::int32_t px = whole(clipNumberArgument(player, x->m_value.get()));
  ScriptSlot* y = ownMember(object, "y");
  if (y == nullptr) return false;
  // Written only when both coordinates are known, which keeps out untouched on every failure.
  out = {px, whole(clipNumberArgument(player, y->m_value.get()))};
  return true;
}

bool hasOwnMember(const ScriptAtom& value, const char* name) {
  ScriptObjectBase* object = value.unwrapped().object();
  return object != nullptr && ownMember(object, name) != nullptr;
}

bool readScriptMatrix(CorePlayer& player, const ScriptAtom& value, MATRIX& out, std::int32_t factor) {
  MATRIX m;
  if (!readMatrixObject(player, value, m)) return false;
  const double f = factor;
  // m already holds tx and ty in twips. With factor 20 the matrix comes out unchanged; with factor
  // 1 a scale of 1 becomes 0.05 and a tx of 10 pixels, 200 twips, becomes 10. The translation
  // product wraps at 32 bits before it is divided.
  matrixSetValues(out, matrixGetA(m) * f / 20.0, matrixGetB(m) * f / 20.0, matrixGetC(m) * f / 20.0,
                  matrixGetD(m) * f / 20.0, vmpi::armDiv(wrapMul(m.tx, factor), 20),
                  vmpi::armDiv(wrapMul(m.ty, factor), 20));
  return true;
}

void newScriptRectangle(NativeCallInfo& call, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height) {
  const double args[] = {double(x), double(y), double(width), double(height)};
  constructGeometryObject(call, "sprax.geom.Rectangle", args, 4);
}

void newScriptMatrix(NativeCallInfo& call, const MATRIX& m) {
  // Dividing by 20.0 keeps fractions of a pixel: 205 twips give 10.25.
  const double args[] = {matrixGetA(m), matrixGetB(m), matrixGetC(m), matrixGetD(m), m.tx / 20.0, m.ty / 20.0};
  constructGeometryObject(call, "sprax.geom.Matrix", args, 6);
}

void newScriptColorTransform(NativeCallInfo& call, const ColorTransform& cx) {
  // The constructor takes the four multipliers first and then the four offsets, unlike
  // colorTransformFromNumbers, which reads them as alternating pairs.
  const double args[] = {cx.ra / 256.0,   cx.ga / 256.0,   cx.ba / 256.0,   cx.aa / 256.0,
                         double(cx.rb), double(cx.gb), double(cx.bb), double(cx.ab)};
  constructGeometryObject(call, "sprax.geom.ColorTransform", args, 8);
}

// Resolves both clips, measures the receiver under an identity matrix, maps the box into the
// target's space if that is another clip, and builds the result object last. A path that names no
// clip leaves the result as it was.
void newClipBoundsObject(NativeCallInfo& call, bool boundsFlag) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  // Both paths are made before either is resolved: a toString of the
  // argument may remove the receiver's clip.
  ArgumentText sourcePath(*player, callThisValue(call));
  const std::optional<ArgumentText> targetPath =
      call.argc >= 1 ? std::make_optional<ArgumentText>(*player, call.argv[0]) : std::nullopt;
  ScriptThread* source =
      playerFindTargetChecked(*player, call.thread, sourcePath.get(), player->m_currentSecurityContext);
  ScriptThread* target =
      targetPath ? playerFindTargetChecked(*player, call.thread, targetPath->get(), player->m_currentSecurityContext)
                 : source;
  if (source == nullptr || target == nullptr) return;
  SObject* object = source->rootObject();
  if (object == nullptr) return;
  // The bounds in the clip's own coordinates: its matrix is identity for
  // the walk and restored after.
  const MATRIX saved = object->m_matrix;
  matrixSetIdentity(object->m_matrix, player->usesSwf8Rules());
  SRECT bounds;
  object->getBoundsInWorld(bounds, false, boundsFlag);
  object->m_matrix = saved;
  // An empty box has no corners worth mapping and is reported as it stands.
  if (target != source && !rectIsEmpty(bounds)) {
    SObject* into = target->rootObject();
    SRECT mapped;
    rectSetEmpty(mapped);
    // All four corners are mapped, since under rotation any of them can become an extreme. The
    // result is the upright box around them: a square of 100 twips turned by 45 degrees gives one
    // about 141 wide.
    for (std::int32_t corner = 0; corner < 4; ++corner) {
      SPOINT p;
      rectGetPoint(bounds, corner, p);
      playerLocalToGlobal(*player, object, p, false);
      playerGlobalToLocal(*player, into, p, false);
      rectUnionPoint(p, mapped);
    }
    bounds = mapped;
  }
  call.result.setNewObject(*player);
  ScriptObjectBase* result = call.result.object();
  if (result == nullptr) return;
  const std::int32_t values[] = {bounds.xmin, bounds.xmax, bounds.ymin, bounds.ymax};
  static constexpr const char* kNames[] = {"xMin", "xMax", "yMin", "yMax"};
  // values and kNames are paired by index, so their orders must change together. 210 twips are
  // stored as 10.5.
  for (int i = 0; i < 4; ++i) {
    ScriptAtom v;
    v.setDouble(values[i] / 20.0, *player);
    result->setMember(player->names().constant(kNames[i]), v, 0);
  }
}

SObject* valueToDisplayObject(NativeCallInfo& call, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() == ScriptAtom::kClip) {
    ScriptThread* thread = v.getThread();
    return thread != nullptr ? thread->rootObject() : nullptr;
  }
  // Only strings are taken as paths; numbers and other objects answer null without being
  // converted, so no script runs for them.
  if (v.stringRep() == nullptr) return nullptr;
  ScriptThread* thread = findTargetFromValue(call, v);
  return thread != nullptr ? thread->rootObject() : nullptr;
}

double parseIntWithRadix(const char* text, std::int32_t radix) {
  if (text == nullptr || radix < 2 || radix > 36) return std::nan("");
  while (*text == '\t' || *text == ' ' || *text == '\r' || *text == '\n') ++text;
  bool negative = false;
  // One sign at most is consumed, so a second one stops the digit loop and gives NaN.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  double value = 0;
  bool any = false;
  for (;; ++text) {
    const char c = *text;
    std::int32_t digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
    else break;
    // The first character that is no digit of the radix ends the number without an error: "12z" in
    // radix 10 gives 12, and "19" in radix 8 gives 1.
    if (digit >= radix) break;
    // Summed as a double, so long input loses precision beyond 2 to the 53rd instead of wrapping
    // like an integer.
    value = value * radix + digit;
    any = true;
  }
  // Tells an empty or sign-only text, which is NaN, from a real zero.
  if (!any) return std::nan("");
  return negative ? -value : value;
}
