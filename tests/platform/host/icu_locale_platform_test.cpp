// ICU's side of the platform's locale services: locales and the current one,
// the zone TZ names (or the host's rules for a zone ICU does not know), and
// calendar fields as points in time in either kind of zone.
#include "platform/host/icu_locale_platform.h"

#include <gtest/gtest.h>

#include "platform/host/host_settings.h"
#include "platform/host/time_zone.h"
#include "platform/host/user_defaults.h"
#include "tests/platform/host/temp_directory.h"

namespace {

TEST(IcuLocalePlatformTest, Locales) {
  IcuLocalePlatform platform;
  EXPECT_EQ(platform.createLocale("fr-CA@calendar=islamic")->identifier(), "fr_CA@calendar=islamic");
  EXPECT_EQ(platform.createLocale("EN_us")->identifier(), "en_US");
  const std::vector<std::string> available = platform.availableLocaleIdentifiers();
  EXPECT_NE(std::find(available.begin(), available.end(), "sv_SE"), available.end());

  TempDirectory directory;
  ScopedHostSettings settings(HostSettings{kCodePageUtf8, directory.path});
  EXPECT_EQ(platform.currentLocaleIdentifier(), "en") << "no preferred languages";
  UserDefaults defaults;
  defaults.setArray("AppleLanguages", {"zh-Hant-TW", "en"});
  ASSERT_TRUE(defaults.save(UserDefaults::standardPath()));
  EXPECT_EQ(platform.currentLocaleIdentifier(), "zh_TW") << "the first preferred language";
}

TEST(IcuLocalePlatformTest, TimeZonesAndPointsInTime) {
  IcuLocalePlatform platform;
  PlatformGregorianDate summer;
  summer.year = 2011;
  summer.month = 7;
  summer.day = 1;
  summer.hour = 12;
  PlatformGregorianDate winter = summer;
  winter.month = 1;
  const double summerUtc = 1309521600000.0;  // 2011-07-01 12:00 UTC
  const double winterUtc = 1293883200000.0;  // 2011-01-01 12:00 UTC
  struct Case {
    const char* tz;
    const char* id;  // "" for the host's rules
    double summerOffsetHours;
    double winterOffsetHours;
  };
  const Case cases[] = {
      {"UTC", "UTC", 0, 0},
      {"America/New_York", "America/New_York", -4, -5},
      {":Europe/Paris", "Europe/Paris", 2, 1},
      {"EST5EDT,M3.2.0,M11.1.0", "", -4, -5},
      {"<+0530>-5:30", "", 5.5, 5.5},
  };
  for (const Case& c : cases) {
    ScopedHostTimeZone zone(c.tz);
    const PlatformTimeZone defaultZone = platform.defaultTimeZone();
    EXPECT_EQ(defaultZone.id, c.id) << c.tz;
    EXPECT_EQ(platform.absoluteTime(summer, defaultZone), summerUtc - c.summerOffsetHours * 3600000) << c.tz;
    EXPECT_EQ(platform.absoluteTime(winter, defaultZone), winterUtc - c.winterOffsetHours * 3600000) << c.tz;
  }
  ScopedHostTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(icuZoneIdAt({}, summerUtc), u"GMT-04:00");
  EXPECT_EQ(icuZoneIdAt({}, winterUtc), u"GMT-05:00");
  EXPECT_EQ(icuZoneIdAt(platform.gmtTimeZone(), winterUtc), u"GMT");
  PlatformGregorianDate carried = summer;
  carried.month = 13;
  EXPECT_EQ(platform.absoluteTime(carried, platform.gmtTimeZone()), 1325419200000.0) << "2012-01-01 12:00";
}

}  // namespace
