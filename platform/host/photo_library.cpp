// platform/host/photo_library.cpp: the album folder and its pending saves.
#include "platform/host/photo_library.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// A temporary file of this save's own (O_EXCL: another saver on the same
// folder never shares it), linked into the first free "IMG_NNNN.PNG" and
// then removed, so that the album never shows part of a file. link()
// refuses a taken name, where rename would replace it; a name taken by
// anything (another saver that came first, a link to nothing) is passed
// over.
bool storeImage(const HostImage& image) {
  const std::optional<std::vector<std::uint8_t>> png = encodePng(image.width, image.height, image.rgba);
  if (!png) return false;
  const std::filesystem::path album = HostPhotoLibrary::albumDirectory();
  if (album.empty()) return false;  // no user data directory: no album
  std::error_code error;
  std::filesystem::create_directories(album, error);
  if (error) return false;
  static unsigned temporaryCount = 0;
  std::string partial;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    partial = (album / (".IMG_" + std::to_string(::getpid()) + "_" + std::to_string(++temporaryCount) + ".part"))
                  .string();
    fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  std::FILE* out = ::fdopen(fd, "wb");
  if (out == nullptr) {
    ::close(fd);
    ::unlink(partial.c_str());
    return false;
  }
  const bool written = std::fwrite(png->data(), 1, png->size(), out) == png->size();
  const bool closed = std::fclose(out) == 0;
  bool placed = false;
  for (int number = 1; written && closed && number <= 9999; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "IMG_%04d.PNG", number);
    if (::link(partial.c_str(), (album / name).c_str()) == 0) {
      placed = true;
      break;
    }
    if (errno != EEXIST) break;
  }
  ::unlink(partial.c_str());
  return placed;
}

}  // namespace

std::string HostPhotoLibrary::albumDirectory() {
  const std::string data = hostUserDataDirectory();
  return data.empty() ? std::string() : data + "/Media";
}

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
