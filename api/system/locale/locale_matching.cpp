// api/system/locale/locale_matching.cpp
#include "api/system/locale/locale_matching.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "api/system/locale/locale_status.h"

namespace {

constexpr std::int32_t kListGrowth = 50;
constexpr std::size_t kLongestPlatformIdentifier = 1023;
// A resolved record scoring below this earns the fallback warning. Without a matching region, a
// same-script score reaches at most 0xDF00 before the keyword counts (0xC100 + 0x400 + 0x1000 +
// 0x800 + 0x200), so a record of another region falls below it.
constexpr std::uint32_t kScoreExact = 0xE400;
// Tried from strict to loose. Before the keyword counts, a kind other than user interface reaches
// 0xFD00 without a matching keyword of that kind and 0xFF00 with one, so the first step asks for
// that keyword too.
constexpr std::uint32_t kChooseThresholds[] = {0xFE00, 0xE400, 0xC000};

// The available-locale list: records owned by the list.
struct AvailableList {
  LocaleRecord** records = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
};

// One list for the process, shared by enumeration, counting and resolving, and emptied by
// localeServiceShutdown.
AvailableList& availableList() {
  static AvailableList list;
  return list;
}

// Takes ownership of the record only when it answers true. On false the list is as it was and the
// caller still has to close the record.
bool appendAvailable(LocaleRecord* record) {
  AvailableList& list = availableList();
  if (list.count == list.capacity) {
    const std::int32_t capacity = list.capacity + kListGrowth;
    auto** records = static_cast<LocaleRecord**>(rtmfpMalloc(sizeof(LocaleRecord*) * std::size_t(capacity)));
    if (records == nullptr) return false;
    // The new block is filled before the old one is freed, so a failed allocation above loses
    // nothing. The first growth, from 0 to 50, has no old entries to copy.
    if (list.count > 0) std::memcpy(records, list.records, sizeof(LocaleRecord*) * std::size_t(list.count));
    rtmfpFree(list.records);
    list.records = records;
    list.capacity = capacity;
  }
  list.records[list.count++] = record;
  return true;
}

void buildAvailableList() {
  // A nonzero count is the mark of a built list. A build that ended with no entry is therefore
  // tried again at the next call.
  if (availableList().count > 0) return;
  LocalePlatform& platform = localePlatform();
  for (std::string identifier : platform.availableLocaleIdentifiers()) {
    if (identifier.size() > kLongestPlatformIdentifier) identifier.resize(kLongestPlatformIdentifier);
    std::int32_t status = kLocaleStatusSuccess;
    LocaleRecord* record = localeIdCanonicalize(identifier.c_str(), &status);
    // An identifier that cannot be parsed is left out, and the rest of the list is still built.
    if (record == nullptr) continue;
    // The platform locale is made from the platform's own identifier, not from the canonical id of
    // the record. The release hands it over to the record.
    record->platformLocale = platform.createLocale(identifier).release();
    if (!appendAvailable(record)) localeClose(record);
  }
}

bool isDefaultId(const LocaleRecord& record) { return std::strcmp(record.id, "i-default") == 0; }

LocaleEnumeration* openEnumeration(const char* kind, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  *status = kLocaleStatusSuccess;
  LocaleEnumeration* enumeration = localeNew<LocaleEnumeration>(status);
  if (enumeration == nullptr) return nullptr;
  // Only the pointer is kept, so the kind must outlive the enumeration; the callers here pass the
  // service's constants.
  enumeration->kind = kind;
  buildAvailableList();
  return enumeration;
}

// One keyword of a record: its name and, when it has one, its value (which
// runs on over letters, digits and "-" as localeFindKeywordValue reads it).
struct KeywordEntry {
  // Both views point into the text of the record, which must stay open as long as the entry is
  // used.
  std::string_view name;
  std::string_view value;
  bool hasValue = false;
};

// Every item of a keyword section has a name, "=" and a value of two units
// or more each and a separator, so a section within an id holds far fewer.
constexpr std::size_t kMostKeywords = kLocaleIdCapacity / 2;

// The parts of a record the score compares, read once.
struct ScoreParts {
  std::string_view language;
  std::string_view script;  // or the likely script
  std::string_view region;  // or the likely region
  bool regionFellBack = false;
  std::string_view likelyRegion;
  std::string_view variant;
  // The keywords sorted by name, those of one name in the record's order
  // (the first of a name is the one a lookup by name finds), so that two
  // records are compared in one walk over each, not each keyword with all.
  std::array<KeywordEntry, kMostKeywords> keywords;
  std::size_t keywordCount = 0;
};

bool isValueCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

void collectKeywords(const LocaleRecord& record, ScoreParts& parts) {
  std::string_view section = localeKeywordSection(record);
  while (!section.empty() && parts.keywordCount < kMostKeywords) {
    // Without a further separator this is npos, and the item then is the whole rest of the
    // section.
    const std::size_t end = section.find(';');
    const std::string_view item = section.substr(0, end);
    KeywordEntry& entry = parts.keywords[parts.keywordCount++];
    entry.name = item.substr(0, item.find('='));
    // Counts the name, the equals sign and at least one unit more. The item ca=x has 4 units
    // against 2 + 1 and has a value; ca= and a bare ca have none.
    entry.hasValue = item.size() > entry.name.size() + 1;
    if (entry.hasValue) {
      // The value ends at the first unit that is no letter, digit or hyphen, so a separator or the
      // terminating 0 of the id stops the scan.
      const char* start = item.data() + entry.name.size() + 1;
      std::size_t length = 0;
      while (isValueCharacter(start[length])) ++length;
      entry.value = std::string_view(start, length);
    }
    if (end == std::string_view::npos) break;
    section.remove_prefix(end + 1);
  }
  assert(section.find(';') == std::string_view::npos && "a keyword section holds more keywords than an id can");
  // The sort must be stable: of several keywords with one name, the first in the record has to
  // stay first, since its value speaks for the name.
  std::stable_sort(parts.keywords.begin(), parts.keywords.begin() + std::ptrdiff_t(parts.keywordCount),
                   [](const KeywordEntry& x, const KeywordEntry& y) { return x.name < y.name; });
}

// The first keyword of the name, or null.
const KeywordEntry* firstKeyword(const ScoreParts& parts, std::string_view name) {
  const auto end = parts.keywords.begin() + std::ptrdiff_t(parts.keywordCount);
  // The lower bound is the first entry not less than the name, so among duplicates it is the first
  // one. It relies on the sort done by collectKeywords.
  const auto found = std::lower_bound(parts.keywords.begin(), end, name,
                                      [](const KeywordEntry& entry, std::string_view n) { return entry.name < n; });
  return found != end && found->name == name ? &*found : nullptr;
}

// The parts are views into the record and are valid only while the record is open and unchanged.
ScoreParts scorePartsOf(const LocaleRecord& record) {
  ScoreParts parts;
  parts.language = localePartText(record, kLocalePartLanguage);
  parts.region = localeRegionOrLikely(record, &parts.regionFellBack);
  parts.script = localeScriptOrLikely(record);
  parts.likelyRegion = record.likelyRegion;
  parts.variant = localePartText(record, kLocalePartVariant);
  collectKeywords(record, parts);
  return parts;
}

// +1 for each keyword of `of` that `in` has with the same value, -1 for each
// other; a name's value is that of its first keyword in either record. Both
// lists are sorted by name, so one walk over each pairs the names.
std::int32_t keywordAgreement(const ScoreParts& of, const ScoreParts& in) {
  // With a=11 and b=22 compared against a=11 alone, the sum is 1 - 1 = 0. Duplicates count once
  // each by the first one's value: a=11 and a=33 against a=11 give 2.
  std::int32_t sum = 0;
  const KeywordEntry* own = nullptr;
  const KeywordEntry* other = nullptr;
  std::size_t at = 0;
  for (std::size_t i = 0; i < of.keywordCount; ++i) {
    const KeywordEntry& entry = of.keywords[i];
    // Entries of one name follow each other, the first of them first.
    if (own == nullptr || own->name != entry.name) {
      own = &entry;
      while (at < in.keywordCount && in.keywords[at].name < entry.name) ++at;
      // The position never moves back, because the names of both lists rise; it stays on the first
      // entry of a name.
      other = at < in.keywordCount && in.keywords[at].name == entry.name ? &in.keywords[at] : nullptr;
    }
    // A keyword without a value agrees with nothing, not even with the same bare keyword in the
    // other record.
    const bool same = own->hasValue && other != nullptr && other->hasValue && own->value == other->value;
    sum += same ? 1 : -1;
  }
  return sum;
}

// The order of the two matters: the bonuses for an own region and for the likely region look at
// the second record only. Callers pass the request first and the candidate second. Another
// language scores 0 whatever else agrees.
std::uint32_t score(const ScoreParts& pa, const ScoreParts& pb, const char* kind) {
  if (pa.language != pb.language) return 0;
  // The same script is worth 0x4000 more, while the other bonuses together come to 0x3E00. A
  // record of another script thus stays at 0xBF00 or less before the keyword counts, below each
  // threshold of localeChoosePreferred.
  std::uint32_t result = pa.script == pb.script ? 0xC100 : 0x8100;
  // The region outweighs the variant, likely region, own region and kind keyword together, which
  // add up to 0x1E00.
  if (pa.region == pb.region) result += 0x2000;
  if (pa.variant == pb.variant) result += 0x400;
  const bool userInterface = kind != nullptr && std::strcmp(kind, kLocaleKindUserInterface) == 0;
  if (!userInterface) {
    if (!pb.regionFellBack) result += 0x1000;
    if (pb.likelyRegion == pb.region) result += 0x800;
    // The kind doubles as a keyword name: for calendar data, for example, an equal calendar
    // keyword in both records counts extra.
    const KeywordEntry* kindA = kind != nullptr ? firstKeyword(pa, kind) : nullptr;
    const KeywordEntry* kindB = kind != nullptr ? firstKeyword(pb, kind) : nullptr;
    if (kindA != nullptr && kindB != nullptr && kindA->hasValue && kindB->hasValue && kindA->value == kindB->value)
      result += 0x200;
  } else if (pa.regionFellBack == pb.regionFellBack) {
    result += 0x800;
  }
  // A negative sum wraps in the conversion, and the unsigned addition wraps back: 0xC100 with a
  // sum of -2 gives 0xC0FE. The low 0x100 of the starting value leaves room for such deductions.
  result += std::uint32_t(keywordAgreement(pa, pb));
  result += std::uint32_t(keywordAgreement(pb, pa));
  return result;
}

// The calendar names a request may use for the platform's own.
std::string_view platformCalendarName(std::string_view value) {
  if (value == "arabic") return "islamic";
  if (value == "civil-arabic") return "islamic-civil";
  if (value == "thai-buddhist") return "buddhist";
  // Empty means that no renaming is needed, not that the calendar is unknown.
  return {};
}

bool isBasicCalendar(std::string_view value) {
  for (std::string_view basic : {"gregorian", "islamic", "islamic-civil", "hebrew", "japanese", "buddhist"})
    if (value == basic) return true;
  return false;
}

// The id of the best available record with the request's keywords, its
// calendar named as the platform names it, or cut when the platform lacks it.
std::string resolvedIdWithKeywords(const LocaleRecord& best, const LocaleRecord& request) {
  const std::string_view keywords = localeKeywordText(request);
  // The separator is added without a test, so the request must have keywords; localeResolve checks
  // that before the call.
  std::string id = std::string(best.id) + '@' + std::string(keywords);
  std::string_view calendar;
  if (!localeFindKeywordValue(request, kLocaleKindCalendar, &calendar)) return id;
  // The found value is a view into the request's keyword text, so its distance from the start of
  // that text is the same in the new id, behind the best id and the @ sign. With a best id of 5
  // units and calendar=arabic as the keywords it is 5 + 1 + 9 = 15.
  const std::size_t valueAt = std::strlen(best.id) + 1 + std::size_t(calendar.data() - keywords.data());
  if (const std::string_view renamed = platformCalendarName(calendar); !renamed.empty()) {
    id.replace(valueAt, calendar.size(), renamed);
    return id;
  }
  if (localePlatform().features().extendedCalendars || isBasicCalendar(calendar)) return id;
  // Steps back over the name and the equals sign to where the keyword begins, 15 - 9 = 6 in the
  // same example.
  std::size_t cutFrom = valueAt - std::strlen("calendar=");
  std::size_t cutTo = valueAt + calendar.size();
  // The keyword goes with one separator, so that the keywords behind it
  // stay readable.
  if (cutTo < id.size() && id[cutTo] == ';')
    ++cutTo;
  else if (id[cutFrom - 1] == ';')
    --cutFrom;
  id.erase(cutFrom, cutTo - cutFrom);
  // When the calendar was the only keyword, the @ sign would be left at the end with nothing
  // behind it.
  if (!id.empty() && id.back() == '@') id.pop_back();
  return id;
}

// Records of an array of ids, parsed once for the many scores of a choice.
struct ParsedIds {
  // Owned here and closed by the destructor. Entry i of the parts views the text of record i;
  // growing this vector moves only pointers, so those views stay valid.
  std::vector<LocaleRecord*> records;
  std::vector<ScoreParts> parts;
  ~ParsedIds() {
    for (LocaleRecord* record : records) localeClose(record);
  }
  // The array ends at a null pointer. On failure the records parsed so far stay and are closed by
  // the destructor, and the status is the one of the id that failed.
  bool parse(const char* const* ids, std::int32_t* status) {
    for (std::size_t i = 0; ids[i] != nullptr; ++i) {
      LocaleRecord* record = localeIdCanonicalize(ids[i], status);
      if (record == nullptr) return false;
      records.push_back(record);
      parts.push_back(scorePartsOf(*record));
    }
    return true;
  }
};

}  // namespace

LocaleEnumeration* localeAvailableLocales(std::int32_t* status) {
  return openEnumeration(kLocaleKindCollation, status);
}

LocaleEnumeration* localeDateFormatAvailableLocales(std::int32_t* status) {
  return openEnumeration(kLocaleKindCalendar, status);
}

LocaleEnumeration* localeNumberFormatAvailableLocales(std::int32_t* status) {
  return openEnumeration(kLocaleKindNumberFormat, status);
}

LocaleEnumeration* localeStringToolsAvailableLocales(std::int32_t* status) {
  return openEnumeration(kLocaleKindCollation, status);
}

std::int32_t localeEnumerationNext(LocaleEnumeration* enumeration, std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  if (enumeration == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  const AvailableList& list = availableList();
  // A negative index means that nothing has been visited yet. Later calls start behind the record
  // where the last one stopped, also when it stopped on an error.
  enumeration->index = enumeration->index < 0 ? 0 : enumeration->index + 1;
  for (; enumeration->index < list.count; ++enumeration->index) {
    const LocaleRecord* record = list.records[enumeration->index];
    LocaleDataBinding binding;
    std::int32_t bindingStatus = kLocaleStatusSuccess;
    // Each record is resolved for the enumeration's kind as a request of its own. Records that
    // resolve to a different id are passed over, so only locales that answer for themselves are
    // listed.
    if (!localeBindingOpen(&binding, record, enumeration->kind, &bindingStatus)) {
      *status = bindingStatus;
      return 0;
    }
    // The ids belong to the binding, so they must be compared before it is closed.
    const bool own = std::strcmp(binding.actual->id, binding.requested->id) == 0;
    localeBindingClose(&binding);
    if (own) {
      // Borrowed from the available list, which goes on owning it.
      enumeration->current = record;
      return 1;
    }
  }
  enumeration->current = nullptr;
  *status = kLocaleStatusIndexOutOfBounds;
  return 0;
}

LocaleRecord* localeEnumerationCurrent(const LocaleEnumeration* enumeration, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  *status = kLocaleStatusSuccess;
  if (enumeration == nullptr || enumeration->current == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return nullptr;
  }
  // The caller gets a copy to close, so the shared list cannot be changed or freed through the
  // result.
  return localeCopy(enumeration->current, status);
}

void localeEnumerationClose(LocaleEnumeration* enumeration) { localeDelete(enumeration); }

void localeServiceShutdown() {
  AvailableList& list = availableList();
  for (std::int32_t i = 0; i < list.count; ++i) localeClose(list.records[i]);
  rtmfpFree(list.records);
  // Back to a count of 0, so the next use builds the list anew. An enumeration that was open
  // before must not read its current record any more, as that record has just been closed.
  list = AvailableList{};
}

std::int32_t localeAvailableCount() {
  buildAvailableList();
  return availableList().count;
}

std::int32_t localeBindingOpen(LocaleDataBinding* binding, const LocaleRecord* record, const char* kind,
                               std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  if (binding == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  binding->requested = localeCopy(record, status);
  if (binding->requested == nullptr) return 0;
  // The id i-default skips the scoring and takes the platform's current locale, and so does a null
  // record at this point. Warnings from either way stay in the status.
  binding->actual =
      record != nullptr && !isDefaultId(*record) ? localeResolve(record, kind, status) : localeDefault(kind, status);
  if (binding->actual != nullptr) return 1;
  // A failed opening leaves both pointers null, so the caller has no binding to close.
  localeClose(binding->requested);
  binding->requested = nullptr;
  return 0;
}

LocaleRecord* localeBindingGetLocale(const LocaleDataBinding* binding, std::int32_t type, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  *status = kLocaleStatusSuccess;
  if (binding == nullptr || type < 0 || type > 2) {
    *status = kLocaleStatusIllegalArgument;
    return nullptr;
  }
  // Type 2 is the locale as requested, 0 and 1 both the one resolved for it. The caller owns the
  // copy.
  return localeCopy(type == 2 ? binding->requested : binding->actual, status);
}

void localeBindingClose(LocaleDataBinding* binding) {
  if (binding == nullptr) return;
  localeClose(binding->actual);
  localeClose(binding->requested);
  // Clearing the pointers keeps a second close from releasing the same records again.
  binding->actual = binding->requested = nullptr;
}

std::uint32_t localeMatchScore(const LocaleRecord* a, const LocaleRecord* b, const char* kind, std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  if (a == nullptr || b == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  return score(scorePartsOf(*a), scorePartsOf(*b), kind);
}

std::uint32_t localeMatchIds(const char* a, const char* b, const char* kind, std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  if (a == nullptr && b == nullptr) return kLocaleScoreBothNull;
  LocaleRecord* recordA = localeIdCanonicalize(a, status);
  // The second id is parsed only after the first succeeded, so an error of the first stays in the
  // status.
  LocaleRecord* recordB = recordA != nullptr ? localeIdCanonicalize(b, status) : nullptr;
  const std::uint32_t result = recordB != nullptr ? localeMatchScore(recordA, recordB, kind, status) : 0;
  localeClose(recordA);
  localeClose(recordB);
  return result;
}

// Each pass for one wanted id and threshold moves, among the entries not yet
// placed, those scoring at least the threshold to the placed ones, best
// first and in list order among equals; the rest keep their order. The ids
// are parsed once and each pass scores each unplaced entry once, so a
// choice among n entries takes passes of n scores instead of n * n.
std::int32_t localeChoosePreferred(const char* const* wanted, const char** available, const char* kind,
                                   std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  if (wanted == nullptr || available == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  ParsedIds want;
  ParsedIds have;
  // Both lists are parsed before anything moves, so an id that fails leaves the caller's array in
  // its old order.
  if (!want.parse(wanted, status) || !have.parse(available, status)) return 0;
  const std::size_t count = have.records.size();
  // order[k] is the index in `have` of the entry now at position k.
  std::vector<std::size_t> order(count);
  for (std::size_t k = 0; k < count; ++k) order[k] = k;
  std::size_t placed = 0;
  std::vector<std::pair<std::uint32_t, std::size_t>> scored;
  std::vector<std::size_t> rest;
  const auto runPass = [&](std::size_t w, std::uint32_t threshold) {
    scored.clear();
    rest.clear();
    for (std::size_t k = placed; k < count; ++k) {
      const std::size_t h = order[k];
      // Scores at any threshold need the same language and script.
      const bool candidate =
          want.parts[w].language == have.parts[h].language && want.parts[w].script == have.parts[h].script;
      // The shortcut skips the full comparison for entries that could not reach the lowest
      // threshold anyway.
      const std::uint32_t value =
          candidate ? score(want.parts[w], have.parts[h], kind) : 0;
      if (value >= threshold)
        scored.emplace_back(value, h);
      else
        rest.push_back(h);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    // The matches and the rest together are exactly the entries from the placed count on, so this
    // refills that stretch without gaps. Once placed, an entry is not moved again by later passes.
    std::size_t k = placed;
    for (const auto& entry : scored) order[k++] = entry.second;
    for (std::size_t h : rest) order[k++] = h;
    placed += scored.size();
  };
  for (std::size_t i = 0; i < want.records.size();) {
    std::size_t groupEnd = i + 1;
    // Neighbouring wanted ids close to the first of their group, not merely to each other, are
    // served together. A strong match for the second id of a group is then placed before a weak
    // match for the first, because each threshold runs over the whole group before the next one
    // starts.
    while (groupEnd < want.records.size() && score(want.parts[i], want.parts[groupEnd], kind) > kLocaleScoreSameScript)
      ++groupEnd;
    for (std::uint32_t threshold : kChooseThresholds)
      for (std::size_t w = i; w < groupEnd && placed < count; ++w) runPass(w, threshold);
    i = groupEnd;
  }
  std::vector<const char*> reordered(count);
  // Collected apart, since writing straight into the array would overwrite pointers still to be
  // read. The caller's own pointers come back in a new order; no text is copied.
  for (std::size_t k = 0; k < count; ++k) reordered[k] = available[order[k]];
  std::copy(reordered.begin(), reordered.end(), available);
  // The number of entries that met some wanted id. They stand at the front, and those behind them
  // matched none.
  return std::int32_t(placed);
}

LocaleRecord* localeResolve(const LocaleRecord* requested, const char* kind, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  if (requested == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return nullptr;
  }
  buildAvailableList();
  // An empty id has nothing to score and means the platform's current locale; no warning for it is
  // set here.
  if (requested->id[0] == 0) return localeDefault(kind, status);
  const AvailableList& list = availableList();
  const ScoreParts requestParts = scorePartsOf(*requested);
  const LocaleRecord* best = nullptr;
  std::uint32_t bestScore = 0;
  for (std::int32_t i = 0; i < list.count; ++i) {
    const LocaleRecord& candidate = *list.records[i];
    const std::uint32_t value = score(requestParts, scorePartsOf(candidate), kind);
    // Strictly greater, so among equal scores the record listed first by the platform wins.
    if (best == nullptr || value > bestScore) {
      best = &candidate;
      bestScore = value;
    }
  }
  if (best == nullptr || bestScore <= kLocaleScoreSameScript) {
    LocaleRecord* current = localeDefault(kind, status);
    // The warning is set only when the default could be made; otherwise its error must reach the
    // caller.
    if (current != nullptr && !localeFailed(*status)) *status = kLocaleStatusUsingDefault;
    return current;
  }
  if (localeKeywordText(*requested).empty()) {
    // A status of its own keeps the copy from overwriting what the caller's status already holds;
    // only a failure is passed on.
    std::int32_t copyStatus = kLocaleStatusSuccess;
    LocaleRecord* copy = localeCopy(best, &copyStatus);
    if (copy == nullptr) {
      *status = copyStatus;
      return nullptr;
    }
    if (bestScore < kScoreExact) localeErrorMerge(status, kLocaleStatusUsingFallback);
    return copy;
  }
  const std::string id = resolvedIdWithKeywords(*best, *requested);
  // Parsing the composed id writes the status, so the earlier value is put back afterwards unless
  // the parse failed.
  const std::int32_t previous = *status;
  LocaleRecord* result = localeIdCanonicalize(id.c_str(), status);
  if (result == nullptr) return nullptr;
  *status = previous;
  // The record was parsed from new text, so its platform locale is made for the id with the
  // keywords rather than taken from the best record.
  result->platformLocale = localePlatform().createLocale(result->id).release();
  return result;
}

LocaleRecord* localeDefault(const char* kind, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  const std::int32_t previous = *status;
  LocalePlatform& platform = localePlatform();
  std::string current = platform.currentLocaleIdentifier();
  // Leaves room for the terminating 0 within the capacity of an id.
  if (current.size() >= std::size_t(kLocaleIdCapacity)) current.resize(kLocaleIdCapacity - 1);
  LocaleRecord* parsed = localeIdCanonicalize(current.c_str(), status);
  if (parsed == nullptr) return nullptr;
  *status = previous;
  const bool collation = kind != nullptr && std::strcmp(kind, kLocaleKindCollation) == 0;
  // Collation gets its record without a platform locale made here. For other kinds it is made from
  // the platform's identifier, not from the canonical id.
  if (!collation) parsed->platformLocale = platform.createLocale(current).release();
  return parsed;
}
