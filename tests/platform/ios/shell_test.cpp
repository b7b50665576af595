// tests/platform/ios/shell_test.cpp: the sprax command line, the input
// script and the snapshot writer.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/host/host_text_editor.h"
#include "platform/ios/app/headless_shell.h"
#include "platform/ios/app/input_script.h"
#include "platform/host/png_file.h"
#include "platform/ios/app/shell_options.h"

namespace {

TEST(ShellOptionsTest, ParsesTheCommandLine) {
  std::string error;
  // -RegisterForSystemEvents is accepted as the first argument and leaves no trace in the
  // application's arguments. Neither --headless nor --window is given, so the expectations below
  // also show that headless is the default.
  auto options = parseShellOptions({"sprax", "-RegisterForSystemEvents", "--virtual-time", "--frames", "12",
                                    "--seconds", "2.5", "--script", "in.txt", "--snapshot", "out.png",
                                    "--snapshot-every", "3", "shots", "--print-text", "Velkhorne", "file.swf", "--",
                                    "--frames"},
                                   error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->headless);
  EXPECT_FALSE(options->window);
  EXPECT_TRUE(options->virtualTime);
  EXPECT_EQ(*options->frames, 12);
  EXPECT_EQ(*options->seconds, 2.5);
  EXPECT_EQ(options->scriptPath, "in.txt");
  EXPECT_EQ(options->snapshotPath, "out.png");
  EXPECT_EQ(options->snapshotEvery, 3);
  EXPECT_EQ(options->snapshotDirectory, "shots");
  EXPECT_EQ(options->printTextName, "Velkhorne");
  // Plain words before "--" and everything after it end up in one list, in order, without the
  // separator. The second "--frames" is therefore an application argument and does not disturb the
  // 12 read earlier.
  EXPECT_EQ(options->applicationArguments, (std::vector<std::string>{"file.swf", "--frames"}));
  EXPECT_TRUE(parseShellOptions({"sprax", "--help"}, error)->help);
  // An option that was not given stays unset, which differs from a count of 0.
  EXPECT_FALSE(parseShellOptions({"sprax"}, error)->frames);
}

TEST(ShellOptionsTest, TheLastOfHeadlessAndWindowCounts) {
  std::string error;
  const auto window = parseShellOptions({"sprax", "--headless", "--window", "--snapshot", "a.png"}, error);
  ASSERT_TRUE(window) << error;
  EXPECT_TRUE(window->window);
  EXPECT_FALSE(window->headless);
  EXPECT_EQ(window->snapshotPath, "a.png") << "snapshots are written in both modes";
  const auto headless = parseShellOptions({"sprax", "--window", "--headless"}, error);
  ASSERT_TRUE(headless) << error;
  EXPECT_FALSE(headless->window);
  EXPECT_TRUE(headless->headless);
  // The newline and two spaces in the search text require the option to start a line of its own; a
  // mention within a sentence would not match.
  EXPECT_NE(std::string(shellUsageText()).find("\n  --window "), std::string::npos) << "--help lists --window";
  EXPECT_NE(std::string(shellUsageText()).find("\n  --print-text NAME "), std::string::npos);
}

TEST(ShellOptionsTest, RefusesMalformedOptions) {
  struct Case {
    std::vector<std::string> argv;
    const char* error;
  };
  // A number must use up its whole argument ("1x" fails) and fit its type (the twenty digits do
  // not). --snapshot-every takes two arguments, and each has its own message. An empty field name
  // is treated like a missing one. -RegisterForSystemEvents is unknown once another option stands
  // before it.
  const Case cases[] = {
      {{"sprax", "--bogus"}, "unknown option --bogus"},
      {{"sprax", "--frames"}, "--frames needs a count"},
      {{"sprax", "--frames", "-1"}, "--frames needs a whole number, not \"-1\""},
      {{"sprax", "--frames", "1x"}, "--frames needs a whole number, not \"1x\""},
      {{"sprax", "--frames", "99999999999999999999"}, "--frames needs a whole number, not \"99999999999999999999\""},
      {{"sprax", "--seconds", "nan"}, "--seconds needs a number of seconds, not \"nan\""},
      {{"sprax", "--seconds", "-2"}, "--seconds needs a number of seconds, not \"-2\""},
      {{"sprax", "--snapshot-every", "0", "d"}, "--snapshot-every needs a count of at least 1, not \"0\""},
      {{"sprax", "--snapshot-every", "2"}, "--snapshot-every needs a directory"},
      {{"sprax", "--print-text"}, "--print-text needs a text field's name"},
      {{"sprax", "--print-text", ""}, "--print-text needs a text field's name"},
      {{"sprax", "--frames", "1", "-RegisterForSystemEvents"}, "unknown option -RegisterForSystemEvents"},
  };
  // The error string is new for each case, so a message left by an earlier case cannot make a
  // later one pass.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseShellOptions(c.argv, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(InputScriptTest, ReadsEveryEvent) {
  std::string error;
  // Nine events come from this text: the comment and the blank line give none, and a line may end
  // in a carriage return and newline.
  auto events = parseInputScript(
      "# a game\n\nat 0.5 down 1 10 20\nat 0.6 move 1 11.5 -3\r\nat 0.7 up 1 12 22\ntap 5 6\nat 2 key 65\n"
      "at 3 orient\nat 3 orient 4\nat 4 accel 0.1 -0.2 1\nat 5 terminate\n",
      error);
  ASSERT_TRUE(events) << error;
  ASSERT_EQ(events->size(), 9u);
  using Kind = InputScriptEvent::Kind;
  const InputScriptEvent& move = (*events)[1];
  EXPECT_EQ(move.kind, Kind::kMove);
  EXPECT_EQ(move.time, 0.6);
  EXPECT_EQ(move.id, 1);
  EXPECT_EQ(move.x, 11.5);
  EXPECT_EQ(move.y, -3);
  EXPECT_EQ(move.line, 4);
  EXPECT_EQ((*events)[3].kind, Kind::kTap);
  // A line without "at" has time 0; it does not take over the 0.7 of the line before it.
  EXPECT_EQ((*events)[3].time, 0);
  EXPECT_EQ((*events)[4].code, 65);
  // "orient" without a number is allowed and gives code 0, which no explicit orientation (1 to 4)
  // can produce.
  EXPECT_EQ((*events)[5].code, 0);
  EXPECT_EQ((*events)[6].code, 4);
  EXPECT_EQ((*events)[7].z, 1);
  EXPECT_EQ((*events)[8].kind, Kind::kTerminate);
}

TEST(InputScriptTest, LocationLinesAreReadAndListedByHelp) {
  std::string error;
  // A location uses the coordinate fields: x is the latitude, y the longitude and z the accuracy
  // in metres. A location error carries only its code.
  auto events = parseInputScript("at 1 location 52.5 -13.25 65\nat 2 locationerror 1\n", error);
  ASSERT_TRUE(events) << error;
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].kind, InputScriptEvent::Kind::kLocation);
  EXPECT_EQ((*events)[0].x, 52.5);
  EXPECT_EQ((*events)[0].y, -13.25);
  EXPECT_EQ((*events)[0].z, 65);
  EXPECT_EQ((*events)[1].kind, InputScriptEvent::Kind::kLocationError);
  EXPECT_EQ((*events)[1].code, 1);
  const std::string help = shellUsageText();
  EXPECT_NE(help.find("at T location LAT LON ACC"), std::string::npos);
  EXPECT_NE(help.find("at T locationerror CODE"), std::string::npos);
}

TEST(InputScriptTest, TypeKeepsTheRestOfTheLineAndReturnTakesNothing) {
  std::string error;
  // Only the carriage return and newline are taken off the end of a "type" line, so the space
  // before them belongs to the text.
  auto events = parseInputScript("at 1.5 type  two  spaces \r\ntype\tcaf\xC3\xA9\nat 2 return\n", error);
  ASSERT_TRUE(events) << error;
  ASSERT_EQ(events->size(), 3u);
  using Kind = InputScriptEvent::Kind;
  EXPECT_EQ((*events)[0].kind, Kind::kType);
  EXPECT_EQ((*events)[0].time, 1.5);
  EXPECT_EQ((*events)[0].text, " two  spaces ") << "one separator goes, every other space stays";
  // A tab separates the word from its text just as a space does, and is likewise dropped.
  EXPECT_EQ((*events)[1].text, "caf\xC3\xA9");
  EXPECT_EQ((*events)[2].kind, Kind::kReturn);
  EXPECT_EQ((*events)[2].time, 2);
}

TEST(InputScriptTest, TypeAndReturnGoToTheOpenTextEditor) {
  // Counts the presses of return. It is declared before the field that points to it, so it is
  // destroyed after the field.
  struct Returns final : HostTextFieldDelegate {
    bool textFieldShouldReturn(HostTextField&) override {
      ++count;
      return true;
    }
    int count = 0;
  } returns;
  InputScriptEvent type;
  type.kind = InputScriptEvent::Kind::kType;
  type.text = "hi \xC3\xA9";
  type.line = 7;
  InputScriptEvent press;
  press.kind = InputScriptEvent::Kind::kReturn;

  // No editor open: a note, nothing typed.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(deliverToTextEditor(type, out));
  // Going back to the start is needed to read the note, and C also requires a repositioning or
  // flush between writing to a stream and reading from it.
  std::rewind(out);
  char note[128] = {};
  ASSERT_NE(std::fgets(note, sizeof note, out), nullptr);
  EXPECT_STREQ(note, "sprax: script line 7: no text editor is open\n");
  std::fclose(out);

  HostTextField field;
  field.delegate = &returns;
  // deliverToTextEditor is not given the field. It finds the editor that is open, so the field
  // must be first responder before the events are delivered.
  field.becomeFirstResponder();
  // No stream is needed here, since the note is written only when no editor is open.
  EXPECT_TRUE(deliverToTextEditor(type, nullptr));
  // The script's text is UTF-8 and the field's is UTF-16: the two bytes C3 A9 arrive as the single
  // unit 00E9.
  EXPECT_EQ(field.text(), u"hi \u00E9");
  EXPECT_TRUE(deliverToTextEditor(press, nullptr));
  EXPECT_EQ(returns.count, 1);
  // The open editor is shared state. Giving it up here closes the keyboard before the field goes
  // out of scope.
  field.resignFirstResponder();
  EXPECT_FALSE(HostKeyboard::isVisible());
}

TEST(InputScriptTest, RefusesMalformedLinesByNumber) {
  struct Case {
    std::string_view text;
    const char* error;
  };
  // The first case shows that the count goes past good lines to the bad one. Times must be finite
  // and no more than 1000000, so 1e7 fails although it is a number. "type" followed only by a
  // carriage return has no text. The case with a zero byte gives its length, 8, because a view
  // made from the bare literal would end at that byte and hold just "type a".
  const Case cases[] = {
      {"tap 1 2\nfly 1 2\n", "line 2: unknown event \"fly\""},
      {"at\n", "line 1: \"at\" needs a time and an event"},
      {"at -1 tap 1 2", "line 1: time \"-1\" is no number of seconds from 0 to 1000000"},
      {"at inf tap 1 2", "line 1: time \"inf\" is no number of seconds from 0 to 1000000"},
      {"at 1e7 tap 1 2", "line 1: time \"1e7\" is no number of seconds from 0 to 1000000"},
      {"down 1 2", "line 1: down needs ID X Y"},
      {"down -1 2 3", "line 1: touch id \"-1\" is no id"},
      {"down 99999999999 2 3", "line 1: touch id \"99999999999\" is no id"},
      {"move 1 nan 3", "line 1: move has a coordinate out of range"},
      {"tap 1e300 1", "line 1: tap has a coordinate out of range"},
      {"tap 1", "line 1: tap needs X Y"},
      {"key 70000", "line 1: key code \"70000\" is not 0 to 65535"},
      {"orient 5", "line 1: orientation must be 1 to 4"},
      {"accel 1 2", "line 1: accel needs X Y Z"},
      {"accel 1 2 x", "line 1: accel needs three numbers from -1000 to 1000"},
      {"terminate now", "line 1: terminate takes no arguments"},
      {"at 1 type", "line 1: type needs the text to type"},
      {"type \r", "line 1: type needs the text to type"},
      {"type caf\xE9", "line 1: type needs UTF-8 text"},
      {std::string_view("type a\0b", 8), "line 1: type needs UTF-8 text"},
      {"return 1", "line 1: return takes no arguments"},
      {"location 1 2", "line 1: location needs LAT LON ACC"},
      {"location 91 2 3", "line 1: location needs a latitude from -90 to 90 and a longitude from -180 to 180"},
      {"location 1 -181 3", "line 1: location needs a latitude from -90 to 90 and a longitude from -180 to 180"},
      {"location 1 2 -3", "line 1: location needs an accuracy from 0 to 10000000 metres"},
      {"location 1 2 nan", "line 1: location needs an accuracy from 0 to 10000000 metres"},
      {"locationerror", "line 1: locationerror needs an error code"},
      {"locationerror -1", "line 1: location error code \"-1\" is not 0 to 65535"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseInputScript(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  // Two events are allowed, so the third "tap" is the one refused and its line is named. The limit
  // is on events, and a text with exactly two would still fit it.
  InputScriptLimits limits;
  limits.maxEvents = 2;
  std::string error;
  EXPECT_FALSE(parseInputScript("tap 1 1\ntap 1 1\ntap 1 1\n", error, limits));
  EXPECT_EQ(error, "line 3: too many events");
  // "tap 1 1" has 7 bytes, more than the 4 allowed. The message names no line because the size
  // concerns the text as a whole.
  limits.maxBytes = 4;
  EXPECT_FALSE(parseInputScript("tap 1 1", error, limits));
  EXPECT_EQ(error, "file too large (more than 4 bytes)");
}

TEST(PngFileTest, WritesAnImageThatInflatesToItsRows) {
  const std::string path = ::testing::TempDir() + "/png_file_test.png";
  // Three pixels by two rows at four bytes a pixel make 24 bytes. The values count up from 1, so a
  // byte that is lost or moved shows.
  std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  ASSERT_TRUE(writePngFile(path, 3, 2, pixels));
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A PNG without image data would have 8 bytes of signature, 25 of IHDR, 12 around an empty IDAT
  // and 12 of IEND, 57 in all. A longer file therefore has some data, and the fixed offsets read
  // below lie inside it.
  ASSERT_GT(file.size(), 57u);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 8),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "IHDR");
  // Width and height are four-byte big-endian numbers at offsets 16 and 20, so a small value sits
  // in the last byte of each, at 19 and 23.
  EXPECT_EQ(file[19], 3);  // width
  EXPECT_EQ(file[23], 2);  // height
  // The IDAT chunk follows IHDR (8 + 25 bytes in).
  const std::size_t idat = 33;
  // A chunk starts with its length, big-endian, then a four-letter type; the data follows 8 bytes
  // after the chunk's start. The length counts the data alone.
  const std::uint32_t length = std::uint32_t(file[idat] << 24 | file[idat + 1] << 16 | file[idat + 2] << 8 | file[idat + 3]);
  EXPECT_EQ(std::string(file.begin() + idat + 4, file.begin() + idat + 8), "IDAT");
  // Each row is stored as one filter byte and 3 * 4 pixel bytes, 13 in all, so two rows need 26.
  std::vector<std::uint8_t> raw(2 * 13);
  uLongf rawSize = uLongf(raw.size());
  // rawSize goes in as the room available and comes back as the size written. Z_OK needs a
  // complete zlib stream, so the whole image must be in this one IDAT chunk.
  ASSERT_EQ(uncompress(raw.data(), &rawSize, file.data() + idat + 8, length), Z_OK);
  EXPECT_EQ(rawSize, 26u);
  // Offsets 0 and 13 hold the filter bytes of the two rows, and 0 means the pixels are stored
  // unfiltered. The first pixel byte follows at 1 and the last, 24, at 13 + 12 = 25.
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(raw[1], 1);
  EXPECT_EQ(raw[13], 0);
  EXPECT_EQ(raw[25], 24);
  // The writer refuses an image without width, a buffer that does not match its dimensions (5
  // bytes where 3 by 2 needs 24), and a path it cannot open. It reports each by returning false.
  EXPECT_FALSE(writePngFile(path, 0, 2, {}));
  EXPECT_FALSE(writePngFile(path, 3, 2, std::vector<std::uint8_t>(5)));
  EXPECT_FALSE(writePngFile("/nonexistent-dir/x.png", 3, 2, pixels));
  std::remove(path.c_str());
}

}  // namespace
