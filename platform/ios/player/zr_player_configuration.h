// platform/ios/player/zr_player_configuration.h: ZRPlayerConfiguration,
// the answers the platform layer reads when it sets up the player, its view
// and its sensors: two fixed values, the rendering engine from the active
// application descriptor's render mode, and two Booleans of the standard
// user defaults, read afresh on every call. No instances, no state.
#pragma once

#include <cstdint>
#include <string>

class ZRAppDescriptor;

class ZRPlayerConfiguration {
 public:
  ZRPlayerConfiguration() = delete;

  static constexpr const char* kAccelerometerMutedKey = "QPIsAccelerometerMuted";
  static constexpr const char* kCoreSurfaceEnabledKey = "QPIsCoreSurfaceEnabled";

  [[nodiscard]] static std::int32_t displayQuality() { return 1; }
  [[nodiscard]] static std::int32_t pixelFormat() { return 8; }
  // 2 when the active descriptor's render mode is exactly "gpu", else 1.
  [[nodiscard]] static std::int32_t renderingEngineType();
  [[nodiscard]] static std::int32_t renderingEngineType(ZRAppDescriptor& descriptor);
  // A missing key reads false.
  [[nodiscard]] static bool isCoreSurfaceEnabled();
  [[nodiscard]] static bool isAccelerometerMuted();
};
