// net/rtmfp/core/no_session.cpp: the startup handler's reading and sending.
#include "net/rtmfp/core/no_session.h"

#include "net/rtmfp/core/instance.h"

namespace RTMFP {

int NoSession::sendQueued(std::int32_t, std::int32_t, int) { return 0; }

void NoSession::onPacketChunks(const RTMFPUtil::Sockaddr*, std::uint32_t, std::int32_t) {
  int type = 0;
  std::uint32_t length = 0;
  while (instance->readNextChunk(&type, &length) != nullptr) {
  }
}

}  // namespace RTMFP
