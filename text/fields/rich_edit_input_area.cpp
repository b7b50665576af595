// text/fields/rich_edit_input_area.cpp: what a focused classic text field
// tells the platform's text input: the stage rectangle its native input
// view covers (kept up to date by the display list's update pass) and the
// caret's rectangle in the field's own space, both read by the player when
// it places the platform's input.
#include <algorithm>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/player_display_properties.h"
#include "player/display/s_object.h"
#include "text/fields/rich_edit.h"

void RichEdit::updatePlatformInputBounds() {
  SObject* object = m_displayObject;
  DisplayList* displayList = object != nullptr ? object->getDisplayList() : nullptr;
  if (displayList != nullptr && m_player != nullptr && isEditable()) {
    SObject* focused = displayList->m_textFocus.get();
    if (focused == object) {
      SRECT stage;
      playerGetGlobalBounds(*m_player, object, stage, false);
      m_inputRect = stage;
      return;
    }
    // Another field's rectangle is the one in use.
    if (focused != nullptr) return;
  }
  rectSetEmpty(m_inputRect);
}

void RichEdit::inputAreaRecord(std::int32_t out[4]) const {
  out[0] = m_inputRect.xmin;
  out[1] = m_inputRect.xmax;
  out[2] = m_inputRect.ymin;
  out[3] = m_inputRect.ymax;
}

bool RichEdit::caretRect(SRECT& out) const {
  // Measuring fills the layout caches: the field is not changed otherwise.
  auto& field = const_cast<RichEdit&>(*this);
  field.updateTransform();
  SRECT caret;
  if (!field.getCharBoundaries(m_selEnd, caret, true)) return false;
  // The boundaries count lines from the first visible one; the horizontal
  // scroll is in layout units, which device text maps to the field's twips
  // as the boundaries were mapped.
  SPOINT scroll{m_scrollH, 0};
  if (!embedsFonts() && m_inverseValid) {
    SPOINT mapped{0, 0};
    matrixDeltaTransformPoint(m_deviceToTwips, scroll, mapped);
    scroll = mapped;
  }
  const std::int64_t scrollX = scroll.x, scrollY = scroll.y;
  SRECT text = m_bounds;
  rectDeflate(kGutter, text);
  auto clampX = [&](std::int64_t x) { return std::int32_t(std::clamp<std::int64_t>(x, text.xmin, std::max(text.xmin, text.xmax))); };
  auto clampY = [&](std::int64_t y) { return std::int32_t(std::clamp<std::int64_t>(y, text.ymin, std::max(text.ymin, text.ymax))); };
  out.xmin = clampX(std::int64_t(caret.xmin) - scrollX);
  out.xmax = clampX(std::int64_t(caret.xmax) - scrollX);
  out.ymin = clampY(std::int64_t(caret.ymin) - scrollY);
  out.ymax = clampY(std::int64_t(caret.ymax) - scrollY);
  return true;
}
