// api/desktop/platform_icon.h: the platform icon objects the natives of the
// dock, tray and window icons forward to. This platform has none; another
// platform (or a test) implements these interfaces.
//
// A surface list is a block of pointer words, each a BitmapDataSurface,
// ended by a null word, allocated with Vxgc::systemAlloc. A list given to
// setBitmaps belongs to the platform icon from then on; a list returned by
// getBitmaps belongs to the caller, which frees it with Vxgc::systemFree.
// The list holds no references of its surfaces: they are alive during the
// call, and a platform icon that keeps them takes references of its own.
#pragma once

#include <cstdint>

class BitmapDataSurface;
class Menu;

namespace zemplar {

class String;

class PlatformIcon {
 public:
  virtual ~PlatformIcon() = default;
  // The list may be null (a window icon hands no surfaces).
  virtual void setBitmaps(BitmapDataSurface** list) = 0;
  // Null or a list as above.
  virtual BitmapDataSurface** getBitmaps() = 0;
  virtual std::int32_t getHeight() = 0;
  virtual std::int32_t getWidth() = 0;
};

class PlatformDockIcon : public PlatformIcon {
 public:
  // The core menu, or null for none.
  virtual void setMenu(Menu* menu) = 0;
  virtual void bounce(bool critical) = 0;
};

class PlatformSystemTrayIcon : public PlatformIcon {
 public:
  virtual void setTooltip(String* tooltip) = 0;
  virtual void setMenu(Menu* menu) = 0;
};

class PlatformWindowIcon : public PlatformIcon {};

}  // namespace zemplar
