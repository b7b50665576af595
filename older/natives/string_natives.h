// older/natives/string_natives.h: the dispatcher of the older model's string
// class (native class 251): the constructor and valueOf, toString, the case
// mappings, charAt, charCodeAt, concat, indexOf, lastIndexOf, slice,
// substring, split, substr and fromCharCode over UTF-16 code units. split,
// charCodeAt on an empty string and fromCharCode keep the rules of SWF 5
// and older for such content.
#pragma once

#include "player/core/script_object_base.h"

void stringNative(NativeCallInfo& call);
