// platform/host/host_sensors.cpp: the accelerometer and the location service.
#include "platform/host/host_sensors.h"

#include <algorithm>

#include "platform/host/clock.h"

namespace {

// Managers alive now, in construction order. The pointers are not owned: the constructor adds one
// and the destructor takes it out. Because a manager's constructor calls this, the list is built
// before that manager is complete and so outlives even a static one.
std::vector<HostLocationManager*>& hostLocationManagers() {
  static std::vector<HostLocationManager*> managers;
  return managers;
}
bool hostLocationServicesEnabled = true;
bool hostHeadingAvailable = true;

}  // namespace

// The conversion to double comes before the division, so fractions of a second survive: 1234 ms
// gives 1.234.
double hostSensorTime() { return double(getMillisecondClock()) / 1000.0; }

HostAccelerometer& HostAccelerometer::sharedAccelerometer() {
  static HostAccelerometer accelerometer;
  return accelerometer;
}

// Passes each reading on at once; the update interval is stored but not consulted here.
void HostAccelerometer::report(const HostAcceleration& acceleration) {
  if (m_delegate != nullptr) m_delegate->accelerometerDidAccelerate(acceleration);
}

HostLocationManager::HostLocationManager() { hostLocationManagers().push_back(this); }

HostLocationManager::~HostLocationManager() {
  auto& managers = hostLocationManagers();
  managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
}

bool HostLocationManager::locationServicesEnabled() { return hostLocationServicesEnabled; }
void HostLocationManager::setLocationServicesEnabled(bool enabled) { hostLocationServicesEnabled = enabled; }
bool HostLocationManager::headingAvailable() { return hostHeadingAvailable; }
void HostLocationManager::setHeadingAvailable(bool available) { hostHeadingAvailable = available; }
std::size_t HostLocationManager::managerCount() { return hostLocationManagers().size(); }

// A delegate may stop or destroy managers (its own among them) while the
// reports go out: each one is looked up again before it is called.
template <typename Call>
void HostLocationManager::reportToEach(bool heading, Call call) {
  // Iterates over a copy because a delegate that creates or destroys a manager changes the live
  // list, which would invalidate iterators into it. A manager created during the report waits for
  // the next one.
  const std::vector<HostLocationManager*> snapshot = hostLocationManagers();
  for (HostLocationManager* manager : snapshot) {
    const auto& live = hostLocationManagers();
    // Compares only the pointer value. This has to come before any read through manager, which may
    // have been destroyed by an earlier call.
    if (std::find(live.begin(), live.end(), manager) == live.end()) continue;
    const bool updating = heading ? manager->m_updatingHeading : manager->m_updatingLocation;
    if (!updating || manager->m_delegate == nullptr) continue;
    call(*manager);
  }
}

// The lambda uses m_delegate without a check because reportToEach has already skipped managers
// that have none.
void HostLocationManager::reportLocation(const HostLocation& location) {
  reportToEach(false, [&](HostLocationManager& m) { m.m_delegate->didUpdateToLocation(m, location); });
}

void HostLocationManager::reportHeading(const HostHeading& heading) {
  reportToEach(true, [&](HostLocationManager& m) { m.m_delegate->didUpdateHeading(m, heading); });
}

void HostLocationManager::reportError(std::int32_t code) {
  reportToEach(false, [&](HostLocationManager& m) { m.m_delegate->didFailWithError(m, code); });
}
