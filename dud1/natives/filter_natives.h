// dud1/natives/filter_natives.h: the filter classes of the older model:
// drop shadow (1101, kind 28), blur (1102, kind 29), glow (1103, kind 30),
// bevel (1107, kind 31), gradient glow and gradient bevel (1108, kinds 32
// and 33) and convolution (1109, kind 34). Each object carries the filter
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
