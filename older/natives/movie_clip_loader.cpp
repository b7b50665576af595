// older/natives/movie_clip_loader.cpp
#include "older/natives/movie_clip_loader.h"

#include "older/natives/clip_conversions.h"
#include "older/natives/movie_clip_natives.h"
#include "older/natives/native_arguments.h"
#include "older/object/script_object.h"
#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/script_security_context.h"
#include "player/core/url_request.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"

// Loads, measures and unloads clips for script loader objects. constructLoader marks an object as
// a loader and makes it its own first listener; movieClipLoaderNative lets the other methods run
// only on marked objects. loaderLoad puts the URL, the target and a MovieClipLoaderRecord into one
// request, and the record later turns load events into broadcasts on the loader. The request goes
// straight to the player's queue, or, when checkPolicyFile is true, first waits in a decision
// whose completion is queueLoaderRequest. Even a refused request is queued, because the queue is
// what reports the failure.
bool queueLoaderRequest(SecurityCallbackData& record, bool allowed) {
  if (record.m_player == nullptr || record.m_pendingRequest == nullptr) return false;
  // A refused request is queued marked as such, so the queue tells the
  // loader's listener instead of deciding on its own rules again.
  if (!allowed) record.m_pendingRequest->m_refused = true;
  // The queue takes the request (and deletes it when it drops it).
  return record.m_player->addURLRequest(record.m_pendingRequest.release());
}

// Takes ownership of the raw request. The completion may point at the record because the record
// itself stores it. The caller still has to fill in the URLs and the kind before asking for the
// decision.
std::unique_ptr<SecurityCallbackData> newLoaderDecision(CorePlayer& player, ScriptSecurityContext* context,
                                                        URLRequest* request) {
  auto record = std::make_unique<SecurityCallbackData>(&player, context, nullptr);
  record->m_pendingRequest.reset(request);
  SecurityCallbackData* self = record.get();
  record->setCompletion([self](bool allowed) { static_cast<void>(queueLoaderRequest(*self, allowed)); });
  return record;
}

// ---- the record of one load ----

MovieClipLoaderRecord::MovieClipLoaderRecord(CorePlayer& player) : Vxgc::GCRoot(player.m_gc), m_player(player) {}

// The body runs before the GCRoot base is destroyed, so the listener is let go while this record
// is still a root.
MovieClipLoaderRecord::~MovieClipLoaderRecord() { m_listener.reset(nullptr); }

// Broadcasts an event with the target clip first and the event's own values after it. count must
// not exceed 3: the array has four places and count + 1 are announced.
void MovieClipLoaderRecord::send(const char* event, const ScriptAtom* args, std::int32_t count) {
  ScriptObjectBase* listener = m_listener.resolve();
  if (listener == nullptr) return;
  ScriptAtom all[4];
  // The clip is looked up by path for each event instead of being kept, since loading can replace
  // what stands there. When nothing is found the first argument stays undefined and the event is
  // still sent.
  std::string path = m_targetPath;
  // A level goes by its number, not by the stored path: 3 looks up "_level3".
  if (m_level >= 0) {
    path.clear();
    CorePlayer::appendLevelName(path, m_level);
  }
  if (!path.empty()) {
    if (ScriptObjectBase* clip = m_player.findRequestTarget(path.c_str(), nullptr)) all[0].setObject(clip);
  }
  for (std::int32_t i = 0; i < count && i < 3; ++i) all[i + 1] = args[i];
  // The listener may drop its last other holder while it runs.
  older_natives::HeldObject held(listener);
  static_cast<void>(m_player.broadcastMessageByName(listener, event, all, count + 1, false));
}

void MovieClipLoaderRecord::onLoadStart() { send("onLoadStart", nullptr, 0); }

void MovieClipLoaderRecord::onLoadInit() { send("onLoadInit", nullptr, 0); }

void MovieClipLoaderRecord::onLoadProgress(std::int32_t loaded, std::int32_t total) {
  ScriptAtom args[2];
  // Script never sees a negative count; a loaded value of -1 arrives as 0.
  args[0].setInt(loaded < 0 ? 0 : loaded, m_player);
  args[1].setInt(total < 0 ? 0 : total, m_player);
  send("onLoadProgress", args, 2);
}

void MovieClipLoaderRecord::onLoadComplete(std::int32_t httpStatus) {
  ScriptAtom status;
  status.setInt(httpStatus, m_player);
  send("onLoadComplete", &status, 1);
}

void MovieClipLoaderRecord::onLoadError(const char* reason, std::int32_t httpStatus) {
  ScriptAtom args[2];
  m_player.newStringAtom(args[0], reason);
  args[1].setInt(httpStatus, m_player);
  send("onLoadError", args, 2);
}

// ---- class 112 ----

namespace {

// Stamped by constructLoader and tested before every other method, so objects that never went
// through the constructor are ignored.
constexpr std::uint8_t kLoaderKind = 22;
constexpr std::uint32_t kLoaderMemberAttributes = kSlotDontEnum | kSlotDontDelete;

bool loaderIsString(const ScriptAtom& value) {
  const std::uint32_t kind = value.unwrapped().kind();
  return kind == ScriptAtom::kString || kind == ScriptAtom::kInternedString;
}

bool loaderIsScriptURL(const char* url) {
  static constexpr char kPrefix[] = "asfunction:";
  // The bound leaves out the terminating zero of kPrefix: its size is 12 and 11 characters are
  // compared. A shorter URL fails at its own terminator, so the loop does not run past it.
  for (std::size_t i = 0; i + 1 < sizeof kPrefix; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// Asks about the second security context, the same one that loaderLoad gives its request.
bool loaderMayLoadIntoLevel(CorePlayer& player) { return !player.contextForbidsLevels(player.m_secondSecurityContext); }

// What a target argument names for a request: the text of its target
// (a clip's slash path, a resolved path, "_level" and a number) and the
// level number when it is a level. False for a target that names nothing,
// is of no target kind, or is a level the calling code may not load into.
struct LoaderTarget {
  std::string text;
  // -1 means the target is not known as a level and is addressed by its text.
  std::int32_t level = -1;
};

// Accepts a clip, a string path or a number. flags goes in and out: the string and number branches
// may change it, so callers must store it in the request only after this call. On false, out may
// be partly filled and must not be used.
bool resolveLoaderTarget(CorePlayer& player, NativeCallInfo& call, const ScriptAtom& value, std::int32_t& flags,
                         LoaderTarget& out, bool checkLevels) {
  const ScriptAtom v = value.unwrapped();
  const std::uint32_t kind = v.kind();
  if (kind == ScriptAtom::kClip || (kind == ScriptAtom::kObject && v.getThread() != nullptr)) {
    ScriptThread* thread = v.getThread();
    if (thread == nullptr) return false;
    // The dotted form serves only to recognise a level; the request gets the slash form.
    const std::string dotted = player.getTargetPath(thread, '.');
    // The number is used for the permission check alone. out.level stays -1, so loaderLoad records
    // a clip by its path.
    const std::int32_t level = player.levelNumberFromName(dotted.c_str(), false);
    if (checkLevels && level >= 0 && !loaderMayLoadIntoLevel(player)) return false;
    out.text = player.getTargetPath(thread, '/');
    return true;
  }
  if (loaderIsString(v)) {
    // The resolver works on an unsigned word and may alter it, so the flags are copied out and
    // back even when it then fails.
    std::uint32_t word = std::uint32_t(flags);
    char* resolved = player.resolveTargetPath(player.toStringValue(v), call.thread, &word);
    flags = std::int32_t(word);
    if (resolved == nullptr) return false;
    out.text = resolved;
    Vxgc::systemFree(resolved);
    // A path can itself name a level, and then it needs the same permission as a number.
    out.level = player.levelNumberFromName(out.text.c_str(), false);
    if (checkLevels && out.level >= 0 && !loaderMayLoadIntoLevel(player)) return false;
    return true;
  }
  if (kind == ScriptAtom::kInt || kind == ScriptAtom::kNumber) {
    const std::uint32_t n = kind == ScriptAtom::kInt ? std::uint32_t(v.intValue()) : doubleToUInt32(v.doubleValue());
    // A number always means a level, so permission is checked before anything is filled in.
    if (checkLevels && !loaderMayLoadIntoLevel(player)) return false;
    out.level = std::int32_t(n);
    CorePlayer::appendLevelName(out.text, out.level);
    // A level is not a clip: 3 gives the text "_level3", level 3 and the clip flag cleared.
    flags &= ~URLRequest::kTargetIsClip;
    return true;
  }
  return false;
}

void constructLoader(CorePlayer& player, ScriptObject& self) {
  self.m_nativeKind = kLoaderKind;
  ScriptAtom listeners;
  listeners.setNewArray(player);
  if (ScriptObject* array = older_natives::modelObject(listeners.object())) {
    // The loader listens to itself, so handlers defined directly on it receive the broadcasts
    // without script adding a listener.
    array->appendElement(older_natives::objectValue(&self), 0);
    static_cast<void>(self.setMemberByName("_listeners", listeners, kLoaderMemberAttributes));
  }
  ScriptSecurityContext* context = self.getSecurityContext();
  // Only objects whose context is above version 8 get the member. Without it loaderLoad takes the
  // check as not wanted, the same as the false set here.
  if (context != nullptr && context->swfVersion() > 8)
    static_cast<void>(self.setMemberByName("checkPolicyFile", ScriptAtom(false), kLoaderMemberAttributes));
}

void loaderLoad(CorePlayer& player, NativeCallInfo& call, ScriptObject& self) {
  if (call.argc < 2) return;
  // Set early so that every return below reports false; only the last line turns it into true.
  // With fewer than two arguments the result is left alone.
  call.result = ScriptAtom(false);
  if (!loaderIsString(call.argv[0])) return;
  auto request = std::make_unique<URLRequest>(player, player.m_secondSecurityContext);
  std::int32_t flags = URLRequest::kTargetIsClip;
  {
    char* url = player.toStringValue(call.argv[0]);
    request->m_url = url;
    Vxgc::systemFree(url);
  }
  // A loader never turns into a script call.
  if (loaderIsScriptURL(request->m_url->c_str())) return;
  auto record = std::make_unique<MovieClipLoaderRecord>(player);
  LoaderTarget target;
  if (!resolveLoaderTarget(player, call, call.argv[1], flags, target, true)) return;
  // The record keeps either a level or a path, matching the two ways send finds the clip.
  if (target.level >= 0) {
    record->m_level = target.level;
  } else {
    record->m_targetPath = target.text;
  }
  request->m_window = target.text;
  request->m_flags = flags;
  // Events are broadcast on the loader itself, and through its _listeners to whoever was added.
  record->m_listener.reset(&self);
  // The request owns the record from here on, so the two end together.
  request->m_loadListener = std::move(record);
  ScriptSecurityContext* context = player.m_secondSecurityContext;
  request->m_securityContext = context;
  // Only the loader's own member counts: an inherited one is not seen.
  bool checkPolicy = false;
  if (ScriptSlot* slot = self.findSlotByName("checkPolicyFile")) checkPolicy = player.toBoolean(slot->m_value.get());
  if (checkPolicy) {
    // Copied now because the next line gives the request away to the decision.
    const std::string targetURL = *request->m_url;
    std::unique_ptr<SecurityCallbackData> decision = newLoaderDecision(player, context, request.release());
    if (context != nullptr) {
      decision->m_sourceURL = context->url() != nullptr ? context->url() : "";
      decision->m_effectiveURL = context->effectiveURL() != nullptr ? context->effectiveURL() : "";
    }
    decision->m_targetURL = targetURL;
    decision->m_kind = 1;
    player.decideURLAccess(std::move(decision));
  } else {
    static_cast<void>(player.addURLRequest(request.release()));
  }
  // Reports that the load was handed on. A later failure is told through onLoadError, not through
  // this result.
  call.result = ScriptAtom(true);
}

// Builds an object with the byte counts of a target. With no argument, or one of another kind, the
// result stays unset; a target that cannot be found gives an object without members.
void loaderProgress(CorePlayer& player, NativeCallInfo& call) {
  if (call.argc < 1) return;
  const ScriptAtom v = call.argv[0].unwrapped();
  ScriptThread* thread = nullptr;
  if (v.kind() == ScriptAtom::kClip || (v.kind() == ScriptAtom::kObject && v.getThread() != nullptr)) {
    // A clip is used directly, while strings and numbers are first turned into a path and then
    // searched for.
    thread = v.getThread();
  } else if (loaderIsString(v) || v.kind() == ScriptAtom::kInt || v.kind() == ScriptAtom::kNumber) {
    std::int32_t flags = URLRequest::kTargetIsClip;
    LoaderTarget target;
    // Asked for with the running code's context: the player's reserved
    // levels open only to a context with the exact-domain flag.
    if (resolveLoaderTarget(player, call, v, flags, target, false))
      thread = player.findTargetByPath(target.text.c_str(), player.m_currentSecurityContext);
  } else {
    return;
  }
  // Created before the thread is tested, which is why an unknown target still yields an object.
  call.result.setNewObject(player);
  ScriptObject* result = older_natives::modelObject(call.result.object());
  if (result == nullptr || thread == nullptr || thread->m_player == nullptr) return;
  // The counts of an image's bytes, else those of the timeline itself.
  static_cast<void>(result->setNumberMember("bytesLoaded", timelineBytesLoaded(*thread)));
  static_cast<void>(result->setNumberMember("bytesTotal", timelineBytesTotal(*thread)));
}

// Queues an unload for the target. It has no listener record, so none of the loader's events are
// sent for it, and it goes to the queue without a decision.
void loaderUnload(CorePlayer& player, NativeCallInfo& call) {
  if (call.argc < 1) return;
  call.result = ScriptAtom(false);
  auto request = std::make_unique<URLRequest>(player, player.m_secondSecurityContext);
  std::int32_t flags = URLRequest::kTargetIsClip;
  LoaderTarget target;
  if (!resolveLoaderTarget(player, call, call.argv[0], flags, target, false)) return;
  // The URL is set but empty, which marks the request as an unload rather than a load.
  request->m_url = std::string();
  request->m_window = target.text;
  request->m_flags = flags;
  request->m_securityContext = player.m_secondSecurityContext;
  static_cast<void>(player.addURLRequest(request.release()));
  call.result = ScriptAtom(true);
}

}  // namespace

void movieClipLoaderNative(NativeCallInfo& call) {
  CorePlayer* player = callPlayer(call);
  if (player == nullptr) return;
  ScriptObject* self = older_natives::modelObject(player->toScriptObject(callThisValue(call)));
  if (self == nullptr) return;
  // Must come before the kind test, since a new object has not been marked yet.
  if (call.methodIndex == 0 && call.isConstruct != 0) return constructLoader(*player, *self);
  if (self->m_nativeKind != kLoaderKind) return;
  // The methods convert arguments, which can run script that drops the loader's last other
  // reference.
  older_natives::HeldObject held(self);
  switch (call.methodIndex) {
    case 100: return loaderLoad(*player, call, *self);
    case 101: return loaderProgress(*player, call);
    case 102: return loaderUnload(*player, call);
    default: return;
  }
}
