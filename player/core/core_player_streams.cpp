// player/core/core_player_streams.cpp: what the player makes of a URL
// stream's open, data and end: the open attaches the stream's target movie
// (clips found by target path through the older model), remoting replies
// go to their connection, other data to the stream's consumer, a completed
// movie load or load listener, a stream that finished with its data, and
// for a failed stream the remoting status of a failed call and the
// loader's failed completion.
#include "player/core/url_stream.h"

#include <optional>
#include <string>

#include "gc/gc.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/script_object_base.h"

ScriptObjectBase* URLStream::requesterObject() const {
  if (m_weakRequester != nullptr) {
    if (auto* held = m_weakRequester->get<ScriptObjectBase>()) return held;
  }
  return m_requester.object();
}

namespace {

// The text of the responder's "uri" member when it holds a string; empty
// otherwise.
std::string remotingUri(CorePlayer& player, RemotingResponder& responder) {
  ScriptObjectBase* object = responder.scriptObject();
  if (object == nullptr) return std::string();
  ScriptAtom key;
  player.newStringAtom(key, "uri");
  ScriptSlot* slot = object->findSlot(key, player.usesSwf7Rules());
  if (slot == nullptr) return std::string();
  const ScriptAtom value = slot->m_value.get();
  const std::uint32_t kind = value.kind();
  if (kind != ScriptAtom::kString && kind != ScriptAtom::kInternedString) return std::string();
  char* text = value.toNewCString();
  std::string out = text != nullptr ? text : "";
  Vxgc::systemFree(text);
  return out;
}

void reportFailedCall(CorePlayer& player, const URLStream& stream) {
  ScriptObjectBase* requester = stream.requesterObject();
  if (requester == nullptr) return;
  for (RemotingConnection* connection = player.m_netConnections; connection != nullptr;
       connection = connection->m_nextInPlayer) {
    RemotingResponder* responder = connection->attachedFor(requester);
    if (responder == nullptr) continue;
    const std::string description =
        stream.m_httpStatus != 0 ? "HTTP: Status " + std::to_string(stream.m_httpStatus) : "HTTP: Failed";
    const std::string details = remotingUri(player, *responder);
    responder->onStatus("error", "NetConnection.Call.Failed", description.c_str(), details.c_str());
    return;
  }
}

}  // namespace

void CorePlayer::streamFailed(URLStream& stream) {
  if (stream.m_completed) return;
  if ((stream.m_flags & URLStream::kRemotingCall) != 0) reportFailedCall(*this, stream);
  stream.m_completed = true;
  if (!stream.hasLoader()) {
    if (m_closing || m_corruptContent || !stream.createLoader(*this)) return;
  }
  stream.completeLoader(false, getSwfVersion());
}

void CorePlayer::streamData(URLStream& stream, const std::uint8_t* data, std::int32_t length) {
  if (checkCorruptContentQuit()) return;
  if ((stream.m_flags & URLStream::kRemotingCall) != 0) {
    ScriptObjectBase* requester = stream.requesterObject();
    if (requester == nullptr) return;
    for (RemotingConnection* connection = m_netConnections; connection != nullptr; connection = connection->m_nextInPlayer) {
      if (!connection->takesReplies(requester)) continue;
      connection->readReply(requester, data, length);
      return;
    }
    return;
  }
  stream.deliverData(data, length);
}

bool CorePlayer::streamComplete(URLStream& stream) {
  if (checkCorruptContentQuit()) return false;
  stream.closeOperation();
  if (stream.hasTargetMovie()) {
    stream.completeTargetMovie();
    return true;
  }
  if ((stream.m_flags & URLStream::kRemotingCall) != 0) {
    // The whole answer is in: the connection that sent it handles it.
    if (ScriptObjectBase* requester = stream.requesterObject()) {
      for (RemotingConnection* connection = m_netConnections; connection != nullptr;
           connection = connection->m_nextInPlayer) {
        if (!connection->takesReplies(requester)) continue;
        connection->replyComplete(requester);
        break;
      }
    }
  }
  // Bit 0x80: a load of variables whose script object waits for the end.
  if ((stream.m_flags & 0x80) != 0 && stream.hasLoader()) stream.completeLoader(true, getSwfVersion());
  stream.m_completed = true;
  return false;
}

bool CorePlayer::openURLStream(URLStream& stream) {
  if (checkCorruptContentQuit()) return false;
  stream.attachTarget();
  if (stream.hasTargetMovie()) {
    stream.startTargetMovieLoad();
    return !stream.isClosed();
  }
  if (!stream.canAttachTarget()) return !stream.isClosed();
  // No movie takes the load (its target names nothing any more). A
  // variables load hands its target to the loader the stream keeps for it,
  // which hears that nothing came; nothing is read either way.
  if ((stream.m_flags & 0x80) != 0) streamFailed(stream);
  stream.closeOperation();
  return false;
}

ScriptThread* CorePlayer::findTargetByPath(const char* path, ScriptSecurityContext* context) {
  OlderScriptModel* older = model();
  if (path == nullptr || *path == 0 || older == nullptr) return nullptr;
  ScriptThread* start = getContextRootClip(true, context);
  ScriptObjectBase* from = start != nullptr ? older->clipObject(*this, start) : nullptr;
  if (from == nullptr) return nullptr;
  // The requester's rights decide which clips it reaches, not those of
  // whatever code runs now (none, when the queue is worked off).
  std::optional<CurrentSecurityContextScope> requester;
  if (context != nullptr) requester.emplace(*this, context);
  ScriptObjectBase* found = older->resolvePathFrom(*this, from, path, start);
  return found != nullptr ? found->getThread() : nullptr;
}

ScriptObjectBase* CorePlayer::findRequestTarget(const char* path, ScriptSecurityContext* context) {
  ScriptThread* clip = findTargetByPath(path, context);
  return clip != nullptr ? model()->clipObject(*this, clip) : nullptr;
}

void CorePlayer::unloadLevelForRequest(std::int32_t level) {
  if (level == 0) {
    resetPlayer(false);
    return;
  }
  if (m_movies != nullptr) m_movies->unloadLevel(level);
}

void CorePlayer::unloadClipForRequest(ScriptObjectBase* clip, bool loadFollows) {
  ScriptThread* timeline = clip != nullptr ? clip->getThread() : nullptr;
  if (timeline == nullptr || m_movies == nullptr) return;
  const std::int32_t level = m_movies->levelOfMainTimeline(*timeline);
  if (level < 0) {
    m_movies->unloadClip(*timeline);
  } else if (!loadFollows) {
    unloadLevelForRequest(level);
  }
}

void CorePlayer::streamFinished(URLStream& stream) {
  if (stream.hasLoader() && (stream.m_flags & URLStream::kRemotingCall) == 0) stream.loaderDataComplete();
  stream.m_completed = true;
  if (stream.hasLoader()) stream.completeLoader(true, getSwfVersion());
}

void URLStream::reportLoadProhibited(const char* requesterURL, const char* name, bool headersRefused) {
  if (reportSecurityError(headersRefused ? 2170 : 2048, requesterURL, name)) return;
  CorePlayer* player = m_corePlayer;
  ScriptObjectBase* target = requesterObject();
  if (player == nullptr || target == nullptr || m_swfVersion < 7) return;
  // Native kinds of the older model: 10 load-variables, 25 XML, 24 connection.
  if (target->m_nativeKind == 10 || target->m_nativeKind == 25) {
    player->pushScriptArgument(ScriptAtom());
    if (player->callFunctionByName(target, nullptr, "onData", 1)) player->notifyDoActionsManager(true);
    player->stack().pop();
    return;
  }
  if (target->m_nativeKind != 24) return;
  for (RemotingConnection* connection = player->m_netConnections; connection != nullptr;
       connection = connection->m_nextInPlayer) {
    if (!connection->isConnectionObject(target)) continue;
    connection->onStatus("error", "NetConnection.Call.Prohibited");
    connection->requestRefused(target);
    return;
  }
}
