// platform/ios/player/text_edit_controller.cpp: native text editing over the
// stage.
#include "platform/ios/player/text_edit_controller.h"

#include <algorithm>
#include <cmath>

#include "gc/arm_numeric.h"
#include "gc/gc_roots.h"
#include "platform/host/host_notification.h"
#include "platform/host/ui_font.h"
#include "platform/ios/app/platform_entry_guard.h"
#include "platform/ios/app/zr_standalone_view_controller.h"
#include "platform/ios/player/zr_stage_view.h"
#include "platform/ios/player/zr_stage_view_controller.h"
#include "player/core/core_player.h"
#include "player/core/player_view.h"
#include "player/core/sprax_key.h"
#include "player/display/display_list.h"
#include "player/display/display_object_hooks.h"
#include "player/display/focus.h"
#include "player/display/player_display_properties.h"
#include "player/display/s_object.h"
#include "text/device/ios/device_fonts.h"
#include "text/device/ios/zre_char_format.h"
#include "text/fields/rich_edit.h"

namespace {

// The phone's colour of a 0xAARRGGBB word.
HostColor colorOf(std::uint32_t argb) {
  // 0x80FF0000 becomes red 1, green 0, blue 0 and alpha 128/255, about 0.5: the word has alpha in
  // its top byte, while this initializer takes it last.
  return {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
          float((argb >> 24) & 0xFF) / 255.0f};
}

// Null stands both for no object and for an object whose text field is absent or not a RichEdit,
// so callers need test only the result.
RichEdit* richEditOf(SObject* object) {
  return object != nullptr ? dynamic_cast<RichEdit*>(object->extra().textField.get()) : nullptr;
}

// Gives null for an unset reference and for one whose field is gone, so the result must be fetched
// anew rather than kept across script.
RichEdit* liveField(Vxgc::GCWeakRef* ref) { return ref != nullptr ? ref->get<RichEdit>() : nullptr; }

void invalidateNode(RichEdit& field) {
  if (field.m_displayObject != nullptr) field.m_displayObject->invalidate(SObject::kContentChanged);
}

}  // namespace

TextEditController::TextEditController(ZRStageView* stageView, coreplayer::View* view)
    : m_stageView(stageView), m_view(view) {
  // The root covers the m_refs struct in place, not the pointers it holds now, so later
  // assignments to either member are covered without registering again. It depends on the address
  // of m_refs staying the same while the controller lives.
  if (CorePlayer* p = player(); p != nullptr && p->m_gc != nullptr)
    m_root = std::make_unique<Vxgc::GCRoot>(p->m_gc, &m_refs, sizeof(m_refs));
  if (m_stageView != nullptr) {
    m_stageViewProbe = std::make_unique<HostView>();
    // Hidden and without interaction, the probe neither draws nor takes touches; only its
    // superview is ever looked at, by letGoOfLostStageView().
    m_stageViewProbe->setHidden(true);
    m_stageViewProbe->setUserInteractionEnabled(false);
    m_stageView->addSubview(m_stageViewProbe.get());
  }
  HostNotificationCenter& center = HostNotificationCenter::defaultCenter();
  // Each of the observers captures this and asks letGoOfLostStageView() first, so no handler runs
  // on a stage view that is gone. Because of the capture, the observers must be removed before the
  // controller dies.
  center.addObserver(this, kHostKeyboardDidShowNotification, nullptr, [this](const HostNotification& n) {
    if (!letGoOfLostStageView()) keyboardDidShow(n);
  });
  center.addObserver(this, kHostKeyboardWillHideNotification, nullptr, [this](const HostNotification& n) {
    if (!letGoOfLostStageView()) keyboardWillHide(n);
  });
  center.addObserver(this, kHostKeyboardDidHideNotification, nullptr, [this](const HostNotification& n) {
    if (!letGoOfLostStageView()) keyboardDidHide(n);
  });
  center.addObserver(this, ZRStandaloneViewController::kWillRotateNotification, nullptr,
                     [this](const HostNotification& n) {
                       if (!letGoOfLostStageView()) interfaceWillRotate(n);
                     });
  center.addObserver(this, ZRStandaloneViewController::kDidRotateNotification, nullptr,
                     [this](const HostNotification& n) {
                       if (!letGoOfLostStageView()) interfaceDidRotate(n);
                     });
  HostViewController::view()->setMultipleTouchEnabled(true);
}

// A controller made without a stage view has no probe and gives false here, so it goes on
// observing. Otherwise a probe without a superview is the sign of loss.
bool TextEditController::letGoOfLostStageView() {
  if (m_stageViewProbe == nullptr || m_stageViewProbe->superview() != nullptr) return false;
  // The stage view went: the player view that owns this controller may have
  // gone with the heap unfinalised, so nothing of either is touched again.
  HostNotificationCenter::defaultCenter().removeObserver(this);
  // With m_view null, player() and displayList() return null, which the code entering the player
  // tests for. With the flags down, activeEditor() returns null and a rotation reopens nothing.
  m_stageView = nullptr;
  m_view = nullptr;
  m_textInputViewHasFocus = m_textInputFieldHasFocus = false;
  return true;
}

TextEditController::~TextEditController() {
  HostNotificationCenter::defaultCenter().removeObserver(this);
  // Editing ends with the controller: the keyboard's going is no longer
  // heard, so the covered field gets its text drawn again now.
  uncoverField();
  // The editors must not call back into a controller that goes.
  for (HostTextEditor* editor : {static_cast<HostTextEditor*>(m_textInputField.get()),
                                 static_cast<HostTextEditor*>(m_textInputView.get())}) {
    if (editor != nullptr) editor->removeFromSuperview();
  }
  if (m_textInputField != nullptr) {
    // The editingChanged closure holds this just as the delegate pointer does, so both links are
    // cut for the single-line editor.
    m_textInputField->delegate = nullptr;
    m_textInputField->editingChanged = nullptr;
  }
  if (m_textInputView != nullptr) m_textInputView->delegate = nullptr;
}

CorePlayer* TextEditController::player() const { return m_view != nullptr ? m_view->player() : nullptr; }

DisplayList* TextEditController::displayList() const {
  return m_view != nullptr ? static_cast<DisplayList*>(m_view->displayList()) : nullptr;
}

// ---- the editors ----

HostTextField* TextEditController::textInputField() {
  // One editor serves every single-line field in turn. Only the constant settings are made here;
  // onFocusEditText() sets the text, font, colour, secure entry and frame for each field anew.
  if (m_textInputField == nullptr) {
    auto field = std::make_unique<HostTextField>(HostRect{});
    field->clearButtonMode = HostTextEditor::kClearButtonAlways;
    field->returnKeyType = HostTextEditor::kReturnKeyDone;
    field->setTextColor({0, 0, 0, 1});
    UIFont* font = UIFont::systemFontOfSize(17.0f);
    field->setFont(font);
    // The font arrives with a reference owned by this method, which must be given up once the
    // editor has been handed the font.
    if (font != nullptr) font->release();
    field->setBackgroundColor({0, 0, 0, 0});
    // The editor stays hidden until keyboardDidShow() reveals it, and keyboardWillHide() hides it
    // again.
    field->setHidden(true);
    field->delegate = this;
    field->clipsToBounds = true;
    field->editingChanged = [this] { textFieldDidChange(); };
    if (m_stageView != nullptr) m_stageView->addSubview(field.get());
    m_textInputField = std::move(field);
  }
  return m_textInputField.get();
}

HostTextView* TextEditController::textInputView() {
  // Unlike the single-line editor, this one reports its changes through the delegate alone.
  // Scrolling starts disabled and is on only between keyboardDidShow() and keyboardWillHide().
  if (m_textInputView == nullptr) {
    auto view = std::make_unique<HostTextView>(HostRect{});
    view->autocorrectionType = HostTextEditor::kAutocorrectionNo;
    view->returnKeyType = HostTextEditor::kReturnKeyDefault;
    view->setTextColor({0, 0, 0, 1});
    UIFont* font = UIFont::systemFontOfSize(17.0f);
    view->setFont(font);
    if (font != nullptr) font->release();
    view->setBackgroundColor({0, 0, 0, 0});
    view->setHidden(true);
    view->scrollEnabled = false;
    view->delegate = this;
    view->clipsToBounds = true;
    if (m_stageView != nullptr) m_stageView->addSubview(view.get());
    m_textInputView = std::move(view);
  }
  return m_textInputView.get();
}

// Between the two rotation notices this still returns the editor that has resigned, because
// interfaceWillRotate() raises its flag again.
HostTextEditor* TextEditController::activeEditor() const {
  if (m_textInputViewHasFocus && m_textInputView != nullptr) return m_textInputView.get();
  if (m_textInputFieldHasFocus && m_textInputField != nullptr) return m_textInputField.get();
  return nullptr;
}

// The focus is read from the display list at each call, so this can differ from editField() once
// the focus has moved while an editor is still closing.
RichEdit* TextEditController::focusedEditText() const {
  DisplayList* d = displayList();
  return d != nullptr ? richEditOf(d->m_focusObject) : nullptr;
}

RichEdit* TextEditController::editField() const { return liveField(m_refs.editField); }

void TextEditController::setEditField(RichEdit* field) {
  CorePlayer* p = player();
  // The weak reference comes from the player's collector; without a player the edited field is
  // simply cleared.
  m_refs.editField = field != nullptr && p != nullptr ? p->m_gc->getWeakRef(field) : nullptr;
}

// ---- opening and closing ----

void TextEditController::onFocusEditText(bool focused) {
  // Resigning makes the editor report its end, and editorDidEndEditing() then commits to the field
  // that editField() still names. The field may therefore be released only after both editors have
  // resigned.
  if (m_textInputViewHasFocus && m_textInputView != nullptr) m_textInputView->resignFirstResponder();
  if (m_textInputFieldHasFocus && m_textInputField != nullptr) m_textInputField->resignFirstResponder();
  // After a rotation the flags are set while no editor edits.
  m_textInputViewHasFocus = m_textInputFieldHasFocus = false;
  setEditField(nullptr);
  // Read only after the closing commit, whose change events can run script that moves the focus or
  // removes the field.
  RichEdit* field = focusedEditText();
  if (!focused || field == nullptr || field->isReadOnlyOrStyled()) return;

  m_suppressSelectionChange = false;
  // The last selection of an earlier editor belongs to its field: the
  // commits of this one must not put it on this field.
  m_selectionRange = {HostRange::kNotFound, 0};
  if (m_stageView != nullptr) m_stageView->willBeginEditing(this);
  setEditField(field);
  const std::string text = field->getTextRange(0, field->textLength(), "\n");
  const bool secure = (field->m_flags & RichEdit::kPassword) != 0;
  // allowsChange() works from this copy, so a limit that changes during editing counts only from
  // the next opening.
  m_editFieldMaxChars = field->m_maxChars;
  UIFont* font = editFieldFont(*field);
  const HostColor colour = colorOf(editFieldTextColor(*field));
  const HostRect bounds = editFieldBounds(*field);
  setNativeEditorFrame(bounds, *field);

  HostTextEditor* editor = (field->m_flags & RichEdit::kMultiline) != 0
                               ? static_cast<HostTextEditor*>(textInputView())
                               : static_cast<HostTextEditor*>(textInputField());
  editor->setTextUTF8(text);
  editor->setSecureTextEntry(secure);
  editor->setFont(font);
  if (font != nullptr) font->release();
  editor->setTextColor(colour);
  // Taken before the editor becomes first responder: any selection change the editor reports from
  // then on goes through textViewDidChangeSelection() into the field and would replace the one
  // wanted here.
  const HostRange selection = editFieldSelection(*field);
  editor->becomeFirstResponder();
  // Only the multiline editor follows the field's selection; the single-line one keeps the caret
  // position the platform gives it.
  if (editor == m_textInputView.get()) {
    editor->setSelectedRange(selection);
    editor->scrollRangeToVisible(editor->selectedRange());
  }
}

// The commit works only while editField() still names the field, so the release comes last. The
// callers lower their focus flag after this, so isKeyboardActive() stays true during the commit's
// events.
void TextEditController::editorDidEndEditing(HostTextEditor& editor) {
  static_cast<void>(setTextAndDispatchEvents(editor.textUTF8()));
  uncoverField();
  setEditField(nullptr);
}

void TextEditController::textFieldDidEndEditing(HostTextField& field) {
  editorDidEndEditing(field);
  m_textInputFieldHasFocus = false;
}

void TextEditController::textViewDidEndEditing(HostTextView& view) {
  editorDidEndEditing(view);
  m_textInputViewHasFocus = false;
}

// ---- the character limit ----

bool TextEditController::allowsChange(const HostTextEditor& editor, HostRange range,
                                      std::u16string_view replacement) const {
  // A limit of zero or less means no limit.
  if (m_editFieldMaxChars <= 0) return true;
  // A change that does not lengthen the text always goes: script may have
  // filled the field past its limit, and the user must be able to shorten it.
  if (replacement.size() <= range.length) return true;
  // With a limit of 5 and a text of 4 units, replacing 1 unit by 2 gives 5 and passes, while
  // replacing it by 3 gives 6 and is refused. The 64-bit signed sum keeps the subtraction from
  // wrapping.
  const std::int64_t length = std::int64_t(editor.text().size()) + std::int64_t(replacement.size()) -
                              std::int64_t(range.length);
  return std::int64_t(m_editFieldMaxChars) >= length;
}

bool TextEditController::textFieldShouldChangeCharacters(HostTextField& field, HostRange range,
                                                         std::u16string_view replacement) {
  return allowsChange(field, range, replacement);
}

bool TextEditController::textViewShouldChangeText(HostTextView& view, HostRange range,
                                                  std::u16string_view replacement) {
  return allowsChange(view, range, replacement);
}

// ---- live updates ----

void TextEditController::textFieldDidChange() {
  // Single-line editing does not record a selection, so m_selectionRange remains kNotFound from
  // the opening and the commit leaves the field's caret where the insertion put it.
  if (m_textInputField != nullptr) static_cast<void>(setTextAndDispatchEvents(m_textInputField->textUTF8()));
}

void TextEditController::textViewDidChange(HostTextView& view) {
  scrollViewDidScroll(view);
  // Stored before the commit, which puts this range back on the field after replacing the text. A
  // later report of the same range is then ignored by textViewDidChangeSelection().
  m_selectionRange = view.selectedRange();
  static_cast<void>(setTextAndDispatchEvents(view.textUTF8()));
}

void TextEditController::scrollViewDidScroll(HostTextView& view) {
  HostRect b = view.bounds();
  // Holds the horizontal offset at the value setNativeEditorFrame() chose, so long lines cannot
  // drag the text sideways. Writing only on a difference ends the exchange if setting the bounds
  // reports another scroll.
  if (b.x != m_textInputViewLeftMargin) {
    b.x = m_textInputViewLeftMargin;
    view.setBounds(b);
  }
}

// True means that the entry into the player ran, not that text was written: the body also returns
// early when the focus is no longer on the edited field.
bool TextEditController::setTextAndDispatchEvents(std::string_view utf8) {
  CorePlayer* p = player();
  DisplayList* d = displayList();
  if (p == nullptr || d == nullptr) return false;
  return PlatformEntryGuard::run(p, [&] {
    SObject* focus = d->m_focusObject;
    RichEdit* field = richEditOf(focus);
    // Only the edited field takes the editor's text: once the focus moved to
    // another field, the closing editor's commit must not overwrite that one.
    if (field == nullptr || editField() != field) return;
    // A copy, because edits and script further down can set off selection callbacks that overwrite
    // m_selectionRange before it is restored.
    const HostRange selection = m_selectionRange;
    std::string before, after;
    const bool hadBefore = field->getHtmlText(before);
    // The change events below can run script that removes the object, so the raw focus pointer
    // must not be used after them; this reference tells whether it still lives.
    Vxgc::GCWeakRef* focusRef = p->m_gc->getWeakRef(focus);

    // Clearing the field moves its selection to 0. Without the suppression,
    // onEditTextSelectionChanged() would pass that on and throw the editor's caret to the start.
    m_suppressSelectionChange = true;
    field->setTextBytes("");
    field->setSelection(0, 0, true);
    m_suppressSelectionChange = false;
    // The editor's text goes in as the field's own bytes from version 6
    // (UTF-8); before, as its units: their byte form would split a unit
    // whose high byte leads no pair into two other characters (or a NUL).
    if (field->getContentVersion() < 6) {
      const UTF16Text units = UTF16Text::fromUTF8(utf8.data(), std::int32_t(utf8.size()));
      static_cast<void>(field->replaceSelectionWithText(units, false));
    } else {
      static_cast<void>(field->insertBytes(utf8.data(), std::int32_t(utf8.size()), false));
    }
    invalidateNode(*field);
    const bool hasAfter = field->getHtmlText(after);
    // Comparing the HTML text before and after keeps a commit that changes nothing, such as the
    // closing one after live updates, from announcing a change again. If no earlier text could be
    // read, only a non-empty new one counts as a change.
    const bool changed = hadBefore ? !hasAfter || before != after : hasAfter && !after.empty();
    if (changed) {
      announceBoundVariable(*p, *focus, *field);
      // Looked up again after the bound variable was announced, since that step may already have
      // cost the object its life.
      if (SObject* live = focusRef->get<SObject>(); live != nullptr) {
        if (live->getDisplayObject() != nullptr) displayObjectHooks(*p).dispatchTextFieldChange(live->getDisplayObject());
        // A field of the older script model hears of it through its
        // "onChanged" notice.
        static_cast<void>(playerQueueTextChangedNotice(*p, *live));
      }
    }
    // Script may have removed the field or moved the focus.
    focus = focusRef->get<SObject>();
    field = focus != nullptr ? richEditOf(focus) : nullptr;
    if (field == nullptr) return;
    // A range of location 3 and length 2 becomes the selection from 3 to 5. It is applied last,
    // after script has run, to the field looked up again just above.
    if (selection.location != HostRange::kNotFound)
      field->setSelection(std::int32_t(selection.location), std::int32_t(selection.location + selection.length));
    focus->invalidate(SObject::kContentChanged);
  });
}

// ---- selection ----

HostRange TextEditController::editFieldSelection(const RichEdit& field) {
  // A selection from 3 to 7 gives location 3 and length 4. A negative minimum becomes location 0,
  // as the range is unsigned.
  return {std::uint32_t(std::max(field.selectionMin(), 0)),
          std::uint32_t(field.selectionMax() - field.selectionMin())};
}

void TextEditController::textViewDidChangeSelection(HostTextView& view) {
  const HostRange r = view.selectedRange();
  // This test and the comparison with the field's own selection below stop the echo: a selection
  // that came from the field is not sent back to it.
  if (r == m_selectionRange) return;
  m_selectionRange = r;
  CorePlayer* p = player();
  if (p == nullptr) return;
  static_cast<void>(PlatformEntryGuard::run(p, [&] {
    RichEdit* field = focusedEditText();
    if (field == nullptr || editFieldSelection(*field) == r) return;
    field->setSelection(std::int32_t(r.location), std::int32_t(r.location + r.length));
  }));
}

void TextEditController::onEditTextSelectionChanged(bool fromEditor) {
  if (editField() == nullptr || !m_textInputViewHasFocus || fromEditor || m_suppressSelectionChange) return;
  RichEdit* field = focusedEditText();
  if (field == nullptr || m_textInputView == nullptr) return;
  const HostRange r = editFieldSelection(*field);
  // If setting the range makes the editor report it, textViewDidChangeSelection() finds the field
  // already at that selection and leaves it alone.
  if (r != m_selectionRange) m_textInputView->setSelectedRange(r);
  m_textInputView->scrollRangeToVisible(r);
}

// ---- placing the editor ----

HostPoint TextEditController::scaleFactor() const {
  // Without a stage view, one movie pixel counts as one point.
  return m_stageView != nullptr ? m_stageView->scaleFactor() : HostPoint{1, 1};
}

HostRect TextEditController::convertTwipsToPixels(const SRECT& twips) const {
  const HostPoint f = scaleFactor();
  HostRect r;
  r.x = float(twips.xmin / 20) * f.x;
  r.y = float(twips.ymin / 20) * f.y;
  // The size is the difference of two converted edges, not a converted width, so the right edge
  // falls where xmax maps. With xmin 30, xmax 219 and a factor of 2, x is 2 and the width 20 - 2 =
  // 18.
  r.width = f.x * float(twips.xmax / 20) - r.x;
  r.height = f.y * float(twips.ymax / 20) - r.y;
  return r;
}

HostRect TextEditController::editFieldBounds(RichEdit& field) const {
  CorePlayer* p = player();
  SObject* node = field.m_displayObject;
  const SRECT& b = field.m_bounds;
  // Without a player or a display object there is no transform to apply, and the local bounds are
  // taken as stage bounds.
  if (p == nullptr || node == nullptr) return convertTwipsToPixels(b);
  // The bounds' four corners in stage twips, and the rectangle around them.
  SPOINT corners[4] = {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmin, b.ymax}, {b.xmax, b.ymax}};
  // All four corners are converted because rotation or skew can make any of them the outermost
  // one.
  for (SPOINT& c : corners) playerLocalToGlobal(*p, node, c, false);
  // Starts from a real corner; starting from zero would stretch the rectangle to include the stage
  // origin.
  SRECT stage{corners[0].x, corners[0].x, corners[0].y, corners[0].y};
  for (const SPOINT& c : corners) {
    stage.xmin = std::min(stage.xmin, c.x);
    stage.xmax = std::max(stage.xmax, c.x);
    stage.ymin = std::min(stage.ymin, c.y);
    stage.ymax = std::max(stage.ymax, c.y);
  }
  return convertTwipsToPixels(stage);
}

void TextEditController::setNativeEditorFrame(const HostRect& r, RichEdit& field) {
  // The margin in movie pixels, in points.
  const float m = float(double(field.m_currentParaFormat.m_leftMargin) / 20.0) * scaleFactor().x;
  if ((field.m_flags & RichEdit::kMultiline) != 0) {
    HostTextView* view = textInputView();
    view->setFrame(r);
    // A left margin of 40 twips at a scale of 2 gives m = 4 and lm = 2. The inset of -2 and the
    // offset of 2 held by scrollViewDidScroll() describe the same shift, so the two must change
    // together.
    const float lm = 6.0f - m;
    m_textInputViewLeftMargin = lm;
    view->contentInset = {-7.0f, -lm, 0, 0};
  } else {
    HostTextField* editor = textInputField();
    // Here the margin narrows the frame instead: with m = 4, k is 6, so a field 100 points wide
    // leaves 94 and shows the clear button, while one of 80 leaves 74 and does not.
    const float k = m + 2.0f;
    const float w = r.width - k;
    editor->setFrame({r.x + k, r.y + 1.0f, w, r.height - 1.0f});
    editor->clearButtonMode = w >= 80.0f ? HostTextEditor::kClearButtonAlways : HostTextEditor::kClearButtonNever;
  }
}

void TextEditController::onEditTextGlobalBoundsChanged(RichEdit* field, const SRECT& globalBounds) {
  // Bounds of other fields are ignored: only the focused field, and only while one is being
  // edited, moves the editor.
  if (editField() == nullptr || field == nullptr || field != focusedEditText()) return;
  setNativeEditorFrame(convertTwipsToPixels(globalBounds), *field);
}

// ---- font and colour ----

const ZRECharFormat& TextEditController::editFieldCharFormat(RichEdit& field) {
  // The call is made for its effect on m_currentFormat, not for its result. A field without lines
  // keeps the format it has. The returned reference points into the field and must not outlive it.
  if (field.lineCount() > 0) field.getLineMetrics(0);
  return field.m_currentFormat;
}

// A height of -240 gives 12 movie pixels, and a height of 12 gives the same.
float TextEditController::editFieldFontSize(RichEdit& field) {
  const ZRECharFormat& format = editFieldCharFormat(field);
  // The height in movie pixels (negative heights are twips).
  return format.m_height < 0 ? float(-format.m_height) / 20.0f : float(format.m_height);
}

UIFont* TextEditController::editFieldFont(RichEdit& field) {
  const ZRECharFormat& format = editFieldCharFormat(field);
  const std::string name = mapDeviceFontName(format.fontNameFor(field.getContentVersion()));
  std::uint32_t traits = 0;
  if ((format.m_flags & ECharFormat::kBold) != 0) traits |= kFontTraitBold;
  if ((format.m_flags & ECharFormat::kItalic) != 0) traits |= kFontTraitItalic;
  // The added half makes the conversion to a whole number round to the nearest: 13 movie pixels at
  // a vertical scale of 1.25 give 16.75 and so size 16. The clamp bounds the value before it is
  // converted.
  const double scaled = double(editFieldFontSize(field)) * double(scaleFactor().y) + 0.5;
  const float size = float(vmpi::armToInt32(std::clamp(scaled, 0.0, 10000.0)));
  UIFont* font = createPlatformFont(name, traits, size);
  // Either way the caller receives a reference that it must release, as onFocusEditText() does.
  return font != nullptr ? font : UIFont::systemFontOfSize(size);
}

std::uint32_t TextEditController::editFieldTextColor(RichEdit& field) { return editFieldCharFormat(field).m_color; }

// ---- keyboard ----

void TextEditController::keyboardDidShow(const HostNotification& notification) {
  HostTextEditor* editor = activeEditor();
  // A keyboard that came up for something other than these editors is left alone.
  if (editor == nullptr) return;
  if (editField() != nullptr) {
    if (CorePlayer* p = player()) {
      static_cast<void>(PlatformEntryGuard::run(p, [&] {
        if (RichEdit* field = focusedEditText()) {
          field->m_flags |= RichEdit::kPlatformEditing;
          invalidateNode(*field);
          // Remembers which field was flagged, so that uncoverField() clears the flag on that one
          // even after the focus has moved on.
          m_refs.coveredField = p->m_gc->getWeakRef(field);
        }
        const auto* info = static_cast<const HostKeyboardInfo*>(notification.userInfo);
        const float kb = info != nullptr ? info->bounds.height : 0.0f;
        if (m_stageView != nullptr && m_stageView->controller() != nullptr) {
          HostRect r = editor->frame();
          const HostRect b = m_stageView->bounds();
          const float visible = b.height - kb;
          // With a stage view 480 points high and a keyboard of 216, 264 remain visible; an editor
          // 300 points high is asked for as 264, since a taller rectangle could not fit.
          r.height = std::min(r.height, visible);
          m_stageView->controller()->scrollRectIntoView(r, {b.x, b.y, b.width, visible});
        }
        p->updateTextInputArea(CorePlayer::kTextInputAreaFlag);
      }));
    }
  }
  // Done outside the guarded entry, so the editor appears even when the player refuses that entry.
  editor->setHidden(false);
  if (editor == m_textInputView.get()) m_textInputView->scrollEnabled = true;
}

void TextEditController::uncoverField() {
  RichEdit* field = liveField(m_refs.coveredField);
  // Clearing the reference first makes repeated calls harmless; the end of editing, the hiding
  // keyboard and the destructor can each lead here for the same field.
  m_refs.coveredField = nullptr;
  if (field == nullptr || (field->m_flags & RichEdit::kPlatformEditing) == 0) return;
  CorePlayer* p = player();
  if (p == nullptr) return;
  static_cast<void>(PlatformEntryGuard::run(p, [&] {
    field->m_flags &= ~RichEdit::kPlatformEditing;
    invalidateNode(*field);
  }));
}

void TextEditController::keyboardWillHide(const HostNotification&) {
  // Both editors are hidden without asking activeEditor(), because the end of editing may already
  // have lowered the focus flags.
  if (m_textInputField != nullptr) m_textInputField->setHidden(true);
  if (m_textInputView != nullptr) {
    m_textInputView->setHidden(true);
    m_textInputView->scrollEnabled = false;
  }
  uncoverField();
}

void TextEditController::keyboardDidHide(const HostNotification&) {
  if (m_stageView != nullptr && m_stageView->controller() != nullptr) {
    const HostRect b = m_stageView->bounds();
    // Asking for the whole bounds within the whole bounds undoes the shift that keyboardDidShow()
    // requested.
    m_stageView->controller()->scrollRectIntoView(b, b);
  }
  if (CorePlayer* p = player())
    static_cast<void>(PlatformEntryGuard::run(p, [&] { p->updateTextInputArea(0); }));
}

// ---- Return ----

bool TextEditController::textFieldShouldReturn(HostTextField& field) {
  // The commit goes ahead of the Enter key, so that a key handler in script already sees the final
  // text.
  static_cast<void>(setTextAndDispatchEvents(field.textUTF8()));
  if (editField() != nullptr) {
    if (CorePlayer* p = player()) {
      static_cast<void>(PlatformEntryGuard::run(p, [&] {
        // Script run by the commit may have taken the focus off text fields; Enter is then not
        // sent, but the focus is still dropped below.
        if (focusedEditText() != nullptr && m_view != nullptr) {
          const SpraxKey enter(SpraxKey::kEnter, true, false, false, false, false, false, false, true, 0);
          static_cast<void>(m_view->onKeyDown(enter));
          SpraxKey up = enter;
          up.isDown = false;
          static_cast<void>(m_view->onKeyUp(up));
        }
        // The text focus goes too: a field that kept it would take no
        // later press, and its editor would never open again.
        if (DisplayList* d = displayList()) {
          static_cast<void>(playerSetTextFocus(*d, nullptr, true));
          playerSetFocus(*d, nullptr);
        }
      }));
    }
    // Released before the editor resigns: the commit that resigning sets off then finds no edited
    // field, and text that script wrote in answer to Enter is not overwritten.
    setEditField(nullptr);
  }
  field.resignFirstResponder();
  return true;
}

// ---- rotation ----

void TextEditController::interfaceWillRotate(const HostNotification&) {
  if (m_textInputViewHasFocus && m_textInputView != nullptr) {
    m_textInputView->resignFirstResponder();
    // Resigning lowers the flag through the end-of-editing callback. It is raised again as a mark
    // for interfaceDidRotate() that an editor has to be reopened.
    m_textInputViewHasFocus = true;
  } else if (m_textInputFieldHasFocus && m_textInputField != nullptr) {
    m_textInputField->resignFirstResponder();
    m_textInputFieldHasFocus = true;
  }
}

void TextEditController::interfaceDidRotate(const HostNotification&) {
  // Opening anew recomputes the frame, margin and font size from the scale after the rotation. If
  // the focused field has gone meanwhile, the call merely lowers the flags.
  if (m_textInputViewHasFocus || m_textInputFieldHasFocus) onFocusEditText(true);
}
