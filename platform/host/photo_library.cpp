// platform/host/photo_library.cpp: the album folder and its pending saves.
#include "platform/host/photo_library.h"

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>

#include "platform/host/host_application.h"
#include "platform/host/host_notification.h"
#include "platform/host/host_settings.h"
#include "platform/host/png_file.h"
#include "platform/host/run_loop.h"

namespace {

struct PendingSave {
  HostImage image;
  HostPhotoLibrary::Completion completion;
};

std::deque<PendingSave>& pendingSaves() {
  static std::deque<PendingSave> saves;
  return saves;
}

// Each save's answer runs after the save left the queue, so a completion
// that saves again (or a warning during one) finds a consistent queue.
void answer(PendingSave& save, bool failed) {
  if (save.completion) save.completion(failed);
}

void giveUpPendingSaves() {
  while (!pendingSaves().empty()) {
    PendingSave save = std::move(pendingSaves().front());
    pendingSaves().pop_front();
    answer(save, true);
  }
}

void watchMemoryWarnings() {
  static const int observer = 0;
  static bool watching = false;
  if (watching) return;
  watching = true;
  HostNotificationCenter::defaultCenter().addObserver(&observer, kDidReceiveMemoryWarningNotification, nullptr,
                                                      [](const HostNotification&) { giveUpPendingSaves(); });
}

// The first free "IMG_NNNN.PNG" of the album, written through a temporary
// name and renamed into place, so that the album never shows part of a file.
bool storeImage(const HostImage& image) {
  const std::optional<std::vector<std::uint8_t>> png = encodePng(image.width, image.height, image.rgba);
  if (!png) return false;
  const std::filesystem::path album = HostPhotoLibrary::albumDirectory();
  std::error_code error;
  std::filesystem::create_directories(album, error);
  if (error) return false;
  for (int number = 1; number <= 9999; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "IMG_%04d.PNG", number);
    const std::filesystem::path target = album / name;
    if (std::filesystem::exists(target, error)) continue;
    const std::filesystem::path partial = album / (std::string(".") + name + ".part");
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(png->data(), 1, png->size(), out) == png->size();
    const bool closed = std::fclose(out) == 0;
    // link() refuses an existing name, where rename would replace it.
    const bool placed = written && closed && ::link(partial.c_str(), target.c_str()) == 0;
    std::filesystem::remove(partial, error);
    return placed;
  }
  return false;
}

}  // namespace

std::string HostPhotoLibrary::albumDirectory() { return currentHostSettings().userDataDirectory + "/Media"; }

void HostPhotoLibrary::writeImageToSavedPhotosAlbum(HostImage image, Completion completion) {
  watchMemoryWarnings();
  pendingSaves().push_back(PendingSave{std::move(image), std::move(completion)});
  if (HostApplication* application = HostApplication::sharedApplication())
    application->runLoop().post([] { finishPendingSaves(); });
}

void HostPhotoLibrary::finishPendingSaves() {
  while (!pendingSaves().empty()) {
    PendingSave save = std::move(pendingSaves().front());
    pendingSaves().pop_front();
    answer(save, !storeImage(save.image));
  }
}

std::size_t HostPhotoLibrary::pendingSaveCount() { return pendingSaves().size(); }

std::optional<std::uint64_t> hostFreeMemoryBytes() {
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages < 0 || pageSize <= 0) return std::nullopt;
  return std::uint64_t(pages) * std::uint64_t(pageSize);
}
