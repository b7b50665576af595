// platform/host/locale_platform.cpp
#include "platform/host/locale_platform.h"

#include "platform/host/icu_locale_platform.h"

namespace {

LocalePlatform*& platformInForce() {
  static LocalePlatform* platform = nullptr;
  return platform;
}

}  // namespace

LocalePlatform& localePlatform() {
  if (LocalePlatform* platform = platformInForce()) return *platform;
  static IcuLocalePlatform icu;
  return icu;
}

ScopedLocalePlatform::ScopedLocalePlatform(LocalePlatform& platform) : previous(platformInForce()) {
  platformInForce() = &platform;
}

ScopedLocalePlatform::~ScopedLocalePlatform() { platformInForce() = previous; }
