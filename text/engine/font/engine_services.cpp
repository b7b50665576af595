// text/engine/font/engine_services.cpp: the error word, zeroed allocation and
// saturating fixed-point arithmetic of the engines.
#include "text/engine/font/engine_services.h"

#include <cstdlib>
#include <cstring>

void engineSetError(VQT_Error* err, VQT_Error code) {
  if (err != nullptr && *err == 0) *err = code;
}

void* engineAllocZeroed(VQT_Memory_* memory, VQT_Error* err, std::size_t size, std::int32_t module) {
  void* block = memory != nullptr && memory->alloc != nullptr ? memory->alloc(memory, size) : nullptr;
  if (block == nullptr) {
    engineFail(err, kEngineOutOfMemory, module, 1);
    return nullptr;
  }
  std::memset(block, 0, size);
  return block;
}

namespace {

std::int32_t saturate(std::int64_t v) {
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFFLL - 1) return static_cast<std::int32_t>(0x80000000u);
  return static_cast<std::int32_t>(v);
}

// n / d rounded to nearest with halves toward positive infinity; d nonzero.
// Every caller's numerator is a product of two 32-bit values (or a 32-bit
// value times 2^16), so magnitudes stay below 2^63 and 64-bit arithmetic
// is exact.
std::int32_t roundedDivide(std::int64_t n, std::int64_t d) {
  const bool negative = (n < 0) != (d < 0);
  const std::uint64_t an = n < 0 ? 0 - std::uint64_t(n) : std::uint64_t(n);
  const std::uint64_t ad = d < 0 ? 0 - std::uint64_t(d) : std::uint64_t(d);
  const std::uint64_t q = negative ? (an + (ad - 1) / 2) / ad : (an + ad / 2) / ad;
  if (!negative) return q > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(q);
  if (q > 0x80000000u) return static_cast<std::int32_t>(0x80000000u);
  return static_cast<std::int32_t>(0 - static_cast<std::uint32_t>(q));
}

std::int32_t signSaturated(bool negative) {
  return negative ? static_cast<std::int32_t>(0x80000000u) : 0x7FFFFFFF;
}

}  // namespace

std::int32_t fixMul(std::int32_t a, std::int32_t b) {
  return saturate((std::int64_t{a} * b + 0x8000) >> 16);
}

std::int32_t fixDiv(std::int32_t a, std::int32_t b) {
  if (b == 0) return signSaturated(a < 0);
  return roundedDivide(std::int64_t{a} * 65536, b);
}

std::int32_t fixMul11(std::int32_t a, std::int32_t b) {
  return saturate((std::int64_t{a} * b + 0x400) >> 11);
}

std::int32_t fixDiv11(std::int32_t a, std::int32_t b) {
  if (b == 0) return signSaturated(a < 0);
  return roundedDivide(std::int64_t{a} * 2048, b);
}

std::int32_t fixMulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  const std::int64_t product = std::int64_t{a} * b;
  if (c == 0) return signSaturated(product < 0);
  return roundedDivide(product, c);
}

std::int32_t emFractionToUnits(std::int32_t unitsPerEm, std::int32_t k) {
  return static_cast<std::int32_t>((std::int64_t{fixMul11(unitsPerEm * 2048, k)} + 1024) >> 11);
}
