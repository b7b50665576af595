// text/fields/rich_edit_edit_commands.cpp: the named edit commands of
// classic text fields (each an enabling test and a handler) and the key
// bindings that choose them: a special key with its modifier mask names a
// command; a character key is typed. Both tables are constant: the first
// binding whose key and mask both match wins. The insert mode that ToggleInsert
// flips lives in the player's globals (one per process).
#include <array>
#include <string_view>

#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/sprax_key.h"
#include "text/fields/rich_edit.h"

namespace {

using Test = bool (RichEdit::*)() const;
using Handler = std::int32_t (*)(RichEdit&);

// A command couples its test with its handler so that runEditCommand can refuse it before anything
// changes. The handler's number is passed on to the caller as it is; whether the command ran at
// all is reported separately, since some handlers return 0 after running.
struct EditCommand {
  std::string_view name;
  Test test;
  Handler handler;
};

// Handlers that run an operation without a result of their own.
template <void (RichEdit::*Operation)()>
std::int32_t runAndHandle(RichEdit& field) {
  (field.*Operation)();
  return 1;
}
// The operation and its flag are template arguments, so each table entry is a plain function
// pointer of type Handler with nothing to carry along. Extend true makes the move stretch the
// selection instead of only moving the caret.
template <void (RichEdit::*Operation)(bool), bool Extend>
std::int32_t moveAndHandle(RichEdit& field) {
  (field.*Operation)(Extend);
  return 1;
}
// The flags go in the order word, then extend: <&RichEdit::moveLeft, true, false> calls
// moveLeft(true, false), a move by one word that does not extend.
template <void (RichEdit::*Operation)(bool, bool), bool ByWord, bool Extend>
std::int32_t moveByAndHandle(RichEdit& field) {
  (field.*Operation)(ByWord, Extend);
  return 1;
}
// A paragraph command that first steps one character, so that repeating it
// walks from paragraph to paragraph.
template <bool Backward, void (RichEdit::*Operation)()>
std::int32_t stepThenHandle(RichEdit& field) {
  // The step goes first because a caret already at the paragraph's edge would otherwise stay there
  // when the command is repeated. It passes false for extend in the ModifySelection commands too;
  // there only Operation extends.
  if (Backward)
    field.moveLeft(false, false);
  else
    field.moveRight(false, false);
  (field.*Operation)();
  return 1;
}

std::int32_t insertNewline(RichEdit& field) {
  // A single-line field takes no break and returns 0 before insertTypedChar, so no "textInput" is
  // sent. runEditCommand has already marked the command as run by then, so the key still counts as
  // taken.
  if ((field.m_flags & RichEdit::kMultiline) == 0) return 0;
  return field.insertTypedChar(10);
}

std::int32_t toggleInsert(RichEdit& field) {
  // Without a player or its globals there is no flag to flip, and RichEdit::insertMode then
  // reports inserting. The flag is shared, so flipping it in one field changes how typed text goes
  // into the others as well.
  CoreGlobals* globals = field.m_player != nullptr ? field.m_player->m_globals : nullptr;
  if (globals != nullptr) globals->m_insertMode = !globals->m_insertMode;
  return 0;
}

std::int32_t selectWholeText(RichEdit& field) {
  field.selectAll();
  return 1;
}

// Tests: S selectable, E editable, D can delete, C can copy, X can cut,
// P can paste.
constexpr Test kS = &RichEdit::isSelectable;
constexpr Test kE = &RichEdit::isEditable;
// Only Clear uses this test. The delete keys ask for an editable field instead, because their
// operations also work without a selection, on the character or word beside the caret.
constexpr Test kD = &RichEdit::canDelete;
constexpr Test kC = &RichEdit::canCopy;
constexpr Test kX = &RichEdit::canCut;
constexpr Test kP = &RichEdit::canPaste;

// The names are the only link to kKeyBindings and to callers of doCommand, and the compiler does
// not check them: after a rename on one side the lookup fails and the key does nothing. Keep the
// array size equal to the number of rows, as a larger size would leave trailing entries with null
// pointers.
const std::array<EditCommand, 45> kEditCommands = {{
    {"InsertSpace", kE, [](RichEdit& f) { return f.insertTypedChar(32); }},
    {"InsertNonBreakingSpace", kE, [](RichEdit& f) { return f.insertTypedChar(160); }},
    {"InsertNewline", kE, insertNewline},
    {"Clear", kD, [](RichEdit& f) -> std::int32_t { f.deleteSelection(true); return 1; }},
    {"ToggleInsert", kE, toggleInsert},
    {"Copy", kC, [](RichEdit& f) { return f.copy(false); }},
    {"Cut", kX, [](RichEdit& f) { return f.cut(); }},
    {"Paste", kP, [](RichEdit& f) { return f.paste(); }},
    {"SelectAll", kS, selectWholeText},
    {"ForwardDelete", kE, runAndHandle<&RichEdit::deleteForward>},
    {"BackwardDelete", kE, runAndHandle<&RichEdit::deleteBackward>},
    {"DeleteWordForward", kE, runAndHandle<&RichEdit::deleteWordForward>},
    {"DeleteWordBackward", kE, runAndHandle<&RichEdit::deleteWordBackward>},
    {"MoveLeft", kS, moveByAndHandle<&RichEdit::moveLeft, false, false>},
    {"MoveLeftAndModifySelection", kS, moveByAndHandle<&RichEdit::moveLeft, false, true>},
    {"MoveRight", kS, moveByAndHandle<&RichEdit::moveRight, false, false>},
    {"MoveRightAndModifySelection", kS, moveByAndHandle<&RichEdit::moveRight, false, true>},
    {"MoveUp", kS, moveAndHandle<&RichEdit::moveUp, false>},
    {"MoveUpAndModifySelection", kS, moveAndHandle<&RichEdit::moveUp, true>},
    {"MoveDown", kS, moveAndHandle<&RichEdit::moveDown, false>},
    {"MoveDownAndModifySelection", kS, moveAndHandle<&RichEdit::moveDown, true>},
    {"MoveWordLeft", kS, moveByAndHandle<&RichEdit::moveLeft, true, false>},
    {"MoveWordLeftAndModifySelection", kS, moveByAndHandle<&RichEdit::moveLeft, true, true>},
    {"MoveWordRight", kS, moveByAndHandle<&RichEdit::moveRight, true, false>},
    {"MoveWordRightAndModifySelection", kS, moveByAndHandle<&RichEdit::moveRight, true, true>},
    {"MoveToBeginningOfLine", kS, moveAndHandle<&RichEdit::moveToLineStart, false>},
    {"MoveToBeginningOfLineAndModifySelection", kS, moveAndHandle<&RichEdit::moveToLineStart, true>},
    {"MoveToEndOfLine", kS, moveAndHandle<&RichEdit::moveToLineEnd, false>},
    {"MoveToEndOfLineAndModifySelection", kS, moveAndHandle<&RichEdit::moveToLineEnd, true>},
    {"MoveUpByPageAndModifyCaret", kS, moveAndHandle<&RichEdit::pageUp, false>},
    {"MoveDownByPageAndModifyCaret", kS, moveAndHandle<&RichEdit::pageDown, false>},
    {"MovePageUpAndModifySelection", kS, moveAndHandle<&RichEdit::pageUp, true>},
    {"MovePageDownAndModifySelection", kS, moveAndHandle<&RichEdit::pageDown, true>},
    {"MoveBackwardAndToBeginningOfParagraph", kS, stepThenHandle<true, &RichEdit::moveToParagraphStart>},
    {"MoveBackwardAndToBeginningOfParagraphAndModifySelection", kS,
     stepThenHandle<true, &RichEdit::selectToParagraphStart>},
    {"MoveForwardAndToEndOfParagraph", kS, stepThenHandle<false, &RichEdit::moveToParagraphEnd>},
    {"MoveForwardAndToEndOfParagraphAndModifySelection", kS, stepThenHandle<false, &RichEdit::selectToParagraphEnd>},
    {"MoveToBeginningOfParagraph", kS, runAndHandle<&RichEdit::moveToParagraphStart>},
    {"MoveToBeginningOfParagraphAndModifySelection", kS, runAndHandle<&RichEdit::selectToParagraphStart>},
    {"MoveToEndOfParagraph", kS, runAndHandle<&RichEdit::moveToParagraphEnd>},
    {"MoveToEndOfParagraphAndModifySelection", kS, runAndHandle<&RichEdit::selectToParagraphEnd>},
    {"MoveToBeginningOfDocument", kS, runAndHandle<&RichEdit::moveToDocumentStart>},
    {"MoveToBeginningOfDocumentAndModifySelection", kS, runAndHandle<&RichEdit::selectToDocumentStart>},
    {"MoveToEndOfDocument", kS, runAndHandle<&RichEdit::moveToDocumentEnd>},
    {"MoveToEndOfDocumentAndModifySelection", kS, runAndHandle<&RichEdit::selectToDocumentEnd>},
}};

// The player's codes of the special keys that have bindings (the others
// are SpraxKey's).
constexpr std::int32_t kHome = 3, kEnd = 4, kInsert = 5, kCut = 9, kCopy = 10, kPaste = 11, kSelectAll = 12,
                       kPageUp = 16, kPageDown = 17;
constexpr std::int32_t kLeft = SpraxKey::kLeft, kRight = SpraxKey::kRight, kUp = SpraxKey::kUp,
                       kDown = SpraxKey::kDown, kDelete = SpraxKey::kDelete, kClear = SpraxKey::kClear,
                       kBackspace = SpraxKey::kBackspace, kEnter = SpraxKey::kEnter, kSpace = SpraxKey::kSpace;

// Modifier mask bits: Shift 4 (every binding that extends the selection has
// it), Control 1, Alt 2, Command 8.
constexpr std::uint8_t kShiftMask = 4, kControlMask = 1, kAltMask = 2, kCommandMask = 8;

// The mask must equal the pressed modifiers exactly, not merely be contained in them; a
// combination without a row of its own, such as Control with Enter, runs nothing.
struct KeyBinding {
  std::int32_t key;
  std::uint8_t mask;
  std::string_view command;
};

// Masks are sums of the modifier bits: 6 is Alt 2 + Shift 4, 12 is Command 8 + Shift 4, 5 is
// Control 1 + Shift 4. So {kLeft, 5} extends the selection to the line's start, as {kLeft, 12}
// does. A key that should work with and without Shift needs two rows, as kDelete has with 0 and 4.
const std::array<KeyBinding, 53> kKeyBindings = {{
    {kSpace, 0, "InsertSpace"},
    {kSpace, 4, "InsertSpace"},
    {kEnter, 0, "InsertNewline"},
    {kClear, 0, "Clear"},
    {kInsert, 0, "ToggleInsert"},
    {kCut, 0, "Cut"},
    {kCopy, 0, "Copy"},
    {kPaste, 0, "Paste"},
    {kSelectAll, 0, "SelectAll"},
    {kDelete, 0, "ForwardDelete"},
    {kDelete, 4, "ForwardDelete"},
    {kBackspace, 0, "BackwardDelete"},
    {kBackspace, 4, "BackwardDelete"},
    {kLeft, 0, "MoveLeft"},
    {kLeft, 4, "MoveLeftAndModifySelection"},
    {kRight, 0, "MoveRight"},
    {kRight, 4, "MoveRightAndModifySelection"},
    {kUp, 0, "MoveUp"},
    {kUp, 4, "MoveUpAndModifySelection"},
    {kDown, 0, "MoveDown"},
    {kDown, 4, "MoveDownAndModifySelection"},
    {kPageUp, 0, "MoveUpByPageAndModifyCaret"},
    {kPageDown, 0, "MoveDownByPageAndModifyCaret"},
    {kPageUp, 4, "MovePageUpAndModifySelection"},
    {kPageDown, 4, "MovePageDownAndModifySelection"},
    {kSpace, 2, "InsertNonBreakingSpace"},
    {kSpace, 6, "InsertNonBreakingSpace"},
    {kDelete, 2, "DeleteWordForward"},
    {kBackspace, 2, "DeleteWordBackward"},
    {kLeft, 2, "MoveWordLeft"},
    {kLeft, 6, "MoveWordLeftAndModifySelection"},
    {kRight, 2, "MoveWordRight"},
    {kRight, 6, "MoveWordRightAndModifySelection"},
    {kUp, 2, "MoveBackwardAndToBeginningOfParagraph"},
    {kUp, 6, "MoveToBeginningOfParagraphAndModifySelection"},
    {kDown, 2, "MoveForwardAndToEndOfParagraph"},
    {kDown, 6, "MoveToEndOfParagraphAndModifySelection"},
    {kUp, 8, "MoveToBeginningOfDocument"},
    {kUp, 12, "MoveToBeginningOfDocumentAndModifySelection"},
    {kDown, 8, "MoveToEndOfDocument"},
    {kDown, 12, "MoveToEndOfDocumentAndModifySelection"},
    {kHome, 0, "MoveToBeginningOfDocument"},
    {kHome, 4, "MoveToBeginningOfDocumentAndModifySelection"},
    {kEnd, 0, "MoveToEndOfDocument"},
    {kEnd, 4, "MoveToEndOfDocumentAndModifySelection"},
    {kLeft, 8, "MoveToBeginningOfLine"},
    {kLeft, 12, "MoveToBeginningOfLineAndModifySelection"},
    {kRight, 8, "MoveToEndOfLine"},
    {kRight, 12, "MoveToEndOfLineAndModifySelection"},
    {kLeft, 1, "MoveToBeginningOfLine"},
    {kLeft, 5, "MoveToBeginningOfLineAndModifySelection"},
    {kRight, 1, "MoveToEndOfLine"},
    {kRight, 5, "MoveToEndOfLineAndModifySelection"},
}};

// The match is exact and case-sensitive. The result points into the constant table, so it stays
// valid and must not be freed; null means the name is unknown.
const EditCommand* findEditCommand(std::string_view name) {
  for (const EditCommand& command : kEditCommands)
    if (command.name == name) return &command;
  return nullptr;
}

// Runs a command whose test passes; ran says whether it did.
std::int32_t runEditCommand(RichEdit& field, std::string_view name, bool& ran) {
  // Cleared first, so that an unknown name or a failed test leaves it false whatever the caller
  // passed in.
  ran = false;
  const EditCommand* command = findEditCommand(name);
  // The null check has to stay on the left: the test is read through command.
  if (command == nullptr || !(field.*(command->test))()) return 0;
  // Set whatever the handler returns: ToggleInsert returns 0 and a cancelled "textInput" gives 0,
  // yet both commands have run.
  ran = true;
  return command->handler(field);
}

std::uint8_t modifierMaskOf(const SpraxKey& key) {
  // Each modifier adds its own bit, so Shift with Alt gives 4 | 2 = 6, the value the rows of
  // kKeyBindings are compared with.
  return std::uint8_t((key.isShifted ? kShiftMask : 0) | (key.isCtrled ? kControlMask : 0) |
                      (key.isAlt ? kAltMask : 0) | (key.isCmd ? kCommandMask : 0));
}

}  // namespace

// Runs a command by name under the same test as a key press. A result of 0 is ambiguous here,
// because ran is dropped: the name may be unknown, the test may have failed, or the handler itself
// may have returned 0.
std::int32_t RichEdit::doCommand(std::string_view name) {
  bool ran = false;
  return runEditCommand(*this, name, ran);
}

// Special keys go through the binding table, and other keys are typed as characters. The return
// value is the handler's or insertTypedChar's result, while tookOut tells whether the field acted
// on the key; the two can differ.
std::int32_t RichEdit::onKeyDown(const SpraxKey& key, bool* tookOut) {
  bool took = false;
  std::int32_t result = 0;
  const std::uint8_t mask = modifierMaskOf(key);
  if (key.isSpecial) {
    for (const KeyBinding& binding : kKeyBindings) {
      if (binding.key != key.keyValue || binding.mask != mask) continue;
      result = runEditCommand(*this, binding.command, took);
      // The search ends at the matching row even when its command's test refuses, so took stays
      // false and no later row is tried.
      break;
    }
  } else if ((mask & kCommandMask) == 0) {
    // Only Command keeps a character from being typed; one pressed with Control or Alt still gets
    // here and is inserted.
    if (isEditable()) {
      // Set before typing, so a character whose "textInput" a listener cancels still counts as
      // taken although the result is 0.
      took = true;
      result = insertTypedChar(std::uint16_t(key.keyValue));
    }
    // Also reached when the field is not editable, where insertTypedChar, which scrolls by itself,
    // is not called.
    scrollToCaret();
  }
  // The caller may pass null when it needs only the result.
  if (tookOut != nullptr) *tookOut = took;
  return result;
}

// Answers whether the key was taken, not what the command returned: Insert in an editable field
// gives true although toggleInsert returns 0.
bool RichEdit::handleKeyPress(const SpraxKey& key) {
  bool took = false;
  (void)onKeyDown(key, &took);
  return took;
}
