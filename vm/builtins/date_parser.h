// vm/builtins/date_parser.h: reading date strings, the forms Date.parse and
// the one-string Date constructor accept ("Thu Jan 1 00:00:00 GMT+0000 1970",
// "1/2/2003", "Jan 2, 2003 10:30 PM", ...). A single left-to-right pass over
// the units with one accumulator per field; nothing is allocated and every
// input ends in a time value or NaN.
//
// Numbers accumulate in 32 bits and wrap (a run of ten or more digits keeps
// the low 32 bits, as the device computes it). Milliseconds are never read.
// The result is not clipped. The String-taking form is
// DateClass::parseDateString.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/core/math_utils.h"

namespace zemplar {

// The time value of a date string, NaN when it is not understood.
[[nodiscard]] double parseDateUnits(Latin1Units text);
[[nodiscard]] double parseDateUnits(Utf16Units text);

// One word of a date string (units start .. start+length-1), case-sensitive:
// "AM"/"PM" adjust hours (rejected while hours are unset or above 12), a
// month name sets month, a day name and "GMT" are accepted and ignored, "UTC"
// sets the offset to 0. Words of one unit, of four or more, or holding a unit
// that is not an ASCII letter are rejected.
[[nodiscard]] bool matchDateWord(Latin1Units text, std::size_t start, std::size_t length,
                                 std::int32_t& hours, std::int32_t& month, double& offset);
[[nodiscard]] bool matchDateWord(Utf16Units text, std::size_t start, std::size_t length,
                                 std::int32_t& hours, std::int32_t& month, double& offset);

}  // namespace zemplar
