// vm/builtins/vector_compiled.h: the rule by which the vector methods turn a
// caller's position or count into an index (the private clamp of every
// vector class): negative values count back from the bound, values beyond
// either end stick to it, fractions are dropped and NaN is 0.
#pragma once

#include <cstdint>

namespace zemplar {

[[nodiscard]] std::uint32_t vectorClamp(double value, std::uint32_t bound);

}  // namespace zemplar
