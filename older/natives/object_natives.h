// older/natives/object_natives.h: the dispatchers of the natives every object
// and function of the older model shares (class 101: watches, accessors,
// conversions, prototype tests, class registration, call and apply,
// broadcasting to listeners) and of the property flag and native binding
// classes (1: attribute bits of members; 4: members bound to native classes
// by name lists).
#pragma once

#include "player/core/script_object_base.h"

void objectNative(NativeCallInfo& call);
void propertyFlagsNative(NativeCallInfo& call);
void nativeBindingNative(NativeCallInfo& call);
