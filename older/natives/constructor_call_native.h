// older/natives/constructor_call_native.h: native class 2 of the older model:
// whether the running function was called as a constructor (true only
// inside a function that `new` called; false for a plain call, for an
// action block and with no action context at all).
#pragma once

struct NativeCallInfo;

void constructorCallNative(NativeCallInfo& call);
