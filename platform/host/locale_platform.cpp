// platform/host/locale_platform.cpp
#include "platform/host/locale_platform.h"

#include "platform/host/icu_locale_platform.h"

namespace {

LocalePlatform*& platformInForce() {
  static LocalePlatform* platform = nullptr;
  return platform;
}

// Each comparison goes through compareStrings with the locale and options.
class ForwardingComparator : public PlatformComparator {
 public:
  ForwardingComparator(LocalePlatform& platform, const PlatformLocale* locale, std::uint32_t options)
      : platform(platform), locale(locale), options(options) {}
  int compare(std::u16string_view a, std::u16string_view b) override {
    return platform.compareStrings(locale, options, a, b);
  }

 private:
  LocalePlatform& platform;
  const PlatformLocale* locale;
  std::uint32_t options;
};

}  // namespace

int PlatformComparator::compareTexts(const char16_t* a, std::int32_t lengthA, const char16_t* b,
                                     std::int32_t lengthB) {
  return compare(std::u16string_view(a, std::size_t(platformTextLength(a, lengthA))),
                 std::u16string_view(b, std::size_t(platformTextLength(b, lengthB))));
}

std::unique_ptr<PlatformComparator> LocalePlatform::createComparator(const PlatformLocale* locale,
                                                                     std::uint32_t options) {
  return std::make_unique<ForwardingComparator>(*this, locale, options);
}

LocalePlatform& localePlatform() {
  if (LocalePlatform* platform = platformInForce()) return *platform;
  static IcuLocalePlatform icu;
  return icu;
}

ScopedLocalePlatform::ScopedLocalePlatform(LocalePlatform& platform) : previous(platformInForce()) {
  platformInForce() = &platform;
}

ScopedLocalePlatform::~ScopedLocalePlatform() { platformInForce() = previous; }
