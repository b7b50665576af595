// net/rtmfp/core/no_session.h: the handler of session id 0, packets outside
// any session. It lives inside the instance, by value, and is never
// released to 0. So far it keys startup packets with the default key,
// skips their chunks and has nothing queued to send; the startup
// handshake fills it in.
#pragma once
#include "net/rtmfp/core/session_interface.h"

namespace RTMFP {

class NoSession : public ISession {
 public:
  explicit NoSession(Instance* instance) : ISession(instance) {}

  int sendQueued(std::int32_t interfaceHandle, std::int32_t platformInterfaceId, int priority) override;
  RTMFPUtil::Object* getSessionKey(std::uint32_t sessionId, int flag) override { return nullptr; }
  void onPacketChunks(const RTMFPUtil::Sockaddr* address, std::uint32_t sessionId,
                      std::int32_t interfaceHandle) override;
  [[nodiscard]] bool isQueueEmpty() const { return true; }

 protected:
  void destroy() override {}
};

}  // namespace RTMFP
