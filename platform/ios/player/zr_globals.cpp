// platform/ios/player/zr_globals.cpp: construction, platform start and stop
// of the globals.
#include "platform/ios/player/zr_globals.h"

#include "platform/ios/player/zr_player_configuration.h"

#include "media/sound/host_sound_mix.h"
#include "net/transport/discovery/system_proxy_settings.h"
#include "platform/host/clock.h"
#include "platform/host/critical_section.h"
#include "platform/host/host_application.h"
#include "platform/host/host_audio_output.h"
#include "platform/ios/services/zr_sensor_sources.h"

namespace {
ZRGlobals* zrCurrentPlatformGlobals = nullptr;
std::string& audioDumpPath() {
  static std::string path;
  return path;
}
}  // namespace

void ZRGlobals::setAudioDumpPath(std::string path) { audioDumpPath() = std::move(path); }

ZRGlobals* currentPlatformGlobals() { return zrCurrentPlatformGlobals; }

void ZRThreadLocalSlot::create() {
  valid = false;
  if (pthread_key_create(&tlsId, nullptr) != 0) return;
  valid = true;
  pthread_setspecific(tlsId, nullptr);
}

void ZRThreadLocalSlot::destroy() {
  if (!valid) return;
  valid = false;
  pthread_key_delete(tlsId);
}

ZRGlobals::ZRGlobals(std::string bundleDirectory) : m_bundleDirectory(std::move(bundleDirectory)), m_core(this) {
  m_core.m_localSecurity = LocalSecurityEnforcement{};
  m_core.m_vmSettings.bindings = 32;
  m_core.m_vmSettings.metadata = 1;
  m_core.m_vmSettings.methods = 32;
  m_slots[0].create();
  m_slots[1].create();
}

ZRGlobals::~ZRGlobals() {
  // A record still started (its last player never left) stops here, while
  // the fields the stop reads still exist.
  if (m_core.m_refCount > 0) {
    m_core.m_refCount = 1;
    m_core.release();
  }
  // The core's process teardown: its process blocks and services lock.
  m_core.shutdown();
  m_slots[1].destroy();
  m_slots[0].destroy();
  if (zrCurrentPlatformGlobals == this) zrCurrentPlatformGlobals = nullptr;
}

void ZRGlobals::startPlatform() {
  zrCurrentPlatformGlobals = this;
  ++m_startCount;
  m_core.m_virtualGlobals = new ZRVirtualGlobals(&m_core);
  m_core.m_ownsVirtualGlobals = false;  // the stop deletes it
  if (hostClock().millisecondBase.load() == 0) initMillisecondClockBase();
  static_cast<void>(m_core.readConfigFile(m_bundleDirectory.c_str()));
  for (std::unique_ptr<PlatformCriticalSection>& section : m_sections)
    section = std::make_unique<PlatformCriticalSection>();
  // The proxies are watched on the application's loop (the main thread's);
  // without an application they are read once.
  const HostApplication* application = HostApplication::sharedApplication();
  initSystemProxySettings(&m_core, application != nullptr ? &application->runLoop() : nullptr);
  // The mixer's output runs on the player's clock (virtual when the shell
  // runs on virtual time); its first section is the sound lock.
  m_audioSink = makeHostAudioSink(audioDumpPath());
  m_soundMix = std::make_unique<HostSoundMix>(
      *m_sections[0], *m_audioSink, [] { return std::int32_t(getMillisecondClock()); },
      [] { return getMicrosecondClock() * 1000; });
  m_core.setSoundMix(m_soundMix.get());
}

void ZRGlobals::stopPlatform() {
  zrCurrentPlatformGlobals = nullptr;
  // The mixer stops its channels and output under the sound lock, which
  // goes after it; the sink closes the file or device last.
  m_core.setSoundMix(nullptr);
  m_soundMix.reset();
  m_audioSink.reset();
  releaseSystemProxySettings();
  for (std::unique_ptr<PlatformCriticalSection>& section : m_sections) {
    if (section == nullptr) continue;
    // A section that a thread still holds is left alive for that thread to
    // leave; destroying it under its holder would free a locked mutex. The
    // stopping thread may be that holder, and its own tryEnter would only
    // count one more level.
    if (!section->isHeldByCurrentThread() && section->tryEnter()) {
      section->leave();
      section.reset();
    } else {
      static_cast<void>(section.release());
    }
  }
  delete m_core.m_virtualGlobals;
  m_core.m_virtualGlobals = nullptr;
}

SensorEventSource* ZRVirtualGlobals::createAccelerometerSource() { return new ZRAccelerometerEventSource(this); }
SensorEventSource* ZRVirtualGlobals::createGeolocationSource() { return new ZRGeolocationEventSource(this); }
