// tests/platform/ios/zr_player_configuration_test.cpp: the player
// configuration's fixed answers, the rendering engine of a descriptor's
// render mode, and the user-defaults keys read afresh on every query (the
// accelerometer source follows the muted key at once).
#include "platform/ios/player/zr_player_configuration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host/host_settings.h"
#include "platform/host/property_list.h"
#include "platform/host/user_defaults.h"
#include "platform/ios/app/zr_app_descriptor.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/services/zr_sensor_sources.h"

namespace {

using Value = PropertyListValue;

// A user data directory of its own for the test.
class ScratchUserData {
 public:
  // Members are initialised in the order they are declared, so path must stay above settings,
  // which is built from it. The process id in the name keeps test programs that run side by side
  // out of each other's folder.
  ScratchUserData()
      : path((std::filesystem::temp_directory_path() / ("zrconfig." + std::to_string(::getpid()))).string()),
        settings(HostSettings{kCodePageUtf8, path, ""}) {}
  // The body runs before the members are destroyed, so the folder goes while the settings still
  // point at it. The error_code form keeps a failed removal from throwing out of a destructor.
  ~ScratchUserData() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // The path is asked for on each call, under the settings in force. A failed save is recorded and
  // returns from this helper only; the test carries on.
  void write(const UserDefaults& defaults) { ASSERT_TRUE(defaults.save(UserDefaults::standardPath())); }

  std::string path;
  ScopedHostSettings settings;
};

TEST(ZRPlayerConfigurationTest, FixedAnswersAndTheRenderingEngine) {
  EXPECT_EQ(ZRPlayerConfiguration::displayQuality(), 1);
  EXPECT_EQ(ZRPlayerConfiguration::pixelFormat(), 8);
  const struct {
    const char* renderMode;  // null: the descriptor has none
    std::int32_t expected;
  } cases[] = {{"gpu", 2}, {"GPU", 1}, {"cpu", 1}, {"gpu ", 1}, {nullptr, 1}};
  // Only the exact text "gpu" selects engine 2. Capitals, a trailing space and a missing key all
  // give 1.
  for (const auto& c : cases) {
    const Value info = c.renderMode != nullptr ? Value::dictionary({{"renderMode", Value::string(c.renderMode)}})
                                               : Value::dictionary({});
    ZRAppDescriptor descriptor(&info);
    EXPECT_EQ(ZRPlayerConfiguration::renderingEngineType(descriptor), c.expected)
        << (c.renderMode != nullptr ? c.renderMode : "none");
  }
}

TEST(ZRPlayerConfigurationTest, TheMutedKeyMutesTheAccelerometerWithoutARestart) {
  ScratchUserData scratch;
  // Made before any defaults file exists, so an answer kept from construction would fail the
  // checks after each write.
  ZRAccelerometerEventSource source(nullptr);
  EXPECT_FALSE(ZRPlayerConfiguration::isAccelerometerMuted()) << "no defaults file: false";
  EXPECT_FALSE(ZRPlayerConfiguration::isCoreSurfaceEnabled());
  UserDefaults defaults;
  defaults.setString(ZRPlayerConfiguration::kAccelerometerMutedKey, "YES");
  defaults.setString(ZRPlayerConfiguration::kCoreSurfaceEnabledKey, "1");
  scratch.write(defaults);
  EXPECT_TRUE(ZRPlayerConfiguration::isAccelerometerMuted());
  EXPECT_TRUE(ZRPlayerConfiguration::isCoreSurfaceEnabled());
  EXPECT_TRUE(source.isMuted());
  // Changes only the object in memory; the source sees the removal once the file is written again.
  defaults.remove(ZRPlayerConfiguration::kAccelerometerMutedKey);
  scratch.write(defaults);
  EXPECT_FALSE(source.isMuted()) << "the same source follows the defaults";
}

}  // namespace
