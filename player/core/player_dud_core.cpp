// player/core/player_dud_core.cpp: the player core's construction and
// destruction, its hooks of the base core (toplevels, default API, stack
// limit, presweep) and the forwarders to the host's security callout.
#include "player/core/player_dud_core.h"

#include <algorithm>
#include <cassert>

#include "gc/stack_ranges.h"
#include "platform/host/application_exit.h"
#include "player/core/core_globals.h"
#include "player/core/core_player.h"
#include "player/core/player_profiler.h"
#include "player/core/player_toplevel.h"
#include "player/core/profiler.h"
#include "player/core/sampler_label.h"
#include "player/core/script_movie.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/debugger.h"
#include "vm/core/pool_object.h"
#include "vm/core/sampler.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/core/traits.h"

void PlayerVmHost::requestExit(std::int32_t status, bool askedByScript) {
  ApplicationExit::request(status, askedByScript);
}

Profiler* PlayerVmHost::profileRecorder() {
  CorePlayer* player = corePlayer();
  return player != nullptr ? &player->profiler() : nullptr;
}

namespace zemplar {

PlayerDudCore::PlayerDudCore(PlayerVmHost* host, const LibraryBlock& library, bool debugging)
    : DudCore(host->scriptCollector()),
      m_host(host),
      m_debugging(debugging),
      m_activateList(host->scriptCollector()),
      m_deactivateList(host->scriptCollector()),
      m_allCompleteList(host->scriptCollector()) {
  assert(library.info != nullptr && "the player's class library is compiled into the executable");
  m_consoleStream.setHost(host);
  const DudCoreInitialSettings defaults;
  const DudCoreInitialSettings* settings = host->vmSettings() != nullptr ? host->vmSettings() : &defaults;
  CacheSizes sizes;
  sizes.bindings = std::uint16_t(settings->bindings);
  sizes.metadata = std::uint16_t(settings->metadata);
  sizes.methods = std::uint16_t(settings->methods);
  setCacheSize(sizes);
  setRunmode(settings->runmode);
  setVerboseFlags(std::uint32_t(settings->verbose));
  getGC()->setCollectThreshold(kCollectThresholdPages);
  m_constantStrings.initConstantStrings(this);
  setConsoleStream(&m_consoleStream);
  configureBuiltinAPIs(this);
  initBuiltinPool(this);
  loadPlayerLibrary(library);
  for (std::uint32_t id : kNonBuiltinGeometryClasses) {
    m_playerPool->classes.get(id)->itraits()->setFlag(Traits::kBuiltinPool, false);
  }
  if (m_watchdogThread.start(&PlayerDudCore::watchdogThread, this) != 0) {
    // Without its thread the watchdog never fires; scripts still run.
    consoleWriteLine("The script-timeout watchdog could not be started.");
  }
}

PlayerDudCore::~PlayerDudCore() {
  // The thread's body reads this core: it has returned before anything
  // goes, however long past stopWatchdog's bound it takes.
  static_cast<void>(stopWatchdog());
  m_watchdogThread.stopAndJoin();
  // The recorder may outlive the profiler, which the collector finalises later.
  if (::Profiler* recorder = m_host->profileRecorder(); recorder != nullptr && recorder->vmProfiler() == profiler()) {
    recorder->setVmProfiler(nullptr);
  }
  m_securityCallout = nullptr;
  m_destroying = true;
  for (ScriptDomain* domain : m_scriptDomains) domain->clearScriptReferences();
  m_scriptDomains.clear();
  m_constantStrings.releaseAll();
  m_networkInfo = nullptr;
  m_loginCredentials = nullptr;
  m_applicationData = nullptr;
  m_nativeApplication = nullptr;
  m_publisherId = nullptr;
  m_applicationId = nullptr;
  m_runtimeVersion = nullptr;
  m_stage = nullptr;
  setConsoleStream(nullptr);
}

void PlayerDudCore::loadPlayerLibrary(const LibraryBlock& library) {
  const SamplerLabelScope frame(this, "[player-library.abc]");
  m_playerPool = loadLibraryBlock(this, library.info, library.methods, library.classes, library.methodCount,
                                  library.classCount);
}

Debugger* PlayerDudCore::createDebugger() {
  if (!m_debugging) return nullptr;
  // The debugger would be handed the player's debugger record here; its
  // setter keeps nothing, so there is nothing to hand.
  return new (getGC()) PlayerDudDebugger(this, 0);
}

Profiler* PlayerDudCore::createProfiler() {
  if (!m_debugging) return nullptr;
  return new (getGC()) PlayerProfiler(this);
}

Sampler* PlayerDudCore::createSampler() {
  Sampler* sampler = DudCore::createSampler();
  for (const char* label : kSamplerLabels) sampler->addFakeName(label);
  const SamplerSwitches defaults;
  const SamplerSwitches* switches = m_host->samplerSwitches() != nullptr ? m_host->samplerSwitches() : &defaults;
  sampler->init(switches->enabled, switches->autoStart);
  return sampler;
}

void PlayerDudCore::presweep() {
  m_host->scriptPresweep();
  DudCore::presweep();
}

Toplevel* PlayerDudCore::createToplevel(AbcEnv* abcEnv) {
  return new (getGC(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned) PlayerToplevel(abcEnv);
}

std::uint32_t PlayerDudCore::getDefaultAPI() {
  constexpr std::int32_t kFirstApi = 660, kLastApi = 670, kSwf10Api = 667;
  const std::int32_t version = m_host->contentVersion();
  if (version >= kFirstApi && version <= kLastApi) return apiBitForVersion(version);
  switch (m_host->rootSwfVersion()) {
    case 9: return apiBitForVersion(kFirstApi);
    case 10: return apiBitForVersion(kSwf10Api);
    default: return apiBitForVersion(version <= 8 ? kFirstApi : kSwf10Api);
  }
}

void PlayerDudCore::updateStackLimit() {
  // The platform's estimate of the stack's base: the current position less
  // the stack it reserves for the player.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  std::uintptr_t base = here > kStackReserve ? here - kStackReserve : 0;
  // On a thread whose stack is smaller than the reserve (a worker's), the
  // estimate would lie past the stack's end, where no check could fire
  // before the fault: the base stays kStackGuard above the real end, room
  // for natives between checks and for signal handlers.
  const auto low = reinterpret_cast<std::uintptr_t>(Vxgc::currentStackLow());
  if (low != 0 && base < low + kStackGuard) base = low + kStackGuard;
  // The limit describes this thread's stack only.
  setStackFloor(low);
  setStackBoundary(base + kStackSlack);
}

void PlayerDudCore::forgetScriptDomain(ScriptDomain* domain) {
  m_scriptDomains.erase(std::remove(m_scriptDomains.begin(), m_scriptDomains.end(), domain), m_scriptDomains.end());
}

void PlayerDudCore::setApplicationId(String* id) { m_applicationId = id; }

void PlayerDudCore::setPublisherId(String* id) { m_publisherId = id; }

// ---- the host's security callout ----

String* PlayerDudCore::getAppId() { return m_securityCallout != nullptr ? m_securityCallout->getAppId() : nullptr; }

String* PlayerDudCore::getPubId() { return m_securityCallout != nullptr ? m_securityCallout->getPubId() : nullptr; }

Atom PlayerDudCore::getAppResourceDir() {
  return m_securityCallout != nullptr ? m_securityCallout->getAppResourceDir() : atom::kUndefined;
}

namespace {

void assignUtf8OfCalloutAnswer(String* s, std::string& out) {
  const TempUtf8String text(s);
  out.assign(text.c_str(), std::size_t(text.length()));
}

}  // namespace

bool PlayerDudCore::mapURLForPlayer(const char* url, std::string& mapped) {
  if (url == nullptr || m_securityCallout == nullptr) return false;
  String* answer = m_securityCallout->mapURL(newStringUTF8CString(url));
  if (answer == nullptr) return false;
  assignUtf8OfCalloutAnswer(answer, mapped);
  return true;
}

bool PlayerDudCore::resolveURLForPlayer(const char* url, const char* base, std::string& resolved) {
  if (m_securityCallout == nullptr) return false;
  String* answer = m_securityCallout->resolveURL(newStringUTF8CString(url), newStringUTF8CString(base));
  if (answer == nullptr) return false;
  assignUtf8OfCalloutAnswer(answer, resolved);
  return true;
}

}  // namespace zemplar
