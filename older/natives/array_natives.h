// older/natives/array_natives.h: the dispatcher of the older model's array
// class (native class 252): the constructor and push, pop, concat, shift,
// unshift, slice, join, splice, toString, sort, reverse and sortOn. The
// methods are generic: any object with a "length" and index-named members
// serves as an array. Sorting runs the engine of array_sort.h.
#pragma once

#include "player/core/script_object_base.h"

void arrayNative(NativeCallInfo& call);
