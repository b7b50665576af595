// player/core/url_stream.h: the player's side of one URL stream (what its
// failure and finish steps read and mark) and the older model's network connections
// as a failed remoting call reports to them. The transport owns the stream
// and its loader (a movie of the SWF layer, reached through the stream's
// operations); the remoting API owns the connections and links them on the
// player. Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "player/core/script_atom.h"

class CorePlayer;
class ScriptObjectBase;

class URLStream {
 public:
  // Bit of m_flags: the request is a remoting call.
  static constexpr std::uint32_t kRemotingCall = 0x200;

  virtual ~URLStream() = default;
  // The stream has a loader that takes its data.
  [[nodiscard]] virtual bool hasLoader() const = 0;
  // Makes the loader the request kind calls for; true when it now has one.
  virtual bool createLoader(CorePlayer& player) = 0;
  // The loader's end of data (its completion with the success flag and the
  // SWF version of the player's content).
  virtual void completeLoader(bool ok, std::int32_t swfVersion) = 0;
  // The loader learns that no more data comes.
  virtual void loaderDataComplete() {}
  // The object that made the request: the weakly held one while it lives,
  // else the object the plain value names; null for neither.
  [[nodiscard]] ScriptObjectBase* requesterObject() const;

  bool m_completed = false;
  std::uint32_t m_flags = 0;
  // 0 when no status was received.
  std::int32_t m_httpStatus = 0;
  Vxgc::GCWeakRef* m_weakRequester = nullptr;
  ScriptAtom m_requester;
};

// An object attached to a connection: the responder of one remoting call.
class RemotingResponder {
 public:
  virtual ~RemotingResponder() = default;
  // Its script object (its "uri" member names the call); may be null.
  [[nodiscard]] virtual ScriptObjectBase* scriptObject() = 0;
  virtual void onStatus(const char* level, const char* code, const char* description, const char* details) = 0;
};

// One network connection of the older model, linked to the next on the
// player (CorePlayer::m_netConnections).
class RemotingConnection {
 public:
  virtual ~RemotingConnection() = default;
  // The object attached to this connection for the requester; null.
  [[nodiscard]] virtual RemotingResponder* attachedFor(ScriptObjectBase* requester) = 0;

  RemotingConnection* m_next = nullptr;
};
