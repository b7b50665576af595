// older/natives/color_natives.h: native class 700, the older model's Color
// object. A plain object whose own member "target" names a clip; its
// methods read and write the colour transform of that clip's display
// object (8.8 multipliers, 16-bit offsets). Owns no data of its own.
// Player thread only.
#pragma once

struct NativeCallInfo;

// Dispatcher of class 700: 0 setColor, 1 setColorTransform, 2 getColor,
// 3 getColorTransform. A receiver whose target names no reachable clip
// leaves everything as it was and the result undefined.
void colorNative(NativeCallInfo& call);
