// platform/host/host_sensors.h: the stand-ins for the phone's motion and
// location services. HostAccelerometer is the one shared accelerometer: a
// delegate and an update interval, and readings that the host (the shell's
// script, tests) reports to the delegate. HostLocationManager is one client
// of the location service: readings, headings and errors that the host
// reports reach every manager that is updating, through its delegate. Time
// stamps are seconds of the host time (the millisecond clock of clock.h).
// Nothing here leaves the machine. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

// Seconds of the host time: the millisecond clock / 1000.
[[nodiscard]] double hostSensorTime();

struct HostAcceleration {
  double timestamp = 0;  // host time, seconds
  double x = 0, y = 0, z = 0;  // in g
};

class HostAccelerometerDelegate {
 public:
  virtual ~HostAccelerometerDelegate() = default;
  virtual void accelerometerDidAccelerate(const HostAcceleration& acceleration) = 0;
};

class HostAccelerometer {
 public:
  [[nodiscard]] static HostAccelerometer& sharedAccelerometer();

  void setDelegate(HostAccelerometerDelegate* delegate) { m_delegate = delegate; }
  [[nodiscard]] HostAccelerometerDelegate* delegate() const { return m_delegate; }
  void setUpdateInterval(double seconds) { m_updateInterval = seconds; }
  [[nodiscard]] double updateInterval() const { return m_updateInterval; }
  // The device measured: the delegate (if any) gets the reading.
  void report(const HostAcceleration& acceleration);

 private:
  HostAccelerometerDelegate* m_delegate = nullptr;
  double m_updateInterval = 0.1;
};

struct HostLocation {
  double timestamp = 0;  // host time, seconds
  double latitude = 0, longitude = 0;
  double altitude = 0;
  double horizontalAccuracy = 0;
  double verticalAccuracy = -1;  // negative: unknown
  double speed = -1;             // negative: unknown
};

struct HostHeading {
  double timestamp = 0;  // host time, seconds
  double trueHeading = 0;  // degrees
};

// The service's error codes.
inline constexpr std::int32_t kHostLocationErrorUnknown = 0;
inline constexpr std::int32_t kHostLocationErrorDenied = 1;

class HostLocationManager;

class HostLocationManagerDelegate {
 public:
  virtual ~HostLocationManagerDelegate() = default;
  virtual void didUpdateToLocation(HostLocationManager& manager, const HostLocation& location) = 0;
  virtual void didUpdateHeading(HostLocationManager& manager, const HostHeading& heading) = 0;
  virtual void didFailWithError(HostLocationManager& manager, std::int32_t code) = 0;
};

class HostLocationManager {
 public:
  HostLocationManager();
  ~HostLocationManager();
  HostLocationManager(const HostLocationManager&) = delete;
  HostLocationManager& operator=(const HostLocationManager&) = delete;

  void setDelegate(HostLocationManagerDelegate* delegate) { m_delegate = delegate; }
  [[nodiscard]] HostLocationManagerDelegate* delegate() const { return m_delegate; }
  void startUpdatingLocation() { m_updatingLocation = true; }
  void stopUpdatingLocation() { m_updatingLocation = false; }
  void startUpdatingHeading() { m_updatingHeading = true; }
  void stopUpdatingHeading() { m_updatingHeading = false; }
  [[nodiscard]] bool isUpdatingLocation() const { return m_updatingLocation; }
  [[nodiscard]] bool isUpdatingHeading() const { return m_updatingHeading; }

  // The device's switches (host settings tests change): location services
  // on (the default), a compass present (the default).
  [[nodiscard]] static bool locationServicesEnabled();
  static void setLocationServicesEnabled(bool enabled);
  [[nodiscard]] static bool headingAvailable();
  static void setHeadingAvailable(bool available);

  // The host's side: every manager updating locations (headings) with a
  // delegate gets the reading; an error goes to every manager updating
  // locations. A manager destroyed or stopped by an earlier delegate call
  // is not called.
  static void reportLocation(const HostLocation& location);
  static void reportHeading(const HostHeading& heading);
  static void reportError(std::int32_t code);
  // Managers alive now.
  [[nodiscard]] static std::size_t managerCount();

 private:
  template <typename Call>
  static void reportToEach(bool heading, Call call);

  HostLocationManagerDelegate* m_delegate = nullptr;
  bool m_updatingLocation = false;
  bool m_updatingHeading = false;
};
