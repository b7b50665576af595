// platform/host/unicode_normalization.cpp: form C through ICU's normaliser.
#include "platform/host/unicode_normalization.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace host {

namespace {

// Brings UTF-8 text into form C by way of UTF-16, the encoding ICU normalises in. ASCII text and
// text already composed come back early; the rest is converted, normalised and converted back. An
// ICU failure at one of these steps returns the input unchanged, so callers have no error to
// handle.
bool isAsciiText(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string composeUTF8(std::string_view utf8) {
  // ASCII is its own form C; most paths are ASCII and never reach ICU.
  if (isAsciiText(utf8) || utf8.size() > std::size_t(std::numeric_limits<std::int32_t>::max() / 4))
    return std::string(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return std::string(utf8);

  std::int32_t units = 0;
  // ICU functions do nothing when handed a failed status, so it is reset before each call. The
  // next call only measures: without a buffer it reports an overflow, which is expected, and still
  // sets the length.
  status = U_ZERO_ERROR;
  u_strFromUTF8(nullptr, 0, &units, utf8.data(), std::int32_t(utf8.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(utf8);
  std::vector<UChar> text(std::size_t(units) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8(text.data(), std::int32_t(text.size()), nullptr, utf8.data(), std::int32_t(utf8.size()), &status);
  if (U_FAILURE(status)) return std::string(utf8);  // ill-formed UTF-8

  status = U_ZERO_ERROR;
  if (unorm2_isNormalized(nfc, text.data(), units, &status) && U_SUCCESS(status)) return std::string(utf8);
  status = U_ZERO_ERROR;
  // Measured, then filled, as above. For "e" and U+0301, two units become one, U+00E9, written out
  // as the bytes C3 A9.
  const std::int32_t composedUnits = unorm2_normalize(nfc, text.data(), units, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(utf8);
  std::vector<UChar> composed(std::size_t(composedUnits) + 1);
  status = U_ZERO_ERROR;
  unorm2_normalize(nfc, text.data(), units, composed.data(), std::int32_t(composed.size()), &status);
  if (U_FAILURE(status)) return std::string(utf8);

  std::int32_t bytes = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &bytes, composed.data(), composedUnits, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(utf8);
  // Holds the text alone; the warning about a missing terminator is therefore accepted below.
  std::string out(std::size_t(bytes), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), bytes, nullptr, composed.data(), composedUnits, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(utf8);
  return out;
}

}  // namespace host
