// older/natives/text_snapshot_natives.h: the older model's TextSnapshot
// class (native class 1067): an object of kind 26 owning a snapshot of a
// clip's static text (player/display/text_snapshot.h) and the methods that
// count, read, search, hit-test and select it.
#pragma once

#include <cstdint>

#include "player/core/script_object_base.h"

inline constexpr std::uint32_t kTextSnapshotClassId = 1067;
inline constexpr std::uint8_t kKindTextSnapshot = 26;

void textSnapshotNative(NativeCallInfo& call);
