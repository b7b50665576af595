// platform/host/locale_platform.cpp
#include "platform/host/locale_platform.h"

#include "platform/host/icu_locale_platform.h"

namespace {

// Each comparison goes through compareStrings with the locale and options.
class ForwardingComparator : public PlatformComparator {
 public:
  // Keeps only a reference and a raw pointer, so the platform and the locale must outlive the
  // comparator.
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

// Constant initialisation gives the pointer its null before any dynamic initialiser runs, so
// localePlatform() may be called that early.
constinit LocalePlatform* locale_platform_detail::scopedPlatform = nullptr;

int PlatformComparator::compareTexts(const char16_t* a, std::int32_t lengthA, const char16_t* b,
                                     std::int32_t lengthB) {
  // Only -1 is measured. Any other length is taken as given and must not be negative, as the cast
  // to size_t would make it huge.
  if (lengthA == -1) lengthA = platformTextLength(a, -1);
  if (lengthB == -1) lengthB = platformTextLength(b, -1);
  return compare(std::u16string_view(a, std::size_t(lengthA)), std::u16string_view(b, std::size_t(lengthB)));
}

std::unique_ptr<PlatformComparator> LocalePlatform::createComparator(const PlatformLocale* locale,
                                                                     std::uint32_t options) {
  return std::make_unique<ForwardingComparator>(*this, locale, options);
}

LocalePlatform& localePlatform() {
  // Checked first, so the ICU instance is built only by the first call made outside any scope.
  if (LocalePlatform* platform = locale_platform_detail::scopedPlatform) return *platform;
  static IcuLocalePlatform icu;
  return icu;
}

ScopedLocalePlatform::ScopedLocalePlatform(LocalePlatform& platform)
    : previous(locale_platform_detail::scopedPlatform) {
  locale_platform_detail::scopedPlatform = &platform;
}

// Puts back the pointer saved at construction, which is right only if nested scopes end in reverse
// order of their start.
ScopedLocalePlatform::~ScopedLocalePlatform() { locale_platform_detail::scopedPlatform = previous; }
