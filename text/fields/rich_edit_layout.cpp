// text/fields/rich_edit_layout.cpp: line layout of a classic text field:
// lengths in layout units, line metrics, the segment list of a line, the x
// of a character with alignment and justification, the offset at an x, the
// older re-breaking pass, the font language and the line-break tests.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/display/s_object.h"
#include "player/swf/font_tags.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "text/fields/rich_edit.h"
#include "text/fields/rich_edit_internal.h"

using namespace rich_edit;

namespace {


// Sorted tables of the Unicode break test; ranges are listed code by code.
constexpr std::uint16_t kNoBreakAfter[] = {
    0x0028, 0x005B, 0x007B, 0x00A0, 0x0F0C, 0x0F3A, 0x0F3C, 0x169B, 0x2007, 0x2011, 0x201A, 0x201E, 0x202F, 0x2045,
    0x207D, 0x208D, 0x2329, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016, 0x3018, 0x301A, 0x301D, 0xFD3E,
    0xFE35, 0xFE37, 0xFE39, 0xFE3B, 0xFE3D, 0xFE3F, 0xFE41, 0xFE43, 0xFE59, 0xFE5B, 0xFE5D, 0xFEFF, 0xFF08, 0xFF3B,
    0xFF5B, 0xFF62};
// Looked up for the second character of a pair: a hit keeps that character on the same line as the
// one in front of it. The codes must stay in ascending order, because inTable searches by halving.
constexpr std::uint16_t kNoBreakBefore[] = {
    0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0x00A0, 0x0589, 0x0E5A, 0x0E5B, 0x0F0C,
    0x0F3B, 0x0F3D, 0x169C, 0x17D4, 0x17D6, 0x17D7, 0x17D8, 0x17D9, 0x17DA, 0x2007, 0x2011, 0x202F, 0x203C, 0x2044,
    0x2046, 0x207E, 0x208E, 0x232A, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017,
    0x3019, 0x301B, 0x301C, 0x301E, 0x301F, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087,
    0x308E, 0x309B, 0x309C, 0x309D, 0x309E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7,
    0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FD, 0xFD3F, 0xFE36, 0xFE38, 0xFE3A, 0xFE3C, 0xFE3E, 0xFE40, 0xFE42, 0xFE44,
    0xFE50, 0xFE52, 0xFE54, 0xFE55, 0xFE56, 0xFE57, 0xFE5A, 0xFE5C, 0xFE5E, 0xFEFF, 0xFF01, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF63, 0xFF64, 0xFF65, 0xFF67, 0xFF68, 0xFF69, 0xFF6A, 0xFF6B,
    0xFF6C, 0xFF6D, 0xFF6E, 0xFF6F, 0xFF70, 0xFF9E, 0xFF9F};
// Looked up for the first character when an ASCII digit follows, so "$5" is not broken after the
// dollar sign.
constexpr std::uint16_t kKeptBeforeDigit[] = {
    0x0024, 0x002B, 0x002D, 0x005C, 0x00A3, 0x00A4, 0x00A5, 0x00B1, 0x09F2, 0x09F3, 0x0E3F, 0x17DB, 0x20A0, 0x20A1,
    0x20A2, 0x20A3, 0x20A4, 0x20A5, 0x20A6, 0x20A8, 0x20A9, 0x20AA, 0x20AB, 0x20AC, 0x20AD, 0x20AE, 0x20AF, 0x2116,
    0x2212, 0x2213, 0xFE69, 0xFF04, 0xFFE1, 0xFFE5, 0xFFE6};
// The mirror case, looked up for the second character when an ASCII digit is in front, so "5%"
// stays together.
constexpr std::uint16_t kKeptAfterDigit[] = {0x0025, 0x00A2, 0x00B0, 0x2030, 0x2031, 0x2032, 0x2033, 0x2034,
                                             0x2035, 0x2036, 0x2037, 0x20A7, 0x2103, 0x2109, 0x2126, 0xFE6A,
                                             0xFF05, 0xFFE0};

// Shift-JIS tables as byte lists: 1 x sets the high byte, 2 x y a range of
// low bytes, 0 ends, any other byte is one low byte.
constexpr std::uint8_t kSjisNoBreakAfter[] = {0x24, 0x28, 0x5B, 0x5C, 0x7B, 0xA2, 1,    0x81, 0x65, 0x67, 0x69,
                                              0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x77, 0x79, 0x8F, 0x90, 0x92, 0};
// Entries before the first 1 are tested with a high byte of zero, so they are single-byte codes.
// After 1, 0x81 the range 2, 0x41, 0x4B covers 0x8141 to 0x814B, and a lone 0x58 means 0x8158.
constexpr std::uint8_t kSjisNoBreakBefore[] = {
    0x21, 0x25, 0x29, 0x2C, 0x2E, 0x3F, 0x5D, 0x7D, 0xA1, 2,    0xA3, 0xB0, 0xDE, 0xDF, 1,    0x81, 2,    0x41,
    0x4B, 2,    0x52, 0x55, 0x58, 0x5B, 0x66, 0x68, 0x6A, 0x6C, 0x6E, 0x70, 0x72, 0x74, 0x76, 0x78, 0x7A, 2,
    0x8B, 0x8E, 0x91, 0x93, 0xF1, 1,    0x82, 0x9F, 0xA1, 0xA3, 0xA5, 0xA7, 0xC1, 0xE1, 0xE3, 0xE5, 0xEC, 1,
    0x83, 0x40, 0x42, 0x44, 0x46, 0x48, 0x62, 0x83, 0x85, 0x87, 0x8E, 0x95, 0x96, 0};
constexpr std::uint8_t kSjisKeptBeforeDigit[] = {1, 0x81, 0x60, 0x8F, 0x90, 0x91, 0x92, 0x97, 2, 0xE5, 0xE8, 0};
constexpr std::uint8_t kSjisKeptAfterDigit[] = {1, 0x81, 2, 0x8B, 0x8E, 0x93, 1, 0x87, 2, 0x9F, 0xB5, 2, 0xBD, 0xC1, 0};

template <std::size_t N>
[[nodiscard]] bool inTable(const std::uint16_t (&table)[N], std::uint32_t code) {
  // The cast drops the upper bits, so the range test is needed as well: without it 0x10028 would
  // match the entry 0x0028.
  return std::binary_search(std::begin(table), std::end(table), std::uint16_t(code)) && code <= 0xFFFF;
}

// The list has to be walked from its start, because each high-byte marker changes what the bytes
// after it mean. The values 0, 1 and 2 are markers, so they cannot be listed as low bytes of their
// own.
[[nodiscard]] bool inByteList(const std::uint8_t* list, std::uint32_t code) {
  std::uint32_t high = 0;
  for (std::size_t i = 0; list[i] != 0;) {
    if (list[i] == 1) {
      high = list[i + 1];
      i += 2;
    } else if (list[i] == 2) {
      if (code >> 8 == high && (code & 0xFF) >= list[i + 1] && (code & 0xFF) <= list[i + 2]) return true;
      i += 3;
    } else {
      if (code == (high << 8 | list[i])) return true;
      ++i;
    }
  }
  return false;
}

[[nodiscard]] bool isDigit(std::uint32_t c) { return c >= 0x30 && c <= 0x39; }
// Picks the rule in breakTest. If either character is wide, a break is allowed unless a table
// forbids it; between two narrow ones it needs a space or hyphen. For example 0x4E00 is wide,
// while 0x2019 falls in the excluded range 0x1E00 to 0x22FF.
[[nodiscard]] bool isWide(std::uint32_t c) {
  return c >= 0x0500 && !(c >= 0x0530 && c <= 0x05FF) && !(c >= 0x1E00 && c <= 0x22FF);
}

// The template flag matters only for two narrow characters in Unicode mode: it decides whether a
// line may also break in front of a hyphen. The Shift-JIS and wide paths give the same answer for
// both instances.
template <bool kBeforeHyphen>
bool breakTest(std::uint32_t a, std::uint32_t b, bool unicode, bool shiftJis) {
  if (!unicode) return shiftJisBreakAllowed(a, b, shiftJis);
  if (isWide(a) || isWide(b)) return unicodeBreakAllowed(a, b);
  if (a == '-' || a == ' ') return true;
  return b == ' ' || (kBeforeHyphen && b == '-');
}

}  // namespace

// A break between a and b is allowed by default and refused by a table hit. The digit tests need
// both characters, since a currency sign or percent sign is held only when it touches a digit.
bool unicodeBreakAllowed(std::uint32_t a, std::uint32_t b) {
  if (inTable(kNoBreakAfter, a) || inTable(kNoBreakBefore, b)) return false;
  if (isDigit(b) && inTable(kKeptBeforeDigit, a)) return false;
  if (isDigit(a) && inTable(kKeptAfterDigit, b)) return false;
  return true;
}

bool shiftJisBreakAllowed(std::uint32_t a, std::uint32_t b, bool shiftJis) {
  // Without the Shift-JIS flag or a double-byte system, or with two ASCII characters, only a
  // itself decides: the break comes after a hyphen or space, and b is ignored.
  if (!shiftJis || !isSystemDoubleByte() || (a < 0x80 && b < 0x80)) return a == '-' || a == ' ';
  if (inByteList(kSjisNoBreakAfter, a) || inByteList(kSjisNoBreakBefore, b)) return false;
  if (isDigit(b) && inByteList(kSjisKeptBeforeDigit, a)) return false;
  if (isDigit(a) && inByteList(kSjisKeptAfterDigit, b)) return false;
  return true;
}

// Asks whether a line may end with a and the next one start with b. For narrow Unicode text the
// pair 'x', '-' is accepted here.
bool lineBreakAllowed(std::uint32_t a, std::uint32_t b, bool unicode, bool shiftJis) {
  return breakTest<true>(a, b, unicode, shiftJis);
}

// Differs from lineBreakAllowed by refusing the narrow Unicode pair 'x', '-', while 'x', ' ' is
// still accepted.
bool lineBreakAllowedBeforeSpace(std::uint32_t a, std::uint32_t b, bool unicode, bool shiftJis) {
  return breakTest<false>(a, b, unicode, shiftJis);
}

// ---- lengths ----

std::int32_t RichEdit::scaleToDevice(std::int32_t length, bool vertical) {
  // With embedded fonts the layout works in the unscaled lengths, so nothing is converted.
  if (embedsFonts() || length == 0) return length;
  const bool swf8 = getContentVersion() >= 8 && m_player != nullptr && m_player->usesSwf8Rules();
  // The fixed-point path below takes only 1 to 65534. Negative lengths, such as a hanging indent,
  // and larger ones go through the float matrix in every version.
  if (swf8 || length < 1 || length > 65534) {
    matrixToFloat(m_twipsToDevice);
    const float factor = vertical ? m_twipsToDevice._fp.d : m_twipsToDevice._fp.a;
    return roundToInt32(float(length) * factor);
  }
  matrixToFixed(m_twipsToDevice);
  const std::int32_t factor = vertical ? m_twipsToDevice._fixed.d : m_twipsToDevice._fixed.a;
  const std::int64_t product = std::int64_t(length) * factor;
  // The factor is 16.16 fixed point, and adding 0x8000 rounds to the nearest whole unit. Length 3
  // with factor 0x8000 (one half) gives 0x18000, then 0x20000, and so 2. The product is formed in
  // 64 bits because it can exceed 32.
  return std::int32_t((product + 0x8000) >> 16);
}

std::int32_t RichEdit::effectiveXmin() const {
  // From version 9 an empty text rectangle counts as lying at 0, whatever its stored edges.
  // effectiveXmax has the same test, so both edges agree and the width is 0.
  if (rectIsEmpty(m_textRect) && m_contentVersion >= 9) return 0;
  return m_textRect.xmin;
}

std::int32_t RichEdit::effectiveXmax() const {
  if (rectIsEmpty(m_textRect) && m_contentVersion >= 9) return 0;
  return m_textRect.xmax;
}

// ---- formats of lines ----

const EParaFormat& RichEdit::lineParaFormat(const ELine& line) const {
  // The first record speaks for the whole line. An empty line, or an index past the table, takes
  // the current paragraph format. The result is a reference into the field's formats, so it must
  // not be kept across a change to them.
  if (line.m_length > 0) {
    const std::uint16_t index = paraIndexOf(line.m_chars[0]);
    if (index < m_paraFormats.size()) return m_paraFormats[index];
  }
  return m_currentParaFormat;
}

ZRECharFormat& RichEdit::formatOf(std::uint16_t index) {
  // An index outside the table falls back to the current format, so callers can pass a record's
  // index unchecked.
  return index < m_charFormats.size() ? m_charFormats[index] : m_currentFormat;
}

void RichEdit::prepareFormat(ZRECharFormat& format) {
  // Already measured formats return at once, so the layout loops can call this for every run.
  if ((format.m_flags & ECharFormat::kMetricsValid) != 0) return;
  DeviceScope scope(*m_device);
  format.updateMetrics(*m_device, getContentVersion());
}

namespace {

// The em size of a prepared format: the font's point size for device
// fonts, half its height for embedded ones.
std::int32_t emSizeOf(const ECharFormat& format, bool embedded) {
  return embedded ? (format.m_ascent + format.m_descent) / 2 : format.m_aveCharWidth;
}

}  // namespace

// ---- metrics ----

void RichEdit::getLineMetrics(std::int32_t lineIndex, ELine* out) {
  // A bad index leaves out untouched, so a caller that cannot rule one out has to initialise it
  // first.
  if (lineIndex < 0 || lineIndex >= lineCount()) return;
  // An empty line has no records to measure and takes its height from the current format, which
  // therefore has to be prepared first.
  prepareFormat(m_currentFormat);
  ELine& line = *m_lines[std::size_t(lineIndex)];
  // The metrics are computed once and kept on the line until m_layoutValid is cleared. Any change
  // to the line's records or formats has to clear it, or the old height stays in use.
  if (!line.m_layoutValid) {
    const std::int32_t v = getContentVersion();
    // Bounded like the other paragraph lengths, so a line's height and the
    // sums of a few lines stay in 32 bits at any scale.
    line.m_leading = boundedDeviceLength(scaleToDevice(lineParaFormat(line).m_leading, true));
    if (line.m_length > 0) {
      std::int32_t ascent = 0, descent = 0;
      std::int32_t previous = -1;
      // Ascent and descent are maximised separately, so they may come from different runs: runs of
      // 10/4 and 12/2 give a line of 12/4. Neighbouring records with the same format are skipped.
      for (std::int32_t i = 0; i < line.m_length; ++i) {
        const std::uint16_t index = line.m_chars[i].formatIndex;
        if (index == previous) continue;
        previous = index;
        ZRECharFormat& format = formatOf(index);
        prepareFormat(format);
        ascent = std::max(ascent, format.m_ascent);
        descent = std::max(descent, format.m_descent);
      }
      line.m_ascent = ascent;
      line.m_descent = descent;
    } else {
      line.m_ascent = m_currentFormat.m_ascent;
      line.m_descent = m_currentFormat.m_descent;
    }
    // Metrics of absurd sizes wrap as the 32-bit sums of the target do
    // (and a negative height counts as none from version 8), never
    // overflowing a signed sum.
    line.m_height = std::int32_t(std::uint32_t(line.m_ascent) + std::uint32_t(line.m_descent) +
                                 std::uint32_t(line.m_leading));
    if (v >= 8 && line.m_height < 0) line.m_height = 0;
    line.m_layoutValid = true;
  }
  // Passing null just fills the line's cache. Otherwise only these four metrics are copied, not
  // the records.
  if (out != nullptr) {
    out->m_ascent = line.m_ascent;
    out->m_descent = line.m_descent;
    out->m_leading = line.m_leading;
    out->m_height = line.m_height;
  }
}

// ---- horizontal layout ----

double RichEdit::measureChars(const EChar* chars, std::int32_t count, double x, quillet::SQuilletRenderer* renderer) {
  if (count <= 0) return 0;
  // The device reads the record after the run (kerning): the run is copied
  // with a terminator, and as "*" in a password field.
  EChar stackBuffer[65];
  std::vector<EChar> heapBuffer;
  EChar* buffer = stackBuffer;
  // 64 records and the terminator fit the stack buffer; from 65 records on the heap is used.
  if (count + 1 > 65) {
    heapBuffer.resize(std::size_t(count) + 1);
    buffer = heapBuffer.data();
  }
  const bool password = (m_flags & kPassword) != 0;
  for (std::int32_t i = 0; i < count; ++i) {
    buffer[i] = chars[i];
    // Only the copy is masked. The line keeps its real characters, and the format index is kept so
    // that the asterisks are measured in the run's own font.
    if (password) buffer[i].code = '*';
  }
  buffer[count] = EChar{0, 0, 0};
  // x is the pen position at which the run starts. Callers pass their running pen, or 0 when they
  // want only the width of a single character.
  return m_device->measureRun(buffer, count, nullptr, renderer, nullptr, x);
}

// Gives the x where a line's text begins before alignment, never right of the text rectangle. From
// version 8 a negative sum of margin and indent counts as 0: with xmin 40, margin 100 and indent
// -300 the start is 40, while earlier versions give -160.
std::int32_t RichEdit::lineStartX(const ELineLayout& layout) const {
  const std::int32_t xmin = effectiveXmin(), xmax = effectiveXmax();
  if (m_contentVersion >= 8) return std::min(xmin + std::max(0, layout.leftMargin + layout.indentTotal), xmax);
  return std::min(xmax, xmin + layout.leftMargin + layout.indentTotal);
}

// Works out a line's margins and, on first use, its segments: a tab is a segment of its own, and
// other records are grouped by format. The list belongs to the line and is reused by later calls,
// so out.segments is valid only until the line's cache is dropped. It can be null on a true
// result, either because no list was asked for and none was cached, or because the allocation
// failed.
bool RichEdit::getLineLayout(std::int32_t lineIndex, ELineLayout& out, bool withSegments) {
  out = ELineLayout{};
  if (lineIndex < 0 || lineIndex >= lineCount()) return false;
  const std::int32_t v = getContentVersion();
  ELine& line = *m_lines[std::size_t(lineIndex)];
  const EParaFormat& para = lineParaFormat(line);
  out.para = &para;
  out.renderer = nullptr;
  std::int32_t indent = 0;
  if (lineIndex == 0) {
    indent = para.m_indent;
  } else {
    const ELine& before = *m_lines[std::size_t(lineIndex - 1)];
    // The paragraph indent applies to the first line of a paragraph only: the field's first line,
    // or one that follows an empty line or a line ending in a break.
    if (before.m_length == 0 || before.endsParagraph()) indent = para.m_indent;
  }
  // The sum is formed in 64 bits and then bounded, since each scaled term alone may be near the
  // 32-bit limit.
  out.indentTotal = boundedDeviceLength(std::int64_t(scaleToDevice(indent, false)) +
                                        scaleToDevice(para.m_blockIndent, false) +
                                        (para.m_bullet ? scaleToDevice(720, false) : 0));
  out.leftMargin = boundedDeviceLength(scaleToDevice(lineLeftMargin(para, lineIndex), false));
  out.rightMargin = boundedDeviceLength(scaleToDevice(lineRightMargin(para, lineIndex), false));
  if (withSegments && line.m_layoutCache == nullptr) {
    auto* segments = new (std::nothrow) std::vector<ELineSegment>();
    if (segments != nullptr) {
      DeviceScope scope(*m_device);
      prepareFormat(m_currentFormat);
      // The break record that ends a paragraph has no width of its own and stays out of the
      // segments.
      const std::int32_t count = line.endsParagraph() ? line.m_length - 1 : line.m_length;
      const bool password = (m_flags & kPassword) != 0;
      const std::int32_t xmin = effectiveXmin();
      // Saturated run widths (huge spacing) add up past 32 bits.
      std::int64_t pen = lineStartX(out);
      std::int32_t i = 0;
      std::int32_t selected = -1;
      while (i < count) {
        const EChar& c = line.m_chars[i];
        // In a password field a tab is drawn as an asterisk like the rest, so it is measured as
        // part of a run.
        if (c.code == kTab && !password) {
          std::int32_t width = 0;
          // The tab goes to the first listed stop that lies beyond the pen, so the order of the
          // list matters. Stops count from the left margin, without the indent. A tab beyond the
          // last stop gets width 0.
          if (!para.m_tabStops.empty()) {
            for (std::int32_t stop : para.m_tabStops) {
              const std::int32_t x = xmin + out.leftMargin + boundedDeviceLength(scaleToDevice(stop * 20, false));
              if (x > pen) {
                width = std::int32_t(std::min<std::int64_t>(x - pen, INT32_MAX));
                break;
              }
            }
          } else {
            ZRECharFormat& format = formatOf(c.formatIndex);
            prepareFormat(format);
            const std::int32_t interval = 4 * emSizeOf(format, embedsFonts());
            // Default stops are multiples of the interval, counted from x 0 and not from the start
            // of the line. With interval 480 a pen at 500 moves to 960, a width of 460; a pen
            // exactly at 480 moves a full interval, also to 960.
            if (interval > 0) width = std::int32_t((pen + interval) / interval * interval - pen);
          }
          pen += width;
          segments->push_back(ELineSegment{1, width});
          ++i;
          continue;
        }
        std::int32_t n = 1;
        while (i + n < count && line.m_chars[i + n].formatIndex == c.formatIndex &&
               (password || line.m_chars[i + n].code != kTab))
          ++n;
        // The font is selected again only when the format index changes, and it has to be selected
        // before the run is measured.
        if (c.formatIndex != selected) {
          formatOf(c.formatIndex).selectIntoDevice(*m_device, v);
          selected = c.formatIndex;
        }
        // Each run is turned into a whole width here, so the pen adds up whole numbers, while
        // measureLineTo carries any fraction from run to run.
        const std::int32_t width =
            vmpi::armConvert<std::int32_t>(measureChars(line.m_chars + i, n, double(pen), nullptr));
        pen += width;
        segments->push_back(ELineSegment{n, width});
        i += n;
      }
      line.m_layoutCache = segments;
    }
  }
  out.segments = line.m_layoutCache;
  return true;
}

// Returns how far the text moves right of the line's start. end is the x where the measured text
// stops, k the number of spaces in front of the wanted offset and n the number that share the free
// width. The result can be negative when the text is too wide; callers apply it only when
// positive.
std::int32_t RichEdit::alignOffset(std::int32_t lineIndex, const ELineLayout& layout, double end, double trailing,
                                   std::int32_t k, std::int32_t n, std::int32_t lastSpacing) {
  const std::int32_t v = getContentVersion();
  const std::int32_t start = lineStartX(layout);
  const std::int32_t avail = std::max(0, effectiveXmax() - (start + layout.rightMargin));
  // From version 8 trailing white space does not count, so a centred or right-aligned line is
  // placed by its visible text.
  if (v >= 8) end -= trailing;
  switch (layout.para->m_align) {
    case EParaFormat::kCenter:
      // With 1000 units available and 400 of text, centring gives 300, and the right-aligned case
      // below gives 599.
      return vmpi::armConvert<std::int32_t>(avail - (end - start)) >> 1;
    case EParaFormat::kRight:
      return vmpi::armConvert<std::int32_t>(avail - (end - start)) - 1;
    case EParaFormat::kJustify: {
      if (v < 8) return 0;
      // The letter spacing after the last character is invisible, so it is taken off to let that
      // character reach the right edge.
      end -= lastSpacing;
      const std::int32_t free = vmpi::armConvert<std::int32_t>(avail - (end - start));
      if (n < 1) return 0;
      // An offset beyond the stretched spaces, among the trailing ones, gets the whole free width.
      // Otherwise the share is proportional: with 90 free, 3 spaces and 2 of them in front, the
      // shift is 60.
      if (k > n) return free;
      return std::int32_t(std::int64_t(k) * free / n);
    }
    default:
      (void)lineIndex;
      return 0;
  }
}

// Finds the segment that holds the offset, measures only from that segment's start, and then adds
// the alignment shift. An offset at or past the last measured record gives the end of the text.
// Pass noAlign to get the raw position, as line breaking does.
double RichEdit::getCharX(std::int32_t lineIndex, std::int32_t offset, std::int32_t* lineEndOut, bool noAlign,
                          std::int32_t* kerningOut) {
  if (kerningOut != nullptr) *kerningOut = 0;
  ELineLayout layout;
  // A bad index leaves layout.para null and gives 0; a failed segment allocation gives the start
  // of the line.
  if (!getLineLayout(lineIndex, layout) || layout.segments == nullptr) {
    if (lineEndOut != nullptr) *lineEndOut = lineStartX(layout);
    return layout.para != nullptr ? lineStartX(layout) : 0;
  }
  DeviceScope scope(*m_device);
  const std::int32_t v = getContentVersion();
  const ELine& line = *m_lines[std::size_t(lineIndex)];
  const std::int32_t align = layout.para->m_align;
  const bool password = (m_flags & kPassword) != 0;
  const std::int32_t start = lineStartX(layout);

  // Trailing white space and whether the line ends its paragraph.
  double trailingWidth = 0;
  std::int32_t trailingCount = 0;
  // The field's last line counts as ending its paragraph even without a break record, and so is
  // not justified.
  bool endsParagraph = lineIndex == lineCount() - 1;
  if (v >= 7 && align != EParaFormat::kLeft && !noAlign) {
    std::int32_t j = line.m_length - 1;
    if (j >= 0 && isBreakCode(line.m_chars[j].code)) {
      endsParagraph = true;
      --j;
    }
    for (; j >= 0 && (line.m_chars[j].code == kSpace || line.m_chars[j].code == kNoBreakSpace); --j) {
      formatOf(line.m_chars[j].formatIndex).selectIntoDevice(*m_device, v);
      trailingWidth += measureChars(line.m_chars + j, 1, 0, nullptr);
      ++trailingCount;
    }
  }

  double pen = start, x = -1;
  bool found = false;
  std::int32_t segmentStart = 0, position = 0;
  for (const ELineSegment& segment : *layout.segments) {
    if (!found && offset < position + segment.count) {
      segmentStart = position;
      const EChar& first = line.m_chars[position];
      if (first.code == kTab && !password) {
        // Tabs sit alone in their segment, so an offset inside one can only be the tab itself, and
        // its x is the pen before it.
        x = pen;
      } else {
        formatOf(first.formatIndex).selectIntoDevice(*m_device, v);
        x = pen + measureChars(line.m_chars + position, offset - position, pen, nullptr);
      }
      found = true;
    }
    // The walk goes on after the offset is found, because alignment needs the width of the whole
    // line.
    pen += segment.width;
    position += segment.count;
  }
  if (!found) {
    x = pen;
    std::int32_t p = 0;
    // Sums all but the last segment, so that segmentStart is the start of the last one. The
    // justification test below uses it to see whether that segment is a tab.
    for (std::size_t i = 0; i + 1 < layout.segments->size(); ++i) p += (*layout.segments)[i].count;
    segmentStart = p;
  }
  double lineEnd = pen;

  if (!noAlign) {
    std::int32_t k = 0, n = 0, lastSpacing = 0;
    const std::int32_t count = line.endsParagraph() ? line.m_length - 1 : line.m_length;
    if (align == EParaFormat::kJustify && v >= 8 && !endsParagraph && count > 0 &&
        !(segmentStart < line.m_length && line.m_chars[segmentStart].code == kTab && !password)) {
      for (std::int32_t i = 0; i < count; ++i) {
        if (line.m_chars[i].code != kSpace) continue;
        ++n;
        // Only spaces in front of the offset count, so a space is not moved by its own share of
        // the free width.
        if (i < offset) ++k;
      }
      // Trailing spaces take no share. In "ab cd" followed by two spaces n goes from 3 to 1, so
      // "cd" at offset 3 has k 1 and moves by the whole free width.
      n -= trailingCount;
      lastSpacing = scaleToDevice(formatOf(line.m_chars[count - 1].formatIndex).m_letterSpacing, false);
    }
    const std::int32_t shift = alignOffset(lineIndex, layout, lineEnd, trailingWidth, k, n, lastSpacing);
    // Text wider than the line gives a negative shift and stays at the line's start.
    if (shift > 0) {
      x += shift;
      lineEnd += shift;
    }
  }
  if (lineEndOut != nullptr) *lineEndOut = vmpi::armConvert<std::int32_t>(lineEnd);
  return x;
}

// Measures the records from "from" up to "to" as if the first of them stood at the line's start.
// It walks the records itself and neither builds nor needs the segment cache. penOffset affects
// only the position handed to the measuring call, not the returned x.
double RichEdit::measureLineTo(std::int32_t lineIndex, std::int32_t from, std::int32_t to, std::int32_t* lineEndOut,
                               bool relative, bool noAlign, double penOffset) {
  ELineLayout layout;
  if (!getLineLayout(lineIndex, layout, false)) {
    if (lineEndOut != nullptr) *lineEndOut = 0;
    return 0;
  }
  DeviceScope scope(*m_device);
  const std::int32_t v = getContentVersion();
  const ELine& line = *m_lines[std::size_t(lineIndex)];
  const bool password = (m_flags & kPassword) != 0;
  const std::int32_t count = line.endsParagraph() ? line.m_length - 1 : line.m_length;
  // Bounds the range to the records in front of the paragraph's break, so a larger "to" means the
  // whole line.
  const std::int32_t end = std::min(to, count);
  const std::int32_t start = lineStartX(layout);
  const std::int32_t xmin = effectiveXmin();
  double pen = start;
  std::int32_t i = std::max(from, 0);
  std::int32_t selected = -1;
  while (i < end) {
    const EChar& c = line.m_chars[i];
    if (c.code == kTab && !password) {
      if (!layout.para->m_tabStops.empty()) {
        for (std::int32_t stop : layout.para->m_tabStops) {
          // As in getLineLayout, the first listed stop beyond the pen wins, and the pen stays
          // where it is if there is none.
          const double x = double(xmin + layout.leftMargin + boundedDeviceLength(scaleToDevice(stop * 20, false)));
          if (x > pen) {
            pen = x;
            break;
          }
        }
      } else {
        ZRECharFormat& format = formatOf(c.formatIndex);
        prepareFormat(format);
        const std::int32_t interval = 4 * emSizeOf(format, embedsFonts());
        if (interval > 0) {
          const std::int32_t p = vmpi::armConvert<std::int32_t>(pen);
          // The pen is made whole before the division, which needs integers to land on a multiple
          // of the interval: 500 with interval 480 becomes 960.
          pen = double((p + interval) / interval * interval);
        }
      }
      ++i;
      continue;
    }
    std::int32_t n = 1;
    while (i + n < end && line.m_chars[i + n].formatIndex == c.formatIndex &&
           (password || line.m_chars[i + n].code != kTab))
      ++n;
    if (c.formatIndex != selected) {
      formatOf(c.formatIndex).selectIntoDevice(*m_device, v);
      selected = c.formatIndex;
    }
    pen += measureChars(line.m_chars + i, n, pen + penOffset, nullptr);
    i += n;
  }
  if (lineEndOut != nullptr) *lineEndOut = vmpi::armConvert<std::int32_t>(pen);
  double result = relative ? pen - start : pen;
  if (!noAlign) {
    double trailing = 0;
    std::int32_t trailingCount = 0;
    if (v >= 8 && layout.para->m_align != EParaFormat::kLeft) {
      for (std::int32_t j = count - 1; j >= 0 && (line.m_chars[j].code == kSpace || line.m_chars[j].code == kNoBreakSpace);
           --j) {
        trailing += measureChars(line.m_chars + j, 1, 0, nullptr);
        ++trailingCount;
      }
    }
    std::int32_t k = 0, n = 0;
    const bool endsParagraph = line.endsParagraph() || lineIndex == lineCount() - 1;
    if (layout.para->m_align == EParaFormat::kJustify && !endsParagraph) {
      for (std::int32_t j = 0; j < count; ++j) {
        if (line.m_chars[j].code != kSpace) continue;
        ++n;
        if (j >= 1 && j < to) ++k;
      }
      n -= trailingCount;
    }
    const std::int32_t shift = alignOffset(lineIndex, layout, pen, trailing, k, n, 0);
    if (shift > 0) result += shift;
  }
  return result;
}

// Binary search over getCharX, which relies on x not falling as the offset grows. Without an exact
// hit it returns the first offset beyond x: for characters at 0, 10 and 20, x 15 gives 2. For x
// past the end it returns the length plus one, so callers have to bound the result.
std::int32_t RichEdit::getOffsetAtX(std::int32_t lineIndex, std::int32_t x, bool noAlign) {
  if (lineIndex < 0 || lineIndex >= lineCount()) return 0;
  const std::int32_t count = m_lines[std::size_t(lineIndex)]->m_length;
  if (count < 0) return 0;
  DeviceScope scope(*m_device);
  std::int32_t lo = 0, hi = count;
  while (lo <= hi) {
    const std::int32_t mid = (lo + hi) / 2;
    const std::int32_t xm = vmpi::armConvert<std::int32_t>(getCharX(lineIndex, mid, nullptr, noAlign));
    if (xm == x) return mid;
    if (xm > x)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return lo;
}

// ---- older re-breaking ----

bool RichEdit::splitLine(std::int32_t lineIndex, std::int32_t from) {
  // Moves the records from "from" on into a new line behind this one. The references are taken
  // after the insertion, when the new line is in place. On failure the new line is removed again,
  // the old one keeps its records, and the result is false.
  if (!insertLine(lineIndex + 1)) return false;
  ELine& line = *m_lines[std::size_t(lineIndex)];
  ELine& next = *m_lines[std::size_t(lineIndex + 1)];
  if (from >= 0 && from < line.m_length && from < line.m_length - from) {
    // The head is the shorter part (wrapping a long paragraph splits a line
    // off its start again and again): the new line takes the allocation
    // over, its records starting where the rest starts, and only the head
    // is copied. Copying or moving the rest each time would make wrapping
    // quadratic in the paragraph's length.
    auto* head = new (std::nothrow) EChar[std::size_t(from) + 64];
    if (head == nullptr) {
      removeLines(lineIndex + 1, lineIndex + 1);
      return false;
    }
    if (from > 0) std::memcpy(head, line.m_chars, sizeof(EChar) * std::size_t(from));
    const std::int32_t rest = line.m_length - from;
    EChar* buffer = line.m_buffer;
    // m_chars may point into the middle of m_buffer after an earlier split, so the two are tracked
    // apart: records are read through m_chars, but memory is freed through m_buffer.
    EChar* records = line.m_chars + from;
    std::int32_t capacity = line.m_capacity - from;
    // An allocation more than twice what the rest needs is given up, as
    // deleting records gives it up: the paragraph's last line keeps no
    // buffer sized for the whole paragraph. The rest halves before it is
    // copied again, so the copies add up to the paragraph's length.
    const std::int64_t allocated = std::int64_t(records - buffer) + capacity;
    // With 1000 records left in an allocation of 4000, 1064 is below 2000 and the rest is copied
    // to a smaller buffer. If that allocation fails, the large buffer is simply kept.
    EChar* shrunk = rest + 64 < allocated / 2 ? new (std::nothrow) EChar[std::size_t(rest) + 64] : nullptr;
    if (shrunk != nullptr) {
      // The copy must come before the delete, since the records lie inside the old buffer.
      std::memcpy(shrunk, records, sizeof(EChar) * std::size_t(rest));
      delete[] buffer;
      buffer = records = shrunk;
      capacity = rest + 64;
    }
    // The new line's own buffer is freed before it takes over the other one, or it would leak.
    delete[] next.m_buffer;
    next.m_buffer = buffer;
    next.m_chars = records;
    next.m_capacity = capacity;
    next.m_length = rest;
    // The old line must let go of its former buffer here, since the next line now owns it and two
    // owners would free it twice.
    line.m_buffer = line.m_chars = head;
    line.m_capacity = from + 64;
    line.m_length = from;
    // The field's text length is unchanged: the records only moved.
    line.invalidate();
    next.invalidate();
    return true;
  }
  // When "from" is at or past the end there is nothing to move, and the new line stays empty.
  // Otherwise the rest is copied to the new line before it is deleted here, so a failed copy loses
  // nothing.
  if (from < line.m_length) {
    if (!next.insertChars(0, line.m_chars + from, line.m_length - from, false)) {
      removeLines(lineIndex + 1, lineIndex + 1);
      return false;
    }
    line.deleteChars(from, line.m_length - from);
  }
  return true;
}

// The caller must make sure that a next line exists. If the records cannot be appended, both lines
// stay as they were.
void RichEdit::mergeNext(std::int32_t lineIndex) {
  ELine& line = *m_lines[std::size_t(lineIndex)];
  ELine& next = *m_lines[std::size_t(lineIndex + 1)];
  if (next.m_length > 0 && !line.insertChars(line.m_length, next.m_chars, next.m_length, false)) return;
  removeLines(lineIndex + 1, lineIndex + 1);
}

// Re-breaks the text from line i to the end of its paragraph. A line that is too wide is split and
// the loop goes on with the rest; a line that fits takes in the next one and is measured again, so
// words move up as well as down.
void RichEdit::reflow(std::int32_t i) {
  DeviceScope scope(*m_device);
  const std::int32_t v = getContentVersion();
  const std::int32_t xmin = effectiveXmin(), xmax = effectiveXmax();
  // Every step either splits (the next line is shorter than this one was),
  // merges (one line fewer) or stops; the guard bounds hostile input.
  for (std::int64_t guard = 0; guard < 4 * std::int64_t(m_textLength + 2) + 64; ++guard) {
    if (i < 0 || i >= lineCount()) return;
    ELine& line = *m_lines[std::size_t(i)];
    const std::int32_t n = line.m_length;
    bool hardBreaks = true;
    if (wordWrap() && n > 0) {
      const std::int32_t limit =
          std::max(xmin, xmax - boundedDeviceLength(scaleToDevice(lineRightMargin(lineParaFormat(line), i), false)));
      // The comparison uses unaligned positions, since an alignment shift would make a short line
      // look too wide. A line that ends exactly on the limit is broken too.
      if (getCharX(i, n, nullptr, true) >= limit) {
        const std::int32_t K = getOffsetAtX(i, limit, true);
        // The search may return an offset past the last record, hence the bound. The loop then
        // steps back until record B starts in front of the limit.
        std::int32_t B = std::min(n - 1, K);
        while (B > 0 && getCharX(i, B, nullptr, true) >= limit) --B;
        std::int32_t breakAt = -1;
        if (n > 1 && B >= 0) {
          // A break code within the part that fits comes before any word break, since the line has
          // to end there anyway.
          for (std::int32_t j = 0; j <= B && j < n - 1; ++j) {
            if (isBreakCode(line.m_chars[j].code)) {
              breakAt = j;
              break;
            }
          }
        }
        if (breakAt < 0) {
          const std::int32_t language = v >= 6 ? getFontLanguage() : 0;
          // Starts at B - 1, the last record known to end in front of the limit, because B may
          // reach across it. Searching backwards finds the latest allowed break and so the fullest
          // line.
          for (std::int32_t P = B - 1; P >= 1; --P) {
            const std::uint32_t a = line.m_chars[P].code;
            const std::uint32_t b = P + 1 < n ? line.m_chars[P + 1].code : 0;
            const bool sjis = v < 6 && (formatOf(line.m_chars[P].formatIndex).m_flags & ECharFormat::kShiftJis) != 0;
            if (lineBreakAllowed(a, b, language != 0, sjis)) {
              breakAt = P;
              break;
            }
          }
          // No allowed break means a word longer than the line, which is cut where it stops
          // fitting: with B 5, records 0 to 4 stay.
          if (breakAt < 0 && B - 1 >= 1) breakAt = B - 1;
        }
        if (breakAt >= 0) {
          // The record at breakAt stays on this line, so a space or break code ends the line and
          // does not start the next one.
          if (!splitLine(i, breakAt + 1)) return;
          ++i;
          continue;
        }
        hardBreaks = true;
      }
    }
    if (hardBreaks) {
      const std::int32_t last = n - 1;
      std::int32_t breakAt = -1;
      // The last record is left out, because a break code there already ends the line and needs no
      // split.
      for (std::int32_t j = 0; j < last; ++j) {
        if (isBreakCode(line.m_chars[j].code)) {
          breakAt = j;
          break;
        }
      }
      if (breakAt >= 0) {
        if (!splitLine(i, breakAt + 1)) return;
        ++i;
        continue;
      }
      if (line.endsParagraph()) {
        // Text that ends in a break needs an empty line after it, so one is added when the field
        // has none.
        if (i == lineCount() - 1) (void)insertLine(i + 1);
        return;
      }
      if (i == lineCount() - 1) return;
      // The same line is measured again on the next round and split if the added text does not
      // fit.
      mergeNext(i);
    }
  }
}

// ---- font language and break queries ----

std::int32_t RichEdit::getFontLanguage() {
  // A negative value means not yet determined. The result is kept afterwards, including the
  // default of 1 when no font data is found.
  if (m_fontLanguage >= 0) return m_fontLanguage;
  std::int32_t result = 1;
  std::int32_t length = 0;
  const std::uint8_t* data = editTextRecord(length);
  if (data != nullptr && length >= 4 && (std::uint32_t(data[0]) & kHasFont) != 0 && m_movie != nullptr) {
    // The font's id is stored low byte first, hence the length test of 4 above.
    const std::uint16_t id = std::uint16_t(data[2] | data[3] << 8);
    const SCharacter* font = m_movie->findCharacter(id);
    const FontCharacterObject* f = font != nullptr ? fontCharacterData(*font) : nullptr;
    if (f != nullptr && (font->tagCode == 48 || font->tagCode == 75)) {
      if (f->fontData != nullptr && f->fontDataLength >= 2) {
        const std::uint8_t flags = f->fontData[0];
        if (getContentVersion() >= 6)
          result = f->fontData[1];
        else
          result = (flags & 0x40) ? 2 : 1;
      }
    } else if (f != nullptr && f->fontInfoData != nullptr && f->fontInfoLength >= 1) {
      const std::int32_t nameLength = f->fontInfoData[0];
      // The name is preceded by its length and followed by the flags. With a name of 5 bytes the
      // flags are at index 6 and the language byte at 7, and each is read only if the data reaches
      // that far.
      if (1 + nameLength < f->fontInfoLength) {
        const std::uint8_t flags = f->fontInfoData[1 + nameLength];
        if (f->fontInfoTagCode == 62 && 2 + nameLength < f->fontInfoLength)
          result = f->fontInfoData[2 + nameLength];
        else
          result = (flags & 0x40) ? 2 : 1;
      }
    }
  }
  m_fontLanguage = result;
  return result;
}

bool RichEdit::isBreakAfter(std::int32_t index) {
  if (index < 0 || index >= m_textLength) return false;
  const std::int32_t v = getContentVersion();
  EChar a{}, b{};
  const bool hasA = getCharAt(index, a);
  const bool hasB = getCharAt(index + 1, b);
  // Before version 6 a missing neighbour counts as code 0, so the field's last character can still
  // allow a break if it is a space or hyphen. Later versions answer false there.
  if (v < 6) {
    const bool sjis = hasA && hasB &&
                      ((formatOf(a.formatIndex).m_flags & ECharFormat::kShiftJis) != 0 ||
                       (formatOf(b.formatIndex).m_flags & ECharFormat::kShiftJis) != 0);
    return lineBreakAllowed(hasA ? a.code : 0, hasB ? b.code : 0, false, sjis);
  }
  if (!hasA || !hasB) return false;
  // From version 10 the real next character is replaced by a plain letter, so the first one
  // decides alone. In "x y" the break after "x" is allowed in version 9 Unicode text but not in
  // version 10; the one after the space is allowed in both.
  const std::uint32_t after = v >= 10 ? 'a' : b.code;
  return lineBreakAllowed(a.code, after, getFontLanguage() != 0, false);
}

bool RichEdit::isWordBoundary(std::int32_t index) {
  const std::uint16_t c = getCharCodeAt(index);
  if (isBreakCode(c) || isBreakAfter(index)) return true;
  // Spaces and hyphens are boundaries even where isBreakAfter says no, as for the last character
  // of the field from version 6.
  return c == kSpace || c == '-';
}

std::int32_t RichEdit::findWordEnd(std::int32_t index) {
  std::int32_t j = std::max(index, 0);
  while (j < m_textLength && !isWordBoundary(j)) ++j;
  const std::uint16_t c = getCharCodeAt(j);
  // A space or hyphen is not part of the word, but any other boundary character is. In "ab cd" a
  // search from 0 gives 2, whether it stops at the space or already at "b".
  return c == kSpace || c == '-' ? j : j + 1;
}

std::int32_t RichEdit::findNextWordStart(std::int32_t index) {
  std::int32_t j = std::max(index, 0);
  for (; j < m_textLength; ++j) {
    const std::uint16_t c = getCharCodeAt(j);
    if ((c != kSpace && c != '-') || !isWordBoundary(j)) break;
  }
  // The result is the end of the word that follows the skipped spaces and hyphens: in "ab  cd ef"
  // a search from 2 skips to 4 and returns 6.
  return findWordEnd(std::min(j, m_textLength));
}

std::int32_t RichEdit::findWordStart(std::int32_t index) {
  // Looks at the character in front of the index first, so an index already at a word's start is
  // returned unchanged. In "ab cd" both 3 and 5 give 3, and with no boundary in front the result
  // is 0.
  std::int32_t j = std::min(index, m_textLength) - 1;
  while (j >= 0 && !isWordBoundary(j)) --j;
  return j + 1;
}

std::int32_t RichEdit::findPreviousWordStart(std::int32_t index) {
  std::int32_t j = std::min(index, m_textLength);
  // Steps over all spaces and hyphens in front of the index, but over one other boundary character
  // at most, so that a line break or a wide character counts as a step of its own. In "ab cd" a
  // start at 3 gives 0.
  while (j > 0 && isWordBoundary(j - 1)) {
    const std::uint16_t c = getCharCodeAt(--j);
    if (c != kSpace && c != '-') break;
  }
  return findWordStart(j);
}
