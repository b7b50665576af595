// older/natives/global_conversion_natives.h: native class 100 of the older
// model, the global functions that turn text into other text or numbers:
// escape, unescape, parseInt, parseFloat, the debugger notification and the
// XML entity escape.
#pragma once

#include <cstdint>

#include "player/core/script_object_base.h"

inline constexpr std::uint32_t kGlobalConversionClassId = 100;

void globalConversionNative(NativeCallInfo& call);
