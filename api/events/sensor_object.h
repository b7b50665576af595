// api/events/sensor_object.h: zemplar::SensorObject, the native half shared
// by sprax.sensors.Accelerometer and Geolocation. While it has listeners the
// object is listed with its kind's platform source (one per process, made
// through the player's globals); while it has an "update" listener (a weak
// one until the collector takes it), one interval of the player polls the
// source at the requested period. A reading is dispatched only when it is
// strictly newer than the last one dispatched and the source is not muted.
// Listener types are compared by value. The subclasses say which source,
// which event and which status codes.
#pragma once

#include <cstdint>
#include <memory>

#include "api/events/event_dispatcher_object.h"
#include "player/core/core_globals.h"
#include "player/core/interval_manager.h"
#include "player/core/player_class_closure.h"

class ScriptMovie;

namespace zemplar {

class CodeContext;
class String;

class SensorObject : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kDefaultIntervalMs = 100;

  // The repeating interval that polls while the object listens for updates.
  class UpdateInterval final : public IntervalMgr::Interval {
   public:
    UpdateInterval(SensorObject* sensor, std::uint32_t periodMs, ScriptMovie* owner, ScriptSecurityContext* creator);
    // The sensor, when it still polls through this interval, stops polling.
    ~UpdateInterval() override;
    void fire() override;
    void forgetSensor() { m_sensor = nullptr; }
    [[nodiscard]] std::uint32_t lastFireTime() const { return m_lastFireTime; }

   private:
    SensorObject* m_sensor;  // null once detached
    std::uint32_t m_lastFireTime = 0;
  };

  // The creator's code context; no source, no interval, a 100 ms period.
  SensorObject(VTable* ivtable, ScriptObject* prototype);
  // Stops polling and leaves the source.
  ~SensorObject() override;

  bool addEventListener(String* type, ScriptObject* listener, bool useCapture, std::int32_t priority,
                        bool useWeakReference) override;
  bool removeEventListener(String* type, ScriptObject* listener, bool useCapture) override;

  // ---- natives ----
  // ArgumentError 1508 ("interval") below 0; NaN reads as 0, values from
  // 2^32 on as 4294967295; the player's floor applies. A polling timer
  // restarts with the new period.
  void setRequestedUpdateInterval(double interval);
  // The source's answer (looked up, not joined); true without a source.
  bool get_muted();

  // ---- polling ----
  // One poll: dispatches the source's reading when it is new.
  void update();
  // A StatusEvent "status" with the kind's muted or unmuted code.
  void dispatchStatus(bool muted);
  // The polling interval is going away on its own (its movie unloaded).
  void intervalGone(UpdateInterval* interval) {
    if (m_updateInterval == interval) m_updateInterval = nullptr;
  }

  [[nodiscard]] std::uint32_t requestedInterval() const { return m_requestedInterval; }
  [[nodiscard]] bool isPolling() const { return m_updateInterval != nullptr; }
  [[nodiscard]] SensorEventSource* source() const { return m_source; }
  [[nodiscard]] std::int32_t statusListenerCount() const { return m_statusListeners; }
  [[nodiscard]] std::int32_t otherListenerCount() const { return m_otherListeners; }

 protected:
  // Dispatches the reading as the kind's update event.
  virtual void dispatchUpdateEvent(SensorEventInfo& reading) {}
  // The kind's source (may be null: no such sensor).
  virtual SensorEventSource* getEventSource() = 0;
  virtual const char* statusCode(bool muted) = 0;

  [[nodiscard]] CodeContext* creatorCodeContext() const { return m_codeContext; }

 private:
  // Whether a live "update" listener is registered.
  [[nodiscard]] bool listensForUpdates();
  // Starts or stops the one polling interval to match listensForUpdates.
  void syncPolling();
  // Starts the polling interval unless there is one.
  void startTimer();
  void stopTimer();
  [[nodiscard]] bool isType(String* type, std::uint32_t nameIndex) const;

  void setSource(SensorEventSource* source);

  SensorEventSource* m_source = nullptr;
  std::weak_ptr<const int> m_sourceLifetime;  // expired: m_source was deleted
  UpdateInterval* m_updateInterval = nullptr;  // owned by the interval manager
  CodeContext* m_codeContext;
  std::uint32_t m_baseSensorTime = 0;
  std::uint32_t m_requestedInterval = kDefaultIntervalMs;
  std::uint32_t m_lastTimestamp = 0;
  std::uint32_t m_basePlayerTime = 0;
  std::int32_t m_statusListeners = 0;
  std::int32_t m_otherListeners = 0;
  bool m_firstReading = false;
};

class AccelerometerObject final : public SensorObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 333;
  using SensorObject::SensorObject;

 protected:
  void dispatchUpdateEvent(SensorEventInfo& reading) override;
  SensorEventSource* getEventSource() override;
  const char* statusCode(bool muted) override { return muted ? "Accelerometer.Muted" : "Accelerometer.Unmuted"; }
};

class GeolocationObject final : public SensorObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 334;
  using SensorObject::SensorObject;

 protected:
  void dispatchUpdateEvent(SensorEventInfo& reading) override;
  SensorEventSource* getEventSource() override;
  const char* statusCode(bool muted) override { return muted ? "Geolocation.Muted" : "Geolocation.Unmuted"; }
};

// The class objects: SecurityError 3205 for content outside the
// application and runtime sandboxes, before anything is allocated.
template <typename Sensor>
class SensorClass : public PlayerClassClosure {
 public:
  explicit SensorClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  bool get_isSupported();
};

class AccelerometerClass final : public SensorClass<AccelerometerObject> {
 public:
  using SensorClass::SensorClass;
};

class GeolocationClass final : public SensorClass<GeolocationObject> {
 public:
  using SensorClass::SensorClass;
};

}  // namespace zemplar
