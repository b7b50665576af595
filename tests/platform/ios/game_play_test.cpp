// tests/platform/ios/game_play_test.cpp: the carried game played end to end
// by the sprax executable, as a user runs it, headless on virtual time: taps
// from a script at the places where the built movie puts button_1 and
// Reset, the score field's text through --print-text and the picture
// through --snapshot. Ten taps in the first second give "1 Click to sec."
// and the golden picture; taps after ten seconds change nothing; Reset
// zeroes the counters and hides itself, and the clock waits for the next
// tap on button_1; snapshots during a round show the counts going up. Every
// run exits 0 and writes nothing on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/ios/game_test_support.h"

extern char** environ;

namespace {

using game_test::Bytes;
using game_test::Image;
using game_test::Point;

struct SpraxRun {
  int status = -1;  // the exit status, or -1 when the process did not exit
  std::string out, err;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs sprax with the arguments, its standard output and error in files;
// at most a minute.
SpraxRun runSprax(const std::vector<std::string>& arguments) {
  static int runs = 0;
  const std::string base = ::testing::TempDir() + "/game_play_" + std::to_string(::getpid()) + "_" +
                           std::to_string(++runs);
  const std::string outPath = base + ".out", errPath = base + ".err";
  std::vector<std::string> all = {SPRAX_EXECUTABLE};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  SpraxRun run;
  const int spawned = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return run;
}

// The text --print-text printed: the output's last line.
std::string printedText(const SpraxRun& run) {
  std::string out = run.out;
  if (out.empty() || out.back() != '\n') return "<no text printed>";
  out.pop_back();
  const std::size_t at = out.rfind('\n');
  return at == std::string::npos ? out : out.substr(at + 1);
}

class GamePlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<Point> click = game_test::placedButtonCentre("button_1");
    const std::optional<Point> reset = game_test::placedButtonCentre("Reset");
    ASSERT_TRUE(click && reset) << "the built movie places button_1 and Reset";
    clickAt = *click;
    resetAt = *reset;
  }
  void TearDown() override {
    for (const std::string& path : files) std::remove(path.c_str());
  }
  std::string temp(const std::string& name) {
    files.push_back(::testing::TempDir() + "/game_play_" + std::to_string(::getpid()) + "_" + name);
    return files.back();
  }
  std::string script(const std::string& name, const std::string& lines) {
    const std::string path = temp(name);
    std::ofstream(path) << lines;
    return path;
  }
  std::string tap(double t, Point at) {
    char line[96];
    std::snprintf(line, sizeof line, "at %g tap %g %g\n", t, at.x, at.y);
    return line;
  }
  // Ten taps on button_1 in the first second of the game (its first frame
  // comes at the start, so the first tap waits a little for it).
  std::string tenTaps() {
    std::string lines;
    for (int i = 0; i < 10; ++i) lines += tap(0.05 + 0.09 * i, clickAt);
    return lines;
  }
  // A run on virtual time that must succeed quietly.
  SpraxRun play(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"--virtual-time"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    SpraxRun run = runSprax(all);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "nothing on standard error";
    return run;
  }

  Point clickAt{}, resetAt{};
  std::vector<std::string> files;
};

TEST_F(GamePlayTest, TheTapsGoWhereTheMoviePlacesTheButtons) {
  // The movie puts 120 by 60 pixel buttons at (100, 250) and (100, 350).
  EXPECT_EQ(clickAt.x, 160);
  EXPECT_EQ(clickAt.y, 280);
  EXPECT_EQ(resetAt.x, 160);
  EXPECT_EQ(resetAt.y, 380);
}

TEST_F(GamePlayTest, TenTapsInTheFirstSecondShowOneClickASecond) {
  const std::string taps = script("ten.txt", tenTaps());
  const std::string out = temp("ten.png");
  const SpraxRun run = play({"--script", taps, "--seconds", "12", "--snapshot", out, "--print-text", "Velkhorne"});
  EXPECT_EQ(printedText(run), "1 Click to sec.");
  // The picture: the result in the field, button_1 and the Reset button.
  const std::string golden = readFile(SPRAX_GAME_GOLDEN);
  ASSERT_FALSE(golden.empty()) << SPRAX_GAME_GOLDEN;
  const std::string written = readFile(out);
  EXPECT_TRUE(written == golden) << "the snapshot differs from " << SPRAX_GAME_GOLDEN
                                 << "; kept as " << out + ".kept";
  if (written != golden) std::ofstream(out + ".kept", std::ios::binary) << written;
}

TEST_F(GamePlayTest, AfterTenSecondsTapsCountNothingAndResetStartsOver) {
  const std::string first = tenTaps() + tap(11, clickAt) + tap(11.5, clickAt);
  // Taps on button_1 after the round change nothing, in text or picture.
  const std::string over = temp("over.png");
  const SpraxRun late = play({"--script", script("late.txt", first), "--seconds", "11.9", "--snapshot", over,
                         "--print-text", "Velkhorne"});
  EXPECT_EQ(printedText(late), "1 Click to sec.");
  EXPECT_TRUE(readFile(over) == readFile(SPRAX_GAME_GOLDEN)) << "the picture of the result, unchanged";

  // Reset zeroes the counters and hides itself; the clock stays at 0:0.
  const std::string reset = first + tap(12, resetAt);
  const std::string afterReset = temp("reset.png");
  const SpraxRun zeroed = play({"--script", script("reset.txt", reset), "--seconds", "12.5", "--snapshot", afterReset,
                           "--print-text", "Velkhorne"});
  EXPECT_EQ(printedText(zeroed), "Clicks: 0\rTime: 0:0");
  const std::string start = temp("start.png");
  play({"--seconds", "0.5", "--snapshot", start});
  Image resetShown, resetGone, before;
  ASSERT_TRUE(game_test::readPng(over, resetShown));
  ASSERT_TRUE(game_test::readPng(afterReset, resetGone));
  ASSERT_TRUE(game_test::readPng(start, before));
  const game_test::Box resetBox{100, 350, 220, 410};
  EXPECT_NE(game_test::region(resetShown, resetBox), game_test::region(before, resetBox)) << "Reset shown";
  EXPECT_EQ(game_test::region(resetGone, resetBox), game_test::region(before, resetBox)) << "Reset hidden again";
  const SpraxRun waiting = play({"--script", script("reset.txt", reset), "--seconds", "16", "--print-text", "Velkhorne"});
  EXPECT_EQ(printedText(waiting), "Clicks: 0\rTime: 0:0") << "no clock runs until the next tap";

  // The next tap on button_1 starts a new round.
  const std::string again = reset + tap(14, clickAt);
  const SpraxRun second = play({"--script", script("again.txt", again), "--seconds", "16.55", "--print-text", "Velkhorne"});
  EXPECT_EQ(printedText(second).substr(0, 18), "Clicks: 1\rTime: 2:") << "two seconds into the new round";
}

TEST_F(GamePlayTest, SnapshotsDuringTheRoundShowTheCountsGoingUp) {
  const std::string taps = script("round.txt", tenTaps());
  const std::string directory = temp("frames");
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  play({"--script", taps, "--frames", "126", "--snapshot-every", "6", directory});
  // Frame 48 comes two seconds in, frame 126 at 5.25 seconds: 1.95 and 5.2
  // seconds after the first tap. The same frames, run to their end, print
  // the field's text: the snapshots show those counts.
  struct Moment {
    int frame;
    const char* text;  // the start of the field's text
  };
  std::vector<Bytes> fields;
  for (const Moment m : {Moment{48, "Clicks: 10\rTime: 1:"}, Moment{126, "Clicks: 10\rTime: 5:"}}) {
    const std::string last = temp("frame" + std::to_string(m.frame) + ".png");
    const SpraxRun run = play({"--script", taps, "--frames", std::to_string(m.frame), "--snapshot", last, "--print-text",
                          "Velkhorne"});
    EXPECT_EQ(printedText(run).substr(0, std::strlen(m.text)), m.text) << "frame " << m.frame;
    const std::string during = directory + "/frame-" + std::to_string(m.frame) + ".png";
    files.push_back(during);
    EXPECT_TRUE(readFile(during) == readFile(last)) << "frame " << m.frame << " as the snapshots show it";
    Image pixels;
    ASSERT_TRUE(game_test::readPng(during, pixels)) << during;
    fields.push_back(game_test::region(pixels, {60, 100, 260, 160}));
  }
  EXPECT_NE(fields[0], fields[1]) << "the field shows the time going on";
  for (int frame = 6; frame <= 126; frame += 6) files.push_back(directory + "/frame-" + std::to_string(frame) + ".png");
  files.push_back(directory);
}

}  // namespace
