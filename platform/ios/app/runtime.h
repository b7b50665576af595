// platform/ios/app/runtime.h: runtime::Runtime, the process-wide object that
// ties the platform to the player: it owns the runtime's collector (which the
// player shares), the player holder runtime::MacSWFPlayer (which owns the
// platform globals and the ZRPlayer), the root movie, the application's
// identity and the paths derived from it. Lives in static storage: made on
// first use, torn down once per construction (at exit at the latest), and
// made anew at the same address when used again after a teardown.
// The player's virtual machine core is made with the player; the steps that
// need the root movie's toplevel come with the root content launch.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ios/player/zr_globals.h"

namespace vqt {
class EngineDeviceFonts;
class EngineFontClient;
}

class CorePlayerMovies;
class CorePlayerVmHost;
class DisplayList;
class DisplayTimeline;
class ZRAppDescriptor;
class ScriptPlayer;
class ZRPlayer;
class ZRStageInput;
namespace Vxgc {
class GC;
class GCRoot;
}  // namespace Vxgc
namespace zemplar {
struct CompiledAbcInfo;
class DisplayApiServices;
class EventDispatcherObject;
class PlayerDudCore;
class PlayerToplevel;
class ScriptObject;
}

namespace rsc {
class ResourceManager;
}

namespace runtime {

// An object the runtime deletes at teardown, in registration order.
class SecurityManagerCallout;
struct RuntimeStageView;

class Deleteable {
 public:
  // Registers the new object with the runtime.
  Deleteable();
  virtual ~Deleteable() = default;
  Deleteable(const Deleteable&) = delete;
  Deleteable& operator=(const Deleteable&) = delete;
};

// The base of the platform player holder: the collector it uses (the
// runtime's, not owned) and the platform globals.
class SWFPlayer {
 public:
  SWFPlayer(Vxgc::GC* gc, const std::string& bundleDirectory);
  virtual ~SWFPlayer() = default;
  SWFPlayer(const SWFPlayer&) = delete;
  SWFPlayer& operator=(const SWFPlayer&) = delete;

  [[nodiscard]] virtual ZRPlayer* getPlayer() const = 0;
  [[nodiscard]] ZRGlobals& getGlobals() { return m_globals; }
  [[nodiscard]] Vxgc::GC* collector() const { return m_gc; }

 protected:
  Vxgc::GC* m_gc;
  ZRGlobals m_globals;
};

// The holder of the application's player: joins the globals (their platform
// start runs for the first player), makes the ZRPlayer on the collector, and
// on destruction deletes the player and leaves the globals (the platform
// stop runs for the last player).
class MacSWFPlayer final : public SWFPlayer {
 public:
  // The single holder: made by the first call; later calls answer it,
  // whatever their argument.
  [[nodiscard]] static MacSWFPlayer* getInstance(bool debuggerMode);
  // The holder, when one exists.
  [[nodiscard]] static MacSWFPlayer* existingInstance();
  ~MacSWFPlayer() override;

  [[nodiscard]] ZRPlayer* getPlayer() const override { return m_player; }
  [[nodiscard]] bool debuggerMode() { return m_globals.core().m_debugger; }

 private:
  MacSWFPlayer(Vxgc::GC* gc, const std::string& bundleDirectory, bool debuggerMode);
  ZRPlayer* m_player = nullptr;
};

class Runtime {
 public:
  static constexpr const char* kRuntimeVersion = "2.0.0.11380";
  static constexpr std::int32_t kPatchLevel = 11380;
  static constexpr const char* kSharedObjectKeyPrefix = "#appid/";
  static constexpr const char* kLocalStoreName = "Local Store";
  // The error of a missing application storage root.
  static constexpr std::int32_t kNoStorageRootError = 2014;
  static constexpr std::uint32_t kInvokeEventClass = 279;
  static constexpr std::uint32_t kStatusEventClass = 274;
  static constexpr std::uint32_t kFileClass = 385;
  static constexpr std::uint32_t kNativeWindowInitOptionsClass = 151;
  static constexpr std::uint32_t kNativeWindowClass = 357;

  // The singleton; constructs it on first use.
  [[nodiscard]] static Runtime* getInstance();
  // The singleton when it exists, without constructing it.
  [[nodiscard]] static Runtime* existingInstance();
  // Tears the singleton down when it has not been torn down since it was
  // made (the teardown the application runs on termination and at exit).
  static void destroyAtExit();
  // Set from the start of a teardown; cleared by the next construction.
  [[nodiscard]] static bool isExiting();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Builds the player holder, the player and the root movie under the entry
  // protocol. Directories are NUL-terminated UTF-16 (null: empty).
  void initPlayer(const char16_t* currentDirectory, const char16_t* contentDirectory, bool debuggerMode,
                  bool debugBuiltin);

  [[nodiscard]] Vxgc::GC* collector() const { return m_gc; }
  [[nodiscard]] ZRPlayer* player() const { return m_player; }
  [[nodiscard]] MacSWFPlayer* swfPlayer() const { return m_swfPlayer; }
  // Null when the player or its class library could not be made.
  [[nodiscard]] zemplar::PlayerDudCore* getDudCore() const { return m_dudCore; }
  [[nodiscard]] SecurityManagerCallout* securityCallout() const { return m_securityCallout.get(); }
  [[nodiscard]] CorePlayerMovies* movies() const { return m_movies; }
  [[nodiscard]] ScriptPlayer* rootScriptPlayer() const { return m_rootScriptPlayer; }
  [[nodiscard]] const std::u16string& currentDirectory() const { return m_currentDirectory; }
  [[nodiscard]] const std::u16string& contentDirectory() const { return m_contentDirectory; }
  [[nodiscard]] std::int32_t swfVersion() const { return m_swfVersion; }
  void setSwfVersion(std::int32_t version) { m_swfVersion = version; }
  // The user-interface string table of the runtime's player, made on first
  // use (null before the player exists).
  [[nodiscard]] rsc::ResourceManager* getResourceManager();

  // ---- the application's identity and its paths ----
  void setApplicationIdentity(const std::string& applicationID, const std::string& publisherID);
  [[nodiscard]] const std::string& applicationID() const { return m_applicationID; }
  [[nodiscard]] const std::string& publisherID() const { return m_publisherID; }
  // Where applications keep their storage: the user's data directory; empty
  // when there is none.
  [[nodiscard]] static std::string getApplicationStorageRoot();
  // root/applicationID[.publisherID]/Local Store; empty (the storage-root
  // error) when there is no root.
  [[nodiscard]] std::optional<std::string> getApplicationStorageDirectory() const;
  // applicationID[.publisherID]: the application's directory under the
  // user's data directory (its documents directory for the file manager).
  [[nodiscard]] std::string applicationDirectoryName() const;
  // "#appid/" followed by the application id.
  [[nodiscard]] std::string getSharedObjectKey() const;
  // The user's application-support directory (the data directory).
  [[nodiscard]] static std::string getApplicationSupportPath();

  // A File of the path, made in the toplevel (inside an exception frame of
  // the core); null for an empty path and when the File refuses the path.
  [[nodiscard]] zemplar::ScriptObject* newFile(zemplar::PlayerToplevel* toplevel, const std::u16string& path);

  // ---- the application object ----
  // The core's application object, made with the identity (null before, or
  // without a core).
  [[nodiscard]] zemplar::EventDispatcherObject* nativeApplication() const;
  // "exiting" (not bubbling, not cancelable) on the application object.
  void dispatchExiting();
  // An invoke event carrying the paths (reason "standard", current
  // directory "/") through the application object's script dispatch; false
  // when there is no application object. cancelled: whether a listener
  // cancelled it (never: the event is not cancelable).
  bool dispatchOpenFiles(const std::vector<std::string>& paths, bool& cancelled);

  // ---- the root content ----
  // The compiled blocks of the application the executable carries (found
  // by the digest of their DoABC stubs); set before the player is made.
  static void setApplicationBlocks(const zemplar::CompiledAbcInfo* const* blocks, std::size_t count);
  // The application API version a descriptor namespace gives the player:
  // the table of namespaces, else 659.
  [[nodiscard]] static std::int32_t apiVersionForNamespace(std::string_view namespaceURI);
  // The root URL of the descriptor's content: "app:/" and its leaf name
  // ("app:/initialContent" by default); remote content is its own URL.
  [[nodiscard]] static std::string rootContentURL(ZRAppDescriptor& descriptor);
  // Loads the descriptor's content as the root movie of the main stage:
  // the SWF version and API version are recorded, the bytes come from the
  // application URL (the executable's own application for
  // "app:/initialContent"). False when nothing could be loaded, with the
  // reason in *error when given. Remote ("http://") content is refused: the
  // shell carries no network loader for its root movie.
  bool loadRootContent(ZRAppDescriptor& descriptor, std::string* error = nullptr);
  // After the root content has loaded: activates the window unless the
  // descriptor keeps it hidden, then "status" and "invoke" (with the
  // current directory as a File, and the arguments after "--" or the URL the
  // application was opened with) on the application object. Errors of
  // listeners are dropped.
  void dispatchInitialInvoke(ZRAppDescriptor& descriptor);
  // The first NativeWindow (default options), made before the root
  // content's scripts run: it takes the player's window and main stage, so
  // every window script makes has none. Null when it could not be made.
  zemplar::ScriptObject* createInitialWindow();
  [[nodiscard]] std::int32_t apiVersion() const { return m_apiVersion; }
  [[nodiscard]] const std::string& rootURL() const { return m_rootURL; }
  [[nodiscard]] DisplayList* mainStage() const { return m_mainStage; }
  [[nodiscard]] std::int32_t initialInvokeCount() const { return m_initialInvokeCount; }

  void registerDeleteable(Deleteable* object) { m_deleteables.push_back(object); }

 private:
  Runtime();
  ~Runtime();
  static void destroyInstance();
  // The teardown after a heap abort: the player aborted, the heap released.
  void abandonAfterHeapAbort();

  Vxgc::GC* m_gc = nullptr;
  Vxgc::GCRoot* m_gcRoot = nullptr;  // covers this object: its managed pointers are traced
  ZRPlayer* m_player = nullptr;
  CorePlayerVmHost* m_vmHost = nullptr;  // owns the player's virtual machine core
  zemplar::PlayerDudCore* m_dudCore = nullptr;
  ZRStageInput* m_stageInput = nullptr;  // the player's main view for queued input
  // The display API's answers to the core, the display list and the input.
  zemplar::DisplayApiServices* m_displayServices = nullptr;
  std::u16string m_currentDirectory;
  std::u16string m_contentDirectory;
  CorePlayerMovies* m_movies = nullptr;  // owns the root movie
  // The font engine as device text sees it (installed for the process
  // while this runtime lives); outlives every text device.
  std::unique_ptr<vqt::EngineDeviceFonts> m_deviceFonts;
  // The font engine of the movies' outline fonts; outlives the movies.
  std::unique_ptr<vqt::EngineFontClient> m_fontClient;
  ScriptPlayer* m_rootScriptPlayer = nullptr;
  MacSWFPlayer* m_swfPlayer = nullptr;
  std::int32_t m_swfVersion = 0;
  std::vector<Deleteable*> m_deleteables;
  bool m_debuggerMode = false;
  std::string m_applicationID;
  std::string m_publisherID;
  std::unique_ptr<rsc::ResourceManager> m_resourceManager;
  std::unique_ptr<SecurityManagerCallout> m_securityCallout;  // installed on the core
  // The main stage: the root movie's display list, which the queued input
  // reaches, and its timeline display.
  DisplayList* m_mainStage = nullptr;
  std::unique_ptr<DisplayTimeline> m_timeline;
  std::unique_ptr<RuntimeStageView> m_stageView;
  std::vector<std::uint8_t> m_rootContent;  // a file's bytes; the section's are not copied
  std::string m_rootURL;
  std::int32_t m_apiVersion = 0;
  std::int32_t m_initialInvokeCount = 0;
};

}  // namespace runtime
