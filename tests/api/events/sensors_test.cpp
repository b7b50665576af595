// Tests of Accelerometer and Geolocation over sources the test feeds: the
// requested interval and its floor, the sandbox check, which listeners
// start and stop polling (types compared by value), the reading filter,
// muted sources and unloading the movie that started the polling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/events/sensor_object.h"
#include "platform/host/clock.h"
#include "player/core/core_globals.h"
#include "tests/gc/gc_test_support.h"
#include "tests/api/events/events_test_support.h"

namespace events_test {
namespace {

// newSensor looks the class up by one of these ids and constructs it through the top level, as
// script would.
constexpr std::uint32_t kAccelerometerClass = 333;
constexpr std::uint32_t kGeolocationClass = 334;
constexpr int kApplicationSandbox = 5;

// The muted flag can be switched while a sensor is polling. Readings come in through setReading,
// which the fixture's feed calls.
struct FedAccelerometerSource : AccelerometerEventSource {
  bool isMuted() override { return muted; }
  bool muted = false;
};

// A platform with both sensors, or (supported false) with none.
class TestVirtualGlobals : public VirtualGlobals {
 public:
  TestVirtualGlobals() : VirtualGlobals(nullptr) {}
  bool isAccelerometerSupported() override { return supported; }
  bool isGeolocationSupported() override { return supported; }
  // The source is handed to the caller, and accelerometer remains as a second pointer for the
  // tests. It is null until a source has been made, so a test uses it only after something has
  // asked for the source.
  SensorEventSource* createAccelerometerSource() override {
    return supported ? (accelerometer = new FedAccelerometerSource) : nullptr;
  }
  SensorEventSource* createGeolocationSource() override { return supported ? new GeolocationEventSource : nullptr; }
  bool supported = true;
  FedAccelerometerSource* accelerometer = nullptr;
};

// The fixture hangs a test platform under the player's globals, where sensors find their sources.
// A test makes a sensor, adds listeners, feeds a reading and calls pass() to move the clock and
// run the player's intervals, which do the polling. Updates are then counted in the journal.
class SensorsTest : public ::testing::Test {
 protected:
  SensorsTest() {
    // The sandbox has to be set before the first sensor is made, because the constructor of a
    // sensor checks it.
    f.p.context.sandbox = kApplicationSandbox;
    f.player().minSensorInterval = 15;
    globals.m_virtualGlobals = &platform;
    f.player().m_globals = &globals;
  }
  // platform and globals are declared after f and so are destroyed before it. Clearing both
  // pointers here keeps the player inside f from reaching destroyed objects during its own
  // teardown.
  ~SensorsTest() override {
    f.player().m_globals = nullptr;
    globals.m_virtualGlobals = nullptr;
  }

  SensorObject* newSensor(std::uint32_t classId = kAccelerometerClass) {
    ScriptObject* made = f.top->constructWithFormat<"">(f.top->playerClass(classId));
    return f.p.kept->keep(static_cast<SensorObject*>(made));
  }
  void setInterval(SensorObject* s, double ms) {
    static_cast<void>(f.top->callMethodWithFormat<"n">(s->toAtom(), f.str("setRequestedUpdateInterval"), ms));
  }
  bool muted(SensorObject* s) { return f.top->getPublicProperty(s->toAtom(), f.str("muted")) == atom::kTrue; }
  // The clock moves before the intervals run, so an interval whose delay ends exactly at the new
  // time fires in this pass.
  void pass(std::uint64_t ms) {
    clock.advanceMilliseconds(ms);
    f.player().intervals().fireIntervals();
  }
  void feed(double timestamp, double x = 0.5) {
    const double values[3] = {x, 0, 1};
    platform.getAccelerometerSource()->setReading(timestamp, values, 3);
  }
  // Counts by listener number, so a test must register its update listener as number 1 and other
  // listeners under other numbers.
  int updates() {
    int n = 0;
    for (const Call& c : f.journal) n += c.listener == 1 ? 1 : 0;
    return n;
  }

  // The clock is put in place before f is built, so whatever the fixture sets up already reads
  // virtual time.
  VirtualClock clock{1000000000};
  ScopedHostClock useClock{clock};
  EventsFixture f;
  TestVirtualGlobals platform;
  CoreGlobals globals;
};

TEST_F(SensorsTest, RequestedIntervalsTakeThePlayersFloor) {
  SensorObject* sensor = newSensor();
  EXPECT_EQ(sensor->requestedInterval(), 100u);
  // The floor is the 15 that the constructor set. Above it fractions are cut, so 16.9 gives 16;
  // NaN ends at the floor, and 5e9 is held at the largest 32-bit value.
  const struct {
    double requested;
    std::uint32_t expected;
  } cases[] = {{0, 15}, {5, 15}, {16.9, 16}, {std::nan(""), 15}, {100, 100}, {5e9, 4294967295u}};
  for (const auto& c : cases) {
    setInterval(sensor, c.requested);
    EXPECT_EQ(sensor->requestedInterval(), c.expected) << c.requested;
  }
  // A negative interval is an error and is not raised to the floor, unlike 0 and 5.
  const vm_test::ThrownError e = f.thrownBy([&] { setInterval(sensor, -1); });
  EXPECT_EQ(e.id, 1508);
  EXPECT_EQ(e.className, "ArgumentError");
}

TEST_F(SensorsTest, OnlyTheApplicationAndRuntimeSandboxesMayUseSensors) {
  for (int sandbox : {0, 1, 2, 3, 4, 5}) {
    f.p.context.sandbox = sandbox;
    const vm_test::ThrownError e = f.thrownBy([&] { static_cast<void>(newSensor(kGeolocationClass)); });
    // Sandboxes 0 to 3 are refused; 4 and 5 may make a sensor.
    EXPECT_EQ(e.thrown, sandbox < 4) << sandbox;
    if (e.thrown) EXPECT_EQ(e.id, 3205);
  }
}

TEST_F(SensorsTest, AReadingIsDispatchedOnceAndOnlyWhenNewer) {
  SensorObject* sensor = newSensor();
  setInterval(sensor, 20);
  f.add(sensor, "update", f.listener(1));
  ASSERT_TRUE(sensor->isPolling());
  feed(0);
  // The first pass after the start skips the new interval, so it takes the second to poll at all.
  pass(20);
  pass(20);
  EXPECT_EQ(updates(), 0) << "timestamp 0 is never newer than the start";
  feed(500, 0.25);
  pass(20);
  pass(20);
  EXPECT_EQ(updates(), 1) << "a reading seen twice is dispatched once";
  // The last dispatched time is still 500, so 499 is behind it even though it arrived later.
  feed(499);
  pass(20);
  EXPECT_EQ(updates(), 1) << "an older reading is dropped";
  // The time is cut to 501, which is still newer than 500.
  feed(501.5);
  pass(20);
  EXPECT_EQ(updates(), 2);
  EXPECT_EQ(platform.accelerometer->current.timestamp, 501) << "the shared reading keeps the truncated time";
}

TEST_F(SensorsTest, ListenersDecideWhenPollingStartsAndStops) {
  SensorObject* first = newSensor();
  f.add(first, "activate", f.listener(2));
  f.add(first, "update", f.listener(1));
  EXPECT_TRUE(first->isPolling()) << "an update listener polls, whatever came first";

  SensorObject* second = newSensor();
  FunctionObject* update = f.listener(1);
  // A status listener joins the source but starts no polling, so joining and polling are two
  // separate states.
  f.add(second, "status", f.listener(3));
  EXPECT_FALSE(second->isPolling());
  f.add(second, "update", update);
  EXPECT_TRUE(second->isPolling());
  EXPECT_NE(second->source(), nullptr);
  f.remove(second, "update", update);
  EXPECT_FALSE(second->isPolling());
  EXPECT_NE(second->source(), nullptr) << "still listed for its status listener";

  // A type built at run time counts like the interned name.
  SensorObject* third = newSensor();
  String* built = f.p.core->concatStrings(f.p.core->newConstantStringLatin1("upd"),
                                          f.p.core->newConstantStringLatin1("ate"));
  // The test means something only if the joined text is another string object than the interned
  // "update"; a comparison by pointer would then miss it.
  ASSERT_NE(built, f.str("update"));
  FunctionObject* listener = f.listener(1);
  EXPECT_TRUE(third->addEventListener(built, listener, false, 0, false));
  EXPECT_TRUE(third->isPolling());
  EXPECT_TRUE(third->removeEventListener(built, listener, false));
  EXPECT_FALSE(third->isPolling());
  // Unlike second, which kept its status listener, third has no listener left and gives up its
  // source.
  EXPECT_EQ(third->source(), nullptr) << "the last listener leaves the source";
}

// Each cycle of adding and removing an update listener beside another
// listener ends with at most one interval of the sensor: none is left
// behind to hold one of the player's 32 interval slots.
TEST_F(SensorsTest, ASensorPollsThroughOneIntervalWhateverTheOrderOfItsListeners) {
  SensorObject* sensor = newSensor();
  FunctionObject* update = f.listener(1);
  FunctionObject* other = f.listener(2);
  // With 32 slots, an interval left behind in each cycle would use them up before cycle 40.
  for (int cycle = 0; cycle < 40; ++cycle) {
    f.add(sensor, "update", update);
    f.add(sensor, "activate", other);
    f.remove(sensor, "update", update);
    EXPECT_FALSE(sensor->isPolling()) << cycle << ": no update listener left";
    f.remove(sensor, "activate", other);
    // The first half of the cycle adds update before activate, the second half the other way
    // round, so both orders are covered.
    f.add(sensor, "activate", other);
    f.add(sensor, "update", update);
    EXPECT_TRUE(sensor->isPolling()) << cycle;
    f.remove(sensor, "update", update);
    f.remove(sensor, "activate", other);
    // A stopped interval stays in the table until a pass purges it, so the count is taken after
    // one.
    pass(10);
    EXPECT_EQ(f.player().intervals().liveCount(), 0) << cycle;
  }
  f.add(sensor, "update", update);
  // Each change of the interval during polling replaces the running interval; after the purge one
  // must be left, not three.
  setInterval(sensor, 30);
  setInterval(sensor, 40);
  pass(10);
  EXPECT_EQ(f.player().intervals().liveCount(), 1);
}

// A weak update listener that the collector takes ends the polling at the
// next poll.
TEST_F(SensorsTest, ACollectedWeakUpdateListenerEndsThePolling) {
  SensorObject* sensor = newSensor();
  setInterval(sensor, 20);
  Vxgc::GCWeakRef* listener = nullptr;
  // The function is made inside a lambda called at once, so its pointer lives in a stack frame
  // that has ended before the collection. clearStackBelow then wipes what that frame left.
  [&] {
    FunctionObject* anonymous = f.listener(1, nullptr, false);
    // The weak reference lets the test see that the function was collected without holding it.
    listener = f.p.kept->keepPlain(f.p.gc->getWeakRef(anonymous));
    f.add(sensor, "update", anonymous, false, 0, true);
  }();
  ASSERT_TRUE(sensor->isPolling());
  vxgc_test::clearStackBelow();
  f.p.gc->collect(false);
  f.p.gc->collect(false);
  ASSERT_EQ(listener->get<FunctionObject>(), nullptr) << "collected";
  // A new reading is waiting, so a missing update is due to the lost listener and not to the
  // filter.
  feed(500);
  pass(20);
  pass(20);
  EXPECT_FALSE(sensor->isPolling());
  pass(20);
  EXPECT_EQ(f.player().intervals().liveCount(), 0);
  EXPECT_EQ(updates(), 0);
}

TEST_F(SensorsTest, WithoutASourceRemovingTheLastUpdateListenerStopsPolling) {
  // This is set before the sensor exists, so the platform never makes a source in this test.
  platform.supported = false;
  SensorObject* sensor = newSensor();
  EXPECT_TRUE(muted(sensor)) << "no sensor reads as muted";
  FunctionObject* update = f.listener(1);
  f.add(sensor, "update", update);
  // Polling follows the update listener even when there is no source to read.
  EXPECT_TRUE(sensor->isPolling());
  f.remove(sensor, "update", update);
  EXPECT_FALSE(sensor->isPolling());
  EXPECT_EQ(sensor->otherListenerCount(), 0);
  EXPECT_EQ(f.player().intervals().liveCount(), 1) << "done, purged by the next pass";
  pass(10);
  EXPECT_EQ(f.player().intervals().liveCount(), 0);
}

TEST_F(SensorsTest, AMutedSourceDispatchesNothingUntilUnmuted) {
  SensorObject* sensor = newSensor();
  EXPECT_FALSE(muted(sensor));
  EXPECT_EQ(sensor->source()->listenerCount, 0) << "reading muted looks the source up without joining it";
  setInterval(sensor, 20);
  f.add(sensor, "update", f.listener(1));
  EXPECT_EQ(sensor->source()->intervalMs, 20u);
  platform.accelerometer->muted = true;
  EXPECT_TRUE(muted(sensor));
  // The reading arrives while muted and must not be marked as seen, or the pass after unmuting
  // would drop it as old.
  feed(100);
  pass(20);
  pass(20);
  EXPECT_EQ(updates(), 0);
  platform.accelerometer->muted = false;
  pass(20);
  EXPECT_EQ(updates(), 1) << "no restart needed";
}

TEST_F(SensorsTest, UnloadingTheStartingMovieEndsThePolling) {
  SensorObject* sensor = newSensor();
  f.add(sensor, "update", f.listener(1));
  ASSERT_TRUE(sensor->isPolling());
  // The listener was added under this movie, so the movie owns the polling and its unloading ends
  // it.
  f.player().cleanUpUnloadedMovie(f.p.movie.get());
  EXPECT_FALSE(sensor->isPolling());
  feed(100);
  // 200 ms is twice the default interval of 100, so a sensor still polling would have had time to
  // read the new value.
  pass(200);
  EXPECT_EQ(updates(), 0);
}

TEST_F(SensorsTest, GeolocationReadingsBecomeGeolocationEvents) {
  SensorObject* sensor = newSensor(kGeolocationClass);
  EventObject* seen = nullptr;
  f.add(sensor, "update", f.listener(1, [&](EventObject* e) { seen = e; }));
  const double values[7] = {48.1, 11.5, 520, 5, 8, 1.5, 90};
  // No interval was requested, so the default of 100 ms applies. The values are read by position:
  // the first becomes latitude, the last heading, and the time 1234.9 is cut to 1234.
  platform.getGeolocationSource()->setReading(1234.9, values, 7);
  pass(100);  // the pass right after the start skips the new interval
  pass(100);
  ASSERT_EQ(updates(), 1);
  ASSERT_NE(seen, nullptr);
  const auto number = [&](const char* name) {
    return f.p.core->toNumber(f.top->getPublicProperty(seen->toAtom(), f.str(name)));
  };
  EXPECT_EQ(number("latitude"), 48.1);
  EXPECT_EQ(number("heading"), 90);
  EXPECT_EQ(number("timestamp"), 1234);
}

}  // namespace
}  // namespace events_test
