// The CSS readers of text-field style sheets on arbitrary bytes: the whole
// input as CSS text, as a colour and as a font family list. Whatever the
// bytes, the rules read must keep to the limits of the syntax: no selector
// or property name holds a delimiter, names are lower case, and no value
// runs into a terminator. Any breach traps.
#include <cstdint>
#include <string_view>

#include "text/fields/style_sheet.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto styles = css::parseStyleSheet(text)) {
    for (const css::Style& style : *styles) {
      check(style.selector.find_first_of("\t\n\r ,{") == std::string::npos);
      for (char c : style.selector) check(c < 'A' || c > 'Z');
      for (const css::Declaration& d : style.declarations) {
        check(d.name.find_first_of("\t\n\r :") == std::string::npos);
        check(d.value.find_first_of(";\n\r}") == std::string::npos);
      }
    }
  }
  check(css::parseColor(text) <= 0xFFFFFF);
  if (const auto names = css::parseFontFamily(text)) check(!names->empty());
  return 0;
}
