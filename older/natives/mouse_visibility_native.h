// older/natives/mouse_visibility_native.h: native class 5 of the older model,
// the pointer's visibility: method 0 shows it, method 1 hides it, and the
// result is 1 when it was shown before, 0 when it was hidden. Other method
// indices do nothing.
#pragma once

struct NativeCallInfo;

void mouseVisibilityNative(NativeCallInfo& call);
