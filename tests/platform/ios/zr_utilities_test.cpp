// ZRUtilities: name tables, the recorded orientation and its notifications,
// line splitting and the reference dump.
#include "platform/ios/services/zr_utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/run_loop.h"

namespace {

// Each table is probed at its ends and one step past them, since a lookup takes a plain integer
// and has to answer for values outside its range with the "<?>" placeholder. The two orientation
// tables differ at 0: the device table has a name there, the interface table does not. Id 79 gives
// the placeholder although 78 and 80 have names, so a check of the lowest and highest id alone
// would not be enough.
TEST(ZRUtilitiesTest, NamesOfOrientationsAndConsoleIds) {
  struct Case {
    const char* name;
    const char* got;
    const char* expected;
  };
  const Case cases[] = {
      {"interface_0", ZRUtilities::stringForInterfaceOrientation(0), "UIInterfaceOrientation<?>"},
      {"interface_1", ZRUtilities::stringForInterfaceOrientation(1), "UIInterfaceOrientationPortrait"},
      {"interface_4", ZRUtilities::stringForInterfaceOrientation(4), "UIInterfaceOrientationLandscapeLeft"},
      {"interface_5", ZRUtilities::stringForInterfaceOrientation(5), "UIInterfaceOrientation<?>"},
      {"device_0", ZRUtilities::stringForDeviceOrientation(0), "UIDeviceOrientationUnknown"},
      {"device_6", ZRUtilities::stringForDeviceOrientation(6), "UIDeviceOrientationFaceDown"},
      {"device_7", ZRUtilities::stringForDeviceOrientation(7), "UIDeviceOrientation<?>"},
      {"device_negative", ZRUtilities::stringForDeviceOrientation(-1), "UIDeviceOrientation<?>"},
      {"id_0", ZRUtilities::stringForLocalizedId(0), "IDS_<?>"},
      {"id_1", ZRUtilities::stringForLocalizedId(1), "IDS_CONSOLE_CASE"},
      {"id_13", ZRUtilities::stringForLocalizedId(13), "IDS_CONSOLE_WARN_400"},
      {"id_25", ZRUtilities::stringForLocalizedId(25), "IDS_CONSOLE_WARN_505"},
      {"id_48", ZRUtilities::stringForLocalizedId(48), "IDS_CONSOLE_WARN_NO_URL"},
      {"id_78", ZRUtilities::stringForLocalizedId(78), "IDS_CONSOLE_META_POLICY_DEFAULT"},
      {"id_79", ZRUtilities::stringForLocalizedId(79), "IDS_<?>"},
      {"id_80", ZRUtilities::stringForLocalizedId(80), "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT"},
      {"id_101", ZRUtilities::stringForLocalizedId(101), "IDS_CONSOLE_USER_ACTION_REQUIRED"},
      {"id_102", ZRUtilities::stringForLocalizedId(102), "IDS_<?>"},
      {"id_negative", ZRUtilities::stringForLocalizedId(-5), "IDS_<?>"},
  };
  // The texts are compared, not the pointers, and the row name tells which lookup failed.
  for (const Case& c : cases) EXPECT_STREQ(c.got, c.expected) << c.name;
}

TEST(ZRUtilitiesTest, ARotationIsAnnouncedThenRecordedOnALaterTurn) {
  RunLoop loop;
  std::vector<std::string> posted;
  // The callback writes to posted by reference, so posted is declared first and outlives the
  // utilities. Names are copied into strings, which lets the lists below compare by text.
  ZRUtilities utilities(loop, [&](const char* name) { posted.emplace_back(name); });
  EXPECT_EQ(utilities.orientation(), ZRUtilities::kPortrait);
  utilities.interfaceWillRotateToOrientation(ZRUtilities::kPortrait);
  EXPECT_TRUE(posted.empty()) << "the recorded orientation posts nothing";

  utilities.interfaceWillRotateToOrientation(ZRUtilities::kLandscapeLeft);
  EXPECT_EQ(posted, std::vector<std::string>{ZRUtilities::kWillRotateNotification});
  EXPECT_EQ(utilities.orientation(), ZRUtilities::kPortrait) << "the old value until the timer fires";
  EXPECT_FALSE(utilities.orientationIsLandscape());
  // This turn fires the timer, which both records the new value and posts the second notification.
  // Code that reads the orientation between the two notifications still gets the old one.
  loop.runOnce(50);
  EXPECT_EQ(utilities.orientation(), ZRUtilities::kLandscapeLeft);
  EXPECT_TRUE(utilities.orientationIsLandscape());
  EXPECT_EQ(posted, (std::vector<std::string>{ZRUtilities::kWillRotateNotification,
                                              ZRUtilities::kDidRotateNotification}));
}

TEST(ZRUtilitiesTest, UtilitiesThatGoCancelTheirPendingRotation) {
  RunLoop loop;
  int posted = 0;
  {
    // The inner scope destroys the utilities while their timer is still pending, and the counter
    // stays outside it so that it can be read afterwards.
    ZRUtilities utilities(loop, [&](const char*) { ++posted; });
    utilities.interfaceWillRotateToOrientation(ZRUtilities::kLandscapeRight);
  }
  loop.runOnce(0);
  EXPECT_EQ(posted, 1) << "only the will-rotate notification; the timer never reaches freed utilities";
  // An empty timer list alone could also mean that the timer had fired; together with the count of
  // 1 above it shows a cancelled one.
  EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(ZRUtilitiesTest, LinesDropEmptyPieces) {
  using Lines = std::vector<std::string>;
  // The split gives "a", "", "b" and "", and the two empty pieces are dropped. A position in the
  // result is therefore not a line number in the text.
  EXPECT_EQ(ZRUtilities::linesInString("a\n\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(ZRUtilities::linesInString(""), Lines{});
  EXPECT_EQ(ZRUtilities::linesInString("\n\n"), Lines{});
  EXPECT_EQ(ZRUtilities::linesInString("only"), Lines{"only"});

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zr_utilities_test_bundle";
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the next one reads it.
  std::ofstream(dir / "list.txt") << "one\ntwo\n";
  EXPECT_EQ(ZRUtilities::linesInBundleFile(dir.string(), "list.txt"), (Lines{"one", "two"}));
  EXPECT_EQ(ZRUtilities::linesInBundleFile(dir.string(), "missing.txt"), Lines{});
  // This path leads back to the same file that was just read with success, so the empty result
  // comes from the form of the name and not from a missing file.
  EXPECT_EQ(ZRUtilities::linesInBundleFile(dir.string(), "../zr_utilities_test_bundle/list.txt"), Lines{})
      << "a name that leaves the bundle directory";
  std::filesystem::remove_all(dir);
}

TEST(ZRUtilitiesTest, HexStringHasAGroupPerReference) {
  std::vector<const void*> refs;
  // The addresses are made up and only printed, never followed. They run from 0xABC0 to 0xABCD.
  for (std::uintptr_t i = 0; i < 14; ++i) refs.push_back(reinterpret_cast<const void*>(0xABC0 + i));
  const std::string fourteen = ZRUtilities::hexString(refs);
  // A group is eight hex digits and a blank, nine characters, so 14 references give 14 * 9 = 126
  // and the fifteenth brings the size to 135.
  EXPECT_EQ(fourteen.size(), 126u);
  EXPECT_EQ(fourteen.substr(0, 18), "0000abc0 0000abc1 ");
  // Regression: a fifteenth reference once overflowed a fixed buffer and
  // ended the process; it now gets its group like the others.
  refs.push_back(reinterpret_cast<const void*>(std::uintptr_t(0x1234567890ABCDEFull)));
  const std::string fifteen = ZRUtilities::hexString(refs);
  EXPECT_EQ(fifteen.size(), 135u);
  EXPECT_EQ(fifteen.substr(126), "90abcdef ") << "the low 32 bits of a 64-bit reference";
  EXPECT_EQ(ZRUtilities::hexString({}), "");
}

TEST(ZRUtilitiesTest, TimestampOrder) {
  const double nan = std::nan("");
  EXPECT_EQ(ZRUtilities::compareTimestamps(2.0, 1.0), 1);
  EXPECT_EQ(ZRUtilities::compareTimestamps(1.0, 2.0), -1);
  EXPECT_EQ(ZRUtilities::compareTimestamps(1.0, 1.0), 0);
  // A comparison with NaN is false in both directions, which leaves 0. A result of 0 thus means
  // "neither is later" and not necessarily "equal".
  EXPECT_EQ(ZRUtilities::compareTimestamps(nan, 1.0), 0);
  EXPECT_EQ(ZRUtilities::compareTimestamps(1.0, nan), 0);
}

// Without a power source the connection is refused and both capacities read 0, so a caller that
// wants a charge ratio must test the maximum before it divides.
TEST(ZRUtilitiesTest, TheHostHasNoPowerSource) {
  EXPECT_FALSE(ZRUtilities::establishIOKitConnection());
  EXPECT_EQ(ZRUtilities::maxCapacity(), 0.0f);
  EXPECT_EQ(ZRUtilities::currentCapacity(), 0.0f);
}

}  // namespace
