// The device's sensor sources: the listener list, its intervals and growth,
// the device running exactly while someone listens, readings turned to the
// interface orientation, the mute switches, and geolocation's readings,
// heading and failures on the host's location service.
#include "platform/ios/services/zr_sensor_sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/host_notification.h"
#include "platform/host/host_settings.h"
#include "platform/host/user_defaults.h"
#include "platform/ios/app/zr_standalone_view_controller.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_player_configuration.h"
#include "tests/gc/gc_test_support.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A player to enter, and listeners that are plain tokens.
struct SensorFixture {
  // The collector and the globals are members, so they outlive the destructor's body; the player
  // built on both is deleted there, while they still exist.
  vxgc_test::CollectorFixture fx;
  ZRGlobals globals{"/nonexistent-bundle"};
  ZRPlayer* player;
  // Each element's address stands for one listener, and its value is not read here. The highest
  // index any test uses is 128.
  int tokens[300] = {};
  SensorFixture() {
    // The core is acquired before the player is built and released only after the player is
    // deleted; keep the two orders mirrored.
    globals.core().acquire();
    player = new ZRPlayer(globals, fx.gc);
  }
  ~SensorFixture() {
    delete player;
    globals.core().release();
  }
  const void* listener(int i) { return &tokens[i]; }
};

// Puts a test in the place of the listeners' owner: whatever listener is asked about, playerOf
// gives the one player the test has set, and reportMuted notes who was told, in order.
template <typename Source>
struct Listened : Source {
  using Source::Source;
  CorePlayer* playerOf(const void*) override { return player; }
  void reportMuted(const void* listener) override { muted.push_back(listener); }
  CorePlayer* player = nullptr;
  std::vector<const void*> muted;
};

struct TestAccelerometer : Listened<ZRAccelerometerEventSource> {
  using Listened::Listened;
  // The source asks here which way the interface is turned. Setting the field tells the source
  // nothing by itself, so the tests post the rotation notification after changing it.
  std::int32_t currentOrientation() const override { return interfaceOrientation; }
  std::int32_t interfaceOrientation = 1;
};
using TestGeolocation = Listened<ZRGeolocationEventSource>;

TEST(ZRSensorSourcesTest, TheListGrowsByTheRule) {
  // An empty list starts at 128. Below 16 the capacity doubles (15 gives 30), and from 16 on it
  // grows by half (16 + 8 = 24, 128 + 64 = 192); the pair 15 and 16 pins the place where the rule
  // changes.
  const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 128}, {1, 2}, {15, 30}, {16, 24}, {128, 192}, {192, 288}};
  for (auto [from, to] : cases) EXPECT_EQ(SensorEventSource::grownCapacity(from), to) << from;
}

TEST(ZRSensorSourcesTest, ListenersSetTheIntervalAndRunTheDevice) {
  SensorFixture f;
  HostAccelerometer& device = HostAccelerometer::sharedAccelerometer();
  TestAccelerometer source(nullptr);
  EXPECT_FALSE(source.isRunning());
  EXPECT_EQ(source.intervalMs, SensorEventSource::kIdleIntervalMs);

  source.addListener(f.listener(0), 100);
  EXPECT_TRUE(source.isRunning()) << "the first listener starts the device";
  EXPECT_EQ(device.delegate() != nullptr, true);
  // The shortest interval asked for wins: 100 and 40 give 40 ms, which the device takes in seconds
  // as 0.04. When the 40 ms listener leaves, the interval must be worked out again from those who
  // remain, hence 100.
  source.addListener(f.listener(1), 40);
  EXPECT_EQ(source.intervalMs, 40u);
  EXPECT_DOUBLE_EQ(device.updateInterval(), 0.04);
  source.removeListener(f.listener(1));
  EXPECT_EQ(source.intervalMs, 100u);
  EXPECT_DOUBLE_EQ(device.updateInterval(), 0.1);

  // Listener 0 is still in the list, so adding 1 to 127 makes exactly 128 and fills the first
  // capacity without growing it.
  for (int i = 1; i < 128; ++i) source.addListener(f.listener(i), 200);
  EXPECT_EQ(source.listenerCapacity, 128);
  source.addListener(f.listener(128), 200);
  EXPECT_EQ(source.listenerCapacity, 192) << "the 129th listener grows the list by half";
  EXPECT_EQ(source.listenerCount, 129);
  // The others keep their order when one leaves.
  source.removeListener(f.listener(5));
  // Slots before the gap stay as they are and the later ones move down by one, so 6 lands in slot
  // 5 and 128 in slot 127. Filling the gap with the last listener would fail here.
  EXPECT_EQ(source.listeners[4], f.listener(4));
  EXPECT_EQ(source.listeners[5], f.listener(6));
  EXPECT_EQ(source.listeners[127], f.listener(128));

  // Listener 5 has already left, so this loop also removes one that is not in the list. That call
  // must change nothing, or the count would end at -1 instead of 0.
  for (int i = 0; i <= 128; ++i) source.removeListener(f.listener(i));
  EXPECT_EQ(source.listenerCount, 0);
  EXPECT_FALSE(source.isRunning()) << "the last listener stops the device";
  EXPECT_EQ(device.delegate(), nullptr);
  EXPECT_EQ(source.intervalMs, SensorEventSource::kIdleIntervalMs);
}

TEST(ZRSensorSourcesTest, ReadingsTurnWithTheInterfaceOrientation) {
  struct Case {
    std::int32_t orientation;
    double x, y;  // of the reading (0.5, -0.25)
  };
  // Orientation 2 negates both axes, 3 maps (x, y) to (-y, x) and 4 maps it to (y, -x); 1 and the
  // unknown 0 leave the reading alone. Halves and quarters are exact in binary, so plain equality
  // is enough.
  const Case cases[] = {{1, 0.5, -0.25}, {2, -0.5, 0.25}, {3, 0.25, 0.5}, {4, -0.25, -0.5}, {0, 0.5, -0.25}};
  for (const Case& c : cases) {
    double x = 0.5, y = -0.25;
    turnAccelerationToOrientation(c.orientation, x, y);
    EXPECT_EQ(x, c.x) << c.orientation;
    EXPECT_EQ(y, c.y) << c.orientation;
  }
  double x = kNaN, y = 1;
  turnAccelerationToOrientation(2, x, y);
  EXPECT_TRUE(std::isnan(x) && y == -1) << "NaN stays NaN";

  SensorFixture f;
  TestAccelerometer source(nullptr);
  source.player = f.player;
  // The player is already set, so the missing listener is the only reason for this reading to be
  // dropped.
  HostAccelerometer::sharedAccelerometer().report({1.0, 0.5, -0.25, 1});
  EXPECT_EQ(source.getCurrentReading(), nullptr) << "no listener: the reading is dropped";
  source.addListener(f.listener(0), 100);
  // Changed after the source has started, so the 4 expected below can come only from handling the
  // notification, not from the start.
  source.interfaceOrientation = 4;
  HostNotificationCenter::defaultCenter().postNotification(ZRStandaloneViewController::kDidRotateNotification,
                                                           nullptr);
  EXPECT_EQ(source.orientation(), 4);
  // The time goes from 2.5 s to 2500 ms, and (0.5, -0.25) turned by orientation 4 gives (-0.25,
  // -0.5). The third axis is not turned.
  HostAccelerometer::sharedAccelerometer().report({2.5, 0.5, -0.25, 1});
  const SensorEventInfo* reading = source.getCurrentReading();
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(reading->timestamp, 2500);
  EXPECT_EQ(reading->values[0], -0.25) << "rotatedLeft";
  EXPECT_EQ(reading->values[1], -0.5);
  EXPECT_EQ(reading->values[2], 1);

  // A dropped reading must not disturb the last one: the timestamp stays 2500 and does not become
  // 3000.
  source.player = nullptr;
  HostAccelerometer::sharedAccelerometer().report({3.0, 9, 9, 9});
  EXPECT_EQ(source.getCurrentReading()->timestamp, 2500) << "no player: dropped";
  source.removeListener(f.listener(0));
  HostAccelerometer::sharedAccelerometer().report({4.0, 9, 9, 9});
  EXPECT_EQ(source.getCurrentReading(), nullptr) << "stopped: cleared, and nothing arrives";
}

// The source outlives its listeners: a rotation while nobody listened must
// still turn the readings once someone listens again.
TEST(ZRSensorSourcesTest, ARestartedAccelerometerTurnsToTheOrientationOfNow) {
  SensorFixture f;
  TestAccelerometer source(nullptr);
  source.player = f.player;
  source.addListener(f.listener(0), 100);
  // Stops the source, so the rotation below happens while nobody listens.
  source.removeListener(f.listener(0));
  source.interfaceOrientation = 3;
  HostNotificationCenter::defaultCenter().postNotification(ZRStandaloneViewController::kDidRotateNotification,
                                                           nullptr);
  source.addListener(f.listener(0), 100);
  EXPECT_EQ(source.orientation(), 3);
  HostAccelerometer::sharedAccelerometer().report({1.0, 0.5, -0.25, 1});
  const SensorEventInfo* reading = source.getCurrentReading();
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(reading->values[0], 0.25) << "rotatedRight";
  EXPECT_EQ(reading->values[1], 0.5);
  source.removeListener(f.listener(0));
}

// A reading taken before the last listener left is no reading for the next
// one: nothing was measured in between.
TEST(ZRSensorSourcesTest, TheLastListenerLeavingClearsTheReading) {
  SensorFixture f;
  TestAccelerometer accelerometer(nullptr);
  accelerometer.player = f.player;
  accelerometer.addListener(f.listener(0), 100);
  HostAccelerometer::sharedAccelerometer().report({1.0, 0.5, -0.25, 1});
  ASSERT_NE(accelerometer.getCurrentReading(), nullptr);
  accelerometer.removeListener(f.listener(0));
  accelerometer.addListener(f.listener(1), 100);
  EXPECT_EQ(accelerometer.getCurrentReading(), nullptr);
  // Looks at the stored values themselves: a null from getCurrentReading alone would not show that
  // the old numbers are gone.
  for (double value : accelerometer.reading) EXPECT_TRUE(std::isnan(value));
  accelerometer.removeListener(f.listener(1));

  TestGeolocation geolocation(nullptr);
  geolocation.player = f.player;
  geolocation.addListener(f.listener(0), 100);
  HostLocation here;
  here.timestamp = 5;
  HostLocationManager::reportLocation(here);
  ASSERT_NE(geolocation.getCurrentReading(), nullptr);
  geolocation.removeListener(f.listener(0));
  geolocation.addListener(f.listener(1), 100);
  EXPECT_EQ(geolocation.getCurrentReading(), nullptr);
  geolocation.removeListener(f.listener(1));
}

TEST(ZRSensorSourcesTest, MuteSwitches) {
  SensorFixture f;
  // The process id in the name keeps test processes running side by side from sharing one folder.
  const std::string data = (std::filesystem::temp_directory_path() / ("zrsensors." + std::to_string(::getpid()))).string();
  ScopedHostSettings settings(HostSettings{kCodePageUtf8, data, ""});
  VirtualGlobals* hooks = f.globals.core().m_virtualGlobals;
  ZRAccelerometerEventSource device(hooks);
  AccelerometerEventSource generic(hooks);
  EXPECT_FALSE(device.isMuted());
  f.globals.core().m_sensorMute = 1;
  EXPECT_TRUE(generic.isMuted()) << "the mute byte decides when set";
  f.globals.core().m_sensorMute = 0;
  EXPECT_FALSE(device.isMuted());
  UserDefaults defaults;
  defaults.setString(ZRPlayerConfiguration::kAccelerometerMutedKey, "YES");
  ASSERT_TRUE(defaults.save(UserDefaults::standardPath()));
  // The mute byte is still 0 here, which by itself means not muted, so the answer comes from the
  // saved "YES".
  EXPECT_TRUE(device.isMuted()) << "the user defaults' switch wins over the mute byte";
  f.globals.core().m_sensorMute = -1;

  TestGeolocation geolocation(hooks);
  HostLocationManager::setLocationServicesEnabled(false);
  EXPECT_FALSE(geolocation.isMuted()) << "not running: not muted";
  geolocation.addListener(f.listener(0), 100);
  EXPECT_TRUE(geolocation.isMuted()) << "location services off";
  // The switch is read at each question, so the running source changes its answer without a
  // restart. Turning it on again also matters for later tests, because the setting belongs to the
  // whole process.
  HostLocationManager::setLocationServicesEnabled(true);
  EXPECT_FALSE(geolocation.isMuted());
  geolocation.removeListener(f.listener(0));
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
}

TEST(ZRSensorSourcesTest, GeolocationReadingsHeadingAndFailures) {
  SensorFixture f;
  TestGeolocation source(nullptr);
  source.player = f.player;
  // Managers are counted across the process, so this holds only if earlier tests removed their
  // geolocation listeners.
  EXPECT_EQ(HostLocationManager::managerCount(), 0u);
  source.addListener(f.listener(0), 100);
  source.addListener(f.listener(1), 100);
  // Two listeners share one manager.
  ASSERT_EQ(HostLocationManager::managerCount(), 1u);

  VirtualClock clock(10'000'000);  // 10 s of host time
  ScopedHostClock useClock(clock);
  HostLocation at10;
  at10.timestamp = hostSensorTime();
  at10.latitude = 52.5;
  at10.longitude = 13.4;
  at10.horizontalAccuracy = 65;
  HostLocationManager::reportLocation(at10);
  // The pointer is kept on purpose: the heading report further down updates this same reading in
  // place, and the checks after it read through the old pointer.
  const SensorEventInfo* reading = source.getCurrentReading();
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(reading->timestamp, 10000) << "milliseconds of the host time, not since 2001";
  EXPECT_EQ(reading->values[0], 52.5);
  EXPECT_EQ(reading->values[1], 13.4);
  EXPECT_EQ(reading->values[3], 65);
  EXPECT_TRUE(std::isnan(reading->values[6])) << "no heading yet";
  // Time 12 s, direction 270. The heading shares one timestamp with the position, so the reading
  // moves to 12000 although its position was measured at 10 s.
  HostLocationManager::reportHeading({12, 270});
  EXPECT_EQ(reading->timestamp, 12000) << "the heading's time";
  EXPECT_EQ(reading->values[0], 52.5) << "the position stays";
  EXPECT_EQ(reading->values[6], 270);

  // Each listener is told once, in the order of adding, and the reading is cleared, but the
  // service keeps running.
  HostLocationManager::reportError(kHostLocationErrorUnknown);
  EXPECT_EQ(source.muted, (std::vector<const void*>{f.listener(0), f.listener(1)}));
  EXPECT_EQ(source.getCurrentReading(), nullptr) << "cleared";
  EXPECT_TRUE(source.isRunning()) << "another error leaves the service on";

  source.muted.clear();
  HostLocationManager::reportError(kHostLocationErrorDenied);
  EXPECT_EQ(source.muted, (std::vector<const void*>{f.listener(0), f.listener(1)}));
  // Both listeners are still in the list at this point; a denial stops the device without removing
  // them.
  EXPECT_FALSE(source.isRunning()) << "access denied stops the service";
  EXPECT_EQ(HostLocationManager::managerCount(), 0u) << "released once its report ended";
  HostLocationManager::reportLocation(at10);
  EXPECT_EQ(source.getCurrentReading(), nullptr) << "nothing arrives any more";
  for (double value : source.reading) EXPECT_TRUE(std::isnan(value));

  // The list has to be emptied first, so that listener 2 counts as a first listener and starts the
  // service again.
  source.removeListener(f.listener(0));
  source.removeListener(f.listener(1));
  source.addListener(f.listener(2), 100);
  EXPECT_EQ(HostLocationManager::managerCount(), 1u) << "a new manager for the new listener";
  source.removeListener(f.listener(2));
}

}  // namespace
