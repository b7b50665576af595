// older/natives/change_case_natives.h: native class 102 of the older model:
// the letter case of `this` as text, method 0 upper case, any other lower
// case. Only ASCII letters change; multi-byte characters (UTF-8 for SWF 6
// and later, the system code page's double-byte characters before) are
// passed over whole.
#pragma once

#include <cstdint>

struct NativeCallInfo;

void changeCaseNative(NativeCallInfo& call);

// Folds the NUL-terminated text in place: upper case when upper, else lower
// case, for the SWF version's encoding. A sequence that the terminator cuts
// short ends the walk at the terminator.
void foldTextCase(char* text, bool upper, std::int32_t swfVersion);
