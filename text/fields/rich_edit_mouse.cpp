// text/fields/rich_edit_mouse.cpp: the pointer on a classic text field:
// presses of one, two and three clicks selecting a caret, a word or a
// paragraph, drags that extend the selection by that unit (with automatic
// scrolling while the pointer is outside the text), releases that open the
// link under them, and the styling of the link run under the pointer
// through the field's style sheet. Every selection change goes through
// RichEdit::setSelection. Points are in layout units unless named
// otherwise.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/platform_stubs.h"
#include "player/core/core_player.h"
#include "player/core/player_view.h"
#include "player/core/view_client.h"
#include "player/core/player_script_core.h"
#include "player/core/url_request.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/s_object.h"
#include "player/swf/script_player.h"
#include "text/fields/rich_edit.h"
#include "text/fields/style_sheet.h"

namespace {

// The key code the platform reports for Shift.
constexpr int kShiftKeyCode = 16;
// A release this close to its press on both axes is a click on a link.
constexpr std::int32_t kClickSlop = 4;
// Milliseconds between two automatic scroll steps (more than 99).
constexpr std::int64_t kAutoScrollInterval = 99;

constexpr char kEventScheme[] = "event:";

bool insideInclusive(const SRECT& r, std::int32_t x, std::int32_t y) {
  return x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax;
}

bool startsWithIgnoringAsciiCase(const std::string& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != 0; ++i) {
    if (i >= text.size()) return false;
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = char(a + 32);
    if (b >= 'A' && b <= 'Z') b = char(b + 32);
    if (a != b) return false;
  }
  return true;
}

bool sameCells(const std::vector<EChar>& a, const std::vector<EChar>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].code != b[i].code || a[i].formatIndex != b[i].formatIndex || a[i].flags != b[i].flags) return false;
  return true;
}

bool sameCodes(const std::vector<EChar>& a, const std::vector<EChar>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].code != b[i].code) return false;
  return true;
}

// Writes zero-terminated cells back at position. writeChars stops at a
// code 0, which a run may hold: the cells go in chunks between such codes,
// which themselves stay as they are (no style writes them).
void writeCellsBack(RichEdit& field, std::int32_t position, const std::vector<EChar>& cells) {
  std::size_t i = 0;
  while (i + 1 < cells.size()) {
    std::size_t n = 0;
    while (i + n + 1 < cells.size() && cells[i + n].code != 0) ++n;
    if (n > 0) {
      std::vector<EChar> chunk(cells.begin() + std::ptrdiff_t(i), cells.begin() + std::ptrdiff_t(i + n));
      chunk.push_back(EChar{0, 0, 0});
      field.writeChars(position + std::int32_t(i), chunk.data());
    }
    i += n + 1;
  }
}

// The client of the view showing the field, or null.
coreplayer::ViewClient* viewClientOf(SObject* object) {
  DisplayList* displayList = object != nullptr ? object->getDisplayList() : nullptr;
  coreplayer::View* view = displayList != nullptr ? displayList->coreView() : nullptr;
  return view != nullptr ? view->client() : nullptr;
}

}  // namespace

// ---- points ----

SPOINT RichEdit::localToLayout(const SPOINT& local) {
  updateTransform();
  if (embedsFonts()) return local;
  SPOINT out = local;
  matrixTransformPoint(m_twipsToDevice, local, out);
  return out;
}

bool RichEdit::takePointer(const SPOINT& local, bool down, std::int32_t clickCount) {
  const SPOINT p = localToLayout(local);
  // A press comes with a click count (the platform's, -1 when it counts
  // none), a move with the button down without one: a move is a drag only
  // after a press on this field, so a pointer held down elsewhere and moved
  // over the field selects nothing. A release counts after a press.
  std::int32_t kind = kMouseMove;
  if (down && clickCount != 0)
    kind = kMousePress;
  else if (m_mouseButtonDown)
    kind = down ? kMouseDrag : kMouseRelease;
  return onLayoutMouseEvent(p.x, p.y, kind, clickCount) != 0;
}

bool RichEdit::hasLinkAt(const SPOINT& local) {
  const SPOINT p = localToLayout(local);
  return hasLinkAtPoint(p.x, p.y);
}

void RichEdit::pointerMoved(const SPOINT& local, bool buttonDown) {
  if (!hasStyleSheet()) return;
  const SPOINT p = localToLayout(local);
  updateLinkHover(p.x, p.y, buttonDown);
}

// ---- the entry and the handlers ----

std::int32_t RichEdit::onMouseEvent(std::int32_t x, std::int32_t y, std::int32_t kind, std::int32_t clickCount) {
  if (kind == kMouseMove) return 0;
  SPOINT p{x, y};
  // A singular device matrix leaves the point unmapped.
  if (embedsFonts() && m_inverseValid) matrixTransformPoint(m_deviceToTwips, SPOINT{x, y}, p);
  return onLayoutMouseEvent(p.x, p.y, kind, clickCount);
}

std::int32_t RichEdit::onLayoutMouseEvent(std::int32_t x, std::int32_t y, std::int32_t kind,
                                          std::int32_t clickCount) {
  if (kind == kMouseMove) return 0;
  m_mouseX = x;
  m_mouseY = y;
  switch (kind) {
    case kMousePress:
      return onMouseDown(x, y, clickCount);
    case kMouseDrag:
      return onMouseDrag(x, y);
    case kMouseRelease:
      return onMouseUp(x, y);
    default:
      return 0;
  }
}

std::int32_t RichEdit::onMouseDown(std::int32_t x, std::int32_t y, std::int32_t clickCount) {
  m_pressX = x;
  m_pressY = y;
  m_pressInSelection = false;
  m_dragging = false;
  m_mouseButtonDown = true;
  if (clickCount == 1) return onSingleClick(x, y);
  if (clickCount == 2) return onDoubleClick(x, y);
  if (clickCount >= 3) return onTripleClick(x, y);
  return 0;
}

std::int32_t RichEdit::onSingleClick(std::int32_t x, std::int32_t y) {
  const bool onLink = hasLinkAtPoint(x, y);
  if (!isSelectable()) return onLink ? 1 : 0;
  const bool extend = !onLink && isKeyDown(kShiftKeyCode);
  const std::int32_t c = getCharIndexAtLocalPoint(x, y);
  const std::int32_t lo = selectionMin(), hi = selectionMax();
  if (!extend && lo <= c && c < hi) {
    // The release decides: a click places the caret, a drag selects anew.
    m_pressInSelection = true;
    return 0;
  }
  // A press while the platform's input method composes ends the
  // composition outside its range, or moves its selection inside it.
  if (isEditable() && m_markedBegin < m_markedEnd && !m_inPlatformEdit) {
    if (coreplayer::ViewClient* client = viewClientOf(m_displayObject)) {
      if (c < m_markedBegin || c > m_markedEnd)
        static_cast<void>(client->endComposition(true));
      else
        client->compositionSelectionChanged(lo, hi - lo);
    }
  }
  if (!extend) {
    m_selectUnit = 0;
    m_dragAnchor = m_dragPoint = c;
    selectRangeByUnit(0, c, c);
  } else {
    if (c < lo) {
      m_dragAnchor = c;
      m_dragPoint = hi;
    } else {
      m_dragAnchor = lo;
      m_dragPoint = c;
    }
    selectRangeByUnit(m_selectUnit, std::min(m_dragAnchor, m_dragPoint), std::max(m_dragAnchor, m_dragPoint));
    m_dragging = true;
  }
  return 1;
}

std::int32_t RichEdit::onDoubleClick(std::int32_t x, std::int32_t y) {
  if (!isSelectable()) return 0;
  if (hasSelection()) {
    // A first click inside the selection kept it: the drag extends it.
    m_dragging = true;
  } else {
    selectWordAt(x, y);
  }
  return 1;
}

std::int32_t RichEdit::onTripleClick(std::int32_t x, std::int32_t y) {
  if (!isSelectable()) return 0;
  const std::int32_t c = getCharIndexAtLocalPoint(x, y);
  selectRangeByUnit(2, c, c);
  if (hasSelection()) {
    m_dragAnchor = m_dragPoint = c;
    m_selectUnit = 2;
    m_dragging = true;
  }
  return 1;
}

std::int32_t RichEdit::onMouseDrag(std::int32_t x, std::int32_t y) {
  if (!isSelectable() || (!m_dragging && !m_mouseButtonDown)) return 0;
  const std::int32_t b = getCharIndexAtLocalPoint(x, y);
  if (!m_dragging) {
    m_dragging = true;
    m_dragAnchor = getCharIndexAtLocalPoint(m_pressX, m_pressY);
  }
  m_dragPoint = b;
  selectRangeByUnit(m_selectUnit, std::min(m_dragAnchor, m_dragPoint), std::max(m_dragAnchor, m_dragPoint));
  return 1;
}

std::int32_t RichEdit::onMouseUp(std::int32_t x, std::int32_t y) {
  m_mouseButtonDown = false;
  // The gesture ends here whatever the release does, so no tick scrolls
  // after it.
  const bool dragging = m_dragging;
  m_dragging = false;
  std::string target;
  if (const std::optional<std::string> url = getLinkAtPoint(x, y, &target, false)) {
    // A linked image opens on any release over it; link text only on a
    // click, not at the end of a drag.
    if (getImageTagAtPoint(x, y, false) != nullptr) {
      openLink(*url, target);
      return dragging ? 0 : 1;
    } else if (std::abs(x - m_pressX) <= kClickSlop && std::abs(y - m_pressY) <= kClickSlop) {
      openLink(*url, target);
      return 1;
    }
  }
  if (m_pressInSelection && !dragging && hasSelection()) {
    const std::int32_t d = getCharIndexAtLocalPoint(x, y);
    setSelection(d, d, false, false, true);
    return 1;
  }
  return 0;
}

// ---- selection helpers ----

void RichEdit::selectRangeByUnit(std::int32_t unit, std::int32_t a, std::int32_t b) {
  // A drag's anchor may lie past the end of text set while the button was
  // down: the paragraph queries answer nothing there.
  a = std::clamp(a, 0, m_textLength);
  b = std::clamp(b, 0, m_textLength);
  switch (unit) {
    case 1:
      setSelection(findWordStart(a), findWordEnd(b));
      break;
    case 2:
      setSelection(getFirstCharInParagraph(a), getParagraphEnd(b));
      break;
    default:
      // The caret is the larger end whichever way the pointer moved.
      setSelection(a, b, true, false, true);
      break;
  }
}

void RichEdit::selectWordAt(std::int32_t x, std::int32_t y) {
  const std::int32_t c = getCharIndexAtLocalPoint(x, y);
  setSelection(findWordStart(c), findWordEnd(c));
  m_selectUnit = 1;
}

void RichEdit::autoScrollDrag() {
  if (!isSelectable() || !m_dragging) return;
  const SRECT& r = m_textRect;
  if (m_mouseX >= r.xmin && m_mouseX < r.xmax && m_mouseY >= r.ymin && m_mouseY < r.ymax) return;
  const std::int64_t now = getMillisecondClock();
  if (now - m_lastAutoScrollTime <= kAutoScrollInterval) return;
  m_lastAutoScrollTime = now;
  const std::int32_t caret = m_selEnd;
  const std::int32_t scrollV = m_scrollV, scrollH = m_scrollH;
  if (m_mouseY < r.ymin) {
    if (caret > 0 && m_scrollV > 0) setScrollV(m_scrollV - 1);
  } else if (m_mouseY >= r.ymax) {
    if (caret < m_textLength && m_scrollV < getMaxScrollV()) setScrollV(m_scrollV + 1);
  }
  if (!wordWrap() && !m_lines.empty()) {
    const std::int32_t step = getHScrollStep();
    std::int32_t line = 0, offset = 0;
    positionToLine(caret, line, offset);
    line = std::clamp(line, 0, lineCount() - 1);
    if (m_mouseX >= r.xmax) {
      if (offset < lineLength(line)) {
        std::int32_t lineEnd = 0;
        const auto start = std::int32_t(getCharX(line, 0, &lineEnd, false));
        const std::int64_t limit = std::int64_t(lineEnd) - (std::int64_t(start) + step);
        const std::int64_t next = std::min<std::int64_t>(limit, std::int64_t(m_scrollH) + step);
        setScrollH(std::int32_t(std::clamp<std::int64_t>(next, 0, INT32_MAX)));
      }
    } else if (m_mouseX < r.xmin && offset > 0) {
      setScrollH(std::max(m_scrollH - step, 0));
    }
  }
  if (m_scrollV != scrollV || m_scrollH != scrollH) invalidateObject();
}

// ---- links ----

std::optional<std::string> RichEdit::getLinkAtPoint(std::int32_t x, std::int32_t y, std::string* targetOut,
                                                    bool deviceCoordinates) {
  if (targetOut != nullptr) targetOut->clear();
  if ((m_flags & kHtml) == 0 || m_lines.empty()) return std::nullopt;
  if (deviceCoordinates && embedsFonts() && m_inverseValid) {
    SPOINT p{x, y};
    matrixTransformPoint(m_deviceToTwips, SPOINT{x, y}, p);
    x = p.x;
    y = p.y;
  }
  if (!insideInclusive(m_textRect, x, y)) return std::nullopt;
  // An inline image answers with the link around its tag, if any.
  if (const ImageTag* image = getImageTagAtPoint(x, y, false)) {
    if (!image->m_linkURL || image->m_linkURL->empty()) return std::nullopt;
    if (targetOut != nullptr && image->m_linkTarget) targetOut->assign(*image->m_linkTarget);
    return *image->m_linkURL;
  }
  std::int32_t line = 0, offset = 0;
  hitTestLine(x, y, line, offset, false, true);
  // Off the lines, or right of a line's last character.
  if (line < 0 || line >= lineCount() || offset < 0 || offset >= lineLength(line)) return std::nullopt;
  EChar c{};
  if (!getCharAt(lineToPosition(line, offset), c)) return std::nullopt;
  const ZRECharFormat* format = getCharFormat(c.formatIndex);
  if (format == nullptr || format->m_url.empty()) return std::nullopt;
  if (targetOut != nullptr) targetOut->assign(format->m_target);
  return format->m_url;
}

void RichEdit::openLink(const std::string& url, const std::string& target) {
  SObject* object = m_displayObject;
  if (object == nullptr) return;
  Vxgc::RCObject* script = getScriptObject();
  if (script != nullptr && startsWithIgnoringAsciiCase(url, kEventScheme)) {
    if (m_player == nullptr) return;
    const std::string rest = url.substr(sizeof(kEventScheme) - 1);
    const UTF16Text text = UTF16Text::fromUTF8(rest.data(), std::int32_t(rest.size()));
    displayObjectHooks(*m_player).dispatchLinkEvent(script, text.m_chars.data(), text.m_length);
    return;
  }
  if (m_player == nullptr) return;
  // "asfunction:" links call their function on the clip that owns the
  // field (older content only: newer content has no such clip object).
  ScriptObjectBase* clip = nullptr;
  if (m_movie == nullptr || !m_movie->m_isActionScript3) {
    OlderScriptModel* model = m_player->model();
    ScriptThread* owner = object->getOwnerThread();
    if (model != nullptr && owner != nullptr) clip = model->clipObject(*m_player, owner);
  }
  ScriptSecurityContext* context = clip != nullptr && clip->getSecurityContext() != nullptr
                                       ? clip->getSecurityContext()
                                       : (m_movie != nullptr ? m_movie->m_securityContext : nullptr);
  auto* request = new URLRequest(*m_player, context);
  request->m_url = url;
  request->m_window = target.empty() ? std::string("_self") : target;
  request->m_scopeHandle = clip != nullptr ? clip->getStrongHandle() : nullptr;
  // A link is the user's own action: its URL may call script.
  request->m_allowScriptCall = true;
  static_cast<void>(m_player->addURLRequest(request));
}

void RichEdit::updateLinkHover(std::int32_t x, std::int32_t y, bool buttonDown) {
  AnchorStyleInfo next;
  if (insideInclusive(m_textRect, x, y) && !m_lines.empty() && getImageTagAtPoint(x, y, false) == nullptr) {
    std::int32_t line = 0, offset = 0;
    hitTestLine(x, y, line, offset, false, true);
    EChar c{};
    const ZRECharFormat* format = nullptr;
    if (line >= 0 && line < lineCount() && offset >= 0 && offset < lineLength(line) &&
        getCharAt(lineToPosition(line, offset), c))
      format = getCharFormat(c.formatIndex);
    if (format != nullptr && !format->m_url.empty()) {
      const std::string url = format->m_url;
      // Formats are interned: each one's URL is compared once, and the walk
      // goes through the lines rather than finding each position's line (a
      // long link with a long URL took seconds per pointer move).
      std::vector<std::int8_t> known(std::size_t(charFormatCount()), -1);  // 1: same URL
      const auto sameUrl = [&](const EChar& e) {
        if (e.formatIndex == c.formatIndex) return true;
        if (e.formatIndex >= known.size()) return false;
        std::int8_t& same = known[e.formatIndex];
        if (same < 0) {
          const ZRECharFormat* f = getCharFormat(e.formatIndex);
          same = f != nullptr && f->m_url == url ? 1 : 0;
        }
        return same == 1;
      };
      std::int32_t begin = lineToPosition(line, offset), end = begin + 1;
      for (std::int32_t l = line, o = offset;;) {
        while (o == 0 && l > 0) o = getLineLength(--l);
        if (o == 0 || !sameUrl(m_lines[std::size_t(l)]->m_chars[--o])) break;
        --begin;
      }
      for (std::int32_t l = line, o = offset + 1; end < m_textLength; ++end, ++o) {
        while (l < lineCount() && o >= getLineLength(l)) {
          ++l;
          o = 0;
        }
        if (l >= lineCount() || !sameUrl(m_lines[std::size_t(l)]->m_chars[o])) break;
      }
      next.state = buttonDown ? AnchorStyleInfo::kActive : AnchorStyleInfo::kHover;
      next.begin = begin;
      next.end = end;
    }
  }
  if (next.state == m_hoverLink.state && next.begin == m_hoverLink.begin && next.end == m_hoverLink.end) return;
  invalidateObject();
  if (!m_hoverLink.savedChars.empty()) {
    // The run gets its cells back only when nothing else changed it while it
    // was styled: text or formats set meanwhile stay.
    if (sameCells(copyChars(m_hoverLink.begin, m_hoverLink.end), m_hoverLink.styledChars)) {
      writeCellsBack(*this, m_hoverLink.begin, m_hoverLink.savedChars);
      std::int32_t line = 0, offset = 0;
      positionToLine(m_hoverLink.begin, line, offset);
      relayout(std::max(line - 1, 0), 0);
    }
  }
  m_hoverLink.clear();
  m_hoverLink.state = next.state;
  m_hoverLink.begin = next.begin;
  m_hoverLink.end = next.end;
  if (next.state == AnchorStyleInfo::kNone) return;
  std::vector<EChar> saved = copyChars(next.begin, next.end);
  const std::int32_t length = m_textLength;
  if (m_styleSheet != nullptr)
    static_cast<void>(m_styleSheet->applyStyleToRange(next.state == AnchorStyleInfo::kActive ? "A:active" : "A:hover",
                                                      *this, next.begin, next.end));
  // The style's lookup may run script, which may set the field's text: then
  // the saved cells belong to text that is gone and are not kept (a style
  // changes formats, never the length or the codes).
  std::vector<EChar> styled = copyChars(next.begin, next.end);
  if (m_textLength != length || !sameCodes(saved, styled)) return;
  m_hoverLink.savedChars = std::move(saved);
  m_hoverLink.styledChars = std::move(styled);
}
