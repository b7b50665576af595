// platform/ios/player/zr_globals.h: ZRGlobals, this platform's share of the
// player core's process-wide globals: it holds the CoreGlobals record that
// every player shares and is its platform hook, started when the first
// player joins (the virtual globals, the millisecond clock's base, the
// bundle's "oem.cfg", two recursive critical sections) and stopped when the
// last one leaves, with the sound mixer and its output (the device, or the
// WAV file the shell names) made at the start and closed at the stop. Also ZRVirtualGlobals, the platform's sensor answers.
// Owned by the player holder (runtime::MacSWFPlayer); does not own the
// players.
#pragma once
#include <pthread.h>

#include <memory>
#include <string>

#include "player/core/core_globals.h"

class AudioSink;
class HostSoundMix;
class PlatformCriticalSection;

// The platform's hooks into the globals: the accelerometer and geolocation
// exist here, as the device's sources (services/zr_sensor_sources.h).
class ZRVirtualGlobals : public VirtualGlobals {
 public:
  explicit ZRVirtualGlobals(CoreGlobals* globals) : VirtualGlobals(globals) {}
  [[nodiscard]] bool isAccelerometerSupported() override { return true; }
  [[nodiscard]] bool isGeolocationSupported() override { return true; }
  [[nodiscard]] SensorEventSource* createAccelerometerSource() override;
  [[nodiscard]] SensorEventSource* createGeolocationSource() override;
};

// A per-thread word with the key's validity beside it.
struct ZRThreadLocalSlot {
  bool valid = false;
  pthread_key_t tlsId{};
  void create();
  void destroy();
};

class ZRGlobals final : public GlobalsPlatform {
 public:
  // bundleDirectory: where "oem.cfg" is read at the platform start.
  explicit ZRGlobals(std::string bundleDirectory);
  ~ZRGlobals() override;
  ZRGlobals(const ZRGlobals&) = delete;
  ZRGlobals& operator=(const ZRGlobals&) = delete;

  [[nodiscard]] CoreGlobals& core() { return m_core; }
  [[nodiscard]] const std::string& bundleDirectory() const { return m_bundleDirectory; }

  // The player count's hooks (GlobalsPlatform).
  void setUpGlobals(CoreGlobals& globals) override { startPlatform(); }
  void tearDownGlobals(CoreGlobals& globals) override { stopPlatform(); }
  void startPlatform();
  void stopPlatform();

  // The two recursive sections of the record; null while stopped.
  [[nodiscard]] PlatformCriticalSection* criticalSection(int which) const { return m_sections[which].get(); }
  [[nodiscard]] const ZRThreadLocalSlot& threadLocalSlot(int which) const { return m_slots[which]; }
  [[nodiscard]] int startCount() const { return m_startCount; }
  // The sound mixer, guarded by the first section; null while stopped.
  [[nodiscard]] HostSoundMix* soundMix() const { return m_soundMix.get(); }
  // Where the mixers made from now on play: a WAV file at the path, or the
  // device for an empty path (the shell's --audio-dump).
  static void setAudioDumpPath(std::string path);

 private:
  std::string m_bundleDirectory;
  ZRThreadLocalSlot m_slots[2];
  std::unique_ptr<PlatformCriticalSection> m_sections[2];
  int m_startCount = 0;
  std::unique_ptr<AudioSink> m_audioSink;
  std::unique_ptr<HostSoundMix> m_soundMix;
  // Last: built after the fields the platform start uses, torn down first.
  CoreGlobals m_core;
};

// The globals whose platform start ran last; null before the first start
// and after a stop.
[[nodiscard]] ZRGlobals* currentPlatformGlobals();
