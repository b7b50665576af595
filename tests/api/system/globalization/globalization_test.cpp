// tests/api/system/globalization/globalization_test.cpp: the
// sprax.globalization classes over the locale service: constructors and
// their checks, the status word and its strings, locale names and lists,
// collation, dates in and out of the host's zone, numbers, currencies,
// locale ids and case conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/system/globalization/collator_object.h"
#include "api/system/globalization/currency_formatter_object.h"
#include "api/system/globalization/date_time_formatter_object.h"
#include "api/system/globalization/globalization_support.h"
#include "api/system/globalization/locale_id_object.h"
#include "api/system/globalization/number_formatter_object.h"
#include "tests/api/system/locale/locale_test_support.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/string.h"

namespace zemplar {
namespace {

// Builds collators, formatters, locale ids and string tools on a test VM and calls them natively
// as well as by script name. These numbers are the class ids that cls() looks up. An object holds
// the status of its last operation, so tests read it right after the step they check and before
// another one replaces it. Modes and styles are told apart by the identity of their string: name()
// gives the interned constant and str() a fresh copy. Some tests swap the locale platform for a
// double, which must be in place before the object under test is built.
constexpr std::uint32_t kCollator = 233;
constexpr std::uint32_t kCurrencyParseResult = 234;
constexpr std::uint32_t kCurrencyFormatter = 235;
constexpr std::uint32_t kDateTimeFormatter = 239;
constexpr std::uint32_t kLocaleID = 241;
constexpr std::uint32_t kNumberParseResult = 243;
constexpr std::uint32_t kNumberFormatter = 244;
constexpr std::uint32_t kStringTools = 245;

class GlobalizationTest : public ::testing::Test {
 protected:
  // A fresh String, never the interned one of the same text.
  String* str(const char* s) { return p.core->newStringLatin1(s); }
  // Interned strings serve as property names and as mode or style arguments; a fresh str() of the
  // same letters is refused where the native compares pointers.
  String* name(const char* s) { return p.core->internConstantString(s); }
  std::string text(Atom a) { return p.text(p.core->atomToString(a)); }
  std::string text(String* s) { return s != nullptr ? p.text(s) : "(null)"; }
  ClassClosure* cls(std::uint32_t id) { return top->playerClass(id); }
  Atom get(ScriptObject* o, const char* property) { return top->getPublicProperty(o->toAtom(), name(property)); }
  // Passes no arguments, so the defaults declared for the script method apply, which a direct
  // native call would bypass.
  Atom call(ScriptObject* o, const char* method) { return top->callMethodWithFormat<"">(o->toAtom(), name(method)); }
  // Takes the atom to be a vector of objects without checking it, so it is meant for results known
  // to be string vectors.
  std::vector<std::string> texts(Atom vector) {
    auto* v = atom::pointer<ObjectVectorObject>(vector);
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < v->length(); ++i) out.push_back(text(v->getUintProperty(i)));
    return out;
  }
  std::vector<std::string> texts(ObjectVectorObject* v) { return texts(v->toAtom()); }
  // Starts a vector of String at length 0 and grows it by push, so an empty list gives an empty
  // vector and not null.
  ObjectVectorObject* stringVector(const std::vector<const char*>& items) {
    auto* vectors = static_cast<VectorClass*>(top->coreClass(Toplevel::CoreClass::Vector));
    ObjectVectorObject* v = vectors->newVector(top->coreClass(Toplevel::CoreClass::String), 0);
    for (const char* item : items) {
      const Atom a = str(item)->toAtom();
      static_cast<void>(v->push(&a, 1));
    }
    return v;
  }
  // The time is in milliseconds since 1970 in UTC; a NaN makes an invalid date.
  ScriptObject* newDate(double time) {
    return top->constructWithFormat<"n">(top->getBuiltinClass(Toplevel::kDateIndex), time);
  }

  // Declared first, so the test user's locale is set before the VM is built and is restored after
  // the VM is gone.
  LocaleTestScope user;
  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  PlayerToplevel* top = p.toplevel;
};

TEST_F(GlobalizationTest, CollatorModesAreTheInternedConstantsOnly) {
  auto* sorting =
      static_cast<CollatorObject*>(p.kept->keep(top->constructWithFormat<"S">(cls(kCollator), str("en-US"))));
  EXPECT_EQ(text(sorting->get_lastOperationStatus()), "noError");
  // CollatorMode.MATCHING: the pool's string, the one the native compares with.
  String* matchingMode =
      p.core->atomToString(top->getPublicProperty(cls(105)->toAtom(), name("MATCHING")));
  auto* matching = static_cast<CollatorObject*>(
      p.kept->keep(top->constructWithFormat<"SS">(cls(kCollator), str("en-US"), matchingMode)));
  // inMatching is what the matching mode switches on. numericComparison is the one option that
  // stays off in both modes.
  const struct {
    const char* option;
    bool inMatching;
  } options[] = {{"ignoreCase", true},         {"ignoreSymbols", true},        {"ignoreKanaType", true},
                 {"ignoreDiacritics", true},   {"ignoreCharacterWidth", true}, {"numericComparison", false}};
  for (const auto& o : options) {
    EXPECT_FALSE(p.core->toBoolean(get(sorting, o.option))) << o.option;
    EXPECT_EQ(p.core->toBoolean(get(matching, o.option)), o.inMatching) << o.option;
  }
  EXPECT_EQ(text(matching->get_lastOperationStatus()), "noError") << "the mode sets the unsupported bits silently";
  EXPECT_TRUE(matching->equals(str("Apple"), str("aPPLE")));
  EXPECT_FALSE(sorting->equals(str("Apple"), str("aPPLE")));

  // Has the letters of "matching" but is joined at run time, so it is another String object than
  // the interned constant.
  String* built = String::concat(str("match"), str("ing"));
  // "SORTING" is interned too, but it is the constant's name in capitals and not its value, so it
  // is refused like the joined string. Null gives another error, 2007.
  const struct {
    const char* what;
    String* mode;
    std::int32_t id;
    const char* className;
  } refused[] = {{"capitals", name("SORTING"), 1508, "ArgumentError"},
                 {"built at run time", built, 1508, "ArgumentError"},
                 {"null", nullptr, 2007, "TypeError"}};
  for (const auto& r : refused) {
    const auto e = p.thrownBy([&] { top->constructWithFormat<"SS">(cls(kCollator), str("en-US"), r.mode); });
    EXPECT_TRUE(e.thrown) << r.what;
    EXPECT_EQ(e.id, r.id) << r.what;
    EXPECT_EQ(e.className, r.className) << r.what;
  }
  const auto noName = p.thrownBy([&] { top->constructWithFormat<"S">(cls(kCollator), nullptr); });
  EXPECT_EQ(noName.id, 2007);
  // The message names the parameter, which tells this null from a null mode that raises the same
  // id.
  EXPECT_NE(noName.message.find("requestedLocaleIDName"), std::string::npos) << noName.message;
}

TEST_F(GlobalizationTest, CollatorOptionsAndComparisons) {
  // Must be declared before the scope that installs it, so that it is still alive when the scope
  // is left.
  RecordingPlatform platform;
  ScopedLocalePlatform scope(platform);
  auto* c = static_cast<CollatorObject*>(p.kept->keep(top->constructWithFormat<"S">(cls(kCollator), str("en-US"))));
  EXPECT_EQ(c->compare(str("a"), str("a")), 0);
  EXPECT_EQ(c->compare(str("b"), str("a")), 1);
  EXPECT_EQ(c->compare(str("a"), str("b")), -1);

  // The option is reported as unsupported and yet stored: the getter below gives true.
  c->set_ignoreSymbols(true);
  EXPECT_EQ(text(c->get_lastOperationStatus()), "unsupportedError");
  EXPECT_TRUE(c->get_ignoreSymbols());
  EXPECT_EQ(text(c->get_lastOperationStatus()), "unsupportedError") << "reading an option keeps the status";
  static_cast<void>(c->get_actualLocaleIDName());
  static_cast<void>(c->get_requestedLocaleIDName());
  EXPECT_EQ(text(c->get_lastOperationStatus()), "unsupportedError") << "reading the names keeps the status";
  // Setting a supported option replaces the old error by noError, whereas the reads above left the
  // error in place.
  c->set_numericComparison(true);
  EXPECT_EQ(text(c->get_lastOperationStatus()), "noError");
  EXPECT_TRUE(c->get_numericComparison());

  // Returns a chosen number for each comparison, so the mapping in compare() can be tested with
  // answers a real platform may not give.
  struct FixedAnswerPlatform : RecordingPlatform {
    int answer = 5;
    int compareStrings(const PlatformLocale*, std::uint32_t, std::u16string_view, std::u16string_view) override {
      return answer;
    }
  } odd;
  ScopedLocalePlatform oddScope(odd);
  auto* d = static_cast<CollatorObject*>(p.kept->keep(top->constructWithFormat<"S">(cls(kCollator), str("en-US"))));
  for (int answer : {5, -7, 1, 0}) {
    odd.answer = answer;
    // Answers 0 and 1 pass through and the others tried become -1: -7 does, and so does 5,
    // although it is positive.
    EXPECT_EQ(d->compare(str("x"), str("y")), answer == 0 || answer == 1 ? answer : -1) << answer;
  }
}

TEST_F(GlobalizationTest, StatusWordsReadAsTheirConstants) {
  auto* c = static_cast<CollatorObject*>(p.kept->keep(top->constructWithFormat<"S">(cls(kCollator), str("en-US"))));
  // Besides known codes, the table tries 1, -1 and 15, which belong to no status and must read as
  // errorCodeUnknown.
  const std::pair<std::int32_t, const char*> codes[] = {
      {0, "noError"},          {-127, "usingFallbackWarning"}, {-126, "usingDefaultWarning"},
      {4, "parseError"},       {12, "unsupportedError"},       {14, "memoryAllocationError"},
      {1, "errorCodeUnknown"}, {-1, "errorCodeUnknown"},       {15, "errorCodeUnknown"}};
  for (const auto& [code, expected] : codes) {
    String* s = GlobalizationSupport::statusString(c, code);
    EXPECT_EQ(text(s), expected) << code;
    // Compares pointers, not letters: the status must be the interned string itself.
    EXPECT_EQ(s, name(expected)) << code << ": the interned constant";
  }
  const Atom constant = top->getPublicProperty(top->playerClass(111)->toAtom(), name("ERROR_CODE_UNKNOWN"));
  EXPECT_EQ(constant, name("errorCodeUnknown")->toAtom()) << "LastOperationStatus holds the same strings";
}

TEST_F(GlobalizationTest, RequestedAndActualLocaleNames) {
  // The current locale of the test's user is en-US.
  const struct {
    const char* requested;
    const char* requestedName;
    const char* actualName;
    const char* status;
  } cases[] = {
      {"fr_fr", "fr-FR", "fr-FR", "noError"},
      {"fr-XX", "fr-XX", "fr-FR", "usingFallbackWarning"},
      {"qq-ZZ", "qq-ZZ", "en-US", "usingDefaultWarning"},
  };
  for (const auto& c : cases) {
    auto* formatter = static_cast<NumberFormatterObject*>(
        p.kept->keep(top->constructWithFormat<"S">(cls(kNumberFormatter), str(c.requested))));
    EXPECT_EQ(text(formatter->get_lastOperationStatus()), c.status) << c.requested;
    EXPECT_EQ(text(formatter->get_requestedLocaleIDName()), c.requestedName) << c.requested;
    EXPECT_EQ(text(formatter->get_actualLocaleIDName()), c.actualName) << c.requested;
  }
}

TEST_F(GlobalizationTest, AvailableLocaleListsFollowTheServiceAndTakeLongIds) {
  std::vector<std::string> expected;
  {
    // Walks the service directly to get the list that the script classes must repeat.
    std::int32_t status = 0;
    LocaleEnumeration* walk = localeAvailableLocales(&status);
    while (localeEnumerationNext(walk, &status) != 0) {
      // The record belongs to the caller and is released at the end of each round, so its id is
      // copied into the vector first.
      const LocaleOwner<LocaleRecord> record(localeEnumerationCurrent(walk, &status));
      expected.push_back(record->id);
    }
    localeEnumerationClose(walk);
  }
  // Without a real list the comparisons below would pass on two empty ones.
  ASSERT_GT(expected.size(), 100u);
  {
    IcuLocalePlatform icu;
    std::vector<std::string> fromIcu;
    for (const std::string& id : icu.availableLocaleIdentifiers()) fromIcu.push_back(makeRecord(id.c_str())->id);
    // The service walks ICU's list in order and skips the ids whose data
    // comes from another locale ("af" binds to "af-ZA").
    std::size_t next = 0;
    // Moves through both lists at once. The position in ICU's list only goes forward, so an id out
    // of order runs to the end and fails the assert.
    for (const std::string& id : expected) {
      while (next < fromIcu.size() && fromIcu[next] != id) ++next;
      ASSERT_LT(next, fromIcu.size()) << id << " in ICU's order";
      // Steps past the match, so an id listed twice by the service would need two entries in ICU's
      // list.
      ++next;
    }
  }
  EXPECT_EQ(texts(static_cast<CollatorClass*>(cls(kCollator))->getAvailableLocaleIDNames()), expected);

  // An id of 40 bytes and more that binds to itself, listed whole in the
  // service's form.
  const char* longId = "de-DE-1996-1901-fonipa@collation=phonebook";
  const std::string canonical = makeRecord(longId)->id;
  // The id as written has 42 characters; this makes sure that its canonical form is still long
  // enough to be a real test.
  ASSERT_GE(canonical.size(), 40u);
  RecordingPlatform platform;
  platform.available = {"de_DE", longId, "fr"};
  ScopedLocalePlatform scope(platform);
  // The list above came from ICU. Shutting the service down makes it gather the list again, now
  // from the platform just installed.
  localeServiceShutdown();
  EXPECT_EQ(texts(static_cast<StringToolsClass*>(cls(kStringTools))->getAvailableLocaleIDNames()),
            (std::vector<std::string>{"de-DE", canonical, "fr"}));
  EXPECT_EQ(texts(static_cast<NumberFormatterClass*>(cls(kNumberFormatter))->getAvailableLocaleIDNames()),
            (std::vector<std::string>{"de-DE", canonical, "fr"}));
  // Drops the three-entry list so that later users of the service do not see it.
  localeServiceShutdown();
}

TEST_F(GlobalizationTest, DateTimeFormatterStylesNamesAndPatterns) {
  auto* f = static_cast<DateTimeFormatterObject*>(
      p.kept->keep(top->constructWithFormat<"S">(cls(kDateTimeFormatter), str("en-US"))));
  EXPECT_EQ(text(f->getDateStyle()), "long");
  EXPECT_EQ(text(f->getTimeStyle()), "long");
  // The style is the interned constant itself, not just a string with the same letters.
  EXPECT_EQ(f->getDateStyle(), name("long"));

  // Called by script name without arguments, so the default style and context apply. The Russian
  // check below shows them to be "full" and "standalone".
  const std::vector<std::string> months = texts(call(f, "getMonthNames"));
  ASSERT_EQ(months.size(), 12u);
  EXPECT_EQ(months[0], "January");
  // Russian names months apart in a date ("января") and alone ("январь").
  auto* ru = static_cast<DateTimeFormatterObject*>(
      p.kept->keep(top->constructWithFormat<"S">(cls(kDateTimeFormatter), str("ru-RU"))));
  const std::vector<std::string> standalone = texts(call(ru, "getMonthNames"));
  EXPECT_EQ(standalone, texts(ru->getMonthNames(name("full"), name("standalone"))));
  // Guards the comparison above: if both contexts gave the same names, it could not tell which one
  // is the default.
  EXPECT_NE(standalone, texts(ru->getMonthNames(name("full"), name("format"))));
  EXPECT_EQ(text(ru->get_lastOperationStatus()), "noError");
  EXPECT_EQ(texts(f->getMonthNames(name("longAbbreviation"), name("format"))),
            texts(f->getMonthNames(name("shortAbbreviation"), name("standalone"))));
  EXPECT_EQ(texts(f->getMonthNames(name("longAbbreviation"), name("format")))[0], "Jan");
  // Weekdays keep the two abbreviation lengths apart, while the English months above are the same
  // for both.
  EXPECT_NE(texts(f->getWeekdayNames(name("longAbbreviation"), name("format"))),
            texts(f->getWeekdayNames(name("shortAbbreviation"), name("format"))));

  const auto badContext = p.thrownBy([&] { static_cast<void>(f->getMonthNames(name("full"), name("nowhere"))); });
  EXPECT_EQ(badContext.id, 2008);
  EXPECT_NE(badContext.message.find("invalid style or context"), std::string::npos) << badContext.message;

  // "custom" is a valid style to read back but not to construct with, since it would have no
  // pattern. Setting a pattern later is the way to reach it.
  const auto custom = p.thrownBy(
      [&] { top->constructWithFormat<"SSS">(cls(kDateTimeFormatter), str("en-US"), name("custom"), name("long")); });
  EXPECT_EQ(custom.id, 2007);
  EXPECT_NE(custom.message.find("Constructor Failed"), std::string::npos) << custom.message;
  // "long" joined at run time is refused although its letters match, because styles are compared
  // by identity.
  const auto built = p.thrownBy([&] {
    top->constructWithFormat<"SSS">(cls(kDateTimeFormatter), str("en-US"), String::concat(str("lo"), str("ng")),
                                    name("long"));
  });
  EXPECT_EQ(built.id, 2008);
  EXPECT_NE(built.message.find("DateTimeFormatterStyle"), std::string::npos) << built.message;

  // An invalid date raises nothing: format answers with an empty text and leaves the reason in the
  // status.
  ScriptObject* invalid = newDate(std::nan(""));
  EXPECT_EQ(text(top->callMethodWithFormat<"o">(f->toAtom(), name("format"), invalid)), "");
  EXPECT_EQ(text(f->get_lastOperationStatus()), "illegalArgumentError");

  // Setting a pattern turns both styles to "custom", and setting styles afterwards leaves that
  // state again.
  f->setDateTimePattern(str("yyyy-MM-dd HH:mm"));
  EXPECT_EQ(text(f->get_lastOperationStatus()), "noError");
  EXPECT_EQ(text(f->getDateStyle()), "custom");
  EXPECT_EQ(text(f->getTimeStyle()), "custom");
  EXPECT_EQ(text(f->getDateTimePattern()), "yyyy-MM-dd HH:mm");
  f->setDateTimeStyles(name("short"), name("none"));
  EXPECT_EQ(text(f->getDateStyle()), "short");

  EXPECT_EQ(f->getFirstWeekday(), 0) << "Sunday in the United States";
  auto* german = static_cast<DateTimeFormatterObject*>(
      p.kept->keep(top->constructWithFormat<"S">(cls(kDateTimeFormatter), str("de-DE"))));
  // Days count from 0 for Sunday, so 1 is Monday.
  EXPECT_EQ(german->getFirstWeekday(), 1);
}

TEST_F(GlobalizationTest, NameListsOfAPlatformWithoutStandaloneFormsFallBackWhole) {
  // The service then answers the standalone kinds with the format forms and
  // a fallback warning: the names still come, and the warning is kept.
  RecordingPlatform platform;
  // Has to be set before the formatter asks for names, as it makes the platform report that it has
  // no standalone forms.
  platform.platformFeatures.standaloneDateSymbols = false;
  ScopedLocalePlatform scope(platform);
  auto* f = static_cast<DateTimeFormatterObject*>(
      p.kept->keep(top->constructWithFormat<"S">(cls(kDateTimeFormatter), str("en-US"))));
  // Months and weekdays go through different natives, so both are tried. The weekday entry reads
  // "Sun", a format form, in place of the standalone short form asked for.
  const struct {
    const char* what;
    bool months;
    const char* style;
    std::size_t count;
    const char* first;
  } lists[] = {{"standalone months", true, "full", 12, "January"},
               {"very short weekdays", false, "shortAbbreviation", 7, "Sun"}};
  for (const auto& l : lists) {
    ObjectVectorObject* names = l.months ? f->getMonthNames(name(l.style), name("standalone"))
                                         : f->getWeekdayNames(name(l.style), name("standalone"));
    const std::vector<std::string> got = texts(names);
    // Stops before the read of got[0] in case the list came back empty.
    ASSERT_EQ(got.size(), l.count) << l.what;
    EXPECT_EQ(got[0], l.first) << l.what;
    EXPECT_EQ(text(f->get_lastOperationStatus()), "usingFallbackWarning") << l.what;
  }
  EXPECT_EQ(texts(f->getMonthNames(name("full"), name("format"))).size(), 12u);
  // Names in the format context need no fallback, so the warning of the calls before is replaced.
  EXPECT_EQ(text(f->get_lastOperationStatus()), "noError");
}

TEST_F(GlobalizationTest, LocalAndUtcFieldsDifferByTheZonesOffset) {
  // 2024-07-01 12:00 UTC (daylight saving in New York) and 2024-01-15
  // 00:00 UTC (standard time).
  const struct {
    // New York is 4 hours behind UTC in July, so 12:00 becomes 08:00, and 5 hours behind in
    // January, so midnight becomes 19:00 of the day before. The UTC row shows that the two methods
    // agree when there is no offset.
    const char* zone;
    double time;
    const char* local;
    const char* utc;
  } cases[] = {
      {"America/New_York", 1719835200000.0, "2024-07-01 08:00", "2024-07-01 12:00"},
      {"America/New_York", 1705276800000.0, "2024-01-14 19:00", "2024-01-15 00:00"},
      {"UTC", 1705276800000.0, "2024-01-15 00:00", "2024-01-15 00:00"},
  };
  for (const auto& c : cases) {
    // Set before the formatter and the date are made and undone at the end of each round, so no
    // zone carries over to the next row.
    const ScopedHostTimeZone zone(c.zone);
    auto* f = static_cast<DateTimeFormatterObject*>(
        p.kept->keep(top->constructWithFormat<"S">(cls(kDateTimeFormatter), str("en-US"))));
    f->setDateTimePattern(str("yyyy-MM-dd HH:mm"));
    ScriptObject* date = newDate(c.time);
    EXPECT_EQ(text(top->callMethodWithFormat<"o">(f->toAtom(), name("format"), date)), c.local) << c.zone;
    EXPECT_EQ(text(top->callMethodWithFormat<"o">(f->toAtom(), name("formatUTC"), date)), c.utc) << c.zone;
  }
}

TEST_F(GlobalizationTest, NumberFormattingAndParsing) {
  auto* de = static_cast<NumberFormatterObject*>(
      p.kept->keep(top->constructWithFormat<"S">(cls(kNumberFormatter), str("de-DE"))));
  // German groups thousands with dots and sets the decimals off with a comma.
  EXPECT_EQ(text(de->formatNumber(1234567.5)), "1.234.567,5");
  de->set_fractionalDigits(2);
  EXPECT_EQ(text(de->get_lastOperationStatus()), "noError");
  // NaN stays plain "NaN" although two fraction digits are now asked for.
  EXPECT_EQ(text(de->formatNumber(std::nan(""))), "NaN");
  EXPECT_EQ(text(de->get_lastOperationStatus()), "noError");
  de->set_negativeSymbol(str("~"));
  EXPECT_EQ(text(de->get_lastOperationStatus()), "noError");
  EXPECT_EQ(text(de->formatNumber(std::nan(""))), "NaN") << "the status is untouched";
  EXPECT_EQ(text(de->get_lastOperationStatus()), "noError");

  auto* en = static_cast<NumberFormatterObject*>(
      p.kept->keep(top->constructWithFormat<"S">(cls(kNumberFormatter), str("en-US"))));
  EXPECT_EQ(text(en->formatInt(-1234567)), "-1,234,567");
  // The largest unsigned 32-bit value; read as a signed number it would come out as -1.
  EXPECT_EQ(text(en->formatUint(4294967295u)), "4,294,967,295");
  EXPECT_EQ(en->parseNumber(str(" 12.5 ")), 12.5);
  // parseNumber allows blanks around the number but not letters after it. The failure is a NaN
  // plus a status, not an error.
  EXPECT_TRUE(std::isnan(en->parseNumber(str("12abc"))));
  EXPECT_EQ(text(en->get_lastOperationStatus()), "parseError");

  // Unlike parseNumber, parse finds a number inside other text: in "ab 42" it starts at 3 and ends
  // at 5, one past the last digit.
  NumberParseResultObject* found = en->parse(str("ab 42"));
  EXPECT_EQ(found->get_value(), 42);
  EXPECT_EQ(found->get_startIndex(), 3);
  EXPECT_EQ(found->get_endIndex(), 5);
  NumberParseResultObject* none = en->parse(str("abc"));
  EXPECT_TRUE(std::isnan(none->get_value()));
  // Without a number both indexes are 2147483647, the largest int, so they cannot be taken for a
  // place in the text.
  EXPECT_EQ(none->get_startIndex(), 2147483647);
  EXPECT_EQ(none->get_endIndex(), 2147483647);
  EXPECT_EQ(text(en->get_lastOperationStatus()), "parseError");

  // A result built by a script without arguments holds the same values as a parse that found
  // nothing.
  auto* blank = static_cast<NumberParseResultObject*>(top->constructWithFormat<"">(cls(kNumberParseResult)));
  EXPECT_TRUE(std::isnan(blank->get_value()));
  EXPECT_EQ(blank->get_startIndex(), 2147483647);
  EXPECT_EQ(blank->get_endIndex(), 2147483647);

  // 301 digits, each behind a separator of three units.
  en->set_groupingPattern(str("1;*"));
  en->set_groupingSeparator(str("---"));
  en->set_fractionalDigits(0);
  const double big = 1e300;
  const std::string long1 = text(en->formatNumber(big));
  // 301 digits with 300 separators of three characters make 1201 characters, past the 1023
  // compared with here.
  EXPECT_GT(long1.size(), 1023u) << "returned whole past the stack buffer";
  EXPECT_EQ(long1.substr(0, 8), "1---0---");
  EXPECT_EQ(text(en->get_lastOperationStatus()), "noError");

  // Null and empty are refused in different ways: null throws, while the empty string below only
  // sets the status and leaves the separator at ".".
  const auto nullSeparator = p.thrownBy([&] { en->set_decimalSeparator(nullptr); });
  EXPECT_EQ(nullSeparator.id, 2007);
  en->set_decimalSeparator(str(""));
  EXPECT_EQ(text(en->get_lastOperationStatus()), "illegalArgumentError");
  EXPECT_EQ(text(en->get_decimalSeparator()), ".");
  EXPECT_EQ(text(en->get_lastOperationStatus()), "illegalArgumentError") << "reading keeps the status";
}

TEST_F(GlobalizationTest, CurrencyFormattingAndTheCurrency) {
  auto* c = static_cast<CurrencyFormatterObject*>(
      p.kept->keep(top->constructWithFormat<"S">(cls(kCurrencyFormatter), str("en-US"))));
  // With the flag left out, the amount carries the ISO code and not the symbol.
  const std::string withCode = text(top->callMethodWithFormat<"n">(c->toAtom(), name("format"), 12.5));
  EXPECT_NE(withCode.find("USD"), std::string::npos) << withCode;
  const std::string withSymbol = text(top->callMethodWithFormat<"nb">(c->toAtom(), name("format"), 12.5, true));
  EXPECT_NE(withSymbol.find("$"), std::string::npos) << withSymbol;
  EXPECT_EQ(withSymbol.find("USD"), std::string::npos) << withSymbol;
  c->setCurrency(str("EUR"), p.core->newStringUTF8CString("\xe2\x82\xac"));
  EXPECT_EQ(text(c->get_currencyISOCode()), "EUR");
  // The helper prints the character as a decimal number: 8364 is U+20AC.
  EXPECT_EQ(text(c->get_currencySymbol()), "\\u8364") << "the euro sign";
  EXPECT_EQ(text(c->formatImplementation(std::nan(""), true)), "NaN");

  // The code and the symbol are taken together or not at all: the refused "E" also keeps "x" from
  // becoming the symbol.
  c->setCurrency(str("E"), str("x"));
  EXPECT_NE(text(c->get_lastOperationStatus()), "noError");
  EXPECT_EQ(text(c->get_currencySymbol()), "\\u8364") << "a rejected code keeps the symbol";

  EXPECT_TRUE(c->formattingWithCurrencySymbolIsSafe(str("EUR")));
  EXPECT_EQ(text(c->get_lastOperationStatus()), "noError");
  // Codes are compared with their case, so "eur" does not match "EUR". That is an ordinary answer
  // and no error status.
  EXPECT_FALSE(c->formattingWithCurrencySymbolIsSafe(str("eur")));
  EXPECT_EQ(text(c->get_lastOperationStatus()), "noError");

  CurrencyParseResultObject* parsed = c->parse(str("EUR 12.50"));
  EXPECT_EQ(parsed->get_value(), 12.5);
  // Reads twice to compare the two objects, so callers must not expect the same pointer from this
  // getter.
  String* first = parsed->get_currencyString();
  String* second = parsed->get_currencyString();
  EXPECT_EQ(text(first), "EUR");
  EXPECT_NE(first, second) << "a new String on every read";
  CurrencyParseResultObject* none = c->parse(str("nothing"));
  EXPECT_TRUE(std::isnan(none->get_value()));
  EXPECT_EQ(text(none->get_currencyString()), "");

  // A blank result equals one from a failed parse: a NaN and an empty, not null, currency string.
  auto* blank = static_cast<CurrencyParseResultObject*>(top->constructWithFormat<"">(cls(kCurrencyParseResult)));
  EXPECT_TRUE(std::isnan(blank->get_value()));
  EXPECT_EQ(text(blank->get_currencyString()), "");
}

TEST_F(GlobalizationTest, LocaleIdsAndCaseConversion) {
  const struct {
    const char* id;
    const char* name;
    const char* region;
    const char* regionStatus;
    bool rightToLeft;
  } ids[] = {
      {"en_us", "en-US", "US", "noError", false},
      {"fr", "fr", "FR", "usingFallbackWarning", false},
      {"ar", "ar", "SA", "usingFallbackWarning", true},
      {"he-IL", "he-IL", "IL", "noError", true},
      {"mn-Mong", "mn-Mong", "CN", "usingFallbackWarning", false},
  };
  // An id without a region still gets one, guessed from the language or the script, and the status
  // then says so: "fr" gives FR with a fallback warning, while "en_us" names its region and gives
  // noError.
  for (const auto& c : ids) {
    auto* id = static_cast<LocaleIDObject*>(p.kept->keep(top->constructWithFormat<"S">(cls(kLocaleID), str(c.id))));
    EXPECT_EQ(text(id->get_name()), c.name) << c.id;
    EXPECT_EQ(text(id->getRegion()), c.region) << c.id;
    EXPECT_EQ(text(id->get_lastOperationStatus()), c.regionStatus) << c.id;
    EXPECT_EQ(id->isRightToLeft(), c.rightToLeft) << c.id;
  }
  // Ids that make no sense, and even an empty one, must still construct without an error.
  for (const char* malformed : {"", "@@@", "-_-", "x-very-long-and-odd_id@=;"}) {
    const auto e = p.thrownBy([&] { p.kept->keep(top->constructWithFormat<"S">(cls(kLocaleID), str(malformed))); });
    EXPECT_FALSE(e.thrown) << malformed;
  }

  auto* keyed = static_cast<LocaleIDObject*>(
      p.kept->keep(top->constructWithFormat<"S">(cls(kLocaleID), str("de-DE@COLLATION=phonebook;Currency=EUR"))));
  const Atom keys = keyed->getKeysAndValues();
  // The keys are stored in lower case, so "COLLATION" and "Currency" are found as "collation" and
  // "currency", while the value "EUR" keeps its capitals.
  EXPECT_EQ(text(top->getPublicProperty(keys, name("collation"))), "phonebook");
  EXPECT_EQ(text(top->getPublicProperty(keys, name("currency"))), "EUR");

  auto* localeIds = static_cast<LocaleIDClass*>(cls(kLocaleID));
  EXPECT_EQ(text(top->getPublicProperty(localeIds->toAtom(), name("DEFAULT"))), "i-default");
  String* userInterface = name("userinterface");
  // The result takes its names from the second list in the order of the first: "fr-CA" matches
  // fr-FR by language and "de" matches de-AT, while en-US matches nothing and is left out.
  EXPECT_EQ(texts(localeIds->determinePreferredLocales(stringVector({"fr-CA", "de"}),
                                                       stringVector({"en-US", "fr-FR", "de-AT"}), userInterface)),
            (std::vector<std::string>{"fr-FR", "de-AT"}));
  // With nothing wanted the answer is an empty vector, so its length can be read without a null
  // check.
  EXPECT_TRUE(texts(localeIds->determinePreferredLocales(stringVector({}), stringVector({"en"}), userInterface))
                  .empty());

  auto* tools = static_cast<StringToolsObject*>(
      p.kept->keep(top->constructWithFormat<"S">(cls(kStringTools), str("tr-TR"))));
  // Turkish pairs the small i with a dotted capital, printed here in decimal as 304, which is
  // U+0130. Rules that ignore the locale would give a plain "I".
  EXPECT_EQ(text(tools->toUpperCase(str("i"))), "\\u304") << "dotted capital I";
  EXPECT_EQ(text(tools->toUpperCase(str(""))), "");
  EXPECT_EQ(text(tools->get_lastOperationStatus()), "noError");
  EXPECT_EQ(text(tools->toLowerCase(str("ABC"))), "abc");
  // Null throws, whereas the empty text above is converted to an empty text with noError.
  const auto nullText = p.thrownBy([&] { static_cast<void>(tools->toLowerCase(nullptr)); });
  EXPECT_EQ(nullText.id, 2007);
}

}  // namespace
}  // namespace zemplar
