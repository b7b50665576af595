// api/text/text_format_record.cpp: the text format record and its
// conversions to and from a text field's character and paragraph formats.
#include "api/text/text_format_record.h"

#include <algorithm>
#include <cmath>

#include "gc/arm_numeric.h"
#include "player/core/c_string_utils.h"
#include "player/core/text_encoding.h"
#include "text/fields/rich_edit.h"

// Text formatting moves here between the units scripts use and the format tables of a text field.
// readRange walks a range and merges the formats it meets through RangeMerger, leaving set only
// what the merged formats agree on; readDefaults does the same with the field's current formats.
// The apply calls go the other way and write only set properties into copies of the field's
// formats, so unset ones keep what was there. Lengths such as margins turn from pixels into twips,
// 20 to the pixel, when applied and are divided back when read.
std::int32_t textScriptInt(double value) { return vmpi::armToInt32(std::nearbyint(value)); }

namespace {

// Engine strings are UTF-8 from content version 6, code-page bytes before.
std::string toEngineString(const std::u16string& text, std::int32_t contentVersion) {
  if (contentVersion < 6) return utf16ToBytes(text.data(), 0, std::int32_t(text.size()));
  // Three bytes per UTF-16 unit is enough for any text: a single unit needs at most three, and a
  // surrogate pair needs four for its two units. The resize below trims the buffer to what was
  // written, and a negative result gives an empty string.
  std::string out(text.size() * 3, '\0');
  const std::int32_t n = encodeUtf8(text.data(), std::int32_t(text.size()), reinterpret_cast<std::uint8_t*>(out.data()),
                                    std::int32_t(out.size()));
  out.resize(std::size_t(std::max(n, 0)));
  return out;
}

std::u16string fromEngineString(const std::string& text, std::int32_t contentVersion) {
  if (contentVersion < 6) return bytesToUTF16(text.data(), std::int32_t(text.size()));
  return UTF16Text::fromUTF8(text.data(), std::int32_t(text.size())).m_chars;
}

// Units that end a font name in setFont: controls, the double quote, angle brackets, the backslash
// and delete.
bool isCutUnit(char16_t c) { return c < 32 || c == 34 || c == 60 || c == 62 || c == 92 || c == 127; }

// Merges values into a fresh record: a property takes the first value it
// meets; a later different value clears it and marks it mixed for the rest
// of the range.
class RangeMerger {
 public:
  // The record's mask has to be empty at the start. A bit already set would pass for a value seen
  // earlier, and a paragraph value would then be compared with the zero in m_twips.
  RangeMerger(TextFormatRecord& record, std::int32_t contentVersion) : m_record(record), m_version(contentVersion) {}

  void mergeChar(const ZRECharFormat& f) {
    // A negative height is in twips, the form applyToCharFormat writes: -240 gives 12. A positive
    // height is divided by 10 instead, so 120 also gives 12.
    const std::int32_t size = f.m_height < 0 ? f.m_height / -20 : f.m_height / 10;
    merge(TextFormatRecord::kFont, m_record.font, fromEngineString(f.fontNameFor(m_version), m_version));
    merge(TextFormatRecord::kUrl, m_record.url, fromEngineString(f.m_url, m_version));
    merge(TextFormatRecord::kTarget, m_record.target, fromEngineString(std::string(f.m_target), m_version));
    merge(TextFormatRecord::kBold, m_record.bold, (f.m_flags & ECharFormat::kBold) != 0);
    merge(TextFormatRecord::kItalic, m_record.italic, (f.m_flags & ECharFormat::kItalic) != 0);
    merge(TextFormatRecord::kUnderline, m_record.underline, (f.m_flags & ECharFormat::kUnderline) != 0);
    merge(TextFormatRecord::kKerning, m_record.kerning, (f.m_flags & ECharFormat::kKerning) != 0);
    merge(TextFormatRecord::kLetterSpacing, m_record.letterSpacing, f.m_letterSpacing / 20.0);
    merge(TextFormatRecord::kSize, m_record.size, size);
    // Drops the top byte, which applyToCharFormat sets to 0xFF, so a script reads back the 24-bit
    // colour it gave.
    merge(TextFormatRecord::kColor, m_record.color, std::int32_t(f.m_color & 0xFFFFFFu));
  }

  // Paragraph values compare in twips; the record keeps pixels.
  void mergePara(const EParaFormat& p) {
    merge(TextFormatRecord::kAlign, m_record.align, p.m_align, m_twips[5]);
    merge(TextFormatRecord::kLeftMargin, m_record.leftMargin, p.m_leftMargin, m_twips[0]);
    merge(TextFormatRecord::kRightMargin, m_record.rightMargin, p.m_rightMargin, m_twips[1]);
    merge(TextFormatRecord::kIndent, m_record.indent, p.m_indent, m_twips[2]);
    merge(TextFormatRecord::kLeading, m_record.leading, p.m_leading, m_twips[3]);
    merge(TextFormatRecord::kBlockIndent, m_record.blockIndent, p.m_blockIndent, m_twips[4]);
    merge(TextFormatRecord::kBullet, m_record.bullet, p.m_bullet);
    merge(TextFormatRecord::kTabStops, m_record.tabStops, p.m_tabStops);
  }

 private:
  template <typename T>
  void merge(std::uint32_t bit, T& field, const T& value) {
    if ((m_mixed & bit) != 0) return;
    if ((m_record.mask & bit) == 0) {
      field = value;
      m_record.mask |= bit;
    } else if (!(field == value)) {
      m_record.mask &= ~bit;
      m_mixed |= bit;
    }
  }
  // A twips value kept as pixels (integer division), compared in twips.
  void merge(std::uint32_t bit, std::int32_t& field, std::int32_t twips, std::int32_t& seen) {
    if ((m_mixed & bit) != 0) return;
    if ((m_record.mask & bit) == 0) {
      seen = twips;
      // Alignment shares this overload for its comparison but is a plain number, so it is not
      // divided. For the others, 205 and 210 twips would both be kept as 10 pixels, yet they count
      // as different because seen holds the undivided value.
      field = bit == TextFormatRecord::kAlign ? twips : vmpi::armDiv(twips, 20);
      m_record.mask |= bit;
    } else if (seen != twips) {
      m_record.mask &= ~bit;
      m_mixed |= bit;
    }
  }

  TextFormatRecord& m_record;
  std::int32_t m_version;
  // Properties found to differ stay marked for the merger's whole life. Without this a cleared
  // mask bit would look like a property not met yet, and sizes 12, 14, 14 would end as 14.
  std::uint32_t m_mixed = 0;
  std::int32_t m_twips[6] = {};  // the first values seen; [5] alignment
};

}  // namespace

// Keeps the leading run of allowed units, at most kMaxFontLength of them. A name that is empty or
// starts with a cut unit still sets the bit, with an empty font.
void TextFormatRecord::setFont(const std::u16string& name) {
  std::size_t n = 0;
  while (n < name.size() && n < kMaxFontLength && !isCutUnit(name[n])) ++n;
  font = name.substr(0, n);
  mask |= kFont;
}

// Ignores case, unlike the script setter, and leaves the record unchanged for null or an unknown
// name instead of throwing.
void TextFormatRecord::setAlignByName(const char* name) {
  if (name == nullptr) return;
  static constexpr struct {
    const char* name;
    std::int32_t align;
  } kAligns[] = {{"left", 0}, {"center", 2}, {"right", 1}, {"justify", 3}};
  for (const auto& a : kAligns) {
    if (!equalsIgnoreCase(name, a.name)) continue;
    align = a.align;
    mask |= kAlign;
    return;
  }
}

// The same stop list passes through the record and the field's paragraph format, so unequal limits
// could cut it on the way.
static_assert(TextFormatRecord::kMaxTabStops == EParaFormat::kMaxTabStops);

// Stops past kMaxTabStops are dropped. A negative count becomes zero before the cast, which would
// otherwise make it huge. An empty list still sets the bit, unlike an empty Array given to the
// script setter.
void TextFormatRecord::setTabStops(const std::int32_t* values, std::int32_t count) {
  tabStops.assign(values, values + std::min(std::size_t(std::max(count, 0)), kMaxTabStops));
  mask |= kTabStops;
}

void TextFormatRecord::readRange(RichEdit& field, std::int32_t begin, std::int32_t end) {
  const std::int32_t length = field.textLength();
  end = std::min(end, length);
  if (end < 0) return;
  // A negative begin starts at 0; one past the text moves to its end, where the next test returns
  // with the record untouched.
  if (begin < 0 || begin > length) begin = (begin > length && length >= 0) ? length : 0;
  if (begin >= end) return;
  RangeMerger merger(*this, field.getContentVersion());
  std::int32_t line = 0, offset = 0;
  field.positionToLine(begin, line, offset);
  // The last indexes let a run of characters sharing a format merge once; -1 stands for no format
  // seen yet.
  std::int32_t lastFormat = -1, lastPara = -1;
  for (std::int32_t p = begin; p < end && line < field.lineCount();) {
    const ELine& l = *field.line(line);
    // Moving to the next line uses up no position, since p advances only when a character is read.
    // Empty lines are stepped over the same way, and the line count ends the loop if the lines run
    // out before end.
    if (offset >= l.m_length) {
      ++line;
      offset = 0;
      continue;
    }
    const EChar& c = l.m_chars[offset++];
    ++p;
    if (c.formatIndex != lastFormat) {
      lastFormat = c.formatIndex;
      if (const ZRECharFormat* f = field.getCharFormat(lastFormat)) merger.mergeChar(*f);
    }
    if (paraIndexOf(c) != lastPara) {
      lastPara = paraIndexOf(c);
      if (const EParaFormat* f = field.getParaFormat(lastPara)) merger.mergePara(*f);
    }
  }
}

// With a single merge into a fresh record nothing can differ, so every property the merger covers
// ends up set.
void TextFormatRecord::readDefaults(RichEdit& field) {
  RangeMerger merger(*this, field.getContentVersion());
  merger.mergeChar(field.m_currentFormat);
  merger.mergePara(field.m_currentParaFormat);
}

void TextFormatRecord::applyToCharFormat(ZRECharFormat& format, std::int32_t contentVersion) const {
  if (isSet(kFont)) format.setFontName(toEngineString(font, contentVersion), contentVersion);
  if (isSet(kSize)) {
    // Clamped first, so size 0 is applied as 1 and 500 as 127. The negative sign marks twips: 12
    // becomes -240, which mergeChar reads back as 12.
    format.m_height = -std::clamp(size, 1, 127) * 20;
    format.invalidateMetrics();
  }
  // A property set to false clears its flag, while an unset one leaves the character's flag alone.
  const auto style = [&](std::uint32_t bit, bool on, std::uint32_t flag) {
    if (isSet(bit)) format.m_flags = on ? format.m_flags | flag : format.m_flags & ~flag;
  };
  style(kBold, bold, ECharFormat::kBold);
  style(kItalic, italic, ECharFormat::kItalic);
  style(kUnderline, underline, ECharFormat::kUnderline);
  style(kKerning, kerning, ECharFormat::kKerning);
  if (isSet(kLetterSpacing)) {
    // Spacing is added per character as the engine lays lines out: a value
    // beyond the 16-bit range of the text formats would overflow the line's
    // pen (an infinite spacing saturates to the whole int range).
    format.m_letterSpacing = std::clamp(textScriptInt(letterSpacing * 20.0), -kMaxLetterSpacingTwips,
                                        kMaxLetterSpacingTwips);
    format.invalidateMetrics();
  }
  if (isSet(kColor)) format.m_color = (std::uint32_t(color) & 0xFFFFFFu) | 0xFF000000u;
  // Before version 7 an empty link leaves the character's link alone;
  // before version 8 a link is cut to the engine's short length.
  if (isSet(kUrl) && (!url.empty() || contentVersion >= 7))
    format.setURL(toEngineString(url, contentVersion), contentVersion >= 8);
  if (isSet(kTarget) && (!target.empty() || contentVersion >= 7))
    format.setTarget(toEngineString(target, contentVersion));
}

void TextFormatRecord::applyToParaFormat(EParaFormat& format) const {
  // The engine adds margins, indents and tab stops to the text rectangle's
  // edges in 32-bit twips: values from script are held to a range whose
  // sums cannot overflow (far beyond any field's size).
  const auto twips = [](std::int32_t pixels) {
    // Widened to 64 bits before multiplying: 200000000 pixels make 4000000000 twips, which would
    // overflow 32 bits before the clamp could act.
    return std::int32_t(std::clamp<std::int64_t>(std::int64_t(pixels) * 20, -kMaxParagraphTwips, kMaxParagraphTwips));
  };
  if (isSet(kAlign)) format.m_align = align;
  if (isSet(kLeftMargin)) format.m_leftMargin = twips(leftMargin);
  if (isSet(kRightMargin)) format.m_rightMargin = twips(rightMargin);
  if (isSet(kIndent)) format.m_indent = twips(indent);
  if (isSet(kLeading)) format.m_leading = twips(leading);
  if (isSet(kBlockIndent)) format.m_blockIndent = twips(blockIndent);
  if (isSet(kTabStops)) {
    std::vector<std::int32_t> stops(tabStops);
    // Stops stay in pixels in the paragraph format, so the twips limit is divided by 20 instead of
    // the stops being multiplied.
    for (std::int32_t& stop : stops) stop = std::clamp(stop, -kMaxParagraphTwips / 20, kMaxParagraphTwips / 20);
    format.setTabStops(stops.data(), std::int32_t(stops.size()));
  }
  if (isSet(kBullet)) format.m_bullet = bullet;
}

void TextFormatRecord::applyToRange(RichEdit& field, std::int32_t begin, std::int32_t end) const {
  end = std::min(end, field.textLength());
  if (end < 0) return;
  begin = std::clamp(begin, 0, field.textLength());
  if (begin >= end) return;
  const std::int32_t version = field.getContentVersion();
  std::vector<EChar> cells = field.copyChars(begin, end);
  // The source indexes name the run being read and the made ones its replacement, so a long run
  // with one format is converted and interned once.
  std::int32_t sourceFormat = -1, sourcePara = -1, madeFormat = -1, madePara = -1;
  // copyChars gives one cell beyond the range; this loop and the write below both leave the last
  // one out.
  for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
    EChar& c = cells[i];
    if (c.formatIndex != sourceFormat) {
      sourceFormat = c.formatIndex;
      // Reset first, so a run whose format is not found keeps its own index and does not take the
      // previous run's replacement.
      madeFormat = -1;
      if (const ZRECharFormat* f = field.getCharFormat(sourceFormat)) {
        // Worked on as a copy because the table entry may serve characters outside the range,
        // which would change with it.
        ZRECharFormat copy = *f;
        applyToCharFormat(copy, version);
        madeFormat = field.internCharFormat(copy);
      }
    }
    if (paraIndexOf(c) != sourcePara) {
      sourcePara = paraIndexOf(c);
      madePara = -1;
      if (const EParaFormat* f = field.getParaFormat(sourcePara)) {
        EParaFormat copy = *f;
        applyToParaFormat(copy);
        madePara = field.internParaFormat(copy);
      }
    }
    // A full format table keeps the character's own format.
    if (madeFormat >= 0) c.formatIndex = std::uint16_t(madeFormat);
    if (madePara >= 0) c.flags = std::uint16_t(madePara);
  }
  // Counted: a stored NUL takes its new format too (writeChars would stop
  // at it).
  field.writeCharCells(begin, cells.data(), std::int32_t(cells.size()) - 1);
  field.invalidateLayout();
  std::int32_t line = 0, offset = 0;
  field.positionToLine(begin, line, offset);
  static_cast<void>(field.relayout(std::max(line - 1, 0), 0));
}

// Changes only the field's current formats; the formats of characters already in the text are not
// touched.
void TextFormatRecord::applyAsDefault(RichEdit& field) const {
  ZRECharFormat format = field.m_currentFormat;
  applyToCharFormat(format, field.getContentVersion());
  field.m_currentFormat = format;
  EParaFormat para = field.m_currentParaFormat;
  applyToParaFormat(para);
  field.m_currentParaFormat = para;
}
