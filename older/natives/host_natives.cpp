// older/natives/host_natives.cpp
#include "older/natives/host_natives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "older/natives/clip_conversions.h"
#include "older/natives/clip_points.h"
#include "older/natives/drawing_natives.h"
#include "older/natives/movie_clip_natives.h"
#include "older/natives/native_arguments.h"
#include "older/object/script_object.h"
#include "gc/arm_numeric.h"
#include "platform/host/platform_utilities.h"
#include "player/core/core_player.h"
#include "player/core/core_globals.h"
#include "player/core/player_view.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/display/video_drawing.h"
#include "render/bitmap/sbitmap_core.h"
#include "player/swf/asset_cache.h"
#include "player/swf/audio_source.h"
#include "player/swf/player_movies.h"
#include "player/swf/s_character.h"
#include "player/swf/script_thread.h"

namespace {

// Dispatches script calls on video and button objects, and a few host requests, by method index.
// For the two object classes, index 0 under "new" stamps the native kind that later calls check
// before they touch the receiver. Calls that fail a check return early and mostly leave the result
// untouched. Argument conversions may run script that changes the display tree, so setters look up
// the display object after converting. URL requests are the exception to direct answers: theirs
// arrives later through a callback.
constexpr std::uint8_t kKindButton = 3;
constexpr std::uint8_t kKindVideo = 17;
// The flag byte of a video character: smoothing, then the deblocking level.
constexpr std::uint8_t kVideoSmoothing = 0x01;
// The level sits in bits 1 to 3, so it ranges from 0 to 7; level 5 is stored as 0x0A.
constexpr std::uint8_t kVideoDeblockingMask = 0x0E;
constexpr std::int32_t kClipboardRefusal = 101;
constexpr std::int32_t kClipboardLogKind = 3;

// The receiver's display object, read again after every conversion.
SObject* receiverObject(const NativeCallInfo& call) {
  ScriptThread* thread = call.thisObject != nullptr ? call.thisObject->getThread() : nullptr;
  return thread != nullptr ? thread->rootObject() : nullptr;
}

// The call handed on to another dispatcher under another index; its
// result comes back.
void forward(NativeCallInfo& call, void (*dispatcher)(NativeCallInfo&), std::int32_t index) {
  NativeCallInfo other = call;
  other.methodIndex = index;
  // Cleared first, so a dispatcher that sets nothing hands back a fresh atom and not whatever the
  // caller's result held.
  other.result = ScriptAtom();
  dispatcher(other);
  call.result = other.result;
}

// Points into the character's own data, so a write through it changes the character itself. Null
// when the object has no character or one of another type, which callers must check.
VideoCharacterData* videoData(SObject* object) {
  SCharacter* character = object != nullptr ? object->m_character : nullptr;
  if (character == nullptr || character->type != kCharVideo) return nullptr;
  return &character->typeData.video;
}

// Reads or writes the tab index through the display object. An object without an index leaves the
// getter's result untouched, so script can tell "none" from 0.
void buttonTabIndex(CorePlayer& player, NativeCallInfo& call, bool set) {
  if (!set) {
    SObject* object = receiverObject(call);
    if (object == nullptr) return;
    const std::int32_t index = object->extra().tabIndex;
    if (index != SObjectExtra::kNoTabIndex) call.result.setDouble(index, player);
    return;
  }
  if (call.argc < 1) return;
  const std::uint32_t kind = call.argv[0].unwrapped().kind();
  // Undefined and null keep this marker and so remove the index, while an argument that converts
  // to NaN sets index 0.
  std::int32_t index = SObjectExtra::kNoTabIndex;
  if (kind != ScriptAtom::kUndefined && kind != ScriptAtom::kNull) {
    const double number = clipNumberArgument(player, call.argv[0]);
    index = std::isnan(number) ? 0 : vmpi::armToInt32(number);
  }
  // Looked up only after the conversion, which may have run script that removed the button.
  if (SObject* object = receiverObject(call)) object->setTabIndex(index);
}

// The resolve request's answer goes to the asking object, when it still
// lives, as code of its own security context.
struct ResolveRequest {
  CorePlayer* player;
  // A hold and not a plain pointer: the answer may come after the object has died, and resolve()
  // then gives null.
  ScriptObjectHold asker;
  std::string url;
};

// Runs as the callback of the access decision. It broadcasts one of two messages to the asker,
// with the requested URL as the single argument.
void reportURLResolve(const std::shared_ptr<ResolveRequest>& request, bool allowed) {
  ScriptObjectBase* object = request->asker.resolve();
  if (object == nullptr) return;
  CorePlayer& player = *request->player;
  // Must stay in scope until the broadcast returns, so that the handlers run under the asker's
  // security context.
  CurrentSecurityContextScope scope(player, object);
  ScriptAtom url;
  url.setString(player, request->url.c_str(), player.getSwfVersion());
  static_cast<void>(
      player.broadcastMessageByName(object, allowed ? "onResolveSuccess" : "onResolveFailure", &url, 1, false));
}

}  // namespace

namespace {

// A video source object (kind 16 whose source has pictures) replaces the
// attached source (the same one again changes nothing); another object
// changes nothing; a value that is no object detaches the attached source.
void attachVideoSource(NativeCallInfo& call, CorePlayer& player, ScriptThread& timeline) {
  if (call.argc < 1) return;
  if (ScriptObjectBase* object = call.argv[0].unwrapped().object()) {
    if (object->m_nativeKind != ScriptObjectBase::kKindAudioSource || object->nativeData() == nullptr) return;
    VideoSource* source = static_cast<AudioSource*>(object->nativeData())->videoSource();
    // Stopping here for the same source avoids a needless detach and attach of a running video.
    if (source == nullptr || source == timeline.m_videoSource) return;
    // The old source lets go of the timeline before the pointer is replaced; afterwards nothing
    // here would still lead to it.
    if (VideoSource* previous = timeline.m_videoSource) previous->detachVideo(&timeline);
    timeline.m_videoSource = source;
    timeline.m_flags |= ScriptThread::kVideoSourceAttached;
    // The source also receives the address of the timeline's pointer, which already holds the new
    // source at this point. The last argument is true from SWF 8 on.
    source->attachVideo(&timeline, &timeline.m_videoSource, player.getSwfVersion() >= 8);
    return;
  }
  if (VideoSource* previous = timeline.m_videoSource) {
    previous->detachVideo(&timeline);
    timeline.m_videoSource = nullptr;
  }
}

}  // namespace

// Serves the video object's constructor, its attach and clear methods, and its properties from
// index 32 up. A receiver without a thread is turned away even for construction.
void videoNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  ScriptObjectBase* self = call.thisObject;
  if (player == nullptr || self == nullptr || self->getThread() == nullptr) return;
  const std::int32_t index = call.methodIndex;
  if (index == 0) {
    if (call.isConstruct == 0) return;
    self->m_nativeKind = kKindVideo;
    if (ScriptObject* object = older_natives::modelObject(self))
      object->addNativeProperties("width\0height\0smoothing\0deblocking\0", &videoNative, 32);
    return;
  }
  if (self->m_nativeKind != kKindVideo) return;
  if (index == 1) return attachVideoSource(call, *player, *self->getThread());
  if (index == 2) {
    if (SObject* object = receiverObject(call)) clearVideoFrame(*object);
    return;
  }
  if (index < 32 || index > 39) return;
  SObject* object = receiverObject(call);
  if (object == nullptr) return;
  if (index == 32 || index == 34) {
    // The size of the video shown: its frame bitmap's, 0 before one.
    const SBitmapCore* frame = object->extra().videoFrameBitmap;
    const std::int32_t size = frame == nullptr ? 0 : index == 32 ? frame->m_width : frame->m_height;
    return call.result.setDouble(size, *player);
  }
  // The size needs only the display object, but the flags live in the video character, so the
  // remaining properties stop here without one.
  if (videoData(object) == nullptr) return;
  switch (index) {
    case 36:
      return call.result.setBoolean((videoData(object)->flags & kVideoSmoothing) != 0);
    case 37: {
      // Only switching smoothing off is taken.
      if (call.argc < 1 || player->toBoolean(call.argv[0])) return;
      // The character is fetched again because reading the argument may have changed what the
      // receiver shows.
      if (VideoCharacterData* video = videoData(receiverObject(call))) video->flags &= ~kVideoSmoothing;
      return;
    }
    case 38:
      // Flags of 0x0B mask to 0x0A and shift to level 5; the smoothing bit drops out.
      return call.result.setDouble((videoData(object)->flags & kVideoDeblockingMask) >> 1, *player);
    case 39: {
      if (call.argc < 1) return;
      const double number = clipNumberArgument(*player, call.argv[0]);
      std::int32_t level = std::isnan(number) ? 0 : vmpi::armToInt32(number);
      // Out-of-range levels are clamped so that the shift below cannot spill past the mask: -3
      // becomes 0 and 12 becomes 7.
      level = level < 0 ? 0 : level > 7 ? 7 : level;
      // Only the level bits are replaced. With smoothing on, flags 0x01 and level 5 give 0x0B.
      if (VideoCharacterData* video = videoData(receiverObject(call)))
        video->flags = std::uint8_t((video->flags & ~kVideoDeblockingMask) | (level << 1));
      return;
    }
    default:
      return;
  }
}

// Handles construction, tab index and depth itself and forwards the properties shared with clips
// to the clip dispatchers. In each forwarded pair the even index is the lower target index and the
// odd one the next.
void buttonNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  ScriptObjectBase* self = call.thisObject;
  if (player == nullptr || self == nullptr) return;
  const std::int32_t index = call.methodIndex;
  if (index == 0) {
    if (call.isConstruct == 0) return;
    self->m_nativeKind = kKindButton;
    if (ScriptObject* object = older_natives::modelObject(self))
      object->addNativeProperties("tabIndex\0", &buttonNative, 1);
    return;
  }
  if (self->m_nativeKind != kKindButton) return;
  SObject* object = receiverObject(call);
  if (object == nullptr) return;
  switch (index) {
    case 1:
    case 2:
      return buttonTabIndex(*player, call, index == 2);
    case 3:
      // Stored depths carry an offset; taking it away gives script the depth in its own numbering.
      return call.result.setDouble(object->m_depth - double(kScriptDepthOffset), *player);
    case 4:
    case 5:
      // The grid is for content of SWF 8 and later only.
      if (object->swfVersion() < 8) return;
      return forward(call, &drawingNatives, index == 4 ? 12 : 13);
    case 6:
    case 7:
      return forward(call, &movieClipNatives, index == 6 ? 417 : 418);
    case 8:
    case 9:
      return forward(call, &movieClipNatives, index == 8 ? 401 : 402);
    case 10:
    case 11:
      return forward(call, &movieClipNatives, index == 10 ? 500 : 501);
    default:
      return;
  }
}

// Asks the player whether the receiver's content may reach a URL and returns at once with no
// result. The answer comes through reportURLResolve.
void urlResolveNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  ScriptObjectBase* self = call.thisObject;
  if (player == nullptr || self == nullptr || call.methodIndex != 0 || call.argc < 1) return;
  const std::uint32_t kind = call.argv[0].unwrapped().kind();
  // Other kinds are refused and not converted, so a number or an object starts no request.
  if (kind != ScriptAtom::kString && kind != ScriptAtom::kInternedString) return;
  std::string url;
  {
    ArgumentText text(*player, call.argv[0]);
    if (text.get() == nullptr) return;
    // Copied because the argument's text lives only to the end of this block, while the URL is
    // needed until the answer.
    url = text.get();
  }
  ScriptSecurityContext* context = self->getSecurityContext();
  if (context == nullptr) return;
  // Shared with the callback, which keeps the request data alive after this call has returned.
  auto pending = std::make_shared<ResolveRequest>();
  pending->player = player;
  pending->asker.reset(self);
  pending->url = url;
  auto request = std::make_unique<SecurityCallbackData>(
      player, context, [pending](bool allowed) { reportURLResolve(pending, allowed); });
  // A missing URL becomes empty text, since a std::string must not be assigned a null pointer.
  request->m_sourceURL = context->url() != nullptr ? context->url() : "";
  request->m_targetURL = url;
  request->m_effectiveURL = context->effectiveURL() != nullptr ? context->effectiveURL() : "";
  request->m_kind = 1;
  player->decideURLAccess(std::move(request));
}

// Takes exactly one argument, and checks permission before converting it, so a refused call never
// runs the argument's own conversion code.
void clipboardNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr || call.methodIndex != 0 || call.argc != 1) return;
  ScriptSecurityContext* context = player->m_currentSecurityContext;
  const bool trusted = context != nullptr && context->isPrivilegedOrApplication();
  const bool userAction = player->m_userEventInProgress || player->m_contextMenuEventInProgress;
  // The globals' waiver of the user-interaction rule is the one the
  // player's privileged requests follow.
  const bool waived = player->m_globals != nullptr && player->m_globals->m_privilegedRequests;
  // One of the three grounds is enough: privileged or application content, a user or context menu
  // event in progress, or the player-wide waiver. Refusals are logged and leave the result
  // undefined.
  if (!trusted && !userAction && !waived) {
    player->logSecurityMessage(kClipboardLogKind, kClipboardRefusal);
    return;
  }
  ArgumentText text(*player, call.argv[0]);
  if (text.get() != nullptr) static_cast<void>(passThroughString(text.get()));
}

namespace {
// Code running without a security context counts as not exact-domain.
bool exactDomainCaller(CorePlayer& player) {
  ScriptSecurityContext* context = player.m_currentSecurityContext;
  return context != nullptr && context->isExactDomainFlagSet();
}
}  // namespace

// Content with the exact-domain flag gets false for index 101; any other caller or index gets
// undefined.
void hostQueryNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr || call.methodIndex != 101 || !exactDomainCaller(*player)) return;
  // The platform player never reports the host page's URL here.
  call.result.setBoolean(0);
}

// Index 206 trims the cache to its limit and sets no result; index 207 reports the cache's total.
// Callers without the exact-domain flag are ignored.
void exactDomainCommandNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr || !exactDomainCaller(*player)) return;
  if (call.methodIndex != 206 && call.methodIndex != 207) return;
  // The cross-domain component cache is the movies' cache of signed
  // libraries; a player without movies has none and uses no disk.
  auto* movies = dynamic_cast<CorePlayerMovies*>(player->movies());
  if (movies == nullptr) {
    // With no cache the total is still a number, 0, while the trim simply has nothing to do.
    if (call.methodIndex == 207) call.result.setDouble(0, *player);
    return;
  }
  AssetCache& cache = movies->assetCache();
  if (call.methodIndex == 206) {
    static_cast<void>(cache.ensureWithinLimit());
    return;
  }
  // An unsigned 32-bit count: a larger total reads as the largest.
  const std::int64_t total = std::clamp<std::int64_t>(cache.computeTotal(), 0, std::int64_t(UINT32_MAX));
  // A double holds every unsigned 32-bit value exactly, so the clamped total loses nothing here.
  call.result.setDouble(double(total), *player);
}

// Follows the calling timeline's root to its display list, view and client. The answer is false
// when the whole chain exists and undefined when a link is missing.
void stageViewNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr || call.methodIndex != 0 || call.thread == nullptr) return;
  SObject* root = call.thread->rootObject();
  DisplayList* displayList = root != nullptr ? root->getDisplayList() : nullptr;
  coreplayer::View* view = displayList != nullptr ? displayList->coreView() : nullptr;
  if (view != nullptr && view->client() != nullptr) call.result.setBoolean(0);
}
