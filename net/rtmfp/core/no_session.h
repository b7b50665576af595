// net/rtmfp/core/no_session.h: the handler of session id 0, packets outside
// any session. It lives inside the instance, by value, and is never
// released to 0. It reads the startup chunks (IHello, IIKeying, RHello,
// Redirect) of startup-form packets and hands them to the instance, and it
// sends every startup chunk from a queue, one chunk per packet, in the
// order queued for each interface; sessions send their single chunks
// (pings, close requests) through the same queue.
//
// Startup chunk bodies (VLU-prefixed fields must lie inside the chunk):
//   0x30 IHello    discriminator (VLU-prefixed), tag (rest)
//   0x70 RHello    tag echo (VLU-prefixed), cookie (VLU-prefixed),
//                  certificate (rest)
//   0x38 IIKeying  initiator session id (4, LSB first, never 0), cookie,
//                  certificate, keying component (each VLU-prefixed),
//                  signature (rest)
//   0x78 RIKeying  responder session id (4), keying component
//                  (VLU-prefixed), signature (rest)
//   0x71 Redirect  tag echo (VLU-prefixed), then entries of flags (bit 7:
//                  IPv6), address (16 or 4), port (2, big-endian)
//   0x79 cookie change  old cookie (VLU-prefixed), new cookie (rest)
#pragma once
#include "net/rtmfp/core/session_interface.h"
#include "net/rtmfp/util/list.h"

namespace RTMFP {

class NoSession : public ISession {
 public:
  // The most chunks waiting to go out; more are dropped.
  static constexpr std::int32_t kMaxQueuedChunks = 256;
  static constexpr int kChunkIHello = 0x30;
  static constexpr int kChunkIIKeying = 0x38;
  static constexpr int kChunkRHello = 0x70;
  static constexpr int kChunkRedirect = 0x71;
  static constexpr int kChunkRIKeying = 0x78;
  static constexpr int kChunkCookieChange = 0x79;

  explicit NoSession(Instance* instance);
  ~NoSession() override;

  // Queues one chunk (the body and destination are copied) and asks the
  // interface for a write opportunity at priority 3; an interface below 0
  // queues it once for every interface. `owner` (retained) gives the key
  // and, in session form, the header; null is this handler.
  void queueChunk(int type, const std::uint8_t* body, std::uint32_t length, ISession* owner,
                  std::uint32_t farSessionId, std::int32_t interfaceHandle, const RTMFPUtil::Sockaddr* destination,
                  bool startupForm);
  // Sends the first chunk queued for the interface: 0 none, 1 sent and the
  // queue is empty, 2 sent and more wait.
  int sendQueued(std::int32_t interfaceHandle, std::int32_t platformInterfaceId, int priority) override;
  RTMFPUtil::Object* getSessionKey(std::uint32_t, int) override { return nullptr; }
  void onPacketChunks(const RTMFPUtil::Sockaddr* address, std::uint32_t sessionId,
                      std::int32_t interfaceHandle) override;
  [[nodiscard]] bool isQueueEmpty() const { return queue_.count() == 0; }
  void clearQueue() { queue_.removeAll(); }

 protected:
  void destroy() override {}

 private:
  bool parseIHello(const std::uint8_t* body, std::uint32_t length, const RTMFPUtil::Sockaddr* sender,
                   std::int32_t interfaceHandle);
  bool parseIIKeying(const std::uint8_t* body, std::uint32_t length, const RTMFPUtil::Sockaddr* sender,
                     std::int32_t interfaceHandle);
  bool parseRHello(const std::uint8_t* body, std::uint32_t length, const RTMFPUtil::Sockaddr* sender,
                   std::int32_t interfaceHandle);
  bool parseRedirect(const std::uint8_t* body, std::uint32_t length, const RTMFPUtil::Sockaddr* sender);

  RTMFPUtil::List queue_{&Object::retainIfNotNull, &Object::releaseIfNotNull};
};

}  // namespace RTMFP
