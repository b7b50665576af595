// platform/ios/player/zr_player_configuration.cpp: the player
// configuration's answers.
#include "platform/ios/player/zr_player_configuration.h"

#include "platform/host/user_defaults.h"
#include "platform/ios/app/zr_app_descriptor.h"

// Turns the active application descriptor and two user defaults into plain setup values; the
// overload without arguments only picks the active descriptor, so the render mode rule stands in
// one place and can be applied to any descriptor.
std::int32_t ZRPlayerConfiguration::renderingEngineType() {
  return renderingEngineType(ZRAppDescriptor::activeDescriptor());
}

// Case matters: "GPU" is not "gpu".
std::int32_t ZRPlayerConfiguration::renderingEngineType(ZRAppDescriptor& descriptor) {
  return descriptor.renderMode() == "gpu" ? 2 : 1;
}

bool ZRPlayerConfiguration::isCoreSurfaceEnabled() {
  return UserDefaults::loadStandard().boolForKey(kCoreSurfaceEnabledKey);
}

bool ZRPlayerConfiguration::isAccelerometerMuted() {
  return UserDefaults::loadStandard().boolForKey(kAccelerometerMutedKey);
}
