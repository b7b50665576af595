// player/core/platform_screens.cpp: the main screen as screens.
#include "player/core/platform_screens.h"

#include "gc/system_alloc.h"

namespace {

// Answers the player's screen questions from the host's main screen, read again on each call.
// newScreen makes one screen object, listOf puts it in a list ended by null, and the rectangle
// query is turned into host coordinates before it is compared.
float screenTopOf(const HostScreen& main) { return main.bounds.y + main.bounds.height; }

}  // namespace

coreplayer::Screen* PlatformScreenManager::newScreen(const HostScreen& screen) const {
  if (m_gc == nullptr) return nullptr;
  // The main screen's height flips every screen's rectangles.
  const float top = screenTopOf(HostScreen::mainScreen());
  return new (m_gc) PlatformScreen(screenRectFromHost(screen.bounds, top), screenRectFromHost(screen.applicationFrame, top));
}

// The block holds count + 1 pointers: two with the main screen, or just the ending null without
// it. With no collector the first entry is null too, which reads as an empty list.
ScreenList PlatformScreenManager::listOf(bool withMainScreen) const {
  const std::size_t count = withMainScreen ? 1 : 0;
  auto list = static_cast<ScreenList>(Vxgc::systemAlloc((count + 1) * sizeof(coreplayer::Screen*), Vxgc::kZero));
  if (withMainScreen) list[0] = newScreen(HostScreen::mainScreen());
  list[count] = nullptr;
  return list;
}

ScreenList PlatformScreenManager::getScreens(zemplar::Toplevel*) { return listOf(true); }

coreplayer::Screen* PlatformScreenManager::getMainScreen(zemplar::Toplevel*) {
  return newScreen(HostScreen::mainScreen());
}

// Edges that only touch do not meet: against a main screen at x 0 with width 320, a query starting
// at x 320 fails 320 < 320 and gets the empty list.
ScreenList PlatformScreenManager::getScreensForRectangle(const SRECT& rect, zemplar::Toplevel*) {
  const HostScreen main = HostScreen::mainScreen();
  const HostRect query = hostRectFromScreen(rect, screenTopOf(main));
  const HostRect& b = main.bounds;
  // Rectangles meet when they overlap with a positive area.
  const bool meets = query.width > 0 && query.height > 0 && query.x < b.x + b.width && b.x < query.x + query.width &&
                     query.y < b.y + b.height && b.y < query.y + query.height;
  return listOf(meets);
}
