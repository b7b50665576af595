// platform/ios/services/zr_media_manager.cpp: the save into the photo library.
#include "platform/ios/services/zr_media_manager.h"

#include "platform/host/host_notification.h"
#include "platform/host/photo_library.h"
#include "render/gpu/canvas.h"

namespace {

// 32-bit little-endian premultiplied 0xAARRGGBB words to straight RGBA bytes;
// an opaque canvas's alpha byte means nothing and is read as 0xFF.
HostImage imageFromPremultipliedPixels(const std::uint8_t* base, std::int32_t width, std::int32_t height,
                                       std::int32_t rowBytes, bool opaque) {
  HostImage image;
  image.width = std::uint32_t(width);
  image.height = std::uint32_t(height);
  image.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
  std::uint8_t* out = image.rgba.data();
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = base + std::ptrdiff_t(y) * rowBytes;
    for (std::int32_t x = 0; x < width; ++x, out += 4) {
      const std::uint8_t b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2];
      const std::uint8_t a = opaque ? 0xFF : row[4 * x + 3];
      const auto straight = [a](std::uint8_t c) -> std::uint8_t {
        if (a == 0) return 0;
        const unsigned value = (unsigned(c) * 255 + a / 2) / a;
        return std::uint8_t(value > 255 ? 255 : value);
      };
      out[0] = straight(r), out[1] = straight(g), out[2] = straight(b), out[3] = a;
    }
  }
  return image;
}

}  // namespace

ImageSaveRequest::ImageSaveRequest(MediaManagerOperation* operation) : m_operation(operation) {
  HostNotificationCenter::defaultCenter().addObserver(this, kDidReceiveMemoryWarningNotification, nullptr,
                                                      [this](const HostNotification&) { didReceiveMemoryWarning(); });
  m_operation->m_managed = false;
}

// The operation gets its managed flag back before the request lets go of it,
// and is not touched afterwards: once managed and closed, the async manager
// may delete it at any time.
ImageSaveRequest::~ImageSaveRequest() {
  HostNotificationCenter::defaultCenter().removeObserver(this);
  MediaManagerOperation* operation = m_operation;
  m_operation = nullptr;
  operation->m_managed = true;
}

void ImageSaveRequest::didReceiveMemoryWarning() {
  m_didReceiveMemoryWarning = true;
  m_operation->postCompletion(true);
}

void ImageSaveRequest::didFinishSaving(bool failed) { m_operation->postCompletion(failed); }

void PlatformMediaManagerOperation::start(Canvas* canvas) {
  if (canvas == nullptr) return;
  const bool opaque = canvas->pixelFormat == kCanvasRgb32Opaque;
  if ((!opaque && canvas->pixelFormat != kCanvasArgb32Premultiplied) || !canvas->lock(nullptr)) return;
  const std::uint8_t* base = canvas->getBaseAddress();
  const std::int32_t width = canvas->width, height = canvas->height, rowBytes = canvas->getRowBytes();
  const std::optional<std::uint64_t> freeBytes = hostFreeMemoryBytes();
  if (!freeBytes || *freeBytes < std::uint64_t(height) * std::uint64_t(rowBytes)) {
    postCompletion(true);
    canvas->unlock(false);
    return;
  }
  auto request = std::make_shared<ImageSaveRequest>(this);
  HostImage image = imageFromPremultipliedPixels(base, width, height, rowBytes, opaque);
  canvas->unlock(false);
  if (request->receivedMemoryWarning()) return;
  if (image.rgba.empty()) {
    postCompletion(true);
    return;
  }
  // The library keeps the request until it answers.
  HostPhotoLibrary::writeImageToSavedPhotosAlbum(std::move(image),
                                                 [request](bool failed) { request->didFinishSaving(failed); });
}

void PlatformMediaManagerOperation::waitForShutdown(std::int64_t, std::int64_t) {
  HostPhotoLibrary::finishPendingSaves();
}

MediaManagerOperation* PlatformMediaManager::createOperation() { return new PlatformMediaManagerOperation(m_player); }
