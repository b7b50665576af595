// older/natives/color_transform_natives.cpp
#include "older/natives/color_transform_natives.h"

#include <cstdint>

#include "older/natives/clip_conversions.h"
#include "older/natives/native_data_destructors.h"
#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"

namespace {

constexpr int kTransformFieldCount = 8;
constexpr double kTransformIdentity[kTransformFieldCount] = {1, 0, 1, 0, 1, 0, 1, 0};

double* transformRecordOf(ScriptObjectBase* object) {
  if (object == nullptr || object->m_nativeKind != ScriptObjectBase::kKindColorTransform) return nullptr;
  return static_cast<double*>(object->nativeData());
}

// The field of a getter or setter index (101 to 116): pairs in the order
// alpha, red, green, blue multiplier, then alpha, red, green, blue offset.
int transformFieldOfAccessor(std::int32_t index) {
  static constexpr int kFields[] = {kAlphaMultiplier, kRedMultiplier, kGreenMultiplier, kBlueMultiplier,
                                    kAlphaOffset,     kRedOffset,     kGreenOffset,     kBlueOffset};
  return kFields[(index - 101) / 2];
}

bool holdsOtherNativeData(const ScriptObjectBase* object) {
  return object->nativeData() != nullptr && object->m_nativeKind != ScriptObjectBase::kKindColorTransform;
}

// The constructor: every argument is converted before the record is made
// and attached, so a valueOf that re-enters and constructs on the same
// receiver never leaves a freed record behind.
void transformConstruct(CorePlayer& player, NativeCallInfo& call, ScriptObjectBase* self) {
  if (call.isConstruct == 0) return;
  // An object carrying another class's native data keeps it: replacing it
  // would skip that class's destructor.
  if (holdsOtherNativeData(self)) return;
  double values[kTransformFieldCount];
  for (int i = 0; i < kTransformFieldCount; ++i) values[i] = kTransformIdentity[i];
  if (call.argc >= 8) {
    // Arguments: red, green, blue, alpha multiplier, then the offsets,
    // converted in argument order.
    for (int i = 0; i < 8; ++i) values[2 * (i % 4) + i / 4] = clipNumberArgument(player, call.argv[i]);
  } else if (call.argc == 1) {
    double copied[kTransformFieldCount];
    if (player.getColorTransformData(call.argv[0].unwrapped(), copied))
      for (int i = 0; i < kTransformFieldCount; ++i) values[i] = copied[i];
  }
  auto* record = static_cast<double*>(Vxgc::systemAlloc(sizeof(double) * kTransformFieldCount, Vxgc::kCanFail));
  if (record == nullptr) return;
  for (int i = 0; i < kTransformFieldCount; ++i) record[i] = values[i];
  // The conversions may have attached another class's data meanwhile.
  if (holdsOtherNativeData(self)) {
    Vxgc::systemFree(record);
    return;
  }
  // A record attached earlier (a second construction on one object) dies
  // with its destructor before the new one takes its place.
  if (void* old = self->nativeData(); old != nullptr && self->m_nativeKind == ScriptObjectBase::kKindColorTransform) {
    self->setNativeData(nullptr, nullptr);
    Vxgc::systemFree(old);
  }
  self->m_nativeKind = ScriptObjectBase::kKindColorTransform;
  self->setNativeData(record, &freeNativeDataBlock);
}

// The other transform is copied first: concatenating a transform with
// itself reads its old values.
void transformConcat(CorePlayer& player, NativeCallInfo& call, double* record) {
  if (call.argc < 1) return;
  double other[kTransformFieldCount];
  for (int i = 0; i < kTransformFieldCount; ++i) other[i] = kTransformIdentity[i];
  if (!player.getColorTransformData(call.argv[0].unwrapped(), other)) return;
  for (int channel : {3, 0, 1, 2}) {
    const int m = 2 * channel;
    record[m + 1] = record[m + 1] + record[m] * other[m + 1];
    record[m] = record[m] * other[m];
  }
}

std::int32_t transformPackedColor(const double* record) {
  const std::uint32_t red = std::uint32_t(vmpi::armToInt32(record[kRedOffset]));
  const std::uint32_t green = std::uint32_t(vmpi::armToInt32(record[kGreenOffset]));
  const std::uint32_t blue = std::uint32_t(vmpi::armToInt32(record[kBlueOffset]));
  return std::int32_t(red << 16 | green << 8 | blue);
}

}  // namespace

void colorTransformNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  ScriptObjectBase* self = call.thisObject;
  if (player == nullptr || self == nullptr) return;
  const std::int32_t index = call.methodIndex;
  if (index == 0) return transformConstruct(*player, call, self);
  if (transformRecordOf(self) == nullptr) return;
  if (index == 1) return transformConcat(*player, call, transformRecordOf(self));
  if (index >= 101 && index <= 116) {
    const int field = transformFieldOfAccessor(index);
    if (index % 2 == 1) return call.result.setDouble(transformRecordOf(self)[field], *player);
    if (call.argc < 1) return;
    const double value = clipNumberArgument(*player, call.argv[0]);
    // The conversion may have run script that replaced the record.
    if (double* record = transformRecordOf(self)) record[field] = value;
    return;
  }
  if (index == 117) return call.result.setDouble(transformPackedColor(transformRecordOf(self)), *player);
  if (index == 118 && call.argc >= 1) {
    const std::uint32_t color = std::uint32_t(clipIntegerArgument(*player, call.argv[0]));
    double* record = transformRecordOf(self);
    if (record == nullptr) return;
    record[kRedMultiplier] = record[kGreenMultiplier] = record[kBlueMultiplier] = 0.0;
    record[kRedOffset] = double(color >> 16 & 0xFF);
    record[kGreenOffset] = double(color >> 8 & 0xFF);
    record[kBlueOffset] = double(color & 0xFF);
  }
}
