// api/text/text_constants.h: how the text natives compare an enumerated
// string argument with the player's interned constant strings (by
// identity after interning, so case-sensitive).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/core/dud_core.h"

namespace zemplar::text_api {

// The index of the name equal to the string; -1 for none.
template <std::size_t N>
[[nodiscard]] std::int32_t constantIndex(DudCore* core, String* value, const char* const (&names)[N]) {
  String* interned = core->internString(value);
  for (std::size_t i = 0; i < N; ++i)
    if (interned == core->internConstantString(names[i])) return std::int32_t(i);
  return -1;
}

}  // namespace zemplar::text_api
