// platform/host/icu_locale_platform.h: the platform's locale services over
// ICU's C API: ICU's available locales, the current locale from the
// preferred languages (locale_parts.h), comparison through cached collators
// (locale_collator.h), ICU's case mapping, date and number formatters, and
// time zones named by TZ when ICU knows the name, else the host's rules
// (time_zone.h). Tests derive from it to change single answers.
#pragma once
#include "platform/host/locale_collator.h"
#include "platform/host/locale_platform.h"

class IcuLocalePlatform : public LocalePlatform {
 public:
  std::vector<std::string> availableLocaleIdentifiers() override;
  std::string currentLocaleIdentifier() override;
  std::unique_ptr<PlatformLocale> createLocale(std::string_view identifier) override;
  PlatformLocaleFeatures features() override { return {}; }
  int compareStrings(const PlatformLocale* locale, std::uint32_t options, std::u16string_view a,
                     std::u16string_view b) override;
  std::unique_ptr<PlatformComparator> createComparator(const PlatformLocale* locale, std::uint32_t options) override;
  std::optional<std::u16string> changeCase(const PlatformLocale* locale, bool upper, std::u16string_view text) override;
  std::unique_ptr<PlatformDateFormatter> createDateFormatter(const PlatformLocale* locale, PlatformDateStyle dateStyle,
                                                             PlatformDateStyle timeStyle) override;
  PlatformTimeZone defaultTimeZone() override;
  PlatformTimeZone gmtTimeZone() override { return {"GMT"}; }
  std::optional<double> absoluteTime(const PlatformGregorianDate& date, const PlatformTimeZone& zone) override;
  std::unique_ptr<PlatformNumberFormatter> createNumberFormatter(const PlatformLocale* locale,
                                                                 PlatformNumberStyle style) override;

 private:
  IcuCollatorCache collators;
};

// The ICU zone id for a zone at a point in time (ms since 1970 UTC): a named
// zone's own id, or for the host's rules their offset then ("GMT-04:00").
[[nodiscard]] std::u16string icuZoneIdAt(const PlatformTimeZone& zone, double milliseconds);
