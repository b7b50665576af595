// player/display/focus.h: the keyboard focus of a stage and the order it
// moves in. The stage keeps four references that must agree: the focused
// object (m_focusObject, what "Selection" and the stage's focus report),
// the text field with the text focus, the keyboard focus that Tab and the
// arrow keys move (with its stage rectangle) and the tracked button. This
// file keeps them consistent, tells scripts of both models about changes
// ("onKillFocus"/"onSetFocus", the "Selection" listeners, "focusOut" and
// "focusIn", the cancelable focus-change events), builds the tab order
// (explicit tab indexes win over positions), picks arrow-key targets and,
// once Tab has been used in a movie, moves the focus where a press lands.
// The player's keyboard focus object is its hidden pointer 0. Player
// thread only; script runs inside several of these operations, so every
// object is re-checked after a call out.
#pragma once

#include <cstdint>
#include <vector>

#include "player/core/geometry.h"
#include "vm/core/list.h"

class CorePlayer;
class DisplayList;
class SObject;

// Causes of a focus change.
inline constexpr std::int32_t kFocusByMouse = 1;
inline constexpr std::int32_t kFocusByKeyboard = 2;
inline constexpr std::int32_t kFocusByStage = 3;
inline constexpr std::int32_t kFocusByPlatform = 4;
inline constexpr std::int32_t kFocusByButtonPress = 5;
// Arrow directions.
inline constexpr std::int32_t kFocusUp = 0;
inline constexpr std::int32_t kFocusDown = 1;
inline constexpr std::int32_t kFocusRight = 2;
inline constexpr std::int32_t kFocusLeft = 3;
// The key code of Tab in the focus-change event.
inline constexpr std::int32_t kTabKeyCode = 9;

// ---- ordering helpers ----
// The automatic tab-order key of a rectangle (twips): 2 ymin + xmin / 3,
// the division truncated toward zero.
[[nodiscard]] std::int32_t tabOrderKey(const SRECT& bounds);
// b lies in a's band for the direction: the horizontal spans overlap for
// up and down, the vertical ones for right and left (touching edges count).
[[nodiscard]] bool isInDirection(const SRECT& a, std::int32_t direction, const SRECT& b);

struct FocusCandidate {
  SObject* object = nullptr;
  SRECT bounds{kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord};
};
// The better of two candidates for the arrow direction from current: one in
// the band beats one outside it; moving down, the vertical order decides
// between two outside it; else the closer (b on a tie). A missing one
// (null object) loses.
[[nodiscard]] const FocusCandidate& betterFocusCandidate(const SRECT& current, std::int32_t direction,
                                                         const FocusCandidate& a, const FocusCandidate& b);

// ---- what takes part ----
// Whether the object takes the keyboard focus: buttons and editable text
// fields unless tabEnabled is false, sprites only with a tab index or
// tabEnabled true. tabIndexOut (may be null) gets its tab index (-1: none).
[[nodiscard]] bool playerIsTabEnabled(CorePlayer& player, SObject* object, std::int32_t* tabIndexOut);

using TabbableList = zemplar::List<SObject*, zemplar::LIST_GCObjects>;
// Appends the focusable visible objects under parent in display order.
// Once any has a tab index, only objects with one are kept (those collected
// before are dropped). Buttons' children are never visited, containers'
// only while tabChildren holds. Returns the list's length.
std::int32_t collectTabbables(DisplayList& displayList, SObject& parent, bool& tabIndexSeen, TabbableList& out);

// The tab order of a stage: objects with their stage rectangles and keys,
// sorted by key (equal keys keep display order). With tab indexes, the keys
// are the positions 0, 1, ....
struct TabOrder {
  explicit TabOrder(Vxgc::GC* gc) : objects(gc) {}
  TabbableList objects;
  std::vector<SRECT> bounds;
  std::vector<std::int32_t> keys;
  [[nodiscard]] std::uint32_t size() const { return objects.length(); }
};
// False (out empty) when nothing takes the focus.
bool buildTabOrder(DisplayList& displayList, TabOrder& out);
// The nearest focusable object in each direction (up, down, right, left)
// from current (null: from nowhere); out holds four entries, filled in.
void findArrowTargets(DisplayList& displayList, const FocusCandidate* current, FocusCandidate (&out)[4]);
// The focusable object whose stage rectangle matches rect (within the
// rectangle tolerance); false when none does.
bool findTabbableAt(DisplayList& displayList, const SRECT& rect, FocusCandidate& out);

// ---- changing the focus ----
// The cancelable "mouseFocusChange" (kind 1) or "keyFocusChange" (kind 2)
// on the current focus (or the new object's stage); true when a listener
// prevented it, and the caller then refuses the change. Content of the
// older model gets none.
bool dispatchFocusChange(DisplayList& displayList, SObject* newFocus, std::int32_t kind, std::int32_t keyCode);
// Moves m_focusObject to newFocus (null clears it) and tells both script
// models. An "onKillFocus" that removes newFocus, or clears the keyboard
// focus, leaves the focus empty. Nothing when newFocus has it already.
void playerSetFocus(DisplayList& displayList, SObject* newFocus);
// Moves the text focus (carets, whole-text selection) and with alsoFocus the
// focus; true when the on-screen keyboard may be wanted.
bool playerSetTextFocus(DisplayList& displayList, SObject* field, bool alsoFocus);
// Typing changed a text field of the older script model: the "onChanged"
// notice (action kind 19) is queued for the field's timeline when its movie
// is not ActionScript 3 content and the timeline's script object is a text
// field's. True when queued.
bool playerQueueTextChangedNotice(CorePlayer& player, SObject& field);
// The button/text focus from the pointer or keys (pressed: the button is
// down).
void playerSetButtonFocus(DisplayList& displayList, SObject* object, bool pressed, std::int32_t cause, bool redraw);
// The keyboard focus moves to object (null clears it), with the focus.
void playerSetKeyboardFocus(DisplayList& displayList, SObject* object, std::int32_t cause, bool redraw);
// A press and a release of the focused button, then a "click"; false when
// the keyboard focus is no button.
bool playerPressFocusedButton(DisplayList& displayList);
// Tab (backward: Shift+Tab). With wrapOut, moving past either end reports
// 1 (forward) or -1 (backward) and leaves the focus; without it the order
// wraps around.
void playerMoveTabFocus(DisplayList& displayList, bool backward, std::int32_t* wrapOut);
// An arrow key: the nearest focusable object in the direction.
void playerMoveArrowFocus(DisplayList& displayList, std::int32_t direction, std::int32_t keyCode);

// ---- the focus a press moves ----
// A Tab was handled for the stage: keyboard navigation has started in its
// root movie and in the movie of the object Tab focused, so that a press
// there moves the focus (see playerFocusOnPress).
void playerStartTabNavigation(DisplayList& displayList);
// A press (button down, none held on another stage) on object (null: on
// nothing), a text field excepted. Nothing happens unless keyboard
// navigation has started in the movie whose focus rules apply (the root
// movie's; from SWF 10 on the object's own) and, from SWF 9 on, no
// "mouseFocusChange" listener refuses. Then an object that takes the focus
// with every ancestor allowing tabChildren gets the focus, the tab focus
// and the focus rectangle; any other press clears all three. True when the
// focus moved to the object.
bool playerFocusOnPress(DisplayList& displayList, SObject* object);
// The player's keyboard focus object (null when none).
[[nodiscard]] SObject* keyboardFocusObject(CorePlayer& player);
