// platform/host/locale_collator.cpp
#include "platform/host/locale_collator.h"

#include <unicode/ucol.h>

#include <algorithm>

namespace {

// Turns comparison options into ICU collator settings and keeps up to eight open collators, the
// most recently used first. A comparison looks for its locale and options, opens a collator when
// there is none, and moves the one it uses to the front.
constexpr std::size_t kCachedCollators = 8;

}  // namespace

bool localeCollatorIsValidAttribute(std::uint32_t attribute) {
  switch (attribute) {
    case kCollatorIgnoreCase:
    case kCollatorIgnoreSymbols:
    case kCollatorIgnoreKanaType:
    case kCollatorIgnoreDiacritics:
    case kCollatorIgnoreCharacterWidth:
    case kCollatorNumericComparison:
      return true;
    default:
      return false;
  }
}

void configureIcuCollator(UCollator* collator, std::uint32_t options) {
  UColAttributeValue strength = UCOL_TERTIARY;
  UColAttributeValue caseLevel = UCOL_OFF;
  if (options & kCompareDiacriticInsensitive) {
    strength = UCOL_PRIMARY;
    // Primary strength ignores accents and case alike; the case level brings case back, so
    // "resume" equals "résumé" but not "Resume".
    if (!(options & kCompareCaseInsensitive)) caseLevel = UCOL_ON;
  } else if (options & kCompareCaseInsensitive) {
    strength = UCOL_SECONDARY;
  } else if (options & kCompareWidthInsensitive) {
    // Width and case both differ at the third level. Stopping at the second drops both, and the
    // case level restores case alone.
    strength = UCOL_SECONDARY;
    caseLevel = UCOL_ON;
  }
  UErrorCode error = U_ZERO_ERROR;
  ucol_setAttribute(collator, UCOL_STRENGTH, strength, &error);
  ucol_setAttribute(collator, UCOL_CASE_LEVEL, caseLevel, &error);
  ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, (options & kCompareNumerically) ? UCOL_ON : UCOL_OFF, &error);
}

UCollator* openIcuCollator(std::string_view localeId, std::uint32_t options) {
  if (!(options & kCompareLocalized)) localeId = {};
  UErrorCode error = U_ZERO_ERROR;
  const std::string id(localeId);
  UCollator* collator = ucol_open(id.c_str(), &error);
  if (U_FAILURE(error)) {
    // An id ICU refuses compares in the neutral order.
    ucol_close(collator);
    // ICU would not open anything while the code still holds the first failure.
    error = U_ZERO_ERROR;
    collator = ucol_open("", &error);
  }
  if (U_FAILURE(error)) {
    ucol_close(collator);
    return nullptr;
  }
  configureIcuCollator(collator, options);
  return collator;
}

IcuCollatorCache::~IcuCollatorCache() {
  for (Entry& entry : entries) ucol_close(entry.collator);
}

int IcuCollatorCache::compare(std::string_view localeId, std::uint32_t options, std::u16string_view a,
                              std::u16string_view b) {
  // Done before the search, so that comparisons without a locale's order share one entry per set
  // of options.
  if (!(options & kCompareLocalized)) localeId = {};
  // The collator of the last comparison is the one asked for nearly always.
  auto found = entries.begin();
  if (found == entries.end() || found->options != options || found->localeId != localeId)
    found = std::find_if(entries.begin(), entries.end(),
                         [&](const Entry& entry) { return entry.options == options && entry.localeId == localeId; });
  if (found == entries.end()) {
    UCollator* collator = openIcuCollator(localeId, options);
    // Without a collator the texts count as equal; nothing is stored, so the next call tries
    // again.
    if (collator == nullptr) return 0;
    // Used entries move to the front, so the last is the one unused for longest.
    if (entries.size() == kCachedCollators) {
      ucol_close(entries.back().collator);
      entries.pop_back();
    }
    entries.insert(entries.begin(), Entry{std::string(localeId), options, collator});
    found = entries.begin();
  } else if (found != entries.begin()) {
    // With A B C D and C found, the order becomes C A B D.
    std::rotate(entries.begin(), found, found + 1);
    found = entries.begin();
  }
  const UCollationResult result =
      ucol_strcoll(found->collator, a.data(), std::int32_t(a.size()), b.data(), std::int32_t(b.size()));
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}
