// api/text/text_format_record.h: TextFormatRecord, the character and
// paragraph properties of a sprax.text.TextFormat, each of which may be
// unset (its mask bit clear), and the conversions between a record and the
// formats of a text field's engine: reading the properties on which a range
// of characters agrees, applying the set properties to a range or to the
// formats typed text takes. The record owns its strings and tab stops; the
// engine owns its formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class EParaFormat;
class RichEdit;
class ZRECharFormat;

// Script numbers as the text classes store them: rounded to the nearest
// integer, ties to even; NaN gives 0 and values beyond the 32-bit range
// saturate. Every int a text native takes from a Number goes through here.
[[nodiscard]] std::int32_t textScriptInt(double value);

struct TextFormatRecord {
  // Mask bits: which properties are set.
  static constexpr std::uint32_t kFont = 0x1, kSize = 0x2, kColor = 0x4, kBold = 0x8, kItalic = 0x10,
                                 kUnderline = 0x20, kUrl = 0x40, kTarget = 0x80, kAlign = 0x100,
                                 kLeftMargin = 0x200, kRightMargin = 0x400, kIndent = 0x800, kLeading = 0x1000,
                                 kBlockIndent = 0x2000, kTabStops = 0x4000, kBullet = 0x8000, kKerning = 0x20000,
                                 kLetterSpacing = 0x40000;
  // Display values (no mask bit: always set).
  static constexpr std::int32_t kDisplayBlock = 0, kDisplayInline = 1, kDisplayNone = 2, kDisplayOther = 3;
  // A font name is cut to this many code units.
  static constexpr std::size_t kMaxFontLength = 64;
  // The letter spacing the engine's formats take, in twips either way.
  static constexpr std::int32_t kMaxLetterSpacingTwips = 32767;
  // The paragraph lengths (margins, indents, leading, tab stops) the
  // engine's formats take, in twips either way.
  static constexpr std::int32_t kMaxParagraphTwips = 1 << 24;
  // The tab stops the engine's formats take; a script's longer list keeps
  // its first ones (every tab of a line searches them in order).
  static constexpr std::size_t kMaxTabStops = 1024;

  // Nothing set, display "block".
  void init() { *this = TextFormatRecord(); }
  // Stores the name cut before its first control unit (0-31, 127) or one
  // of " < > \ and to at most 64 units; sets the font bit.
  void setFont(const std::u16string& name);
  // Sets the alignment of "left", "center", "right" or "justify" (any
  // case) and its bit; other names change nothing.
  void setAlignByName(const char* name);
  // Keeps the first kMaxTabStops values; sets the tab-stop bit.
  void setTabStops(const std::int32_t* values, std::int32_t count);
  // Empties the tab list; the tab-stop bit stays as it is.
  void clearTabStops() { tabStops.clear(); }
  [[nodiscard]] bool isSet(std::uint32_t bit) const { return (mask & bit) != 0; }

  // Sets the properties on which every character of [begin, end) agrees;
  // the record must be fresh (nothing set). end is limited to the text
  // length and nothing is read when it is negative; a begin outside
  // [0, length] becomes the length when above it, else 0.
  void readRange(RichEdit& field, std::int32_t begin, std::int32_t end);
  // Every property but display from the formats typed text takes.
  void readDefaults(RichEdit& field);
  // The set properties into copies of each character's formats over
  // [begin, end) (limited to the text), interned again; the touched lines
  // are laid out again.
  void applyToRange(RichEdit& field, std::int32_t begin, std::int32_t end) const;
  // The set properties into the formats typed text takes.
  void applyAsDefault(RichEdit& field) const;
  void applyToCharFormat(ZRECharFormat& format, std::int32_t contentVersion) const;
  void applyToParaFormat(EParaFormat& format) const;

  std::vector<std::int32_t> tabStops;  // pixels
  std::u16string font;
  std::int32_t size = 0;   // points
  std::int32_t color = 0;  // 0xRRGGBB as converted (not masked)
  std::u16string url;
  std::u16string target;
  bool bold = false, italic = false, underline = false;
  std::int32_t align = 0;  // 0 left, 1 right, 2 center, 3 justify
  std::int32_t leftMargin = 0, rightMargin = 0, indent = 0, blockIndent = 0, leading = 0;  // pixels
  bool bullet = false;
  std::uint32_t mask = 0;
  std::int32_t display = kDisplayBlock;
  bool kerning = false;
  double letterSpacing = 0;  // pixels
};
