// older/natives/filter_natives.h: the filter classes of the older model:
// drop shadow (1101, kind 28), blur (1102, kind 29), glow (1103, kind 30),
// bevel (1107, kind 31), gradient glow and gradient bevel (1108, kinds 32
// and 33), convolution (1109, kind 34), colour matrix (1110, kind 35) and
// displacement map (1111, kind 36), and the clone of any of them (1112). Each object carries the filter
// engine's own record (render/filters) as its native data, so a filter list
// built by script is rendered without copying; these dispatchers make the
// record and read and write its fields with the clamps of each property.
// Index 0 constructs (only under "new"; 1108 makes a gradient bevel under
// index 1000); the other indexes are getter and setter pairs in each
// class's order. Wrong receivers do nothing and leave the result undefined;
// a setter without an argument keeps the value. Player thread only.
#pragma once

struct NativeCallInfo;

void dropShadowFilterNative(NativeCallInfo& call);
void blurFilterNative(NativeCallInfo& call);
void glowFilterNative(NativeCallInfo& call);
void bevelFilterNative(NativeCallInfo& call);
void gradientFilterNative(NativeCallInfo& call);
void convolutionFilterNative(NativeCallInfo& call);
void colorMatrixFilterNative(NativeCallInfo& call);
void displacementMapFilterNative(NativeCallInfo& call);
// Method 1: a new object of the receiver's kind, "__proto__" and a copy of
// its filter.
void filterCloneNative(NativeCallInfo& call);
