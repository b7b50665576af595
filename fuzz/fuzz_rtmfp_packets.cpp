// Datagrams into an RTMFP instance. The first byte chooses the form: a raw
// datagram as it came off the wire, or the rest taken as a plaintext
// (flags, header, chunks) and sealed under the startup key for session 0
// or under a registered session's own key, so that header and chunk
// parsing are reached past the decryption. The registered session reads
// every chunk to the end, as the session dispatcher does.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/metadata_adapter.h"
#include "net/rtmfp/core/platform_adapter.h"
#include "net/rtmfp/core/session_interface.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/crypto/basic_crypto_key.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Reads land here so the compiler keeps them.
volatile std::uint8_t sink;

class Platform : public RTMFP::IPlatformAdapter {
 public:
  std::uint32_t getCurrentTime() override { return 1000; }
  void postWorkItem(int, RTMFPUtil::Object*, std::uintptr_t) override {}
  void setWakeFlag(std::int32_t) override {}
  void writePacket(const std::uint8_t*, std::uint32_t, const void*, std::uint32_t, std::int32_t) override {}
};

class Metadata : public RTMFP::IMetadataAdapter {
 public:
  bool encode(void*, std::uint8_t**, std::uint32_t*) override { return false; }
  bool decode(const std::uint8_t*, std::uint32_t, void**) override { return false; }
  void release(void*) override {}
};

class Reader : public RTMFP::ISession {
 public:
  Reader(RTMFP::Instance* instance, RTMFPUtil::Object* key) : ISession(instance), key_(key) {}
  int sendQueued(std::int32_t, std::int32_t, int) override { return 0; }
  RTMFPUtil::Object* getSessionKey(std::uint32_t, int) override { return key_; }
  void onPacketChunks(const RTMFPUtil::Sockaddr*, std::uint32_t, std::int32_t) override {
    int type = 0;
    std::uint32_t length = 0;
    std::uint32_t chunks = 0;
    while (const std::uint8_t* body = instance->readNextChunk(&type, &length)) {
      // Touch both ends of the body: ASan checks they are in the buffer.
      if (length != 0) sink = std::uint8_t(body[0] ^ body[length - 1]);
      check(++chunks <= RTMFP::Instance::kPacketBufferSize / 3);
    }
  }

 private:
  RTMFPUtil::Object* key_;
};

struct World {
  Platform platform;
  RTMFP::IAPIAdapter api;
  Metadata metadata;
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFPUtil::Object* sessionKey = nullptr;
  RTMFP::Instance* instance = nullptr;
  std::uint32_t sessionId = 0;

  World() {
    static const std::uint8_t kSessionKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    auto* key = static_cast<RTMFP::BasicCryptoKey*>(crypto.newSessionKey());
    check(key->setPacketKey(kSessionKey, 0));
    sessionKey = key;
    instance = new RTMFP::Instance(&platform, &api, &crypto, &metadata);
    auto* reader = new Reader(instance, sessionKey);
    sessionId = instance->registerSession(reader);
    reader->release();
    check(sessionId != 0);
  }
};

World& world() {
  static World* shared = new World();
  return *shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 9000) return 0;
  World& w = world();
  const std::uint8_t mode = data[0] % 3;
  const std::uint8_t* rest = data + 1;
  const std::uint32_t length = std::uint32_t(size - 1);
  if (mode == 0) {
    w.instance->onPacket(rest, length, nullptr, 0, 1);
    return 0;
  }
  // Sealing as the endpoint itself would: plaintext with room for padding.
  static std::uint8_t plaintext[RTMFP::Instance::kPacketBufferSize + 16];
  static std::uint8_t datagram[RTMFP::Instance::kDatagramCapacity + 16];
  // Up to the whole receive buffer: a peer's packets are not bound by the
  // limit this endpoint builds its own under; the profile refuses what
  // does not fit a datagram.
  if (length > RTMFP::Instance::kPacketBufferSize) return 0;
  std::memcpy(plaintext, rest, length);
  RTMFPUtil::Object* key = mode == 1 ? nullptr : w.sessionKey;
  const std::uint32_t id = mode == 1 ? 0 : w.sessionId;
  std::uint32_t sealed = RTMFP::Instance::kDatagramCapacity - 4;
  if (!w.crypto.encryptPacket(key, plaintext, length, datagram + 4, &sealed)) return 0;
  std::memset(datagram + 4 + sealed, 0, 8);
  for (int i = 0; i < 4; ++i) datagram[i] = std::uint8_t(id >> (8 * i)) ^ datagram[4 + i] ^ datagram[8 + i];
  check(RTMFP::Instance::unscrambleSessionId(datagram, sealed + 4) == id);
  w.instance->onPacket(datagram, sealed + 4, nullptr, 0, 1);
  return 0;
}
