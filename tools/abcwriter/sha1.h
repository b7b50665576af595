// tools/abcwriter/sha1.h: SHA-1 (FIPS 180-4) of a byte string. It gives the
// digest that names a precompiled block; the runtime only compares the 20 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace abc {

using Sha1Digest = std::array<std::uint8_t, 20>;

Sha1Digest sha1(std::span<const std::uint8_t> data);

}  // namespace abc
