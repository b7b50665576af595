// Saving bitmaps into the photo library: the album's PNG reads back to the
// canvas's pixels, a memory warning during a save gives one failure and no
// file, two saves finish independently, the generic manager fails at once,
// and each operation is deleted only after its request let go of it, holding
// a counted reference to its target until then (or until its player goes).
#include "platform/ios/services/zr_media_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_notification.h"
#include "platform/host/host_settings.h"
#include "platform/host/photo_library.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/player/zr_player.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/image/png_reader.h"
#include "tests/gc/gc_test_support.h"

namespace {

struct Result {
  Vxgc::RCObject* target;
  bool failed;
};
std::vector<Result> results;
void recordResult(Vxgc::RCObject* target, bool failed) { results.push_back({target, failed}); }

struct MediaFixture {
  vxgc_test::CollectorFixture fx;
  std::string data = (std::filesystem::temp_directory_path() / ("zrmedia." + std::to_string(::getpid()))).string();
  ScopedHostSettings settings{HostSettings{kCodePageUtf8, data, ""}};
  ZRGlobals globals{"/nonexistent-bundle"};
  ZRPlayer* player;
  ZRCoreGraphicsCanvas canvas{nullptr, 16, 16, kCanvasArgb32Premultiplied, kCanvasMemory};
  MediaFixture() {
    results.clear();
    globals.core().acquire();
    player = new ZRPlayer(globals, fx.gc);
    EXPECT_TRUE(canvas.createBitmapContext());
    // Opaque colours that differ in every channel, and a clear corner.
    for (std::int32_t y = 0; y < 16; ++y) {
      for (std::int32_t x = 0; x < 16; ++x) {
        const std::uint32_t word = 0xFF000000u | std::uint32_t(x * 16) << 16 | std::uint32_t(y * 16) << 8 |
                                   std::uint32_t((x + y) * 7);
        std::memcpy(canvas.pixels + y * canvas.rowBytes + 4 * x, &word, 4);
      }
    }
    const std::uint32_t clear = 0;
    std::memcpy(canvas.pixels, &clear, 4);
  }
  ~MediaFixture() {
    manager().processMessages(0);
    manager().cleanup(nullptr);
    delete player;
    globals.core().release();
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
  }
  ASyncManager& manager() { return *globals.core().m_asyncManager; }
  // Delivers every queued answer. A pump with a budget of 0 ms stops after
  // the first delivery once the millisecond clock has ticked, which happens
  // often enough on a loaded machine to leave a second answer queued.
  void deliver() { manager().processMessages(std::numeric_limits<std::int64_t>::max()); }
  // Counted objects standing in for the script objects told of the saves;
  // the fixture holds one reference of each.
  std::vector<Vxgc::RCPtr<vxgc_test::Counted>> tokens;
  Vxgc::RCObject* token(int n) {
    while (tokens.size() < std::size_t(n))
      tokens.emplace_back(new (fx.gc) vxgc_test::Counted(nullptr, int(tokens.size()) + 1));
    return tokens[std::size_t(n) - 1].get();
  }
  MediaManagerOperation* save(PlatformMediaManager& media, Vxgc::RCObject* target) {
    MediaManagerOperation* operation = media.createOperation();
    operation->setCompletion(target, recordResult);
    operation->start(&canvas);
    return operation;
  }
  std::vector<std::string> albumFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(HostPhotoLibrary::albumDirectory(), error))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST(ZRMediaManagerTest, ASavedBitmapReadsBackToTheSamePixels) {
  MediaFixture f;
  PlatformMediaManager media(f.player);
  EXPECT_TRUE(media.supportsAddBitmapData());
  f.save(media, f.token(1));
  EXPECT_EQ(f.token(1)->getRefCount(), 2u) << "the operation holds its target";
  EXPECT_EQ(HostPhotoLibrary::pendingSaveCount(), 1u);
  EXPECT_TRUE(f.albumFiles().empty()) << "saved on a later turn";
  HostPhotoLibrary::finishPendingSaves();
  f.deliver();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].target, f.token(1));
  EXPECT_FALSE(results[0].failed);
  ASSERT_EQ(f.albumFiles(), std::vector<std::string>{"IMG_0001.PNG"});

  std::ifstream file(HostPhotoLibrary::albumDirectory() + "/IMG_0001.PNG", std::ios::binary);
  const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  SBitmapCore decoded;
  PNGReader reader(png.data(), png.size(), &decoded, nullptr);
  ASSERT_TRUE(reader.readHeader());
  ASSERT_TRUE(reader.decode(false));
  ASSERT_EQ(decoded.m_width, 16);
  ASSERT_EQ(decoded.m_height, 16);
  for (std::int32_t y = 0; y < 16; ++y) {
    for (std::int32_t x = 0; x < 16; ++x) {
      std::uint32_t expected = 0, actual = 0;
      std::memcpy(&expected, f.canvas.pixels + y * f.canvas.rowBytes + 4 * x, 4);
      std::memcpy(&actual, decoded.m_bits + y * decoded.m_rowBytes + 4 * x, 4);
      ASSERT_EQ(actual, expected) << x << "," << y;
    }
  }
  f.manager().cleanup(nullptr);
  EXPECT_EQ(f.manager().operationCount(), 0u) << "closed and managed again: deleted";
  EXPECT_EQ(f.token(1)->getRefCount(), 1u) << "and the target released";
}

TEST(ZRMediaManagerTest, AMemoryWarningDuringASaveGivesOneErrorAndNoFile) {
  MediaFixture f;
  PlatformMediaManager media(f.player);
  f.save(media, f.token(1));
  HostNotificationCenter::defaultCenter().postNotification(kDidReceiveMemoryWarningNotification, nullptr);
  EXPECT_EQ(HostPhotoLibrary::pendingSaveCount(), 0u) << "the library gave the save up";
  HostPhotoLibrary::finishPendingSaves();
  f.deliver();
  ASSERT_EQ(results.size(), 1u) << "the library's late answer is dropped";
  EXPECT_TRUE(results[0].failed);
  EXPECT_TRUE(f.albumFiles().empty()) << "no file, whole or partial";
  f.manager().cleanup(nullptr);
  EXPECT_EQ(f.manager().operationCount(), 0u);
}

TEST(ZRMediaManagerTest, SavesFinishIndependentlyAndOperationsWaitForTheirRequests) {
  MediaFixture f;
  PlatformMediaManager media(f.player);
  f.save(media, f.token(1));
  f.save(media, f.token(2));
  f.manager().cleanup(nullptr);
  EXPECT_EQ(f.manager().operationCount(), 2u) << "their requests still hold them";
  HostPhotoLibrary::finishPendingSaves();
  f.deliver();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].target, f.token(1));
  EXPECT_EQ(results[1].target, f.token(2));
  EXPECT_FALSE(results[0].failed || results[1].failed);
  EXPECT_EQ(f.albumFiles().size(), 2u);
  f.manager().cleanup(nullptr);
  EXPECT_EQ(f.manager().operationCount(), 0u);

  // A canvas that cannot be locked: no result at all.
  ZRCoreGraphicsCanvas empty(nullptr, 0, 0, kCanvasArgb32Premultiplied, kCanvasMemory);
  MediaManagerOperation* operation = media.createOperation();
  operation->setCompletion(f.token(3), recordResult);
  operation->start(&empty);
  f.deliver();
  EXPECT_EQ(results.size(), 2u);
  delete operation;
}

TEST(ZRMediaManagerTest, AShutdownDuringASaveFinishesItWithoutWaiting) {
  MediaFixture f;
  PlatformMediaManager media(f.player);
  f.save(media, f.token(1));
  const auto before = std::chrono::steady_clock::now();
  f.manager().shutdownPlayer(f.player);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "no wait for the time limit";
  EXPECT_EQ(HostPhotoLibrary::pendingSaveCount(), 0u);
  EXPECT_EQ(f.albumFiles(), std::vector<std::string>{"IMG_0001.PNG"});
  EXPECT_EQ(f.token(1)->getRefCount(), 1u) << "the target is released when the player goes";
  f.manager().cleanup(nullptr);
  EXPECT_EQ(f.manager().operationCount(), 0u);
  EXPECT_TRUE(results.empty()) << "nothing is delivered to a player that shut down";
}

// A name that another saver takes after the library chose it (here a link
// to nothing, which no existence check sees) is passed over, not a failure.
TEST(ZRMediaManagerTest, ANameTakenMeanwhileIsPassedOver) {
  MediaFixture f;
  PlatformMediaManager media(f.player);
  const std::filesystem::path album = HostPhotoLibrary::albumDirectory();
  std::filesystem::create_directories(album);
  std::filesystem::create_symlink(album / "gone", album / "IMG_0001.PNG");
  f.save(media, f.token(1));
  HostPhotoLibrary::finishPendingSaves();
  f.deliver();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].failed);
  std::vector<std::string> files = f.albumFiles();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"IMG_0001.PNG", "IMG_0002.PNG"})) << "no temporary file left";
  EXPECT_TRUE(std::filesystem::is_symlink(album / "IMG_0001.PNG")) << "the taken name is left alone";
}

// Sets an environment variable (or unsets it, with null) for a scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_saved = old;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (m_saved) ::setenv(m_name, m_saved->c_str(), 1);
    else ::unsetenv(m_name);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_saved;
};

// Without a configured folder the user data directory is the one the host
// resolves (as the user defaults find theirs); without any, nothing is saved.
TEST(ZRMediaManagerTest, TheAlbumLiesInTheResolvedUserDataDirectory) {
  MediaFixture f;
  PlatformMediaManager media(f.player);
  ScopedHostSettings unconfigured(HostSettings{kCodePageUtf8, "", ""});
  {
    const std::string xdg = f.data + "/xdg";
    ScopedVariable environment("XDG_DATA_HOME", xdg.c_str());
    ASSERT_EQ(HostPhotoLibrary::albumDirectory(), xdg + "/sprax/Media");
    f.save(media, f.token(1));
    HostPhotoLibrary::finishPendingSaves();
    EXPECT_TRUE(std::filesystem::exists(xdg + "/sprax/Media/IMG_0001.PNG"));
  }
  ScopedVariable noXdg("XDG_DATA_HOME", nullptr);
  ScopedVariable noHome("HOME", nullptr);
  ASSERT_EQ(HostPhotoLibrary::albumDirectory(), "") << "no user data directory";
  f.save(media, f.token(2));
  HostPhotoLibrary::finishPendingSaves();
  f.deliver();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].failed);
  EXPECT_TRUE(results[1].failed);
}

TEST(ZRMediaManagerTest, TheGenericManagerFailsAtOnce) {
  MediaFixture f;
  MediaManager media(f.player);
  EXPECT_FALSE(media.supportsAddBitmapData());
  MediaManagerOperation* operation = media.createOperation();
  operation->setCompletion(f.token(1), recordResult);
  operation->start(&f.canvas);
  f.deliver();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].failed);
  EXPECT_EQ(HostPhotoLibrary::pendingSaveCount(), 0u);
}

}  // namespace
