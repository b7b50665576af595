// player/core/core_globals.cpp: the process-wide record's life cycle, player
// list, restriction and trust checks, diagnostics and sensor sources. The
// configuration file is config_file.cpp's.
#include "player/core/core_globals.h"

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "gc/system_alloc.h"
#include "platform/host/async_manager.h"
#include "platform/host/critical_section.h"
#include "platform/host/host_application.h"
#include "platform/host/host_settings.h"
#include "player/core/c_string_utils.h"
#include "player/core/character_set_handler.h"
#include "player/core/glyph_renderer_home.h"
#include "player/core/text_engine_home.h"
#include "player/core/hash_table.h"
#include "player/core/script_security_context.h"

namespace {

// The settings pages of the player's maker; the security settings pages open them.
constexpr const char* kCoreGlobalsSettingsURL = "https://settings.sprax.invalid/settings/manager.html";
constexpr const char* kCoreGlobalsSettingsURL2 = "https://settings.sprax.invalid/settings/local_security.html";
// Bytes of a formatted log line, the terminator included.
constexpr std::size_t kCoreGlobalsLogLineBytes = 512;

// The first parameter only makes the signature fit a console sink. The flush puts the text out
// even if the process ends right afterwards.
void coreGlobalsWriteStderr(void*, const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

// Records that the heap entered its abort state.
class CoreGlobalsOOMListener : public Vxgc::OOMCallback {
 public:
  // Made by buildServices, which also registers it with the heap. tearDownServices must take it
  // off the heap before deleting it.
  explicit CoreGlobalsOOMListener(CoreGlobals* globals) : globals(globals) {}
  void memoryStatusChange(Vxgc::MemoryStatus, Vxgc::MemoryStatus to) override {
    if (to == Vxgc::MemoryStatus::kAbort) globals->m_heapAborted = true;
  }

 private:
  CoreGlobals* globals;
};

// Takes the head by reference and leaves it null, so a list can be freed again or refilled. The
// destructor relies on this when release has already emptied the lists.
void coreGlobalsFreePathList(CoreGlobals::PathNode*& list) {
  while (list != nullptr) {
    CoreGlobals::PathNode* next = list->next;
    delete list;
    list = next;
  }
}

// The newest entry comes first. The searches accept a match anywhere in a list, so this order does
// not change their answers.
void coreGlobalsPrependPath(CoreGlobals::PathNode*& list, const char* text) {
  auto* node = new CoreGlobals::PathNode;
  node->path.set(text);
  node->next = list;
  list = node;
}

// A section's mutex is destroyed only when it is valid and can be taken.
void coreGlobalsDestroySection(PlatformCriticalSection*& section) {
  // The caller's pointer becomes null as well. trace and acquire test for null to tell whether a
  // section exists.
  delete section;
  section = nullptr;
}

}  // namespace

// ---- sensor sources ----

SensorEventSource::SensorEventSource(std::int32_t readingCount)
    : listeners(static_cast<void**>(Vxgc::mallocOrAbort(sizeof(void*) * kListenerRoom, false))),
      listenerIntervals(static_cast<std::uint32_t*>(Vxgc::mallocOrAbort(sizeof(std::uint32_t) * kListenerRoom, false))),
      readingCount(readingCount) {
  // NaN marks an absent value. A NaN timestamp in particular means that nothing has been measured
  // yet, which is what getCurrentReading tests.
  for (double& value : reading) value = std::nan("");
  current.timestamp = std::nan("");
  for (double& value : current.values) value = std::nan("");
}

SensorEventSource::~SensorEventSource() {
  std::free(listenerIntervals);
  std::free(listeners);
}

// Doubles small capacities and adds half to larger ones: 15 becomes 30, 16 becomes 24, 30 becomes
// 45. Zero starts at kListenerRoom.
std::int32_t SensorEventSource::grownCapacity(std::int32_t capacity) {
  if (capacity == 0) return kListenerRoom;
  if (capacity <= 15) return capacity * 2;
  return capacity + capacity / 2;
}

// Listeners and intervals are parallel arrays: entry i of one belongs to entry i of the other.
// They therefore grow together, and both copies are finished before the old blocks are freed.
void SensorEventSource::growListeners() {
  const std::int32_t capacity = grownCapacity(listenerCapacity);
  auto* grownListeners = static_cast<void**>(Vxgc::mallocOrAbort(sizeof(void*) * std::size_t(capacity), false));
  auto* grownIntervals =
      static_cast<std::uint32_t*>(Vxgc::mallocOrAbort(sizeof(std::uint32_t) * std::size_t(capacity), false));
  std::copy_n(listeners, listenerCount, grownListeners);
  std::copy_n(listenerIntervals, listenerCount, grownIntervals);
  std::free(listeners);
  std::free(listenerIntervals);
  listeners = grownListeners;
  listenerIntervals = grownIntervals;
  listenerCapacity = capacity;
}

// Registers a listener once. A second call for the same listener returns true but leaves its
// stored interval alone; updateIntervalChanged is the way to alter that.
bool SensorEventSource::addListener(const void* listener, std::uint32_t interval) {
  for (std::int32_t i = 0; i < listenerCount; ++i) {
    if (listeners[i] == listener) return true;
  }
  if (listenerCount == listenerCapacity) growListeners();
  listeners[listenerCount] = const_cast<void*>(listener);
  listenerIntervals[listenerCount] = interval;
  ++listenerCount;
  // Only the step from no listener to one starts the source. The interval is worked out and
  // applied after that, so the new listener's wish reaches a source that is already started.
  if (listenerCount == 1) start();
  recomputeInterval();
  applyUpdateInterval();
  return true;
}

void SensorEventSource::removeListener(const void* listener) {
  for (std::int32_t i = 0; i < listenerCount; ++i) {
    if (listeners[i] != listener) continue;
    // Both arrays close the gap in the same way, which keeps the pairs aligned and the remaining
    // listeners in order.
    std::copy(listeners + i + 1, listeners + listenerCount, listeners + i);
    std::copy(listenerIntervals + i + 1, listenerIntervals + listenerCount, listenerIntervals + i);
    --listenerCount;
    // With no listener left this gives kIdleIntervalMs, which is applied before the source is
    // stopped.
    recomputeInterval();
    applyUpdateInterval();
    if (listenerCount == 0) {
      stop();
      // The source outlives its listeners; what it measured before they
      // left is no reading for the next one.
      resetReading();
    }
    // addListener admits no duplicates, so the search can end at the first match.
    return;
  }
}

// An unknown listener changes no stored interval; the current minimum is simply applied again.
void SensorEventSource::updateIntervalChanged(const void* listener, std::uint32_t interval) {
  for (std::int32_t i = 0; i < listenerCount; ++i) {
    if (listeners[i] == listener) listenerIntervals[i] = interval;
  }
  recomputeInterval();
  applyUpdateInterval();
}

// The most demanding listener sets the pace: wishes of 100 and 40 give 40. Since the search starts
// from kIdleIntervalMs, a longer wish never slows the source beyond that value.
void SensorEventSource::recomputeInterval() {
  intervalMs = kIdleIntervalMs;
  for (std::int32_t i = 0; i < listenerCount; ++i) intervalMs = std::min(intervalMs, listenerIntervals[i]);
}

SensorEventInfo* SensorEventSource::getCurrentReading() { return std::isnan(current.timestamp) ? nullptr : &current; }

// Stores a measurement in two forms: current holds the timestamp apart from the values, while
// reading holds the timestamp in slot 0 and value i in slot i + 1. With a readingCount of 4 and a
// count of 2, reading[1] and reading[2] are filled and reading[3] becomes NaN, so no value of an
// earlier measurement remains there.
void SensorEventSource::setReading(double timestamp, const double* values, std::int32_t count) {
  current.timestamp = timestamp;
  reading[0] = timestamp;
  for (std::int32_t i = 0; i + 1 < readingCount && i < 7; ++i) {
    current.values[i] = i < count ? values[i] : std::nan("");
    reading[i + 1] = current.values[i];
  }
}

void SensorEventSource::resetReading() {
  current.timestamp = std::nan("");
  for (double& value : current.values) value = std::nan("");
  for (double& value : reading) value = std::nan("");
}

// A global m_sensorMute other than -1 decides alone, 0 for not muted and anything else for muted,
// even where the device lacks the sensor. Only at -1 do sensor support, the host and the platform
// count, and any one of them can mute.
bool AccelerometerEventSource::isMuted() {
  CoreGlobals* globals = owner != nullptr ? owner->m_globals : nullptr;
  if (globals != nullptr && globals->m_sensorMute != -1) return globals->m_sensorMute != 0;
  if (owner != nullptr && !owner->isAccelerometerSupported()) return true;
  return isMutedByHost() || isMutedByPlatform();
}

bool AccelerometerEventSource::isMutedByPlatform() { return owner != nullptr && !owner->isAccelerometerSupported(); }

bool GeolocationEventSource::isMutedByPlatform() { return owner != nullptr && !owner->isGeolocationSupported(); }

VirtualGlobals::~VirtualGlobals() {
  delete m_accelerometerSource;
  delete m_geolocationSource;
}

// The member is cleared along with the delete, so the next call of its getter makes a new source
// instead of returning a dead pointer.
void VirtualGlobals::releaseSensorSource(SensorEventSource* source) {
  if (source == m_accelerometerSource)
    m_accelerometerSource = nullptr;
  else
    m_geolocationSource = nullptr;
  delete source;
}

// Makes the source on first use. The creation hook goes first, and the plain source stands in only
// when the hook gives none and the sensor is supported. A null result is not remembered as final:
// the next call tries again.
SensorEventSource* VirtualGlobals::getAccelerometerSource() {
  if (m_accelerometerSource == nullptr) {
    m_accelerometerSource = createAccelerometerSource();
    if (m_accelerometerSource == nullptr && m_accelerometerSupported)
      m_accelerometerSource = new AccelerometerEventSource(this);
    // A source made by the hook may come without an owner. isMuted reaches the global mute setting
    // and the support flag through it.
    if (m_accelerometerSource != nullptr && m_accelerometerSource->owner == nullptr) m_accelerometerSource->owner = this;
  }
  return m_accelerometerSource;
}

SensorEventSource* VirtualGlobals::getGeolocationSource() {
  if (m_geolocationSource == nullptr) {
    m_geolocationSource = createGeolocationSource();
    if (m_geolocationSource == nullptr && m_geolocationSupported) m_geolocationSource = new GeolocationEventSource(this);
    if (m_geolocationSource != nullptr && m_geolocationSource->owner == nullptr) m_geolocationSource->owner = this;
  }
  return m_geolocationSource;
}

// ---- player list ----

template <typename T, std::int32_t Growth>
BasicList<T, Growth>::~BasicList() {
  // Only the slot array belongs to the list; the items are left alone.
  std::free(m_items);
}

// Adds Growth slots, so a list with Growth 4 goes from 4 to 8. The new block is zeroed because a
// null slot means empty to every scan. The whole old capacity is copied, not just m_count entries,
// since holes can leave live items at higher slots.
template <typename T, std::int32_t Growth>
void BasicList<T, Growth>::grow() {
  const std::int32_t capacity = m_capacity + Growth;
  auto* items = static_cast<T*>(Vxgc::mallocOrAbort(sizeof(T) * std::size_t(capacity), false));
  std::memset(items, 0, sizeof(T) * std::size_t(capacity));
  if (m_items != nullptr) std::memcpy(items, m_items, sizeof(T) * std::size_t(m_capacity));
  std::free(m_items);
  m_items = items;
  m_capacity = capacity;
}

// Slides live items to the front in their order: A, null, B, null becomes A, B, null, null. The
// cursor moves along with the item it stands on. Callers do this only while m_iterationDepth is 0,
// so slots stay put under a running walk.
template <typename T, std::int32_t Growth>
void BasicList<T, Growth>::compact() {
  std::int32_t to = 0;
  for (std::int32_t from = 0; from < m_capacity; ++from) {
    if (m_items[from] == nullptr) continue;
    if (from != to) {
      m_items[to] = m_items[from];
      m_items[from] = nullptr;
      if (m_cursor == from) m_cursor = to;
    }
    ++to;
  }
  m_holes = false;
}

// Without holes the live items fill slots 0 to m_count - 1, and the new one goes to slot m_count.
// With holes during a walk it goes behind the last live item instead of into a gap. For example,
// A, null, B, C at capacity 4 has only 3 items, yet slot 4 is needed and the list grows.
template <typename T, std::int32_t Growth>
void BasicList<T, Growth>::add(T item) {
  if (m_holes && m_iterationDepth == 0) compact();
  if (m_count == m_capacity) grow();
  std::int32_t slot = m_count;
  if (m_holes) {
    slot = 0;
    for (std::int32_t i = 0; i < m_capacity; ++i)
      if (m_items[i] != nullptr) slot = i + 1;
    if (slot >= m_capacity) grow();
  }
  m_items[slot] = item;
  ++m_count;
}

// Empties the slot without shifting the others, so an item may be removed in the middle of a walk.
// An item that is not in the list is ignored.
template <typename T, std::int32_t Growth>
void BasicList<T, Growth>::remove(T item) {
  if (m_holes && m_iterationDepth == 0) compact();
  // m_count bounds the search only while the items are packed; with holes an item can sit at a
  // slot beyond it.
  const std::int32_t limit = m_holes ? m_capacity : m_count;
  std::int32_t slot = -1;
  for (std::int32_t i = 0; i < limit; ++i) {
    if (m_items[i] == item) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return;
  if (slot == m_cursor) {
    std::int32_t next = -1;
    for (std::int32_t i = slot + 1; i < m_capacity && next < 0; ++i)
      if (m_items[i] != nullptr) next = i;
    // Without a live entry behind it the walk goes on from the emptied slot
    // (an entry added there later is still met), never from an entry it
    // has already passed.
    m_cursor = next < 0 ? slot - 1 : next;
    // Tells next to return the item under the cursor rather than the one after it. If B is removed
    // while the walk over A, B, C stands on it, the cursor is already on C, and an ordinary step
    // would pass C by.
    m_cursorMoved = next >= 0;
  }
  m_items[slot] = nullptr;
  --m_count;
  // Emptying the last live slot leaves no new gap, so a packed list stays packed and needs no
  // compaction.
  bool lastLive = true;
  for (std::int32_t i = slot + 1; i < m_capacity; ++i)
    if (m_items[i] != nullptr) lastLive = false;
  if (!lastLive) m_holes = true;
}

// Steps to the next live item and skips empty slots. At the end the cursor is parked at
// m_capacity, and the result is null.
template <typename T, std::int32_t Growth>
T BasicList<T, Growth>::next() {
  if (m_cursorMoved) {
    m_cursorMoved = false;
    if (m_cursor >= 0 && m_cursor < m_capacity && m_items[m_cursor] != nullptr) return m_items[m_cursor];
  }
  for (std::int32_t i = m_cursor + 1; i < m_capacity; ++i) {
    if (m_items[i] != nullptr) {
      m_cursor = i;
      return m_items[i];
    }
  }
  m_cursor = m_capacity;
  return nullptr;
}

// The member templates are defined in this source file, so other files can link only against the
// instantiations listed here. A list of another type or growth needs its own line.
template class BasicList<CorePlayer*, 4>;

// ---- platform hooks ----

void GlobalsPlatform::setUpGlobals(CoreGlobals& globals) {
  const std::string directory = hostApplicationDirectory();
  globals.readConfigFile(directory.c_str());
}

// ---- life cycle ----

CoreGlobals::CoreGlobals(GlobalsPlatform* platform)
    : m_platform(platform), m_glyphRendererHome(std::make_unique<GlyphRendererHome>()),
      m_textEngineHome(std::make_unique<TextEngineHome>()) {
  // Without a platform from the caller the globals make and own a default one. m_platform is
  // therefore never null in buildServices and tearDownServices.
  if (m_platform == nullptr) {
    m_defaultPlatform = std::make_unique<GlobalsPlatform>();
    m_platform = m_defaultPlatform.get();
  }
}

CoreGlobals::~CoreGlobals() {
  // Holders that never released are dropped together: the count is set to 1 so that a single
  // release runs the teardown. This happens in the destructor's body, while the homes and the
  // default platform still exist.
  if (m_refCount > 0) {
    m_refCount = 1;
    release();
  }
  // Lists filled while no player held the globals.
  coreGlobalsFreePathList(m_downloadDomains);
  coreGlobalsFreePathList(m_uploadDomains);
  coreGlobalsFreePathList(m_trustedPaths);
  coreGlobalsFreePathList(m_secondTrustedPaths);
  coreGlobalsDestroySection(m_servicesLock);
}

// Belongs before the first acquire: the service pointers are overwritten without being freed, so
// services already built would be lost.
void CoreGlobals::initialize() {
  initHeap();
  if (m_servicesLock == nullptr) m_servicesLock = new PlatformCriticalSection;
  m_players = nullptr;
  m_oomListener = nullptr;
  m_heapAborted = false;
}

void CoreGlobals::initHeap() {
  if (!m_heapOwner) return;
  m_gcSettings.collectThreshold = 512;
  Vxgc::GCHeapConfig config;
  // The defaults fill the whole record first; the two fields set below would otherwise be
  // overwritten.
  Vxgc::GCHeap::defaultConfig(config);
  config.initialPages = 512;
  config.outOfMemoryExitCode = 128;
  Vxgc::GCHeap::init(config);
  m_processBlocks[0] = nullptr;
  m_processBlocks[1] = nullptr;
}

void CoreGlobals::acquire() {
  if (m_servicesLock == nullptr) m_servicesLock = new PlatformCriticalSection;
  CriticalSectionScope guard(*m_servicesLock);
  // Only the first holder builds, and the count rises after the build. Other threads that come in
  // meanwhile wait on the lock and then find finished services.
  if (m_refCount == 0) buildServices();
  ++m_refCount;
}

// The teardown runs under the services lock, as the build does: an acquire
// on another thread waits for it and then builds afresh, instead of
// building services that this teardown would then destroy.
void CoreGlobals::release() {
  // Needs an earlier acquire, which is what guarantees that the lock exists.
  CriticalSectionScope guard(*m_servicesLock);
  if (--m_refCount != 0) return;
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  if (heap != nullptr && heap->getStatus() == Vxgc::MemoryStatus::kAbort) trace(0, "error: out of memory");
  tearDownServices();
}

// Puts every setting at its default, then lets the platform change it, and makes the services both
// depend on. It runs under the services lock at the first acquire, and again at the first acquire
// after a full teardown.
void CoreGlobals::buildServices() {
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  // Workers' results wake the application's run loop, which pumps them even
  // while no player timer runs; without an application (tools, tests) the
  // players pump on their own schedule.
  HostApplication* application = HostApplication::sharedApplication();
  m_asyncManager = new ASyncManager(application != nullptr ? &application->runLoop() : nullptr);
  m_players = new BasicList<CorePlayer*, 4>;
  m_oomListener = new CoreGlobalsOOMListener(this);
  if (heap != nullptr) heap->addOOMCallback(m_oomListener);
  m_utilityLock = new PlatformCriticalSection;
  // duplicateString allocates with systemAlloc, so the teardown returns both texts through
  // systemFreeIfSet and not with delete.
  m_settingsURL = duplicateString(kCoreGlobalsSettingsURL);
  m_settingsURL2 = duplicateString(kCoreGlobalsSettingsURL2);

  m_random = TRandomFast{};
  // A choice made before the acquire stands. Otherwise enforcement is on unless m_locked is set.
  // tearDownServices resets the record, so the next build decides afresh.
  if (!m_localSecurity.m_set) {
    m_localSecurity.m_set = true;
    m_localSecurity.m_enforce = !m_localSecurity.m_locked;
  }
  m_avHardwareDisabled = m_localFileReadDisabled = m_fileUploadDisabled = false;
  m_fileDownloadDisabled = m_fullScreenDisabled = m_deviceFontEnumerationDisabled = false;
  m_trustLoaded = false;
  m_authorMode = false;
  m_secondTrustList = true;
  m_gcSettings = GCInitialSettings{};
  m_vmSettings = DudCoreInitialSettings{};
  m_samplerSwitches = SamplerSwitches{};
  m_assetCacheSize = 0;
  // While this is false, the first AssetCacheSize line of the configuration is taken whatever its
  // size; after that only a smaller number replaces it.
  m_assetCacheSizeSet = false;
  m_adaptRateEnable = false;
  m_adaptRateMinRender = 500;
  m_adaptRateTrigger = 200;
  m_adaptRateMax = 100;
  m_heapHardLimitPages = Vxgc::GCHeapConfig::kNoLimit;
  m_heapSoftLimitPages = 0;
  m_inputCapabilities = 0;
  m_buttonHeld = false;
  m_heapAborted = false;

  m_configDirectory = new SpraxFileString;
  m_gpuFilePath = new SpraxFileString("gpu.txt");
  m_extraPaths[0] = new SpraxFileString;
  m_extraPaths[1] = new SpraxFileString;
  // This block outlives tearDownServices and is freed only in shutdown. A later build finds it
  // still there and keeps it, hence the null test.
  if (m_processBlocks[0] == nullptr && heap != nullptr) m_processBlocks[0] = Vxgc::systemAlloc(64, Vxgc::kZero);
  m_workerLock = new PlatformCriticalSection;
  m_screenDPI = 72;

  // Must come after the defaults above, because the default platform reads the configuration file
  // here and a later assignment would wipe out its values. The utility lock exists by now, so
  // console lines about skipped settings go out under it.
  m_platform->setUpGlobals(*this);
  // The platform may have put its own object in place during its setup. The ownership flag is set
  // only for the one made here, so that the teardown deletes no object of the platform's.
  if (m_virtualGlobals == nullptr) {
    m_virtualGlobals = new VirtualGlobals(this);
    m_ownsVirtualGlobals = true;
  }
}

void CoreGlobals::tearDownServices() {
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  // Asynchronous work is closed first, while the services around it still exist. The manager
  // itself is deleted only after the platform's teardown.
  if (m_asyncManager != nullptr) m_asyncManager->closeAll();
  m_glyphRendererHome->release();
  m_textEngineHome->release();
  m_platform->tearDownGlobals(*this);
  // The platform's mixer goes with its teardown: none is pointed at until
  // the platform sets one up again.
  m_soundMix = nullptr;
  if (m_oomListener != nullptr) {
    // The heap holds a plain pointer to the listener; deleting it while registered would leave the
    // heap calling a dead object.
    if (heap != nullptr) heap->removeOOMCallback(m_oomListener);
    delete m_oomListener;
    m_oomListener = nullptr;
  }
  delete m_players;
  m_players = nullptr;
  delete m_asyncManager;
  m_asyncManager = nullptr;
  coreGlobalsDestroySection(m_utilityLock);
  Vxgc::systemFreeIfSet(m_settingsURL);
  Vxgc::systemFreeIfSet(m_settingsURL2);
  m_settingsURL = m_settingsURL2 = nullptr;
  delete m_configDirectory;
  delete m_gpuFilePath;
  delete m_extraPaths[0];
  delete m_extraPaths[1];
  m_configDirectory = m_gpuFilePath = m_extraPaths[0] = m_extraPaths[1] = nullptr;
  coreGlobalsFreePathList(m_downloadDomains);
  coreGlobalsFreePathList(m_uploadDomains);
  // Back to the unset state, so the next buildServices chooses enforcement again.
  m_localSecurity = LocalSecurityEnforcement{};
  coreGlobalsFreePathList(m_trustedPaths);
  coreGlobalsFreePathList(m_secondTrustedPaths);
  delete m_characterSetHandler;
  m_characterSetHandler = nullptr;
  coreGlobalsDestroySection(m_workerLock);
  delete m_hashTable;
  m_hashTable = nullptr;
  if (m_ownsVirtualGlobals) delete m_virtualGlobals;
  m_virtualGlobals = nullptr;
  m_ownsVirtualGlobals = false;
}

// The final step after the last release. The process blocks go back before the heap is destroyed,
// so they are not left allocated at that point.
void CoreGlobals::shutdown() {
  coreGlobalsDestroySection(m_servicesLock);
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  if (heap != nullptr) {
    for (void*& block : m_processBlocks) {
      Vxgc::systemFreeIfSet(block);
      block = nullptr;
    }
  }
  std::FILE* report = nullptr;
  if (m_leakReport) {
    std::string directory;
    // Mode "w+" empties an existing report, so the file describes the latest shutdown only. If the
    // heap is not destroyed here, it stays empty.
    if (getLogDirectory(directory)) report = std::fopen((directory + "/leaks.txt").c_str(), "w+");
  }
  std::size_t leaked = 0;
  // A heap made by someone else, such as the application, is left running.
  const bool destroyed = m_heapOwner && heap != nullptr;
  if (destroyed) leaked = Vxgc::GCHeap::destroyInstance();
  if (report != nullptr) {
    if (destroyed && std::fputs("Leaked bytes: ", report) >= 0) std::fprintf(report, "%zu", leaked);
    std::fclose(report);
  }
}

// Gives free memory back only when the heap stands at its soft limit; in other states the free
// runs stay committed for reuse.
void CoreGlobals::trimHeapAfterReset() {
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  if (heap != nullptr && heap->getStatus() == Vxgc::MemoryStatus::kSoftLimit) heap->decommitFreeRuns();
}

// ---- services ----

CharacterSetHandler* CoreGlobals::getCharacterSetHandler() {
  // Made on first use and deleted by tearDownServices, so callers must not keep the pointer past
  // the last release.
  if (m_characterSetHandler == nullptr) m_characterSetHandler = new CharacterSetHandler;
  return m_characterSetHandler;
}

void CoreGlobals::setConfigDirectory(const char* path) {
  if (m_configDirectory == nullptr) m_configDirectory = new SpraxFileString;
  m_configDirectory->setUTF8(path);
}

void CoreGlobals::addPlayer(CorePlayer* player) {
  assert(m_players != nullptr && "players join acquired globals");
  m_players->add(player);
}

void CoreGlobals::removePlayer(CorePlayer* player) {
  // The list is gone after the teardown; a player that leaves later has nothing to be removed
  // from.
  if (m_players != nullptr) m_players->remove(player);
}

// ---- restrictions ----

bool CoreGlobals::restricted(bool flag, const ScriptSecurityContext* context) const {
  // Without a context the plain setting is the answer. A privileged or application context is
  // exempt from a restriction that is on; all the queries below follow this rule.
  if (context == nullptr) return flag;
  return context->isPrivilegedOrApplication() ? false : flag;
}

bool CoreGlobals::isAVHardwareDisabled(const ScriptSecurityContext* c) const { return restricted(m_avHardwareDisabled, c); }
bool CoreGlobals::isLocalFileReadDisabled(const ScriptSecurityContext* c) const {
  return restricted(m_localFileReadDisabled, c);
}
bool CoreGlobals::isFileUploadDisabled(const ScriptSecurityContext* c) const { return restricted(m_fileUploadDisabled, c); }
bool CoreGlobals::isFileDownloadDisabled(const ScriptSecurityContext* c) const {
  return restricted(m_fileDownloadDisabled, c);
}
bool CoreGlobals::isFullScreenDisabled(const ScriptSecurityContext* c) const { return restricted(m_fullScreenDisabled, c); }
bool CoreGlobals::isDeviceFontEnumerationDisabled(const ScriptSecurityContext* c) const {
  return restricted(m_deviceFontEnumerationDisabled, c);
}

namespace {
// Compares whole names without regard to ASCII case. There are no wildcards, and a listed domain
// does not cover its subdomains. A null domain is in no list.
bool coreGlobalsDomainListed(const CoreGlobals::PathNode* list, const char* domain) {
  if (domain == nullptr) return false;
  for (; list != nullptr; list = list->next)
    if (compareIgnoreCase(list->path.c_str(), domain) == 0) return true;
  return false;
}
}  // namespace

bool CoreGlobals::isDownloadDomainListed(const char* domain) const {
  return coreGlobalsDomainListed(m_downloadDomains, domain);
}
bool CoreGlobals::isUploadDomainListed(const char* domain) const { return coreGlobalsDomainListed(m_uploadDomains, domain); }
void CoreGlobals::addDownloadDomain(const char* domain) { coreGlobalsPrependPath(m_downloadDomains, domain); }
void CoreGlobals::addUploadDomain(const char* domain) { coreGlobalsPrependPath(m_uploadDomains, domain); }

// ---- trusted locations ----

void CoreGlobals::loadTrustLists() {
  // The lists are filled by addTrustedPath; loading only marks them read.
  m_trustLoaded = true;
}

// Works only between acquire and the last release, since the utility lock exists only then.
bool CoreGlobals::isAuthorMode() {
  CriticalSectionScope guard(*m_utilityLock);
  if (!m_trustLoaded) loadTrustLists();
  return m_authorMode;
}

// Gives 3 when the converted path matches an entry and 0 in every other case, including a null
// url, a missing converter and a failed conversion. The second list counts only while
// m_secondTrustList is set.
int CoreGlobals::checkTrustedLocation(const char* url, URLToFilePath convert) {
  CriticalSectionScope guard(*m_utilityLock);
  if (!m_trustLoaded) loadTrustLists();
  SpraxString path;
  if (url == nullptr || convert == nullptr || !convert(url, path) || path.c_str() == nullptr) return 0;
  if (matchTrustedPath(path.c_str(), m_trustedPaths) == 3) return 3;
  if (m_secondTrustList && matchTrustedPath(path.c_str(), m_secondTrustedPaths) == 3) return 3;
  return 0;
}

int CoreGlobals::matchTrustedPath(const char* path, const PathNode* list) {
  if (path == nullptr) return 0;
  const std::size_t pathLength = std::strlen(path);
  for (; list != nullptr; list = list->next) {
    const char* entry = list->path.c_str();
    if (entry == nullptr) continue;
    const std::size_t n = std::strlen(entry);
    if (n == pathLength && std::memcmp(entry, path, n) == 0) return 3;
    // The '/' test keeps a match at a directory boundary: the entry /data/media covers
    // /data/media/a.swf but not /data/media2/a.swf, though both begin with the same bytes. The
    // comparison is case-sensitive.
    if (n < pathLength && std::memcmp(entry, path, n) == 0 && path[n] == '/') return 3;
  }
  return 0;
}

void CoreGlobals::addTrustedPath(const char* path, bool secondList) {
  coreGlobalsPrependPath(secondList ? m_secondTrustedPaths : m_trustedPaths, path);
}

// ---- diagnostics ----

bool CoreGlobals::getLogDirectory(std::string& out) {
  out.clear();
  const std::string documents = hostUserDataDirectory();
  if (documents.empty()) return false;
  ::mkdir(documents.c_str(), 0755);
  out = documents + "/Logs";
  // A directory left from an earlier run counts as success. The result of creating the parent is
  // not checked, because this call fails anyway when the parent is missing.
  return ::mkdir(out.c_str(), 0755) == 0 || errno == EEXIST;
}

void CoreGlobals::log(int category, const char* format, ...) {
  // The range test comes first, as category is used both as a shift count and as an index into
  // kLogFiles. A category whose bit in m_logMask is clear writes nothing.
  if (category < 0 || category >= int(std::size(kLogFiles)) || (m_logMask & (1u << category)) == 0) return;
  if (Vxgc::GCHeap::refusesEntry()) return;
  char line[kCoreGlobalsLogLineBytes];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 511 characters plus the terminator. No newline is added, so the format
  // has to bring its own.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::string directory;
  if (!getLogDirectory(directory)) return;
  // Opening in append mode and closing for each line keeps earlier lines and leaves no file open
  // between calls.
  if (std::FILE* file = std::fopen((directory + "/" + kLogFiles[category]).c_str(), "a")) {
    std::fputs(line, file);
    std::fclose(file);
  }
}

void CoreGlobals::console(const char* text) {
  if (m_consoleSink != nullptr)
    m_consoleSink(m_consoleContext, text);
  else
    coreGlobalsWriteStderr(nullptr, text);
}

// The level is ignored and everything with text is written. Formatting is done before the lock is
// taken, so the lock covers only the output.
void CoreGlobals::trace(std::uint32_t, const char* format, ...) {
  SpraxString text;
  va_list args;
  va_start(args, format);
  text.appendFormatV(format, args);
  va_end(args);
  if (text.length() == 0) return;
  // Before the services are built and after they are torn down there is no lock, and the text goes
  // straight to the console.
  if (m_utilityLock == nullptr) {
    console(text.c_str());
    return;
  }
  // Lines from different threads come out one at a time. The console sink runs with this lock
  // held.
  CriticalSectionScope guard(*m_utilityLock);
  console(text.c_str());
}
