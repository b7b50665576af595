// api/display/loader/loader_object.h: the native half of sprax.display.Loader, a
// container that loads one SWF file or image (from a URL or from bytes) into
// a movie of its own and shows the movie's root as its only child, and the
// stream of a URL load (LoaderURLStream). The load events go to the Loader's
// content LoaderInfo, in the order open, progress..., init, httpStatus,
// complete; "complete" always follows "init" (a load whose data completes
// first waits in state kDataBeforeInit). An I/O error that follows a
// reported security error is swallowed. Player thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/display/display_api_services.h"
#include "api/display/display_object_container.h"
#include "gc/gc_roots.h"
#include "gc/write_barrier.h"
#include "net/transport/url/url_stream_base.h"

class CurlNetworkThread;
class ScriptPlayer;
struct ScriptPlayerHandle;

namespace zemplar {

class ApplicationDomainObject;
class ByteArrayObject;
class LoaderInfoObject;
class LoaderObject;
class SecurityDomainObject;
class URLRequestObject;

// The network stream of one URL load: feeds the Loader's content movie and
// reports its progress and end to the Loader until detached.
class LoaderURLStream final : public URLStreamBase {
 public:
  enum class Stage : std::int32_t { kCreated = 0, kOpened = 1, kComplete = 2 };

  LoaderURLStream(ASyncManager& manager, CorePlayer* player, CurlNetworkThread& network, ScriptPlayer* movie,
                  LoaderObject* loader);
  ~LoaderURLStream() override;

  void start() override;
  // The player's answer to the start's access decision: allowed starts the
  // transfer; refused, the Loader raises the security error of the id with
  // the requester's and the requested URL, and the stream detaches.
  void onAccessDecision(bool allowed, std::int32_t refusalId, const std::string& from, const std::string& to);
  bool notifyOpen() override;
  // The response began: the Loader hears "open".
  bool checkFinalURL(const char* url) override;
  void notifyTotalLength(std::int64_t length) override;
  // The movie reads the response's headers (an attachment is refused).
  void setResponseHeaders(const HttpHeaders& headers) override;
  void notifyData(const std::uint8_t* bytes, std::int32_t length) override;
  void notifyComplete() override;
  void notifyError() override;

  // The transport refused the load (2048) or its request headers (2170):
  // the Loader reports it; a refusal of the headers ends the load.
  bool reportSecurityError(std::int32_t errorId, const char* requesterURL, const char* name) override;

  // Drops the Loader (the Loader clears its own link) and closes the transfer.
  void detach();
  // The Loader is being finalised: forgotten without touching it.
  void loaderDying();
  [[nodiscard]] std::int32_t httpStatus() const { return m_httpStatus; }
  [[nodiscard]] Stage stage() const { return m_stage; }
  [[nodiscard]] ScriptPlayer* movie() const { return m_movie; }

  ScriptSecurityContext* m_requesterContext = nullptr;
  // The request's POST body is one only trusted content may send (a
  // multipart body the security rules refuse): the start waits for the
  // player's decision, and a refusal names the upload (2049).
  bool m_bodyNeedsDecision = false;

 private:
  [[nodiscard]] bool active() const { return !isClosed() && m_loader != nullptr; }
  // Notes on the movie the address its data comes from and whether it kept
  // the requested one's origin.
  void recordFinalURL();
  void markOpened();

  // Lets go of the Loader's reference and root.
  void releaseLoader(LoaderObject* loader);

  ASyncManager& m_asyncManager;
  CorePlayer* m_corePlayer;
  ScriptPlayer* m_movie;
  // The Loader served, until detached. A script often keeps no reference to
  // a Loader while it loads: the stream holds it, by a count (the
  // zero-count table's reaps) and a root (marking), released at detach.
  LoaderObject* m_loader;
  std::unique_ptr<Vxgc::GCRoot> m_loaderRoot;
  Stage m_stage = Stage::kCreated;
};

class LoaderObject : public ContainerObject, public LoadedContentOwner {
 public:
  static constexpr std::uint32_t kPlayerClassId = 412;
  enum class LoadState : std::int32_t { kIdle = 0, kLoading = 1, kInitDone = 2, kDataBeforeInit = 3 };

  LoaderObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext);
  ~LoaderObject() override;

  // ---- natives ----
  // Null without content or caller, or when the content has no context; the
  // URL access error "Loader.content" when the caller may not read it.
  DisplayObject* get_content();
  LoaderInfoObject* get_contentLoaderInfo();
  // IOError 2029 without an open stream.
  void close();
  void _load(URLRequestObject* request, bool checkPolicyFile, ApplicationDomainObject* applicationDomain,
             SecurityDomainObject* securityDomain, double deblockingFilter);
  void _loadBytes(ByteArrayObject* bytes, bool checkPolicyFile, ApplicationDomainObject* applicationDomain,
                  SecurityDomainObject* securityDomain, double deblockingFilter, bool allowCodeExecution);
  void _unload(bool stopExecution, bool requestCollection);
  EventDispatcherObject* _getUncaughtErrorEvents() {
    return static_cast<EventDispatcherObject*>(m_uncaughtErrorEvents.get());
  }
  void _setUncaughtErrorEvents(EventDispatcherObject* value) { m_uncaughtErrorEvents = value; }
  // Never throws: 0 for SWF 9 callers, for anything but a JPEGLoaderContext
  // and for a read that throws.
  double _getJPEGLoaderContextdeblockingfilter(Atom context);

  // ---- callbacks of the content movie and the stream ----
  void setApplicationDomain(ApplicationDomainObject* domain);
  // The toplevel of the loaded content, recorded with the movie's context in
  // the load's application domain.
  void createContentToplevel(ScriptPlayer* movie);
  void placeContent(DisplayObject* content);
  void loadInit();
  void tellTextFieldImage();
  void loadComplete();
  void addBytesLoaded(std::uint32_t count);
  void setBytesTotal(std::uint32_t count);
  void dispatchOpen();
  void raiseIOError(std::int32_t errorId);
  void raiseSecurityError(std::int32_t errorId, String* a1, String* a2);
  // A refusal by the URL stream layer: remembered, so that the I/O error
  // that follows is swallowed; the arguments are this Loader's URL and the
  // refused one.
  void raiseLoadSecurityError(std::int32_t errorId, const char* url);
  void closeStream();
  // The stream's link is gone (its destruction or detach).
  void forgetStream(LoaderURLStream* stream);

  // ---- LoadedContentOwner ----
  ScriptObject* loadedContentInfo() override;
  // 2190 (an attachment) raises the attachment error, 2124 (content of an
  // unknown kind) an I/O error; the movie's other reports (a failed stream,
  // code in bytes) are the stream's and the load's own to make.
  void loadedContentError(std::int32_t errorId, const std::string& url) override;
  EventDispatcherObject* relayUncaughtErrorEvents() override { return _getUncaughtErrorEvents(); }
  // A player reset deletes the movie: a load that feeds it ends without an
  // event, and nothing here points at it afterwards.
  void contentMovieDropped(ScriptPlayer& movie) override;
  // Remembered, so that the I/O error that follows is swallowed.
  void raiseAttachmentError(const std::string& url);

  // The movie read a header of content it knows (not refused, no status).
  [[nodiscard]] static bool hasUsableContent(const ScriptPlayer& movie);
  [[nodiscard]] ScriptObject* contentObject() const { return m_content; }
  [[nodiscard]] LoadState loadState() const { return m_loadState; }
  [[nodiscard]] LoaderURLStream* stream() const { return m_stream; }
  [[nodiscard]] ScriptPlayer* contentMovie() const { return m_contentMovie; }

  // The network loads go through: the process's, unless set (tests).
  static void setNetworkForTesting(CurlNetworkThread* network);

 private:
  LoaderInfoObject* info() const;
  // The content leaves: "unload", the stop when asked, its removal, then
  // the clean-up of each movie that left with it (but staying).
  void unloadContent(bool stop, bool requestCollection, const ScriptPlayer* staying = nullptr);
  static void collectLeavingMovies(SObject& node, bool isContent, std::vector<ScriptPlayerHandle*>& out);
  static void stopSubtree(SObject& node);
  // The movie of a new load, rooted at a placeholder node; its handle
  // replaces the previous one, here and in the content info.
  ScriptPlayer* createContentMovie(const std::string& url);
  void raiseHTTPStatus();
  // A Loader whose load runs is kept (script often drops it meanwhile):
  // its movie calls back until "complete" or the load's end.
  void setLoadState(LoadState state);
  void keepWhileLoading(bool keep);

  LoadState m_loadState = LoadState::kIdle;
  Vxgc::WriteBarrierRC<ScriptObject> m_content;
  Vxgc::WriteBarrierRC<ScriptObject> m_uncaughtErrorEvents;
  LoaderURLStream* m_stream = nullptr;
  std::int32_t m_lastHttpStatus = -1;
  std::uint32_t m_bytesLoaded = 0;
  std::uint32_t m_bytesTotal = 0;
  Vxgc::WriteBarrierRC<ScriptObject> m_applicationDomain;
  Vxgc::WriteBarrierRC<ScriptObject> m_securityDomain;
  bool m_loadedFromBytes = false;
  bool m_allowCodeImport = false;
  bool m_securityErrorRaised = false;
  bool m_attachmentErrorRaised = false;
  ScriptPlayer* m_contentMovie = nullptr;
  double m_deblockingFilter = 0;
  ScriptPlayerHandle* m_movieHandle = nullptr;
  Vxgc::WriteBarrierRC<ScriptObject> m_contentLoaderInfo;
  Vxgc::WriteBarrierRC<String> m_url;
  // This Loader while it is kept, and the root that marks it.
  LoaderObject* m_self = nullptr;
  std::unique_ptr<Vxgc::GCRoot> m_selfRoot;
  // A handle of every movie this Loader made: the movies outlive it and
  // name it as their Loader, so it unlinks them when it goes.
  std::vector<ScriptPlayerHandle*> m_madeMovies;
};

class LoaderClass final : public InteractiveObjectClassBase {
 public:
  explicit LoaderClass(VTable* cvtable) : InteractiveObjectClassBase(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
