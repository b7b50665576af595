// api/display/loader/loader_info_object.cpp: sprax.display.LoaderInfo's natives and
// the operations its Loader drives.
#include "api/display/loader/loader_info_object.h"

#include "api/display/display_api_services.h"
#include "api/display/display_object.h"
#include "api/display/loader/loader_object.h"
#include "api/net/byte_array_object.h"
#include "api/system/application_domain_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/sampler_label.h"
#include "player/core/sandbox_door.h"
#include "player/core/script_security_context.h"
#include "player/core/script_try.h"
#include "player/core/sprax_string.h"
#include "player/core/url_resolution.h"
#include "player/display/s_object.h"
#include "player/swf/script_player.h"
#include "vm/core/domain_env.h"

namespace zemplar {

namespace {

constexpr std::uint32_t kEventDispatcherClass = 252;
constexpr std::int32_t kSwfContent = ScriptPlayer::kContentSwfOrText;
constexpr std::int32_t kCannotSetPropertyError = 3206;
constexpr std::int32_t kInvalidParameterError = 2004;
constexpr std::int32_t kDomainAccessError = 2119;

// Gives null when no script code is running, for example during a network callback. Callers must
// handle that before they use the result.
ScriptSecurityContext* infoCallerContext(PlayerDudCore* core) {
  PlayerCodeContext* code = core->currentCodeContext();
  return code != nullptr ? code->securityContext() : nullptr;
}

// Turns a null context or a null URL into an empty string, so error texts can be built without a
// null check at each call.
const char* infoUrlOf(const ScriptSecurityContext* context) {
  const char* url = context != nullptr ? context->url() : nullptr;
  return url != nullptr ? url : "";
}

String* infoUrlString(PlayerDudCore* core, const ScriptSecurityContext* context) {
  return core->newStringUTF8CString(infoUrlOf(context));
}

}  // namespace

// Finds or makes the one LoaderInfo of a movie that no Loader owns. The result is kept on the
// movie, so later calls return the same object and its listeners stay attached. Returns null if
// neither the movie nor the caller can supply a toplevel to build it in.
LoaderInfoObject* LoaderInfoObject::forRootContent(ScriptPlayer& movie, PlayerToplevel* fallback) {
  auto* info = static_cast<LoaderInfoObject*>(movie.rootLoaderInfo());
  if (info == nullptr) {
    // An older-model movie gets no toplevel of its own for this.
    PlayerToplevel* top = movie.m_isActionScript3 ? movie.ensureToplevel() : nullptr;
    // The fallback serves two cases: the older-model movie, and a movie whose ensureToplevel()
    // gave nothing.
    if (top == nullptr) top = fallback;
    if (top == nullptr) return nullptr;
    ScriptObject* made =
        top->playerCore()->constructInternal<"">(top, top->playerClass(kPlayerClassId)->toAtom());
    info = static_cast<LoaderInfoObject*>(made);
    if (info == nullptr) return nullptr;
    // Root content has no loader, so getLoader() is null on this object, and that is what sends
    // other methods down their root path. The header is marked unknown here and settled by the
    // check below.
    info->init(movie.getHandle(), nullptr, nullptr, nullptr, false);
    movie.setRootLoaderInfo(info);
  }
  // The object may be made before the movie has parsed its header. The first call after parsing
  // copies the header values; the flag then stops later calls from copying them again.
  if (!info->m_headerKnown && movie.m_headerParsed) {
    info->m_headerKnown = true;
    info->refreshFromMovie();
  }
  return info;
}

// Climbs from this object's node to the root object of a movie timeline and takes that timeline's
// player. The nearest one wins, so content loaded inside another movie reports its own info and
// not the outer movie's. An object that is not under such a root gets null.
LoaderInfoObject* DisplayObject::get_loaderInfo() {
  ScriptPlayer* movie = nullptr;
  for (SObject* at = node(); at != nullptr && movie == nullptr; at = at->parent()) {
    ScriptThread* thread = at->thread();
    if (thread != nullptr && thread->isMovieTimeline() && thread->rootObject() == at) movie = thread->m_player;
  }
  if (movie == nullptr) return nullptr;
  // A movie with a loader gets its info from that owner. Without one it is root content, and its
  // info is made on demand. The cast is unchecked, so m_loader must really point to a
  // LoadedContentOwner.
  if (movie->m_loader != nullptr) {
    auto* owner = const_cast<LoadedContentOwner*>(static_cast<const LoadedContentOwner*>(movie->m_loader));
    return static_cast<LoaderInfoObject*>(owner->loadedContentInfo());
  }
  return LoaderInfoObject::forRootContent(*movie, playerToplevel());
}

LoaderInfoObject::LoaderInfoObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype) {
  PlayerDudCore* core = playerCore();
  PlayerToplevel* top = playerToplevel();
  // This dispatcher is built once, in the constructor. Neither init nor reset replaces it, so it
  // lasts as long as the LoaderInfo itself.
  m_sharedEvents = core->constructInternal<"o">(top, top->playerClass(kEventDispatcherClass)->toAtom(),
                                                static_cast<ScriptObject*>(nullptr));
}

LoaderInfoObject::~LoaderInfoObject() {
  // The handle is reference counted and must be given back through setMovieHandle. The remaining
  // lines just drop references.
  setMovieHandle(nullptr);
  m_loader = nullptr;
  m_content = nullptr;
  m_applicationDomain = nullptr;
  m_parameters = nullptr;
  m_contentType = nullptr;
  m_sharedEvents = nullptr;
  m_uncaughtErrorEvents = nullptr;
  m_parentBridge = nullptr;
  m_childBridge = nullptr;
}

void LoaderInfoObject::setMovieHandle(ScriptPlayerHandle* handle) {
  // The new handle is retained before the old one is released. If both are the same handle with a
  // count of 1, the count goes to 2 and back to 1; in the other order it would reach 0 while still
  // needed.
  if (handle != nullptr) handle->addRef();
  if (m_handle != nullptr) m_handle->release();
  m_handle = handle;
}

// Ties the info to a movie, loader and content, and forgets bridges and error events from earlier
// use. The refresh must stay last because it finds the movie through the handle or the content,
// and an image's size through the loader.
void LoaderInfoObject::init(ScriptPlayerHandle* handle, LoaderObject* loader, DisplayObject* content,
                            ApplicationDomainObject* domain, bool headerKnown) {
  setMovieHandle(handle);
  m_loader = loader;
  m_content = content;
  m_headerKnown = headerKnown;
  m_applicationDomain = domain;
  m_uncaughtErrorEvents = nullptr;
  m_parentBridge = nullptr;
  m_childBridge = nullptr;
  m_parentBridgeOwner = nullptr;
  m_childBridgeOwner = nullptr;
  if (headerKnown) refreshFromMovie();
}

// Returns to the "nothing loaded" state, after which the header-dependent getters throw again. The
// loader, the parent bridge and the uncaught error events are kept, as they are not tied to the
// content being dropped.
void LoaderInfoObject::reset() {
  m_width = m_height = m_frameRate = 0.0;
  m_swfVersion = m_actionScriptVersion = 0;
  m_parameters = nullptr;
  m_contentType = nullptr;
  m_applicationDomain = nullptr;
  m_content = nullptr;
  // The recorded owner of this bridge is left as it was. That has no effect, since bridgeFor tests
  // for a null bridge before it looks at the owner.
  m_childBridge = nullptr;
  m_headerKnown = false;
  m_isSwf = false;
  setMovieHandle(nullptr);
}

void LoaderInfoObject::setApplicationDomain(ApplicationDomainObject* domain) { m_applicationDomain = domain; }

LoaderObject* LoaderInfoObject::getLoader() const { return static_cast<LoaderObject*>(m_loader.get()); }

// Finds the live movie, and may change this object while doing so. The handle can outlive its
// player; the first call that finds the player gone releases the handle and drops the loader.
// After that getLoader() returns null and callers take the path for content without a loader.
ScriptPlayer* LoaderInfoObject::getMovie() {
  if (m_handle != nullptr) {
    if (m_handle->player != nullptr) return m_handle->player;
    setMovieHandle(nullptr);
    if (LoaderObject* loader = getLoader()) {
      // The content has to be fetched before the loader reference is cleared. get_content later
      // falls back on this cached object.
      m_content = loader->contentObject();
      m_loader = nullptr;
    }
  }
  // With no handle the movie is looked up through the cached content's node and thread. A break
  // anywhere in that chain gives null.
  if (auto* content = static_cast<DisplayObject*>(m_content.get())) {
    SObject* node = content->node();
    ScriptThread* thread = node != nullptr ? node->thread() : nullptr;
    return thread != nullptr ? thread->m_player : nullptr;
  }
  return nullptr;
}

// Copies header facts from the movie into fields, so the getters can answer without the movie.
// With no movie, or a kind not listed, the fields keep their earlier values.
void LoaderInfoObject::refreshFromMovie() {
  ScriptPlayer* movie = getMovie();
  if (movie == nullptr) return;
  PlayerDudCore* core = playerCore();
  switch (movie->m_loadKind) {
    case ScriptPlayer::kContentUnknown:
      // The root content is fed to its movie as SWF data directly, never
      // sniffed: a movie that read its header is a SWF file.
      if (!movie->m_headerParsed) break;
      [[fallthrough]];
    case kSwfContent:
      m_contentType = core->internConstantString("application/x-pendrakis-sprax");
      m_isSwf = true;
      // A non-zero m_version takes precedence, and swfVersion() is asked just when it is 0.
      m_swfVersion = std::uint32_t(movie->m_version != 0 ? movie->m_version : movie->swfVersion());
      // Bit 0x8 of the file attributes decides the script version: 0x09 has it set and gives 3,
      // while 0x01 does not and gives 2.
      m_actionScriptVersion = (movie->m_fileAttributes & 0x8) != 0 ? 3 : 2;
      // The frame rectangle is in twips, 20 to the pixel, so an xmax of 11000 gives a width of
      // 550.
      m_width = double(movie->m_frameRect.xmax / 20);
      m_height = double(movie->m_frameRect.ymax / 20);
      m_frameRate = movie->m_frameRate;
      break;
    case ScriptPlayer::kContentJpeg:
    case ScriptPlayer::kContentPng:
    case ScriptPlayer::kContentGif: {
      // An image has no header values of its own here; its size is that of the display object the
      // loader made. Without a loader the type and size are left alone.
      LoaderObject* loader = getLoader();
      if (loader == nullptr) break;
      m_content = loader->contentObject();
      // The content may still be null at this point. The size is then left as it was, but the
      // content type below is set all the same.
      if (auto* content = static_cast<DisplayObject*>(m_content.get())) {
        m_width = content->get_width();
        m_height = content->get_height();
      }
      const char* type = movie->m_loadKind == ScriptPlayer::kContentJpeg  ? "image/jpeg"
                         : movie->m_loadKind == ScriptPlayer::kContentPng ? "image/png"
                                                                          : "image/gif";
      m_contentType = core->internConstantString(type);
      m_isSwf = false;
      break;
    }
    default:
      break;
  }
}

void LoaderInfoObject::dispatchInit() {
  // Set before the event goes out, so that an "init" listener can read width, height and similar
  // values without the not-loaded error. It is set even if there is no handle and so no event.
  m_headerKnown = true;
  if (m_handle == nullptr) return;
  refreshFromMovie();
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("init"), false, false));
}

void LoaderInfoObject::setLoadedContent(ScriptObject* content) {
  if (LoaderObject* loader = getLoader()) loader->placeContent(static_cast<DisplayObject*>(content));
}

// Called when loaded content can move on. A loader takes over through its own loadInit; without
// one this is root content and "init" is raised here.
void LoaderInfoObject::advanceLoadedContent() {
  if (LoaderObject* loader = getLoader()) {
    loader->loadInit();
    return;
  }
  raiseRootInit();
}

// Raises "init" once for root content. The comparison with rootLoaderInfo() stops an info that is
// no longer the movie's current one from sending events.
void LoaderInfoObject::raiseRootInit() {
  ScriptPlayer* movie = getMovie();
  if (movie == nullptr || m_rootInitRaised || movie->rootLoaderInfo() != this) return;
  // Set before dispatching, so a listener that leads back here cannot raise "init" a second time.
  m_rootInitRaised = true;
  // Listeners run inside this call and may change which movie this info stands for. That is why
  // the movie and its root info are tested again before completion is raised.
  dispatchInit();
  // Data that completed before the first frame was ready completes now.
  if (movie == getMovie() && movie->rootLoaderInfo() == this && movie->m_loadNotified) rootDataComplete();
}

void LoaderInfoObject::dispatchRootProgress() {
  ScriptPlayer* movie = getMovie();
  // The complete flag is set by failure as well as by success, so no progress event follows either
  // outcome.
  if (movie == nullptr || movie->rootLoaderInfo() != this || m_rootCompleteRaised) return;
  const SamplerLabelScope label(playerCore(), "[progressEvent]");
  static_cast<void>(dispatchProgressEvent(playerCore()->internConstantString("progress"), false, false,
                                          get_bytesLoaded(), get_bytesTotal()));
}

void LoaderInfoObject::rootDataFailed(std::int32_t errorId) {
  ScriptPlayer* movie = getMovie();
  // Unlike rootDataComplete, this does not wait for "init", since a load can fail before the first
  // frame is ready.
  if (movie == nullptr || movie->rootLoaderInfo() != this || m_rootCompleteRaised) return;
  // The load is over: no "complete" may follow the error.
  m_rootCompleteRaised = true;
  // The end of the data comes from the network with no script running, so
  // the text names the content's own URL rather than one seen by a caller.
  String* url = movie->m_securityContext != nullptr ? infoUrlString(playerCore(), movie->m_securityContext) : nullptr;
  static_cast<void>(dispatchIOErrorEvent(playerCore()->internConstantString("ioError"), false, false, errorId, url));
}

// Raises "complete" once, and not before "init". If the data ends first, this returns without
// doing anything; raiseRootInit later sees m_loadNotified and calls it again, so listeners get
// "init" and then "complete".
void LoaderInfoObject::rootDataComplete() {
  ScriptPlayer* movie = getMovie();
  if (movie == nullptr || movie->rootLoaderInfo() != this || !m_rootInitRaised || m_rootCompleteRaised) return;
  // Set before the dispatch, which makes a nested call from a listener return at the check above.
  m_rootCompleteRaised = true;
  static_cast<void>(dispatchSimpleEvent(playerCore()->internConstantString("complete"), false, false));
  playerCore()->allCompleteEvent(this);
}

ScriptObject* LoaderInfoObject::contentLoader() { return getLoader(); }

// Prefers the context of the loaded content and uses the loader's when there is no content yet.
// The result is null if neither exists.
ScriptSecurityContext* LoaderInfoObject::relayContext() {
  ScriptSecurityContext *parent = nullptr, *child = nullptr;
  contexts(parent, child);
  return child != nullptr ? child : parent;
}

// Guards getters whose values come from the header. For a loaded PNG, get_width passes with
// requireSwf false, while get_frameRate asks for true and throws kNotSwfError. The header test
// comes first, so content still loading is reported as not loaded and not as the wrong type.
void LoaderInfoObject::requireHeader(bool requireSwf) {
  PlayerToplevel* top = playerToplevel();
  if (!m_headerKnown) playerCore()->throwPlayerError(top->errorClass(), kNotLoadedError);
  if (requireSwf && !m_isSwf) playerCore()->throwPlayerError(top->errorClass(), kNotSwfError);
}

// Fills in the two sides of the load: parent is the loader's context and child is that of its
// content, or null before there is any. Many getters below base their access decisions on this
// pair.
void LoaderInfoObject::contexts(ScriptSecurityContext*& parent, ScriptSecurityContext*& child) {
  if (LoaderObject* loader = getLoader()) {
    parent = loader->securityContext();
    auto* content = static_cast<DisplayObject*>(loader->contentObject());
    child = content != nullptr ? content->securityContext() : nullptr;
    return;
  }
  // Without a loader both sides are the calling code's context. Checks between parent and child
  // then compare a context with itself, and both are null when no script is running.
  parent = child = infoCallerContext(playerCore());
}

// Returns if the caller may use the owner's content and throws otherwise. Both contexts must be
// non-null, which get_loader and get_content test first. An access code of 1 means granted; any
// other code is passed on to choose the error.
void LoaderInfoObject::checkContentAccess(ScriptSecurityContext* caller, ScriptSecurityContext* owner,
                                          const char* member) {
  if (caller == owner) return;
  const std::int32_t code = caller->contentAccessCode(owner);
  if (code != 1) playerToplevel()->throwURLAccessError(code, member, infoUrlOf(caller), infoUrlOf(owner));
}

String* LoaderInfoObject::get_loaderURL() {
  ScriptSecurityContext *parent = nullptr, *child = nullptr;
  contexts(parent, child);
  // A missing context or URL gives null here, not the empty string that infoUrlOf would supply.
  return parent != nullptr && parent->url() != nullptr ? infoUrlString(playerCore(), parent) : nullptr;
}

bool LoaderInfoObject::get_isURLInaccessible() {
  ScriptSecurityContext* caller = infoCallerContext(playerCore());
  ScriptSecurityContext *parent = nullptr, *child = nullptr;
  contexts(parent, child);
  ScriptPlayer* movie = getMovie();
  // With no movie, caller or content there is nothing to judge access by, so the answer is
  // "inaccessible".
  if (movie == nullptr || caller == nullptr || child == nullptr) return true;
  // The content itself and callers with access code 1 see the full URL even when the movie asks
  // for it to be hidden. For anyone else m_urlHidden decides.
  if (caller == child || caller->contentAccessCode(child) == 1) return false;
  return movie->m_urlHidden;
}

// Gives the full URL when the caller may see it, otherwise just the server root of that URL. If no
// server root can be worked out the result is an empty string, and with no content yet it is null.
String* LoaderInfoObject::get_url() {
  ScriptSecurityContext *parent = nullptr, *child = nullptr;
  contexts(parent, child);
  if (child == nullptr) return nullptr;
  if (!get_isURLInaccessible()) return infoUrlString(playerCore(), child);
  UrlResolution full, root;
  full.resolve(infoUrlOf(child), nullptr, false);
  if (!full.getServerRootURL(root) || root.m_url.text() == nullptr) return playerCore()->internConstantString("");
  return playerCore()->newStringUTF8CString(root.m_url.text());
}

// The movie's progress counts (see ScriptPlayer::progressCounts).
std::uint32_t LoaderInfoObject::get_bytesLoaded() {
  ScriptPlayer* movie = getMovie();
  if (movie == nullptr) return 0;
  // progressCounts fills both numbers at once, so this getter and get_bytesTotal make the same
  // call and each keeps one of them.
  std::int32_t loaded = 0, total = 0;
  movie->progressCounts(loaded, total);
  return std::uint32_t(loaded);
}

std::uint32_t LoaderInfoObject::get_bytesTotal() {
  ScriptPlayer* movie = getMovie();
  if (movie == nullptr) return 0;
  std::int32_t loaded = 0, total = 0;
  movie->progressCounts(loaded, total);
  return std::uint32_t(total);
}

ApplicationDomainObject* LoaderInfoObject::get_applicationDomain() {
  auto* domain = static_cast<ApplicationDomainObject*>(m_applicationDomain.get());
  PlayerDudCore* core = playerCore();
  ScriptSecurityContext* caller = infoCallerContext(core);
  // Null is returned, without an error, when there is no domain yet, no calling script or no owner
  // to check against. The security error below is for a known owner that the caller may not
  // access.
  if (domain == nullptr || caller == nullptr || domain->ownerContext() == nullptr) return nullptr;
  if (!caller->canAccess(domain->ownerContext(), true))
    core->throwPlayerError(playerToplevel()->securityErrorClass(), kDomainAccessError, infoUrlString(core, caller),
                           infoUrlString(core, domain->ownerContext()));
  return domain;
}

// This and the next four getters return fields stored by refreshFromMovie, not live values. They
// keep working after the movie has gone, until reset clears the header flag.
std::uint32_t LoaderInfoObject::get_swfVersion() {
  requireHeader(true);
  return m_swfVersion;
}

std::uint32_t LoaderInfoObject::get_actionScriptVersion() {
  requireHeader(true);
  return m_actionScriptVersion;
}

double LoaderInfoObject::get_frameRate() {
  requireHeader(true);
  return m_frameRate;
}

std::int32_t LoaderInfoObject::get_width() {
  requireHeader(false);
  // The stored size is a double and the conversion drops the fraction, so an image 100.75 wide
  // reports 100.
  return std::int32_t(m_width);
}

std::int32_t LoaderInfoObject::get_height() {
  requireHeader(false);
  return std::int32_t(m_height);
}

bool LoaderInfoObject::get_sameDomain() {
  requireHeader(false);
  ScriptSecurityContext *parent = nullptr, *child = nullptr;
  contexts(parent, child);
  // A missing side counts as a different domain, so the answer is false until there is content.
  return parent != nullptr && child != nullptr && parent->domainRecord() == child->domainRecord();
}

bool LoaderInfoObject::get_childAllowsParent() {
  requireHeader(false);
  ScriptSecurityContext *parent = nullptr, *child = nullptr;
  contexts(parent, child);
  if (parent == nullptr || child == nullptr) return false;
  // Asks whether the parent may reach the child. get_parentAllowsChild asks the reverse, and does
  // so with canAccess instead of an access code.
  return parent == child || parent->contentAccessCode(child) == 1;
}

bool LoaderInfoObject::get_parentAllowsChild() {
  requireHeader(false);
  ScriptSecurityContext *parent = nullptr, *child = nullptr;
  contexts(parent, child);
  return parent != nullptr && child != nullptr && child->canAccess(parent, true);
}

LoaderObject* LoaderInfoObject::get_loader() {
  PlayerDudCore* core = playerCore();
  ScriptSecurityContext* caller = infoCallerContext(core);
  // Callers of SWF version 9 or lower get the not-loaded error before the header is known. For
  // version 10 and up the check is skipped, so they can read the loader while loading is still
  // under way.
  if (caller != nullptr && caller->swfVersion() <= 9) requireHeader(false);
  ScriptSecurityContext *parent = nullptr, *child = nullptr;
  contexts(parent, child);
  if (caller == nullptr || parent == nullptr) return nullptr;
  // Access is checked against the loader's side, as the Loader belongs to the parent. get_content
  // checks the child's side instead.
  checkContentAccess(caller, parent, "LoaderInfo.loader");
  return getLoader();
}

DisplayObject* LoaderInfoObject::get_content() {
  PlayerDudCore* core = playerCore();
  ScriptSecurityContext* caller = infoCallerContext(core);
  if (caller != nullptr && caller->swfVersion() <= 9) requireHeader(false);
  ScriptSecurityContext *parent = nullptr, *child = nullptr;
  contexts(parent, child);
  // For a newer caller, content that does not exist yet shows up as null here and not as an error.
  if (caller == nullptr || child == nullptr) return nullptr;
  checkContentAccess(caller, child, "LoaderInfo.content");
  if (LoaderObject* loader = getLoader()) return static_cast<DisplayObject*>(loader->contentObject());
  // Reached by content without a loader. The movie's current root object is used when there is
  // one.
  ScriptPlayer* movie = getMovie();
  DisplayObject* root = movie != nullptr ? DisplayObject::of(movie->rootObject()) : nullptr;
  // The content cached when its movie went.
  return root != nullptr ? root : static_cast<DisplayObject*>(m_content.get());
}

// Builds a new ByteArray on each call, holding the bytes received so far. During a load it is
// therefore a partial file, and before any data it is empty.
ByteArrayObject* LoaderInfoObject::get_bytes() {
  ScriptPlayer* movie = getMovie();
  if (movie == nullptr) return nullptr;
  PlayerToplevel* top = playerToplevel();
  auto* bytes = static_cast<ByteArrayObject*>(
      playerCore()->constructInternal<"">(top, top->playerClass(ByteArrayObject::kPlayerClassId)->toAtom()));
  const std::uint8_t* data = movie->buffer();
  if (data != nullptr && movie->m_bytesLoaded > 0)
    bytes->file().append(data, std::uint32_t(movie->m_bytesLoaded));
  // The position is set to 0 after the append so that script starts reading at the first byte.
  bytes->file().setPosition(0);
  return bytes;
}

// Checks a bridge value before it is stored. Null is allowed and clears the bridge; undefined,
// numbers, strings and other non-objects throw. This is what lets bridgeFor treat a non-null
// bridge as an object pointer.
Atom LoaderInfoObject::storedBridge(Atom door) {
  if (door == atom::kNullObject) return atom::kNullObject;
  if (!atom::isNonNull(door, AtomKind::Object))
    playerCore()->throwPlayerError(playerToplevel()->argumentErrorClass(), kInvalidParameterError);
  return door;
}

// The owner gets the object itself; any other code a door to it made for
// the calling code's toplevel (no object of the other sandbox crosses).
Atom LoaderInfoObject::bridgeFor(Atom bridge, ScriptSecurityContext* owner) {
  if (bridge == atom::kNullObject) return atom::kNullObject;
  PlayerDudCore* core = playerCore();
  PlayerCodeContext* code = core->currentCodeContext();
  if (code != nullptr && code->securityContext() == owner) return bridge;
  DomainEnv* env = code != nullptr ? code->domainEnv() : nullptr;
  Toplevel* callerToplevel = env != nullptr ? env->toplevel() : nullptr;
  // The door is made in the calling code's toplevel. If no script is running, or its environment
  // has none, this object's own toplevel is used.
  auto* receiver = static_cast<PlayerToplevel*>(callerToplevel != nullptr ? callerToplevel : toplevel());
  return DoorObject::create(receiver, atom::pointer<ScriptObject>(bridge))->toAtom();
}

Atom LoaderInfoObject::get_parentSandboxBridge() {
  return bridgeFor(m_parentBridge != nullptr ? m_parentBridge->toAtom() : atom::kNullObject, m_parentBridgeOwner);
}

Atom LoaderInfoObject::get_childSandboxBridge() {
  return bridgeFor(m_childBridge != nullptr ? m_childBridge->toAtom() : atom::kNullObject, m_childBridgeOwner);
}

void LoaderInfoObject::set_parentSandboxBridge(Atom door) {
  PlayerDudCore* core = playerCore();
  ScriptSecurityContext* caller = infoCallerContext(core);
  LoaderObject* loader = getLoader();
  // The parent bridge is guarded by the loader's context. An info without a loader has no owner to
  // check against, so setting the bridge there throws.
  ScriptSecurityContext* owner = loader != nullptr ? loader->securityContext() : nullptr;
  if (caller == nullptr || owner == nullptr || !caller->canAccess(owner, true))
    core->throwPlayerError(playerToplevel()->securityErrorClass(), kCannotSetPropertyError, infoUrlString(core, caller),
                           core->newConstantStringLatin1("parentSandboxBridge"));
  // The value is checked before any field is written, so a refused value leaves the earlier bridge
  // and its owner in place.
  const Atom value = storedBridge(door);
  m_parentBridge = value == atom::kNullObject ? nullptr : atom::pointer<ScriptObject>(value);
  // The code that set the bridge becomes its owner, and bridgeFor hands the object itself to that
  // context and a door to others.
  m_parentBridgeOwner = caller;
}

void LoaderInfoObject::set_childSandboxBridge(Atom door) {
  PlayerDudCore* core = playerCore();
  ScriptSecurityContext* caller = infoCallerContext(core);
  auto contextOf = [](ScriptObject* o) {
    return o != nullptr ? static_cast<DisplayObject*>(o)->securityContext() : nullptr;
  };
  // The content is looked at in two places: the object cached here and the one the loader holds
  // now. Either can be null, and access to one of them is enough.
  ScriptSecurityContext* cached = contextOf(m_content);
  LoaderObject* loader = getLoader();
  ScriptSecurityContext* current = loader != nullptr ? contextOf(loader->contentObject()) : nullptr;
  const bool allowed = caller != nullptr && ((cached != nullptr && caller->canAccess(cached, true)) ||
                                             (current != nullptr && caller->canAccess(current, true)));
  if (!allowed)
    core->throwPlayerError(playerToplevel()->securityErrorClass(), kCannotSetPropertyError, infoUrlString(core, caller),
                           core->newConstantStringLatin1("childSandboxBridge"));
  const Atom value = storedBridge(door);
  m_childBridge = value == atom::kNullObject ? nullptr : atom::pointer<ScriptObject>(value);
  m_childBridgeOwner = caller;
}

// Refreshes the stored parameters while the movie is alive and returns the last ones once it has
// gone. Undefined means none are known, which get_parameters turns into an empty object.
Atom LoaderInfoObject::_getArgs() {
  if (ScriptPlayer* movie = getMovie()) m_parameters = movie->getParameters();
  return m_parameters != nullptr ? m_parameters->toAtom() : atom::kUndefined;
}

// Script may not construct a LoaderInfo (ArgumentError 2012); the check runs
// before the object is built, so a refusal leaves nothing half-made.
ScriptObject* LoaderInfoClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  playerCore()->checkInstantiable(toplevel(), traits());
  return new (allocScriptObject(ivtable, sizeof(LoaderInfoObject))) LoaderInfoObject(ivtable, prototype);
}

LoaderInfoObject* LoaderInfoClass::getLoaderInfoByDefinition(Atom object) {
  PlayerDudCore* core = playerCore();
  // Works just when a debugger is attached. This test precedes the argument check, so without a
  // debugger even a bad argument gives null and no error.
  if (core->debugger() == nullptr) return nullptr;
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  if (!atom::isNonNull(object, AtomKind::Object))
    core->throwPlayerError(top->argumentErrorClass(), 1508, core->newConstantStringLatin1("object"));
  auto* objectToplevel = static_cast<PlayerToplevel*>(atom::pointer<ScriptObject>(object)->toplevel());
  PlayerCodeContext* code = core->currentCodeContext();
  ScriptSecurityContext* caller = code != nullptr ? code->securityContext() : nullptr;
  // The caller must run in the local trusted sandbox. The object's own code context is looked up
  // merely to name its URL in the error.
  if (caller == nullptr || caller->sandboxType() != ScriptSecurityContext::kLocalTrusted) {
    PlayerCodeContext* owner = objectToplevel != nullptr ? objectToplevel->ownCodeContext() : nullptr;
    core->throwPlayerError(top->securityErrorClass(), kDomainAccessError, infoUrlString(core, caller),
                           infoUrlString(core, owner != nullptr ? owner->securityContext() : nullptr));
  }
  ScriptMovie* owner = objectToplevel != nullptr ? objectToplevel->getOwnerScriptPlayer() : nullptr;
  auto* movie = dynamic_cast<ScriptPlayer*>(owner);
  // Content without a loader gives null here, whereas DisplayObject::get_loaderInfo would make a
  // root info for it.
  if (movie == nullptr || movie->m_loader == nullptr) return nullptr;
  auto* loader = const_cast<LoadedContentOwner*>(static_cast<const LoadedContentOwner*>(movie->m_loader));
  return static_cast<LoaderInfoObject*>(loader->loadedContentInfo());
}

// The display API's hooks for the root content's loader info, defined here
// because only this library knows the LoaderInfo type.

void DisplayApiServices::rootContentProgress(const void* object) {
  // The pointer arrives as const void*, so it must have been a ScriptObject pointer when it was
  // passed in. The dynamic cast then filters out objects that are not display objects.
  auto* display = dynamic_cast<DisplayObject*>(const_cast<ScriptObject*>(static_cast<const ScriptObject*>(object)));
  if (display == nullptr) return;
  // The lookup runs inside tryScript together with the dispatch, because get_loaderInfo may
  // construct the info and that can throw too. An exception goes to the uncaught handler and does
  // not reach the loading code.
  static_cast<void>(tryScript(
      m_core, [&] { if (LoaderInfoObject* info = display->get_loaderInfo()) info->dispatchRootProgress(); },
      [&](Exception* e) { m_core->handleUncaughtException(e, nullptr, display->playerToplevel()); }));
}

void DisplayApiServices::rootContentComplete(ScriptPlayer& movie) {
  // Uses the info that already exists and does not create one. Without it there is no object on
  // which script could have registered a listener, so there is nobody to tell.
  auto* info = dynamic_cast<LoaderInfoObject*>(movie.rootLoaderInfo());
  if (info == nullptr) return;
  static_cast<void>(tryScript(
      m_core, [&] { info->rootDataComplete(); },
      [&](Exception* e) { m_core->handleUncaughtException(e, nullptr, info->playerToplevel()); }));
}

void DisplayApiServices::rootContentIoError(ScriptPlayer& movie, std::int32_t errorId) {
  // As with completion, a movie whose info was never made is skipped. The "once" and "current
  // info" checks are left to rootDataFailed.
  auto* info = dynamic_cast<LoaderInfoObject*>(movie.rootLoaderInfo());
  if (info == nullptr) return;
  static_cast<void>(tryScript(
      m_core, [&] { info->rootDataFailed(errorId); },
      [&](Exception* e) { m_core->handleUncaughtException(e, nullptr, info->playerToplevel()); }));
}

ScriptObject* DisplayApiServices::loaderInfoOf(ScriptObject* displayObject) {
  // The dynamic cast gives null for a null pointer as well as for an object of another type, so
  // both cases return null.
  auto* display = dynamic_cast<DisplayObject*>(displayObject);
  return display != nullptr ? display->get_loaderInfo() : nullptr;
}

}  // namespace zemplar
