// api/display/loader/loader_info_object.h: the native half of
// sprax.display.LoaderInfo: what one loaded content (a Loader's SWF file or
// image) reports of itself, the security questions between the loading and
// the loaded side, and the target of the load events. A Loader's info lives
// as long as the Loader and is reset for every load. It holds its movie
// through a counted ScriptPlayerHandle, which outlives the movie: once the
// movie is gone the first read that needs it drops the handle and the
// Loader and keeps the Loader's content instead.
#pragma once

#include <cstdint>

#include "api/display/display_api_services.h"
#include "api/events/event_dispatcher_object.h"
#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"

class ScriptPlayer;
class ScriptSecurityContext;
struct ScriptPlayerHandle;

namespace zemplar {

class ApplicationDomainObject;
class ByteArrayObject;
class DisplayObject;
class LoaderObject;

class LoaderInfoObject : public EventDispatcherObject, public LoadedContentInfo {
 public:
  static constexpr std::uint32_t kPlayerClassId = 338;
  static constexpr std::int32_t kNotLoadedError = 2099;
  static constexpr std::int32_t kNotSwfError = 2098;

  LoaderInfoObject(VTable* ivtable, ScriptObject* prototype);
  ~LoaderInfoObject() override;

  // ---- internal operations ----
  void init(ScriptPlayerHandle* handle, LoaderObject* loader, DisplayObject* content,
            ApplicationDomainObject* domain, bool headerKnown);
  void reset();
  void setMovieHandle(ScriptPlayerHandle* handle);
  // The live movie; see the file comment for a movie that is gone.
  ScriptPlayer* getMovie();
  // Sets header known; with a movie, refreshes from it and raises "init".
  void dispatchInit();
  [[nodiscard]] LoaderObject* getLoader() const;
  void setApplicationDomain(ApplicationDomainObject* domain);
  [[nodiscard]] bool headerKnown() const { return m_headerKnown; }
  // The info of a movie's root content (no Loader), made on first use in
  // the movie's toplevel (else fallback's) and kept with the movie; its
  // header is known once the movie has read its header.
  static LoaderInfoObject* forRootContent(ScriptPlayer& movie, PlayerToplevel* fallback);
  // The load events of a root content (no Loader), raised by its movie:
  // "progress" per block of data; "complete" once the data is complete,
  // but never before "init" (raised when the root's first frame is ready),
  // so script that listens from the first frame's code hears it.
  void dispatchRootProgress();
  // The root content's data ended without usable content: "ioError" with
  // the id, once, and no "complete" after it.
  void rootDataFailed(std::int32_t errorId);
  void rootDataComplete();

  // ---- LoadedContentInfo (the script core's steps of the movie's root) ----
  void setLoadedContent(ScriptObject* content) override;
  void advanceLoadedContent() override;
  ScriptObject* contentLoader() override;
  // The context of the content it describes, else its Loader's.
  ScriptSecurityContext* relayContext() override;
  EventDispatcherObject* relayUncaughtErrorEvents() override { return _getUncaughtErrorEvents(); }

  // ---- natives ----
  String* get_loaderURL();
  String* get_url();
  bool get_isURLInaccessible();
  std::uint32_t get_bytesLoaded();
  std::uint32_t get_bytesTotal();
  ApplicationDomainObject* get_applicationDomain();
  std::uint32_t get_swfVersion();
  std::uint32_t get_actionScriptVersion();
  double get_frameRate();
  std::int32_t get_width();
  std::int32_t get_height();
  String* get_contentType() { return m_contentType; }
  EventDispatcherObject* get_sharedEvents() { return static_cast<EventDispatcherObject*>(m_sharedEvents.get()); }
  bool get_sameDomain();
  bool get_childAllowsParent();
  bool get_parentAllowsChild();
  LoaderObject* get_loader();
  DisplayObject* get_content();
  // A copy of the movie's file: writes and resizes of the array never reach
  // the movie's own buffer, and the array stays valid after the movie.
  ByteArrayObject* get_bytes();
  Atom get_parentSandboxBridge();
  void set_parentSandboxBridge(Atom door);
  Atom get_childSandboxBridge();
  void set_childSandboxBridge(Atom door);
  Atom _getArgs();
  EventDispatcherObject* _getUncaughtErrorEvents() {
    return static_cast<EventDispatcherObject*>(m_uncaughtErrorEvents.get());
  }
  void _setUncaughtErrorEvents(EventDispatcherObject* value) { m_uncaughtErrorEvents = value; }

 private:
  void refreshFromMovie();
  void raiseRootInit();
  // Error 2099 while the header is unknown; requireSwf adds 2098 for
  // content that is no SWF file.
  void requireHeader(bool requireSwf);
  // The pair of contexts the security questions compare.
  void contexts(ScriptSecurityContext*& parent, ScriptSecurityContext*& child);
  // Raises the URL access error of a refused content access.
  void checkContentAccess(ScriptSecurityContext* caller, ScriptSecurityContext* owner, const char* member);
  Atom bridgeFor(Atom bridge, ScriptSecurityContext* owner);
  Atom storedBridge(Atom door);

  ScriptPlayerHandle* m_handle = nullptr;
  Vxgc::WriteBarrierRC<ScriptObject> m_loader;
  Vxgc::WriteBarrierRC<ScriptObject> m_content;
  Vxgc::WriteBarrierRC<ScriptObject> m_applicationDomain;
  double m_width = 0;
  double m_height = 0;
  std::uint32_t m_swfVersion = 0;
  std::uint32_t m_actionScriptVersion = 0;
  Vxgc::WriteBarrierRC<ScriptObject> m_parameters;
  double m_frameRate = 0;
  bool m_headerKnown = false;
  bool m_rootInitRaised = false;
  bool m_rootCompleteRaised = false;
  Vxgc::WriteBarrierRC<String> m_contentType;
  bool m_isSwf = false;
  Vxgc::WriteBarrierRC<ScriptObject> m_sharedEvents;
  Vxgc::WriteBarrierRC<ScriptObject> m_uncaughtErrorEvents;
  Vxgc::WriteBarrierRC<ScriptObject> m_parentBridge;
  ScriptSecurityContext* m_parentBridgeOwner = nullptr;
  Vxgc::WriteBarrierRC<ScriptObject> m_childBridge;
  ScriptSecurityContext* m_childBridgeOwner = nullptr;
};

class LoaderInfoClass final : public PlayerClassClosure {
 public:
  explicit LoaderInfoClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  // Null unless the VM has a debugger.
  LoaderInfoObject* getLoaderInfoByDefinition(Atom object);
};

}  // namespace zemplar
