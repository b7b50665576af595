// older/natives/color_transform_natives.h: native class 1105, the colour
// transform value class of the older model. Its object (kind 37) carries
// eight doubles as native data, in the order red multiplier, red offset,
// green, blue, alpha; other natives read them through
// CorePlayer::getColorTransformData. Values are stored unclamped (NaN and
// infinities included). Player thread only.
#pragma once

struct NativeCallInfo;

// The record's fields, in the order of the native data.
enum ColorTransformField : int {
  kRedMultiplier = 0, kRedOffset, kGreenMultiplier, kGreenOffset,
  kBlueMultiplier, kBlueOffset, kAlphaMultiplier, kAlphaOffset,
};

// Dispatcher of class 1105: 0 constructor, 1 concat, 101 to 116 the
// getter/setter pairs of the eight numbers, 117/118 the packed colour.
// Wrong receivers and other indexes leave the result undefined.
void colorTransformNative(NativeCallInfo& call);
