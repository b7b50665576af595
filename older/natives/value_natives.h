// older/natives/value_natives.h: the dispatchers of the older model's small
// value classes: the boolean wrapper (native class 107), the number wrapper
// (106), the maths functions (200) and the conversion functions (3: to
// string, number, boolean and object, and number to text in a radix). A
// wrapper keeps its primitive in the object's primitive value; called
// without construction, method 2 of a wrapper class is the plain conversion.
#pragma once

#include "player/core/script_object_base.h"

void booleanNative(NativeCallInfo& call);
void numberNative(NativeCallInfo& call);
void mathNative(NativeCallInfo& call);
void conversionNative(NativeCallInfo& call);
