// platform/ios/player/zr_window.h: ZRWindow, the player's one window on this
// platform: the application window with the stage view in it. It answers the
// bounds from the main screen's application frame, activates by making the
// application window key and visible, and closes in two steps: a close
// request marks the window pending and leaves the work to a later turn of
// the run loop (outside any script), where "closing" and then "close" go to
// the script window object. Most other window operations of a desktop
// system answer constants here. A reference-counted object of the player's
// collector; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "player/core/player_window.h"

class RunLoop;
class ZRPlayer;
class ZRStageViewLink;

class ZRWindow final : public coreplayer::Window {
 public:
  // runLoop takes the deferred close (null: closes run at once).
  ZRWindow(ZRPlayer* player, coreplayer::View* view, RunLoop* runLoop);
  ~ZRWindow() override;

  // ---- coreplayer::Window ----
  // Marks the window pending and runs the close on a later turn (at once
  // during the system's exit sequence); nothing once pending or closed.
  void close() override;
  void activateAndShow() override;
  bool isKeyWindow() override;
  void bringToFront() override {}
  // (0, w, 0, h) with the application frame's size truncated.
  void getBounds(SRECT& out) override;
  // The window's size is the screen's: nothing changes.
  void setBounds(const SRECT&) override {}
  // platformView is the ZRStageViewLink of the stage view; the window makes
  // the view's client for it (the one client the view keeps).
  void attachStageView(void* platformView) override;
  void notifyActivation(bool, bool) override {}

  // ---- the platform's window operations ----
  // Copies the options; the stage view attached before keeps its client.
  void initialise(const coreplayer::WindowInitOptions& options);
  [[nodiscard]] static const char* title() { return "NULL"; }
  static void minimumSize(double& width, double& height) { width = height = 0.0; }
  static void maximumSize(double& width, double& height) {
    width = 320.0;
    height = 480.0;
  }
  [[nodiscard]] bool isClosed() const { return m_closed; }
  [[nodiscard]] bool isClosePending() const { return m_closePending; }
  // "closing" (cancelable) to the script window object: whether nobody
  // prevented it; true without a script object.
  bool mayClose();
  // The window has closed: "close" to the script window object, the close
  // callback, a collection.
  void closed();
  // Opens the URL (UTF-8) as the player's root movie and clears the
  // player's automatic-quality flag. Nothing once the player is gone.
  void load(const char* url);
  void lockVisibility(bool locked) { m_visibilityLocked = locked; }
  void show();
  void hide();
  [[nodiscard]] bool isVisible() const { return m_visible; }
  void setCloseCallback(std::function<void(ZRWindow&)> callback) { m_closeCallback = std::move(callback); }
  // The application delegate runs its exit sequence: closes run at once.
  void setInSystemInitiatedExitSequence(bool inExit) { m_inSystemExit = inExit; }
  [[nodiscard]] ZRStageViewLink* stageView() const { return m_stageView; }

  // The deferred close: outlives the window in the run loop's queue; the
  // window clears the back pointer when it goes, so a late close does nothing.
  struct IdleClose {
    ZRWindow* window;
    void close();
  };

 private:
  // Dispatches a plain event of the type to the script window object; true
  // when a listener prevented it.
  bool dispatchToScript(const char* type, bool cancelable);
  void setVisible(bool visible) { m_visible = visible; }

  RunLoop* m_runLoop;
  ZRStageViewLink* m_stageView = nullptr;
  bool m_closed = false;
  bool m_closePending = false;
  std::shared_ptr<IdleClose> m_idleClose;
  bool m_visibilityLocked = false;
  bool m_visible = false;
  bool m_inSystemExit = false;
  std::function<void(ZRWindow&)> m_closeCallback;
};
