// platform/ios/services/zr_sensor_sources.cpp: the accelerometer and the
// geolocation sources with their delegates over the host's services.
#include "platform/ios/services/zr_sensor_sources.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "api/events/sensor_object.h"
#include "platform/host/host_application.h"
#include "platform/host/host_notification.h"
#include "platform/host/host_screen.h"
#include "platform/host/run_loop.h"
#include "platform/ios/app/platform_entry_guard.h"
#include "platform/ios/app/zr_standalone_view_controller.h"
#include "platform/ios/player/zr_player_configuration.h"
#include "platform/ios/player/zr_view_client.h"
#include "player/core/core_player.h"
#include "player/core/display_list_manager.h"
#include "player/core/view_client.h"

namespace {

// Flips the sign bit, so that a NaN stays a NaN whatever its payload.
double negated(double value) { return std::copysign(value, std::signbit(value) ? 1.0 : -1.0); }

// Takes the first player of the list, or null when there are no globals, no list or no entry. The
// walk is ended before returning, even when it found nothing.
CorePlayer* firstPlayerOf(VirtualGlobals* owner) {
  CoreGlobals* globals = owner != nullptr ? owner->m_globals : nullptr;
  if (globals == nullptr || globals->m_players == nullptr) return nullptr;
  globals->m_players->beginWalk();
  CorePlayer* first = globals->m_players->next();
  globals->m_players->endWalk();
  return first;
}

}  // namespace

void turnAccelerationToOrientation(std::int32_t orientation, double& x, double& y) {
  // Both inputs are saved first because the quarter turns write x before y is computed from the
  // old x. For the reading (0.5, -1), orientation 2 gives (-0.5, 1), 3 gives (1, 0.5) and 4 gives
  // (-1, -0.5); other values leave it alone.
  const double ox = x, oy = y;
  switch (orientation) {
    case 2:
      x = negated(ox), y = negated(oy);
      break;
    case 3:
      x = negated(oy), y = ox;
      break;
    case 4:
      x = oy, y = negated(ox);
      break;
    default:
      break;
  }
}

// Listeners are kept as untyped pointers, and this cast is right only if each was stored as a
// SensorObject.
CorePlayer* ZRSensorListeners::playerOf(const void* listener) {
  return static_cast<const zemplar::SensorObject*>(listener)->getCorePlayer();
}

void ZRSensorListeners::reportMuted(const void* listener) {
  const_cast<zemplar::SensorObject*>(static_cast<const zemplar::SensorObject*>(listener))->dispatchStatus(true);
}

// ---- the accelerometer ----

// Stands between the shared accelerometer (and the rotation notices) and the
// source; a reading after setThis(nullptr) goes nowhere.
class ZRAccelerometerDelegate final : public HostAccelerometerDelegate {
 public:
  explicit ZRAccelerometerDelegate(ZRAccelerometerEventSource* source) : m_this(source) {
    HostAccelerometer::sharedAccelerometer().setDelegate(this);
    // Applies the interval the source already has, since one set while no delegate existed had
    // nowhere to go.
    updateIntervalMilliseconds(source->intervalMs);
    HostDevice::beginGeneratingDeviceOrientationNotifications();
    // The callback captures this delegate by raw pointer, so the observer must be removed before
    // the delegate is deleted; setThis(nullptr) does that.
    HostNotificationCenter::defaultCenter().addObserver(this, ZRStandaloneViewController::kDidRotateNotification,
                                                       nullptr, [this](const HostNotification&) {
                                                         if (m_this != nullptr) m_this->viewDidRotate();
                                                       });
  }
  ~ZRAccelerometerDelegate() override { setThis(nullptr); }

  void updateIntervalMilliseconds(std::uint32_t ms) {
    // The source counts in milliseconds, the host in seconds: 50 becomes 0.05.
    HostAccelerometer::sharedAccelerometer().setUpdateInterval(double(ms) / 1000.0);
  }
  void setThis(ZRAccelerometerEventSource* source) {
    m_this = source;
    if (source != nullptr) return;
    HostAccelerometer& accelerometer = HostAccelerometer::sharedAccelerometer();
    // The accelerometer is shared and has one delegate slot. If another delegate has taken it
    // since, it must not be cleared from here. Running this twice does no harm, which matters
    // because stop() calls it and the destructor calls it again.
    if (accelerometer.delegate() == this) accelerometer.setDelegate(nullptr);
    HostNotificationCenter::defaultCenter().removeObserver(this);
  }
  void accelerometerDidAccelerate(const HostAcceleration& acceleration) override {
    if (m_this != nullptr) m_this->didAccelerate(acceleration);
  }

 private:
  ZRAccelerometerEventSource* m_this;
};

ZRAccelerometerEventSource::ZRAccelerometerEventSource(VirtualGlobals* owner)
    : AccelerometerEventSource(owner), m_orientation(currentOrientation()) {}

// The delegate holds a raw pointer back to the source, so it has to be cut off and deleted before
// the source goes.
ZRAccelerometerEventSource::~ZRAccelerometerEventSource() { stop(); }

bool ZRAccelerometerEventSource::isMuted() {
  return ZRPlayerConfiguration::isAccelerometerMuted() || AccelerometerEventSource::isMuted();
}

std::int32_t ZRAccelerometerEventSource::currentOrientation() const {
  CorePlayer* player = firstPlayerOf(owner);
  // Without a player the answer is 1, an orientation that leaves readings unturned.
  if (player == nullptr) return 1;
  coreplayer::View* view = player->m_displayList != nullptr ? player->m_displayList->coreView() : nullptr;
  coreplayer::ViewClient* client = view != nullptr ? view->client() : nullptr;
  return ZRViewClient::orientationValue(client != nullptr ? client->getOrientation() : nullptr);
}

// The orientation is cached here, so readings need no walk through player, view and client each
// time.
void ZRAccelerometerEventSource::viewDidRotate() { m_orientation = currentOrientation(); }

// x and y are copies and are turned in place to match the view's orientation; z is the same in
// every orientation.
void ZRAccelerometerEventSource::setEventInfo(double timestamp, double x, double y, double z) {
  turnAccelerationToOrientation(m_orientation, x, y);
  const double values[3] = {x, y, z};
  setReading(timestamp, values, 3);
}

// Readings are dropped while nobody listens. Otherwise they are stored inside the entry guard of
// the first listener's player, with the timestamp changed from seconds to milliseconds.
void ZRAccelerometerEventSource::didAccelerate(const HostAcceleration& acceleration) {
  if (listenerCount == 0) return;
  CorePlayer* player = playerOf(listeners[0]);
  if (player == nullptr) return;
  static_cast<void>(PlatformEntryGuard::run(player, [&] {
    setEventInfo(acceleration.timestamp * 1000.0, acceleration.x, acceleration.y, acceleration.z);
  }));
}

// The source outlives its listeners, and rotations are followed only while
// it runs: a new start reads the orientation of now.
void ZRAccelerometerEventSource::start() {
  // A second start while running keeps the existing delegate.
  if (m_delegate != nullptr) return;
  m_orientation = currentOrientation();
  m_delegate = new ZRAccelerometerDelegate(this);
}

void ZRAccelerometerEventSource::stop() {
  if (m_delegate == nullptr) return;
  m_delegate->setThis(nullptr);
  delete m_delegate;
  m_delegate = nullptr;
}

void ZRAccelerometerEventSource::applyUpdateInterval() {
  // When stopped there is nothing to update: the next start() builds a delegate that reads
  // intervalMs itself.
  if (m_delegate != nullptr) m_delegate->updateIntervalMilliseconds(intervalMs);
}

// ---- geolocation ----

// Owns the location manager; after setThis(nullptr) it stops the manager and
// releases both on a later turn of the main run loop, never while one of
// its own reports is still running.
class ZRGeolocationDelegate final : public HostLocationManagerDelegate {
 public:
  explicit ZRGeolocationDelegate(ZRGeolocationEventSource* source)
      : m_this(source), m_locationManager(std::make_unique<HostLocationManager>()) {
    // The delegate is set before updates start, so that no early report is missed. Headings are
    // requested only where the device offers them.
    m_locationManager->setDelegate(this);
    m_locationManager->startUpdatingLocation();
    if (HostLocationManager::headingAvailable()) m_locationManager->startUpdatingHeading();
  }

  // After passing null the caller must drop its pointer: the delegate now sees to its own
  // deletion, which may already have happened when this returns.
  void setThis(ZRGeolocationEventSource* source) {
    m_this = source;
    if (source == nullptr) performDelayedReleases();
  }
  [[nodiscard]] bool isMuted() const { return !HostLocationManager::locationServicesEnabled(); }

  void didUpdateToLocation(HostLocationManager&, const HostLocation& location) override {
    report([&](ZRGeolocationEventSource* s) { s->didUpdateToLocation(location); });
  }
  void didUpdateHeading(HostLocationManager&, const HostHeading& heading) override {
    report([&](ZRGeolocationEventSource* s) { s->didUpdateHeading(heading); });
  }
  void didFailWithError(HostLocationManager&, std::int32_t code) override {
    report([&](ZRGeolocationEventSource* s) { s->didFailWithError(code); });
  }

 private:
  // Private, so that the delegate can be deleted only by its own release path and never by its
  // owner.
  ~ZRGeolocationDelegate() override = default;

  template <typename Call>
  void report(Call call) {
    if (m_this == nullptr) return;
    // The depth marks that a source method is on the stack. The call may stop the source and clear
    // m_this, yet this object must survive until the lines after it have run.
    ++m_reportDepth;
    call(m_this);
    --m_reportDepth;
    // Released during its own report: the release waited until now.
    if (m_reportDepth == 0 && m_releaseWaiting) scheduleRelease();
  }

  void performDelayedReleases() {
    // Lets the release start only once; a second one would end in a double deletion.
    if (m_releasePending) return;
    m_releasePending = true;
    m_locationManager->stopUpdatingLocation();
    m_locationManager->stopUpdatingHeading();
    m_locationManager->setDelegate(nullptr);
    // With a denied error the source calls stop() from inside report(), where the depth is 1. Only
    // the waiting flag is set then, and report() schedules the release when the depth is back at
    // 0.
    if (m_reportDepth > 0) {
      m_releaseWaiting = true;
      return;
    }
    scheduleRelease();
  }

  // The last thing the delegate does: nothing may touch it afterwards.
  void scheduleRelease() {
    m_releaseWaiting = false;
    // Posting lets the current call stack, which may include the location manager's own, unwind
    // before both objects go. Without an application there is no run loop to post to, and the
    // release happens directly.
    if (HostApplication* application = HostApplication::sharedApplication()) {
      application->runLoop().post([this] { releaseSelfAndLocationManager(); });
      return;
    }
    releaseSelfAndLocationManager();
  }
  void releaseSelfAndLocationManager() {
    m_locationManager.reset();
    delete this;
  }

  ZRGeolocationEventSource* m_this;
  std::unique_ptr<HostLocationManager> m_locationManager;
  int m_reportDepth = 0;
  bool m_releasePending = false;
  bool m_releaseWaiting = false;
};

ZRGeolocationEventSource::~ZRGeolocationEventSource() { stop(); }

// Answers false while stopped, because the platform's setting is asked through the delegate.
bool ZRGeolocationEventSource::isMutedByPlatform() { return m_delegate != nullptr && m_delegate->isMuted(); }

void ZRGeolocationEventSource::start() {
  if (m_delegate == nullptr) m_delegate = new ZRGeolocationDelegate(this);
}

void ZRGeolocationEventSource::stop() {
  if (m_delegate == nullptr) return;
  ZRGeolocationDelegate* delegate = m_delegate;
  // Cleared before the delegate is told, so the source no longer refers to an object that may
  // delete itself in the next call. A start() right afterwards gets a fresh delegate even if the
  // old one still awaits its release.
  m_delegate = nullptr;
  delegate->setThis(nullptr);
}

// Runs the body inside the entry guard of the first listener's player. With no listener, or none
// that has a player, the body does not run and the report is lost.
template <typename Body>
void ZRGeolocationEventSource::enterFirstListener(Body&& body) {
  if (listenerCount == 0) return;
  CorePlayer* player = playerOf(listeners[0]);
  if (player == nullptr) return;
  static_cast<void>(PlatformEntryGuard::run(player, body));
}

// Milliseconds of the host time, the accelerometer's clock: counted from
// the platform's reference date (2001) they would pass 2^32 and could never
// be compared with the other sensor's.
void ZRGeolocationEventSource::didUpdateToLocation(const HostLocation& location) {
  enterFirstListener([&] {
    // Slot 6 is the heading, which a location report does not carry, so the current one is kept.
    const double values[7] = {location.latitude,         location.longitude, location.altitude,
                              location.horizontalAccuracy, location.verticalAccuracy, location.speed,
                              current.values[6]};
    setReading(location.timestamp * 1000.0, values, 7);
  });
}

void ZRGeolocationEventSource::didUpdateHeading(const HostHeading& heading) {
  enterFirstListener([&] {
    double values[7];
    // The reverse of a location update: the six location values are kept, only the heading is
    // replaced, and the whole reading takes the heading's timestamp.
    std::copy_n(current.values, 7, values);
    values[6] = heading.trueHeading;
    setReading(heading.timestamp * 1000.0, values, 7);
  });
}

void ZRGeolocationEventSource::didFailWithError(std::int32_t code) {
  enterFirstListener([&] {
    // Only a denial ends the updates; after other errors the source keeps running. Stopping here
    // is possible because the delegate puts off its deletion until this report has returned.
    if (code == kHostLocationErrorDenied) stop();
    // A status listener may add or remove listeners: each is asked only
    // while it still listens.
    const std::vector<void*> reported(listeners, listeners + listenerCount);
    // The copied pointers are only compared until one is found in the live list, so a listener
    // that has gone is never dereferenced. With A and B listening, if A's handler removes B, B is
    // skipped; a listener added meanwhile is not in the copy and hears nothing of this error.
    for (void* listener : reported) {
      bool listening = false;
      for (std::int32_t i = 0; i < listenerCount && !listening; ++i) listening = listeners[i] == listener;
      if (listening) reportMuted(listener);
    }
    resetReading();
  });
}
