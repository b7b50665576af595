// older/natives/stage_natives.h: native classes 666 (the older model's
// Stage: scale mode, alignment, size, context menu, display state,
// full-screen source rectangle and size) and 13 (the input-method object,
// forwarding to the window's IMEHandler). They read and write the stage
// state of the display list of the call; this platform keeps the
// application in its normal display state. Player thread only.
#pragma once

struct NativeCallInfo;

// Dispatcher of class 666 (indexes 1 to 12 and 100 to 106).
void stageNative(NativeCallInfo& call);
// Dispatcher of class 13 (indexes 0 to 5).
void inputMethodNative(NativeCallInfo& call);
