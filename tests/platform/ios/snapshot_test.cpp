// tests/platform/ios/snapshot_test.cpp: the sprax executable's snapshots end
// to end, as a user runs it: a copy of sprax beside an Info.plist naming a
// movie of our writer with a large stage (4000 by 3000 pixels) whose shape
// moves every frame. The final --snapshot of a run is the picture
// --snapshot-every 1 writes for the same last frame, and a run that keeps
// only its final snapshot holds no more memory at its peak than one that
// composes every frame: one stage render at a time, not the last frame's
// beside the next one's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/ios/file_bytes.h"
#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kStageWidth = 4000, kStageHeight = 3000;
constexpr long kStageRenderKb = long(kStageWidth) * kStageHeight * 4 / 1024;

using sprax_test::readBytes;
using sprax_test::writeBytes;

// Four frames; the edge of a red rectangle moves across the middle of the
// stage, 100 pixels a frame.
Bytes largeStageMovie() {
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(0x00));
  tags.add(swfw::setBackgroundColor({40, 90, 160, 255}));
  swfw::ShapeBuilder shape;
  const std::uint32_t red = shape.addFill(swfw::FillStyle::solid({220, 30, 30, 255}));
  const std::int32_t edge = (kStageWidth / 2 - 150) * 20;
  shape.fill1(red).rectangle({0, edge, 0, kStageHeight * 20});
  tags.add(swfw::defineShape(3, 1, {0, edge, 0, kStageHeight * 20}, shape));
  for (int frame = 0; frame < 4; ++frame) {
    swfw::PlaceObject place;
    place.move = frame > 0;
    if (frame == 0) place.characterId = 1;
    place.matrix = swfw::Matrix::translate(frame * 2000, 0);
    tags.add(swfw::placeObject2(place)).add(swfw::showFrame());
  }
  tags.add(swfw::endTag());
  swfw::MovieHeader header;
  header.frame = {0, kStageWidth * 20, 0, kStageHeight * 20};
  return swfw::writeSwf(header, tags);
}

struct SpraxRun {
  int status = -1;  // the exit status, or -1 when the process did not exit
  long maxRssKb = 0;
};

// Runs the copy of sprax in dir with the arguments, at most two minutes.
SpraxRun runSprax(const fs::path& dir, std::vector<std::string> arguments) {
  std::vector<std::string> all = {(dir / "sprax").string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  SpraxRun run;
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (::wait4(pid, &status, WNOHANG, &usage) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.maxRssKb = usage.ru_maxrss;
  return run;
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("sprax_snapshot_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "shots");
    fs::copy_file(SPRAX_EXECUTABLE, dir / "sprax");
    writeBytes(dir / "movie.swf", largeStageMovie());
    const std::string plist =
        "<plist>\n<dict>\n<key>ZRInitialWindowContent</key>\n<string>movie.swf</string>\n</dict>\n</plist>\n";
    writeBytes(dir / "Info.plist", Bytes(plist.begin(), plist.end()));
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(SnapshotTest, TheFinalSnapshotIsTheLastFramesPictureAndHoldsOneStageRenderAtATime) {
  const SpraxRun last = runSprax(dir, {"--virtual-time", "--frames", "3", "--snapshot", (dir / "last.png").string()});
  const SpraxRun every =
      runSprax(dir, {"--virtual-time", "--frames", "3", "--snapshot-every", "1", (dir / "shots").string()});
  ASSERT_EQ(last.status, 0);
  ASSERT_EQ(every.status, 0);
  const Bytes final = readBytes(dir / "last.png");
  ASSERT_FALSE(final.empty());
  EXPECT_EQ(final, readBytes(dir / "shots" / "frame-3.png"));
  EXPECT_NE(final, readBytes(dir / "shots" / "frame-2.png")) << "the frames differ, so the last one is told apart";
  // Both runs render the stage every frame; a second render kept beside the
  // one being made would add a whole one to the peak.
  EXPECT_LT(last.maxRssKb, every.maxRssKb + kStageRenderKb / 2)
      << "peak " << last.maxRssKb << " KB against " << every.maxRssKb << " KB; a stage render is " << kStageRenderKb
      << " KB";
}

}  // namespace
