// platform/ios/services/zr_sensor_sources.h: the device's sensor sources.
// ZRAccelerometerEventSource runs the shared accelerometer while sensor
// objects listen and keeps its readings turned to the interface orientation;
// ZRGeolocationEventSource runs a location manager over the same span and
// keeps the latest position and heading. Both take readings only while they
// have listeners, inside the entry guard of the first listener's player;
// neither dispatches events (the sensor objects poll). Time stamps are
// milliseconds of the host time, the same clock for both sensors. Main
// thread only.
#pragma once
#include <cstdint>

#include "platform/host/host_sensors.h"
#include "player/core/core_globals.h"

class CorePlayer;
class ZRAccelerometerDelegate;
class ZRGeolocationDelegate;

// The orientation rule of the readings: 1 portrait ("default"), 2 upside
// down, 3 "rotatedRight", 4 "rotatedLeft", others leave them unchanged.
// Negation flips the sign bit (NaN stays NaN); z never changes.
void turnAccelerationToOrientation(std::int32_t orientation, double& x, double& y);

// What both device sources ask of their listeners (the sensor objects).
class ZRSensorListeners {
 public:
  virtual ~ZRSensorListeners() = default;
  // The player of a listening sensor object; null when it has none.
  [[nodiscard]] virtual CorePlayer* playerOf(const void* listener);
  // The sensor object reports its sensor muted (a status event).
  virtual void reportMuted(const void* listener);
};

class ZRAccelerometerEventSource : public AccelerometerEventSource, public ZRSensorListeners {
 public:
  explicit ZRAccelerometerEventSource(VirtualGlobals* owner);
  ~ZRAccelerometerEventSource() override;

  // Muted whenever the player configuration says so (asked each time),
  // otherwise as the generic accelerometer.
  [[nodiscard]] bool isMuted() override;
  // Stores the reading (timestamp in milliseconds) turned to the orientation.
  void setEventInfo(double timestamp, double x, double y, double z);
  // A reading of the device: ignored without listeners or a player.
  void didAccelerate(const HostAcceleration& acceleration);
  // The interface turned: the orientation is read again.
  void viewDidRotate();

  [[nodiscard]] std::int32_t orientation() const { return m_orientation; }
  [[nodiscard]] bool isRunning() const { return m_delegate != nullptr; }

  void start() override;
  void stop() override;
  void applyUpdateInterval() override;

 protected:
  // The orientation the first player's view client reports; 1 without one.
  [[nodiscard]] virtual std::int32_t currentOrientation() const;

 private:
  std::int32_t m_orientation = 1;
  ZRAccelerometerDelegate* m_delegate = nullptr;  // owned while running
};

class ZRGeolocationEventSource : public GeolocationEventSource, public ZRSensorListeners {
 public:
  explicit ZRGeolocationEventSource(VirtualGlobals* owner) : GeolocationEventSource(owner) {}
  ~ZRGeolocationEventSource() override;

  // Location services switched off while the source runs.
  [[nodiscard]] bool isMutedByPlatform() override;
  // The device's reports, each taken inside the first listener's player.
  void didUpdateToLocation(const HostLocation& location);
  void didUpdateHeading(const HostHeading& heading);
  // Access denied (code 1) stops the service; any code makes every
  // listener report muted and clears the reading.
  void didFailWithError(std::int32_t code);

  [[nodiscard]] bool isRunning() const { return m_delegate != nullptr; }

  // The delegate and its manager go on a later turn of the main run loop
  // (at once when there is no application, unless a report is under way).
  void start() override;
  void stop() override;

 private:
  template <typename Body>
  void enterFirstListener(Body&& body);

  ZRGeolocationDelegate* m_delegate = nullptr;  // releases itself after stop
};
