// text/quillet/core/core_context.h: the handle every distance-field core
// operation takes first, and the 16-bit float format in which outline path
// data keeps its alignment-zone values. The context only carries the client
// pointer that font analysis hands back to its outline callbacks; the core
// keeps no other state.
#pragma once
#include <cstdint>

namespace quillet {

struct CoreContext {
  void* client;  // opaque to the core; null for the renderer's own context
};

// A new context holding client, from Vxgc::systemAlloc without flags (which
// aborts the operation rather than return null when memory runs out).
CoreContext* createCoreContext(void* client);
// Frees a context of createCoreContext; null is ignored.
void destroyCoreContext(CoreContext* context);
// The client pointer; null for a null context.
void* getCoreContextClient(const CoreContext* context);

// Statuses of packHintValue.
enum : int {
  kHintPacked = 0,     // out written (zero, negative zero and subnormals pack to 0)
  kHintTooSmall = -1,  // below 2^-17: out set to 0
  kHintTooLarge = 1,   // 2^15 or more, infinities and NaNs: out left unchanged
};

// Packed hint value, 16 bits: bit 15 sign, bits 14-10 the float's biased
// exponent minus 110, bit 9 the leading one, bits 8-0 the next nine fraction
// bits, truncated. 0x0000 is zero; magnitudes run from 2^-17 to just below
// 2^15 (32767.0 packs to 0x7FFF, which unpacks to 32736.0).
int packHintValue(float value, std::uint16_t& out);
// The float of a packed value; +0.0 when its low ten bits are 0, whatever the
// sign bit says.
float unpackHintValue(std::uint16_t packed);

}  // namespace quillet
