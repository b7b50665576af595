// platform/host/shared_helpers.h: small helpers the renderer, the display
// list, the OpenGL ES canvas and the older script model share: bits per pixel
// of the pixel formats, the names of blend modes, the identity of the older
// script model's colour transform and powers of two for texture sizes. The
// texture-upload tracking wrappers are the renderer's (render/gpu).
#pragma once
#include <cstdint>

// Bits per pixel of pixel formats 0..10; 0 for any other format.
[[nodiscard]] std::int8_t pixelFormatBitDepth(int format);
// The name of blend modes 0..14 ("opaque", "normal", ... "hardlight"); null
// for 15 and any other number.
[[nodiscard]] const char* blendModeName(int mode);

// The older script model's floating-point colour transform: a multiplier and
// an offset for each of red, green, blue and alpha in turn.
struct ScriptColorTransform {
  double redMultiplier, redOffset;
  double greenMultiplier, greenOffset;
  double blueMultiplier, blueOffset;
  double alphaMultiplier, alphaOffset;

  void setIdentity();
};

// Destroys an object when there is one (the first argument is not used).
template <typename T>
void deleteIfPresent(const void* /*ignored*/, T* object) {
  delete object;
}

// The smallest power of two not below the value: 1 for 0 and 1, up to 2^31
// for values up to 2^31; 0 for a larger value, which has no 32-bit power of
// two (a doubling loop would never end).
[[nodiscard]] std::uint32_t nextPowerOfTwo(std::uint32_t value);
