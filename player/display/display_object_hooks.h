// player/display/display_object_hooks.h: what the display list asks of the
// layers above it about the script side of display objects (the display API
// and the event API implement DisplayObjectHooks and hang it on the player),
// and of text fields (the text engine's field derives from
// DisplayTextField). The defaults describe a player without script display
// objects. Player thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gc/gc_object.h"
#include "player/core/edit_text_table.h"
#include "player/core/geometry.h"

class CorePlayer;
class ScriptThread;
class SObject;
struct GestureEventData;
struct RenderTransform;
struct SpraxKey;
struct TouchEventData;

// The events of the player's input handling that go to script display
// objects; the display API maps each to its interned event type.
enum class InputEvent : std::uint8_t {
  kMouseDown,
  kMouseUp,
  kClick,
  kDoubleClick,
  kMouseMove,
  kMouseOver,
  kMouseOut,
  kRollOver,
  kRollOut,
  kRightMouseDown,
  kRightMouseUp,
  kRightClick,
  kMiddleMouseDown,
  kMiddleMouseUp,
  kMiddleClick,
  kKeyDown,
  kKeyUp,
  kFocusIn,
  kFocusOut,
  kMouseFocusChange,
  kKeyFocusChange,
  kClear,
  kCut,
  kCopy,
  kPaste,
  kSelectAll,
  kTextInput,
  kTouchBegin,
  kTouchMove,
  kTouchEnd,
  kTouchTap,
  kTouchOver,
  kTouchOut,
  kTouchRollOver,
  kTouchRollOut,
};
inline constexpr std::int32_t kInputEventCount = std::int32_t(InputEvent::kTouchRollOut) + 1;
// The event type's name ("mouseDown", ...).
[[nodiscard]] const char* inputEventName(InputEvent event);

class DisplayObjectHooks {
 public:
  virtual ~DisplayObjectHooks() = default;
  // The display object drops its reference to its SObject.
  virtual void forgetSObject(Vxgc::RCObject* displayObject) {}
  // The object is destroyed outright (not swept): the script core's queues
  // of constructions and frame scripts no longer name it.
  virtual void nodeDestroyed(SObject& object) {}
  // Dispatches a plain event ("added", "removed", ...) to the display object.
  virtual void dispatchEvent(Vxgc::RCObject* displayObject, const char* type, bool bubbles) {}
  // Dispatches the event to the object's display object and to those of its
  // whole subtree ("addedToStage", "removedFromStage").
  virtual void dispatchToSubtree(SObject& object, const char* type) {}
  [[nodiscard]] virtual bool isOnStage(Vxgc::RCObject* displayObject) { return false; }
  // The display object learns that it left the display tree.
  virtual void leftTree(Vxgc::RCObject* displayObject) {}
  // The timeline removes the object: the property its parent's display
  // object holds under the object's name is cleared.
  virtual void clearTimelineReference(SObject& object) {}
  // The subtree holds a display object that must outlive its removal (in a
  // pending state or marked to stay).
  [[nodiscard]] virtual bool mustOutliveRemoval(SObject& object) { return false; }
  // A timeline removal left the object alive outside every tree (a native
  // still uses a node of its subtree): it is kept as a node script removed
  // is, and destroyed at the latest with the player.
  virtual void keptOutsideTree(SObject& object) {}
  // The script core constructs or binds the display object of an object
  // placed by an ActionScript 3 movie.
  virtual void constructDisplayObject(SObject& object) {}
  // Raises the unload clip event on an older-model clip's timeline and
  // queues the timeline on the player's action lists; true when a handler
  // was found (the clip then stays until it has run).
  virtual bool raiseUnload(ScriptThread& timeline) { return false; }
  // The object's "enabled" property (buttons and clips acting as buttons).
  [[nodiscard]] virtual bool isEnabled(SObject& object) { return true; }
  // A clip acting as a button tracks as a menu (its trackAsMenu property).
  // The default reads an older-model object's property (SObject::trackAsMenu).
  [[nodiscard]] virtual bool tracksAsMenu(SObject& object);
  // The script display object of an ActionScript 3 button shows the state's
  // child: 1 up, 2 over, 3 down (4 shows over).
  virtual void showButtonState(SObject& object, std::int32_t state) {}

  // Bits of a display object's interaction flags that hit tests read.
  static constexpr std::uint32_t kMouseEnabled = 0x1;
  static constexpr std::uint32_t kMouseChildren = 0x2;
  // The interaction flags of the object's display object (kMouseEnabled,
  // kMouseChildren, ...). An object without a display object answers both
  // bits set, as a new display object has them.
  [[nodiscard]] virtual std::uint32_t interactionFlags(SObject& object) { return kMouseEnabled | kMouseChildren; }
  // The object of the display object's hit-area sprite (a clip's hitArea);
  // null when it names none.
  [[nodiscard]] virtual SObject* hitAreaObject(SObject& object) { return nullptr; }
  // The object of an ActionScript 3 button's state: 1 up, 2 over, 3 down,
  // 4 hit test; null when the button has none.
  [[nodiscard]] virtual SObject* buttonStateObject(SObject& button, std::int32_t state) { return nullptr; }
  // A sprite's display object is a Sprite with its buttonMode on.
  [[nodiscard]] virtual bool spriteButtonMode(SObject& object) { return false; }
  // The object's display object is a SimpleButton.
  [[nodiscard]] virtual bool isSimpleButton(SObject& object) { return false; }

  // ---- input of script display objects (the player's mouse, key and
  // focus handling; defaults: no script display objects, nothing sent) ----
  // The node whose display object takes the mouse for the node a hit test
  // found: the nearest interactive one at or above it; null when none.
  [[nodiscard]] virtual SObject* mouseTargetOf(SObject& hit) { return &hit; }
  // Mouse events: the point is in stage twips, related may be null. True
  // when a listener prevented the default.
  virtual bool dispatchMouseEvent(Vxgc::RCObject* displayObject, InputEvent type, bool bubbles, bool cancelable,
                                  std::int32_t x, std::int32_t y, Vxgc::RCObject* related, std::int32_t clickCount) {
    return false;
  }
  // The interactive display object's doubleClickEnabled.
  [[nodiscard]] virtual bool doubleClickEnabled(Vxgc::RCObject* displayObject) { return false; }
  // "keyDown" and "keyUp"; dispatched is set when the event went out.
  virtual bool dispatchKeyboardEvent(Vxgc::RCObject* displayObject, InputEvent type, bool bubbles, bool cancelable,
                                     std::int32_t charCode, std::int32_t keyCode, std::int32_t keyLocation,
                                     bool* dispatched) {
    return false;
  }
  // Focus events (focusIn, focusOut, the two focus-change events).
  virtual bool dispatchFocusEvent(Vxgc::RCObject* displayObject, InputEvent type, bool bubbles, bool cancelable,
                                  Vxgc::RCObject* related, std::int32_t keyCode) {
    return false;
  }
  // A plain bubbling, cancelable event (the edit commands).
  virtual bool dispatchCommandEvent(Vxgc::RCObject* displayObject, InputEvent type) { return false; }
  // "textInput" of one typed character (UTF-16 code unit).
  virtual bool dispatchTextInput(Vxgc::RCObject* displayObject, std::uint32_t character, const SpraxKey& key) {
    return false;
  }
  // "textInput" (bubbling, cancelable) of a text that no single key typed
  // (a paste, a confirmed composition); true when a listener prevented it.
  virtual bool dispatchTextInputText(Vxgc::RCObject* displayObject, const char16_t* text, std::int32_t length) {
    return false;
  }
  // The text field's display object announces a change of its text.
  virtual void dispatchTextFieldChange(Vxgc::RCObject* displayObject) {}
  // A "link" text event (bubbling, not cancellable) carrying text, from a
  // text field's "event:" link.
  virtual void dispatchLinkEvent(Vxgc::RCObject* displayObject, const char16_t* text, std::int32_t length) {}
  // A touch event (not cancelable) from the touch record (stage twips),
  // with the related display object (may be null); dispatched (may be null)
  // is set when the event went out. True when a listener prevented the
  // default.
  virtual bool dispatchTouchEvent(Vxgc::RCObject* displayObject, InputEvent type, bool bubbles,
                                  Vxgc::RCObject* related, const TouchEventData& touch, bool* dispatched) {
    return false;
  }
  // The gesture step's events (bubbling, not cancelable); dispatched is set
  // when one went out. True when a listener prevented a default.
  virtual bool dispatchGestureEvent(Vxgc::RCObject* displayObject, const GestureEventData& gesture,
                                    bool* dispatched) {
    return false;
  }
  // "orientationChanging" (cancelable) or "orientationChange" to the
  // stage's display object with the orientation names before and after;
  // true when a listener prevented the default.
  virtual bool dispatchOrientationEvent(Vxgc::RCObject* stage, bool changing, const char* before, const char* after) {
    return false;
  }
  // The interactive object takes the composed text of an input method.
  virtual void imeConfirmComposition(Vxgc::RCObject* displayObject, const char16_t* text, std::int32_t length,
                                     bool confirm) {}
  // The display object is a TextLine (it takes focus on its own terms).
  [[nodiscard]] virtual bool isTextLine(Vxgc::RCObject* displayObject) { return false; }
  // The stage's display object for the node's display object; null.
  [[nodiscard]] virtual Vxgc::RCObject* stageOf(Vxgc::RCObject* displayObject) { return nullptr; }
  // The object's tabEnabled / tabChildren property, when its display object
  // has set it; otherwise fallback. The default reads the property of an
  // older-model object (SObject::getBooleanProperty).
  [[nodiscard]] virtual bool booleanProperty(SObject& object, const char* name, bool fallback);
  // The number of touch event types and of gesture event types the display
  // object has listeners for, added to touches and gestures.
  virtual void addListenerTypeCounts(Vxgc::RCObject* displayObject, std::int32_t& touches, std::int32_t& gestures) {}
};

// The player's hooks, or the empty defaults.
[[nodiscard]] DisplayObjectHooks& displayObjectHooks(CorePlayer& player);

// The text focus of a field its timeline removed: the display list keeps
// it so that the field the timeline places again for the same character
// and variable takes the focus back with its selection and scroll.
struct SavedTextFocus {
  bool valid = false;
  const void* character = nullptr;  // the removed field's character (compared only)
  std::string variable;
  std::int32_t selBegin = 0, selEnd = 0;
  bool dragging = false;
  std::int32_t scrollH = 0, scrollV = 0;
};

// An edit-text engine attached to a display object (collected).
class DisplayTextField : public Vxgc::GCFinalizedObject, public BoundTextField {
 public:
  // The object changed (bits of SObject::invalidate): the field checks
  // whether its text scrolled; textChanged (may be null) says whether the
  // text itself changed.
  virtual void checkScrollChanged(std::uint32_t bits, bool* textChanged) = 0;
  // Drops the platform's cached drawing of the text.
  virtual void dropDeviceTextCache() = 0;
  // The field forgets the display object it belongs to.
  virtual void detachObject() = 0;
  // The field's bounds in its object's space after automatic sizing (twips).
  virtual void getAutoSizedBounds(SRECT& out) = 0;
  // Sets the field's rectangle (twips); true when it changed (the field is
  // then marked resized).
  virtual bool setBounds(const SRECT& bounds) = 0;
  // The update pass has brought the field's object up to date.
  virtual void clearUpdateState() = 0;
  // Everything the field paints is inside its object's drawing (the edges
  // bound every pixel it touches): no canvas of its own, no text the
  // platform draws onto the stage.
  [[nodiscard]] virtual bool paintsOnlyItsDrawing() const { return false; }
  // What the stage's render last painted of the field: the bounds of its
  // drawing's edges (supersampled device units; empty when it painted
  // nothing) under the matrix it was built for. Valid only while
  // stageInkKnown; a change of the text alone repaints this area and the
  // new drawing's instead of the whole field.
  SRECT stageInk{};
  MATRIX stageInkMatrix{};
  bool stageInkKnown = false;
  // Builds the cached drawing of the field's object for a render pass under
  // t: its edges and colours go to the object's lists, which are empty when
  // this is called. The default draws nothing.
  virtual void buildDrawing(SObject& object, const RenderTransform& t) {}
  // The field is bound to a variable (a non-empty variable name): the
  // player's variable table lists it.
  [[nodiscard]] virtual bool hasVariableName() const = 0;
  // Removes the field from the player's table of bound text fields.
  virtual void removeFromVariableTable() = 0;
  // A bound field takes its text from its variable again (after a seek
  // rebuilt the frame that placed it).
  virtual void refreshFromVariable() {}
  // The field's variable was deleted: the field shows no text.
  virtual void variableDeleted() {}
  // A bound field writes its text to its variable (after typing changed it);
  // the field keeps its own text.
  virtual void updateVariable() {}

  // ---- editing, selection and focus (the text engine; the defaults
  // describe a field that takes no input) ----
  // Edit flags: kNoMouseEvents hides the field from mouse events;
  // kNotTabbable keeps it out of tab order.
  static constexpr std::uint32_t kNotTabbable = 0x8;
  static constexpr std::uint32_t kNoMouseEvents = 0x400;
  [[nodiscard]] virtual std::uint32_t editFlags() const { return 0; }
  // The field takes typed input (not read-only).
  [[nodiscard]] virtual bool acceptsInput() const { return false; }
  // The field keeps the text focus when the pointer presses elsewhere.
  [[nodiscard]] virtual bool keepsFocusOnOutsideClick() const { return false; }
  // The pointer at a point of the field's own space (twips), pressed or
  // not, with the platform's click count: true when the field took it (a
  // selection drag, a click on a link). Fields take none by default.
  virtual bool takePointer(const SPOINT& local, bool down, std::int32_t clickCount) { return false; }
  // A link lies under the point of the field's own space (twips).
  [[nodiscard]] virtual bool hasLinkAt(const SPOINT& local) { return false; }
  // The field styles its links after the pointer (it has a style sheet):
  // every pointer move, press and release reaches it through pointerMoved
  // at the point of its own space (twips), with the player's button state.
  [[nodiscard]] virtual bool followsPointer() const { return false; }
  virtual void pointerMoved(const SPOINT& local, bool buttonDown) {}
  // Every player tick for the focused field (scrolling while a selection
  // is dragged outside the text).
  virtual void pointerTick() {}
  // Edit flag of a field whose text cannot be selected.
  static constexpr std::uint32_t kNoSelect = 0x1000;
  // The text as the field exports it (HTML form), UTF-8; false: no text.
  virtual bool getHtmlText(std::string& out) { return false; }
  // A field with edit flag 0x400 takes part in text snapshots (from content
  // version 10): its text, lines separated by CR, goes to out and the
  // answer is true; false for any other field.
  virtual bool getSnapshotText(std::u16string& out) const { return false; }
  // Offers a key press; true when the field took it.
  virtual bool handleKeyPress(const SpraxKey& key) { return false; }
  // Inserts text as if typed (a confirmed composition).
  virtual void insertTypedText(const char16_t* text, std::int32_t length) {}
  // Shows or hides the caret (the field gains or loses the text focus).
  virtual void showCaret(bool show) {}
  // Selects the whole text; with restoreSaved, the selection saved when the
  // field lost the focus instead, the whole text when none was saved.
  virtual void selectAll(bool restoreSaved) {}
  // The bound variable's name (empty: none).
  [[nodiscard]] virtual std::string variableName() const { return std::string(); }
  // The field is being edited (its edit flag).
  [[nodiscard]] virtual bool isEditing() const { return false; }
  // Whether the clipboard commands apply now (a context menu's items).
  [[nodiscard]] virtual bool canCut() const { return false; }
  [[nodiscard]] virtual bool canCopy() const { return false; }
  [[nodiscard]] virtual bool canPaste() const { return false; }
  [[nodiscard]] virtual bool canClear() const { return false; }
  // The four words that place the platform's on-screen keyboard input for
  // the field.
  virtual void inputAreaRecord(std::int32_t out[4]) const {}
  // The caret and selection rectangle in the field's object space (twips);
  // false when it shows none.
  virtual bool caretRect(SRECT& out) const { return false; }
  // Content a Loader that is a child of the field's object finished
  // initialising (the Loader's node and name, the content's size in
  // pixels): an inline image the field shows through that Loader takes
  // its size. False when the field has no such image.
  // The field, holding the text focus, leaves its display list: fills the
  // record (all but the character) when the field is bound to a variable.
  virtual bool saveTextFocus(SavedTextFocus& out) const { return false; }
  virtual bool imageContentLoaded(SObject* loader, std::string_view name, std::int32_t width,
                                  std::int32_t height) {
    return false;
  }
};

// Typing changed a bound field: its variable on the parent timeline takes the
// text, then "<variable>_changed" answers it: a frame of that label has its
// actions queued, otherwise the parent's function of that name is called.
// Nothing for a field without a variable.
void announceBoundVariable(CorePlayer& player, SObject& text, DisplayTextField& field);

// Makes the text engine of a DefineEditText object when the display list
// places it (the text layer installs one as CorePlayer::m_textFieldFactory);
// the field is attached to the object. Null: no engine.
class TextFieldFactory {
 public:
  virtual ~TextFieldFactory() = default;
  virtual DisplayTextField* createTextField(SObject& object) = 0;
};
