// platform/host/photo_library.h: the stand-in for the phone's photo library:
// an album in the folder "Media" of the user's data directory, where each
// saved image becomes a PNG file "IMG_NNNN.PNG" (our own encoder). A save is
// taken at once and finished on a later turn of the main run loop (or by
// finishPendingSaves where there is no application); a memory warning
// (kDidReceiveMemoryWarningNotification, posted by the host or a test) makes
// the library give up the saves still pending, each answered as failed. A
// file appears whole or not at all. Nothing leaves the machine. Main thread
// only.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The notification the host posts when memory runs low.
inline constexpr const char* kDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";

// An image the library stores: straight (not premultiplied) R G B A bytes,
// rows top to bottom.
struct HostImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

class HostPhotoLibrary {
 public:
  // failed: the image was not stored.
  using Completion = std::function<void(bool failed)>;

  // The album's folder: <user data directory>/Media, the directory as the
  // host resolves it (hostUserDataDirectory); empty when there is none, and
  // every save then fails.
  [[nodiscard]] static std::string albumDirectory();
  // Takes the image; the completion runs once, when the save finished or
  // was given up.
  static void writeImageToSavedPhotosAlbum(HostImage image, Completion completion);
  // Finishes every pending save now, in order.
  static void finishPendingSaves();
  [[nodiscard]] static std::size_t pendingSaveCount();
};

// Free memory of the host in bytes (available pages times the page size),
// or nothing when the system does not tell.
[[nodiscard]] std::optional<std::uint64_t> hostFreeMemoryBytes();
