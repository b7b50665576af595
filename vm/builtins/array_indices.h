// vm/builtins/array_indices.h: the indices of an Array that hold an element,
// for the natives that would otherwise step through every index of a range:
// a sparse Array's length may be 2^32 - 1 while it holds a handful of
// elements, and slice, splice and sort then visit only what exists.
#pragma once

#include <cstdint>
#include <vector>

namespace zemplar {

class ScriptObject;

// True when a walk over [from, to) of the object should visit only the
// indices that hold a property: the object is an Array and the range is
// large and much larger than the number of such indices. Then `out` holds
// those indices of the range, ascending and distinct: the Array's own
// elements and the indexed properties of the objects on its prototype chain
// (which reads of the missing indices would find). False (and `out` empty)
// when stepping through the range costs no more than that.
[[nodiscard]] bool existingIndices(ScriptObject* object, std::uint32_t from, std::uint32_t to,
                                   std::vector<std::uint32_t>& out);

}  // namespace zemplar
