// Tests of the native text editor stand-ins: one first responder at a time,
// the keyboard's notifications around it, and the user's typing through the
// delegates.
#include "platform/host/host_text_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_notification.h"

namespace {

// Records the keyboard notifications and every delegate call.
struct Recorder final : HostTextFieldDelegate, HostTextViewDelegate {
  // All four registrations use the recorder's own address as observer and a null sender, so posts
  // from anyone are heard. Each handler captures `this`, so the recorder must stay at one address
  // while it is registered.
  Recorder() {
    for (const char* name : {kHostKeyboardWillShowNotification, kHostKeyboardDidShowNotification,
                             kHostKeyboardWillHideNotification, kHostKeyboardDidHideNotification}) {
      HostNotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const HostNotification& n) {
        // The user info is an untyped pointer, so the cast relies on these four names carrying a
        // HostKeyboardInfo. A null leaves the bare name in the log.
        const auto* info = static_cast<const HostKeyboardInfo*>(n.userInfo);
        log.push_back(n.name + (info != nullptr ? " " + std::to_string(int(info->bounds.height)) : ""));
      });
    }
  }
  // One call drops all four registrations. The default centre outlives the recorder, and would
  // otherwise call into a destroyed object at the next keyboard change.
  ~Recorder() { HostNotificationCenter::defaultCenter().removeObserver(this); }

  void textFieldDidBeginEditing(HostTextField&) override { log.push_back("field begin"); }
  bool textFieldShouldChangeCharacters(HostTextField&, HostRange range, std::u16string_view text) override {
    // Logged before the answer is given, so a refused change leaves its entry too: "1+2" is two
    // characters from index 1.
    log.push_back("field change " + std::to_string(range.location) + "+" + std::to_string(range.length));
    return allow;
  }
  void textFieldDidEndEditing(HostTextField&) override { log.push_back("field end"); }
  bool textFieldShouldReturn(HostTextField&) override {
    log.push_back("field return");
    return true;
  }
  void textViewDidBeginEditing(HostTextView&) override { log.push_back("view begin"); }
  bool textViewShouldChangeText(HostTextView&, HostRange, std::u16string_view) override { return allow; }
  void textViewDidChange(HostTextView& view) override { log.push_back("view changed"); }
  void textViewDidChangeSelection(HostTextView& view) override {
    log.push_back("view selection " + std::to_string(view.selectedRange().location));
  }
  void textViewDidEndEditing(HostTextView&) override { log.push_back("view end"); }
  void scrollViewDidScroll(HostTextView&) override { log.push_back("view scrolled"); }

  std::vector<std::string> log;
  bool allow = true;
};

using Log = std::vector<std::string>;

TEST(HostTextEditorTest, OneFirstResponderAndTheKeyboardAroundIt) {
  // Declared before the editors, so it is destroyed after them: they hold its address as their
  // delegate.
  Recorder r;
  HostTextField field;
  HostTextView view;
  field.delegate = &r;
  view.delegate = &r;
  EXPECT_FALSE(field.typeText(u"x")) << "not editing";
  field.becomeFirstResponder();
  EXPECT_TRUE(field.isFirstResponder());
  EXPECT_TRUE(HostKeyboard::isVisible());
  // Moving to the other editor keeps the keyboard up.
  view.becomeFirstResponder();
  EXPECT_FALSE(field.isFirstResponder());
  view.resignFirstResponder();
  EXPECT_FALSE(HostKeyboard::isVisible());
  EXPECT_EQ(HostKeyboard::firstResponder(), nullptr);
  // The field's end and the view's begin stand side by side with no keyboard entry between them,
  // and the refused typing before editing left no "field change".
  EXPECT_EQ(r.log, (Log{"field begin", "UIKeyboardWillShowNotification 216", "UIKeyboardDidShowNotification 216",
                        "field end", "view begin", "view end", "UIKeyboardWillHideNotification 216",
                        "UIKeyboardDidHideNotification 216"}));
  // An editor that goes while editing takes the keyboard down.
  {
    // No delegate here: what counts is that the destructor gives up first responder, or the
    // keyboard would keep a pointer to a dead editor.
    HostTextField gone;
    gone.becomeFirstResponder();
  }
  EXPECT_FALSE(HostKeyboard::isVisible());
  EXPECT_EQ(HostKeyboard::firstResponder(), nullptr);
}

TEST(HostTextEditorTest, TypingReplacesTheSelectionWhenTheDelegateAllows) {
  Recorder r;
  HostTextField field;
  field.delegate = &r;
  int changes = 0;
  field.editingChanged = [&] { ++changes; };
  field.setText(u"abcd");
  EXPECT_EQ(field.selectedRange(), (HostRange{4, 0})) << "the caret at the end";
  // Ten characters from index 1 run past the four of "abcd", so the length is cut to 4 - 1 = 3.
  field.setSelectedRange({1, 10});
  EXPECT_EQ(field.selectedRange(), (HostRange{1, 3})) << "clamped";
  field.becomeFirstResponder();
  r.log.clear();
  field.setSelectedRange({1, 2});
  r.allow = false;
  EXPECT_FALSE(field.typeText(u"XY"));
  EXPECT_EQ(field.text(), u"abcd");
  r.allow = true;
  // The two bytes C3 A9 are one UTF-16 unit, so "bc" gives way to two units and the caret lands at
  // 1 + 2 = 3, not at a byte count.
  EXPECT_TRUE(field.typeTextUTF8("X\xC3\xA9"));
  EXPECT_EQ(field.text(), u"aX\u00E9d");
  EXPECT_EQ(field.selectedRange(), (HostRange{3, 0}));
  // Only the allowed edit counts: neither setText nor the refused typing calls editingChanged.
  EXPECT_EQ(changes, 1);
  field.pressReturn();
  EXPECT_TRUE(field.isFirstResponder()) << "Return alone ends nothing";
  EXPECT_EQ(r.log, (Log{"field change 1+2", "field change 1+2", "field return"}));
  field.resignFirstResponder();
}

TEST(HostTextEditorTest, TheMultilineEditorTypesLineBreaksAndReportsSelectionAndScrolling) {
  Recorder r;
  HostTextView view(HostRect{0, 0, 100, 50});
  view.delegate = &r;
  view.becomeFirstResponder();
  r.log.clear();
  // Here Return inserts a line break, and the caret's move to 1 is reported before the text
  // change.
  view.pressReturn();
  EXPECT_EQ(view.text(), u"\n");
  view.selectRange({0, 0});
  view.scrollTo({3, 4});
  // Scrolling moves the origin of the bounds and leaves their size alone.
  EXPECT_EQ(view.bounds(), (HostRect{3, 4, 100, 50}));
  EXPECT_EQ(r.log, (Log{"view selection 1", "view changed", "view selection 0", "view scrolled"}));
  view.resignFirstResponder();
}

}  // namespace
