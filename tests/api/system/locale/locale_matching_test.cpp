// Available locales and matching: scores, the binding of requested locales
// (calendar names, keywords, the current locale and its warnings), the
// enumerations per data kind, the choice of preferred locales (checked
// against a literal model of its passes), and refused memory.
#include "api/system/locale/locale_matching.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "api/system/locale/locale_status.h"
#include "tests/api/system/locale/locale_test_support.h"
#include "tests/support/thread_cpu_clock.h"

namespace {

// Scores matter beyond their order: the model of the choice further down compares them with
// 0xFE00, 0xE400 and 0xC000. en-US against en-GB, at 0xD500, clears the last alone, and sr-RS
// against sr-Latn-RS, at 0xBD00, clears none.
TEST(LocaleMatchingTest, Scores) {
  struct Case {
    const char* a;
    const char* b;
    const char* kind;
    std::uint32_t score;
  };
  // A shared keyword counts for more when it is of the kind asked for: the same two phonebook ids
  // score 0xFF02 for collation and 0xFD02 for calendar. If the second id lacks the keyword, the
  // score drops to 0xFCFF. English against French scores 0.
  const Case cases[] = {
      {nullptr, nullptr, "collation", 0xFE00},
      {"en-US", "en-US", "collation", 0xFD00},
      // en-GB's likely region is US: no bonus for it as the second record.
      {"en-US", "en-GB", "collation", 0xD500},
      {"en", "en", "collation", 0xED00},
      {"en", "fr", "collation", 0},
      {"sr-RS", "sr-Latn-RS", "collation", 0xBD00},
      {"de@collation=phonebook", "de-DE@collation=phonebook", "collation", 0xFF02},
      {"de@collation=phonebook", "de-DE@collation=phonebook", "calendar", 0xFD02},
      {"de@collation=phonebook", "de-DE", "collation", 0xFCFF},
      // A name counts once per keyword, each time with the value of its first.
      {"de@collation=phonebook;collation=pinyin", "de@collation=phonebook", "collation", 0xEF03},
      {"de@calendar=gregorian;collation=phonebook", "de@collation=phonebook;calendar=gregorian", "calendar", 0xEF04},
      {"ar@calendar=islamic-civil", "ar@calendar=islamic", "collation", 0xECFE},
      {"en", "en-US", "userinterface", 0xE500},
      {"en", "en", "userinterface", 0xED00},
  };
  for (const Case& c : cases) {
    std::int32_t status = -1;
    EXPECT_EQ(localeMatchIds(c.a, c.b, c.kind, &status), c.score)
        << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null") << " " << c.kind;
    EXPECT_EQ(status, 0);
  }
}

TEST(LocaleMatchingTest, ResolvesToTheBestAvailableLocale) {
  LocaleTestScope user({"en-US"});
  struct Case {
    const char* requested;
    const char* kind;
    const char* actual;
    std::int32_t status;
  };
  // Underscores come back as hyphens, calendar names are translated (arabic to islamic,
  // civil-arabic to islamic-civil) while other keywords stay, and a bare language gains a region
  // without any warning. A known language with an unknown region falls back within the language;
  // an unknown language ends at the current locale en-US, and the status tells the two apart.
  const Case cases[] = {
      {"fr_CA@calendar=arabic;collation=phonebook", "calendar", "fr-CA@calendar=islamic;collation=phonebook", 0},
      {"th@calendar=thai-buddhist", "calendar", "th-TH@calendar=buddhist", 0},
      {"ar-SA@calendar=civil-arabic", "calendar", "ar-SA@calendar=islamic-civil", 0},
      {"ja-JP@calendar=japanese", "calendar", "ja-JP@calendar=japanese", 0},
      {"fr-CA", "numberformat", "fr-CA", 0},
      {"en", "numberformat", "en-US", 0},
      {"fr-XX", "numberformat", nullptr, kLocaleStatusUsingFallback},
      {"xx-YY", "numberformat", "en-US", kLocaleStatusUsingDefault},
      {"sr-Latn-RS", "collation", "sr-Latn-RS", 0},
      {"", "numberformat", "en-US", 0},
  };
  for (const Case& c : cases) {
    const LocaleOwner<LocaleRecord> requested = makeRecord(c.requested);
    std::int32_t status = 0;
    const LocaleOwner<LocaleRecord> actual(localeResolve(requested.get(), c.kind, &status));
    ASSERT_NE(actual, nullptr) << c.requested;
    // For fr-XX the table names no locale, since which French one wins depends on the locales the
    // platform offers; only its language is checked.
    if (c.actual != nullptr)
      EXPECT_STREQ(actual->id, c.actual) << c.requested;
    else
      EXPECT_EQ(localePartText(*actual, kLocalePartLanguage), "fr") << c.requested << ": " << actual->id;
    EXPECT_EQ(status, c.status) << c.requested;
    ASSERT_NE(actual->platformLocale, nullptr) << c.requested;
  }
}

TEST(LocaleMatchingTest, CalendarsThePlatformLacksAreCut) {
  LocaleTestScope user;
  RecordingPlatform platform;
  platform.platformFeatures.extendedCalendars = false;
  ScopedLocalePlatform scope(platform);
  struct Case {
    const char* requested;
    const char* actual;
  };
  // The cut takes the separators along: persian alone leaves no @ behind, and with a second
  // keyword the result reads the same whichever of the two came first. The hebrew and islamic
  // calendars stay although the extended ones are switched off.
  const Case cases[] = {
      {"de-DE@calendar=persian", "de-DE"},
      {"de-DE@calendar=persian;collation=phonebook", "de-DE@collation=phonebook"},
      {"de-DE@collation=phonebook;calendar=persian", "de-DE@collation=phonebook"},
      {"de-DE@calendar=hebrew", "de-DE@calendar=hebrew"},
      {"de-DE@calendar=arabic", "de-DE@calendar=islamic"},
  };
  for (const Case& c : cases) {
    std::int32_t status = 0;
    const LocaleOwner<LocaleRecord> actual(localeResolve(makeRecord(c.requested).get(), "calendar", &status));
    EXPECT_EQ(recordId(actual.get()), c.actual) << c.requested;
  }
}

TEST(LocaleMatchingTest, BindingsKeepRequestedAndActual) {
  LocaleTestScope user({"fr-CA", "en"});
  LocaleDataBinding binding;
  std::int32_t status = -1;
  // A null request binds to the current locale, the first in the user's list, while the requested
  // side reads i-default. For the collation this leaves no platform locale, so a null there is a
  // valid state and not a failure.
  ASSERT_EQ(localeBindingOpen(&binding, nullptr, "collation", &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(binding.requested->id, "i-default");
  EXPECT_STREQ(binding.actual->id, "fr-CA") << "the current locale";
  EXPECT_EQ(binding.actual->platformLocale, nullptr) << "the neutral collation";
  // Selector 2 answers the requested record and 1 the bound one. The caller owns each answer;
  // these two are released only at the end of the test, after the binding they came from is
  // closed.
  const LocaleOwner<LocaleRecord> requested(localeBindingGetLocale(&binding, 2, &status));
  const LocaleOwner<LocaleRecord> actual(localeBindingGetLocale(&binding, 1, &status));
  EXPECT_EQ(recordId(requested.get()), "i-default");
  EXPECT_EQ(recordId(actual.get()), "fr-CA");
  EXPECT_EQ(localeBindingGetLocale(&binding, 3, &status), nullptr);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
  localeBindingClose(&binding);
  EXPECT_EQ(binding.actual, nullptr);

  // Closing cleared the binding, so the same variable may be opened again. The request is a
  // temporary gone after this line, yet the requested record is read below and has to stay valid
  // without it.
  ASSERT_EQ(localeBindingOpen(&binding, makeRecord("de_AT").get(), "calendar", &status), 1);
  EXPECT_STREQ(binding.requested->id, "de-AT");
  EXPECT_STREQ(binding.actual->id, "de-AT");
  ASSERT_NE(binding.actual->platformLocale, nullptr);
  EXPECT_EQ(binding.actual->platformLocale->identifier(), "de_AT");
  localeBindingClose(&binding);

  const LocaleOwner<LocaleRecord> current(localeDefault("calendar", &status));
  ASSERT_NE(current->platformLocale, nullptr);
  EXPECT_EQ(current->platformLocale->identifier(), "fr_CA");
}

TEST(LocaleMatchingTest, EnumerationsListLocalesThatBindToThemselves) {
  LocaleTestScope user;
  RecordingPlatform platform;
  const std::string longId = "en_US_ABCDEFGH_ABCDEFGH_ABCDEFGH_ABCDEF";  // 39 bytes
  platform.available = {"en", "en_US", "fr_FR", "de", longId};
  ScopedLocalePlatform scope(platform);
  std::int32_t status = -1;
  const LocaleOwner<LocaleEnumeration> enumeration(localeNumberFormatAvailableLocales(&status));
  ASSERT_NE(enumeration, nullptr);
  EXPECT_EQ(status, 0);
  std::vector<std::string> listed;
  // The enumeration starts before its first entry: each step moves first and the current record is
  // read after. Running off the end stops the loop with an out-of-bounds status, which is
  // therefore the normal way out.
  while (localeEnumerationNext(enumeration.get(), &status)) {
    const LocaleOwner<LocaleRecord> current(localeEnumerationCurrent(enumeration.get(), &status));
    listed.push_back(recordId(current.get()));
  }
  EXPECT_EQ(status, kLocaleStatusIndexOutOfBounds);
  // "en" binds to "en-US", which serves it better.
  EXPECT_EQ(listed, (std::vector<std::string>{"en-US", "fr-FR", "de", "en-US-ABCDEFGH-ABCDEFGH-ABCDEFGH-ABCDEF"}));
  EXPECT_EQ(localeEnumerationNext(enumeration.get(), &status), 0);
  EXPECT_EQ(localeEnumerationCurrent(enumeration.get(), &status), nullptr);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
}

TEST(LocaleMatchingTest, EveryIcuLocaleEnumeratedBindsToItself) {
  LocaleTestScope user;
  std::int32_t status = 0;
  const LocaleOwner<LocaleEnumeration> enumeration(localeAvailableLocales(&status));
  int listed = 0;
  while (localeEnumerationNext(enumeration.get(), &status)) {
    const LocaleOwner<LocaleRecord> current(localeEnumerationCurrent(enumeration.get(), &status));
    std::int32_t bindStatus = 0;
    const LocaleOwner<LocaleRecord> actual(localeResolve(current.get(), "collation", &bindStatus));
    ASSERT_EQ(recordId(actual.get()), recordId(current.get()));
    ++listed;
  }
  // Keeps the loop from passing on an empty list. Locales that bind to a better one are left out,
  // so the full count cannot be expected.
  EXPECT_GT(listed, localeAvailableCount() / 2);
}

TEST(LocaleMatchingTest, ChoosePreferred) {
  const char* wanted[] = {"fr-CA", "fr", nullptr};
  const char* available[] = {"en-US", "fr-FR", "fr-CA", nullptr};
  std::int32_t status = -1;
  // The array is reordered in place and the result counts the entries that matched: fr-CA and
  // fr-FR come forward, en-US is pushed behind them.
  EXPECT_EQ(localeChoosePreferred(wanted, available, "collation", &status), 2);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(available[0], "fr-CA");
  EXPECT_STREQ(available[1], "fr-FR");
  EXPECT_STREQ(available[2], "en-US");

  const char* none[] = {nullptr};
  EXPECT_EQ(localeChoosePreferred(none, available, "collation", &status), 0);
  EXPECT_EQ(localeChoosePreferred(wanted, none, "collation", &status), 0);
  EXPECT_EQ(localeChoosePreferred(nullptr, available, "collation", &status), 0);
  EXPECT_EQ(status, kLocaleStatusIllegalArgument);
}

// The passes as written: at each position the first best entry at or above
// the threshold moves there, the entries between shifting back.
std::size_t sortByMatchModel(std::vector<std::string>& list, const std::string& wanted, std::size_t start,
                             std::uint32_t threshold, const char* kind) {
  const std::size_t n = list.size();
  if (start == n) return n;
  if (start > n) return 0;
  for (std::size_t position = start; position < n; ++position) {
    std::size_t best = n;
    std::uint32_t bestScore = 0;
    for (std::size_t k = position; k < n; ++k) {
      std::int32_t status = 0;
      const std::uint32_t score = localeMatchIds(wanted.c_str(), list[k].c_str(), kind, &status);
      // The strict comparison keeps the earliest of equal scores, so ties are settled by the order
      // of the caller's list.
      if (score >= threshold && (best == n || score > bestScore)) {
        best = k;
        bestScore = score;
      }
    }
    // What is returned is the number of entries placed so far, and the next pass starts there, so
    // entries already placed are not moved again.
    if (best == n) return position;
    // Copied before the erase, which destroys the entry. Taking index 2 of en-US, fr-FR, fr-CA to
    // position 0 gives fr-CA, en-US, fr-FR: the others keep their order.
    const std::string moved = list[best];
    list.erase(list.begin() + std::ptrdiff_t(best));
    list.insert(list.begin() + std::ptrdiff_t(position), moved);
  }
  return n;
}

std::size_t choosePreferredModel(const std::vector<std::string>& wanted, std::vector<std::string>& list,
                                 const char* kind) {
  std::size_t placed = 0;
  for (std::size_t i = 0; i < wanted.size();) {
    // A group is a run of wanted ids that each score above 0xBFFF, that is at least 0xC000,
    // against the first of the run. The comparison is with that first id and not with the
    // neighbour, so the run ends at the first id that strays from it.
    std::size_t end = i + 1;
    std::int32_t status = 0;
    while (end < wanted.size() && localeMatchIds(wanted[i].c_str(), wanted[end].c_str(), kind, &status) > 0xBFFF) ++end;
    // The threshold is the outer loop: a close match for a later id of the group is placed before
    // a loose match for the first. With the scores tested above for collation, two phonebook ids
    // at 0xFF02 meet in the first pass, en-US with itself at 0xFD00 in the second and en-US with
    // en-GB at 0xD500 in the third.
    for (std::uint32_t threshold : {0xFE00u, 0xE400u, 0xC000u})
      for (std::size_t w = i; w < end; ++w) placed = sortByMatchModel(list, wanted[w], placed, threshold, kind);
    i = end;
  }
  return placed;
}

TEST(LocaleMatchingTest, ChoosePreferredAgreesWithItsPassesOnRandomLists) {
  const char* languages[] = {"en", "fr", "sr", "zh"};
  const char* scripts[] = {"", "-Latn", "-Cyrl", "-Hant"};
  const char* regions[] = {"", "-US", "-FR", "-CA", "-RS", "-TW"};
  const char* tails[] = {"", "-POSIX", "@collation=phonebook", "@calendar=gregorian;collation=phonebook"};
  const char* kinds[] = {"collation", "userinterface", "calendar"};
  std::mt19937 random(97);
  const auto pick = [&random](auto& options) { return options[random() % std::size(options)]; };
  const auto randomIds = [&](std::size_t count) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i)
      ids.push_back(std::string(pick(languages)) + pick(scripts) + pick(regions) + pick(tails));
    return ids;
  };
  for (int trial = 0; trial < 300; ++trial) {
    const std::vector<std::string> wanted = randomIds(random() % 5);
    std::vector<std::string> expected = randomIds(random() % 10);
    const char* kind = pick(kinds);
    std::vector<const char*> wantedArray;
    for (const std::string& id : wanted) wantedArray.push_back(id.c_str());
    wantedArray.push_back(nullptr);
    // The model reorders the strings of expected in place, so the pointer array must point into
    // this untouched copy; pointers into expected would see their texts change.
    const std::vector<std::string> original = expected;
    std::vector<const char*> availableArray;
    for (const std::string& id : original) availableArray.push_back(id.c_str());
    availableArray.push_back(nullptr);

    const std::size_t expectedCount = choosePreferredModel(wanted, expected, kind);
    std::int32_t status = 0;
    const std::int32_t count = localeChoosePreferred(wantedArray.data(), availableArray.data(), kind, &status);
    ASSERT_EQ(std::size_t(count), expectedCount) << "trial " << trial;
    for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(availableArray[k], expected[k]) << "trial " << trial;
  }
}

// Ids full of keywords cost each score little more than ids without any:
// comparing every keyword with every other made a choice among a few hundred
// of them take over 160 times as long. Reading the longer ids costs about 6
// times as long, and 20 to 30 times under the sanitizers, which a loaded
// machine slowing one of the two choices may triple: the bound sits between.
TEST(LocaleMatchingTest, IdsFullOfKeywordsChooseQuickly) {
  LocaleTestScope user;
  // All 400 entries are the same id, so every one matches and the count is 400 for either id; only
  // the cost of a score differs between the two calls.
  const auto choose = [](const std::string& id) {
    std::vector<const char*> wanted(400, id.c_str());
    wanted.push_back(nullptr);
    std::vector<const char*> available(400, id.c_str());
    available.push_back(nullptr);
    std::int32_t status = -1;
    // This thread's processor time: a loaded machine slows neither choice.
    const double started = test_support::threadCpuSeconds();
    EXPECT_EQ(localeChoosePreferred(wanted.data(), available.data(), "collation", &status), 400) << id;
    EXPECT_EQ(status, 0);
    return test_support::threadCpuSeconds() - started;
  };
  std::string id = "en";
  // Two-letter names run from aa to az and on to bf. Each keyword adds six characters to the two
  // of en, so the loop stops after 32 keywords at 194 characters.
  for (int i = 0; id.size() < 190; ++i)
    id += std::string(i == 0 ? "@" : ";") + char('a' + i / 26) + char('a' + i % 26) + "=bb";
  const double plain = choose("en");
  const double full = choose(id);
  EXPECT_LT(full, 100 * plain + 0.05) << plain << " s without keywords, " << full << " s with " << id;
}

TEST(LocaleMatchingTest, RefusedMemoryIsStatus14) {
  LocaleTestScope user;
  (void)localeAvailableCount();
  const LocaleOwner<LocaleRecord> request = makeRecord("fr_CA@calendar=arabic");
  expectRefusedBlocksReported([&request] {
    std::int32_t status = 0;
    LocaleDataBinding binding;
    if (localeBindingOpen(&binding, request.get(), "calendar", &status)) {
      EXPECT_STREQ(binding.actual->id, "fr-CA@calendar=islamic");
    }
    // Runs after a failed opening as well, so opening has to leave the binding in a state that
    // closing accepts.
    localeBindingClose(&binding);
    return status;
  });
  // The arrays are made inside the callback because choosing reorders them; every run starts from
  // the same order.
  expectRefusedBlocksReported([] {
    const char* wanted[] = {"fr", nullptr};
    const char* available[] = {"en", "fr-FR", nullptr};
    std::int32_t status = 0;
    (void)localeChoosePreferred(wanted, available, "collation", &status);
    return status;
  });
  expectRefusedBlocksReported([] {
    std::int32_t status = 0;
    const LocaleOwner<LocaleEnumeration> enumeration(localeAvailableLocales(&status));
    if (enumeration != nullptr && localeEnumerationNext(enumeration.get(), &status))
      LocaleOwner<LocaleRecord>(localeEnumerationCurrent(enumeration.get(), &status));
    return status;
  });
}

}  // namespace
