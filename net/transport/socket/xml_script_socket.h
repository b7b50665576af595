// net/transport/socket/xml_script_socket.h: the XML socket of the older
// script model (ActionScript 1 and 2). Its objects reach the three natives
// of xmlSocketNative (connect, send, close); every connection is decided by
// the socket policy files before a byte moves, and XMLScriptSocket turns
// the connection's callbacks into calls of the object's "onConnect",
// "onData" and "onClose".
//
// An object's native data is its socket (kind kKindXmlSocket) or, while the
// decision is pending, the pending decision (kind kKindXmlSocketDecision);
// either goes when the object dies. A socket whose object dies (inside a
// collection, perhaps after its player) closes without entering the player.
// A SocketRecord holds the object alive from connect until onConnect
// reports, and gives the attempt its deadline: a failure is reported only at
// the deadline, a success at once. The records of a player are
// XmlSocketRecords, swept on every step of the player.
// Player thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "gc/gc_roots.h"
#include "net/transport/socket/platform_socket.h"
#include "net/transport/socket/xml_message_split.h"
#include "player/core/frame_clients.h"
#include "player/core/script_object_base.h"

struct NativeCallInfo;

// The number of the older model's native table of XML sockets.
inline constexpr std::int32_t kXmlSocketNativeTable = 400;
// Native data kinds of an XML socket object.
inline constexpr std::uint8_t kKindXmlSocket = 1;
inline constexpr std::uint8_t kKindXmlSocketDecision = 40;

// Table 400: 0 connect(host, port), 1 send(...), 2 close(). Nothing happens
// (the result stays undefined) unless this is an XML socket object: a plain
// object without native data, or one carrying its socket or pending
// decision. connect answers true when the attempt started.
void xmlSocketNative(NativeCallInfo& call);

class XMLScriptSocket final : public PlatformSocket {
 public:
  // Mode 3: the decision gave no address, the socket connects by host name.
  static constexpr std::int32_t kModeByHost = 3;
  // Mode 2: the address came from the site's domain; a failure retries
  // once by a fresh decision.
  static constexpr std::int32_t kModeSiteAddress = 2;

  // Becomes the object's native data (kind 1).
  XMLScriptSocket(CorePlayer* player, ScriptObjectBase* object, std::int32_t mode,
                  const PlatformSocketAddress& expectedAddress);
  // Releases the object if still attached.
  ~XMLScriptSocket() override;

  // The callbacks do nothing once the object is released: they test for
  // it before they enter the player.
  void onConnectResult(bool failed, bool quiet) override;
  void onClose() override;
  void onData(bool error, const std::uint8_t* data, std::int32_t length) override;

  // Detaches the object (clearing its native data) and marks the socket
  // closed for the manager, which deletes it once its connect thread ended.
  void release();
  [[nodiscard]] ScriptObjectBase* object() const { return m_object; }
  [[nodiscard]] std::int32_t mode() const { return m_mode; }

 private:
  CorePlayer* m_player;
  ScriptObjectBase* m_object;  // null once released
  XmlMessageAssembler m_message;
  std::int32_t m_mode;
  PlatformSocketAddress m_expectedAddress;
};

// One connect attempt of an object: keeps the object alive (a counted hold
// the root keeps reachable) until onConnect reports.
class SocketRecord : public Vxgc::GCRoot {
 public:
  // Reads the object's "timeout" member for the deadline.
  SocketRecord(CorePlayer& player, ScriptObjectBase* object);

  std::uint32_t m_deadline;  // millisecond clock value at which the attempt times out
  bool m_failureSeen = false;  // a failure came and waits for the deadline
  bool m_timedOut = false;
  ScriptObjectHold m_handle;
  SocketRecord* m_next = nullptr;
};

// The player's records, oldest first.
class XmlSocketRecords final : public PlayerStepSweep {
 public:
  // The default attempt time and the bounds of an object's "timeout" (ms).
  static constexpr std::uint32_t kDefaultTimeoutMs = 20000;
  static constexpr std::uint32_t kMinTimeoutMs = 250;
  static constexpr std::uint32_t kMaxTimeoutMs = 600000;

  explicit XmlSocketRecords(CorePlayer& player) : m_player(player) {}
  ~XmlSocketRecords() override;

  // The player's list, made on first use.
  static XmlSocketRecords& of(CorePlayer& player);
  // The list when the player has one, else null.
  static XmlSocketRecords* find(CorePlayer& player);

  // Drops records whose object is gone; an attempt past its deadline is
  // timed out and reported as failed.
  void sweep() override;
  [[nodiscard]] SocketRecord* recordOf(const ScriptObjectBase* object) const;
  // Appends a record when the object has none.
  SocketRecord& ensureRecord(ScriptObjectBase* object);
  void remove(SocketRecord* record);
  [[nodiscard]] SocketRecord* head() const { return m_head; }

 private:
  CorePlayer& m_player;
  SocketRecord* m_head = nullptr;
};
