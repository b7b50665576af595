// The locale service's readers of caller text, each answering into a buffer
// of a capacity the input chooses. The first byte chooses the reader: locale
// ids with their parts and keywords (a normalised id parses to itself),
// date patterns (applied, read back and used to format), grouping patterns,
// number symbols and attributes (set, read back and used to format), or
// number and currency parse texts. Every buffer is a heap block of exactly
// its capacity, so ASan catches a write past it; a capacity of 0 or below
// must leave its unit alone, and a text result must end inside the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "api/system/locale/locale_collation.h"
#include "api/system/locale/locale_date_format.h"
#include "api/system/locale/locale_matching.h"
#include "api/system/locale/locale_number_format.h"
#include "api/system/locale/locale_number_parse.h"
#include "api/system/locale/locale_record.h"
#include "api/system/locale/locale_status.h"

namespace {

// Traps rather than asserts, so a failed condition also stops the fuzzer in builds that define
// NDEBUG.
void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Reads the input front to back; past its end every read gives 0.
struct Reader {
  // The part not yet read. It shrinks with each read, so the readers share one Reader by
  // reference, and every draw depends on the draws before it.
  std::span<const std::uint8_t> data;
  std::uint8_t byte() {
    if (data.empty()) return 0;
    const std::uint8_t value = data[0];
    data = data.subspan(1);
    return value;
  }
  std::uint16_t unit() { return std::uint16_t(byte() | byte() << 8); }
  // The halves are joined as unsigned values, so a high half with its top bit set does not shift
  // into a signed sign bit.
  std::int32_t int32() { return std::int32_t(std::uint32_t(unit()) | std::uint32_t(unit()) << 16); }
  // Up to `limit` UTF-16 units, the count from the input.
  std::u16string text(std::size_t limit) {
    // The count is one byte modulo limit + 1, cut to what the remaining bytes can fill: with a
    // limit of 12, a byte of 30 asks for 30 % 13 = 4 units. A limit above 255 is not reached.
    // Units may be zero, which is why callers pass the size along with c_str().
    std::u16string result(std::min<std::size_t>(byte() % (limit + 1), data.size() / 2), u'\0');
    for (char16_t& c : result) c = unit();
    return result;
  }
};

// A caller's buffer of the capacity the input picks: a heap block of
// exactly that many units (one sentinel unit for capacities of 0 and below).
template <typename Unit>
class Buffer {
 public:
  explicit Buffer(Reader& in) {
    static constexpr std::int32_t kCapacities[] = {-1, 0, 1, 2, 3, 4, 6, 9, 16, 40, 300};
    const std::uint8_t pick = in.byte();
    // 176 is 16 times the 11 table entries, so each entry is equally likely; picks from 176 up
    // give capacities 0 to 79. A pick of 12 takes entry 1, capacity 0; a pick of 200 gives 24.
    capacityValue = pick < 176 ? kCapacities[pick % 11] : pick - 176;
    // At least one unit is allocated, so the sentinel has a place even when the capacity is -1 or
    // 0.
    block = std::make_unique<Unit[]>(std::size_t(std::max(capacityValue, 1)));
    // Nonzero on purpose: at capacity 1 the call has to overwrite it with a terminator to pass
    // checkAfter, and at 0 or below it has to survive.
    block[0] = Unit(0x55);
  }
  Unit* data() { return block.get(); }
  std::int32_t capacity() const { return capacityValue; }
  // What every text entry point must leave behind.
  void checkAfter(std::int32_t result, std::int32_t status) const {
    if (capacityValue <= 0) {
      check(block[0] == Unit(0x55));
      return;
    }
    bool terminated = false;
    // The scan stops at the capacity, so a missing terminator is reported here and not by reading
    // past the block. It is required after failed calls too.
    for (std::int32_t i = 0; i < capacityValue && !terminated; ++i) terminated = block[i] == 0;
    check(terminated);
    // A positive result on success counts the terminator: for "en" it is 3 and block[2] must be 0.
    // Failed calls and results of 0 or less promise no length, so they skip this.
    if (!localeFailed(status) && result > 0) {
      check(result <= capacityValue);
      check(block[result - 1] == 0);
    }
  }

 private:
  std::int32_t capacityValue = 0;
  std::unique_ptr<Unit[]> block;
};

const char* pickLocale(Reader& in) {
  // The modulus below must match the number of entries. The strings are literals, so the returned
  // pointer needs no release.
  static const char* const kLocales[] = {"en-US", "fr-FR", "de-DE", "ar-EG", "en-IN", "ja-JP", "hi-IN", "sv-SE"};
  return kLocales[in.byte() % 8];
}

void fuzzIdentifier(Reader& in) {
  const std::size_t length = std::min<std::size_t>(in.byte(), in.data.size());
  const std::string id(reinterpret_cast<const char*>(in.data.data()), length);
  in.data = in.data.subspan(length);
  std::int32_t status = 0;
  // c_str() ends the id at the first NUL among the input bytes. Any text at all must give a record
  // with status 0.
  LocaleRecord* record = localeIdCanonicalize(id.c_str(), &status);
  check(record != nullptr && status == 0);
  // The normalised text is a fixed point of normalisation.
  LocaleRecord* again = localeIdCanonicalize(record->id, &status);
  check(again != nullptr && std::strcmp(again->id, record->id) == 0);
  localeClose(again);

  // status is not reset between these calls, so each getter meets whatever the previous one left
  // there.
  for (std::int32_t part = 0; part <= 6; ++part) {
    Buffer<char> buffer(in);
    const std::int32_t result = localeGetPart(record, part, buffer.data(), buffer.capacity(), &status);
    buffer.checkAfter(result, status);
  }
  for (auto getter : {localeGetScript, localeGetRegion}) {
    Buffer<char> buffer(in);
    const std::int32_t result = getter(record, buffer.data(), buffer.capacity(), &status);
    buffer.checkAfter(result, status);
  }
  const std::int32_t keywords = localeCountKeywords(record, &status);
  // Requires the count call to set its own success, since a part getter with a small buffer may
  // have left another status behind.
  check(status == 0 && keywords >= 0);
  // Runs to index == keywords, one past the last, to exercise the out-of-bounds answer; 40 bounds
  // the work for ids with many keywords.
  for (std::int32_t index = 0; index <= keywords && index < 40; ++index) {
    Buffer<char> name(in);
    const std::int32_t result = localeGetKeywordName(record, index, name.data(), name.capacity(), &status);
    name.checkAfter(result, status);
    check(index < keywords || status == kLocaleStatusIndexOutOfBounds || name.capacity() <= 0);
    // The name becomes the lookup key below, so it must be complete and terminated. With a
    // capacity of 0 or below the block holds just the sentinel and no terminator.
    if (status != 0 || name.capacity() <= 0) continue;
    Buffer<char> value(in);
    const std::int32_t valueResult =
        localeGetKeywordValue(record, name.data(), value.data(), value.capacity(), &status);
    value.checkAfter(valueResult, status);
  }
  const std::int32_t orientation = localeGetCharacterOrientation(record, &status);
  check(status == 0 && (orientation == 1 || orientation == 2 || orientation == 4));
  (void)localeMatchIds(record->id, pickLocale(in), kLocaleKindCollation, &status);
  LocaleRecord* copy = localeCopy(record, &status);
  check(copy != nullptr && std::strcmp(copy->id, record->id) == 0);
  localeClose(copy);
  localeClose(record);
}

void fuzzDatePattern(Reader& in) {
  std::int32_t status = 0;
  LocaleRecord* locale = localeIdCanonicalize(pickLocale(in), &status);
  LocaleDateFormat* formatter = localeDateFormatOpen(1 + in.byte() % 4, 1 + in.byte() % 4, locale, &status);
  // Closed before the formatter is used, so a formatter that still pointed into the record would
  // show up as a use after free.
  localeClose(locale);
  check(formatter != nullptr);
  const std::u16string pattern = in.text(300);
  // The status is not checked: whether or not the pattern is accepted, the formatter must still
  // read back and format within bounds.
  localeDateFormatApplyPattern(formatter, pattern.c_str(), std::int32_t(pattern.size()), &status);
  {
    Buffer<char16_t> buffer(in);
    const std::int32_t result = localeDateFormatGetPattern(formatter, buffer.data(), buffer.capacity(), &status);
    buffer.checkAfter(result, status);
  }
  LocaleDateFields fields;
  // Years run from 1590 to 2355. The other fields reach past their usual ranges, such as month 0
  // and 13, day 0 and 32, hour 24 and minute 60.
  fields.year = 1590 + in.byte() * 3;
  fields.month = in.byte() % 14;
  fields.day = in.byte() % 33;
  fields.hour = in.byte() % 25;
  fields.minute = in.byte() % 61;
  fields.second = in.byte() % 61;
  fields.utc = in.byte() & 1;
  {
    Buffer<char16_t> buffer(in);
    const std::int32_t result = localeDateFormatFormat(formatter, &fields, buffer.data(), buffer.capacity(), &status);
    buffer.checkAfter(result, status);
  }
  const std::int32_t kind = in.byte() % 8;
  const std::int32_t count = localeDateFormatCountSymbols(formatter, kind, &status);
  if (count > 0) {
    Buffer<char16_t> buffer(in);
    // Modulo count + 1 lets the index equal count, one past the last symbol. Kinds without symbols
    // are skipped above.
    const std::int32_t result = localeDateFormatGetSymbol(formatter, kind, std::int32_t(in.byte()) % (count + 1),
                                                          buffer.data(), buffer.capacity(), &status);
    buffer.checkAfter(result, status);
  }
  localeDateFormatClose(formatter);
}

// Formats one value of the input with a formatter into a buffer the input sizes.
void formatInto(LocaleNumberFormat* formatter, Reader& in) {
  double value = 0;
  // Braced initialisers run left to right, so bits[0] is drawn first. It also serves as the
  // integer for the int and unsigned cases.
  const std::int32_t bits[2] = {in.int32(), in.int32()};
  // Copying raw bits reaches every kind of double, including NaN, infinities, denormals and
  // negative zero.
  std::memcpy(&value, bits, sizeof value);
  Buffer<char16_t> buffer(in);
  std::int32_t status = 0;
  std::int32_t result = 0;
  switch (in.byte() % 4) {
    case 0: result = localeNumberFormatDouble(formatter, value, buffer.data(), buffer.capacity(), &status); break;
    case 1:
      result = localeNumberFormatDoubleWithSymbol(formatter, value, buffer.data(), buffer.capacity(), &status);
      break;
    case 2: result = localeNumberFormatInt(formatter, bits[0], buffer.data(), buffer.capacity(), &status); break;
    default:
      result = localeNumberFormatUint(formatter, std::uint32_t(bits[0]), buffer.data(), buffer.capacity(), &status);
  }
  buffer.checkAfter(result, status);
}

// The caller owns the formatter and must close it with localeNumberFormatClose. The locale record
// is closed here already.
LocaleNumberFormat* openNumberFormat(Reader& in) {
  std::int32_t status = 0;
  LocaleRecord* locale = localeIdCanonicalize(pickLocale(in), &status);
  LocaleNumberFormat* formatter = localeNumberFormatOpen(1 + (in.byte() & 1), locale, &status);
  localeClose(locale);
  check(formatter != nullptr);
  return formatter;
}

void fuzzGroupingPattern(Reader& in) {
  LocaleNumberFormat* formatter = openNumberFormat(in);
  std::int32_t status = 0;
  const std::u16string pattern = in.text(12);
  localeNumberFormatSetTextAttribute(formatter, kNumberTextAttributeGroupingPattern, pattern.c_str(),
                                     std::int32_t(pattern.size()), &status);
  {
    Buffer<char16_t> buffer(in);
    const std::int32_t result = localeNumberFormatGetTextAttribute(formatter, kNumberTextAttributeGroupingPattern,
                                                                   buffer.data(), buffer.capacity(), &status);
    buffer.checkAfter(result, status);
  }
  // Formats even when the pattern was refused, so the grouping in force after either outcome is
  // exercised.
  formatInto(formatter, in);
  localeNumberFormatClose(formatter);
}

void fuzzSymbols(Reader& in) {
  LocaleNumberFormat* formatter = openNumberFormat(in);
  // Counts down to 0 inclusive, giving 1 to 6 steps. Their settings pile up on one formatter, so
  // later steps and the final formatting see combinations.
  for (int step = in.byte() % 6; step >= 0; --step) {
    std::int32_t status = 0;
    if (in.byte() & 1) {
      const std::int32_t attribute = std::int32_t(in.byte() % 9);
      // The zero digit takes values up to 0x1FFFFF, beyond the last Unicode code point 0x10FFFF;
      // the other attributes get -19 to 19, negatives included.
      const std::int32_t value = attribute == kNumberAttributeZeroDigit ? in.int32() & 0x1FFFFF : in.int32() % 20;
      localeNumberFormatSetAttribute(formatter, attribute, value, &status);
      continue;
    }
    const std::int32_t symbol = std::int32_t(in.byte() % 8);
    const std::u16string text = in.text(140);
    localeNumberFormatSetSymbol(formatter, symbol, text.c_str(), std::int32_t(text.size()), &status);
    Buffer<char16_t> buffer(in);
    const std::int32_t result = localeNumberFormatGetSymbol(formatter, symbol, buffer.data(), buffer.capacity(), &status);
    buffer.checkAfter(result, status);
  }
  // Each call draws its own value, capacity and entry point, so the same settings are tried in two
  // ways.
  formatInto(formatter, in);
  formatInto(formatter, in);
  localeNumberFormatClose(formatter);
}

void fuzzParse(Reader& in) {
  LocaleNumberFormat* formatter = openNumberFormat(in);
  std::int32_t status = 0;
  if (in.byte() & 1)
    localeNumberFormatSetAttribute(formatter, kNumberAttributeNegativeNumberPattern, in.byte() % 5, &status);
  if (in.byte() & 1) localeNumberFormatSetAttribute(formatter, kNumberAttributeZeroDigit, 0x966, &status);
  const std::u16string text = in.text(400);
  const auto length = std::int32_t(text.size());
  if (in.byte() & 1) {
    Buffer<char16_t> currency(in);
    status = 0;
    (void)localeCurrencyParse(formatter, text.c_str(), length, currency.data(), currency.capacity(), &status);
    // Passes 0 as the result because the call's return value is not used as a text length; that
    // leaves the terminator check alone.
    if (currency.capacity() > 0 && status != kLocaleStatusIllegalArgument) currency.checkAfter(0, status);
  } else {
    // An empty text would make the modulo divide by zero, so it starts at 0.
    std::int32_t start = length == 0 ? 0 : in.byte() % length;
    std::int32_t end = length;
    // Clears what the attribute calls may have left, so the check below judges the parse alone.
    status = 0;
    (void)localeNumberParse(formatter, text.c_str(), &start, &end, in.byte() & 1, &status);
    // On success the range left in start and end must be non-empty and lie inside the text; after
    // a failure neither is checked.
    if (status == 0) check(0 <= start && start < end && end <= length);
  }
  localeNumberFormatClose(formatter);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libFuzzer calls this once before the first input. A fixed zone keeps date results from
  // depending on the machine, so a finding can be replayed elsewhere.
  setenv("TZ", "UTC", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Must come first: data[0] needs a byte, and size - 1 would wrap around at 0.
  if (size == 0) return 0;
  Reader in{std::span<const std::uint8_t>(data + 1, size - 1)};
  // The selecting byte is not part of the Reader. Changing the modulus or the order of cases
  // changes what saved corpus inputs exercise.
  switch (data[0] % 5) {
    case 0: fuzzIdentifier(in); break;
    case 1: fuzzDatePattern(in); break;
    case 2: fuzzGroupingPattern(in); break;
    case 3: fuzzSymbols(in); break;
    default: fuzzParse(in); break;
  }
  return 0;
}
