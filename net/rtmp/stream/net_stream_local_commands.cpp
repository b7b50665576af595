// net/rtmp/stream/net_stream_local_commands.cpp: the commands of a stream
// whose connection is a null connection. There is no server: "play" opens a
// file through the stream's file source, or with no URL (SWF 10 and later)
// starts data generation, where the script appends the media itself;
// "seek" and "pause" act on that playback here; nothing is sent.
#include <algorithm>
#include <cmath>
#include <string>
#include <strings.h>
#include <vector>

#include "gc/system_alloc.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/stream/net_stream.h"
#include "net/rtmp/stream/stream_script_values.h"
#include "net/rtmp/wire/stream_clock.h"
#include "player/core/core_player.h"
#include "player/core/script_security_context.h"
#include "player/core/security_decisions.h"
#include "player/core/url_request.h"

namespace local_values = stream_values;

void NetStream::restartLocalPlayback() {
  m_buffer.flush(false, false);
  {
    CriticalSectionScope hold(m_holdQueues.m_lock);
    m_holdQueues.clear();
  }
  CriticalSectionScope time(m_lock);
  m_timeResync = true;
}

void NetStream::localCommand(NativeCallInfo& call) {
  if (call.argc < 2 || m_player == nullptr) return;
  CorePlayer& player = *m_player;
  const ScriptAtom nameValue = call.argv[1].unwrapped();
  if (!local_values::isString(nameValue)) return;
  const std::string name = local_values::textOf(nameValue);
  const char* n = name.c_str();
  auto arg = [&](std::int32_t i) { return i < call.argc ? call.argv[i].unwrapped() : ScriptAtom(); };

  if (strcasecmp(n, "play2") == 0 || strcasecmp(n, "loadMetadata") == 0) {
    ScriptObjectBase* options = call.argc >= 4 ? arg(3).object() : nullptr;
    if (options == nullptr) return;
    const ScriptAtom streamName = local_values::ownMember(player, options, "streamName");
    if (!local_values::isString(streamName)) return;
    std::vector<ScriptAtom> args = {call.argv[0], ScriptAtom(), ScriptAtom::null(), streamName};
    args[1].setString(player, "play", player.getSwfVersion());
    const ScriptAtom start = local_values::ownMember(player, options, "start");
    if (local_values::isNumber(start)) {
      ScriptAtom ms;
      ms.setDouble(local_values::numberOf(start) * 1000, player);
      args.push_back(ms);
    }
    NativeCallInfo again = call;
    again.argc = std::int32_t(args.size());
    again.argv = args.data();
    localCommand(again);
    call.result = again.result;
    return;
  }

  if (strcasecmp(n, "play") == 0) {
    if (call.argc < 4) return;
    const ScriptAtom url = arg(3);
    const bool hasUrl = local_values::isString(url);
    if (!hasUrl && !((url.isNull() || url.isUndefined()) && m_swfVersion >= 10)) return;
    deleteFileSource();
    if (!hasUrl) {
      // Generating data from appended bytes starts a new timeline.
      m_appendBytesMode = true;
      m_byteStream.restart();
    }
    m_bufferTimeMs = std::max<std::uint32_t>(m_bufferTimeMs, 200);
    m_mode = 2;
    setBufferTime(m_bufferTimeMs, true);
    {
      CriticalSectionScope hold(m_buffer.m_lock);
      m_buffer.m_steadyMode = true;
    }
    m_playMode = 0;
    restartLocalPlayback();
    if (!hasUrl) return;
    const std::string text = local_values::textOf(url);
    bool opened = false;
    if (strncasecmp(text.c_str(), "asfunction:", 11) != 0) {
      ScriptObjectBase* receiver = call.argv[0].unwrapped().object();
      ScriptSecurityContext* context = player.m_secondSecurityContext;
      if (context == nullptr && receiver != nullptr) context = receiver->getSecurityContext();
      // The URL is resolved against the movie once: the access check and
      // the file source see the same absolute URL (a bare path would be a
      // web path to the check but a local file to the source).
      UrlResolution resolved;
      player.resolveURLForContext(resolved, text.c_str(), context, true);
      const std::string target = resolved.m_url.c_str() != nullptr ? resolved.m_url.c_str() : text;
      if (player.checkURLAccess(target.c_str(), context, CorePlayer::kAccessNetwork, false) !=
          CorePlayer::kAccessAllowed) {
        m_playRequested = true;
      } else {
        opened = openFileSource(target.c_str());
        if (opened) {
          const std::int32_t protocol = resolved.m_protocol;
          const bool local = protocol == UrlResolution::kFile || protocol == UrlResolution::kNetworkPath ||
                             protocol == UrlResolution::kApp || protocol == UrlResolution::kAppStorage;
          // Open flag 0 only for a fifth argument that is the number 0.
          const bool openFlag = !(call.argc > 4 && local_values::isNumber(arg(4)) && local_values::numberOf(arg(4)) == 0);
          // A local file is known by the player's context for its URL; a
          // download by its loader's address once its data comes.
          m_fileSource->securityContext = local ? player.securityContextForURL(resolved) : nullptr;
          if (!local) requestFileDownload(target.c_str(), openFlag, context);
          m_paused = false;
        }
      }
    }
    call.result = ScriptAtom(opened);
    return;
  }

  if (strcasecmp(n, "seek") == 0) {
    if (m_mode != 2 || call.argc < 4 || !local_values::isNumber(arg(3))) return;
    const double value = local_values::numberOf(arg(3));
    const double rounded = std::nearbyint(value);
    const bool restart = rounded >= 0;
    if (m_fileSource != nullptr) {
      if (!restart) return;
      restartLocalPlayback();
      seekFileSource(rounded > 2147483647.0 ? 2147483647 : std::int32_t(rounded));
      return;
    }
    if (!m_appendBytesMode) return;
    if (restart) restartLocalPlayback();
    // Reported by the connection's next processing pass, among its posted
    // events.
    if (m_connection != nullptr)
      m_connection->postStreamStatus(this, "NetStream.Seek.Notify", "status", "seekPoint", value / 1000);
    return;
  }

  if (strcasecmp(n, "pause") == 0) {
    if (m_mode != 2) return;
    const ScriptAtom wanted = arg(3);
    const bool toggle = call.argc < 4 || !local_values::isBoolean(wanted) || wanted.booleanValue() != m_paused.load();
    if (toggle) {
      const std::uint32_t now = streamClockMillis();
      if (!m_paused) {
        m_pauseTime = now;
        m_paused = true;
      } else {
        m_paused = false;
        CriticalSectionScope hold(m_buffer.m_lock);
        if (!m_buffer.m_buffering) {
          m_buffer.m_clockStart += now - m_pauseTime;
          m_buffer.m_clockStopped = false;
        }
      }
    }
    {
      CriticalSectionScope time(m_lock);
      m_timeResync = true;
    }
    if (!m_appendBytesMode) return;
    if (m_paused) {
      static_cast<void>(sendStatus("NetStream.Pause.Notify", "status", "Pausing", nullptr, false));
    } else {
      static_cast<void>(sendStatus("NetStream.Unpause.Notify", "status", "Unpausing", nullptr, false));
      static_cast<void>(sendStatus("NetStream.Play.Start", "status", "Started playing", nullptr, false));
    }
  }
}

void NetStream::requestFileDownload(const char* url, bool openFlag, ScriptSecurityContext* context) {
  if (m_player == nullptr || m_scriptObject == nullptr || url == nullptr) return;
  CorePlayer& player = *m_player;
  NetStreamDataSink::setFinder(&NetStreamDownload::find);
  if (m_download == nullptr) m_download = std::make_unique<NetStreamDownload>(*this);
  auto request = std::make_unique<URLRequest>(player, context);
  request->m_url = url;
  request->m_flags = openFlag ? 0x4000 : 0xC000;
  request->m_targetObject.reset(m_scriptObject);
  const std::weak_ptr<const void> wanted = m_download->expect();
  if (!m_checkPolicyFile) {
    static_cast<void>(player.addURLRequest(request.release()));
    return;
  }
  // The policy files are consulted before the load is queued; a refusal
  // drops it (the source then waits for data that never comes), and so
  // does a new play or the stream's end before the answer.
  auto decision = std::make_unique<SecurityCallbackData>(&player, context, nullptr);
  SecurityCallbackData* self = decision.get();
  decision->setCompletion([self, wanted](bool allowed) {
    auto waiting = std::move(self->m_pendingRequest);
    if (allowed && !wanted.expired() && self->m_player != nullptr && waiting != nullptr)
      static_cast<void>(self->m_player->addURLRequest(waiting.release()));
  });
  if (context != nullptr) {
    decision->m_sourceURL = context->url() != nullptr ? context->url() : "";
    decision->m_effectiveURL = context->effectiveURL() != nullptr ? context->effectiveURL() : "";
  }
  decision->m_targetURL = url;
  decision->m_kind = 1;
  decision->m_pendingRequest.reset(request.release());
  player.decideURLAccess(std::move(decision));
}

