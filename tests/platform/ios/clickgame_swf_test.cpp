// tests/platform/ios/clickgame_swf_test.cpp: the build tool that writes the
// carried game's movie, given a font that lacks characters the game shows:
// it must refuse (status 1, naming the font) rather than write a movie whose
// text and labels draw the font's missing-glyph box. The font is a minimal
// TrueType file made here: two triangle glyphs, the missing glyph and '0'.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

void be16(Bytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}
void be32(Bytes& out, std::uint32_t v) {
  be16(out, v >> 16);
  be16(out, v & 0xFFFF);
}

struct Table {
  const char* tag;
  Bytes data;
};

// A TrueType font of 1,000 units to the em whose only mapped character is
// '0'; both glyphs are the triangle (0, 0), (500, 0), (250, 700).
Bytes digitZeroFont() {
  Bytes triangle;
  be16(triangle, 1);  // one contour
  for (const std::uint32_t v : {0u, 0u, 500u, 700u}) be16(triangle, v);
  be16(triangle, 2);  // its last point
  be16(triangle, 0);  // no instructions
  for (int i = 0; i < 3; ++i) triangle.push_back(0x01);  // on the curve, 16-bit deltas
  for (const std::uint32_t dx : {0u, 500u, std::uint32_t(-250) & 0xFFFF}) be16(triangle, dx);
  for (const std::uint32_t dy : {0u, 0u, 700u}) be16(triangle, dy);
  triangle.push_back(0);  // to an even length
  Bytes glyf = triangle;
  glyf.insert(glyf.end(), triangle.begin(), triangle.end());
  Bytes loca;
  for (const std::size_t at : {std::size_t(0), triangle.size(), glyf.size()}) be16(loca, std::uint32_t(at / 2));

  Bytes head;
  be32(head, 0x00010000);
  be32(head, 0x00010000);
  be32(head, 0);
  be32(head, 0x5F0F3CF5);
  be16(head, 0);
  be16(head, 1000);
  for (int i = 0; i < 4; ++i) be32(head, 0);  // created, modified
  for (const std::uint32_t v : {0u, 0u, 500u, 700u}) be16(head, v);
  be16(head, 0);  // style
  be16(head, 8);
  be16(head, 2);
  be16(head, 0);  // short offsets in loca
  be16(head, 0);

  Bytes hhea;
  be32(hhea, 0x00010000);
  be16(hhea, 800);
  be16(hhea, std::uint32_t(-200) & 0xFFFF);
  be16(hhea, 0);
  be16(hhea, 600);
  for (int i = 0; i < 3; ++i) be16(hhea, i == 2 ? 500 : 0);
  be16(hhea, 1);
  for (int i = 0; i < 7; ++i) be16(hhea, 0);
  be16(hhea, 2);

  Bytes hmtx;
  for (int i = 0; i < 2; ++i) {
    be16(hmtx, 600);
    be16(hmtx, 0);
  }

  Bytes maxp;
  be32(maxp, 0x00010000);
  for (const std::uint32_t v : {2u, 3u, 1u, 0u, 0u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) be16(maxp, v);

  // Windows Unicode, format 4: '0' to glyph 1, and the closing segment.
  Bytes cmap;
  be16(cmap, 0);
  be16(cmap, 1);
  be16(cmap, 3);
  be16(cmap, 1);
  be32(cmap, 12);
  for (const std::uint32_t v : {4u, 32u, 0u, 4u, 4u, 1u, 0u}) be16(cmap, v);
  for (const std::uint32_t v : {0x30u, 0xFFFFu, 0u, 0x30u, 0xFFFFu, (1u - 0x30u) & 0xFFFF, 1u, 0u, 0u}) be16(cmap, v);

  std::vector<Table> tables = {{"cmap", cmap}, {"glyf", glyf}, {"head", head}, {"hhea", hhea},
                               {"hmtx", hmtx}, {"loca", loca}, {"maxp", maxp}};
  Bytes font;
  be32(font, 0x00010000);
  be16(font, std::uint32_t(tables.size()));
  be16(font, 64);
  be16(font, 2);
  be16(font, std::uint32_t(tables.size() * 16 - 64));
  std::uint32_t offset = std::uint32_t(12 + tables.size() * 16);
  for (Table& t : tables) {
    while (t.data.size() % 4 != 0) t.data.push_back(0);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < t.data.size(); i += 4)
      sum += std::uint32_t(t.data[i]) << 24 | std::uint32_t(t.data[i + 1]) << 16 | std::uint32_t(t.data[i + 2]) << 8 |
             t.data[i + 3];
    for (int i = 0; i < 4; ++i) font.push_back(std::uint8_t(t.tag[i]));
    be32(font, sum);
    be32(font, offset);
    be32(font, std::uint32_t(t.data.size()));
    offset += std::uint32_t(t.data.size());
  }
  for (const Table& t : tables) font.insert(font.end(), t.data.begin(), t.data.end());
  return font;
}

struct ToolRun {
  int status = -1;
  std::string err;
};

ToolRun runTool(const std::string& output, const std::string& font) {
  const std::string errPath = ::testing::TempDir() + "/clickgame_swf_" + std::to_string(::getpid()) + ".err";
  std::vector<std::string> all = {CLICKGAME_SWF_EXECUTABLE, output, font};
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ToolRun run;
  const int spawned = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  std::ifstream in(errPath, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(errPath.c_str());
  return run;
}

TEST(ClickgameSwfTest, AFontLackingTheGamesCharactersIsRefused) {
  const std::string base = ::testing::TempDir() + "/clickgame_swf_" + std::to_string(::getpid());
  const std::string font = base + ".ttf", output = base + ".cpp";
  const Bytes bytes = digitZeroFont();
  std::ofstream(font, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  std::remove(output.c_str());
  const ToolRun run = runTool(output, font);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err.rfind("clickgame_swf: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(font), std::string::npos) << "the message names the font: " << run.err;
  EXPECT_EQ(std::ifstream(output).good(), false) << "no movie written";
  std::remove(font.c_str());
  std::remove(output.c_str());
}

}  // namespace
