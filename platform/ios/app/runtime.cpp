// platform/ios/app/runtime.cpp: the runtime singleton's storage and life, the
// player holder, the construction of the player and the teardown.
#include "platform/ios/app/runtime.h"

#include <cstdlib>
#include <new>

#include "gc/gc.h"
#include "gc/gc_roots.h"
#include "gc/system_alloc.h"
#include "api/desktop/application_object.h"
#include "api/display/display_api_services.h"
#include "text/engine/layout/engine_device_fonts.h"
#include "text/engine/layout/engine_font_client.h"
#include "api/events/event_dispatcher_object.h"
#include "api/events/weak_closures.h"
#include "api/player_library_block.h"
#include "media/sound/host_sound_mix.h"
#include "player/core/core_player_vm_host.h"
#include "player/core/player_dud_core.h"
#include "vm/core/builtin_loader.h"
#include "vm/core/exception.h"
#include "platform/host/app_urls.h"
#include "platform/host/host_settings.h"
#include "platform/host/main_bundle.h"
#include "platform/host/utf_text.h"
#include "platform/ios/app/platform_entry_guard.h"
#include "platform/ios/app/security_manager_callout.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_stage_input.h"
#include "platform/ios/services/resource_manager.h"
#include "player/display/display_list.h"
#include "player/display/display_timeline.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "player/core/player_toplevel.h"
#include "vm/core/array_object.h"
#include "vm/core/string.h"
#include "text/quillet/csm_tables.h"

namespace runtime {

// The main stage's view: the headless platform reports no clip.
struct RuntimeStageView final : DisplayView {
  void getVisibleRect(SRECT& out) const override { rectSetEmpty(out); }
};

namespace {

alignas(Runtime) unsigned char runtimeStorage[sizeof(Runtime)];
Runtime* runtimeInstance = nullptr;
bool runtimeDestroyDone = true;  // nothing is torn down before the first construction
bool runtimeExitRegistered = false;
bool runtimeExiting = false;
MacSWFPlayer* runtimeHolder = nullptr;
const zemplar::CompiledAbcInfo* const* runtimeApplicationBlocks = nullptr;
std::size_t runtimeApplicationBlockCount = 0;

// Deletes the object (when there is one) inside an enter frame, with the
// collector entered when one is given, and clears the pointer.
template <typename T>
void runtimeDeleteInFrame(T*& object, Vxgc::GC* collector) {
  if (object == nullptr) return;
  Vxgc::EnterFrame frame;
  static_cast<void>(frame.run([&] {
    Vxgc::GCAutoEnter enter(collector);
    delete object;
  }));
  object = nullptr;
}

template <typename T>
void runtimeDeleteInFrame(std::unique_ptr<T>& object, Vxgc::GC* collector) {
  T* owned = object.release();
  runtimeDeleteInFrame(owned, collector);
}

}  // namespace

// ---- registered objects ----

Deleteable::Deleteable() { Runtime::getInstance()->registerDeleteable(this); }

// ---- the player holder ----

SWFPlayer::SWFPlayer(Vxgc::GC* gc, const std::string& bundleDirectory) : m_gc(gc), m_globals(bundleDirectory) {
  m_globals.core().initialize();
}

MacSWFPlayer* MacSWFPlayer::getInstance(bool debuggerMode) {
  if (runtimeHolder == nullptr) {
    Runtime* owner = Runtime::getInstance();
    runtimeHolder = new MacSWFPlayer(owner->collector(), HostBundle::mainBundle().bundlePath(), debuggerMode);
  }
  return runtimeHolder;
}

MacSWFPlayer* MacSWFPlayer::existingInstance() { return runtimeHolder; }

MacSWFPlayer::MacSWFPlayer(Vxgc::GC* gc, const std::string& bundleDirectory, bool debuggerMode)
    : SWFPlayer(gc, bundleDirectory) {
  CoreGlobals& globals = m_globals.core();
  globals.m_debugger = debuggerMode;
  // The first player starts the globals' services and the platform.
  globals.acquire();
  // A new player starts with no abort on record, whatever an earlier one met.
  globals.m_heapAborted = false;
  m_player = new ZRPlayer(m_globals, gc);
  globals.addPlayer(m_player);
}

MacSWFPlayer::~MacSWFPlayer() {
  CoreGlobals& globals = m_globals.core();
  globals.removePlayer(m_player);
  delete m_player;
  m_player = nullptr;
  globals.release();
  if (runtimeHolder == this) runtimeHolder = nullptr;
}

// ---- the singleton ----

Runtime* Runtime::getInstance() {
  if (runtimeInstance != nullptr) return runtimeInstance;
  runtimeInstance = new (runtimeStorage) Runtime();
  runtimeDestroyDone = false;
  if (!runtimeExitRegistered) {
    runtimeExitRegistered = true;
    std::atexit(&Runtime::destroyAtExit);
  }
  return runtimeInstance;
}

Runtime* Runtime::existingInstance() { return runtimeInstance; }

bool Runtime::isExiting() { return runtimeExiting; }

void Runtime::destroyAtExit() {
  if (runtimeDestroyDone) return;
  runtimeDestroyDone = true;
  destroyInstance();
}

void Runtime::destroyInstance() {
  if (runtimeInstance == nullptr) return;
  runtimeInstance->~Runtime();
  runtimeInstance = nullptr;
}

Runtime::Runtime() {
  runtimeExiting = false;
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  if (heap == nullptr || Vxgc::GCHeap::refusesEntry()) return;
  Vxgc::EnterFrame frame;
  static_cast<void>(frame.run([&] {
    m_gc = new Vxgc::GC(heap, Vxgc::CollectorMode::kIncremental);
    m_gcRoot = new Vxgc::GCRoot(m_gc, this, sizeof(Runtime));
  }));
}

void Runtime::initPlayer(const char16_t* currentDirectory, const char16_t* contentDirectory, bool debuggerMode,
                         bool) {
  m_debuggerMode = debuggerMode;
  if (m_gc == nullptr || Vxgc::GCHeap::refusesEntry()) return;
  {
    Vxgc::EnterFrame frame;
    const bool made = frame.run([&] {
      m_swfPlayer = MacSWFPlayer::getInstance(debuggerMode);
      m_player = m_swfPlayer->getPlayer();
    });
    if (!made) return;
  }
  static_cast<void>(PlatformEntryGuard::run(m_player, [&] {
    m_swfVersion = 10;
    // The movies of the player, with the root movie that the content
    // launch loads into.
    m_movies = new CorePlayerMovies(*m_player);
    // The movies' sounds go to the globals' mixer, which outlives them.
    m_movies->setSoundMixer(m_swfPlayer->getGlobals().soundMix());
    m_movies->setCsmTablesMaker(&quillet::createMovieCSMTables);
    m_fontClient = std::make_unique<vqt::EngineFontClient>(m_player->textEngineHome());
    m_movies->setFontEngine(m_fontClient.get());
    // Device text takes its fonts, glyphs and fallbacks from the engine.
    m_deviceFonts = std::make_unique<vqt::EngineDeviceFonts>(m_player->textEngineHome());
    setDeviceFontServices(m_deviceFonts.get());
    m_rootScriptPlayer = &m_movies->rootPlayer();
    m_currentDirectory = currentDirectory != nullptr ? currentDirectory : u"";
    m_contentDirectory = contentDirectory != nullptr ? contentDirectory : u"";
    // The virtual machine core loads the builtin and player library blocks.
    // Trace text is discarded on this platform.
    m_vmHost = new CorePlayerVmHost(*m_player, &m_swfPlayer->getGlobals().core());
    m_vmHost->setTraceSink([](const char*) {});
    // The movies' ActionScript 3 code goes to the core this host owns.
    m_movies->attachScriptCore(m_vmHost, playerLibraryBlock(), debuggerMode);
    try {
      m_dudCore = m_vmHost->ensureCore(playerLibraryBlock(), debuggerMode);
      zemplar::setLoadableRecords(m_dudCore, runtimeApplicationBlocks, runtimeApplicationBlockCount);
      // Policy documents are read, and the runtime's own domain made, with it.
      m_player->attachSecurityCore(m_dudCore);
      // Weak listeners get their weak closures from the events API; without
      // these services the core would hold them strongly.
      static zemplar::EventApiServices runtimeEventServices;
      m_dudCore->setApiServices(&runtimeEventServices);
      // The core's broadcasts ("enterFrame", "render", "activate", ...)
      // reach the listeners' own event dispatch. Never destroyed: the core
      // may broadcast during the teardown at exit.
      static auto* const runtimeBroadcastServices = new zemplar::EventBroadcastServices;
      m_dudCore->setEventServices(runtimeBroadcastServices);
      // The display objects answer the core and the display list, and take
      // the queued pointer input, touches, keys and gestures that the main
      // view hands to the player's main stage.
      m_displayServices = new zemplar::DisplayApiServices(m_dudCore);
      m_displayServices->install(m_player);
      m_stageInput = new ZRStageInput(*m_player);
      m_player->setInputView(m_stageInput);
      // The main stage: the root movie's display list, which the queued
      // input reaches; the frame step runs the core's frame scripts.
      m_stageView = std::make_unique<RuntimeStageView>();
      m_mainStage = new (m_gc) DisplayList(*m_player, m_gc);
      m_mainStage->setRootMovie(m_rootScriptPlayer);
      m_mainStage->setView(m_stageView.get());
      m_timeline = std::make_unique<DisplayTimeline>(*m_movies, *m_mainStage);
      m_player->attachMainDisplayList(m_mainStage);
      // The player's window and the main stage's core view, which the
      // queued input enters. The stage view of the platform joins it when
      // the view controller attaches one.
      static_cast<void>(m_player->newNativeWindow(nullptr, nullptr));
      m_player->attachScriptEngine(m_dudCore->frameScripts());
      // The shell answers the core's security and identity questions.
      m_securityCallout = std::make_unique<SecurityManagerCallout>(*this);
      m_dudCore->setSecurityCallout(m_securityCallout.get());
    } catch (const zemplar::ThrownException&) {
      m_dudCore = nullptr;  // a block that fails to load leaves no core
    }
  }));
}

void Runtime::setApplicationBlocks(const zemplar::CompiledAbcInfo* const* blocks, std::size_t count) {
  runtimeApplicationBlocks = blocks;
  runtimeApplicationBlockCount = blocks != nullptr ? count : 0;
}

// ---- identity and paths ----

void Runtime::setApplicationIdentity(const std::string& applicationID, const std::string& publisherID) {
  m_applicationID = applicationID;
  m_publisherID = publisherID;
  // The application's data directory, the file manager's documents
  // directory: the one its storage directory lies in.
  HostSettings settings = currentHostSettings();
  settings.applicationDirectoryName = applicationDirectoryName();
  replaceHostSettings(settings);
  // What "app:/" and "app-storage:/" name from now on.
  host::setAppURLDirectories(HostBundle::mainBundle().bundlePath(), getApplicationStorageDirectory().value_or(""));
  // The application object scripts reach, with the runtime's version.
  if (m_dudCore == nullptr || m_rootScriptPlayer == nullptr || m_dudCore->getNativeApplication() != nullptr) return;
  // The core's identity: the descriptor's id, and an empty publisher id.
  m_dudCore->setApplicationId(m_dudCore->newStringUTF8CString(applicationID.c_str()));
  m_dudCore->setPublisherId(m_dudCore->newStringLatin1(""));
  zemplar::PlayerToplevel* toplevel = m_rootScriptPlayer->ensureToplevel();
  if (toplevel == nullptr) return;
  m_dudCore->createNativeApplication(toplevel, m_dudCore->newStringLatin1(kRuntimeVersion), kPatchLevel);
}

// ---- the application object ----

zemplar::EventDispatcherObject* Runtime::nativeApplication() const {
  if (m_dudCore == nullptr) return nullptr;
  return static_cast<zemplar::EventDispatcherObject*>(m_dudCore->getNativeApplication());
}

void Runtime::dispatchExiting() {
  zemplar::EventDispatcherObject* application = nativeApplication();
  if (application == nullptr) return;
  static_cast<void>(application->dispatchSimpleEvent(m_dudCore->internStringLatin1("exiting"), false, false));
}

bool Runtime::dispatchOpenFiles(const std::vector<std::string>& paths, bool& cancelled) {
  cancelled = false;
  auto* application = static_cast<zemplar::ApplicationObject*>(nativeApplication());
  if (application == nullptr) return false;
  std::vector<const char*> texts;
  texts.reserve(paths.size());
  for (const std::string& path : paths) texts.push_back(path.c_str());
  cancelled = application->dispatchOpenFiles(std::int32_t(texts.size()), texts.data());
  return true;
}

std::string Runtime::getApplicationStorageRoot() { return hostUserDataDirectory(); }

std::optional<std::string> Runtime::getApplicationStorageDirectory() const {
  const std::string root = getApplicationStorageRoot();
  if (root.empty()) return std::nullopt;
  return root + "/" + applicationDirectoryName() + "/" + kLocalStoreName;
}

std::string Runtime::applicationDirectoryName() const {
  std::string name = m_applicationID;
  if (!m_publisherID.empty()) name += "." + m_publisherID;
  return name;
}

std::string Runtime::getSharedObjectKey() const { return kSharedObjectKeyPrefix + m_applicationID; }

std::string Runtime::getApplicationSupportPath() { return hostUserDataDirectory(); }

// ---- teardown ----

// After a heap abort the player is aborted and nothing else is torn down:
// the objects below hold roots, callbacks and pointers into a heap that goes
// (or has gone) with its last frame, and their destructors would touch the
// released pages. They are left to the ending process, and a later runtime
// makes its own. The player and the core live in the heap's own memory, so
// they are reached only under a frame of this thread that holds the heap
// (none when it has gone already). The core's watchdog thread sits inside
// the heap: it is stopped there, so no frame of it is left in the released
// heap, and given up unjoined, since its wrapper is never destroyed; this
// thread's frame is then the last, and closing it releases the heap.
void Runtime::abandonAfterHeapAbort() {
  {
    Vxgc::EnterFrame frame;
    if (frame.isRegistered()) {
      if (m_player != nullptr && !m_player->m_aborted) m_player->abortPlayer();
      if (m_dudCore != nullptr) m_dudCore->abandonWatchdog();
    }
  }
  if (runtimeHolder == m_swfPlayer) runtimeHolder = nullptr;
  m_stageInput = nullptr;
  static_cast<void>(m_timeline.release());  // left with the heap, as the movies are
  m_mainStage = nullptr;
  m_movies = nullptr;
  m_rootScriptPlayer = nullptr;
  m_vmHost = nullptr;
  m_dudCore = nullptr;
  m_securityCallout.reset();  // the abandoned core is never asked again
  m_swfPlayer = nullptr;
  m_player = nullptr;
  m_gcRoot = nullptr;
  m_gc = nullptr;
  m_deleteables.clear();
  if (Vxgc::GCHeap::getInstance() != nullptr) static_cast<void>(Vxgc::GCHeap::destroyInstance());
}

rsc::ResourceManager* Runtime::getResourceManager() {
  if (m_resourceManager == nullptr && m_player != nullptr)
    m_resourceManager = std::make_unique<rsc::Plat_ResourceManager>(m_player, m_dudCore);
  return m_resourceManager.get();
}

Runtime::~Runtime() {
  runtimeExiting = true;
  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  if (m_gc != nullptr && (heap == nullptr || heap->getStatus() == Vxgc::MemoryStatus::kAbort)) {
    abandonAfterHeapAbort();
    return;
  }
  if (m_player != nullptr) {
    ZRPlayer* player = m_player;
    static_cast<void>(PlatformEntryGuard::run(player, [&] { player->shutdown(); }));
  }
  // The movies, the core and the player go while their collector still
  // exists: they hold roots and callbacks in it. Each goes inside an enter
  // frame, the first two with the collector entered. The movies are
  // unloaded while the virtual machine still runs (their script domains
  // leave the core), and only then does the core go.
  if (m_player != nullptr) m_player->setInputView(nullptr);
  runtimeDeleteInFrame(m_stageInput, m_gc);
  // The main stage goes before the movies it shows, and the display nodes
  // the display objects hold (detached ones too) before the timelines
  // they name: the movies go after both.
  if (m_player != nullptr) {
    m_player->attachScriptEngine(nullptr);
    Vxgc::EnterFrame frame;
    static_cast<void>(frame.run([&] {
      Vxgc::GCAutoEnter enter(m_gc);
      m_player->releaseNativeWindow();
    }));
    m_player->attachMainDisplayList(nullptr);
  }
  if (m_displayServices != nullptr) {
    Vxgc::EnterFrame frame;
    static_cast<void>(frame.run([&] {
      Vxgc::GCAutoEnter enter(m_gc);
      m_displayServices->uninstall(m_player);
    }));
  }
  runtimeDeleteInFrame(m_timeline, m_gc);
  if (m_mainStage != nullptr) m_mainStage->setView(nullptr);
  runtimeDeleteInFrame(m_mainStage, m_gc);
  m_stageView.reset();
  runtimeDeleteInFrame(m_movies, m_gc);
  m_rootScriptPlayer = nullptr;
  runtimeDeleteInFrame(m_displayServices, m_gc);
  if (m_player != nullptr) m_player->attachSecurityCore(nullptr);
  if (m_dudCore != nullptr) m_dudCore->setSecurityCallout(nullptr);
  m_securityCallout.reset();
  runtimeDeleteInFrame(m_vmHost, m_gc);
  m_dudCore = nullptr;
  runtimeDeleteInFrame(m_swfPlayer, nullptr);
  m_player = nullptr;
  delete m_gcRoot;
  m_gcRoot = nullptr;
  runtimeDeleteInFrame(m_gc, nullptr);
  for (Deleteable* object : m_deleteables) delete object;
  m_deleteables.clear();
  if (Vxgc::GCHeap::getInstance() != nullptr) static_cast<void>(Vxgc::GCHeap::destroyInstance());
}

}  // namespace runtime
