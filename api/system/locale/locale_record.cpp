// api/system/locale/locale_record.cpp
#include "api/system/locale/locale_record.h"

#include <cstring>

#include "api/system/locale/likely_subtags.h"
#include "api/system/locale/locale_status.h"

namespace {

constexpr const char* kDefaultId = "i-default";

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlphanumeric(char c) { return isLetter(c) || isDigit(c); }
char toLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char toUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The grammar of subtags. A subtag is the run of letters and digits behind
// its delimiter; the first subtag of an id has the start delimiter.
enum class Delimiter { kStart, kHyphen, kAt, kSemicolon, kEquals };
enum class Action { kLanguage, kScript, kRegion, kVariant, kKeywordName, kKeywordValue };
enum CharacterClass : int { kMixed0 = 0, kLetters = 1, kDigits = 2, kLettersAndDigits = 3 };

struct Rule {
  int state;  // applies in this state and every state below it
  Delimiter delimiter;
  int minLength, maxLength;
  int first;   // class of the first character
  int others;  // joined class of the others (0 when there are none)
  Action action;
  int next;
};

constexpr Rule kRules[] = {
    {0, Delimiter::kStart, 2, 8, kLetters, kLetters, Action::kLanguage, 1},
    {1, Delimiter::kHyphen, 4, 4, kLetters, kLetters, Action::kScript, 2},
    {2, Delimiter::kHyphen, 2, 2, kLetters, kLetters, Action::kRegion, 3},
    {2, Delimiter::kHyphen, 3, 3, kDigits, kDigits, Action::kRegion, 3},
    {3, Delimiter::kHyphen, 5, 8, kLetters, kLetters, Action::kVariant, 3},
    {3, Delimiter::kHyphen, 4, 4, kDigits, kLetters, Action::kVariant, 3},
    {3, Delimiter::kHyphen, 1, 20, kLetters, kLetters, Action::kVariant, 3},
    {3, Delimiter::kAt, 1, 20, kLetters, kLetters, Action::kKeywordName, 5},
    {4, Delimiter::kSemicolon, 1, 20, kLetters, kLetters, Action::kKeywordName, 5},
    {5, Delimiter::kEquals, 1, 20, kLetters, kLetters, Action::kKeywordValue, 4},
    {5, Delimiter::kEquals, 1, 20, kDigits, kDigits, Action::kKeywordValue, 4},
    {5, Delimiter::kEquals, 1, 20, kLetters, kLettersAndDigits, Action::kKeywordValue, 4},
};
constexpr int kLastNonKeywordState = 3;

int classOf(char c) { return isLetter(c) ? kLetters : kDigits; }

int joinedClassOf(const char* others, int count) {
  int joined = kMixed0;
  for (int i = 0; i < count; ++i) joined |= classOf(others[i]);
  return joined;
}

const Rule* matchRule(int state, Delimiter delimiter, const char* subtag, int length) {
  const int first = classOf(subtag[0]);
  const int others = joinedClassOf(subtag + 1, length - 1);
  for (const Rule& rule : kRules) {
    if (rule.state >= state && rule.delimiter == delimiter && length >= rule.minLength && length <= rule.maxLength &&
        rule.first == first && rule.others == others)
      return &rule;
  }
  return nullptr;
}

void setSpan(std::int32_t& start, std::int32_t& length, int from, int to) {
  start = from;
  length = to - from;
}

// Grows a span over [from, to), starting it when absent.
void growSpan(std::int32_t& start, std::int32_t& length, int from, int to) {
  if (start < 0) start = from;
  length = to - start;
}

void applyAction(LocaleRecord& record, Action action, int from, int to) {
  char* id = record.id;
  switch (action) {
    case Action::kLanguage:
      for (int i = from; i < to; ++i) id[i] = toLower(id[i]);
      setSpan(record.languageStart, record.languageLength, from, to);
      break;
    case Action::kScript:
      for (int i = from; i < to; ++i) id[i] = i == from ? toUpper(id[i]) : toLower(id[i]);
      setSpan(record.scriptStart, record.scriptLength, from, to);
      break;
    case Action::kRegion:
      for (int i = from; i < to; ++i) id[i] = toUpper(id[i]);
      setSpan(record.regionStart, record.regionLength, from, to);
      break;
    case Action::kVariant:
      for (int i = from; i < to; ++i) id[i] = toUpper(id[i]);
      growSpan(record.variantStart, record.variantLength, from, to);
      break;
    case Action::kKeywordName:
      for (int i = from; i < to; ++i) id[i] = toLower(id[i]);
      if (record.keywordsStart < 0) record.keywordsStart = from;
      break;
    case Action::kKeywordValue:
      growSpan(record.keywordsStart, record.keywordsLength, from, to);
      break;
  }
}

// The fallback for an id the grammar does not describe: all of it, lower
// case, is the language.
void takeWholeIdAsLanguage(LocaleRecord& record) {
  const int length = int(std::strlen(record.id));
  for (int i = 0; i < length; ++i) record.id[i] = toLower(record.id[i]);
  setSpan(record.languageStart, record.languageLength, 0, length);
}

// Reads the delimiter at `at`, rewriting "_" to "-" and "," to ";"; any
// other character is the start of a subtag of its own.
Delimiter scanDelimiter(char* id, int at, int* subtagStart) {
  *subtagStart = at + 1;
  switch (id[at]) {
    case '_':
      id[at] = '-';
      return Delimiter::kHyphen;
    case '-':
      return Delimiter::kHyphen;
    case '@':
      return Delimiter::kAt;
    case ',':
      id[at] = ';';
      return Delimiter::kSemicolon;
    case ';':
      return Delimiter::kSemicolon;
    case '=':
      return Delimiter::kEquals;
    default:
      *subtagStart = at;
      return Delimiter::kStart;
  }
}

void copyField(char* field, std::size_t capacity, std::string_view text) {
  const std::size_t length = text.size() < capacity ? text.size() : capacity - 1;
  if (length != 0) std::memcpy(field, text.data(), length);
  field[length] = 0;
}

void computeLikelySubtags(LocaleRecord& record) {
  const std::string_view language = localePartText(record, kLocalePartLanguage);
  const std::string_view script = localePartText(record, kLocalePartScript);
  const std::string_view region = localePartText(record, kLocalePartRegion);
  const std::optional<LikelyLanguageSubtags> row = likelySubtagsOfLanguage(language);
  std::string_view likelyScript;
  if (!region.empty()) likelyScript = likelyScriptOfLanguageRegion(language, region);
  if (likelyScript.empty() && region.empty()) likelyScript = script;
  if (likelyScript.empty() && row.has_value()) likelyScript = row->script;
  std::string_view likelyRegion;
  if (!likelyScript.empty()) {
    likelyRegion = likelyRegionOfLanguageScript(language, script);
    if (likelyRegion.empty() && row.has_value()) likelyRegion = row->region;
  } else {
    likelyRegion = region;
    if (likelyRegion.empty() && row.has_value()) likelyRegion = row->region;
  }
  copyField(record.likelyScript, sizeof record.likelyScript, likelyScript);
  copyField(record.likelyRegion, sizeof record.likelyRegion, likelyRegion);
}

void parseId(LocaleRecord& record) {
  char* id = record.id;
  int state = 0;
  int at = 0;
  bool first = true;
  while (true) {
    int subtagStart = at;
    const Delimiter delimiter = id[at] != 0 ? scanDelimiter(id, at, &subtagStart) : Delimiter::kStart;
    int subtagEnd = subtagStart;
    while (isAlphanumeric(id[subtagEnd])) ++subtagEnd;
    if (subtagEnd == subtagStart) {
      if (first) takeWholeIdAsLanguage(record);
      break;
    }
    first = false;
    const Rule* rule = matchRule(state, delimiter, id + subtagStart, subtagEnd - subtagStart);
    if (rule == nullptr) {
      if (state <= kLastNonKeywordState) takeWholeIdAsLanguage(record);
      break;
    }
    applyAction(record, rule->action, subtagStart, subtagEnd);
    state = rule->next;
    at = subtagEnd;
  }
  computeLikelySubtags(record);
}

std::string_view spanText(const LocaleRecord& record, std::int32_t start, std::int32_t length) {
  if (start < 0 || length <= 0) return {};
  return std::string_view(record.id + start, std::size_t(length));
}

// Calls visit(name, item) for each keyword item of the section ("name=value"
// items separated by ";"); stops when visit returns true.
template <typename Visit>
bool forEachKeyword(const LocaleRecord& record, Visit visit) {
  std::string_view section = spanText(record, record.keywordsStart, record.keywordsLength);
  while (!section.empty()) {
    const std::size_t end = section.find(';');
    const std::string_view item = section.substr(0, end);
    if (visit(item.substr(0, item.find('=')), item)) return true;
    if (end == std::string_view::npos) break;
    section.remove_prefix(end + 1);
  }
  return false;
}

std::int32_t writePart(const LocaleRecord* record, std::string_view text, char* buffer, std::int32_t capacity,
                       std::int32_t* status) {
  return localeWriteText(text.data(), std::int32_t(text.size()), buffer, capacity, status);
}

// The common start of the part getters: false when the call ends here.
bool beginPartCall(const LocaleRecord* record, std::int32_t* status) {
  if (status == nullptr) return false;
  *status = kLocaleStatusSuccess;
  if (record != nullptr) return true;
  *status = kLocaleStatusIllegalArgument;
  return false;
}

std::int32_t getPartOrLikely(const LocaleRecord* record, LocalePart part, LocalePart likely, char* buffer,
                             std::int32_t capacity, std::int32_t* status) {
  if (status != nullptr) localeClearBuffer(buffer, capacity);
  if (!beginPartCall(record, status)) return 0;
  const std::string_view text = localePartText(*record, part);
  if (!text.empty()) return writePart(record, text, buffer, capacity, status);
  const std::int32_t result = writePart(record, localePartText(*record, likely), buffer, capacity, status);
  localeErrorMerge(status, kLocaleStatusUsingFallback);
  return result;
}

}  // namespace

LocaleRecord* localeIdCanonicalize(const char* id, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  *status = kLocaleStatusSuccess;
  LocaleRecord* record = localeNew<LocaleRecord>(status);
  if (record == nullptr) return nullptr;
  std::memset(record, 0, sizeof *record);
  record->languageStart = record->scriptStart = record->regionStart = -1;
  record->variantStart = record->keywordsStart = -1;
  if (id == nullptr) id = kDefaultId;
  const std::size_t length = strnlen(id, kLocaleIdCapacity);
  if (length < std::size_t(kLocaleIdCapacity)) std::memcpy(record->id, id, length + 1);
  parseId(*record);
  return record;
}

LocaleRecord* localeCopy(const LocaleRecord* record, std::int32_t* status) {
  if (status == nullptr) return nullptr;
  if (record == nullptr) return localeIdCanonicalize(kDefaultId, status);
  *status = kLocaleStatusSuccess;
  LocaleRecord* copy = localeNew<LocaleRecord>(status);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, record, sizeof *copy);
  copy->platformLocale = nullptr;
  if (record->platformLocale != nullptr) {
    copy->platformLocale = new (std::nothrow) PlatformLocale(*record->platformLocale);
    if (copy->platformLocale == nullptr) {
      localeDelete(copy);
      *status = kLocaleStatusOutOfMemory;
      return nullptr;
    }
  }
  return copy;
}

void localeClose(LocaleRecord* record) {
  if (record == nullptr) return;
  delete record->platformLocale;
  localeDelete(record);
}

std::string_view localePartText(const LocaleRecord& record, LocalePart part) {
  switch (part) {
    case kLocalePartName:
      return record.id;
    case kLocalePartLanguage:
      return spanText(record, record.languageStart, record.languageLength);
    case kLocalePartScript:
      return spanText(record, record.scriptStart, record.scriptLength);
    case kLocalePartLikelyScript:
      return record.likelyScript;
    case kLocalePartRegion:
      return spanText(record, record.regionStart, record.regionLength);
    case kLocalePartLikelyRegion:
      return record.likelyRegion;
    case kLocalePartVariant:
      return spanText(record, record.variantStart, record.variantLength);
  }
  return {};
}

std::string_view localeRegionOrLikely(const LocaleRecord& record, bool* fellBack) {
  const std::string_view region = localePartText(record, kLocalePartRegion);
  *fellBack = region.empty();
  return region.empty() ? std::string_view(record.likelyRegion) : region;
}

std::string_view localeScriptOrLikely(const LocaleRecord& record) {
  const std::string_view script = localePartText(record, kLocalePartScript);
  return script.empty() ? std::string_view(record.likelyScript) : script;
}

std::string_view localeKeywordSection(const LocaleRecord& record) {
  return spanText(record, record.keywordsStart, record.keywordsLength);
}

std::string_view localeKeywordText(const LocaleRecord& record) {
  if (record.keywordsStart < 0 || record.keywordsLength <= 0) return {};
  return std::string_view(record.id + record.keywordsStart);
}

bool localeFindKeywordValue(const LocaleRecord& record, std::string_view name, std::string_view* value) {
  bool found = false;
  forEachKeyword(record, [&](std::string_view keyword, std::string_view item) {
    if (keyword != name) return false;
    found = item.size() > keyword.size() + 1;
    if (found) {
      // The value runs on in the id over letters, digits and "-", past the
      // end of the section where a "-" stopped the parse.
      const char* start = item.data() + keyword.size() + 1;
      std::size_t length = 0;
      while (isAlphanumeric(start[length]) || start[length] == '-') ++length;
      *value = std::string_view(start, length);
    }
    return true;
  });
  return found;
}

std::int32_t localeGetPart(const LocaleRecord* record, std::int32_t part, char* buffer, std::int32_t capacity,
                           std::int32_t* status) {
  if (status != nullptr) localeClearBuffer(buffer, capacity);
  if (!beginPartCall(record, status)) return 0;
  if (part < kLocalePartName || part > kLocalePartVariant) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  return writePart(record, localePartText(*record, LocalePart(part)), buffer, capacity, status);
}

std::int32_t localeGetName(const LocaleRecord* record, char* buffer, std::int32_t capacity, std::int32_t* status) {
  return localeGetPart(record, kLocalePartName, buffer, capacity, status);
}

std::int32_t localeGetLanguage(const LocaleRecord* record, char* buffer, std::int32_t capacity, std::int32_t* status) {
  return localeGetPart(record, kLocalePartLanguage, buffer, capacity, status);
}

std::int32_t localeGetVariant(const LocaleRecord* record, char* buffer, std::int32_t capacity, std::int32_t* status) {
  return localeGetPart(record, kLocalePartVariant, buffer, capacity, status);
}

std::int32_t localeGetLikelyRegion(const LocaleRecord* record, char* buffer, std::int32_t capacity,
                                   std::int32_t* status) {
  return localeGetPart(record, kLocalePartLikelyRegion, buffer, capacity, status);
}

std::int32_t localeGetScript(const LocaleRecord* record, char* buffer, std::int32_t capacity, std::int32_t* status) {
  return getPartOrLikely(record, kLocalePartScript, kLocalePartLikelyScript, buffer, capacity, status);
}

std::int32_t localeGetRegion(const LocaleRecord* record, char* buffer, std::int32_t capacity, std::int32_t* status) {
  return getPartOrLikely(record, kLocalePartRegion, kLocalePartLikelyRegion, buffer, capacity, status);
}

std::int32_t localeCountKeywords(const LocaleRecord* record, std::int32_t* status) {
  if (!beginPartCall(record, status)) return 0;
  std::int32_t count = 0;
  forEachKeyword(*record, [&count](std::string_view, std::string_view) {
    ++count;
    return false;
  });
  return count;
}

std::int32_t localeGetKeywordName(const LocaleRecord* record, std::int32_t index, char* buffer, std::int32_t capacity,
                                  std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  localeClearBuffer(buffer, capacity);
  if (record == nullptr || buffer == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  std::string_view name;
  std::int32_t at = 0;
  const bool found = forEachKeyword(*record, [&](std::string_view keyword, std::string_view) {
    if (at++ != index) return false;
    name = keyword;
    return true;
  });
  if (!found) {
    *status = kLocaleStatusIndexOutOfBounds;
    return 0;
  }
  if (capacity <= 0 || std::int32_t(name.size()) + 1 > capacity) {
    *status = kLocaleStatusBufferOverflow;
    return 0;
  }
  return writePart(record, name, buffer, capacity, status);
}

std::int32_t localeGetKeywordValue(const LocaleRecord* record, const char* name, char* buffer, std::int32_t capacity,
                                   std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  localeClearBuffer(buffer, capacity);
  if (record == nullptr || name == nullptr || buffer == nullptr) {
    *status = kLocaleStatusIllegalArgument;
    return 0;
  }
  bool named = false;
  forEachKeyword(*record, [&](std::string_view keyword, std::string_view) { return named = keyword == name; });
  if (!named) {
    *status = kLocaleStatusIndexOutOfBounds;
    return 0;
  }
  std::string_view value;
  if (!localeFindKeywordValue(*record, name, &value)) {
    *status = kLocaleStatusUnexpectedToken;
    return 0;
  }
  if (capacity <= 0 || std::int32_t(value.size()) + 1 > capacity) return 0;
  return writePart(record, value, buffer, capacity, status);
}

std::int32_t localeGetCharacterOrientation(const LocaleRecord* record, std::int32_t* status) {
  if (status == nullptr) return 0;
  *status = kLocaleStatusSuccess;
  if (record == nullptr) return kOrientationLeftToRight;
  return orientationOfScript(localeScriptOrLikely(*record));
}
