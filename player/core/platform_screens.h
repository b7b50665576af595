// player/core/platform_screens.h: the device's one screen as the player
// asks for it, from the host's screen configuration. Every answer is
// computed afresh from the host's main screen (its bounds, and its
// application frame: the screen less the status bar), made as new screens
// in the given collector; nothing is cached, so a
// rotation or a status-bar change shows only in screens asked for afterwards.
// Colour depth is always 32. Main thread only.
#pragma once
#include "platform/host/host_screen.h"
#include "player/core/screen_manager.h"

class PlatformScreen final : public coreplayer::Screen {
 public:
  PlatformScreen(const SRECT& bounds, const SRECT& visibleBounds) : m_bounds(bounds), m_visibleBounds(visibleBounds) {}
  SRECT getBounds() override { return m_bounds; }
  SRECT getVisibleBounds() override { return m_visibleBounds; }
  std::int32_t getColorDepth() override { return m_colorDepth; }

 private:
  SRECT m_bounds;
  SRECT m_visibleBounds;
  std::int32_t m_colorDepth = 32;
};

class PlatformScreenManager final : public ScreenManager {
 public:
  // Screens are made in gc (the player's).
  explicit PlatformScreenManager(Vxgc::GC* gc) : m_gc(gc) {}

  ScreenList getScreens(zemplar::Toplevel* toplevel) override;
  coreplayer::Screen* getMainScreen(zemplar::Toplevel* toplevel) override;
  ScreenList getScreensForRectangle(const SRECT& rect, zemplar::Toplevel* toplevel) override;

 private:
  [[nodiscard]] coreplayer::Screen* newScreen(const HostScreen& screen) const;
  [[nodiscard]] ScreenList listOf(bool withMainScreen) const;

  Vxgc::GC* m_gc;
};
