// text/fields/rich_edit_selection.cpp: the selection of a classic text
// field: the one operation every selection change goes through (clamping,
// the saved pair, the current formats following the caret, keeping the
// caret in view), selecting all or the saved pair, the focus changes, and
// the caret movements behind the movement commands (by character, word,
// line, page, paragraph and document).
#include <algorithm>
#include <climits>

#include "player/core/player_view.h"
#include "player/core/view_client.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "text/fields/rich_edit.h"

void RichEdit::setSelection(std::int32_t begin, std::int32_t end, bool quiet, bool keepSaved, bool sampleFormat,
                            bool force) {
  if (m_alwaysShowSelection && m_displayObject != nullptr) m_displayObject->invalidate(SObject::kContentChanged);
  begin = std::max(std::min(begin, m_textLength), 0);
  end = std::max(std::min(end, m_textLength), 0);
  const bool changed = begin != m_selBegin || end != m_selEnd;
  if (!changed && !force) return;
  m_selBegin = begin;
  m_selEnd = end;
  // A collapse to the start made without asking keeps the saved pair (the
  // loss of focus relies on it).
  if (begin != 0 || end != 0 || keepSaved) saveSelection();
  if (sampleFormat && !(force && !changed)) {
    // Typed text continues the format of the character before the caret
    // (or at it, by content version and where the caret lies).
    const std::int32_t v = getContentVersion();
    const std::int32_t e = m_selEnd;
    std::int32_t p = e;
    if (v >= 9) {
      if (m_selBegin == m_selEnd || m_dragging) {
        std::int32_t line = 0, offset = 0;
        positionToLine(e, line, offset);
        if (offset != 0) p = e - 1;
      }
    } else if (v == 8 && m_dragging) {
      p = e - 1;
    }
    p = std::max(p, 0);
    EChar c{};
    if (getCharAt(p, c)) {
      const ZRECharFormat* format = getCharFormat(c.formatIndex);
      const EParaFormat* para = getParaFormat(paraIndexOf(c));
      if (format != nullptr) {
        if (!m_formatFromText) {
          m_savedFormat = m_currentFormat;
          m_savedParaFormat = m_currentParaFormat;
        }
        m_currentFormat = *format;
        if (v >= 9 && para != nullptr) m_currentParaFormat = *para;
        m_formatFromText = true;
      }
    }
  }
  if (!quiet) {
    updateTransform();
    scrollToCaret();
  }
}

void RichEdit::selectAll() {
  if (!isSelectable()) return;
  setSelection(0, m_textLength, false, false, true, false);
  setScrollH(0);
}

void RichEdit::restoreSelection() {
  if (m_savedSelBegin < 0 && m_savedSelEnd < 0) {
    selectAll();
    return;
  }
  setSelection(m_savedSelBegin, m_savedSelEnd, false, false, true, false);
}

void RichEdit::selectMarkedRange() {
  // A composed range is empty when its begin is not below its end.
  if (m_markedBegin >= m_markedEnd) return;
  setSelection(m_markedBegin, m_markedEnd, true, false, true, false);
}

void RichEdit::hideSelection() {
  if (getScriptObject() != nullptr) saveSelection();
  if (!m_alwaysShowSelection) setSelection(0, 0, true, false, true, true);
  setTextFocusFlag(false);
}

void RichEdit::focusChanged(bool focused) {
  if (focused)
    setTextFocusFlag(true);
  else
    hideSelection();
  if (m_displayObject == nullptr) return;
  // The platform's text input follows the focused field: it learns whether
  // the content composes by itself (version 5 or less) and the focus state.
  DisplayList* displayList = m_displayObject->getDisplayList();
  coreplayer::View* view = displayList != nullptr ? displayList->coreView() : nullptr;
  if (view != nullptr && view->client() != nullptr && displayList->m_textFocus.get() == m_displayObject) {
    if (focused) view->client()->resetCompositionForVersion(getContentVersion());
    view->client()->onFocusEditText(focused);
  }
  m_displayObject->invalidate(SObject::kContentChanged);
}

// ---- caret movements ----

void RichEdit::moveCaretTo(std::int32_t p, bool extend, bool follow) {
  setSelection(extend ? m_selBegin : p, p, false, false, true, false);
  if (follow) scrollToCaret();
}

void RichEdit::moveLeft(bool byWord, bool extend) {
  if (!isSelectable()) return;
  const std::int32_t c = m_selEnd;
  if (byWord) {
    moveCaretTo(findPreviousWordStart(c), extend, false);
  } else if (!extend && hasSelection()) {
    moveCaretTo(selectionMin(), false, false);
  } else {
    moveCaretTo(std::max(c - 1, 0), extend, false);
  }
}

void RichEdit::moveRight(bool byWord, bool extend) {
  if (!isSelectable()) return;
  const std::int32_t c = m_selEnd, n = m_textLength;
  if (byWord) {
    // The caret lands at the start of the next word, past the white space.
    std::int32_t q = findNextWordStart(c);
    while (q < n) {
      const std::uint16_t code = getCharCodeAt(q);
      if (code != 9 && code != 32 && code != 13 && code != 10) break;
      ++q;
    }
    moveCaretTo(q, extend, false);
  } else if (!extend && hasSelection()) {
    moveCaretTo(selectionMax(), false, false);
  } else {
    moveCaretTo(std::min(c + 1, n), extend, false);
  }
}

void RichEdit::moveUp(bool extend) {
  if (!isSelectable()) return;
  std::int32_t line = 0, offset = 0;
  positionToLine(m_selEnd, line, offset);
  moveCaretTo(lineToPosition(line - 1, offset), extend, true);
}

void RichEdit::moveDown(bool extend) {
  if (!isSelectable()) return;
  std::int32_t line = 0, offset = 0;
  positionToLine(m_selEnd, line, offset);
  // Below the last line the position passes the text and is clamped to it.
  moveCaretTo(lineToPosition(line + 1, offset), extend, true);
}

void RichEdit::moveToLineStart(bool extend) {
  if (!isSelectable()) return;
  std::int32_t line = 0, offset = 0;
  positionToLine(m_selEnd, line, offset);
  moveCaretTo(lineToPosition(line, 0), extend, false);
}

void RichEdit::moveToLineEnd(bool extend) {
  if (!isSelectable()) return;
  std::int32_t line = 0, offset = 0;
  positionToLine(m_selEnd, line, offset);
  moveCaretTo(lineToPosition(line, INT32_MAX - m_textLength), extend, false);
}

void RichEdit::pageUp(bool extend) {
  if (!isSelectable()) return;
  scrollVBy(-getVisibleLineCount());
  std::int32_t line = 0, offset = 0;
  positionToLine(m_selEnd, line, offset);
  const std::int32_t target = line - getVisibleLineCount();
  moveCaretTo(target < 0 ? 0 : lineToPosition(target, offset), extend, true);
}

void RichEdit::pageDown(bool extend) {
  if (!isSelectable()) return;
  const std::int32_t k = getVisibleLineCount();
  scrollVBy(k);
  std::int32_t line = 0, offset = 0;
  positionToLine(m_selEnd, line, offset);
  const std::int32_t target = line + k;
  const std::int32_t last = lineCount() - 1;
  const std::int32_t p = target <= last ? lineToPosition(target, offset) : lineToPosition(last, INT32_MAX - m_textLength);
  moveCaretTo(p, extend, true);
}

namespace {

// A caret after a final paragraph break is in an empty paragraph of its
// own: it is that paragraph's start.
std::int32_t paragraphStartOf(const RichEdit& field, std::int32_t position) {
  const std::int32_t start = field.getFirstCharInParagraph(position);
  return start < 0 ? position : start;
}

}  // namespace

void RichEdit::moveToParagraphStart() {
  if (!isSelectable()) return;
  moveCaretTo(paragraphStartOf(*this, m_selBegin), false, true);
}

void RichEdit::selectToParagraphStart() {
  if (!isSelectable()) return;
  setSelection(paragraphStartOf(*this, m_selBegin), m_selEnd, false, false, true, false);
  scrollToCaret();
}

void RichEdit::moveToParagraphEnd() {
  if (!isSelectable()) return;
  moveCaretTo(getParagraphEnd(m_selEnd), false, true);
}

void RichEdit::selectToParagraphEnd() {
  if (!isSelectable()) return;
  moveCaretTo(getParagraphEnd(m_selEnd), true, true);
}

void RichEdit::moveToDocumentStart() {
  if (!isSelectable()) return;
  moveCaretTo(0, false, true);
}

void RichEdit::selectToDocumentStart() {
  if (!isSelectable()) return;
  setSelection(0, m_selEnd, false, false, true, false);
  scrollToCaret();
}

void RichEdit::moveToDocumentEnd() {
  if (!isSelectable()) return;
  moveCaretTo(m_textLength, false, true);
}

void RichEdit::selectToDocumentEnd() {
  if (!isSelectable()) return;
  moveCaretTo(m_textLength, true, true);
}
