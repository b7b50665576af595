// platform/host/host_text_editor.h: the stand-ins for the phone's native
// text editors and its on-screen keyboard. HostTextField is the single-line
// editor (its Return asks the delegate), HostTextView the multiline one (its
// Return types a line break); both keep their text in UTF-16 with a
// selected range, a font, a colour and the keyboard settings, and tell their
// delegates what the phone's editors tell theirs. One editor at a time is
// the first responder: the keyboard comes up when an editor becomes it
// (posting "UIKeyboardWillShowNotification" and
// "UIKeyboardDidShowNotification" with a HostKeyboardInfo) and goes down
// when the last one resigns (the two hide notifications). The user's side
// (typeText, pressReturn, selectRange) is what a test or the shell's input
// script drives. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/host_view.h"

class UIFont;

// The phone's range of UTF-16 units; kNotFound marks no range.
struct HostRange {
  static constexpr std::uint32_t kNotFound = 0x7FFFFFFF;
  std::uint32_t location = 0;
  std::uint32_t length = 0;
  bool operator==(const HostRange&) const = default;
};

// The keyboard notifications and their user info.
inline constexpr const char* kHostKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kHostKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kHostKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kHostKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
struct HostKeyboardInfo {
  HostRect bounds;  // the keyboard's bounds (points)
};

class HostTextEditor;

// The keyboard shared by the editors.
class HostKeyboard {
 public:
  // A portrait phone keyboard.
  static constexpr HostRect kDefaultBounds{0, 0, 320, 216};

  [[nodiscard]] static bool isVisible();
  [[nodiscard]] static HostRect bounds();
  static void setBounds(HostRect bounds);
  // The editor that is first responder, or null.
  [[nodiscard]] static HostTextEditor* firstResponder();

 private:
  friend class HostTextEditor;
  static void show();
  static void hide();
};

class HostTextEditor : public HostView {
 public:
  // Keyboard and editor settings, numbered as the phone numbers them.
  static constexpr std::int32_t kClearButtonNever = 0;
  static constexpr std::int32_t kClearButtonAlways = 3;
  static constexpr std::int32_t kReturnKeyDefault = 0;
  static constexpr std::int32_t kReturnKeyDone = 9;
  static constexpr std::int32_t kAutocorrectionNo = 2;

  explicit HostTextEditor(HostRect frame = {});
  // Resigns first responder (without telling the delegate: it may be gone).
  ~HostTextEditor() override;

  // ---- content ----
  [[nodiscard]] const std::u16string& text() const { return m_text; }
  // The caret goes to the end; delegates are not told.
  void setText(std::u16string text);
  [[nodiscard]] std::string textUTF8() const;
  void setTextUTF8(std::string_view utf8);
  [[nodiscard]] HostRange selectedRange() const { return m_selectedRange; }
  // Clamped to the text; delegates are not told (as on the phone).
  void setSelectedRange(HostRange range);
  // The last range scrolled into view.
  [[nodiscard]] HostRange scrolledRange() const { return m_scrolledRange; }
  void scrollRangeToVisible(HostRange range) { m_scrolledRange = range; }

  // ---- appearance and keyboard settings ----
  [[nodiscard]] bool isSecureTextEntry() const { return m_secure; }
  void setSecureTextEntry(bool secure) { m_secure = secure; }
  // Keeps a reference to the font (null: none).
  void setFont(UIFont* font);
  [[nodiscard]] UIFont* font() const { return m_font; }
  [[nodiscard]] HostColor textColor() const { return m_textColor; }
  void setTextColor(HostColor colour) { m_textColor = colour; }
  std::int32_t returnKeyType = kReturnKeyDefault;
  std::int32_t keyboardAppearance = 0;
  std::int32_t keyboardType = 0;
  std::int32_t autocapitalizationType = 0;
  std::int32_t autocorrectionType = 0;
  bool clipsToBounds = false;

  // ---- first responder ----
  [[nodiscard]] bool isFirstResponder() const { return HostKeyboard::firstResponder() == this; }
  bool canBecomeFirstResponder() const override { return true; }
  // The editor that is first responder resigns, this one begins editing
  // (the delegate hears it), then the keyboard comes up unless it is up.
  bool becomeFirstResponder();
  // Ends editing (the delegate hears it), then the keyboard goes down.
  bool resignFirstResponder();

  // ---- the user's side ----
  // Replaces the selected range by the text when the delegate allows it;
  // the caret follows the text and the delegate hears of the change and
  // the new selection. False: not first responder, or refused.
  bool typeText(std::u16string_view text);
  bool typeTextUTF8(std::string_view utf8);
  // The Return key.
  virtual void pressReturn() = 0;
  // The user moves the selection (the delegate hears it).
  void selectRange(HostRange range);

 protected:
  virtual void didBeginEditing() = 0;
  virtual void didEndEditing() = 0;
  [[nodiscard]] virtual bool shouldChange(HostRange range, std::u16string_view replacement) = 0;
  virtual void didChange() = 0;
  virtual void didChangeSelection() {}

 private:
  std::u16string m_text;
  HostRange m_selectedRange;
  HostRange m_scrolledRange{HostRange::kNotFound, 0};
  bool m_secure = false;
  UIFont* m_font = nullptr;
  HostColor m_textColor{0, 0, 0, 1};
};

class HostTextField;
class HostTextFieldDelegate {
 public:
  virtual void textFieldDidBeginEditing(HostTextField& field) {}
  [[nodiscard]] virtual bool textFieldShouldChangeCharacters(HostTextField& field, HostRange range,
                                                             std::u16string_view replacement) {
    return true;
  }
  virtual void textFieldDidEndEditing(HostTextField& field) {}
  [[nodiscard]] virtual bool textFieldShouldReturn(HostTextField& field) { return true; }

 protected:
  ~HostTextFieldDelegate() = default;
};

class HostTextField final : public HostTextEditor {
 public:
  using HostTextEditor::HostTextEditor;
  HostTextFieldDelegate* delegate = nullptr;  // not owned
  std::int32_t clearButtonMode = kClearButtonNever;
  std::int32_t borderStyle = 0;
  // The target action of the editing-changed control event.
  std::function<void()> editingChanged;

  // Asks the delegate; the field stays first responder whatever it answers.
  void pressReturn() override;

 protected:
  void didBeginEditing() override;
  void didEndEditing() override;
  bool shouldChange(HostRange range, std::u16string_view replacement) override;
  void didChange() override;
};

class HostTextView;
class HostTextViewDelegate {
 public:
  virtual void textViewDidBeginEditing(HostTextView& view) {}
  [[nodiscard]] virtual bool textViewShouldChangeText(HostTextView& view, HostRange range,
                                                      std::u16string_view replacement) {
    return true;
  }
  virtual void textViewDidChange(HostTextView& view) {}
  virtual void textViewDidChangeSelection(HostTextView& view) {}
  virtual void textViewDidEndEditing(HostTextView& view) {}
  virtual void scrollViewDidScroll(HostTextView& view) {}

 protected:
  ~HostTextViewDelegate() = default;
};

struct HostEdgeInsets {
  float top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const HostEdgeInsets&) const = default;
};

class HostTextView final : public HostTextEditor {
 public:
  using HostTextEditor::HostTextEditor;
  HostTextViewDelegate* delegate = nullptr;  // not owned
  bool scrollEnabled = true;
  HostEdgeInsets contentInset;

  // Types a line break.
  void pressReturn() override { static_cast<void>(typeText(u"\n")); }
  // The user scrolls the content: the bounds move and the delegate hears it.
  void scrollTo(HostPoint origin);

 protected:
  void didBeginEditing() override;
  void didEndEditing() override;
  bool shouldChange(HostRange range, std::u16string_view replacement) override;
  void didChange() override;
  void didChangeSelection() override;
};
