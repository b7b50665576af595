// text/fields/rich_edit_html.h: the markup reader of text fields' HTML: the
// XML tokenizer's scanning rules (vm/e4x/xml_scanner.h) over the field's
// byte text, with the options the field's import sets: the byte encoding by
// content version (code-page text before 6, UTF-8 after), skipping texts of
// white space only, and condensing runs of white space in texts. Tokens
// are plain values (decoded UTF-16 text and attributes), made without a
// script core, so any field can read markup. The import itself lives in
// rich_edit_html_import.cpp, the export in rich_edit_html_export.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vm/e4x/xml_scanner.h"

// One token: an element's name (a closing tag's starting with "/"), or a
// text with its references decoded; other kinds (declarations, DOCTYPE,
// CDATA, comments, processing instructions) carry their content as value.
struct HtmlToken {
  zemplar::XMLTokenType type = zemplar::XMLTokenType::None;
  std::u16string value;
  std::vector<std::pair<std::u16string, std::u16string>> attributes;  // decoded, in document order

  // The first attribute of the name, compared ignoring ASCII case; null
  // when absent.
  [[nodiscard]] const std::u16string* getAttribute(std::string_view name) const;
  // A decimal integer with an optional sign (leading white space skipped,
  // anything after the digits ignored; saturated to 32 bits); nullopt when
  // absent or without digits.
  [[nodiscard]] std::optional<std::int32_t> getIntAttribute(std::string_view name) const;
  // A decimal number (as strtod reads it); nullopt when absent or not a
  // number.
  [[nodiscard]] std::optional<double> getNumberAttribute(std::string_view name) const;
};

class HtmlTokenizer {
 public:
  // text: the field's bytes up to the first NUL. Before content version 6
  // (or with the code-page setting) a lead byte of the system code page
  // joins the next byte into one unit; otherwise the bytes are UTF-8.
  // ignoreWhite: texts of white space only are skipped.
  HtmlTokenizer(std::string_view text, std::int32_t contentVersion, bool codePage, bool ignoreWhite);

  // Runs of white space in texts become one space.
  void setCondenseWhite(bool on) { m_condenseWhite = on; }
  // The next token; false at the end of the text or at a malformed
  // construct (the tokens before it stay read).
  [[nodiscard]] bool getNext(HtmlToken& token);
  [[nodiscard]] const std::u16string& units() const { return m_units; }

 private:
  std::u16string m_units;
  std::int32_t m_position = 0;
  bool m_ignoreWhite = false;
  bool m_condenseWhite = false;
};

// Case-insensitive comparison of a UTF-16 name with ASCII text.
[[nodiscard]] bool equalsIgnoringCase(std::u16string_view name, std::string_view ascii);
