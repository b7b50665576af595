// older/natives/transform_natives.h: native class 1106, the transform object
// of a clip in the older model (kind 38). Its native data is the strong
// handle of the clip's script object, which belongs to that object; the
// methods read and write the clip's matrix and colour transform and report
// the concatenated matrix and colour transform and the pixel bounds, as new
// Matrix, ColorTransform and Rectangle objects. A handle that no longer
// resolves to a clip makes every method do nothing. Player thread only.
#pragma once

class SObject;
class ScriptAtom;
struct NativeCallInfo;

// 0 constructor (one clip reference), 101 to 109 the accessors.
void transformNative(NativeCallInfo& call);

// The display object of the clip a transform object was made for, found
// through its handle with the access check of the running code; null for
// any other value, or when the clip is gone or may not be reached.
[[nodiscard]] SObject* transformSourceClip(const ScriptAtom& value);
