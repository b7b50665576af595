// text/fields/style_sheet.h: style sheets of classic text fields. A field
// with a sheet attached reads its text as HTML and styles tags, classes and
// links through the sheet's named styles (the HTML import asks for "p",
// ".note", "a:link", ...). The engine only sees the abstract sheet; the
// script classes implement it over their own objects. Also here: the CSS
// subset the script style sheet reads, as plain byte-string readers (CSS
// text to rules of declarations, colours, font family lists).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gc/gc_object.h"

class EParaFormat;
class RichEdit;
class ZRECharFormat;

// The sheet a field holds: a managed object, which the field's engine
// traces while the sheet is attached (the store goes through the marking
// barrier, and the pointer is the object's start, as the collector's exact
// scan of managed objects needs: implementations derive from this class
// alone among managed bases). A sheet on the stack serves fields that are
// not managed either (tests).
class StyleSheetImpl : public Vxgc::GCFinalizedObject {
 public:
  // Applies the style named name (NUL-terminated UTF-8, lower case for tags
  // and classes) to the formats, the character properties by the content
  // version, and stores the style's display mode (0 block, 1 inline, 2 none)
  // in display. False, with nothing changed, when the sheet has no such
  // style.
  virtual bool applyStyle(const char* name, ZRECharFormat& format, EParaFormat& para, std::int32_t contentVersion,
                          std::int32_t& display) = 0;
  // Applies the style named name to the characters [begin, end) of the
  // field as a text format (the touched lines are laid out again); false,
  // with nothing changed, when the sheet has no such style. The pointer's
  // link styles ("A:hover", "A:active") are applied this way.
  virtual bool applyStyleToRange(const char* name, RichEdit& field, std::int32_t begin, std::int32_t end) = 0;
};

namespace css {

// One declaration: the property name in camel case ("fontFamily") and the
// value as written (UTF-8).
struct Declaration {
  std::string name;
  std::string value;
};

// The declarations of one selector (lower-cased), in the order their
// properties were first given; a repeated property keeps its place and its
// last value.
struct Style {
  std::string selector;
  std::vector<Declaration> declarations;
  [[nodiscard]] const std::string* find(std::string_view name) const;
};

// Selectors a rule may list before its block.
inline constexpr std::size_t kMaxSelectorsPerRule = 16;

// Reads CSS text (UTF-8): the styles in the order their selectors first
// appeared, a later rule for a selector replacing the earlier one's
// declarations; nothing on any syntax error.
[[nodiscard]] std::optional<std::vector<Style>> parseStyleSheet(std::string_view text);

// "#" and up to six hexadecimal digits, then only white space; anything
// else reads as 0. Fewer digits are the value read ("#abc" is 0xABC).
[[nodiscard]] std::uint32_t parseColor(std::string_view text);

// A CSS font family list as a list of font names joined with ","; the
// generic families sans-serif, serif and mono become "_sans", "_serif" and
// "_typewriter". Nothing when no name was read.
[[nodiscard]] std::optional<std::string> parseFontFamily(std::string_view text);

}  // namespace css
