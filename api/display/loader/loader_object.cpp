// api/display/loader/loader_object.cpp: sprax.display.Loader's natives, the
// callbacks through which its movie and stream drive it, and its stream.
#include "api/display/loader/loader_object.h"

#include <algorithm>
#include <cstdint>

#include "api/display/display_class_objects.h"
#include "api/display/display_nodes.h"
#include "api/display/loader/loader_info_object.h"
#include "api/net/byte_array_object.h"
#include "api/net/url_request_object.h"
#include "api/system/application_domain_object.h"
#include "api/system/security_domain_class.h"
#include "gc/gc.h"
#include "net/transport/url/curl_network_thread.h"
#include "net/transport/url/url_stream_security.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sampler_label.h"
#include "player/core/script_security_context.h"
#include "player/core/sprax_string.h"
#include "player/core/url_resolution.h"
#include "player/display/s_object.h"
#include "render/surface/viewport_3d.h"
#include "player/swf/player_movies.h"
#include "player/core/script_try.h"
#include "player/core/security_decisions.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "vm/core/domain_env.h"
#include "vm/core/exception_frame.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kIllegalOperationErrorClass = 0;
constexpr std::uint32_t kIOErrorClass = 1;
constexpr std::uint32_t kJPEGLoaderContextClass = 312;
constexpr std::int32_t kNotOpenError = 2029;
constexpr std::int32_t kDigestError = 2042;
constexpr std::int32_t kEmptyBytesError = 2100;
constexpr std::int32_t kDisallowedAppDomainError = 2112;
constexpr std::int32_t kDisallowedSecurityDomainError = 2113;
constexpr std::int32_t kMustBeNullError = 2114;
constexpr std::int32_t kMustBeFalseError = 2115;
constexpr std::int32_t kLocalSecurityDomainError = 2142;
constexpr std::int32_t kNullArgumentError = 1507;
constexpr std::int32_t kCodeImportForbidden = 3015;
constexpr std::int32_t kAttachmentError = 2190;
constexpr std::int32_t kOlderScriptLoadBlocked = 2111;
constexpr std::int32_t kLocalSandboxesMixed = 2140;
constexpr std::int32_t kUnknownContentError = 2124;
constexpr std::uint16_t kPlaceholderCharacterId = 65533;
constexpr std::int32_t kLoadedContentType = 97;
// Stream kinds of the load's stream-security record.
constexpr std::int32_t kStreamKindLoader = 2;
constexpr std::int32_t kStreamKindSecurityDomain = 4;

CurlNetworkThread* g_testNetwork = nullptr;

CurlNetworkThread& loadNetwork() { return g_testNetwork != nullptr ? *g_testNetwork : CurlNetworkThread::shared(); }

ScriptSecurityContext* loaderCallerContext(PlayerDudCore* core) {
  PlayerCodeContext* code = core->currentCodeContext();
  return code != nullptr ? code->securityContext() : nullptr;
}

const char* loaderUrlOf(const ScriptSecurityContext* context) {
  const char* url = context != nullptr ? context->url() : nullptr;
  return url != nullptr ? url : "";
}

}  // namespace

void LoaderObject::setNetworkForTesting(CurlNetworkThread* network) { g_testNetwork = network; }

// ---- the stream ----

LoaderURLStream::LoaderURLStream(ASyncManager& manager, CorePlayer* player, CurlNetworkThread& network,
                                 ScriptPlayer* movie, LoaderObject* loader)
    : URLStreamBase(manager, player, network),
      m_asyncManager(manager),
      m_corePlayer(player),
      m_movie(movie),
      m_loader(loader) {
  m_scriptPlayer = movie;
  movie->m_requestId = m_id;
  // The movie's data comes from the network (an identity, never read).
  movie->m_networkStream = this;
  Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(loader)));
  m_loaderRoot = std::make_unique<Vxgc::GCRoot>(loader->playerCore()->getGC(), &m_loader, sizeof m_loader);
}

LoaderURLStream::~LoaderURLStream() { detach(); }

void LoaderURLStream::releaseLoader(LoaderObject* loader) {
  // A collector torn down first has detached the root and freed the Loader.
  const bool collectorAlive = m_loaderRoot != nullptr && m_loaderRoot->getGC() != nullptr;
  m_loaderRoot.reset();
  if (collectorAlive && loader != nullptr)
    Vxgc::GC::decrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(loader)));
}

void LoaderURLStream::detach() {
  if (m_loader != nullptr) {
    LoaderObject* loader = m_loader;
    m_loader = nullptr;
    const bool collectorAlive = m_loaderRoot != nullptr && m_loaderRoot->getGC() != nullptr;
    if (collectorAlive) loader->forgetStream(this);
    releaseLoader(loader);
  }
  if (!isClosed()) closeOperation();
}

void LoaderURLStream::loaderDying() {
  m_loader = nullptr;
  releaseLoader(nullptr);
  if (!isClosed()) closeOperation();
}

bool LoaderURLStream::reportSecurityError(std::int32_t errorId, const char*, const char* name) {
  if (!active()) return true;
  LoaderObject* loader = m_loader;
  loader->raiseLoadSecurityError(errorId, name);
  if (errorId == 2170) detach();
  return true;
}

// A load into the caller's security domain, or one that sends headers of
// its own, starts only once the player's access decision allows it; the
// answer finds the stream again by its id (a stream gone meanwhile is
// skipped).
void LoaderURLStream::start() {
  if (!active()) return;
  const std::vector<std::string> headerNames = requestHeaderNames();
  const bool byKind = m_security != nullptr && m_security->kind() == 4;
  const bool byBody = m_bodyNeedsDecision;
  if ((!byKind && !byBody && headerNames.empty()) || m_corePlayer == nullptr) {
    PlatformURLStream::start();
    return;
  }
  ScriptSecurityContext* requester = m_requesterContext;
  const char* effective = requester != nullptr ? requester->effectiveURL() : nullptr;
  const std::string from = effective != nullptr ? effective : "";
  const char* target = m_requestURL.m_url.text();
  const std::string to = target != nullptr ? target : "";
  ASyncManager* manager = &m_asyncManager;
  const std::int32_t streamId = m_id;
  // The refusal names what needed the decision: the body first, then the
  // security domain, else the headers.
  const std::int32_t refusalId = byBody ? 2049 : byKind ? 2048 : 2170;
  auto decision = std::make_unique<SecurityCallbackData>(
      m_corePlayer, requester, [manager, streamId, refusalId, from, to](bool allowed) {
        auto* stream = dynamic_cast<LoaderURLStream*>(manager->findByID(streamId));
        if (stream != nullptr) stream->onAccessDecision(allowed, refusalId, from, to);
      });
  if (requester != nullptr && requester->url() != nullptr) decision->m_sourceURL = requester->url();
  decision->m_targetURL = to;
  decision->m_effectiveURL = from;
  decision->m_kind = 1;
  decision->m_hasHeaders = !headerNames.empty() || byBody;
  decision->m_headerNames = headerNames;
  decision->m_streamId = streamId;
  m_corePlayer->decideURLAccess(std::move(decision));
}

void LoaderURLStream::onAccessDecision(bool allowed, std::int32_t refusalId, const std::string& from,
                                       const std::string& to) {
  if (!active()) return;
  if (allowed) {
    PlatformURLStream::start();
    return;
  }
  LoaderObject* loader = m_loader;
  PlayerDudCore* core = loader->playerCore();
  loader->raiseSecurityError(refusalId, core->newStringUTF8CString(from.c_str()),
                             core->newStringUTF8CString(to.c_str()));
  // A refused stream never starts: it ends here and lets the Loader go.
  detach();
}

// The platform stream announces the start of its request; the Loader's
// stream counts as open only once a response begins (markOpened), so a
// connection that never answers fails with 2035.
bool LoaderURLStream::notifyOpen() { return active(); }

void LoaderURLStream::markOpened() {
  if (!active() || m_stage != Stage::kCreated) return;
  m_stage = Stage::kOpened;
  m_movie->m_opened = true;
  m_loader->dispatchOpen();
}

bool LoaderURLStream::checkFinalURL(const char* url) {
  markOpened();
  if (!URLStreamBase::checkFinalURL(url)) return false;
  // The content is readable from "init" on, long before the load completes:
  // it is judged by where its data comes from as soon as that is known.
  if (active()) recordFinalURL();
  return true;
}

// Where the data came from, kept past the stream: code that reads the
// content (BitmapData.draw) judges it by this address.
void LoaderURLStream::recordFinalURL() {
  const char* requested = m_requestURL.m_url.text();
  const std::string asked = requested != nullptr ? requested : "";
  const std::string reached = m_loadURL ? *m_loadURL : asked;
  m_movie->m_finalUrl.text = reached;
  m_movie->m_finalUrlSameOrigin = reached == asked || CorePlayer::isRedirectAllowed(reached.c_str(), asked.c_str());
  m_movie->m_finalUrlRecorded = true;
}

void LoaderURLStream::notifyTotalLength(std::int64_t length) {
  markOpened();
  if (!active()) return;
  // The movie's count is 32-bit and the Loader's a script uint: held there.
  m_movie->setBytesTotal(std::int32_t(std::clamp<std::int64_t>(length, 0, INT32_MAX)));
  m_loader->setBytesTotal(std::uint32_t(std::clamp<std::int64_t>(length, 0, UINT32_MAX)));
}

void LoaderURLStream::setResponseHeaders(const HttpHeaders& headers) {
  URLStreamBase::setResponseHeaders(headers);
  if (active()) m_movie->setResponseHeaders(std::make_unique<MovieResponseHeaders>(headers));
}

void LoaderURLStream::notifyData(const std::uint8_t* bytes, std::int32_t length) {
  markOpened();
  if (!active() || length <= 0) return;
  LoaderObject* loader = m_loader;
  m_movie->streamData(bytes, length);
  if (m_loader == loader) loader->addBytesLoaded(std::uint32_t(length));
}

// A response that is not a success ends the movie's stream as failed. The
// movie reports content of an unknown kind itself (2124, through the
// display API's hooks); content it could not read fails the load here.
void LoaderURLStream::notifyComplete() {
  if (!active()) return;
  m_stage = Stage::kComplete;
  LoaderObject* loader = m_loader;
  ScriptPlayer* movie = m_movie;
  auto* movies = m_corePlayer != nullptr ? dynamic_cast<CorePlayerMovies*>(m_corePlayer->movies()) : nullptr;
  const std::int32_t playerVersion = movies != nullptr ? movies->playerSwfVersion() : -1;
  const std::int32_t version = playerVersion >= 0 ? playerVersion : movie->swfVersion();
  const bool ok = isStatusOk();
  recordFinalURL();
  static_cast<void>(movie->finishStream(ok, version));
  closeOperation();
  if (m_loader != loader) return;  // the movie's report ended the load
  if (!ok || !LoaderObject::hasUsableContent(*movie)) {
    loader->raiseIOError(2036);
    return;
  }
  loader->loadComplete();
}

void LoaderURLStream::notifyError() {
  if (isClosed()) return;
  const bool stopping =
      m_corePlayer != nullptr && (m_corePlayer->isShuttingDown() || m_corePlayer->hasCorruptContent());
  LoaderObject* loader = m_loader;
  const Stage stage = m_stage;
  closeOperation();
  if (stopping || loader == nullptr) return;
  loader->raiseIOError(stage == Stage::kOpened ? 2036 : 2035);
}

// ---- the Loader ----

LoaderObject::LoaderObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
    : ContainerObject(ivtable, prototype, securityContext) {
  if (node() == nullptr) static_cast<void>(createScriptNode(this, nullptr, kCharSprite));
  PlayerToplevel* top = playerToplevel();
  ScriptObject* info =
      playerCore()->constructInternal<"">(top, top->playerClass(LoaderInfoObject::kPlayerClassId)->toAtom());
  m_contentLoaderInfo = info;
  static_cast<LoaderInfoObject*>(info)->init(nullptr, this, nullptr, nullptr, false);
}

// Only the collector's teardown finalises a Loader with a stream (the stream
// holds it otherwise): no count is given back to a dying object.
LoaderObject::~LoaderObject() {
  if (m_stream != nullptr) m_stream->loaderDying();
  m_stream = nullptr;
  const void* identity = static_cast<const void*>(static_cast<LoadedContentOwner*>(this));
  for (ScriptPlayerHandle* made : m_madeMovies) {
    if (made->player != nullptr && made->player->m_loader == identity) made->player->m_loader = nullptr;
    made->release();
  }
  m_madeMovies.clear();
  m_self = nullptr;
  m_selfRoot.reset();
  if (m_movieHandle != nullptr) m_movieHandle->release();
  m_movieHandle = nullptr;
  m_content = nullptr;
  m_uncaughtErrorEvents = nullptr;
  m_applicationDomain = nullptr;
  m_securityDomain = nullptr;
  m_contentLoaderInfo = nullptr;
  m_url = nullptr;
  m_contentMovie = nullptr;
}

void LoaderObject::setLoadState(LoadState state) {
  m_loadState = state;
  // Kept from the start of a load; a closed load is not kept again by the
  // steps its movie still takes.
  if (state == LoadState::kLoading) keepWhileLoading(true);
  if (state == LoadState::kIdle) keepWhileLoading(false);
}

void LoaderObject::keepWhileLoading(bool keep) {
  if (keep == (m_self != nullptr)) return;
  if (keep) {
    m_self = this;
    Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(this)));
    m_selfRoot = std::make_unique<Vxgc::GCRoot>(playerCore()->getGC(), &m_self, sizeof m_self);
    return;
  }
  m_selfRoot.reset();
  m_self = nullptr;
  Vxgc::GC::decrementRef(reinterpret_cast<std::uintptr_t>(static_cast<ScriptObject*>(this)));
}

LoaderInfoObject* LoaderObject::info() const { return static_cast<LoaderInfoObject*>(m_contentLoaderInfo.get()); }

LoaderInfoObject* LoaderObject::get_contentLoaderInfo() { return info(); }

ScriptObject* LoaderObject::loadedContentInfo() { return m_contentLoaderInfo; }

void LoaderObject::loadedContentError(std::int32_t errorId, const std::string& url) {
  if (errorId == kAttachmentError) {
    raiseAttachmentError(url);
  } else if (errorId == kUnknownContentError) {
    raiseIOError(kUnknownContentError);
  } else if (errorId == kLocalSandboxesMixed) {
    // Named by the Loader's and the movie's URLs. The load ends here: its
    // stream goes, so no progress and no I/O error follow.
    raiseLoadSecurityError(kLocalSandboxesMixed, url.c_str());
    closeStream();
    m_securityErrorRaised = false;
    m_contentMovie = nullptr;
  } else if (errorId == kOlderScriptLoadBlocked) {
    // The refused movie's data ends in an I/O error that is not raised.
    m_securityErrorRaised = true;
    raiseSecurityError(kOlderScriptLoadBlocked, nullptr, nullptr);
    m_contentMovie = nullptr;
  }
}

bool LoaderObject::hasUsableContent(const ScriptPlayer& movie) {
  return movie.m_loadKind != ScriptPlayer::kContentUnknown && !movie.m_refused && movie.m_status == 0 &&
         movie.m_headerParsed;
}

void LoaderObject::raiseAttachmentError(const std::string& url) {
  m_attachmentErrorRaised = true;
  raiseSecurityError(kAttachmentError, playerCore()->newStringUTF8CString(url.c_str()), nullptr);
  m_contentMovie = nullptr;
}

DisplayObject* LoaderObject::get_content() {
  auto* content = static_cast<DisplayObject*>(m_content.get());
  ScriptSecurityContext* caller = loaderCallerContext(playerCore());
  if (content == nullptr || caller == nullptr || content->securityContext() == nullptr) return nullptr;
  ScriptSecurityContext* owner = content->securityContext();
  if (caller == owner) return content;
  const std::int32_t code = caller->contentAccessCode(owner);
  if (code != 1) playerToplevel()->throwURLAccessError(code, "Loader.content", loaderUrlOf(caller), loaderUrlOf(owner));
  return content;
}

void LoaderObject::close() {
  if (m_stream == nullptr) {
    PlayerToplevel* top = playerToplevel();
    playerCore()->throwPlayerError(top->playerClass(kIOErrorClass), kNotOpenError);
  }
  closeStream();
  keepWhileLoading(false);
}

void LoaderObject::forgetStream(LoaderURLStream* stream) {
  if (m_stream != stream) return;
  m_lastHttpStatus = stream->httpStatus();
  m_stream = nullptr;
}

void LoaderObject::closeStream() {
  if (m_stream == nullptr) return;
  LoaderURLStream* stream = m_stream;
  forgetStream(stream);
  stream->detach();
}

void LoaderObject::contentMovieDropped(ScriptPlayer& movie) {
  if (m_stream != nullptr && m_stream->movie() == &movie) closeStream();
  if (m_contentMovie != &movie) return;
  m_contentMovie = nullptr;
  setLoadState(LoadState::kIdle);
}

void LoaderObject::setApplicationDomain(ApplicationDomainObject* domain) {
  m_applicationDomain = domain;
  info()->setApplicationDomain(domain);
}

ScriptPlayer* LoaderObject::createContentMovie(const std::string& url) {
  CorePlayer* player = getCorePlayer();
  auto* movies = player != nullptr ? dynamic_cast<CorePlayerMovies*>(player->movies()) : nullptr;
  if (movies == nullptr) return nullptr;
  ScriptPlayer* movie = movies->newLoaderMovie();
  movie->m_url.text = url;
  movie->m_baseUrl.text = url;
  movie->m_loader = static_cast<const void*>(static_cast<LoadedContentOwner*>(this));
  movie->m_loaderDeblocking = m_deblockingFilter;
  movie->m_loadMethodFlags |= ScriptPlayer::kLoadedByNewerLoader;
  movie->m_securityMode = m_loadedFromBytes ? 2 : (m_securityDomain != nullptr ? 1 : 0);
  if (auto* domain = static_cast<ApplicationDomainObject*>(m_applicationDomain.get()))
    movie->setContentEnv(domain->domainEnv());
  // The movie's root: a node of a placeholder character of the loaded
  // content kind, outside every tree until its content is placed.
  if (SCharacter* placeholder = movie->createCharacter(kPlaceholderCharacterId)) {
    placeholder->type = kLoadedContentType;
    placeholder->dataLength = 0;
    auto* root = new (player->m_gc) SObject(*player);
    root->m_character = placeholder;
    root->m_characterType = kLoadedContentType;
    matrixSetIdentity(root->m_matrix, player->usesSwf8Rules());
    root->m_flags = SObject::kVisible | SObject::kActionScript3 | SObject::kDetached;
    root->m_xScale = root->m_yScale = 100.0;
    movie->m_rootObject = root;
    root->setThread(movie);
    if (DisplayApiServices* services = DisplayApiServices::of(playerCore())) services->noteDetachedNode(root);
  }
  // The movies of earlier loads live on: one whose root was never built
  // would place its content into this Loader and raise "init" for the new
  // load.
  for (ScriptPlayerHandle* made : m_madeMovies) {
    ScriptPlayer* replaced = made->player;
    if (replaced != nullptr && replaced->m_loader == movie->m_loader &&
        (replaced->rootObject() == nullptr || DisplayObject::of(replaced->rootObject()) == nullptr))
      replaced->m_loader = nullptr;
  }
  ScriptPlayerHandle* handle = movie->getHandle();
  handle->addRef();
  handle->addRef();
  m_madeMovies.push_back(handle);
  if (m_movieHandle != nullptr) m_movieHandle->release();
  m_movieHandle = handle;
  info()->setMovieHandle(handle);
  m_contentMovie = movie;
  return movie;
}

void LoaderObject::_load(URLRequestObject* request, bool checkPolicyFile, ApplicationDomainObject* applicationDomain,
                         SecurityDomainObject* securityDomain, double deblockingFilter) {
  PlayerToplevel* top = playerToplevel();
  PlayerDudCore* core = playerCore();
  top->checkNull(request, "request");
  if (request->get_digest() != nullptr) core->throwPlayerError(top->playerClass(kIOErrorClass), kDigestError);
  info()->reset();
  unloadContent(false, false);
  closeStream();
  keepWhileLoading(false);  // the closed load is over; this one is kept once it starts
  ScriptSecurityContext* caller = top->getCurrentSecurityContext();
  CorePlayer* player = getCorePlayer();
  if (caller == nullptr || player == nullptr) return;
  ScriptURLRequest prepared;
  request->toScriptURLRequest(prepared);
  UrlResolution resolved;
  player->resolveMovieURL(resolved, prepared.url.c_str(), caller);
  if (resolved.m_url.text() != nullptr) prepared.url = resolved.m_url.text();
  // A multipart body whose parts the security rules refuse makes the
  // request one only trusted content may send; judged on what is sent (the
  // data's toString may have changed the request since).
  const bool restricted = sendsRestrictedPostBody(*player, prepared);
  const std::int32_t access =
      player->checkURLAccess(prepared.url.c_str(), caller, CorePlayer::kAccessContent, restricted);
  if (access != CorePlayer::kAccessAllowed)
    top->throwURLAccessError(access, "Loader.load", loaderUrlOf(caller), prepared.url.c_str());
  m_loadedFromBytes = false;
  m_allowCodeImport = true;
  m_securityDomain = nullptr;
  m_applicationDomain = nullptr;
  m_securityErrorRaised = false;
  if (applicationDomain == nullptr || applicationDomain->ownerSecurityDomain() != caller->domainRecord())
    core->throwPlayerError(top->securityErrorClass(), kDisallowedAppDomainError);
  std::int32_t streamKind = kStreamKindLoader;
  if (securityDomain != nullptr) {
    if (caller->sandboxType() != ScriptSecurityContext::kRemote)
      core->throwPlayerError(top->securityErrorClass(), kLocalSecurityDomainError,
                             core->newStringUTF8CString(loaderUrlOf(caller)),
                             core->newStringUTF8CString(prepared.url.c_str()));
    if (securityDomain->domain() == nullptr ||
        static_cast<const void*>(securityDomain->domain()) != caller->domainRecord())
      core->throwPlayerError(top->securityErrorClass(), kDisallowedSecurityDomainError);
    m_securityDomain = securityDomain;
    streamKind = kStreamKindSecurityDomain;
  }
  m_deblockingFilter = deblockingFilter;
  setApplicationDomain(applicationDomain);
  // A load started while the request was read (its data's toString runs
  // script) ends here: left running, its stream would report to the same
  // info and, ending, close this load's stream.
  closeStream();
  ScriptPlayer* movie = createContentMovie(prepared.url);
  if (movie == nullptr || player->m_asyncManager == nullptr) return;
  UrlResolution movieURL;
  movieURL.resolve(prepared.url.c_str(), nullptr, false);
  movie->m_securityContext = player->securityContextForURL(movieURL);
  movie->m_requesterContext = caller;
  createContentToplevel(movie);
  m_lastHttpStatus = -1;
  auto* stream = new LoaderURLStream(*player->m_asyncManager, player, loadNetwork(), movie, this);
  stream->m_requesterContext = caller;
  stream->m_bodyNeedsDecision = restricted;
  m_stream = stream;
  std::string refused;
  if (stream->loadURLRequest(prepared, streamKind, caller, player, &refused) != URLStreamBase::LoadRefusal::kNone) {
    closeStream();
    top->throwArgumentErrorString(2096, core->newStringUTF8CString(refused.c_str()));
  }
  m_bytesTotal = 0;
  setLoadState(LoadState::kLoading);
  m_bytesLoaded = 0;
  m_url = core->newStringUTF8CString(prepared.url.c_str());
  if (!checkPolicyFile) {
    player->m_urlStreamQueue.append(stream->m_id);
    return;
  }
  // The stream starts once the player's access decision (its policy files)
  // is done, found again by its id: a stream closed meanwhile never starts.
  ASyncManager* manager = player->m_asyncManager;
  const std::int32_t streamId = stream->m_id;
  auto decision = std::make_unique<SecurityCallbackData>(player, caller, [player, manager, streamId](bool) {
    NetworkASync* operation = manager->findByID(streamId);
    ASyncStream* open = operation != nullptr ? operation->getStream() : nullptr;
    if (open != nullptr && !open->isStopped()) player->m_urlStreamQueue.append(streamId);
  });
  decision->m_sourceURL = loaderUrlOf(caller);
  if (caller->effectiveURL() != nullptr) decision->m_effectiveURL = caller->effectiveURL();
  decision->m_targetURL = prepared.url;
  decision->m_streamId = streamId;
  player->decideURLAccess(std::move(decision));
}

void LoaderObject::_loadBytes(ByteArrayObject* bytes, bool checkPolicyFile,
                              ApplicationDomainObject* applicationDomain, SecurityDomainObject* securityDomain,
                              double deblockingFilter, bool allowCodeExecution) {
  PlayerToplevel* top = playerToplevel();
  PlayerDudCore* core = playerCore();
  info()->reset();
  m_bytesTotal = m_bytesLoaded = 0;
  top->checkNull(bytes, "bytes");
  unloadContent(false, false);
  if (bytes->get_length() == 0) core->throwPlayerError(top->argumentErrorClass(), kEmptyBytesError);
  m_loadedFromBytes = true;
  m_allowCodeImport = allowCodeExecution;
  m_deblockingFilter = deblockingFilter;
  if (securityDomain != nullptr)
    core->throwPlayerError(top->playerClass(kIllegalOperationErrorClass), kMustBeNullError,
                           core->newConstantStringLatin1("LoaderContext.securityDomain"));
  if (checkPolicyFile)
    core->throwPlayerError(top->playerClass(kIllegalOperationErrorClass), kMustBeFalseError,
                           core->newConstantStringLatin1("LoaderContext.checkPolicyFile"));
  if (applicationDomain == nullptr)
    core->throwPlayerError(top->argumentErrorClass(), kNullArgumentError, core->newConstantStringLatin1(""));
  ScriptSecurityContext* caller = top->getCurrentSecurityContext();
  ScriptSecurityContext* owner = applicationDomain->ownerContext();
  if (owner != nullptr && caller != nullptr && owner->domainRecord() != caller->domainRecord())
    core->throwPlayerError(top->securityErrorClass(), kDisallowedAppDomainError);
  setApplicationDomain(applicationDomain);
  // A load from a URL still running (or one an "unload" listener started)
  // ends here: its stream would report to the info this load now uses.
  closeStream();
  keepWhileLoading(false);
  m_lastHttpStatus = -1;  // bytes have no status, nor that of an earlier load
  ScriptPlayer* movie = createContentMovie(loaderUrlOf(caller));
  if (movie == nullptr) return;
  movie->m_securityContext = caller;
  movie->m_requesterContext = caller;
  createContentToplevel(movie);
  // Bytes that hold a SWF file run code: refused unless the context allows
  // it (the load then has no content).
  ByteArray& data = bytes->file();
  if (!m_allowCodeImport && data.length() >= 3 && (data.data()[0] == 'F' || data.data()[0] == 'C') &&
      data.data()[1] == 'W' && data.data()[2] == 'S') {
    m_contentMovie = nullptr;
    core->throwPlayerError(top->securityErrorClass(), kCodeImportForbidden);
  }
  setLoadState(LoadState::kLoading);
  const auto length = std::int32_t(std::min<std::uint32_t>(data.length(), 0x7fffffff));
  // A copy: listeners that run during the feed may change the array.
  const std::vector<std::uint8_t> copy(data.data(), data.data() + length);
  // A progress listener that unloads or starts the next load ends this one.
  const ScriptPlayerHandle* loading = m_movieHandle;
  movie->setBytesTotal(length);
  setBytesTotal(std::uint32_t(length));
  if (m_movieHandle != loading) return;
  movie->streamData(copy.data(), length);
  addBytesLoaded(std::uint32_t(length));
  if (m_movieHandle != loading) return;
  static_cast<void>(movie->finishStream(true, caller != nullptr ? caller->swfVersion() : movie->swfVersion()));
  // A failure the movie reported ended the load; an older-model movie may
  // have raised "init" already (its first frame shows while it is fed).
  if ((m_loadState != LoadState::kLoading && m_loadState != LoadState::kInitDone) || m_movieHandle != loading) return;
  if (!hasUsableContent(*movie)) {
    raiseIOError(2035);  // bytes never open a connection
    return;
  }
  loadComplete();
}

// Every timeline of the subtree stops, depth first.
void LoaderObject::stopSubtree(SObject& node) {
  ScriptThread* thread = node.thread();
  if (thread != nullptr && thread->rootObject() == &node) thread->stopPlaying();
  for (SObject* child = node.firstChild(); child != nullptr; child = child->nextSibling()) stopSubtree(*child);
}

// The movies that leave the stage with a content subtree, each once: the
// movie of the content's timeline, and the movie of every root of a movie
// inside it (content that loaded content of its own). Held by their handles
// while the clean-up runs script.
void LoaderObject::collectLeavingMovies(SObject& node, bool isContent, std::vector<ScriptPlayerHandle*>& out) {
  ScriptThread* thread = node.thread();
  ScriptPlayer* movie = thread != nullptr ? thread->m_player : nullptr;
  if (movie != nullptr && (isContent || movie->rootObject() == &node)) {
    ScriptPlayerHandle* handle = movie->getHandle();
    if (std::find(out.begin(), out.end(), handle) == out.end()) {
      handle->addRef();
      out.push_back(handle);
    }
  }
  for (SObject* child = node.firstChild(); child != nullptr; child = child->nextSibling())
    collectLeavingMovies(*child, false, out);
}

void LoaderObject::unloadContent(bool stop, bool requestCollection, const ScriptPlayer* staying) {
  auto* content = static_cast<DisplayObject*>(m_content.get());
  if (content == nullptr) return;
  std::vector<ScriptPlayerHandle*> leaving;
  if (SObject* contentNode = content->node()) collectLeavingMovies(*contentNode, true, leaving);
  m_content = nullptr;
  static_cast<void>(info()->dispatchSimpleEvent(playerCore()->internConstantString("unload"), false, false));
  if (stop) {
    if (SObject* contentNode = content->node()) stopSubtree(*contentNode);
    if (requestCollection) playerCore()->getGC()->requestFullCollection();
  }
  SObject* contentNode = content->node();
  if (contentNode != nullptr && contentNode->parent() == node()) static_cast<void>(removeChild(content));
  // Each movie that left ends its intervals, its activation listeners and
  // its connections; never this Loader's own movie, nor the movie whose
  // content takes the place.
  CorePlayer* player = getCorePlayer();
  ScriptThread* ownThread = node() != nullptr ? node()->thread() : nullptr;
  const ScriptPlayer* own = ownThread != nullptr ? ownThread->m_player : nullptr;
  for (ScriptPlayerHandle* handle : leaving) {
    ScriptPlayer* movie = handle->player;
    if (player != nullptr && movie != nullptr && movie != own && movie != staying)
      player->cleanUpUnloadedMovie(static_cast<const ScriptMovie*>(movie));
    handle->release();
  }
}

void LoaderObject::_unload(bool stopExecution, bool requestCollection) {
  info()->reset();
  unloadContent(stopExecution, requestCollection);
  setLoadState(LoadState::kIdle);
  m_applicationDomain = nullptr;
  if (m_movieHandle != nullptr) m_movieHandle->release();
  m_movieHandle = nullptr;
}

double LoaderObject::_getJPEGLoaderContextdeblockingfilter(Atom context) {
  PlayerDudCore* core = playerCore();
  ScriptSecurityContext* caller = loaderCallerContext(core);
  if (caller != nullptr && caller->swfVersion() <= 9) return 0;
  PlayerToplevel* top = playerToplevel();
  double value = 0;
  static_cast<void>(tryScript(
      core,
      [&] {
        if (!top->isPlayerClassInstance(context, kJPEGLoaderContextClass)) return;
        value = core->toNumber(top->getPublicProperty(context, core->internConstantString("deblockingFilter")));
      },
      [&](Exception*) { value = 0; }));
  return value;
}

void LoaderObject::createContentToplevel(ScriptPlayer* movie) {
  PlayerToplevel* toplevel = movie->ensureToplevel();
  auto* domain = static_cast<ApplicationDomainObject*>(m_applicationDomain.get());
  if (domain == nullptr || toplevel == nullptr) return;
  domain->setOwnerContext(movie->m_securityContext);
  domain->setToplevel(toplevel);
}

// Content with a perspective projection of its own projects around the
// centre of the loaded movie's frame.
void LoaderObject::placeContent(DisplayObject* content) {
  SObject* incomingNode = content != nullptr ? content->node() : nullptr;
  ScriptThread* incomingThread = incomingNode != nullptr ? incomingNode->thread() : nullptr;
  unloadContent(false, false,
                m_contentMovie != nullptr ? m_contentMovie
                : incomingThread != nullptr ? incomingThread->m_player
                                            : nullptr);
  m_content = content;
  if (content == nullptr) return;
  SObject* contentNode = content->node();
  Viewport3D* viewport = contentNode != nullptr ? contentNode->perspectiveProjection() : nullptr;
  ScriptThread* thread = contentNode != nullptr ? contentNode->thread() : nullptr;
  ScriptPlayer* movie = m_contentMovie != nullptr ? m_contentMovie : thread != nullptr ? thread->m_player : nullptr;
  if (viewport != nullptr && movie != nullptr) {
    const SRECT& frame = movie->m_frameRect;
    const std::int32_t width = frame.xmax - frame.xmin;
    const std::int32_t height = frame.ymax - frame.ymin;
    viewport->m_centerX = float(width) / 40.0f;
    viewport->m_centerY = float(height) / 40.0f;
    viewport->m_deviceCenterX = viewport->m_centerX * viewport->m_scale;
    viewport->m_deviceCenterY = viewport->m_centerY * viewport->m_scale;
    MATRIX view;
    contentNode->getViewMatrix(view);
    viewport->m_valid = false;
    viewport->updateProjection(width, height, std::int32_t(viewport->m_scale), view);
  }
  static_cast<void>(addChild(content));
}

void LoaderObject::raiseHTTPStatus() {
  const std::int32_t status = m_stream != nullptr ? m_stream->httpStatus() : m_lastHttpStatus;
  if (status == -1) return;
  static_cast<void>(
      info()->dispatchHTTPStatusEvent(playerCore()->internConstantString("httpStatus"), false, false, status));
}

void LoaderObject::loadInit() {
  const ScriptPlayerHandle* loading = m_movieHandle;
  info()->dispatchInit();
  // A listener that unloaded or started the next load ended this one.
  if (m_movieHandle != loading) return;
  if (m_loadState == LoadState::kLoading) {
    setLoadState(LoadState::kInitDone);
  } else if (m_loadState == LoadState::kDataBeforeInit) {
    setLoadState(LoadState::kInitDone);
    loadComplete();
  }
  tellTextFieldImage();
}

// A Loader that shows an inline image of a text field gives the field the
// size of what it loaded, so the field lays the image out at that size.
void LoaderObject::tellTextFieldImage() {
  SObject* own = node();
  SObject* parent = own != nullptr ? own->parent() : nullptr;
  if (parent == nullptr || own->firstChild() == nullptr) return;
  DisplayTextField* field = parent->extra().textField.get();
  LoaderInfoObject* loaded = info();
  if (field == nullptr || loaded == nullptr) return;
  String* ownName = get_name();
  const std::string name = ownName != nullptr ? std::string(SpraxString(ownName).c_str()) : std::string();
  static_cast<void>(field->imageContentLoaded(own, name, loaded->get_width(), loaded->get_height()));
}

void LoaderObject::loadComplete() {
  if (m_loadState != LoadState::kInitDone) {
    closeStream();
    setLoadState(LoadState::kDataBeforeInit);
    return;
  }
  setLoadState(LoadState::kIdle);
  // A status listener may start the next load: its stream stays.
  LoaderURLStream* ending = m_stream;
  raiseHTTPStatus();
  if (m_stream == ending) closeStream();
  static_cast<void>(info()->dispatchSimpleEvent(playerCore()->internConstantString("complete"), false, false));
  playerCore()->allCompleteEvent(info());
  m_contentMovie = nullptr;
}

void LoaderObject::addBytesLoaded(std::uint32_t count) {
  m_bytesLoaded += count;
  const SamplerLabelScope label(playerCore(), "[progressEvent]");
  static_cast<void>(info()->dispatchProgressEvent(playerCore()->internConstantString("progress"), false, false,
                                                  m_bytesLoaded, m_bytesTotal));
}

void LoaderObject::setBytesTotal(std::uint32_t count) {
  m_bytesTotal = count;
  const SamplerLabelScope label(playerCore(), "[progressEvent]");
  static_cast<void>(info()->dispatchProgressEvent(playerCore()->internConstantString("progress"), false, false,
                                                  m_bytesLoaded, m_bytesTotal));
}

void LoaderObject::dispatchOpen() {
  const SamplerLabelScope label(playerCore(), "[openEvent]");
  static_cast<void>(info()->dispatchSimpleEvent(playerCore()->internConstantString("open"), false, false));
}

void LoaderObject::raiseIOError(std::int32_t errorId) {
  setLoadState(LoadState::kIdle);
  if (m_securityErrorRaised || m_attachmentErrorRaised) {
    m_securityErrorRaised = m_attachmentErrorRaised = false;
    closeStream();
    m_contentMovie = nullptr;
    return;
  }
  if (m_movieHandle != nullptr)
    info()->init(m_movieHandle, this, nullptr, static_cast<ApplicationDomainObject*>(m_applicationDomain.get()),
                 false);
  LoaderURLStream* ending = m_stream;
  raiseHTTPStatus();
  if (m_stream == ending) closeStream();
  static_cast<void>(info()->dispatchIOErrorEvent(playerCore()->internConstantString("ioError"), false, false, errorId,
                                                 m_url));
  m_contentMovie = nullptr;
}

void LoaderObject::raiseSecurityError(std::int32_t errorId, String* a1, String* a2) {
  setLoadState(LoadState::kIdle);
  raiseHTTPStatus();
  static_cast<void>(info()->dispatchSecurityErrorEvent(errorId, a1, a2));
  m_contentMovie = nullptr;
}

void LoaderObject::raiseLoadSecurityError(std::int32_t errorId, const char* url) {
  PlayerDudCore* core = playerCore();
  m_securityErrorRaised = true;
  raiseSecurityError(errorId, core->newStringUTF8CString(loaderUrlOf(securityContext())),
                     core->newStringUTF8CString(url != nullptr ? url : ""));
}

ScriptObject* LoaderClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  ScriptSecurityContext* context =
      prepareDisplayConstruction(ivtable, {InteractiveObject::kPlayerClassId, ContainerObject::kPlayerClassId});
  return new (allocScriptObject(ivtable, sizeof(LoaderObject))) LoaderObject(ivtable, prototype, context);
}

}  // namespace zemplar
