// text/engine/unicode/locale_records.h: the 144 fixed locale records
// (language, region, flags, OpenType language-system tag), the parsing of
// locale names into records and the parent chain (language_region ->
// language -> default -> none). Record 0 is the default record ('dflt').
#pragma once

#include <cstdint>
#include <string_view>

struct LocaleRecord {
  char language[4];
  char region[3];
  std::uint8_t flags;  // bit 0 right-to-left, bit 1 Turkic casing
  char tag[4];
};

inline constexpr std::uint8_t kLocaleRightToLeft = 1;
inline constexpr std::uint8_t kLocaleTurkic = 2;

// The record of the name ("zh-Hant-TW", "ja_JP", ...); the default record
// when none matches exactly (case-sensitive).
[[nodiscard]] const LocaleRecord* localeLookup(std::string_view name);
// The record without region, the default record, then null.
[[nodiscard]] const LocaleRecord* localeParent(const LocaleRecord* record);
// The tag as a 32-bit big-endian value.
[[nodiscard]] std::uint32_t localeGetOTTag(const LocaleRecord* record);
[[nodiscard]] bool localeIsTurkic(const LocaleRecord* record);
[[nodiscard]] const LocaleRecord* localeDefault();
