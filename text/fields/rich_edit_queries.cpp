// text/fields/rich_edit_queries.cpp: what the rest of the player asks of a
// laid-out classic text field: text height and width, scroll limits and
// setters, keeping the caret in view, the line and character under a point,
// character boundaries, line metrics for scripts, the bytes of a range and
// the automatic sizing of the field's bounds.
#include <algorithm>
#include <cmath>

#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/display/display_object_hooks.h"
#include "player/display/s_object.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "player/swf/s_character.h"
#include "text/fields/rich_edit.h"
#include "text/fields/rich_edit_internal.h"

using namespace rich_edit;

namespace {

// Sums of line heights can pass 32 bits (many lines of a huge font): they
// are added in 64 bits and held at the 32-bit limits.
std::int32_t clampToInt32(std::int64_t value) {
  return std::int32_t(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The rectangle mapped by m (device units to twips), held at the 32-bit
// limits where the mapping leaves them: the fixed-point mapping wraps there
// (a device-font width near the limit times 20 came out a few hundred).
SRECT transformRectSaturated(const MATRIX& m, const SRECT& r) {
  // The fixed-point result in out is the answer whenever it can be trusted to fit; the same
  // mapping in doubles decides that, and replaces it only when an edge leaves 32 bits. A width of
  // 200,000,000 device units times 20 gives 4,000,000,000, so that edge comes back as
  // 2,147,483,647.
  SRECT out;
  matrixTransformRect(m, r, out);
  if (rectIsEmpty(r)) return out;
  const double a = matrixGetA(m), b = matrixGetB(m), c = matrixGetC(m), d = matrixGetD(m);
  double xLow = HUGE_VAL, xHigh = -HUGE_VAL, yLow = HUGE_VAL, yHigh = -HUGE_VAL;
  // Each of the four corners is mapped, because under a rotation or skew any of them can become an
  // extreme of the result.
  for (const double x : {double(r.xmin), double(r.xmax)}) {
    for (const double y : {double(r.ymin), double(r.ymax)}) {
      const double mx = a * x + c * y + m.tx, my = b * x + d * y + m.ty;
      xLow = std::min(xLow, mx), xHigh = std::max(xHigh, mx);
      yLow = std::min(yLow, my), yHigh = std::max(yHigh, my);
    }
  }
  const auto inRange = [](double v) { return v >= double(INT32_MIN) && v <= double(INT32_MAX); };
  if (inRange(xLow) && inRange(xHigh) && inRange(yLow) && inRange(yHigh)) return out;
  const auto held = [](double v) { return std::int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); };
  return SRECT{held(xLow), held(xHigh), held(yLow), held(yHigh)};
}

}  // namespace

// Answers 0 for "not uniform": more than one character or paragraph format, or no line at all.
// With a single format of each kind the first line stands for the others, and getTextHeight can
// multiply instead of walking the lines.
std::int32_t RichEdit::getUniformLineHeight() {
  if (charFormatCount() != 1 || paraFormatCount() != 1 || lineCount() < 1) return 0;
  getLineMetrics(0);
  return m_lines[0]->m_height;
}

// Adds the heights of the lines scrolled off above; m_scrollV is the zero-based index of the first
// visible line, so 0 gives 0. A scroll past the last line stops at the line count.
std::int32_t RichEdit::getScrollTop() {
  std::int64_t top = 0;
  const std::int32_t end = std::min(m_scrollV, lineCount());
  for (std::int32_t i = 0; i < end; ++i) {
    getLineMetrics(i);
    top += m_lines[std::size_t(i)]->m_height;
  }
  return clampToInt32(top);
}

// Leaves its results in m_sumHeight and m_sumChars rather than returning them, so a second call
// overwrites the first. A count above the number of lines is cut to it; 0 or less leaves both at
// 0.
void RichEdit::sumLines(std::int32_t count) {
  std::int64_t height = 0;
  m_sumChars = 0;
  const std::int32_t end = std::min(count, lineCount());
  for (std::int32_t i = 0; i < end; ++i) {
    getLineMetrics(i);
    height += m_lines[std::size_t(i)]->m_height;
    m_sumChars += m_lines[std::size_t(i)]->m_length;
  }
  m_sumHeight = clampToInt32(height);
}

// Counts the lines from m_scrollV that fit whole, testing ascent plus descent but advancing by the
// line's height, so the last one's leading may hang below the box. In a box from 0 to 1000, with
// ascent plus descent 250 and height 270, lines end at 250, 520, 790 and 1060: the count is 3. It
// is at least 1, which keeps the arithmetic of scrollToCaret on the caret's line.
std::int32_t RichEdit::getVisibleLineCount() {
  if (m_scrollV >= lineCount()) return 1;
  std::int32_t count = 0;
  // Negative leading (older content) can walk y far down: added in 64 bits.
  std::int64_t y = m_textRect.ymin;
  for (std::int32_t i = m_scrollV; i < lineCount(); ++i) {
    getLineMetrics(i);
    const ELine& l = *m_lines[std::size_t(i)];
    if (y + l.m_ascent + l.m_descent > m_textRect.ymax) break;
    ++count;
    y += l.m_height;
  }
  return std::max(count, 1);
}

namespace {

// Lines counted by the text height: the last, empty line of a field that
// takes no typing is left out.
std::int32_t countedLines(RichEdit& field) {
  std::int32_t n = field.lineCount();
  if (field.isReadOnlyOrStyled() && n > 0 && field.line(n - 1)->m_length == 0) --n;
  return n;
}

}  // namespace

// Adds the heights of the counted lines; from content version 8 the leading under the last one is
// taken off when there is more than one. Three lines of height 270 with leading 20 give 790 there
// and 810 in older content.
std::int32_t RichEdit::getTextHeight() {
  const std::int32_t v = getContentVersion();
  const std::int32_t n = countedLines(*this);
  const std::int32_t uniform = getUniformLineHeight();
  std::int64_t height = 0;
  std::int32_t lastLeading = 0;
  if (uniform != 0) {
    height = std::int64_t(n) * uniform;
    lastLeading = m_lines[0]->m_leading;
  } else {
    for (std::int32_t i = 0; i < n; ++i) {
      getLineMetrics(i);
      height += m_lines[std::size_t(i)]->m_height;
      lastLeading = m_lines[std::size_t(i)]->m_leading;
    }
  }
  if (v >= 8 && n > 1) height -= lastLeading;
  return clampToInt32(height);
}

std::int32_t RichEdit::getMaxScrollV() {
  if (lineCount() < 2) return 0;
  const std::int32_t v = getContentVersion();
  const std::int32_t n = countedLines(*this);
  const std::int64_t room = std::int64_t(m_textRect.ymax) - m_textRect.ymin;
  // Stays at n when even the last counted line is taller than the box; the final min then holds
  // the answer at the last line's index.
  std::int32_t candidate = n;
  std::int64_t accumulated = 0;
  for (std::int32_t i = n - 1; i >= 0; --i) {
    getLineMetrics(i);
    const ELine& l = *m_lines[std::size_t(i)];
    std::int64_t need = std::int64_t(l.m_ascent) + l.m_descent + accumulated;
    if (v >= 8 && l.m_leading > 0) need += l.m_leading;
    if (need > room) break;
    accumulated += l.m_height;
    candidate = i;
  }
  return std::min(candidate, lineCount() - 1);
}

// Holds the scroll between 0 and getMaxScrollV; a request for 0 skips that walk over the lines.
void RichEdit::setScrollV(std::int32_t lineIndex) {
  m_scrollV = lineIndex == 0 ? 0 : std::max(0, std::min(lineIndex, getMaxScrollV()));
}

void RichEdit::scrollVBy(std::int32_t delta) { m_scrollV = std::max(0, std::min(m_scrollV + delta, getMaxScrollV())); }

// The widest line's excess over the visible width. An editable field gets a further quarter of
// that width (at least 16), the same size as a step in scrollToCaret. With 400 visible and a
// widest line of 500, a read-only field scrolls up to 100 and an editable one up to 200.
std::int32_t RichEdit::getMaxScrollH() {
  if (wordWrap()) return 0;
  // Line ends may sit at the 32-bit limit (huge fonts): added in 64 bits,
  // the result held at the limit.
  const std::int64_t xmin = effectiveXmin(), xmax = effectiveXmax();
  std::int64_t widest = 0;
  for (std::int32_t i = 0; i < lineCount(); ++i) {
    std::int32_t end = 0;
    (void)getCharX(i, 0, &end, false);
    widest = std::max(widest, end - xmin);
  }
  if (isEditable()) widest += std::max<std::int64_t>(16, (xmax - xmin) / 4);
  return clampToInt32(std::max<std::int64_t>(0, widest - (xmax - xmin)));
}

void RichEdit::setScrollH(std::int32_t value) {
  // A wrapping or non-selectable field stays at 0 unless kScrollHSet is on. Even with that flag,
  // getMaxScrollH answers 0 while the field wraps.
  if (value == 0 || ((m_flags & (kWordWrap | kNoSelect)) != 0 && (m_flags & kScrollHSet) == 0)) {
    m_scrollH = 0;
    return;
  }
  m_scrollH = std::max(0, std::min(value, getMaxScrollH()));
}

// Measures the widest line once and keeps it; -1 in m_cachedTextWidth means not measured, so
// whatever changes the lines has to put -1 back.
std::int32_t RichEdit::getTextWidth() {
  if (m_cachedTextWidth != -1) return m_cachedTextWidth;
  const std::int32_t v = getContentVersion();
  std::int32_t widest = 0;
  for (std::int32_t i = 0; i < lineCount(); ++i) {
    std::int32_t end = 0;
    const double start = getCharX(i, 0, &end, false);
    // Version 7 and later measures from the line's own start, older content from the left edge of
    // the layout, so indents and alignment count there. A line from 40 to 300 with that edge at 0
    // is 260 wide in newer content and 300 in older.
    const std::int64_t width = v >= 7 ? std::int64_t(end) - vmpi::armConvert<std::int32_t>(start)
                                      : std::int64_t(end) - effectiveXmin();
    widest = std::max(widest, clampToInt32(width));
  }
  m_cachedTextWidth = widest;
  return widest;
}

// Brings m_selEnd into view, first by lines and then sideways. Both parts go through setScrollV
// and setScrollH, whose limits still apply.
void RichEdit::scrollToCaret() {
  std::int32_t lineIndex = 0, offset = 0;
  positionToLine(m_selEnd, lineIndex, offset);
  if (lineIndex < 0 || lineIndex >= lineCount()) return;
  const std::int32_t visible = getVisibleLineCount();
  if (lineIndex < m_scrollV)
    setScrollV(lineIndex);
  else if (lineIndex >= m_scrollV + visible)
    setScrollV(lineIndex - visible + 1);
  if (wordWrap()) return;
  // Positions may sit at the 32-bit limit (huge fonts): the steps are
  // worked out in 64 bits and the new scroll held at the limit.
  const std::int64_t xmin = m_textRect.xmin, xmax = m_textRect.xmax;
  // When even the widest line fits, any sideways scroll left from longer text is dropped.
  if (getTextWidth() < xmax - xmin) {
    setScrollH(0);
    return;
  }
  // The caret's position as seen in the box: getCharX knows nothing of the scroll, so it is
  // subtracted here.
  const std::int64_t c =
      std::int64_t(vmpi::armConvert<std::int32_t>(getCharX(lineIndex, offset, nullptr, false))) - m_scrollH;
  const std::int64_t step = std::max<std::int64_t>(16, (xmax - xmin) / 4);
  const bool right = m_currentParaFormat.m_align == EParaFormat::kRight;
  // The caret must stay left of this edge: 1 unit inside the box for right-aligned text and 4
  // otherwise. An automatically sized field from version 9 may use the full width.
  std::int64_t limit = right ? xmax - 1 : xmax - 4;
  if (m_autoSize != 0 && getContentVersion() >= 9) limit = xmax;
  // Rounds a distance up to whole steps, so typing at the edge scrolls in jumps rather than at
  // each character. In a box 400 wide the step is 100 and a distance of 130 becomes 200; a
  // distance of 0 stays 0.
  auto steps = [step](std::int64_t distance) { return (distance + step - 1) / step * step; };
  if (c < limit && c < xmin) {
    setScrollH(clampToInt32(m_scrollH - (right ? xmin - c : steps(xmin - c))));
  } else if (c < limit) {
    // Right-aligned text is pulled back until the caret stands at the limit: c - limit is negative
    // here, so the scroll shrinks. Other alignments leave a caret that is already inside the box
    // alone.
    if (right) setScrollH(clampToInt32(m_scrollH + (c - limit)));
  } else {
    setScrollH(clampToInt32(m_scrollH + (right ? c - limit : steps(c - limit))));
  }
}

// Finds the line by walking down from the first visible one, then the offset within it. With round
// the offset is the gap between characters nearest to x, as a caret needs; without it, the
// character under x, as link lookup needs. With strict, a point below the lines gives -1 for both
// outputs instead of the last line reached.
void RichEdit::hitTestLine(std::int32_t x, std::int32_t y, std::int32_t& lineOut, std::int32_t& offsetOut, bool round,
                           bool strict) {
  lineOut = offsetOut = 0;
  // Without lines both outputs stay 0, even with strict, so the caller has to compare the line
  // with lineCount().
  if (m_lines.empty()) return;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow.
  y = std::clamp(y, m_textRect.ymin, std::max(m_textRect.ymin, m_textRect.ymax));
  // Lines of negative height (older content) walk upwards: 64 bits.
  std::int64_t top = m_textRect.ymin;
  std::int32_t found = -1;
  for (std::int32_t i = std::max(m_scrollV, 0); i < lineCount(); ++i) {
    getLineMetrics(i);
    const std::int64_t bottom = top + m_lines[std::size_t(i)]->m_height;
    if (y >= top && y < bottom) {
      found = i;
      break;
    }
    // The walk ends at the last line or at the one reaching the bottom of the box; a point not yet
    // matched belongs to no visible band.
    if (i == lineCount() - 1 || bottom >= m_textRect.ymax) {
      if (strict) {
        lineOut = offsetOut = -1;
        return;
      }
      found = i;
      break;
    }
    top = bottom;
  }
  // Reached when the scroll lies past the last line and the loop never ran; the last line answers
  // then, with strict too.
  if (found < 0) found = lineCount() - 1;
  lineOut = found;
  x = std::clamp(x, m_textRect.xmin, std::max(m_textRect.xmin, m_textRect.xmax));
  // Positions and the scroll may sit near the 32-bit limit (huge fonts):
  // their sums are made in 64 bits.
  const std::int32_t m = getOffsetAtX(found, clampToInt32(std::int64_t(x) + m_scrollH), false);
  // getOffsetAtX counts from 1: m means the m-th character, so its index is m - 1. The values 0
  // and past the end name no character and go out unchanged.
  if (m == 0 || m > m_lines[std::size_t(found)]->m_length) {
    offsetOut = m;
    return;
  }
  if (!round) {
    offsetOut = m - 1;
    return;
  }
  const std::int32_t x0 = vmpi::armConvert<std::int32_t>(getCharX(found, m - 1, nullptr, false));
  const std::int32_t x1 = vmpi::armConvert<std::int32_t>(getCharX(found, m, nullptr, false));
  // Left of the character's middle gives the gap before it, otherwise the gap after. For a
  // character from 100 to 140 with no scroll the middle is 120: x 110 gives m - 1 and x 125 gives
  // m. With a scroll of 30 the comparison is against 90.
  offsetOut = x < (std::int64_t(x0) + x1) / 2 - m_scrollH ? m - 1 : m;
}

std::int32_t RichEdit::getCharIndexAtLocalPoint(std::int32_t x, std::int32_t y) {
  std::int32_t lineIndex = 0, offset = 0;
  hitTestLine(x, y, lineIndex, offset, true, false);
  if (lineIndex < 0 || lineIndex >= lineCount()) return m_textLength;
  const ELine& l = *m_lines[std::size_t(lineIndex)];
  // A point right of a paragraph's end places the caret before the paragraph break, not after it,
  // which would be the next line. A line starting at 10 with 6 cells, the last being the break,
  // answers at most 15.
  const std::int32_t limit = l.endsParagraph() ? l.m_length - 1 : l.m_length;
  return getLineOffset(lineIndex) + std::clamp(offset, 0, std::max(limit, 0));
}

// Takes pixels relative to the field, shifts them by a margin, and converts them through twips (20
// to a pixel) to layout units from the text rectangle's corner. The shift depends on whether the
// field was made from an edit text record and on the content version: x 11 becomes 12 pixels, or
// 240 twips, for such a field from version 9, and 10 pixels, or 200 twips, otherwise.
void RichEdit::pixelPointToLayout(double x, double y, std::int32_t& lx, std::int32_t& ly) {
  const bool fromRecord = m_displayObject != nullptr && m_displayObject->m_character != nullptr &&
                          m_displayObject->m_character->type == kCharEditText;
  if (fromRecord && getContentVersion() >= 9) {
    x += 1;
    y -= 1;
  } else {
    x -= 1;
    y -= 2;
  }
  // Far points (twips of embedded-font fields) are held at the 32-bit limits.
  lx = clampToInt32(std::int64_t(scaleToDevice(vmpi::armConvert<std::int32_t>(x * 20), false)) + m_textRect.xmin);
  ly = clampToInt32(std::int64_t(scaleToDevice(vmpi::armConvert<std::int32_t>(y * 20), true)) + m_textRect.ymin);
}

namespace {

// The line whose band holds y, walking from scrollV (the last line, or the
// first reaching the bottom, when none does); its top in *top.
std::int32_t lineAtY(RichEdit& field, std::int32_t y, std::int32_t* top) {
  std::int64_t t = field.m_textRect.ymin;
  for (std::int32_t i = std::max(field.m_scrollV, 0); i < field.lineCount(); ++i) {
    field.getLineMetrics(i);
    const std::int64_t bottom = t + field.line(i)->m_height;
    if ((y >= t && y < bottom) || i == field.lineCount() - 1 || bottom >= field.m_textRect.ymax) {
      if (top != nullptr) *top = clampToInt32(t);
      return i;
    }
    t = bottom;
  }
  // The scroll lies past the last line, so the walk never started and the top is that of the box.
  // An empty field would answer -1 here, which is why the callers test m_lines first.
  if (top != nullptr) *top = clampToInt32(t);
  return field.lineCount() - 1;
}

bool insideRect(const SRECT& r, std::int32_t x, std::int32_t y) {
  return !rectIsEmpty(r) && x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax;
}

}  // namespace

// Answers -1 without lines or outside the text rectangle. A point inside it but below the text
// still gets the last line.
std::int32_t RichEdit::getLineIndexAtPoint(double x, double y) {
  if (m_lines.empty()) return -1;
  std::int32_t lx = 0, ly = 0;
  pixelPointToLayout(x, y, lx, ly);
  if (!insideRect(m_textRect, lx, ly)) return -1;
  return lineAtY(*this, ly, nullptr);
}

// Unlike getCharIndexAtPoint, gives a position for a point anywhere: outside the rectangle the
// closest line reached by the walk serves, and below that line the position after its last cell.
std::int32_t RichEdit::getCharIndexNearestPoint(double x, double y) {
  if (m_lines.empty()) return 0;
  std::int32_t lx = 0, ly = 0;
  pixelPointToLayout(x, y, lx, ly);
  std::int32_t top = 0;
  const std::int32_t lineIndex = lineAtY(*this, ly, &top);
  const std::int32_t before = getLineOffset(lineIndex);
  const ELine& l = *m_lines[std::size_t(lineIndex)];
  if (ly >= std::int64_t(top) + l.m_height) return before + l.m_length;
  const std::int32_t m = getOffsetAtX(lineIndex, lx, false);
  return before + (m > 0 ? m - 1 : m);
}

std::int32_t RichEdit::getCharIndexAtPoint(double x, double y) {
  if (m_lines.empty()) return -1;
  std::int32_t lx = 0, ly = 0;
  pixelPointToLayout(x, y, lx, ly);
  if (!insideRect(m_textRect, lx, ly)) return -1;
  const std::int32_t lineIndex = lineAtY(*this, ly, nullptr);
  const std::int32_t m = getOffsetAtX(lineIndex, lx, false);
  std::int32_t end = 0;
  const double start = getCharX(lineIndex, 0, &end, false);
  // Inside the rectangle but beside the line's text there is no character, so the point is refused
  // rather than moved to the nearest one.
  if (lx > end || lx < start) return -1;
  return getLineOffset(lineIndex) + (m > 0 ? m - 1 : m);
}

// Gives the box of the character at index, or with atCaret a box of no width at its left edge, for
// which the position after the last character is valid too. Returns false, leaving out untouched,
// when the index is out of range, its line is not in view or the character has no width.
bool RichEdit::getCharBoundaries(std::int32_t index, SRECT& out, bool atCaret) {
  if (index < 0 || index > m_textLength || (index == m_textLength && !atCaret)) return false;
  std::int32_t lineIndex = -1, offset = 0, start = 0;
  std::int64_t top = m_textRect.ymin;
  for (std::int32_t i = 0; i < lineCount(); ++i) {
    getLineMetrics(i);
    const std::int32_t len = m_lines[std::size_t(i)]->m_length;
    if (index < start + len || (atCaret && index == start + len && (i == lineCount() - 1 || len == 0 ||
                                                                   !m_lines[std::size_t(i)]->endsParagraph()))) {
      lineIndex = i;
      offset = index - start;
      break;
    }
    start += len;
    top += m_lines[std::size_t(i)]->m_height;
  }
  if (lineIndex < 0) return false;
  if (lineIndex < m_scrollV || lineIndex > m_scrollV + getVisibleLineCount()) return false;
  // Lines above the first visible one do not count towards the top.
  for (std::int32_t i = 0; i < m_scrollV; ++i) top -= m_lines[std::size_t(i)]->m_height;
  const double x0 = getCharX(lineIndex, offset, nullptr, false);
  const double x1 = atCaret ? x0 : getCharX(lineIndex, offset + 1, nullptr, false);
  if (!atCaret && x0 == x1) return false;
  const ELine& l = *m_lines[std::size_t(lineIndex)];
  out.xmin = vmpi::armConvert<std::int32_t>(x0);
  out.xmax = vmpi::armConvert<std::int32_t>(x1);
  out.ymin = clampToInt32(top);
  out.ymax = clampToInt32(top + l.m_ascent + l.m_descent);
  // Device-font fields are laid out in device units, so their box is mapped to twips;
  // embedded-font fields are in twips already.
  if (!embedsFonts() && m_inverseValid) out = transformRectSaturated(m_deviceToTwips, out);
  const bool fromRecord = m_displayObject != nullptr && m_displayObject->m_character != nullptr &&
                          m_displayObject->m_character->type == kCharEditText;
  if (fromRecord && getContentVersion() >= 9) rectOffset(kGutter, kGutter, out);
  return true;
}

// For device-font fields the length is in device units, and the size of the mapped horizontal
// vector is used, so a rotated field reports the same length as an upright one. The result has no
// sign. An embedded-font length of 240 gives 12 pixels; a device length of 32 with a = 15 and b =
// 0 gives 24.
double RichEdit::twipsToPixels(std::int32_t length) const {
  if (!embedsFonts() && m_inverseValid) {
    const double a = matrixGetA(m_deviceToTwips), b = matrixGetB(m_deviceToTwips);
    return std::hypot(length * a, length * b) / 20;
  }
  return std::fabs(double(length)) / 20;
}

// Each output may be null when it is not wanted. A line index out of range leaves them all as they
// were, so the caller sets its own defaults.
void RichEdit::getLineMetricsForScript(std::int32_t lineIndex, double* x, double* width, double* ascent,
                                       double* descent, double* height, double* leading) {
  if (lineIndex < 0 || lineIndex >= lineCount()) return;
  getLineMetrics(lineIndex);
  const ELine& l = *m_lines[std::size_t(lineIndex)];
  if (ascent != nullptr) *ascent = twipsToPixels(l.m_ascent);
  if (descent != nullptr) *descent = twipsToPixels(l.m_descent);
  if (height != nullptr) *height = twipsToPixels(l.m_height);
  if (leading != nullptr) {
    // twipsToPixels drops the sign, so it is restored here from version 10 on. In an embedded-font
    // field a leading of -40 reads as -2 in newer content and 2 in older.
    if (l.m_leading >= 0)
      *leading = twipsToPixels(l.m_leading);
    else
      *leading = getContentVersion() >= 10 ? -twipsToPixels(l.m_leading) : twipsToPixels(l.m_leading);
  }
  std::int32_t end = 0;
  const std::int32_t start = vmpi::armConvert<std::int32_t>(getCharX(lineIndex, 0, &end, false));
  if (x != nullptr) *x = twipsToPixels(start);
  if (width != nullptr) *width = twipsToPixels(end - start);
}

// Builds the bytes of positions begin to end, end excluded, with both held inside the text. Each
// line feed becomes the separator and carriage returns are dropped, so the result's length does
// not follow from the number of positions.
std::string RichEdit::getTextRange(std::int32_t begin, std::int32_t end, const char* separator) {
  if (separator == nullptr) separator = "\r";
  std::string out;
  const std::int32_t v = getContentVersion();
  begin = std::max(begin, 0);
  end = std::min(end, m_textLength);
  std::int32_t lineIndex = 0, offset = 0;
  positionToLine(begin, lineIndex, offset);
  for (std::int32_t p = begin; p < end && lineIndex < lineCount();) {
    const ELine& l = *m_lines[std::size_t(lineIndex)];
    // Steps to the next line without using up a position, which also passes over empty lines.
    if (offset >= l.m_length) {
      ++lineIndex;
      offset = 0;
      continue;
    }
    std::uint32_t c = l.m_chars[offset].code;
    ++offset;
    ++p;
    if (c == kLF) {
      out += separator;
      continue;
    }
    if (c == kCR) continue;
    // Content before version 6 gets its codes as plain bytes, those from 256 up as two with the
    // high byte first; later content gets UTF-8.
    if (v < 6) {
      if (c >= 256) out.push_back(char(c >> 8));
      out.push_back(char(c & 0xFF));
      continue;
    }
    // A surrogate pair is joined only when both halves lie in this line and in the range; a lone
    // half is written as three bytes. D83D DE00 becomes 1F600, written F0 9F 98 80, and uses two
    // positions.
    if (c >= 0xD800 && c < 0xDC00 && offset < l.m_length && p < end) {
      const std::uint32_t low = l.m_chars[offset].code;
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++offset;
        ++p;
      }
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | c >> 6));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | c >> 12));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | c >> 18));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Fits m_bounds to the text for the sizing modes 1 to 3 and returns it; other modes leave it
// alone. The transform and variable updates run before m_autoSizeValid is tested, so they happen
// even when the size is still valid.
const SRECT& RichEdit::applyAutoSize() {
  if (m_autoSize < 1 || m_autoSize > 3) return m_bounds;
  updateTransform();
  updateFromVariable();
  if (m_autoSizeValid) return m_bounds;
  const std::int32_t v = getContentVersion();
  std::int32_t extra = 0;
  // The width of the text leaves out margins, so newer content adds the largest sum of right
  // margin and left margin with indent found on one line; a negative left part counts as 0.
  if (v >= 8) {
    for (std::int32_t i = 0; i < lineCount(); ++i) {
      ELineLayout layout;
      if (!getLineLayout(i, layout)) continue;
      extra = std::max(extra, layout.rightMargin + std::max(0, layout.leftMargin + layout.indentTotal));
    }
  }
  // The text's width may already be held at the 32-bit limit: the sums
  // below are made in 64 bits and held at the limit.
  std::int64_t width = std::int64_t(getTextWidth()) + extra;
  const std::int32_t height = getTextHeight();
  if (isEditable()) {
    prepareFormat(m_currentFormat);
    const std::int32_t em = embedsFonts() ? (m_currentFormat.m_ascent + m_currentFormat.m_descent) / 2
                                          : m_currentFormat.m_aveCharWidth;
    width += em / 2;
  }
  SRECT r{0, clampToInt32(width), 0, height};
  if (!embedsFonts()) r = transformRectSaturated(m_deviceToTwips, r);
  // The gutter goes on all four sides, but a field with nothing to measure gets none.
  if (!rectIsEmpty(r)) {
    r = SRECT{clampToInt32(std::int64_t(r.xmin) - kGutter), clampToInt32(std::int64_t(r.xmax) + kGutter),
              clampToInt32(std::int64_t(r.ymin) - kGutter), clampToInt32(std::int64_t(r.ymax) + kGutter)};
  }
  const SRECT before = m_bounds;
  // A wrapping field keeps its width, and only its bottom edge follows the text.
  if (!wordWrap()) {
    const std::int64_t w = std::int64_t(r.xmax) - r.xmin;
    // Mode 1 holds the left edge, 2 the centre and 3 the right edge. Bounds from 100 to 300 with a
    // new width of 100 become 100 to 200, 150 to 250 and 200 to 300.
    switch (m_autoSize) {
      case 1:
        m_bounds.xmax = clampToInt32(m_bounds.xmin + w);
        break;
      case 2: {
        const std::int64_t c = (std::int64_t(m_bounds.xmin) + m_bounds.xmax) / 2;
        m_bounds.xmin = clampToInt32(c - w / 2);
        m_bounds.xmax = clampToInt32(c + w / 2);
        break;
      }
      case 3:
        m_bounds.xmin = clampToInt32(m_bounds.xmax - w);
        break;
    }
  }
  m_bounds.ymax = clampToInt32(m_bounds.ymin + (std::int64_t(r.ymax) - r.ymin));
  if (hasImages()) {
    // 2000 twips are 100 pixels, so factor turns the tag's layout position into pixels. If they
    // measure 200 units, factor is 0.5: a tag at 60, 40 high with a vspace of 5, reaches (40 + 30
    // + 10) * 20 = 1600 twips. The fallback of 1 avoids dividing by zero.
    const std::int32_t unit = scaleToDevice(2000, true);
    const double factor = unit != 0 ? 100.0 / unit : 1.0;
    const std::int32_t v = getContentVersion();
    for (const auto& tag : m_imageTags) {
      const double bottom = (double(tag->m_height) + tag->m_y * factor + 2.0 * tag->m_vspace) * 20;
      // Images can only push the bottom further down, never pull it above the text.
      m_bounds.ymax = std::max(m_bounds.ymax, vmpi::armConvert<std::int32_t>(std::trunc(bottom)));
      if (v > 10 && !wordWrap()) {
        const std::int64_t right = (2 * std::int64_t(tag->m_hspace) + tag->m_width) * 20;
        m_bounds.xmax = std::max<std::int64_t>(m_bounds.xmax, std::min<std::int64_t>(right, INT32_MAX));
      }
    }
  }
  // Lines were laid out for the old bounds, so any moved edge asks for a new layout.
  if (before.xmin != m_bounds.xmin || before.xmax != m_bounds.xmax || before.ymin != m_bounds.ymin ||
      before.ymax != m_bounds.ymax)
    m_relayoutPending = true;
  m_scrollV = m_scrollH = 0;
  m_autoSizeValid = true;
  return m_bounds;
}

// ---- scroll notification ----

void RichEdit::notifyScrollChanged(std::uint32_t eventMask, bool* changedOut) {
  // Cleared first, so each early return below reports no change.
  if (changedOut != nullptr) *changedOut = false;
  if (getContentVersion() < 6) return;
  if (m_displayObject == nullptr || m_displayObject->m_character == nullptr || m_player == nullptr) return;
  const bool olderModel = m_movie != nullptr && !m_movie->m_isActionScript3;
  Vxgc::RCObject* script = getScriptObject();
  if (!olderModel && script == nullptr) return;
  (void)eventMask;  // every change is checked: listeners are not asked ahead
  // A listener that scrolls the field again is told on the next check, not
  // from inside its own event.
  if (m_notifyingScroll) return;
  // The limits are compared along with the positions, so text that grows without moving the view
  // still counts as a change.
  const std::int32_t state[4] = {m_scrollV, getMaxScrollV(), m_scrollH, getMaxScrollH()};
  if (std::equal(state, state + 4, m_lastScrollState)) return;
  // Stored before the event goes out: if the listener scrolls the field, the next check compares
  // against this state and finds the difference.
  std::copy(state, state + 4, m_lastScrollState);
  if (script != nullptr) {
    m_notifyingScroll = true;
    displayObjectHooks(*m_player).dispatchEvent(script, "scroll", false);
    m_notifyingScroll = false;
  }
  // The flag keeps to one waiting action however often the field scrolls; it is not cleared here,
  // so it must be reset before another can be queued.
  if (olderModel && !m_scrollActionQueued) {
    m_scrollActionQueued = true;
    ScriptThread* timeline = m_displayObject->getOwnerThread();
    auto* movies = dynamic_cast<CorePlayerMovies*>(m_player->movies());
    if (m_displayObject->getDisplayList() != nullptr && timeline != nullptr && movies != nullptr)
      (void)movies->queueAction(CorePlayerMovies::kFrameActions, nullptr, 0, timeline, kScrollActionKind, nullptr,
                                nullptr, ActionEntry::kUnbounded);
  }
  // The images move with the text (a "scroll" listener may have taken the
  // field off its object).
  if (hasImages() && m_displayObject != nullptr) placeAllImages();
  if (changedOut != nullptr) *changedOut = true;
}

