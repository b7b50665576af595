// player/core/player_view.h: coreplayer::View, which joins one display list of
// a player to one platform view through its client. This file holds the view
// object and its output side (player_view.cpp): the display context it owns
// (made by the client, recreated when its surface becomes unusable or cannot
// take the view's size), the rendering of the display list's dirty regions
// into it (or, without a context, the client's bitmap presentation), flushing
// dirty regions without rendering, canvases for bitmap work and the cursor
// kind. The pointer and keyboard input of the view join it elsewhere. A
// reference-counted object of the player's collector; the player pointer it
// keeps is cleared when the player goes first. Player thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "player/core/geometry.h"
#include "player/core/view_client.h"

class CoreDisplayList;
class CorePlayer;
struct GestureEventData;
struct SpraxKey;
struct TouchEventData;

namespace coreplayer {

class Window;

// Cursor kinds.
enum CursorKind : std::int32_t { kCursorHidden = 0, kCursorArrow = 1, kCursorHand = 2, kCursorStageDrag = 3, kCursorText = 4 };

class View : public Vxgc::RCObject {
 public:
  // The display list's text cursor states (set by its button tracking).
  static constexpr std::int32_t kTextCursorLink = 1;
  static constexpr std::int32_t kTextCursorSelectable = 2;

  // An empty client, cursor 1, an empty view rectangle. The display list's
  // view becomes this one.
  View(CorePlayer* player, CoreDisplayList* displayList);
  // Releases the display context, deletes the client.
  ~View() override;

  // Deletes the current client and takes this one (owned from now on).
  void setClient(ViewClient* client);
  [[nodiscard]] ViewClient* client() const { return m_client; }
  [[nodiscard]] CorePlayer* player() const { return m_player; }
  [[nodiscard]] CoreDisplayList* displayList() const { return m_displayList.get(); }
  // Called by the display list when it goes first: the view then renders
  // nothing and its display context is deleted.
  void forgetDisplayList();
  [[nodiscard]] DisplayContext* displayContext() const { return m_displayContext; }
  [[nodiscard]] Window* window() const { return m_window; }
  void setWindow(Window* window) { m_window = window; }

  // ---- rendering ----
  // The display list brings itself up to date, then the view renders.
  void updateAndRender();
  // Renders what is dirty (nothing while the player suppresses rendering or
  // the client skips); returns the client's prepareRender answer.
  bool render();
  // Renders the area (stage pixels; null: the whole surface); true when
  // anything was drawn.
  bool renderRect(const SRECT* rect, bool forceFull);
  // Makes sure a usable context of the view's size exists; false when
  // rendering cannot go on.
  bool prepareDisplayContext(bool invalidate);
  // A new context for the bounds from the client: hardware first where the
  // render mode and full screen allow it, only software with the setting
  // "safefullscreen". Null when the bounds are empty or every kind fails.
  [[nodiscard]] DisplayContext* createDisplayContext(const SRECT& bounds);
  void releaseDisplayContext();
  // Hands the dirty rectangles to the client without rendering.
  void flushDirty();
  // From the display context; without one only with flags bit 0x100, from
  // the client; else null.
  [[nodiscard]] Canvas* createCanvas(std::int32_t width, std::int32_t height, std::int32_t format,
                                     std::uint32_t flags);
  // Recomputes, stores and returns the cursor kind.
  std::int32_t updateCursor();
  [[nodiscard]] std::int32_t cursorKind() const { return m_cursorKind; }
  void getViewRect(SRECT& out) const { out = m_viewRect; }
  void setViewRect(const SRECT& rect) { m_viewRect = rect; }
  // The negation of "safefullscreen" when the last context was made.
  [[nodiscard]] bool safeFullScreenOff() const { return m_safeFullScreenOff; }

  // ---- pointers (player_view_pointer.cpp) ----
  // The platform's pointer entries; x and y are twips of the display list
  // (the platform converts its positions). Each answers whether anything
  // reacted. Script-visible input needs the player's input conditions
  // (CorePlayer::acceptsScriptInput).
  // A move to the last pointer position does nothing unless forced. While
  // the stage pans, moves scroll it within its bounds instead of tracking
  // buttons.
  bool onMouseMove(std::int32_t x, std::int32_t y, bool force);
  // A press outside every tracked object, with the stage larger than the
  // view, starts a stage pan.
  bool onMouseDown(std::int32_t x, std::int32_t y, std::int32_t clickCount);
  // A release without a press in this player only clears the button-held
  // flag of the globals.
  bool onMouseUp(std::int32_t x, std::int32_t y, std::int32_t clickCount);
  // One touch phase (position in twips of the display list); nothing
  // without touch listeners on the stage. Answers whether an event went out.
  bool onTouch(const TouchEventData& touch);
  // One gesture step; nothing without gesture listeners on the stage.
  bool onGesture(const GestureEventData& gesture);
  // The device turns (orientation names, "default", "rotatedLeft", ...):
  // "orientationChanging" (cancelable; answers whether a listener prevented
  // the turn) and then "orientationChange" to the stage's script object.
  // False without one.
  bool onOrientationChanging(const char* before, const char* after);
  void onOrientationChange(const char* before, const char* after);
  // Button and focus tracking at the point; also run by the frame step
  // while the button is held. True when a button or the focus changed.
  bool updateMouse(const SPOINT& point, bool down, std::int32_t clickCount, bool render);

  // ---- keys (player_view_keys.cpp) ----
  // The three entries of every platform key, in order: down, press, up.
  // Down and up are virtual (a platform view may watch them). Each returns
  // false and changes nothing script-visible while the player is paused or
  // blocks input (down and up also on corrupt content, or when the entry
  // guard refuses). suppressOut (may be null) receives whether a listener
  // prevented "keyDown", which drops the next press unless it is forced.
  virtual bool onKeyDown(const SpraxKey& key, bool* suppressOut = nullptr);
  // force passes a press that a prevented key down would drop (the edit
  // commands). wrapOut (may be null) gets 1 or -1 when Tab moved past the
  // end of the tab order (without it the order wraps), else 0.
  bool onKeyPress(const SpraxKey& key, bool force, std::int32_t* wrapOut = nullptr);
  // A release without a press is ignored for SWF 8 and later content.
  virtual bool onKeyUp(const SpraxKey& key);
  // Ends an input-method composition, unless the text engine is busy or the
  // platform keeps it; the platform confirms it, else the view does.
  void endComposition(bool confirm);
  // The composed text goes to the text focus (or the focused object), then
  // the composition and its clauses are dropped.
  void confirmComposition(bool confirm);
  // The composition text (UTF-16), made empty on first use.
  [[nodiscard]] std::u16string& getCompositionString();
  [[nodiscard]] std::vector<std::int32_t>& getCompositionClauses() { return m_compositionClauses; }

  // Key state between the entries.
  bool m_suppressNextPress = false;
  std::int32_t m_keyDownCount = 0;      // may fall below 0 for SWF 7 content
  std::int32_t m_lastKeyLocation = 0;   // of the last key pressed
  bool m_compositionBusy = false;       // the text engine is calling script

  // ---- input-method composition, as the display and event classes use it ----
  // The script object that takes the composition (the input-method client
  // an "imeStartComposition" listener supplied), or null.
  [[nodiscard]] Vxgc::RCObject* imeClient() const { return m_imeClient.get(); }
  void setImeClient(Vxgc::RCObject* client) { m_imeClient = client; }
  // True only while "imeStartComposition" is dispatched.
  bool m_imeStartDispatching = false;
  [[nodiscard]] bool isCompositionActive() { return m_client->isCompositionActive(); }
  std::int32_t setCompositionActive(bool active) { return m_client->setCompositionActive(active); }

  // ---- forwarders to the client ----
  [[nodiscard]] bool isFullScreen() { return m_client->isFullScreen(); }
  void setFullScreen(bool fullScreen, bool interactive) { m_client->setFullScreen(fullScreen, interactive); }
  [[nodiscard]] bool isFullScreenInteractive() { return m_client->isFullScreenInteractive(); }
  void getContentSize(SRECT& out) { m_client->getContentSize(out); }
  [[nodiscard]] bool usesFixedStageRect() { return m_client->usesFixedStageRect(); }
  std::int32_t setRenderingActive(bool active) { return m_client->setRenderingActive(active); }

 private:
  void attachDisplayContext();
  // The pan step to the point: the stage-drag area moves by the pointer's
  // motion, kept inside the stage; the point becomes the anchor.
  void panStage(const SPOINT& point);
  // The stage-drag area while the stage is larger than the view (the view
  // at the stage's origin until panned), else empty.
  void refreshStageDragArea();
  // The size to render at: the bounds, or the main screen in full screen.
  void sizeToUse(const SRECT& bounds, std::int32_t& width, std::int32_t& height);

  Vxgc::WriteBarrierRC<Vxgc::RCObject> m_imeClient;
  CorePlayer* m_player;  // not counted; cleared by the player when it goes
  Vxgc::WriteBarrier<CoreDisplayList> m_displayList;
  DisplayContext* m_displayContext = nullptr;  // owned
  ViewClient* m_client;                        // owned
  Window* m_window = nullptr;
  std::int32_t m_cursorKind = kCursorArrow;
  SRECT m_viewRect = {0, 0, 0, 0};
  bool m_safeFullScreenOff = true;
  std::unique_ptr<std::u16string> m_compositionString;  // null: no composition
  std::vector<std::int32_t> m_compositionClauses;
};

}  // namespace coreplayer
