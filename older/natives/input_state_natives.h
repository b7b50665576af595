// older/natives/input_state_natives.h: native classes 800 (Key: the last
// key event, answered only to code that may access the content that
// received it), 600 (Selection: the focus of the calling timeline's stage
// and the selection of its focused text field) and 1021 (redraw-region
// outlines). They keep no state: everything is the player's and its
// display lists'. Player thread only.
#pragma once

struct NativeCallInfo;

// Class 800: 0 key code, 1 character code, 2 isDown, 3 isToggled,
// 4 isAccessible.
void keyNative(NativeCallInfo& call);
// Class 600: 0 begin, 1 end, 2 caret, 3 getFocus, 4 setFocus,
// 5 setSelection.
void selectionNative(NativeCallInfo& call);
// Class 1021: index 1 switches the outlines (flag, optional colour).
void redrawRegionsNative(NativeCallInfo& call);
