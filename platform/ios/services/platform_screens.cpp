// platform/ios/services/platform_screens.cpp: the main screen as screens.
#include "platform/ios/services/platform_screens.h"

#include <memory>

#include "gc/system_alloc.h"
#include "platform/ios/app/runtime.h"

namespace {

// Presents the host's main screen to the player as its only screen. Each query reads the host
// screen anew, flips its bounds and application frame by the main screen's height, and wraps them
// in a new collected Screen object. Lists are zeroed system memory ended by a null pointer, so a
// query that matches nothing still gets a list, holding just the terminator.
float screenTopOf(const HostScreen& main) { return main.bounds.y + main.bounds.height; }

// The runtime deletes the manager with itself.
struct OwnedScreenManager final : runtime::Deleteable {
  explicit OwnedScreenManager(PlatformScreenManager* manager) : manager(manager) {}
  std::unique_ptr<PlatformScreenManager> manager;
};

}  // namespace

PlatformScreenManager* PlatformScreenManager::create() {
  runtime::Runtime* rt = runtime::Runtime::getInstance();
  auto* manager = new PlatformScreenManager(rt->collector());
  // The pointer is dropped on purpose: the wrapper belongs to the runtime, and callers only borrow
  // the manager.
  static_cast<void>(new OwnedScreenManager(manager));
  return manager;
}

coreplayer::Screen* PlatformScreenManager::newScreen(const HostScreen& screen) const {
  // Without a collector there is nowhere to allocate a screen, and a list whose first entry is
  // this null reads as empty.
  if (m_gc == nullptr) return nullptr;
  // The main screen's height flips every screen's rectangles.
  const float top = screenTopOf(HostScreen::mainScreen());
  return new (m_gc) PlatformScreen(screenRectFromHost(screen.bounds, top), screenRectFromHost(screen.applicationFrame, top));
}

ScreenList PlatformScreenManager::listOf(bool withMainScreen) const {
  // One slot more than the screens: two slots with the main screen, one without.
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

ScreenList PlatformScreenManager::getScreensForRectangle(const SRECT& rect, zemplar::Toplevel*) {
  const HostScreen main = HostScreen::mainScreen();
  const HostRect query = hostRectFromScreen(rect, screenTopOf(main));
  // Both rectangles are now in host coordinates. The comparisons are strict, so on a screen
  // spanning x 0 to 320 a query starting at x 320 only touches the edge and does not match.
  const HostRect& b = main.bounds;
  // Rectangles meet when they overlap with a positive area.
  const bool meets = query.width > 0 && query.height > 0 && query.x < b.x + b.width && b.x < query.x + query.width &&
                     query.y < b.y + b.height && b.y < query.y + query.height;
  return listOf(meets);
}
