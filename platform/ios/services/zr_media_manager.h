// platform/ios/services/zr_media_manager.h: saving a bitmap's pixels into the
// photo library. PlatformMediaManagerOperation copies the locked canvas into
// an image (refusing at once when the host has too little free memory for
// the copy) and hands it to the library with an ImageSaveRequest, which
// turns the library's answer, or a memory warning that comes first, into the
// operation's one result. While a request lives the async manager does not
// delete its operation. Main thread only.
#pragma once
#include <memory>

#include "player/core/media_manager.h"

class ImageSaveRequest {
 public:
  // Watches for memory warnings; the async manager leaves the operation
  // alone until the request goes.
  explicit ImageSaveRequest(MediaManagerOperation* operation);
  // Gives the operation back to the async manager; it is never touched after.
  ~ImageSaveRequest();
  ImageSaveRequest(const ImageSaveRequest&) = delete;
  ImageSaveRequest& operator=(const ImageSaveRequest&) = delete;

  // Memory ran low: the save fails.
  void didReceiveMemoryWarning();
  // The library's answer.
  void didFinishSaving(bool failed);
  [[nodiscard]] bool receivedMemoryWarning() const { return m_didReceiveMemoryWarning; }

 private:
  bool m_didReceiveMemoryWarning = false;
  MediaManagerOperation* m_operation;  // not owned
};

class PlatformMediaManagerOperation final : public MediaManagerOperation {
 public:
  using MediaManagerOperation::MediaManagerOperation;
  // Locks the canvas and saves its pixels (32-bit premultiplied ARGB
  // words, or opaque RGB words whose alpha byte is ignored); a canvas that
  // cannot be locked, or of another format, gives no result at all.
  void start(Canvas* canvas) override;
  // The player shuts down while the library still holds the request: the
  // host's library works on the main thread, which is waiting here, so the
  // wait finishes the pending saves (each answer gives the operation back).
  void waitForShutdown(std::int64_t remainingMs, std::int64_t limitMs) override;
};

class PlatformMediaManager final : public MediaManager {
 public:
  using MediaManager::MediaManager;
  [[nodiscard]] MediaManagerOperation* createOperation() override;
  [[nodiscard]] bool supportsAddBitmapData() override { return true; }
};
