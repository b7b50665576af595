// platform/host/unicode_normalization.h: Unicode normalisation form C
// (canonical composition) of UTF-8 text, through ICU, standing in for the
// platform's string normaliser. Paths the file layer takes from the system
// (directory listings, special directories, canonical paths, link targets
// where asked) are stored composed. Stateless and thread-safe.
#pragma once
#include <string>
#include <string_view>

namespace host {

// The text in form C. Text that is not well-formed UTF-8 comes back
// unchanged: a path is a byte string, and a name that no Unicode text
// spells must still name its file.
[[nodiscard]] std::string composeUTF8(std::string_view utf8);

}  // namespace host
