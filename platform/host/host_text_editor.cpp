// platform/host/host_text_editor.cpp: the native text editors and the
// on-screen keyboard.
#include "platform/host/host_text_editor.h"

#include <algorithm>

#include "platform/host/host_notification.h"
#include "platform/host/ui_font.h"
#include "platform/host/utf_text.h"

namespace {

// The one keyboard state behind HostKeyboard and all editors. firstResponder is not owned; an
// editor's destructor clears it so that it never dangles.
struct KeyboardState {
  bool visible = false;
  HostRect bounds = HostKeyboard::kDefaultBounds;
  HostTextEditor* firstResponder = nullptr;
};

KeyboardState& keyboard() {
  static KeyboardState state;
  return state;
}

void postKeyboard(const char* name) {
  const HostKeyboardInfo info{keyboard().bounds};
  HostNotificationCenter::defaultCenter().postNotification(name, nullptr, &info);
}

}  // namespace

// ---- HostKeyboard ----

bool HostKeyboard::isVisible() { return keyboard().visible; }
HostRect HostKeyboard::bounds() { return keyboard().bounds; }
void HostKeyboard::setBounds(HostRect bounds) { keyboard().bounds = bounds; }
HostTextEditor* HostKeyboard::firstResponder() { return keyboard().firstResponder; }

// Observers of both show notifications already see isVisible() as true. A call while the keyboard
// is up posts nothing.
void HostKeyboard::show() {
  if (keyboard().visible) return;
  keyboard().visible = true;
  postKeyboard(kHostKeyboardWillShowNotification);
  postKeyboard(kHostKeyboardDidShowNotification);
}

void HostKeyboard::hide() {
  if (!keyboard().visible) return;
  // The first notification goes out while isVisible() is still true, the second once it is false.
  postKeyboard(kHostKeyboardWillHideNotification);
  keyboard().visible = false;
  postKeyboard(kHostKeyboardDidHideNotification);
}

// ---- HostTextEditor ----

HostTextEditor::HostTextEditor(HostRect frame) : HostView(frame) {}

// Does not go through resignFirstResponder: the derived part is already destroyed here, and
// didEndEditing is pure virtual in this class. The pointer is cleared before hide() so that
// notification observers cannot reach the dying editor through it.
HostTextEditor::~HostTextEditor() {
  if (keyboard().firstResponder == this) {
    keyboard().firstResponder = nullptr;
    HostKeyboard::hide();
  }
  setFont(nullptr);
}

void HostTextEditor::setText(std::u16string text) {
  m_text = std::move(text);
  m_selectedRange = {std::uint32_t(m_text.size()), 0};
}

std::string HostTextEditor::textUTF8() const { return host::utf16ToUtf8(m_text); }
void HostTextEditor::setTextUTF8(std::string_view utf8) { setText(host::utf8ToUtf16(utf8)); }

// The location is clamped first, so size - range.location cannot wrap below zero. With five units
// of text, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}, a caret at the end.
void HostTextEditor::setSelectedRange(HostRange range) {
  const auto size = std::uint32_t(m_text.size());
  range.location = std::min(range.location, size);
  range.length = std::min(range.length, size - range.location);
  m_selectedRange = range;
}

void HostTextEditor::setFont(UIFont* font) {
  // Retaining before releasing matters when the same font is set again: releasing first could drop
  // its last reference.
  if (font != nullptr) font->retain();
  if (m_font != nullptr) m_font->release();
  m_font = font;
}

bool HostTextEditor::becomeFirstResponder() {
  HostTextEditor* current = keyboard().firstResponder;
  if (current == this) return true;
  // The old editor loses its place before its delegate hears of it, so the delegate sees it as no
  // longer first responder. The keyboard is not hidden here, so a move between editors posts no
  // hide notifications.
  if (current != nullptr) {
    keyboard().firstResponder = nullptr;
    current->didEndEditing();
  }
  // Set before didBeginEditing, so the delegate finds isFirstResponder() true and may itself
  // resign or pass the focus on.
  keyboard().firstResponder = this;
  didBeginEditing();
  // A delegate may have moved the first responder on.
  if (keyboard().firstResponder != nullptr) HostKeyboard::show();
  return true;
}

bool HostTextEditor::resignFirstResponder() {
  if (keyboard().firstResponder != this) return true;
  // Clearing this first makes a nested resign from the delegate return early instead of ending the
  // editing twice.
  keyboard().firstResponder = nullptr;
  didEndEditing();
  // The delegate may have made another editor first responder; the keyboard then stays up for it.
  if (keyboard().firstResponder == nullptr) HostKeyboard::hide();
  return true;
}

// With the text "abcd" and the selection {1, 2}, typing "X" gives "aXd" with the caret at 2. Empty
// text deletes the selection. A refusal leaves both text and selection as they were.
bool HostTextEditor::typeText(std::u16string_view text) {
  if (!isFirstResponder()) return false;
  const HostRange range = m_selectedRange;
  if (!shouldChange(range, text)) return false;
  m_text.replace(range.location, range.length, text);
  m_selectedRange = {range.location + std::uint32_t(text.size()), 0};
  // Both callbacks run after the text and caret are updated, the selection's before the text's.
  didChangeSelection();
  didChange();
  return true;
}

bool HostTextEditor::typeTextUTF8(std::string_view utf8) { return typeText(host::utf8ToUtf16(utf8)); }

void HostTextEditor::selectRange(HostRange range) {
  setSelectedRange(range);
  didChangeSelection();
}

// ---- HostTextField ----

void HostTextField::pressReturn() {
  // The delegate's answer is dropped on purpose, since it does not change the field's state.
  if (isFirstResponder() && delegate != nullptr) static_cast<void>(delegate->textFieldShouldReturn(*this));
}

void HostTextField::didBeginEditing() {
  if (delegate != nullptr) delegate->textFieldDidBeginEditing(*this);
}

void HostTextField::didEndEditing() {
  if (delegate != nullptr) delegate->textFieldDidEndEditing(*this);
}

// Without a delegate every edit is allowed.
bool HostTextField::shouldChange(HostRange range, std::u16string_view replacement) {
  return delegate == nullptr || delegate->textFieldShouldChangeCharacters(*this, range, replacement);
}

void HostTextField::didChange() {
  // Calling an empty std::function throws, hence the check.
  if (editingChanged) editingChanged();
}

// ---- HostTextView ----

void HostTextView::scrollTo(HostPoint origin) {
  // Only the origin moves; the size is kept, and the origin is not clamped to the content.
  HostRect b = bounds();
  b.x = origin.x;
  b.y = origin.y;
  setBounds(b);
  if (delegate != nullptr) delegate->scrollViewDidScroll(*this);
}

void HostTextView::didBeginEditing() {
  if (delegate != nullptr) delegate->textViewDidBeginEditing(*this);
}

void HostTextView::didEndEditing() {
  if (delegate != nullptr) delegate->textViewDidEndEditing(*this);
}

bool HostTextView::shouldChange(HostRange range, std::u16string_view replacement) {
  return delegate == nullptr || delegate->textViewShouldChangeText(*this, range, replacement);
}

void HostTextView::didChange() {
  if (delegate != nullptr) delegate->textViewDidChange(*this);
}

// Reached from typing as well as from selectRange; a text field keeps the base class's empty
// version.
void HostTextView::didChangeSelection() {
  if (delegate != nullptr) delegate->textViewDidChangeSelection(*this);
}
