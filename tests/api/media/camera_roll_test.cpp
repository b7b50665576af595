// tests/api/media/camera_roll_test.cpp: CameraRoll as script uses it, over
// the platform's media manager and the host photo library: a saved bitmap
// reads back from the album with the same pixels (transparent, opaque and
// embedded ones), a player without a library fails every save, the
// argument errors make no operation, a memory warning gives one "error",
// and neither a CameraRoll dropped during its save nor a player that goes
// during it leads to a crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "api/display/bitmap_data_object.h"
#include "api/media/camera_roll_object.h"
#include "platform/host/host_notification.h"
#include "platform/host/host_settings.h"
#include "platform/host/photo_library.h"
#include "platform/ios/services/zr_media_manager.h"
#include "player/core/symbol_class_table.h"
#include "player/swf/script_player.h"
#include "render/bitmap/bitmap_data_surface.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/canvas.h"
#include "render/image/png_reader.h"
#include "tests/api/display/drawing_test_support.h"
#include "tests/player/swf/test_movie_host.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_tags.h"

namespace camera_roll_test {
namespace {

using namespace zemplar;
using display_api_test::DrawingFixture;

// A movie holding one 2 x 2 opaque bitmap character (id 1).
struct EmbeddedBitmapMovie {
  TestMovieHost host;
  std::vector<std::uint8_t> file;
  ScriptPlayer movie{host};

  EmbeddedBitmapMovie() {
    const std::vector<std::uint8_t> argb = {0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 9, 9, 9};
    swfw::TagStream stream;
    stream.add(swfw::defineBitsLossless(true, 1, 5, 2, 2, argb));
    stream.add(swfw::showFrame()).add(swfw::endTag());
    swfw::MovieHeader header;
    header.version = 10;
    file = swfw::writeSwf(header, stream);
    movie.pushSwfData(file.data(), std::int32_t(file.size()));
    EXPECT_EQ(movie.gotoFrame(0, false), 0);
  }
};

class CameraRollTest : public DrawingFixture, public ::testing::Test {
 protected:
  CameraRollTest() {
    stage.player->mediaManagerFactory = [](CorePlayer* player) { return new PlatformMediaManager(player); };
  }
  ~CameraRollTest() override {
    HostPhotoLibrary::finishPendingSaves();
    stage.async.processMessages(0);
    stage.async.cleanup(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dataDirectory, ignored);
  }

  CameraRollObject* newCameraRoll() {
    auto* roll = static_cast<CameraRollObject*>(make(CameraRollObject::kPlayerClassId));
    listenForResults(roll);
    return roll;
  }
  // Each result as "complete" or "error <errorID> <text>".
  void listenForResults(ScriptObject* roll) {
    listen(roll, "complete", 1, [this](EventObject*) { results.push_back("complete"); });
    listen(roll, "error", 2, [this](EventObject* event) {
      results.push_back("error " + std::to_string(core->toInt32(get(event, "errorID"))) + " " +
                        vm_test::text(core->atomToString(get(event, "text"))));
    });
  }
  BitmapDataObject* bitmap(std::int32_t width, std::int32_t height, bool transparent) {
    return static_cast<BitmapDataObject*>(make(BitmapDataObject::kPlayerClassId,
                                               {core->intToAtom(width), core->intToAtom(height),
                                                transparent ? atom::kTrue : atom::kFalse, num(0xFF000000)}));
  }
  // Opaque colours that differ in every channel, and on a transparent
  // bitmap a clear corner.
  void paint(BitmapDataObject* b) {
    for (std::int32_t y = 0; y < 16; ++y) {
      for (std::int32_t x = 0; x < 16; ++x) {
        const std::uint32_t colour = 0xFF000000u | std::uint32_t(x * 16) << 16 | std::uint32_t(y * 16) << 8 |
                                     std::uint32_t((x + y) * 7);
        call(b, "setPixel32", {core->intToAtom(x), core->intToAtom(y), num(colour)});
      }
    }
    call(b, "setPixel32", {core->intToAtom(0), core->intToAtom(0), num(0)});
  }
  void save(ScriptObject* roll, Atom bitmapData) { call(roll, "addBitmapData", {bitmapData}); }
  // The library stores what it holds; every result reaches the script (a
  // pump with a budget of 0 ms stops after the first delivery once the
  // millisecond clock has ticked, which a loaded machine often makes it do).
  void finishSaves() {
    HostPhotoLibrary::finishPendingSaves();
    stage.async.processMessages(std::numeric_limits<std::int64_t>::max());
  }
  std::vector<std::string> albumFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(HostPhotoLibrary::albumDirectory(), error))
      names.push_back(entry.path().filename().string());
    return names;
  }
  // The album's image, decoded as the player decodes PNG files.
  void readAlbumImage(const std::string& name, SBitmapCore& decoded) {
    std::ifstream file(HostPhotoLibrary::albumDirectory() + "/" + name, std::ios::binary);
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    PNGReader reader(png.data(), png.size(), &decoded, nullptr);
    ASSERT_TRUE(reader.readHeader());
    ASSERT_TRUE(reader.decode(false));
  }
  // The saved image holds the bitmap's pixels: the canvas's premultiplied
  // words (an opaque canvas's with alpha 0xFF).
  void expectSavedPixels(const std::string& name, BitmapDataObject* b) {
    SBitmapCore decoded;
    readAlbumImage(name, decoded);
    Canvas* canvas = b->surface()->canvas();
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(decoded.m_width, canvas->width);
    ASSERT_EQ(decoded.m_height, canvas->height);
    const bool opaque = canvas->pixelFormat == kCanvasRgb32Opaque;
    for (std::int32_t y = 0; y < canvas->height; ++y) {
      for (std::int32_t x = 0; x < canvas->width; ++x) {
        std::uint32_t expected = 0, actual = 0;
        std::memcpy(&expected, canvas->getBaseAddress() + y * canvas->getRowBytes() + 4 * x, 4);
        std::memcpy(&actual, decoded.m_bits + y * decoded.m_rowBytes + 4 * x, 4);
        if (opaque) expected |= 0xFF000000u;
        ASSERT_EQ(actual, expected) << name << " " << x << "," << y;
      }
    }
  }

  std::string dataDirectory =
      (std::filesystem::temp_directory_path() / ("camroll." + std::to_string(::getpid()))).string();
  ScopedHostSettings settings{HostSettings{kCodePageUtf8, dataDirectory, ""}};
  std::vector<std::string> results;
};

TEST_F(CameraRollTest, SavedBitmapsReadBackFromTheAlbumWithTheSamePixels) {
  EXPECT_TRUE(core->toBoolean(get(cls(CameraRollObject::kPlayerClassId), "supportsAddBitmapData")));
  CameraRollObject* roll = newCameraRoll();
  BitmapDataObject* transparent = bitmap(16, 16, true);
  BitmapDataObject* opaque = bitmap(16, 16, false);
  paint(transparent);
  paint(opaque);
  save(roll, transparent->toAtom());
  save(roll, opaque->toAtom());
  EXPECT_TRUE(albumFiles().empty()) << "the library saves on a later turn";
  stage.async.processMessages(0);
  EXPECT_TRUE(results.empty());

  finishSaves();
  EXPECT_EQ(results, (std::vector<std::string>{"complete", "complete"})) << "each save has its own event";
  ASSERT_EQ(albumFiles().size(), 2u);
  expectSavedPixels("IMG_0001.PNG", transparent);
  expectSavedPixels("IMG_0002.PNG", opaque);
  stage.async.cleanup(nullptr);
  EXPECT_EQ(stage.async.operationCount(), 0u) << "finished operations are deleted";
}

// A player without a photo library: the generic manager fails every save,
// on the next delivery.
TEST_F(CameraRollTest, WithoutAPhotoLibraryEverySaveFails) {
  stage.player->mediaManagerFactory = nullptr;
  EXPECT_FALSE(core->toBoolean(get(cls(CameraRollObject::kPlayerClassId), "supportsAddBitmapData")));
  save(newCameraRoll(), bitmap(16, 16, true)->toAtom());
  EXPECT_TRUE(results.empty());
  stage.async.processMessages(0);
  const std::string text = vm_test::text(core->getErrorMessage(CameraRollObject::kSaveFailedErrorId));
  EXPECT_EQ(results, std::vector<std::string>{"error 1 " + text});
  EXPECT_EQ(HostPhotoLibrary::pendingSaveCount(), 0u);
}

// A BitmapData of an embedded bitmap shares the symbol's pixels; the save
// takes a copy of its own first.
TEST_F(CameraRollTest, AnEmbeddedBitmapIsSavedFromACopyOfItsPixels) {
  EmbeddedBitmapMovie embedded;
  SCharacter* character = embedded.movie.findCharacter(1);
  ASSERT_NE(character, nullptr);
  static_cast<void>(top->addScriptPlayer(&embedded.movie));
  embedded.movie.createSymbolClassTable(top)->bindClass(character, cls(BitmapDataObject::kPlayerClassId));
  BitmapDataObject* shared = bitmap(50, 50, false);
  embedded.movie.symbolClassTable()->unbindSymbol(character);
  static_cast<void>(top->removeScriptPlayer(&embedded.movie));
  ASSERT_NE(shared->surface()->symbolBitmap(), nullptr);

  save(newCameraRoll(), shared->toAtom());
  finishSaves();
  EXPECT_EQ(results, std::vector<std::string>{"complete"});
  EXPECT_EQ(shared->surface()->symbolBitmap(), nullptr);
  ASSERT_EQ(albumFiles(), std::vector<std::string>{"IMG_0001.PNG"});
  expectSavedPixels("IMG_0001.PNG", shared);
}

TEST_F(CameraRollTest, ArgumentErrorsComeBeforeAnyOperation) {
  CameraRollObject* roll = newCameraRoll();
  BitmapDataObject* disposed = bitmap(16, 16, true);
  call(disposed, "dispose");
  const struct {
    const char* name;
    Atom argument;
    std::int32_t id;
    const char* className;
  } cases[] = {
      {"null", atom::kNullObject, 2007, "TypeError"},
      {"disposed", disposed->toAtom(), 2004, "ArgumentError"},
  };
  for (const auto& c : cases) {
    const vm_test::ThrownError e = thrownBy([&] { save(roll, c.argument); });
    ASSERT_TRUE(e.thrown) << c.name;
    EXPECT_EQ(e.id, c.id) << c.name;
    EXPECT_EQ(e.className, c.className) << c.name;
    EXPECT_EQ(stage.async.operationCount(), 0u) << c.name;
  }
  const vm_test::ThrownError e = thrownBy([&] { save(roll, atom::kNullObject); });
  EXPECT_NE(e.message.find("bitmapData"), std::string::npos) << e.message;
  finishSaves();
  EXPECT_TRUE(results.empty());
}

TEST_F(CameraRollTest, AMemoryWarningDuringASaveGivesOneErrorEvent) {
  CameraRollObject* roll = newCameraRoll();
  BitmapDataObject* b = bitmap(16, 16, true);
  save(roll, b->toAtom());
  HostNotificationCenter::defaultCenter().postNotification(kDidReceiveMemoryWarningNotification, nullptr);
  finishSaves();
  stage.async.processMessages(0);
  const std::string text = vm_test::text(core->getErrorMessage(CameraRollObject::kSaveFailedErrorId));
  EXPECT_EQ(results, std::vector<std::string>{"error 1 " + text}) << "the library's late answer is dropped";
  EXPECT_TRUE(albumFiles().empty());
}

// Scripts often drop the CameraRoll right after addBitmapData: the save
// holds it, so collections meanwhile lose neither it nor its event.
TEST_F(CameraRollTest, ADroppedCameraRollSurvivesCollectionsDuringItsSave) {
  BitmapDataObject* b = bitmap(16, 16, true);
  [&]() __attribute__((noinline)) {
    auto* roll = static_cast<CameraRollObject*>(top->constructWithFormat<"">(cls(CameraRollObject::kPlayerClassId)));
    listenForResults(roll);
    save(roll, b->toAtom());
  }();
  for (int i = 0; i < 3; ++i) {
    stage.fx.gc->collect();
    stage.fx.gc->reap(true);
  }
  finishSaves();
  EXPECT_EQ(results, std::vector<std::string>{"complete"});
  EXPECT_EQ(albumFiles().size(), 1u);
}

// The player shuts down (its platform close) or is destroyed while the
// library still holds a save: nothing reaches the script, the operation lets
// go of it at once and is deleted once the library answered.
TEST_F(CameraRollTest, APlayerGoingDuringASaveGetsNoEventAndNoCrash) {
  for (const bool shutDown : {true, false}) {
    SCOPED_TRACE(shutDown ? "shut down" : "destroyed");
    BitmapDataObject* b = bitmap(16, 16, true);
    std::uint32_t countBefore = 0;
    [&]() __attribute__((noinline)) {
      auto* roll =
          static_cast<CameraRollObject*>(top->constructWithFormat<"">(cls(CameraRollObject::kPlayerClassId)));
      listenForResults(roll);
      countBefore = roll->getRefCount();
      save(roll, b->toAtom());
      EXPECT_EQ(roll->getRefCount(), countBefore + 1) << "the operation holds the object";
    }();
    if (shutDown) {
      stage.async.shutdownPlayer(stage.player);
      EXPECT_EQ(HostPhotoLibrary::pendingSaveCount(), 0u) << "the shutdown finished the save";
    } else {
      stage.async.releasePlayer(stage.player);
      EXPECT_EQ(HostPhotoLibrary::pendingSaveCount(), 1u);
    }
    for (int i = 0; i < 3; ++i) {
      stage.fx.gc->collect();
      stage.fx.gc->reap(true);
    }
    finishSaves();
    stage.async.cleanup(nullptr);
    EXPECT_EQ(stage.async.operationCount(), 0u);
    EXPECT_TRUE(results.empty());
    std::error_code ignored;
    std::filesystem::remove_all(HostPhotoLibrary::albumDirectory(), ignored);
  }
}

// The pixels are taken while addBitmapData runs: a bitmap changed and
// disposed right after it still saves as it was. A save started from a
// "complete" listener gets its own event.
TEST_F(CameraRollTest, PixelsAreTakenAtOnceAndAListenerMaySaveAgain) {
  CameraRollObject* roll = newCameraRoll();
  BitmapDataObject* b = bitmap(16, 16, true);
  paint(b);
  auto* before = static_cast<BitmapDataObject*>(atom::pointer<ScriptObject>(call(b, "clone")));
  BitmapDataObject* next = bitmap(16, 16, false);
  paint(next);
  bool savedAgain = false;
  listen(roll, "complete", 3, [&](EventObject*) {
    if (savedAgain) return;
    savedAgain = true;
    save(roll, next->toAtom());
  });
  save(roll, b->toAtom());
  call(b, "fillRect", {get(b, "rect"), num(0xFF00FF00)});
  call(b, "dispose");
  finishSaves();
  EXPECT_EQ(results, std::vector<std::string>{"complete"});
  finishSaves();
  EXPECT_EQ(results, (std::vector<std::string>{"complete", "complete"}));
  ASSERT_EQ(albumFiles().size(), 2u);
  expectSavedPixels("IMG_0001.PNG", before);
  expectSavedPixels("IMG_0002.PNG", next);
  stage.async.cleanup(nullptr);
  EXPECT_EQ(stage.async.operationCount(), 0u);
}

}  // namespace
}  // namespace camera_roll_test
