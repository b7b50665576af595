// platform/host/strings_file.h: reading ".strings" tables, the key-value text
// files of localized strings in a bundle's language directories. Owns the
// decoding of the file's bytes (UTF-16 with a byte-order mark in either byte
// order, or UTF-8 with or without its mark) and the parsing of its entries;
// does not own where the files are found (runtime_bundle.h). The bytes come
// from outside: every read is bounded by their count, and anything that is
// not well-formed text or syntax is refused as a whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

using StringsTable = std::map<std::string, std::string>;

// The file's text as UTF-8: FF FE is UTF-16 little-endian, FE FF UTF-16
// big-endian, EF BB BF UTF-8 (each mark dropped); anything else is UTF-8.
// Nothing for an odd count of UTF-16 bytes, an unpaired surrogate, invalid
// UTF-8 or a NUL character.
[[nodiscard]] std::optional<std::string> decodeStringsFileText(std::span<const std::uint8_t> bytes);

// The entries of the text: `key = value;` where each side is a quoted string
// ("..." with the escapes \n \t \r \a \b \f \v \" \\ \' , \UXXXX and up to
// three octal digits) or an unquoted word of letters, digits and _ $ + / : . -;
// `key;` alone maps the key to itself. Comments /* ... */ and // ... to the
// end of the line count as space. A repeated key keeps its last value.
// Nothing, when the text breaks these rules anywhere (an unterminated string
// or comment, a missing "=" or ";", an escape cut short, a \U naming a lone
// surrogate).
[[nodiscard]] std::optional<StringsTable> parseStringsText(std::string_view text);

// Both steps on a file's bytes.
[[nodiscard]] std::optional<StringsTable> parseStringsFile(std::span<const std::uint8_t> bytes);
