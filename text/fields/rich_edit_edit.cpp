// text/fields/rich_edit_edit.cpp: how text enters and leaves a classic text
// field after its creation: the one insertion every text takes (typed text
// filtered by the restriction and the embedded font's glyphs, limited by
// maxChars, inserted or overwriting), the deletions, typed characters with
// their "textInput", the clipboard commands and the input method's
// composition. The named commands and the key bindings that reach these are
// in rich_edit_edit_commands.cpp; the selection they move is
// rich_edit_selection.cpp.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/display/display_object_hooks.h"
#include "player/display/focus.h"
#include "player/display/s_object.h"
#include "text/fields/rich_edit.h"
#include "text/fields/rich_edit_internal.h"

using namespace rich_edit;

namespace {

[[nodiscard]] bool isAsciiLetter(std::uint32_t u) { return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'); }
[[nodiscard]] std::uint16_t otherCase(std::uint16_t u) { return std::uint16_t(u ^ 0x20); }
[[nodiscard]] bool isHighSurrogate(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
[[nodiscard]] bool isLowSurrogate(std::uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Whether a restriction lets any code unit through its bits (older content
// treats a restriction without any as none).
[[nodiscard]] bool restrictionHasBits(const CharRestriction& restriction) {
  if (!restriction.m_bits) return false;
  const std::uint8_t* bits = restriction.m_bits.get();
  return std::any_of(bits, bits + 8192, [](std::uint8_t b) { return b != 0; });
}

// Keeps the code units that may enter the field. Typed text passes the
// restriction (an ASCII letter it refuses, or whose glyph the embedded font
// lacks, is tried in its other case); other text loses only units without a
// glyph, and only before version 6. CR and LF always stay.
class UnitFilter {
 public:
  UnitFilter(RichEdit& field, bool typed) : m_typed(typed), m_version(field.getContentVersion()) {
    // Only typed text meets the restriction: other text skips building it.
    if (typed && field.m_restrictSet)
      m_restriction.parse(field.m_restrict.data(), std::int32_t(field.m_restrict.size()), true, m_version);
    m_embedded = field.embedsFonts();
    if (m_embedded) m_font = field.device().findEmbeddedFontFor(field.m_currentFormat, &m_codeTableOffset);
    const bool unrestricted =
        !typed || (m_version >= 9 ? !field.m_restrictSet : !restrictionHasBits(m_restriction));
    m_passAll = !m_embedded && unrestricted;
  }

  // False when the unit is dropped; unit may change case.
  bool keep(std::uint16_t& unit) const {
    if (m_passAll || isBreakCode(unit)) return true;
    if (!m_typed) return hasGlyph(unit) || m_version >= 6;
    bool glyph = hasGlyph(unit);
    if (!glyph && isAsciiLetter(unit)) {
      unit = otherCase(unit);
      glyph = hasGlyph(unit);
    }
    if (m_restriction.allows(unit)) return glyph;
    if (!isAsciiLetter(unit)) return false;
    unit = otherCase(unit);
    return m_restriction.allows(unit);
  }

 private:
  [[nodiscard]] bool hasGlyph(std::uint16_t unit) const {
    if (!m_embedded) return true;
    return m_font != nullptr && EDevice::glyphIndex(m_font, m_codeTableOffset, unit) != 0xFFFF;
  }

  bool m_typed;
  std::int32_t m_version;
  CharRestriction m_restriction;  // allows everything unless a restriction is set
  bool m_embedded = false;
  SCharacter* m_font = nullptr;
  std::int32_t m_codeTableOffset = 0;
  bool m_passAll = false;
};

// Marks the field as inside an input-method operation for a scope (the
// operations nest: confirming commits).
class PlatformEditScope {
 public:
  explicit PlatformEditScope(RichEdit& field) : m_field(field), m_before(field.m_inPlatformEdit) {
    field.m_inPlatformEdit = true;
  }
  ~PlatformEditScope() { m_field.m_inPlatformEdit = m_before; }
  PlatformEditScope(const PlatformEditScope&) = delete;
  PlatformEditScope& operator=(const PlatformEditScope&) = delete;

 private:
  RichEdit& m_field;
  bool m_before;
};

// "textInput" of a text on the field's script object; true when a listener
// cancelled it. One code unit carries the key being typed.
bool textInputCancelled(RichEdit& field, const char16_t* text, std::int32_t count, bool typedKey) {
  Vxgc::RCObject* script = field.getScriptObject();
  CorePlayer* player = field.m_player;
  if (script == nullptr || player == nullptr) return false;
  DisplayObjectHooks& hooks = displayObjectHooks(*player);
  if (typedKey && count == 1) return hooks.dispatchTextInput(script, text[0], player->m_currentKey);
  return hooks.dispatchTextInputText(script, text, count);
}

// After text went in outside the key dispatch (a confirmed composition):
// "change" on the script object, else the older model's "onChanged".
void announceChange(RichEdit& field) {
  if (field.m_player == nullptr || field.m_displayObject == nullptr) return;
  if (Vxgc::RCObject* script = field.getScriptObject()) {
    displayObjectHooks(*field.m_player).dispatchTextFieldChange(script);
    return;
  }
  (void)playerQueueTextChangedNotice(*field.m_player, *field.m_displayObject);
}

}  // namespace

// ---- insertion ----

bool RichEdit::insertMode() const {
  return m_player == nullptr || m_player->m_globals == nullptr || m_player->m_globals->m_insertMode;
}

bool RichEdit::replaceSelection(const char16_t* text, std::int32_t count, bool typed) {
  if (count < 0 || (count > 0 && text == nullptr)) return false;
  const std::int32_t v = getContentVersion();
  if (count == 0 && v <= 7) return true;
  const ImageWorkScope imageWork(*this);
  const UnitFilter filter(*this, typed);
  DeviceScope scope(*m_device);
  // The formats first: a failure leaves the selected text in place.
  const std::int32_t format = internCharFormat(m_currentFormat);
  const std::int32_t para = format < 0 ? -1 : internParaFormat(m_currentParaFormat);
  if (format < 0 || para < 0) return false;
  // Only a selection costs a scroll to the caret: the many insertions of an
  // import go without.
  if (hasSelection()) deleteSelection(false);
  std::int32_t p = m_selEnd;
  const std::int32_t insertedAt = p;
  std::int32_t line = 0, offset = 0;
  positionToLine(p, line, offset);
  if (line == lineCount() && !insertLine(line)) return false;
  std::vector<EChar> cells;
  try {
    cells.reserve(std::size_t(count) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint16_t unit = std::uint16_t(text[i]);
    if (filter.keep(unit)) cells.push_back(EChar{unit, std::uint16_t(format), std::uint16_t(para)});
  }
  const std::int32_t kept = std::int32_t(cells.size());
  cells.push_back(EChar{0, 0, 0});
  const bool overwrite = typed && !insertMode();
  const std::int32_t lengthBefore = m_textLength;

  m_cachedTextWidth = m_cachedMaxLineHeight = -1;
  m_autoSizeValid = false;
  const std::int32_t firstLine = line;
  bool complete = true;
  for (std::int32_t i = 0; i < kept;) {
    std::int32_t n = 0;
    while (i + n < kept && !isBreakCode(cells[std::size_t(i + n)].code)) ++n;
    if (i + n < kept) ++n;  // the run takes its CR or LF
    if (typed && m_maxChars != 0) {
      if (!overwrite) {
        // Exact for any limit a script stores: a negative one leaves no room.
        n = std::int32_t(std::clamp<std::int64_t>(std::int64_t(m_maxChars) - m_textLength, -1, n));
      } else {
        // A line break at the caret is not overwritten: the text goes in
        // before it and the whole run lengthens the text.
        const ELine& target = *m_lines[std::size_t(line)];
        const bool overwrites = offset < target.m_length && !isBreakCode(target.m_chars[offset].code);
        const std::int32_t grows = overwrites ? std::max(0, offset + n - target.m_length) : n;
        const std::int64_t excess = std::int64_t(m_textLength) + grows - m_maxChars;
        if (excess > 0) n = std::int32_t(std::max<std::int64_t>(std::int64_t(n) - excess, -1));
      }
      // The limit takes a character whole: a pair it would split goes.
      if (n > 0 && i + n < kept && isHighSurrogate(cells[std::size_t(i + n - 1)].code) &&
          isLowSurrogate(cells[std::size_t(i + n)].code))
        --n;
      if (n < 1) break;
    }
    const bool endsWithBreak = isBreakCode(cells[std::size_t(i + n - 1)].code);
    if (!m_lines[std::size_t(line)]->insertChars(offset, &cells[std::size_t(i)], n, overwrite)) {
      complete = false;
      break;
    }
    p += n;
    i += n;
    if (!endsWithBreak) {
      offset += n;
      continue;
    }
    // The rest of the line moves to a new line after the break.
    const std::int32_t after = offset + n;
    if (!insertLine(line + 1)) {
      complete = false;
      break;
    }
    ELine& current = *m_lines[std::size_t(line)];
    if (after < current.m_length) {
      ELine& next = *m_lines[std::size_t(line + 1)];
      if (!next.insertChars(0, current.m_chars + after, current.m_length - after, false)) {
        complete = false;
        break;
      }
      current.deleteChars(after, current.m_length - after);
    }
    ++line;
    offset = 0;
  }

  if (m_bulkInsert) {
    m_selBegin = m_selEnd = m_savedSelBegin = m_savedSelEnd = p;
    return complete;
  }
  // Images anchored after the insertion keep their characters. Overwriting
  // replaces the characters from the caret on: the images anchored on them
  // go with them, and only the growth of the text moves the rest.
  const std::int32_t overwritten = (p - insertedAt) - (m_textLength - lengthBefore);
  if (overwritten > 0) removeImageTags(insertedAt, insertedAt + overwritten);
  for (const auto& tag : m_imageTags)
    if (tag->m_position >= insertedAt) tag->m_position += p - insertedAt;
  // Lines that do not wrap were split at every break above.
  if (hasImages() && v >= 9) {
    resetImageFlow();
    relayout(0, 0);
    placeAllImages();
    placeImageTags();
    invalidateObject();
    if (m_autoSize != 0) m_relayoutPending = true;
  } else if (wordWrap()) {
    if (v >= 7) {
      relayout(std::max(firstLine - 1, 0), 0);
    } else {
      relayout(firstLine, std::max(0, lineCount() - 1 - line));
      if (firstLine > 0) reflow(firstLine - 1);
    }
  } else {
    invalidateObject();
  }
  if (p != m_selEnd && !m_keepSelection) setSelection(p, p, true, false, true, false);
  return complete;
}

bool RichEdit::replaceSelectionWithString(const zemplar::String* text, bool typed) {
  const UTF16Text units = UTF16Text::fromString(text);
  return replaceSelectionWithText(units, typed);
}

bool RichEdit::replaceSelectionWithText(const UTF16Text& text, bool typed) {
  const std::int32_t count = std::clamp(text.m_length, 0, std::int32_t(text.m_chars.size()));
  return replaceSelection(text.m_chars.data(), count, typed);
}

bool RichEdit::insertBytes(const char* bytes, std::int32_t length, bool typed) {
  if (bytes == nullptr || length < 0) return false;
  const std::u16string units = getContentVersion() <= 5 ? bytesToUTF16(bytes, length)
                                                          : UTF16Text::fromUTF8(bytes, length).m_chars;
  return replaceSelection(units.data(), std::int32_t(units.size()), typed);
}

void RichEdit::setTextBytes(const char* bytes) {
  deleteText(0, m_textLength);
  if (bytes != nullptr) (void)insertBytes(bytes, std::int32_t(std::char_traits<char>::length(bytes)), false);
}

// ---- deletion ----

void RichEdit::deleteText(std::int32_t a, std::int32_t b) {
  a = std::max(a, 0);
  b = std::min(b, m_textLength);
  if (m_lines.empty() || a >= b) return;
  const ImageWorkScope imageWork(*this);
  m_cachedTextWidth = m_cachedMaxLineHeight = -1;
  m_autoSizeValid = false;
  removeImageTags(a, b);
  std::int32_t la = 0, oa = 0, lb = 0, ob = 0;
  positionToLine(a, la, oa);
  positionToLine(b, lb, ob);
  if (lb >= lineCount()) {
    lb = lineCount() - 1;
    ob = m_lines[std::size_t(lb)]->m_length;
  }
  if (la == lb) {
    m_lines[std::size_t(la)]->deleteChars(oa, ob - oa);
  } else {
    ELine& first = *m_lines[std::size_t(la)];
    first.deleteChars(oa, first.m_length - oa);
    m_lines[std::size_t(lb)]->deleteChars(0, ob);
    removeLines(la + 1, lb - 1);
  }
  // Lines left without text (but the first) go; the relayout joins the rest.
  if (hasImages() && getContentVersion() >= 9) {
    // The margins the image flow gave belong to line numbers, which the
    // deletion moved: the flow is laid again from the top, as after an
    // insertion.
    resetImageFlow();
    relayout(0, 0);
    placeAllImages();
    placeImageTags();
  } else if (getContentVersion() >= 7) {
    relayout(std::max(la - 1, 0), 0);
  } else {
    if (la > 0) reflow(la - 1);
    reflow(la);
    invalidateObject();
  }
}

void RichEdit::deleteSelection(bool sampleFormat) {
  if (hasSelection()) {
    const std::int32_t first = selectionMin();
    deleteText(first, selectionMax());
    setSelection(first, first, false, false, sampleFormat, false);
  }
  scrollToCaret();
}

void RichEdit::deleteBackward() {
  if (!isEditable()) return;
  if (hasSelection()) {
    deleteSelection(true);
    return;
  }
  const std::int32_t c = m_selEnd;
  if (c > 0) {
    deleteText(c - 1, c);
    setSelection(c - 1, c - 1, false, false, true, false);
  }
  scrollToCaret();
}

void RichEdit::deleteForward() {
  if (!isEditable()) return;
  if (hasSelection()) {
    deleteSelection(true);
    return;
  }
  deleteText(m_selEnd, m_selEnd + 1);
  scrollToCaret();
}

void RichEdit::deleteWordBackward() {
  if (!isEditable()) return;
  const std::int32_t w = findPreviousWordStart(m_selBegin);
  deleteText(w, m_selEnd);
  setSelection(w, w, false, false, true, false);
  scrollToCaret();
}

void RichEdit::deleteWordForward() {
  if (!isEditable()) return;
  const std::int32_t w = findNextWordStart(m_selEnd);
  deleteText(m_selBegin, w);
  // The pair stays; it is only brought back inside the shorter text.
  setSelection(m_selBegin, m_selEnd);
  scrollToCaret();
}

// ---- typed characters ----

std::int32_t RichEdit::insertTypedChar(std::uint16_t unit) {
  if (!isEditable()) return 1;
  const char16_t text[1] = {char16_t(unit)};
  std::int32_t result = 1;
  if (getContentVersion() >= 6) {
    if (textInputCancelled(*this, text, 1, true))
      result = 0;
    else
      (void)replaceSelection(text, 1, true);
  } else if (unit != 0) {
    (void)replaceSelection(text, 1, true);
  }
  scrollToCaret();
  return result;
}

void RichEdit::insertTypedText(const char16_t* text, std::int32_t length) {
  if (text == nullptr || length <= 0) return;
  if (m_markedBegin < m_markedEnd) {
    confirmComposition(text, length);
    return;
  }
  if (!isEditable() || textInputCancelled(*this, text, length, false)) return;
  {
    PlatformEditScope platform(*this);
    (void)replaceSelection(text, length, true);
    updateVariable();
  }
  scrollToCaret();
  announceChange(*this);
}

// ---- clipboard ----
// The phone's clipboard is an empty stand-in: it keeps nothing and offers
// no text, so copy hands it nothing and paste never finds text.

std::int32_t RichEdit::copy(bool) { return 1; }

std::int32_t RichEdit::cut() {
  if (!isEditable()) return 1;
  (void)copy(false);
  deleteSelection(true);
  return 1;
}

std::int32_t RichEdit::paste() { return pasteText(nullptr, 0); }

std::int32_t RichEdit::pasteText(const char16_t* text, std::int32_t count) {
  if (!isEditable() || text == nullptr || count <= 0) return 1;
  std::u16string units(text, std::size_t(count));
  if ((m_flags & kMultiline) == 0) std::erase_if(units, [](char16_t u) { return isBreakCode(u); });
  if (textInputCancelled(*this, units.data(), std::int32_t(units.size()), false)) {
    scrollToCaret();
    return 0;
  }
  (void)replaceSelection(units.data(), std::int32_t(units.size()), true);
  scrollToCaret();
  return 1;
}

// ---- composition ----

void RichEdit::updateComposition(const char16_t* text, std::int32_t count, std::int32_t begin, std::int32_t end) {
  if (!isEditable() || count < 0 || (count > 0 && text == nullptr)) return;
  PlatformEditScope platform(*this);
  selectMarkedRange();
  // The composed text goes in where the selection starts; units the font
  // dropped leave the marked range shorter, never over the text before it.
  const std::int32_t start = selectionMin();
  (void)replaceSelection(text, count, false);
  m_markedEnd = m_selEnd;
  m_markedBegin = std::clamp(m_selEnd - count, std::min(start, m_selEnd), m_selEnd);
  // begin and end count from the marked range's start; any value is clamped
  // to the text.
  const auto inText = [this](std::int32_t offset) {
    return std::int32_t(std::clamp<std::int64_t>(std::int64_t(m_markedBegin) + offset, 0, m_textLength));
  };
  setSelection(inText(begin), inText(end), false, false, true, true);
}

void RichEdit::commitComposition(const char16_t* text, std::int32_t count) {
  if (count < 0 || (count > 0 && text == nullptr)) return;
  PlatformEditScope platform(*this);
  selectMarkedRange();
  (void)replaceSelection(text, count, true);
  updateVariable();
  m_markedBegin = m_markedEnd = 0;
  setSelection(m_selBegin, m_selEnd, false, false, false, true);
}

void RichEdit::confirmComposition(const char16_t* text, std::int32_t count) {
  if (!isEditable() || m_markedBegin >= m_markedEnd) return;
  PlatformEditScope platform(*this);
  // A cancelled "textInput" keeps the composition.
  if (textInputCancelled(*this, text, count, false)) return;
  commitComposition(text, count);
  announceChange(*this);
}
