// api/events/sensor_object.cpp: the sensor objects' listener counting,
// polling interval and reading filter, and the Accelerometer and
// Geolocation classes.
#include "api/events/sensor_object.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "api/events/event_names.h"
#include "gc/arm_numeric.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_global_functions.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"

namespace zemplar {

namespace {

constexpr int kRuntimeSandbox = 4;
constexpr int kApplicationSandbox = 5;

VirtualGlobals* virtualGlobalsOf(const PlayerScriptObject* object) {
  CorePlayer* player = object->getCorePlayer();
  if (player == nullptr || player->m_globals == nullptr) return nullptr;
  return player->m_globals->m_virtualGlobals;
}

}  // namespace

// ---- the polling interval ----

SensorObject::UpdateInterval::UpdateInterval(SensorObject* sensor, std::uint32_t periodMs, ScriptMovie* owner,
                                             ScriptSecurityContext* creator)
    // The manager takes the period as a signed count: from 2^31 on it is
    // negative and the manager's floor of a tenth of a frame applies.
    : IntervalMgr::Interval(std::int32_t(periodMs), true, sensor->getCorePlayer(), owner, creator), m_sensor(sensor) {}

SensorObject::UpdateInterval::~UpdateInterval() {
  if (m_sensor != nullptr) m_sensor->intervalGone(this);
}

void SensorObject::UpdateInterval::fire() {
  m_lastFireTime = std::uint32_t(getMillisecondClock());
  if (m_sensor != nullptr) m_sensor->update();
  reschedule();
}

// ---- SensorObject ----

SensorObject::SensorObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype), m_codeContext(core()->codeContext()) {
  if (playerCore()->debugger() != nullptr) captureCreationStack();
}

// The globals may have gone (and deleted their sources) before the
// player's collector finalises its last objects, and the core may be half
// destroyed: only a source that still exists is told, and nothing else is
// asked.
SensorObject::~SensorObject() {
  stopTimer();
  if (m_source != nullptr && !m_sourceLifetime.expired()) m_source->removeListener(this);
  setSource(nullptr);
}

void SensorObject::setSource(SensorEventSource* source) {
  m_source = source;
  m_sourceLifetime = source != nullptr ? source->lifetime() : std::weak_ptr<const int>();
}

bool SensorObject::isType(String* type, std::uint32_t nameIndex) const {
  String* name = playerCore()->constantString(nameIndex);
  // By value: a type built at run time counts like the interned name.
  return type == name || (type != nullptr && name != nullptr && String::equals(type, name));
}

bool SensorObject::addEventListener(String* type, ScriptObject* listener, bool useCapture, std::int32_t priority,
                                    bool useWeakReference) {
  if (!EventDispatcherObject::addEventListener(type, listener, useCapture, priority, useWeakReference)) return false;
  const bool isStatus = isType(type, event_names::kStatus);
  if (m_source == nullptr) setSource(getEventSource());
  if (m_source != nullptr && m_statusListeners == 0 && m_otherListeners == 0)
    static_cast<void>(m_source->addListener(this, m_requestedInterval));
  if (isStatus) {
    ++m_statusListeners;
  } else {
    ++m_otherListeners;
  }
  syncPolling();
  return true;
}

// Without a source (no such sensor) the counts and the polling still end
// with the listeners.
bool SensorObject::removeEventListener(String* type, ScriptObject* listener, bool useCapture) {
  if (!EventDispatcherObject::removeEventListener(type, listener, useCapture)) return false;
  const bool isStatus = isType(type, event_names::kStatus);
  if (isStatus) {
    if (m_statusListeners > 0) --m_statusListeners;
  } else if (m_otherListeners > 0) {
    --m_otherListeners;
  }
  syncPolling();
  if (m_statusListeners == 0 && m_otherListeners == 0 && m_source != nullptr) {
    m_source->removeListener(this);
    setSource(nullptr);
  }
  return true;
}

bool SensorObject::listensForUpdates() {
  // The registry's search drops the entries of collected weak listeners.
  return hasListenerOfType(playerCore()->constantString(event_names::kUpdate), false);
}

void SensorObject::syncPolling() {
  if (!listensForUpdates()) {
    stopTimer();
  } else if (m_updateInterval == nullptr) {
    startTimer();
  }
}

void SensorObject::startTimer() {
  CorePlayer* player = getCorePlayer();
  if (player == nullptr || m_updateInterval != nullptr) return;
  PlayerToplevel* toplevel = playerToplevel();
  ScriptMovie* owner = toplevel->getCurrentScriptPlayer();
  ScriptSecurityContext* creator = toplevel->getCurrentSecurityContext();
  m_updateInterval = new UpdateInterval(this, m_requestedInterval, owner, creator);
  std::int32_t id = 0;
  // A refusal deletes the interval, whose destructor clears the field.
  static_cast<void>(player->intervals().addInterval(m_updateInterval, id));
}

void SensorObject::stopTimer() {
  if (m_updateInterval == nullptr) return;
  m_updateInterval->forgetSensor();
  m_updateInterval->markDone();
  m_updateInterval = nullptr;
}

void SensorObject::update() {
  // The last update listener may have been a weak one the collector took.
  if (!listensForUpdates()) {
    stopTimer();
    return;
  }
  if (m_source == nullptr) return;
  SensorEventInfo* reading = m_source->getCurrentReading();
  if (reading == nullptr) return;
  const double t = reading->timestamp;
  if (std::isnan(t) || t <= double(m_lastTimestamp)) return;
  if (m_source->isMuted()) return;
  if (m_otherListeners == 0) return;
  m_lastTimestamp = vmpi::armToUint32(t);
  if (m_firstReading) {
    m_firstReading = false;
    m_basePlayerTime = std::uint32_t(PlayerGlobalFunctions::getTimer(toplevel()->global()));
    m_baseSensorTime = vmpi::armToUint32(t);
    reading->timestamp = double(m_basePlayerTime);
    dispatchStatus(false);
  } else {
    reading->timestamp = double(m_basePlayerTime) + (t - double(m_baseSensorTime));
  }
  dispatchUpdateEvent(*reading);
  // The reading is shared by every listening object: the next one sees the
  // sensor's own (truncated) time.
  reading->timestamp = double(m_lastTimestamp);
}

void SensorObject::dispatchStatus(bool muted) {
  PlayerDudCore* core = playerCore();
  static_cast<void>(
      dispatchStatusEvent(core->constantString(event_names::kStatus), false, false, statusCode(muted), "status"));
}

void SensorObject::setRequestedUpdateInterval(double interval) {
  if (interval < 0) {
    PlayerDudCore* core = playerCore();
    core->throwPlayerError(toplevel()->argumentErrorClass(), 1508, core->newConstantStringLatin1("interval"));
  }
  const std::uint32_t requested = vmpi::armToUint32(interval);
  CorePlayer* player = getCorePlayer();
  const std::uint32_t floor = player != nullptr ? player->getMinSensorUpdateInterval() : 0;
  m_requestedInterval = std::max(requested, floor);
  // A polling interval restarts with the new period.
  stopTimer();
  syncPolling();
  if (m_source != nullptr) m_source->updateIntervalChanged(this, m_requestedInterval);
}

bool SensorObject::get_muted() {
  if (m_source == nullptr) setSource(getEventSource());
  return m_source == nullptr || m_source->isMuted();
}

// ---- the two kinds ----

void AccelerometerObject::dispatchUpdateEvent(SensorEventInfo& r) {
  PlayerDudCore* core = playerCore();
  const CodeContextFrame context(core, creatorCodeContext());
  static_cast<void>(dispatchAccelerometerEvent(core->constantString(event_names::kUpdate), false, false, r.timestamp,
                                               r.values[0], r.values[1], r.values[2]));
}

SensorEventSource* AccelerometerObject::getEventSource() {
  VirtualGlobals* globals = virtualGlobalsOf(this);
  return globals != nullptr ? globals->getAccelerometerSource() : nullptr;
}

void GeolocationObject::dispatchUpdateEvent(SensorEventInfo& r) {
  PlayerDudCore* core = playerCore();
  const CodeContextFrame context(core, creatorCodeContext());
  const double values[8] = {r.values[0], r.values[1], r.values[2], r.values[3],
                            r.values[4], r.values[5], r.values[6], r.timestamp};
  static_cast<void>(dispatchGeolocationEvent(core->constantString(event_names::kUpdate), false, false, values));
}

SensorEventSource* GeolocationObject::getEventSource() {
  VirtualGlobals* globals = virtualGlobalsOf(this);
  return globals != nullptr ? globals->getGeolocationSource() : nullptr;
}

// ---- the class objects ----

template <typename Sensor>
ScriptObject* SensorClass<Sensor>::createInstance(VTable* ivtable, ScriptObject* prototype) {
  auto* toplevel = static_cast<PlayerToplevel*>(this->toplevel());
  ScriptSecurityContext* context = toplevel->getCurrentSecurityContext();
  const int sandbox = context != nullptr ? context->sandboxType() : -1;
  if (sandbox != kApplicationSandbox && sandbox != kRuntimeSandbox)
    playerCore()->throwPlayerError(toplevel->securityErrorClass(), 3205);
  return new (allocScriptObject(ivtable, sizeof(Sensor))) Sensor(ivtable, prototype);
}

template <typename Sensor>
bool SensorClass<Sensor>::get_isSupported() {
  CorePlayer* player = getCorePlayer();
  if (player == nullptr || player->m_globals == nullptr || player->m_globals->m_virtualGlobals == nullptr)
    return false;
  VirtualGlobals* globals = player->m_globals->m_virtualGlobals;
  if constexpr (std::is_same_v<Sensor, AccelerometerObject>) {
    return globals->isAccelerometerSupported();
  } else {
    return globals->isGeolocationSupported();
  }
}

template class SensorClass<AccelerometerObject>;
template class SensorClass<GeolocationObject>;

}  // namespace zemplar
