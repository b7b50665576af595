// net/rtmfp/core/session_interface.h: the interface of the two packet
// handlers, sessions and the startup handler of session id 0. The instance
// asks it for the key to decrypt with, hands it each decrypted packet's
// chunks, and a transmit interface offers it write opportunities. The
// owning instance is not retained: it outlives its handlers.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/object.h"

namespace RTMFPUtil {
class Sockaddr;
}

namespace RTMFP {

class Instance;

class ISession : public RTMFPUtil::Object {
 public:
  explicit ISession(Instance* instance) : instance(instance) {}

  // One write opportunity: 0 nothing sent, 1 sent its last packet, 2 sent
  // and has more.
  virtual int sendQueued(std::int32_t interfaceHandle, std::int32_t platformInterfaceId, int priority) = 0;
  // The crypto adapter's key object for this session's packets; null is
  // the profile's default startup key.
  virtual RTMFPUtil::Object* getSessionKey(std::uint32_t sessionId, int flag) = 0;
  // Sets header bits of the packet being built; the default sets nothing.
  virtual bool prepareHeader(bool sessionForm) { return true; }
  // Reads the chunks of the packet just decrypted (Instance::readNextChunk).
  virtual void onPacketChunks(const RTMFPUtil::Sockaddr* address, std::uint32_t sessionId,
                              std::int32_t interfaceHandle) = 0;
  virtual void onUndecryptablePacket(const RTMFPUtil::Sockaddr* address, std::int32_t interfaceHandle,
                                     const std::uint8_t* bytes, std::uint32_t length) {}

  Instance* const instance;
};

}  // namespace RTMFP
