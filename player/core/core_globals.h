// player/core/core_globals.h: CoreGlobals, the one process-wide record every
// player shares: the services that exist once per process, the process locks,
// the list of live players, the restriction flags and trusted locations that
// sandboxed content is checked against, diagnostics, the configuration values
// of "oem.cfg" (config_file.cpp), and the VirtualGlobals through which the
// platform supplies its own parts. The shared services exist exactly while
// the reference count is positive: the first acquire builds them with their
// first-acquire values, the last release tears them down, and the next
// acquire builds them afresh (the record itself lives on). Services of layers
// above the player core (clipboard, proxy, file manager) are not held here;
// the platform's set-up hook reaches them. The platform's sound mixer is
// only pointed at, through its interface (platform_sound_mix.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "gc/gc_heap.h"
#include "player/core/numeric_utils.h"
#include "player/core/sprax_file_string.h"
#include "player/core/sprax_string.h"

class ASyncManager;
class CharacterSetHandler;
class CorePlayer;
class CoreGlobals;
class GlyphRendererHome;
class TextEngineHome;
class HashTable;
class PlatformCriticalSection;
class PlatformSoundMix;
class ScriptSecurityContext;

// {m_enforce, m_set, m_locked}: whether local-file security is enforced.
struct LocalSecurityEnforcement {
  bool m_enforce = false;
  bool m_set = false;
  bool m_locked = false;
};

struct GCInitialSettings {
  std::uint32_t collectThreshold = 256;  // pages
  bool incremental = true;
  bool exactTracing = false;
  bool greedy = false;
};

struct DudCoreInitialSettings {
  std::int32_t bindings = 32;
  std::int32_t metadata = 1;
  std::int32_t methods = 32;
  std::int32_t runmode = 2;
  std::int32_t verbose = 0;
  std::int32_t jitordie = 0;
};

// The two switches of a debugging core's sampler: whether it may record at
// all, and whether it starts sampling as soon as the core is made. Nothing
// in the player changes them.
struct SamplerSwitches {
  bool enabled = true;
  bool autoStart = false;
};

// One reading of a sensor: its time in milliseconds (NaN before the first
// reading) and up to seven values (the accelerometer's x, y, z in g; the
// geolocation's latitude, longitude, altitude, horizontal and vertical
// accuracy, speed and heading).
struct SensorEventInfo {
  double timestamp;
  double values[7];
};

class VirtualGlobals;

// A sensor source of the generic kind: the listening sensor objects with
// the update interval each asks for, the device interval (the shortest of
// them, or a day while nobody listens) and the latest reading. The
// platform stores readings; sensor objects poll them from their intervals.
// A platform's source runs its device between the first listener's arrival
// (start) and the last one's departure (stop), and is told each new device
// interval (applyUpdateInterval); the generic one runs nothing. The source
// stays with its hooks object after stopping, so sensor objects that looked
// it up without listening never hold a deleted source. Main thread only.
struct SensorEventSource {
  // The listener list's first capacity; a full list grows by half.
  static constexpr std::int32_t kListenerRoom = 128;
  static constexpr std::uint32_t kIdleIntervalMs = 86400000;
  SensorEventSource(std::int32_t readingCount);
  // Stops nothing: a platform source stops its device in its own destructor.
  virtual ~SensorEventSource();
  SensorEventSource(const SensorEventSource&) = delete;
  SensorEventSource& operator=(const SensorEventSource&) = delete;

  // The list's capacity after growing from `capacity`: 128 from nothing,
  // double up to 15, else half as much again.
  [[nodiscard]] static std::int32_t grownCapacity(std::int32_t capacity);

  // Lists the listener (once) with its interval, growing the list when it
  // is full; the first listener starts the device. Always true.
  virtual bool addListener(const void* listener, std::uint32_t intervalMs);
  // An absent listener changes nothing; the others keep their order. The
  // last one's departure stops the device and clears the reading.
  virtual void removeListener(const void* listener);
  // The listener asks for another interval.
  virtual void updateIntervalChanged(const void* listener, std::uint32_t intervalMs);
  [[nodiscard]] virtual bool isMuted() { return isMutedByHost() || isMutedByPlatform(); }
  [[nodiscard]] virtual bool isMutedByHost() { return false; }
  [[nodiscard]] virtual bool isMutedByPlatform() { return false; }
  // The latest reading, shared by every listener (they may rewrite its
  // timestamp during a dispatch); null before the first.
  [[nodiscard]] virtual SensorEventInfo* getCurrentReading();
  // Expires when the source is deleted: listeners that may outlive the
  // source (collected objects finalised late) test it before calling.
  [[nodiscard]] std::weak_ptr<const int> lifetime() const { return m_lifetime; }
  // Stores a reading: the timestamp and readingCount - 1 values (missing
  // ones NaN, more ignored).
  void setReading(double timestamp, const double* values, std::int32_t count);
  // Every value of the reading becomes NaN (no reading).
  void resetReading();

  // ---- the device, for a platform's source ----
  virtual void start() {}
  virtual void stop() {}
  virtual void applyUpdateInterval() {}

  void** listeners;  // listenerCapacity entries
  std::uint32_t* listenerIntervals;
  std::int32_t listenerCount = 0;
  std::int32_t listenerCapacity = kListenerRoom;
  std::uint32_t intervalMs = kIdleIntervalMs;
  double reading[8];  // the latest reading: the timestamp, then the values
  std::int32_t readingCount;  // the timestamp and the values
  SensorEventInfo current;
  // The hooks object that made the source (null for one made elsewhere).
  VirtualGlobals* owner = nullptr;

 private:
  void recomputeInterval();
  void growListeners();

  std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};
// Muted as the globals' sensor-mute byte says when it is set, else when the
// platform has no accelerometer.
struct AccelerometerEventSource : SensorEventSource {
  explicit AccelerometerEventSource(VirtualGlobals* owner = nullptr) : SensorEventSource(4) { this->owner = owner; }
  [[nodiscard]] bool isMuted() override;
  [[nodiscard]] bool isMutedByPlatform() override;
};
// Muted when the platform has no geolocation; the mute byte is not asked.
struct GeolocationEventSource : SensorEventSource {
  explicit GeolocationEventSource(VirtualGlobals* owner = nullptr) : SensorEventSource(8) { this->owner = owner; }
  [[nodiscard]] bool isMutedByPlatform() override;
};

// The platform's hooks into the globals. The base is what a platform without
// sensors offers; the platform derives from it and installs its object during
// the globals' set-up.
class VirtualGlobals {
 public:
  explicit VirtualGlobals(CoreGlobals* globals) : m_globals(globals) {}
  // Deletes both sensor sources.
  virtual ~VirtualGlobals();
  VirtualGlobals(const VirtualGlobals&) = delete;
  VirtualGlobals& operator=(const VirtualGlobals&) = delete;

  [[nodiscard]] virtual bool isAccelerometerSupported() { return m_accelerometerSupported; }
  [[nodiscard]] virtual bool isGeolocationSupported() { return m_geolocationSupported; }
  // Forgets the source in its field and deletes it.
  virtual void releaseSensorSource(SensorEventSource* source);
  [[nodiscard]] virtual SensorEventSource* createAccelerometerSource() { return nullptr; }
  [[nodiscard]] virtual SensorEventSource* createGeolocationSource() { return nullptr; }

  // Made on first use: the platform's source, else the generic one when the
  // sensor is marked supported, else null (asked again next time).
  SensorEventSource* getAccelerometerSource();
  SensorEventSource* getGeolocationSource();

  CoreGlobals* m_globals;
  SensorEventSource* m_accelerometerSource = nullptr;
  SensorEventSource* m_geolocationSource = nullptr;
  bool m_accelerometerSupported = false;
  bool m_geolocationSupported = false;
};

// The globals' list of live players. It may change while a walk is in
// progress: removal leaves a hole (the walk's cursor moves on to the next
// live slot), an addition goes after the last live entry, and the first
// change after the walks end closes the holes.
template <typename T, std::int32_t Growth>
class BasicList {
 public:
  BasicList() = default;
  ~BasicList();
  BasicList(const BasicList&) = delete;
  BasicList& operator=(const BasicList&) = delete;

  void add(T item);
  // An item not in the list changes nothing.
  void remove(T item);

  // Walks: beginWalk, then next until it gives null, then endWalk.
  void beginWalk() {
    ++m_iterationDepth;
    m_cursor = -1;
    m_cursorMoved = false;
  }
  T next();
  void endWalk() { --m_iterationDepth; }

  [[nodiscard]] std::int32_t count() const { return m_count; }
  [[nodiscard]] std::int32_t capacity() const { return m_capacity; }
  [[nodiscard]] T at(std::int32_t slot) const { return m_items[slot]; }
  [[nodiscard]] bool hasHoles() const { return m_holes; }
  [[nodiscard]] std::int32_t cursor() const { return m_cursor; }

 private:
  void compact();
  void grow();

  std::int32_t m_count = 0;
  std::int32_t m_capacity = 0;
  T* m_items = nullptr;
  std::int32_t m_iterationDepth = 0;
  bool m_holes = false;
  std::int32_t m_cursor = -1;
  // The cursor was moved onto the next live slot by a removal: the walk's
  // next step answers that slot instead of passing it.
  bool m_cursorMoved = false;
};

// Where the platform joins the globals' life cycle (the platform's globals
// record). The default reads the configuration file from the host's
// application directory.
class GlobalsPlatform {
 public:
  virtual ~GlobalsPlatform() = default;
  // During the first acquire, after the first-acquire values are set: may
  // install a VirtualGlobals and reads the configuration file.
  virtual void setUpGlobals(CoreGlobals& globals);
  // During the last release.
  virtual void tearDownGlobals(CoreGlobals& globals) {}
};

class CoreGlobals {
 public:
  // Log categories and their files.
  static constexpr const char* kLogFiles[] = {"playerstats.txt",  "extvideo.txt",  "playerlifeevents.txt",
                                              "playerinstancemanagement.txt", "gpustats.txt", "memorystats.txt"};
  // The page unit of the heap limits in the configuration file.
  static constexpr std::uint32_t kConfigPageBytes = 4096;

  // Where console text goes (trace, configuration notices); stderr by default.
  using ConsoleSink = void (*)(void* context, const char* text);

  explicit CoreGlobals(GlobalsPlatform* platform = nullptr);
  ~CoreGlobals();
  CoreGlobals(const CoreGlobals&) = delete;
  CoreGlobals& operator=(const CoreGlobals&) = delete;

  // ---- life cycle ----
  // Once per process: the heap (when the globals own it) and the services lock.
  void initialize();
  void acquire();
  void release();
  // Process teardown with the leak report.
  void shutdown();
  // The process heap, when the globals own it.
  void initHeap();
  // After a player's pending reset: gives free memory back while the heap is
  // at its soft limit.
  void trimHeapAfterReset();

  // ---- services ----
  CharacterSetHandler* getCharacterSetHandler();
  void setConfigDirectory(const char* path);
  void addPlayer(CorePlayer* player);
  void removePlayer(CorePlayer* player);

  // ---- sound ----
  // The platform's sound mixer (not owned); null when the platform has none,
  // and then the ticks skip the audio service and pausing leaves sounds be.
  // A service like the others: the last release drops it after the
  // platform's teardown, and the services built afresh have none until the
  // platform sets one.
  [[nodiscard]] PlatformSoundMix* getSoundMix() const { return m_soundMix; }
  void setSoundMix(PlatformSoundMix* mix) { m_soundMix = mix; }

  // ---- restrictions (null context: the stored flag) ----
  [[nodiscard]] bool isAVHardwareDisabled(const ScriptSecurityContext* context) const;
  [[nodiscard]] bool isLocalFileReadDisabled(const ScriptSecurityContext* context) const;
  [[nodiscard]] bool isFileUploadDisabled(const ScriptSecurityContext* context) const;
  [[nodiscard]] bool isFileDownloadDisabled(const ScriptSecurityContext* context) const;
  [[nodiscard]] bool isFullScreenDisabled(const ScriptSecurityContext* context) const;
  [[nodiscard]] bool isDeviceFontEnumerationDisabled(const ScriptSecurityContext* context) const;
  [[nodiscard]] bool isDownloadDomainListed(const char* domain) const;
  [[nodiscard]] bool isUploadDomainListed(const char* domain) const;
  void addDownloadDomain(const char* domain);
  void addUploadDomain(const char* domain);

  // ---- trusted locations ----
  struct PathNode {
    SpraxString path;
    PathNode* next = nullptr;
  };
  // Turns a URL into a file path; false when the URL names none.
  using URLToFilePath = bool (*)(const char* url, SpraxString& path);
  [[nodiscard]] bool isAuthorMode();
  // 3 when the URL's file path is trusted, else 0.
  [[nodiscard]] int checkTrustedLocation(const char* url, URLToFilePath convert);
  // 3 when an entry equals the path or is a prefix of it ending at a '/'.
  [[nodiscard]] static int matchTrustedPath(const char* path, const PathNode* list);
  void addTrustedPath(const char* path, bool secondList);

  // ---- diagnostics ----
  // Appends the formatted line (at most 511 bytes) to the category's file in
  // the log directory when the category's bit of m_logMask is set.
  void log(int category, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Formats and writes to the console; an empty result writes nothing.
  void trace(std::uint32_t ignored, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void setConsoleSink(ConsoleSink sink, void* context) {
    m_consoleSink = sink;
    m_consoleContext = context;
  }
  // The log directory: the host's user data directory + "/Logs", created.
  [[nodiscard]] static bool getLogDirectory(std::string& out);

  // ---- configuration file (config_file.cpp) ----
  // Reads directory/"oem.cfg"; false for an empty directory or an unreadable file.
  bool readConfigFile(const char* directory);
  // Applies every line of a configuration text (stops at length or a NUL).
  void applyConfigText(const char* buffer, std::size_t length);
  void applyConfigLine(std::size_t position, const char* buffer, std::size_t length);
  // The value behind a key: 0 / false when malformed (see config_file.cpp).
  [[nodiscard]] static std::int32_t parseConfigInt(std::size_t position, const char* buffer, std::size_t length,
                                                   bool* wellFormed = nullptr);
  [[nodiscard]] static bool parseConfigBool(std::size_t position, const char* buffer, std::size_t length,
                                            bool* wellFormed = nullptr);
  // Megabytes to 4,096-byte pages, saturating at the largest 32-bit size.
  [[nodiscard]] static std::uint32_t megabytesToPages(std::int32_t megabytes);

  // The glyph renderer of the players of these globals, with its lock;
  // its renderer is deleted when the services are torn down.
  [[nodiscard]] GlyphRendererHome& glyphRendererHome() { return *m_glyphRendererHome; }
  // The text engine's services and engine guard.
  [[nodiscard]] TextEngineHome& textEngineHome() { return *m_textEngineHome; }

  // ---- state (fields by the roles the player and platform read) ----
  bool m_heapOwner = false;
  ::TRandomFast m_random;
  LocalSecurityEnforcement m_localSecurity;
  std::int32_t m_refCount = 0;
  ASyncManager* m_asyncManager = nullptr;
  PlatformCriticalSection* m_servicesLock = nullptr;
  PlatformCriticalSection* m_utilityLock = nullptr;
  VirtualGlobals* m_virtualGlobals = nullptr;
  bool m_ownsVirtualGlobals = false;
  // Diagnostic: every stage rectangle shows a square telling whether it was
  // composited on the GPU (green), refused it (blue) or had no GPU (red).
  std::uint8_t m_gpuCompositingIndicator = 0;
  char* m_settingsURL = nullptr;
  char* m_settingsURL2 = nullptr;
  // Restriction flags (no configuration key sets them).
  bool m_avHardwareDisabled = false;
  // What Security.disableDUD1Loading reads: 0 the player's own switch, 1
  // always true, any other value always false.
  std::int32_t m_disableDud1LoadingOverride = 0;
  bool m_localFileReadDisabled = false;
  bool m_fileUploadDisabled = false;
  bool m_fileDownloadDisabled = false;
  bool m_fullScreenDisabled = false;
  // Scripts may outline the redrawn regions (the older model's switch).
  bool m_redrawRegionsAllowed = true;
  bool m_deviceFontEnumerationDisabled = false;
  PathNode* m_downloadDomains = nullptr;
  PathNode* m_uploadDomains = nullptr;
  SpraxFileString* m_configDirectory = nullptr;
  SpraxFileString* m_gpuFilePath = nullptr;
  SpraxFileString* m_extraPaths[2] = {nullptr, nullptr};
  bool m_trustLoaded = false;
  bool m_authorMode = false;
  bool m_secondTrustList = true;
  PathNode* m_trustedPaths = nullptr;
  PathNode* m_secondTrustedPaths = nullptr;
  std::int32_t m_screenDPI = 72;
  GCInitialSettings m_gcSettings;
  DudCoreInitialSettings m_vmSettings;
  SamplerSwitches m_samplerSwitches;
  std::int32_t m_assetCacheSize = 0;
  bool m_assetCacheSizeSet = false;
  bool m_adaptRateEnable = false;
  std::int32_t m_adaptRateMinRender = 500;
  std::int32_t m_adaptRateTrigger = 200;
  std::int32_t m_adaptRateMax = 100;
  // The heap limits of the configuration file, in pages (kNoLimit, 0: none);
  // each given to the process heap when one exists, unless the environment
  // sets that limit.
  std::uint32_t m_heapHardLimitPages = Vxgc::GCHeapConfig::kNoLimit;
  std::uint32_t m_heapSoftLimitPages = 0;
  CharacterSetHandler* m_characterSetHandler = nullptr;
  PlatformCriticalSection* m_workerLock = nullptr;
  HashTable* m_hashTable = nullptr;
  std::uint32_t m_inputCapabilities = 0;
  bool m_buttonHeld = false;
  Vxgc::OOMCallback* m_oomListener = nullptr;
  BasicList<CorePlayer*, 4>* m_players = nullptr;
  bool m_heapAborted = false;
  bool m_leakReport = false;
  std::uint32_t m_logMask = 0;
  // The two trace switches: either one on sends script trace lines to the
  // console (CorePlayer::traceOutput); both off drops them.
  bool m_traceOutputEnabled = false;
  std::int32_t m_traceOutputLevel = 0;
  void* m_processBlocks[2] = {nullptr, nullptr};
  bool m_profilingEnabled = false;
  // Profiled content switches its script sections itself in file delivery
  // (the recorder starts with the switch off).
  bool m_profileScriptSections = true;
  bool m_profileFrame = false;
  bool m_profileRenderer = false;
  bool m_profileHeap = false;
  bool m_debugger = false;
  // ---- URL access and the player's logs ----
  // The directory whose entries name the mounted volumes (URLs may begin
  // with a volume name whatever its characters); empty: none.
  std::string m_mountedVolumesDirectory;
  // Policy-file log lines also go to the console.
  bool m_policyFileLog = false;
  // Shared objects of content embedded from another domain: 1 allowed,
  // 2 the platform decides, other values the "allowThirdPartyLSOAccess"
  // setting first.
  std::int32_t m_embeddedSharedObjectPolicy = 0;
  // Every request of every player carries privileged rights.
  bool m_privilegedRequests = false;
  // Same-domain consent for every domain: 2 deny, 3 allow, other values
  // ask per domain.
  std::int32_t m_sameDomainConsent = 0;
  // The value the older model's capabilities native answers for method 1.
  std::uint32_t m_capabilitiesMethodValue = 8;
  // The sensors' mute switch: -1 unset (the platform decides), 0 the
  // accelerometer is not muted, any other value muted.
  std::int8_t m_sensorMute = -1;
  // Typing into text fields inserts (set) or overwrites the characters
  // after the caret (clear); the fields' ToggleInsert command flips it.
  bool m_insertMode = true;

 private:
  friend class GlobalsPlatform;
  void buildServices();
  void tearDownServices();
  [[nodiscard]] bool restricted(bool flag, const ScriptSecurityContext* context) const;
  void loadTrustLists();
  void console(const char* text);
  // Gives the file's hard (or soft) limit to the process heap when there is
  // one; the other limit, and a limit the environment sets, stay.
  void applyHeapLimit(bool hard);

  GlobalsPlatform* m_platform;
  std::unique_ptr<GlyphRendererHome> m_glyphRendererHome;
  std::unique_ptr<TextEngineHome> m_textEngineHome;
  std::unique_ptr<GlobalsPlatform> m_defaultPlatform;
  ConsoleSink m_consoleSink = nullptr;
  void* m_consoleContext = nullptr;
  PlatformSoundMix* m_soundMix = nullptr;
};
