// player/display/display_object_hooks.h: what the display list asks of the
// layers above it about the script side of display objects (the display API
// and the event API implement DisplayObjectHooks and hang it on the player),
// and of text fields (the text engine's field derives from
// DisplayTextField). The defaults describe a player without script display
// objects. Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "player/core/geometry.h"

class CorePlayer;
class ScriptThread;
class SObject;

class DisplayObjectHooks {
 public:
  virtual ~DisplayObjectHooks() = default;
  // The display object drops its reference to its SObject.
  virtual void forgetSObject(Vxgc::RCObject* displayObject) {}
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
  [[nodiscard]] virtual bool tracksAsMenu(SObject& object) { return false; }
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
};

// The player's hooks, or the empty defaults.
[[nodiscard]] DisplayObjectHooks& displayObjectHooks(CorePlayer& player);

// An edit-text engine attached to a display object (collected).
class DisplayTextField : public Vxgc::GCFinalizedObject {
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
  // The field is bound to a variable (a non-empty variable name): the
  // player's variable table lists it.
  [[nodiscard]] virtual bool hasVariableName() const = 0;
  // Removes the field from the player's table of bound text fields.
  virtual void removeFromVariableTable() = 0;
  // A bound field takes its text from its variable again (after a seek
  // rebuilt the frame that placed it).
  virtual void refreshFromVariable() {}
};
