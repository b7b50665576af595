// text/quillet/core/core_context.cpp
#include "text/quillet/core/core_context.h"

#include <bit>

#include "gc/system_alloc.h"

namespace quillet {

namespace {

// Manages the handle that carries a caller's client pointer, and converts floats to and from a
// 16-bit form. The two conversions share one exponent bias and never touch the handle.
constexpr int kHintExponentBias = 110;  // the packed exponent field is the float's minus 110
constexpr int kHintExponentMax = kHintExponentBias + 31;

}  // namespace

CoreContext* createCoreContext(void* client) {
  auto* context = static_cast<CoreContext*>(Vxgc::systemAlloc(sizeof(CoreContext), 0));
  if (context == nullptr) return nullptr;
  context->client = client;
  return context;
}

void destroyCoreContext(CoreContext* context) {
  if (context != nullptr) Vxgc::systemFree(context);
}

void* getCoreContextClient(const CoreContext* context) {
  return context != nullptr ? context->client : nullptr;
}

int packHintValue(float value, std::uint16_t& out) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const int exponent = int(bits >> 23 & 0xFF);
  // Must precede the range check: exponent 0 is also below the bias, so a plain zero would
  // otherwise report kHintTooSmall.
  if (exponent == 0) {
    out = 0;
    return kHintPacked;
  }
  if (exponent < kHintExponentBias) {
    out = 0;
    return kHintTooSmall;
  }
  if (exponent > kHintExponentMax) return kHintTooLarge;
  // The 0x200 bit keeps 2^-17, whose exponent and fraction fields are both 0, distinct from zero:
  // it packs to 0x0200. For example, -1.5 has exponent 127 and gives 0xC700.
  out = std::uint16_t((bits >> 31) << 15 | std::uint32_t(exponent - kHintExponentBias) << 10 | 0x200 |
                      (bits & 0x7FFFFF) >> 14);
  return kHintPacked;
}

float unpackHintValue(std::uint16_t packed) {
  if ((packed & 0x3FF) == 0) return std::bit_cast<float>(0u);
  const std::uint32_t sign = std::uint32_t(packed >> 15) << 31;
  const std::uint32_t exponent = std::uint32_t((packed >> 10 & 31) + kHintExponentBias) << 23;
  // Drops bit 9, since a float's leading one is implicit.
  const std::uint32_t fraction = std::uint32_t(packed & 0x1FF) << 14;
  return std::bit_cast<float>(sign | exponent | fraction);
}

}  // namespace quillet
