// older/local_connection.h: the older script model's LocalConnection (native
// table 2200): the native record on each object, full connection names, the
// messages it builds and queues, and its listeners, whose received messages
// are parsed, judged by the domain rules (the object's "allowDomain" and
// "allowInsecureDomain") and run as calls of the object's methods. The
// managers and the segment are the network layer's
// (net/transport/local). Player thread only.
#pragma once

#include <cstdint>
#include <string>

#include "net/transport/local/local_connection_manager.h"
#include "player/core/script_object_base.h"

class CorePlayer;
class VLDataParser;

// The number of the older model's native table of local connections.
inline constexpr std::int32_t kLocalConnectionNativeTable = 2200;
// Native data kind of a LocalConnection object (its LocalConnectionRecord).
inline constexpr std::uint8_t kKindLocalConnection = 41;

// Table 2200: 0 connect(name), 1 send(connection, method, arguments...),
// 2 close(), 3 domain(), 4 isPerUser read, 5 isPerUser write(value),
// 6 constructor. Methods 0 to 5 do nothing on an object without the record.
void localConnectionNative(NativeCallInfo& call);

// The header of a received message: who sent it, in which format, and the
// method to call.
struct LocalConnectionHeader {
  std::string domain;
  std::string method;
  std::int32_t format = 0;  // 6, 7, 8 or 9 once parsed
  bool senderExact = false;
  bool senderHttps = true;
  std::int32_t senderSandboxType = 1;
  std::int32_t senderSwfVersion = 0;
  std::string senderFilePath;
  std::int32_t encoding = 0;
};

// Reads the header from the reader's position; false for any value of
// another type than its place needs (the reader then stands anywhere).
bool parseLocalConnectionHeader(VLDataParser& reader, LocalConnectionHeader& out);

// Whether the receiver takes the message: the callbacks run on the owning
// object; a refusal between local and remote content fills the violation.
bool localConnectionDomainAccepts(CorePlayer& player, ScriptObjectBase* target, ScriptSecurityContext* receiver,
                                  LocalConnectionHeader& header, LocalConnectionViolation& violation);

// A listener of the older model: the object by its handle (which does not
// keep it alive) and the full name.
class LocalConnectionDudMinus final : public LocalConnection {
 public:
  LocalConnectionDudMinus(CorePlayer& player, ScriptObjectBase* object, std::string name);
  // Clears its living object's registered flag.
  ~LocalConnectionDudMinus() override;
  [[nodiscard]] ScriptObjectBase* getTarget() const override { return m_handle->resolve(); }
  [[nodiscard]] const char* getName() const override { return m_name.c_str(); }
  void receive(const std::uint8_t* data, std::int32_t length, LocalConnectionViolation& violation) override;
  [[nodiscard]] ScriptSecurityContext* getTargetContext() const override;

 private:
  CorePlayer& m_player;
  ScriptObjectStrongHandle* m_handle;
  std::string m_name;
};

// A queued message of the older model; its status goes to the sender's
// "onStatus" while the sender lives.
class MsgQueueItemDudMinus final : public MsgQueueItem {
 public:
  MsgQueueItemDudMinus(CorePlayer& player, ScriptObjectBase* sender, int expectedVersion, const std::uint8_t* data,
                       std::int32_t length);
  void onStatus(bool delivered) override;

 private:
  CorePlayer& m_player;
  ScriptObjectStrongHandle* m_handle;
};
